// The folder and its messages: EXAMINE or SELECT, the UIDs for the header
// cache, the header blocks fetched with BODY.PEEK (no flag changes) and
// handed to the run in message order.
#include "imap/imap_command.h"
#include "imap/imap_folder_name.h"
#include "imap/imap_session.h"

#include <algorithm>
#include <climits>

void ImapSession::openFolder()
{
    // A delete flags messages, which needs the folder read-write; a check
    // and a watch only read it.
    const QByteArray verb = deleting() ? "SELECT " : "EXAMINE ";
    send(ImapStep::OpenFolder, verb + imapQuoted(modifiedUtf7(m_plan.connection.folder)));
}

void ImapSession::onFolderOpened()
{
    if (watching()) {
        startIdle();
        return;
    }
    note(deleting() ? SessionNote::CheckingForDeletes : SessionNote::CheckingForMail);
    const qint32 cap = std::clamp(m_plan.messagesLeftInRun, 0, MaxMessagesPerAccount);
    const qint64 exists = m_folder.exists;
    m_folder.count = qint32(std::min<qint64>(exists, cap));
    if (exists > cap)
        m_transport.report(
            {SessionNote::ListingCapped, {}, qint32(std::min<qint64>(exists, INT_MAX)), {}, cap});
    listFolder();
}

void ImapSession::listFolder()
{
    const qint32 count = m_folder.count;
    // Without a UIDVALIDITY the UIDs may name other messages next time.
    m_fetch.fromCache = m_plan.useHeaderCache && !deleting() && !m_folder.uidValidity.isEmpty();
    if (count == 0) {
        if (m_fetch.fromCache)
            m_client.keepOnlyHeaderBlocks({});
        // A capped run that has listed all it may leaves this folder unlisted, not empty.
        if (!deleting() && m_folder.exists == 0)
            m_client.addNoMailRow();
        logout();
        return;
    }
    m_fetch.order.begin(count);
    if (m_fetch.fromCache) {
        fetchUids();
        return;
    }
    const QByteArray items =
        deleting() ? "(UID BODY.PEEK[HEADER])" : "(UID RFC822.SIZE BODY.PEEK[HEADER])";
    send(ImapStep::FetchHeaders, listedMessages() + ' ' + items, {}, count);
}

// The messages listed: all by UID, or the first ones by number when capped.
QByteArray ImapSession::listedMessages() const
{
    return m_folder.count < m_folder.exists ? "FETCH 1:" + QByteArray::number(m_folder.count)
                                            : QByteArray("UID FETCH 1:*");
}

void ImapSession::fetchUids()
{
    send(ImapStep::FetchUids, listedMessages() + " (UID)", {}, m_folder.count);
}

void ImapSession::onFetchData(const ImapFetchData& data)
{
    // A FETCH of a message beyond those listed cannot be put in order and
    // one without a UID or header block is no answer to ours (a server may
    // tell of flag changes at any time): both are passed over, and the
    // flood bound still counts them.
    const qint32 sequence = qint32(std::min<quint32>(data.sequence, INT_MAX));
    if (sequence < 1 || sequence > m_folder.count || !data.uid)
        return;
    if (m_command.step == ImapStep::FetchUids) {
        m_fetch.sequenceOfUid.insert(*data.uid, sequence);
        return;
    }
    if (m_command.step != ImapStep::FetchHeaders || !data.header)
        return;
    if (m_fetch.fromCache) {
        // Only the UIDs asked for, each where the listing put it.
        if (m_fetch.sequenceOfUid.value(*data.uid) != sequence)
            return;
    }
    m_fetch.order.put({sequence, *data.uid, *data.header, true});
    deliverReady();
}

void ImapSession::onUidsListed()
{
    QList<quint32> unknown;
    for (auto it = m_fetch.sequenceOfUid.cbegin(); it != m_fetch.sequenceOfUid.cend(); ++it) {
        if (const std::optional<QByteArray> block = m_client.cachedHeaderBlock(uidKey(it.key())))
            m_fetch.order.put({it.value(), it.key(), *block, false});
        else
            unknown.append(it.key());
    }
    deliverReady();
    if (unknown.isEmpty()) {
        onHeadersFetched();
        return;
    }
    send(ImapStep::FetchHeaders, "UID FETCH " + uidSetText(unknown) + " (UID BODY.PEEK[HEADER])",
         {}, qint32(unknown.size()));
}

void ImapSession::deliverReady()
{
    while (const std::optional<OrderedMessage> message = m_fetch.order.takeReady())
        deliver(*message);
}

void ImapSession::deliver(const OrderedMessage& message)
{
    if (m_fetch.canceled)
        return;
    if (m_client.cancelRequested()) {
        // The rest of the answer is read and dropped; LOGOUT follows it.
        m_fetch.canceled = true;
        m_client.clearMailList();
        return;
    }
    if (deleting()) {
        judge(message);
        return;
    }
    const QByteArray uid = m_folder.uidValidity.isEmpty() ? QByteArray() : uidKey(message.uid);
    m_client.extractHeaders(message.block, message.sequence, m_folder.count, uid);
    if (message.fetched && m_fetch.fromCache)
        m_client.storeHeaderBlock(uid, message.block);
}

// The fetch's tagged OK: whatever a lying EXISTS left out is not waited for.
void ImapSession::onHeadersFetched()
{
    while (const std::optional<OrderedMessage> message = m_fetch.order.takeAny())
        deliver(*message);
    if (deleting()) {
        afterJudging();
        return;
    }
    if (m_fetch.fromCache && !m_fetch.canceled) {
        QSet<QByteArray> listed;
        for (auto it = m_fetch.sequenceOfUid.cbegin(); it != m_fetch.sequenceOfUid.cend(); ++it)
            listed.insert(uidKey(it.key()));
        m_client.keepOnlyHeaderBlocks(listed);
    }
    logout();
}

// A UID names one message only while the folder's UIDVALIDITY stays the
// same: the key carries both, so a new UIDVALIDITY matches no kept block.
QByteArray ImapSession::uidKey(quint32 uid) const
{
    return m_folder.uidValidity + '.' + QByteArray::number(uid);
}

void ImapSession::logout()
{
    send(ImapStep::Logout, "LOGOUT");
}
