/*
 * Checks formatMailDate and displayedMailDate. They turn a mail's Date text into local time in one
 * of the DateStyle forms, or give the text back unchanged when it cannot be read. The zone is set
 * through TZ with POSIX rules, and cleanup() puts it back to UTC after each test. main() forces
 * the C locale before any test runs, so month names and the regional formats are fixed. The tables
 * cover zone arithmetic and summer time, rejected shapes, the regional styles and styles out of
 * range, and there is a seeded random sweep in which every value comes back either untouched or as
 * a whole date.
 */
#include "mail/mail_date.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <ctime>

namespace {

// POSIX zone rules, so the tests need no time zone database.
const char* const kUtc = "UTC0";
// In POSIX rules the sign is inverted, so -1 means one hour east of UTC. The angle brackets quote
// a zone name that contains a sign.
const char* const kUtcPlusOne = "<+01>-1";                       // no summer time
// Summer time begins on the last Sunday of March at the default 02:00 local time and ends on the
// last Sunday of October at 03:00.
const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3"; // +1, +2 in summer

// tzset makes the C time functions read the new TZ. Without it they would keep converting with the
// zone they loaded earlier.
void useZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestMailDate : public QObject
{
    Q_OBJECT

private slots:
    // Resets the zone so that a row which changed it cannot affect the rows that come after it.
    void cleanup() { useZone(kUtc); }

    void readsAndConverts_data();
    void readsAndConverts();
    void unreadableValuesComeBackAsPassed_data();
    void unreadableValuesComeBackAsPassed();
    void regionalStyles_data();
    void regionalStyles();
    void displayedDate_data();
    void displayedDate();
    void randomValuesGiveTheValueOrAWholeDate();
};

void TestMailDate::readsAndConverts_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("expected");

    // The style travels as an int and is cast to DateStyle in readsAndConverts, so the rows can
    // use plain numbers.
    auto row = [](const char* name, const char* zone, const char* value, int style,
                  const char* expected) {
        QTest::newRow(name) << QByteArray(zone) << QString::fromUtf8(value) << style
                            << QString::fromUtf8(expected);
    };
    // Worked example: 14:15 at -0500 is 19:15 UTC, and one hour east of that is 20:15, shown as
    // 8:15 PM. Style 5 leaves out the day name.
    row("-0500 read at UTC+1", kUtcPlusOne, "Mon, 4 Jan 2003 14:15:00 -0500", 5,
        "Jan 4 2003 8:15 PM");
    row("no day name", kUtcPlusOne, "4 Jan 2003 14:15:00 -0500", 5, "Jan 4 2003 8:15 PM");
    row("zone cut to five", kUtc, "4 Jan 2003 14:15 +0000 (UTC)", 4, "Sat Jan 4 2003 2:15 PM");
    // A plus offset means the sender's clock is ahead of UTC, so it is subtracted: 01:30 minus
    // 2:30 is 23:00 on the day before, a Friday.
    row("plus zone subtracts", kUtc, "Sat, 04 Jan 2003 01:30:00 +0230", 4,
        "Fri Jan 3 2003 11:00 PM");
    row("surrounding blanks", kUtc, "  Sat,   4 Jan 2003 10:00 GMT  ", 5, "Jan 4 2003 10:00 AM");
    row("blanks between time and zone", kUtc, "4 Jan 2003   10:00    GMT", 5,
        "Jan 4 2003 10:00 AM");
    row("no blank after comma", kUtc, "Sat,4 Jan 2003 10:00 GMT", 5, "Jan 4 2003 10:00 AM");
    row("tab between fields", kUtc, "4 Jan 2003\t10:00 GMT", 5, "Jan 4 2003 10:00 AM");
    // Four digits are read as hhmm and six as hhmmss. The seconds never appear in styles 4 and 5.
    row("hhmm", kUtc, "4 Jan 2003 0905 GMT", 5, "Jan 4 2003 9:05 AM");
    row("hhmmss", kUtc, "4 Jan 2003 235959 +0000", 5, "Jan 4 2003 11:59 PM");
    row("hh:mm:ss short parts", kUtc, "4 Jan 2003 9:5:7 GMT", 5, "Jan 4 2003 9:05 AM");
    row("midnight is 12 AM", kUtc, "4 Jan 2003 00:07:00 Z", 5, "Jan 4 2003 12:07 AM");
    row("noon is 12 PM", kUtc, "4 Jan 2003 12:00:00 UT", 5, "Jan 4 2003 12:00 PM");
    // EST is 5 hours behind UTC, so 10:00 EST is 15:00 UTC.
    row("EST adds 300", kUtc, "4 Jan 2003 10:00 EST", 5, "Jan 4 2003 3:00 PM");
    row("EDT adds 240", kUtc, "4 Jan 2003 10:00 EDT", 5, "Jan 4 2003 2:00 PM");
    row("lower-case zone", kUtc, "4 Jan 2003 10:00 pst", 5, "Jan 4 2003 6:00 PM");
    // The single military letters: A is +1 and is subtracted, and N is -1 and is added. M (+12)
    // takes 10:00 back to 22:00 on the day before, and Y (-12) takes 13:00 forward to 01:00 on the
    // next day.
    row("A subtracts 60", kUtc, "4 Jan 2003 10:00 A", 5, "Jan 4 2003 9:00 AM");
    row("N adds 60", kUtc, "4 Jan 2003 10:00 N", 5, "Jan 4 2003 11:00 AM");
    row("M crosses the day", kUtc, "4 Jan 2003 10:00 M", 4, "Fri Jan 3 2003 10:00 PM");
    row("Y crosses the day", kUtc, "4 Jan 2003 13:00 Y", 4, "Sun Jan 5 2003 1:00 AM");
    row("J adds nothing", kUtc, "4 Jan 2003 10:00 J", 5, "Jan 4 2003 10:00 AM");
    // A zone name that is not known is taken as UTC, and the value is still read.
    row("unknown name adds nothing", kUtc, "4 Jan 2003 10:00 CEST", 5, "Jan 4 2003 10:00 AM");
    // With two-digit years, 00 to 29 mean 20xx and 30 to 99 mean 19xx, as the rows for 03, 29 and
    // 30 show.
    row("two-digit year 03", kUtc, "04 Jan 03 10:00:00 GMT", 5, "Jan 4 2003 10:00 AM");
    row("two-digit year 29", kUtc, "04 Jan 29 10:00:00 GMT", 5, "Jan 4 2029 10:00 AM");
    row("two-digit year 30", kUtc, "04 Jan 30 10:00:00 GMT", 5, "Jan 4 1930 10:00 AM");
    row("full month name", kUtc, "4 June 2003 10:00 GMT", 5, "Jun 4 2003 10:00 AM");
    row("month in capitals", kUtc, "4 DEC 2003 10:00 GMT", 5, "Dec 4 2003 10:00 AM");
    row("leap day", kUtc, "29 Feb 2004 10:00 GMT", 5, "Feb 29 2004 10:00 AM");
    row("new year crossing", kUtc, "31 Dec 2003 23:30 -0100", 4, "Thu Jan 1 2004 12:30 AM");
    // The offset of the mail's own moment applies, not today's.
    row("July mail in summer time", kCentralEurope, "15 Jul 2003 12:00:00 +0000", 5,
        "Jul 15 2003 2:00 PM");
    row("January mail in winter time", kCentralEurope, "15 Jan 2003 12:00:00 +0000", 5,
        "Jan 15 2003 1:00 PM");
    // The change happens at 01:00 UTC. At 00:59 UTC the offset is still +1, which gives 1:59 AM.
    // One minute later it is +2, which gives 3:00 AM, and no local 2 o'clock hour is ever shown.
    row("just before the spring change", kCentralEurope, "30 Mar 2003 00:59:00 +0000", 5,
        "Mar 30 2003 1:59 AM");
    row("just after the spring change", kCentralEurope, "30 Mar 2003 01:00:00 +0000", 5,
        "Mar 30 2003 3:00 AM");
}

void TestMailDate::readsAndConverts()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, value);
    QFETCH(int, style);
    QFETCH(QString, expected);
    useZone(zone.constData());
    QCOMPARE(formatMailDate(value, DateStyle(style)), expected);
}

void TestMailDate::unreadableValuesComeBackAsPassed_data()
{
    QTest::addColumn<QString>("value");
    // Each entry is a row name and a value that no style can read. Note that a single day name, a
    // missing zone and a double blank after the day are all rejected here, while blanks elsewhere
    // are accepted.
    const char* const values[][2] = {
        {"long day name", "Wednesday, 4 Jan 2003 10:00 GMT"},
        {"short day name", "We, 4 Jan 2003 10:00 GMT"},
        {"comma only", ","},
        {"no zone", "4 Jan 2003 10:00:00"},
        {"no zone, blanks kept", "  Sat, 4 Jan 2003 10:00:00  "},
        {"seven-character time", "4 Jan 2003 10:00:0 GMT"},
        {"three-character time", "4 Jan 2003 1:0 GMT"},
        {"time too long", "4 Jan 2003 10:00:00.5 GMT"},
        {"hour 24", "4 Jan 2003 24:00 GMT"},
        {"minute 60", "4 Jan 2003 1060 GMT"},
        {"letters in hhmm", "4 Jan 2003 1o00 GMT"},
        {"five-character zone without sign", "4 Jan 2003 10:00 X0100"},
        {"letters in numeric zone", "4 Jan 2003 10:00 +01a0"},
        {"unknown month", "4 Foo 2003 10:00 GMT"},
        {"numeric month", "4 01 2003 10:00 GMT"},
        {"day 32", "32 Jan 2003 10:00 GMT"},
        {"30 February", "30 Feb 2003 10:00 GMT"},
        {"three-digit day", "104 Jan 2003 10:00 GMT"},
        {"one-digit year", "4 Jan 3 10:00 GMT"},
        {"five-digit year", "4 Jan 20030 10:00 GMT"},
        {"double blank after day", "4  Jan 2003 10:00 GMT"},
        {"ISO form", "2003-01-04T10:00:00Z"},
        {"empty", ""},
        {"blanks only", "   "},
        {"garbage", "=?utf-8?q?\x01\x02?= ::: ,,,"},
    };
    for (const auto& v : values)
        QTest::newRow(v[0]) << QString::fromUtf8(v[1]);
}

void TestMailDate::unreadableValuesComeBackAsPassed()
{
    QFETCH(QString, value);
    // Even the regional styles must return the unreadable value character for character.
    for (DateStyle style : {DateStyle::RegionalShort, DateStyle::RegionalLong,
                            DateStyle::WithDayName, DateStyle::WithoutDayName})
        QCOMPARE(formatMailDate(value, style), value);
}

// The C locale's formats: short date "d MMM yyyy", long date
// "dddd, d MMMM yyyy", long time "HH:mm:ss t".
void TestMailDate::regionalStyles_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("expected");
    // 14:15:07 at -0500 is 19:15:07 UTC. The short style joins the C short date and the long time.
    QTest::newRow("short at UTC") << QByteArray(kUtc) << 2 << "4 Jan 2003 19:15:07 UTC";
    QTest::newRow("long at UTC") << QByteArray(kUtc) << 3
                                 << "Saturday, 4 January 2003 19:15:07 UTC";
    // In January the zone is CET, one hour ahead of UTC, so the time is 20:15:07.
    QTest::newRow("short in winter time")
        << QByteArray(kCentralEurope) << 2 << "4 Jan 2003 20:15:07 CET";
    // formatMailDate gives an empty string for styles that have no format, here 0, 1 and 6.
    QTest::newRow("style 0") << QByteArray(kUtc) << 0 << "";
    QTest::newRow("style 1") << QByteArray(kUtc) << 1 << "";
    QTest::newRow("style 6") << QByteArray(kUtc) << 6 << "";
}

void TestMailDate::regionalStyles()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, style);
    QFETCH(QString, expected);
    useZone(zone.constData());
    QCOMPARE(formatMailDate("Sat, 4 Jan 2003 14:15:07 -0500", DateStyle(style)), expected);
}

// Below RegionalShort the value is shown as sent; a style beyond the last
// has no format, so a readable date shows as nothing and an unreadable one
// as sent.
void TestMailDate::displayedDate_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("expected");
    const QString date = "Sat, 4 Jan 2003 14:15:07 -0500";
    const QString notADate = "not a date";
    // Style 1 and every style below it return the value as sent, even when it is a readable date.
    QTest::newRow("as sent") << date << 1 << date;
    QTest::newRow("0") << date << 0 << date;
    QTest::newRow("-1") << date << -1 << date;
    QTest::newRow("-3") << date << -3 << date;
    // 19:15 UTC shown in the UTC zone that cleanup() and main() leave in place.
    QTest::newRow("without day name") << date << 5 << "Jan 4 2003 7:15 PM";
    QTest::newRow("with day name, not a date") << notADate << 4 << notADate;
    QTest::newRow("9") << date << 9 << "";
    QTest::newRow("9, not a date") << notADate << 9 << notADate;
}

void TestMailDate::displayedDate()
{
    QFETCH(QString, value);
    QFETCH(int, style);
    QFETCH(QString, expected);
    QCOMPARE(displayedMailDate(value, DateStyle(style)), expected);
}

// Values built from date-like pieces and stray characters reach every step;
// each must come back unchanged or as a complete date, never half-read.
void TestMailDate::randomValuesGiveTheValueOrAWholeDate()
{
    // The pieces include valid fields, separators, a bare sign, a non-ASCII letter and "=", so the
    // random values fail at many different steps.
    const QStringList pieces{"Mon,",  "Wed",   ",",      " ",     "  ",   "\t",     "4",  "04",
                             "31",    "Jan",   "Feb",    "Sept",  "2003", "03",     "99", "10:00",
                             "1000",  ":",     "235959", "1:2:3", "GMT",  "EST",    "J",  "+0100",
                             "-0530", "(UTC)", "x",      "0",     "+",    "\u00e9", "="};
    // The only shape WithDayName may produce: day and month names, a day with no leading zero, a
    // four-digit year, and a 12-hour time with AM or PM.
    const QRegularExpression whole(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[1-9][0-9]? [0-9]{4} (1[0-2]|[1-9]):[0-5][0-9] (AM|PM)$");
    // A fixed seed gives the same 20000 values on every run, so a failure can be reproduced.
    QRandomGenerator random(4711);
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        QString value;
        // The upper bound is exclusive, so each value has between 1 and 11 pieces.
        for (int n = random.bounded(1, 12); n > 0; --n)
            value += pieces[random.bounded(int(pieces.size()))];
        // Half of the values get a readable prefix so that they get past the date and reach the
        // time and zone checks.
        if (random.bounded(2))
            value = (random.bounded(2) ? "4 Jan 2003 10:00 " : "4 Jan 2003 ") + value;
        const QString result = formatMailDate(value, DateStyle::WithDayName);
        if (result != value) {
            QVERIFY2(whole.match(result).hasMatch(), qPrintable(value + " -> " + result));
            ++read;
        }
    }
    // Makes sure the sweep does produce dates, so that it cannot pass by rejecting everything.
    QVERIFY2(read > 500, qPrintable(QString::number(read))); // dates do come out
}

int main(int argc, char** argv)
{
    // English names and the C formats, whatever the machine's settings.
    qputenv("LC_ALL", "C");
    // The locale and the zone are both set before the application object exists and before any
    // test runs.
    useZone(kUtc);
    QCoreApplication app(argc, argv);
    TestMailDate test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_mail_date.moc"
