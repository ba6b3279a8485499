// Many accounts: quorvamel-check over 40 accounts of 10 messages each on
// one private Dovecot through a delay line of 20 ms round trip, against a
// sequential Python poplib loop over the same accounts in the same run.
// The check visits up to 8 accounts at once; --parallel 1 is timed too, as
// a figure without a target.
#include "bench_support.h"
#include "support/servers_delay_line.h"
#include "support/servers_dovecot.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// The one password every generated mailbox is given; the poplib script gets it on its command line
// and every bench home account carries it too.
const QString kPassword = QStringLiteral("bench-pw");

// One child to its end (at most 10 minutes), timed by the wall clock.
ChildRun timedRun(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    ChildRun run;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // Closing standard input at once means a child that reads it sees end of file instead of
    // waiting until the timeout.
    process.closeWriteChannel();
    // 600000 ms is the ten minutes the error text names; the wall time is taken either way, but a
    // run that timed out carries only the error and no output.
    const bool finished = process.waitForFinished(600000);
    run.wallMs = timer.nsecsElapsed() / 1e6;
    if (!finished) {
        // A child still running is killed and waited for, so no process outlives the bench.
        process.kill();
        process.waitForFinished();
        run.error = program + QStringLiteral(": did not finish in 10 minutes");
        return run;
    }
    // A crashed child counts as exit code -1, so expect() rejects it even when its reported exit
    // code reads 0.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Setup and run failures return 2, kept apart from 1, which main returns when everything ran but
// the target was missed.
int stop(const QString& error)
{
    fail(error);
    return 2;
}

// Everything a timed run needs: the interpreter and script for the poplib baseline, the check
// program and its home, the users, the port to connect to and the total count every run must
// print.
struct Rig
{
    QString python;
    QString script;
    QString check;
    QString home;
    QStringList users;
    // Holds the server's own port during the warm-up, so that run skips the delay line; main then
    // switches it to the line's port.
    quint16 port = 0;
    // Accounts times messages per account, e.g. 40 × 10 = 400; a run whose last printed line is
    // any other number fails.
    int messages = 0;

    // Wall time of one run that printed the whole count; error set else.
    ChildRun poplib() const
    {
        // Arguments go as script, host, port, password, then one argument per user; the script
        // gets the caller's environment unchanged.
        return expect(timedRun(
            python,
            QStringList{script, QStringLiteral("127.0.0.1"), QString::number(port), kPassword} +
                users,
            QProcessEnvironment::systemEnvironment()));
    }
    ChildRun checkRun(const QStringList& arguments) const
    {
        // Each timed run is a first check: what an earlier run cached goes.
        if (!forgetHeaderCache(home)) {
            // No run is started when the cache cannot be removed, since the timing would no longer
            // be that of a first check; the error alone marks the failure.
            ChildRun failed;
            failed.error = QStringLiteral("cannot remove the header cache of ") + home;
            return failed;
        }
        // --count goes before the caller's arguments, and the environment comes from
        // benchEnvironment for the same home that makeBenchHome fills in main.
        return expect(timedRun(check, QStringList{QStringLiteral("--count")} + arguments,
                               benchEnvironment(home)));
    }
    ChildRun expect(ChildRun run) const
    {
        // An error already set is kept; otherwise a nonzero exit or a last line that is not the
        // expected count becomes an error quoting the exit code, that line and at most the last
        // 1000 bytes of standard error. With 40 accounts, a run printing 390 fails.
        if (run.error.isEmpty() && (run.exitCode != 0 || lastLine(run.out).toInt() != messages))
            run.error = QStringLiteral("exit %1, printed \"%2\", not %3; stderr: %4")
                            .arg(run.exitCode)
                            .arg(QString::fromLocal8Bit(lastLine(run.out)))
                            .arg(messages)
                            .arg(QString::fromLocal8Bit(run.err.right(1000)));
        return run;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("quorvamel-check over many accounts through a 20 ms delay line against a "
                       "sequential Python poplib loop over the same accounts."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each (fastest counts)."),
                      QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("accounts"), QStringLiteral("Accounts (at most 200)."),
                      QStringLiteral("n"), QStringLiteral("40")});
    parser.addOption({QStringLiteral("python"), QStringLiteral("Python 3 interpreter."),
                      QStringLiteral("path"), QStringLiteral("python3")});
    parser.process(app);
    // Runs are held to 1..20 and accounts to 1..200; a value that is not a number parses as 0 and
    // becomes 1.
    const int runs = qBound(1, parser.value(QStringLiteral("runs")).toInt(), 20);
    const int accounts = qBound(1, parser.value(QStringLiteral("accounts")).toInt(), 200);
    constexpr int perAccount = 10;

    DovecotFixture dovecot;
    dovecot.setPlainOnly();
    QStringList users;
    for (int i = 1; i <= accounts; ++i) {
        // Names come out as box001, box002 and so on, three digits with leading zeros, wide enough
        // for the 200-account cap.
        users.append(QStringLiteral("box%1").arg(i, 3, 10, QLatin1Char('0')));
        dovecot.addUser(users.last(), kPassword);
        if (!dovecot.writeGeneratedMessages(users.last(), perAccount))
            return stop(QStringLiteral("cannot write the mailbox of ") + users.last());
    }
    if (!dovecot.start())
        return stop(dovecot.errorString());
    DelayLine line(dovecot.plainPort());
    if (!line.start())
        return stop(line.errorString());
    // 10 ms each way gives the 20 ms round trip the report prints.
    line.setOneWayDelay(10ms);

    QTemporaryDir homes;
    Rig rig{parser.value(QStringLiteral("python")),
            QStringLiteral(QUORVAMEL_BENCH_DIR "/poplib_accounts.py"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/quorvamel-check"),
            homes.path() + QStringLiteral("/home"),
            users,
            dovecot.plainPort(),
            accounts * perAccount};
    if (!QFileInfo(rig.check).isExecutable())
        return stop(QStringLiteral("quorvamel-check not found at ") + rig.check);
    // The first log-on to a mailbox builds Dovecot's index: not measured.
    if (const ChildRun warm = rig.poplib(); !warm.error.isEmpty())
        return stop(warm.error);
    // Only after the warm-up does the port move to the delay line, so every timed poplib run and
    // every account in the bench home go through it.
    rig.port = line.port();
    QList<BenchAccount> list;
    for (const QString& user : users)
        list.append({user, kPassword, rig.port});
    QString error;
    if (!makeBenchHome(rig.home, list, nullptr, &error))
        return stop(error);

    std::printf("%d accounts of %d messages on one Dovecot through a userspace delay line of "
                "20 ms round trip (every chunk held 10 ms each way); fastest of %d runs, taken "
                "in turns\n",
                accounts, perAccount, runs);
    double poplibMs = 0, checkMs = 0, inTurnMs = 0;
    // Each round runs poplib, the check at its default parallelism and the check with --parallel 1
    // one after the other, so all three see the same conditions; any failure ends the bench with
    // status 2.
    for (int run = 0; run < runs; ++run) {
        const ChildRun p = rig.poplib();
        const ChildRun c = rig.checkRun({});
        const ChildRun s = rig.checkRun({QStringLiteral("--parallel"), QStringLiteral("1")});
        for (const ChildRun* r : {&p, &c, &s})
            if (!r->error.isEmpty())
                return stop(r->error);
        // The first round sets each figure and later rounds keep the minimum, so the fastest run
        // of each is reported.
        poplibMs = run == 0 ? p.wallMs : qMin(poplibMs, p.wallMs);
        checkMs = run == 0 ? c.wallMs : qMin(checkMs, c.wallMs);
        inTurnMs = run == 0 ? s.wallMs : qMin(inTurnMs, s.wallMs);
    }
    // For example a check at 1500 ms against poplib at 8000 ms gives 0.1875, which meets the 0.25
    // target.
    const double ratio = checkMs / poplibMs;
    const bool met = ratio <= 0.25;
    std::printf("python poplib, one account after the other: %.0f ms\n", poplibMs);
    std::printf("quorvamel-check, up to 8 accounts at once: %.0f ms\n", checkMs);
    std::printf("quorvamel-check --parallel 1: %.0f ms (no target)\n", inTurnMs);
    std::printf("ratio quorvamel-check / poplib %.3f (target <= 0.25): %s\n", ratio,
                met ? "met" : "not met");
    printSummary("accounts",
                 QStringLiteral("ratio %1 (%2 ms), %3 accounts x %4, 20 ms RTT")
                     .arg(ratio, 0, 'f', 3)
                     .arg(checkMs, 0, 'f', 0)
                     .arg(accounts)
                     .arg(perAccount),
                 QStringLiteral("<= 1/4"),
                 QStringLiteral("python poplib in turn %1 ms").arg(poplibMs, 0, 'f', 0), met);
    return met ? 0 : 1;
}
