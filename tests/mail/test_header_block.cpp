/*
 * Checks parseHeaderBlock, which reads From, Subject and Date out of the header block at the head
 * of a raw message, and gives no value when the block has no closing empty line. The rows cover
 * how header names are matched, unfolding, how raw bytes get a charset, RFC 2047 encoded words in
 * From and Subject, and inputs sized so that a slow parser would take seconds. Most inputs are
 * built through message(), which adds the empty line and a body that holds its own From line. Any
 * row that expects an empty From therefore also shows that the body was not read.
 */
#include "mail/header_block.h"

#include <QtTest>
#include <ctime>

class TestHeaderBlock : public QObject
{
    Q_OBJECT

private slots:
    void takesFromSubjectAndDate_data();
    void takesFromSubjectAndDate();
    void decodesEncodedWords_data();
    void decodesEncodedWords();
    void needsAnEmptyLine_data();
    void needsAnEmptyLine();
    void hostileInputStaysCheap_data();
    void hostileInputStaysCheap();
};

namespace {

// Joins the headers to a body with CR LF CR LF. The body's From line is never the one expected, so
// it shows whether parsing stopped at the empty line.
QByteArray message(const QByteArray& headers)
{
    return headers + "\r\n\r\nBody line\r\nFrom: body@example.org\r\n";
}

} // namespace

void TestHeaderBlock::takesFromSubjectAndDate_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("date");

    QTest::newRow("plain") << message("From: a@x.org\r\nSubject: Hello\r\nDate: Sat, 4 Jan 2003")
                           << "a@x.org"
                           << "Hello"
                           << "Sat, 4 Jan 2003";
    // Names match without regard to case, and a later header of the same name replaces an earlier
    // one, so From ends as "b" and Subject as "s2". A header that is absent gives an empty string.
    QTest::newRow("last one wins, any case")
        << message("FROM: a\r\nsubject: s1\r\nFrom: b\r\nSUBJECT: s2") << "b"
        << "s2"
        << "";
    // Only the first colon splits the name from the value. The colons after it stay in the value.
    QTest::newRow("colon in value") << message("Subject: Re: fwd: a:b") << ""
                                    << "Re: fwd: a:b"
                                    << "";
    // A blank before the colon makes the name "Subject " rather than "Subject", so neither of
    // these headers is taken.
    QTest::newRow("blank before colon is another name")
        << message("Subject : ignored\r\nFrom : ignored") << ""
        << ""
        << "";
    QTest::newRow("blanks and tabs trimmed")
        << message("Subject: \t  spaced out \t \r\nDate:   4 Jan 2003 10:00 GMT  ") << ""
        << "spaced out"
        << "4 Jan 2003 10:00 GMT";
    // Each line break and the blanks that open the next line become a single space.
    QTest::newRow("folded subject unfolded")
        << message("Subject: first part\r\n\tsecond part\r\n  third\r\nFrom: a") << "a"
        << "first part second part third"
        << "";
    // Worked example: the raw tab and the encoded =09 each become a space, and the encoded CR and
    // LF become one space each, which gives "d  e" with two spaces. From "x" plus its fold gives
    // "x y", and the decoded trailing tab is trimmed away.
    QTest::newRow("tab or encoded line break inside a value")
        << message("Subject: a\tb =?utf-8?Q?c=09d=0D=0Ae?=\r\nFrom: x\r\n\t\t=?utf-8?Q?y=09?=")
        << "x y"
        << "a b c d  e"
        << "";
    QTest::newRow("continuation with colon stays in value")
        << message("Subject: one\r\n from: not a header") << ""
        << "one from: not a header"
        << "";
    // A continuation line never starts a header of its own. " From: no" stays in X-Note, "Subject"
    // without a colon never becomes a Subject even with " : no" after it, and "\tDate: no" stays
    // in X. Only "Date: d" is taken.
    QTest::newRow("continuations of other lines never name a header")
        << message("X-Note: a\r\n From: no\r\nSubject\r\n : no\r\nDate: d\r\nX: y\r\n\tDate: no")
        << ""
        << ""
        << "d";
    QTest::newRow("folded date") << message("Date: Sat, 4 Jan 2003\r\n 10:00:00 +0000") << ""
                                 << ""
                                 << "Sat, 4 Jan 2003 10:00:00 +0000";
    // A continuation with no header before it is dropped, and the header that follows is still
    // read.
    QTest::newRow("continuation as first line") << message("\tstray\r\nFrom: a") << "a"
                                                << ""
                                                << "";
    QTest::newRow("other headers ignored")
        << message("Received: from x\r\nX-From: no\r\nReply-To: r\r\nFrom: yes") << "yes"
        << ""
        << "";
    QTest::newRow("line without colon ignored") << message("garbage line\r\nSubject: s") << ""
                                                << "s"
                                                << "";
    QTest::newRow("empty values") << message("From:\r\nSubject:") << ""
                                  << ""
                                  << "";
    // Parsing stops at the first empty line, so the second Subject is never seen.
    QTest::newRow("only the first block counts")
        << QByteArray("Subject: head\r\n\r\nSubject: body\r\n\r\n") << ""
        << "head"
        << "";
    // The text opens with the empty line, so the block exists but is empty: the result has a value
    // and all three fields are empty.
    QTest::newRow("empty header block") << QByteArray("\r\n\r\nFrom: body") << ""
                                        << ""
                                        << "";
    // These bytes are not valid UTF-8, so they are read as Windows-1252, which is how the 0x80
    // byte comes out as the euro sign.
    QTest::newRow("Windows-1252 bytes") << message("Subject: Gr\xfc\xdf"
                                                   "e \x80 5")
                                        << ""
                                        << "Grüße € 5"
                                        << "";
    QTest::newRow("UTF-8 bytes") << message("Subject: Gr\xc3\xbc\xc3\x9f"
                                            "e")
                                 << ""
                                 << "Grüße"
                                 << "";
    // From is invalid UTF-8 and Subject is valid, yet both give the same text: each value chooses
    // its charset by itself.
    QTest::newRow("each header decoded on its own")
        << message("From: J\xf6rg\r\nSubject: J\xc3\xb6rg") << "Jörg"
        << "Jörg"
        << "";
    // The length 12 is passed explicitly so that the NUL byte stays inside the array and does not
    // end the literal. The NUL is kept in the decoded subject.
    QTest::newRow("NUL bytes") << message(QByteArray("Subject: a\0b", 12)) << ""
                               << QString::fromUtf16(u"a\0b", 3) << "";
}

void TestHeaderBlock::takesFromSubjectAndDate()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, date);
    const auto headers = parseHeaderBlock(text);
    QVERIFY(headers.has_value());
    QCOMPARE(headers->from, from);
    QCOMPARE(headers->subject, subject);
    QCOMPARE(headers->date, date);
}

void TestHeaderBlock::decodesEncodedWords_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("subject");

    // Adds one row. The same value goes into From, Subject and Date by way of decodesEncodedWords.
    auto row = [](const char* name, const QByteArray& value, const QString& subject) {
        QTest::newRow(name) << value << subject;
    };
    row("B", "=?UTF-8?B?w6TDtsO8?=", "äöü");
    row("Q with underscore", "=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=", "Grüße aus Köln");
    row("lower-case q and charset", "=?utf-8?q?a_b?=", "a b");
    row("text around", "Re: =?utf-8?Q?caf=C3=A9?= today", "Re: café today");
    // Blanks between two adjacent encoded words are dropped.
    row("adjacent words joined", "=?utf-8?Q?a?=   =?utf-8?Q?b?=", "ab");
    // The two halves of one UTF-8 character arrive in separate words. They have to be joined as
    // bytes before decoding, or neither half would decode.
    row("word split inside a character", "=?utf-8?Q?=C3?= =?UTF-8?Q?=A4?=", "ä");
    row("folded words joined", "=?utf-8?Q?Hello?=\r\n =?utf-8?Q?_World?=", "Hello World");
    row("different charsets", "=?utf-8?Q?=C3=A4?= =?iso-8859-1?Q?=E4?=", "ää");
    row("text between words kept", "=?utf-8?Q?a?= x =?utf-8?Q?b?=", "a x b");
    row("language suffix", "=?utf-8*en?Q?hi?=", "hi");
    row("Windows-1252 charset", "=?windows-1252?Q?=80?=", "€");
    // Every failed word below is left exactly as written instead of being decoded partly.
    row("unknown charset left", "=?x-no-such-set?Q?abc?=", "=?x-no-such-set?Q?abc?=");
    row("unknown encoding left", "=?utf-8?X?abc?=", "=?utf-8?X?abc?=");
    row("unterminated left", "=?utf-8?Q?abc", "=?utf-8?Q?abc");
    row("blank inside left", "=?utf-8?Q?a b?=", "=?utf-8?Q?a b?=");
    row("bad base64 left", "=?utf-8?B?***?=", "=?utf-8?B?***?=");
    row("short Q escape left", "=?utf-8?Q?a=4?=", "=?utf-8?Q?a=4?=");
    // A bad word does not stop later words from decoding. The blank after the bad word is kept
    // because it does not sit between two decoded words.
    row("bad word then good", "=?utf-8?Q?a=ZZ?= =?utf-8?Q?ok?=", "=?utf-8?Q?a=ZZ?= ok");
    row("empty charset left", "=??Q?a?=", "=??Q?a?=");
    row("lone marker", "=?", "=?");
    // The word in the unknown charset stays raw, so the blank before it is not treated as a gap
    // between encoded words and is kept.
    row("unknown charset keeps its blank", "=?utf-8?Q?a?= =?x-none?Q?b?=", "a =?x-none?Q?b?=");
}

void TestHeaderBlock::decodesEncodedWords()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, subject);
    // From and Subject must decode the value in the same way.
    const auto headers = parseHeaderBlock(
        message("From: " + value + "\r\nSubject: " + value + "\r\nDate: " + value));
    QVERIFY(headers.has_value());
    QCOMPARE(headers->subject, subject);
    QCOMPARE(headers->from, subject);
    // The date is read by its own parser and keeps what was sent.
    QCOMPARE(headers->date, QString::fromUtf8(value).replace("\r\n", "").trimmed());
}

void TestHeaderBlock::needsAnEmptyLine_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each of these has no CR LF CR LF: headers with no empty line, LF-only line ends, a lone CR
    // LF, a final CR without its LF, or nothing at all.
    QTest::newRow("headers only") << QByteArray("From: a\r\nSubject: b\r\n");
    QTest::newRow("LF line ends") << QByteArray("From: a\nSubject: b\n\nbody\n");
    QTest::newRow("single CR LF") << QByteArray("\r\n");
    QTest::newRow("CR LF CR") << QByteArray("From: a\r\n\r");
    QTest::newRow("empty") << QByteArray();
}

void TestHeaderBlock::needsAnEmptyLine()
{
    QFETCH(QByteArray, text);
    QVERIFY(!parseHeaderBlock(text).has_value());
}

// Sizes a quadratic scan could not finish in the time allowed.
void TestHeaderBlock::hostileInputStaysCheap_data()
{
    QTest::addColumn<QByteArray>("text");
    // n is 2^20 (1,048,576). For example, "=?" repeated n times gives a 2 MiB subject.
    const int n = 1 << 20;
    QTest::newRow("markers") << message("Subject: " + QByteArray("=?").repeated(n));
    QTest::newRow("open words") << message("Subject: " + QByteArray("=?a?Q?").repeated(n / 3));
    QTest::newRow("long charset") << message("Subject: =?" + QByteArray(2 * n, 'a') + "?Q?x?=");
    QTest::newRow("many words") << message("From: " +
                                           QByteArray("=?utf-8?Q?=C3=A4?= ").repeated(n / 10));
    QTest::newRow("many folds") << message("Subject: x" + QByteArray("\r\n y").repeated(n / 2));
    QTest::newRow("many headers") << message(QByteArray("From: a\r\n").repeated(n / 4) + "X: y");
    QTest::newRow("binary") << message(QByteArray(n, '\0') + "\xff\xfe:\x80\r\n");
    // This row has no empty line, so no value is expected, but the parse must still end quickly.
    QTest::newRow("no empty line") << QByteArray("Subject: x\r\n").repeated(n / 6);
}

void TestHeaderBlock::hostileInputStaysCheap()
{
    QFETCH(QByteArray, text);
    // The process's own CPU time: a busy machine does not add to it.
    const std::clock_t start = std::clock();
    const auto headers = parseHeaderBlock(text);
    Q_UNUSED(headers);
    // The tick count is widened to 64 bits before it is multiplied by 1000, so a long run does not
    // overflow. The product is then divided by CLOCKS_PER_SEC.
    const qint64 cpuMs = qint64(std::clock() - start) * 1000 / CLOCKS_PER_SEC;
    QVERIFY2(cpuMs < 3000, qPrintable(QString::number(cpuMs) + " ms of CPU"));
}

QTEST_GUILESS_MAIN(TestHeaderBlock)
#include "test_header_block.moc"
