#include "app/terminal_text.h"

namespace {

bool isBidiControl(char16_t code)
{
    return code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

bool isControl(char16_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || isBidiControl(code);
}

QString hex4(char16_t code)
{
    // Four upper-case hex digits, zero-padded: 0x202e gives "202E".
    return QStringLiteral("%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
}

void appendVisible(QString& out, QChar c)
{
    const char16_t code = c.unicode();
    // Control pictures sit at the same offset from U+2400: ESC (0x1b) becomes U+241B and NUL
    // becomes U+2400.
    if (code < 0x20)
        out.append(QChar(char16_t(0x2400 + code)));
    else if (code == 0x7f)
        out.append(QChar(char16_t(0x2421)));
    else if (code >= 0x80 && code <= 0x9f)
        out.append(QChar(QChar::ReplacementCharacter));
    else if (isBidiControl(code))
        out.append(QStringLiteral("<U+") + hex4(code) + QLatin1Char('>'));
    else
        out.append(c);
}

// Every character made visible, but those blankOut picks become a blank.
QString visibleText(const QString& text, bool (*blankOut)(QChar))
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (blankOut(c))
            out.append(u' ');
        else
            appendVisible(out, c);
    }
    return out;
}

} // namespace

QString terminalSafe(const QString& text)
{
    // Nothing is blanked, so TAB and line breaks become control pictures too.
    return visibleText(text, [](QChar) { return false; });
}

QString terminalSafeField(const QString& text)
{
    return visibleText(text, [](QChar c) { return c == u'\t' || c == u'\r' || c == u'\n'; });
}

QString terminalSafeLines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n')
            out.append(u'\n');
        else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the LF that follows ends the line
        else
            appendVisible(out, c);
    }
    return out;
}

QString terminalSafeJson(const QString& json)
{
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        // Below U+0020 QJsonDocument has escaped already; the line breaks
        // left are its own indentation.
        if (c.unicode() >= 0x20 && isControl(c.unicode()))
            out.append(QStringLiteral("\\u") + hex4(c.unicode()).toLower());
        else
            out.append(c);
    }
    return out;
}
