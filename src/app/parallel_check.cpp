/*
 * Runs one visit per account, up to a limit at a time, while writing logs and rows strictly in
 * list order, as a single run visiting them in turn would. All visits are created up front.
 * startVisits fills free slots, and each ended visit triggers noteHalts, writeEnded and
 * startVisits in that order. A halted visit caps the work at its index: later visits are not
 * started, running ones are cancelled, and their output is never written. Rows stop at
 * MaxMailRowsPerRun, and finished is emitted once, when all wanted output is written and no visit
 * runs.
 */
#include "app/parallel_check.h"

#include "app/terminal_text.h"
#include "runs/run_texts.h"

// Visits are numbered 1 to count for their texts. Progress is forwarded together with the number
// of visits ended so far.
ParallelCheck::ParallelCheck(const RunSettings& settings, const QList<AccountRow>& accounts,
                             int limit, const VisitServices& services, Output output,
                             QObject* parent)
    : QObject(parent), m_settings(settings), m_services(services), m_output(std::move(output)),
      m_limit(limit)
{
    const int count = int(accounts.size());
    for (int i = 0; i < count; ++i) {
        auto visit =
            std::make_unique<AccountVisit>(m_settings, accounts.at(i), i + 1, count, m_services);
        connect(visit.get(), &AccountVisit::ended, this, &ParallelCheck::visitEnded);
        connect(visit.get(), &AccountVisit::progress, this, [this](const CheckProgress& now) {
            if (m_output.progress)
                m_output.progress(now, m_ended);
        });
        m_visits.push_back(std::move(visit));
    }
}

ParallelCheck::~ParallelCheck() = default;

void ParallelCheck::start()
{
    m_output.write(terminalSafeLines(RunLog::dateTimeNow()));
    m_output.write(terminalSafe(RunText::beginCheck(m_settings.checkSelectedOnly)));
    startVisits();
}

void ParallelCheck::startVisits()
{
    // A visit connecting waits with events flowing, and visits ending then
    // land here: they wait for it, so the waits never nest (a nested wait
    // would hold the outer one until it returns).
    if (m_starting)
        return;
    while (AccountVisit* next = nextToStart()) {
        m_starting = true;
        next->start();
        m_starting = false;
        noteHalts(); // a visit may halt before it connects
    }
    if (allWritten() && !m_finished)
        finish();
}

AccountVisit* ParallelCheck::nextToStart() const
{
    // Nothing starts while all slots are busy or the row cap is reached.
    if (runningCount() >= m_limit || m_rows.itemCount() >= MaxMailRowsPerRun)
        return nullptr;
    // Scans from the first unwritten visit up to the halted one, or to the end when none halted.
    const int last = m_stopAfter >= 0 ? m_stopAfter : int(m_visits.size()) - 1;
    for (int i = m_written; i <= last; ++i) {
        AccountVisit& visit = *m_visits[i];
        if (!visit.hasStarted() && !mailboxBusy(i))
            return &visit;
    }
    return nullptr;
}

bool ParallelCheck::mailboxBusy(int index) const
{
    // Another visit of the mailbox is under way, or comes before this one
    // in the list and has yet to start.
    const MailboxKey& mailbox = m_visits[index]->mailbox();
    for (int i = 0; i < int(m_visits.size()); ++i) {
        const AccountVisit& other = *m_visits[i];
        if (i == index || !(other.mailbox() == mailbox))
            continue;
        // Example: the same mailbox at indexes 2 and 5. Visit 5 waits until 2 has started and
        // ended, while 2 is never held back by 5.
        if (other.hasStarted() ? !other.hasEnded() : i < index)
            return true;
    }
    return false;
}

int ParallelCheck::runningCount() const
{
    int running = 0;
    for (const auto& visit : m_visits)
        running += visit->hasStarted() && !visit->hasEnded() ? 1 : 0;
    return running;
}

void ParallelCheck::visitEnded()
{
    m_ended += 1;
    noteHalts();
    writeEnded();
    startVisits();
}

void ParallelCheck::noteHalts()
{
    for (int i = 0; i < int(m_visits.size()); ++i) {
        // The lowest halted index wins, since a halt there stops a single run first.
        if (m_visits[i]->halted() && (m_stopAfter < 0 || i < m_stopAfter))
            m_stopAfter = i;
    }
    if (m_stopAfter < 0)
        return;
    // The one run would not have come to these accounts.
    for (int i = m_stopAfter + 1; i < int(m_visits.size()); ++i)
        if (m_visits[i]->hasStarted() && !m_visits[i]->hasEnded())
            m_visits[i]->cancel();
}

void ParallelCheck::writeEnded()
{
    const int last = m_stopAfter >= 0 ? m_stopAfter : int(m_visits.size()) - 1;
    // Writes in order only: with 0 and 2 ended and 1 running, only 0 is written, and 2 waits for
    // 1.
    while (m_written <= last && m_visits[m_written]->hasEnded()) {
        const AccountVisit& visit = *m_visits[m_written];
        for (const QString& line : visit.lines())
            m_output.write(line);
        const MailListModel& mails = visit.mails();
        for (int i = 0; i < mails.itemCount() && m_rows.itemCount() < MaxMailRowsPerRun; ++i) {
            MailItem item = mails.item(i);
            // Mail rows are renumbered to continue across accounts; no-mail rows keep their own
            // number.
            if (!item.isNoMailRow())
                item.number = m_rows.itemCount() + 1;
            m_rows.appendItem(item);
        }
        m_written += 1;
    }
}

bool ParallelCheck::allWritten() const
{
    const int last = m_stopAfter >= 0 ? m_stopAfter : int(m_visits.size()) - 1;
    const bool rowsFull = m_rows.itemCount() >= MaxMailRowsPerRun;
    // Done once everything up to the last wanted visit is written, or rows are full, and nothing
    // is still running.
    return (m_written > last || rowsFull) && runningCount() == 0;
}

void ParallelCheck::finish()
{
    m_finished = true;
    // Only a run with no halt counts as completed and gets the summary: a total of mail rows, and
    // as new those not marked Seen.
    m_completed = m_stopAfter < 0;
    if (m_completed) {
        int newMail = 0, total = 0;
        for (int i = 0; i < m_rows.itemCount(); ++i) {
            const MailItem& item = m_rows.item(i);
            total += item.isNoMailRow() ? 0 : 1;
            newMail += !item.isNoMailRow() && item.image != MailImage::Seen ? 1 : 0;
        }
        m_output.write(terminalSafe(RunText::checkComplete(newMail, total)));
    }
    emit finished();
}
