// quorvamel-check --trust SERVER:PORT against the scripted peer: the
// certificate fetched as a session of the account on that server and port
// would reach it (TLS from the first byte when its connection says so, set
// with --connection as a user sets it; STLS otherwise), stored only on a
// yes, and accepted by later checks.
#include "app/check_cli.h"
#include "books/certificate_trust.h"
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/trusted_certificates.h"
#include "storage/users_file.h"
#include "support/servers_pop3_log_on.h"
#include "support/storage_accounts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

namespace {

// The certificate is kept as an int to match the int data column. fetchAndAsk compares against it
// to tell when a TLS handshake will be refused.
constexpr int selfSignedCertificate = int(TestCertificate::SelfSigned);

// Result: what one runCheckCli call left behind. exitCode stays -1 until the call returns, err
// holds the error stream, and questions holds each text passed to askYesNo, in order.
struct Result
{
    int exitCode = -1;
    QString err;
    QStringList questions;
};

} // namespace

class TestCheckCliTrust : public QObject
{
    Q_OBJECT
private slots:
    void fetchAndAsk_data();
    void fetchAndAsk();
    void unencryptedAccountHasNoCertificate();
    void badArguments_data();
    void badArguments();
    void storedCertificatePassesTheCheck();

private:
    // With bob's account on localhost:accountPort, when given, its security
    // chosen from the command line as a user chooses it.
    QString makeHome(int accountPort = 0, const QString& security = {});
    // The probe blocks its thread, so it runs on another while this one
    // serves the peer.
    Result runTrust(const QStringList& arguments, const QString& home, const QString& answer);
    // The trust store sits in the same data folder as the settings, so a later check of that home
    // finds it.
    static QString trustedFile(const QString& home)
    {
        return dataFolderOf(home) + QLatin1Char('/') + TrustedCertificates::FileName;
    }

    // Holding the shared pointers keeps every home directory until the test object goes, including
    // the ones later runs reuse.
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
};

QString TestCheckCliTrust::makeHome(int accountPort, const QString& security)
{
    auto dir = std::make_shared<QTemporaryDir>();
    m_homes.append(dir);
    const QString data = dataFolderOf(dir->path());
    QDir().mkpath(data);
    SettingsRecord settings = SettingsRecord::templateRecord();
    // Ten seconds, well under the 30 s runTrust waits before it aborts.
    settings.setServerTimeoutMs(10000);
    writeSettingsFile(data + QStringLiteral("/quorvamel.ini"), settings);
    // With no port, no accounts file is written. badArguments relies on this, since its usage
    // errors need no account.
    if (accountPort)
        writeAccounts(data + QLatin1Char('/') + UsersFileName,
                      {{"Box bob", "bob", "pw", "localhost", accountPort}});
    // The security is set by an in-process --connection call, the same path a user takes, not by
    // writing it into the files directly.
    if (!security.isEmpty()) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        CheckCliIo io;
        io.out = &outStream;
        io.err = &errStream;
        const int status =
            runCheckCli({"--connection", "Box bob", "--security", security}, dir->path(), io);
        errStream.flush();
        if (status != 0)
            qWarning("--connection failed: %s", qPrintable(err));
    }
    return dir->path();
}

Result TestCheckCliTrust::runTrust(const QStringList& arguments, const QString& home,
                                   const QString& answer)
{
    Result r;
    QString out;
    QTextStream outStream(&out);
    QTextStream errStream(&r.err);
    CheckCliIo io;
    io.out = &outStream;
    io.err = &errStream;
    // "none" leaves askYesNo unset, standing for a run without a terminal. Any other answer
    // records the question and agrees only on "yes".
    if (answer != QLatin1String("none"))
        io.askYesNo = [&](const QString& question) {
            r.questions.append(question);
            return answer == QLatin1String("yes");
        };
    std::unique_ptr<QThread> thread(
        QThread::create([&] { r.exitCode = runCheckCli(arguments, home, io); }));
    thread->start();
    // Aborting the whole run stops a hung thread from outliving r, io and the streams it points
    // into.
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 30000))
        qFatal("runCheckCli --trust did not return");
    // isFinished alone does not join the thread. wait() does, before the unique_ptr destroys the
    // QThread.
    thread->wait();
    // Flushes buffered text into r.err before r is returned.
    errStream.flush();
    return r;
}

void TestCheckCliTrust::fetchAndAsk_data()
{
    QTest::addColumn<QString>("security"); // the account's; "tls": TLS from the first byte
    QTest::addColumn<int>("certificate");
    QTest::addColumn<QByteArray>("capaReply"); // STLS path only
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errContains");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("stored");

    const QByteArray withStls = Pop3Reply::multiLine({"USER", "STLS", "UTF8"});
    const int selfSigned = selfSignedCertificate;
    // Each row gives the security, certificate, CAPA reply, answer, exit code, expected error
    // text, whether a question is asked, and whether the store is written.
    QTest::newRow("TLS from the first byte, self-signed, answered no")
        << "tls" << selfSigned << QByteArray() << "no" << 1 << "SHA-256: " << true << false;
    QTest::newRow("TLS from the first byte, self-signed, no terminal")
        << "tls" << selfSigned << QByteArray() << "none" << 1 << "SHA-256: " << false << false;
    // A CA-trusted certificate needs no question and stores nothing. PORT is replaced with the
    // peer's real port before the comparison.
    QTest::newRow("TLS from the first byte, signed by a trusted CA")
        << "tls" << int(TestCertificate::Trusted) << QByteArray() << "yes" << 0
        << "The system's trusted certificates vouch for localhost:PORT; nothing to store." << false
        << false;
    QTest::newRow("STLS self-signed, answered yes")
        << "" << selfSigned << withStls << "yes" << 0 << "Stored." << true << true;
    QTest::newRow("STLS required, self-signed, answered yes")
        << "starttls" << selfSigned << withStls << "yes" << 0 << "Stored." << true << true;
    // Without STLS in CAPA, or when CAPA is refused, the probe gives up before any TLS and asks
    // nothing.
    QTest::newRow("CAPA without STLS")
        << "" << selfSigned << Pop3Reply::multiLine({"USER", "UTF8"}) << "yes" << 1
        << "the server offers no TLS on this port" << false << false;
    QTest::newRow("CAPA refused") << "" << selfSigned << Pop3Reply::err("unknown command") << "yes"
                                  << 1 << "the server offers no TLS on this port" << false << false;
}

void TestCheckCliTrust::fetchAndAsk()
{
    QFETCH(QString, security);
    QFETCH(int, certificate);
    QFETCH(QByteArray, capaReply);
    QFETCH(QString, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, errContains);
    QFETCH(bool, asked);
    QFETCH(bool, stored);

    const bool tlsFirst = security == QLatin1String("tls");
    ScriptedPop3Peer peer(tlsFirst ? ScriptedPop3Peer::Transport::Tls
                                   : ScriptedPop3Peer::Transport::Plain);
    peer.setCertificate(TestCertificate(certificate));
    // A handshake the probe refuses never reaches a script over TLS.
    const bool handshakeRefused = tlsFirst && certificate == selfSignedCertificate;
    Pop3Script script;
    // Without TLS from the first byte, the probe must send CAPA after the greeting. It upgrades
    // only when STLS is offered, and then closes the connection itself.
    if (!tlsFirst) {
        script.send(Pop3Reply::greeting()).expect("CAPA").send(capaReply);
        if (capaReply.contains("STLS"))
            script.expect("STLS").send(Pop3Reply::ok("Begin TLS")).startTls();
    }
    if (!handshakeRefused)
        peer.addScript(script.expectClientClose());
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    const QString server = QStringLiteral("localhost:") + QString::number(peer.port());
    errContains.replace(QStringLiteral("PORT"), QString::number(peer.port()));

    const QString home = makeHome(peer.port(), security);
    const Result r = runTrust({"--trust", server}, home, answer);
    // A refused handshake never runs a script, so the peer's handshake-failure count is what shows
    // the probe connected.
    if (handshakeRefused)
        QTRY_COMPARE_WITH_TIMEOUT(peer.tlsHandshakeFailures(), 1, 5000);
    else
        QVERIFY_PEER_DONE(peer, 5000);
    QVERIFY2(r.err.contains(errContains), qPrintable(r.err));
    QCOMPARE(r.exitCode, exitCode);
    if (asked) {
        // The fingerprint of the presented certificate must be printed before the single yes/no
        // question.
        const QString fingerprint = CertificateTrust::fingerprint(
            testCertificate(TestCertificate(certificate)).certificate);
        QVERIFY2(r.err.contains(QStringLiteral("SHA-256: ") + fingerprint), qPrintable(r.err));
        QCOMPARE(r.questions, QStringList{"Trust this certificate for " + server + "?"});
    } else {
        QVERIFY(r.questions.isEmpty());
    }
    // The trust file exists only after a yes, so "no", no terminal, and a CA-trusted certificate
    // all leave no file.
    QCOMPARE(QFileInfo::exists(trustedFile(home)), stored);
    if (stored) {
        TrustedCertificates file;
        QVERIFY(file.load(trustedFile(home)));
        // The entry is looked up by host and port, and must hold the SHA-256 digest of the
        // certificate the peer served.
        QCOMPARE(file.sha256For("localhost", peer.port()),
                 testCertificate(TestCertificate(certificate))
                     .certificate.digest(QCryptographicHash::Sha256));
    }
}

// An account that never encrypts has no certificate to fetch: nothing is
// asked of the server, and the user is told why.
void TestCheckCliTrust::unencryptedAccountHasNoCertificate()
{
    ScriptedPop3Peer peer;
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    const QString home = makeHome(peer.port(), QStringLiteral("none"));
    const Result r =
        runTrust({"--trust", QStringLiteral("localhost:%1").arg(peer.port())}, home, "yes");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("not encrypted"), qPrintable(r.err));
    // Zero connections: the refusal happens from the account's security setting, before the server
    // is contacted at all.
    QCOMPARE(peer.connectionCount(), 0);
    QVERIFY(r.questions.isEmpty());
}

void TestCheckCliTrust::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no port") << QStringList{"--trust", "host"};
    QTest::newRow("port 0") << QStringList{"--trust", "host:0"};
    QTest::newRow("port too large") << QStringList{"--trust", "host:65536"};
    QTest::newRow("no host") << QStringList{"--trust", ":995"};
    QTest::newRow("no value") << QStringList{"--trust"};
    // --trust combined with a check option is bad usage too, exit code 2.
    QTest::newRow("with --count") << QStringList{"--trust", "host:995", "--count"};
}

void TestCheckCliTrust::badArguments()
{
    QFETCH(QStringList, arguments);
    const QString home = makeHome();
    const Result r = runTrust(arguments, home, "yes");
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.startsWith("Usage: quorvamel-check"), qPrintable(r.err));
    QVERIFY(r.questions.isEmpty());
}

// A certificate stored with --trust is accepted by the next check of that
// server and port, owner-only on disk.
void TestCheckCliTrust::storedCertificatePassesTheCheck()
{
    ScriptedPop3Peer peer(ScriptedPop3Peer::Transport::Tls);
    peer.setCertificate(TestCertificate::SelfSigned);
    // After --trust, the ordinary check must log on over TLS and read an empty mailbox before it
    // quits.
    peer.addScript(loggedIn().send(Pop3Reply::stat(0)).expect("QUIT").send(Pop3Reply::ok("bye")));
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));
    const QString home = makeHome(peer.port(), QStringLiteral("tls"));

    const Result trusted =
        runTrust({"--trust", QStringLiteral("localhost:%1").arg(peer.port())}, home, "yes");
    QCOMPARE(trusted.exitCode, 0);
    const QFileInfo file(trustedFile(home));
    QVERIFY(file.exists());
    // No group or other permission bit may be set on the trust file.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    CheckCliIo io;
    io.out = &outStream;
    io.err = &errStream;
    // An ordinary check with no arguments. It passes the peer's self-signed certificate only
    // through the entry --trust stored.
    const int exitCode = runCheckCli({}, home, io);
    errStream.flush();
    QVERIFY2(peer.waitUntilDone(5000), qPrintable(peer.report() + '\n' + err));
    QCOMPARE(exitCode, 0);
    // "USER bob" shows the check got past the TLS handshake and reached log-on.
    QVERIFY2(peer.commands().contains("USER bob"), qPrintable(peer.report()));
}

QTEST_GUILESS_MAIN(TestCheckCliTrust)
#include "test_check_cli_trust.moc"
