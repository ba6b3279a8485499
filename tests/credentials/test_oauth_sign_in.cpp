// The authorization code sign-in against the local authorization server:
// the test's "browser" follows the authorization address with redirects,
// so the code comes back through the real loopback listener. PKCE, the
// state check, the time-out and refusals each end the sign-in with a clear
// error and no tokens.
#include "credentials/oauth_sign_in.h"
#include "support/servers_oauth.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

namespace {

// Each kind decides what TestBrowser::open does with the authorization address; signIn_data pairs
// every kind with the error, or the success, it expects.
enum class Browser {
    Follows,        // opens the page; the provider sends it back
    AsksForIcon,    // asks the listener for an icon, then follows
    SwapsChallenge, // something on the way replaces the PKCE challenge
    UserRefuses,    // the provider sends the browser back with access_denied
    NeverReturns,   // the user closes the browser
    ForgerFirst,    // another local process answers the listener first, then the browser
};

// Receives the authorization address through the callback that signInWithBrowser is given, and
// fetches addresses with its own QNetworkAccessManager without waiting, so the replies make
// progress only while an event loop runs.
class TestBrowser
{
public:
    explicit TestBrowser(Browser kind) : m_kind(kind) {}
    // Counts the call and keeps the address before any kind is looked at, so NeverReturns still
    // counts as opened. Kinds that get past the branches fall through to follow(target), the
    // untouched address unless SwapsChallenge or UserRefuses rewrote it.
    void open(const QUrl& url)
    {
        ++m_opened;
        m_url = url;
        QUrl target = url;
        QUrlQuery query(url);
        if (m_kind == Browser::NeverReturns)
            return;
        if (m_kind == Browser::AsksForIcon) {
            // redirect_uri is the sign-in's loopback listener. The icon request goes there first
            // and is not waited for; then the browser follows just as Follows does.
            QUrl icon(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            icon.setPath(QStringLiteral("/favicon.ico"));
            QNetworkReply* reply = m_network.get(QNetworkRequest(icon));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        }
        if (m_kind == Browser::SwapsChallenge) {
            // The new challenge comes from a fresh pair whose verifier the sign-in never has, so
            // the code exchange is refused with invalid_grant.
            query.removeAllQueryItems(QStringLiteral("code_challenge"));
            query.addQueryItem(QStringLiteral("code_challenge"),
                               QString::fromLatin1(makePkcePair().challenge));
            target.setQuery(query);
        } else if (m_kind == Browser::UserRefuses) {
            // Skips the provider and goes straight to the listener with an error, copying the
            // sign-in's own state so that the refusal, not a state mismatch, is what ends the
            // sign-in.
            target = QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            target.setQuery(
                QStringLiteral("error=access_denied&error_description=Not%20now&state=") +
                query.queryItemValue(QStringLiteral("state")));
        }
        // Sends a code and then a refusal, both with the state "guessed", each request started
        // only after the one before it finished, and follows the real address last. The row
        // expects a sign-in that still succeeds, so neither of the first two answers may end it.
        if (m_kind == Browser::ForgerFirst) {
            // Forged answers with the attacker's code and a state of its
            // choice, one a refusal; the real browser follows once they are in.
            QUrl forged(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            forged.setQuery(QStringLiteral("code=attackers-code&state=guessed"));
            QUrl refusal = forged;
            refusal.setQuery(QStringLiteral("error=access_denied&state=guessed"));
            QNetworkReply* first = m_network.get(QNetworkRequest(forged));
            QObject::connect(first, &QNetworkReply::finished, first,
                             [this, first, refusal, target] {
                                 first->deleteLater();
                                 QNetworkReply* second = m_network.get(QNetworkRequest(refusal));
                                 QObject::connect(second, &QNetworkReply::finished, second,
                                                  [this, second, target] {
                                                      second->deleteLater();
                                                      follow(target);
                                                  });
                             });
            return;
        }
        follow(target);
    }
    // The reply deletes itself once finished, and nothing reads its body.
    void follow(const QUrl& target)
    {
        QNetworkReply* reply = m_network.get(QNetworkRequest(target));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }
    int opened() const { return m_opened; }
    // The address as the sign-in gave it, before any rewrite, so the test reads what was really
    // asked for.
    QUrl url() const { return m_url; }

private:
    Browser m_kind;
    QNetworkAccessManager m_network;
    QUrl m_url;
    int m_opened = 0;
};

} // namespace

Q_DECLARE_METATYPE(Browser)

class TestOAuthSignIn : public QObject
{
    Q_OBJECT
private slots:
    void pkce();
    void endpoints_data();
    void endpoints();
    void signIn_data();
    void signIn();
    void hostileTokenAnswer_data();
    void hostileTokenAnswer();
};

// After the fixed example, checks a generated pair: a verifier of 43 URL-safe base64 letters, a
// challenge derived from that verifier, and a verifier that changes from one call to the next.
void TestOAuthSignIn::pkce()
{
    // The example of RFC 7636, appendix B.
    QCOMPARE(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const PkcePair first = makePkcePair();
    const PkcePair second = makePkcePair();
    QCOMPARE(first.verifier.size(), 43);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$"))
                .match(QString::fromLatin1(first.verifier))
                .hasMatch());
    QCOMPARE(first.challenge, pkceChallenge(first.verifier));
    QVERIFY(first.verifier != second.verifier);
}

// Over https any host passes. Plain http passes only to the literal loopback addresses, so even
// the name localhost is refused, as are other schemes and an address without a host.
void TestOAuthSignIn::endpoints_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://login.example.com/token" << true;
    QTest::newRow("http, IPv4 loopback") << "http://127.0.0.1:8080/token" << true;
    QTest::newRow("http, IPv6 loopback") << "http://[::1]:8080/token" << true;
    QTest::newRow("http elsewhere") << "http://login.example.com/token" << false;
    QTest::newRow("http, a name for this machine") << "http://localhost/token" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/token" << false;
    QTest::newRow("no host") << "https:///token" << false;
}

void TestOAuthSignIn::endpoints()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // An empty problem text means the endpoint is allowed.
    QCOMPARE(oauthEndpointProblem(QUrl(url)).isEmpty(), allowed);
}

// A null stateOverride leaves the server's normal state, and a null clientId keeps the server's
// client id; only the blank " " of the last row replaces it.
void TestOAuthSignIn::signIn_data()
{
    QTest::addColumn<Browser>("browser");
    QTest::addColumn<QString>("stateOverride");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("error"); // empty: signed in
    QTest::newRow("signed in") << Browser::Follows << QString() << QString() << QString();
    QTest::newRow("icon asked first")
        << Browser::AsksForIcon << QString() << QString() << QString();
    QTest::newRow("PKCE mismatch")
        << Browser::SwapsChallenge << QString() << QString()
        << "the provider refused the code: invalid_grant: code_verifier does not match";
    // An answer without this sign-in's state is ignored: the sign-in waits
    // on for the real one, here until its time-out.
    QTest::newRow("wrong state") << Browser::Follows << "forged-state" << QString()
                                 << "no answer came back from the browser";
    // The forged answers reach the listener before the browser does, yet the sign-in still
    // succeeds with the real code.
    QTest::newRow("forged answers first")
        << Browser::ForgerFirst << QString() << QString() << QString();
    QTest::newRow("user refuses") << Browser::UserRefuses << QString() << QString()
                                  << "the provider refused the sign-in: access_denied";
    QTest::newRow("never comes back") << Browser::NeverReturns << QString() << QString()
                                      << "no answer came back from the browser";
    // A blank client id ends the sign-in before the browser is opened at all.
    QTest::newRow("no client id") << Browser::Follows << QString() << " "
                                  << "no client id";
}

// The 1500 ms time-out is what ends the wrong-state and never-returns rows, so it keeps those rows
// short.
void TestOAuthSignIn::signIn()
{
    QFETCH(Browser, browser);
    QFETCH(QString, stateOverride);
    QFETCH(QString, clientId);
    QFETCH(QString, error);
    OAuthServer server;
    QVERIFY(server.listen());
    server.setStateOverride(stateOverride);
    OAuthClient client = server.client(QStringLiteral("mail offline"));
    if (!clientId.isNull())
        client.clientId = clientId;
    TestBrowser testBrowser(browser);

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const OAuthSignInResult result = signInWithBrowser(
        client, [&](const QUrl& url) { testBrowser.open(url); }, 1500);

    // An empty expected error is contained in any text, so for success rows the check on ok below
    // carries the weight.
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(result.ok, error.isEmpty());
    if (!result.ok) {
        QCOMPARE(result.tokens, OAuthTokens());
        // Every failure row except the client-id one reaches the browser once. Only that row sets
        // clientId, so a non-null clientId means no opens.
        QCOMPARE(testBrowser.opened(), clientId.isNull() ? 1 : 0);
        return;
    }
    const QUrlQuery asked(testBrowser.url());
    QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    QCOMPARE(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
             QStringLiteral("mail offline"));
    QVERIFY(result.tokens.refreshToken.startsWith(QStringLiteral("refresh-")));
    QVERIFY(result.tokens.accessToken.startsWith(QStringLiteral("access-")));
    QVERIFY(server.isActive(result.tokens.accessToken.toLatin1()));
    QCOMPARE(result.tokens.accessExpiry.timeSpec(), Qt::UTC);
    // The expiry must be an hour from when the answer came. With before at 12:00:00 and this check
    // at 12:00:02, it must lie between 13:00:00 and 13:00:02.
    QVERIFY(result.tokens.accessExpiry >= before.addSecs(3600));
    QVERIFY(result.tokens.accessExpiry <= QDateTime::currentDateTimeUtc().addSecs(3600));
    // Only one token request is allowed, so the forged code of ForgerFirst must never be
    // exchanged.
    QCOMPARE(server.requests(QStringLiteral("/token")), 1);
}

// The rows come from the server helper, and each one carries the error column fetched below.
void TestOAuthSignIn::hostileTokenAnswer_data()
{
    OAuthServer::addHostileAnswerRows();
}

// The sign-in does not say "signed in" over an answer it will not keep.
void TestOAuthSignIn::hostileTokenAnswer()
{
    QFETCH(QString, error);
    OAuthServer server;
    QVERIFY(server.listen());
    server.answerAsTheRowSays();
    TestBrowser testBrowser(Browser::Follows);
    const OAuthSignInResult result = signInWithBrowser(
        server.client(), [&](const QUrl& url) { testBrowser.open(url); }, 20000);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(result.tokens, OAuthTokens());
}

QTEST_GUILESS_MAIN(TestOAuthSignIn)
#include "test_oauth_sign_in.moc"
