#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <map>
#include <optional>

// One message on its way to the run.
struct OrderedMessage
{
    qint32 sequence = 0;
    quint32 uid = 0;
    QByteArray block;
    bool fetched = false; // false: the block came from the header cache
};

// Puts header blocks back into message order: a server may send its FETCH
// responses in any order, the run takes them 1, 2, 3... Blocks wait here
// only while one before them is missing; should the waiting ones pass
// MaxWaitingBytes (a server that skips a message of a large folder), the
// gap is given up and they move on, so memory stays bounded.
class HeaderOrder
{
public:
    static constexpr qint64 MaxWaitingBytes = 64 * 1024 * 1024;

    void begin(qint32 count);
    // A block for message message.sequence (1..count); a repeat or one out
    // of range is dropped. False when dropped.
    bool put(OrderedMessage message);
    // The next block in order, when it is here.
    std::optional<OrderedMessage> takeReady();
    // The fetch is over: the blocks still waiting, in order, gaps skipped.
    std::optional<OrderedMessage> takeAny();
    bool allDelivered() const { return m_next > m_count; }

private:
    qint32 m_count = 0;
    qint32 m_next = 1;
    qint64 m_waitingBytes = 0;
    std::map<qint32, OrderedMessage> m_waiting;
};
