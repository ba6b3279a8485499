/*
 * Fetches the certificate a mail server presents, using blocking socket calls that all draw on one
 * deadline and a read buffer capped at MaxLineBytes. On a port that starts plain, negotiateStls
 * walks through greeting, CAPA and STLS with readLine, readOk and send before the handshake
 * begins. The sslErrors handler records the errors and the peer certificate without ignoring them,
 * so a doubtful handshake fails but its certificate is kept. The result is then marked verified,
 * or unverified with its reasons, or carries an error.
 */
#include "pop3/certificate_probe.h"

#include "mail/mailbox_connection.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QStringList>

namespace {

// A hostile server must not make us hold more than this.
constexpr qint64 MaxLineBytes = 64 * 1024;
// Each CAPA line is bounded by MaxLineBytes; this bounds their sum.
constexpr qint64 MaxCapaBytes = 1024 * 1024;

// One line without its CR LF; false with error set on time-out, close or a
// line too long.
bool readLine(QSslSocket& socket, const QDeadlineTimer& deadline, QByteArray* line, QString* error)
{
    while (!socket.canReadLine()) {
        // With the read buffer capped at MaxLineBytes, a full buffer that still holds no line end
        // cannot hold a line that fits.
        if (socket.bytesAvailable() >= MaxLineBytes) {
            *error = QStringLiteral("the server sent a line over 64 KB");
            return false;
        }
        // The wait fails on time-out and on close alike; the socket's state afterwards tells
        // which.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            *error = socket.state() == QAbstractSocket::ConnectedState
                         ? QStringLiteral("no reply from the server within the time-out")
                         : QStringLiteral("the server closed the connection");
            return false;
        }
    }
    *line = socket.readLine(MaxLineBytes + 1);
    // Strips every trailing CR and LF, so a line ended by a bare LF is accepted too.
    while (line->endsWith('\n') || line->endsWith('\r'))
        line->chop(1);
    return true;
}

bool readOk(QSslSocket& socket, const QDeadlineTimer& deadline, const char* what, QString* error)
{
    QByteArray line;
    if (!readLine(socket, deadline, &line, error))
        return false;
    if (line.startsWith("+OK"))
        return true;
    *error = QStringLiteral("%1 refused: %2").arg(QLatin1String(what), QString::fromLatin1(line));
    return false;
}

bool send(QSslSocket& socket, const QDeadlineTimer& deadline, const QByteArray& command,
          QString* error)
{
    socket.write(command);
    // Without an event loop, nothing leaves Qt's buffer until waitForBytesWritten runs, so the
    // command is pushed out before its reply is awaited.
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            *error = socket.errorString();
            return false;
        }
    }
    return true;
}

// The plain part before STLS: greeting, CAPA (must list STLS), STLS.
bool negotiateStls(QSslSocket& socket, const QDeadlineTimer& deadline, QString* error)
{
    static const QString noTls = QStringLiteral("the server offers no TLS on this port");
    if (!readOk(socket, deadline, "greeting", error) || !send(socket, deadline, "CAPA\r\n", error))
        return false;
    QByteArray line;
    if (!readLine(socket, deadline, &line, error))
        return false;
    // A refused CAPA is taken as no TLS on offer.
    if (!line.startsWith("+OK")) {
        *error = noTls;
        return false;
    }
    bool stls = false;
    qint64 total = 0;
    for (;;) {
        if (!readLine(socket, deadline, &line, error))
            return false;
        // Adds back the CR LF that readLine stripped: a line "STLS" counts 6.
        total += line.size() + 2;
        if (total > MaxCapaBytes) {
            *error = QStringLiteral("the server's capability list is over 1 MB");
            return false;
        }
        if (line == ".")
            break;
        stls = stls || line.trimmed().toUpper() == "STLS";
    }
    if (!stls) {
        *error = noTls;
        return false;
    }
    return send(socket, deadline, "STLS\r\n", error) && readOk(socket, deadline, "STLS", error);
}

} // namespace

CertificateProbeResult probeCertificate(const QString& host, int port,
                                        const MailboxConnection& connection, int timeoutMs)
{
    CertificateProbeResult result;
    const bool tlsPort = startsWithTls(connection, port);
    if (!tlsPort && connection.security == TransportSecurity::None) {
        result.error = QStringLiteral("the account's connection is not encrypted (security "
                                      "\"none\"): there is no certificate to fetch");
        return result;
    }
    // A plain start that is not POP3 would need IMAP's STARTTLS, which negotiateStls does not
    // speak.
    if (!tlsPort && connection.protocol != MailProtocol::Pop3) {
        result.error = QStringLiteral("the certificate of an IMAP server is fetched only with TLS "
                                      "from the first byte (port 993, or security \"tls\")");
        return result;
    }
    // One deadline covers connecting, the plain exchange, the handshake and the close.
    const QDeadlineTimer deadline(timeoutMs);
    QSslSocket socket;
    socket.setReadBufferSize(MaxLineBytes);
    QList<QSslError> errors;
    QSslCertificate presented;
    // The errors are not ignored, so the handshake fails on them, but the certificate is taken
    // while the handshake is still under way.
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& list) {
        errors = list;
        presented = socket.peerCertificate();
    });

    if (tlsPort)
        socket.connectToHostEncrypted(host, quint16(port));
    else
        socket.connectToHost(host, quint16(port));
    // For an encrypted connect this returns once TCP is up; the handshake is waited for below.
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        result.error = socket.errorString();
        return result;
    }
    if (!tlsPort) {
        if (!negotiateStls(socket, deadline, &result.error))
            return result;
        // Plain bytes after the STLS answer must not count as encrypted.
        socket.readAll();
        socket.startClientEncryption();
    }
    const bool encrypted = socket.waitForEncrypted(int(deadline.remainingTime()));
    // Verified only when the handshake finished and no error was reported.
    if (encrypted && errors.isEmpty()) {
        result.verified = true;
    } else if (!errors.isEmpty() && !presented.isNull()) {
        QStringList texts;
        for (const QSslError& e : errors)
            texts.append(e.errorString());
        result.unverified =
            UnverifiedCertificate{host, port, presented, texts.join(QStringLiteral("; "))};
    } else {
        result.error = socket.errorString();
    }
    if (encrypted) {
        // Closed politely, so the server sees its handshake completed.
        socket.disconnectFromHost();
        // Waits at most one second, or less when the deadline is nearer.
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    // Drops whatever remains of the connection, whether or not it closed politely.
    socket.abort();
    return result;
}
