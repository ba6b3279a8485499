#pragma once

#include "imap/imap_session.h"
#include "platform/mail_socket.h"
#include "pop3/pop3_session.h"
#include "runs/run_texts.h"
#include "runs/session_watchdog.h"

#include <QObject>
#include <deque>
#include <optional>

class CertificateTrust;
class RunLog;
class TickSource;
struct RunSettings;

// The waits around a connection, shortened by tests only.
struct SessionWaits
{
    int closeMs = 200;          // one of the waits for the socket to close
    int reconnectPauseMs = 500; // between closing the last connection and the next
};

// One account's session at a time: the socket (TLS from the first byte, or
// upgraded), the session of the account's protocol over it, the watchdog,
// and the close. Commands sent wait in a first-in first-out queue for their
// replies; several are in flight when the session pipelines its fetches.
class SessionDriver : public QObject, private SessionTransport
{
    Q_OBJECT
public:
    SessionDriver(RunSettings& settings, MailboxClient& client, RunLog& log, TickSource& ticks,
                  QObject* parent = nullptr);
    ~SessionDriver() override;

    // Closes what is open, pauses, and connects; the session then runs on
    // the socket's events, as the plan says. A failed connect is logged and
    // closed.
    void connectTo(const QString& server, qint32 port, const SessionPlan& plan);
    // Closes the connection and waits for the socket to be closed; then
    // closed() unless a new connection is being made.
    void close();
    // Sends one command line; CR LF is added here.
    void sendCommand(const QByteArray& line) override;
    // One look of the watchdog (its timer calls it every second).
    void watchdogTick();

    // A certificate the system refused in the session just ended, put to
    // the user when mayAsk. True when the same account is to be tried again.
    bool offerCertificateTrust(bool mayAsk);
    void setCertificateTrust(CertificateTrust* trust) { m_certificates.trust = trust; }

    // The session of the account visited now, or of the one visited last.
    const MailSession& session() const { return *m_session; }
    // The POP3 session, whether or not it is the one in use.
    const Pop3Session& pop3Session() const { return m_pop3; }
    // Tick count of the latest arrival.
    qint64 lastArrivalTick() const { return m_link.lastArrivalTick; }
    // Commands sent whose replies have not come yet, oldest first.
    const std::deque<QByteArray>& commandsAwaitingReply() const { return m_awaitingReply; }
    SessionWaits& waits() { return m_waits; }
    // True while the last connection is closed for the next one.
    bool reconnecting() const { return m_link.reconnecting; }
    MailSocket& socket() { return m_socket; }
    QTimer& watchdogTimer() { return m_watchdog.timer(); }

signals:
    // The connection failed (the run's colours go back to the window's).
    void linkFailed();
    // The connection is closed and no new one is under way.
    void closed();

private:
    // SessionTransport
    SessionOptions sessionOptions() const override;
    void report(const SessionReport& report) override;
    void replyTaken() override;
    void enableWatchdog() override;
    bool connectionEncrypted() const override { return m_socket.isEncrypted(); }
    void startTls() override { m_socket.startTls(); }
    void endSession(SessionEnd why) override;

    // Events of the socket.
    void onConnected();
    void onDataArrived();
    void onClosedByServer();
    void onSocketError(int number, const QString& description, bool tls);
    void onTlsStarted();

    void beginConnection(const SessionPlan& plan);
    bool waitForConnect();
    void announceConnection();
    void readArrivals();
    // The one log line that says why a session ended early; once a session.
    void logSessionEnd(const QString& reason);
    void logSessionEnd(SessionEndCause cause) { logSessionEnd(RunText::sessionEndReason(cause)); }
    // Ends the session from outside the protocol: nothing more is settled.
    void abandon();

    // Where the connection of the session stands.
    struct LinkState
    {
        bool connected = false;     // the socket reported the connection
        bool closed = false;        // closed, failed or ended
        bool reconnecting = false;  // the last connection is closed for the next one
        bool inConnectWait = false; // the connect wait reports what happens
        bool sessionEndLogged = false;
        qint64 lastArrivalTick = 0; // tick count of the latest arrival
    };

    struct Certificates
    {
        CertificateTrust* trust = nullptr;
        std::optional<UnverifiedCertificate> refused;
    };

    RunSettings& m_settings;
    MailboxClient& m_client;
    RunLog& m_log;
    MailSocket m_socket;
    SessionWatchdog m_watchdog;
    LinkState m_link;
    Pop3Session m_pop3;
    ImapSession m_imap;
    MailSession* m_session = &m_pop3;
    std::deque<QByteArray> m_awaitingReply;
    Certificates m_certificates;
    SessionWaits m_waits;
};
