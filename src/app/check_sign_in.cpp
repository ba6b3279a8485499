/*
 * Implements the OAuth2 sign-in command, plus two helpers the connection command also uses: the
 * sign-in file's path and the lookup of an account by display name. runSignIn finds the account
 * and loads the sign-in file. It builds the OAuth client from the account's stored settings with
 * the options laid over them. It then runs the sign-in inside a local event loop until it
 * finishes, times out or is interrupted by a signal. On success, OAuthKeeper places the tokens,
 * the account is marked as signing in with OAuth2, and the file is saved. Exit status 2 is for bad
 * options or unreadable files, 1 for a failed sign-in or an unwritable file.
 */
#include "app/check_sign_in.h"

#include "app/check_cli.h"
#include "app/terminal_text.h"
#include "app/termination_signals.h"
#include "books/sign_in_book.h"
#include "credentials/oauth_keeper.h"
#include "credentials/oauth_presets.h"
#include "credentials/oauth_sign_in.h"
#include "platform/forward_page.h"
#include "storage/sign_in_file.h"
#include "storage/users_file.h"

#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

const char* const signInUsageText =
    "\n"
    "OAuth2 sign-in:\n"
    "       quorvamel-check --sign-in ACCOUNT [--provider NAME] [--client-id ID]\n"
    "                       [--authorization-url URL --token-url URL] [--scope SCOPE]\n"
    "\n"
    "  --sign-in ACCOUNT\n"
    "               sign the account (its display name as the account list\n"
    "               shows it) in with OAuth2: prints the address to open in a\n"
    "               browser ($BROWSER or xdg-open is tried), waits for the\n"
    "               provider to send the browser back, keeps the tokens and\n"
    "               sets the account to sign in with OAuth2. The provider and\n"
    "               the client id come from the account's sign-in settings or\n"
    "               from these options: --provider Microsoft, Google or Yahoo,\n"
    "               or both endpoint addresses and --scope; --client-id is the\n"
    "               id you registered with the provider\n";

namespace {

// Five minutes, 5 × 60 × 1000 = 300000 ms, given to each OAuthSignIn.
constexpr qint32 signInTimeoutMs = 5 * 60 * 1000;

// A null string means the option was not given. scopeGiven records whether --scope appeared.
struct SignInArguments
{
    QString account;
    QString provider;
    QString clientId;
    QString authorizationUrl;
    QString tokenUrl;
    QString scope;
    bool scopeGiven = false;
};

// "--sign-in ACCOUNT" alone (2 entries) is enough, because the client may come entirely from the
// stored settings. Options repeat-check and pair up exactly as in the connection parse.
bool parseSignInArguments(const QStringList& arguments, SignInArguments* parsed)
{
    if (arguments.size() < 2 || arguments.size() % 2 != 0)
        return false;
    const QList<QPair<QString, QString*>> options{
        {QStringLiteral("--sign-in"), &parsed->account},
        {QStringLiteral("--provider"), &parsed->provider},
        {QStringLiteral("--client-id"), &parsed->clientId},
        {QStringLiteral("--authorization-url"), &parsed->authorizationUrl},
        {QStringLiteral("--token-url"), &parsed->tokenUrl},
        {QStringLiteral("--scope"), &parsed->scope}};
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        QString* value = nullptr;
        for (const auto& [name, field] : options)
            if (arguments.at(i) == name && field->isNull())
                value = field;
        if (!value)
            return false;
        *value = arguments.at(i + 1);
    }
    parsed->scopeGiven = !parsed->scope.isNull();
    return !parsed->account.trimmed().isEmpty();
}

// The account's client as kept, with what the options name laid over it.
// Empty with the reason when a named provider is unknown.
QString chooseClient(const SignInArguments& arguments, OAuthClient* client)
{
    // Provider names match without regard to case, so "google" finds "Google". A preset replaces
    // the whole client and carries over only the stored client id.
    if (!arguments.provider.isNull()) {
        bool found = false;
        for (const OAuthPreset& preset : oauthPresets()) {
            if (preset.name.compare(arguments.provider, Qt::CaseInsensitive) == 0) {
                *client = preset.client(client->clientId);
                found = true;
            }
        }
        if (!found)
            return QStringLiteral("no provider named \"%1\"").arg(arguments.provider);
    }
    // Applied after the preset, so an explicit --client-id wins over the stored one.
    if (!arguments.clientId.isNull())
        client->clientId = arguments.clientId.trimmed();
    // Either URL switches to custom endpoints: the provider name is cleared and both URLs are set,
    // so a URL not given becomes an empty QUrl.
    if (!arguments.authorizationUrl.isNull() || !arguments.tokenUrl.isNull()) {
        client->provider.clear();
        client->authorizationUrl = QUrl(arguments.authorizationUrl);
        client->tokenUrl = QUrl(arguments.tokenUrl);
    }
    if (arguments.scopeGiven)
        client->scope = arguments.scope;
    // The final verdict is oauthClientProblem's; an empty result lets the sign-in go ahead.
    return oauthClientProblem(*client);
}

// $BROWSER (the first of its list) or the desktop's opener, without a
// shell, given the page that forwards to the address: what stands on their
// command lines every local user can read. The printed address serves when
// neither is there.
void tryOpeningBrowser(const QUrl& url, ForwardPage& page, QTextStream& err)
{
    // Only the part before the first colon is used, so "firefox:chromium" gives "firefox". With no
    // BROWSER, xdg-open is looked up on the PATH.
    const QString browser = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0);
    const QString program =
        !browser.isEmpty() ? browser : QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // With no program, nothing else happens and the printed address is the only way in.
    if (program.isEmpty())
        return;
    QString error;
    // Without the forward page, no browser is started, since the browser only ever receives the
    // page's file URL.
    if (!page.write(url, &error)) {
        err << terminalSafe(QStringLiteral("quorvamel-check: no browser started: ") + error)
            << Qt::endl;
        return;
    }
    // Started without a shell, with the file URL as its one argument. When the start fails, the
    // page is removed at once instead of waiting for runSignIn.
    if (!QProcess::startDetached(program, {page.fileUrl().toString(QUrl::FullyEncoded)}))
        page.remove();
}

// One sign-in, waited for with the event loop running. SIGINT, SIGTERM or
// SIGHUP give it up, so that its listener and page go with it.
OAuthSignInResult signInUntilInterrupted(const OAuthClient& client,
                                         const OAuthSignIn::BrowserOpener& openBrowser)
{
    // The timeout is set before start so it covers the whole wait.
    OAuthSignIn signIn(client, openBrowser);
    signIn.setTimeout(signInTimeoutMs);
    TerminationSignals interruptions;
    OAuthSignInResult result;
    // start may already deliver finished. QEventLoop::exec would then run on after a quit made
    // before it, so the loop is entered only while not yet ended.
    bool ended = false;
    QEventLoop loop;
    const auto end = [&](const OAuthSignInResult& outcome) {
        result = outcome;
        ended = true;
        loop.quit();
    };
    QObject::connect(&signIn, &OAuthSignIn::finished, &loop, end);
    // A termination signal cancels the sign-in and ends the wait with a failed result whose error
    // reads "interrupted".
    QObject::connect(&interruptions, &TerminationSignals::received, &loop, [&] {
        signIn.cancel();
        end({false, {}, QStringLiteral("interrupted")});
    });
    signIn.start();
    if (!ended)
        loop.exec();
    return result;
}

} // namespace

// The sign-in file's path inside the data folder.
QString signInBookPath(const QString& dataFolder)
{
    return dataFolder + QLatin1Char('/') + SignInFileName;
}

// Both display names are trimmed before comparing, and the first matching record wins. The key
// uses the trimmed server and user names with the record's port.
std::optional<MailboxKey> namedAccount(const QString& dataFolder, const QString& name,
                                       QString* error)
{
    QList<AccountRecord> records;
    const QString usersPath = dataFolder + QLatin1Char('/') + UsersFileName;
    if (!readUsersFile(usersPath, records, error)) {
        *error = usersPath + QStringLiteral(": ") + *error;
        return std::nullopt;
    }
    const auto account =
        std::find_if(records.cbegin(), records.cend(), [&](const AccountRecord& r) {
            return r.displayName.trimmed() == name.trimmed();
        });
    if (account == records.cend()) {
        *error = QStringLiteral("no account is named \"%1\"").arg(name);
        return std::nullopt;
    }
    return MailboxKey{account->serverName.trimmed(), account->port, account->userName.trimmed()};
}

// Matches "--sign-in" anywhere among the arguments.
bool isSignInRequest(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--sign-in"));
}

// Only a completed sign-in whose sign-in file was saved returns 0.
int runSignIn(const QStringList& arguments, const QString& dataFolder, const CheckCliIo& io,
              SecretStore* store)
{
    QTextStream& err = *io.err;
    const auto fail = [&](const QString& text, int status) {
        err << terminalSafe(QStringLiteral("quorvamel-check: ") + text) << Qt::endl;
        return status;
    };
    SignInArguments parsed;
    if (!parseSignInArguments(arguments, &parsed))
        return fail(QStringLiteral("usage:\n") + QString::fromLatin1(signInUsageText), 2);

    QString error;
    const std::optional<MailboxKey> account = namedAccount(dataFolder, parsed.account, &error);
    if (!account)
        return fail(error, 2);
    const MailboxKey& mailbox = *account;

    SignInBook book;
    const QString bookPath = signInBookPath(dataFolder);
    if (!book.load(bookPath, &error))
        return fail(bookPath + QStringLiteral(": ") + error, 2);
    // The account's stored sign-in. Its oauth client is edited in place by the options and reused
    // later when the account is marked as OAuth2.
    AccountSignIn signIn = book.find(mailbox);
    const QString problem = chooseClient(parsed, &signIn.oauth);
    if (!problem.isEmpty())
        return fail(problem, 2);

    QTextStream& out = *io.out;
    // Goes when the sign-in ends, however it ends.
    ForwardPage page;
    // The opener prints the address on out before trying a browser, so the address is shown even
    // when no browser starts.
    const OAuthSignInResult result = signInUntilInterrupted(signIn.oauth, [&](const QUrl& url) {
        out << "Open this address in a browser and sign in; this waits for the answer:\n"
            << url.toString(QUrl::FullyEncoded) << Qt::endl;
        tryOpeningBrowser(url, page, err);
    });
    // Removed on every outcome, including timeout and interruption, before any result is reported.
    page.remove();
    if (!result.ok)
        return fail(QStringLiteral("not signed in: ") + result.error, 1);

    // The keeper is given the book, so tokens it places in the sign-in file are written by the
    // save below. note holds any remark the keeper adds.
    OAuthKeeper keeper(book, store);
    QString note;
    const bool inStore =
        keeper.keep(mailbox, result.tokens, &note) == OAuthKeeper::Place::SecretStore;
    // Marking the account as OAuth2 happens only after the tokens are kept.
    book.set(mailbox, signedInWithOAuth(signIn, signIn.oauth));
    if (!book.save(bookPath, &error))
        return fail(QStringLiteral("signed in, but ") + bookPath +
                        QStringLiteral(" cannot be written: ") + error,
                    1);
    // Tells where the tokens went: the Secret Service, or the sign-in file's path with the
    // keeper's note in parentheses when there is one.
    err << terminalSafe(inStore ? QStringLiteral("Signed in; the tokens are in the Secret Service.")
                                : QStringLiteral("Signed in; the tokens are in ") + bookPath +
                                      (note.isEmpty()
                                           ? QString()
                                           : QStringLiteral(" (") + note + QLatin1Char(')')) +
                                      QLatin1Char('.'))
        << Qt::endl;
    return 0;
}
