#pragma once

#include <QString>

// The log texts of fetching an account's secret before its session. None
// ever holds a secret.
namespace SecretText {

// One line: the account was skipped, and why.
QString notAvailableLine(const QString& userName, const QString& server, const QString& why);

// One line each: the server refused the access token, and it was renewed
// for one more try, or could not be.
QString tokenRenewedLine(const QString& userName, const QString& server);
QString tokenNotRenewedLine(const QString& userName, const QString& server, const QString& why);

QString noCommand();
QString noSecretStore();
QString notStored();
QString noOAuthAccess();
QString unusableSignInEntry();
QString accountNotListed();

} // namespace SecretText
