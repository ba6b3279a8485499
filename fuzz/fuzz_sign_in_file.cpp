// The sign-in file as whatever bytes lie in the data folder: read, or
// refused with a reason of one short line (the file may hold tokens, which
// no reason may quote), and what is read is written back the same.
#include "fuzz_check.h"
#include "storage/sign_in_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<QList<SignInFileEntry>> entries = decodeSignInFile(bytes, &error);
    if (!entries) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(!error.contains(QLatin1Char('\n')));
        FUZZ_CHECK(error.size() <= 200);
        return 0;
    }
    QString againError;
    const auto again = decodeSignInFile(encodeSignInFile(*entries), &againError);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *entries);
    return 0;
}
