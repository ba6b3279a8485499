/*
 * Keeps each mailbox's sign-in choice and OAuth tokens in a hash keyed by server, port and user
 * name, beside the file entries that could not be used, which are carried unchanged from load to
 * save. Changes to choices and tokens go through store(), which drops an entry holding only the
 * default choice and no tokens, and marks the book modified only when its content really changes.
 * Setting a choice or removing an account also drops the unusable entries that name it. load()
 * replaces everything and reports unusable entries as warnings; save() writes the entries sorted
 * and clears the modified flag only on success.
 */
#include "runs/sign_in_book.h"

#include <algorithm>
#include <tuple>

namespace {

// An unusable entry that names no mailbox (namesMailbox false) never matches, so no key can drop
// it.
bool names(const UnusableSignInEntry& entry, const MailboxKey& mailbox)
{
    return entry.namesMailbox && MailboxKey{entry.server, entry.port, entry.userName} == mailbox;
}

} // namespace

AccountSignIn SignInBook::find(const MailboxKey& mailbox) const
{
    // value() of an unknown key gives a default Entry, so an account the book does not know gets
    // the default sign-in.
    return m_entries.value(mailbox).signIn;
}

void SignInBook::set(const MailboxKey& mailbox, const AccountSignIn& signIn)
{
    Entry entry = m_entries.value(mailbox);
    entry.signIn = signIn;
    store(mailbox, entry);
    // The choice made now replaces the one that could not be read.
    dropUnusable(mailbox);
}

void SignInBook::rename(const MailboxKey& from, const MailboxKey& to)
{
    // No-op when nothing changes or the old key is unknown; an entry already under the new key is
    // overwritten by the insert.
    if (from == to || !m_entries.contains(from))
        return;
    const Entry entry = m_entries.take(from);
    m_entries.insert(to, entry);
    m_modified = true;
}

void SignInBook::remove(const MailboxKey& mailbox)
{
    if (m_entries.remove(mailbox) > 0)
        m_modified = true;
    dropUnusable(mailbox);
}

void SignInBook::dropUnusable(const MailboxKey& mailbox)
{
    // Every unusable entry naming the mailbox goes; the book counts as modified only when at least
    // one did.
    const qsizetype dropped =
        m_unusable.removeIf([&](const auto& entry) { return names(entry, mailbox); });
    if (dropped > 0)
        m_modified = true;
}

bool SignInBook::hasUnusableEntry(const MailboxKey& mailbox) const
{
    // A usable entry wins: a mailbox the book holds reports false even when unusable entries name
    // it too.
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

// Example: choosing the default for an account with no tokens leaves an empty Entry, so its key is
// removed; with tokens kept it stays, holding them.
void SignInBook::store(const MailboxKey& mailbox, const Entry& entry)
{
    const auto found = m_entries.constFind(mailbox);
    const bool had = found != m_entries.constEnd();
    if (entry.isEmpty()) {
        if (had) {
            m_entries.remove(mailbox);
            m_modified = true;
        }
        return;
    }
    // Writing the same content again leaves m_modified as it was.
    if (had && found->signIn == entry.signIn && found->tokens == entry.tokens)
        return;
    m_entries.insert(mailbox, entry);
    m_modified = true;
}

bool SignInBook::load(const QString& path, QString* error)
{
    SignInFileContent content = readSignInFile(path);
    m_entries.clear();
    m_modified = false;
    for (const SignInFileEntry& read : std::as_const(content.entries)) {
        const Entry entry{read.signIn, read.tokens};
        // Entries holding only the default choice and no tokens are not kept, just as store()
        // would drop them.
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
    // The warnings reach the caller even when the result is true.
    if (!warnings.isEmpty() && error)
        *error = warnings.join(QLatin1Char('\n'));
    using Outcome = SignInFileContent::Outcome;
    // A missing file counts as read: the book is then empty.
    return content.outcome == Outcome::Read || content.outcome == Outcome::Missing;
}

bool SignInBook::save(const QString& path, QString* error)
{
    QList<SignInFileEntry> entries;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        entries.append({it.key().server, it.key().port, it.key().userName, it->signIn, it->tokens});
    // The same book gives the same bytes.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.server, a.port, a.userName) < std::tie(b.server, b.port, b.userName);
    });
    if (!writeSignInFile(path, entries, error, m_unusable))
        return false;
    // Cleared only after a successful write, so a failed save keeps the book marked modified.
    m_modified = false;
    return true;
}
