#include "platform/bounded_network.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <utility>

namespace {

const char* const TooLargeProperty = "quorvamelAnswerTooLarge";

} // namespace

bool BoundedNetworkAccessManager::isAnswerTooLarge(const QNetworkReply* reply)
{
    return reply && reply->property(TooLargeProperty).toBool();
}

QNetworkReply* BoundedNetworkAccessManager::createRequest(Operation operation,
                                                          const QNetworkRequest& request,
                                                          QIODevice* outgoingData)
{
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    const qint64 maxBytes = m_maxBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes](qint64 received, qint64 total) {
                if (received <= maxBytes && total <= maxBytes)
                    return;
                reply->setProperty(TooLargeProperty, true);
                reply->abort();
            });
    // Connected first, so it is heard before the reply's other listeners.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { emit replyFinishing(reply); });
    return reply;
}

QString tokenAnswerProblem(const QJsonObject& answer)
{
    const std::pair<const char*, const char*> tokens[] = {{"access_token", "an access token"},
                                                          {"refresh_token", "a refresh token"}};
    for (const auto& [key, what] : tokens) {
        const qsizetype size = answer.value(QLatin1String(key)).toString().size();
        if (size > OAuthMaxTokenBytes)
            return QStringLiteral("the token endpoint handed out %1 of %2 characters, more than "
                                  "the %3 allowed; nothing was kept")
                .arg(QLatin1String(what))
                .arg(size)
                .arg(OAuthMaxTokenBytes);
    }
    const QString type = answer.value(QStringLiteral("token_type")).toString();
    if (answer.contains(QStringLiteral("token_type")) &&
        type.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("the token endpoint handed out a token of type \"%1\", not a "
                              "Bearer token; nothing was kept")
            .arg(type.left(40));
    return {};
}

QString tooLargeAnswerText()
{
    return QStringLiteral("the token endpoint's answer is larger than %1 KiB; nothing was kept")
        .arg(OAuthMaxAnswerBytes / 1024);
}
