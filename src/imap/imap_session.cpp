// Reading responses and answering them: what every step shares.
#include "imap/imap_session.h"

#include "imap/imap_command.h"
#include "platform/codepage.h"

#include <QStringDecoder>

namespace {

// Maps a reader fault to the reason the session ends. An over-large literal is reported as
// HeaderTooLarge. Malformed input, and None, which dataArrival never passes here, both become
// BrokenReply.
SessionEnd endForFault(ImapReader::Fault fault)
{
    switch (fault) {
    case ImapReader::Fault::LineTooLong:
        return SessionEnd::LineTooLong;
    case ImapReader::Fault::LiteralTooLarge:
        return SessionEnd::HeaderTooLarge;
    case ImapReader::Fault::ResponseTooLarge:
        return SessionEnd::ResponseTooLarge;
    case ImapReader::Fault::Malformed:
    case ImapReader::Fault::None:
        break;
    }
    return SessionEnd::BrokenReply;
}

} // namespace

// A fresh decoder per call keeps one input's errors from carrying into the next. If any byte is
// not valid UTF-8, the whole input is decoded again with fromAnsi, so the two decodings are never
// mixed.
QString ImapSession::serverText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromAnsi(bytes);
}

// Clears every piece of per-conversation state, so one object can run one plan after another.
// Resetting m_command puts the step back at AwaitGreeting, which sends the first response to
// onGreeting. Tags restart at A1.
void ImapSession::begin(const SessionPlan& plan)
{
    m_plan = plan;
    m_reader.reset();
    m_command = {};
    m_nextTag = 1;
    m_capabilities = {};
    m_signedIn = false;
    m_folder = {};
    m_fetch.order.begin(0);
    m_fetch.sequenceOfUid.clear();
    m_fetch.fromCache = false;
    m_fetch.canceled = false;
    m_deletion = {};
    m_watch = {};
    m_auth.afterContinuation.reset();
    m_auth.abandoning = false;
    m_auth.tokenRefused = false;
    m_ended = false;
}

// Appended bytes are parsed into as many complete responses as they hold. A nullopt from next()
// means the rest waits for the next call. The loop checks m_ended again because handle may end the
// session, and any bytes still buffered after that are ignored.
void ImapSession::dataArrival(const QByteArray& bytes)
{
    if (m_ended)
        return;
    m_reader.append(bytes);
    while (!m_ended) {
        const std::optional<ImapReader::Result> result = m_reader.next();
        if (!result)
            return;
        if (result->fault != ImapReader::Fault::None) {
            end(endForFault(result->fault));
            return;
        }
        handle(result->response);
    }
}

void ImapSession::handle(const ImapResponse& response)
{
    // While the greeting is awaited, a response of any kind goes to onGreeting and is not counted
    // against the flood bound.
    if (m_command.step == ImapStep::AwaitGreeting) {
        onGreeting(response);
        return;
    }
    switch (response.kind) {
    case ImapResponse::Kind::Untagged:
        // The response is counted before it is handled. Once the bound is passed, the session has
        // ended and the response is dropped.
        if (countUntagged())
            handleUntagged(response);
        return;
    case ImapResponse::Kind::Continuation:
        handleContinuation(response);
        return;
    case ImapResponse::Kind::Tagged:
        handleTagged(response);
        return;
    }
}

// False when the command brought more than it may: the session has ended.
bool ImapSession::countUntagged()
{
    // For example, send with expectedResponses 5 allows 1005 untagged responses, and the 1006th
    // ends the session with ResponseFlood.
    if (++m_command.untaggedSeen <= m_command.untaggedAllowed)
        return true;
    end(SessionEnd::ResponseFlood);
    return false;
}

// BYE is checked first. UIDVALIDITY is kept only while a folder is opening. Capabilities are read
// without returning, so the same response is still tried as FETCH data, then as SEARCH, and
// otherwise goes to onFolderCounts.
void ImapSession::handleUntagged(const ImapResponse& response)
{
    if (response.status == ImapResponse::Status::Bye) {
        onBye(response);
        return;
    }
    if (response.code == "UIDVALIDITY" && m_command.step == ImapStep::OpenFolder)
        m_folder.uidValidity = response.codeArguments.trimmed();
    if (response.code == "CAPABILITY" || response.keyword == "CAPABILITY")
        m_capabilities = ImapCapabilities::fromResponse(response);
    if (const std::optional<ImapFetchData> data = readFetchData(response)) {
        onFetchData(*data);
        return;
    }
    if (response.keyword == "SEARCH") {
        onSearchData(response);
        return;
    }
    onFolderCounts(response);
}

void ImapSession::handleContinuation(const ImapResponse& response)
{
    // Held literal lines take priority over an AUTHENTICATE or IDLE continuation. Each "+"
    // releases exactly one held line and marks one sent line as answered.
    if (!m_command.heldLines.isEmpty()) {
        // The server is ready for the literal: it and the rest of the line go.
        takeAnsweredLines(1);
        sendLine(m_command.heldLines.takeFirst());
        return;
    }
    if (m_command.step == ImapStep::Authenticate) {
        takeAnsweredLines(1);
        onAuthContinuation(response.text.trimmed());
        return;
    }
    if (m_command.step == ImapStep::IdleStarting) {
        takeAnsweredLines(1);
        onIdleContinuation();
        return;
    }
    end(SessionEnd::BrokenReply); // nothing was waiting for it
}

void ImapSession::handleTagged(const ImapResponse& response)
{
    // A tagged reply must carry the tag of the one command in flight.
    if (response.tag != m_command.tag) {
        end(SessionEnd::BrokenReply); // no command of ours was answered
        return;
    }
    // A server may refuse a literal instead of asking for it: what was held stays unsent.
    m_command.heldLines.clear();
    // The tagged reply answers every line of the command still open, and capabilities are taken
    // from it whether the status is OK or not.
    takeAnsweredLines(m_command.linesUnanswered);
    if (response.code == "CAPABILITY")
        m_capabilities = ImapCapabilities::fromResponse(response);
    if (response.status == ImapResponse::Status::Ok)
        onTaggedOk(response);
    else
        onTaggedRefusal(response);
}

void ImapSession::onTaggedOk(const ImapResponse& response)
{
    switch (m_command.step) {
    case ImapStep::Capability:
        // Capability is asked both before and after sign-in, and m_signedIn tells which of the two
        // this is.
        m_signedIn ? afterSignIn() : onCapabilitiesKnown();
        return;
    case ImapStep::StartTls:
        onStartTlsAccepted();
        return;
    case ImapStep::Login:
    case ImapStep::Authenticate:
        onSignedIn(response);
        return;
    case ImapStep::OpenFolder:
        onFolderOpened();
        return;
    case ImapStep::FetchUids:
        onUidsListed();
        return;
    case ImapStep::FetchHeaders:
        onHeadersFetched();
        return;
    case ImapStep::Store:
        onFlagged();
        return;
    case ImapStep::SearchDeleted:
        onDeletedSearched();
        return;
    case ImapStep::Expunge:
        onExpunged();
        return;
    case ImapStep::Idling:
    case ImapStep::IdleEnding:
        onIdleEnded();
        return;
    case ImapStep::Logout:
        note(SessionNote::ServerReply, response.line);
        end(SessionEnd::QuitAnswered);
        return;
    case ImapStep::AwaitGreeting:
    case ImapStep::StartingTls:
    case ImapStep::IdleStarting: // IDLE answered before it began: no watch to keep
        break;
    }
    // A tagged OK for a step that sends no command, or arrives before IDLE began, fits no
    // conversation and ends it.
    end(SessionEnd::BrokenReply);
}

void ImapSession::onTaggedRefusal(const ImapResponse& response)
{
    // Any status other than Ok lands here, and every case ends the session except Authenticate,
    // which onAuthRefused decides.
    switch (m_command.step) {
    case ImapStep::StartTls:
        // Never a fall-back to a sign-in in plain text.
        note(SessionNote::StartTlsRefused, response.line);
        end(SessionEnd::TlsRefused);
        return;
    case ImapStep::Login:
        note(SessionNote::PasswordRefused, response.line);
        end(SessionEnd::ErrorReplyLogged);
        return;
    case ImapStep::Authenticate:
        onAuthRefused(response);
        return;
    default:
        note(SessionNote::ServerReply, response.line);
        end(SessionEnd::ErrorReplyLogged);
        return;
    }
}

void ImapSession::onBye(const ImapResponse& response)
{
    note(SessionNote::ServerReply, response.line);
    // Outside LOGOUT, a BYE means the server is closing on its own. During LOGOUT it is the
    // expected answer, so the open lines are released and the session ends as answered.
    if (m_command.step != ImapStep::Logout) {
        end(SessionEnd::ByeReceived); // the server is leaving
        return;
    }
    // The answer LOGOUT asks for: the tagged OK after it adds nothing.
    takeAnsweredLines(m_command.linesUnanswered);
    end(SessionEnd::QuitAnswered);
}

void ImapSession::send(ImapStep step, const QByteArray& verb, const QList<QString>& arguments,
                       qint32 expectedResponses)
{
    // With m_nextTag at 7, the tag is "A7" and the next command gets "A8".
    const QByteArray tag = 'A' + QByteArray::number(m_nextTag++);
    const LiteralMode literals =
        m_capabilities.literalPlus ? LiteralMode::NonSynchronizing : LiteralMode::Synchronizing;
    QList<QByteArray> lines = imapCommandLines(tag + ' ' + verb, arguments, literals);
    // Replacing m_command restarts the untagged count and the open-line count for the new command.
    // A negative expectedResponses adds nothing to the allowance.
    m_command = {};
    m_command.tag = tag;
    m_command.step = step;
    m_command.untaggedAllowed = MaxUnaskedResponses + qMax(0, expectedResponses);
    // Without LITERAL+, only the first line is sent. Each later line waits in heldLines for a "+".
    if (literals == LiteralMode::Synchronizing) {
        m_command.heldLines = lines.mid(1);
        lines = lines.mid(0, 1);
    }
    for (const QByteArray& line : std::as_const(lines))
        sendLine(line);
}

void ImapSession::sendLine(const QByteArray& line)
{
    // The count keeps pace with the transport, so takeAnsweredLines can report each sent line as
    // answered exactly once.
    ++m_command.linesUnanswered;
    m_transport.sendCommand(line);
}

// The transport pairs each line sent with an answer: a "+" answers one,
// the tagged reply every line of its command still open.
void ImapSession::takeAnsweredLines(qint32 lines)
{
    // Stops at zero open lines. For example, takeAnsweredLines(3) with one line open calls
    // replyTaken once.
    for (; lines > 0 && m_command.linesUnanswered > 0; --lines) {
        --m_command.linesUnanswered;
        m_transport.replyTaken();
    }
}

void ImapSession::note(SessionNote what, const QByteArray& line)
{
    // The line is decoded with serverText, and a note without a line reports empty text.
    m_transport.report({what, serverText(line)});
}

void ImapSession::end(SessionEnd why)
{
    // m_ended is set before the transport is told, so the loop in dataArrival stops and later data
    // is ignored.
    m_ended = true;
    m_transport.endSession(why);
}
