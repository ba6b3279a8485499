#include "runs/session_watchdog.h"

#include "platform/tick_source.h"

SessionWatchdog::SessionWatchdog(TickSource& ticks, QObject* parent)
    : QObject(parent), m_ticks(ticks), m_timer(this)
{
    m_timer.setObjectName(QStringLiteral("Timer2"));
    // Every second, so a time-out is honoured to about a second whatever
    // its length.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &SessionWatchdog::tick);
}

qint64 SessionWatchdog::now() const
{
    return qint64(qint32(m_ticks.tickCount()));
}

void SessionWatchdog::beginSession()
{
    m_sessionBytes = 0;
    m_replyAwaited = false;
}

void SessionWatchdog::replyAwaited()
{
    m_replyAwaited = true;
    m_markTick = now();
    m_markBytes = m_sessionBytes;
}

qint64 SessionWatchdog::progressNeeded(Milliseconds span)
{
    // A day at most: no overflow, whatever span a stalled event loop makes.
    const double seconds = qMax(0.0, span.count() / 1000.0);
    return qMax<qint64>(1, qint64(qMin(seconds, 24.0 * 3600) * double(MinBytesPerSecond)));
}

SessionWatchdog::Verdict SessionWatchdog::check(qint64& lastArrivalTick, Milliseconds timeout)
{
    const qint64 tickNow = now();
    // From the connection on (not only after the greeting was answered), so
    // a server that never greets is timed out as well.
    const qint64 silent = tickNow - lastArrivalTick;
    if (silent < 0)
        lastArrivalTick = tickNow; // the tick counter wrapped: measure afresh
    const qint64 sinceMark = tickNow - m_markTick;
    if (sinceMark < 0)
        m_markTick = tickNow;
    // The tick count is in milliseconds.
    if (Milliseconds(double(silent)) > timeout)
        return Verdict::Silent;
    // Silence alone misses a server that sends a few bytes now and then: a
    // reply must also keep a minimum rate over each time-out. A reply that
    // came whole moved the mark on; a large reply over a slow but working
    // link passes every mark and is never cut.
    if (m_replyAwaited && Milliseconds(double(sinceMark)) > timeout) {
        // Over the span since the mark, which a tick may take past the
        // time-out, so a rate just under the minimum never passes.
        if (m_sessionBytes - m_markBytes < progressNeeded(Milliseconds(double(sinceMark))))
            return Verdict::TooSlow;
        m_markTick = tickNow;
        m_markBytes = m_sessionBytes;
    }
    return Verdict::Fine;
}
