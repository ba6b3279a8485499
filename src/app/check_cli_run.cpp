#include "app/check_cli_run.h"

#include "app/check_cli.h"
#include "app/header_cache_keeper.h"
#include "app/parallel_check.h"
#include "app/progress_line.h"
#include "app/sign_in_keeper.h"
#include "app/terminal_text.h"
#include "books/certificate_trust.h"
#include "model/list_rows.h"
#include "platform/connectivity.h"
#include "platform/tick_source.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <unistd.h>

namespace {

// Message boxes become lines on standard error; questions go to the
// terminal when there is one. Their text may quote the server.
class TerminalPrompter : public Prompter
{
public:
    explicit TerminalPrompter(const CheckCliIo& io) : m_io(io) {}
    void showMessage(MessageKind, const QString& title, const QString& text) override
    {
        *m_io.err << terminalSafeLines(title + QStringLiteral(": ") + text) << Qt::endl;
    }
    bool askYesNo(const QString& title, const QString& text) override
    {
        return m_io.askYesNo && m_io.askYesNo(title + QStringLiteral(": ") + text);
    }
    QString askText(const QString&, const QString&, EntryEcho) override { return {}; }

private:
    const CheckCliIo& m_io;
};

// What both kinds of check need around their runs: the terminal, the
// network state, the clock, and the notes of the data files.
struct CheckRig
{
    CheckRig(const CheckCliPlan& plan, const CheckCliIo& io)
        : err(*io.err), prompter(io), trust(plan.trustPath, nullptr),
          progress(err, io.errIsTerminal ? io.errIsTerminal() : ::isatty(STDERR_FILENO) == 1)
    {
    }
    // Log lines quote the server (greetings, error replies): nothing in
    // them may steer the terminal.
    void write(const QString& safeText)
    {
        progress.erase();
        err << safeText << Qt::endl;
    }
    std::function<void(const QString&)> noteWriter()
    {
        return [this](const QString& note) {
            write(terminalSafe(QStringLiteral("quorvamel-check: ") + note));
        };
    }

    QTextStream& err;
    TerminalPrompter prompter;
    NetworkInformationConnectivity connectivity;
    SteadyTickSource ticks;
    // Without a prompter it never asks: it only accepts what --trust stored.
    CertificateTrust trust;
    ProgressLine progress;
};

void runEventLoopUntil(QObject* context, const std::function<void()>& begin)
{
    QTimer::singleShot(0, context, begin);
    QCoreApplication::exec();
}

// One run over all the accounts, in turn.
bool runInTurn(RunSettings& settings, AccountListModel& accounts, const CheckCliPlan& plan,
               CheckRig& rig, MailListModel& rows)
{
    RunCoordinator runs(settings, accounts, rows, rig.prompter, rig.connectivity, rig.ticks);
    runs.sessionDriver().waits() = SessionWaits{0, 0};
    runs.setCertificateTrust(&rig.trust);
    QObject::connect(&runs.log(), &RunLog::replaced, &runs,
                     [&](const QString& text) { rig.write(terminalSafeLines(text)); });
    QObject::connect(&runs.log(), &RunLog::appended, &runs,
                     [&](const QString& text) { rig.write(terminalSafe(text)); });
    QObject::connect(&runs, &RunCoordinator::checkProgress, &runs,
                     [&](const CheckProgress& now) { rig.progress.show(now); });
    QObject::connect(&runs, &RunCoordinator::checkProgressEnded, &runs,
                     [&] { rig.progress.erase(); });
    // Headers fetched by an earlier check (of either program), by unique id.
    HeaderCacheKeeper headerCache(runs, plan.dataFolder, rig.noteWriter());
    // How each account signs in: a password command, the Secret Service.
    SignInKeeper signIn(runs, plan.dataFolder, rig.noteWriter());
    bool completed = false;
    QObject::connect(&runs, &RunCoordinator::checkRunCompleted, &runs, [&] { completed = true; });
    QObject::connect(
        &runs, &RunCoordinator::runEnded, QCoreApplication::instance(),
        [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    runEventLoopUntil(&runs, [&] { runs.startCheck(); });
    return completed;
}

// The accounts the check visits, in list order.
QList<AccountRow> visitedAccounts(const RunSettings& settings, const AccountListModel& accounts)
{
    QList<AccountRow> visited;
    for (int n = 1; n <= accounts.rowCount(); ++n)
        if (!settings.checkSelectedOnly || isRowChecked(accounts, n) == true)
            visited.append(accounts.rowAt(n - 1));
    return visited;
}

bool runAtOnce(const RunSettings& settings, const QList<AccountRow>& visited,
               const CheckCliPlan& plan, CheckRig& rig, MailListModel& rows)
{
    HeaderCacheKeeper headerCache(plan.dataFolder, rig.noteWriter());
    SignInKeeper signIn(plan.dataFolder, rig.noteWriter());
    // A cache file thrown away is told before the check, not in the middle
    // of whichever account touches the cache first.
    headerCache.cache().blockCount();
    const VisitServices services{rig.prompter, rig.connectivity,     rig.ticks,
                                 &rig.trust,   &headerCache.cache(), &signIn};
    ParallelCheck::Output output;
    output.write = [&](const QString& text) { rig.write(text); };
    output.progress = [&](const CheckProgress& now, int done) { rig.progress.show(now, done); };
    ParallelCheck check(settings, visited, plan.parallel, services, output);
    QObject::connect(
        &check, &ParallelCheck::finished, QCoreApplication::instance(),
        [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    runEventLoopUntil(&check, [&] { check.start(); });
    rig.progress.erase();
    // Saved once, for every visit: one run's save would drop the others'.
    if (check.completed())
        headerCache.saveIfModified();
    for (int i = 0; i < check.rows().itemCount(); ++i)
        rows.appendItem(check.rows().item(i));
    return check.completed();
}

} // namespace

bool runCliCheck(RunSettings& settings, AccountListModel& accounts, const CheckCliPlan& plan,
                 const CheckCliIo& io, MailListModel& rows)
{
    CheckRig rig(plan, io);
    const QList<AccountRow> visited = visitedAccounts(settings, accounts);
    // Without accounts to visit the one run halts as the window's does.
    if (plan.parallel <= 1 || visited.isEmpty())
        return runInTurn(settings, accounts, plan, rig, rows);
    return runAtOnce(settings, visited, plan, rig, rows);
}
