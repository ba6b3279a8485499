// Connecting, closing and the watchdog of one session.
#include "runs/session_driver.h"

#include "books/certificate_trust.h"
#include "platform/wait_with_events.h"
#include "runs/run_log.h"
#include "storage/run_settings.h"

#include <QCoreApplication>
#include <QEventLoop>

// Both sessions get this driver as their transport; m_session picks one of them per connection in
// beginConnection().
SessionDriver::SessionDriver(RunSettings& settings, MailboxClient& client, RunLog& log,
                             TickSource& ticks, QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_log(log), m_socket(this),
      m_watchdog(ticks, this), m_pop3(*this, client), m_imap(*this, client)
{
    // The watchdog's timer, through tick, drives watchdogTick(); each socket signal goes to one
    // handler below.
    connect(&m_watchdog, &SessionWatchdog::tick, this, &SessionDriver::watchdogTick);
    connect(&m_socket, &MailSocket::connectedToServer, this, &SessionDriver::onConnected);
    connect(&m_socket, &MailSocket::dataArrived, this, &SessionDriver::onDataArrived);
    connect(&m_socket, &MailSocket::closedByServer, this, &SessionDriver::onClosedByServer);
    connect(&m_socket, &MailSocket::errorRaised, this, &SessionDriver::onSocketError);
    connect(&m_socket, &MailSocket::tlsStarted, this, &SessionDriver::onTlsStarted);
}

// Stops the timer and cuts the socket's signals to this object, so no tick or socket event reaches
// it while its members are destroyed.
SessionDriver::~SessionDriver()
{
    m_watchdog.timer().stop();
    m_socket.disconnect(this);
}

void SessionDriver::connectTo(const QString& server, qint32 port, const SessionPlan& plan)
{
    // While reconnecting, close() neither logs the closing line nor emits closed(), since the next
    // connection follows at once.
    m_link.reconnecting = true;
    close();
    waitWithEvents(m_waits.reconnectPauseMs);
    m_link.reconnecting = false;

    beginConnection(plan);
    QByteArray acceptedSha256;
    if (m_certificates.trust) {
        // The fingerprint the user accepted before for this server and port goes to the socket; it
        // stays empty when no trust book is set.
        acceptedSha256 = m_certificates.trust->acceptedSha256(server, port);
        if (const std::optional<QString> warning = m_certificates.trust->takeLoadWarning())
            m_log.append(*warning);
    }
    // During the wait, onDataArrived defers reading and onClosedByServer leaves the failure to
    // this function.
    m_link.inConnectWait = true;
    QString error;
    const SocketStart start =
        startsWithTls(plan.connection, port) ? SocketStart::Tls : SocketStart::Plain;
    // A start that fails at once goes through onSocketError, which sets closed, so waitForConnect
    // returns false without waiting.
    if (!m_socket.connectTo(server, port, &error, acceptedSha256, start))
        onSocketError(0, error, false);
    QCoreApplication::processEvents();
    const bool connected = waitForConnect();
    m_link.inConnectWait = false;

    if (connected) {
        announceConnection();
        return;
    }
    m_link.closed = false;
    // close() after the not-connected line emits closed(), as reconnecting is false again.
    m_log.report(RunText::notConnected());
    close();
}

void SessionDriver::beginConnection(const SessionPlan& plan)
{
    m_link.closed = false;
    m_link.connected = false;
    // The one session of the visit's protocol.
    if (plan.connection.protocol == MailProtocol::Imap)
        m_session = &m_imap;
    else
        m_session = &m_pop3;
    // The watchdog's byte counts and the queue of awaited replies restart, and the refused
    // certificate is cleared, so offerCertificateTrust sees only this connection's refusal.
    m_session->begin(plan);
    m_watchdog.beginSession();
    m_awaitingReply.clear();
    m_link.sessionEndLogged = false;
    m_certificates.refused.reset();
}

void SessionDriver::announceConnection()
{
    m_log.report(RunText::connected(m_socket.remoteHostIp()));
    if (m_socket.isEncrypted())
        m_log.report(RunText::secured(m_socket.protocolName()));
    // The watchdog guards the session from the connection on, so a server
    // that never greets is dropped too.
    m_link.lastArrivalTick = m_watchdog.now();
    m_watchdog.replyAwaited();
    m_watchdog.timer().start();
    // Reads the bytes that arrived during the connect wait, which onDataArrived left in the
    // buffer.
    readArrivals();
}

bool SessionDriver::waitForConnect()
{
    // Until the socket reports the outcome, but never longer than the
    // server time-out: a connect that hangs counts as failed.
    const auto decided = [this] { return m_link.closed || m_link.connected; };
    if (!decided()) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto quitWhenDecided = [&] {
            if (decided())
                loop.quit();
        };
        // Queued, so each check runs after the driver's own handler has updated m_link for the
        // same signal.
        const auto c1 = connect(&m_socket, &MailSocket::connectedToServer, &loop, quitWhenDecided,
                                Qt::QueuedConnection);
        const auto c2 = connect(&m_socket, &MailSocket::errorRaised, &loop, quitWhenDecided,
                                Qt::QueuedConnection);
        const auto c3 = connect(&m_socket, &MailSocket::closedByServer, &loop, quitWhenDecided,
                                Qt::QueuedConnection);
        // Clamped to between 1 ms and one day so the int cannot overflow: a time-out of 0 waits 1
        // ms, and one day is 86,400,000 ms.
        limit.start(int(qBound<double>(1, m_settings.serverTimeout.count(), 24.0 * 3600 * 1000)));
        loop.exec();
        disconnect(c1);
        disconnect(c2);
        disconnect(c3);
    }
    if (m_link.closed)
        return false;
    if (m_link.connected)
        return true;
    m_socket.close(); // the time-out: give the attempt up without an event
    return false;
}

SessionOptions SessionDriver::sessionOptions() const
{
    SessionOptions options;
    options.useRetr = m_settings.useRetr;
    options.useApop = m_settings.useApop;
    options.apopSecret = m_settings.apopSecret;
    options.deleteEnabled = m_settings.deleteEnabled;
    return options;
}

void SessionDriver::close()
{
    if (m_socket.state() != MailSocket::Closed)
        m_socket.close();
    m_link.connected = false;
    m_link.closed = true;
    m_watchdog.timer().stop();

    // Up to 26 waits; the state is tested after each of the first 25.
    for (int call = 1; call <= 26; ++call) {
        waitWithEvents(m_waits.closeMs);
        if (call <= 25 && m_socket.state() == MailSocket::Closed)
            break;
    }
    if (m_link.reconnecting)
        return;
    // The closing line appears only when the socket really reached Closed within the waits.
    if (m_socket.state() == MailSocket::Closed)
        m_log.report(RunText::userConnectionClosed());
    emit closed();
}

void SessionDriver::abandon()
{
    // False: an abandoned session is never settled as completed, unlike endSession's answered
    // QUIT.
    m_client.settleSession(false);
    close();
}

void SessionDriver::watchdogTick()
{
    // check() may reset lastArrivalTick when the tick counter wrapped.
    switch (m_watchdog.check(m_link.lastArrivalTick, m_settings.serverTimeout)) {
    case SessionWatchdog::Verdict::Silent:
        logSessionEnd(SessionEndCause::NoReply);
        abandon();
        return; // closed once; a pending cancel is seen by the run itself
    case SessionWatchdog::Verdict::TooSlow:
        logSessionEnd(SessionEndCause::TooSlow);
        abandon();
        return;
    case SessionWatchdog::Verdict::Fine:
        break;
    }
    // Tested only when the watchdog found nothing, so each tick abandons at most once.
    if (m_client.cancelRequested())
        abandon();
}

bool SessionDriver::offerCertificateTrust(bool mayAsk)
{
    std::optional<UnverifiedCertificate> refused;
    // The swap empties the member, so a refused certificate is offered at most once, even when no
    // question is asked.
    refused.swap(m_certificates.refused);
    if (!refused || !m_certificates.trust || !mayAsk)
        return false;
    QString error;
    if (m_certificates.trust->askToTrust(*refused, &error))
        return true;
    // Declining leaves no error text; only a failed save is logged.
    if (!error.isEmpty())
        m_log.append(RunText::trustNotSaved(error));
    return false;
}
