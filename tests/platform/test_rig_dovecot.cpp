// Self-check of the Dovecot fixture with bare socket clients: the
// integration tests rely on it logging on with USER/PASS and APOP, over
// plain and TLS, serving the generated mails in order, failing a wrong
// password at once, seeing mailbox changes between log-ons, presenting the
// chosen certificate, and demanding STLS from a remote-looking client when
// TLS is required; and for IMAP on logging on over plain and TLS, listing
// the capabilities asked for, reporting new mail to a client in IDLE
// quickly, and coming back on the same ports after a restart. The clients
// keep the default TLS configuration, as the product does: they trust
// what the system trust store trusts.
#include "support/servers_dovecot.h"
#include "support/servers_imap_probe.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>

namespace {

// Blocking is fine here: the server is another process.
class BareClient
{
public:
    // Every TLS error kind the socket reports is appended in order and never cleared, so the list
    // covers both open() and startTls(). Nothing here calls ignoreSslErrors, so in Qt any reported
    // error ends the handshake.
    BareClient()
    {
        QObject::connect(&m_socket, &QSslSocket::sslErrors, [this](const QList<QSslError>& list) {
            for (const QSslError& error : list)
                m_tlsErrors.append(error.error());
        });
    }

    // Connects and reads one greeting line, so it succeeds only when the greeting starts with
    // "+OK". With tls the handshake must finish within 5 s; otherwise the plain connection must be
    // up within 3 s. A timed-out read gives an empty greeting, and that fails the same check. The
    // host is the address the certificate is checked against, and it sets the address the client
    // appears to come from.
    bool open(quint16 port, bool tls, const QString& host = QStringLiteral("localhost"))
    {
        if (tls) {
            m_socket.connectToHostEncrypted(host, port);
            if (!m_socket.waitForEncrypted(5000))
                return false;
        } else {
            m_socket.connectToHost(host, port);
            if (!m_socket.waitForConnected(3000))
                return false;
        }
        // Kept for apopCommand(), which needs the timestamp inside the greeting.
        m_greeting = line();
        return m_greeting.startsWith("+OK");
    }

    // After "+OK" to STLS; the certificate is checked against the host
    // name or address given to open().
    bool startTls()
    {
        m_socket.startClientEncryption();
        return m_socket.waitForEncrypted(5000);
    }

    // Waits in steps of up to 3 s until a whole line is buffered. The returned line keeps its
    // "\r\n", which is why callers compare prefixes. On a timeout or close it returns whatever
    // partial data is buffered, often an empty array.
    QByteArray line()
    {
        while (!m_socket.canReadLine() && m_socket.waitForReadyRead(3000)) {
        }
        return m_socket.readLine();
    }

    // Returns only the status line. A multi-line body that follows must be drained with
    // multiLine() before the next command, or it would be read as that command's reply.
    QByteArray command(const QByteArray& text)
    {
        m_socket.write(text + "\r\n");
        return line();
    }

    // The lines of a multi-line reply after its status line, undotted.
    QList<QByteArray> multiLine()
    {
        QList<QByteArray> lines;
        // The loop ends at the ".\r\n" terminator or at an empty read, so a stalled or closed
        // server ends the list instead of blocking. The terminator is tested before any dot is
        // removed.
        for (QByteArray next = line(); !next.isEmpty() && next != ".\r\n"; next = line()) {
            next.chop(2);
            // Drops one leading dot, so the wire line "..This line starts with a dot.\r\n" becomes
            // ".This line starts with a dot.". This step assumes every line ends in CRLF.
            lines.append(next.startsWith('.') ? next.mid(1) : next);
        }
        return lines;
    }

    QByteArray greeting() const { return m_greeting; }
    QString error() const { return m_socket.errorString(); }
    QList<QSslError::SslError> tlsErrors() const { return m_tlsErrors; }

private:
    QSslSocket m_socket;
    QByteArray m_greeting;
    QList<QSslError::SslError> m_tlsErrors;
};

QByteArray apopCommand(const QByteArray& greeting, const QByteArray& user, const QByteArray& secret)
{
    const QRegularExpressionMatch stamp =
        QRegularExpression(QStringLiteral("<[^>]*>")).match(QString::fromLatin1(greeting));
    if (!stamp.hasMatch())
        return QByteArray();
    const QByteArray digest =
        QCryptographicHash::hash(stamp.captured().toLatin1() + secret, QCryptographicHash::Md5);
    return "APOP " + user + ' ' + digest.toHex();
}

// "+OK 12 3456\r\n" trims and splits into three words and gives 12. A "-ERR" reply, an empty read
// or any other word count gives -1.
int statCount(const QByteArray& reply)
{
    const QList<QByteArray> parts = reply.trimmed().split(' ');
    return parts.size() == 3 && parts[0] == "+OK" ? parts[1].toInt() : -1;
}

} // namespace

// QtTest runs these slots in declared order against one shared fixture. Tests that need their own
// certificate, SSL setting or capabilities build a local DovecotFixture, so the shared one keeps
// its configuration.
class TestRigDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void servesGeneratedMail_data();
    void servesGeneratedMail();
    void wrongPasswordFailsAtOnce_data();
    void wrongPasswordFailsAtOnce();
    void mailboxChangesAreSeen();
    void chosenCertificateIsPresented_data();
    void chosenCertificateIsPresented();
    void sslRequiredDemandsStlsFromRemoteAddress_data();
    void sslRequiredDemandsStlsFromRemoteAddress();
    void imapLogsOn_data();
    void imapLogsOn();
    void imapCapabilitiesAsAskedFor_data();
    void imapCapabilitiesAsAskedFor();
    void imapSslRequiredDemandsStartTlsFromRemoteAddress_data();
    void imapSslRequiredDemandsStartTlsFromRemoteAddress();
    void idleReportsNewMailQuickly_data();
    void idleReportsNewMailQuickly();
    void restartKeepsPortsAndMail_data();
    void restartKeepsPortsAndMail();

private:
    // Started once in initTestCase. mailboxChangesAreSeen restarts it, so later tests ask it for
    // ports each time instead of keeping them.
    DovecotFixture m_dovecot;
};

// Users and alice's messages are written before start. Several tests depend on alice holding
// exactly 12 messages and on bob starting empty.
void TestRigDovecot::initTestCase()
{
    m_dovecot.addUser("alice", "secret1");
    m_dovecot.addUser("bob", "s3cret+2");
    m_dovecot.addUser("carol", "idle-pass");
    QVERIFY(m_dovecot.writeGeneratedMessages("alice", 12));
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
}

void TestRigDovecot::servesGeneratedMail_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("apop");
    QTest::newRow("plain, USER/PASS") << false << false;
    QTest::newRow("plain, APOP") << false << true;
    QTest::newRow("TLS, USER/PASS") << true << false;
    QTest::newRow("TLS, APOP") << true << true;
}

void TestRigDovecot::servesGeneratedMail()
{
    QFETCH(bool, tls);
    QFETCH(bool, apop);
    BareClient client;
    QVERIFY2(client.open(tls ? m_dovecot.tlsPort() : m_dovecot.plainPort(), tls),
             qPrintable(client.error()));
    // With APOP the log-on is a single command. With USER/PASS each step must be accepted. Only
    // the first three bytes are compared, because reply text varies.
    if (apop) {
        const QByteArray command = apopCommand(client.greeting(), "alice", "secret1");
        QVERIFY2(!command.isEmpty(), client.greeting().constData());
        QCOMPARE(client.command(command).left(3), QByteArray("+OK"));
    } else {
        QCOMPARE(client.command("USER alice").left(3), QByteArray("+OK"));
        QCOMPARE(client.command("PASS secret1").left(3), QByteArray("+OK"));
    }
    QCOMPARE(statCount(client.command("STAT")), 12);
    for (int n = 1; n <= 12; ++n) {
        // TOP with 2 asks for the headers and two body lines. The headers are checked against the
        // same generated mail, so message order on the server must match the numbering.
        QVERIFY(client.command("TOP " + QByteArray::number(n) + " 2").startsWith("+OK"));
        const QList<QByteArray> lines = client.multiLine();
        const GeneratedMail mail = GeneratedMail::number(n);
        QVERIFY(lines.contains("From: " + mail.from.toUtf8()));
        QVERIFY(lines.contains("Subject: " + mail.subject.toUtf8()));
        QVERIFY(lines.contains("Date: " + mail.date.toUtf8()));
        // Two body lines after the blank line, the second dot-stuffed on the wire.
        const qsizetype blank = lines.indexOf(QByteArray());
        QCOMPARE(lines.mid(blank + 1),
                 QList<QByteArray>({"Hello from sender " + QByteArray::number(n) + ".",
                                    ".This line starts with a dot."}));
    }
    QVERIFY(client.command("QUIT").startsWith("+OK"));
}

void TestRigDovecot::wrongPasswordFailsAtOnce_data()
{
    QTest::addColumn<bool>("apop");
    QTest::newRow("PASS") << false;
    QTest::newRow("APOP") << true;
}

void TestRigDovecot::wrongPasswordFailsAtOnce()
{
    QFETCH(bool, apop);
    // Each attempt uses a fresh connection, and its timer starts after the greeting, so only the
    // failing command is timed. Three attempts show that repeated failures do not lengthen the
    // delay past the limit.
    for (int attempt = 0; attempt < 3; ++attempt) {
        BareClient client;
        QVERIFY(client.open(m_dovecot.plainPort(), false));
        QElapsedTimer timer;
        timer.start();
        QByteArray reply;
        if (apop) {
            // The digest is built from the wrong secret, so the timestamp is valid but the
            // password is not.
            reply = client.command(apopCommand(client.greeting(), "bob", "wrong"));
        } else {
            QVERIFY(client.command("USER bob").startsWith("+OK"));
            reply = client.command("PASS wrong");
        }
        QVERIFY2(reply.startsWith("-ERR"), reply.constData());
        // Dovecot answers failures on a 500 ms beat; its default delay is 2 s
        // and a penalised address waits 5 s or more: anything shorter than
        // that default shows the rig's setting took.
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
    // Repeated failures leave no penalty on the right password.
    BareClient client;
    // Same user and address as the failures; refusing this log-on would show a penalty that
    // outlived them.
    QVERIFY(client.open(m_dovecot.plainPort(), false));
    QVERIFY(client.command("USER bob").startsWith("+OK"));
    QVERIFY(client.command("PASS s3cret+2").startsWith("+OK"));
}

void TestRigDovecot::mailboxChangesAreSeen()
{
    // -2 marks a failed connect or log-on, apart from statCount's -1 for an unreadable STAT reply.
    // A failing comparison then shows which step broke. Each call logs on afresh, so the count
    // reflects the mailbox at that moment.
    const auto countFor = [this](const QByteArray& user, const QByteArray& password) {
        BareClient client;
        if (!client.open(m_dovecot.plainPort(), false) ||
            !client.command("USER " + user).startsWith("+OK") ||
            !client.command("PASS " + password).startsWith("+OK"))
            return -2;
        const int count = statCount(client.command("STAT"));
        client.command("QUIT");
        return count;
    };
    // bob has no mail yet, because initTestCase wrote mail only for alice.
    QCOMPARE(countFor("bob", "s3cret+2"), 0);
    QVERIFY(m_dovecot.writeGeneratedMessages("bob", 2, 10));
    QVERIFY(!m_dovecot.writeMessage("bob", {"From: x@y", "Subject: added"}, "body\r\n").isEmpty());
    // Two generated messages plus the hand-written one make 3.
    QCOMPARE(countFor("bob", "s3cret+2"), 3);
    m_dovecot.removeAllMessages("bob");
    QCOMPARE(countFor("bob", "s3cret+2"), 0);

    // A restart (fresh base_dir, perhaps new ports) serves the same mailboxes.
    m_dovecot.stop();
    QVERIFY(!m_dovecot.isRunning());
    // The restart must come back with alice's 12 messages still there. The tests after this one
    // use the shared fixture as it is after this restart.
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
    QCOMPARE(countFor("alice", "secret1"), 12);
}

void TestRigDovecot::chosenCertificateIsPresented_data()
{
    QTest::addColumn<TestCertificate>("certificate");
    QTest::addColumn<QList<QSslError::SslError>>("errors");
    // Each row pairs a certificate with the exact ordered list of error kinds a default-configured
    // client should report for it.
    for (const CertificateVerdict& v : certificateVerdicts())
        QTest::newRow(v.name) << v.certificate << v.errors;
}

void TestRigDovecot::chosenCertificateIsPresented()
{
    QFETCH(TestCertificate, certificate);
    QFETCH(QList<QSslError::SslError>, errors);

    // A local fixture per row, so the shared fixture keeps its certificate.
    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    dovecot.setCertificate(certificate);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    BareClient client;
    const bool opened = client.open(dovecot.tlsPort(), true);
    // The error list is compared before the result of open(), so a failure message names the
    // errors. Since no error is ignored, the connection opens exactly when the list is empty.
    QVERIFY2(client.tlsErrors() == errors, qPrintable(describeSslErrors(client.tlsErrors())));
    QCOMPARE(opened, errors.isEmpty());
}

void TestRigDovecot::sslRequiredDemandsStlsFromRemoteAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("plainLogOn");
    // Dovecot counts a client whose address is the server's as secure.
    QTest::newRow("127.0.0.1, counted as local") << QStringLiteral("127.0.0.1") << true;
    // The row name and the address given to open() decide whether the server sees a remote client.
    QTest::newRow("127.0.0.2, remote") << DovecotFixture::remoteAddress() << false;
}

void TestRigDovecot::sslRequiredDemandsStlsFromRemoteAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, plainLogOn);

    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    QVERIFY(dovecot.writeGeneratedMessages("alice", 2));
    dovecot.setSslRequired(true);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    BareClient client;
    QVERIFY2(client.open(dovecot.plainPort(), false, address), qPrintable(client.error()));
    QVERIFY(client.command("CAPA").startsWith("+OK"));
    // STLS must be offered in both rows, so only the log-on outcome separates local from remote.
    QVERIFY(client.multiLine().contains("STLS"));
    const QByteArray user = client.command("USER alice");
    QVERIFY2(user.startsWith(plainLogOn ? "+OK" : "-ERR"), user.constData());
    if (!plainLogOn) {
        // PASS is still refused after a refused USER.
        QCOMPARE(client.command("PASS secret1").left(4), QByteArray("-ERR"));
        QVERIFY(client.command("STLS").startsWith("+OK"));
        // The certificate must verify for the address itself.
        QVERIFY2(client.startTls(), qPrintable(client.error()));
        QVERIFY2(client.tlsErrors().isEmpty(), qPrintable(describeSslErrors(client.tlsErrors())));
        // After the handshake USER is sent again, and the shared PASS below completes the log-on
        // in both rows.
        QVERIFY(client.command("USER alice").startsWith("+OK"));
    }
    QVERIFY(client.command("PASS secret1").startsWith("+OK"));
    QCOMPARE(statCount(client.command("STAT")), 2);
}

void TestRigDovecot::imapLogsOn_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS from the first byte") << true;
}

void TestRigDovecot::imapLogsOn()
{
    QFETCH(bool, tls);
    ImapProbe imap;
    QVERIFY2(imap.open(tls ? m_dovecot.imapTlsPort() : m_dovecot.imapPort(), tls),
             qPrintable(imap.error() + describeSslErrors(imap.tlsErrors())));
    // A refused password on the same connection must leave it usable for the correct one.
    QVERIFY(!imap.logIn("alice", "wrong"));
    QVERIFY(imap.logIn("alice", "secret1"));
    const ImapProbe::Reply select = imap.command("SELECT INBOX");
    QVERIFY2(select.isOk(), select.status.constData());
    // 12 comes from the messages initTestCase wrote for alice.
    QCOMPARE(ImapProbe::existsCount(select.untagged), 12);
    // BODY.PEEK leaves the \Seen flag unset, so fetching here does not change the message's flags.
    const ImapProbe::Reply fetch = imap.command("FETCH 3 BODY.PEEK[HEADER.FIELDS (SUBJECT)]");
    QVERIFY(fetch.isOk());
    QVERIFY(fetch.untagged.contains("Subject: " + GeneratedMail::number(3).subject.toUtf8()));
    QVERIFY(imap.command("LOGOUT").isOk());
}

void TestRigDovecot::imapCapabilitiesAsAskedFor_data()
{
    QTest::addColumn<QString>("mechanisms");
    QTest::addColumn<QString>("capabilities");
    // The two string columns go straight to the fixture. The three lists are checked as subsets,
    // so other capabilities may also appear.
    QTest::addColumn<QByteArrayList>("beforeLogOn"); // listed before log-on
    QTest::addColumn<QByteArrayList>("listed");      // after log-on
    QTest::addColumn<QByteArrayList>("hidden");      // not after log-on
    QTest::newRow("Dovecot's own, with SCRAM")
        << QStringLiteral("scram-sha-256") << QString()
        << QByteArrayList{"AUTH=PLAIN", "AUTH=SCRAM-SHA-256", "IDLE"}
        << QByteArrayList{"IDLE", "UIDPLUS", "MOVE"} << QByteArrayList{};
    QTest::newRow("without SCRAM")
        << QString() << QString() << QByteArrayList{"AUTH=PLAIN"} << QByteArrayList{"UIDPLUS"}
        << QByteArrayList{"AUTH=SCRAM-SHA-256"};
    QTest::newRow("without UIDPLUS")
        << QStringLiteral("scram-sha-256") << QStringLiteral("IMAP4rev1 IDLE")
        << QByteArrayList{"AUTH=SCRAM-SHA-256", "IDLE"} << QByteArrayList{"IMAP4rev1", "IDLE"}
        << QByteArrayList{"UIDPLUS", "MOVE"};
    QTest::newRow("without IDLE") << QString() << QStringLiteral("IMAP4rev1 UIDPLUS")
                                  << QByteArrayList{"UIDPLUS"} << QByteArrayList{"UIDPLUS"}
                                  << QByteArrayList{"IDLE"};
    QTest::newRow("added to Dovecot's own")
        << QString() << QStringLiteral("+XQUORVAMEL") << QByteArrayList{"XQUORVAMEL"}
        << QByteArrayList{"XQUORVAMEL", "UIDPLUS", "IDLE"} << QByteArrayList{};
}

void TestRigDovecot::imapCapabilitiesAsAskedFor()
{
    QFETCH(QString, mechanisms);
    QFETCH(QString, capabilities);
    QFETCH(QByteArrayList, beforeLogOn);
    QFETCH(QByteArrayList, listed);
    QFETCH(QByteArrayList, hidden);

    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    dovecot.setExtraMechanisms(mechanisms);
    dovecot.setImapCapabilities(capabilities);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    ImapProbe imap;
    // The TLS port is used for every row, so the capabilities before log-on are those offered to
    // an encrypted client.
    QVERIFY2(imap.open(dovecot.imapTlsPort(), true), qPrintable(imap.error()));
    const QByteArrayList before = imap.command("CAPABILITY").capabilities();
    for (const QByteArray& name : beforeLogOn)
        QVERIFY2(before.contains(name), before.join(' ').constData());
    QVERIFY(imap.logIn("alice", "secret1"));
    const QByteArrayList after = imap.command("CAPABILITY").capabilities();
    for (const QByteArray& name : listed)
        QVERIFY2(after.contains(name), after.join(' ').constData());
    for (const QByteArray& name : hidden)
        QVERIFY2(!after.contains(name) && !before.contains(name), after.join(' ').constData());
}

void TestRigDovecot::imapSslRequiredDemandsStartTlsFromRemoteAddress_data()
{
    // Same rows and columns as the POP3 case: a local address logs on plainly, a remote one must
    // upgrade first.
    sslRequiredDemandsStlsFromRemoteAddress_data();
}

void TestRigDovecot::imapSslRequiredDemandsStartTlsFromRemoteAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, plainLogOn);

    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    dovecot.setSslRequired(true);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    ImapProbe imap;
    QVERIFY2(imap.open(dovecot.imapPort(), false, address), qPrintable(imap.error()));
    const QByteArrayList capabilities = imap.command("CAPABILITY").capabilities();
    QVERIFY(capabilities.contains("STARTTLS"));
    // LOGINDISABLED is listed exactly when the client counts as remote, and logIn() must fail in
    // just that case.
    QCOMPARE(capabilities.contains("LOGINDISABLED"), !plainLogOn);
    QCOMPARE(imap.logIn("alice", "secret1"), plainLogOn);
    if (!plainLogOn) {
        QVERIFY(imap.command("STARTTLS").isOk());
        // The certificate must verify for the address itself.
        QVERIFY2(imap.startTls(), qPrintable(imap.error()));
        QVERIFY2(imap.tlsErrors().isEmpty(), qPrintable(describeSslErrors(imap.tlsErrors())));
        QVERIFY(imap.logIn("alice", "secret1"));
    }
    QVERIFY(imap.command("SELECT INBOX").isOk());
}

void TestRigDovecot::idleReportsNewMailQuickly_data()
{
    QTest::addColumn<bool>("lmtp");
    QTest::newRow("written into the Maildir") << false;
    QTest::newRow("delivered by LMTP") << true;
}

// Both rows run against the shared fixture and each adds a message to carol's mailbox. The
// expected EXISTS number is therefore derived from the count read at SELECT, not fixed.
void TestRigDovecot::idleReportsNewMailQuickly()
{
    QFETCH(bool, lmtp);
    ImapProbe imap;
    QVERIFY2(imap.open(m_dovecot.imapPort(), false), qPrintable(imap.error()));
    QVERIFY(imap.logIn("carol", "idle-pass"));
    const int before = ImapProbe::existsCount(imap.command("SELECT INBOX").untagged);
    QVERIFY(before >= 0);
    // Tagged "i1" so the end of IDLE can be found after DONE. The "+ " continuation confirms the
    // server is idling before any mail is added.
    imap.send("i1 IDLE");
    QVERIFY(imap.line().startsWith("+ "));

    QElapsedTimer timer;
    timer.start();
    // Numbered after the expected sequence number, so the fetched subject can only match this
    // message.
    const QByteArray subject = "Subject: pushed " + QByteArray::number(before + 1);
    // The line with a leading dot shows the transfer's dot-stuffing undone.
    const QByteArray raw = "From: x@example.com\r\n" + subject + "\r\n\r\n.dotted\r\nend\r\n";
    if (lmtp)
        QVERIFY2(m_dovecot.deliverByLmtp("carol", raw), qPrintable(m_dovecot.errorString()));
    else
        QVERIFY(!m_dovecot.writeMessage("carol", raw).isEmpty());
    const QByteArray expected = "* " + QByteArray::number(before + 1) + " EXISTS";
    QByteArray seen;
    // Other untagged lines are skipped. Each read waits only for the time left, so the whole wait
    // stays near 2 s.
    while (seen != expected && timer.elapsed() < 2000)
        seen = imap.line(int(2000 - timer.elapsed()));
    QVERIFY2(seen == expected,
             qPrintable(QStringLiteral("no \"%1\" within 2 s; last line \"%2\"")
                            .arg(QString::fromUtf8(expected), QString::fromUtf8(seen))));
    qInfo("reported after %lld ms", qint64(timer.elapsed()));

    imap.send("DONE");
    // Reads up to the tagged completion of IDLE. An empty read means a timeout and fails at once,
    // rather than looping forever.
    for (QByteArray next = imap.line(); !next.startsWith("i1 "); next = imap.line())
        QVERIFY(!next.isEmpty());
    const ImapProbe::Reply fetch =
        imap.command("FETCH " + QByteArray::number(before + 1) + " (BODY.PEEK[HEADER] BODY[TEXT])");
    QVERIFY(fetch.isOk());
    QVERIFY(fetch.untagged.contains(subject));
    QVERIFY(fetch.untagged.contains(".dotted"));
}

void TestRigDovecot::restartKeepsPortsAndMail_data()
{
    QTest::addColumn<DovecotStop>("how");
    // Killed servers send nothing; a shutdown must say goodbye first.
    QTest::addColumn<bool>("goodbye"); // "* BYE" before the connection ends
    QTest::newRow("killed") << DovecotStop::Kill << false;
    QTest::newRow("shut down") << DovecotStop::Shutdown << true;
}

void TestRigDovecot::restartKeepsPortsAndMail()
{
    QFETCH(DovecotStop, how);
    QFETCH(bool, goodbye);

    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    QVERIFY(dovecot.writeGeneratedMessages("alice", 2));
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    // All four ports are recorded so the restart can be checked for reuse.
    const DovecotPorts before = dovecot.ports();

    ImapProbe idling;
    QVERIFY(idling.open(dovecot.imapPort(), false));
    QVERIFY(idling.logIn("alice", "secret1"));
    QVERIFY(idling.command("SELECT INBOX").isOk());
    idling.send("i1 IDLE");
    QVERIFY(idling.line().startsWith("+ "));

    QVERIFY2(dovecot.restart(how), qPrintable(dovecot.errorString()));
    // Waits up to 1 s for one line. When killed, the line, if any, must not start with "* BYE".
    QCOMPARE(idling.line(1000).startsWith("* BYE"), goodbye);
    // In both rows the old connection must close within 2 s.
    QVERIFY(idling.waitForClose(2000));

    const DovecotPorts after = dovecot.ports();
    QCOMPARE(after.pop3, before.pop3);
    QCOMPARE(after.pop3Tls, before.pop3Tls);
    QCOMPARE(after.imap, before.imap);
    QCOMPARE(after.imapTls, before.imapTls);
    ImapProbe again;
    // Reconnects to the recorded ports rather than asking the fixture again, which proves clients
    // can keep the ports they knew.
    QVERIFY2(again.open(before.imapTls, true), qPrintable(again.error()));
    QVERIFY(again.logIn("alice", "secret1"));
    QCOMPARE(ImapProbe::existsCount(again.command("SELECT INBOX").untagged), 2);
    BareClient pop3;
    QVERIFY(pop3.open(before.pop3, false));
    QVERIFY(pop3.command("USER alice").startsWith("+OK"));
    QVERIFY(pop3.command("PASS secret1").startsWith("+OK"));
    QCOMPARE(statCount(pop3.command("STAT")), 2);
}

// QtTest's main without a GUI application; the clients need only the core event loop.
QTEST_GUILESS_MAIN(TestRigDovecot)
#include "test_rig_dovecot.moc"
