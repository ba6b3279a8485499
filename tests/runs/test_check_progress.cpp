// How far a check has come, as the runs report it while headers are
// fetched: which values the throttle lets through, and the sequence a
// scripted check emits, ended once when the run ends.
#include "run_rig.h"
#include "support/servers_pop3_log_on.h"

#include <QTest>

namespace {

// Scripts one POP3 log-on whose STAT reports `messages` messages, then expects one TOP n 2 per
// message, numbered from 1, each answered with headers whose subject carries n. It ends with QUIT
// and the client's close. With 0 messages the loop is skipped, leaving only STAT and QUIT.
Pop3Script mailbox(const QByteArray& user, int messages)
{
    Pop3Script s = loggedIn({.user = user, .passReply = Pop3Reply::ok()});
    s.send(Pop3Reply::stat(messages));
    for (int i = 1; i <= messages; ++i) {
        s.expect(QStringLiteral("TOP %1 2").arg(i))
            .send(Pop3Reply::top(Pop3Reply::headers("ann@x.org", "Subject " + QByteArray::number(i),
                                                    "Tue, 4 Jun 2024 08:00:00 +0000")));
    }
    return s.expect("QUIT").send(Pop3Reply::ok()).expectClientClose();
}

// Orders two progress values by account index first, and by message index only within one account.
// Equal values are not later, so the check below also fails on a repeated value.
bool comesAfter(const CheckProgress& later, const CheckProgress& earlier)
{
    if (later.accountIndex != earlier.accountIndex)
        return later.accountIndex > earlier.accountIndex;
    return later.messageIndex > earlier.messageIndex;
}

} // namespace

class TestCheckProgress : public QObject
{
    Q_OBJECT

private slots:
    void throttleKeepsEdgesAndThinsTheRest();
    void scriptedCheckSequence_data();
    void scriptedCheckSequence();
    void haltedCheckEndsProgress();
};

// With a one-hour interval only four of the 200000 offered values pass: the first and the last
// message of each account. The first value after an account change and a value whose message index
// equals its total pass however little time has gone by.
void TestCheckProgress::throttleKeepsEdgesAndThinsTheRest()
{
    // An interval longer than the test: only the edges of each account pass.
    ProgressThrottle slow(std::chrono::hours(1));
    // Collects the values the throttle lets through, in the order they were offered, so the
    // comparison below checks both which values pass and their order.
    QList<CheckProgress> passed;
    for (int account = 1; account <= 2; ++account) {
        for (int i = 1; i <= 100000; ++i) {
            const CheckProgress value{account, 2, i, 100000};
            if (slow.due(value))
                passed.append(value);
        }
    }
    QCOMPARE(
        passed,
        (QList<CheckProgress>{
            {1, 2, 1, 100000}, {1, 2, 100000, 100000}, {2, 2, 1, 100000}, {2, 2, 100000, 100000}}));

    // No interval: everything passes; after reset the first value passes.
    ProgressThrottle eager(std::chrono::milliseconds(0));
    // Counts how many of the 50 values pass. With a zero interval the throttle thins nothing, so
    // all 50 must pass.
    int count = 0;
    for (int i = 1; i <= 50; ++i)
        count += eager.due({1, 1, i, 50}) ? 1 : 0;
    QCOMPARE(count, 50);
    // After reset the throttle treats the next value as a first one, so 7 of 9 passes within the
    // hour. The following 8 of 9 is neither an edge nor a new account, so it is held back.
    slow.reset();
    QVERIFY(slow.due({2, 2, 7, 9}));
    QVERIFY(!slow.due({2, 2, 8, 9}));
}

// With every account visited there are three accounts. With ticked accounts only, bob (added
// unticked) is skipped and two remain.
void TestCheckProgress::scriptedCheckSequence_data()
{
    QTest::addColumn<bool>("checkedOnly");
    QTest::addColumn<int>("accountCount");
    QTest::newRow("every account") << false << 3;
    QTest::newRow("ticked accounts only") << true << 2;
}

void TestCheckProgress::scriptedCheckSequence()
{
    QFETCH(bool, checkedOnly);
    QFETCH(int, accountCount);
    ScriptedPop3Peer peer;
    peer.addScript(mailbox("ann", 3));
    // The peer serves scripts in the order added, so bob's empty mailbox is scripted only when bob
    // is expected to be visited.
    if (!checkedOnly)
        peer.addScript(mailbox("bob", 0));
    peer.addScript(mailbox("cy", 2));
    QVERIFY(peer.listen());
    RunRig rig;
    rig.settings.checkSelectedOnly = checkedOnly;
    const QString port = QString::number(peer.port());
    rig.addAccount("ann", "pw", QStringLiteral("127.0.0.1"), port, true);
    rig.addAccount("bob", "pw", QStringLiteral("127.0.0.1"), port, false);
    rig.addAccount("cy", "pw", QStringLiteral("127.0.0.1"), port, true);

    QList<CheckProgress> values;
    // Holds how many values had arrived when the end signal came; it stays -1 if the end never
    // comes.
    int endedAfterValues = -1;
    int ends = 0;
    connect(rig.runs.get(), &RunCoordinator::checkProgress, this,
            [&](const CheckProgress& value) { values.append(value); });
    connect(rig.runs.get(), &RunCoordinator::checkProgressEnded, this, [&] {
        ++ends;
        endedAfterValues = int(values.size());
    });
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);

    QVERIFY(values.size() >= 3);
    // The first value is message 1 of ann's 3 in account 1, and the last is message 2 of 2 in the
    // final account, cy. Message 3 of 3 is an account edge, so the throttle lets it through.
    QCOMPARE(values.first(), (CheckProgress{1, accountCount, 1, 3}));
    QCOMPARE(values.last(), (CheckProgress{accountCount, accountCount, 2, 2}));
    QVERIFY(values.contains(CheckProgress{1, accountCount, 3, 3}));
    // Every value must come strictly after the one before; on failure the index is printed.
    for (qsizetype i = 1; i < values.size(); ++i)
        QVERIFY2(comesAfter(values[i], values[i - 1]), qPrintable(QString::number(i)));
    // Exactly one end signal, sent after the last progress value.
    QCOMPARE(ends, 1);
    QCOMPARE(endedAfterValues, values.size());
}

void TestCheckProgress::haltedCheckEndsProgress()
{
    // An account without a password halts the run before any header.
    RunRig rig;
    // The empty password halts the run before any connection, yet the end signal still comes once,
    // with no progress value.
    rig.addAccount("ann", "", QStringLiteral("127.0.0.1"), QStringLiteral("110"));
    int values = 0;
    int ends = 0;
    connect(rig.runs.get(), &RunCoordinator::checkProgress, this, [&] { ++values; });
    connect(rig.runs.get(), &RunCoordinator::checkProgressEnded, this, [&] { ++ends; });
    QVERIFY(rig.run());
    QCOMPARE(values, 0);
    QCOMPARE(ends, 1);
}

QTEST_MAIN(TestCheckProgress)
#include "test_check_progress.moc"
