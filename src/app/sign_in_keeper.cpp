/*
 * Owns the sign-in book, the Secret Service store and the OAuth token keeper, and lends them to
 * run coordinators through serve. The constructor reads the sign-in file; a file that fails to
 * load yet exists blocks every later save. Each token renewal and each finished OAuth sign-in ends
 * in save.
 */
#include "app/sign_in_keeper.h"

#include "runs/run_coordinator.h"
#include "storage/sign_in_file.h"

#include <QFileInfo>

SignInKeeper::SignInKeeper(RunCoordinator& runs, const QString& dataFolder,
                           const std::function<void(const QString&)>& note)
    : SignInKeeper(dataFolder, note)
{
    m_runs = &runs;
    serve(runs);
}

SignInKeeper::SignInKeeper(const QString& dataFolder,
                           const std::function<void(const QString&)>& note)
    : // A renewed refresh token is saved at once: the old one may be spent.
      m_oauth(m_book, &m_secretService, [this] { save(); }),
      m_path(dataFolder + QLatin1Char('/') + SignInFileName)
{
    QString warning;
    // A failed load with a file present sets m_fileKept so save never overwrites it; a failed load
    // with no file there leaves saving open, so the first save creates the file.
    if (!m_book.load(m_path, &warning))
        m_fileKept = QFileInfo::exists(m_path);
    if (!warning.isEmpty() && note)
        note(warning);
}

SignInKeeper::~SignInKeeper()
{
    if (!m_runs)
        return;
    // Cleared so the coordinator holds no pointer to the book, store or keeper, which are
    // destroyed after this body.
    m_runs->setSignInBook(nullptr);
    m_runs->setSecretStore(nullptr);
    m_runs->setOAuthAccess(nullptr);
}

void SignInKeeper::serve(RunCoordinator& runs)
{
    runs.setSignInBook(&m_book);
    runs.setSecretStore(&m_secretService);
    runs.setOAuthAccess(&m_oauth);
}

bool SignInKeeper::save(QString* error)
{
    if (m_fileKept) {
        if (error)
            *error = QStringLiteral("the sign-in file could not be read and is kept as it is: ") +
                     m_path;
        return false;
    }
    // An unchanged book counts as saved without touching the file.
    return !m_book.isModified() || m_book.save(m_path, error);
}

bool SignInKeeper::keepOAuthSignIn(const MailboxKey& mailbox, const OAuthClient& client,
                                   const OAuthTokens& tokens, QString* error)
{
    m_oauth.keep(mailbox, tokens);
    m_book.set(mailbox, signedInWithOAuth(m_book.find(mailbox), client));
    return save(error);
}
