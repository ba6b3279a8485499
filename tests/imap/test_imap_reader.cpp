// The IMAP reader on what servers send: each response form read into its
// parts, a whole check's transcript cut at every byte giving the same
// responses, and responses that break the grammar refused for good.
#include "imap/imap_reader.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Fault = ImapReader::Fault;
using Kind = ImapValue::Kind;
using Status = ImapResponse::Status;

namespace {

// Checks ImapReader against the byte streams servers send, comparing each result with an
// ImapResponse built by the small builders below. The builders set only the fields a given
// response form carries, so a field the reader fills and the expectation leaves at its default
// makes the comparison fail. readAll feeds a stream in pieces and drains every complete response
// after each piece, the way a session would. The tests cover response forms parsed into their
// parts, a whole transcript giving the same results however it is cut, malformed input refused
// until reset, leftover bytes reported by hasPending, and log lines cut to LogBytes.
ImapValue value(Kind kind, const QByteArray& text)
{
    ImapValue v;
    v.kind = kind;
    v.text = text;
    return v;
}

ImapValue atom(const QByteArray& text)
{
    return value(Kind::Atom, text);
}

ImapValue string(const QByteArray& text)
{
    return value(Kind::String, text);
}

// Sets both the decimal text and the numeric value, because the reader fills both for a Number;
// number(7) yields text "7" and number 7.
ImapValue number(quint64 n)
{
    ImapValue v = value(Kind::Number, QByteArray::number(n));
    v.number = n;
    return v;
}

ImapValue nil()
{
    return value(Kind::Nil, {});
}

// Only items are set and text stays empty, so a list matches only when its nesting matches
// exactly.
ImapValue list(const QList<ImapValue>& items)
{
    ImapValue v = value(Kind::List, {});
    v.items = items;
    return v;
}

// The expected log line is the first CRLF-ended line, cut to LogBytes; for a FETCH carrying a
// literal it stops at the "{n}" line, before the literal's bytes.
QByteArray firstLine(const QByteArray& stream)
{
    return stream.left(stream.indexOf("\r\n")).left(ImapReader::LogBytes);
}

// Builds an untagged status response with the tag left empty; tagged() reuses it and then sets the
// kind and the tag.
ImapResponse status(const QByteArray& stream, Status status, const QByteArray& code,
                    const QByteArray& codeArguments, const QByteArray& text)
{
    ImapResponse r;
    r.kind = ImapResponse::Kind::Untagged;
    r.status = status;
    r.code = code;
    r.codeArguments = codeArguments;
    r.text = text;
    r.line = firstLine(stream);
    return r;
}

ImapResponse tagged(const QByteArray& stream, const QByteArray& tag, Status s,
                    const QByteArray& code, const QByteArray& codeArguments, const QByteArray& text)
{
    ImapResponse r = status(stream, s, code, codeArguments, text);
    r.kind = ImapResponse::Kind::Tagged;
    r.tag = tag;
    return r;
}

ImapResponse continuation(const QByteArray& stream, const QByteArray& text)
{
    ImapResponse r;
    r.kind = ImapResponse::Kind::Continuation;
    r.text = text;
    r.line = firstLine(stream);
    return r;
}

// The message number is optional: rows such as CAPABILITY or SEARCH pass {} because they have no
// number before the keyword.
ImapResponse data(const QByteArray& stream, std::optional<quint32> n, const QByteArray& keyword,
                  const QList<ImapValue>& values)
{
    ImapResponse r;
    r.kind = ImapResponse::Kind::Untagged;
    r.number = n;
    r.keyword = keyword;
    r.values = values;
    r.line = firstLine(stream);
    return r;
}

// Feeds the stream in the arrivals the cuts make, reading out after each
// one as the session does; stops at the first fault.
QList<ImapReader::Result> readAll(const QByteArray& stream, const QList<qsizetype>& cuts = {})
{
    ImapReader reader;
    QList<ImapReader::Result> results;
    qsizetype from = 0;
    // The stream's size is appended so that the last piece is fed too; cuts must ascend, or mid()
    // would get a negative length.
    QList<qsizetype> ends = cuts;
    ends.append(stream.size());
    for (qsizetype end : ends) {
        reader.append(stream.mid(from, end - from));
        from = end;
        // next() gives nothing once no complete response is buffered, so this loop drains every
        // response that the latest piece completed before the next piece is fed.
        while (std::optional<ImapReader::Result> r = reader.next()) {
            results.append(*r);
            // Reading stops at the first fault, because the reader keeps reporting it and would
            // otherwise loop forever (see malformed()).
            if (r->fault != Fault::None)
                return results;
        }
    }
    return results;
}

QByteArray describe(const ImapValue& v)
{
    switch (v.kind) {
    case Kind::Atom:
        return v.text;
    case Kind::Number:
        // Numbers are prefixed with '#' so that a Number and an Atom with the same digits print
        // differently in a failure message.
        return "#" + QByteArray::number(v.number);
    case Kind::String:
        return '"' + v.text + '"';
    case Kind::Nil:
        return "NIL";
    case Kind::List: {
        QByteArrayList items;
        for (const ImapValue& item : v.items)
            items.append(describe(item));
        return '(' + items.join(' ') + ')';
    }
    }
    return {};
}

} // namespace

// QTest calls this overload to print ImapResponse values when QCOMPARE fails; it frees the qstrdup
// buffer itself with delete[].
char* toString(const ImapResponse& r)
{
    QByteArrayList values;
    for (const ImapValue& v : r.values)
        values.append(describe(v));
    const QByteArray text = "kind " + QByteArray::number(int(r.kind)) + " tag [" + r.tag +
                            "] status " + QByteArray::number(int(r.status)) + " code [" + r.code +
                            "] args [" + r.codeArguments + "] text [" + r.text + "] number " +
                            (r.number ? QByteArray::number(*r.number) : QByteArray("none")) +
                            " keyword [" + r.keyword + "] values " + values.join(' ') + " line [" +
                            r.line + "]";
    return qstrdup(text.constData());
}

// Needed for QTest::addColumn<ImapResponse> and QFETCH to carry the expected response through the
// data table.
Q_DECLARE_METATYPE(ImapResponse)

class TestImapReader : public QObject
{
    Q_OBJECT

private slots:
    void responseForms_data();
    void responseForms();
    void transcriptCutAnywhere();
    void malformed_data();
    void malformed();
    void bytesLeftAfterResponse();
    void logTextsAreCut();
};

void TestImapReader::responseForms_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<ImapResponse>("expected");

    auto row = [](const char* name, const QByteArray& stream, const ImapResponse& expected) {
        QTest::newRow(name) << stream << expected;
    };
    QByteArray s;

    s = "* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] Dovecot ready.\r\n";
    row("greeting with a code", s,
        status(s, Status::Ok, "CAPABILITY", "IMAP4rev1 IDLE AUTH=PLAIN", "Dovecot ready."));
    // The status word and the code name are read without regard to case, and the code is reported
    // in capitals, while the code arguments and the text stay exactly as sent.
    s = "* ok [uidvalidity 3857529045] UIDs valid\r\n";
    row("lower case, code in capitals, arguments as sent", s,
        status(s, Status::Ok, "UIDVALIDITY", "3857529045", "UIDs valid"));
    // Code arguments stay as raw bytes, with their parentheses, rather than being parsed into
    // values.
    s = "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n";
    row("code arguments with a list", s,
        status(s, Status::Ok, "PERMANENTFLAGS", "(\\Deleted \\Seen \\*)", "Limited"));
    s = "* NO [ALERT] Quota \"nearly\" full\r\n";
    row("untagged NO", s, status(s, Status::No, "ALERT", "", "Quota \"nearly\" full"));
    s = "* BYE Logging out\r\n";
    row("BYE", s, status(s, Status::Bye, "", "", "Logging out"));
    s = "* PREAUTH [CAPABILITY IMAP4rev2] ready\r\n";
    row("PREAUTH", s, status(s, Status::Preauth, "CAPABILITY", "IMAP4rev2", "ready"));
    s = "* OK\r\n";
    row("untagged OK without text", s, status(s, Status::Ok, "", "", ""));

    s = "A1 OK [READ-WRITE] SELECT completed\r\n";
    row("tagged OK with a code", s,
        tagged(s, "A1", Status::Ok, "READ-WRITE", "", "SELECT completed"));
    // The tag keeps its case as sent ("a2"); only the status word is matched without regard to
    // case.
    s = "a2 no login failed\r\n";
    row("tagged NO in lower case", s, tagged(s, "a2", Status::No, "", "", "login failed"));
    s = "A3 BAD [PARSE] what?\r\n";
    row("tagged BAD", s, tagged(s, "A3", Status::Bad, "PARSE", "", "what?"));
    s = "A4 OK\r\n";
    row("tagged OK without text", s, tagged(s, "A4", Status::Ok, "", "", ""));
    s = "A5 OK done   \r\n";
    row("spaces at the line's end", s, tagged(s, "A5", Status::Ok, "", "", "done"));
    // A tag may contain '.' and ']'. After the trailing space is dropped, the text after the code
    // is empty.
    s = "tag.x] OK [UNSEEN 12] \r\n";
    row("a tag of astring bytes", s, tagged(s, "tag.x]", Status::Ok, "UNSEEN", "12", ""));

    s = "+ YWJj\r\n";
    row("continuation", s, continuation(s, "YWJj"));
    // The space after '+' is optional, and "+ " alone gives empty text, the same as "+".
    s = "+YWJj\r\n";
    row("continuation without space", s, continuation(s, "YWJj"));
    s = "+\r\n";
    row("continuation without text", s, continuation(s, ""));
    s = "+ \r\n";
    row("continuation of a space", s, continuation(s, ""));

    s = "* CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN\r\n";
    row("CAPABILITY", s,
        data(s, {}, "CAPABILITY", {atom("IMAP4rev1"), atom("IDLE"), atom("AUTH=PLAIN")}));
    s = "* FLAGS (\\Seen \\Deleted)\r\n";
    row("FLAGS", s, data(s, {}, "FLAGS", {list({atom("\\Seen"), atom("\\Deleted")})}));
    s = "* SEARCH 1 2 3\r\n";
    row("SEARCH", s, data(s, {}, "SEARCH", {number(1), number(2), number(3)}));
    s = "* search\r\n";
    row("SEARCH in lower case without results", s, data(s, {}, "SEARCH", {}));
    // "1:3" is read as an atom, not a number, since it holds a ':'.
    s = "* ESEARCH (TAG \"A1\") UID ALL 1:3\r\n";
    row("ESEARCH", s,
        data(s, {}, "ESEARCH",
             {list({atom("TAG"), string("A1")}), atom("UID"), atom("ALL"), atom("1:3")}));
    s = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n";
    row("LIST", s,
        data(s, {}, "LIST", {list({atom("\\HasNoChildren")}), string("/"), atom("INBOX")}));
    // In C++ the stream is "\\" and "say \"hi\"" in IMAP quoting; the reader removes the backslash
    // escapes, giving a single backslash and say "hi".
    s = "* LIST () \"\\\\\" \"say \\\"hi\\\"\"\r\n";
    row("quoted strings with escapes", s,
        data(s, {}, "LIST", {list({}), string("\\"), string("say \"hi\"")}));
    s = "* ENABLED\r\n";
    row("ENABLED", s, data(s, {}, "ENABLED", {}));
    s = "* ID NIL\r\n";
    row("ID NIL", s, data(s, {}, "ID", {nil()}));
    // A lower-case nil is still read as Nil, not as an atom.
    s = "* ID (\"name\" \"Dovecot\" \"x\" nil)\r\n";
    row("ID list", s,
        data(s, {}, "ID", {list({string("name"), string("Dovecot"), string("x"), nil()})}));
    s = "* 23 EXISTS\r\n";
    row("EXISTS", s, data(s, 23, "EXISTS", {}));
    // 4294967295 is the largest quint32; the malformed row with 4294967296 shows that one more is
    // refused.
    s = "* 4294967295 EXPUNGE\r\n";
    row("the largest message number", s, data(s, 4294967295u, "EXPUNGE", {}));

    // The header holds "{5}" at a line's end inside the literal; since the literal's length comes
    // from header.size(), those bytes must be taken as content, not as a new literal.
    const QByteArray header("From: a@x.org\r\nSubject: {5}\r\n\r\n");
    s = "* 3 FETCH (UID 7 RFC822.SIZE 120 FLAGS (\\Seen) BODY[HEADER] {" +
        QByteArray::number(header.size()) + "}\r\n" + header + ")\r\n";
    row("FETCH with a header literal", s,
        data(s, 3, "FETCH",
             {list({atom("UID"), number(7), atom("RFC822.SIZE"), number(120), atom("FLAGS"),
                    list({atom("\\Seen")}), atom("BODY[HEADER]"), string(header)})}));
    // "{2+}" is the non-synchronizing literal form and reads like "{2}". A section with spaces
    // inside its brackets stays one atom.
    s = "* 1 FETCH (BODY[HEADER.FIELDS (FROM SUBJECT)] {3}\r\nabc BODY[HEADER]<0> {2+}\r\n\r\n"
        " UID 9)\r\n";
    row("FETCH with two literals and sections", s,
        data(s, 1, "FETCH",
             {list({atom("BODY[HEADER.FIELDS (FROM SUBJECT)]"), string("abc"),
                    atom("BODY[HEADER]<0>"), string("\r\n"), atom("UID"), number(9)})}));
    // The _ba suffix keeps the embedded NUL bytes in the literal. "~{3}" is a binary literal whose
    // bytes come back untouched, and {0} gives an empty String.
    s = "* 2 FETCH (BODY[] {0}\r\n BINARY[1] ~{3}\r\n\0\1\2)\r\n"_ba;
    row("empty literal and a binary one", s,
        data(s, 2, "FETCH",
             {list({atom("BODY[]"), string(""), atom("BINARY[1]"), string("\0\1\2"_ba)})}));
    // Twenty digits do not fit in 64 bits, so the value stays an atom instead of overflowing;
    // spaces after the closing parenthesis are ignored.
    s = "* 5 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL) \"MIXED\") UID 99999999999999999999)"
        "  \r\n";
    row("nested lists, a number past 64 bits is an atom, spaces at the end", s,
        data(s, 5, "FETCH",
             {list({atom("BODYSTRUCTURE"),
                    list({list({string("TEXT"), string("PLAIN"), nil()}), string("MIXED")}),
                    atom("UID"), atom("99999999999999999999")})}));
    // Braces inside a quoted string are ordinary characters, not a literal.
    s = "* STATUS \"Sent {3}\" (MESSAGES 2)\r\n";
    row("braces inside a quoted string", s,
        data(s, {}, "STATUS", {string("Sent {3}"), list({atom("MESSAGES"), number(2)})}));
}

void TestImapReader::responseForms()
{
    QFETCH(QByteArray, stream);
    QFETCH(ImapResponse, expected);

    const QList<ImapReader::Result> results = readAll(stream);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].fault, Fault::None);
    QCOMPARE(results[0].response, expected);
}

// A whole check as Dovecot answers it, responses back to back.
void TestImapReader::transcriptCutAnywhere()
{
    // header2 contains "{2}" and a line holding only ")", so a reader that scanned literal bytes
    // for syntax would end the FETCH early.
    const QByteArray header1("From: a@x.org\r\nSubject: one\r\n\r\n");
    const QByteArray header2("From: b@x.org\r\nSubject: {2}\r\n)\r\n\r\n");
    const QByteArray stream =
        "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ "
        "AUTH=PLAIN] Dovecot ready.\r\n"
        "A1 OK [CAPABILITY IMAP4rev1 IDLE UIDPLUS] Logged in\r\n"
        "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
        "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags "
        "permitted.\r\n"
        "* 2 EXISTS\r\n"
        "* 0 RECENT\r\n"
        "* OK [UIDVALIDITY 1700000000] UIDs valid\r\n"
        "* OK [UIDNEXT 3] Predicted next UID\r\n"
        "A2 OK [READ-ONLY] Examine completed (0.001 + 0.000 secs).\r\n"
        "* 1 FETCH (UID 1 RFC822.SIZE 420 FLAGS (\\Seen) BODY[HEADER] {" +
        QByteArray::number(header1.size()) + "}\r\n" + header1 +
        ")\r\n"
        "* 2 FETCH (UID 2 RFC822.SIZE 77 FLAGS () BODY[HEADER] {" +
        QByteArray::number(header2.size()) + "}\r\n" + header2 +
        ")\r\n"
        "A3 OK Fetch completed (0.002 + 0.000 secs).\r\n"
        "* BYE Logging out\r\n"
        "A4 OK Logout completed.\r\n";

    const QList<ImapReader::Result> whole = readAll(stream);
    // The responses, counted from 0: greeting, A1, FLAGS, PERMANENTFLAGS, EXISTS, RECENT,
    // UIDVALIDITY (6), UIDNEXT, A2, the two FETCHes (9, 10), A3, BYE and A4 (13).
    QCOMPARE(whole.size(), 14);
    for (const ImapReader::Result& r : whole)
        QCOMPARE(r.fault, Fault::None);
    QCOMPARE(whole[6].response.code, "UIDVALIDITY");
    QCOMPARE(whole[10].response.values[0].items.last(), string(header2));
    QCOMPARE(whole[13].response.tag, "A4");

    // Each single cut position is tried, so any piece boundary, inside a tag, a CRLF, a literal's
    // count or its bytes, must leave the results unchanged; the message names the failing cut.
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        QVERIFY2(readAll(stream, {cut}) == whole, qPrintable(QString::number(cut)));
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < stream.size(); ++cut)
        everyByte.append(cut);
    // Every cut at once feeds the stream one byte per append.
    QVERIFY(readAll(stream, everyByte) == whole);
}

void TestImapReader::malformed_data()
{
    QTest::addColumn<QByteArray>("stream");

    QTest::newRow("a list left open") << "* 1 FETCH (UID 1 FLAGS (\\Seen)\r\n"_ba;
    QTest::newRow("a list closed twice") << "* 1 FETCH (UID 1))\r\n"_ba;
    QTest::newRow("a list closed at the top") << "* SEARCH 1 )\r\n"_ba;
    QTest::newRow("neither star, plus nor tag") << "hello\r\n"_ba;
    QTest::newRow("an empty line") << "\r\n"_ba;
    QTest::newRow("a tag without status") << "A1 HELLO there\r\n"_ba;
    QTest::newRow("a tag alone") << "A1\r\n"_ba;
    QTest::newRow("a tag with a wildcard") << "A*1 OK\r\n"_ba;
    QTest::newRow("a star alone") << "*\r\n"_ba;
    QTest::newRow("a star and a space") << "* \r\n"_ba;
    QTest::newRow("a star without space") << "*OK\r\n"_ba;
    QTest::newRow("a number without keyword") << "* 3\r\n"_ba;
    QTest::newRow("a message number past 32 bits") << "* 4294967296 EXISTS\r\n"_ba;
    QTest::newRow("a quoted string left open") << "* LIST () \"/ INBOX\r\n"_ba;
    QTest::newRow("a quote escaped at the end") << "* LIST () \"/\\\"\r\n"_ba;
    QTest::newRow("a bare CR") << "* OK one\rtwo\r\n"_ba;
    QTest::newRow("a bare LF") << "* OK one\ntwo\r\n"_ba;
    QTest::newRow("a NUL byte") << "* OK one\0two\r\n"_ba;
    QTest::newRow("a control byte in an atom") << "* CAPABILITY IMAP4\x01rev1\r\n"_ba;
    // This row and those up to "a literal inside a line" cover braces that are not a plain
    // unsigned count directly followed by CRLF.
    QTest::newRow("empty braces") << "* 1 FETCH (BODY[] {}\r\n)\r\n"_ba;
    QTest::newRow("a negative literal") << "* 1 FETCH (BODY[] {-1}\r\n)\r\n"_ba;
    QTest::newRow("a literal past 64 bits")
        << "* 1 FETCH (BODY[] {18446744073709551616}\r\n)\r\n"_ba;
    QTest::newRow("a sum in braces") << "* 1 FETCH (BODY[] {1+2}\r\n)\r\n"_ba;
    QTest::newRow("a literal inside a line") << "* 1 FETCH (BODY[] {3} x)\r\n"_ba;
    QTest::newRow("a section left open") << "* 1 FETCH (BODY[HEADER {3}\r\nabc)\r\n"_ba;
    // A literal is accepted only among values; in status or continuation text the braces end in
    // CRLF and must be refused, not read as a literal.
    QTest::newRow("a literal in a status text") << "* OK look {2}\r\nab\r\n"_ba;
    QTest::newRow("a literal in a continuation") << "+ {2}\r\nab\r\n"_ba;
    QTest::newRow("a response code left open") << "* OK [ALERT look\r\n"_ba;
    QTest::newRow("an empty response code") << "A1 NO [] no\r\n"_ba;
    QTest::newRow("a status word run on") << "A1 OKAY\r\n"_ba;
    // Three hundred nested lists are refused, so the nesting depth is limited below that.
    QTest::newRow("lists nested too deep")
        << "* X " + QByteArray(300, '(') + QByteArray(300, ')') + "\r\n";
}

// The fault names the response's first bytes, holds until reset, and
// what follows it is not read.
void TestImapReader::malformed()
{
    QFETCH(QByteArray, stream);

    ImapReader reader;
    // A valid response follows the bad one, to show that the reader does not skip ahead to it
    // after a fault.
    reader.append(stream + "* OK fine\r\n");
    const std::optional<ImapReader::Result> r = reader.next();
    QVERIFY(r);
    QCOMPARE(r->fault, Fault::Malformed);
    // The fault's bytes are the start of the bad response; they may be empty only when the stream
    // begins with an empty line.
    QVERIFY2(stream.startsWith(r->bytes), r->bytes.constData());
    QVERIFY(!r->bytes.isEmpty() || stream.startsWith("\r\n"));

    reader.append("* OK more\r\n");
    // Even new, valid input still yields the fault, and the rejected bytes stay pending until
    // reset() clears both.
    QCOMPARE(reader.next()->fault, Fault::Malformed);
    QVERIFY(reader.hasPending());
    reader.reset();
    QVERIFY(!reader.hasPending());
    reader.append("* OK again\r\n");
    QCOMPARE(reader.next()->response.text, "again");
}

// What came behind a response is the next one's: before TLS starts, the
// session asks whether the server sent anything more.
void TestImapReader::bytesLeftAfterResponse()
{
    ImapReader reader;
    QVERIFY(!reader.hasPending());
    reader.append("A1 OK Begin TLS\r\n");
    QCOMPARE(reader.next()->response.tag, "A1");
    QVERIFY(!reader.hasPending());
    QVERIFY(!reader.next());

    // The lone '*' after the tagged reply is not a complete response: next() gives nothing, yet
    // hasPending still reports the byte.
    reader.append("A1 OK Begin TLS\r\n*");
    QCOMPARE(reader.next()->response.tag, "A1");
    QVERIFY(reader.hasPending());
    QVERIFY(!reader.next());
    QVERIFY(reader.hasPending());
}

void TestImapReader::logTextsAreCut()
{
    const QByteArray longText(5000, 'x');
    const QList<ImapReader::Result> read = readAll("* OK " + longText + "\r\n");
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].response.text, longText);
    // text keeps all 5000 bytes, but line is cut to LogBytes in total; "* OK " takes 5 of them,
    // hence LogBytes - 5 'x' bytes.
    QCOMPARE(read[0].response.line, "* OK " + longText.left(ImapReader::LogBytes - 5));

    const QList<ImapReader::Result> refused = readAll("* (" + longText + "\r\n");
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].fault, Fault::Malformed);
    // The list never closes before CRLF, so the response is refused, and its bytes are cut to
    // LogBytes the same way, 3 of them being "* (".
    QCOMPARE(refused[0].bytes, "* (" + longText.left(ImapReader::LogBytes - 3));
}

// No application object is created, since the reader is driven by direct calls with no event loop.
QTEST_APPLESS_MAIN(TestImapReader)
#include "test_imap_reader.moc"
