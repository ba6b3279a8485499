#pragma once

#include "mail/date_style.h"
#include "mail/snapshot_matcher.h"
#include "runs/check_progress.h"
#include "runs/run_step.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <optional>

class AccountListModel;
class AccountSecrets;
class HeaderCache;
class MailListModel;
struct MailHeaders;
struct RunSettings;

// The check-mail run's own state and steps: which accounts it visits, the
// rows it adds to the mail list, and what it counts. The coordinator
// carries out the steps it returns.
class CheckRun : public QObject
{
    Q_OBJECT
public:
    // An account is halted for an empty users file password only when its
    // password comes from there (secrets says where it comes from).
    CheckRun(RunSettings& settings, AccountListModel& accounts, MailListModel& mails,
             const AccountSecrets& secrets, QObject* parent = nullptr);

    // A new run: the seen/new snapshot is taken and the list cleared.
    void prepare();
    // The first account of the run, or a halt when none is ticked.
    RunStep firstAccount();
    // The account after the one just visited, or the run's end.
    RunStep nextAccount();
    // The account being visited, again (after its certificate was trusted).
    RunStep openAccount();
    // The mailbox of the account visited now.
    const MailboxVisit& visit() const { return m_visit; }
    // Forgets the run's accounts.
    void reset();

    // Message i of the account's count is being listed: room for all its
    // rows at the first, and how far the check has come when that is due to
    // be shown (a few times a second at most).
    std::optional<CheckProgress> messageProgress(int messageIndex, int messageCount);
    // A fetched header block becomes a row of the list, naming the
    // message by its unique id where the server gave one.
    void addMailRow(const MailHeaders& headers, const QByteArray& uid = {});
    void addNoMailRow();

    bool hasAccounts() const;
    int newMailCount() const { return m_newMailCount; }
    // The mail rows of the run, without the "(no mail)" rows.
    int totalItems() const;
    // The date style the list was made with.
    DateStyle listDateStyle() const { return m_listDateStyle; }
    int currentAccountRow() const { return m_walk.currentRow; }

    // Header blocks of messages fetched before, by mailbox and unique id;
    // none when not set.
    void setHeaderCache(HeaderCache* cache) { m_headerCache = cache; }
    bool usesHeaderCache() const { return m_headerCache != nullptr; }
    // The blocks of the mailbox visited now.
    std::optional<QByteArray> cachedHeaderBlock(const QByteArray& uid) const;
    void storeHeaderBlock(const QByteArray& uid, const QByteArray& block);
    void keepOnlyHeaderBlocks(const QSet<QByteArray>& uids);

signals:
    // The stored date style was below 1 and became 1.
    void dateStyleReset();

private:
    RunSettings& m_settings;
    AccountListModel& m_accounts;
    MailListModel& m_mails;
    const AccountSecrets& m_secrets;
    SnapshotMatcher m_matcher;
    // The account rows the run walks, and where it is among them.
    struct Walk
    {
        int firstRow = 0; // 1-based account rows; 0 when none
        int lastRow = 0;
        int currentRow = 0;
        int accountIndex = 0; // 1-based among the accounts visited
        int accountCount = 0;
    };
    Walk m_walk;
    MailboxVisit m_visit;
    int m_noMailRows = 0;
    int m_newMailCount = 0;
    ProgressThrottle m_progressThrottle;
    HeaderCache* m_headerCache = nullptr;
    DateStyle m_listDateStyle = DateStyle::AsSent;
};
