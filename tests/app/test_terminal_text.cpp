// What quorvamel-check lets through to a terminal: control characters
// and bidirectional controls become visible marks (or escapes in JSON),
// everything else is kept as it is.
#include "app/terminal_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Selects which of the three terminal functions apply() calls. It is carried through the test data
// as an int.
enum Kind { Line, Field, Lines };

// Lines leaves the switch and reaches the final return, as does any value outside the enum.
QString apply(Kind kind, const QString& text)
{
    switch (kind) {
    case Line:
        return terminalSafe(text);
    case Field:
        return terminalSafeField(text);
    case Lines:
        break;
    }
    return terminalSafeLines(text);
}

// True for the bidirectional marks, embeddings, overrides and isolates this test counts as
// controls. The zero-width joiner 0x200d is not among them, so the last row of replaces_data
// expects it kept.
bool isBidi(char16_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char16_t c)
{
    // Covers C0 below 0x20, DEL 0x7f, the C1 range 0x7f to 0x9f, and the bidi set. No-break space
    // 0xa0 lies just past that range and must be kept.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || isBidi(c);
}

// With lineBreaksAllowed, a bare LF is the one control let through. For example, "a\nb" gives
// false with true and true with false.
bool holdsControl(const QString& text, bool lineBreaksAllowed)
{
    for (const QChar c : text) {
        if (isControl(c.unicode()) && !(lineBreaksAllowed && c == u'\n'))
            return true;
    }
    return false;
}

} // namespace

class TestTerminalText : public QObject
{
    Q_OBJECT
private slots:
    void replaces_data();
    void replaces();
    void noControlSurvives_data();
    void noControlSurvives();
    void jsonKeepsTheTextExact_data();
    void jsonKeepsTheTextExact();
};

void TestTerminalText::replaces_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // An escape sequence that sets the window title and ends with BEL, then one that clears the
    // screen. In the expected text, ESC and BEL become their visible control-picture characters.
    const QString hostile = QStringLiteral("\x1b]0;pwned\x07\x1b[2J");
    const QString shown = QStringLiteral("\u241b]0;pwned\u2407\u241b[2J");
    QTest::newRow("title and clear-screen sequence") << int(Line) << hostile << shown;
    QTest::newRow("same sequence in a field") << int(Field) << hostile << shown;
    QTest::newRow("same sequence in a log") << int(Lines) << hostile << shown;
    QTest::newRow("bell") << int(Line) << QStringLiteral("ring\x07")
                          << QStringLiteral("ring\u2407");
    // NUL and 0x1f, the two ends of C0, become pictures, while 0x20 just past the range is kept as
    // a space.
    QTest::newRow("NUL and unit separator, first and last C0")
        << int(Line) << QString(QChar(0)) + QChar(0x1f) + QChar(0x20)
        << QStringLiteral("\u2400\u241f ");
    QTest::newRow("DEL, tilde kept")
        << int(Field) << QStringLiteral("a~\x7f") << QStringLiteral("a~\u2421");
    // C1 characters come out as U+FFFD rather than as pictures, while 0xa0 beside them is kept.
    QTest::newRow("C1 from a decoded header, NBSP kept")
        << int(Field) << QStringLiteral("x\u0080\u009b2J\u009f\u00a0y")
        << QStringLiteral("x\ufffd\ufffd2J\ufffd\u00a0y");
    QTest::newRow("non-ASCII text and emoji kept")
        << int(Field) << QStringLiteral("Grüße 📬 Ἀθῆναι 東京")
        << QStringLiteral("Grüße 📬 Ἀθῆναι 東京");
    // In a field, each TAB, CR and LF becomes one blank. So "b\r\nc" gives "b  c", with two
    // blanks.
    QTest::newRow("field: TAB CR LF become blanks")
        << int(Field) << QStringLiteral("a\tb\r\nc\rd\ne") << QStringLiteral("a b  c d e");
    QTest::newRow("field: vertical tab and form feed replaced")
        << int(Field) << QStringLiteral("a\x0b\x0c") << QStringLiteral("a\u240b\u240c");
    QTest::newRow("line: TAB CR LF replaced")
        << int(Line) << QStringLiteral("a\tb\r\nc") << QStringLiteral("a\u2409b\u240d\u240ac");
    // In a log, CR LF is reduced to LF, and a final line break is kept.
    QTest::newRow("log: CR LF and LF are line breaks")
        << int(Lines) << QStringLiteral("one\r\ntwo\nthree\r\n")
        << QStringLiteral("one\ntwo\nthree\n");
    // A CR not followed by LF is replaced, even at the very end of the text.
    QTest::newRow("log: lone CR and ESC replaced")
        << int(Lines) << QStringLiteral("over\rwrite\r\n\x1b[2Jx\r")
        << QStringLiteral("over\u240dwrite\n\u241b[2Jx\u240d");
    QTest::newRow("empty") << int(Lines) << QString() << QString();
    // Bidi controls appear as <U+XXXX> with upper-case hex instead of a picture.
    QTest::newRow("right-to-left override in a subject")
        << int(Field) << QStringLiteral("invoice \u202Efdp.exe")
        << QStringLiteral("invoice <U+202E>fdp.exe");
    QTest::newRow("isolates, marks and embeddings in a log")
        << int(Lines) << QStringLiteral("\u2066a\u2069\u2067b\u200f\u061c\u202a")
        << QStringLiteral("<U+2066>a<U+2069><U+2067>b<U+200F><U+061C><U+202A>");
    QTest::newRow("zero-width joiner and Arabic text kept")
        << int(Line) << QStringLiteral("\u0645\u0631\u062d\u0628\u0627 a\u200db")
        << QStringLiteral("\u0645\u0631\u062d\u0628\u0627 a\u200db");
}

void TestTerminalText::replaces()
{
    QFETCH(int, kind);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(apply(Kind(kind), input), expected);
}

void TestTerminalText::noControlSurvives_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("line") << int(Line);
    QTest::newRow("field") << int(Field);
    QTest::newRow("log") << int(Lines);
}

// Every UTF-16 code unit, each on its own: controls never come out (save
// the line break of a log), everything else comes out unchanged.
void TestTerminalText::noControlSurvives()
{
    QFETCH(int, kind);
    // Runs all 65536 code units, lone surrogates included, and each non-control unit must come
    // back unchanged.
    for (int c = 0; c <= 0xffff; ++c) {
        const QString in{QChar(char16_t(c))};
        const QString out = apply(Kind(kind), in);
        // Only LF in log mode may come back unchanged.
        const bool keptBreak = kind == Lines && c == '\n' && out == in;
        if (isControl(char16_t(c))) {
            QVERIFY2(keptBreak || !holdsControl(out, false), qPrintable(QString::number(c, 16)));
            // A control may not be dropped silently: the output is never empty and always differs
            // from the input.
            QVERIFY2(!out.isEmpty() && (out != in || keptBreak),
                     qPrintable(QString::number(c, 16)));
        } else {
            QVERIFY2(out == in, qPrintable(QString::number(c, 16)));
        }
    }
}

void TestTerminalText::jsonKeepsTheTextExact_data()
{
    QTest::addColumn<QString>("subject");
    QTest::newRow("right-to-left override") << QStringLiteral("invoice \u202Efdp.exe");
    QTest::newRow("isolates and marks") << QStringLiteral("\u2066\u2067\u2068x\u2069\u200e\u200f");
    QTest::newRow("ESC, BEL, DEL and C1") << QStringLiteral("\x1b[2J\x07\x7f\u009b2J\u0085");
    QTest::newRow("plain text and emoji") << QStringLiteral("Grüße 📬 \"quoted\" \\ path");
}

// A reader of the JSON gets every character back; the terminal gets none
// of the controls raw.
void TestTerminalText::jsonKeepsTheTextExact()
{
    QFETCH(QString, subject);
    const QJsonArray rows{QJsonObject{{"subject", subject}}};
    // Indented JSON holds line breaks, so the check below allows LF. Any control the writer left
    // raw must become an escape that a JSON reader decodes.
    const QString json =
        terminalSafeJson(QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
    QVERIFY2(!holdsControl(json, true), qPrintable(json));
    QJsonParseError error;
    const QJsonDocument back = QJsonDocument::fromJson(json.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Parsing the result gives back the exact subject, so the escapes are valid JSON rather than
    // visible marks.
    QCOMPARE(back.array().at(0).toObject().value("subject").toString(), subject);
}

QTEST_GUILESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
