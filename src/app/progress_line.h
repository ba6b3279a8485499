#pragma once

#include "runs/check_progress.h"

class QTextStream;

// One line on the terminal that says how far the check has come, drawn
// over itself and erased before any other line and at the end. Never
// written into a pipe or a file.
class ProgressLine
{
public:
    ProgressLine(QTextStream& err, bool terminal) : m_err(err), m_terminal(terminal) {}

    void show(const CheckProgress& progress);
    // With several accounts visited at once: how many of them are done too.
    void show(const CheckProgress& progress, int accountsDone);
    void erase();

private:
    void draw(const QString& text);

    QTextStream& m_err;
    bool m_terminal;
    bool m_shown = false;
};
