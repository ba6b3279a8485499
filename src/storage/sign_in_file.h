#pragma once

#include "mail/account_sign_in.h"
#include "mail/mailbox_connection.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The sign-in file of the data folder: per mailbox (server, port, user
// name) how the account signs in, where its secret comes from and, when no
// Secret Service keeps them, its OAuth2 tokens, and how its server is
// reached (protocol, security, IMAP folder and push). JSON, owner-only,
// written atomically. It sits beside the users file, whose bytes it never touches.
// Users write it by hand, so an entry needs only what its method uses. An
// entry that still cannot be used is left out with the reason and kept as
// written, so that the next save loses nothing of it. A file that cannot
// be read as a whole is not overwritten in silence: it is put aside under
// the name with SignInFileDamagedSuffix and the reason is told. A file this
// user did not write alone is not read at all: its commands would run as
// this user.

inline const QString SignInFileName = QStringLiteral("sign-in.json");
inline const QString SignInFileDamagedSuffix = QStringLiteral(".damaged");
// The lock file beside it, which saves and token renewals hold.
inline const QString SignInFileLockSuffix = QStringLiteral(".lock");
// Version 2 adds the connection keys and lets an entry leave its method
// out. A file is written in the oldest version that holds its choices, and
// never older than the one it was read as: a file nobody chose a connection
// in stays readable by a program that knows only version 1.
constexpr int SignInFileFirstVersion = 1;
constexpr int SignInFileVersion = 2;
constexpr qint64 SignInFileMaxBytes = 1024 * 1024;

struct SignInFileEntry
{
    QString server;
    qint32 port = 0;
    QString userName;
    AccountSignIn signIn;
    std::optional<OAuthTokens> tokens;
    MailboxConnection connection;

    bool operator==(const SignInFileEntry&) const = default;
};

// An entry of the file that cannot be used: which account it names, as far
// as that could be read, why it is not used, and the entry as written.
struct UnusableSignInEntry
{
    QString server;
    qint32 port = 0;
    QString userName;
    bool namesMailbox = false; // server, port and user name could be read
    QString reason;            // "account 2 (ann at pop.example.org:995): ..."
    QJsonValue asWritten;

    bool operator==(const UnusableSignInEntry&) const = default;
};

struct SignInFileData
{
    QList<SignInFileEntry> entries;
    QList<UnusableSignInEntry> unusable;
    int version = SignInFileFirstVersion; // the format version it was read as
};

// The version a file of these entries is written in: version 2 once an
// entry holds a connection choice, and never below atLeast.
int signInFileVersionFor(const QList<SignInFileEntry>& entries, int atLeast);
// Unusable entries go back into the file as they were written; the
// version is never below atLeast (the one the file was read as), so an
// entry read under one version's rules is not read under another's.
QByteArray encodeSignInFile(const QList<SignInFileEntry>& entries,
                            const QList<UnusableSignInEntry>& unusable = {},
                            int atLeast = SignInFileFirstVersion);
// Nothing, with the reason, unless the bytes are a whole file of this version.
std::optional<SignInFileData> decodeSignInFile(const QByteArray& bytes, QString* error = nullptr);

struct SignInFileContent
{
    enum class Outcome {
        Missing,  // no file yet: nothing chosen
        Read,     // entries holds the file's content
        SetAside, // damaged, cut, too large or of another version: renamed
        Unread,   // could not be read nor put aside; left where it is
        Foreign,  // a link, another user's, or writable by others: not used, left
    };
    Outcome outcome = Outcome::Missing;
    QList<SignInFileEntry> entries;
    QList<UnusableSignInEntry> unusable;  // when Read: the entries left out
    int version = SignInFileFirstVersion; // when Read: the format version of the file
    QString warning; // for SetAside, Unread and Foreign: what happened, in one line
};

// The words the file writes for a connection's protocol and security
// ("pop3", "imap"; "automatic", "tls", "starttls", "none"); the command line
// takes the same. Nothing for a word it does not know.
QString protocolWord(MailProtocol protocol);
QString securityWord(TransportSecurity security);
std::optional<MailProtocol> protocolFromWord(const QString& word);
std::optional<TransportSecurity> securityFromWord(const QString& word);

SignInFileContent readSignInFile(const QString& path);
// What the file holds now, for a process that already read it at start:
// nothing when it is missing, foreign or cannot be used. Never moves it.
std::optional<SignInFileData> peekSignInFile(const QString& path);
bool writeSignInFile(const QString& path, const QList<SignInFileEntry>& entries,
                     QString* error = nullptr, const QList<UnusableSignInEntry>& unusable = {},
                     int atLeast = SignInFileFirstVersion);
