// Each account's connection choice, kept in its sign-in book as the editor
// keeps it, reaches its sessions: STARTTLS required ends before any log-on
// when the server offers no STLS, "none" never upgrades, TLS from the first
// byte works on any port, in check and delete runs alike. An account set to
// IMAP ends its visit without harm, and the next account is checked.
#include "books/sign_in_book.h"
#include "delete_rig.h"
#include "run_rig.h"
#include "session_script.h"
#include "support/servers_pop3_peer.h"

#include <QTest>

// Registers TransportSecurity with Qt's meta-type system, which QTest::addColumn and QFETCH need
// in order to carry it as a data column.
Q_DECLARE_METATYPE(TransportSecurity)

namespace {

// Expected log line for both rows where STARTTLS is required and the server gives no STLS, whether
// its CAPA lists other capabilities or is refused.
const QString noStlsLine =
    endedLine("Server Offers No STLS (This Account Requires A Secure Connection)");

// Builds a default MailboxConnection with only its security changed, so every other field, the
// protocol among them, keeps its default.
MailboxConnection withSecurity(TransportSecurity security)
{
    MailboxConnection connection;
    connection.security = security;
    return connection;
}

// The runs with bob's account on the peer, reached as the book says.
struct ConnectionRig : RunRig
{
    // The runs get a pointer to this book, so it has to live as long as the rig; as a member it
    // does.
    SignInBook book;

    ConnectionRig(quint16 port, const MailboxConnection& connection)
    {
        addAccount("bob", "pw", port);
        book.setConnection({QStringLiteral("127.0.0.1"), port, QStringLiteral("bob")}, connection);
        runs->setSignInBook(&book);
    }
};

} // namespace

class TestConnectionSecurity : public QObject
{
    Q_OBJECT
private slots:
    void plainStart_data();
    void plainStart();
    void tlsFromTheFirstByteOnAnyPort_data();
    void tlsFromTheFirstByteOnAnyPort();
    void imapAccountEndsWithoutHarm();
};

void TestConnectionSecurity::plainStart_data()
{
    // One column per row: the chosen security, the peer's reply to the first CAPA, the exact
    // commands the peer must receive, a log line that must appear, and whether the TLS line must
    // appear.
    QTest::addColumn<TransportSecurity>("security");
    QTest::addColumn<QByteArray>("capaReply");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("line"); // a line the log must hold
    QTest::addColumn<bool>("secured");
    using S = TransportSecurity;
    // CAPA lists no STLS, so the client sends nothing after CAPA and closes: no USER, so no
    // password leaves in plain text.
    QTest::newRow("STARTTLS required, CAPA without STLS: nothing sent after CAPA")
        << S::StartTls << Pop3Reply::multiLine({"TOP", "USER", "UTF8"}) << QStringList{"CAPA"}
        << noStlsLine << false;
    // An -ERR to CAPA is taken the same as a CAPA without STLS: the visit ends before any log-on.
    QTest::newRow("STARTTLS required, CAPA refused: nothing sent after CAPA")
        << S::StartTls << Pop3Reply::err("unknown command") << QStringList{"CAPA"} << noStlsLine
        << false;
    // After STLS and the handshake the client asks CAPA again before USER; the peer refuses USER,
    // so the logged refusal shows the log-on was sent inside TLS.
    QTest::newRow("STARTTLS required and offered: the log-on inside TLS")
        << S::StartTls << Pop3Reply::multiLine({"TOP", "STLS", "USER"})
        << QStringList{"CAPA", "STLS", "CAPA", "USER bob"} << "Username Logon Error: -ERR refused"
        << true;
    // With security "none" an offered STLS is ignored and USER goes out on the plain connection.
    QTest::newRow("none: STLS offered, never sent")
        << S::None << Pop3Reply::multiLine({"TOP", "STLS", "USER"})
        << QStringList{"CAPA", "USER bob"} << "Username Logon Error: -ERR refused" << false;
}

void TestConnectionSecurity::plainStart()
{
    QFETCH(TransportSecurity, security);
    QFETCH(QByteArray, capaReply);
    QFETCH(QStringList, commands);
    QFETCH(QString, line);
    QFETCH(bool, secured);
    ScriptedPop3Peer peer;
    Pop3Script script;
    // Every row begins with the greeting and one CAPA; the rest of the script is chosen from the
    // expected commands, so data and script stay in step.
    script.send(Pop3Reply::greeting()).expect("CAPA").send(capaReply);
    // Only the STARTTLS row reaches this: the peer accepts STLS, switches to TLS, then answers the
    // second CAPA without STLS so no second upgrade is attempted.
    if (commands.contains("STLS"))
        script.expect("STLS")
            .send(Pop3Reply::ok("Begin TLS"))
            .startTls()
            .expect("CAPA")
            .send(Pop3Reply::multiLine({"TOP", "USER"}));
    // Only rows that reach log-on; the -ERR here ends the visit with "Username Logon Error: -ERR
    // refused".
    if (commands.contains("USER bob"))
        script.expect("USER bob").send(Pop3Reply::err("refused"));
    // Every script ends by waiting for the client to close, so a client that kept the connection
    // open would leave the peer unfinished.
    peer.addScript(script.expectClientClose());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    ConnectionRig rig(peer.port(), withSecurity(security));
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    // An exact match: one extra command after CAPA fails the two refusal rows.
    QCOMPARE(peer.commands(), commands);
    const QStringList log = rig.logLines();
    QVERIFY2(log.contains(line), qPrintable(log.join('\n')));
    // The TLS line must be present in the STLS row and absent in the other three.
    QCOMPARE(log.contains("..Secured: TLS 1.3"), secured);
    // Even a visit stopped before log-on lets the run reach its normal summary, here with no mail.
    QCOMPARE(log.last(), QStringLiteral("..Check Complete: No New Mail Items -Total Items: 0"));
}

void TestConnectionSecurity::tlsFromTheFirstByteOnAnyPort_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("check") << false;
    QTest::newRow("delete") << true;
}

// The peer speaks TLS from the moment of accept; the same account choice must work in a check run
// and in a delete run.
void TestConnectionSecurity::tlsFromTheFirstByteOnAnyPort()
{
    QFETCH(bool, deleting);
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    // Logged in with one message on the server; the delete branch adds a DELE after the header.
    Pop3Script script = loggedIn().send(Pop3Reply::stat(1));
    if (deleting)
        script.expect("TOP 1 2")
            .send(deleterig::mail("Alpha"))
            .expect("DELE 1")
            .send(Pop3Reply::ok("deleted"));
    else
        script.expect("TOP 1 2").send(deleterig::mail("Alpha"));
    // Both branches end with QUIT acknowledged and the client closing.
    peer.addScript(script.expect("QUIT").send(Pop3Reply::ok("bye")).expectClientClose());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    // The listening port is not 995, so the TLS handshake cannot come from the port number.
    QVERIFY(peer.port() != 995);

    ConnectionRig rig(peer.port(), withSecurity(TransportSecurity::ImplicitTls));
    // The delete branch goes through deleterig: the list is prepared, bob's Alpha row added
    // marked, and the delete run started and awaited.
    if (deleting) {
        deleterig::prepare(rig);
        deleterig::addRow(rig, "bob", "pw", peer.port(), "Alpha", true);
        QVERIFY(deleterig::deleteRun(rig));
    } else {
        QVERIFY(rig.run());
    }
    QVERIFY_PEER_DONE(peer, 5000);
    const QStringList log = rig.logLines();
    // Entries 1 and 2 of the log: the TLS line follows the connected line directly, before
    // anything from the server is logged.
    QVERIFY2(log.mid(1, 2) == QStringList({connectedLine, "..Secured: TLS 1.3"}),
             qPrintable(log.join('\n')));
    QCOMPARE(log.last(), deleting ? QStringLiteral("..Delete Complete: Deleted 1 Mail Item")
                                  : QStringLiteral("..Check Complete: 1 New Mail Item -Total "
                                                   "Items: 1"));
}

// Until IMAP has a session of its own, an account set to IMAP ends its
// visit without crashing the run, and the accounts after it are checked.
void TestConnectionSecurity::imapAccountEndsWithoutHarm()
{
    // A peer that sends an IMAP greeting and closes, standing in for bob's server.
    ScriptedPop3Peer imapServer;
    imapServer.addScript(Pop3Script().send("* OK IMAP4rev1 Service Ready\r\n").close());
    ScriptedPop3Peer popServer;
    // ann's POP3 server, with an empty mailbox.
    popServer.addScript(
        loggedIn({.user = "ann"}).send(Pop3Reply::stat(0)).expect("QUIT").send(Pop3Reply::ok()));
    QVERIFY2(imapServer.listen() && popServer.listen(), "no free port");

    MailboxConnection imap;
    imap.protocol = MailProtocol::Imap;
    // bob is added first, through the rig, with protocol IMAP; ann is added after him, so her
    // visit comes only if bob's visit ends cleanly.
    ConnectionRig rig(imapServer.port(), imap);
    rig.addAccount("ann", "pw", popServer.port());
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(popServer, 5000);
    // bob's server is reached exactly once and never receives a log-on.
    QCOMPARE(imapServer.connectionCount(), 1);
    QVERIFY(!imapServer.commands().contains("USER bob"));
    QCOMPARE(rig.mails.itemCount(), 1); // the POP3 account's "(no mail)" row
    QCOMPARE(rig.mails.item(0).userName, QStringLiteral("ann"));
    // The run still ends with its check summary after both accounts.
    QVERIFY(rig.logLines().last().startsWith("..Check Complete: "));
}

QTEST_GUILESS_MAIN(TestConnectionSecurity)
#include "test_connection_security.moc"
