// Delete: each header block judged in message order, the chosen UIDs
// flagged \Deleted and expunged, and never a message the user did not mark.
#include "imap/imap_command.h"
#include "imap/imap_session.h"

#include <limits>

void ImapSession::judge(const OrderedMessage& message)
{
    if (m_deletion.judged)
        return; // every marked row is matched, or the visit was given up
    switch (m_client.judgeForDelete(message.block)) {
    case DeleteVerdict::Keep:
        return;
    case DeleteVerdict::Delete:
        m_deletion.uids.append(message.uid);
        // The run pairs this with the verdict just given.
        m_deletion.judged = m_client.deleteAccepted();
        return;
    case DeleteVerdict::GiveUp:
        m_deletion.judged = true;
        m_deletion.gaveUp = true;
        return;
    }
}

void ImapSession::afterJudging()
{
    if (m_deletion.gaveUp || m_fetch.canceled) {
        m_client.settleSession(false); // nothing was flagged: every row stays
        logout();
        return;
    }
    if (m_deletion.uids.isEmpty()) {
        logout();
        return;
    }
    // A server may still tell of each flag changed.
    send(ImapStep::Store, "UID STORE " + uidSetText(m_deletion.uids) + " +FLAGS.SILENT (\\Deleted)",
         {}, qint32(m_deletion.uids.size()));
}

void ImapSession::onFlagged()
{
    if (m_capabilities.uidPlus) {
        send(ImapStep::Expunge, "UID EXPUNGE " + uidSetText(m_deletion.uids), {},
             qint32(m_deletion.uids.size()));
        return;
    }
    // A plain EXPUNGE takes every \Deleted message of the folder: first
    // make sure those are the user's alone.
    m_deletion.othersFlagged = false;
    m_deletion.oursFlagged.clear();
    send(ImapStep::SearchDeleted, "UID SEARCH DELETED");
}

void ImapSession::onSearchData(const ImapResponse& response)
{
    if (m_command.step != ImapStep::SearchDeleted)
        return;
    const QSet<quint32> ours(m_deletion.uids.cbegin(), m_deletion.uids.cend());
    for (const ImapValue& value : response.values) {
        // Anything but one of our UIDs counts as another message.
        const bool oursListed = value.kind == ImapValue::Kind::Number &&
                                value.number <= std::numeric_limits<quint32>::max() &&
                                ours.contains(quint32(value.number));
        m_deletion.othersFlagged |= !oursListed;
        if (oursListed)
            m_deletion.oursFlagged.insert(quint32(value.number));
    }
}

void ImapSession::onDeletedSearched()
{
    if (m_deletion.othersFlagged) {
        note(SessionNote::OthersFlaggedDeleted);
        m_client.settleSession(false);
        logout();
        return;
    }
    if (m_deletion.oursFlagged.size() <
        QSet<quint32>(m_deletion.uids.cbegin(), m_deletion.uids.cend()).size()) {
        // Not all of ours carry the flag now: an EXPUNGE would not take them.
        m_client.settleSession(false);
        logout();
        return;
    }
    send(ImapStep::Expunge, "EXPUNGE", {}, qint32(m_deletion.uids.size()));
}

void ImapSession::onExpunged()
{
    // The server confirmed: the rows may leave the list, whatever LOGOUT brings.
    m_client.settleSession(true);
    logout();
}
