/*
 * Stores each account's sign-in choices and connection as a JSON document with a format name, a
 * version and a list of accounts, and reads it back. Encoding picks the lowest version that holds
 * every entry, writes the usable entries, then appends the unusable ones exactly as they were
 * read. Decoding fails the whole file only for a wrong root, format, version or account list;
 * decodeEntry then sorts each account into the usable entries or the unusable ones with a reason.
 * readSignInFile refuses a file others could have written and moves one that fails to read aside;
 * peekSignInFile makes the same checks and decodes without moving anything.
 */
#include "storage/sign_in_file.h"

#include "storage/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <array>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Compared with the root's format member on reading, so other JSON is refused as not a sign-in
// file.
const QString FormatName = QStringLiteral("quorvamel-sign-in");

// A table of enum values and their words in the file; each lookup walks one table in order, so a
// new enumerator without a row here is written as an empty string.
template <typename Enum, std::size_t Count>
using Names = std::array<std::pair<Enum, QLatin1StringView>, Count>;

constexpr Names<SignInMethod, 3> MethodNames{
    {{SignInMethod::Password, QLatin1StringView("password")},
     {SignInMethod::Scram, QLatin1StringView("scram")},
     {SignInMethod::OAuth2, QLatin1StringView("oauth2")}}};
constexpr Names<SecretOrigin, 3> OriginNames{
    {{SecretOrigin::UsersFile, QLatin1StringView("users-file")},
     {SecretOrigin::Command, QLatin1StringView("command")},
     {SecretOrigin::SecretStore, QLatin1StringView("secret-store")}}};
constexpr Names<MailProtocol, 2> ProtocolNames{{{MailProtocol::Pop3, QLatin1StringView("pop3")},
                                                {MailProtocol::Imap, QLatin1StringView("imap")}}};
constexpr Names<TransportSecurity, 4> SecurityNames{
    {{TransportSecurity::Automatic, QLatin1StringView("automatic")},
     {TransportSecurity::ImplicitTls, QLatin1StringView("tls")},
     {TransportSecurity::StartTls, QLatin1StringView("starttls")},
     {TransportSecurity::None, QLatin1StringView("none")}}};

template <typename Enum, std::size_t Count>
QString nameOf(const Names<Enum, Count>& names, Enum value)
{
    for (const auto& [each, name] : names) {
        if (each == value)
            return name;
    }
    return {};
}

template <typename Enum, std::size_t Count>
std::optional<Enum> valueOf(const Names<Enum, Count>& names, const QJsonValue& value)
{
    for (const auto& [each, name] : names) {
        // Matching is exact and case-sensitive; a number, null or any other non-string never
        // matches.
        if (value.isString() && value.toString() == name)
            return each;
    }
    return std::nullopt;
}

// A member that may be left out: the fallback then, nothing when unknown.
template <typename Enum, std::size_t Count>
std::optional<Enum> valueOr(const Names<Enum, Count>& names, const QJsonValue& value, Enum fallback)
{
    // Only an absent key (undefined) takes the fallback; a key set to null or to an unknown word
    // gives nullopt, which the callers report as missing or wrong.
    return value.isUndefined() ? std::optional(fallback) : valueOf(names, value);
}

bool isDefaultConnection(const MailboxConnection& connection)
{
    // An entry equal to a default-constructed connection needs no version 2 keys.
    return connection == MailboxConnection{};
}

void insertConnection(QJsonObject& out, const MailboxConnection& connection)
{
    out.insert(QStringLiteral("protocol"), nameOf(ProtocolNames, connection.protocol));
    out.insert(QStringLiteral("security"), nameOf(SecurityNames, connection.security));
    out.insert(QStringLiteral("folder"), connection.folder);
    out.insert(QStringLiteral("push"), connection.push);
}

QJsonObject encodeEntry(const SignInFileEntry& entry, int version)
{
    QJsonObject out{
        {QStringLiteral("server"), entry.server},
        {QStringLiteral("port"), entry.port},
        {QStringLiteral("user"), entry.userName},
        {QStringLiteral("method"), nameOf(MethodNames, entry.signIn.method)},
        {QStringLiteral("secretFrom"), nameOf(OriginNames, entry.signIn.secretOrigin)},
        {QStringLiteral("command"), QJsonArray::fromStringList(entry.signIn.secretCommand)}};
    const OAuthClient& client = entry.signIn.oauth;
    out.insert(QStringLiteral("oauth"),
               QJsonObject{{QStringLiteral("provider"), client.provider},
                           {QStringLiteral("clientId"), client.clientId},
                           {QStringLiteral("authorizationUrl"), client.authorizationUrl.toString()},
                           {QStringLiteral("tokenUrl"), client.tokenUrl.toString()},
                           {QStringLiteral("scope"), client.scope}});
    // An invalid expiry is written as an empty string, which tokensOf reads back as no expiry
    // rather than as a passed one.
    if (entry.tokens) {
        out.insert(QStringLiteral("tokens"),
                   QJsonObject{{QStringLiteral("refreshToken"), entry.tokens->refreshToken},
                               {QStringLiteral("accessToken"), entry.tokens->accessToken},
                               {QStringLiteral("accessExpiry"),
                                entry.tokens->accessExpiry.isValid()
                                    ? entry.tokens->accessExpiry.toUTC().toString(Qt::ISODateWithMs)
                                    : QString()}});
    }
    // In a version 1 file the connection is left out; decodeEntry then gives the entry the default
    // connection.
    if (version >= 2)
        insertConnection(out, entry.connection);
    return out;
}

// A name from the file, as one short line of a warning.
QString shortened(const QString& text)
{
    constexpr qsizetype MaxShown = 80;
    // simplified() turns line breaks and runs of spaces into single spaces, so a name cannot split
    // the warning; a 100-character name shows as its first 80 characters and "...".
    const QString line = text.simplified();
    return line.size() <= MaxShown ? line : line.left(MaxShown) + QStringLiteral("...");
}

QString missingOrWrong(const QString& name)
{
    return QStringLiteral("\"%1\" is missing or wrong").arg(name);
}

std::optional<qint32> portOf(const QJsonValue& value)
{
    // A non-number gives -1 and fails the range test; 995 passes, while 995.5, -1 and 70000 are
    // refused. Port 0 is accepted.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > 65535 || number != std::floor(number))
        return std::nullopt;
    return static_cast<qint32>(number);
}

// A member that may be left out: empty then, nothing when of another type.
std::optional<QString> optionalText(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return QString();
    // JSON null is neither undefined nor a string, so it gives nullopt rather than an empty text.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> commandOf(const QJsonValue& value)
{
    // An absent command is nullopt too; signInOf treats that as lacking only for a command secret
    // origin.
    if (!value.isArray())
        return std::nullopt;
    QStringList command;
    for (const auto& argument : value.toArray()) {
        // One non-string argument discards the whole list instead of keeping a shortened command.
        if (!argument.isString())
            return std::nullopt;
        command.append(argument.toString());
    }
    return command;
}

// The OAuth2 provider as far as it is written; lacking names the first
// member that a sign-in with it cannot do without.
OAuthClient clientOf(const QJsonValue& value, QString* lacking)
{
    // The object is then empty, every text below comes out empty, and lacking stays "oauth"
    // because only the first lack is recorded.
    if (!value.isObject())
        *lacking = QStringLiteral("oauth");
    const QJsonObject object = value.toObject();
    const auto text = [&](const char* name, bool needed) {
        std::optional<QString> found = optionalText(object, QString::fromLatin1(name));
        // A wrong-typed member is recorded even when it is not needed, and an empty one only when
        // needed; either way only if nothing was recorded before.
        if ((!found || (needed && found->isEmpty())) && lacking->isEmpty())
            *lacking = QStringLiteral("oauth.") + QLatin1String(name);
        return found.value_or(QString());
    };
    // What QUrl cannot read would come back empty from a save.
    const auto address = [&](const char* name) {
        // An empty text has already been recorded by text(), so the name reported is the first
        // member to fail in the order of the calls below.
        QUrl url(text(name, true));
        if (url.isValid())
            return url;
        if (lacking->isEmpty())
            *lacking = QStringLiteral("oauth.") + QLatin1String(name);
        return QUrl();
    };
    // The client id and both addresses are what a sign-in cannot do without.
    OAuthClient client;
    // The order of these calls decides which lack is reported: clientId, then the two addresses,
    // then provider and scope.
    client.clientId = text("clientId", true);
    client.authorizationUrl = address("authorizationUrl");
    client.tokenUrl = address("tokenUrl");
    client.provider = text("provider", false);
    client.scope = text("scope", false);
    return client;
}

// Tokens kept in the file. Unreadable parts are lost, not the entry: an
// unreadable expiry counts as passed, so the refresh token gets a new
// access token.
std::optional<OAuthTokens> tokensOf(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    OAuthTokens tokens;
    tokens.refreshToken = optionalText(object, QStringLiteral("refreshToken")).value_or(QString());
    tokens.accessToken = optionalText(object, QStringLiteral("accessToken")).value_or(QString());
    const QString expiry = optionalText(object, QStringLiteral("accessExpiry")).value_or(QString());
    if (!expiry.isEmpty()) {
        tokens.accessExpiry = QDateTime::fromString(expiry, Qt::ISODateWithMs).toUTC();
        if (!tokens.accessExpiry.isValid())
            tokens.accessExpiry = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    }
    // With neither token the entry is still kept, only without tokens.
    if (tokens.refreshToken.isEmpty() && tokens.accessToken.isEmpty())
        return std::nullopt;
    return tokens;
}

// The sign-in of one entry: what its method and secret origin use must be
// there; the rest may be missing (from version 2 on the method too, for an
// entry that only chooses a connection). Empty with the name of what is
// lacking.
std::optional<AccountSignIn> signInOf(const QJsonObject& object, int version, QString* lacking)
{
    AccountSignIn signIn;
    const QJsonValue methodValue = object.value(QStringLiteral("method"));
    // Version 1 requires the method; from version 2 an absent method means Password.
    const auto method = version >= 2 ? valueOr(MethodNames, methodValue, SignInMethod::Password)
                                     : valueOf(MethodNames, methodValue);
    const auto origin =
        valueOr(OriginNames, object.value(QStringLiteral("secretFrom")), SecretOrigin::UsersFile);
    if (!method || !origin) {
        *lacking = !method ? QStringLiteral("method") : QStringLiteral("secretFrom");
        return std::nullopt;
    }
    signIn.method = *method;
    signIn.secretOrigin = *origin;
    const std::optional<QStringList> command = commandOf(object.value(QStringLiteral("command")));
    // Only a command origin needs the command; for other origins a wrong-typed command becomes an
    // empty list.
    if (signIn.secretOrigin == SecretOrigin::Command && !command) {
        *lacking = QStringLiteral("command");
        return std::nullopt;
    }
    signIn.secretCommand = command.value_or(QStringList());
    const QJsonValue oauth = object.value(QStringLiteral("oauth"));
    // For OAuth2 with a command origin the client is read but its gaps are not held against the
    // entry; other methods never need it.
    const bool usesOwnSignIn =
        signIn.method == SignInMethod::OAuth2 && signIn.secretOrigin != SecretOrigin::Command;
    QString clientLacks;
    // The client is kept even when incomplete, so what was written is written again on the next
    // save.
    signIn.oauth = clientOf(oauth, &clientLacks);
    if (usesOwnSignIn && !clientLacks.isEmpty()) {
        *lacking = clientLacks;
        return std::nullopt;
    }
    return signIn;
}

// How the entry's server is reached (version 2): every key may be left
// out for its default; one that is there must be known. Empty with the
// name of the first that is not.
std::optional<MailboxConnection> connectionOf(const QJsonObject& object, QString* lacking)
{
    MailboxConnection connection;
    const auto protocol =
        valueOr(ProtocolNames, object.value(QStringLiteral("protocol")), connection.protocol);
    const auto security =
        valueOr(SecurityNames, object.value(QStringLiteral("security")), connection.security);
    const QJsonValue folder = object.value(QStringLiteral("folder"));
    const QJsonValue push = object.value(QStringLiteral("push"));
    // The else chain names only the first bad key, in this order; lacking must come in empty, as
    // decodeEntry's does after signInOf succeeds.
    if (!protocol)
        *lacking = QStringLiteral("protocol");
    else if (!security)
        *lacking = QStringLiteral("security");
    else if (!folder.isUndefined() && (!folder.isString() || folder.toString().isEmpty()))
        *lacking = QStringLiteral("folder");
    else if (!push.isUndefined() && !push.isBool())
        *lacking = QStringLiteral("push");
    if (!lacking->isEmpty())
        return std::nullopt;
    connection.protocol = *protocol;
    connection.security = *security;
    // toString and toBool return the default passed in for an absent key, which the checks above
    // allowed.
    connection.folder = folder.toString(connection.folder);
    connection.push = push.toBool(connection.push);
    return connection;
}

void decodeEntry(const QJsonValue& value, qsizetype index, int version, SignInFileData& into)
{
    const QJsonObject object = value.toObject();
    // Built before any check from whatever is readable, with the raw value kept, so a failing
    // entry can be reported and later written back exactly as found.
    UnusableSignInEntry unusable{object.value(QStringLiteral("server")).toString(),
                                 0,
                                 object.value(QStringLiteral("user")).toString(),
                                 false,
                                 {},
                                 value};
    const std::optional<qint32> port = portOf(object.value(QStringLiteral("port")));
    unusable.port = port.value_or(0);
    QString lacking;
    // The first of these identity checks to fail is the one reported; namesMailbox is true only
    // when server, port and user all read.
    if (!value.isObject())
        lacking = QStringLiteral("no object");
    else if (!object.value(QStringLiteral("server")).isString())
        lacking = QStringLiteral("server");
    else if (!port)
        lacking = QStringLiteral("port");
    else if (!object.value(QStringLiteral("user")).isString())
        lacking = QStringLiteral("user");
    unusable.namesMailbox = lacking.isEmpty();
    std::optional<AccountSignIn> signIn;
    if (unusable.namesMailbox)
        signIn = signInOf(object, version, &lacking);
    // Version 1 knows no connection keys: whatever stands there is not read.
    std::optional<MailboxConnection> connection = MailboxConnection{};
    // Without a sign-in the connection keys are not checked, so a failing entry gets only one
    // reason.
    if (signIn && version >= 2)
        connection = connectionOf(object, &lacking);
    if (signIn && connection) {
        into.entries.append({unusable.server, unusable.port, unusable.userName, *signIn,
                             tokensOf(object.value(QStringLiteral("tokens"))), *connection});
        return;
    }
    // Numbered from 1 in the file's order; the third account with a known mailbox and a bad method
    // reads: account 3 (u at s:995): "method" is missing or wrong.
    unusable.reason = QStringLiteral("account %1").arg(index + 1);
    if (unusable.namesMailbox)
        unusable.reason += QStringLiteral(" (%1 at %2:%3)")
                               .arg(shortened(unusable.userName), shortened(unusable.server))
                               .arg(unusable.port);
    unusable.reason += QStringLiteral(": ") + (lacking == QLatin1String("no object")
                                                   ? QStringLiteral("not an object")
                                                   : missingOrWrong(lacking));
    into.unusable.append(unusable);
}

} // namespace

int signInFileVersionFor(const QList<SignInFileEntry>& entries, int atLeast)
{
    const bool choosesConnection =
        std::any_of(entries.cbegin(), entries.cend(), [](const SignInFileEntry& entry) {
            return !isDefaultConnection(entry.connection);
        });
    // With no chosen connection and atLeast 0 this gives SignInFileFirstVersion; one chosen
    // connection or atLeast 2 gives 2; the result never exceeds SignInFileVersion. Passing the
    // version that was read keeps a file from going down a version.
    return std::min(std::max(choosesConnection ? 2 : SignInFileFirstVersion, atLeast),
                    SignInFileVersion);
}

QByteArray encodeSignInFile(const QList<SignInFileEntry>& entries,
                            const QList<UnusableSignInEntry>& unusable, int atLeast)
{
    const int version = signInFileVersionFor(entries, atLeast);
    QJsonArray accounts;
    for (const SignInFileEntry& entry : entries)
        accounts.append(encodeEntry(entry, version));
    // Unusable entries follow the usable ones in their original JSON, whatever the version, so
    // their contents survive though their place in the list may change.
    for (const UnusableSignInEntry& entry : unusable)
        accounts.append(entry.asWritten);
    const QJsonObject root{{QStringLiteral("format"), FormatName},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("accounts"), accounts}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SignInFileData> decodeSignInFile(const QByteArray& bytes, QString* error)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return failed(
            QStringLiteral("not JSON (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset));
    const QJsonObject root = document.object();
    // document.object() is empty for an array root, so the isObject test is what rejects it.
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != FormatName)
        return failed(QStringLiteral("not a sign-in file"));
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble())
        return failed(QStringLiteral("format version missing or not a number"));
    const double number = version.toDouble();
    // Any other number, including a fraction such as 1.5, fails the whole file, unlike a bad
    // account.
    if (number != SignInFileFirstVersion && number != SignInFileVersion)
        return failed(QStringLiteral("format version %1, this program reads %2 and %3")
                          .arg(number)
                          .arg(SignInFileFirstVersion)
                          .arg(SignInFileVersion));
    const QJsonValue accounts = root.value(QStringLiteral("accounts"));
    if (!accounts.isArray())
        return failed(QStringLiteral("no list of accounts"));
    SignInFileData data;
    data.version = int(number);
    const QJsonArray list = accounts.toArray();
    for (qsizetype n = 0; n < list.size(); ++n)
        decodeEntry(list.at(n), n, data.version, data);
    return data;
}

namespace {

// Why the file in the data folder may hold what someone else wrote; empty
// when it is this user's alone (or no regular file, which reading refuses).
QString foreignReason(const QString& path)
{
    struct stat info = {};
    // lstat does not follow a link, so a link at the path is seen as one; a path that cannot be
    // examined is left for the read to report.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISREG(info.st_mode))
        return {};
    // Compared with the effective user id, the identity the file is opened under.
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    // Group or world write permission alone is enough; being readable by others is not checked
    // here.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("others may write to it");
    return {};
}

} // namespace

QString protocolWord(MailProtocol protocol)
{
    return nameOf(ProtocolNames, protocol);
}

QString securityWord(TransportSecurity security)
{
    return nameOf(SecurityNames, security);
}

std::optional<MailProtocol> protocolFromWord(const QString& word)
{
    // The word is wrapped in a QJsonValue so the same table lookup serves plain text; an unknown
    // or differently cased word gives nullopt.
    return valueOf(ProtocolNames, QJsonValue(word));
}

std::optional<TransportSecurity> securityFromWord(const QString& word)
{
    return valueOf(SecurityNames, QJsonValue(word));
}

SignInFileContent readSignInFile(const QString& path)
{
    SignInFileContent content;
    const QFileInfo info(path);
    // exists() follows links, so a dangling link still goes on to the foreign check, which names
    // it as a link.
    if (!info.exists() && !info.isSymLink())
        return content;
    // A foreign file is left where it is, not set aside, and is not read at all.
    if (const QString why = foreignReason(path); !why.isEmpty()) {
        content.outcome = SignInFileContent::Outcome::Foreign;
        content.warning = QStringLiteral("Sign-in file %1 not used (%2); every account signs in "
                                         "as the users file describes it")
                              .arg(path, why);
        return content;
    }
    QByteArray bytes;
    QString reason;
    std::optional<SignInFileData> data;
    // Asking for one byte more than the limit tells a file of exactly SignInFileMaxBytes from a
    // larger one.
    if (!readFileHead(path, SignInFileMaxBytes + 1, bytes, &reason))
        reason = QStringLiteral("cannot be read: ") + reason;
    else if (bytes.size() > SignInFileMaxBytes)
        reason = QStringLiteral("larger than %1 bytes").arg(SignInFileMaxBytes);
    else
        data = decodeSignInFile(bytes, &reason);
    if (data) {
        content.outcome = SignInFileContent::Outcome::Read;
        content.entries = std::move(data->entries);
        content.unusable = std::move(data->unusable);
        content.version = data->version;
        return content;
    }
    // Kept aside, so the choices in it are not lost to the next save.
    const QString aside = path + SignInFileDamagedSuffix;
    // An older damaged copy is removed first, as QFile::rename does not overwrite an existing
    // file; only the latest bad file is kept.
    QFile::remove(aside);
    const bool setAside = QFile::rename(path, aside);
    // Unread means the file could not be moved and still stands at path.
    content.outcome =
        setAside ? SignInFileContent::Outcome::SetAside : SignInFileContent::Outcome::Unread;
    content.warning = QStringLiteral("Sign-in file %1 not used (%2); ").arg(path, reason) +
                      (setAside ? QStringLiteral("kept as %1, every account signs in as the "
                                                 "users file describes it")
                                      .arg(aside)
                                : QStringLiteral("it could not be put aside either"));
    return content;
}

std::optional<SignInFileData> peekSignInFile(const QString& path)
{
    QByteArray bytes;
    // The same checks as readSignInFile, but a failing file is neither moved nor explained: every
    // failure is just nullopt.
    if (!foreignReason(path).isEmpty() || !readFileHead(path, SignInFileMaxBytes + 1, bytes) ||
        bytes.size() > SignInFileMaxBytes)
        return std::nullopt;
    return decodeSignInFile(bytes);
}

bool writeSignInFile(const QString& path, const QList<SignInFileEntry>& entries, QString* error,
                     const QList<UnusableSignInEntry>& unusable, int atLeast)
{
    // The reader's bound is the writer's: a file it would set aside as too
    // large is never written, and the one on disk stays as it was.
    const QByteArray bytes = encodeSignInFile(entries, unusable, atLeast);
    // The encoded bytes are measured, so unusable entries written back count toward the limit too.
    if (bytes.size() > SignInFileMaxBytes) {
        if (error)
            *error = QStringLiteral("the sign-in file would be larger than %1 bytes")
                         .arg(SignInFileMaxBytes);
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}
