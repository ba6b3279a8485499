/*
 * Runs the client side of SCRAM-SHA-256 on GNU SASL while the caller moves the lines. start
 * creates the library context on first use, opens a session with user and password set as
 * properties and returns client-first; step then takes server-first and server-final in turn.
 * m_round records which message is awaited, and both fail and success drop the session, keeping
 * the context for the next start. Server messages are checked for base64, an "e=" error and an
 * oversized iteration count before the library sees them.
 */
#include "mail/sasl_scram.h"

#include <QList>
#include <algorithm>
#include <gsasl.h>
#include <optional>

// Owns the context and at most one session; the session is finished before the context it came
// from is done.
struct ScramClient::Library
{
    Gsasl* context = nullptr;
    Gsasl_session* session = nullptr;
    // Checked at every start: Library is made once, so a failed gsasl_init fails each later start
    // too.
    int initStatus = GSASL_OK;

    Library() { initStatus = gsasl_init(&context); }
    ~Library()
    {
        if (session)
            gsasl_finish(session);
        if (context)
            gsasl_done(context);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

namespace {

QString libraryError(int status)
{
    return QString::fromLatin1(gsasl_strerror(status));
}

// The iteration count "i=" of a server-first message as sent, when there is
// one and it is a number (the library refuses the message otherwise).
std::optional<QByteArray> iterationCount(const QByteArray& serverFirst)
{
    // Only the first "i=" counts: "r=xyz,s=abc,i=4096" yields "4096"; "i=4k" yields none and the
    // library is left to refuse it.
    for (const QByteArray& attribute : serverFirst.split(',')) {
        if (!attribute.startsWith("i="))
            continue;
        const QByteArray digits = attribute.mid(2);
        if (digits.isEmpty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return digits;
    }
    return std::nullopt;
}

bool exceeds(QByteArray digits, qint64 bound)
{
    // Leading zeros go so "0004096" is judged by its value; more than 18 digits could overflow
    // toLongLong, so length alone decides then.
    while (digits.size() > 1 && digits.startsWith('0'))
        digits.remove(0, 1);
    return digits.size() > 18 || digits.toLongLong() > bound;
}

// One gsasl_step; the output is copied and the library's buffer freed.
int runStep(Gsasl_session* session, const QByteArray& input, QByteArray* output)
{
    char* out = nullptr;
    size_t outLength = 0;
    const int status =
        gsasl_step(session, input.constData(), size_t(input.size()), &out, &outLength);
    if (out) {
        *output = QByteArray(out, qsizetype(outLength));
        gsasl_free(out);
    }
    return status;
}

} // namespace

ScramClient::ScramClient() = default;
ScramClient::~ScramClient() = default;

void ScramClient::dropSession()
{
    if (m_library && m_library->session) {
        gsasl_finish(m_library->session);
        m_library->session = nullptr;
    }
}

SaslStep ScramClient::fail(const QString& reason, bool inExchange)
{
    dropSession();
    m_round = Round::Failed;
    // Failures in start come before the AUTH command is sent, so only failures under way send "*".
    return {SaslVerdict::Failed, inExchange ? saslCancelLine() : QByteArray(), reason};
}

SaslStep ScramClient::start(const QString& user, const QString& password)
{
    // The context outlives exchanges; later starts only replace the session.
    if (!m_library)
        m_library = std::make_unique<Library>();
    dropSession();
    if (m_library->initStatus != GSASL_OK)
        return fail(QStringLiteral("the SASL library did not start: %1")
                        .arg(libraryError(m_library->initStatus)),
                    false);
    const QByteArray name = mechanism();
    if (!gsasl_client_support_p(m_library->context, name.constData()))
        return fail(QStringLiteral("the SASL library cannot do SCRAM-SHA-256"), false);
    int status = gsasl_client_start(m_library->context, name.constData(), &m_library->session);
    if (status != GSASL_OK)
        return fail(QStringLiteral("SCRAM-SHA-256 did not start: %1").arg(libraryError(status)),
                    false);
    // Set before the first step, so the library never needs a callback.
    gsasl_property_set(m_library->session, GSASL_AUTHID, user.toUtf8().constData());
    gsasl_property_set(m_library->session, GSASL_PASSWORD, password.toUtf8().constData());
    QByteArray first;
    // The first step takes no input and yields client-first; only NEEDS_MORE lets the exchange go
    // on.
    status = runStep(m_library->session, QByteArray(), &first);
    if (status != GSASL_NEEDS_MORE)
        return fail(QStringLiteral("SCRAM-SHA-256 could not begin: %1").arg(libraryError(status)),
                    false);
    m_round = Round::AwaitFirst;
    return {SaslVerdict::Continue, first.toBase64(), {}};
}

SaslStep ScramClient::step(const QByteArray& serverPayload)
{
    // Outside an exchange nothing changes: m_round stays Idle, Verified or Failed.
    if (m_round != Round::AwaitFirst && m_round != Round::AwaitFinal)
        return {SaslVerdict::Failed, saslCancelLine(),
                QStringLiteral("a SCRAM message came with no exchange under way")};
    const auto decoded =
        QByteArray::fromBase64Encoding(serverPayload, QByteArray::AbortOnBase64DecodingErrors);
    // An empty decoded message is refused too, as no SCRAM message is empty.
    if (!decoded || decoded.decoded.isEmpty())
        return fail(QStringLiteral("the server's SCRAM message is not base64: \"%1\"")
                        .arg(saslPrintable(serverPayload, 60)),
                    true);
    const QByteArray& message = decoded.decoded;
    // RFC 5802's server-error attribute: say what the server said.
    if (message.startsWith("e="))
        return fail(QStringLiteral("the server refused the sign-in: %1")
                        .arg(saslPrintable(QByteArrayView(message).sliced(2))),
                    true);
    if (m_round == Round::AwaitFirst) {
        const std::optional<QByteArray> rounds = iterationCount(message);
        // Checked before runStep, which would derive the key with that many rounds; an absent or
        // non-numeric count goes on to the library.
        if (rounds && exceeds(*rounds, MaxIterations))
            return fail(QStringLiteral("the server asks for %1 SCRAM iterations, more than the "
                                       "%2 a sign-in may take")
                            .arg(saslPrintable(*rounds, 40))
                            .arg(MaxIterations),
                        true);
    }
    QByteArray reply;
    const int status = runStep(m_library->session, message, &reply);
    // On server-first the library must want more and answers with client-final; on server-final
    // only OK, meaning the server's "v=" signature matched, ends it well.
    if (m_round == Round::AwaitFirst) {
        if (status != GSASL_NEEDS_MORE)
            return fail(QStringLiteral("the server's first SCRAM message was refused: %1")
                            .arg(libraryError(status)),
                        true);
        m_round = Round::AwaitFinal;
        return {SaslVerdict::Continue, reply.toBase64(), {}};
    }
    if (status != GSASL_OK) {
        const QString why = status == GSASL_AUTHENTICATION_ERROR
                                ? QStringLiteral("the server's signature is wrong: it has not "
                                                 "proved that it knows the password")
                                : libraryError(status);
        return fail(QStringLiteral("SCRAM-SHA-256 failed: %1").arg(why), true);
    }
    // A verified exchange needs the session no more.
    dropSession();
    m_round = Round::Verified;
    return {SaslVerdict::Done, reply.toBase64(), {}};
}
