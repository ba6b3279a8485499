/*
 * Keeps each account's OAuth2 tokens and hands out access tokens. keep writes the tokens to the
 * secret store as compact JSON, or into the sign-in book when there is no store or storing fails,
 * and kept reads them back in that order. accessToken returns a kept token while it is fresh;
 * otherwise it goes through renew, as renewAccessToken always does. renew holds the sign-in file's
 * lock, takes in other processes' changes and refreshes from the newest tokens, and adopt stores
 * the result through keep. bookChanged runs after each change this code makes to the book's
 * tokens.
 */
#include "credentials/oauth_keeper.h"

#include "books/sign_in_book.h"
#include "credentials/secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

namespace {

SecretKey tokensKey(const MailboxKey& mailbox)
{
    return {mailbox.server, mailbox.port, mailbox.userName, SecretKind::OAuthTokens};
}

QString label(const MailboxKey& mailbox)
{
    // The port goes through a separate arg because it is a number; %1 is the user name, %2 the
    // server, %3 the port.
    return QStringLiteral("Quorvamel OAuth2 sign-in for %1@%2:%3")
        .arg(mailbox.userName, mailbox.server)
        .arg(mailbox.port);
}

} // namespace

QString oauthTokensToJson(const OAuthTokens& tokens)
{
    QJsonObject object{{"refresh", tokens.refreshToken}, {"access", tokens.accessToken}};
    // An invalid expiry is left out of the text, so reading it back gives an invalid expiry again,
    // which isFresh takes as unknown.
    if (tokens.accessExpiry.isValid())
        object.insert(QStringLiteral("expiry"),
                      tokens.accessExpiry.toUTC().toString(Qt::ISODateWithMs));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<OAuthTokens> oauthTokensFromJson(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    OAuthTokens tokens{object.value(QStringLiteral("refresh")).toString(),
                       object.value(QStringLiteral("access")).toString(), QDateTime()};
    const QString expiry = object.value(QStringLiteral("expiry")).toString();
    if (!expiry.isEmpty()) {
        // An expiry that is present but does not parse makes the whole text unreadable, not an
        // unknown expiry.
        tokens.accessExpiry = QDateTime::fromString(expiry, Qt::ISODate);
        if (!tokens.accessExpiry.isValid())
            return std::nullopt;
        tokens.accessExpiry = tokens.accessExpiry.toUTC();
    }
    // Text holding neither token is not taken as tokens; either one is enough.
    if (tokens.refreshToken.isEmpty() && tokens.accessToken.isEmpty())
        return std::nullopt;
    return tokens;
}

OAuthKeeper::OAuthKeeper(SignInBook& book, SecretStore* store, std::function<void()> bookChanged)
    : m_book(book), m_store(store), m_bookChanged(std::move(bookChanged))
{
}

OAuthKeeper::Place OAuthKeeper::keep(const MailboxKey& mailbox, const OAuthTokens& tokens,
                                     QString* note)
{
    QString error;
    if (m_store &&
        m_store->store(tokensKey(mailbox), label(mailbox), oauthTokensToJson(tokens), &error)) {
        // Older tokens in the file would only mislead a later run.
        if (m_book.tokens(mailbox)) {
            m_book.forgetTokens(mailbox);
            if (m_bookChanged)
                m_bookChanged();
        }
        return Place::SecretStore;
    }
    // The note is written only on this path; when storing succeeded it stays as the caller had it.
    if (note)
        *note = m_store ? error : QStringLiteral("no Secret Service is used");
    m_book.setTokens(mailbox, tokens);
    if (m_bookChanged)
        m_bookChanged();
    return Place::SignInBook;
}

std::optional<OAuthTokens> OAuthKeeper::kept(const MailboxKey& mailbox, QString* note)
{
    if (m_store) {
        const SecretLookup lookup = m_store->lookup(tokensKey(mailbox));
        // A found but unreadable store item falls back to the book's tokens with a note; a store
        // that does not run also falls back.
        if (lookup.found) {
            if (auto tokens = oauthTokensFromJson(lookup.secret))
                return tokens;
            if (note)
                *note = QStringLiteral("the tokens in the Secret Service cannot be read");
        } else if (!lookup.serviceRuns && note) {
            *note = lookup.error;
        }
    }
    return m_book.tokens(mailbox);
}

bool OAuthKeeper::isFresh(const OAuthTokens& tokens) const
{
    if (tokens.accessToken.isEmpty())
        return false;
    // Without an expiry only the server can tell; a refusal then says so.
    return !tokens.accessExpiry.isValid() ||
           QDateTime::currentDateTimeUtc().addSecs(m_marginSeconds) < tokens.accessExpiry;
}

namespace {

AccessTokenResult notSignedIn(const QString& note)
{
    QString error =
        QStringLiteral("this account has not signed in with OAuth2 yet; ") + signInAgainAdvice();
    if (!note.isEmpty())
        error += QStringLiteral(" (") + note + QLatin1Char(')');
    return {false, {}, error};
}

} // namespace

AccessTokenResult OAuthKeeper::accessToken(const MailboxKey& mailbox, const OAuthClient& client)
{
    QString note;
    const std::optional<OAuthTokens> tokens = kept(mailbox, &note);
    if (!tokens)
        return notSignedIn(note);
    if (isFresh(*tokens))
        return {true, tokens->accessToken, {}};
    return renew(mailbox, client, *tokens, Renewal::WhenStale);
}

AccessTokenResult OAuthKeeper::renewAccessToken(const MailboxKey& mailbox,
                                                const OAuthClient& client)
{
    QString note;
    const std::optional<OAuthTokens> tokens = kept(mailbox, &note);
    if (!tokens)
        return notSignedIn(note);
    return renew(mailbox, client, *tokens, Renewal::Refused);
}

// Under the sign-in file's lock and from the newest tokens: another process
// may have renewed them since this one read them, and a provider may take
// each refresh token once only.
AccessTokenResult OAuthKeeper::renew(const MailboxKey& mailbox, const OAuthClient& client,
                                     const OAuthTokens& seen, Renewal why)
{
    // A provider out of reach does not spoil a token that still works.
    const auto stillGood = [&](const OAuthTokens& tokens) {
        // Unlike isFresh this ignores the margin, so a token expiring in 60 s still counts; after
        // a refusal no token counts.
        return why == Renewal::WhenStale && !tokens.accessToken.isEmpty() &&
               QDateTime::currentDateTimeUtc() < tokens.accessExpiry;
    };
    QString lockError;
    // Without the lock no refresh is tried, since another process may be spending the same refresh
    // token at that moment.
    if (!m_book.holdFile(&lockError)) {
        if (stillGood(seen))
            return {true, seen.accessToken, {}};
        return {false,
                {},
                QStringLiteral("the sign-in cannot be renewed now (") + lockError +
                    QLatin1Char(')')};
    }
    const auto release = qScopeGuard([this] { m_book.releaseFile(); });
    // Taking others' changes under the lock lets kept below see tokens another process saved into
    // the book.
    m_book.takeOthersChanges();
    const OAuthTokens newest = kept(mailbox).value_or(seen);
    // A different access token means another process renewed it; after a refusal any different one
    // is taken, otherwise it must also be fresh.
    const bool renewedElsewhere =
        newest.accessToken != seen.accessToken && (why == Renewal::Refused || isFresh(newest));
    if (renewedElsewhere)
        return {true, newest.accessToken, {}};
    const OAuthRefreshResult renewed = refreshOAuthTokens(client, newest, m_refreshTimeoutMs);
    // Only a Failed outcome, such as a timeout, falls back to the old token; a Refused one goes on
    // to adopt and is reported.
    if (renewed.outcome == OAuthRefreshOutcome::Failed && stillGood(newest))
        return {true, newest.accessToken, {}};
    return adopt(mailbox, renewed);
}

AccessTokenResult OAuthKeeper::adopt(const MailboxKey& mailbox, const OAuthRefreshResult& renewed)
{
    if (renewed.outcome != OAuthRefreshOutcome::Refreshed)
        return {false, {}, renewed.error};
    QString keepNote;
    keep(mailbox, renewed.tokens, &keepNote);
    return {true, renewed.tokens.accessToken, {}};
}
