/*
 * Renews an account's OAuth tokens by posting a refresh-token grant to the client's token endpoint
 * and waiting for the answer in a local event loop. The wait is bounded by a timer and by the
 * manager's limit on answer size. A missing refresh token, or an "error" in the answer, gives
 * Refused with advice to sign in again. A bad endpoint, a time-out, an oversized answer, a
 * transport error or an unusable answer gives Failed. On success the old tokens are copied, and
 * their access token, expiry and (when sent) refresh token are replaced.
 */
#include "platform/oauth_refresh.h"

#include "platform/bounded_network.h"
#include "platform/oauth_sign_in.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

QByteArray formField(const char* name, const QString& value)
{
    // Only the value is percent-encoded: a scope of "a b" goes out as "scope=a%20b".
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
    // Checked after the endpoint, so a bad endpoint is reported as Failed first; without a refresh
    // token, only a new sign-in can help.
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
    BoundedNetworkAccessManager network(OAuthMaxAnswerBytes);
    QNetworkReply* reply = network.post(request, fields.join('&'));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The loop runs only for a reply still under way; it then ends on the reply's finish or the
    // timer's.
    if (!reply->isFinished())
        loop.exec();
    // A reply still unfinished here means the timer ended the loop.
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        // (timeoutMs + 999) / 1000 rounds up to whole seconds: 1500 ms reads as 2 s.
        return failed(QStringLiteral("the token endpoint did not answer within %1 s")
                          .arg((timeoutMs + 999) / 1000));
    }
    reply->deleteLater();
    // Tested before the body is read: an aborted reply holds only part of an answer.
    if (BoundedNetworkAccessManager::isAnswerTooLarge(reply))
        return failed(QStringLiteral("cannot renew the sign-in: ") + tooLargeAnswerText());
    const QByteArray body = reply->read(OAuthMaxAnswerBytes);
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // The answer's "error" is read before the network error, since an HTTP error status such as
    // 400 also sets reply->error(); this order keeps a provider's refusal a Refused outcome.
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (!error.isEmpty()) {
        const QString description = answer.value(QStringLiteral("error_description")).toString();
        return {OAuthRefreshOutcome::Refused,
                {},
                QStringLiteral("the provider refused to renew the sign-in (") + error +
                    (description.isEmpty() ? QString() : QStringLiteral(": ") + description) +
                    QStringLiteral("); ") + signInAgainAdvice()};
    }
    if (reply->error() != QNetworkReply::NoError)
        return failed(QStringLiteral("cannot renew the sign-in: ") + reply->errorString());
    const QString access = answer.value(QStringLiteral("access_token")).toString();
    if (access.isEmpty())
        return failed(QStringLiteral("the token endpoint's answer held no access token"));
    if (const QString problem = tokenAnswerProblem(answer); !problem.isEmpty())
        return failed(QStringLiteral("cannot renew the sign-in: ") + problem);

    OAuthTokens renewed = tokens;
    renewed.accessToken = access;
    const QString refresh = answer.value(QStringLiteral("refresh_token")).toString();
    // An answer without a new refresh token keeps the old one.
    if (!refresh.isEmpty())
        renewed.refreshToken = refresh;
    const qint64 lifetime = answer.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    // An expires_in of 3600 gives one hour from now in UTC; a missing, zero or negative lifetime
    // leaves the expiry null.
    renewed.accessExpiry =
        lifetime > 0 ? QDateTime::currentDateTimeUtc().addSecs(lifetime) : QDateTime();
    return {OAuthRefreshOutcome::Refreshed, renewed, {}};
}
