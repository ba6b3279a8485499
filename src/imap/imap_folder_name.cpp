/*
 * Encodes a folder name in one pass. Each printable ASCII character is copied as it is, and each
 * maximal run of other characters becomes one base64 block.
 */
#include "imap/imap_folder_name.h"

namespace {

bool representsItself(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() <= 0x7e;
}

QByteArray encodedRun(QStringView run)
{
    QByteArray utf16;
    utf16.reserve(run.size() * 2);
    for (const QChar c : run) {
        // The high byte goes first, and each UTF-16 unit gives two bytes, so a surrogate pair
        // gives four.
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xff));
    }
    QByteArray base64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
    base64.replace('/', ',');
    return '&' + base64 + '-';
}

} // namespace

QByteArray modifiedUtf7(const QString& name)
{
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const QChar c = name.at(i);
        if (representsItself(c)) {
            out.append(c == QLatin1Char('&') ? QByteArray("&-") : QByteArray(1, char(c.unicode())));
            ++i;
            continue;
        }
        qsizetype end = i;
        // The run stops at the next printable character, so in "Entwürfe" only "ü" forms the
        // block.
        while (end < name.size() && !representsItself(name.at(end)))
            ++end;
        out.append(encodedRun(QStringView(name).mid(i, end - i)));
        i = end;
    }
    return out;
}
