// The check run's flow: started by a trigger, one step after each
// account's session.
#include "model/mail_list_model.h"
#include "runs/run_coordinator.h"
#include "storage/run_settings.h"

void RunCoordinator::startCheck()
{
    // Only turns Idle into Reserved: a caller that reserved first keeps its hold, and a delete run
    // under way stays Deleting, so checkStep refuses the check.
    reserve();
    checkStep();
}

void RunCoordinator::checkStep()
{
    if (m_state == RunState::Deleting) {
        halt(RunKind::Check, RunHalt::DeleteRunning);
        return;
    }
    if (m_stop.cancelRequested) {
        m_mails.clearItems();
        halt(RunKind::Check, RunHalt::Canceled);
        return;
    }
    if (!m_check.hasAccounts()) {
        halt(RunKind::Check, RunHalt::NoAccounts);
        return;
    }
    // The first step, from Idle or Reserved, only opens the run; later steps, taken after each
    // session closes, go on to the next account below.
    if (m_state != RunState::Checking) {
        beginCheck();
        return;
    }
    if (!isOnline()) {
        halt(RunKind::Check, RunHalt::Offline);
        return;
    }
    perform(m_check.nextAccount());
}

void RunCoordinator::beginCheck()
{
    setState(RunState::Checking);
    m_log.startRun(RunText::beginCheck(m_settings.checkSelectedOnly));
    m_check.prepare();
    m_stop.cancelRequested = false;
    emit checkRunStarted();
    perform(m_check.firstAccount());
}
