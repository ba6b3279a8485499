#pragma once

#include <QString>

class AccountListModel;
class MailListModel;
struct CheckCliIo;
struct RunSettings;

// Accounts quorvamel-check visits at once unless --parallel says otherwise.
constexpr int DefaultParallelVisits = 8;
constexpr int MaxParallelVisits = 64;

struct CheckCliPlan
{
    QString dataFolder;
    QString trustPath;
    // 1: one run visits the accounts in turn, as the window's does.
    int parallel = DefaultParallelVisits;
};

// The check of quorvamel-check: the log on io.err as one run writes it,
// the rows into `rows`. True when the check completed, false when it
// halted.
bool runCliCheck(RunSettings& settings, AccountListModel& accounts, const CheckCliPlan& plan,
                 const CheckCliIo& io, MailListModel& rows);
