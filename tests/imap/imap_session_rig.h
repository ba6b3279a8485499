#pragma once

// The IMAP session fed byte arrivals directly, without a socket: a host
// that records what the session does, and a transcript that plays the
// server's side against it. A transcript is the test: "C: line" is what
// the client must send next, "S: text" what the server sends (CR LF added;
// a literal's bytes may be written inside the text), and a few directives:
// "TLS" (the client asked to start TLS: the handshake completes),
// "RENEW" and "END" (the run renews or ends a watch).
#include "imap/imap_session.h"

#include <QHash>
#include <QTest>

Q_DECLARE_METATYPE(SessionEnd)
Q_DECLARE_METATYPE(SessionReport)
Q_DECLARE_METATYPE(DeleteVerdict)
Q_DECLARE_METATYPE(SessionNote)

inline char* toString(const SessionReport& r)
{
    return QTest::toString(QStringLiteral("{note %1, reply \"%2\", detail \"%3\"}")
                               .arg(int(r.note))
                               .arg(r.reply, r.detail));
}

inline SessionReport reply(const QString& text)
{
    return {SessionNote::ServerReply, text};
}

inline SessionReport noted(SessionNote note, const QString& text = {})
{
    return {note, text};
}

class ImapHost : public SessionTransport, public MailboxClient
{
public:
    // TLS from the first byte; a plain connection sets false.
    bool encrypted = true;
    bool canceled = false;
    QList<DeleteVerdict> verdicts; // a delete's answers, in turn; Keep once used up
    int markedRows = 0;            // deleteAccepted() is true once this many were accepted
    QHash<QByteArray, QByteArray> cache;

    QList<QByteArray> sent;
    QList<SessionReport> reports;
    QList<SessionEnd> ends;
    QStringList extracted; // "number/count uid subject"
    QStringList judged;    // subjects
    QList<QByteArray> stored;
    std::optional<QSet<QByteArray>> kept;
    QList<bool> settled;
    int accepted = 0;
    int noMailRows = 0;
    int clears = 0;
    int tlsStarts = 0;
    int newMail = 0;
    int repliesTaken = 0;

    SessionOptions sessionOptions() const override { return {}; }
    void sendCommand(const QByteArray& line) override { sent.append(line); }
    void report(const SessionReport& r) override { reports.append(r); }
    void replyTaken() override { ++repliesTaken; }
    void enableWatchdog() override {}
    bool connectionEncrypted() const override { return encrypted; }
    void startTls() override { ++tlsStarts; }
    void endSession(SessionEnd why) override { ends.append(why); }

    bool cancelRequested() const override { return canceled; }
    void extractHeaders(const QByteArray& message, qint32 number, qint32 count,
                        const QByteArray& uid) override
    {
        extracted.append(QStringLiteral("%1/%2 %3 %4")
                             .arg(number)
                             .arg(count)
                             .arg(QString::fromLatin1(uid), subjectOf(message)));
    }
    DeleteVerdict judgeForDelete(const QByteArray& message) override
    {
        judged.append(subjectOf(message));
        return verdicts.isEmpty() ? DeleteVerdict::Keep : verdicts.takeFirst();
    }
    void addNoMailRow() override { ++noMailRows; }
    void clearMailList() override { ++clears; }
    std::optional<QByteArray> cachedHeaderBlock(const QByteArray& uid) override
    {
        const auto it = cache.constFind(uid);
        return it == cache.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void storeHeaderBlock(const QByteArray& uid, const QByteArray&) override { stored.append(uid); }
    void keepOnlyHeaderBlocks(const QSet<QByteArray>& uids) override { kept = uids; }
    bool deleteAccepted() override { return ++accepted >= markedRows; }
    void settleSession(bool confirmed) override { settled.append(confirmed); }
    void newMailReported() override { ++newMail; }

    static QString subjectOf(const QByteArray& block)
    {
        for (const QByteArray& line : block.split('\n'))
            if (line.startsWith("Subject: "))
                return QString::fromUtf8(line.mid(9).trimmed());
        return QString();
    }
};

// One session and the transcript played against it.
struct ImapConversation
{
    ImapHost host;
    ImapSession session{host, host};
    // Where the transcript and the client parted ways; empty when they never did.
    QString mismatch;
    qsizetype seen = 0; // the commands the transcript has accounted for

    // Bob signs in with "pw" unless the plan says otherwise.
    explicit ImapConversation(SessionPlan plan = {})
    {
        plan.connection.protocol = MailProtocol::Imap;
        if (plan.mailbox.userName.isEmpty())
            plan.mailbox.userName = QStringLiteral("bob");
        if (plan.secret.isEmpty())
            plan.secret = QStringLiteral("pw");
        session.begin(plan);
    }

    // Plays on from where the last transcript stopped.
    void play(const QStringList& transcript)
    {
        for (const QString& entry : transcript) {
            if (entry.startsWith(QLatin1String("C: "))) {
                const QByteArray expected = entry.mid(3).toUtf8();
                if (seen >= host.sent.size()) {
                    mismatch = QStringLiteral("nothing sent, expected ") + entry;
                    return;
                }
                const QByteArray line = host.sent.at(seen++);
                if (line != expected) {
                    mismatch = QString::fromUtf8("sent " + line + " instead of " + expected);
                    return;
                }
            } else if (entry.startsWith(QLatin1String("S: "))) {
                session.dataArrival(entry.mid(3).toUtf8() + "\r\n");
            } else if (entry == QLatin1String("TLS")) {
                if (host.tlsStarts == 0) {
                    mismatch = QStringLiteral("TLS was never asked for");
                    return;
                }
                host.encrypted = true;
                session.tlsStarted();
            } else if (entry == QLatin1String("RENEW")) {
                session.renewWatch();
            } else if (entry == QLatin1String("END")) {
                session.endWatch();
            }
        }
        if (seen < host.sent.size())
            mismatch = QString::fromUtf8("extra command " + host.sent.at(seen));
    }
};

// A header block with this subject.
inline QByteArray headerBlock(const QString& subject)
{
    return "From: ann@x.org\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: Tue, 4 Jun 2024 08:00:00 +0000\r\n\r\n";
}

// "* seq FETCH (UID uid BODY[HEADER] {n}" CR LF, the block, ")".
inline QString fetched(int sequence, int uid, const QString& subject)
{
    const QByteArray block = headerBlock(subject);
    return QStringLiteral("S: * %1 FETCH (UID %2 RFC822.SIZE 400 BODY[HEADER] {%3}\r\n")
               .arg(sequence)
               .arg(uid)
               .arg(block.size()) +
           QString::fromUtf8(block) + QLatin1Char(')');
}

// Greeting over TLS and LOGIN answered with the capabilities.
inline QStringList loggedIn(const QString& capabilities = QStringLiteral("IMAP4rev1 IDLE"))
{
    return {QStringLiteral("S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Server ready"),
            QStringLiteral("C: A1 LOGIN \"bob\" \"pw\""),
            QStringLiteral("S: A1 OK [CAPABILITY %1] Logged in").arg(capabilities)};
}

inline const SessionReport greeted =
    reply(QStringLiteral("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] Server ready"));
inline const SessionReport signedIn =
    reply(QStringLiteral("A1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in"));
