// The sign-in file as whatever bytes lie in the data folder: read, or
// refused with a reason of one short line (the file may hold tokens, which
// no reason may quote). What is read is written back without loss: the
// usable entries the same (their connection choices too), the unusable
// ones as they were written.
#include "fuzz_check.h"
#include "storage/sign_in_file.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isShortLine(const QString& text, qsizetype limit)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('\n')) && text.size() <= limit;
}

QList<QJsonValue> asWritten(const SignInFileData& data)
{
    QList<QJsonValue> out;
    for (const UnusableSignInEntry& entry : data.unusable)
        out.append(entry.asWritten);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<SignInFileData> read = decodeSignInFile(bytes, &error);
    if (!read) {
        FUZZ_CHECK(isShortLine(error, 200));
        return 0;
    }
    for (const UnusableSignInEntry& entry : read->unusable)
        FUZZ_CHECK(isShortLine(entry.reason, 300));
    // Written back in the version it was read as (or a newer one when a
    // connection is chosen): every entry is read under the same rules again.
    const auto again =
        decodeSignInFile(encodeSignInFile(read->entries, read->unusable, read->version));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->version >= read->version);
    FUZZ_CHECK(again->entries == read->entries);
    FUZZ_CHECK(asWritten(*again) == asWritten(*read));
    return 0;
}
