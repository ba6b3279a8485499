// Whole check runs against the scripted POP3 peer: every way a session can
// end costs that account's session and a log line, never the run.
#include "run_rig.h"
#include "session_script.h"
#include "support/servers_pop3_peer.h"

#include <QTcpServer>
#include <QTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Lets a whole Pop3Script travel as one data column of sessionEndings.
Q_DECLARE_METATYPE(Pop3Script)

namespace {

// Builds the TOP reply for message i, with headers that match the fields of mailRow(i). The date
// only takes the form "10:0i" when i is a single digit; for example, mail(3) is dated "10:03:00".
QByteArray mail(int i)
{
    return Pop3Reply::top(Pop3Reply::headers(
        "a" + QByteArray::number(i) + "@x.org", "Subject " + QByteArray::number(i),
        "Mon, 3 Jun 2024 10:0" + QByteArray::number(i) + ":00 +0000"));
}

// The port is filled in once the peer listens.
QString mailRow(int i)
{
    // Each %1 is filled by the one arg, so sender, subject and date all follow i, just as in
    // mail(i).
    return QStringLiteral(
               "bob|a%1@x.org|Subject %1|Mon, 3 Jun 2024 10:0%1:00 +0000|127.0.0.1|PORT|2|K%1")
        .arg(i);
}

// The second account of every run: an empty mailbox.
Pop3Script eveScript()
{
    // The lines that sessionEndings expects after bob's come from this script: its greeting text,
    // the replies to the log-on, the STAT of an empty mailbox, and the reply to QUIT.
    return loggedIn({.greeting = Pop3Reply::ok("hello eve"),
                     .user = "eve",
                     .password = "pw2",
                     .passReply = Pop3Reply::ok()})
        .send(Pop3Reply::stat(0))
        .expect("QUIT")
        .send(Pop3Reply::ok())
        .expectClientClose();
}

// Uses "No" for zero and adds a plural "s" unless the count is exactly one. For example,
// summary(1, 1) gives "..Check Complete: 1 New Mail Item -Total Items: 1".
QString summary(int newCount, int total)
{
    const QString word = newCount == 0 ? QStringLiteral("No") : QString::number(newCount);
    return QStringLiteral("..Check Complete: %1 New Mail Item%2 -Total Items: %3")
        .arg(word, newCount == 1 ? QString() : QStringLiteral("s"))
        .arg(total);
}

// A port that accepts no more connections: its listen queue is full, so a
// new connect is neither accepted nor refused.
struct StuckPort
{
    // Stays -1 until open creates the socket; the destructor closes it only when it is 0 or more.
    int listener = -1;
    // Client sockets whose pending connects fill the listen queue.
    QList<int> fillers;
    quint16 port = 0;

    // Binds to the loopback address with port 0, so the kernel picks a free port. It listens with
    // a backlog of 0 and reads the chosen port back. It returns false as soon as bind, listen or
    // getsockname fails; the destructor still closes the listener.
    bool open()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // len goes in as the address size and, for getsockname, comes back as the size written.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener, 0) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        // sin_port is in network byte order, so it must be converted before use as a port number.
        port = ntohs(addr.sin_port);
        // The connects are non-blocking and their results are ignored; four of them are expected
        // to fill the backlog-0 queue.
        for (int i = 0; i < 4; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(s, reinterpret_cast<sockaddr*>(&addr), len);
            fillers.append(s);
        }
        // Gives the kernel time to queue the four connects before the test makes its own connect.
        QTest::qWait(100);
        return true;
    }
    // Closes the fillers first and then the listener.
    ~StuckPort()
    {
        for (int s : fillers)
            ::close(s);
        if (listener >= 0)
            ::close(listener);
    }
};

} // namespace

class TestSessionPeer : public QObject
{
    Q_OBJECT
private slots:
    void sessionEndings_data();
    void sessionEndings();
    void unreachableServers_data();
    void unreachableServers();
    void connectThatHangsIsGivenUp();
    void cancelWhileBlockArrives();
    void closeWaitsAtLeastItsFixedTime();
};

// Every row drives bob's session with its own script. Eve's empty-mailbox session always follows,
// so bob's ending must not stop the run.
void TestSessionPeer::sessionEndings_data()
{
    QTest::addColumn<Pop3Script>("script");
    QTest::addColumn<QStringList>("log"); // bob's lines after the connect line
    QTest::addColumn<QStringList>("rows");

    // Sessions that end before any listing add no rows for bob.
    const QStringList noRows;
    // Even an empty mailbox gives bob one "(no mail)" row.
    QTest::newRow("empty mailbox")
        << Pop3Script(loggedIn())
               .send(Pop3Reply::stat(0))
               .expect("QUIT")
               .send(Pop3Reply::ok("bye"))
               .expectClientClose()
        << loggedInLog() + QStringList{"+OK bye", closedLine}
        << QStringList{"bob|(no mail)|(no mail)|(no mail)|(no mail)|(no mail)|1|"};

    // The first reply's closing line is split: "...CR LF ." then "CR LF".
    const QByteArray first = mail(1);
    // Reassembly is tested three ways: a reply cut before its last two bytes, one sent a byte at a
    // time, and one sent whole. All three rows must come out in order.
    QTest::newRow("three messages, one command at a time")
        << Pop3Script(loggedIn())
               .send(Pop3Reply::stat(3, 900))
               .expect("TOP 1 2")
               .sendSplit(first, {int(first.size()) - 2})
               .expect("TOP 2 2")
               .sendBytewise(mail(2), 1)
               .expect("TOP 3 2")
               .send(mail(3))
               .expect("QUIT")
               .send(Pop3Reply::ok("bye"))
               .expectClientClose()
        << loggedInLog() + QStringList{"+OK bye", closedLine}
        << QStringList{mailRow(1), mailRow(2), mailRow(3)};

    // Without loggedIn, the log starts at the greeting. No QUIT is expected after the refusal; the
    // client just closes.
    QTest::newRow("user refused") << Pop3Script()
                                         .send(Pop3Reply::greeting())
                                         .expect("USER bob")
                                         .send(Pop3Reply::err("no such user"))
                                         .expectClientClose()
                                  << QStringList{greetingText,
                                                 "Username Logon Error: -ERR no such user",
                                                 closedLine}
                                  << noRows;

    QTest::newRow("password refused")
        << Pop3Script()
               .send(Pop3Reply::greeting())
               .expect("USER bob")
               .send(Pop3Reply::ok())
               .expect("PASS pw")
               .send(Pop3Reply::err("[AUTH] Authentication failed."))
               .expectClientClose()
        << QStringList{greetingText, "Password Logon Error: -ERR [AUTH] Authentication failed.",
                       closedLine}
        << noRows;

    // STAT reports two messages, but the refused TOP still leads to QUIT and adds no rows.
    QTest::newRow("TOP refused") << Pop3Script(loggedIn())
                                        .send(Pop3Reply::stat(2))
                                        .expect("TOP 1 2")
                                        .send(Pop3Reply::err("no TOP here"))
                                        .expect("QUIT")
                                        .send(Pop3Reply::ok())
                                        .expectClientClose()
                                 << loggedInLog() +
                                        QStringList{"Error Using -TOP- Command", "+OK", closedLine}
                                 << noRows;

    // The greeting's first 6 bytes arrive alone; the session must wait for the rest before sending
    // USER.
    QTest::newRow("greeting split over two arrivals")
        << Pop3Script()
               .sendSplit(Pop3Reply::greeting(), {6})
               .expect("USER bob")
               .send(Pop3Reply::err("x"))
               .expectClientClose()
        << QStringList{greetingText, "Username Logon Error: -ERR x", closedLine} << noRows;

    // The peer closes after part of a TOP reply, and bob's lines end with serverClosedLine.
    QTest::newRow("peer closes in the middle of a reply")
        << Pop3Script(loggedIn())
               .send(Pop3Reply::stat(1))
               .expect("TOP 1 2")
               .send("+OK\r\nFrom: a@x.org\r\n")
               .close()
        << loggedInLog() + QStringList{serverClosedLine, closedLine} << noRows;

    // Bytes that form no greeting end the session with brokenLine.
    QTest::newRow("garbage instead of a greeting")
        << Pop3Script().sendGarbage(500).expectClientClose() << QStringList{brokenLine, closedLine}
        << noRows;

    // The watchdog (short in this test) ends what never finishes.
    QTest::newRow("no greeting") << Pop3Script().silence() << QStringList{silentLine, closedLine}
                                 << noRows;
    // Only the first two lines of the usual logged-in log come before the silence verdict.
    QTest::newRow("STAT never answered")
        << Pop3Script(loggedIn()).silence()
        << loggedInLog().mid(0, 2) + QStringList{silentLine, closedLine} << noRows;
    // 4 << 20 is 4 MiB of 'a' pieces with no line end, which ends the session with longLineLine.
    QTest::newRow("a greeting line that never ends")
        << Pop3Script().endless("+OK ", "aaaaaaaaaaaaaaaa", 4 << 20)
        << QStringList{longLineLine, closedLine} << noRows;
    // STAT announces 64 MiB, and 8 MiB of header lines follow with no end to the block, which ends
    // the session with bigHeaderLine.
    QTest::newRow("an endless header block")
        << Pop3Script(loggedIn())
               .send(Pop3Reply::stat(1, 64 << 20))
               .expect("TOP 1 2")
               .endless("+OK\r\n", "X-Filler: yyyyyyyyyyyyyyyyyyyy\r\n", 8 << 20)
        << loggedInLog() + QStringList{bigHeaderLine, closedLine} << noRows;
}

// The peer serves its scripts in the order they were added: bob's connection first, then eve's.
void TestSessionPeer::sessionEndings()
{
    QFETCH(Pop3Script, script);
    QFETCH(QStringList, log);
    QFETCH(QStringList, rows);

    ScriptedPop3Peer peer;
    peer.addScript(script);
    peer.addScript(eveScript());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    RunRig rig;
    // Roomy for a busy machine, short for the silent cases.
    rig.settings.serverTimeout = std::chrono::milliseconds(1500);
    // A shorter watchdog interval lets the silent and endless rows reach their verdicts quickly.
    rig.runs->sessionDriver().watchdogTimer().setInterval(100);
    rig.addAccount("bob", "pw", peer.port());
    rig.addAccount("eve", "pw2", peer.port());
    QVERIFY(rig.run());
    // Waits up to 5000 ms for the peer to play out both scripts.
    QVERIFY_PEER_DONE(peer, 5000);
    // Every command only after the previous reply was complete.
    QVERIFY2(!peer.transcript().join('\n').contains("sent before the reply was complete"),
             qPrintable(peer.report()));

    // Rows without "(no mail)" are listed messages; for example, the three-message row counts 3.
    const int mails = int(std::count_if(rows.begin(), rows.end(), [](const QString& r) {
        return !r.contains(QLatin1String("(no mail)"));
    }));
    // summary receives the same count twice, for example summary(3, 3) for the three-message row.
    const QStringList expected =
        QStringList{"..Beginning Process To Check For Mail", connectedLine} + log +
        QStringList{connectedLine, "+OK hello eve",      "+OK", "..Checking For Mail", "+OK",
                    closedLine,    summary(mails, mails)};
    QCOMPARE(rig.logLines(), expected);
    // The placeholder PORT can only be filled after listen, once the port is known.
    rows.replaceInStrings(QStringLiteral("PORT"), QString::number(peer.port()));
    // Eve's "(no mail)" row always comes last, after bob's rows.
    QCOMPARE(rig.rows(),
             rows + QStringList{"eve|(no mail)|(no mail)|(no mail)|(no mail)|(no mail)|1|"});
    // However bob's session ended, the run must finish idle, with no dialog shown.
    QVERIFY(rig.runs->state() != RunState::Checking);
    QVERIFY(!rig.runs->isBusy());
    QVERIFY(rig.prompter.shown().isEmpty());
}

// The port column is a string, so values that are not valid ports reach the account unchanged.
void TestSessionPeer::unreachableServers_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port"); // "closed": a port nobody listens on
    QTest::newRow("host that does not resolve") << "no-such-host.invalid"
                                                << "110";
    QTest::newRow("port 0") << "127.0.0.1"
                            << "0";
    // 65646 is 65536 + 110, so a 16-bit truncation would land on port 110.
    QTest::newRow("port above 65535") << "127.0.0.1"
                                      << "65646"; // never wrapped to 110
    QTest::newRow("negative port") << "127.0.0.1"
                                   << "-5";
    QTest::newRow("nobody listening") << "127.0.0.1"
                                      << "closed";
}

void TestSessionPeer::unreachableServers()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    // The probe exists only inside this block. Its port is free once the block ends, so nobody
    // listens there when bob connects.
    if (port == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = QString::number(probe.serverPort());
    }
    ScriptedPop3Peer peer;
    peer.addScript(eveScript());
    QVERIFY(peer.listen());

    RunRig rig;
    // Bob points at the unreachable server and eve at the peer, so the failure must end only bob's
    // session.
    rig.addAccount("bob", "pw", server, port);
    rig.addAccount("eve", "pw2", peer.port());
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    const QStringList lines = rig.logLines();
    // Bob's failed attempt takes exactly the first four lines.
    QCOMPARE(lines.mid(0, 4), QStringList({"..Beginning Process To Check For Mail",
                                           "..MailSocket Error", "..Not Connected", closedLine}));
    // The next line is eve's connect, so the run went on after bob's failure.
    QCOMPARE(lines.at(4), connectedLine);
    QCOMPARE(lines.last(), summary(0, 0));
    // Only eve's session reached the peer.
    QCOMPARE(peer.connectionCount(), 1);
}

// The connect to the stuck port is neither refused nor accepted, so only the 800 ms server
// time-out ends it.
void TestSessionPeer::connectThatHangsIsGivenUp()
{
    StuckPort stuck;
    QVERIFY(stuck.open());
    RunRig rig;
    rig.settings.serverTimeout = std::chrono::milliseconds(800);
    rig.addAccount("bob", "pw", "127.0.0.1", QString::number(stuck.port));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.run(10000));
    // 700 ms leaves 100 ms of slack below the 800 ms time-out; the log has "..Not Connected" but
    // no "..MailSocket Error".
    QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig.logLines(), QStringList({"..Beginning Process To Check For Mail",
                                          "..Not Connected", closedLine, summary(0, 0)}));
}

// The second TOP reply comes in two pieces, cut at byte 20, so the cancel asked for at the first
// listed mail falls while that reply is incomplete.
void TestSessionPeer::cancelWhileBlockArrives()
{
    ScriptedPop3Peer peer;
    const QByteArray reply = mail(2);
    peer.addScript(Pop3Script(loggedIn())
                       .send(Pop3Reply::stat(2))
                       .expect("TOP 1 2")
                       .send(mail(1))
                       .expect("TOP 2 2")
                       .sendSplit(reply, {20}, 300)
                       .expect("QUIT")
                       .send(Pop3Reply::ok())
                       .expectClientClose());
    QVERIFY(peer.listen());

    RunRig rig;
    rig.addAccount("bob", "pw", peer.port());
    rig.addAccount("eve", "pw2", peer.port()); // never reached
    // Cancel as soon as the first mail is listed, while the second arrives.
    QObject::connect(&rig.mails, &QAbstractItemModel::rowsInserted, rig.runs.get(),
                     [&] { rig.runs->requestCancel(); });
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    // After the cancel, the model holds no items, not even the mail listed before it.
    QCOMPARE(rig.mails.itemCount(), 0);
    // QUIT is still sent and answered, and the close comes before the halt line.
    QCOMPARE(rig.logLines().mid(rig.logLines().size() - 3),
             QStringList({"+OK", closedLine, "..Process Halted: Operation Canceled"}));
    // The prompt shows the halt text without the leading dots of the log line.
    QCOMPARE(rig.prompter.texts(), QStringList{"Process Halted: Operation Canceled"});
    QCOMPARE(rig.prompter.shown().first().title, QStringLiteral("Quorvamel"));
    QVERIFY(rig.runs->log().status().endsWith("..Process Halted: Operation Canceled"));
    // The cancel flag is cleared once the run has ended.
    QVERIFY(!rig.runs->cancelRequested());
    // Eve's account was not contacted after the cancel.
    QCOMPARE(peer.connectionCount(), 1);
}

void TestSessionPeer::closeWaitsAtLeastItsFixedTime()
{
    // With the real waits: 200 ms for every close (also of a socket that is
    // already closed) and 500 ms before each connect.
    RunRig rig(-1);
    // Replaces the rig's coordinator with a new one built from the same parts.
    rig.runs.reset(new RunCoordinator(rig.settings, rig.accounts, rig.mails, rig.prompter,
                                      rig.connectivity, rig.ticks));
    QElapsedTimer clock;
    clock.start();
    // No socket is open, yet the close still takes its full wait; 195 ms allows for timer
    // coarseness, and 1000 ms bounds it.
    rig.runs->closeConnection();
    QVERIFY2(clock.elapsed() >= 195, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(clock.elapsed() < 1000);
    // The closed line is logged even though nothing was connected.
    QCOMPARE(rig.logLines(), QStringList{closedLine});

    // Port 0 fails at once, so the time measured is mostly the waits: 200 + 500 + 200 = 900 ms,
    // checked with 20 ms of slack.
    rig.addAccount("bob", "pw", "127.0.0.1", "0");
    clock.restart();
    QVERIFY(rig.run());
    // 200 (close before connect) + 500 (pause) + 200 (close after failure).
    QVERIFY2(clock.elapsed() >= 880, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestSessionPeer)
#include "test_session_peer.moc"
