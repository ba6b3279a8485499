/*
 * Builds the English texts that runs write to the log, the dated status line and message boxes. A
 * halt reason becomes words through halt, which haltLine prefixes for the log and haltBox for a
 * box. A session end goes through causeOf to a cause and then sessionEndReason to words, and
 * sessionLine turns each session note into its log line. Any server reply quoted in these lines
 * passes through serverReply first, which shortens long ones. The summaries pick singular or
 * plural wording from their counts.
 */
#include "runs/run_texts.h"

namespace RunText {

// Unknown breaks out of the switch and shares the closing text with any value outside the cases;
// only BadPassword uses userName, so an empty one leaves that text ending in its colon and space.
QString halt(RunHalt why, const QString& userName)
{
    switch (why) {
    case RunHalt::Canceled:
        return QStringLiteral("Operation Canceled");
    case RunHalt::NoAccounts:
        return QStringLiteral("No Usernames Are Configured.");
    case RunHalt::DeleteRunning:
        return QStringLiteral("Error..A Delete Process Is Still Running");
    case RunHalt::CheckRunning:
        return QStringLiteral("Error..A -Check Mail- Process Is Still Running");
    case RunHalt::NoAccountTicked:
        return QStringLiteral("No Usernames Have CheckBox Checked or Error Reading List");
    case RunHalt::Offline:
        return QStringLiteral("Not Connected To The Internet");
    case RunHalt::Unknown:
        break;
    case RunHalt::ListEmpty:
        return QStringLiteral("..There Are No Mail Items On The List.");
    case RunHalt::NothingMarked:
        return QStringLiteral("No Mail Items Have CheckBox Checked To Mark For Deletion.");
    case RunHalt::BadPassword:
        return QStringLiteral("Password From Usernames List Not Good For User: ") + userName;
    }
    return QStringLiteral("Unknown Error");
}

// The ".." start matches the other log lines; haltBox gives the same words without it for a
// message box.
QString haltLine(const QString& haltText)
{
    return QStringLiteral("..Process Halted: ") + haltText;
}

QString haltBox(const QString& haltText)
{
    return QStringLiteral("Process Halted: ") + haltText;
}

// Only the ends listed before the break map to a cause; the others give nullopt, so they get no
// session-end reason from here.
std::optional<SessionEndCause> causeOf(SessionEnd end)
{
    switch (end) {
    case SessionEnd::BrokenReply:
        return SessionEndCause::BrokenReply;
    case SessionEnd::LineTooLong:
        return SessionEndCause::LineTooLong;
    case SessionEnd::HeaderTooLarge:
        return SessionEndCause::HeaderTooLarge;
    case SessionEnd::ImplausibleCount:
        return SessionEndCause::ImplausibleCount;
    case SessionEnd::ReplyTooLarge:
        return SessionEndCause::ReplyTooLarge;
    case SessionEnd::ResponseTooLarge:
        return SessionEndCause::ResponseTooLarge;
    case SessionEnd::ResponseFlood:
        return SessionEndCause::ResponseFlood;
    // The one case whose cause has another name than its end.
    case SessionEnd::ByeReceived:
        return SessionEndCause::ServerBye;
    case SessionEnd::QuitAnswered:
    case SessionEnd::ErrorReplyLogged:
    case SessionEnd::TlsRefused:
    case SessionEnd::SignInAbandoned:
    case SessionEnd::WatchUnavailable:
        break;
    }
    return std::nullopt;
}

// ClosedByServer, NoReply and TooSlow are causes that causeOf never returns. BrokenReply breaks to
// the closing text, which any value outside the cases gets too.
QString sessionEndReason(SessionEndCause cause)
{
    switch (cause) {
    case SessionEndCause::ClosedByServer:
        return QStringLiteral("Connection Closed By Server");
    case SessionEndCause::NoReply:
        return QStringLiteral("No Reply From Server Within The Time-Out");
    case SessionEndCause::TooSlow:
        return QStringLiteral("Server Reply Too Slow (Under 2 KB A Second Over The Time-Out)");
    case SessionEndCause::BrokenReply:
        break;
    case SessionEndCause::LineTooLong:
        return QStringLiteral("Server Reply Line Over 64 KB");
    case SessionEndCause::HeaderTooLarge:
        return QStringLiteral("Header Block Over 1 MB");
    case SessionEndCause::ImplausibleCount:
        return QStringLiteral("Broken Reply From Server (More Mail Items Than Octets)");
    case SessionEndCause::ReplyTooLarge:
        return QStringLiteral("Server Reply Larger Than The Whole Mailbox");
    case SessionEndCause::ResponseTooLarge:
        return QStringLiteral("Server Response Over 4 MB");
    case SessionEndCause::ResponseFlood:
        return QStringLiteral("Broken Reply From Server (Too Many Responses To One Command)");
    case SessionEndCause::ServerBye:
        return QStringLiteral("Server Said BYE");
    }
    return QStringLiteral("Broken Reply From Server");
}

QString sessionEndLine(const QString& reason)
{
    return QStringLiteral("..Session Ended: ") + reason;
}

// Only a TLS error carries its description into the line; for any other error the description is
// dropped.
QString linkErrorLine(LinkError error, const QString& description)
{
    if (error == LinkError::Tls)
        return QStringLiteral("..TLS Error: ") + description;
    return QStringLiteral("..MailSocket Error");
}

// Example: a 300-character reply becomes the prefix plus its first 240 characters, while one of
// exactly 240 comes back unchanged. The prefix spells out the same number as kept, so both must
// change together.
QString serverReply(const QString& reply)
{
    // A server may send a line of up to 64 KiB; the log keeps its start.
    constexpr qsizetype kept = 240;
    if (reply.size() > kept)
        return QStringLiteral("Chopped To 240 Chrs: ") + reply.left(kept);
    return reply;
}

// ServerReply, and any value outside the cases, falls through to the reply itself, shortened by
// serverReply.
QString sessionLine(const SessionReport& report)
{
    switch (report.note) {
    case SessionNote::ServerReply:
        break;
    case SessionNote::UserRefused:
        return QStringLiteral("Username Logon Error: ") + serverReply(report.reply);
    case SessionNote::PasswordRefused:
        return QStringLiteral("Password Logon Error: ") + serverReply(report.reply);
    case SessionNote::StlsRefused:
        return QStringLiteral("..TLS Error: STLS Refused: ") + serverReply(report.reply);
    case SessionNote::StlsNotOffered:
        return sessionEndLine(
            QStringLiteral("Server Offers No STLS (This Account Requires A Secure Connection)"));
    case SessionNote::CheckingForMail:
        return QStringLiteral("..Checking For Mail");
    case SessionNote::CheckingForDeletes:
        return QStringLiteral("..Checking For Delete Mail Items On Server");
    // arg fills the lowest marker first: listed 1000 of total 5000 gives "..Listing Only The First
    // 1000 Of 5000 Mail Items".
    case SessionNote::ListingCapped:
        return QStringLiteral("..Listing Only The First %1 Of %2 Mail Items")
            .arg(report.listed)
            .arg(report.total);
    case SessionNote::TopRefused:
        return QStringLiteral("Error Using -TOP- Command");
    case SessionNote::RetrRefused:
        return QString(); // an empty line, as the log has always shown it
    case SessionNote::ApopNoSecret:
        return QStringLiteral("APOP Logon Error - No Shared Secret");
    case SessionNote::ApopNoTimestamp:
        return QStringLiteral("APOP Logon Error - No Server TimeStamp");
    case SessionNote::AuthRefused:
        return QStringLiteral("AUTH Logon Error: ") + serverReply(report.reply);
    case SessionNote::AuthNeedsTls:
        return QStringLiteral("AUTH Logon Error - Connection Not Encrypted (No TLS, No STLS): "
                              "Nothing Sent");
    case SessionNote::AuthCapaRefused:
        return QStringLiteral("AUTH Logon Error - CAPA Refused, Mechanisms Unknown: ") +
               serverReply(report.reply);
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside detail is not
    // taken as a marker. An empty reply, meaning nothing was offered, shows as "None".
    case SessionNote::AuthNotOffered:
        return QStringLiteral("AUTH Logon Error - Server Does Not Offer %1 (Offered: %2)")
            .arg(report.detail,
                 report.reply.isEmpty() ? QStringLiteral("None") : serverReply(report.reply));
    case SessionNote::AuthFailed:
        return QStringLiteral("AUTH Logon Error - ") + report.detail;
    case SessionNote::ScramUnverified:
        return QStringLiteral("AUTH Logon Error - Server Accepted Without Proving It Knows The "
                              "Password: ") +
               serverReply(report.reply);
    case SessionNote::StartTlsRefused:
        return QStringLiteral("..TLS Error: STARTTLS Refused: ") + serverReply(report.reply);
    case SessionNote::StartTlsNotOffered:
        return QStringLiteral("..TLS Error: STARTTLS Required, But The Server Does Not Offer It: "
                              "Nothing Sent");
    case SessionNote::LoginNeedsTls:
        return QStringLiteral("LOGIN Error - Connection Not Encrypted (No TLS, No STARTTLS): "
                              "Password Not Sent");
    case SessionNote::LoginDisabled:
        return QStringLiteral("LOGIN Error - The Server Disabled LOGIN (LOGINDISABLED): Password "
                              "Not Sent");
    case SessionNote::SecretUnsendable:
        return QStringLiteral("Logon Error - Username Or Password Holds A Line Break Or NUL: Not "
                              "Sent");
    case SessionNote::IdleNotOffered:
        return QStringLiteral("..Server Offers No IDLE: Not Waiting For New Mail");
    case SessionNote::OthersFlaggedDeleted:
        return QStringLiteral("..Marked Mail Items Left Flagged For Deletion, Not Removed: Other "
                              "Mail Items In The Folder Are Flagged For Deletion Too");
    }
    return serverReply(report.reply);
}

// Example: true gives the begin line followed by " (Check-Selected Usernames, Only)"; false gives
// the line alone.
QString beginCheck(bool selectedOnly)
{
    return QStringLiteral("..Beginning Process To Check For Mail") +
           (selectedOnly ? QStringLiteral(" (Check-Selected Usernames, Only)") : QString());
}

QString beginDelete()
{
    return QStringLiteral("..Beginning Process To Delete Mail");
}

// Example: 0 gives "No New Mail Items", 1 gives "1 New Mail Item" and 3 gives "3 New Mail Items".
QString newMailItems(int newMailCount)
{
    const QString countWord =
        newMailCount == 0 ? QStringLiteral("No") : QString::number(newMailCount);
    const QString ending = newMailCount == 1 ? QString() : QStringLiteral("s");
    return countWord + QStringLiteral(" New Mail Item") + ending;
}

// Example: checkComplete(2, 40) gives "..Check Complete: 2 New Mail Items -Total Items: 40".
QString checkComplete(int newMailCount, int totalItems)
{
    return QStringLiteral("..Check Complete: ") + newMailItems(newMailCount) +
           QStringLiteral(" -Total Items: ") + QString::number(totalItems);
}

// Only a count of exactly 1 drops the plural: 1 gives "Deleted 1 Mail Item", while 0 gives
// "Deleted 0 Mail Items".
QString deleteComplete(int deletedCount)
{
    const QString ending = deletedCount == 1 ? QString() : QStringLiteral("s");
    return QStringLiteral("..Delete Complete: Deleted ") + QString::number(deletedCount) +
           QStringLiteral(" Mail Item") + ending;
}

QString connected(const QString& serverIp)
{
    return QStringLiteral("..Connected-ServerIP: ") + serverIp;
}

QString secured(const QString& protocolName)
{
    return QStringLiteral("..Secured: ") + protocolName;
}

QString notConnected()
{
    return QStringLiteral("..Not Connected");
}

QString userConnectionClosed()
{
    return QStringLiteral("...User Connection Closed - Wait...");
}

QString certificateFingerprint(const QString& sha256)
{
    return QStringLiteral("..Certificate SHA-256: ") + sha256;
}

QString trustNotSaved(const QString& error)
{
    return QStringLiteral("..Trusted Certificate Not Saved: ") + error;
}

// %1 takes the count and %2 takes the plural ending: 1 gives "Mail Item", any other count gives
// "Mail Items".
QString deletionNotCompleted(int keptCount)
{
    return QStringLiteral("..Deletion Not Completed: The Server Kept %1 Mail Item%2")
        .arg(keptCount)
        .arg(keptCount == 1 ? QString() : QStringLiteral("s"));
}

// The line break splits the question into two lines inside the yes-or-no box.
QString dialUpQuestion()
{
    return QStringLiteral("You Are NOT CONNECTED To The Internet\nDo You Want A Dial-Up "
                          "Connection Window?");
}

QString noItemsOnList()
{
    return QStringLiteral("There Are No Mail Items On The List");
}

QString noItemsMarked()
{
    return QStringLiteral("No Mail Items On The List Have Their CheckBoxes Checked To Mark For "
                          "Deletion");
}

QString confirmDelete()
{
    return QStringLiteral("Confirm: Permanently Delete All Mail Items w/CheckBox Ckecked From "
                          "The Server?");
}

} // namespace RunText
