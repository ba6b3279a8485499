#pragma once

#include "support/servers_tls_cert.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// The listening ports of one server; 0 for a port it does not serve.
struct DovecotPorts
{
    quint16 pop3 = 0;
    quint16 pop3Tls = 0;
    quint16 imap = 0;
    quint16 imapTls = 0;
};

// How stop() and restart() end the server: Kill ends every process at once
// (connections just close), Shutdown lets Dovecot end its sessions itself
// (IMAP clients get "* BYE" first).
enum class DovecotStop { Kill, Shutdown };

// From, Subject and Date of generated message i (1-based), as written in
// its headers; tests compare the client's list against these.
struct GeneratedMail
{
    QString from;
    QString subject;
    QString date;
    static GeneratedMail number(int i);
};

// A private Dovecot POP3 and IMAP server on 127.0.0.1, configured and run
// from a temporary folder: for each protocol one plain and one TLS port
// (TLS from the first byte), passwd-file users with plain passwords shared
// by both (APOP, and SCRAM-SHA-256 or OAUTHBEARER when asked for, work on
// either), Maildir mailboxes written by the test. The TLS ports, STLS and
// STARTTLS present the Trusted test certificate (signed by the test CA
// that ctest installs into the system trust store). Without the test CA's
// files the server runs without TLS, so programs that only need the plain
// ports work anywhere; without dovecot-imapd it serves POP3 alone.
//
//   DovecotFixture dovecot;
//   dovecot.addUser("alice", "secret1");
//   dovecot.writeGeneratedMessages("alice", 3);
//   QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
//
// Messages may be written or removed at any time: POP3 reads the Maildir
// again at each log-on, and an IMAP session in IDLE reports a written
// message ("* n EXISTS") within about half a second (inotify, with a
// one-second poll behind it where inotify is missing).
//
// start() chooses fresh free ports each time; restart() keeps them, for a
// client that must find its server again at the same address.
class DovecotFixture
{
public:
    DovecotFixture();
    ~DovecotFixture();
    DovecotFixture(const DovecotFixture&) = delete;
    DovecotFixture& operator=(const DovecotFixture&) = delete;

    // Empty when Dovecot is not installed.
    static QString dovecotBinary();

    // Before start(); a later call takes effect at the next start().
    void addUser(const QString& name, const QString& password);

    // Before start(): serve POP3 over TLS on this port instead of a free
    // one, e.g. 995, the port on which the client speaks TLS (needs root).
    void setTlsPort(quint16 port) { m_fixedTlsPort = port; }
    // Before start(): the certificate the TLS port and STLS present.
    void setCertificate(TestCertificate which)
    {
        m_certificate = which;
        m_certificateChosen = true;
    }
    // Before start(): "ssl = required", and the plain ports also listen on
    // remoteAddress(). Dovecot counts a client whose address equals the
    // server's as secure; one that connects to remoteAddress() arrives
    // from 127.0.0.1 and so is remote: CAPA lists STLS and log-ons are
    // refused until STLS (IMAP: LOGINDISABLED until STARTTLS). On
    // 127.0.0.1 everything works as without TLS.
    void setSslRequired(bool required) { m_sslRequired = required; }
    // Before start(): no TLS at all, whatever certificates lie about. The
    // demo runs on machines whose trust store lacks the test CA; a server
    // offering STLS there would fail every session.
    void setPlainOnly() { m_plainOnly = true; }
    // Before start(): sign-in mechanisms offered beside plain, login and
    // apop, e.g. "scram-sha-256" (it works from the plain passwd-file
    // entries).
    void setExtraMechanisms(const QString& names) { m_extraMechanisms = names; }
    // Before start(): XOAUTH2 and OAUTHBEARER, each token checked by a POST
    // of "token=..." to this URL, which answers with JSON
    // {"active": true, "username": "..."} for a good one.
    void setOAuthIntrospectionUrl(const QString& url) { m_oauthIntrospectionUrl = url; }
    // Before start(): the IMAP CAPABILITY list, before and after log-on, in
    // place of Dovecot's own (which has IDLE, UIDPLUS, MOVE and more), e.g.
    // "IMAP4rev1 IDLE" for a server without UIDPLUS; a leading '+' adds to
    // Dovecot's list instead. Only the list changes: the commands still
    // work, as on a server that does not advertise what it can. AUTH=
    // entries and STARTTLS are added before log-on as usual.
    void setImapCapabilities(const QString& capabilities) { m_imapCapabilities = capabilities; }
    static QString remoteAddress() { return QStringLiteral("127.0.0.2"); }

    // On fresh free ports; waits until the plain POP3 port greets with "+OK"
    // and the plain IMAP port with "* OK". False with errorString() (and
    // the server's log) on failure.
    bool start();
    // Stops the server (if it runs) and starts it again on the ports of the
    // last start, with the same users, settings and mailboxes. Before any
    // start it is start().
    bool restart(DovecotStop how = DovecotStop::Kill);
    void stop(DovecotStop how = DovecotStop::Kill);
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // POP3.
    quint16 plainPort() const { return m_ports.pop3; }
    // 0 when the server runs without TLS (the test CA's files are missing).
    quint16 tlsPort() const;
    // 0 when dovecot-imapd is not installed.
    quint16 imapPort() const;
    // 0 without IMAP or without TLS.
    quint16 imapTlsPort() const;
    DovecotPorts ports() const { return m_ports; }
    // The test CA; clients with the default configuration already trust it.
    static QSslCertificate caCertificate();
    QString logText() const;

    QString maildirPath(const QString& user) const;
    // A whole message; LF or CR LF line ends (stored with LF, as Dovecot
    // keeps them). Returns the file's path.
    QString writeMessage(const QString& user, const QByteArray& raw);
    QString writeMessage(const QString& user, const QList<QByteArray>& headerLines,
                         const QByteArray& body);
    // Messages first .. first + count - 1, each GeneratedMail::number(i) with
    // a short body; they are listed by the server in that order.
    bool writeGeneratedMessages(const QString& user, int count, int first = 1);
    QStringList messageFiles(const QString& user) const;
    void removeAllMessages(const QString& user);

    // While the server runs: delivers a whole message (LF or CR LF line
    // ends) to the user's INBOX as a mail server would, through Dovecot's
    // LMTP service on lmtpSocketPath(). False with errorString() when the
    // server refuses it or dovecot-lmtpd is not installed.
    bool deliverByLmtp(const QString& user, const QByteArray& raw);
    QString lmtpSocketPath() const;

private:
    enum class PortChoice { Fresh, Same };

    bool launch(PortChoice choice);
    bool prepareFolders();
    bool writeConfig();
    QString configText(const TestCertificateFiles* tlsCertificate, const QString& mechanisms,
                       const QString& oauthPassdb) const;
    QString imapConfigText(bool tls) const;
    bool waitForGreeting(int timeoutMs);
    QString deliver(const QString& user, const QByteArray& lfText);

    QTemporaryDir m_dir;
    QList<QPair<QString, QString>> m_users;
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    DovecotPorts m_ports;
    quint16 m_fixedTlsPort = 0;
    TestCertificate m_certificate = TestCertificate::Trusted;
    bool m_certificateChosen = false;
    bool m_sslRequired = false;
    bool m_plainOnly = false;
    QString m_extraMechanisms;
    QString m_oauthIntrospectionUrl;
    QString m_imapCapabilities;
    QString m_tlsOff;  // why the server runs without TLS; empty when it serves TLS
    QString m_imapOff; // why it serves no IMAP; empty when it does
    int m_serial = 0;
    QString m_error;
};
