#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// One value of a response's data: an atom, a number, a string (quoted or
// literal), NIL, or a parenthesized list of values.
struct ImapValue
{
    enum class Kind { Atom, Number, String, Nil, List };
    Kind kind = Kind::Atom;
    // Atom: its bytes as sent, a bracketed section included
    // ("BODY[HEADER]"); Number: its digits; String: its bytes, unquoted.
    QByteArray text;
    QList<ImapValue> items; // List
    quint64 number = 0;     // Number

    // Not defaulted: inside the class the value type is incomplete, and
    // QList's comparison of it would be found missing and deleted.
    bool operator==(const ImapValue& other) const;
};

inline bool ImapValue::operator==(const ImapValue& other) const
{
    return kind == other.kind && text == other.text && items == other.items &&
           number == other.number;
}

// One whole server response, read.
struct ImapResponse
{
    enum class Kind {
        Untagged,     // "* ..."
        Tagged,       // "A1 OK ..."
        Continuation, // "+ ..."
    };
    enum class Status { None, Ok, No, Bad, Bye, Preauth };

    Kind kind = Kind::Untagged;
    QByteArray tag; // Tagged: the tag

    // A status response (tagged, or untagged OK/NO/BAD/BYE/PREAUTH).
    Status status = Status::None;
    QByteArray code;          // the response code's name in capitals ("UIDVALIDITY"); empty: none
    QByteArray codeArguments; // what follows the name inside the brackets, as sent
    QByteArray text;          // the human-readable text after the code; Continuation: its text

    // Other untagged data ("* 23 EXISTS", "* 5 FETCH (...)", "* CAPABILITY ...").
    std::optional<quint32> number; // the leading number, when there is one
    QByteArray keyword;            // in capitals: "EXISTS", "FETCH", "CAPABILITY", "FLAGS", ...
    QList<ImapValue> values;       // what follows the keyword, parsed

    // The response's first line without CR LF, literals left out: for the
    // log, cut to ImapReader::LogBytes.
    QByteArray line;

    bool operator==(const ImapResponse&) const = default;
};

// The bytes of one whole response as cut from the stream: its lines
// without CR LF, and after line i, when it announced one, literal i.
struct ImapResponseParts
{
    QList<QByteArray> lines;
    QList<QByteArray> literals;
};

// Decimal digits as a number; nothing: not digits, or past 64 bits.
inline std::optional<quint64> parseImapNumber(QByteArrayView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    quint64 n = 0;
    for (char c : digits) {
        const quint64 digit = quint64(c - '0');
        if (c < '0' || c > '9' || n > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// Cuts the byte stream of one IMAP connection into responses and reads
// them. No I/O: bytes go in, responses come out. A response is one line
// that may carry literals ("{n}" at a line's end: n bytes follow its CR LF,
// then the line goes on); every line and literal is bounded, so memory
// stays bounded whatever the server sends, and a literal announced larger
// than its bound is refused before its bytes arrive. However the stream is
// cut into arrivals, the same responses come out.
class ImapReader
{
public:
    static constexpr qsizetype MaxLineBytes = 64 * 1024;   // each line of a response
    static constexpr qint64 MaxLiteralBytes = 1024 * 1024; // each literal (a header block)
    static constexpr qint64 MaxResponseBytes = 4 * 1024 * 1024;
    // Values of one response, each list and literal counted: a parsed value
    // takes tens of bytes, so a response of many short ones would take
    // far more memory parsed than its bytes bound.
    static constexpr qsizetype MaxValues = 64 * 1024;
    // What a log keeps of a line: ImapResponse::line and a fault's bytes.
    static constexpr qsizetype LogBytes = 200;

    enum class Fault {
        None,
        LineTooLong,      // a line over MaxLineBytes
        LiteralTooLarge,  // a literal announced over MaxLiteralBytes
        ResponseTooLarge, // lines and literals of one response over MaxResponseBytes,
                          // or its values over MaxValues
        Malformed,        // bytes that are no response of the grammar
    };

    struct Result
    {
        Fault fault = Fault::None; // not None: the stream cannot be read on
        ImapResponse response;     // when fault is None
        QByteArray bytes;          // a fault: the start of the offending bytes, for the log

        bool operator==(const Result&) const = default;
    };

    void reset();
    // After a fault the bytes are dropped: nothing can be read on.
    void append(const QByteArray& bytes);
    // Bytes came that are not yet part of a response given out, or a
    // fault was found.
    bool hasPending() const;
    // The next whole response, or a fault, or nothing yet.
    std::optional<Result> next();
    // The bytes the reader's buffers hold now: its limits plus one arrival.
    qsizetype heldBytes() const;

private:
    enum class Cutting { Line, Literal };

    std::optional<Result> readLine();
    std::optional<Result> endLine();
    void readLiteral();
    Result finishResponse();
    Result fault(Fault fault, const QByteArray& offending);

    QByteArray m_pending;  // the arrivals not yet cut
    qsizetype m_cutAt = 0; // where cutting goes on in m_pending
    Cutting m_cutting = Cutting::Line;
    QByteArray m_line;          // the line being read, without its LF
    ImapResponseParts m_parts;  // the lines and literals read of the response
    qint64 m_literalLeft = 0;   // bytes of the last literal still to come
    qint64 m_responseBytes = 0; // lines (CR LF counted) and literals so far
    std::optional<Result> m_fault;
};

// Reads one response's parts by the grammar into response: None, or
// Malformed when they break it, or ResponseTooLarge past MaxValues.
ImapReader::Fault parseImapResponse(const ImapResponseParts& parts, ImapResponse& response);
