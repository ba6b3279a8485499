// TLS as a user's machine meets it, against the scripted peer: the server
// certificate verified through the system trust store (where ctest
// installed the test CA), from the first byte (the account's choice, on a
// free port) and after STLS on a plain port; a certificate the user chose
// to trust; no plain-text log-on when TLS fails.
#include "books/certificate_trust.h"
#include "books/sign_in_book.h"
#include "run_rig.h"
#include "session_script.h"
#include "storage/trusted_certificates.h"
#include "support/servers_pop3_peer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets the certificate kinds be a data column of tlsFromTheFirstByte and stls.
Q_DECLARE_METATYPE(TestCertificate)

namespace {

// The last line of any run in this file where no account listed a message.
const QString summaryNone = QStringLiteral("..Check Complete: No New Mail Items -Total Items: 0");

// A session that gets as far as USER and is refused there: enough to show
// that TLS held and the log-on travelled inside it.
Pop3Script refusedAtUser()
{
    // It has no CAPA or STLS step; it is added only to peers that speak TLS from the first byte.
    return Pop3Script()
        .send(Pop3Reply::greeting())
        .expect("USER bob")
        .send(Pop3Reply::err("inside tls"))
        .expectClientClose();
}

// The second CAPA, after the handshake, no longer lists STLS, and USER is expected only after it,
// so the log-on happens inside TLS.
Pop3Script stlsThenRefusedAtUser()
{
    return Pop3Script()
        .send(Pop3Reply::greeting())
        .expect("CAPA")
        .send(Pop3Reply::multiLine({"TOP", "STLS", "USER"}))
        .expect("STLS")
        .send(Pop3Reply::ok("Begin TLS"))
        .startTls()
        .expect("CAPA")
        .send(Pop3Reply::multiLine({"TOP", "USER"}))
        .expect("USER bob")
        .send(Pop3Reply::err("inside tls"))
        .expectClientClose();
}

// The reason each rejected certificate puts after "..TLS Error: "; Trusted has none and yields an
// empty string.
QString reasonFor(TestCertificate which)
{
    switch (which) {
    case TestCertificate::Expired:
        return QStringLiteral("The certificate has expired");
    case TestCertificate::WrongHost:
        return QStringLiteral("The host name did not match any of the valid hosts for this "
                              "certificate");
    case TestCertificate::SelfSigned:
        return QStringLiteral("The certificate is self-signed, and untrusted");
    case TestCertificate::UntrustedIssuer:
        return QStringLiteral("The issuer certificate of a locally looked up certificate could "
                              "not be found");
    case TestCertificate::Trusted:
        break;
    }
    return {};
}

// 32 digest bytes become 64 uppercase hex digits joined by 31 colons, 95 characters in all, the
// form the "..Certificate SHA-256: " lines are compared with.
QString fingerprintOf(TestCertificate which)
{
    return QString::fromLatin1(
        testCertificate(which).certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// The runs with bob's account on localhost:port, set to TLS from the first
// byte in its sign-in book as the account editor sets it.
struct TlsFirstByteRig : RunRig
{
    // A member, so it lives as long as the rig whose coordinator keeps a pointer to it.
    SignInBook book;
    // The book entry uses the same server, port and user as the account, so the run finds the
    // ImplicitTls choice for it.
    explicit TlsFirstByteRig(quint16 port)
    {
        MailboxConnection tls;
        tls.security = TransportSecurity::ImplicitTls;
        book.setConnection({QStringLiteral("localhost"), port, QStringLiteral("bob")}, tls);
        runs->setSignInBook(&book);
        addAccount("bob", "pw", "localhost", QString::number(port));
    }
};

// That account, whose certificate choices live in the file at path;
// mayAsk: the window's face, which asks.
struct TrustingRig : TlsFirstByteRig
{
    // Built with the file path and, only when asking is allowed, the rig's prompter.
    CertificateTrust trust;
    // With mayAsk false, trust gets a null prompter, so no question can be put to the user.
    TrustingRig(const QString& path, bool mayAsk, quint16 port)
        : TlsFirstByteRig(port), trust(path, mayAsk ? &prompter : nullptr)
    {
        runs->setCertificateTrust(&trust);
    }
};

} // namespace

class TestTlsSessions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tlsFromTheFirstByte_data();
    void tlsFromTheFirstByte();
    void stls_data();
    void stls();
    void failedUpgradeGoesOnWithNextAccount();
    void trustedByTheUser();
    void changedCertificateAsksAgain();
    void theRetryTakesTheSecretItHad();
    void unreadableTrustFile();
};

// Fails the whole test early if either certificate the rows rely on cannot be loaded, with its
// error text.
void TestTlsSessions::initTestCase()
{
    for (TestCertificate which : {TestCertificate::Trusted, TestCertificate::SelfSigned})
        QVERIFY2(testCertificate(which).isValid(), qPrintable(testCertificate(which).error));
}

void TestTlsSessions::tlsFromTheFirstByte_data()
{
    QTest::addColumn<TestCertificate>("certificate");
    QTest::newRow("trusted through the system store") << TestCertificate::Trusted;
    QTest::newRow("expired") << TestCertificate::Expired;
    QTest::newRow("wrong host name") << TestCertificate::WrongHost;
    QTest::newRow("self-signed") << TestCertificate::SelfSigned;
    QTest::newRow("issuer not trusted") << TestCertificate::UntrustedIssuer;
}

// Only the trusted row gets a script; for the others the handshake fails and no POP3 exchange
// takes place.
void TestTlsSessions::tlsFromTheFirstByte()
{
    QFETCH(TestCertificate, certificate);
    const bool trusted = certificate == TestCertificate::Trusted;
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(certificate);
    if (trusted)
        peer.addScript(refusedAtUser());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    TlsFirstByteRig rig(peer.port());
    QVERIFY(rig.run());
    const QStringList lines = rig.logLines();
    if (trusted) {
        QVERIFY_PEER_DONE(peer, 5000);
        // The secured line comes straight after the connect, before any greeting, because TLS
        // starts with the first byte.
        QVERIFY2(lines.mid(1, 2) == QStringList({connectedLine, "..Secured: TLS 1.3"}),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("Username Logon Error: -ERR inside tls"));
        return;
    }
    // Six lines: the beginning line, TLS error, fingerprint, "..Not Connected", closed line and
    // summary.
    QCOMPARE(lines.size(), 6);
    // startsWith, because more text may follow the reason on the same line.
    QVERIFY2(lines.at(1).startsWith("..TLS Error: " + reasonFor(certificate)),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), "..Certificate SHA-256: " + fingerprintOf(certificate));
    QCOMPARE(lines.mid(3), QStringList({"..Not Connected", closedLine, summaryNone}));
}

void TestTlsSessions::stls_data()
{
    QTest::addColumn<TestCertificate>("certificate");
    QTest::addColumn<QString>("failure"); // empty: the session goes on inside TLS
    QTest::newRow("trusted") << TestCertificate::Trusted << QString();
    QTest::newRow("self-signed") << TestCertificate::SelfSigned
                                 << "..TLS Error: " + reasonFor(TestCertificate::SelfSigned);
    QTest::newRow("wrong host name")
        << TestCertificate::WrongHost << "..TLS Error: " + reasonFor(TestCertificate::WrongHost);
}

void TestTlsSessions::stls()
{
    QFETCH(TestCertificate, certificate);
    QFETCH(QString, failure);
    ScriptedPop3Peer peer;
    peer.setCertificate(certificate);
    // An empty failure means the upgrade succeeds, and the session goes on to be refused at USER
    // inside TLS.
    if (failure.isEmpty()) {
        peer.addScript(stlsThenRefusedAtUser());
    } else {
        peer.addScript(Pop3Script()
                           .send(Pop3Reply::greeting())
                           .expect("CAPA")
                           .send(Pop3Reply::multiLine({"STLS", "USER"}))
                           .expect("STLS")
                           .send(Pop3Reply::ok("Begin TLS"))
                           .startTls()
                           .expectClientClose());
    }
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    RunRig rig;
    rig.addAccount("bob", "pw", "localhost", QString::number(peer.port()));
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    const QStringList lines = rig.logLines();
    // Never a user name or password outside TLS.
    QVERIFY2(!peer.commands().contains("USER bob") || failure.isEmpty(), qPrintable(peer.report()));
    if (failure.isEmpty()) {
        // The greeting appears before the secured line, because it came in plain text before STLS.
        QCOMPARE(lines.mid(1, 4), QStringList({connectedLine, greetingText, "..Secured: TLS 1.3",
                                               "Username Logon Error: -ERR inside tls"}));
        return;
    }
    // After a failed upgrade, the log goes from the fingerprint straight to the closed line, with
    // no "..Not Connected" line.
    QCOMPARE(lines.mid(1, 3), QStringList({connectedLine, greetingText, failure}));
    QCOMPARE(lines.at(4), "..Certificate SHA-256: " + fingerprintOf(certificate));
    QCOMPARE(lines.mid(5), QStringList({closedLine, summaryNone}));
}

void TestTlsSessions::failedUpgradeGoesOnWithNextAccount()
{
    // A refused STLS and a handshake the server breaks off each end their
    // account; the next one is checked.
    ScriptedPop3Peer peer;
    // Three accounts use the three scripts in order; the first gets STLS refused.
    peer.addScript(Pop3Script()
                       .send(Pop3Reply::greeting())
                       .expect("CAPA")
                       .send(Pop3Reply::multiLine({"STLS"}))
                       .expect("STLS")
                       .send(Pop3Reply::err("TLS is down"))
                       .expectClientClose());
    // The second gets an OK to STLS and then a close in place of the handshake.
    peer.addScript(Pop3Script()
                       .send(Pop3Reply::greeting())
                       .expect("CAPA")
                       .send(Pop3Reply::multiLine({"STLS"}))
                       .expect("STLS")
                       .send(Pop3Reply::ok())
                       .close()); // instead of a handshake
    // The third logs in and lists nothing; its "(no mail)" row is the only row of the run.
    peer.addScript(
        Pop3Script(loggedIn()).send(Pop3Reply::stat(0)).expect("QUIT").send(Pop3Reply::ok("bye")));
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    RunRig rig;
    for (int i = 0; i < 3; ++i)
        rig.addAccount("bob", "pw", "localhost", QString::number(peer.port()));
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    const QStringList lines = rig.logLines();
    QVERIFY2(lines.contains("..TLS Error: STLS Refused: -ERR TLS is down"),
             qPrintable(lines.join('\n')));
    // Exactly one TLS error for each of the two failed accounts.
    QCOMPARE(lines.filter(QRegularExpression("^\\.\\.TLS Error: ")).size(), 2);
    // Only the third account sent USER, so neither failed upgrade led to a plain-text log-on.
    QCOMPARE(peer.commands().filter("USER").size(), 1); // only the third account
    QCOMPARE(rig.mails.itemCount(), 1);                 // its "(no mail)" row
    QVERIFY(lines.last().startsWith("..Check Complete: "));
}

// The account is checked twice in the first run, before and after the yes, and once in a later rig
// that reads the same file.
void TestTlsSessions::trustedByTheUser()
{
    QTemporaryDir home;
    const QString path = home.filePath(TrustedCertificates::FileName);
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(TestCertificate::SelfSigned);
    // The first connection fails its handshake (no script), then the question.
    peer.addScript(refusedAtUser()); // trusted now: the same account again
    peer.addScript(refusedAtUser()); // a later run: no question
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    TrustingRig rig(path, true, peer.port());
    // Queues the yes that answers the one question about the self-signed certificate.
    rig.prompter.queueYesNo(true);
    QVERIFY(rig.run());
    QCOMPARE(rig.prompter.shown().size(), 1);
    const QString question = rig.prompter.shown().first().text;
    // The question must name the server and port, the reason, the subject, the issuer, the expiry
    // and the fingerprint.
    for (const QString& part : {QStringLiteral("Server: localhost:%1").arg(peer.port()),
                                reasonFor(TestCertificate::SelfSigned), QStringLiteral("Subject: "),
                                QStringLiteral("Issuer: "), QStringLiteral("Valid Until: "),
                                fingerprintOf(TestCertificate::SelfSigned)})
        QVERIFY2(question.contains(part), qPrintable(part + " missing in:\n" + question));
    QVERIFY2(rig.logLines().contains("Username Logon Error: -ERR inside tls"),
             qPrintable(rig.logLines().join('\n')));
    // The trust file must carry no group or other read or write bits.
    QCOMPARE(QFile(path).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // A program started later reads the choice from the file.
    TrustingRig later(path, true, peer.port());
    // The stored choice lets the handshake pass with no question.
    QVERIFY(later.run());
    QVERIFY_PEER_DONE(peer, 5000);
    QVERIFY(later.prompter.shown().isEmpty());
    QVERIFY(later.logLines().contains("Username Logon Error: -ERR inside tls"));
}

// A password from a command is asked for once per visit: the visit again
// after the certificate was trusted signs in with it too.
void TestTlsSessions::theRetryTakesTheSecretItHad()
{
    // Each run of the command appends one newline to the file asked, so the newlines count how
    // often the secret was fetched.
    QTemporaryDir home;
    const QString asked = home.filePath("asked");
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(TestCertificate::SelfSigned);
    peer.addScript(Pop3Script()
                       .send(Pop3Reply::greeting())
                       .expect("USER bob")
                       .send(Pop3Reply::ok())
                       .expect("PASS from command")
                       .send(Pop3Reply::err("refused inside tls"))
                       .expectClientClose());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    TrustingRig rig(home.filePath(TrustedCertificates::FileName), true, peer.port());
    AccountSignIn signIn;
    signIn.secretOrigin = SecretOrigin::Command;
    // $0 is the asked path. The command appends a newline there, then prints the password with no
    // line end, which gives "PASS from command".
    signIn.secretCommand = {"sh", "-c", "echo >> \"$0\"; printf 'from command'", asked};
    rig.book.set({QStringLiteral("localhost"), peer.port(), QStringLiteral("bob")}, signIn);
    rig.prompter.queueYesNo(true);
    QVERIFY(rig.run());
    QVERIFY_PEER_DONE(peer, 5000);
    QCOMPARE(rig.prompter.shown().size(), 1);
    QVERIFY2(rig.logLines().contains("Password Logon Error: -ERR refused inside tls"),
             qPrintable(rig.logLines().join('\n')));
    QFile file(asked);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One newline: the command ran once, though the account was visited twice, before and after
    // the trust question.
    QCOMPARE(file.readAll(), QByteArray("\n"));
}

// Only the second visit is scripted; the first handshake fails on the self-signed certificate.
void TestTlsSessions::changedCertificateAsksAgain()
{
    QTemporaryDir home;
    const QString path = home.filePath(TrustedCertificates::FileName);
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(TestCertificate::SelfSigned);
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    TrustedCertificates earlier;
    // The user once trusted another certificate for this server and port.
    QVERIFY(earlier.store(path, {"localhost", peer.port(), QByteArray(32, '\x11')}));

    // Answering no keeps the earlier choice in the file.
    TrustingRig rig(path, true, peer.port());
    rig.prompter.queueYesNo(false);
    QVERIFY(rig.run());
    QCOMPARE(rig.prompter.shown().size(), 1);
    QVERIFY(rig.prompter.shown().first().text.contains("CHANGED"));
    // The no leads to no second attempt.
    QCOMPARE(peer.tlsHandshakeFailures(), 1); // No: no second try
    // The next (timed) check does not ask again while the program runs.
    QVERIFY(rig.run());
    // The second run fails its handshake again but asks nothing.
    QCOMPARE(peer.tlsHandshakeFailures(), 2);
    QCOMPARE(rig.prompter.shown().size(), 1);
    TrustedCertificates after;
    QVERIFY(after.load(path));
    // The file still holds the earlier 32-byte value, so the no saved nothing.
    QCOMPARE(after.sha256For("localhost", peer.port()), QByteArray(32, '\x11'));
}

// The rig's constructor already adds bob, and the extra addAccount makes two accounts on the same
// server.
void TestTlsSessions::unreadableTrustFile()
{
    QTemporaryDir home;
    const QString path = home.filePath(TrustedCertificates::FileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not our file\n");
    file.close();
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(TestCertificate::SelfSigned);
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    // No prompter, so both handshakes fail without a question.
    TrustingRig rig(path, false, peer.port()); // the command line never asks
    rig.addAccount("bob", "pw", "localhost", QString::number(peer.port()));
    QVERIFY(rig.run());
    // One handshake failure for each account.
    QCOMPARE(peer.tlsHandshakeFailures(), 2);
    const QStringList lines = rig.logLines();
    // The unreadable file is reported once per run, even though both accounts fail.
    QCOMPARE(lines.filter("..Trusted Certificates Not Read").size(), 1);
    QCOMPARE(lines.filter("..TLS Error: ").size(), 2);
}

QTEST_GUILESS_MAIN(TestTlsSessions)
#include "test_tls_sessions.moc"
