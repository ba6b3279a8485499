/*
 * Keeps the trusted server certificates as entries of server, port and SHA-256 digest in
 * m_entries, and stores them in a text file made of a format line and then one line per entry.
 * load replaces the list with the decoded file. store writes an updated list atomically and adopts
 * it only once the write succeeded. sha256For looks an entry up by the lower-cased server and its
 * port. Names are lower-cased on decode and store, so a lookup ignores case.
 */
#include "storage/trusted_certificates.h"

#include "mail/mailbox_key.h"
#include "storage/atomic_file.h"

#include <QFileInfo>

namespace {

const QByteArray formatLine("# Quorvamel trusted certificates 1");
// A few hundred servers at most; anything much larger is not our file.
constexpr qint64 MaxFileBytes = 1024 * 1024;
// The size of a SHA-256 digest; decode also requires its hex text to be exactly 64 characters.
constexpr qsizetype DigestBytes = 32;

} // namespace

QByteArray TrustedCertificates::encode(const QList<Entry>& entries)
{
    // The server name is percent-encoded, so a space inside it cannot split the line into more
    // than three fields.
    QByteArray text = formatLine + '\n';
    for (const Entry& e : entries)
        text += QByteArray(e.server.toUtf8()).toPercentEncoding() + ' ' +
                QByteArray::number(e.port) + ' ' + e.sha256.toHex() + '\n';
    return text;
}

bool TrustedCertificates::decode(const QByteArray& text, QList<Entry>* entries)
{
    const QList<QByteArray> lines = text.split('\n');
    // Trimming lets a file with CRLF line ends pass; any other first line rejects the whole file.
    if (lines.value(0).trimmed() != formatLine)
        return false;
    QList<Entry> read;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // This skips blank lines, including the empty piece after the final newline.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        // value() returns an empty field when one is missing, so these reads are made before the
        // size test without indexing out of range.
        const std::optional<qint32> number = portFromText(QString::fromLatin1(fields.value(1)));
        const bool portOk = number.has_value();
        const int port = number.value_or(0);
        const QByteArray digest = QByteArray::fromHex(fields.value(2));
        // One bad line rejects the whole file; for example "mail.example.org 993" followed by 64
        // hex digits passes, while port 0 or 70000 fails.
        if (fields.size() != 3 || fields[0].isEmpty() || !portOk || port < 1 || port > 65535 ||
            digest.size() != DigestBytes || fields[2].size() != 2 * DigestBytes)
            return false;
        // Looked up by lower-case name: a name written by hand in capitals
        // must still be found.
        read.append(Entry{QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0])).toLower(),
                          port, digest});
    }
    *entries = read;
    return true;
}

bool TrustedCertificates::load(const QString& path, QString* error)
{
    // The list is cleared first, so a missing file gives an empty list and counts as success.
    m_entries.clear();
    if (!QFileInfo::exists(path))
        return true;
    QByteArray text;
    // One byte past the limit is read, so a file over the limit shows up in the size test.
    if (!readFileHead(path, MaxFileBytes + 1, text, error))
        return false;
    if (text.size() > MaxFileBytes || !decode(text, &m_entries)) {
        m_entries.clear();
        if (error)
            *error = QStringLiteral("not a list of trusted certificates");
        return false;
    }
    return true;
}

bool TrustedCertificates::store(const QString& path, const Entry& entry, QString* error)
{
    // The change is made on a copy, so a failed write leaves the list as the file still has it.
    QList<Entry> updated = m_entries;
    const QString server = entry.server.toLower();
    // Any entry for the same server and port is replaced, and the new one goes at the end.
    updated.removeIf([&](const Entry& e) { return e.server == server && e.port == entry.port; });
    updated.append(Entry{server, entry.port, entry.sha256});
    if (!writeFileAtomically(path, encode(updated), error))
        return false;
    m_entries = updated;
    return true;
}

QByteArray TrustedCertificates::sha256For(const QString& server, int port) const
{
    const QString name = server.toLower();
    for (const Entry& e : m_entries) {
        if (e.server == name && e.port == port)
            return e.sha256;
    }
    // An empty digest means the server and port are not trusted.
    return {};
}
