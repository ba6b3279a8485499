// The Dovecot fixture's configuration file.
#include "support/servers_dovecot.h"
#include "support/servers_dovecot_detail.h"
#include "support/servers_tls_cert.h"

using dovecot_detail::writeFile;

namespace {

// Owner may read and write, group and others may only read, so Dovecot processes running as
// another user, such as the nobody user the configuration names, can still read the files written
// with it.
constexpr QFile::Permissions kReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// One inet_listener block, indented to sit inside a service block, that speaks TLS from the first
// byte; e.g. tlsListener("pop3s", 9950) gives a block with port = 9950 and ssl = yes.
QString tlsListener(const char* name, quint16 port)
{
    return QStringLiteral("  inet_listener %1 {\n    port = %2\n    ssl = yes\n  }\n")
        .arg(QLatin1String(name))
        .arg(port);
}

// The same block without ssl = yes: the port starts plain and can switch by STLS or STARTTLS when
// the configuration has TLS.
QString plainListener(const char* name, quint16 port)
{
    return QStringLiteral("  inet_listener %1 {\n    port = %2\n  }\n")
        .arg(QLatin1String(name))
        .arg(port);
}

} // namespace

// Decides whether TLS and IMAP are served, writes the optional OAuth2 file, then dovecot.conf, all
// in the temporary folder; false with m_error on failure. configText reads m_tlsOff and m_imapOff,
// so they must be settled here first.
bool DovecotFixture::writeConfig()
{
    const TestCertificateFiles& cert = testCertificate(m_certificate);
    // Cleared on every call so that a reason from an earlier start does not outlive changed
    // settings.
    m_tlsOff.clear();
    if (m_plainOnly) {
        m_tlsOff = QStringLiteral("the server was asked to run without TLS");
    } else if (!cert.isValid()) {
        // Only a caller that asked for TLS needs the files; the demo and
        // the benchmarks use the plain port.
        if (m_certificateChosen || m_sslRequired || m_fixedTlsPort) {
            m_error = cert.error;
            return false;
        }
        // Otherwise the certificate's error becomes the reason TLS is off, and the server runs
        // plain.
        m_tlsOff = cert.error;
    }
    m_imapOff = dovecot_detail::serviceInstalled(QStringLiteral("imap"))
                    ? QString()
                    : QStringLiteral("dovecot-imapd is not installed");
    // The list is written as a single "imap_capability = ..." line; a newline would end that
    // setting early and start another line of configuration.
    if (m_imapCapabilities.contains(u'\n')) {
        m_error = QStringLiteral("an IMAP capability list is one line");
        return false;
    }
    // The leading space appends to "plain login apop"; e.g. "scram-sha-256" yields "plain login
    // apop scram-sha-256".
    QString mechanisms = m_extraMechanisms.isEmpty() ? QString() : u' ' + m_extraMechanisms;
    QString oauthPassdb;
    if (!m_oauthIntrospectionUrl.isEmpty()) {
        // Placed before the passwd-file, which cannot check tokens.
        const QString oauthFile = m_dir.filePath(QStringLiteral("oauth2.conf"));
        const QByteArray oauth =
            "introspection_mode = post\nintrospection_url = " + m_oauthIntrospectionUrl.toUtf8() +
            "\nusername_attribute = username\nactive_attribute = active\n"
            "active_value = true\n";
        if (!writeFile(oauthFile, oauth, kReadable)) {
            m_error = QStringLiteral("cannot write the OAuth2 configuration");
            return false;
        }
        mechanisms += QStringLiteral(" xoauth2 oauthbearer");
        // Becomes the %5 text of configText, which is written just before the passwd-file passdb.
        oauthPassdb = QStringLiteral("passdb {\n  driver = oauth2\n  mechanisms = xoauth2 "
                                     "oauthbearer\n  args = %1\n}\n")
                          .arg(oauthFile);
    }
    // Null when m_tlsOff is set, so configText writes "ssl = no" and leaves out the TLS listeners.
    const QString text = configText(m_tlsOff.isEmpty() ? &cert : nullptr, mechanisms, oauthPassdb);
    if (!writeFile(m_dir.filePath(QStringLiteral("dovecot.conf")), text.toUtf8(), kReadable)) {
        m_error = QStringLiteral("cannot write the Dovecot configuration");
        return false;
    }
    return true;
}

// Without TLS when tlsCertificate is null.
QString DovecotFixture::configText(const TestCertificateFiles* tlsCertificate,
                                   const QString& mechanisms, const QString& oauthPassdb) const
{
    const bool tls = tlsCertificate != nullptr;
    const bool imap = m_imapOff.isEmpty();
    // Listed only when installed, since a protocol listed without its program stops Dovecot at
    // start.
    const bool lmtp = dovecot_detail::serviceInstalled(QStringLiteral("lmtp"));
    QString protocols = QStringLiteral("pop3");
    if (imap)
        protocols += QStringLiteral(" imap");
    if (lmtp)
        protocols += QStringLiteral(" lmtp"); // on base_dir/lmtp, a unix socket
    // %1 is the temporary folder, which holds run, state, log, users and home; all three logs go
    // to one file. Dovecot's own %u stays as it is because QString::arg replaces only numbered
    // markers. With ssl required, the server also listens on remoteAddress().
    QString config = QStringLiteral(R"(base_dir = %1/run
state_dir = %1/state
log_path = %1/log/dovecot.log
info_log_path = %1/log/dovecot.log
debug_log_path = %1/log/dovecot.log
listen = %2
protocols = %3
disable_plaintext_auth = no
auth_mechanisms = plain login apop%4
auth_failure_delay = 0
default_internal_user = nobody
default_internal_group = nogroup
default_login_user = nobody
first_valid_uid = 1
mail_location = maildir:~/Maildir
pop3_no_flag_updates = yes
%5passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u %1/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=%1/home/%u
}
service anvil {
  chroot =
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
)")
                         .arg(m_dir.path(),
                              m_sslRequired ? QStringLiteral("127.0.0.1, ") + remoteAddress()
                                            : QStringLiteral("127.0.0.1"),
                              protocols, mechanisms, oauthPassdb);
    // The '<' makes Dovecot read the certificate and key from those paths; "required" refuses
    // log-ons until TLS for clients Dovecot counts as remote.
    if (tls)
        config += QStringLiteral("ssl = %1\nssl_cert = <%2\nssl_key = <%3\n")
                      .arg(m_sslRequired ? QStringLiteral("required") : QStringLiteral("yes"),
                           tlsCertificate->certPath, tlsCertificate->keyPath);
    else
        config += QStringLiteral("ssl = no\n");
    // Uses the ports already in m_ports, so they must be chosen before the configuration is
    // written; the empty chroot keeps the login processes from changing root.
    config += QStringLiteral("service pop3-login {\n  chroot =\n") +
              plainListener("pop3", m_ports.pop3) +
              (tls ? tlsListener("pop3s", m_ports.pop3Tls) : QString()) + QStringLiteral("}\n");
    if (imap)
        config += imapConfigText(tls);
    return config;
}

// The IMAP part of the configuration, appended only when IMAP is served; tls adds the imaps
// listener.
QString DovecotFixture::imapConfigText(bool tls) const
{
    // A client may hold a connection in IDLE beside one that checks, and a
    // test's closed connections may linger until the server notices: the
    // default of 10 a user would refuse log-ons in long tests.
    QString config = QStringLiteral("protocol imap {\n  mail_max_userip_connections = 100\n}\n");
    // IDLE learns of new mail from inotify at once; where inotify is
    // missing or used up, this poll is what a client in IDLE waits for.
    config += QStringLiteral("mailbox_idle_check_interval = 1 secs\n");
    // Empty leaves Dovecot's own capability list untouched.
    if (!m_imapCapabilities.isEmpty())
        config += QStringLiteral("imap_capability = %1\n").arg(m_imapCapabilities);
    config += QStringLiteral("service imap-login {\n  chroot =\n") +
              plainListener("imap", m_ports.imap) +
              (tls ? tlsListener("imaps", m_ports.imapTls) : QString()) + QStringLiteral("}\n");
    return config;
}
