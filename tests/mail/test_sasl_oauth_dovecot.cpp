// XOAUTH2 and OAUTHBEARER against a real Dovecot that checks each token
// with the small authorization server run here: a good token signs in, a
// refused one brings the server's error challenge, which must read as a
// log text and be acknowledged so that the server ends with "-ERR".
#include "mail/sasl_auth.h"
#include "mail/sasl_oauth.h"
#include "support/servers_dovecot.h"
#include "support/servers_oauth.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

// Signs in to a real Dovecot over POP3 with XOAUTH2 and OAUTHBEARER, with AuthClient carrying the
// exchange line by line. initTestCase starts the in-process introspection server, registers the
// tokens it accepts, and points Dovecot at its /introspect URL before starting it. Each row builds
// the initial response, splits it with saslOpening into the AUTH command and possibly a held-back
// response, and then expects either +OK and a working STAT, or an error challenge that is parsed,
// turned into log text and acknowledged until the server sends -ERR. The introspection request
// counter, read before and after each row, shows that Dovecot asked about the token. The metatype
// declaration lets OAuthMechanism be used as a QTest data column.
Q_DECLARE_METATYPE(OAuthMechanism)

namespace {

// Waits through the event loop, so the introspection service in this same
// thread answers Dovecot meanwhile.
class AuthClient
{
public:
    // Connects over loopback and consumes the greeting. It returns false if the connection does
    // not open within 3 s or if the first line is not +OK.
    bool open(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(3000) && line().startsWith("+OK");
    }
    QByteArray line()
    {
        // QSignalSpy::wait spins the event loop, which lets the introspection server in this
        // thread answer Dovecot's HTTP query while the client waits. The loop ends once a whole
        // line is buffered, or after 5 s pass with no readyRead, in which case readLine returns
        // whatever partial text has arrived.
        QSignalSpy arrived(&m_socket, &QIODevice::readyRead);
        while (!m_socket.canReadLine() && arrived.wait(5000)) {
        }
        QByteArray text = m_socket.readLine();
        // Drops the CR LF that ends each POP3 line, so callers compare bare text.
        text.chop(2);
        m_transcript.append("S: " + text);
        return text;
    }
    void send(const QByteArray& text)
    {
        m_transcript.append("C: " + text);
        m_socket.write(text + "\r\n");
    }
    QByteArray transcript() const { return m_transcript.join('\n'); }

private:
    QTcpSocket m_socket;
    QByteArrayList m_transcript;
};

// 300 bytes make the encoded response too long for the AUTH line, which pushes OAUTHBEARER onto
// the continuation path; initTestCase also registers this token as valid for alice.
const QByteArray longToken = QByteArray(300, 'L');

} // namespace

class TestSaslOAuthDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signIn_data();
    void signIn();

private:
    OAuthServer m_introspection;
    DovecotFixture m_dovecot;
};

void TestSaslOAuthDovecot::initTestCase()
{
    QVERIFY(m_introspection.listen());
    m_introspection.addAccessToken("good-token-alice", "alice");
    m_introspection.addAccessToken(longToken, "alice");
    m_dovecot.addUser(QStringLiteral("alice"), QStringLiteral("secret1"));
    m_dovecot.setOAuthIntrospectionUrl(
        m_introspection.url(QStringLiteral("/introspect")).toString());
    QVERIFY(m_dovecot.writeGeneratedMessages(QStringLiteral("alice"), 2));
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
}

void TestSaslOAuthDovecot::signIn_data()
{
    QTest::addColumn<OAuthMechanism>("mechanism");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("XOAUTH2") << OAuthMechanism::XOAuth2 << QByteArray("good-token-alice") << true;
    QTest::newRow("OAUTHBEARER") << OAuthMechanism::OAuthBearer << QByteArray("good-token-alice")
                                 << true;
    // Too long for the AUTH line: sent after the server's "+".
    QTest::newRow("OAUTHBEARER, long token") << OAuthMechanism::OAuthBearer << longToken << true;
    QTest::newRow("XOAUTH2, refused")
        << OAuthMechanism::XOAuth2 << QByteArray("stale-token") << false;
    QTest::newRow("OAUTHBEARER, refused")
        << OAuthMechanism::OAuthBearer << QByteArray("stale-token") << false;
}

void TestSaslOAuthDovecot::signIn()
{
    QFETCH(OAuthMechanism, mechanism);
    QFETCH(QByteArray, token);
    QFETCH(bool, accepted);
    // Snapshot of the introspection count for this row; the check at the end requires it to grow.
    const int asked = m_introspection.requests(QStringLiteral("/introspect"));
    AuthClient client;
    QVERIFY(client.open(m_dovecot.plainPort()));
    const OAuthInitialResponse response =
        oauthInitialResponse(mechanism, QStringLiteral("alice"), QString::fromLatin1(token),
                             QStringLiteral("127.0.0.1"), m_dovecot.plainPort());
    QCOMPARE(response.error, QString());
    const SaslOpening opening = saslOpening(oauthMechanismName(mechanism), response.line);
    // Only the long token should overflow the AUTH line, so a held-back response must appear
    // exactly for that row.
    QCOMPARE(opening.afterContinuation.has_value(), token == longToken);
    client.send(opening.command);
    QByteArray reply = client.line();
    if (opening.afterContinuation) {
        // The server must answer the bare AUTH command with a "+" before the held-back response
        // may be sent.
        QVERIFY2(saslContinuationPayload(reply).has_value(), client.transcript().constData());
        client.send(*opening.afterContinuation);
        reply = client.line();
    }
    if (accepted) {
        QVERIFY2(reply.startsWith("+OK"), client.transcript().constData());
        client.send("STAT");
        // initTestCase wrote two generated messages for alice, so a signed-in STAT must report 2.
        QVERIFY(client.line().startsWith("+OK 2 "));
    } else {
        const auto challenge = saslContinuationPayload(reply);
        QVERIFY2(challenge.has_value(), client.transcript().constData());
        const OAuthErrorChallenge parsed = parseOAuthErrorChallenge(*challenge);
        QVERIFY2(parsed.readable, client.transcript().constData());
        const QString text = describeOAuthError(parsed);
        QVERIFY(text.startsWith(QStringLiteral("the server refused the access token: ")));
        // The log text may quote the server's error but must never echo the access token.
        QVERIFY(!text.contains(QString::fromLatin1(token)));
        qInfo().noquote() << "log text:" << text;
        // The error challenge is still an open SASL step; only after this acknowledgement does the
        // server close the exchange with -ERR.
        client.send(oauthErrorAcknowledgement(mechanism));
        QVERIFY2(client.line().startsWith("-ERR"), client.transcript().constData());
    }
    QVERIFY(m_introspection.requests(QStringLiteral("/introspect")) >
            asked); // the token itself was checked
    client.send("QUIT");
    qInfo().noquote() << "transcript:\n" + QString::fromUtf8(client.transcript());
}

QTEST_GUILESS_MAIN(TestSaslOAuthDovecot)
#include "test_sasl_oauth_dovecot.moc"
