/*
 * Restores message order from blocks put in any order. put files each block by sequence in a
 * sorted map. takeReady releases the lowest one when it is next, or when held bytes pass the
 * bound. takeAny drains the rest.
 */
#include "imap/header_order.h"

void HeaderOrder::begin(qint32 count)
{
    m_count = count;
    m_next = 1;
    m_waitingBytes = 0;
    m_waiting.clear();
}

bool HeaderOrder::put(OrderedMessage message)
{
    if (message.sequence < m_next || message.sequence > m_count ||
        m_waiting.count(message.sequence) > 0)
        return false;
    m_waitingBytes += message.block.size();
    const qint32 sequence = message.sequence;
    m_waiting.emplace(sequence, std::move(message));
    return true;
}

std::optional<OrderedMessage> HeaderOrder::takeReady()
{
    if (m_waiting.empty())
        return std::nullopt;
    if (m_waiting.begin()->first != m_next && m_waitingBytes <= MaxWaitingBytes)
        return std::nullopt;
    return takeAny();
}

std::optional<OrderedMessage> HeaderOrder::takeAny()
{
    if (m_waiting.empty())
        return std::nullopt;
    OrderedMessage message = std::move(m_waiting.begin()->second);
    m_waiting.erase(m_waiting.begin());
    m_waitingBytes -= message.block.size();
    // Jumping past a gap leaves a late block for a skipped sequence below m_next, so put drops it.
    m_next = message.sequence + 1;
    return message;
}
