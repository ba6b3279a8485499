// The delete run's flow: the click, then one step after each visit of a
// block of marked rows.
#include "model/mail_list_model.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "runs/delete_run_rows.h"
#include "runs/run_coordinator.h"
#include "storage/run_settings.h"

bool RunCoordinator::startDeleteFromUser()
{
    // The button is disabled while anything runs; a click that still gets
    // through (a queued event, a second face) is refused here.
    if (isBusy())
        return false;
    reserve();
    emit controlsBusy();

    if (m_settings.deleteEnabled) {
        if (m_mails.itemCount() == 0) {
            m_prompter.showMessage(MessageKind::Notice, programTitle(), RunText::noItemsOnList());
        } else if (firstMarkedMailRow(m_mails) == 0) {
            m_prompter.showMessage(MessageKind::Notice, programTitle(), RunText::noItemsMarked());
        } else if (m_prompter.askYesNo(programTitle(), RunText::confirmDelete())) {
            startDelete(); // the run gives the controls back when it ends
            return true;
        }
    }
    release();
    emit runEnded();
    return false;
}

void RunCoordinator::startDelete()
{
    reserve();
    deleteStep();
}

void RunCoordinator::deleteStep()
{
    if (m_state == RunState::Checking) {
        halt(RunKind::Delete, RunHalt::CheckRunning);
        return;
    }
    if (!m_settings.deleteEnabled) {
        // A run under way must still end, or the controls it took would
        // never come back.
        halt(RunKind::Delete, RunHalt::Unknown);
        return;
    }
    if (m_stop.cancelRequested) {
        m_mails.clearItems();
        halt(RunKind::Delete, RunHalt::Canceled);
        return;
    }
    if (m_mails.itemCount() == 0) {
        halt(RunKind::Delete, RunHalt::ListEmpty);
        return;
    }
    if (m_state != RunState::Deleting) {
        beginDelete();
        return;
    }
    if (!isOnline()) {
        halt(RunKind::Delete, RunHalt::Offline);
        return;
    }
    perform(m_delete.nextBlock());
}

void RunCoordinator::beginDelete()
{
    setState(RunState::Deleting);
    m_log.startRun(RunText::beginDelete());
    emit controlsBusy();
    m_stop.cancelRequested = false;
    perform(m_delete.begin());
}
