/*
 * Splits the mail list's checked rows into delete blocks: successive checked rows with the same
 * user, server and port share one block, which counts them and keeps their first and last 1-based
 * rows.
 */
#include "runs/delete_plan.h"

#include "model/list_rows.h"
#include "model/mail_list_model.h"

bool DeleteBlock::sameAccount(const MailItem& row) const
{
    return userName == row.userName && server == row.server && port == row.port;
}

std::vector<DeleteBlock> planDeletion(const MailListModel& mails)
{
    std::vector<DeleteBlock> plan;
    for (int i = 1; i <= mails.itemCount(); ++i) {
        const MailItem& row = mails.item(i - 1);
        if (row.isNoMailRow() || isRowChecked(mails, i) != true)
            continue;
        // Unchecked rows in between do not split a block: checked rows 2 and 4 of one account,
        // with row 3 unchecked, give one block from 2 to 4 with 2 marked rows.
        if (!plan.empty() && plan.back().sameAccount(row)) {
            plan.back().markedRows += 1;
            plan.back().lastRow = i;
            continue;
        }
        plan.push_back({1, row.userName, row.server, row.port, i, i});
    }
    return plan;
}
