// A delete against a scripted IMAP server: the folder SELECTed, each header
// block judged in message order, the chosen UIDs flagged \Deleted and
// expunged; the visit settles as confirmed only on the server's OK to the
// expunge, and a plain EXPUNGE runs only when no other message is \Deleted.
#include "imap_session_rig.h"

class TestImapDelete : public QObject
{
    Q_OBJECT
private slots:
    void deletes_data();
    void deletes();
};

namespace {

// Signed in, SELECT, the three header blocks fetched: "keep" (UID 11),
// "go" (12), "go too" (20).
QStringList judging(const QString& capabilities)
{
    return loggedIn(capabilities) + QStringList{"C: A2 SELECT \"INBOX\"",
                                                "S: * 3 EXISTS",
                                                "S: * OK [UIDVALIDITY 4] UIDs valid",
                                                "S: A2 OK [READ-WRITE] Select completed",
                                                "C: A3 UID FETCH 1:* (UID BODY.PEEK[HEADER])",
                                                fetched(1, 11, "keep"),
                                                fetched(2, 12, "go"),
                                                fetched(3, 20, "go too"),
                                                "S: A3 OK Fetch completed"};
}

const QString flagged = QStringLiteral("C: A4 UID STORE 12,20 +FLAGS.SILENT (\\Deleted)");

} // namespace

void TestImapDelete::deletes_data()
{
    QTest::addColumn<QList<DeleteVerdict>>("verdicts");
    QTest::addColumn<int>("markedRows");
    QTest::addColumn<QStringList>("transcript");
    QTest::addColumn<QList<bool>>("settled");
    QTest::addColumn<bool>("othersNoted"); // the log says why nothing was expunged
    QTest::addColumn<int>("judgedCount");

    const QList<DeleteVerdict> keepGoGo{DeleteVerdict::Keep, DeleteVerdict::Delete,
                                        DeleteVerdict::Delete};
    QTest::newRow("UIDPLUS: exactly the marked UIDs expunged")
        << keepGoGo << 2
        << judging("IMAP4rev1 UIDPLUS") +
               QStringList{
                   flagged,          "S: A4 OK Store completed", "C: A5 UID EXPUNGE 12,20",
                   "S: * 3 EXPUNGE", "S: * 2 EXPUNGE",           "S: A5 OK Expunge completed",
                   "C: A6 LOGOUT",   "S: * BYE Logging out"}
        << QList<bool>{true} << false << 3;
    QTest::newRow("no UIDPLUS, only the marked ones \\Deleted: EXPUNGE")
        << keepGoGo << 2
        << judging("IMAP4rev1") + QStringList{flagged,
                                              "S: A4 OK Store completed",
                                              "C: A5 UID SEARCH DELETED",
                                              "S: * SEARCH 12 20",
                                              "S: A5 OK Search completed",
                                              "C: A6 EXPUNGE",
                                              "S: * 3 EXPUNGE",
                                              "S: * 2 EXPUNGE",
                                              "S: A6 OK Expunge completed",
                                              "C: A7 LOGOUT",
                                              "S: * BYE Logging out"}
        << QList<bool>{true} << false << 3;
    // Another client left message 5 flagged: an EXPUNGE would take it too.
    QTest::newRow("no UIDPLUS, another message \\Deleted: nothing expunged")
        << keepGoGo << 2
        << judging("IMAP4rev1") + QStringList{flagged,
                                              "S: A4 OK Store completed",
                                              "C: A5 UID SEARCH DELETED",
                                              "S: * SEARCH 5 12 20",
                                              "S: A5 OK Search completed",
                                              "C: A6 LOGOUT",
                                              "S: * BYE Logging out"}
        << QList<bool>{false} << true << 3;
    // Message 20 lost its flag (another client): EXPUNGE would not take it.
    QTest::newRow("no UIDPLUS, one of the marked not \\Deleted: nothing expunged")
        << keepGoGo << 2
        << judging("IMAP4rev1") + QStringList{flagged,
                                              "S: A4 OK Store completed",
                                              "C: A5 UID SEARCH DELETED",
                                              "S: * SEARCH 12",
                                              "S: A5 OK Search completed",
                                              "C: A6 LOGOUT",
                                              "S: * BYE Logging out"}
        << QList<bool>{false} << false << 3;
    // Once every marked row is matched the rest is not judged.
    QTest::newRow("all marked rows matched early")
        << QList<DeleteVerdict>{DeleteVerdict::Delete} << 1
        << judging("IMAP4rev1 UIDPLUS") +
               QStringList{"C: A4 UID STORE 11 +FLAGS.SILENT (\\Deleted)",
                           "S: A4 OK Store completed",
                           "C: A5 UID EXPUNGE 11",
                           "S: A5 OK Expunge completed",
                           "C: A6 LOGOUT",
                           "S: * BYE Logging out"}
        << QList<bool>{true} << false << 1;
    QTest::newRow("given up: nothing flagged")
        << QList<DeleteVerdict>{DeleteVerdict::Delete, DeleteVerdict::GiveUp} << 3
        << judging("IMAP4rev1 UIDPLUS") + QStringList{"C: A4 LOGOUT", "S: * BYE Logging out"}
        << QList<bool>{false} << false << 2;
    QTest::newRow("nothing matched: nothing flagged")
        << QList<DeleteVerdict>{} << 1
        << judging("IMAP4rev1 UIDPLUS") + QStringList{"C: A4 LOGOUT", "S: * BYE Logging out"}
        << QList<bool>{} << false << 3;
    // The server's refusal is logged; the run settles as unconfirmed when the session ends.
    QTest::newRow("STORE refused")
        << keepGoGo << 2
        << judging("IMAP4rev1 UIDPLUS") + QStringList{flagged, "S: A4 NO Mailbox is read-only"}
        << QList<bool>{} << false << 3;
}

void TestImapDelete::deletes()
{
    QFETCH(QList<DeleteVerdict>, verdicts);
    QFETCH(int, markedRows);
    QFETCH(QStringList, transcript);
    QFETCH(QList<bool>, settled);
    QFETCH(bool, othersNoted);
    QFETCH(int, judgedCount);
    SessionPlan plan;
    plan.purpose = SessionPlan::Purpose::Delete;
    ImapConversation c(plan);
    c.host.verdicts = verdicts;
    c.host.markedRows = markedRows;
    c.play(transcript);
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.settled, settled);
    QCOMPARE(c.host.reports.contains(noted(SessionNote::OthersFlaggedDeleted)), othersNoted);
    QCOMPARE(c.host.reports.value(2), noted(SessionNote::CheckingForDeletes));
    QVERIFY(c.host.extracted.isEmpty());
    QCOMPARE(c.host.noMailRows, 0);
    // Judged in message order, and no more once the visit gave up.
    const QStringList order{"keep", "go", "go too"};
    QCOMPARE(c.host.judged, order.mid(0, judgedCount));
    QCOMPARE(c.host.ends.size(), 1);
}

QTEST_GUILESS_MAIN(TestImapDelete)
#include "test_delete.moc"
