#pragma once

#include "app/account_visit.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// One check of several accounts, up to `limit` visited at once, that reads
// as the one run of the window would: each visit's lines are written
// together, in account order, once the visits before it are written; the
// rows are listed in account order. Two accounts of one mailbox are visited
// one after the other, in list order.
//
// A halt ends the check where the one run would have stopped: the halted
// account's lines close the log, later accounts are given up (their lines
// and rows are dropped) and the check counts as halted, even when they
// completed.
class ParallelCheck : public QObject
{
    Q_OBJECT
public:
    struct Output
    {
        // One line (or a block of lines) of standard error, terminal-safe.
        std::function<void(const QString&)> write;
        // How far one visit has come, and how many visits ended.
        std::function<void(const CheckProgress&, int ended)> progress;
    };

    // accounts: those the check visits, in list order (not empty).
    ParallelCheck(const RunSettings& settings, const QList<AccountRow>& accounts, int limit,
                  const VisitServices& services, Output output, QObject* parent = nullptr);
    ~ParallelCheck() override;

    // Writes the check's first lines and starts the first visits;
    // finished() follows the last.
    void start();
    bool completed() const { return m_completed; }
    // Once finished: the rows of the visits written, in account order,
    // numbered as one run numbers them.
    const MailListModel& rows() const { return m_rows; }

signals:
    void finished();

private:
    void startVisits();
    // The next visit that may start now; none when every one that may is
    // running or the check stops.
    AccountVisit* nextToStart() const;
    bool mailboxBusy(int index) const;
    int runningCount() const;
    void visitEnded();
    // The first visit that halted is the last to be written; the later
    // ones under way are canceled.
    void noteHalts();
    // Writes the visits that are next in account order and have ended,
    // their rows joining the list.
    void writeEnded();
    // The last visit to write is written and no run is left.
    bool allWritten() const;
    void finish();

    RunSettings m_settings;
    VisitServices m_services;
    Output m_output;
    int m_limit;
    std::vector<std::unique_ptr<AccountVisit>> m_visits;
    MailListModel m_rows;
    int m_written = 0;       // visits whose lines are written, from the first
    int m_stopAfter = -1;    // the halted visit: none after it is written
    int m_ended = 0;         // visits whose run is over
    bool m_starting = false; // a visit is connecting: the others wait for it
    bool m_completed = false;
    bool m_finished = false;
};
