#pragma once

#include "imap/imap_reader.h"

#include <QByteArray>
#include <QList>

// What a server's CAPABILITY list offers that a session uses.
struct ImapCapabilities
{
    bool known = false;               // a list was read (from a response code or CAPABILITY)
    bool startTls = false;            // STARTTLS
    bool loginDisabled = false;       // LOGINDISABLED: no LOGIN on this connection
    bool saslInitialResponse = false; // SASL-IR: AUTHENTICATE carries the first response
    bool literalPlus = false;         // LITERAL+: "{n+}" literals need no "+"
    bool idle = false;                // IDLE
    bool uidPlus = false;             // UIDPLUS: UID EXPUNGE
    QList<QByteArray> authMechanisms; // AUTH=..., in capitals

    // The names as listed, in any case.
    static ImapCapabilities fromNames(const QList<QByteArray>& names);
    // "* CAPABILITY ..." data, or the arguments of a [CAPABILITY ...] code.
    static ImapCapabilities fromResponse(const ImapResponse& response);
};
