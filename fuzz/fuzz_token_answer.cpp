// A token endpoint's answer, as any server may send it. What the reading
// says about the answer may depend on how long its tokens are, never on
// what they hold: the problem and refusal texts go to the log.
#include "credentials/token_answer.h"
#include "fuzz_check.h"
#include "platform/bounded_network.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

namespace {

// The same number of characters, none of them the same.
QString otherOfSameLength(const QString& text)
{
    QString other(text.size(), QLatin1Char('x'));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('x'))
            other[i] = QLatin1Char('y');
    }
    return other;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const TokenAnswer answer = readTokenAnswer(body);

    // Tokens that pass are within the bound a sign-in file entry allows.
    if (answer.problem.isEmpty()) {
        FUZZ_CHECK(answer.accessToken.size() <= OAuthMaxTokenBytes);
        FUZZ_CHECK(answer.refreshToken.size() <= OAuthMaxTokenBytes);
    }

    QJsonObject object = QJsonDocument::fromJson(body).object();
    bool changed = false;
    for (const QString& key : {QStringLiteral("access_token"), QStringLiteral("refresh_token")}) {
        const QJsonValue value = object.value(key);
        if (value.isString() && !value.toString().isEmpty()) {
            object.insert(key, otherOfSameLength(value.toString()));
            changed = true;
        }
    }
    if (!changed)
        return 0;
    const TokenAnswer masked = readTokenAnswer(QJsonDocument(object).toJson());
    FUZZ_CHECK(masked.problem == answer.problem);
    FUZZ_CHECK(masked.refusal == answer.refusal);
    FUZZ_CHECK(masked.accessToken.size() == answer.accessToken.size());
    FUZZ_CHECK(masked.refreshToken.size() == answer.refreshToken.size());
    FUZZ_CHECK(masked.lifetimeSeconds == answer.lifetimeSeconds);
    return 0;
}
