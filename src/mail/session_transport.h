#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The settings a session reads at the moment it needs them, so a change
// takes effect in a session already running.
struct SessionOptions
{
    bool useRetr = false;
    bool useApop = false;
    QString apopSecret;
    bool deleteEnabled = false;
};

// Why a session ended.
enum class SessionEnd {
    QuitAnswered,     // the server acknowledged QUIT (IMAP: LOGOUT)
    ErrorReplyLogged, // an -ERR reply (IMAP: a tagged NO or BAD) ended it; the log shows it
    BrokenReply,      // bytes that are no reply, or a reply out of its form
    LineTooLong,      // a reply line over SessionReader::MaxLineBytes
    HeaderTooLarge,   // a header block over SessionReader::MaxHeaderBytes
    ImplausibleCount, // a STAT count its own octet count cannot hold
    TlsRefused,    // -ERR to STLS, STARTTLS refused, or no STLS/STARTTLS where the account requires
                   // it; the log shows it
    ReplyTooLarge, // a TOP or RETR reply larger than the whole mailbox
    SignInAbandoned,  // an AUTH sign-in could not be made or was given up; the log shows why
    ResponseTooLarge, // an IMAP response (lines and literals) over the reader's bound
    ResponseFlood,    // more untagged IMAP responses to one command than it can bring
    ByeReceived,      // an IMAP server's BYE outside LOGOUT; the log shows its text
    WatchUnavailable, // a watch the server cannot serve (no IDLE); the log says so
};

// What a session has to tell the run, for its log and status line.
enum class SessionNote {
    ServerReply,        // a reply shown as it came: greeting, log-on accepted, QUIT answered, -ERR
    UserRefused,        // -ERR to USER
    PasswordRefused,    // -ERR to PASS
    StlsRefused,        // -ERR to STLS
    StlsNotOffered,     // the account requires STLS, and CAPA does not list it (or was refused)
    CheckingForMail,    // STAT answered in a check
    CheckingForDeletes, // STAT answered in a delete session
    ListingCapped,      // more messages than MaxMessagesPerAccount or the run has room for
    TopRefused,         // -ERR to TOP
    RetrRefused,        // -ERR to RETR
    ApopNoSecret,       // APOP asked for without a shared secret
    ApopNoTimestamp,    // APOP asked for, but the greeting has no timestamp
    AuthRefused,        // -ERR to AUTH
    AuthNeedsTls,       // an AUTH account on a connection that is not encrypted
    AuthCapaRefused,    // -ERR to CAPA: the server's mechanisms are unknown
    AuthNotOffered,     // detail: the mechanism wanted; reply: the mechanisms CAPA listed
    AuthFailed,         // the exchange was given up, or the token refused; detail says why
    ScramUnverified,    // "+OK" before the server proved that it knows the password
    // IMAP
    StartTlsRefused,      // a tagged NO or BAD to STARTTLS
    StartTlsNotOffered,   // STARTTLS required, but the server does not offer it
    LoginNeedsTls,        // a password on a connection that is not encrypted: not sent
    LoginDisabled,        // LOGINDISABLED listed: the password is not sent
    SecretUnsendable,     // a user name or password with CR, LF or NUL: not sent
    IdleNotOffered,       // a watch on a server without IDLE
    OthersFlaggedDeleted, // the marked messages stay flagged: others are \Deleted too
};

struct SessionReport
{
    SessionNote note = SessionNote::ServerReply;
    QString reply;     // the server's reply without its CR LF, whole; empty where none
    qint32 total = 0;  // ListingCapped: the messages the mailbox holds
    QString detail{};  // the sign-in notes' own words; never a password or token
    qint32 listed = 0; // ListingCapped: the messages listed of them

    bool operator==(const SessionReport&) const = default;
};

// What a session, whatever its protocol, needs of the connection it runs on.
class SessionTransport
{
public:
    virtual ~SessionTransport() = default;
    // The settings as they are now.
    virtual SessionOptions sessionOptions() const = 0;
    // Sends one command line; CR LF is added here.
    virtual void sendCommand(const QByteArray& line) = 0;
    // Something the log and the status line show.
    virtual void report(const SessionReport& report) = 0;
    // A whole reply was read: the oldest command sent has its answer.
    virtual void replyTaken() {}
    virtual void enableWatchdog() = 0;
    // True when the connection is TLS already (from its first byte).
    virtual bool connectionEncrypted() const = 0;
    // Upgrades the connection (STLS); the transport calls tlsStarted() once done.
    virtual void startTls() = 0;
    // Ends the session; the last thing a handler does.
    virtual void endSession(SessionEnd why) = 0;
};
