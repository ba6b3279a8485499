#pragma once

#include "runs/mailbox_visit.h"
#include "runs/run_texts.h"

#include <QString>
#include <QtGlobal>

// What a run does next, decided by the run and carried out by the
// coordinator: visit a mailbox, halt, or complete.
struct RunStep
{
    enum class Action { Visit, Halt, Complete };

    Action action = Action::Complete;
    RunHalt halt = RunHalt::Unknown;
    QString userName; // a halt for a bad password names the user

    static RunStep visit() { return {Action::Visit, RunHalt::Unknown, {}}; }
    static RunStep stop(RunHalt why, const QString& userName = {})
    {
        return {Action::Halt, why, userName};
    }
    static RunStep complete() { return {}; }
};
