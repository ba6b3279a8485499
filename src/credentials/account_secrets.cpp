/*
 * Turns an account's sign-in choice into the secret for its session. signInOf reads the choice
 * from the book, or the default when no book is set. fetch then sends the program's own OAuth2
 * access accounts to the OAuth2 access for a token; for the others the secret origin picks the
 * users file password, a command's output or a secret store lookup. Every outcome is built by
 * found or failed, which carry the sign-in method, so the caller knows whether the secret is a
 * password or an access token.
 */
#include "credentials/account_secrets.h"

#include "books/sign_in_book.h"
#include "credentials/oauth_access.h"
#include "credentials/secret_command.h"
#include "credentials/secret_store.h"
#include "credentials/secret_texts.h"

namespace {

// An OAuth2 account that names no command signs in with the program's own
// OAuth2 access.
bool usesOAuthAccess(const AccountSignIn& signIn)
{
    // An OAuth2 account whose origin is the users file or the secret store still counts here; only
    // a command hands out the token itself.
    return signIn.method == SignInMethod::OAuth2 && signIn.secretOrigin != SecretOrigin::Command;
}

AccountSecret failed(const AccountSignIn& signIn, const QString& why)
{
    return {false, signIn.method, {}, why};
}

AccountSecret found(const AccountSignIn& signIn, const QString& secret)
{
    return {true, signIn.method, secret, {}};
}

} // namespace

AccountSignIn AccountSecrets::signInOf(const MailboxKey& mailbox) const
{
    return m_book ? m_book->find(mailbox) : AccountSignIn{};
}

bool AccountSecrets::takesUsersFilePassword(const MailboxKey& mailbox) const
{
    const AccountSignIn signIn = signInOf(mailbox);
    // An account named only by an unusable entry is left out, so its users file password is not
    // taken for it.
    return signIn.secretOrigin == SecretOrigin::UsersFile && !usesOAuthAccess(signIn) &&
           !hasUnusableEntry(mailbox);
}

bool AccountSecrets::hasUnusableEntry(const MailboxKey& mailbox) const
{
    return m_book && m_book->hasUnusableEntry(mailbox);
}

std::optional<AccountSecret> AccountSecrets::renewRefusedToken(const MailboxKey& mailbox)
{
    const AccountSignIn signIn = signInOf(mailbox);
    // Without the program's own OAuth2 access nothing here can renew the token, so the caller gets
    // no result rather than a failure.
    if (!usesOAuthAccess(signIn) || !m_oauth)
        return std::nullopt;
    const AccessTokenResult token = m_oauth->renewAccessToken(mailbox, signIn.oauth);
    return token.ok ? found(signIn, token.token) : failed(signIn, token.error);
}

AccountSecret AccountSecrets::fetch(const MailboxKey& mailbox,
                                    const std::optional<QString>& usersFilePassword)
{
    const AccountSignIn signIn = signInOf(mailbox);
    if (usesOAuthAccess(signIn)) {
        if (!m_oauth)
            return failed(signIn, SecretText::noOAuthAccess());
        const AccessTokenResult token = m_oauth->accessToken(mailbox, signIn.oauth);
        return token.ok ? found(signIn, token.token) : failed(signIn, token.error);
    }
    switch (signIn.secretOrigin) {
    case SecretOrigin::UsersFile:
        if (!usersFilePassword)
            return failed(signIn, SecretText::accountNotListed());
        // Else as it stands: the check run halts on an empty one before.
        if (usersFilePassword->isEmpty() && hasUnusableEntry(mailbox))
            return failed(signIn, SecretText::unusableSignInEntry());
        return found(signIn, *usersFilePassword);
    case SecretOrigin::Command: {
        // A command whose first item, the program to run, is empty cannot be started.
        if (signIn.secretCommand.isEmpty() || signIn.secretCommand.constFirst().isEmpty())
            return failed(signIn, SecretText::noCommand());
        const SecretCommandResult result = SecretCommand::runAndWait(signIn.secretCommand);
        return result.ok ? found(signIn, result.secret) : failed(signIn, result.error);
    }
    case SecretOrigin::SecretStore: {
        if (!m_store)
            return failed(signIn, SecretText::noSecretStore());
        const SecretLookup lookup =
            m_store->lookup({mailbox.server, mailbox.port, mailbox.userName, SecretKind::Password});
        if (!lookup.serviceRuns)
            return failed(signIn, lookup.error);
        // The service runs but the item is absent: the store's own error is preferred, and the
        // generic not-stored text fills in when it gave none.
        if (!lookup.found)
            return failed(signIn, lookup.error.isEmpty() ? SecretText::notStored() : lookup.error);
        return found(signIn, lookup.secret);
    }
    }
    // Reached only for a secret origin the switch has no case for; the users file password, or an
    // empty one, is then handed out.
    return found(signIn, usersFilePassword.value_or(QString()));
}
