// Sign-in with AUTH against the scripted peer, whole sessions through the
// driver: SCRAM-SHA-256 with a reference server that checks the client's
// proof, OAUTHBEARER and XOAUTH2 chosen from CAPA, and every way such a
// sign-in must end instead of falling back to USER/PASS or sending the
// secret where it should not go. Each script lists every command the
// client may send, in order: one more, or one less, fails the peer.
#include "auth_rig.h"
#include "session_script.h"
#include "support/servers_pop3_peer.h"
#include "support/servers_scram_reference.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

// Both types are registered with the meta-type system so that they can be data columns and be read
// back with QFETCH; without this, sessions_data() would not compile.
Q_DECLARE_METATYPE(Pop3Script)
Q_DECLARE_METATYPE(SignInMethod)

namespace {

// This line comes after the greeting in every row that upgrades with STLS; it is paired with
// greetingText in the tls list.
const QString secured = QStringLiteral("..Secured: TLS 1.3");
const QString token = QStringLiteral("ya29.tok-EN_value~42");
// Matches a whole line made only of base64 characters. It catches a client line sent on its own
// after a server "+", such as SCRAM's client-final message or a long OAUTHBEARER response. It
// needs at least one character, so the empty acknowledging line never matches it.
const QString base64Line = QStringLiteral("^[A-Za-z0-9+/=]+$");

// What follows a sign-in: one message listed, QUIT answered.
Pop3Script& listOneMessage(Pop3Script& script)
{
    // Returns the same script it was given, so a row can chain it. STAT gives one message of 300
    // octets, and the TOP reply's subject "Inside TLS" is what sessions() expects in
    // rig.client.subjects.
    return script.expect("STAT")
        .send(Pop3Reply::stat(1, 300))
        .expect("TOP 1 2")
        .send(Pop3Reply::top(
            Pop3Reply::headers("a@x.org", "Inside TLS", "Mon, 3 Jun 2024 10:00:00 +0000")))
        .expect("QUIT")
        .send(Pop3Reply::ok("bye"))
        .expectClientClose();
}

// The log lines after a sign-in that lists mail: the server's sign-in reply as given, the checking
// line, the reply to QUIT and the closing line.
QStringList listedLog(const QString& signedIn)
{
    return {signedIn, QStringLiteral("..Checking For Mail"), QStringLiteral("+OK bye"), closedLine};
}

// How the scripted server answers a correct client proof: with a true server signature, with a
// signature one bit off, or with +OK and no server-final message at all.
enum class ServerFinal { Honest, WrongSignature, OkWithoutProof };

// AUTH SCRAM-SHA-256 up to the server's answer to the client-final
// message. A client proof that does not match the password is refused
// with "-ERR wrong proof", which no expected log shows.
Pop3Script& scramExchange(Pop3Script& script, ServerFinal final)
{
    // The server is shared so that both answer handlers see one exchange. first() keeps the state
    // that prove() later uses to compute expectedProof and serverSignature.
    auto server = std::make_shared<ReferenceServer>();
    // The client-first message is the third space-separated field of "AUTH SCRAM-SHA-256
    // <base64>". The server-first reply goes back in base64 after "+ ".
    script.answer("^AUTH SCRAM-SHA-256 [A-Za-z0-9+/=]+$", [server](const QString& line) {
        const QByteArray first = QByteArray::fromBase64(line.section(' ', 2).toLatin1());
        return "+ " + server->first(first).toBase64() + "\r\n";
    });
    script.answer(base64Line, [server, final](const QString& line) {
        // Everything before ",p=" is the client-final message without its proof, which prove()
        // needs. The proof itself starts three bytes after proofAt. A proof that is missing or
        // wrong gets "-ERR wrong proof".
        const QByteArray clientFinal = QByteArray::fromBase64(line.toLatin1());
        const qsizetype proofAt = clientFinal.indexOf(",p=");
        server->prove(clientFinal.left(proofAt));
        if (proofAt < 0 || clientFinal.mid(proofAt + 3) != server->expectedProof)
            return Pop3Reply::err("wrong proof");
        if (final == ServerFinal::OkWithoutProof)
            return Pop3Reply::ok("Logged in.");
        // XOR with 0x20 changes one bit of the first byte; for example, 0x41 becomes 0x61. The
        // signature is then wrong but still well formed. The reply is "v=" plus the signature in
        // base64, all base64-encoded once more after "+ ".
        QByteArray signature = QByteArray::fromBase64(server->serverSignature);
        if (final == ServerFinal::WrongSignature)
            signature[0] = char(signature[0] ^ 0x20);
        return "+ " + ("v=" + signature.toBase64()).toBase64() + "\r\n";
    });
    return script;
}

// An error challenge as a SASL continuation: compact JSON in base64 after "+ ". The client is
// expected to log it as challengeLine.
QByteArray challenge()
{
    const QJsonObject json{{"status", "invalid_token"},
                           {"scope", "https://mail.example.org/pop"},
                           {"openid-configuration", "https://id.example.org/.well-known/oc"}};
    return "+ " + QJsonDocument(json).toJson(QJsonDocument::Compact).toBase64() + "\r\n";
}

// The three JSON fields of challenge(), as the client is expected to write them into the log.
const QString challengeLine =
    QStringLiteral("AUTH Logon Error - the server refused the access token: invalid_token; "
                   "scope needed: https://mail.example.org/pop; sign-in details: "
                   "https://id.example.org/.well-known/oc");

// Checks an OAUTHBEARER initial response for user bob: the GS2 header,
// the host and port the client connected to, and the bearer token.
std::function<QByteArray(const QString&)> bearerChecked(const QString& bearer,
                                                        const QByteArray& reply)
{
    // Taking the last space-separated field lets one check serve both "AUTH OAUTHBEARER <b64>" and
    // a bare continuation line. The port value is left unchecked because the peer's port changes
    // from run to run; any mismatch answers "-ERR malformed response", which no expected log
    // shows.
    return [bearer, reply](const QString& line) {
        const QByteArray message = QByteArray::fromBase64(line.section(' ', -1).toLatin1());
        // The literal is split after "\x01" because a hex escape would otherwise take in the
        // following "a" as another hex digit.
        const bool good = message.startsWith("n,a=bob,\x01host=localhost\x01port=") &&
                          message.endsWith("\x01"
                                           "auth=Bearer " +
                                           bearer.toLatin1() + "\x01\x01");
        return good ? reply : Pop3Reply::err("malformed response");
    };
}

// The exact AUTH line that XOAUTH2 sends for bob with the token as its initial response. The
// literal is split for the same hex-escape reason as in bearerChecked.
QString xoauth2Line(const QString& bearer)
{
    return QStringLiteral("AUTH XOAUTH2 ") + QString::fromLatin1(("user=bob\x01"
                                                                  "auth=Bearer " +
                                                                  bearer.toLatin1() + "\x01\x01")
                                                                     .toBase64());
}

} // namespace

class TestAuthSessions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sessions_data();
    void sessions();
};

// The certificate is checked once before any row, so that a bad certificate fails here with its
// own error text.
void TestAuthSessions::initTestCase()
{
    QVERIFY2(testCertificate(TestCertificate::Trusted).isValid(),
             qPrintable(testCertificate(TestCertificate::Trusted).error));
}

void TestAuthSessions::sessions_data()
{
    QTest::addColumn<SignInMethod>("method");
    QTest::addColumn<QString>("secret");
    // When true, the session is planned as a delete run, and STAT is followed by no TOP.
    QTest::addColumn<bool>("deleting"); // a delete run's session
    QTest::addColumn<Pop3Script>("script");
    QTest::addColumn<QStringList>("log"); // after the connect line
    // How every row that upgrades with STLS starts its log, before its own lines.
    const QStringList tls{greetingText, secured};
    // Written when neither TLS nor STLS is available: an AUTH method then sends nothing and closes
    // after CAPA.
    const QString notEncrypted =
        QStringLiteral("AUTH Logon Error - Connection Not Encrypted (No TLS, No STLS): Nothing "
                       "Sent");
    const QString pencil = QStringLiteral("pencil");

    {
        Pop3Script script = upgraded({"SASL PLAIN SCRAM-SHA-256", "USER"});
        // After checking the server-final message, the client sends an empty line, and only then
        // does the server give +OK.
        scramExchange(script, ServerFinal::Honest).expect("").send(Pop3Reply::ok("Logged in."));
        QTest::newRow("SCRAM signs in and lists the mail")
            << SignInMethod::Scram << pencil << false << listOneMessage(script)
            << tls + listedLog(QStringLiteral("+OK Logged in."));
    }
    {
        Pop3Script script = upgraded({"SASL SCRAM-SHA-256"});
        scramExchange(script, ServerFinal::Honest)
            .expect("")
            .send(Pop3Reply::ok("Logged in."))
            .expect("STAT")
            .send(Pop3Reply::stat(0))
            .expect("QUIT")
            .send(Pop3Reply::ok("bye"))
            .expectClientClose();
        // STAT answers 0 here, so the log shows the delete-check line where a check run shows
        // "..Checking For Mail".
        QTest::newRow("SCRAM in a delete run's session")
            << SignInMethod::Scram << pencil << true << script
            << tls + QStringList{"+OK Logged in.", "..Checking For Delete Mail Items On Server",
                                 "+OK bye", closedLine};
    }
    {
        Pop3Script script = upgraded({"SASL SCRAM-SHA-256"});
        // A wrong server signature makes the client cancel with "*"; the server's -ERR then ends
        // the session.
        scramExchange(script, ServerFinal::WrongSignature)
            .expect("*")
            .send(Pop3Reply::err("Authentication aborted"))
            .expectClientClose();
        QTest::newRow("SCRAM server signature wrong: cancelled")
            << SignInMethod::Scram << pencil << false << script
            << tls + QStringList{"AUTH Logon Error - SCRAM-SHA-256 failed: the server's "
                                 "signature is wrong: it has not proved that it knows the "
                                 "password",
                                 closedLine};
    }
    {
        Pop3Script script = upgraded({"SASL SCRAM-SHA-256"});
        // +OK arriving in place of the server-final message ends the session at once. The client
        // sends nothing more, and it also sends no QUIT.
        scramExchange(script, ServerFinal::OkWithoutProof).expectClientClose();
        QTest::newRow("SCRAM +OK before the server proved itself")
            << SignInMethod::Scram << pencil << false << script
            << tls + QStringList{"AUTH Logon Error - Server Accepted Without Proving It Knows "
                                 "The Password: +OK Logged in.",
                                 closedLine};
    }
    // expectMatch is used because the client-first message carries a nonce that differs on each
    // run.
    QTest::newRow("SCRAM -ERR to AUTH")
        << SignInMethod::Scram << pencil << false
        << upgraded({"SASL SCRAM-SHA-256"})
               .expectMatch("^AUTH SCRAM-SHA-256 [A-Za-z0-9+/=]+$")
               .send(Pop3Reply::err("[AUTH] Authentication failed."))
               .expectClientClose()
        << tls + QStringList{"AUTH Logon Error: -ERR [AUTH] Authentication failed.", closedLine};
    // USER is listed, yet a SCRAM account still closes without it. The log names the mechanisms
    // the server did offer.
    QTest::newRow("SCRAM not offered: no USER/PASS either")
        << SignInMethod::Scram << pencil << false
        << upgraded({"USER", "SASL PLAIN LOGIN SCRAM-SHA-1"}).expectClientClose()
        << tls + QStringList{"AUTH Logon Error - Server Does Not Offer SCRAM-SHA-256 (Offered: "
                             "PLAIN LOGIN SCRAM-SHA-1)",
                             closedLine};
    QTest::newRow("CAPA -ERR inside TLS")
        << SignInMethod::Scram << pencil << false
        << Pop3Script()
               .send(Pop3Reply::greeting())
               .expect("CAPA")
               .send(Pop3Reply::multiLine({"STLS", "SASL SCRAM-SHA-256"}))
               .expect("STLS")
               .send(Pop3Reply::ok("Begin TLS"))
               .startTls()
               .expect("CAPA")
               .send(Pop3Reply::err("unknown command"))
               .expectClientClose()
        << tls + QStringList{"AUTH Logon Error - CAPA Refused, Mechanisms Unknown: -ERR unknown "
                             "command",
                             closedLine};
    // Without STLS on a plain link, CAPA is the only command sent, so the secret never travels
    // unencrypted.
    QTest::newRow("SCRAM on a plain link without STLS: nothing but CAPA")
        << SignInMethod::Scram << pencil << false
        << Pop3Script()
               .send(Pop3Reply::greeting())
               .expect("CAPA")
               .send(Pop3Reply::multiLine({"USER", "SASL SCRAM-SHA-256"}))
               .expectClientClose()
        << QStringList{greetingText, notEncrypted, closedLine};
    QTest::newRow("OAuth2 on a plain link whose CAPA is -ERR")
        << SignInMethod::OAuth2 << token << false
        << Pop3Script()
               .send(Pop3Reply::greeting())
               .expect("CAPA")
               .send(Pop3Reply::err("unknown command"))
               .expectClientClose()
        << QStringList{greetingText, notEncrypted, closedLine};
    {
        // With both XOAUTH2 and OAUTHBEARER offered, OAUTHBEARER is the one expected.
        Pop3Script script = upgraded({"SASL XOAUTH2 PLAIN OAUTHBEARER"})
                                .answer("^AUTH OAUTHBEARER [A-Za-z0-9+/=]+$",
                                        bearerChecked(token, Pop3Reply::ok("Logged in.")));
        QTest::newRow("OAUTHBEARER preferred when both are listed")
            << SignInMethod::OAuth2 << token << false << listOneMessage(script)
            << tls + listedLog(QStringLiteral("+OK Logged in."));
    }
    {
        Pop3Script script = upgraded({"SASL PLAIN XOAUTH2"})
                                .expect(xoauth2Line(token))
                                .send(Pop3Reply::ok("Logged in."));
        QTest::newRow("XOAUTH2 when only it is listed")
            << SignInMethod::OAuth2 << token << false << listOneMessage(script)
            << tls + listedLog(QStringLiteral("+OK Logged in."));
    }
    {
        // Too long for the AUTH line: the response follows the server's "+".
        const QString longToken = QString(300, QLatin1Char('T'));
        // A 300-character token makes the response too long for the AUTH line. The client sends
        // "AUTH OAUTHBEARER" alone, waits for the empty "+ " continuation and then sends the
        // base64 line.
        Pop3Script script =
            upgraded({"SASL OAUTHBEARER"})
                .expect("AUTH OAUTHBEARER")
                .send("+ \r\n")
                .answer(base64Line, bearerChecked(longToken, Pop3Reply::ok("Logged in.")));
        QTest::newRow("OAUTHBEARER, long token after the continuation")
            << SignInMethod::OAuth2 << longToken << false << listOneMessage(script)
            << tls + listedLog(QStringLiteral("+OK Logged in."));
    }
    // The client logs the decoded challenge, answers with the fixed line the script expects, and
    // closes after the final -ERR.
    QTest::newRow("OAUTHBEARER error challenge: logged, acknowledged, -ERR")
        << SignInMethod::OAuth2 << token << false
        << upgraded({"SASL OAUTHBEARER XOAUTH2"})
               .answer("^AUTH OAUTHBEARER [A-Za-z0-9+/=]+$", bearerChecked(token, challenge()))
               .expect("AQ==")
               .send(Pop3Reply::err("[AUTH] Authentication failed."))
               .expectClientClose()
        << tls + QStringList{challengeLine, closedLine};
    QTest::newRow("XOAUTH2 error challenge: an empty line acknowledges it")
        << SignInMethod::OAuth2 << token << false
        << upgraded({"SASL XOAUTH2"})
               .expect(xoauth2Line(token))
               .send(challenge())
               .expect("")
               .send(Pop3Reply::err("[AUTH] Authentication failed."))
               .expectClientClose()
        << tls + QStringList{challengeLine, closedLine};
    QTest::newRow("OAuth2 not offered")
        << SignInMethod::OAuth2 << token << false << upgraded({"USER"}).expectClientClose()
        << tls + QStringList{"AUTH Logon Error - Server Does Not Offer OAUTHBEARER Or XOAUTH2 "
                             "(Offered: None)",
                             closedLine};
    {
        // A password account keeps USER/PASS even when SASL mechanisms are offered.
        Pop3Script script = upgraded({"SASL SCRAM-SHA-256 OAUTHBEARER", "USER"})
                                .expect("USER bob")
                                .send(Pop3Reply::ok())
                                .expect("PASS pw")
                                .send(Pop3Reply::ok("logged in"));
        QTest::newRow("password account keeps USER/PASS beside SASL")
            << SignInMethod::Password << QStringLiteral("pw") << false << listOneMessage(script)
            << tls + listedLog(QStringLiteral("+OK logged in"));
    }
}

void TestAuthSessions::sessions()
{
    QFETCH(SignInMethod, method);
    QFETCH(QString, secret);
    QFETCH(bool, deleting);
    QFETCH(Pop3Script, script);
    QFETCH(QStringList, log);
    ScriptedPop3Peer peer;
    peer.addScript(script);
    QVERIFY2(peer.listen(), qPrintable(peer.errorString()));

    // A delete session needs both the plan's purpose and deleteEnabled set, so both follow the
    // row's deleting flag.
    AuthRig rig;
    if (deleting)
        rig.plan.purpose = SessionPlan::Purpose::Delete;
    rig.settings.deleteEnabled = deleting;
    QVERIFY(rig.session(method, QStringLiteral("bob"), secret, QStringLiteral("localhost"),
                        peer.port()));
    // Waits up to 5000 ms for the peer to finish its script. Any extra command or missing command
    // fails the test at this point.
    QVERIFY_PEER_DONE(peer, 5000);
    const QStringList lines = rig.logLines();
    // The connect line always comes first; the row's log holds every line after it.
    QCOMPARE(lines.value(0), QStringLiteral("..Connected-ServerIP: 127.0.0.1"));
    QCOMPARE(lines.mid(1), log);
    // Whether mail was listed is read from the expected log, so rows that end early expect no
    // subjects.
    const bool listed = log.contains(QStringLiteral("..Checking For Mail"));
    QCOMPARE(rig.client.subjects, listed ? QStringList{"Inside TLS"} : QStringList());
    // Each session settles the client exactly once, whether it ends in success or in any failure.
    QCOMPARE(rig.client.settled, 1);
    QCOMPARE(rig.client.quitAnswered, log.contains(QStringLiteral("+OK bye")));
    // The secret itself never shows in the log, nor travels as it is.
    QVERIFY(!lines.join('\n').contains(secret));
    // A password account sends its secret as it is in PASS (for example "PASS pw"), so the check
    // of the sent commands applies only to SCRAM and OAuth2 rows.
    if (method != SignInMethod::Password)
        QVERIFY2(!peer.commands().join('\n').contains(secret), qPrintable(peer.report()));
}

QTEST_GUILESS_MAIN(TestAuthSessions)
#include "test_auth_sessions.moc"
