/*
 * Runs one OAuth authorization code sign-in with PKCE. start() checks the client, opens a loopback
 * listener, builds the code flow over a size-bounded network manager and hands the provider's page
 * to the caller's browser opener. The browser's answer passes checkCallback before the flow acts
 * on it. The token endpoint's reply passes inspectTokenAnswer before the flow reads it and
 * checkTokenReply when it finishes. Whichever of granted, error, a reply check or the timer comes
 * first calls finish(), and stop()'s m_done flag lets only that one emit finished().
 * signInWithBrowser wraps the object in a nested event loop.
 */
#include "credentials/oauth_sign_in.h"

#include "credentials/token_answer.h"
#include "platform/bounded_network.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// Fills the bytes from the system's random generator and returns them base64url-encoded without
// padding, so 32 bytes give 43 characters and 24 give 32.
QByteArray randomUrlSafe(qsizetype bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Rounds up to whole minutes for messages: 90000 ms gives (90000 + 59999) / 60000 = 2, "2
// minutes"; 60000 gives exactly 1, "1 minute"; 0 gives "0 minutes".
QString minutes(qint32 ms)
{
    const qint32 whole = (ms + 59999) / 60000;
    return whole == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(whole);
}

const char* const callbackPage =
    "<html><head><title>Quorvamel</title></head><body><p>Quorvamel has the answer: you may "
    "close this page.</p></body></html>";

} // namespace

// SHA-256 always yields 32 bytes, so the challenge is 43 characters whatever the verifier's
// length.
QByteArray pkceChallenge(const QByteArray& verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

PkcePair makePkcePair()
{
    // 32 random bytes: 43 characters, the shortest verifier allowed.
    const QByteArray verifier = randomUrlSafe(32);
    return {verifier, pkceChallenge(verifier)};
}

QString oauthEndpointProblem(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a web address").arg(url.toString());
    if (url.scheme() == QLatin1String("https"))
        return {};
    const QHostAddress host(url.host());
    if (url.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback())
        return {};
    return QStringLiteral("%1 must start with https://").arg(url.toString());
}

// Returns the first problem found: a client id that is blank after trimming, then the
// authorization URL, then the token URL.
QString oauthClientProblem(const OAuthClient& client)
{
    if (client.clientId.trimmed().isEmpty())
        return QStringLiteral("no client id: register one with the provider and enter it");
    for (const QUrl& url : {client.authorizationUrl, client.tokenUrl}) {
        QString problem = oauthEndpointProblem(url);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

OAuthSignIn::OAuthSignIn(OAuthClient client, BrowserOpener openBrowser, QObject* parent)
    : QObject(parent), m_client(std::move(client)), m_openBrowser(std::move(openBrowser))
{
}

OAuthSignIn::~OAuthSignIn() = default;

// setTimeout must come before this call, since the timer reads m_timeoutMs here. Each early
// failure goes through finish(), so finished() can be emitted before start() returns.
void OAuthSignIn::start()
{
    const QString problem = oauthClientProblem(m_client);
    if (!problem.isEmpty()) {
        finish({false, {}, problem});
        return;
    }
    // Only this machine may bring the code back, on any free port.
    m_handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, this);
    // Without a listener the browser's answer could never arrive, so the sign-in ends here instead
    // of waiting for the timer.
    if (!m_handler->isListening()) {
        finish({false, {}, QStringLiteral("cannot listen on 127.0.0.1 for the browser's answer")});
        return;
    }
    m_handler->setCallbackText(QString::fromLatin1(callbackPage));
    auto* network = new BoundedNetworkAccessManager(OAuthMaxAnswerBytes, this);
    // Heard before the flow takes the tokens from the same answer.
    connect(network, &BoundedNetworkAccessManager::replyFinishing, this,
            &OAuthSignIn::inspectTokenAnswer);
    m_network = network;
    m_flow = new QOAuth2AuthorizationCodeFlow(m_network, this);
    m_flow->setClientIdentifier(m_client.clientId);
    m_flow->setAuthorizationUrl(m_client.authorizationUrl);
    m_flow->setAccessTokenUrl(m_client.tokenUrl);
    m_flow->setScope(m_client.scope);
    // URL-safe, so it comes back exactly as sent.
    m_flow->setState(QString::fromLatin1(randomUrlSafe(24)));
    // Before the flow's own handling, which would end the sign-in on a
    // forged error answer.
    connect(m_handler, &QAbstractOAuthReplyHandler::callbackReceived, this,
            &OAuthSignIn::checkCallback);
    m_flow->setReplyHandler(m_handler);

    // This Qt has no PKCE of its own: the challenge goes with the
    // authorization request, the verifier with the code.
    const PkcePair pkce = makePkcePair();
    // The lambda holds its own copy of the pair, so the verifier lives as long as the flow and
    // goes only to the token endpoint; replace() keeps a single value per name.
    m_flow->setModifyParametersFunction([pkce](QAbstractOAuth::Stage stage,
                                               QMultiMap<QString, QVariant>* parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->replace(QStringLiteral("code_challenge"), pkce.challenge);
            parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->replace(QStringLiteral("code_verifier"), pkce.verifier);
        }
    });

    // Without an opener the URL is dropped, and the sign-in can then end only by the timer or
    // cancel().
    connect(m_flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
        if (m_openBrowser)
            m_openBrowser(url);
    });
    // A token answer that inspectTokenAnswer judged unusable wins over the flow's granted. The
    // expiry is turned into UTC so the stored time does not depend on the local zone.
    connect(m_flow, &QAbstractOAuth::granted, this, [this] {
        if (!m_answerProblem.isEmpty()) {
            finish({false, {}, m_answerProblem});
            return;
        }
        OAuthTokens tokens{m_flow->refreshToken(), m_flow->token(), m_flow->expirationAt()};
        if (tokens.accessExpiry.isValid())
            tokens.accessExpiry = tokens.accessExpiry.toUTC();
        finish({true, tokens, {}});
    });
    connect(m_flow, &QAbstractOAuth2::error, this,
            [this](const QString& error, const QString& description, const QUrl&) {
                // Set by checkCallback for an answer without this sign-in's state. Clearing it
                // lets the next answer be judged afresh while the listener stays open.
                if (m_forgedAnswer) {
                    m_forgedAnswer = false; // not the provider's word: wait on
                    return;
                }
                if (!m_answerProblem.isEmpty()) {
                    finish({false, {}, m_answerProblem});
                    return;
                }
                finish(
                    {false,
                     {},
                     QStringLiteral("the provider refused the sign-in: ") + error +
                         (description.isEmpty() ? QString() : QStringLiteral(": ") + description)});
            });
    // Ends the sign-in on token endpoint failures and on answers the flow would pass over without
    // a signal.
    connect(m_network, &QNetworkAccessManager::finished, this, &OAuthSignIn::checkTokenReply);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The timer bounds the whole wait for the user, from grant() to a token or an error.
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish({false,
                {},
                QStringLiteral("no answer came back from the browser within %1; sign in again")
                    .arg(minutes(m_timeoutMs))});
    });
    m_timer->start(m_timeoutMs);
    m_flow->grant();
}

void OAuthSignIn::checkCallback(const QVariantMap& values)
{
    // Browsers also ask the listener for other things (an icon) once the
    // answer is in; a request that carries no answer at all is no forgery.
    const bool isAnswer = values.contains(QStringLiteral("code")) ||
                          values.contains(QStringLiteral("state")) ||
                          values.contains(QStringLiteral("error"));
    // After the first answer with the right state, every later one is ignored, so a late request
    // cannot change the outcome.
    if (m_done || m_answered || !isAnswer)
        return;
    // Any local process can reach the listener: an answer without this
    // sign-in's state is ignored, and the sign-in waits on for the real one.
    const QString state =
        QUrl::fromPercentEncoding(values.value(QStringLiteral("state")).toByteArray());
    // The flag is what the flow's error handler reads next, so a forged error answer is dropped
    // there too.
    m_forgedAnswer = state != m_flow->state();
    if (m_forgedAnswer)
        return;
    m_answered = true;
    if (values.contains(QStringLiteral("error")))
        return; // the flow's error signal says why
    // A matching state with neither an error nor a code cannot be exchanged, so the sign-in ends
    // at once.
    if (values.value(QStringLiteral("code")).toString().isEmpty())
        finish({false, {}, QStringLiteral("the browser came back without a code")});
}

bool OAuthSignIn::isTokenReply(const QNetworkReply* reply) const
{
    // Queries are stripped from both sides, so a token URL that carries parameters still matches
    // its replies; other requests through the manager are skipped.
    return reply->url().adjusted(QUrl::RemoveQuery) ==
           m_client.tokenUrl.adjusted(QUrl::RemoveQuery);
}

void OAuthSignIn::inspectTokenAnswer(QNetworkReply* reply)
{
    if (m_done || !isTokenReply(reply))
        return;
    // Only a problem is recorded here; the sign-in ends later in checkTokenReply or the flow's
    // handlers, whichever sees it first. Error replies record nothing and are judged in
    // checkTokenReply.
    if (BoundedNetworkAccessManager::isAnswerTooLarge(reply))
        m_answerProblem = tooLargeAnswerText();
    else if (reply->error() == QNetworkReply::NoError)
        // peek: the flow reads the same answer after this.
        m_answerProblem = readTokenAnswer(reply->peek(OAuthMaxAnswerBytes)).problem;
}

void OAuthSignIn::checkTokenReply(QNetworkReply* reply)
{
    if (m_done || !isTokenReply(reply))
        return;
    if (!m_answerProblem.isEmpty()) {
        finish({false, {}, m_answerProblem});
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // peek: the flow's handler may still read the body.
        const QString refusal = readTokenAnswer(reply->peek(reply->bytesAvailable())).refusal;
        // A refusal the provider wrote in the body is reported as such; without one, as on a
        // connection failure, the network's error string is used.
        finish({false,
                {},
                refusal.isEmpty()
                    ? QStringLiteral("the token endpoint failed: ") + reply->errorString()
                    : QStringLiteral("the provider refused the code: ") + refusal});
        return;
    }
    // The flow ignores an answer without an access token; say so at once.
    QTimer::singleShot(0, this, [this] {
        // Runs after the current events, by which time the flow has handled the reply; if it has
        // not reached Granted, no access token came back.
        if (!m_done && m_flow->status() != QAbstractOAuth::Status::Granted)
            finish({false, {}, QStringLiteral("the token endpoint's answer held no access token")});
    });
}

void OAuthSignIn::cancel()
{
    // The timer stops and the listener closes without a signal; every later handler then sees
    // m_done and does nothing.
    stop();
}

void OAuthSignIn::finish(const OAuthSignInResult& result)
{
    if (stop())
        emit finished(result);
}

bool OAuthSignIn::stop()
{
    // m_timer and m_handler are still null when the sign-in ends early in start().
    if (m_done)
        return false;
    m_done = true;
    if (m_timer)
        m_timer->stop();
    if (m_handler)
        m_handler->close();
    return true;
}

OAuthSignInResult signInWithBrowser(const OAuthClient& client,
                                    const OAuthSignIn::BrowserOpener& openBrowser, qint32 timeoutMs)
{
    OAuthSignIn signIn(client, openBrowser);
    signIn.setTimeout(timeoutMs);
    OAuthSignInResult result;
    bool ended = false;
    QEventLoop loop;
    QObject::connect(&signIn, &OAuthSignIn::finished, &loop,
                     [&](const OAuthSignInResult& finished) {
                         result = finished;
                         ended = true;
                         loop.quit();
                     });
    signIn.start();
    // start() may already have emitted finished(), and exec() would then wait for a quit that
    // never comes; ended skips it.
    if (!ended)
        loop.exec();
    return result;
}
