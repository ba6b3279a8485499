// The check-mail run's steps: the accounts it visits, in list order.
#include "runs/check_run.h"

#include "books/header_cache.h"
#include "credentials/account_secrets.h"
#include "model/account_list_model.h"
#include "model/list_rows.h"
#include "model/mail_list_model.h"
#include "storage/run_settings.h"

#include <algorithm>

// Keeps references to the settings, both list models and the secrets, so each of them must outlive
// the run.
CheckRun::CheckRun(RunSettings& settings, AccountListModel& accounts, MailListModel& mails,
                   const AccountSecrets& secrets, QObject* parent)
    : QObject(parent), m_settings(settings), m_accounts(accounts), m_mails(mails),
      m_secrets(secrets)
{
}

// The snapshot is taken before clearItems empties the mail list, or it would capture an empty
// list; reset then clears the walk, the "(no mail)" count and the visit.
void CheckRun::prepare()
{
    m_newMailCount = 0;
    m_matcher.reset(SnapshotMatcher::snapshotOf(m_mails));
    m_progressThrottle.reset();
    m_mails.clearItems();
    reset();
}

RunStep CheckRun::firstAccount()
{
    const int rows = m_accounts.rowCount();
    // Rows are 1-based here. Ticked rows 2 and 5 of six give firstRow 2, lastRow 5 and
    // accountCount 2; unticked rows between them are skipped later by nextAccount.
    if (m_settings.checkSelectedOnly) {
        for (int n = 1; n <= rows; ++n) {
            if (isRowChecked(m_accounts, n) == true) {
                if (m_walk.firstRow == 0)
                    m_walk.firstRow = n;
                m_walk.lastRow = n;
                m_walk.accountCount += 1;
            }
        }
    } else {
        // With an empty list firstRow is still 1 and lastRow 0, so the halt comes from
        // openAccount's range check, not from NoAccountTicked.
        m_walk.firstRow = 1;
        m_walk.lastRow = rows;
        m_walk.accountCount = rows;
    }
    m_walk.currentRow = m_walk.firstRow;
    m_walk.accountIndex = 1;
    // firstRow stays 0 only in checkSelectedOnly mode when no row is ticked.
    if (m_walk.firstRow == 0)
        return RunStep::stop(RunHalt::NoAccountTicked);
    // A stored style below AsSent is corrected in the settings before it is recorded, so
    // listDateStyle never reports a style below AsSent.
    if (isBelowAsSent(m_settings.dateStyle)) {
        m_settings.dateStyle = DateStyle::AsSent;
        emit dateStyleReset();
    }
    m_listDateStyle = m_settings.dateStyle;
    return openAccount();
}

// In checkSelectedOnly mode, rows from the one after the current row up to lastRow are scanned for
// the next ticked one. accountIndex counts visits, and accountCount only grows: with 2 accounts
// counted and a third row ticked between them during the run, the third visit raises the count to
// 3, so progress never shows 3 of 2.
RunStep CheckRun::nextAccount()
{
    m_walk.currentRow += 1;
    if (m_walk.currentRow > m_walk.lastRow)
        return RunStep::complete();
    if (m_settings.checkSelectedOnly) {
        int next = 0;
        // The loop ends at the first ticked row, because next is then no longer 0.
        for (int n = m_walk.currentRow; n <= m_walk.lastRow && next == 0; ++n) {
            if (isRowChecked(m_accounts, n) == true)
                next = n;
        }
        // The list changed under the run: nothing is left to visit.
        if (next == 0)
            return RunStep::complete();
        m_walk.currentRow = next;
    }
    // The list may have grown under the run: the count follows.
    m_walk.accountIndex += 1;
    m_walk.accountCount = std::max(m_walk.accountCount, m_walk.accountIndex);
    return openAccount();
}

RunStep CheckRun::openAccount()
{
    // currentRow is 1-based and the model's rows are 0-based; a row the list no longer holds halts
    // as Unknown.
    const int row = m_walk.currentRow - 1;
    if (row < 0 || row >= m_accounts.rowCount())
        return RunStep::stop(RunHalt::Unknown);
    // The matcher is told that a new account begins before any of its rows are added.
    m_matcher.beginAccount();
    const AccountRow& account = m_accounts.rowAt(row);
    m_visit = {account.displayName, account.mailbox(), account.port, account.key.password};
    // The run halts for a bad password only when the row's password is empty and the secrets say
    // this mailbox takes the users file's password; the account's user name goes with the halt.
    if (account.key.password.isEmpty() && m_secrets.takesUsersFilePassword(m_visit.mailbox))
        return RunStep::stop(RunHalt::BadPassword, account.userName);
    if (!portFromText(account.port))
        return RunStep::stop(RunHalt::Unknown); // a port that is no 32-bit number
    return RunStep::visit();
}

void CheckRun::reset()
{
    m_walk = {};
    m_noMailRows = 0;
    m_visit = {};
}

bool CheckRun::hasAccounts() const
{
    return m_accounts.rowCount() > 0;
}

void CheckRun::addNoMailRow()
{
    m_mails.appendItem(MailItem::noMailRow(m_visit.displayName, m_visit.mailbox.userName));
    m_noMailRows += 1;
}

int CheckRun::totalItems() const
{
    // Seven items, two of them "(no mail)" rows, give 5.
    return m_mails.itemCount() - m_noMailRows;
}

std::optional<QByteArray> CheckRun::cachedHeaderBlock(const QByteArray& uid) const
{
    // Without a cache the result is nullopt, the same as a miss. Blocks are looked up under the
    // mailbox of the current visit, so these calls only make sense during a visit.
    if (!m_headerCache)
        return std::nullopt;
    return m_headerCache->find(m_visit.mailbox, uid);
}

void CheckRun::storeHeaderBlock(const QByteArray& uid, const QByteArray& block)
{
    // Without a cache, storing and keeping blocks do nothing.
    if (m_headerCache)
        m_headerCache->store(m_visit.mailbox, uid, block);
}

void CheckRun::keepOnlyHeaderBlocks(const QSet<QByteArray>& uids)
{
    if (m_headerCache)
        m_headerCache->retainOnly(m_visit.mailbox, uids);
}
