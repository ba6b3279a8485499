#pragma once

// Openings of POP3 sessions as scripted for user "bob", and the log lines
// they leave, shared by the tests that run sessions against the peer.
#include "support/servers_pop3_log_on.h"

#include <QStringList>

inline const QString closedLine = QStringLiteral("...User Connection Closed - Wait...");
inline const QString connectedLine = QStringLiteral("..Connected-ServerIP: 127.0.0.1");
inline const QString greetingText =
    QStringLiteral("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>");

// The line that says why a session ended before its QUIT was answered.
inline QString endedLine(const QString& why)
{
    return QStringLiteral("..Session Ended: ") + why;
}
inline const QString silentLine = endedLine("No Reply From Server Within The Time-Out");
inline const QString slowLine =
    endedLine("Server Reply Too Slow (Under 2 KB A Second Over The Time-Out)");
inline const QString brokenLine = endedLine("Broken Reply From Server");
inline const QString longLineLine = endedLine("Server Reply Line Over 64 KB");
inline const QString bigHeaderLine = endedLine("Header Block Over 1 MB");
inline const QString oversizeLine = endedLine("Server Reply Larger Than The Whole Mailbox");
inline const QString serverClosedLine = endedLine("Connection Closed By Server");

// Greeting, STLS, and CAPA again inside TLS listing these capabilities.
inline Pop3Script upgraded(const QList<QByteArray>& capabilitiesInTls)
{
    return Pop3Script()
        .send(Pop3Reply::greeting())
        .expect("CAPA")
        .send(Pop3Reply::multiLine({"TOP", "STLS", "USER", "SASL PLAIN"}))
        .expect("STLS")
        .send(Pop3Reply::ok("Begin TLS"))
        .startTls()
        .expect("CAPA")
        .send(Pop3Reply::multiLine(capabilitiesInTls));
}

// What loggedIn() of the default log-on leaves in the log once STAT is
// answered: the greeting and the reply to PASS as the server sent them.
inline QStringList loggedInLog()
{
    const Pop3LogOn logOn;
    const auto line = [](const QByteArray& reply) { return QString::fromUtf8(reply.chopped(2)); };
    return {line(logOn.greeting), line(logOn.passReply), QStringLiteral("..Checking For Mail")};
}

// The TOP reply of message i: sender ann<i>@x.org, subject "subject <i>".
inline QByteArray numberedTop(int i)
{
    const QByteArray n = QByteArray::number(i);
    return Pop3Reply::top(
        Pop3Reply::headers("ann" + n + "@x.org", "subject " + n, "Tue, 4 Jun 2024 08:00:00 +0000"));
}

inline QByteArray fetchCommand(int i)
{
    return "TOP " + QByteArray::number(i) + " 2";
}

// Log-on with CAPA answered (PIPELINING listed or not); STAT gives count
// messages of 100 octets each.
inline Pop3Script loggedOnWithCapa(int count, bool pipelining)
{
    QList<QByteArray> capabilities{"TOP", "USER"};
    if (pipelining)
        capabilities.append("PIPELINING");
    return loggedIn({.capabilities = capabilities}).send(Pop3Reply::stat(count));
}
