// The IMAP reader against any byte stream a server may send, cut into
// arrivals of any size. The same stream must give the same results however
// it is cut, every response must keep within the reader's bounds, and the
// reader must hold no more than its limits allow.
#include "fuzz_check.h"
#include "imap/imap_reader.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>
#include <vector>

namespace {

// Longest expanded stream: enough to pass the response limit.
constexpr qsizetype maxStreamBytes = ImapReader::MaxResponseBytes + 256 * 1024;
constexpr std::uint8_t runMark = 0xff;

// The stream: the input bytes, where runMark, scale, count, byte stands for
// the byte repeated (count + 1) << shift times, shift the smaller of the
// scale's two halves, so that short inputs reach the line, literal and
// response limits. Most runs come out short and megabyte runs are rare.
qsizetype runLength(std::uint8_t scale, std::uint8_t count)
{
    const int shift = qMin(scale & 0x0f, scale >> 4);
    return qsizetype(count + 1) << shift;
}

// Written into out, whose room is kept from run to run.
void expandStream(const std::vector<std::uint8_t>& raw, QByteArray& out)
{
    out.resize(0);
    for (std::size_t i = 0; i < raw.size() && out.size() < maxStreamBytes; ++i) {
        if (raw[i] == runMark && i + 3 < raw.size()) {
            const qsizetype length = runLength(raw[i + 1], raw[i + 2]);
            out.append(qMin(length, maxStreamBytes - out.size()), char(raw[i + 3]));
            i += 3;
        } else {
            out.append(char(raw[i]));
        }
    }
}

// Bytes at..at+size of buffer, not copied: the reader copies what it keeps.
QByteArray slice(const QByteArray& buffer, qsizetype at, qsizetype size)
{
    return QByteArray::fromRawData(buffer.constData() + at, size);
}

// Results read in one pass: a stream of a hundred thousand short responses
// shows nothing the first few hundred did not.
constexpr std::size_t maxResults = 512;

using Result = ImapReader::Result;

bool ends(const Result& r)
{
    return r.fault != ImapReader::Fault::None;
}

bool hasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

// Counts the values under v and checks each one's form.
qsizetype checkValue(const ImapValue& v)
{
    switch (v.kind) {
    case ImapValue::Kind::Atom:
        FUZZ_CHECK(!v.text.isEmpty() && !hasLineBreak(v.text) && !v.text.contains('\0'));
        break;
    case ImapValue::Kind::Number:
        FUZZ_CHECK(v.text == QByteArray::number(v.number).rightJustified(v.text.size(), '0'));
        break;
    case ImapValue::Kind::String:
        FUZZ_CHECK(v.text.size() <= ImapReader::MaxLiteralBytes);
        break;
    case ImapValue::Kind::Nil:
        FUZZ_CHECK(v.text.isEmpty());
        break;
    case ImapValue::Kind::List:
        break;
    }
    FUZZ_CHECK(v.kind == ImapValue::Kind::List || v.items.isEmpty());
    qsizetype count = 1;
    for (const ImapValue& item : v.items)
        count += checkValue(item);
    return count;
}

void checkResult(const Result& r)
{
    if (ends(r)) {
        FUZZ_CHECK(r.bytes.size() <= ImapReader::LogBytes);
        FUZZ_CHECK(r.response == ImapResponse());
        return;
    }
    const ImapResponse& response = r.response;
    FUZZ_CHECK(r.bytes.isEmpty());
    FUZZ_CHECK(response.line.size() <= ImapReader::LogBytes && !hasLineBreak(response.line));
    FUZZ_CHECK(!hasLineBreak(response.text) && !hasLineBreak(response.codeArguments));
    FUZZ_CHECK(response.code == response.code.toUpper());
    FUZZ_CHECK(response.keyword == response.keyword.toUpper());
    const bool isStatus = response.status != ImapResponse::Status::None;
    switch (response.kind) {
    case ImapResponse::Kind::Continuation:
        FUZZ_CHECK(!isStatus && response.tag.isEmpty() && response.keyword.isEmpty());
        break;
    case ImapResponse::Kind::Tagged:
        FUZZ_CHECK(isStatus && !response.tag.isEmpty() && response.keyword.isEmpty());
        break;
    case ImapResponse::Kind::Untagged:
        FUZZ_CHECK(isStatus != !response.keyword.isEmpty() && response.tag.isEmpty());
        break;
    }
    FUZZ_CHECK(response.values.isEmpty() || !response.keyword.isEmpty());
    FUZZ_CHECK(response.code.isEmpty() || isStatus);
    qsizetype values = 0;
    for (const ImapValue& v : response.values)
        values += checkValue(v);
    FUZZ_CHECK(values <= ImapReader::MaxValues);
}

std::vector<Result> readWhole(const QByteArray& stream)
{
    ImapReader reader;
    reader.append(stream);
    std::vector<Result> seen;
    while (std::optional<Result> r = reader.next()) {
        checkResult(*r);
        seen.push_back(std::move(*r));
        if (ends(seen.back()) || seen.size() == maxResults)
            break;
    }
    return seen;
}

// What the reader may hold: the response in progress, with the slack of
// growing buffers and the bookkeeping of each of its lines, and arrivals.
std::size_t holdLimit(std::uint32_t largest)
{
    return std::size_t(3 * (ImapReader::MaxResponseBytes + ImapReader::MaxLineBytes) +
                       160 * ImapReader::MaxValues + 8 * qsizetype(largest));
}

std::size_t heldSince(std::size_t before)
{
    const std::size_t now = __sanitizer_get_current_allocated_bytes();
    return now > before ? now - before : 0;
}

qsizetype nextCut(std::uint64_t& cutState, qsizetype shortest, std::uint32_t largest)
{
    cutState ^= cutState << 13;
    cutState ^= cutState >> 7;
    cutState ^= cutState << 17;
    return shortest + qsizetype(cutState % largest);
}

// The stream sent over and over (a server that never stops) in arrivals of
// 64 KiB and more until far more than the limits has come: memory must stay
// bounded. A stream that keeps giving responses is read as it comes, so the
// check ends after maxResults of them.
void readEndlessly(const QByteArray& stream, std::uint32_t largest, std::uint64_t cutState)
{
    if (stream.isEmpty())
        return;
    constexpr qsizetype smallest = 64 * 1024;
    const std::uint32_t widest = smallest + largest;
    const qsizetype total = qsizetype(holdLimit(widest)) * 5 / 4;
    // The stream repeated past one arrival plus one stream, so that every
    // arrival is one slice of it.
    static QByteArray tiled;
    tiled.resize(0);
    for (qsizetype copies = (widest + stream.size()) / stream.size() + 1; copies > 0; --copies)
        tiled.append(stream);
    ImapReader reader;
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    std::size_t n = 0;
    qsizetype at = 0;
    for (qsizetype fed = 0; fed < total;) {
        const qsizetype want = nextCut(cutState, smallest, largest);
        reader.append(slice(tiled, at, want));
        at = (at + want) % stream.size();
        fed += want;
        for (; const std::optional<Result> r = reader.next(); ++n) {
            checkResult(*r);
            if (ends(*r))
                return;
            if (n == maxResults) {
                FUZZ_CHECK(heldSince(before) <= holdLimit(widest));
                return;
            }
        }
        FUZZ_CHECK(heldSince(before) <= holdLimit(widest));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint32_t largest = input.ConsumeIntegralInRange<std::uint32_t>(1, 70000);
    std::uint64_t cutState = input.ConsumeIntegral<std::uint64_t>() | 1;
    // Sending megabytes, the endless check costs many short runs: one run
    // in sixteen has it.
    const bool endless = (input.ConsumeIntegral<std::uint8_t>() & 0x0f) == 0x0f;
    static QByteArray stream;
    expandStream(input.ConsumeRemainingBytes<std::uint8_t>(), stream);

    const std::vector<Result> whole = readWhole(stream);

    // The same stream in arrivals of 1 .. largest bytes (longer for a long
    // stream, to keep each run short), each arrival read out before the
    // next comes, as the session does.
    const qsizetype shortest = stream.size() / 4096 + 1;
    ImapReader reader;
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    std::size_t n = 0;
    bool ended = false;
    for (qsizetype at = 0; at < stream.size() && !ended;) {
        const qsizetype cut = qMin(nextCut(cutState, shortest, largest), stream.size() - at);
        reader.append(slice(stream, at, cut));
        at += cut;
        while (const std::optional<Result> r = reader.next()) {
            FUZZ_CHECK(n < whole.size());
            FUZZ_CHECK(*r == whole[n]);
            ++n;
            if (ends(*r) || n == maxResults) {
                ended = true;
                break;
            }
        }
        FUZZ_CHECK(reader.heldBytes() <= qsizetype(holdLimit(std::uint32_t(shortest + largest))));
        FUZZ_CHECK(heldSince(before) <= holdLimit(std::uint32_t(shortest + largest)));
    }
    FUZZ_CHECK(n == whole.size());
    if (endless)
        readEndlessly(stream, largest, cutState);
    return 0;
}
