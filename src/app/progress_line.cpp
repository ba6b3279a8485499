/*
 * Draws one status line on standard error over itself; both show overloads build the account and
 * message text and pass it to draw, which writes only to a terminal, and erase clears only a line
 * draw left shown.
 */
#include "app/progress_line.h"

#include <QTextStream>

namespace {

QString accountAndMessage(const CheckProgress& progress)
{
    return QStringLiteral("Checking account %1 of %2: message %3 of %4")
        .arg(progress.accountIndex)
        .arg(progress.accountCount)
        .arg(progress.messageIndex)
        .arg(progress.messageCount);
}

} // namespace

void ProgressLine::show(const CheckProgress& progress)
{
    draw(accountAndMessage(progress));
}

void ProgressLine::show(const CheckProgress& progress, int accountsDone)
{
    draw(accountAndMessage(progress) +
         QStringLiteral(" (%1 of %2 done)").arg(accountsDone).arg(progress.accountCount));
}

void ProgressLine::draw(const QString& text)
{
    if (!m_terminal)
        return;
    // CR returns to the line's start and ESC [K clears to its end, so a shorter text leaves no
    // tail of the longer one drawn before.
    m_err << QStringLiteral("\r\x1b[K") << text;
    m_err.flush();
    m_shown = true;
}

void ProgressLine::erase()
{
    if (!m_shown)
        return;
    m_err << "\r\x1b[K";
    m_err.flush();
    m_shown = false;
}
