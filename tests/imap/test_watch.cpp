// A watch against a scripted IMAP server: the folder EXAMINEd, IDLE, new
// mail told to the run whenever the folder grows past what was known, the
// wait renewed (DONE, IDLE) and ended (DONE, LOGOUT) when the run says,
// and nothing else sent.
#include "imap_session_rig.h"

// Each slot plays one script through an ImapConversation and then checks what its host recorded.
class TestImapWatch : public QObject
{
    Q_OBJECT
private slots:
    void watch();
    void newMailReports_data();
    void newMailReports();
    void endBeforeTheServerIdles();
    void serverWithoutIdle();
};

namespace {

// Only the purpose is set. Every test starts its conversation from this plan.
SessionPlan watchPlan()
{
    SessionPlan plan;
    plan.purpose = SessionPlan::Purpose::Watch;
    return plan;
}

// The shared opening: signed in, INBOX examined with 3 messages, and IDLE accepted. The 3 is the
// count that every later EXISTS is compared against.
const QStringList idling =
    loggedIn() + QStringList{"C: A2 EXAMINE \"INBOX\"",   "S: * 3 EXISTS", "S: * 0 RECENT",
                             "S: A2 OK [READ-ONLY] done", "C: A3 IDLE",    "S: + idling"};

} // namespace

void TestImapWatch::watch()
{
    ImapConversation c(watchPlan());
    // 4 EXISTS followed by 1 RECENT is one arrival, so newMail goes from 0 to 1, not to 2.
    c.play(idling + QStringList{"S: * 4 EXISTS", "S: * 1 RECENT"});
    QCOMPARE(c.host.newMail, 1);
    // After RENEW the watch sends DONE and then IDLE again under the next tag, A4. 5 EXISTS is
    // past the 4 now known, so one more report follows.
    c.play({"RENEW", "C: DONE", "S: A3 OK Idle completed", "C: A4 IDLE", "S: + idling",
            "S: * 5 EXISTS"});
    QCOMPARE(c.host.newMail, 2);
    // END leaves IDLE with DONE and logs out under tag A5.
    c.play({"END", "C: DONE", "S: A4 OK Idle completed", "C: A5 LOGOUT", "S: * BYE Logging out",
            "S: A5 OK Logout completed"});
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
    QVERIFY(c.host.extracted.isEmpty());
    // The watch logs the greeting and the sign-in, then nothing until its end.
    QCOMPARE(c.host.reports, (QList<SessionReport>{greeted, signedIn, reply("* BYE Logging out")}));
    // The number of replies taken must equal the number of commands sent.
    QCOMPARE(c.host.repliesTaken, c.host.sent.size());
}

void TestImapWatch::newMailReports_data()
{
    QTest::addColumn<QStringList>("responses");
    QTest::addColumn<int>("reports");
    // Every row starts from the 3 messages known after EXAMINE.
    QTest::newRow("EXISTS grows") << QStringList{"S: * 4 EXISTS"} << 1;
    QTest::newRow("EXISTS as known") << QStringList{"S: * 3 EXISTS"} << 0;
    QTest::newRow("EXISTS and RECENT of one message")
        << QStringList{"S: * 4 EXISTS", "S: * 1 RECENT"} << 1;
    // RECENT alone counts as an arrival although EXISTS does not change.
    QTest::newRow("RECENT alone") << QStringList{"S: * 1 RECENT"} << 1;
    // After the expunge 2 messages are known, so 3 EXISTS is growth by one. Had the known count
    // not dropped, this row would give 0.
    QTest::newRow("a message expunged, then one arrives")
        << QStringList{"S: * 2 EXPUNGE", "S: * 3 EXISTS"} << 1;
    // A flag change moves no count, so nothing is reported.
    QTest::newRow("flags changed") << QStringList{"S: * 2 FETCH (FLAGS (\\Seen))"} << 0;
    // Each step of growth reports: 3 to 4 and 4 to 5 give 2.
    QTest::newRow("two arrivals") << QStringList{"S: * 4 EXISTS", "S: * 5 EXISTS"} << 2;
}

void TestImapWatch::newMailReports()
{
    QFETCH(QStringList, responses);
    QFETCH(int, reports);
    ImapConversation c(watchPlan());
    c.play(idling + responses);
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.newMail, reports);
    // The script stops while the watch is still idling, so the session has not ended.
    QVERIFY(c.host.ends.isEmpty());
}

void TestImapWatch::endBeforeTheServerIdles()
{
    ImapConversation c(watchPlan());
    // The opening without its final "+ idling", so the server has not yet agreed to IDLE when
    // RENEW and END arrive.
    c.play(idling.mid(0, idling.size() - 1));
    // Nothing is sent until "+ idling" arrives. Only one DONE goes out, even though both RENEW and
    // END came, and after A3's OK the watch logs out as A4 without a new IDLE.
    c.play({"RENEW", "END", "S: + idling", "C: DONE", "S: A3 OK done", "C: A4 LOGOUT",
            "S: A4 OK done"});
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
}

void TestImapWatch::serverWithoutIdle()
{
    ImapConversation c(watchPlan());
    // Capabilities without IDLE: the watch notes this and ends, sending nothing past sign-in.
    c.play(loggedIn(QStringLiteral("IMAP4rev1 UIDPLUS")));
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.reports.last(), noted(SessionNote::IdleNotOffered));
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::WatchUnavailable});
}

QTEST_GUILESS_MAIN(TestImapWatch)
#include "test_watch.moc"
