#include "runs/run_coordinator.h"

#include "books/sign_in_book.h"
#include "credentials/secret_texts.h"
#include "mail/header_block.h"
#include "model/mail_list_model.h"
#include "platform/connectivity.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "storage/run_settings.h"

#include <algorithm>

RunCoordinator::RunCoordinator(RunSettings& settings, AccountListModel& accounts,
                               MailListModel& mails, Prompter& prompter, Connectivity& connectivity,
                               TickSource& ticks, QObject* parent)
    : QObject(parent), m_settings(settings), m_mails(mails), m_prompter(prompter),
      m_connectivity(connectivity), m_driver(settings, *this, m_log, ticks, this),
      m_check(settings, accounts, mails, m_secrets, this), m_delete(accounts, mails, m_log)
{
    connect(&m_driver, &SessionDriver::linkFailed, this, &RunCoordinator::linkFailed);
    connect(&m_driver, &SessionDriver::closed, this, &RunCoordinator::sessionClosed);
    connect(&m_check, &CheckRun::dateStyleReset, this, &RunCoordinator::dateStyleReset);
}

RunCoordinator::~RunCoordinator() = default;

void RunCoordinator::setState(RunState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void RunCoordinator::reserve()
{
    if (m_state == RunState::Idle)
        setState(RunState::Reserved);
}

void RunCoordinator::beginClosing()
{
    m_stop.closing = true;
    m_stop.cancelRequested = true;
}

void RunCoordinator::release()
{
    m_stop.cancelRequested = false;
    m_signIn = {};
    emit controlsRestored();
    setState(RunState::Idle);
}

void RunCoordinator::showHaltBox(const QString& haltMessage)
{
    if (!m_stop.closing)
        m_prompter.showMessage(MessageKind::Warning, programTitle(), RunText::haltBox(haltMessage));
}

bool RunCoordinator::isOnline()
{
    return m_connectivity.onlineState().online;
}

SessionPlan RunCoordinator::sessionPlan() const
{
    SessionPlan plan;
    plan.mailbox = visit().mailbox;
    // A check and a delete reach the mailbox alike.
    if (m_book)
        plan.connection = m_book->connection(plan.mailbox);
    plan.signInMethod = m_signIn.now.method;
    plan.secret = m_signIn.now.secret;
    if (m_state == RunState::Deleting) {
        plan.purpose = SessionPlan::Purpose::Delete;
        return plan;
    }
    if (m_state == RunState::Checking) {
        plan.useHeaderCache = m_check.usesHeaderCache();
        plan.messagesLeftInRun = std::max(0, MaxMailRowsPerRun - m_mails.itemCount());
    }
    return plan;
}

void RunCoordinator::extractHeaders(const QByteArray& message, qint32 number, qint32 count,
                                    const QByteArray& uid)
{
    if (m_state == RunState::Checking) {
        if (const std::optional<CheckProgress> progress = m_check.messageProgress(number, count))
            emit checkProgress(*progress);
    }
    if (const std::optional<MailHeaders> headers = parseHeaderBlock(message))
        m_check.addMailRow(*headers, uid);
}

DeleteVerdict RunCoordinator::judgeForDelete(const QByteArray& message)
{
    // A delete run adds no row: it looks for the marked row showing this
    // message.
    const std::optional<MailHeaders> headers = parseHeaderBlock(message);
    if (!headers || !m_settings.deleteEnabled)
        return DeleteVerdict::Keep;
    return m_delete.matchHeaders(*headers, m_check.listDateStyle());
}

void RunCoordinator::clearMailList()
{
    m_mails.clearItems();
}

const MailboxVisit& RunCoordinator::visit() const
{
    return m_state == RunState::Deleting ? m_delete.visit() : m_check.visit();
}

void RunCoordinator::connectAccount()
{
    const OnlineState link = m_connectivity.onlineState();
    if (!link.online) {
        if (link.byModem || m_prompter.askYesNo(programTitle(), RunText::dialUpQuestion()))
            m_connectivity.dialUp();
    }
    if (m_state == RunState::Deleting)
        m_delete.sessionStarting();
    const MailboxKey& mailbox = visit().mailbox;
    m_driver.connectTo(mailbox.server, mailbox.port, sessionPlan());
}

bool RunCoordinator::fetchSecret()
{
    const MailboxVisit& now = visit();
    // A first visit of the account may renew a refused token once.
    if (!m_signIn.forRetry)
        m_signIn.tokenRenewed = false;
    m_signIn.now = m_signIn.forRetry ? *std::exchange(m_signIn.forRetry, std::nullopt)
                                     : m_secrets.fetch(now.mailbox, now.usersFilePassword);
    if (!m_signIn.now.ok)
        m_log.append(SecretText::notAvailableLine(now.mailbox.userName, now.mailbox.server,
                                                  m_signIn.now.error));
    return m_signIn.now.ok;
}

void RunCoordinator::settleSession(bool quitAnswered)
{
    if (m_state == RunState::Deleting)
        m_delete.settle(quitAnswered);
}

void RunCoordinator::perform(const RunStep& step)
{
    const RunKind kind = m_state == RunState::Deleting ? RunKind::Delete : RunKind::Check;
    switch (step.action) {
    case RunStep::Action::Visit:
        // The secret may take a while (a command, the Secret Service): a
        // cancel given meanwhile is heeded before connecting.
        if (!m_stop.cancelRequested && !fetchSecret()) {
            postContinuation(); // the next account
            return;
        }
        if (m_stop.cancelRequested) {
            m_mails.clearItems();
            halt(kind, RunHalt::Canceled);
            return;
        }
        connectAccount();
        return;
    case RunStep::Action::Halt:
        halt(kind, step.halt, step.userName);
        return;
    case RunStep::Action::Complete:
        complete(kind);
        return;
    }
}

void RunCoordinator::sessionClosed()
{
    if (isRunActive())
        postContinuation();
}

void RunCoordinator::postContinuation()
{
    // The next account starts from the event loop, not from inside the
    // handler that ended this one: the stack stays flat however many
    // accounts a run has, and the next socket's events are never held up by
    // a handler still running. One continuation per ended session.
    if (m_continuationQueued)
        return;
    m_continuationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_continuationQueued = false;
            continueAfterSession();
        },
        Qt::QueuedConnection);
}

void RunCoordinator::visitAgain()
{
    if (m_state == RunState::Checking)
        perform(m_check.openAccount());
    else if (m_state == RunState::Deleting)
        perform(m_delete.visitBlock());
}

// A server may refuse an access token before its recorded expiry (revoked,
// or a clock apart): one renewal and one more visit, never a loop.
bool RunCoordinator::renewRefusedToken()
{
    if (!m_driver.session().tokenRefused() || m_signIn.tokenRenewed || m_stop.cancelRequested ||
        m_stop.closing)
        return false;
    const MailboxKey& ended = visit().mailbox;
    std::optional<AccountSecret> renewed = m_secrets.renewRefusedToken(ended);
    if (!renewed)
        return false;
    m_signIn.tokenRenewed = true;
    if (!renewed->ok) {
        m_log.append(SecretText::tokenNotRenewedLine(ended.userName, ended.server, renewed->error));
        return false;
    }
    m_log.append(SecretText::tokenRenewedLine(ended.userName, ended.server));
    m_signIn.forRetry = std::move(renewed);
    return true;
}

void RunCoordinator::continueAfterSession()
{
    AccountSecret used{true, m_signIn.now.method, m_signIn.now.secret, {}};
    if (m_driver.offerCertificateTrust(!m_stop.cancelRequested && !m_stop.closing)) {
        // The same account again, now that its certificate is trusted. Its
        // secret is not asked for a second time (a password command may
        // prompt, a token may have been spent).
        m_signIn.forRetry = std::move(used);
        visitAgain();
        return;
    }
    if (renewRefusedToken()) {
        visitAgain();
        return;
    }
    if (m_state == RunState::Checking)
        checkStep();
    else if (m_state == RunState::Deleting && !m_driver.reconnecting())
        deleteStep();
}
