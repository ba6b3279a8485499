/*
 * Reads a token endpoint's JSON body into a TokenAnswer. The refusal and problem are judged apart
 * from the token fields, which are filled in either way, so the caller decides what to keep. A
 * body that does not parse gives an empty object, so every field comes out empty or zero.
 */
#include "credentials/token_answer.h"

#include "platform/bounded_network.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <utility>

namespace {

QString refusalOf(const QJsonObject& answer)
{
    const QString error = answer.value(QStringLiteral("error")).toString();
    if (error.isEmpty())
        return {};
    const QString description = answer.value(QStringLiteral("error_description")).toString();
    // {"error":"invalid_grant"} gives "invalid_grant"; with an error_description of "expired" it
    // gives "invalid_grant: expired".
    return description.isEmpty() ? error : error + QStringLiteral(": ") + description;
}

QString problemOf(const QJsonObject& answer)
{
    const std::pair<const char*, const char*> tokens[] = {{"access_token", "an access token"},
                                                          {"refresh_token", "a refresh token"}};
    for (const auto& [key, what] : tokens) {
        // toString gives an empty string for a missing or non-string value, so only a string token
        // can be too long. The message names the size, never the token.
        const qsizetype size = answer.value(QLatin1String(key)).toString().size();
        if (size > OAuthMaxTokenBytes)
            return QStringLiteral("the token endpoint handed out %1 of %2 characters, more than "
                                  "the %3 allowed; nothing was kept")
                .arg(QLatin1String(what))
                .arg(size)
                .arg(OAuthMaxTokenBytes);
    }
    const QString type = answer.value(QStringLiteral("token_type")).toString();
    // A missing token_type passes. A present one must be Bearer in any case, and it is cut to 40
    // characters in the message.
    if (answer.contains(QStringLiteral("token_type")) &&
        type.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("the token endpoint handed out a token of type \"%1\", not a "
                              "Bearer token; nothing was kept")
            .arg(type.left(40));
    return {};
}

} // namespace

TokenAnswer readTokenAnswer(const QByteArray& body)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    TokenAnswer read;
    read.refusal = refusalOf(answer);
    read.problem = problemOf(answer);
    read.accessToken = answer.value(QStringLiteral("access_token")).toString();
    read.refreshToken = answer.value(QStringLiteral("refresh_token")).toString();
    // Through QVariant, a numeric string converts as well as a number; anything else gives 0.
    read.lifetimeSeconds = answer.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    return read;
}
