#pragma once

#include "books/sign_in_book.h"
#include "credentials/oauth_keeper.h"
#include "credentials/secret_service.h"

#include <QString>
#include <functional>

class RunCoordinator;

// The accounts' sign-in choices behind a run coordinator: the sign-in file
// of the data folder read now, and the desktop's Secret Service. A file that
// cannot be used is put aside and told through note; the accounts then sign
// in as the users file describes them. The account editor changes book()
// and calls save().
class SignInKeeper
{
public:
    SignInKeeper(RunCoordinator& runs, const QString& dataFolder,
                 const std::function<void(const QString&)>& note);
    // For several runs at once, each handed to serve(): one book, one store
    // and one token keeper for all, so a renewal one run saves is the one
    // the next run reads. The runs must end before the keeper.
    SignInKeeper(const QString& dataFolder, const std::function<void(const QString&)>& note);
    ~SignInKeeper();
    SignInKeeper(const SignInKeeper&) = delete;
    SignInKeeper& operator=(const SignInKeeper&) = delete;

    // The run takes its sign-in choices, secrets and tokens from here.
    void serve(RunCoordinator& runs);
    SignInBook& book() { return m_book; }
    SecretStore& secretStore() { return m_secretService; }
    const QString& path() const { return m_path; }
    // Writes the file when the book changed since it was read or written.
    // Refused while a file that could not be read nor put aside stands at
    // the path: it is not overwritten.
    bool save(QString* error = nullptr);
    // Keeps the tokens of a finished OAuth2 sign-in (Secret Service, else
    // the book), sets the account to OAuth2 with that client and saves.
    bool keepOAuthSignIn(const MailboxKey& mailbox, const OAuthClient& client,
                         const OAuthTokens& tokens, QString* error = nullptr);

private:
    RunCoordinator* m_runs = nullptr; // the one run of the first constructor
    SignInBook m_book;
    SecretServiceStore m_secretService;
    OAuthKeeper m_oauth; // after the book and the store it keeps tokens in
    QString m_path;
    bool m_fileKept = false; // the file at the path could not be read, and stays
};
