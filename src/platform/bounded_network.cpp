/*
 * Caps how many bytes a network answer may bring, aborting a reply and marking it when the cap is
 * passed. Each reply made here reports replyFinishing when it finishes, and isAnswerTooLarge tells
 * afterwards whether the cap ended it.
 */
#include "platform/bounded_network.h"

#include <QNetworkReply>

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
    // Copied now, so changing the cap later leaves replies already made on the cap they began
    // with.
    const qint64 maxBytes = m_maxBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes](qint64 received, qint64 total) {
                // Qt reports a total of -1 when the size is unknown, so only the bytes received
                // can then pass the cap; a larger announced total aborts before the body arrives.
                if (received <= maxBytes && total <= maxBytes)
                    return;
                reply->setProperty(TooLargeProperty, true);
                reply->abort();
            });
    // Connected first, so it is heard before the reply's other listeners.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { emit replyFinishing(reply); });
    return reply;
}

QString tooLargeAnswerText()
{
    // The cap is shown in whole KiB, rounded down by integer division.
    return QStringLiteral("the token endpoint's answer is larger than %1 KiB; nothing was kept")
        .arg(OAuthMaxAnswerBytes / 1024);
}
