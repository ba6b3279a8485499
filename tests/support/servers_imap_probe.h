#pragma once

// A bare, blocking IMAP client for looking at a server from a test: the
// server is another process, so waiting in place is fine. It checks the
// test's rig, not the product's IMAP code, and shares nothing with it.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslError>
#include <QSslSocket>
#include <QString>
#include <optional>

class ImapProbe
{
public:
    // A tagged command's outcome: the untagged lines before it and the
    // tagged line itself ("a3 OK ..."), each without CR LF.
    struct Reply
    {
        QList<QByteArray> untagged;
        QByteArray status;
        bool isOk() const { return status.split(' ').value(1) == "OK"; }
        // The words of the "* CAPABILITY" line or of a [CAPABILITY ...]
        // code in the tagged line.
        QList<QByteArray> capabilities() const;
    };

    ImapProbe()
    {
        QObject::connect(&m_socket, &QSslSocket::sslErrors, [this](const QList<QSslError>& list) {
            for (const QSslError& error : list)
                m_tlsErrors.append(error.error());
        });
    }

    // Connects (TLS from the first byte when tls) and reads the greeting.
    bool open(quint16 port, bool tls, const QString& host = QStringLiteral("localhost"))
    {
        if (tls) {
            m_socket.connectToHostEncrypted(host, port);
            if (!m_socket.waitForEncrypted(5000))
                return false;
        } else {
            m_socket.connectToHost(host, port);
            if (!m_socket.waitForConnected(3000))
                return false;
        }
        m_greeting = line();
        return m_greeting.startsWith("* OK");
    }

    // After an OK to STARTTLS; the certificate is checked against the host
    // name or address given to open().
    bool startTls()
    {
        m_socket.startClientEncryption();
        return m_socket.waitForEncrypted(5000);
    }

    Reply command(const QByteArray& text)
    {
        const QByteArray tag = 'a' + QByteArray::number(++m_serial);
        m_socket.write(tag + ' ' + text + "\r\n");
        Reply reply;
        // Literals come as lines too, blank ones among them.
        for (std::optional<QByteArray> next = nextLine(3000); next; next = nextLine(3000)) {
            if (next->startsWith(tag + ' ')) {
                reply.status = *next;
                break;
            }
            reply.untagged.append(*next);
        }
        return reply;
    }

    bool logIn(const QByteArray& user, const QByteArray& password)
    {
        return command("LOGIN " + user + ' ' + password).isOk();
    }

    // The count of the "* n EXISTS" line among lines; -1 without one.
    static int existsCount(const QList<QByteArray>& lines)
    {
        for (const QByteArray& next : lines) {
            const QList<QByteArray> words = next.split(' ');
            if (words.size() == 3 && words[0] == "*" && words[2] == "EXISTS")
                return words[1].toInt();
        }
        return -1;
    }

    void send(const QByteArray& text) { m_socket.write(text + "\r\n"); }

    // One line without CR LF; empty when none came within timeoutMs or the
    // connection closed.
    QByteArray line(int timeoutMs = 3000) { return nextLine(timeoutMs).value_or(QByteArray()); }

    std::optional<QByteArray> nextLine(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_socket.canReadLine() && !deadline.hasExpired() &&
               m_socket.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        if (!m_socket.canReadLine())
            return std::nullopt;
        return m_socket.readLine().chopped(2);
    }

    // Waits for the server to close the connection.
    bool waitForClose(int timeoutMs)
    {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        return m_socket.waitForDisconnected(timeoutMs) ||
               m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    QByteArray greeting() const { return m_greeting; }
    QString error() const { return m_socket.errorString(); }
    QList<QSslError::SslError> tlsErrors() const { return m_tlsErrors; }

private:
    QSslSocket m_socket;
    QByteArray m_greeting;
    QList<QSslError::SslError> m_tlsErrors;
    int m_serial = 0;
};

inline QList<QByteArray> ImapProbe::Reply::capabilities() const
{
    for (const QByteArray& next : untagged)
        if (next.startsWith("* CAPABILITY "))
            return next.mid(13).split(' ');
    const qsizetype code = status.indexOf("[CAPABILITY ");
    if (code < 0)
        return {};
    const qsizetype end = status.indexOf(']', code);
    return status.mid(code + 12, end - code - 12).split(' ');
}
