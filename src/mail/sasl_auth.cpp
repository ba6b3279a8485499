/*
 * Builds POP3's AUTH command line, takes the payload from a continuation line and turns server
 * text into printable ASCII for the log; nothing is shared.
 */
#include "mail/sasl_auth.h"

namespace {

constexpr qsizetype maxCommandLine = 255; // octets, CR LF included

} // namespace

SaslOpening saslOpening(QByteArrayView mechanism, const QByteArray& initialResponse)
{
    QByteArray bare = QByteArrayLiteral("AUTH ") + mechanism.toByteArray();
    const QByteArray response =
        initialResponse.isEmpty() ? QByteArrayLiteral("=") : initialResponse;
    const QByteArray whole = bare + ' ' + response;
    // The 2 counts CR LF: with SCRAM-SHA-256, "AUTH SCRAM-SHA-256 " is 19 bytes, so a response of
    // up to 234 fits (19 + 234 + 2 = 255).
    if (whole.size() + 2 <= maxCommandLine)
        return {whole, std::nullopt};
    return {bare, initialResponse};
}

std::optional<QByteArray> saslContinuationPayload(QByteArrayView line)
{
    if (line == "+")
        return QByteArray();
    if (line.startsWith("+ "))
        return line.sliced(2).trimmed().toByteArray();
    return std::nullopt;
}

QString saslPrintable(QByteArrayView text, qsizetype maxLength)
{
    QString out;
    for (const char c : text) {
        if (out.size() >= maxLength) {
            out += QStringLiteral("...");
            break;
        }
        out += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return out;
}
