#pragma once

#include "mail/mailbox_connection.h"
#include "platform/mail_socket.h"

#include <QString>
#include <optional>

// What a server shows a session of ours: its certificate, and whether the
// system's trusted certificates vouch for it.
struct CertificateProbeResult
{
    // Set when verification failed and a certificate was presented.
    std::optional<UnverifiedCertificate> unverified;
    // The system's trusted certificates vouch for the certificate.
    bool verified = false;
    // Why no certificate was obtained; empty otherwise.
    QString error;
};

// Reaches the server as a session of an account with this connection does
// (TLS from the first byte where startsWithTls() says so, else CAPA and
// STLS) with the default TLS configuration, and ends the connection once the
// handshake is over. A connection without TLS ("none"), or one that would
// upgrade with IMAP's STARTTLS, which this POP3 probe does not speak, gets
// no certificate and says why. Blocking: needs no event loop. timeoutMs
// bounds the whole probe.
CertificateProbeResult probeCertificate(const QString& host, int port,
                                        const MailboxConnection& connection, int timeoutMs);
