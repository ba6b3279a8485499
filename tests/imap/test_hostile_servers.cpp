// Servers that lie, flood or break off, as a table: each transcript is
// what such a server sends; the session must end the way the row says (or
// finish normally with what came), list only what it could put in order,
// and never hang on a count that does not add up.
#include "imap_session_rig.h"

class TestImapHostile : public QObject
{
    Q_OBJECT
private slots:
    void servers_data();
    void servers();
};

namespace {

QStringList examined(int exists)
{
    return {QStringLiteral("C: A2 EXAMINE \"INBOX\""), QStringLiteral("S: * %1 EXISTS").arg(exists),
            QStringLiteral("S: * OK [UIDVALIDITY 9] UIDs valid"),
            QStringLiteral("S: A2 OK [READ-ONLY] done")};
}

QStringList fetching(int exists)
{
    return loggedIn() + examined(exists) +
           QStringList{"C: A3 UID FETCH 1:* (UID RFC822.SIZE BODY.PEEK[HEADER])"};
}

QStringList repeated(const QString& line, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out.append(line);
    return out;
}

} // namespace

void TestImapHostile::servers_data()
{
    QTest::addColumn<QStringList>("transcript");
    QTest::addColumn<SessionEnd>("end");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("BYE in the middle of the fetch")
        << fetching(3) + QStringList{fetched(1, 5, "one"), "S: * BYE Server shutting down"}
        << SessionEnd::ByeReceived << QStringList{"1/3 9.5 one"};
    QTest::newRow("BYE instead of a greeting")
        << QStringList{"S: * BYE Too many connections"} << SessionEnd::ByeReceived << QStringList();
    // 1000 untagged responses beyond what EXAMINE asks for pass; one more does not.
    QTest::newRow("untagged flood")
        << loggedIn() + QStringList{"C: A2 EXAMINE \"INBOX\""} + repeated("S: * 0 RECENT", 1001)
        << SessionEnd::ResponseFlood << QStringList();
    QTest::newRow("a flood of FETCH responses beyond the count")
        << fetching(2) + repeated("S: * 1 FETCH (FLAGS (\\Seen))", 1003)
        << SessionEnd::ResponseFlood << QStringList();
    // The count EXAMINE gave is what is listed: a message beyond it has no
    // place in the list's order, so it is passed over.
    QTest::newRow("FETCH for a message above EXISTS")
        << fetching(1) + QStringList{fetched(1, 5, "one"), fetched(2, 6, "two"), "S: A3 OK done",
                                     "C: A4 LOGOUT", "S: * BYE bye"}
        << SessionEnd::QuitAnswered << QStringList{"1/1 9.5 one"};
    // The tagged OK ends the fetch whatever EXISTS promised.
    QTest::newRow("EXISTS larger than what FETCH brings")
        << fetching(4) + QStringList{fetched(3, 7, "three"), fetched(1, 5, "one"), "S: A3 OK done",
                                     "C: A4 LOGOUT", "S: * BYE bye"}
        << SessionEnd::QuitAnswered << QStringList{"1/4 9.5 one", "3/4 9.7 three"};
    QTest::newRow("FETCH without a header block, and a repeat")
        << fetching(2) + QStringList{"S: * 1 FETCH (UID 5 FLAGS (\\Seen))",
                                     fetched(1, 5, "one"),
                                     fetched(1, 5, "again"),
                                     fetched(2, 6, "two"),
                                     "S: A3 OK done",
                                     "C: A4 LOGOUT",
                                     "S: * BYE bye"}
        << SessionEnd::QuitAnswered << QStringList{"1/2 9.5 one", "2/2 9.6 two"};
    QTest::newRow("literal announced over 1 MB")
        << fetching(1) + QStringList{"S: * 1 FETCH (UID 5 BODY[HEADER] {2000000}"}
        << SessionEnd::HeaderTooLarge << QStringList();
    QTest::newRow("a tag never sent")
        << fetching(1) + QStringList{"S: A7 OK done"} << SessionEnd::BrokenReply << QStringList();
    QTest::newRow("a continuation nothing waits for")
        << fetching(1) + QStringList{"S: + go ahead"} << SessionEnd::BrokenReply << QStringList();
    QTest::newRow("no greeting but a tagged reply")
        << QStringList{"S: A1 OK hello"} << SessionEnd::BrokenReply << QStringList();
}

void TestImapHostile::servers()
{
    QFETCH(QStringList, transcript);
    QFETCH(SessionEnd, end);
    QFETCH(QStringList, listed);
    ImapConversation c;
    c.play(transcript);
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.ends, QList<SessionEnd>{end});
    QCOMPARE(c.host.extracted, listed);
    if (end == SessionEnd::ByeReceived)
        QVERIFY(c.host.reports.last().reply.startsWith(QLatin1String("* BYE ")));
}

QTEST_GUILESS_MAIN(TestImapHostile)
#include "test_hostile_servers.moc"
