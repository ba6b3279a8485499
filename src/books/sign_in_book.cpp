/*
 * Holds each mailbox's sign-in choice, connection choice and OAuth tokens, keyed by server, port
 * and user name, and reads and writes them to the sign-in file. Every edit goes through store(),
 * which drops empty entries and marks the key as changed. Entries the file holds but cannot use
 * are kept aside and written back as they were. Saving takes the file lock, merges in what others
 * saved meanwhile while keeping this book's changed keys, and writes a sorted list; holds nest.
 */
#include "books/sign_in_book.h"

#include <QScopeGuard>
#include <algorithm>
#include <tuple>

namespace {

// A renewal holds the lock for at most its own time-out.
constexpr qint32 LockWaitMs = 45000;

bool names(const UnusableSignInEntry& entry, const MailboxKey& mailbox)
{
    // Only unusable entries that name a mailbox can match one.
    return entry.namesMailbox && MailboxKey{entry.server, entry.port, entry.userName} == mailbox;
}

} // namespace

AccountSignIn SignInBook::find(const MailboxKey& mailbox) const
{
    return m_entries.value(mailbox).signIn;
}

void SignInBook::set(const MailboxKey& mailbox, const AccountSignIn& signIn)
{
    // Starts from the stored entry, so the connection and tokens are kept.
    Entry entry = m_entries.value(mailbox);
    entry.signIn = signIn;
    store(mailbox, entry);
    // The choice made now replaces the one that could not be read.
    dropUnusable(mailbox);
}

MailboxConnection SignInBook::connection(const MailboxKey& mailbox) const
{
    return m_entries.value(mailbox).connection;
}

void SignInBook::setConnection(const MailboxKey& mailbox, const MailboxConnection& connection)
{
    Entry entry = m_entries.value(mailbox);
    entry.connection = connection;
    store(mailbox, entry);
    // As with set(): the choice made now replaces the one that could not be read.
    dropUnusable(mailbox);
}

void SignInBook::rename(const MailboxKey& from, const MailboxKey& to)
{
    // An entry already under the new key is replaced; both keys are marked changed so that a save
    // keeps the move over the file's content.
    if (from == to || !m_entries.contains(from))
        return;
    const Entry entry = m_entries.take(from);
    m_entries.insert(to, entry);
    changed(from);
    changed(to);
}

void SignInBook::remove(const MailboxKey& mailbox)
{
    // Unusable entries for the key are dropped even when it had no readable entry.
    if (m_entries.remove(mailbox) > 0)
        changed(mailbox);
    dropUnusable(mailbox);
}

void SignInBook::dropUnusable(const MailboxKey& mailbox)
{
    const qsizetype dropped =
        m_unusable.removeIf([&](const auto& entry) { return names(entry, mailbox); });
    if (dropped > 0)
        changed(mailbox);
}

void SignInBook::changed(const MailboxKey& mailbox)
{
    m_modified = true;
    m_changed.insert(mailbox);
}

bool SignInBook::hasUnusableEntry(const MailboxKey& mailbox) const
{
    // A readable entry takes over from an unusable one for the same mailbox.
    if (m_entries.contains(mailbox))
        return false;
    return std::any_of(m_unusable.cbegin(), m_unusable.cend(),
                       [&](const auto& entry) { return names(entry, mailbox); });
}

std::optional<OAuthTokens> SignInBook::tokens(const MailboxKey& mailbox) const
{
    const auto found = m_entries.constFind(mailbox);
    return found == m_entries.constEnd() ? std::nullopt : found->tokens;
}

void SignInBook::setTokens(const MailboxKey& mailbox, const OAuthTokens& tokens)
{
    Entry entry = m_entries.value(mailbox);
    entry.tokens = tokens;
    store(mailbox, entry);
}

void SignInBook::forgetTokens(const MailboxKey& mailbox)
{
    Entry entry = m_entries.value(mailbox);
    entry.tokens.reset();
    store(mailbox, entry);
}

QList<MailboxKey> SignInBook::mailboxes() const
{
    return m_entries.keys();
}

void SignInBook::store(const MailboxKey& mailbox, const Entry& entry)
{
    const auto found = m_entries.constFind(mailbox);
    const bool had = found != m_entries.constEnd();
    // An entry with nothing left is removed instead of stored, and an entry equal to the stored
    // one marks nothing changed.
    if (entry.isEmpty()) {
        if (had) {
            m_entries.remove(mailbox);
            changed(mailbox);
        }
        return;
    }
    if (had && *found == entry)
        return;
    m_entries.insert(mailbox, entry);
    changed(mailbox);
}

bool SignInBook::load(const QString& path, QString* error)
{
    SignInFileContent content = readSignInFile(path);
    // The path is taken and the book emptied whatever the read's outcome, so a failed load leaves
    // an empty book bound to that file.
    m_path = path;
    m_entries.clear();
    m_changed.clear();
    m_modified = false;
    m_fileVersion = content.version;
    for (const SignInFileEntry& read : std::as_const(content.entries)) {
        const Entry entry{read.signIn, read.connection, read.tokens};
        if (!entry.isEmpty())
            m_entries.insert({read.server, read.port, read.userName}, entry);
    }
    m_unusable = content.unusable;
    QStringList warnings;
    if (!content.warning.isEmpty())
        warnings.append(content.warning);
    for (const UnusableSignInEntry& entry : std::as_const(m_unusable))
        warnings.append(QStringLiteral("Sign-in file %1: %2; it is left in the file as written, "
                                       "and that account signs in as the users file describes it")
                            .arg(path, entry.reason));
    // Warnings are joined by newlines and can come back along with true, so a caller should show
    // error whether or not the load failed.
    if (!warnings.isEmpty() && error)
        *error = warnings.join(QLatin1Char('\n'));
    using Outcome = SignInFileContent::Outcome;
    return content.outcome == Outcome::Read || content.outcome == Outcome::Missing;
}

bool SignInBook::save(const QString& path, QString* error)
{
    m_path = path;
    if (!holdFile(error))
        return false;
    // The guard releases the hold on every return below, including after a failed write.
    const auto release = qScopeGuard([this] { releaseFile(); });
    // Done while the file is held, so the merge and the write happen under the same lock.
    takeOthersChanges();
    QList<SignInFileEntry> entries;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        entries.append({it.key().server, it.key().port, it.key().userName, it->signIn, it->tokens,
                        it->connection});
    // The same book gives the same bytes.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.server, a.port, a.userName) < std::tie(b.server, b.port, b.userName);
    });
    if (!writeSignInFile(path, entries, error, m_unusable, m_fileVersion))
        return false;
    // State is updated only after a successful write; a failed write keeps the changed keys for
    // the next save.
    m_fileVersion = signInFileVersionFor(entries, m_fileVersion);
    m_modified = false;
    m_changed.clear();
    return true;
}

bool SignInBook::holdFile(QString* error)
{
    // Without a path there is no file to lock: the hold succeeds and counts nothing, so
    // releaseFile does nothing either.
    if (m_path.isEmpty())
        return true;
    if (m_holds > 0) {
        m_holds += 1;
        return true;
    }
    // Events flow while the lock is waited for; a hold asked meanwhile
    // must not wait beside it on a second descriptor.
    if (m_waitingForLock) {
        if (error)
            *error = QStringLiteral("the sign-in file is already being waited for");
        return false;
    }
    m_waitingForLock = true;
    const bool locked = m_lock.lock(m_path + SignInFileLockSuffix, LockWaitMs, error);
    m_waitingForLock = false;
    if (locked)
        m_holds = 1;
    return locked;
}

void SignInBook::releaseFile()
{
    // Unlocks only when the last nested hold is released; a release without a hold is ignored.
    if (m_holds > 0 && --m_holds == 0)
        m_lock.unlock();
}

void SignInBook::takeOthersChanges()
{
    const std::optional<SignInFileData> onFile =
        m_path.isEmpty() ? std::nullopt : peekSignInFile(m_path);
    if (!onFile)
        return;
    QHash<MailboxKey, Entry> merged;
    m_fileVersion = std::max(m_fileVersion, onFile->version);
    // The file's entries start the merge, so keys this book did not change take the file's
    // content, including removals made by another writer.
    for (const SignInFileEntry& read : onFile->entries) {
        const Entry entry{read.signIn, read.connection, read.tokens};
        if (!entry.isEmpty())
            merged.insert({read.server, read.port, read.userName}, entry);
    }
    // What changed here stays as it is here.
    for (const MailboxKey& mailbox : std::as_const(m_changed)) {
        const auto ours = m_entries.constFind(mailbox);
        if (ours != m_entries.constEnd())
            merged.insert(mailbox, *ours);
        else
            merged.remove(mailbox);
    }
    m_entries = std::move(merged);
    m_unusable = onFile->unusable;
    // Unusable entries come from the file, except those naming a key changed here, since this
    // book's choice replaced them.
    m_unusable.removeIf([this](const UnusableSignInEntry& entry) {
        return std::any_of(m_changed.cbegin(), m_changed.cend(),
                           [&](const MailboxKey& mailbox) { return names(entry, mailbox); });
    });
}
