/*
 * Renews an account's OAuth2 tokens with a refresh-token grant posted to the client's token
 * endpoint, waiting in a local event loop up to a timeout. The outcome separates a refusal, which
 * needs a new sign-in and carries the advice text, from a failure such as a bad endpoint, a
 * timeout or a network error. On success the old tokens are kept except where the answer gives new
 * ones, and the expiry is set from the answer's lifetime.
 */
#include "credentials/oauth_refresh.h"

#include "credentials/oauth_sign_in.h"
#include "credentials/token_answer.h"
#include "platform/bounded_network.h"

#include <QDateTime>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

QByteArray formField(const char* name, const QString& value)
{
    // Values are percent-encoded for the form body; names are used as they stand.
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

OAuthRefreshResult failed(const QString& error)
{
    return {OAuthRefreshOutcome::Failed, {}, error};
}

} // namespace

QString signInAgainAdvice()
{
    return QStringLiteral("sign in again: run \"quorvamel-check --sign-in ACCOUNT\" with the "
                          "account's display name, or sign in from the account editor");
}

OAuthRefreshResult refreshOAuthTokens(const OAuthClient& client, const OAuthTokens& tokens,
                                      qint32 timeoutMs)
{
    const QString problem = oauthEndpointProblem(client.tokenUrl);
    if (!problem.isEmpty())
        return failed(QStringLiteral("cannot renew the sign-in: ") + problem);
    // With no refresh token there is nothing to send, so this counts as a refusal rather than a
    // failure.
    if (tokens.refreshToken.isEmpty())
        return {OAuthRefreshOutcome::Refused,
                {},
                QStringLiteral("no refresh token is kept for this account; ") +
                    signInAgainAdvice()};

    QByteArrayList fields{formField("grant_type", QStringLiteral("refresh_token")),
                          formField("client_id", client.clientId),
                          formField("refresh_token", tokens.refreshToken)};
    if (!client.scope.isEmpty())
        fields.append(formField("scope", client.scope));
    QNetworkRequest request(client.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A token endpoint that redirects is not followed with a token in hand.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The manager caps the answer at OAuthMaxAnswerBytes; a larger one is reported after the wait.
    BoundedNetworkAccessManager network(OAuthMaxAnswerBytes);
    QNetworkReply* reply = network.post(request, fields.join('&'));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Checked before exec: a reply that finished already would not signal again, and the loop
    // would wait out the whole timeout.
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        // The seconds round up: 30000 ms gives 30 s, 1500 ms gives 2 s.
        return failed(QStringLiteral("the token endpoint did not answer within %1 s")
                          .arg((timeoutMs + 999) / 1000));
    }
    reply->deleteLater();
    if (BoundedNetworkAccessManager::isAnswerTooLarge(reply))
        return failed(QStringLiteral("cannot renew the sign-in: ") + tooLargeAnswerText());
    const TokenAnswer answer = readTokenAnswer(reply->read(OAuthMaxAnswerBytes));
    // A refusal in the answer is read before the network error, since an error status can still
    // carry the provider's refusal body.
    if (!answer.refusal.isEmpty())
        return {OAuthRefreshOutcome::Refused,
                {},
                QStringLiteral("the provider refused to renew the sign-in (") + answer.refusal +
                    QStringLiteral("); ") + signInAgainAdvice()};
    if (reply->error() != QNetworkReply::NoError)
        return failed(QStringLiteral("cannot renew the sign-in: ") + reply->errorString());
    if (answer.accessToken.isEmpty())
        return failed(QStringLiteral("the token endpoint's answer held no access token"));
    if (!answer.problem.isEmpty())
        return failed(QStringLiteral("cannot renew the sign-in: ") + answer.problem);

    OAuthTokens renewed = tokens;
    renewed.accessToken = answer.accessToken;
    // A provider that sends no new refresh token leaves the old one in place.
    if (!answer.refreshToken.isEmpty())
        renewed.refreshToken = answer.refreshToken;
    // A lifetime of 3600 gives an expiry an hour from now; zero or less leaves the expiry unknown.
    renewed.accessExpiry = answer.lifetimeSeconds > 0
                               ? QDateTime::currentDateTimeUtc().addSecs(answer.lifetimeSeconds)
                               : QDateTime();
    return {OAuthRefreshOutcome::Refreshed, renewed, {}};
}
