// Log-on and sign-in against a scripted IMAP server: STARTTLS as the
// connection's security says (and the capabilities asked again inside TLS),
// LOGIN only where the password may go, quoted or as a literal, and
// AUTHENTICATE with SCRAM-SHA-256 (checked by a reference server) or an
// OAuth2 token, never falling back to LOGIN.
#include "imap_session_rig.h"
#include "support/servers_scram_reference.h"

#include <QJsonDocument>
#include <QJsonObject>

// Registered so TransportSecurity can be a QTest data column.
Q_DECLARE_METATYPE(TransportSecurity)

class TestImapSignIn : public QObject
{
    Q_OBJECT
private slots:
    void logOn_data();
    void logOn();
    void scram_data();
    void scram();
    void oauthTokenRefused();
};

namespace {

// A greeting that offers STARTTLS, shared by rows that start on an unencrypted connection.
const QString plainGreeting = QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 STARTTLS] ready");

} // namespace

// Rows give the security setting, whether the link is already encrypted, the password, and the
// script. In the script, "S:" lines are fed in, "C:" lines are expected from the client, and "TLS"
// marks the handshake. Each row also gives the last report and the session's ends; an empty ends
// list means the session goes on.
void TestImapSignIn::logOn_data()
{
    QTest::addColumn<TransportSecurity>("security");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QStringList>("transcript");
    QTest::addColumn<SessionReport>("lastReport");
    QTest::addColumn<QList<SessionEnd>>("ends");

    const QList<SessionEnd> goesOn;
    const SessionReport loggedInReply = reply("A1 OK Logged in");
    // With no TLS requested on a plain link, the greeting alone is enough to give up, and no
    // command is sent.
    QTest::newRow("plain, no TLS asked: the password is not sent")
        << TransportSecurity::None << false << "pw" << QStringList{plainGreeting}
        << noted(SessionNote::LoginNeedsTls) << QList<SessionEnd>{SessionEnd::SignInAbandoned};
    // The greeting lists no capabilities, so they are asked for first. STARTTLS is still absent,
    // so sign-in is abandoned.
    QTest::newRow("plain, STARTTLS not offered: the password is not sent")
        << TransportSecurity::Automatic << false << "pw"
        << QStringList{"S: * OK ready", "C: A1 CAPABILITY", "S: * CAPABILITY IMAP4rev1",
                       "S: A1 OK done"}
        << noted(SessionNote::LoginNeedsTls) << QList<SessionEnd>{SessionEnd::SignInAbandoned};
    // The greeting lacks STARTTLS, so the session ends at once, without asking CAPABILITY.
    QTest::newRow("STARTTLS required but missing")
        << TransportSecurity::StartTls << false << "pw"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready"}
        << noted(SessionNote::StartTlsNotOffered) << QList<SessionEnd>{SessionEnd::TlsRefused};
    // A BAD answer to STARTTLS is kept in the report, with its text, as the reason TLS was
    // refused.
    QTest::newRow("STARTTLS refused")
        << TransportSecurity::Automatic << false << "pw"
        << QStringList{plainGreeting, "C: A1 STARTTLS", "S: A1 BAD not now"}
        << noted(SessionNote::StartTlsRefused, "A1 BAD not now")
        << QList<SessionEnd>{SessionEnd::TlsRefused};
    // Bytes behind the OK came before TLS: anyone on the way may have put them there.
    QTest::newRow("STARTTLS answered with more behind it")
        << TransportSecurity::Automatic << false << "pw"
        << QStringList{plainGreeting, "C: A1 STARTTLS",
                       "S: A1 OK Begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN"}
        << reply("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready")
        << QList<SessionEnd>{SessionEnd::BrokenReply};
    // What the server listed before TLS counts for nothing after it.
    QTest::newRow("STARTTLS, then the capabilities again")
        << TransportSecurity::Automatic << false << "pw"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] ready",
                       "C: A1 STARTTLS",
                       "S: A1 OK Begin TLS negotiation now",
                       "TLS",
                       "C: A2 CAPABILITY",
                       "S: * CAPABILITY IMAP4rev1 LOGINDISABLED",
                       "S: A2 OK done"}
        << noted(SessionNote::LoginDisabled) << QList<SessionEnd>{SessionEnd::SignInAbandoned};
    // The link is encrypted, but LOGINDISABLED forbids LOGIN. AUTH=PLAIN is offered, yet the
    // password still goes unsent.
    QTest::newRow("LOGINDISABLED")
        << TransportSecurity::Automatic << true << "pw"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] ready"}
        << noted(SessionNote::LoginDisabled) << QList<SessionEnd>{SessionEnd::SignInAbandoned};
    // Both '"' and '\' get a backslash inside the quoted string. After OK the client asks for
    // capabilities again as A2.
    QTest::newRow("quotes and backslashes escaped")
        << TransportSecurity::Automatic << true << "p\"w\\x"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready",
                       "C: A1 LOGIN \"bob\" \"p\\\"w\\\\x\"", "S: A1 OK Logged in",
                       "C: A2 CAPABILITY"}
        << loggedInReply << goesOn;
    // The password is 9 bytes in UTF-8, hence {9}. The client holds the literal until the server's
    // "+" arrives.
    QTest::newRow("non-ASCII password: a literal sent after the server's +")
        << TransportSecurity::Automatic << true << "pässwort"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready",
                       "C: A1 LOGIN \"bob\" {9}",
                       "S: + Ready for literal data",
                       "C: pässwort",
                       "S: A1 OK Logged in",
                       "C: A2 CAPABILITY"}
        << loggedInReply << goesOn;
    // LITERAL+ lets the client send {9+} and the password at once, without waiting for "+".
    QTest::newRow("non-ASCII password with LITERAL+: no wait")
        << TransportSecurity::Automatic << true << "pässwort"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1 LITERAL+] ready", "C: A1 LOGIN \"bob\" {9+}",
                       "C: pässwort", "S: A1 OK Logged in", "C: A2 CAPABILITY"}
        << loggedInReply << goesOn;
    // The password holds CR LF followed by text shaped like another command. Nothing at all is
    // sent, so that text never reaches the server.
    QTest::newRow("a line break in the password: nothing sent")
        << TransportSecurity::Automatic << true << "pw\r\nA9 DELETE INBOX"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready"}
        << noted(SessionNote::SecretUnsendable) << QList<SessionEnd>{SessionEnd::SignInAbandoned};
    // A tagged NO is logged with its full text, and the session ends with ErrorReplyLogged.
    QTest::newRow("LOGIN refused")
        << TransportSecurity::Automatic << true << "pw"
        << QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LOGIN \"bob\" \"pw\"",
                       "S: A1 NO [AUTHENTICATIONFAILED] Authentication failed."}
        << noted(SessionNote::PasswordRefused,
                 "A1 NO [AUTHENTICATIONFAILED] Authentication failed.")
        << QList<SessionEnd>{SessionEnd::ErrorReplyLogged};
    // PREAUTH means the session is already authenticated, so LOGIN is skipped and INBOX is
    // examined straight away.
    QTest::newRow("PREAUTH: no sign-in")
        << TransportSecurity::Automatic << true << "pw"
        << QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1] welcome back",
                       "C: A1 EXAMINE \"INBOX\""}
        << reply("* PREAUTH [CAPABILITY IMAP4rev1] welcome back") << goesOn;
    // STARTTLS is only possible before authentication, so a plain-text PREAUTH is treated as
    // STARTTLS not offered.
    QTest::newRow("PREAUTH in plain text where STARTTLS is required")
        << TransportSecurity::StartTls << false << "pw"
        << QStringList{"S: * PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome back"}
        << noted(SessionNote::StartTlsNotOffered) << QList<SessionEnd>{SessionEnd::TlsRefused};
}

void TestImapSignIn::logOn()
{
    QFETCH(TransportSecurity, security);
    QFETCH(bool, encrypted);
    QFETCH(QString, secret);
    QFETCH(QStringList, transcript);
    QFETCH(SessionReport, lastReport);
    QFETCH(QList<SessionEnd>, ends);
    SessionPlan plan;
    plan.connection.security = security;
    plan.secret = secret;
    // The rig is built from the plan; encrypted must be set before play so the greeting is judged
    // on the right kind of link.
    ImapConversation c(plan);
    c.host.encrypted = encrypted;
    c.play(transcript);
    // An empty mismatch means the client sent exactly the "C:" lines, in order.
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.reports.last(), lastReport);
    QCOMPARE(c.host.ends, ends);
}

// Controls how the scripted server ends the SCRAM exchange after the client's proof.
enum class ServerFinal { Honest, WrongSignature, OkWithoutProof };
Q_DECLARE_METATYPE(ServerFinal)

void TestImapSignIn::scram_data()
{
    QTest::addColumn<bool>("initialResponse");
    QTest::addColumn<ServerFinal>("final");
    QTest::addColumn<QList<SessionEnd>>("ends");
    QTest::addColumn<SessionNote>("lastNote");
    QTest::newRow("SASL-IR, honest server")
        << true << ServerFinal::Honest << QList<SessionEnd>{} << SessionNote::ServerReply;
    QTest::newRow("no SASL-IR, honest server")
        << false << ServerFinal::Honest << QList<SessionEnd>{} << SessionNote::ServerReply;
    QTest::newRow("wrong server signature")
        << true << ServerFinal::WrongSignature << QList<SessionEnd>{SessionEnd::SignInAbandoned}
        << SessionNote::AuthFailed;
    QTest::newRow("OK without the server's proof")
        << true << ServerFinal::OkWithoutProof << QList<SessionEnd>{SessionEnd::SignInAbandoned}
        << SessionNote::ScramUnverified;
}

// The reference server's side is computed from what the client sends, so
// this exchange is played step by step rather than from a fixed transcript.
void TestImapSignIn::scram()
{
    QFETCH(bool, initialResponse);
    QFETCH(ServerFinal, final);
    QFETCH(QList<SessionEnd>, ends);
    QFETCH(SessionNote, lastNote);
    SessionPlan plan;
    plan.signInMethod = SignInMethod::Scram;
    plan.mailbox.userName = QStringLiteral("user");
    plan.secret = QStringLiteral("pencil");
    ImapConversation c(plan);
    // SASL-IR decides whether client-first rides on the AUTHENTICATE line or waits for an empty
    // "+".
    const QByteArray saslIr = initialResponse ? " SASL-IR" : "";
    c.session.dataArrival("* OK [CAPABILITY IMAP4rev1" + saslIr +
                          " AUTH=SCRAM-SHA-256 AUTH=PLAIN] ready\r\n");
    QCOMPARE(c.host.sent.size(), 1);
    QByteArray clientFirst;
    if (initialResponse) {
        QVERIFY(c.host.sent[0].startsWith("A1 AUTHENTICATE SCRAM-SHA-256 "));
        // The prefix "A1 AUTHENTICATE SCRAM-SHA-256 " is 30 bytes, so mid(30) leaves the base64 of
        // client-first.
        clientFirst = QByteArray::fromBase64(c.host.sent[0].mid(30));
    } else {
        QCOMPARE(c.host.sent[0], QByteArray("A1 AUTHENTICATE SCRAM-SHA-256"));
        c.session.dataArrival("+ \r\n");
        QCOMPARE(c.host.sent.size(), 2);
        clientFirst = QByteArray::fromBase64(c.host.sent[1]);
    }
    // "n,," is a GS2 header with no channel binding and no authorization identity; the user name
    // and nonce follow.
    QVERIFY(clientFirst.startsWith("n,,n=user,r="));
    ReferenceServer server;
    // The reference server builds server-first from the client's actual nonce, which is why the
    // exchange cannot be a fixed transcript.
    c.session.dataArrival("+ " + server.first(clientFirst).toBase64() + "\r\n");
    const QByteArray clientFinal = QByteArray::fromBase64(c.host.sent.last());
    const qsizetype proofAt = clientFinal.indexOf(",p=");
    // The client's proof is computed over everything before ",p=", so the reference server takes
    // exactly that part to derive its expected proof.
    server.prove(clientFinal.left(proofAt));
    QCOMPARE(clientFinal.mid(proofAt + 3), server.expectedProof);
    const qsizetype sentBefore = c.host.sent.size();
    if (final == ServerFinal::OkWithoutProof) {
        c.session.dataArrival("A1 OK Logged in\r\n");
    } else {
        QByteArray signature = QByteArray::fromBase64(server.serverSignature);
        // Flipping one bit in the first byte gives a signature of the right length but the wrong
        // value.
        if (final == ServerFinal::WrongSignature)
            signature[0] = char(signature[0] ^ 0x20);
        // The server-final message "v=<base64 signature>" is base64-encoded again, because it is
        // carried in a continuation.
        c.session.dataArrival("+ " + ("v=" + signature.toBase64()).toBase64() + "\r\n");
        // An honest server's proof is answered by an empty line, a false one by "*".
        QCOMPARE(c.host.sent.value(sentBefore),
                 QByteArray(final == ServerFinal::Honest ? "" : "*"));
        // After "*" cancels the exchange, the server's BAD closes it.
        c.session.dataArrival(final == ServerFinal::Honest ? "A1 OK Logged in\r\n"
                                                           : "A1 BAD exchange cancelled\r\n");
    }
    QCOMPARE(c.host.ends, ends);
    QCOMPARE(c.host.reports.last().note, lastNote);
    // After a verified sign-in, the next command asks for capabilities again as A2.
    if (ends.isEmpty())
        QCOMPARE(c.host.sent.last(), QByteArray("A2 CAPABILITY"));
    // SCRAM failures never mark the token as refused; only the OAuth2 path is expected to set
    // that.
    QVERIFY(!c.session.tokenRefused());
}

void TestImapSignIn::oauthTokenRefused()
{
    SessionPlan plan;
    plan.signInMethod = SignInMethod::OAuth2;
    plan.secret = QStringLiteral("ya29.tok-EN_value~42");
    ImapConversation c(plan);
    // The expected OAUTHBEARER initial response: a GS2 header with an authorization identity, then
    // fields separated by 0x01, ending with two 0x01 bytes.
    const QByteArray response = QByteArray("n,a=bob,\x01"
                                           "auth=Bearer ya29.tok-EN_value~42\x01\x01")
                                    .toBase64();
    // The server's error challenge is base64 of compact JSON. Its status must reach the report's
    // detail.
    const QJsonObject json{{"status", "invalid_token"}, {"scope", "https://mail.example.org/"}};
    const QByteArray challenge = QJsonDocument(json).toJson(QJsonDocument::Compact).toBase64();
    // Both XOAUTH2 and OAUTHBEARER are offered, and the client must choose OAUTHBEARER. SASL-IR
    // lets the response go on the command line.
    c.play({"S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2 AUTH=OAUTHBEARER] ready",
            "C: A1 AUTHENTICATE OAUTHBEARER " + QString::fromLatin1(response),
            "S: + " + QString::fromLatin1(challenge),
            // The acknowledgement (a lone 0x01) lets the server end the exchange.
            "C: AQ==", "S: A1 NO [AUTHENTICATIONFAILED] Authentication failed"});
    QCOMPARE(c.mismatch, QString());
    // A NO after the acknowledgement is reported as AuthFailed and sign-in is abandoned, with no
    // fall back to LOGIN.
    QCOMPARE(c.host.reports.last().note, SessionNote::AuthFailed);
    QVERIFY(c.host.reports.last().detail.contains(QLatin1String("invalid_token")));
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::SignInAbandoned});
    // The run renews the token and visits the account again.
    QVERIFY(c.session.tokenRefused());
}

QTEST_GUILESS_MAIN(TestImapSignIn)
#include "test_sign_in.moc"
