// Reads one response cut from the stream: its kind, tag, status and
// response code, or the untagged data's number, keyword and values.
#include "imap/imap_reader.h"

#include <algorithm>
#include <cstring>

namespace {

using Value = ImapValue;

// Deeper lists are refused: a line of parentheses must not exhaust the
// stack of the parser, nor of the recursive destruction of its values.
constexpr int maxNesting = 256;

bool isDigit(uchar c)
{
    return c >= '0' && c <= '9';
}

// The bytes of a keyword, a status word or a response code's name.
bool isWordChar(uchar c)
{
    return c > ' ' && c < 0x7f && !std::strchr("(){\"[]%*\\", c);
}

// A tag is an astring's bytes without "+", which begins a continuation.
bool isTagChar(uchar c)
{
    return c > ' ' && c < 0x7f && !std::strchr("(){\"%*\\+", c);
}

QByteArray withoutTrailingSpaces(QByteArray text)
{
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

ImapResponse::Status statusOf(const QByteArray& word)
{
    const QByteArray upper = word.toUpper();
    if (upper == "OK")
        return ImapResponse::Status::Ok;
    if (upper == "NO")
        return ImapResponse::Status::No;
    if (upper == "BAD")
        return ImapResponse::Status::Bad;
    if (upper == "BYE")
        return ImapResponse::Status::Bye;
    if (upper == "PREAUTH")
        return ImapResponse::Status::Preauth;
    return ImapResponse::Status::None;
}

// Where the parser stands: a line of the response and a byte in it. A
// literal at a line's end moves it to the start of the next line.
class Cursor
{
public:
    explicit Cursor(const ImapResponseParts& parts) : m_parts(parts) {}

    const QByteArray& text() const { return m_parts.lines.at(m_line); }
    bool atLineEnd() const { return m_at >= text().size(); }
    bool onLastLine() const { return m_line == m_parts.lines.size() - 1; }
    uchar peek() const { return uchar(text().at(m_at)); }
    bool peekIs(char c) const { return !atLineEnd() && peek() == uchar(c); }
    qsizetype at() const { return m_at; }
    void moveTo(qsizetype at) { m_at = at; }
    void skip() { ++m_at; }
    void skipSpaces()
    {
        while (peekIs(' '))
            ++m_at;
    }
    QByteArray takeWhile(bool (*accept)(uchar))
    {
        const qsizetype from = m_at;
        while (!atLineEnd() && accept(peek()))
            ++m_at;
        return text().mid(from, m_at - from);
    }
    // The literal this line announces at its end, the cursor on "{".
    std::optional<QByteArray> takeLiteral()
    {
        QByteArrayView rest = QByteArrayView(text()).sliced(m_at);
        if (m_line >= m_parts.literals.size() || !rest.endsWith('}'))
            return std::nullopt;
        rest = rest.sliced(1, rest.size() - 2);
        if (rest.endsWith('+'))
            rest.chop(1);
        if (!parseImapNumber(rest))
            return std::nullopt;
        const QByteArray literal = m_parts.literals.at(m_line);
        ++m_line;
        m_at = 0;
        return literal;
    }

    // Counts one more value; false past the bound.
    bool countValue() { return ++m_values <= ImapReader::MaxValues; }
    bool tooManyValues() const { return m_values > ImapReader::MaxValues; }

private:
    const ImapResponseParts& m_parts;
    qsizetype m_line = 0;
    qsizetype m_at = 0;
    qsizetype m_values = 0;
};

// The offset just past the quoted string at "from" (its opening quote),
// or -1 when the line ends first.
qsizetype skipQuoted(const QByteArray& line, qsizetype from)
{
    for (qsizetype at = from + 1; at < line.size(); ++at) {
        if (line.at(at) == '\\')
            ++at;
        else if (line.at(at) == '"')
            return at + 1;
    }
    return -1;
}

// The offset just past the bracket that closes the one at "from", quoted
// strings skipped, or -1. "BODY[HEADER.FIELDS (FROM)]" is one atom.
qsizetype skipSection(const QByteArray& line, qsizetype from)
{
    int depth = 0;
    for (qsizetype at = from; at < line.size();) {
        const char c = line.at(at);
        if (c == '"') {
            at = skipQuoted(line, at);
            if (at < 0)
                return -1;
            continue;
        }
        if (c == '[')
            ++depth;
        else if (c == ']' && --depth == 0)
            return at + 1;
        ++at;
    }
    return -1;
}

bool readQuoted(Cursor& c, Value& value)
{
    const QByteArray& line = c.text();
    const qsizetype end = skipQuoted(line, c.at());
    if (end < 0)
        return false;
    value.kind = Value::Kind::String;
    for (qsizetype at = c.at() + 1; at < end - 1; ++at) {
        if (line.at(at) == '\\')
            ++at;
        value.text.append(line.at(at));
    }
    c.moveTo(end);
    return true;
}

bool readAtom(Cursor& c, Value& value)
{
    const QByteArray& line = c.text();
    const qsizetype from = c.at();
    while (!c.atLineEnd()) {
        const uchar b = c.peek();
        if (b == '[') {
            const qsizetype end = skipSection(line, c.at());
            if (end < 0)
                return false;
            c.moveTo(end);
            continue;
        }
        if (b <= ' ' || b == 0x7f || std::strchr("(){\"", b))
            break;
        c.skip();
    }
    if (c.at() == from)
        return false;
    value.text = line.mid(from, c.at() - from);
    if (const std::optional<quint64> n = parseImapNumber(value.text)) {
        value.kind = Value::Kind::Number;
        value.number = *n;
    } else if (value.text.compare("NIL", Qt::CaseInsensitive) == 0) {
        value.kind = Value::Kind::Nil;
        value.text.clear();
    }
    return true;
}

// Values up to the response's end (depth 0) or the ")" closing a list.
bool readValues(Cursor& c, QList<Value>& values, int depth)
{
    for (;;) {
        c.skipSpaces();
        // Every line but the last ends in its literal.
        if (c.atLineEnd())
            return depth == 0 && c.onLastLine();
        const uchar b = c.peek();
        if (b == ')') {
            c.skip();
            return depth > 0;
        }
        if (!c.countValue())
            return false;
        Value value;
        if (b == '(') {
            if (depth == maxNesting)
                return false;
            c.skip();
            value.kind = Value::Kind::List;
            if (!readValues(c, value.items, depth + 1))
                return false;
        } else if (b == '"') {
            if (!readQuoted(c, value))
                return false;
        } else if (b == '{' || (b == '~' && c.text().mid(c.at() + 1, 1) == "{")) {
            if (b == '~')
                c.skip(); // a literal that may hold any byte
            std::optional<QByteArray> literal = c.takeLiteral();
            if (!literal)
                return false;
            value.kind = Value::Kind::String;
            value.text = std::move(*literal);
        } else if (!readAtom(c, value)) {
            return false;
        }
        values.append(std::move(value));
    }
}

// After the status word: an optional "[CODE arguments]", then text.
bool readStatus(Cursor& c, ImapResponse& response)
{
    if (!c.onLastLine() || (!c.atLineEnd() && !c.peekIs(' ') && !c.peekIs('[')))
        return false;
    c.skipSpaces();
    const QByteArray& line = c.text();
    if (c.peekIs('[')) {
        qsizetype close = c.at() + 1;
        while (close >= 0 && close < line.size() && line.at(close) != ']')
            close = line.at(close) == '"' ? skipQuoted(line, close) : close + 1;
        if (close < 0 || close >= line.size())
            return false;
        const QByteArray inside = line.mid(c.at() + 1, close - c.at() - 1);
        const qsizetype space = inside.indexOf(' ');
        const QByteArray name = space < 0 ? inside : inside.left(space);
        if (name.isEmpty() ||
            !std::all_of(name.begin(), name.end(), [](char b) { return isWordChar(uchar(b)); }))
            return false;
        response.code = name.toUpper();
        if (space >= 0)
            response.codeArguments = inside.mid(space + 1);
        c.moveTo(close + 1);
        c.skipSpaces();
    }
    response.text = withoutTrailingSpaces(line.mid(c.at()));
    return true;
}

bool readUntagged(Cursor& c, ImapResponse& response)
{
    if (isDigit(c.peek())) {
        const std::optional<quint64> n = parseImapNumber(c.takeWhile(isDigit));
        if (!n || *n > UINT32_MAX || !c.peekIs(' '))
            return false;
        response.number = quint32(*n);
        c.skipSpaces();
    }
    const QByteArray word = c.takeWhile(isWordChar);
    if (word.isEmpty())
        return false;
    if (!response.number) {
        response.status = statusOf(word);
        if (response.status != ImapResponse::Status::None)
            return readStatus(c, response);
    }
    response.keyword = word.toUpper();
    return readValues(c, response.values, 0);
}

bool readTagged(Cursor& c, ImapResponse& response)
{
    response.tag = c.takeWhile(isTagChar);
    if (response.tag.isEmpty() || !c.peekIs(' '))
        return false;
    c.skipSpaces();
    response.status = statusOf(c.takeWhile(isWordChar));
    return response.status != ImapResponse::Status::None && readStatus(c, response);
}

bool hasLineBreakOrNul(const QByteArray& line)
{
    return line.contains('\r') || line.contains('\n') || line.contains('\0');
}

} // namespace

ImapReader::Fault parseImapResponse(const ImapResponseParts& parts, ImapResponse& response)
{
    using Fault = ImapReader::Fault;
    if (parts.lines.isEmpty() ||
        std::any_of(parts.lines.begin(), parts.lines.end(), hasLineBreakOrNul))
        return Fault::Malformed;
    const QByteArray& first = parts.lines.first();
    response = ImapResponse();
    response.line = first.left(ImapReader::LogBytes);
    Cursor c(parts);
    bool read = false;
    if (first.startsWith('+')) {
        response.kind = ImapResponse::Kind::Continuation;
        response.text = withoutTrailingSpaces(first.mid(first.startsWith("+ ") ? 2 : 1));
        read = parts.lines.size() == 1;
    } else if (first.startsWith("* ")) {
        response.kind = ImapResponse::Kind::Untagged;
        c.moveTo(2);
        c.skipSpaces();
        read = !c.atLineEnd() && readUntagged(c, response);
    } else {
        response.kind = ImapResponse::Kind::Tagged;
        read = readTagged(c, response);
    }
    if (c.tooManyValues())
        return Fault::ResponseTooLarge;
    return read ? Fault::None : Fault::Malformed;
}
