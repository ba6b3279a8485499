#include "app/account_visit.h"

#include "app/sign_in_keeper.h"
#include "app/terminal_text.h"

AccountVisit::AccountVisit(const RunSettings& settings, const AccountRow& account, int index,
                           int count, const VisitServices& services, QObject* parent)
    : QObject(parent), m_settings(settings), m_messages(*this, services.questions),
      m_runs(m_settings, m_accounts, m_mails, m_messages, services.connectivity, services.ticks),
      m_mailbox(account.mailbox()), m_index(index), m_count(count)
{
    // One server under two spellings of its name is one mailbox.
    m_mailbox.server = m_mailbox.server.trimmed().toLower();
    // The one account is the whole list, ticked or not.
    m_settings.checkSelectedOnly = false;
    m_accounts.appendAccountRow(account);
    // The window's pauses between connections keep a person's pace; a
    // visit makes one connection, and its neighbours have their own.
    m_runs.sessionDriver().waits() = SessionWaits{0, 0};
    m_runs.setCertificateTrust(services.trust);
    m_runs.setHeaderCache(services.headerCache);
    if (services.signIn)
        services.signIn->serve(m_runs);
    connectLog();
    connect(&m_runs, &RunCoordinator::checkProgress, this, [this](CheckProgress now) {
        now.accountIndex = m_index;
        now.accountCount = m_count;
        emit progress(now);
    });
    connect(&m_runs, &RunCoordinator::checkRunCompleted, this, [this](int newMail, int) {
        m_kept.newMail = newMail;
        m_kept.lines.removeLast(); // the visit's own summary: the check writes one for all
    });
    connect(&m_runs, &RunCoordinator::checkRunHalted, this, [this] { m_kept.halted = true; });
    connect(
        &m_runs, &RunCoordinator::runEnded, this,
        [this] {
            m_ended = true;
            emit ended();
        },
        Qt::QueuedConnection);
}

AccountVisit::~AccountVisit()
{
    m_runs.setHeaderCache(nullptr);
    m_runs.setSignInBook(nullptr);
    m_runs.setSecretStore(nullptr);
    m_runs.setOAuthAccess(nullptr);
}

void AccountVisit::connectLog()
{
    // The run's start (its date and first line) is the check's, written once.
    connect(&m_runs.log(), &RunLog::appended, this, [this](const QString& line) {
        if (std::exchange(m_kept.firstLineSeen, true))
            m_kept.lines.append(terminalSafe(line));
    });
}

void AccountVisit::start()
{
    m_started = true;
    m_connecting = true;
    m_runs.startCheck();
    m_connecting = false;
}

void AccountVisit::cancel()
{
    m_runs.requestCancel();
    // Closing a connection still being made would leave its wait to the
    // time-out; a session's own close is heeded at once.
    if (!m_connecting && !m_ended)
        m_runs.closeConnection();
}

void AccountVisit::KeptMessages::showMessage(MessageKind, const QString& title, const QString& text)
{
    m_visit.m_kept.lines.append(terminalSafeLines(title + QStringLiteral(": ") + text));
}
