#pragma once

#include "mail/account_sign_in.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The sign-in file of the data folder: per mailbox (server, port, user
// name) how the account signs in, where its secret comes from and, when no
// Secret Service keeps them, its OAuth2 tokens. JSON, owner-only, written
// atomically. It sits beside the users file, whose bytes it never touches.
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
constexpr int SignInFileVersion = 1;
constexpr qint64 SignInFileMaxBytes = 1024 * 1024;

struct SignInFileEntry
{
    QString server;
    qint32 port = 0;
    QString userName;
    AccountSignIn signIn;
    std::optional<OAuthTokens> tokens;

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
};

// Unusable entries go back into the file as they were written.
QByteArray encodeSignInFile(const QList<SignInFileEntry>& entries,
                            const QList<UnusableSignInEntry>& unusable = {});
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
    QList<UnusableSignInEntry> unusable; // when Read: the entries left out
    QString warning; // for SetAside, Unread and Foreign: what happened, in one line
};

SignInFileContent readSignInFile(const QString& path);
// What the file holds now, for a process that already read it at start:
// nothing when it is missing, foreign or cannot be used. Never moves it.
std::optional<SignInFileData> peekSignInFile(const QString& path);
bool writeSignInFile(const QString& path, const QList<SignInFileEntry>& entries,
                     QString* error = nullptr, const QList<UnusableSignInEntry>& unusable = {});
