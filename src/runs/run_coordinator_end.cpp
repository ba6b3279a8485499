// How a run ends, the same for both: halted, or complete with its summary.
#include "runs/run_coordinator.h"

void RunCoordinator::endRun(RunKind run)
{
    if (run == RunKind::Check) {
        m_check.reset();
        emit checkProgressEnded();
    } else {
        m_delete.reset();
    }
    release();
}

void RunCoordinator::halt(RunKind run, RunHalt why, const QString& userName)
{
    const QString haltMessage = RunText::halt(why, userName);
    // Refused because the other run is under way: the session, the cancel
    // request, the controls and the process are that run's, and stay so.
    const RunState otherRun = run == RunKind::Check ? RunState::Deleting : RunState::Checking;
    const bool otherRunOwnsState = m_state == otherRun;
    if (!otherRunOwnsState)
        endRun(run);
    m_log.append(RunText::haltLine(haltMessage));
    m_log.setDatedStatus(RunText::haltLine(haltMessage));
    if (run == RunKind::Check)
        emit checkRunHalted(haltMessage);
    else
        emit deleteRunHalted(haltMessage);
    showHaltBox(haltMessage);
    if (!otherRunOwnsState)
        emit runEnded();
}

void RunCoordinator::complete(RunKind run)
{
    // Counted before the run's state goes: the rows the server deleted
    // leave the list now.
    const int count = run == RunKind::Check ? m_check.totalItems() : m_delete.removeDeletedRows();
    const int newMail = m_check.newMailCount();
    endRun(run);
    const QString summary = run == RunKind::Check ? RunText::checkComplete(newMail, count)
                                                  : RunText::deleteComplete(count);
    m_log.append(summary);
    m_log.setDatedStatus(summary);
    if (run == RunKind::Check)
        emit checkRunCompleted(newMail, count);
    else
        emit deleteRunCompleted(count);
    emit runEnded();
}
