// Delete runs against the scripted peer: which messages get DELE, when the
// session quits, what the list keeps, and runs over several accounts.
#include "delete_rig.h"

// Registers Pop3Script so whole scripts can be passed as a data column in
// sessionEndsBeforeQuitIsAcknowledged_data.
Q_DECLARE_METATYPE(Pop3Script)

using namespace deleterig;

class TestDeleteRun : public QObject
{
    Q_OBJECT
private slots:
    void oneAccount_data();
    void oneAccount();
    void logOfOneDeletion();
    void accountsInPlanOrder();
    void refusedLogOnMovesOn();
    void inconsistentBlockAbortsAccount();
    void sessionEndsBeforeQuitIsAcknowledged_data();
    void sessionEndsBeforeQuitIsAcknowledged();
};

void TestDeleteRun::oneAccount_data()
{
    // rows: subject and "+" when marked; messages: subjects on the server in
    // order; commands: everything the client sends after STAT.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("commands");
    // errorOn names the command the peer answers with -ERR, empty when every DELE succeeds; kept
    // is the list after the run as listed() gives it; summary follows "..Delete Complete: ".
    QTest::addColumn<QString>("errorOn");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("summary");

    // TOP 1 shows Alpha, an unmarked row; TOP 2 matches the marked Beta and is deleted; with no
    // marked row left the client sends QUIT at once, so message 3 is never fetched.
    QTest::newRow("one marked row: QUIT once it is matched, the later twin stays")
        << QStringList{"Alpha", "Beta+", "Beta"} << QStringList{"Alpha", "Beta", "Beta"}
        << QStringList{"TOP 1 2", "TOP 2 2", "DELE 2", "QUIT"} << QString()
        << QStringList{"ann|Alpha|K|0", "ann|Beta|K|0"} << "Deleted 1 Mail Item";
    // Beta's header is fetched but, its row being unmarked, gets no DELE; 2 deletions.
    QTest::newRow("unmarked row between marked rows is never matched")
        << QStringList{"Alpha+", "Beta", "Gamma+"} << QStringList{"Alpha", "Beta", "Gamma"}
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "TOP 3 2", "DELE 3", "QUIT"} << QString()
        << QStringList{"ann|Beta|K|0"} << "Deleted 2 Mail Items";
    // Each marked Twin row takes one message, so both go; an account with no rows left keeps a
    // single "(no mail)" row with no marker.
    QTest::newRow("two identical marked rows, two identical messages")
        << QStringList{"Twin+", "Twin+"} << QStringList{"Twin", "Twin"}
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "DELE 2", "QUIT"} << QString()
        << QStringList{"ann|(no mail)||0"} << "Deleted 2 Mail Items";
    // The marked Twin row is used up by message 1, so message 2, though it matches, stays for the
    // unmarked twin row.
    QTest::newRow("a marked row deletes one message, its unmarked twin stays")
        << QStringList{"Twin+", "Twin", "Other+"} << QStringList{"Twin", "Twin", "Other"}
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "TOP 3 2", "DELE 3", "QUIT"} << QString()
        << QStringList{"ann|Twin|K|0"} << "Deleted 2 Mail Items";
    // The subject differs from the row's, so nothing matches: no DELE, and the row stays listed
    // and checked.
    QTest::newRow("message changed since the check is left alone")
        << QStringList{"Alpha+"} << QStringList{"Alpha (edited)"} << QStringList{"TOP 1 2", "QUIT"}
        << QString() << QStringList{"ann|Alpha|K|1"} << "Deleted 0 Mail Items";
    // Gone matches no message, so every header is fetched before QUIT; Alpha is deleted, Gone
    // stays checked.
    QTest::newRow("all messages fetched when a marked row finds none")
        << QStringList{"Alpha+", "Gone+"} << QStringList{"Alpha", "Beta"}
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "QUIT"} << QString()
        << QStringList{"ann|Gone|K|1"} << "Deleted 1 Mail Item";
    // After the -ERR the client sends nothing more, not even QUIT, so both rows stay checked and
    // the count is 0.
    QTest::newRow("-ERR to the first DELE: no QUIT, rows stay marked")
        << QStringList{"Alpha+", "Beta+"} << QStringList{"Alpha", "Beta"}
        << QStringList{"TOP 1 2", "DELE 1"} << "DELE 1"
        << QStringList{"ann|Alpha|K|1", "ann|Beta|K|1"} << "Deleted 0 Mail Items";
    // Without QUIT the server deletes nothing: the accepted DELE too is void.
    QTest::newRow("-ERR to a later DELE: no QUIT, both rows stay marked")
        << QStringList{"Alpha+", "Beta+"} << QStringList{"Alpha", "Beta"}
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "DELE 2"} << "DELE 2"
        << QStringList{"ann|Alpha|K|1", "ann|Beta|K|1"} << "Deleted 0 Mail Items";
}

void TestDeleteRun::oneAccount()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, commands);
    QFETCH(QString, errorOn);
    QFETCH(QStringList, kept);
    QFETCH(QString, summary);

    // The peer takes messages as bytes in server order.
    QList<QByteArray> bytes;
    for (const QString& m : messages)
        bytes.append(m.toUtf8());
    ScriptedPop3Peer peer;
    // The script is given the same commands the client is expected to send after STAT, with
    // errorOn naming the one answered by -ERR.
    peer.addScript(session("ann", "pw1", bytes, commands, errorOn));
    QVERIFY(peer.listen());

    RunRig rig;
    prepare(rig);
    // Rows are added in data order with their "+" removed, so list row n is the nth entry of rows.
    for (QString row : rows) {
        const bool marked = row.endsWith('+');
        if (marked)
            row.chop(1);
        addRow(rig, "ann", "pw1", peer.port(), row, marked);
    }
    QVERIFY(deleteRun(rig));
    QVERIFY_PEER_DONE(peer, 5000);

    // Every session starts with CAPA and the log-on; the row's commands must follow STAT exactly,
    // no more and no fewer.
    const QStringList expected = QStringList{"CAPA", "USER ann", "PASS pw1", "STAT"} + commands;
    QCOMPARE(peer.commands(), expected);
    QCOMPARE(listed(rig), kept);
    QCOMPARE(rig.logLines().last(), "..Delete Complete: " + summary);
    // The summary must end both the log and the status text.
    QVERIFY(rig.runs->log().status().endsWith("..Delete Complete: " + summary));
    if (!errorOn.isEmpty())
        QVERIFY(rig.logLines().contains("-ERR no such message"));
    // Whatever the ending, the run leaves the Deleting state and is no longer busy.
    QVERIFY(rig.runs->state() != RunState::Deleting);
    QVERIFY(!rig.runs->isBusy());
    // Only the confirmation was asked; a finished run shows no box.
    QCOMPARE(rig.prompter.texts(),
             QStringList{
                 "Confirm: Permanently Delete All Mail Items w/CheckBox Ckecked From The Server?"});
}

void TestDeleteRun::logOfOneDeletion()
{
    ScriptedPop3Peer peer;
    peer.addScript(session("ann", "pw1", {"Alpha"}, {"TOP 1 2", "DELE 1", "QUIT"}));
    QVERIFY(peer.listen());
    RunRig rig;
    prepare(rig);
    addRow(rig, "ann", "pw1", peer.port(), "Alpha", true);

    // All spies are attached before the run so the whole course of signals is recorded.
    QSignalSpy busy(rig.runs.get(), &RunCoordinator::controlsBusy);
    QSignalSpy restored(rig.runs.get(), &RunCoordinator::controlsRestored);
    QSignalSpy states(rig.runs.get(), &RunCoordinator::stateChanged);
    QSignalSpy completed(rig.runs.get(), &RunCoordinator::deleteRunCompleted);
    QVERIFY(deleteRun(rig));
    QVERIFY_PEER_DONE(peer, 5000);

    // The full log of a one-message run: the greeting, one +OK, the checking line, the QUIT reply
    // and the close, then the summary.
    QCOMPARE(rig.logLines(),
             QStringList({"..Beginning Process To Delete Mail", "..Connected-ServerIP: 127.0.0.1",
                          "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "+OK",
                          "..Checking For Delete Mail Items On Server", "+OK bye", closedLine,
                          "..Delete Complete: Deleted 1 Mail Item"}));
    // controlsBusy is only required at least once; controlsRestored must come exactly once.
    QVERIFY(busy.size() >= 1);
    QCOMPARE(restored.size(), 1);
    QList<RunState> path;
    // Each stateChanged carries the new state as its first argument; the run must go Reserved,
    // Deleting, Idle and nothing else.
    for (const QList<QVariant>& change : std::as_const(states))
        path.append(change.first().value<RunState>());
    QCOMPARE(path, QList<RunState>({RunState::Reserved, RunState::Deleting, RunState::Idle}));
    QCOMPARE(completed.size(), 1);
    // deleteRunCompleted carries the number of deleted messages.
    QCOMPARE(completed.first().first().toInt(), 1);
    // The one row of the account became its "(no mail)" row, icon 1.
    QCOMPARE(rig.mails.itemCount(), 1);
    const MailItem& row = rig.mails.item(0);
    QCOMPARE(row.displayName, QStringLiteral("Name ann"));
    QCOMPARE(
        QStringList({row.userName, row.from, row.subject, row.dateSent, row.server, row.port,
                     keyText(row)}),
        QStringList({"ann", "(no mail)", "(no mail)", "(no mail)", "(no mail)", "(no mail)", ""}));
    QCOMPARE(row.image, MailImage::Seen);
}

void TestDeleteRun::accountsInPlanOrder()
{
    // ann: rows 1 and 3 marked, 2 not (one block); bob: his only row marked;
    // cy: nothing marked, so his server is never visited (the peer would
    // fail a connection it has no script for).
    ScriptedPop3Peer peer;
    // ann's block includes the unmarked Beta between two marked rows, so message 2 is fetched but
    // not deleted.
    peer.addScript(session("ann", "pwA", {"Alpha", "Beta", "Gamma"},
                           {"TOP 1 2", "DELE 1", "TOP 2 2", "TOP 3 2", "DELE 3", "QUIT"}));
    peer.addScript(session("bob", "pwB", {"Delta"}, {"TOP 1 2", "DELE 1", "QUIT"}));
    QVERIFY(peer.listen());
    RunRig rig;
    prepare(rig);
    addRow(rig, "ann", "pwA", peer.port(), "Alpha", true);
    addRow(rig, "ann", "pwA", peer.port(), "Beta", false);
    addRow(rig, "ann", "pwA", peer.port(), "Gamma", true);
    addRow(rig, "bob", "pwB", peer.port(), "Delta", true);
    // cy has no marked row, and the peer has no script for a third connection, so a visit to cy
    // would fail.
    addRow(rig, "cy", "pwC", peer.port(), "Eps", false);
    rig.mails.appendItem(MailItem::noMailRow("Name dee", "dee"));
    // Row 6 is dee's "(no mail)" row; ticking it must not add a block.
    QVERIFY(checkRow(rig.mails, 6)); // a ticked "(no mail)" row plans nothing

    QVERIFY(deleteRun(rig));
    QVERIFY_PEER_DONE(peer, 5000);
    // Exactly two connections: ann and bob.
    QCOMPARE(peer.connectionCount(), 2);

    const QString port = QString::number(peer.port());
    // The plan holds one block per account with marked rows, in list order: ann's spanning rows 1
    // to 3, bob's only row 4.
    QVERIFY(rig.runs->deleteRun().plan() ==
            std::vector<DeleteBlock>(
                {{2, "ann", "127.0.0.1", port, 1, 3}, {1, "bob", "127.0.0.1", port, 4, 4}}));
    // ann keeps Beta, bob's emptied account becomes "(no mail)", cy is untouched, and dee's row
    // stays ticked.
    QCOMPARE(listed(rig),
             QStringList({"ann|Beta|K|0", "bob|(no mail)||0", "cy|Eps|K|0", "dee|(no mail)||1"}));
    QCOMPARE(rig.logLines().last(), QStringLiteral("..Delete Complete: Deleted 3 Mail Items"));
    // The checking line appears once per visited account.
    QCOMPARE(rig.logLines().count("..Checking For Delete Mail Items On Server"), 2);
}

void TestDeleteRun::refusedLogOnMovesOn()
{
    ScriptedPop3Peer peer;
    // ann's password is refused; the peer then only waits for the client to close.
    peer.addScript(Pop3Script()
                       .send(Pop3Reply::greeting())
                       .expect("USER ann")
                       .send(Pop3Reply::ok())
                       .expect("PASS pwA")
                       .send(Pop3Reply::err("[AUTH] Authentication failed."))
                       .expectClientClose());
    // The second connection is served by bob's normal session.
    peer.addScript(session("bob", "pwB", {"Delta"}, {"TOP 1 2", "DELE 1", "QUIT"}));
    QVERIFY(peer.listen());
    RunRig rig;
    prepare(rig);
    addRow(rig, "ann", "pwA", peer.port(), "Alpha", true);
    addRow(rig, "bob", "pwB", peer.port(), "Delta", true);
    addRow(rig, "bob", "pwB", peer.port(), "Kept", false);

    QVERIFY(deleteRun(rig));
    QVERIFY_PEER_DONE(peer, 5000);
    QVERIFY(rig.logLines().contains("Password Logon Error: -ERR [AUTH] Authentication failed."));
    // ann's Alpha stays checked after the failed log-on; bob loses Delta and keeps his unmarked
    // Kept row.
    QCOMPARE(listed(rig), QStringList({"ann|Alpha|K|1", "bob|Kept|K|0"}));
    QCOMPARE(rig.logLines().last(), QStringLiteral("..Delete Complete: Deleted 1 Mail Item"));
}

void TestDeleteRun::inconsistentBlockAbortsAccount()
{
    // The block's rows leave the list while its session runs: the account
    // is stopped with QUIT (no further TOP although a second message
    // waits), its reply is logged, and the run goes on to the end.
    ScriptedPop3Peer peer;
    // The text given here is the peer's reply to QUIT, which the log check below expects as "+OK
    // stopped here".
    peer.addScript(slowFirstHeader("stopped here"));
    QVERIFY(peer.listen());
    RunRig rig;
    QSignalSpy ended(rig.runs.get(), &RunCoordinator::runEnded);
    QVERIFY(startWhileFirstHeaderComes(rig, peer));
    // A second click meanwhile is refused without a word.
    QVERIFY(!rig.runs->startDeleteFromUser());
    QCOMPARE(rig.prompter.shown().size(), 1);
    // A row is taken out of the list while the block it belongs to is being processed.
    rig.mails.removeItemAt(1);
    // Waits up to 10 s for the run to end by itself.
    QVERIFY(ended.wait(10000));
    QVERIFY_PEER_DONE(peer, 5000);

    // The session ends in DeleteAborted instead of a normal finish.
    QCOMPARE(rig.runs->sessionDriver().pop3Session().state(), SessionState::DeleteAborted);
    const QStringList log = rig.logLines();
    // The last three log lines: the QUIT reply, the close, and a summary of 0.
    QCOMPARE(log.mid(log.size() - 3), QStringList({"+OK stopped here", closedLine,
                                                   "..Delete Complete: Deleted 0 Mail Items"}));
    // The one row left is still checked.
    QCOMPARE(listed(rig), QStringList{"ann|Alpha|K|1"});
}

void TestDeleteRun::sessionEndsBeforeQuitIsAcknowledged_data()
{
    QTest::addColumn<Pop3Script>("script");
    // Shared start of both rows: log-on, one header, one accepted DELE; each row copies it before
    // adding its own end.
    const Pop3Script dele = Pop3Script(logOn("ann", "pw1", 2))
                                .expect("TOP 1 2")
                                .send(mail("Alpha"))
                                .expect("DELE 1")
                                .send(Pop3Reply::ok("message deleted"));
    // The server closes right after accepting DELE 1, with no QUIT exchanged.
    QTest::newRow("server closes after an accepted DELE") << Pop3Script(dele).close();
    // Message 2 is Beta, which matches neither row, so QUIT follows and is answered with -ERR.
    QTest::newRow("-ERR to QUIT") << Pop3Script(dele)
                                         .expect("TOP 2 2")
                                         .send(mail("Beta"))
                                         .expect("QUIT")
                                         .send(Pop3Reply::err("some deleted messages not removed"))
                                         .expectClientClose();
}

void TestDeleteRun::sessionEndsBeforeQuitIsAcknowledged()
{
    // The server removes messages only when it acknowledges QUIT: a row
    // whose DELE was accepted in a session that ended otherwise stays,
    // still marked, and the log says so.
    QFETCH(Pop3Script, script);
    ScriptedPop3Peer peer;
    peer.addScript(script);
    QVERIFY(peer.listen());
    RunRig rig;
    prepare(rig);
    addRow(rig, "ann", "pw1", peer.port(), "Alpha", true);
    addRow(rig, "ann", "pw1", peer.port(), "Gamma", true);
    QVERIFY(deleteRun(rig));
    QVERIFY_PEER_DONE(peer, 5000);
    // Alpha, whose DELE was accepted, stays checked like Gamma, because no QUIT was acknowledged.
    QCOMPARE(listed(rig), QStringList({"ann|Alpha|K|1", "ann|Gamma|K|1"}));
    QVERIFY2(rig.logLines().contains("..Deletion Not Completed: The Server Kept 1 Mail Item"),
             qPrintable(rig.logLines().join('\n')));
    // The accepted DELE is not counted: 0 deleted.
    QCOMPARE(rig.logLines().last(), QStringLiteral("..Delete Complete: Deleted 0 Mail Items"));
}

QTEST_GUILESS_MAIN(TestDeleteRun)
#include "test_delete_run.moc"
