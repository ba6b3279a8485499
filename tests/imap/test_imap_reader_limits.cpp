// The IMAP reader against a hostile server: every bound holds at its
// edge however the bytes are cut, a refusal comes as soon as the bytes
// allow it, memory follows what arrived rather than what was announced,
// and the time a stream costs grows with its length alone.
#include "imap/imap_reader.h"

#include <QTest>
#include <ctime>

using namespace Qt::StringLiterals;
using Fault = ImapReader::Fault;

namespace {

constexpr qsizetype maxLine = ImapReader::MaxLineBytes;
constexpr qint64 maxLiteral = ImapReader::MaxLiteralBytes;
constexpr qint64 maxResponse = ImapReader::MaxResponseBytes;

// The first result of the stream fed in arrivals of `arrival` bytes (0:
// at once), reading out after each one.
std::optional<ImapReader::Result> firstResult(const QByteArray& stream, qsizetype arrival)
{
    ImapReader reader;
    const qsizetype step = arrival > 0 ? arrival : stream.size();
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.append(stream.mid(at, step));
        if (std::optional<ImapReader::Result> r = reader.next())
            return r;
    }
    return std::nullopt;
}

// An untagged OK whose line holds `content` bytes before its CR LF.
QByteArray okLine(qsizetype content)
{
    return "* OK " + QByteArray(content - 5, 'x') + "\r\n";
}

// A FETCH response of `total` bytes, CR LFs counted, whose literals of
// 60,000 bytes (the last one shorter) take nearly all of it.
QByteArray fetchOfLiterals(qint64 total)
{
    QByteArray stream = "* 1 FETCH (";
    for (;;) {
        const QByteArray closing = ")\r\n";
        const qsizetype announcement = QByteArray(" B[] {60000}\r\n").size();
        if (stream.size() + announcement + 60000 + closing.size() + 40 > total)
            break;
        stream += " B[] {60000}\r\n" + QByteArray(60000, 'a');
    }
    // The last literal: its size's digits count in its line.
    for (int digits = 1; digits < 8; ++digits) {
        const qint64 size = total - stream.size() - 12 - digits;
        if (QByteArray::number(size).size() == digits) {
            stream += " B[] {" + QByteArray::number(size) + "}\r\n" + QByteArray(size, 'b');
            return stream + ")\r\n";
        }
    }
    return {};
}

// An untagged response of `values` values, a line ending in an empty
// literal after every `perLine` of them; the others are atoms.
QByteArray manyValues(qsizetype values, qsizetype perLine)
{
    QByteArray stream = "* X";
    for (qsizetype i = 1; i <= values; ++i)
        stream += i % perLine == 0 && i < values ? " {0}\r\n" : " a";
    return stream + "\r\n";
}

qint64 cpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

enum class Load { OkFlood, LiteralByteByByte, LineByteByByte };

// Reads a stream of the load at `scale` and returns its fewest CPU
// microseconds of three runs; checks that all of it came out.
qint64 readingCost(Load load, qsizetype scale)
{
    QByteArray stream;
    qsizetype arrival = 1;
    qsizetype responses = 1;
    switch (load) {
    case Load::OkFlood:
        for (qsizetype i = 0; i < scale; ++i)
            stream += "* OK\r\n";
        arrival = stream.size();
        responses = scale;
        break;
    case Load::LiteralByteByByte:
        stream = "* 1 FETCH (BODY[] {" + QByteArray::number(scale) + "}\r\n" +
                 QByteArray(scale, 'a') + ")\r\n";
        break;
    case Load::LineByteByByte:
        stream = "* OK [" + QByteArray(scale, 'x') + "] y\r\n";
        break;
    }
    qint64 fewest = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 3; ++run) {
        const qint64 before = cpuMicroseconds();
        ImapReader reader;
        qsizetype read = 0;
        for (qsizetype at = 0; at < stream.size(); at += arrival) {
            reader.append(stream.mid(at, arrival));
            while (std::optional<ImapReader::Result> r = reader.next()) {
                if (r->fault != Fault::None)
                    return -1;
                ++read;
            }
        }
        fewest = qMin(fewest, cpuMicroseconds() - before);
        if (read != responses)
            return -1;
    }
    return fewest;
}

} // namespace

Q_DECLARE_METATYPE(Load)

class TestImapReaderLimits : public QObject
{
    Q_OBJECT

private slots:
    void lineLimit_data();
    void lineLimit();
    void unendedLineRefusedAsItPasses();
    void literalRefusedWhenAnnounced_data();
    void literalRefusedWhenAnnounced();
    void unendedLiteralHoldsWhatArrived();
    void responseLimit_data();
    void responseLimit();
    void valueLimit_data();
    void valueLimit();
    void floodOfResponsesInOneArrival();
    void costGrowsLinearly_data();
    void costGrowsLinearly();
};

void TestImapReaderLimits::lineLimit_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<qsizetype>("arrival");
    QTest::addColumn<Fault>("fault");

    const QByteArray literalHead = "* 1 FETCH (BODY[] {2}\r\nab";
    for (qsizetype arrival : {qsizetype(0), qsizetype(1000), maxLine + 1}) {
        // maxLine + 1: the arrival ends between the line's CR and LF.
        QTest::addRow("line at the limit, arrivals of %lld", qlonglong(arrival))
            << okLine(maxLine) << arrival << Fault::None;
        QTest::addRow("line one past the limit, arrivals of %lld", qlonglong(arrival))
            << okLine(maxLine + 1) << arrival << Fault::LineTooLong;
        QTest::addRow("line after a literal one past the limit, arrivals of %lld",
                      qlonglong(arrival))
            << literalHead + " UID " + QByteArray(maxLine + 1 - 6, '1') + ")\r\n"
            << arrival << Fault::LineTooLong;
    }
}

void TestImapReaderLimits::lineLimit()
{
    QFETCH(QByteArray, stream);
    QFETCH(qsizetype, arrival);
    QFETCH(Fault, fault);

    const std::optional<ImapReader::Result> r = firstResult(stream, arrival);
    QVERIFY(r);
    QCOMPARE(r->fault, fault);
    if (fault == Fault::None)
        QCOMPARE(r->response.text.size(), maxLine - 5);
    else
        QCOMPARE(r->bytes.size(), ImapReader::LogBytes);
}

// A server that sends a line without end: refused with the arrival that
// takes it past the limit, without waiting for a CR LF that never comes.
void TestImapReaderLimits::unendedLineRefusedAsItPasses()
{
    ImapReader reader;
    reader.append("* OK ");
    qsizetype sent = 5;
    const QByteArray piece(4096, 'x');
    std::optional<ImapReader::Result> r;
    while (!r && sent < 4 * maxLine) {
        reader.append(piece);
        sent += piece.size();
        r = reader.next();
        QVERIFY(reader.heldBytes() < 3 * maxLine);
    }
    QVERIFY(r);
    QCOMPARE(r->fault, Fault::LineTooLong);
    QVERIFY2(sent > maxLine && sent - piece.size() <= maxLine, qPrintable(QString::number(sent)));
    QVERIFY(r->bytes.startsWith("* OK xxx"));
}

void TestImapReaderLimits::literalRefusedWhenAnnounced_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<Fault>("fault");

    QTest::newRow("2 GB") << "2147483648"_qba << Fault::LiteralTooLarge;
    QTest::newRow("2 GB without go-ahead") << "2147483648+"_qba << Fault::LiteralTooLarge;
    QTest::newRow("the largest 64-bit number")
        << "18446744073709551615"_qba << Fault::LiteralTooLarge;
    QTest::newRow("one past the limit")
        << QByteArray::number(maxLiteral + 1) << Fault::LiteralTooLarge;
    QTest::newRow("at the limit") << QByteArray::number(maxLiteral) << Fault::None;
}

// Refused on its announcement alone, holding nothing of its size; a fault
// stays, and whatever the server goes on sending is dropped.
void TestImapReaderLimits::literalRefusedWhenAnnounced()
{
    QFETCH(QByteArray, size);
    QFETCH(Fault, fault);

    ImapReader reader;
    const QByteArray line = "* 1 FETCH (UID 4 BODY[] {" + size + "}";
    reader.append(line + "\r\n");
    const std::optional<ImapReader::Result> r = reader.next();
    QVERIFY(reader.heldBytes() < 4096);
    if (fault == Fault::None) {
        QVERIFY(!r);
        return;
    }
    QVERIFY(r);
    QCOMPARE(r->fault, fault);
    QCOMPARE(r->bytes, line);
    for (int i = 0; i < 16; ++i)
        reader.append(QByteArray(1024 * 1024, 'a'));
    QCOMPARE(reader.next()->fault, fault);
    QVERIFY(reader.heldBytes() < 4096);
}

// A literal announced at the limit whose bytes stop coming: no response,
// and memory bounded by what arrived, not by the announced size.
void TestImapReaderLimits::unendedLiteralHoldsWhatArrived()
{
    ImapReader reader;
    reader.append("* 1 FETCH (BODY[] {" + QByteArray::number(maxLiteral) + "}\r\n");
    const QByteArray piece(1000, 'a');
    for (int i = 0; i < 300; ++i) {
        reader.append(piece);
        QVERIFY(!reader.next());
    }
    QVERIFY(reader.hasPending());
    QVERIFY2(reader.heldBytes() < 2 * 300 * 1000 + 4096,
             qPrintable(QString::number(reader.heldBytes())));

    reader.append(QByteArray(maxLiteral - 300 * 1000, 'b') + ")\r\n");
    const std::optional<ImapReader::Result> r = reader.next();
    QVERIFY(r);
    QCOMPARE(r->fault, Fault::None);
    const QByteArray& literal = r->response.values.at(0).items.at(1).text;
    QCOMPARE(literal.size(), maxLiteral);
    QVERIFY(literal.startsWith('a') && literal.endsWith('b'));
}

void TestImapReaderLimits::responseLimit_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("refusedWhenAnnounced");

    QTest::newRow("at the limit") << maxResponse << Fault::None << false;
    // Its closing line takes it past the limit.
    QTest::newRow("one past the limit") << maxResponse + 1 << Fault::ResponseTooLarge << false;
    QTest::newRow("its last literal past the limit")
        << maxResponse + 4 << Fault::ResponseTooLarge << true;
}

// Lines and literals of one response are counted together; a literal
// that takes the response past its bound is refused when announced.
void TestImapReaderLimits::responseLimit()
{
    QFETCH(qint64, total);
    QFETCH(Fault, fault);
    QFETCH(bool, refusedWhenAnnounced);
    const QByteArray stream = fetchOfLiterals(total);
    QCOMPARE(stream.size(), total);

    const qsizetype lastLineAt = stream.lastIndexOf(" B[] {");
    const qsizetype lastAnnouncement = stream.indexOf("}\r\n", lastLineAt) + 3;
    const QByteArray lastLine = stream.mid(lastLineAt, lastAnnouncement - 2 - lastLineAt);
    ImapReader reader;
    reader.append(stream.left(lastAnnouncement));
    std::optional<ImapReader::Result> r = reader.next();
    QCOMPARE(bool(r), refusedWhenAnnounced);
    if (!r) {
        reader.append(stream.mid(lastAnnouncement));
        r = reader.next();
        QVERIFY(r);
    }
    QCOMPARE(r->fault, fault);
    if (fault == Fault::None)
        QVERIFY(r->response.values.at(0).items.size() > 100);
    else
        QCOMPARE(r->bytes, refusedWhenAnnounced ? lastLine : ")"_ba);
}

void TestImapReaderLimits::valueLimit_data()
{
    QTest::addColumn<qsizetype>("values");
    QTest::addColumn<qsizetype>("perLine");
    QTest::addColumn<bool>("lastLineSent");
    QTest::addColumn<Fault>("fault");

    constexpr qsizetype limit = ImapReader::MaxValues;
    QTest::newRow("at the limit, a line each") << limit << qsizetype(1) << true << Fault::None;
    QTest::newRow("one past, a line each")
        << limit + 1 << qsizetype(1) << true << Fault::ResponseTooLarge;
    QTest::newRow("at the limit, many a line") << limit << qsizetype(10000) << true << Fault::None;
    QTest::newRow("one past, many a line")
        << limit + 1 << qsizetype(10000) << true << Fault::ResponseTooLarge;
    // Literals are counted as they are announced.
    QTest::newRow("literals past the limit, refused before the end")
        << limit + 2 << qsizetype(1) << false << Fault::ResponseTooLarge;
}

void TestImapReaderLimits::valueLimit()
{
    QFETCH(qsizetype, values);
    QFETCH(qsizetype, perLine);
    QFETCH(bool, lastLineSent);
    QFETCH(Fault, fault);

    const QByteArray stream = manyValues(values, perLine);
    const std::optional<ImapReader::Result> r =
        firstResult(lastLineSent ? stream : stream.chopped(4), 0); // " a" CR LF
    QVERIFY(r);
    QCOMPARE(r->fault, fault);
    if (fault == Fault::None)
        QCOMPARE(r->response.values.size(), values);
}

// A hundred thousand responses in one arrival: every one comes out, in
// order, and the next one is not lost behind them.
void TestImapReaderLimits::floodOfResponsesInOneArrival()
{
    QByteArray stream;
    for (int i = 0; i < 100000; ++i)
        stream += "* OK " + QByteArray::number(i) + "\r\n";
    ImapReader reader;
    reader.append(stream + "A1 OK");
    int read = 0;
    while (std::optional<ImapReader::Result> r = reader.next()) {
        QCOMPARE(r->response.text, QByteArray::number(read));
        ++read;
    }
    QCOMPARE(read, 100000);
    reader.append(" done\r\n");
    QCOMPARE(reader.next()->response.text, "done");
}

void TestImapReaderLimits::costGrowsLinearly_data()
{
    QTest::addColumn<Load>("load");
    QTest::addColumn<qsizetype>("scale");

    QTest::newRow("OK lines in one arrival") << Load::OkFlood << qsizetype(100000);
    QTest::newRow("a 1 MB literal a byte at a time")
        << Load::LiteralByteByByte << qsizetype(maxLiteral);
    QTest::newRow("a 64 KiB line a byte at a time") << Load::LineByteByByte << maxLine - 16;
}

// Four times the stream costs about four times as much; reading it again
// from the start on every arrival would cost sixteen times.
void TestImapReaderLimits::costGrowsLinearly()
{
    QFETCH(Load, load);
    QFETCH(qsizetype, scale);

    const qint64 quarter = readingCost(load, scale / 4);
    const qint64 whole = readingCost(load, scale);
    QVERIFY(quarter >= 0 && whole >= 0);
    const qint64 floor = 2000; // below it, the clock's grain and noise
    QVERIFY2(whole <= 10 * qMax(quarter, floor),
             qPrintable(QStringLiteral("%1 us against %2 us").arg(whole).arg(quarter)));
}

QTEST_APPLESS_MAIN(TestImapReaderLimits)
#include "test_imap_reader_limits.moc"
