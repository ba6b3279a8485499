/*
 * Builds IMAP command text. imapCommandLines quotes each argument or cuts the command at a
 * literal, so a caller can pause between its lines. uidSetText compresses a UID list into ranges.
 */
#include "imap/imap_command.h"

#include <algorithm>

namespace {

bool travelsQuoted(const QByteArray& bytes)
{
    // Rejects NUL, CR and LF. Where char is signed, bytes of 0x80 and above are negative and
    // rejected too, so non-ASCII UTF-8 goes as a literal.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return c > 0 && c != '\r' && c != '\n'; });
}

QByteArray literalAnnouncement(qsizetype size, LiteralMode mode)
{
    // A size of 12 gives "{12}", or "{12+}" when NonSynchronizing.
    return '{' + QByteArray::number(size) + (mode == LiteralMode::NonSynchronizing ? "+}" : "}");
}

} // namespace

QByteArray imapQuoted(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out.append('"');
    for (const char c : bytes) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c);
    }
    out.append('"');
    return out;
}

bool breaksCommandLine(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0);
    });
}

QList<QByteArray> imapCommandLines(const QByteArray& tagAndVerb, const QList<QString>& arguments,
                                   LiteralMode mode)
{
    QList<QByteArray> lines;
    QByteArray line = tagAndVerb;
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        line.append(' ');
        if (travelsQuoted(bytes)) {
            line.append(imapQuoted(bytes));
            continue;
        }
        // The literal's bytes begin the next line; the command goes on after them.
        line.append(literalAnnouncement(bytes.size(), mode));
        lines.append(line);
        // For example, "A1 LOGIN" with arguments "a" and "é" gives "A1 LOGIN \"a\" {2}", then a
        // line holding just the 2 UTF-8 bytes.
        line = bytes;
    }
    lines.append(line);
    return lines;
}

QByteArray uidSetText(QList<quint32> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype last = i;
        // The run grows while each UID is one more than the last: 3,4,5,9 gives "3:5", then ",9".
        while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1)
            ++last;
        if (!out.isEmpty())
            out.append(',');
        out.append(QByteArray::number(uids[i]));
        if (last > i)
            out.append(':' + QByteArray::number(uids[last]));
        i = last + 1;
    }
    return out;
}
