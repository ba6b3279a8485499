// Delivery into the Dovecot fixture through its LMTP service, the way a
// mail server hands Dovecot a message.
#include "support/servers_dovecot.h"
#include "support/servers_dovecot_detail.h"

#include <QLocalSocket>

namespace {

// One LMTP dialog over a blocking local socket: the server is another
// process. Each call returns the reply's last line ("250 2.1.5 OK"); a
// reply may run over several lines ("250-...").
class LmtpDialog
{
public:
    bool open(const QString& path)
    {
        m_socket.connectToServer(path);
        return m_socket.waitForConnected(3000) && reply().startsWith("220");
    }

    QByteArray command(const QByteArray& line)
    {
        m_socket.write(line + "\r\n");
        return reply();
    }

    QByteArray reply()
    {
        for (;;) {
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(5000))
                    return QByteArray();
            const QByteArray line = m_socket.readLine().trimmed();
            if (line.size() < 4 || line.at(3) != '-')
                return line;
        }
    }

    QString error() const { return m_socket.errorString(); }

private:
    QLocalSocket m_socket;
};

// CR LF line ends, lines starting with a dot doubled, closed by ".".
QByteArray dataBlock(const QByteArray& raw)
{
    QByteArray text = raw;
    text.replace("\r\n", "\n");
    if (!text.endsWith('\n'))
        text += '\n';
    QByteArray block;
    for (const QByteArray& line : text.chopped(1).split('\n'))
        block += (line.startsWith('.') ? "." + line : line) + "\r\n";
    return block + ".";
}

} // namespace

QString DovecotFixture::lmtpSocketPath() const
{
    return m_dir.filePath(QStringLiteral("run/lmtp"));
}

bool DovecotFixture::deliverByLmtp(const QString& user, const QByteArray& raw)
{
    if (!dovecot_detail::serviceInstalled(QStringLiteral("lmtp"))) {
        m_error = QStringLiteral("dovecot-lmtpd is not installed");
        return false;
    }
    LmtpDialog lmtp;
    if (!lmtp.open(lmtpSocketPath())) {
        m_error = QStringLiteral("no LMTP greeting on %1: %2").arg(lmtpSocketPath(), lmtp.error());
        return false;
    }
    const QByteArray steps[][2] = {{"LHLO quorvamel.test", "250"},
                                   {"MAIL FROM:<sender@example.com>", "250"},
                                   {"RCPT TO:<" + user.toUtf8() + ">", "250"},
                                   {"DATA", "354"},
                                   {dataBlock(raw), "250"}};
    for (const auto& [line, expected] : steps) {
        const QByteArray reply = lmtp.command(line);
        if (!reply.startsWith(expected)) {
            m_error = QStringLiteral("LMTP refused %1: %2")
                          .arg(QString::fromUtf8(line.left(line.indexOf('\r'))),
                               reply.isEmpty() ? lmtp.error() : QString::fromUtf8(reply));
            return false;
        }
    }
    lmtp.command("QUIT");
    return true;
}
