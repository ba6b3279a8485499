/*
 * Turns the command line into one of five jobs (a sign-in request, a connection request, the
 * account list, a certificate to trust, or a mail check) and returns the process exit status.
 * Sign-in and connection requests are recognised first and skip this file's own argument parser;
 * every other command line goes through parseArguments, and a bad one prints all three usage
 * texts. Before any job runs, each data file's place must not hold something other than a regular
 * file, the settings file must read, and a set run password must be typed. A check's rows are
 * printed in the chosen format after the run, whether it completed or halted.
 */
#include "app/check_cli.h"

#include "app/check_cli_run.h"
#include "app/check_connection.h"
#include "app/check_sign_in.h"
#include "app/startup.h"
#include "app/terminal_text.h"
#include "books/account_store.h"
#include "books/certificate_trust.h"
#include "credentials/secret_service.h"
#include "mail/mailbox_key.h"
#include "model/account_list_model.h"
#include "model/mail_list_model.h"
#include "platform/program_title.h"
#include "pop3/certificate_probe.h"
#include "storage/file_checks.h"
#include "storage/run_settings.h"
#include "storage/settings_file.h"
#include "storage/sign_in_file.h"
#include "storage/users_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Rows is the default; Json and Count are each picked by one option, and only one of them may be
// given.
enum class Format { Rows, Json, Count };

// Filled by parseArguments; every option may appear at most once, so each field is set once or
// keeps its default.
struct Arguments
{
    Format format = Format::Rows;
    bool help = false;
    // --accounts: list the accounts and their connections instead of a check.
    bool listAccounts = false;
    // --trust: the server and port whose certificate to fetch.
    QString trustHost;
    int trustPort = 0;
    // --parallel: accounts visited at once; 0 when not given.
    int parallel = 0;
};

// Printed together with the sign-in and connection usage texts: to standard error with status 2 on
// bad usage, to standard output with status 0 for --help.
const char* usageText =
    "Usage: quorvamel-check [--json | --count] [--parallel N]\n"
    "       quorvamel-check --trust SERVER:PORT\n"
    "\n"
    "Checks every configured account (or only the ticked ones, as set) for\n"
    "mail once, using the data folder under $HOME, and prints the mail list.\n"
    "\n"
    "  (no option)  one line per row, fields separated by TAB: Display Name,\n"
    "               Username, From, Subject, Date Sent, Server, Port, new|seen\n"
    "  --json       the rows as a JSON array of objects\n"
    "  --count      only the number of mail items (without \"(no mail)\" rows)\n"
    "  --parallel N visit up to N accounts at once (1 to 64, default 8); two\n"
    "               accounts of one mailbox (user, server and port) never at\n"
    "               once. Rows, log and exit status are those of visiting\n"
    "               them one after the other; each account's log lines stay\n"
    "               together, in account order\n"
    "  --trust SERVER:PORT\n"
    "               fetch the server's certificate as a check of the account\n"
    "               on that server and port would (TLS from the first byte on\n"
    "               port 995, or on any port when the account's security is\n"
    "               tls; else STLS), show it and, when the system does not\n"
    "               vouch for it, ask whether to trust it for this server and\n"
    "               port; checks then accept it\n"
    "  --help       this text\n"
    "\n"
    "The log goes to standard error. Exit status: 0 the check completed (or\n"
    "the certificate is trusted), 1 it halted (or was not trusted), 2 bad\n"
    "usage or a start-up failure.\n";

// Count leaves out the "(no mail)" rows: two mail items and one no-mail row print 2.
void printRows(const MailListModel& mails, Format format, QTextStream& out)
{
    if (format == Format::Count) {
        int count = 0;
        for (int i = 0; i < mails.itemCount(); ++i)
            count += mails.item(i).isNoMailRow() ? 0 : 1;
        out << count << Qt::endl;
        return;
    }
    if (format == Format::Json) {
        QJsonArray rows;
        for (int i = 0; i < mails.itemCount(); ++i) {
            const MailItem& m = mails.item(i);
            rows.append(QJsonObject{{"displayName", m.displayName},
                                    {"userName", m.userName},
                                    {"from", m.from},
                                    {"subject", m.subject},
                                    {"dateSent", m.dateSent},
                                    {"server", m.server},
                                    {"port", m.port},
                                    {"isNew", m.image == MailImage::New}});
        }
        // The whole indented document is made terminal-safe in one piece, after it has been built.
        out << terminalSafeJson(
            QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented)));
        out.flush();
        return;
    }
    for (int i = 0; i < mails.itemCount(); ++i) {
        const MailItem& m = mails.item(i);
        const QStringList fields{
            m.displayName,
            m.userName,
            m.from,
            m.subject,
            m.dateSent,
            m.server,
            m.port,
            m.image == MailImage::New ? QStringLiteral("new") : QStringLiteral("seen")};
        QStringList flatFields;
        for (const QString& f : fields)
            flatFields.append(terminalSafeField(f));
        // Each field passes through terminalSafeField before the join, so that what a server sent
        // cannot steer the terminal; then one TAB-joined line per item.
        out << flatFields.join(QLatin1Char('\t')) << '\n';
    }
    out.flush();
}

// "host:port" with a port of 1..65535; false otherwise.
bool parseServerAndPort(const QString& text, QString* host, int* port)
{
    // The port is what follows the last colon: "pop.host:995" gives host "pop.host" and port 995,
    // while "a:b:995" gives host "a:b", which plainName refuses.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // -1 (no colon at all) and 0 (an empty host, as in ":995") are both refused.
    if (colon <= 0)
        return false;
    *host = text.left(colon);
    // A text that is not a port leaves port 0, which the range check below refuses.
    const std::optional<qint32> number = portFromText(text.mid(colon + 1));
    const bool ok = number.has_value();
    *port = number.value_or(0);
    // A host with a colon or any whitespace is not a plain name, so bracketless IPv6 forms and
    // padded names are refused.
    const bool plainName = !host->contains(QLatin1Char(':')) &&
                           !host->contains(QRegularExpression(QStringLiteral("\\s")));
    return ok && *port >= 1 && *port <= 65535 && plainName;
}

// A count of 1..MaxParallelVisits in plain decimal digits; false otherwise.
bool parseParallel(const QString& text, int* count)
{
    // At most three digits, so toInt cannot overflow; signs, spaces and "0" fail, the last on the
    // range check.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch())
        return false;
    *count = text.toInt();
    return *count >= 1 && *count <= MaxParallelVisits;
}

// A repeated, unknown or value-less option ends parsing with false; a second --json or --count, or
// a second --parallel or --trust after the first succeeded, fails its guard and falls to the final
// else.
bool parseArguments(const QStringList& arguments, Arguments* parsed)
{
    bool formatChosen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // --help does not stop the loop: "--help --bogus" is still bad usage.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            parsed->help = true;
        } else if ((a == QLatin1String("--json") || a == QLatin1String("--count")) &&
                   !formatChosen) {
            parsed->format = a == QLatin1String("--json") ? Format::Json : Format::Count;
            formatChosen = true;
        } else if (a == QLatin1String("--parallel") && i + 1 < arguments.size() &&
                   parsed->parallel == 0) {
            if (!parseParallel(arguments.at(++i), &parsed->parallel))
                return false;
        } else if (a == QLatin1String("--accounts") && !parsed->listAccounts) {
            parsed->listAccounts = true;
        } else if (a == QLatin1String("--trust") && i + 1 < arguments.size() &&
                   parsed->trustHost.isEmpty()) {
            if (!parseServerAndPort(arguments.at(++i), &parsed->trustHost, &parsed->trustPort))
                return false;
        } else {
            return false;
        }
    }
    // --trust and --accounts make no check: --trust takes no output format
    // nor --parallel, --accounts only --json.
    const bool noCheckOptions = parsed->parallel == 0 && parsed->format != Format::Count;
    if (parsed->listAccounts)
        return parsed->trustHost.isEmpty() && noCheckOptions;
    // --trust accepts no format option and no --parallel; a plain check accepts any mix that
    // parsed.
    return parsed->trustHost.isEmpty() || (!formatChosen && parsed->parallel == 0);
}

// How a check reaches the server: the connection chosen for the first
// account on that server and port that has chosen one, in list order (the
// default one when none has).
MailboxConnection connectionToServer(const QString& dataFolder, const QString& host, int port)
{
    // A missing or unreadable users file yields the default connection rather than an error.
    const QString usersPath = dataFolder + QLatin1Char('/') + UsersFileName;
    AccountListModel accounts;
    if (!QFileInfo::exists(usersPath) || !loadAccountList(accounts, usersPath))
        return {};
    // Only looked at: a file that cannot be used is told and set aside by
    // the next check, not here.
    const std::optional<SignInFileData> signIns = peekSignInFile(signInBookPath(dataFolder));
    // The first account in list order on this server and port whose sign-in entry has chosen a
    // connection decides; the host compares case-insensitively here, while the entry must match
    // the row's mailbox key as a whole.
    for (const AccountRow& row : accounts.rows()) {
        const MailboxKey mailbox = row.mailbox();
        if (mailbox.port != port || mailbox.server.compare(host, Qt::CaseInsensitive) != 0)
            continue;
        for (const SignInFileEntry& entry : signIns ? signIns->entries : QList<SignInFileEntry>()) {
            // Any connection that differs from a default-constructed one counts as chosen.
            const bool chosen = !(entry.connection == MailboxConnection{});
            if (chosen && MailboxKey{entry.server, entry.port, entry.userName} == mailbox)
                return entry.connection;
        }
    }
    return {};
}

// --trust: fetch the certificate, show it, and store it when the user says
// so. Without a terminal nothing is stored.
int trustServer(const Arguments& arguments, const QString& dataFolder, const RunSettings& settings,
                const CheckCliIo& io)
{
    QTextStream& err = *io.err;
    const QString server =
        arguments.trustHost + QLatin1Char(':') + QString::number(arguments.trustPort);
    const QString trustPath = dataFolder + QLatin1Char('/') + TrustedCertificates::FileName;
    const MailboxConnection connection =
        connectionToServer(dataFolder, arguments.trustHost, arguments.trustPort);
    // The probe waits as long as the settings' server timeout allows a check to wait.
    const CertificateProbeResult probe = probeCertificate(
        arguments.trustHost, arguments.trustPort, connection, int(settings.serverTimeout.count()));
    // A certificate the system already vouches for is never stored; status 0.
    if (probe.verified) {
        err << terminalSafe(QStringLiteral("The system's trusted certificates vouch for ") +
                            server + QStringLiteral("; nothing to store."))
            << Qt::endl;
        return 0;
    }
    // No certificate to show means the probe failed; its error is printed and the status is 1.
    if (!probe.unverified) {
        err << terminalSafe(QStringLiteral("quorvamel-check: ") + server + QStringLiteral(": ") +
                            probe.error)
            << Qt::endl;
        return 1;
    }
    err << terminalSafeLines(CertificateTrust::describe(*probe.unverified)) << Qt::endl;
    const QString question =
        terminalSafe(QStringLiteral("Trust this certificate for ") + server + QLatin1Char('?'));
    // With no way to ask (no terminal), or a "no", nothing is stored and the status is 1.
    if (!io.askYesNo || !io.askYesNo(question))
        return 1;
    // Built without a prompter: it only stores what the user has just accepted.
    CertificateTrust trust(trustPath, nullptr);
    QString error;
    if (!trust.trust(*probe.unverified, &error)) {
        err << terminalSafe(QStringLiteral("quorvamel-check: not stored: ") + error) << Qt::endl;
        return 1;
    }
    err << "Stored." << Qt::endl;
    return 0;
}

} // namespace

// "/home/u" gives "/home/u/Application Data/Quorvamel".
QString dataFolderOf(const QString& homeFolder)
{
    return homeFolder + QStringLiteral("/Application Data/Quorvamel");
}

int runCheckCli(const QStringList& arguments, const QString& homeFolder, const CheckCliIo& io)
{
    QTextStream& err = *io.err;
    Arguments parsed;
    // A command line that is a sign-in request is never taken as a connection request.
    const bool signInRequested = isSignInRequest(arguments);
    const bool connectionRequested = !signInRequested && isConnectionRequest(arguments);
    // When either request is recognised, parsed keeps its defaults, so help stays false and the
    // later branches fall to that request.
    if (!signInRequested && !connectionRequested && !parseArguments(arguments, &parsed)) {
        err << usageText << signInUsageText << connectionUsageText;
        err.flush();
        return 2;
    }
    // Help is answered before the data folder is looked at, so it works without any data files.
    if (parsed.help) {
        *io.out << usageText << signInUsageText << connectionUsageText;
        io.out->flush();
        return 0;
    }

    const QString dataFolder = dataFolderOf(homeFolder);
    const QString settingsPath = dataFolder + QLatin1Char('/') + SettingsFileName;
    const QString usersPath = dataFolder + QLatin1Char('/') + UsersFileName;
    const QString trustPath = dataFolder + QLatin1Char('/') + TrustedCertificates::FileName;
    // Anything but a regular file in a data file's place (a FIFO would
    // block the open for ever) is refused before anything is opened.
    for (const QString& path : {settingsPath, usersPath, trustPath}) {
        if (pathKind(path) == PathKind::Other) {
            err << terminalSafe(programTitle() + QStringLiteral(" Unable To Run: ") +
                                dataFileStep(path))
                << Qt::endl;
            return 2;
        }
    }
    SettingsRecord record;
    QString error;
    // The message names the settings file's step through dataFileStep; the status is 2, as for
    // every start-up failure.
    if (!readSettingsFile(settingsPath, record, &error)) {
        err << terminalSafe(programTitle() + QStringLiteral(" Unable To Run: ") +
                            dataFileStep(settingsPath))
            << Qt::endl;
        return 2;
    }
    RunSettings settings = RunSettings::fromRecord(record, std::nullopt, FontFacts{});
    // A password of only whitespace counts as none; what is typed must equal the trimmed password
    // exactly.
    const QString runPassword = settings.runPassword.trimmed();
    if (!runPassword.isEmpty()) {
        QString typed;
        // Without a password reader, or when reading fails, nothing runs: this guards sign-in,
        // connection, list and trust as well as the check.
        if (!io.readPassword || !io.readPassword(&typed)) {
            err << "quorvamel-check: a run password is set; it can only be entered on a terminal"
                << Qt::endl;
            return 2;
        }
        if (typed != runPassword) {
            err << "quorvamel-check: wrong password" << Qt::endl;
            return 2;
        }
    }
    if (signInRequested) {
        SecretServiceStore secretService;
        return runSignIn(arguments, dataFolder, io, &secretService);
    }
    if (connectionRequested)
        return runConnection(arguments, dataFolder, io);
    if (parsed.listAccounts)
        return listAccounts(parsed.format == Format::Json, dataFolder, io);
    if (!parsed.trustHost.isEmpty())
        return trustServer(parsed, dataFolder, settings, io);

    // Read only: a missing users file is an empty list, never created here.
    AccountListModel accounts;
    // A users file that exists but does not load stops the run before any connection, with the
    // load error quoted.
    if (QFileInfo::exists(usersPath) && !loadAccountList(accounts, usersPath, &error)) {
        err << terminalSafe(programTitle() + QStringLiteral(" Unable To Run: ") + usersPath +
                            QStringLiteral(": ") + error)
            << Qt::endl;
        return 2;
    }

    MailListModel mails;
    // Without --parallel the check visits DefaultParallelVisits accounts at once.
    const CheckCliPlan plan{dataFolder, trustPath,
                            parsed.parallel > 0 ? parsed.parallel : DefaultParallelVisits};
    const bool completed = runCliCheck(settings, accounts, plan, io, mails);
    // Rows are printed even after a halt, which then gives status 1.
    printRows(mails, parsed.format, *io.out);
    return completed ? 0 : 1;
}
