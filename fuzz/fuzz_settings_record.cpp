// The settings record as read from a damaged or hostile file: decoding,
// the load rules, and saving and loading again.
#include "fuzz_check.h"
#include "storage/run_settings.h"
#include "storage/settings_record.h"

#include <QtEndian>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The first round trip compares bytes before fontNameAt and from fontNameEnd on, so the 128 bytes
// between them are not compared there.
constexpr int fontNameAt = 390;
constexpr int fontNameEnd = 518;
// Set as the system default family; checkLoadRules accepts this name as the fallback font.
const QLatin1String systemFamily("Sans Default");

// Compares bit patterns, so a NaN equals a NaN with the same bits, while +0 and -0 differ: the
// round trip must keep every bit.
bool same(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <size_t N> bool same(const std::array<float, N>& a, const std::array<float, N>& b)
{
    for (size_t i = 0; i < N; ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}

// Every field must agree, and floating fields must agree to the bit.
bool sameSettings(const RunSettings& a, const RunSettings& b)
{
    return same(a.windowLeft, b.windowLeft) && same(a.windowTop, b.windowTop) &&
           same(a.windowWidth, b.windowWidth) && same(a.windowHeight, b.windowHeight) &&
           same(a.serverTimeout.count(), b.serverTimeout.count()) &&
           same(a.mailColumnWidths, b.mailColumnWidths) &&
           same(a.accountColumnWidths, b.accountColumnWidths) &&
           a.recheckIntervalMinutes == b.recheckIntervalMinutes &&
           a.checkSelectedOnly == b.checkSelectedOnly && a.autoCheckOnOpen == b.autoCheckOnOpen &&
           a.useRetr == b.useRetr && a.deleteEnabled == b.deleteEnabled &&
           a.playSound == b.playSound && a.useApop == b.useApop && a.trayOnClose == b.trayOnClose &&
           a.firstRunMarker == b.firstRunMarker && a.textFontName == b.textFontName &&
           a.textFontBold == b.textFontBold && same(a.textFontSize, b.textFontSize) &&
           a.dateStyle == b.dateStyle && a.autoStartTimer == b.autoStartTimer &&
           a.toolTipsOff == b.toolTipsOff && a.continuousAlarm == b.continuousAlarm &&
           a.idleIfOffline == b.idleIfOffline && a.logSplit == b.logSplit &&
           a.trayInEffect == b.trayInEffect && a.serverTimeoutSeconds == b.serverTimeoutSeconds &&
           a.apopSecret == b.apopSecret && a.runPassword == b.runPassword;
}

// The same filler on every save, so two saves can be compared byte for byte.
RandomUnit fixedFiller()
{
    // The counter is shared through the pointer, so every copy of the lambda advances it. It
    // yields 0, 1/97, up to 96/97 and then starts again. A fresh filler for each save starts at 0,
    // which makes two saves identical.
    auto n = std::make_shared<int>(0);
    return [n] { return double((*n)++ % 97) / 97.0; };
}

void checkLoadRules(const RunSettings& s, const std::optional<ScreenFacts>& screen,
                    const FontFacts& fonts)
{
    FUZZ_CHECK(!isBelowAsSent(s.dateStyle));
    FUZZ_CHECK(s.recheckIntervalMinutes >= 1 && s.recheckIntervalMinutes <= 9999);
    FUZZ_CHECK(s.serverTimeoutSeconds >= 5 && s.serverTimeoutSeconds <= 600);
    // Half-way rounds to even in the default rounding mode.
    FUZZ_CHECK(std::nearbyint(s.serverTimeout.count() / 1000.0) == s.serverTimeoutSeconds);
    FUZZ_CHECK(s.windowLeft >= 0 && s.windowTop >= 0);
    if (screen) {
        // With a known screen, a position other than 0 must leave at least 3000 twips of the
        // screen to its right and below it.
        FUZZ_CHECK(s.windowLeft == 0 || s.windowLeft <= screen->widthTwips - 3000);
        FUZZ_CHECK(s.windowTop == 0 || s.windowTop <= screen->heightTwips - 3000);
    }
    FUZZ_CHECK(std::isfinite(s.windowWidth) && std::isfinite(s.windowHeight));
    for (float w : s.mailColumnWidths)
        FUZZ_CHECK(w >= 0);
    for (float w : s.accountColumnWidths)
        FUZZ_CHECK(w >= 0);
    // Whatever the stored size was, the loaded size lies between 2 and 12.
    FUZZ_CHECK(s.textFontSize >= 2 && s.textFontSize <= 12);
    // With no installed fonts known the stored name stays: nothing to fall back on.
    FUZZ_CHECK(fonts.installedFamilies.isEmpty() || fonts.isInstalled(s.textFontName) ||
               s.textFontName == systemFamily);
    FUZZ_CHECK(s.trayOnClose == s.trayInEffect);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // The encoding of a default record, used to show that a failed decode leaves the record
    // unchanged.
    const QByteArray untouched = SettingsRecord().encode();
    SettingsRecord record;
    // Decoding succeeds exactly when the input has the record's full size.
    FUZZ_CHECK(record.decode(input) == (size == SettingsRecord::Size));
    if (size != SettingsRecord::Size)
        FUZZ_CHECK(record.encode() == untouched);

    // Any input makes a record: its first 614 bytes; what follows picks the
    // screen and the installed fonts.
    QByteArray bytes = input.left(SettingsRecord::Size);
    // Short inputs are padded with zero bytes to the full record size.
    bytes.append(QByteArray(SettingsRecord::Size - bytes.size(), '\0'));
    const QByteArray extra = input.mid(SettingsRecord::Size);
    FUZZ_CHECK(record.decode(bytes));

    // Decoding keeps every byte: what is read is what is written back.
    const QByteArray encoded = record.encode();
    FUZZ_CHECK(encoded.size() == SettingsRecord::Size);
    FUZZ_CHECK(encoded.left(fontNameAt) == bytes.left(fontNameAt));
    FUZZ_CHECK(encoded.mid(fontNameEnd) == bytes.mid(fontNameEnd));
    SettingsRecord again;
    // Decoding and encoding again is stable: the second encoding equals the first byte for byte.
    FUZZ_CHECK(again.decode(encoded) && again.encode() == encoded);

    // Bit 1 supplies a screen, bit 2 marks the stored font name as installed, and bit 4 adds
    // Arial.
    const std::uint8_t choice = extra.isEmpty() ? 0 : std::uint8_t(extra.at(0));
    std::optional<ScreenFacts> screen;
    if (choice & 1) {
        // Bytes 1 to 4 read as a little-endian number, or 0 if the input has fewer bytes. For
        // example, w = 123456 gives a width of 23456 and a height of 17636; a negative w gives a
        // negative size.
        const std::int32_t w =
            extra.size() >= 5 ? qFromLittleEndian<std::int32_t>(extra.constData() + 1) : 0;
        screen = ScreenFacts{double(w % 100000), double((w / 7) % 100000)};
    }
    FontFacts fonts;
    fonts.systemDefaultFamily = systemFamily;
    // The name is trimmed, so a stored name with blanks around it is installed only in its trimmed
    // form.
    if (choice & 2)
        fonts.installedFamilies << record.textFontName.trimmed();
    if (choice & 4)
        fonts.installedFamilies << QStringLiteral("Arial");

    const RunSettings loaded = RunSettings::fromRecord(record, screen, fonts);
    checkLoadRules(loaded, screen, fonts);

    // Saving and loading again changes nothing, and the next save is the
    // same bytes; the reserved fields travel unchanged.
    const QByteArray saved = loaded.toRecord(fixedFiller()).encode();
    // These two reserved spans, bytes 64 to 111 and 378 to 389, must come through the save exactly
    // as they were in the input.
    FUZZ_CHECK(saved.mid(64, 48) == bytes.mid(64, 48));
    FUZZ_CHECK(saved.mid(378, 12) == bytes.mid(378, 12));
    SettingsRecord savedRecord;
    FUZZ_CHECK(savedRecord.decode(saved));
    const RunSettings reloaded = RunSettings::fromRecord(savedRecord, screen, fonts);
    // The settings are reloaded with the same screen and fonts, so the load rules must leave the
    // saved values as they are.
    FUZZ_CHECK(sameSettings(loaded, reloaded));
    FUZZ_CHECK(reloaded.toRecord(fixedFiller()).encode() == saved);
    return 0;
}
