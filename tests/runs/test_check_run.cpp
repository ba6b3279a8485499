// The check run's steps: guards and halts, the account range, the
// connectivity test and dial-up question, new/seen over successive runs,
// the summary, and a run over many accounts.
#include "model/list_rows.h"
#include "run_rig.h"
#include "support/servers_pop3_log_on.h"

#include <QTcpServer>
#include <QTest>

namespace {

// The line a session logs when its connection is closed; the watchdog test looks for it to see
// whether the time-out closed the connection.
const QString closedLine = QStringLiteral("...User Connection Closed - Wait...");

// Like a single log-on with the given password. STAT reports as many messages as there are
// replies, and each TOP n 2, counted from 1, is answered with the n-th reply.
Pop3Script mailbox(const QByteArray& user, const QByteArray& password,
                   const QList<QByteArray>& replies)
{
    Pop3Script s = loggedIn({.user = user, .password = password, .passReply = Pop3Reply::ok()});
    s.send(Pop3Reply::stat(int(replies.size())));
    for (int i = 0; i < replies.size(); ++i)
        s.expect(QStringLiteral("TOP %1 2").arg(i + 1)).send(replies[i]);
    return s.expect("QUIT").send(Pop3Reply::ok()).expectClientClose();
}

QByteArray mail(const QByteArray& subject)
{
    return Pop3Reply::top(
        Pop3Reply::headers("ann@x.org", subject, "Tue, 4 Jun 2024 08:00:00 +0000"));
}

// Gets a free local port from the system. The listener closes when the probe goes out of scope, so
// nothing listens on the returned port.
QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

// A tick source set by hand, so the test decides the elapsed time and when the count crosses 2^31.
class FakeTicks : public TickSource
{
public:
    std::uint32_t now = 0;
    std::uint32_t tickCount() const override { return now; }
};

} // namespace

class TestCheckRun : public QObject
{
    Q_OBJECT
private slots:
    void haltsWithoutAccounts();
    void haltsWhileOpeningAccount_data();
    void haltsWhileOpeningAccount();
    void checkSelectedOnly();
    void noRowChecked();
    void connectivity_data();
    void connectivity();
    void newAndSeenOverRuns();
    void closingShowsNoMessageBox();
    void watchdogTickArithmetic();
    void fiveHundredAccountsKeepTheStackFlat();
};

void TestCheckRun::haltsWithoutAccounts()
{
    // Halting here happens before the log is reset. The earlier line stays, and the halt line is
    // appended after it, each preceded by CRLF. One warning box is shown, and no connectivity test
    // is made.
    RunRig rig;
    rig.runs->log().append("earlier line");
    rig.mails.appendItem(MailItem::noMailRow("A", "a"));
    QVERIFY(rig.run());
    // The log is not reset and the mail list is untouched.
    const QString message = QStringLiteral("No Usernames Are Configured.");
    QCOMPARE(rig.runs->log().text(),
             QStringLiteral("\r\nearlier line\r\n..Process Halted: ") + message);
    QCOMPARE(rig.mails.itemCount(), 1);
    QCOMPARE(rig.prompter.texts(), QStringList{"Process Halted: " + message});
    QCOMPARE(rig.prompter.messageKinds(), QList<MessageKind>{MessageKind::Warning});
    QVERIFY(!rig.runs->isBusy());
    QCOMPARE(rig.connectivity.tests, 0);
}

void TestCheckRun::haltsWhileOpeningAccount_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty password") << ""
                                    << "110"
                                    << "Password From Usernames List Not Good For User: bob";
    // A port that is not a number halts with the generic "Unknown Error" rather than a specific
    // message.
    QTest::newRow("port that is no number") << "pw"
                                            << "pop3"
                                            << "Unknown Error";
}

void TestCheckRun::haltsWhileOpeningAccount()
{
    QFETCH(QString, password);
    QFETCH(QString, port);
    QFETCH(QString, message);
    RunRig rig;
    rig.mails.appendItem(MailItem::noMailRow("A", "a"));
    AccountRow row;
    // The password travels in the row's key, paired with 1; an empty one fails the first account's
    // opening.
    row.key = {1, password};
    row.displayName = "Bob";
    row.userName = "bob";
    row.serverName = "127.0.0.1";
    row.port = port;
    rig.accounts.appendAccountRow(row);
    // Eve's port has nothing listening, so any visit would leave a connect failure in the log; the
    // two-line log shows it never happened.
    rig.addAccount("eve", "pw", "127.0.0.1", closedPort()); // later accounts are not visited
    QVERIFY(rig.run());
    QCOMPARE(rig.logLines(), QStringList({"..Beginning Process To Check For Mail",
                                          "..Process Halted: " + message}));
    QCOMPARE(rig.prompter.texts(), QStringList{"Process Halted: " + message});
    QCOMPARE(rig.mails.itemCount(), 0); // cleared at the start
    QVERIFY(rig.runs->state() != RunState::Checking);
    // After the halt the visit holds no password from the users list.
    QVERIFY(!rig.runs->visit().usersFilePassword); // no password stays behind
}

void TestCheckRun::checkSelectedOnly()
{
    ScriptedPop3Peer peer;
    peer.addScript(mailbox("u2", "p2", {}));
    peer.addScript(mailbox("u4", "p4", {mail("four")}));
    QVERIFY(peer.listen());
    RunRig rig;
    // Of u1 to u5 only rows 2 and 4 come out checked, so the peer is scripted for u2 and u4 alone,
    // in that order.
    rig.settings.checkSelectedOnly = 1;
    for (int i = 1; i <= 5; ++i)
        rig.addAccount(QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i), peer.port());
    QCOMPARE(checkRow(rig.accounts, 2), true);
    QCOMPARE(checkRow(rig.accounts, 4), true);
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    QCOMPARE(
        rig.logLines().first(),
        QStringLiteral("..Beginning Process To Check For Mail (Check-Selected Usernames, Only)"));
    QCOMPARE(peer.commands().filter(QRegularExpression("^USER ")),
             QStringList({"USER u2", "USER u4"}));
    QCOMPARE(rig.rows().size(), 2);
    // Row 0 is u2's no-mail row; row 1 is u4's mail, with image 2 and key K2. Its position 2
    // counts the no-mail row before it.
    QVERIFY(rig.rows().at(1).endsWith("|2|K2")); // position counts the "(no mail)" row
    QCOMPARE(rig.logLines().last(),
             QStringLiteral("..Check Complete: 1 New Mail Item -Total Items: 1"));
}

void TestCheckRun::noRowChecked()
{
    RunRig rig;
    rig.settings.checkSelectedOnly = 1;
    rig.addAccount("bob", "pw", "127.0.0.1", "110");
    rig.mails.appendItem(MailItem::noMailRow("A", "a"));
    QVERIFY(rig.run());
    const QString message = "No Usernames Have CheckBox Checked or Error Reading List";
    QCOMPARE(rig.logLines().last(), "..Process Halted: " + message);
    QCOMPARE(rig.logLines().size(), 2); // the log was reset first
    QCOMPARE(rig.mails.itemCount(), 0);
}

// The first connectivity answer is consumed before the first connect, and the second one before
// the next account. DialUps counts dial-up windows opened, and answer says which reply the
// question gets.
void TestCheckRun::connectivity_data()
{
    QTest::addColumn<bool>("onlineAtConnect");
    QTest::addColumn<bool>("byModem");
    QTest::addColumn<int>("answer"); // -1: no question expected, 0 No, 1 Yes
    QTest::addColumn<bool>("onlineBetween");
    QTest::addColumn<int>("dialUps");
    QTest::newRow("on line") << true << false << -1 << true << 0;
    QTest::newRow("off line, dial-up declined") << false << false << 0 << true << 0;
    QTest::newRow("off line, dial-up accepted") << false << false << 1 << true << 1;
    // Off line by modem, the dial-up is opened without asking, so dialUps is 1 and no question is
    // queued.
    QTest::newRow("off line by modem: no question") << false << true << -1 << true << 1;
    // Off line between accounts halts after the first account, so the peer sees one connection and
    // eve's script is never served.
    QTest::newRow("lost between accounts") << true << false << -1 << false << 0;
}

void TestCheckRun::connectivity()
{
    QFETCH(bool, onlineAtConnect);
    QFETCH(bool, byModem);
    QFETCH(int, answer);
    QFETCH(bool, onlineBetween);
    QFETCH(int, dialUps);
    ScriptedPop3Peer peer;
    peer.addScript(mailbox("bob", "pw", {}));
    peer.addScript(mailbox("eve", "pw2", {}));
    QVERIFY(peer.listen());
    RunRig rig;
    rig.addAccount("bob", "pw", peer.port());
    rig.addAccount("eve", "pw2", peer.port());
    rig.connectivity.answers.enqueue({onlineAtConnect, byModem});
    rig.connectivity.answers.enqueue({onlineBetween, false});
    // A yes/no reply is queued only for the rows where the question must be asked.
    if (answer >= 0)
        rig.prompter.queueYesNo(answer == 1);
    QVERIFY(rig.run());

    QCOMPARE(rig.connectivity.dialUps, dialUps);
    if (answer >= 0) {
        QCOMPARE(rig.prompter.shown().first().kind, ScriptedPrompter::Shown::Question);
        QCOMPARE(rig.prompter.shown().first().title, QStringLiteral("Quorvamel"));
        QCOMPARE(rig.prompter.texts().first(),
                 QStringLiteral("You Are NOT CONNECTED To The Internet\nDo You Want A Dial-Up "
                                "Connection Window?"));
    }
    // The connect is tried whatever the dial-up did.
    QVERIFY(rig.logLines().contains("..Connected-ServerIP: 127.0.0.1"));
    if (onlineBetween) {
        QVERIFY_PEER_DONE(peer, 5000);
        QCOMPARE(rig.logLines().last(),
                 QStringLiteral("..Check Complete: No New Mail Items -Total Items: 0"));
    } else {
        QCOMPARE(rig.logLines().last(),
                 QStringLiteral("..Process Halted: Not Connected To The Internet"));
        QCOMPARE(peer.connectionCount(), 1);
        QCOMPARE(rig.prompter.texts().last(),
                 QStringLiteral("Process Halted: Not Connected To The Internet"));
    }
}

void TestCheckRun::newAndSeenOverRuns()
{
    ScriptedPop3Peer peer;
    // Each of the three runs logs on to ann, who has no mail, then to bob with two mails, so the
    // peer holds six scripts in order.
    for (int run = 0; run < 3; ++run) {
        peer.addScript(mailbox("ann", "pa", {}));
        peer.addScript(mailbox("bob", "pb", {mail("one"), mail("two")}));
    }
    QVERIFY(peer.listen());
    RunRig rig;
    rig.addAccount("ann", "pa", peer.port());
    rig.addAccount("bob", "pb", peer.port());
    // Collects the image value of every row, in row order.
    const auto images = [&] {
        QList<int> out;
        for (int i = 0; i < rig.mails.itemCount(); ++i)
            out.append(int(rig.mails.item(i).image));
        return out;
    };

    QVERIFY(rig.run());
    QCOMPARE(rig.logLines().last(), "..Check Complete: 2 New Mail Items -Total Items: 2");
    // Image 1 marks ann's no-mail row and 2 each new mail. Numbers count rows from 1, including
    // the no-mail row, so bob's mails are 2 and 3.
    QCOMPARE(images(), QList<int>({1, 2, 2}));
    QCOMPARE(rig.mails.item(1).number, 2);
    QCOMPARE(rig.mails.item(2).number, 3);
    QCOMPARE(rig.mails.item(2).userName, "bob");

    // Not marked seen: new again.
    QVERIFY(rig.run());
    QCOMPARE(rig.logLines().last(), "..Check Complete: 2 New Mail Items -Total Items: 2");
    QCOMPARE(rig.runs->checkRun().newMailCount(), 2);

    // Marked seen: known.
    rig.mails.setImage(1, MailImage::Seen);
    rig.mails.setImage(2, MailImage::Seen);
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    QCOMPARE(rig.logLines().last(), "..Check Complete: No New Mail Items -Total Items: 2");
    QCOMPARE(images(), QList<int>({1, 1, 1}));
    // The status ends with the completion line but does not start with "..", so it carries other
    // text before that line.
    QVERIFY(
        rig.runs->log().status().endsWith("..Check Complete: No New Mail Items -Total Items: 2"));
    QVERIFY(!rig.runs->log().status().startsWith(".."));
}

void TestCheckRun::closingShowsNoMessageBox()
{
    // The window waits to close: the run is canceled and ends without a box.
    RunRig rig;
    rig.addAccount("bob", "pw", "127.0.0.1", "110");
    // Reserving the runner and then beginning to close makes the run end as canceled, with no box
    // shown.
    rig.runs->reserve();
    rig.runs->beginClosing();
    QVERIFY(rig.run());
    QCOMPARE(rig.logLines().last(), QStringLiteral("..Process Halted: Operation Canceled"));
    QVERIFY(rig.prompter.shown().isEmpty());
}

void TestCheckRun::watchdogTickArithmetic()
{
    // The tick counter crosses 2^31 (negative as a signed 32-bit count)
    // during the silence: the measurement restarts instead of closing.
    ScriptedPop3Peer peer;
    peer.addScript(Pop3Script().send(Pop3Reply::greeting()).expect("USER bob").silence());
    QVERIFY(peer.listen());
    RunRig rig;
    FakeTicks ticks;
    // Replaces the coordinator so that it reads ticks from FakeTicks instead of a real clock.
    rig.runs.reset(new RunCoordinator(rig.settings, rig.accounts, rig.mails, rig.prompter,
                                      rig.connectivity, ticks));
    // Short close and reconnect waits keep the test quick. The hour-long watchdog interval means
    // only the explicit watchdogTick calls below drive it.
    rig.runs->sessionDriver().waits().closeMs = 5;
    rig.runs->sessionDriver().waits().reconnectPauseMs = 5;
    rig.runs->sessionDriver().watchdogTimer().setInterval(3600 * 1000); // ticks only by hand
    rig.settings.serverTimeout = std::chrono::seconds(5);
    rig.addAccount("bob", "pw", peer.port());
    // Just below 2^31, so the next step crosses the signed 32-bit limit.
    ticks.now = 0x7FFFF000u;
    QSignalSpy ended(rig.runs.get(), &RunCoordinator::runEnded);
    rig.runs->startCheck();
    // Waits until the peer has seen CAPA and USER; after that the script stays silent, so only the
    // watchdog can end the session.
    QTRY_COMPARE(peer.commands(), QStringList({"CAPA", "USER bob"}));
    QCOMPARE(rig.runs->sessionDriver().lastArrivalTick(), qint64(0x7FFFF000));

    // 0x80000100 is 0x1100, or 4352, ticks after the recorded arrival unsigned, but negative as a
    // signed count. The driver takes it as a fresh arrival tick instead of an elapsed time.
    ticks.now = 0x80000100u; // wrapped: elapsed is negative
    rig.runs->watchdogTick();
    QCOMPARE(rig.runs->sessionDriver().lastArrivalTick(), qint64(qint32(0x80000100u)));
    QVERIFY(!rig.logLines().contains(closedLine));

    // 5000 ticks after the restarted measurement is not past the five-second time-out.
    ticks.now += 5000; // not more than the time-out
    rig.runs->watchdogTick();
    QVERIFY(!rig.logLines().contains(closedLine));

    // 5001 ticks is past it: the connection is closed and the run completes with no mail.
    ticks.now += 1; // now more
    rig.runs->watchdogTick();
    QVERIFY(rig.logLines().contains(closedLine));
    QVERIFY(ended.wait(5000));
    QCOMPARE(rig.logLines().last(), "..Check Complete: No New Mail Items -Total Items: 0");
}

void TestCheckRun::fiveHundredAccountsKeepTheStackFlat()
{
    RunRig rig(1);
    const QString port = closedPort();
    // Every account points at the same port with nothing listening, so each one logs "..Not
    // Connected".
    for (int i = 0; i < 500; ++i)
        rig.addAccount(QStringLiteral("u%1").arg(i), "pw", "127.0.0.1", port);
    QList<quintptr> depths;
    // Records the address of a local variable each time an account fails to connect. If accounts
    // were handled by nested calls, these addresses would drift across the 500 accounts.
    QObject::connect(&rig.runs->log(), &RunLog::appended, rig.runs.get(), [&](const QString& text) {
        if (text == QLatin1String("..Not Connected")) {
            // Volatile keeps the variable in memory, so it has a real stack address to record.
            volatile char marker = 0;
            depths.append(quintptr(&marker));
        }
    });
    QVERIFY(rig.run(110000));
    QCOMPARE(depths.size(), 500);
    const auto [low, high] = std::minmax_element(depths.begin(), depths.end());
    // A spread under 4096 bytes shows that every account's failure is handled at about the same
    // stack depth.
    QVERIFY2(*high - *low < 4096, qPrintable(QString::number(*high - *low)));
    QCOMPARE(rig.logLines().last(), "..Check Complete: No New Mail Items -Total Items: 0");
}

QTEST_GUILESS_MAIN(TestCheckRun)
#include "test_check_run.moc"
