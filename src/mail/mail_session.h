#pragma once

#include "mail/session_plan.h"

#include <QByteArray>

// One conversation with a mail server, whatever its protocol, driven by
// the bytes that arrive. The driver that owns the connection begins it,
// feeds it and learns when it has ended; the session talks back through
// its SessionTransport and hands the run what it reads through its
// MailboxClient.
class MailSession
{
public:
    virtual ~MailSession() = default;

    // A new connection: nothing of an earlier one is carried over.
    virtual void begin(const SessionPlan& plan) = 0;
    // Bytes of one arrival; handles every response they complete.
    virtual void dataArrival(const QByteArray& bytes) = 0;
    // The upgrade to TLS asked for with startTls() is done.
    virtual void tlsStarted() = 0;
    // True once the session has handed over to endSession().
    virtual bool hasEnded() const = 0;
    // The server refused the OAuth2 access token: a renewed one may do.
    virtual bool tokenRefused() const = 0;
    // A watch renews its wait (the server's IDLE ended and begun again, or
    // a NOOP where there is none), which also proves the link alive: the
    // server's answer is due within the time-out. Other sessions ignore it.
    virtual void renewWatch() {}
    // A watch ends its wait and logs out; the transport's endSession follows.
    virtual void endWatch() {}
};
