#pragma once

#include "mail/account_sign_in.h"
#include "mail/mailbox_connection.h"
#include "mail/mailbox_key.h"
#include "storage/file_lock.h"
#include "storage/sign_in_file.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

// The accounts' sign-in choices (how each signs in, where its secret comes
// from), their connection choices (protocol, security, IMAP folder and
// push) and the OAuth2 tokens kept when no Secret Service runs: what the
// owner-only sign-in file of the data folder holds, beside the users file,
// whose bytes stay as they are. An account it does not know signs in as
// the users file alone describes it.
//
// Both programs may hold a book of the same file at once (the window open,
// quorvamel-check started by a timer). A save takes from the file what this
// process did not change since its last load or save, under a lock of the
// file that renewals of tokens hold too: a refresh token spent by one
// process is never sent again by the other.
class SignInBook
{
public:
    AccountSignIn find(const MailboxKey& mailbox) const;
    // The default choice removes the account's entry (its connection
    // choice and tokens stay).
    void set(const MailboxKey& mailbox, const AccountSignIn& signIn);
    MailboxConnection connection(const MailboxKey& mailbox) const;
    // Like set(): the default connection keeps only the rest of the entry.
    void setConnection(const MailboxKey& mailbox, const MailboxConnection& connection);
    // The account's server, port or user name changed in the editor.
    void rename(const MailboxKey& from, const MailboxKey& to);
    void remove(const MailboxKey& mailbox);

    std::optional<OAuthTokens> tokens(const MailboxKey& mailbox) const;
    void setTokens(const MailboxKey& mailbox, const OAuthTokens& tokens);
    void forgetTokens(const MailboxKey& mailbox);

    QList<MailboxKey> mailboxes() const;
    // The file names the account only in an entry that cannot be used: the
    // user meant something the users file alone does not say.
    bool hasUnusableEntry(const MailboxKey& mailbox) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    // Something changed since the last load or save.
    bool isModified() const { return m_modified; }

    // Replaces what is held by the file's content; a missing file is an
    // empty book. False with the reason when the file cannot be read; true
    // with a line per entry left out when some cannot be used.
    bool load(const QString& path, QString* error = nullptr);
    // Writes everything held, atomically and owner-only, and the entries
    // that could not be used as they were written.
    bool save(const QString& path, QString* error = nullptr);

    // Holds the file's lock until as many releases (a hold may nest); false
    // with the reason when another process holds it past the wait. True at
    // once for a book of no file (never loaded nor saved).
    bool holdFile(QString* error = nullptr);
    void releaseFile();
    // Takes from the file what another process saved since this one last
    // loaded or saved it, where this one has changed nothing.
    void takeOthersChanges();

private:
    struct Entry
    {
        AccountSignIn signIn;
        MailboxConnection connection;
        std::optional<OAuthTokens> tokens;
        bool isEmpty() const
        {
            return signIn.isDefault() && connection == MailboxConnection{} && !tokens;
        }
        bool operator==(const Entry&) const = default;
    };

    void store(const MailboxKey& mailbox, const Entry& entry);

    void dropUnusable(const MailboxKey& mailbox);
    void changed(const MailboxKey& mailbox);

    QHash<MailboxKey, Entry> m_entries;
    QList<UnusableSignInEntry> m_unusable;
    // The format version of the file as read: a save never writes an older one.
    int m_fileVersion = SignInFileFirstVersion;
    bool m_modified = false;
    // The file, once loaded or saved; its lock and how often it is held.
    QString m_path;
    FileLock m_lock;
    int m_holds = 0;
    bool m_waitingForLock = false;
    // The mailboxes changed here since the last load or save.
    QSet<MailboxKey> m_changed;
};
