#pragma once

#include "mail/mail_session.h"
#include "mail/mailbox_client.h"
#include "mail/sasl_oauth.h"
#include "mail/sasl_scram.h"
#include "mail/session_plan.h"
#include "mail/session_transport.h"
#include "pop3/fetch_queue.h"
#include "pop3/session_reader.h"
#include "pop3/session_state.h"
#include "pop3/uid_listing.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// The client side of one POP3 conversation, driven by the bytes that
// arrive. It keeps its own state, is given its plan when it begins, talks
// through the transport and hands the run what it reads through the
// client. It asks CAPA first: on a plain connection STLS, when offered, is
// then a must before any log-on (unless the account's security is "none"),
// and an account that requires TLS ends without it; UTF8 makes commands
// travel as UTF-8. PIPELINING lets
// a check keep several fetches in flight (a delete run compares each
// header before its DELE and fetches one at a time); UIDL lets a check
// take the header blocks of messages it fetched before from the run.
// Either way the run gets the same blocks in the same order. An account
// that signs in with SCRAM-SHA-256 or OAuth2 uses AUTH with the mechanism
// CAPA lists, only over TLS, and never falls back to USER/PASS.
class Pop3Session : public MailSession
{
public:
    // More messages than this on one account are not listed: a server that
    // claims billions would otherwise hold the run for hours.
    static constexpr qint32 MaxMessagesPerAccount = 1000000;

    Pop3Session(SessionTransport& transport, MailboxClient& client)
        : m_transport(transport), m_client(client)
    {
    }

    // A new connection: nothing of an earlier one is carried over.
    void begin(const SessionPlan& plan) override;
    // Bytes of one arrival; handles every reply they complete.
    void dataArrival(const QByteArray& bytes) override;
    // The STLS upgrade is done: capabilities are asked again over TLS.
    void tlsStarted() override;
    // True once the session has handed over to endSession().
    bool hasEnded() const override { return m_ended; }
    bool utf8Accepted() const { return m_capabilities.utf8; }
    SessionState state() const { return m_state; }
    // The messages the session lists (STAT's count, capped).
    qint32 messageCount() const { return m_mailbox.messageCount; }
    // The server refused the OAuth2 access token: a renewed one may do.
    bool tokenRefused() const override { return m_auth.tokenRefused; }

    // Text of server bytes: UTF-8 when valid, else Windows-1252.
    static QString serverText(const QByteArray& bytes);

private:
    struct Capabilities
    {
        bool pipelining = false;
        bool uidl = false;
        bool answered = false;            // CAPA listed them (not "-ERR")
        QString refusal;                  // the "-ERR" to CAPA, when it came
        QList<QByteArray> saslMechanisms; // from the "SASL" line, in capitals
        bool utf8 = false;                // UTF8 accepted: commands travel as UTF-8
    };

    // The AUTH exchange in progress (pop3_session_auth.cpp).
    struct AuthExchange
    {
        ScramClient scram;
        OAuthMechanism oauth = OAuthMechanism::OAuthBearer;
        // The initial response, when it waits for the server's first "+".
        std::optional<QByteArray> afterContinuation;
        // "*" or the OAuth2 acknowledgement was sent and the log says why:
        // whatever comes next ends the session.
        bool abandoning = false;
        bool tokenRefused = false;
    };

    // What STAT said of the mailbox, and how far the session is through it.
    struct MailboxState
    {
        qint32 statCount = 0;     // the count STAT gave, before any cap
        qint32 messageCount = 0;  // the messages listed
        qint32 messageNumber = 0; // the last one handed to the run
        // The most bytes one TOP or RETR reply may take: twice the mailbox
        // size STAT gave (dot-stuffing at worst doubles it) and a margin; -1
        // when STAT gave none. A reply streaming on past it is a lie,
        // however fast.
        qint64 replyByteLimit = -1;
    };

    std::optional<SessionReader::Reply> nextReply();
    void handleReply(const SessionReader::Reply& reply);
    void handlePositive(const QByteArray& line);
    void handleErrorReply(const QByteArray& line);
    void onGreeting(const QString& greeting);
    void onCapabilities(const QByteArray& list);
    // STLS may be sent when offered: the account's security allows it.
    bool mayUpgrade() const;
    // Ends the session when the account requires TLS and the connection is
    // plain; true when it did.
    bool refusedInPlainText();
    void logOn();
    // AUTH, for the sign-in methods other than a password (pop3_session_auth.cpp).
    void onCapaRefused(const QByteArray& line);
    void signInWithAuth();
    bool openAuthExchange(QByteArray* mechanism, QByteArray* response);
    void onAuthPositive(const QByteArray& line);
    void onAuthError(const QByteArray& line);
    void abandonAuth(const QString& why, const QByteArray& lastLine);
    void refuseSignIn(const SessionReport& report);
    void onStat(const QString& replyText, const QByteArray& line);
    void onFetchReply(const SessionReader::Reply& reply);
    void onDeleAccepted();
    // The fetch and delivery of the messages (pop3_session_fetch.cpp).
    void startFetching(std::vector<std::optional<QByteArray>> cached = {});
    void onUidlListingLine(const QByteArray& line);
    void onUidlListingEnd();
    void advanceFetches();
    bool deliver(qint32 number, const QByteArray& block, bool fetched);
    bool judge(qint32 number, const QByteArray& block);
    bool deleting() const { return m_plan.purpose == SessionPlan::Purpose::Delete; }
    void fillWindow();
    void quitWithFetchesInFlight();
    void send(SessionState next, const QString& command);
    QByteArray encoded(const QString& command) const;
    void note(SessionNote what, const QString& reply = {}) { m_transport.report({what, reply}); }
    void end(SessionEnd why);

    SessionTransport& m_transport;
    MailboxClient& m_client;
    SessionPlan m_plan;
    SessionState m_state = SessionState::AwaitGreeting;
    SessionReader m_reader;
    QString m_greeting; // for the APOP timestamp, which may be asked for after CAPA
    MailboxState m_mailbox;
    FetchQueue m_fetches;
    UidListing m_uids;
    Capabilities m_capabilities;
    AuthExchange m_auth;
    bool m_ended = false;
};
