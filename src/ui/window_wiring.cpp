/*
 * Builds the main window's run machinery and links it to the window's controls, and loads the
 * settings and accounts the window starts with. The constructor creates the RunCoordinator first,
 * because the recheck clock, recheck controls and mail-list actions all take it. connectRuns turns
 * run and log signals into window updates: colours, busy state, progress and restored controls.
 * loadWindowData reads the settings, applies them and then loads the account list. firstActivation
 * finishes the settings pages and may start a check at once.
 */
#include "ui/window_wiring.h"

#include "books/account_store.h"
#include "model/account_list_model.h"
#include "model/mail_list_model.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "runs/recheck_clock.h"
#include "runs/run_coordinator.h"
#include "storage/settings_file.h"
#include "ui/log_pane.h"
#include "ui/mail_list_actions.h"
#include "ui/mainwindow.h"
#include "ui/recheck_controls.h"
#include "ui/settings_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

// With no primary screen, the facts keep their defaults. Screen sizes are converted from pixels to
// twips, the units the settings use.
ScreenFacts currentScreenFacts()
{
    ScreenFacts facts;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        facts.widthTwips = pixelsToTwips(screen->geometry().width());
        facts.heightTwips = pixelsToTwips(screen->geometry().height());
    }
    return facts;
}

// Gives every installed family, together with the family of the desktop's general font.
FontFacts installedFontFacts()
{
    return {QFontDatabase::families(),
            QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
}

// When the file cannot be read, out is left untouched and false is returned.
bool loadRunSettings(const QString& settingsPath, const std::optional<ScreenFacts>& screen,
                     const FontFacts& fonts, RunSettings& out)
{
    SettingsRecord record;
    if (!readSettingsFile(settingsPath, record))
        return false;
    out = RunSettings::fromRecord(record, screen, fonts);
    return true;
}

// The coordinator is owned through the unique_ptr, while the clock and the controls are owned by
// this object as their QObject parent. The clock drives the window's recheck and alarm timers.
WindowWiring::WindowWiring(MainWindow& window, RunSettings& settings, Prompter& prompter,
                           Connectivity& connectivity, TickSource& ticks, QObject* parent)
    : QObject(parent), m_window(window), m_settings(settings), m_prompter(prompter)
{
    m_runs =
        std::make_unique<RunCoordinator>(settings, *window.accountListModel(),
                                         *window.mailListModel(), prompter, connectivity, ticks);
    m_clock = new RecheckClock(settings, *m_runs, connectivity, prompter, window.timers().recheck,
                               window.timers().alarm, this);
    // The beeper is supplied here, so the clock itself makes no sound calls.
    m_clock->setBeeper([] { QApplication::beep(); });
    m_recheckControls = new RecheckControls(window, *m_clock, settings, this);
    m_mailListActions = new MailListActions(window, *m_runs, settings, this);

    connectRuns();
    connect(window.checkMailButton(), &QPushButton::clicked, this,
            &WindowWiring::startCheckFromUser);
    // The delete run asks for its confirmation and takes the controls itself.
    connect(window.deleteMailButton(), &QPushButton::clicked, m_runs.get(),
            &RunCoordinator::startDeleteFromUser);
    connect(&window, &MainWindow::firstActivated, this, &WindowWiring::firstActivation);
    // The window may already have become active before it was wired.
    if (window.hasBecomeActive())
        QMetaObject::invokeMethod(this, &WindowWiring::firstActivation, Qt::QueuedConnection);
}

WindowWiring::~WindowWiring() = default;

// The log's appended, replaced and status signals go straight to the window. Check progress goes
// to the log pane, which shows it and clears it when the check ends.
void WindowWiring::connectRuns()
{
    RunCoordinator* runs = m_runs.get();
    RunLog* log = &runs->log();
    connect(log, &RunLog::appended, &m_window, &MainWindow::appendLog);
    connect(log, &RunLog::replaced, &m_window, &MainWindow::setLogText);
    connect(log, &RunLog::statusChanged, &m_window, &MainWindow::setStatus);
    connect(runs, &RunCoordinator::checkProgress, &m_window.logPane(), &LogPane::showCheckProgress);
    connect(runs, &RunCoordinator::checkProgressEnded, &m_window.logPane(),
            &LogPane::clearCheckProgress);
    // The log box takes the run colours while a run is active, and the
    // window's again when a connection fails.
    connect(runs, &RunCoordinator::stateChanged, this, [this](RunState state) {
        m_window.showRunColours(state == RunState::Checking || state == RunState::Deleting);
    });
    connect(runs, &RunCoordinator::linkFailed, this, [this] { m_window.showRunColours(false); });
    // A date-style reset from the runs puts the chooser back on its first entry.
    connect(runs, &RunCoordinator::dateStyleReset, this,
            [this] { m_window.settingsPages().dateStyleChooser()->setCurrentIndex(0); });
    // The delete button comes back as the settings allow, not simply enabled.
    connect(runs, &RunCoordinator::controlsRestored, this, [this] {
        m_window.setDeleteEnabled(m_settings.deleteEnabled);
        m_window.setRunBusy(false);
    });
    // A timed run and the coordinator's own busy signal take the same path as a user's check: mail
    // tab first, then busy.
    connect(m_clock, &RecheckClock::timedRunStarting, this, &WindowWiring::showRunBusy);
    connect(runs, &RunCoordinator::controlsBusy, this, &WindowWiring::showRunBusy);
}

// Every option box is filled from the settings, and the timeout and interval are shown as decimal
// text. The mail list's check boxes are shown only while deleting is enabled. When the first-run
// marker is unset, the window is placed from the work area and the accounts tab is chosen.
// Otherwise the saved geometry is used and the mail tab is chosen.
void WindowWiring::applySettings(const std::optional<TwipsRect>& workArea)
{
    const RunSettings& s = m_settings;
    SettingsPages& pages = m_window.settingsPages();
    const std::pair<OptionBox, bool> boxes[] = {
        {OptionBox::CheckSelectedOnly, s.checkSelectedOnly},
        {OptionBox::AutoCheckOnOpen, s.autoCheckOnOpen},
        {OptionBox::UseRetr, s.useRetr},
        {OptionBox::DeleteEnabled, s.deleteEnabled},
        {OptionBox::PlaySound, s.playSound},
        {OptionBox::UseApop, s.useApop},
        {OptionBox::TrayOnClose, s.trayInEffect},
        {OptionBox::AutoStartTimer, s.autoStartTimer},
        {OptionBox::ToolTipsOff, s.toolTipsOff},
        {OptionBox::ContinuousAlarm, s.continuousAlarm},
        {OptionBox::IdleIfOffline, s.idleIfOffline},
    };
    // Setting a box here is not a click: no click action runs.
    for (const auto& [box, checked] : boxes)
        pages.optionBox(box)->setChecked(checked);
    pages.timeoutBox()->setText(QString::number(s.serverTimeoutSeconds));
    pages.intervalBox()->setText(QString::number(s.recheckIntervalMinutes));

    m_window.setTextFont({s.textFontName, s.textFontSize, s.textFontBold});
    m_window.applyTextFont();
    m_window.setMailColumnWidths(s.mailColumnWidths);
    m_window.setAccountColumnWidths(s.accountColumnWidths);
    m_window.setDeleteEnabled(s.deleteEnabled);
    m_window.showMailCheckBoxes(s.deleteEnabled);
    m_window.setLogSplit(s.logSplit);
    m_window.setToolTipsOff(s.toolTipsOff);
    m_window.setRecheckIntervalMinutes(s.recheckIntervalMinutes);

    // The marker is set at once, so any later call in this session uses the saved geometry.
    const bool firstPlacement = !m_settings.firstRunMarker;
    if (firstPlacement) {
        m_settings.firstRunMarker = true;
        m_window.placeWindow(MainWindow::firstRunPlacement(workArea));
    } else {
        m_window.placeWindow({s.windowLeft, s.windowTop, s.windowWidth, s.windowHeight});
    }
    m_window.selectTab(firstPlacement ? MainWindow::AccountsTab : MainWindow::MailTab);
}

// Only the account list's result is returned. A settings failure is shown to the user and skips
// applySettings, so the window keeps what it was built with.
bool WindowWiring::loadWindowData(const QString& settingsPath, const QString& usersPath)
{
    if (!loadRunSettings(settingsPath, currentScreenFacts(), installedFontFacts(), m_settings))
        m_prompter.showMessage(MessageKind::Error, programTitle(),
                               QStringLiteral("An Error Occurred Loading App Data"));
    else
        applySettings(MainWindow::currentWorkArea());
    // The accounts are loaded even after a settings failure: the users file
    // is rewritten from this list at the close, and an empty list would
    // erase every account.
    return loadAccountList(*m_window.accountListModel(), usersPath);
}

// The coordinator is reserved and the buttons go busy before the clock is told and the check
// starts.
void WindowWiring::startCheckFromUser()
{
    m_runs->reserve();
    showRunBusy();
    m_clock->userRunStarting();
    m_runs->startCheck();
}

void WindowWiring::showRunBusy()
{
    // The mail tab is selected while no run is active yet, so "Seen" comes
    // back enabled when the run ends, whichever tab the run started from.
    m_window.selectTab(MainWindow::MailTab);
    m_window.setRunBusy(true);
}

// The interval box is refreshed from the settings. The date style is chosen only when
// dateStyleChooserIndex gives an index for the chooser's current entry count; otherwise the
// chooser stays as it is. Nothing more happens unless the settings ask to check on open.
void WindowWiring::firstActivation()
{
    SettingsPages& pages = m_window.settingsPages();
    pages.intervalBox()->setText(QString::number(m_settings.recheckIntervalMinutes));
    QComboBox* chooser = pages.dateStyleChooser();
    if (const auto index = dateStyleChooserIndex(m_settings.dateStyle, chooser->count()))
        chooser->setCurrentIndex(*index);
    if (!m_settings.autoCheckOnOpen)
        return;
    // The run's buttons go busy at once; the tab the window opened on stays.
    m_runs->reserve();
    // Unlike showRunBusy, this path does not force the mail tab. The tab read before the buttons
    // go busy is selected again afterwards, unless it is the mail tab.
    const int tab = m_window.currentTab();
    m_window.setRunBusy(true);
    if (tab != MainWindow::MailTab)
        m_window.selectTab(tab);
    // The run itself starts once the activation is over, so its waits do
    // not nest inside the activation event.
    QMetaObject::invokeMethod(m_runs.get(), &RunCoordinator::startCheck, Qt::QueuedConnection);
}
