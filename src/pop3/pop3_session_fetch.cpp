// The messages of a session: the unique-id listing, the fetches (one at a
// time or pipelined) and the header blocks handed to the run in order.
#include "pop3/pop3_session.h"

void Pop3Session::onUidlListingLine(const QByteArray& line)
{
    if (line == ".\r\n") {
        m_transport.replyTaken();
        m_uids.finish();
        onUidlListingEnd();
        return;
    }
    if (!m_uids.addLine(line))
        end(SessionEnd::ReplyTooLarge);
}

void Pop3Session::onUidlListingEnd()
{
    std::vector<std::optional<QByteArray>> cached;
    if (m_uids.usable()) {
        cached.reserve(size_t(m_mailbox.messageCount));
        for (qint32 number = 1; number <= m_mailbox.messageCount; ++number)
            cached.push_back(m_client.cachedHeaderBlock(m_uids.idOf(number)));
    }
    startFetching(std::move(cached));
}

void Pop3Session::startFetching(std::vector<std::optional<QByteArray>> cached)
{
    const bool pipelined = m_capabilities.pipelining && !deleting();
    m_fetches.begin(m_mailbox.messageCount, pipelined ? FetchQueue::MaxFetchesInFlight : 1,
                    std::move(cached));
    advanceFetches();
}

void Pop3Session::onFetchReply(const SessionReader::Reply& reply)
{
    const qint32 number = m_fetches.takeAnswered();
    if (m_fetches.stopped())
        return; // QUIT is on its way: what was still in flight is dropped
    if (reply.kind == SessionReader::Reply::MultiError) {
        note(m_transport.sessionOptions().useRetr ? SessionNote::RetrRefused
                                                  : SessionNote::TopRefused);
        quitWithFetchesInFlight();
        return;
    }
    if (deliver(number, reply.message, true))
        advanceFetches();
}

// The cached blocks next in order go to the run at once; then the window
// is filled again, or QUIT follows the last message.
void Pop3Session::advanceFetches()
{
    while (const std::optional<QByteArray> block = m_fetches.readyCachedBlock()) {
        if (!deliver(m_fetches.nextToDeliver(), *block, false))
            return;
    }
    if (m_fetches.allDelivered()) {
        if (m_uids.usable())
            m_client.keepOnlyHeaderBlocks(m_uids.idSet());
        send(SessionState::SentQuit, QStringLiteral("QUIT"));
        return;
    }
    fillWindow();
}

// False when the session goes no further with the messages: canceled, or
// a delete run waits for the answer to its DELE (or QUIT).
bool Pop3Session::deliver(qint32 number, const QByteArray& block, bool fetched)
{
    if (m_client.cancelRequested()) {
        m_client.clearMailList();
        quitWithFetchesInFlight();
        return false;
    }
    m_mailbox.messageNumber = number;
    m_fetches.delivered(number);
    if (deleting())
        return judge(number, block);
    const QByteArray uid = m_uids.usable() ? m_uids.idOf(number) : QByteArray();
    m_client.extractHeaders(block, number, m_mailbox.messageCount, uid);
    if (fetched && !uid.isEmpty())
        m_client.storeHeaderBlock(uid, block);
    return true;
}

// A delete fetches one message at a time: the next waits for the verdict
// on this one, and for the server's answer to what the verdict sent.
bool Pop3Session::judge(qint32 number, const QByteArray& block)
{
    switch (m_client.judgeForDelete(block)) {
    case DeleteVerdict::Keep:
        return true;
    case DeleteVerdict::Delete:
        send(SessionState::SentDele, QStringLiteral("DELE %1").arg(number));
        return false;
    case DeleteVerdict::GiveUp:
        send(SessionState::DeleteAborted, QStringLiteral("QUIT"));
        return false;
    }
    return true;
}

void Pop3Session::fillWindow()
{
    const bool retr = m_transport.sessionOptions().useRetr;
    while (const qint32 number = m_fetches.nextToFetch()) {
        const QByteArray line = encoded(retr ? QStringLiteral("RETR %1").arg(number)
                                             : QStringLiteral("TOP %1 2").arg(number));
        const qsizetype bytes = line.size() + 2; // CR LF
        if (!m_fetches.hasRoomFor(bytes))
            return;
        m_fetches.sent(number, bytes);
        m_state = SessionState::FetchingHeader;
        m_transport.sendCommand(line);
    }
}

void Pop3Session::quitWithFetchesInFlight()
{
    m_fetches.stopFetching();
    send(SessionState::SentQuit, QStringLiteral("QUIT"));
}
