/*
 * Decides what happens when the main window is asked to close. An event filter on the form turns
 * each Close event into queryUnload. That saves the account list, then hides the window to the
 * tray, starts a delayed close while a run is busy, or finishes. finalClose saves the settings,
 * marks the object unloaded and emits unloading. During a delayed close, closeTick on the form's
 * timer waits for the run, shows a notice and at last closes anyway. It closes through
 * closeFromProgram, whose m_programClose flag makes the filter treat that close as not the user's,
 * so it is neither hidden nor delayed again.
 */
#include "ui/close_request.h"

#include "books/account_store.h"
#include "model/account_list_model.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "storage/run_settings.h"
#include "storage/settings_file.h"
#include "ui/mail_list_view.h"
#include "ui/mainwindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>

namespace {
// The delayed close shows its notice after this many ticks and gives up
// waiting for the run after this many.
constexpr int NoticeAfterTicks = 6;
constexpr int ForceAfterTicks = 31;
} // namespace

CloseRequest::CloseRequest(MainWindow& form, CloseRunFlags& flags, RunSettings& settings,
                           AccountListModel& accounts, Prompter& prompter, QString settingsPath,
                           QObject* parent)
    : QObject(parent), m_form(form), m_flags(flags), m_settings(settings), m_accounts(accounts),
      m_prompter(prompter), m_settingsPath(std::move(settingsPath))
{
    m_closeTimer = form.timers().closeTick;
    connect(m_closeTimer, &QTimer::timeout, this, &CloseRequest::closeTick);
    // Whether to hide is read from trayInEffect at each close, not at construction.
    m_canHideToTray = [this] { return m_settings.trayInEffect; };
    form.installEventFilter(this);
}

void CloseRequest::setTickMs(int ms)
{
    m_closeTimer->setInterval(ms);
}

bool CloseRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_form || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // Once unloaded, closes pass straight through to the form.
    if (m_unloaded)
        return false;
    // Every close that the program did not start itself counts as the
    // user's (the close box, the system menu, another part of the program).
    if (queryUnload(!m_programClose) == Closed)
        return false;
    // Ignoring the event keeps the window open when it was hidden or delayed; returning true stops
    // the form's own close handling.
    event->ignore();
    return true;
}

CloseRequest::Outcome CloseRequest::queryUnload(bool userClose)
{
    // The account list is saved even when the close is then refused.
    saveAccounts();

    if (userClose && m_canHideToTray && m_canHideToTray()) {
        m_form.hide();
        return Hidden;
    }
    // While a delayed close is under way, a second user close goes straight to finalClose.
    if (userClose && m_flags.isBusy() && !m_flags.isClosing()) {
        beginDelayedClose();
        return Delayed;
    }
    finalClose();
    return Closed;
}

void CloseRequest::beginDelayedClose()
{
    // Counting starts at 1 and each timeout adds 1, so the notice appears from the sixth timeout
    // and a run still busy at the 31st is closed anyway.
    m_closeTicks = 1;
    m_flags.beginClosing();
    m_closeTimer->start();
}

void CloseRequest::closeTick()
{
    m_closeTicks += 1;
    if (m_flags.isBusy()) {
        if (m_closeTicks > NoticeAfterTicks) {
            m_form.setLogText(DelayedText);
            m_form.setStatus(DelayedText);
        }
        if (m_closeTicks > ForceAfterTicks) {
            m_closeTimer->stop();
            // The close comes back through the filter as the program's own, so queryUnload(false)
            // reaches finalClose.
            closeFromProgram();
        }
        return;
    }
    m_closeTimer->stop();
    closeFromProgram();
}

void CloseRequest::closeFromProgram()
{
    if (m_unloaded)
        return;
    // The flag is set only for the duration of this close call, so later closes count as the
    // user's again.
    m_programClose = true;
    m_form.close();
    m_programClose = false;
}

void CloseRequest::closeForSessionEnd()
{
    if (m_unloaded)
        return;
    // No message box may wait for an answer now, and the run stops at its
    // next step.
    if (m_flags.isBusy())
        m_flags.beginClosing();
    closeFromProgram();
}

void CloseRequest::saveForSessionEnd()
{
    if (m_unloaded)
        return;
    saveAccounts();
    saveSettings();
}

void CloseRequest::saveAccounts()
{
    // With no rows, the users file is left untouched.
    if (m_accounts.rowCount() > 0)
        saveUsersFile(m_accounts, QString(), 0, m_prompter);
}

void CloseRequest::finalClose()
{
    m_closeTimer->stop();
    saveSettings();
    m_unloaded = true;
    emit unloading();
}

void CloseRequest::saveSettings()
{
    captureColumnWidths();
    capturePlacement();
    // Settings the window itself keeps.
    m_settings.logSplit = m_form.logSplit() != 0;
    const MainWindow::TextFont font = m_form.textFont();
    // The font is captured only when the window reports a font name.
    if (!font.name.isEmpty()) {
        m_settings.textFontName = font.name;
        m_settings.textFontSize = font.size;
        m_settings.textFontBold = font.bold != 0;
    }
    if (!writeSettingsFile(m_settingsPath, m_settings.toRecord()))
        m_prompter.showMessage(MessageKind::Error, programTitle(), SaveFailedText);
}

void CloseRequest::captureColumnWidths()
{
    // A minimised window keeps the widths it had.
    if (m_form.isMinimized())
        return;
    // Widths are read only if each header has at least as many sections as the settings hold;
    // otherwise both lists go back to their defaults.
    const bool readable =
        m_form.mailListView()->header()->count() >= int(m_settings.mailColumnWidths.size()) &&
        m_form.accountListView()->header()->count() >= int(m_settings.accountColumnWidths.size());
    if (!readable) {
        m_settings.mailColumnWidths = RunSettings::defaultMailColumnWidths;
        m_settings.accountColumnWidths = RunSettings::defaultAccountColumnWidths;
        return;
    }
    const MainWindow::MailWidths mail = m_form.mailColumnWidths();
    const MainWindow::AccountWidths account = m_form.accountColumnWidths();
    std::copy(mail.begin(), mail.end(), m_settings.mailColumnWidths.begin());
    std::copy(account.begin(), account.end(), m_settings.accountColumnWidths.begin());
}

void CloseRequest::capturePlacement()
{
    TwipsRect placement;
    const bool normal = !(m_form.windowState() &
                          (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    // Only a window that is not minimised, maximised or full screen gives its frame geometry,
    // frame included, converted to twips.
    if (normal) {
        const QRect outer = m_form.frameGeometry();
        placement = {pixelsToTwips(outer.x()), pixelsToTwips(outer.y()),
                     pixelsToTwips(outer.width()), pixelsToTwips(outer.height())};
    } else {
        // The placement taken at the last resize in the normal state.
        placement = m_form.windowPlacement();
        // If no normal-state placement has been recorded yet, the stored placement is kept.
        if (placement.width <= 0 || placement.height <= 0)
            return;
    }
    m_settings.windowLeft = float(placement.left);
    m_settings.windowTop = float(placement.top);
    m_settings.windowWidth = float(placement.width);
    m_settings.windowHeight = float(placement.height);
}
