#pragma once

#include <QString>
#include <QStringList>

struct CheckCliIo;

// quorvamel-check --accounts [--json]: every account of the users file with
// how it signs in and how its server is reached, read from the sign-in
// file; nothing is written.
int listAccounts(bool json, const QString& dataFolder, const CheckCliIo& io);

// quorvamel-check --connection ACCOUNT [--protocol P] [--security S]
// [--folder NAME] [--push on|off]: sets how one account's server is
// reached and saves the sign-in file, as the account editor does.
bool isConnectionRequest(const QStringList& arguments);
int runConnection(const QStringList& arguments, const QString& dataFolder, const CheckCliIo& io);

extern const char* const connectionUsageText;
