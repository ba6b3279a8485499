#pragma once

// The log-on most scripted sessions begin with, for the tests that need a
// signed-in client and examine what comes after it. Tests of the log-on
// itself (refusals, APOP, STLS, SASL, exact transcripts) write theirs out.
#include "support/servers_pop3_peer.h"

#include <QByteArray>
#include <QList>

// What a test varies in that log-on; the defaults are the account most
// tests sign in as. Name the fields you change:
//   loggedIn({.user = "ann", .password = "pa", .passReply = Pop3Reply::ok()})
struct Pop3LogOn
{
    QByteArray greeting = Pop3Reply::greeting();
    // When given, CAPA is expected after the greeting and answered with
    // these; when not, a CAPA the client sends is refused by the peer.
    QList<QByteArray> capabilities = {};
    QByteArray user = "bob";
    QByteArray password = "pw";
    // The client logs this reply, so tests that read the log may pick it.
    QByteArray passReply = Pop3Reply::ok("logged in");
};

// The greeting, CAPA if asked for, USER and PASS accepted, STAT expected;
// the test sends the STAT reply and goes on from there.
inline Pop3Script loggedIn(const Pop3LogOn& logOn = {})
{
    Pop3Script script;
    script.send(logOn.greeting);
    if (!logOn.capabilities.isEmpty())
        script.expect("CAPA").send(Pop3Reply::multiLine(logOn.capabilities));
    script.expect(QString::fromUtf8("USER " + logOn.user))
        .send(Pop3Reply::ok())
        .expect(QString::fromUtf8("PASS " + logOn.password))
        .send(logOn.passReply)
        .expect("STAT");
    return script;
}
