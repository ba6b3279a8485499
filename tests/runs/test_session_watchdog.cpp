// The watchdog's verdicts on a clock the test moves by hand, so minutes of
// arrivals cost nothing and the moment of each verdict is exact: a drip
// that keeps silence short yet holds the reply unfinished is cut after about
// one time-out whatever that time-out is, and a large reply over a slow but
// working link is read for as long as it takes.
#include "platform/tick_source.h"
#include "runs/session_watchdog.h"

#include <QTest>

namespace {

class HandTicks : public TickSource
{
public:
    std::uint32_t tickCount() const override { return m_ms; }
    void advance(qint64 ms) { m_ms += std::uint32_t(ms); }

private:
    std::uint32_t m_ms = 1000;
};

// What a session saw: the first verdict other than Fine and when, or Fine.
struct Outcome
{
    SessionWatchdog::Verdict verdict = SessionWatchdog::Verdict::Fine;
    qint64 atMs = -1;
};

// A reply awaited from time 0; every arrivalEveryMs, bytesPerArrival more
// of it come (or, with wholeReplies, each arrival is a whole reply and the
// next command goes out at once). The watchdog looks every second until
// horizonMs.
Outcome runArrivals(qint64 timeoutMs, qint64 arrivalEveryMs, qint64 bytesPerArrival,
                    bool wholeReplies, qint64 horizonMs)
{
    HandTicks ticks;
    SessionWatchdog watchdog(ticks);
    watchdog.beginSession();
    qint64 lastArrival = watchdog.now();
    watchdog.replyAwaited();
    constexpr qint64 stepMs = 100;
    for (qint64 t = stepMs; t <= horizonMs; t += stepMs) {
        ticks.advance(stepMs);
        if (t % arrivalEveryMs == 0) {
            lastArrival = watchdog.now();
            watchdog.bytesReceived(bytesPerArrival);
            if (wholeReplies)
                watchdog.replyAwaited();
        }
        if (t % 1000 == 0) {
            const SessionWatchdog::Verdict v =
                watchdog.check(lastArrival, std::chrono::milliseconds(timeoutMs));
            if (v != SessionWatchdog::Verdict::Fine)
                return {v, t};
        }
    }
    return {};
}

} // namespace

class TestSessionWatchdog : public QObject
{
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
};

void TestSessionWatchdog::verdicts_data()
{
    QTest::addColumn<qint64>("timeoutMs");
    QTest::addColumn<qint64>("arrivalEveryMs");
    QTest::addColumn<qint64>("bytesPerArrival");
    QTest::addColumn<bool>("wholeReplies");
    QTest::addColumn<qint64>("horizonMs");
    QTest::addColumn<bool>("cut"); // ended as too slow, within a tick of one time-out

    // A header block dripped at 1,100 bytes every 4 s: never silent for a
    // time-out, more than a kilobyte in each, and never finished.
    QTest::newRow("1,100 bytes every 4 s, 5 s time-out")
        << qint64(5000) << qint64(4000) << qint64(1100) << false << qint64(600000) << true;
    QTest::newRow("1,100 bytes every 4 s, 180 s time-out")
        << qint64(180000) << qint64(4000) << qint64(1100) << false << qint64(1200000) << true;
    QTest::newRow("just under 2 KB a second")
        << qint64(5000) << qint64(1000) << qint64(2000) << false << qint64(600000) << true;

    // 40 MB at 1 MB a second: eight time-outs of 5 s, growing all along.
    QTest::newRow("40 MB at 1 MB a second")
        << qint64(5000) << qint64(100) << qint64(100 << 10) << false << qint64(40000) << false;
    // A slow link that still does better than the minimum, for ten minutes.
    QTest::newRow("just over 2 KB a second")
        << qint64(5000) << qint64(1000) << qint64(2100) << false << qint64(600000) << false;
    // Small replies, each whole, every 4 s: slow answers, no drip.
    QTest::newRow("a small whole reply every 4 s")
        << qint64(5000) << qint64(4000) << qint64(40) << true << qint64(600000) << false;
}

void TestSessionWatchdog::verdicts()
{
    QFETCH(qint64, timeoutMs);
    QFETCH(qint64, arrivalEveryMs);
    QFETCH(qint64, bytesPerArrival);
    QFETCH(bool, wholeReplies);
    QFETCH(qint64, horizonMs);
    QFETCH(bool, cut);

    const Outcome outcome =
        runArrivals(timeoutMs, arrivalEveryMs, bytesPerArrival, wholeReplies, horizonMs);
    if (!cut) {
        QCOMPARE(outcome.verdict, SessionWatchdog::Verdict::Fine);
        return;
    }
    QCOMPARE(outcome.verdict, SessionWatchdog::Verdict::TooSlow);
    QVERIFY2(outcome.atMs > timeoutMs && outcome.atMs <= timeoutMs + 1000,
             qPrintable(QString::number(outcome.atMs)));
}

QTEST_GUILESS_MAIN(TestSessionWatchdog)
#include "test_session_watchdog.moc"
