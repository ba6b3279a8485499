/*
 * Counts minutes towards the timed re-check on a repeating timer and, once the count reaches the
 * settings' interval, starts a check through the coordinator; it emits the texts the indicator is
 * to show along the way. A second timer drives a repeating alarm after a completed check that
 * found new mail. The constructor wires the coordinator's signals so that the count is held at 0
 * while a check runs and restarts only when the run that ends is a check: the completed and halted
 * signals of check and delete runs set or clear a flag, which the runEnded handler then reads and
 * clears.
 */
#include "runs/recheck_clock.h"

#include "platform/connectivity.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "platform/wait_with_events.h"
#include "runs/run_coordinator.h"
#include "runs/run_texts.h"
#include "storage/run_settings.h"

#include <QTimer>
#include <utility>

namespace {

// A given timer is used as it is, with its interval left unchanged; otherwise a new timer is made
// as a child of owner, with the given name and interval.
QTimer* ownTimer(QTimer* given, QObject* owner, const char* name, int intervalMs)
{
    if (given)
        return given;
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

QString RecheckClock::onTip(std::int32_t intervalMinutes)
{
    return QStringLiteral("On - Minutes Until Next Timed Re-Check For Mail - Interval Set = ") +
           QString::number(intervalMinutes) + QStringLiteral(" (dbl-click on/off)");
}

RecheckClock::RecheckClock(RunSettings& settings, RunCoordinator& runs, Connectivity& connectivity,
                           Prompter& prompter, QTimer* timer1, QTimer* timer5, QObject* parent)
    : QObject(parent), m_settings(settings), m_runs(runs), m_connectivity(connectivity),
      m_prompter(prompter), m_recheckTimer(ownTimer(timer1, this, "Timer1", 60000)),
      m_alarmTimer(ownTimer(timer5, this, "Timer5", 5000))
{
    // Both timers are stopped, even given ones that may already be active, so neither runs until
    // it is switched on.
    m_recheckTimer->stop();
    m_alarmTimer->stop();
    connect(m_recheckTimer, &QTimer::timeout, this, &RecheckClock::timedRecheckTick);
    connect(m_alarmTimer, &QTimer::timeout, this, &RecheckClock::alarmTick);
    // The minutes of a check run are not counted.
    connect(&runs, &RunCoordinator::stateChanged, this, [this](RunState state) {
        if (state == RunState::Checking)
            m_minutesSinceCheck = 0;
    });
    connect(&runs, &RunCoordinator::checkRunStarted, this, &RecheckClock::checkRunStarted);
    // The flag is set before the summary handling runs, so that the following runEnded restarts
    // the count.
    connect(&runs, &RunCoordinator::checkRunCompleted, this, [this](int newMailCount, int) {
        m_checkRunEnding = true;
        checkRunCompleted(newMailCount);
    });
    // Only the end of a check restarts the count: a delete run, or a click
    // on "Delete Mail" that started none, leaves it where it was. A check
    // refused while a delete runs halts without ending that run, so the
    // delete's own end clears the mark again.
    connect(&runs, &RunCoordinator::checkRunHalted, this, [this] { m_checkRunEnding = true; });
    connect(&runs, &RunCoordinator::deleteRunCompleted, this, [this] { m_checkRunEnding = false; });
    connect(&runs, &RunCoordinator::deleteRunHalted, this, [this] { m_checkRunEnding = false; });
    // std::exchange reads and clears the flag in one step, so a later runEnded of a delete run
    // finds it false.
    connect(&runs, &RunCoordinator::runEnded, this, [this] {
        if (std::exchange(m_checkRunEnding, false))
            runEnded();
    });
}

void RecheckClock::setMinuteMs(int ms)
{
    m_recheckTimer->setInterval(ms);
}

int RecheckClock::minuteMs() const
{
    return m_recheckTimer->interval();
}

bool RecheckClock::isRunning() const
{
    return m_recheckTimer->isActive();
}

bool RecheckClock::alarmActive() const
{
    return m_alarmTimer->isActive();
}

std::optional<QString> RecheckClock::tipUnlessOff(const QString& tip) const
{
    // With tool tips off the result is an empty string rather than nullopt, so the indicator's tip
    // is cleared rather than kept.
    return m_settings.toolTipsOff ? QString() : tip;
}

RecheckIndicator RecheckClock::countingIndicator() const
{
    // An interval of 10 with 3 minutes counted shows "7".
    return {QString::number(m_settings.recheckIntervalMinutes - m_minutesSinceCheck), std::nullopt,
            tipUnlessOff(onTip(m_settings.recheckIntervalMinutes))};
}

void RecheckClock::timedRecheckTick()
{
    if (m_runs.state() == RunState::Checking) {
        // The minutes of a run are not counted.
        m_minutesSinceCheck = 0;
        return;
    }
    // Other busy runs neither count a minute nor start a check.
    if (m_runs.isBusy())
        return;
    const std::int32_t interval = m_settings.recheckIntervalMinutes;
    m_minutesSinceCheck += 1;
    // When idling offline, a count that is due is set back to interval - 1, so the next tick
    // raises it to the interval again and tests the connection again.
    if (m_settings.idleIfOffline && m_minutesSinceCheck >= interval) {
        if (!m_connectivity.onlineState().online) {
            // Tested again at the next tick.
            m_minutesSinceCheck = interval - 1;
            emit indicatorChanged({QStringLiteral("Idle"), std::nullopt, IdleTip});
            return;
        }
    }
    // With an interval of 5, ticks 1 to 4 show 4 to 1, and the fifth tick starts the check.
    if (m_minutesSinceCheck < interval) {
        emit indicatorChanged(
            {QString::number(interval - m_minutesSinceCheck), std::nullopt, std::nullopt});
        return;
    }
    m_runs.reserve();
    emit timedRunStarting();
    m_minutesSinceCheck = 0;
    emit indicatorChanged({QStringLiteral("0"), std::nullopt, std::nullopt});
    m_runs.startCheck();
}

void RecheckClock::toggle()
{
    // Switching off and switching on both zero the count; switching on needs an interval above 0.
    if (m_recheckTimer->isActive()) {
        m_minutesSinceCheck = 0;
        m_recheckTimer->stop();
        emit indicatorChanged({QString(), TimerLook::Off, tipUnlessOff(OffTip)});
    } else if (m_settings.recheckIntervalMinutes > 0) {
        m_minutesSinceCheck = 0;
        m_recheckTimer->start();
        emit indicatorChanged({QString::number(m_settings.recheckIntervalMinutes), TimerLook::On,
                               tipUnlessOff(onTip(m_settings.recheckIntervalMinutes))});
    } else {
        m_prompter.showMessage(MessageKind::Warning, programTitle(),
                               QStringLiteral("Your Timer Setting Should Be Set Greater\n"
                                              "Than 0 Min. To Use Timed Re-Check For Mail."));
    }
}

void RecheckClock::userRunStarting()
{
    m_minutesSinceCheck = 0;
    if (m_recheckTimer->isActive())
        emit indicatorChanged(
            {QString::number(m_settings.recheckIntervalMinutes), std::nullopt, std::nullopt});
}

void RecheckClock::checkRunStarted()
{
    // The timer switches itself on only when configured to, when the interval is positive and when
    // it is not already running; a count already under way is left untouched.
    if (!m_settings.autoStartTimer || m_settings.recheckIntervalMinutes <= 0 ||
        m_recheckTimer->isActive())
        return;
    m_minutesSinceCheck = 0;
    m_recheckTimer->start();
    emit indicatorChanged({QString::number(m_settings.recheckIntervalMinutes), TimerLook::On,
                           tipUnlessOff(onTip(m_settings.recheckIntervalMinutes))});
}

void RecheckClock::runEnded()
{
    // The end of a check resets the count just as a user's start does.
    userRunStarting();
}

void RecheckClock::checkRunCompleted(int newMailCount)
{
    // The alarm sounds only when sound is on and at least one new message came. The continuous
    // alarm keeps repeating until stopAlarm.
    if (!m_settings.playSound || newMailCount < 1)
        return;
    beep();
    if (m_settings.continuousAlarm) {
        m_alarmTimer->start();
        emit alarmShown(true);
    }
}

void RecheckClock::intervalStepped()
{
    if (m_recheckTimer->isActive())
        emit indicatorChanged(countingIndicator());
}

void RecheckClock::intervalReleased(bool decreasing)
{
    if (!m_recheckTimer->isActive())
        return;
    // Lowering the interval below the minutes already counted ticks at once: with 6 minutes
    // counted and the interval lowered to 5, the tick raises the count to 7, which is at least 5,
    // so a check starts unless another run is busy.
    if (decreasing && m_minutesSinceCheck >= m_settings.recheckIntervalMinutes)
        timedRecheckTick();
    emit indicatorChanged(countingIndicator());
}

void RecheckClock::intervalRestored()
{
    // Restoring the default is handled like a decreasing release, since the default may lie below
    // the minutes already counted.
    intervalReleased(true);
}

void RecheckClock::stopAlarm()
{
    m_alarmTimer->stop();
    emit alarmShown(false);
}

void RecheckClock::alarmTick()
{
    // A tick that comes due while the previous one still waits is dropped.
    if (m_inAlarmTick)
        return;
    // The guard is set before the lamp goes on and cleared only after it goes off, so any tick
    // arriving during the pause returns at once.
    m_inAlarmTick = true;
    emit alarmLamp(true);
    beep();
    waitWithEvents(m_flashMs);
    emit alarmLamp(false);
    m_inAlarmTick = false;
}

void RecheckClock::beep()
{
    // Without a beeper nothing sounds.
    if (m_beep)
        m_beep();
}
