/*
 * Builds the fixed English log texts used when an account's secret cannot be had before its
 * session. The three line builders join a user name, a server and a reason, and the other
 * functions give the reasons passed in as why. None of them takes a secret as a parameter.
 */
#include "credentials/secret_texts.h"

namespace SecretText {

QString notAvailableLine(const QString& userName, const QString& server, const QString& why)
{
    // The reason goes in parentheses at the end: notAvailableLine("ann", "host", noCommand())
    // gives "..Account Skipped, No Password: ann at host (No Password Command Is Set)".
    return QStringLiteral("..Account Skipped, No Password: ") + userName + QStringLiteral(" at ") +
           server + QStringLiteral(" (") + why + QLatin1Char(')');
}

QString tokenRenewedLine(const QString& userName, const QString& server)
{
    return QStringLiteral("..Access Token Refused: ") + userName + QStringLiteral(" at ") + server +
           QStringLiteral(" Is Tried Once More With A Renewed One");
}

QString tokenNotRenewedLine(const QString& userName, const QString& server, const QString& why)
{
    return QStringLiteral("..Access Token Refused And Not Renewed: ") + userName +
           QStringLiteral(" at ") + server + QStringLiteral(" (") + why + QLatin1Char(')');
}

QString noCommand()
{
    return QStringLiteral("No Password Command Is Set");
}

QString noSecretStore()
{
    return QStringLiteral("No Secret Service (none in this program)");
}

QString notStored()
{
    return QStringLiteral("Nothing Stored In The Secret Service For This Account");
}

QString unusableSignInEntry()
{
    return QStringLiteral("Its Entry In The Sign-In File Cannot Be Used; See The Warning At Start");
}

QString noOAuthAccess()
{
    return QStringLiteral("OAuth2 Sign-In Is Not Available Here; Choose A Password Command For "
                          "This Account");
}

QString accountNotListed()
{
    return QStringLiteral("No Account On The List Reads This Mailbox Now");
}

} // namespace SecretText
