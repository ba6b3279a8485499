/*
 * Implements the two connection commands of quorvamel-check: listing every account with how it
 * signs in and reaches its server, and changing one account's connection. listAccounts reads the
 * users file and the sign-in file without writing either, then prints each account as a
 * TAB-separated line or all of them as one JSON array. runConnection parses the option pairs,
 * finds the account by display name, loads the sign-in file, lays the given choices over a copy of
 * the stored connection and saves the file only when the book reports a change. Exit status 2 is
 * for bad options or unreadable files, 1 for a sign-in file that cannot be written.
 */
#include "app/check_connection.h"

#include "app/check_cli.h"
#include "app/check_sign_in.h"
#include "app/terminal_text.h"
#include "books/account_store.h"
#include "books/sign_in_book.h"
#include "model/account_list_model.h"
#include "storage/sign_in_file.h"
#include "storage/users_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

// Printed after "usage:" by runConnection whenever the options do not parse.
const char* const connectionUsageText =
    "\n"
    "Accounts and how their servers are reached:\n"
    "       quorvamel-check --accounts [--json]\n"
    "       quorvamel-check --connection ACCOUNT [--protocol pop3|imap]\n"
    "                       [--security automatic|tls|starttls|none]\n"
    "                       [--folder NAME] [--push on|off]\n"
    "\n"
    "  --accounts   one line per account, fields separated by TAB: Display\n"
    "               Name, Username, Server, Port, Sign-In (password, scram or\n"
    "               oauth2), Secret From (users-file, command or secret-store),\n"
    "               Protocol, Security, Folder, Push (on or off; folder and\n"
    "               push \"-\" for POP3); with --json a JSON array of objects\n"
    "  --connection ACCOUNT\n"
    "               set how the account (its display name as the account list\n"
    "               shows it) reaches its server; what is not given stays as\n"
    "               it is. --protocol pop3 or imap. --security automatic (TLS\n"
    "               from the first byte on port 995 or 993, else STLS or\n"
    "               STARTTLS when the server offers it), tls (TLS from the\n"
    "               first byte on any port), starttls (required: no sign-in\n"
    "               without it) or none (never encrypted). --folder: the IMAP\n"
    "               folder to check (INBOX). --push on: IMAP tells of new mail\n"
    "               at once (IDLE)\n";

namespace {

// One field per option. A null QString means the option was not given, which is how applyChoices
// tells "keep what is stored" from a given value.
struct ConnectionArguments
{
    QString account;
    QString protocol;
    QString security;
    QString folder;
    QString push;
};

// Options come as name/value pairs in any order. For example, "--connection Work --push on" has 4
// entries and passes. "--connection Work" alone has 2 and is refused, because at least one choice
// is required. An odd count means a name lacks its value.
bool parseConnectionArguments(const QStringList& arguments, ConnectionArguments* parsed)
{
    // The account and at least one choice, each option once.
    if (arguments.size() < 4 || arguments.size() % 2 != 0)
        return false;
    // A name matches only while its field is still null, so an option given twice finds no free
    // field and the parse fails.
    const QList<QPair<QString, QString*>> options{
        {QStringLiteral("--connection"), &parsed->account},
        {QStringLiteral("--protocol"), &parsed->protocol},
        {QStringLiteral("--security"), &parsed->security},
        {QStringLiteral("--folder"), &parsed->folder},
        {QStringLiteral("--push"), &parsed->push}};
    // Steps by two: entry i is the name and i+1 its value. The even-size check above keeps i+1 in
    // range.
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        QString* value = nullptr;
        for (const auto& [name, field] : options)
            if (arguments.at(i) == name && field->isNull())
                value = field;
        // Either the name is not one of the five options or it was already given.
        if (!value)
            return false;
        *value = arguments.at(i + 1);
    }
    // --connection need not come first, but it must be present and not blank.
    return !parsed->account.trimmed().isEmpty();
}

// The choices given laid over the account's connection; empty with the
// reason when one of them is not a known value.
QString applyChoices(const ConnectionArguments& arguments, MailboxConnection* connection)
{
    // Each choice is checked only when given. A bad later choice leaves earlier fields changed in
    // the caller's copy, but runConnection then returns before storing that copy.
    if (!arguments.protocol.isNull()) {
        const std::optional<MailProtocol> protocol = protocolFromWord(arguments.protocol);
        if (!protocol)
            return QStringLiteral("--protocol is pop3 or imap, not \"%1\"").arg(arguments.protocol);
        connection->protocol = *protocol;
    }
    if (!arguments.security.isNull()) {
        const std::optional<TransportSecurity> security = securityFromWord(arguments.security);
        if (!security)
            return QStringLiteral("--security is automatic, tls, starttls or none, not \"%1\"")
                .arg(arguments.security);
        connection->security = *security;
    }
    if (!arguments.folder.isNull()) {
        // A blank folder is refused, but a non-blank one is stored exactly as typed, untrimmed.
        if (arguments.folder.trimmed().isEmpty())
            return QStringLiteral("--folder needs a folder name");
        connection->folder = arguments.folder;
    }
    if (!arguments.push.isNull()) {
        // Only the exact lowercase words are accepted, so "ON" is refused.
        if (arguments.push != QLatin1String("on") && arguments.push != QLatin1String("off"))
            return QStringLiteral("--push is on or off, not \"%1\"").arg(arguments.push);
        connection->push = arguments.push == QLatin1String("on");
    }
    return {};
}

// Upper-case protocol name for the port advice; any protocol other than Imap reads as POP3.
QString protocolTitle(MailProtocol protocol)
{
    return protocol == MailProtocol::Imap ? QStringLiteral("IMAP") : QStringLiteral("POP3");
}

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// "imap, tls, folder INBOX, push on"; POP3 has neither folder nor push.
QString describe(const MailboxConnection& connection)
{
    // Uses the same protocol and security words the options accept, so the confirmation can be
    // typed back as options.
    QString text = protocolWord(connection.protocol) + QStringLiteral(", ") +
                   securityWord(connection.security);
    if (connection.protocol == MailProtocol::Imap)
        text += QStringLiteral(", folder ") + connection.folder + QStringLiteral(", push ") +
                onOff(connection.push);
    return text;
}

// Password leaves the switch and takes the final return, which also answers for any value outside
// the listed cases.
QString methodWord(SignInMethod method)
{
    switch (method) {
    case SignInMethod::Password:
        break;
    case SignInMethod::Scram:
        return QStringLiteral("scram");
    case SignInMethod::OAuth2:
        return QStringLiteral("oauth2");
    }
    return QStringLiteral("password");
}

// UsersFile falls through to the final return in the same way as methodWord.
QString originWord(SecretOrigin origin)
{
    switch (origin) {
    case SecretOrigin::UsersFile:
        break;
    case SecretOrigin::Command:
        return QStringLiteral("command");
    case SecretOrigin::SecretStore:
        return QStringLiteral("secret-store");
    }
    return QStringLiteral("users-file");
}

// JSON form of one account. folder and push are added only for IMAP, so a POP3 object lacks those
// keys instead of carrying "-". push is a JSON boolean, not "on"/"off".
QJsonObject accountObject(const AccountRow& row, const AccountSignIn& signIn,
                          const MailboxConnection& connection)
{
    QJsonObject object{{"displayName", row.displayName},
                       {"userName", row.userName},
                       {"server", row.serverName},
                       {"port", row.port},
                       {"signIn", methodWord(signIn.method)},
                       {"secretFrom", originWord(signIn.secretOrigin)},
                       {"protocol", protocolWord(connection.protocol)},
                       {"security", securityWord(connection.security)}};
    if (connection.protocol == MailProtocol::Imap) {
        object.insert(QStringLiteral("folder"), connection.folder);
        object.insert(QStringLiteral("push"), connection.push);
    }
    return object;
}

// The ten fields in the order the usage text lists them. For POP3 the last two are "-".
QStringList accountFields(const AccountRow& row, const AccountSignIn& signIn,
                          const MailboxConnection& connection)
{
    const bool imap = connection.protocol == MailProtocol::Imap;
    const QString none = QStringLiteral("-");
    return {row.displayName,
            row.userName,
            row.serverName,
            row.port,
            methodWord(signIn.method),
            originWord(signIn.secretOrigin),
            protocolWord(connection.protocol),
            securityWord(connection.security),
            imap ? connection.folder : none,
            imap ? onOff(connection.push) : none};
}

} // namespace

// True when "--connection" appears anywhere among the arguments, at any position.
bool isConnectionRequest(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--connection"));
}

// Returns 2 only when an existing users file cannot be read; otherwise 0, even when the sign-in
// file gave warnings.
int listAccounts(bool json, const QString& dataFolder, const CheckCliIo& io)
{
    QTextStream& err = *io.err;
    QTextStream& out = *io.out;
    // Read only: a missing users file is an empty list, never created here.
    const QString usersPath = dataFolder + QLatin1Char('/') + UsersFileName;
    AccountListModel accounts;
    QString error;
    // The existence check comes first, so a missing users file leaves the model empty. The listing
    // is then empty, or an empty JSON array with --json.
    if (QFileInfo::exists(usersPath) && !loadAccountList(accounts, usersPath, &error)) {
        err << terminalSafe(QStringLiteral("quorvamel-check: ") + usersPath + QStringLiteral(": ") +
                            error)
            << Qt::endl;
        return 2;
    }
    // Read as a check reads it: what cannot be used is told, and the
    // accounts it names are listed as they then sign in, as the users file
    // describes them.
    SignInBook book;
    QString warnings;
    // load's result is not checked here. Its warnings are printed and the listing goes on with
    // whatever the book holds.
    book.load(signInBookPath(dataFolder), &warnings);
    if (!warnings.isEmpty())
        err << terminalSafeLines(warnings) << Qt::endl;

    QJsonArray objects;
    for (const AccountRow& row : accounts.rows()) {
        // The account's mailbox key is the lookup key for both its sign-in and its connection in
        // the book.
        const MailboxKey mailbox = row.mailbox();
        const AccountSignIn signIn = book.find(mailbox);
        const MailboxConnection connection = book.connection(mailbox);
        if (json) {
            objects.append(accountObject(row, signIn, connection));
            continue;
        }
        QStringList fields;
        // Each field is made terminal-safe on its own, and the TAB separators are added only
        // afterwards by the join.
        for (const QString& field : accountFields(row, signIn, connection))
            fields.append(terminalSafeField(field));
        out << fields.join(QLatin1Char('\t')) << '\n';
    }
    // With --json, the whole array is printed once after the loop, not object by object.
    if (json)
        out << terminalSafeJson(
            QString::fromUtf8(QJsonDocument(objects).toJson(QJsonDocument::Indented)));
    // Lines above end with '\n' rather than Qt::endl, so the stream is flushed once here.
    out.flush();
    return 0;
}

// Runs in this order: parse, find the account, load the book, refuse an unusable entry, apply
// choices, save, confirm, advise on the port.
int runConnection(const QStringList& arguments, const QString& dataFolder, const CheckCliIo& io)
{
    QTextStream& err = *io.err;
    // Writes the prefixed message to err and hands back the status, so each check exits in a
    // single return.
    const auto fail = [&](const QString& text, int status) {
        err << terminalSafe(QStringLiteral("quorvamel-check: ") + text) << Qt::endl;
        return status;
    };
    ConnectionArguments parsed;
    if (!parseConnectionArguments(arguments, &parsed))
        return fail(QStringLiteral("usage:\n") + QString::fromLatin1(connectionUsageText), 2);
    QString error;
    const std::optional<MailboxKey> mailbox = namedAccount(dataFolder, parsed.account, &error);
    if (!mailbox)
        return fail(error, 2);

    SignInBook book;
    const QString bookPath = signInBookPath(dataFolder);
    if (!book.load(bookPath, &error))
        return fail(bookPath + QStringLiteral(": ") + error, 2);
    // A choice made here would stand beside an entry the user wrote and
    // the program cannot read; the user mends that first.
    if (book.hasUnusableEntry(*mailbox))
        return fail(QStringLiteral("the entry of \"%1\" in %2 cannot be used; mend it, or choose "
                                   "the account's sign-in in the account editor, first")
                        .arg(parsed.account, bookPath),
                    2);
    // The stored connection is kept apart from the edited copy so the port advice can compare the
    // old protocol with the new one.
    const MailboxConnection before = book.connection(*mailbox);
    MailboxConnection connection = before;
    const QString problem = applyChoices(parsed, &connection);
    if (!problem.isEmpty())
        return fail(problem, 2);

    // The save is skipped when the book reports no change, for example --push on for an account
    // already pushing.
    book.setConnection(*mailbox, connection);
    if (book.isModified() && !book.save(bookPath, &error))
        return fail(bookPath + QStringLiteral(" cannot be written: ") + error, 1);
    // The confirmation goes to err, leaving out empty.
    err << terminalSafe(QStringLiteral("\"%1\" reaches its server by %2.")
                            .arg(parsed.account, describe(connection)))
        << Qt::endl;
    // The port is the account's, kept in the users file, which only the
    // window's account list changes.
    const qint32 port = matchingPort(mailbox->port, before.protocol, connection.protocol);
    // A zero result means no advice is printed. Otherwise the message names the result as the port
    // the new protocol's servers usually use.
    if (port != 0)
        err << QStringLiteral("Port %1 is %2's own port; %3 servers usually listen on %4. The port "
                              "belongs to the account: add the account anew in the account list "
                              "to change it.")
                   .arg(mailbox->port)
                   .arg(protocolTitle(before.protocol), protocolTitle(connection.protocol))
                   .arg(port)
            << Qt::endl;
    // Success even when nothing changed and no file was written.
    return 0;
}
