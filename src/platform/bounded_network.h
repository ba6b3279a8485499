#pragma once

#include <QNetworkAccessManager>
#include <QString>

// What a token endpoint hands back is small: a few tokens of a few
// kilobytes. An answer past these bounds is refused before it can fill the
// memory or a file that the next start would have to set aside.
constexpr qint64 OAuthMaxAnswerBytes = 64 * 1024;
constexpr qsizetype OAuthMaxTokenBytes = 16 * 1024;

// A network access manager whose replies end (aborted, with
// isAnswerTooLarge() true) as soon as their body is known to exceed a
// bound, from its announced length or from what has arrived.
class BoundedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit BoundedNetworkAccessManager(qint64 maxBytes, QObject* parent = nullptr)
        : QNetworkAccessManager(parent), m_maxBytes(maxBytes)
    {
    }

    static bool isAnswerTooLarge(const QNetworkReply* reply);

signals:
    // A reply finished, before anyone else hears of it.
    void replyFinishing(QNetworkReply* reply);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    qint64 m_maxBytes;
};

// The text for an answer that was cut off for its size.
QString tooLargeAnswerText();
