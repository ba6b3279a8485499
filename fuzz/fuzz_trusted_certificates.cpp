// The trusted-certificates file as whatever bytes lie in the data folder:
// read whole or refused, and what is read is written back the same.
#include "fuzz_check.h"
#include "storage/trusted_certificates.h"

#include <cstddef>
#include <cstdint>

namespace {

bool sameEntries(const QList<TrustedCertificates::Entry>& a,
                 const QList<TrustedCertificates::Entry>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].server != b[i].server || a[i].port != b[i].port || a[i].sha256 != b[i].sha256)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TrustedCertificates::Entry> entries;
    if (!TrustedCertificates::decode(text, &entries)) {
        FUZZ_CHECK(entries.isEmpty());
        return 0;
    }
    for (const TrustedCertificates::Entry& entry : entries) {
        FUZZ_CHECK(!entry.server.isEmpty());
        FUZZ_CHECK(entry.port >= 1 && entry.port <= 65535);
        FUZZ_CHECK(entry.sha256.size() == 32);
        // Looked up by lower-case name: an entry read must be one a lookup
        // can find.
        FUZZ_CHECK(entry.server == entry.server.toLower());
    }
    QList<TrustedCertificates::Entry> again;
    FUZZ_CHECK(TrustedCertificates::decode(TrustedCertificates::encode(entries), &again));
    FUZZ_CHECK(sameEntries(again, entries));
    return 0;
}
