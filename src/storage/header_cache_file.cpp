/*
 * Turns a list of cached mailboxes into the bytes of the cache file and back, and reads and writes
 * that file on disk. Encoding writes the fixed head, then each mailbox and its headers as
 * length-prefixed fields, and ends with a CRC-32 of every byte before it. Decoding checks size,
 * magic, version and checksum first; only then does a FieldReader walk the body and hand each
 * mailbox and header to a sink. The list-building decoder is one such sink that appends. The file
 * readers load at most maxBytes through readCacheBytes, and a missing file gives an empty result
 * rather than a failure.
 */
#include "storage/header_cache_file.h"

#include "storage/atomic_file.h"
#include "storage/file_checks.h"

#include <QtEndian>
#include <limits>
#include <zlib.h>

namespace {

// Binary from the first byte; the line ends and the ^Z show a file that
// went through a text conversion.
const QByteArray magic("QVHC\r\n\x1a\n", 8);
constexpr qsizetype ChecksumBytes = 4;
// Magic, version and mailbox count: 8 + 4 + 4 = 16 bytes, so the smallest file, with no mailboxes,
// is 16 + 4 = 20 bytes.
constexpr qsizetype FileHeadBytes = 8 + 4 + 4;
// The fewest bytes a mailbox and a header take: their length and count
// fields. A count larger than the rest of the file could hold is damage.
constexpr qsizetype MinMailboxBytes = 16;
// Sixteen is the four u32 fields of a mailbox (server length, port, user name length, header
// count); eight is the uid and block length fields of a header.
constexpr qsizetype MinHeaderBytes = 8;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// CRC-32 (zlib's, of zip and PNG): it catches every burst of damage up to
// 32 bits and all but one in 2^32 others, at a small share of a read's cost.
quint32 crc32Of(const char* data, qsizetype size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qsizetype done = 0; done < size;) {
        // zlib's crc32 takes an uInt length, so a buffer longer than that type can count is fed in
        // pieces; chaining the running value gives the same result as one pass.
        const auto chunk = uInt(qMin<qsizetype>(size - done, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data + done), chunk);
        done += chunk;
    }
    return quint32(crc);
}

void appendU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendBytes(QByteArray& out, const QByteArray& bytes)
{
    appendU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// Reads fields off the front of the body; every length is checked against
// the bytes that remain before anything is copied.
class FieldReader
{
public:
    FieldReader(const char* data, qsizetype size) : m_data(data), m_size(size) {}

    qsizetype remaining() const { return m_size - m_pos; }

    bool u32(quint32* value)
    {
        if (remaining() < 4)
            return false;
        *value = qFromLittleEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return true;
    }
    // A length-prefixed field, as a view into the file's bytes.
    bool bytes(QByteArrayView* out)
    {
        quint32 length = 0;
        // A length beyond the remaining bytes fails before any view is made, so a damaged length
        // field can never point past the buffer.
        if (!u32(&length) || qsizetype(length) > remaining())
            return false;
        *out = QByteArrayView(m_data + m_pos, qsizetype(length));
        m_pos += qsizetype(length);
        return true;
    }
    // A count of items of at least minBytes each that the rest can hold.
    bool count(quint32* value, qsizetype minBytes)
    {
        // Dividing instead of multiplying cannot overflow: with 40 bytes left and minBytes 16, at
        // most 2 items pass, so a damaged count of millions fails at once instead of driving a
        // long loop.
        return u32(value) && qsizetype(*value) <= remaining() / minBytes;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

bool walkMailbox(FieldReader& reader, const HeaderCacheFileSink& sink)
{
    QByteArrayView server, userName;
    quint32 port = 0, headerCount = 0;
    if (!reader.bytes(&server) || !reader.u32(&port) || !reader.bytes(&userName) ||
        !reader.count(&headerCount, MinHeaderBytes))
        return false;
    // The port travels as the bit pattern of the i32 and is cast back. This call always comes
    // before the mailbox's headers, which the list-building sink relies on.
    sink.mailbox(QString::fromUtf8(server), qint32(port), QString::fromUtf8(userName));
    for (quint32 i = 0; i < headerCount; ++i) {
        QByteArrayView uid, block;
        if (!reader.bytes(&uid) || !reader.bytes(&block))
            return false;
        sink.header(uid, block);
    }
    return true;
}

// The file's bytes, at most maxBytes; nullopt in *bytes for a missing file.
bool readCacheBytes(const QString& path, qint64 maxBytes, std::optional<QByteArray>* bytes,
                    QString* error)
{
    bytes->reset();
    const PathKind kind = pathKind(path);
    if (kind == PathKind::Missing)
        return true;
    if (kind == PathKind::RegularFile && !makeFileOwnerOnly(path, error))
        return false;
    // One byte past the limit is asked for, so a file of exactly maxBytes passes while a longer
    // one shows up as maxBytes + 1 bytes and is refused below.
    if (!readFileHead(path, maxBytes + 1, bytes->emplace(), error))
        return false;
    if ((*bytes)->size() > maxBytes) {
        setError(error, QStringLiteral("header cache file larger than %1 bytes").arg(maxBytes));
        return false;
    }
    return true;
}

} // namespace

QByteArray encodeHeaderCacheFile(const QList<CachedMailbox>& mailboxes)
{
    qsizetype size = FileHeadBytes + ChecksumBytes;
    for (const CachedMailbox& m : mailboxes) {
        // Only a capacity estimate: each UTF-16 unit of a QString becomes at most 3 UTF-8 bytes,
        // so the reserve covers the encoded texts without reallocating.
        size += MinMailboxBytes + 3 * (m.server.size() + m.userName.size());
        for (const CachedHeader& h : m.headers)
            size += MinHeaderBytes + h.uid.size() + h.block.size();
    }
    QByteArray out;
    out.reserve(size);
    out.append(magic);
    appendU32(out, HeaderCacheFileVersion);
    appendU32(out, quint32(mailboxes.size()));
    for (const CachedMailbox& m : mailboxes) {
        appendBytes(out, m.server.toUtf8());
        appendU32(out, quint32(m.port));
        appendBytes(out, m.userName.toUtf8());
        appendU32(out, quint32(m.headers.size()));
        for (const CachedHeader& h : m.headers) {
            appendBytes(out, h.uid);
            appendBytes(out, h.block);
        }
    }
    appendU32(out, crc32Of(out.constData(), out.size()));
    return out;
}

std::optional<QList<CachedMailbox>> decodeHeaderCacheFile(const QByteArray& bytes, QString* error)
{
    QList<CachedMailbox> mailboxes;
    const HeaderCacheFileSink intoList{
        [&](const QString& server, qint32 port, const QString& userName) {
            mailboxes.append(CachedMailbox{server, port, userName, {}});
        },
        [&](QByteArrayView uid, QByteArrayView block) {
            // last() exists because walkMailbox calls the mailbox callback before any of its
            // headers; the views are copied since they point into bytes.
            mailboxes.last().headers.append(CachedHeader{uid.toByteArray(), block.toByteArray()});
        }};
    if (!decodeHeaderCacheFile(bytes, intoList, error))
        return std::nullopt;
    return mailboxes;
}

bool decodeHeaderCacheFile(const QByteArray& bytes, const HeaderCacheFileSink& sink, QString* error)
{
    // Size is checked first so the version and checksum reads below stay inside the buffer.
    if (bytes.size() < FileHeadBytes + ChecksumBytes || !bytes.startsWith(magic)) {
        setError(error, QStringLiteral("not a header cache file"));
        return false;
    }
    const auto version = qFromLittleEndian<quint32>(bytes.constData() + magic.size());
    if (version != HeaderCacheFileVersion) {
        setError(error, QStringLiteral("header cache file of format version %1").arg(version));
        return false;
    }
    const qsizetype bodySize = bytes.size() - ChecksumBytes;
    if (crc32Of(bytes.constData(), bodySize) !=
        qFromLittleEndian<quint32>(bytes.constData() + bodySize)) {
        setError(error, QStringLiteral("header cache file damaged"));
        return false;
    }
    // The body starts after magic and version, so the mailbox count is its first field, and it
    // ends before the checksum.
    FieldReader reader(bytes.constData() + magic.size() + 4, bodySize - magic.size() - 4);
    quint32 mailboxCount = 0;
    bool whole = reader.count(&mailboxCount, MinMailboxBytes);
    for (quint32 i = 0; whole && i < mailboxCount; ++i)
        whole = walkMailbox(reader, sink);
    // Leftover bytes after the last mailbox count as damage just like a short read, so only an
    // exact fit is accepted.
    if (!whole || reader.remaining() != 0) {
        setError(error, QStringLiteral("header cache file damaged"));
        return false;
    }
    return true;
}

bool readHeaderCacheFile(const QString& path, qint64 maxBytes, QList<CachedMailbox>* mailboxes,
                         QString* error)
{
    // Cleared up front, so every false return leaves an empty list.
    mailboxes->clear();
    std::optional<QByteArray> bytes;
    if (!readCacheBytes(path, maxBytes, &bytes, error))
        return false;
    if (!bytes)
        return true;
    std::optional<QList<CachedMailbox>> decoded = decodeHeaderCacheFile(*bytes, error);
    if (!decoded)
        return false;
    *mailboxes = std::move(*decoded);
    return true;
}

bool readHeaderCacheFile(const QString& path, qint64 maxBytes, const HeaderCacheFileSink& sink,
                         QString* error)
{
    std::optional<QByteArray> bytes;
    if (!readCacheBytes(path, maxBytes, &bytes, error))
        return false;
    return !bytes || decodeHeaderCacheFile(*bytes, sink, error);
}

bool writeHeaderCacheFile(const QString& path, const QList<CachedMailbox>& mailboxes,
                          QString* error)
{
    return writeFileAtomically(path, encodeHeaderCacheFile(mailboxes), error,
                               SaveDurability::Rebuildable);
}
