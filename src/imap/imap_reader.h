#pragma once

#include <QByteArray>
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

    bool operator==(const ImapValue&) const = default;
};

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

    // The response's first line without CR LF, literals left out: for the log.
    QByteArray line;
};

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

    enum class Fault {
        None,
        LineTooLong,      // a line over MaxLineBytes
        LiteralTooLarge,  // a literal announced over MaxLiteralBytes
        ResponseTooLarge, // lines and literals of one response over MaxResponseBytes
        Malformed,        // bytes that are no response of the grammar
    };

    struct Result
    {
        Fault fault = Fault::None; // not None: the stream cannot be read on
        ImapResponse response;     // when fault is None
        QByteArray bytes;          // a fault: the start of the offending bytes, for the log
    };

    void reset();
    void append(const QByteArray& bytes);
    bool hasPending() const;
    // The next whole response, or a fault, or nothing yet.
    std::optional<Result> next();
};
