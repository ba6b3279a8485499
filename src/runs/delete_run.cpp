// The delete run's steps: one visit per block of marked rows.
#include "runs/delete_run.h"

#include "model/account_list_model.h"
#include "model/mail_list_model.h"

namespace {

// Returns the password of the first account row with the block's user, server and port, or nullopt
// when no account row has all three.
std::optional<QString> usersFilePasswordOf(const AccountListModel& accounts,
                                           const DeleteBlock& block)
{
    for (int i = 0; i < accounts.rowCount(); ++i) {
        const AccountRow& account = accounts.rowAt(i);
        if (account.userName == block.userName && account.serverName == block.server &&
            account.port == block.port)
            return account.key.password;
    }
    return std::nullopt;
}

} // namespace

DeleteRun::DeleteRun(const AccountListModel& accounts, MailListModel& mails, RunLog& log)
    : m_accounts(accounts), m_mails(mails), m_log(log)
{
}

// Resetting first makes the block index start at 0 for the new plan. The run halts with
// NothingMarked when no row is checked.
RunStep DeleteRun::begin()
{
    reset();
    m_plan = planDeletion(m_mails);
    if (m_plan.empty())
        return RunStep::stop(RunHalt::NothingMarked);
    return visitBlock();
}

// The visit is filled even when the port text is no number, with port 0 in the mailbox key, before
// the halt. Its display name stays empty. The per-block delete count restarts here, so
// matchHeaders counts the matches of each block separately.
RunStep DeleteRun::visitBlock()
{
    const DeleteBlock* block = currentBlock();
    if (!block)
        return RunStep::stop(RunHalt::Unknown);
    const std::optional<qint32> port = portFromText(block->port);
    m_visit = {{},
               {block->server, port.value_or(0), block->userName},
               block->port,
               usersFilePasswordOf(m_accounts, *block)};
    if (!port)
        return RunStep::stop(RunHalt::Unknown);
    m_deletedInAccount = 0;
    return RunStep::visit();
}

RunStep DeleteRun::nextBlock()
{
    // After the last block, currentBlock returns null, so a late visitBlock halts as Unknown
    // instead of reading past the plan.
    m_blockIndex += 1;
    if (m_blockIndex < m_plan.size())
        return visitBlock();
    return RunStep::complete();
}

void DeleteRun::reset()
{
    m_blockIndex = 0;
    m_deletedInAccount = 0;
    m_visit = {};
}

const DeleteBlock* DeleteRun::currentBlock() const
{
    return m_blockIndex < m_plan.size() ? &m_plan[m_blockIndex] : nullptr;
}
