// IMAP sessions through the real session driver against the scripted peer
// over TLS: the log a check leaves reads as a POP3 check's does, a server
// that stops answering a command is dropped by the driver's watchdog, and
// a BYE or a broken response ends the session with the reason logged.
#include "auth_rig.h"
#include "session_script.h"
#include "support/servers_pop3_peer.h"

#include <QElapsedTimer>
#include <QTest>

Q_DECLARE_METATYPE(Pop3Script)

namespace {

const QString secured = QStringLiteral("..Secured: TLS 1.3");

// Greeted and signed in as bob, the folder examined with one message.
Pop3Script examined()
{
    return Pop3Script()
        .send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n")
        .expect("A1 LOGIN \"bob\" \"pw\"")
        .send("A1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in\r\n")
        .expect("A2 EXAMINE \"INBOX\"")
        .send("* 1 EXISTS\r\n* OK [UIDVALIDITY 3] ok\r\nA2 OK [READ-ONLY] done\r\n");
}

const QByteArray header = "From: a@x.org\r\nSubject: Inside IMAP\r\n"
                          "Date: Mon, 3 Jun 2024 10:00:00 +0000\r\n\r\n";

QByteArray fetchResponse()
{
    return "* 1 FETCH (UID 8 RFC822.SIZE 300 BODY[HEADER] {" + QByteArray::number(header.size()) +
           "}\r\n" + header + ")\r\n";
}

const QString fetchAll = QStringLiteral("A3 UID FETCH 1:* (UID RFC822.SIZE BODY.PEEK[HEADER])");

} // namespace

class TestImapSessions : public QObject
{
    Q_OBJECT
private slots:
    void sessions_data();
    void sessions();
};

void TestImapSessions::sessions_data()
{
    QTest::addColumn<Pop3Script>("script");
    QTest::addColumn<QStringList>("subjects");
    QTest::addColumn<QStringList>("logTail"); // after the connection and TLS lines
    QTest::addColumn<bool>("confirmed");

    const QString greeting = QStringLiteral("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready");
    const QString signedIn = QStringLiteral("A1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in");
    QTest::newRow("a check") << examined()
                                    .expect(fetchAll)
                                    .send(fetchResponse() + "A3 OK done\r\n")
                                    .expect("A4 LOGOUT")
                                    .send("* BYE Logging out\r\nA4 OK done\r\n")
                                    .expectClientClose()
                             << QStringList{"Inside IMAP"}
                             << QStringList{greeting, signedIn, "..Checking For Mail",
                                            "* BYE Logging out", closedLine}
                             << true;
    // The watchdog times the reply a command waits for, as in POP3.
    QTest::newRow("a command never answered")
        << examined().expect(fetchAll).silence() << QStringList()
        << QStringList{greeting, signedIn, "..Checking For Mail", silentLine, closedLine} << false;
    QTest::newRow("a header block that stops halfway")
        << examined().expect(fetchAll).send(fetchResponse().left(80)).silence() << QStringList()
        << QStringList{greeting, signedIn, "..Checking For Mail", silentLine, closedLine} << false;
    QTest::newRow("BYE while fetching")
        << examined()
               .expect(fetchAll)
               .send(fetchResponse() + "* BYE Shutting down\r\n")
               .expectClientClose()
        << QStringList{"Inside IMAP"} << QStringList{greeting,
                                                     signedIn,
                                                     "..Checking For Mail",
                                                     "* BYE Shutting down",
                                                     endedLine("Server Said BYE"),
                                                     closedLine}
        << false;
    QTest::newRow("an answer no command asked for")
        << examined().expect(fetchAll).send("A9 OK what\r\n").expectClientClose() << QStringList()
        << QStringList{greeting, signedIn, "..Checking For Mail", brokenLine, closedLine} << false;
}

void TestImapSessions::sessions()
{
    QFETCH(Pop3Script, script);
    QFETCH(QStringList, subjects);
    QFETCH(QStringList, logTail);
    QFETCH(bool, confirmed);
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.addScript(script);
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    AuthRig rig;
    rig.settings.serverTimeout = std::chrono::seconds(2);
    rig.plan.connection.protocol = MailProtocol::Imap;
    rig.plan.connection.security = TransportSecurity::ImplicitTls;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.session(SignInMethod::Password, "bob", "pw", "localhost", peer.port()));
    // Dropped within a tick or two of the time-out, never left hanging.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY_PEER_DONE(peer, 5000);
    QCOMPARE(rig.client.subjects, subjects);
    QCOMPARE(rig.client.settled, 1);
    QCOMPARE(rig.client.quitAnswered, confirmed);
    const QStringList lines = rig.logLines();
    QCOMPARE(lines.mid(0, 2), (QStringList{"..Connected-ServerIP: 127.0.0.1", secured}));
    QCOMPARE(lines.mid(2), logTail);
}

QTEST_GUILESS_MAIN(TestImapSessions)
#include "test_imap_sessions.moc"
