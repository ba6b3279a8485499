#pragma once

#include <QString>
#include <QtGlobal>

// The protocol a mailbox is read by.
enum class MailProtocol { Pop3, Imap };

// How the connection to a mailbox's server is secured.
enum class TransportSecurity {
    // TLS from the first byte on the protocol's TLS port (995, 993);
    // elsewhere STLS/STARTTLS when the server offers it.
    Automatic,
    ImplicitTls, // TLS from the first byte, on any port
    StartTls,    // STLS/STARTTLS required: no sign-in without it
    None,        // plain text; never upgraded
};

// How one mailbox is reached, beside its fixed account record.
struct MailboxConnection
{
    MailProtocol protocol = MailProtocol::Pop3;
    TransportSecurity security = TransportSecurity::Automatic;
    QString folder = QStringLiteral("INBOX"); // IMAP only
    bool push = true;                         // IMAP only: wait for new mail with IDLE

    bool operator==(const MailboxConnection&) const = default;
};

// The port on which a protocol speaks TLS from the first byte.
constexpr qint32 implicitTlsPort(MailProtocol protocol)
{
    return protocol == MailProtocol::Imap ? 993 : 995;
}

// The port on which a protocol begins in plain text.
constexpr qint32 plainPort(MailProtocol protocol)
{
    return protocol == MailProtocol::Imap ? 143 : 110;
}

// When an account moves to another protocol on one of the old protocol's
// own ports, the new protocol's port of the same kind (110 and 143, 995 and
// 993); 0 when the port is not the old protocol's.
constexpr qint32 matchingPort(qint32 port, MailProtocol from, MailProtocol to)
{
    if (from == to)
        return 0;
    if (port == plainPort(from))
        return plainPort(to);
    if (port == implicitTlsPort(from))
        return implicitTlsPort(to);
    return 0;
}

// True when the connection to this port begins with the TLS handshake.
constexpr bool startsWithTls(const MailboxConnection& connection, qint32 port)
{
    switch (connection.security) {
    case TransportSecurity::ImplicitTls:
        return true;
    case TransportSecurity::Automatic:
        return port == implicitTlsPort(connection.protocol);
    case TransportSecurity::StartTls:
    case TransportSecurity::None:
        return false;
    }
    return false;
}
