// The SCRAM-SHA-256 client against whatever a server sends as its first and
// final messages. A server that does not know the password never passes:
// only a final message holding the signature a reference server computes
// may end the exchange as verified.
//
// The input: a flags byte, then the first message and the final one
// (libFuzzer's data provider splits them). In the first message "%n"
// stands for the client's nonce, which changes every run, so that the
// input can reach past the nonce check; with flag 1 the first message is
// instead the reference server's, and "%v" in the final message stands for
// its signature. With flag 2 both are sent as they are, not base64-encoded.
//
// Key derivation costs a round per iteration: an iteration count the client
// would accept is lowered to at most SmallIterations before it is sent,
// so that a run stays short. Counts the client refuses are sent unchanged:
// they must be refused before any round is run, and a count the client
// overlooks would hold the run until libFuzzer's time-out reports it.
#include "fuzz_check.h"
#include "mail/sasl_scram.h"
#include "support/servers_scram_reference.h"

#include <QList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr int SmallIterations = 16;
const QByteArray User = "user";
const QByteArray Password = "pencil";

bool isDigits(const QByteArray& text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first "i=" attribute, the one the client reads, lowered when the
// client would run it.
QByteArray withFewIterations(const QByteArray& serverFirst)
{
    QList<QByteArray> attributes = serverFirst.split(',');
    for (QByteArray& attribute : attributes) {
        if (!attribute.startsWith("i="))
            continue;
        const QByteArray digits = attribute.mid(2);
        if (isDigits(digits) && digits.size() <= 18 &&
            digits.toLongLong() <= ScramClient::MaxIterations &&
            digits.toLongLong() > SmallIterations)
            attribute = "i=" + QByteArray::number(SmallIterations);
        break;
    }
    return attributes.join(',');
}

bool isPrintable(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

QByteArray unbase64(const QByteArray& text)
{
    return QByteArray::fromBase64(text);
}

void checkFailed(const SaslStep& step)
{
    FUZZ_CHECK(step.line == saslCancelLine());
    FUZZ_CHECK(!step.reason.isEmpty() && isPrintable(step.reason));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    const bool reference = flags & 1;
    const bool raw = flags & 2;
    QByteArray first = QByteArray::fromStdString(input.ConsumeRandomLengthString(1024));
    QByteArray final = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());

    // Made once: the library is set up on the first start.
    static ScramClient client;
    const SaslStep opening = client.start(QString::fromUtf8(User), QString::fromUtf8(Password));
    FUZZ_CHECK(opening.verdict == SaslVerdict::Continue);
    const QByteArray clientFirst = unbase64(opening.line);
    const QByteArray nonce = clientFirst.mid(clientFirst.indexOf(",r=") + 3);

    ReferenceServer server;
    server.password = Password;
    server.iterations = SmallIterations;
    if (reference)
        first = server.first(clientFirst);
    else
        first = withFewIterations(first.replace("%n", nonce));

    const SaslStep answer = client.step(raw ? first : first.toBase64());
    if (answer.verdict == SaslVerdict::Failed) {
        checkFailed(answer);
        FUZZ_CHECK(!client.isServerVerified());
        return 0;
    }
    FUZZ_CHECK(answer.verdict == SaslVerdict::Continue);
    // The client's final message carries the server's nonce, which opens
    // with the client's own.
    const QByteArray clientFinal = unbase64(answer.line);
    FUZZ_CHECK(clientFinal.startsWith("c=biws,r=" + nonce));

    QByteArray signature;
    if (reference) {
        server.prove(clientFinal.left(clientFinal.lastIndexOf(",p=")));
        FUZZ_CHECK(clientFinal.endsWith(",p=" + server.expectedProof));
        signature = server.serverSignature;
        final.replace("%v", signature);
    }
    const SaslStep ending = client.step(raw ? final : final.toBase64());
    FUZZ_CHECK(client.isServerVerified() == (ending.verdict == SaslVerdict::Done));
    if (ending.verdict == SaslVerdict::Failed) {
        checkFailed(ending);
        return 0;
    }
    FUZZ_CHECK(ending.verdict == SaslVerdict::Done);
    FUZZ_CHECK(!signature.isEmpty() && final.contains("v=" + signature));
    return 0;
}
