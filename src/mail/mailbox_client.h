#pragma once

#include <QByteArray>
#include <QSet>
#include <QtGlobal>
#include <optional>

// A delete run's answer for one fetched message.
enum class DeleteVerdict {
    Keep,   // not one of the marked messages
    Delete, // a marked message: the protocol deletes it
    GiveUp, // the visit cannot go on safely: it ends without deleting more
};

// What a protocol hands the run that visits a mailbox, whatever the
// protocol: the messages it reads, an empty mailbox, the question whether
// a message goes, and the end of the visit.
class MailboxClient
{
public:
    virtual ~MailboxClient() = default;

    // True once the user asked the run to stop.
    virtual bool cancelRequested() const = 0;
    // A check: the text of message n of count (header block first), to be
    // listed; uid is the message's unique id where the server gave one.
    virtual void extractHeaders(const QByteArray& message, qint32 number, qint32 count,
                                const QByteArray& uid) = 0;
    // A delete: whether the message whose text this is goes.
    virtual DeleteVerdict judgeForDelete(const QByteArray& message) = 0;
    // A check found the mailbox empty: its "(no mail)" row.
    virtual void addNoMailRow() = 0;
    // A check was canceled while it listed: what it listed goes.
    virtual void clearMailList() = 0;
    // The header block kept from an earlier fetch of the message with this
    // unique id in the visited mailbox.
    virtual std::optional<QByteArray> cachedHeaderBlock(const QByteArray& uid) = 0;
    // A fetched header block, kept for the next check.
    virtual void storeHeaderBlock(const QByteArray& uid, const QByteArray& block) = 0;
    // Every message was listed and handed over: blocks of other ids are
    // no longer needed.
    virtual void keepOnlyHeaderBlocks(const QSet<QByteArray>& uids) = 0;
    // The server accepted a deletion. True when the visit's marked rows are
    // all matched.
    virtual bool deleteAccepted() = 0;
    // The visit is over, before its connection closes: the server confirmed
    // the end (deletions take effect then), or it did not.
    virtual void settleSession(bool quitAnswered) = 0;
    // A watch: the server told of mail that was not in the folder before.
    virtual void newMailReported() {}
};
