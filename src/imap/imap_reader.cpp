#include "imap/imap_reader.h"

#include <cstring>

namespace {

// A line whose LF has not come yet is too long once what it holds before
// a possible closing CR passes the limit: the verdict the whole line gets
// when its LF is there, however the line was cut.
bool tooLong(const QByteArray& line)
{
    return line.size() - (line.endsWith('\r') ? 1 : 0) > ImapReader::MaxLineBytes;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct Announcement
{
    enum class Kind { None, Literal, Broken };
    Kind kind = Kind::None;
    quint64 size = 0;
};

// What a line's end "{...}" announces. Digits (and the "+" of a literal
// that needs no go-ahead) announce a literal; "{}", "{-1}" or "{1+2}" are
// broken announcements; other words in braces are plain text.
Announcement announcedLiteral(const QByteArray& line)
{
    Announcement found;
    if (!line.endsWith('}'))
        return found;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return found;
    QByteArrayView inner = QByteArrayView(line).sliced(open + 1, line.size() - open - 2);
    for (char c : inner) {
        if (!isDigit(c) && c != '+' && c != '-')
            return found;
    }
    found.kind = Announcement::Kind::Broken;
    if (inner.endsWith('+'))
        inner.chop(1);
    const std::optional<quint64> size = parseImapNumber(inner);
    if (!size)
        return found;
    found.kind = Announcement::Kind::Literal;
    found.size = *size;
    return found;
}

} // namespace

void ImapReader::reset()
{
    *this = ImapReader();
}

void ImapReader::append(const QByteArray& bytes)
{
    if (m_fault)
        return;
    // Cut bytes are dropped before new ones come: what is held is never
    // more than the response in progress and the arrivals not yet read.
    if (m_cutAt == m_pending.size())
        m_pending.clear();
    else
        m_pending.remove(0, m_cutAt);
    m_cutAt = 0;
    m_pending.append(bytes);
}

bool ImapReader::hasPending() const
{
    return m_fault || m_cutAt < m_pending.size() || !m_line.isEmpty() || !m_parts.lines.isEmpty();
}

qsizetype ImapReader::heldBytes() const
{
    qsizetype held = m_pending.capacity() + m_line.capacity();
    for (const QByteArray& line : m_parts.lines)
        held += line.capacity();
    for (const QByteArray& literal : m_parts.literals)
        held += literal.capacity();
    if (m_fault)
        held += m_fault->bytes.capacity();
    return held;
}

std::optional<ImapReader::Result> ImapReader::next()
{
    if (m_fault)
        return m_fault;
    while (m_cutAt < m_pending.size()) {
        if (m_cutting == Cutting::Literal) {
            readLiteral();
            continue;
        }
        if (std::optional<Result> result = readLine())
            return result;
    }
    m_pending.clear();
    m_cutAt = 0;
    return std::nullopt;
}

// Every byte is looked at once: the search for LF starts where the last
// one ended, and goes no further than the longest line allowed.
std::optional<ImapReader::Result> ImapReader::readLine()
{
    const char* from = m_pending.constData() + m_cutAt;
    const qsizetype room = MaxLineBytes + 2 - m_line.size();
    const qsizetype span = qMin(m_pending.size() - m_cutAt, room);
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(span)));
    if (!lf) {
        m_line.append(from, span);
        m_cutAt += span;
        if (tooLong(m_line))
            return fault(Fault::LineTooLong, m_line);
        return std::nullopt;
    }
    m_line.append(from, lf - from);
    m_cutAt += lf - from + 1;
    return endLine();
}

std::optional<ImapReader::Result> ImapReader::endLine()
{
    if (tooLong(m_line))
        return fault(Fault::LineTooLong, m_line);
    if (!m_line.endsWith('\r'))
        return fault(Fault::Malformed, m_line); // a bare LF
    m_line.chop(1);
    m_responseBytes += m_line.size() + 2;
    if (m_responseBytes > MaxResponseBytes)
        return fault(Fault::ResponseTooLarge, m_line);

    const Announcement announced = announcedLiteral(m_line);
    if (announced.kind == Announcement::Kind::Broken)
        return fault(Fault::Malformed, m_line);
    if (announced.kind == Announcement::Kind::Literal) {
        // Refused before its bytes come: a server may announce gigabytes.
        if (announced.size > quint64(MaxLiteralBytes))
            return fault(Fault::LiteralTooLarge, m_line);
        m_responseBytes += qint64(announced.size);
        // Each literal is a value: past their bound, the response is
        // refused before its small parts pile up.
        if (m_responseBytes > MaxResponseBytes || m_parts.literals.size() == MaxValues)
            return fault(Fault::ResponseTooLarge, m_line);
    }
    m_parts.lines.append(std::exchange(m_line, {}));
    if (announced.kind == Announcement::Kind::None)
        return finishResponse();
    // Grown as the bytes come, not reserved: an announced literal that
    // never comes holds no more than what arrived of it.
    m_parts.literals.append(QByteArray());
    m_literalLeft = qint64(announced.size);
    if (m_literalLeft > 0)
        m_cutting = Cutting::Literal;
    return std::nullopt;
}

void ImapReader::readLiteral()
{
    const qsizetype take = qsizetype(qMin<qint64>(m_pending.size() - m_cutAt, m_literalLeft));
    m_parts.literals.last().append(m_pending.constData() + m_cutAt, take);
    m_cutAt += take;
    m_literalLeft -= take;
    if (m_literalLeft == 0)
        m_cutting = Cutting::Line;
}

ImapReader::Result ImapReader::finishResponse()
{
    const ImapResponseParts parts = std::exchange(m_parts, {});
    m_responseBytes = 0;
    Result result;
    result.fault = parseImapResponse(parts, result.response);
    if (result.fault != Fault::None)
        return fault(result.fault, parts.lines.first());
    return result;
}

ImapReader::Result ImapReader::fault(Fault fault, const QByteArray& offending)
{
    Result result;
    result.fault = fault;
    result.bytes = offending.left(LogBytes);
    reset();
    m_fault = result;
    return result;
}
