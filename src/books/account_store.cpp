/*
 * Moves accounts between the users file and the account list model. Loading replaces the list's
 * rows with the file's records. Saving rebuilds every record from the rows and writes them
 * together, and appending adds one record to the file the list was loaded from. Rows count from 1
 * both ways.
 */
#include "books/account_store.h"

#include "mail/mailbox_key.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "storage/account_record.h"
#include "storage/scramble.h"
#include "storage/users_file.h"

bool loadAccountList(AccountListModel& list, const QString& usersFilePath, QString* error)
{
    // The path is kept and the rows cleared before reading, so a failed read leaves an empty list
    // that still saves to this file.
    list.setUsersFilePath(usersFilePath);
    list.clearRows();
    QList<AccountRecord> records;
    if (!readUsersFile(usersFilePath, records, error))
        return false;
    for (int i = 0; i < records.size(); ++i) {
        const AccountRecord& record = records[i];
        AccountRow account;
        // The key's number is the record's position from 1: the third record gets 3, the same
        // number saveUsersFile's row uses.
        account.key = {i + 1, unscramblePassword(record.scrambledPassword)};
        account.displayName = record.displayName.trimmed();
        account.userName = record.userName.trimmed();
        account.serverName = record.serverName.trimmed();
        account.port = QString::number(record.port);
        // Any stored value other than 1 reads as unchecked.
        account.checked = record.checked == 1;
        list.appendAccountRow(account);
    }
    return true;
}

namespace {

// A row whose password could not be read back still keeps its place in the
// file, with an empty password, instead of silently vanishing.
bool recordFromRow(const AccountRow& account, const QString& displayName, AccountRecord& out)
{
    const std::optional<qint32> port = portFromText(account.port);
    if (!port)
        return false;
    out.port = *port;
    out.displayName = displayName;
    out.userName = account.userName;
    out.scrambledPassword = scramblePassword(account.key.password);
    out.serverName = account.serverName;
    out.checked = account.checked ? 1 : 0;
    return true;
}

} // namespace

bool saveUsersFile(const AccountListModel& list, const QString& newDisplayName, int row,
                   Prompter& prompter)
{
    QList<AccountRecord> records;
    records.reserve(list.rowCount());
    bool ok = true;
    // The loop ends at the first row whose port text is not a number, and nothing is then written.
    for (int i = 0; i < list.rowCount() && ok; ++i) {
        const AccountRow& account = list.rowAt(i);
        // Row 2 gives the second row newDisplayName; row 0 matches no row, since i + 1 is at least
        // 1.
        const QString name = i + 1 == row ? newDisplayName : account.displayName;
        AccountRecord record;
        ok = recordFromRow(account, name, record);
        records.append(record);
    }
    if (ok)
        ok = writeUsersFile(list.usersFilePath(), records);
    if (!ok)
        prompter.showMessage(MessageKind::Error, programTitle(),
                             QStringLiteral("An Error Occurred Saving Changes To Username File"));
    return ok;
}

bool appendAccountRecord(const AccountListModel& list, const AccountRecord& record, QString* error)
{
    return appendUsersRecord(list.usersFilePath(), record, error);
}
