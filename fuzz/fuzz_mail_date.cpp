// Date header values in every display style, against a fixed time zone
// with summer time, so the conversion to local time is exercised as well.
#include "fuzz_check.h"
#include "mail/mail_date.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

// The order matters: expectedStyle5 turns a name's index into month + 1, and the output takes the
// name at month - 1.
const char* const monthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Order does not matter here: the style-4 check accepts any one of these seven names in front of
// the style-5 text.
const char* const dayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Hour 0 becomes 12 AM and hour 12 becomes 12 PM; the minute is zero-padded and the hour is not,
// so 00:05 gives "12:05 AM" and 13:40 gives "1:40 PM".
QString clock12(const QTime& t)
{
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? "AM" : "PM");
}

// The style-5 text of the plainest form of a date, worked out apart from
// the code under test; nullopt when the value is not in that form.
std::optional<QString> expectedStyle5(const QString& value)
{
    // Values with a named zone such as GMT, extra blanks or a two-digit year do not match, so no
    // exact text is checked for them. The pattern is static, so it is compiled once for all runs.
    static const QRegularExpression plain(
        QStringLiteral("^(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), )?(\\d{1,2}) "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
                       "(\\d\\d):(\\d\\d)(?::(\\d\\d))? ([+-])(\\d\\d)(\\d\\d)$"));
    const QRegularExpressionMatch m = plain.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    int month = 0;
    // This cannot run past twelve, because the pattern admits only the names in monthNames.
    while (m.captured(2) != QLatin1String(monthNames[month]))
        ++month;
    const QDate date(m.captured(3).toInt(), month + 1, m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // A matching but impossible value such as 31 Feb or 25:00 is expected back exactly as sent.
    if (!date.isValid() || !time.isValid())
        return value; // left as sent
    // Minutes east of UTC: "+0130" gives 90.
    const int offset = m.captured(8).toInt() * 60 + m.captured(9).toInt();
    // The sign is inverted to step back to UTC: "10:00 +0200" becomes 08:00 UTC and then 10:00 in
    // Berlin summer time.
    const int sign = m.captured(7) == QLatin1String("-") ? 1 : -1;
    const QDateTime local =
        QDateTime(date, time, Qt::UTC).addSecs(qint64(sign) * offset * 60).toLocalTime();
    if (!local.isValid())
        return value;
    const QDate d = local.date();
    // A zero-padded four-digit year and an unpadded day: 2 Mar 2024 at 14:07 gives "Mar 2 2024
    // 2:07 PM".
    return QStringLiteral("%1 %2 %3 ")
               .arg(QLatin1String(monthNames[d.month() - 1]))
               .arg(d.day())
               .arg(d.year(), 4, 10, QLatin1Char('0')) +
           clock12(local.time());
}

} // namespace

// Runs once before any input; tzset makes the C library read the new TZ.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TZ", "Europe/Berlin", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // The as-sent style and a style number outside the known ones both leave the text untouched.
    FUZZ_CHECK(displayedMailDate(value, DateStyle::AsSent) == value);
    FUZZ_CHECK(displayedMailDate(value, DateStyle(-7)) == value);

    const QString style5 = formatMailDate(value, DateStyle::WithoutDayName);
    // A value counts as read when the style-5 output differs from the input.
    const bool read = style5 != value;
    if (read) {
        // The year may have more than four digits, so years beyond 9999 still fit the shape.
        static const QRegularExpression shape(
            QStringLiteral("^(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{1,2} \\d{4,} "
                           "\\d{1,2}:\\d\\d [AP]M$"));
        FUZZ_CHECK(shape.match(style5).hasMatch());
    }
    // Whether the value is read does not depend on the style.
    const QString style4 = formatMailDate(value, DateStyle::WithDayName);
    bool dayNameFits = false;
    for (const char* day : dayNames)
        dayNameFits = dayNameFits || style4 == QLatin1String(day) + u' ' + style5;
    FUZZ_CHECK(read ? dayNameFits : style4 == value);
    // Both regional styles change the text exactly when style 5 does.
    FUZZ_CHECK((formatMailDate(value, DateStyle::RegionalShort) != value) == read);
    FUZZ_CHECK((formatMailDate(value, DateStyle::RegionalLong) != value) == read);
    // Style 6 gives an empty string for a value that is read, and the value itself otherwise.
    FUZZ_CHECK(formatMailDate(value, DateStyle(6)) == (read ? QString() : value));
    FUZZ_CHECK(displayedMailDate(value, DateStyle::WithoutDayName) == style5);

    // When the value is in the plain form, the code under test must match this independent
    // calculation.
    if (const std::optional<QString> expected = expectedStyle5(value))
        FUZZ_CHECK(style5 == *expected);
    return 0;
}
