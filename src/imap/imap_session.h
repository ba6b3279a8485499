#pragma once

#include "imap/header_order.h"
#include "imap/imap_capabilities.h"
#include "imap/imap_fetch_data.h"
#include "imap/imap_reader.h"
#include "imap/imap_step.h"
#include "mail/mail_session.h"
#include "mail/mailbox_client.h"
#include "mail/sasl_oauth.h"
#include "mail/sasl_scram.h"
#include "mail/session_plan.h"
#include "mail/session_transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The client side of one IMAP conversation, driven by the bytes that
// arrive; one command at a time. Log-on: the greeting, the capabilities
// (asked again after STARTTLS and after the sign-in), STARTTLS as the
// connection's security says, then LOGIN (over TLS only) or AUTHENTICATE
// (SCRAM-SHA-256, OAUTHBEARER, XOAUTH2; over TLS only, never a fall-back to
// LOGIN). A check EXAMINEs the folder and hands the run every header block
// in message order, fetched with BODY.PEEK so nothing on the server changes;
// with the header cache only the blocks of unknown UIDs are fetched. A delete
// SELECTs the folder, judges each block, flags the chosen UIDs \Deleted and
// expunges exactly those. A watch EXAMINEs the folder and IDLEs, telling the
// run of new mail.
class ImapSession : public MailSession
{
public:
    // More messages than this on one account are not listed.
    static constexpr qint32 MaxMessagesPerAccount = 1000000;
    // The untagged responses a command may bring beyond those it asked for
    // (a FETCH asks for one per message): past them the server is flooding.
    static constexpr qint32 MaxUnaskedResponses = 1000;

    ImapSession(SessionTransport& transport, MailboxClient& client)
        : m_transport(transport), m_client(client)
    {
    }

    void begin(const SessionPlan& plan) override;
    void dataArrival(const QByteArray& bytes) override;
    // The STARTTLS upgrade is done: capabilities are asked again over TLS.
    void tlsStarted() override;
    bool hasEnded() const override { return m_ended; }
    bool tokenRefused() const override { return m_auth.tokenRefused; }
    // DONE, then IDLE again once the server answered it.
    void renewWatch() override;
    // DONE, then LOGOUT.
    void endWatch() override;

    // Text of server bytes: UTF-8 when valid, else Windows-1252.
    static QString serverText(const QByteArray& bytes);

private:
    // The command whose tagged reply is awaited.
    struct Command
    {
        QByteArray tag;
        ImapStep step = ImapStep::AwaitGreeting;
        QList<QByteArray> heldLines; // after a synchronizing literal: each waits for "+"
        qint32 linesUnanswered = 0;  // lines sent that the transport still counts as waiting
        qint32 untaggedSeen = 0;
        qint32 untaggedAllowed = MaxUnaskedResponses;
    };

    // What the folder opened said, and how much of it is listed.
    struct Folder
    {
        qint64 exists = 0;
        qint64 recent = 0;
        QByteArray uidValidity; // empty: the server named none, and its UIDs are not kept
        qint32 count = 0;       // the messages listed (EXISTS, capped)
    };

    // The header blocks on their way to the run.
    struct Fetch
    {
        HeaderOrder order;
        QHash<quint32, qint32> sequenceOfUid; // with the header cache: every listed UID
        bool fromCache = false;               // the header cache is used
        bool canceled = false;
    };

    // The UIDs a delete flags, and whether the judging is over.
    struct Deletion
    {
        QList<quint32> uids;
        bool othersFlagged = false; // UID SEARCH DELETED named a message not in uids
        QSet<quint32> oursFlagged;  // the UIDs of uids it named
        bool judged = false;        // every marked row matched, or given up
        bool gaveUp = false;
    };

    struct Watch
    {
        bool endRequested = false;
        bool renewing = false;
        bool existsJustGrew = false; // the response before was an EXISTS that grew
    };

    // The AUTHENTICATE exchange in progress (imap_session_signin.cpp).
    struct AuthExchange
    {
        ScramClient scram;
        OAuthMechanism oauth = OAuthMechanism::OAuthBearer;
        std::optional<QByteArray> afterContinuation; // without SASL-IR: the first response
        bool abandoning = false;
        bool tokenRefused = false;
    };

    // Reading (imap_session.cpp).
    void handle(const ImapResponse& response);
    bool countUntagged();
    void handleUntagged(const ImapResponse& response);
    void handleContinuation(const ImapResponse& response);
    void handleTagged(const ImapResponse& response);
    void onTaggedOk(const ImapResponse& response);
    void onTaggedRefusal(const ImapResponse& response);
    void onBye(const ImapResponse& response);
    // Log-on (imap_session_logon.cpp).
    void onGreeting(const ImapResponse& response);
    void askCapabilities();
    void onCapabilitiesKnown();
    void onStartTlsAccepted();
    void signIn();
    void onSignedIn(const ImapResponse& response);
    void afterSignIn();
    // Sign-in (imap_session_signin.cpp).
    void loginWithPassword();
    void authenticate();
    bool openAuthExchange(QByteArray* mechanism, QByteArray* response);
    void onAuthContinuation(const QByteArray& payload);
    void abandonAuth(const QString& why, const QByteArray& lastLine);
    void onAuthRefused(const ImapResponse& response);
    void refuseSignIn(const SessionReport& report);
    // The folder and its header blocks (imap_session_fetch.cpp).
    void openFolder();
    void onFolderOpened();
    void listFolder();
    void fetchUids();
    void onFetchData(const ImapFetchData& data);
    void onUidsListed();
    QByteArray listedMessages() const;
    void deliverReady();
    void deliver(const OrderedMessage& message);
    void onHeadersFetched();
    QByteArray uidKey(quint32 uid) const;
    void logout();
    // Delete (imap_session_delete.cpp).
    void judge(const OrderedMessage& message);
    void afterJudging();
    void onFlagged();
    void onSearchData(const ImapResponse& response);
    void onDeletedSearched();
    void onExpunged();
    // Watch (imap_session_watch.cpp).
    void startIdle();
    void onIdleContinuation();
    void onFolderCounts(const ImapResponse& response);
    void onIdleEnded();

    bool deleting() const { return m_plan.purpose == SessionPlan::Purpose::Delete; }
    bool watching() const { return m_plan.purpose == SessionPlan::Purpose::Watch; }
    void send(ImapStep step, const QByteArray& verb, const QList<QString>& arguments = {},
              qint32 expectedResponses = 0);
    void sendLine(const QByteArray& line);
    void takeAnsweredLines(qint32 lines);
    void note(SessionNote what, const QByteArray& line = {});
    void end(SessionEnd why);

    SessionTransport& m_transport;
    MailboxClient& m_client;
    SessionPlan m_plan;
    ImapReader m_reader;
    Command m_command;
    quint32 m_nextTag = 1;
    ImapCapabilities m_capabilities;
    bool m_signedIn = false;
    Folder m_folder;
    Fetch m_fetch;
    Deletion m_deletion;
    Watch m_watch;
    AuthExchange m_auth;
    bool m_ended = false;
};
