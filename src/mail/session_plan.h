#pragma once

#include "mail/account_sign_in.h"
#include "mail/mailbox_connection.h"
#include "mail/mailbox_key.h"

#include <QString>
#include <QtGlobal>
#include <limits>

// What the run wants of one visit of a mailbox, fixed when it begins.
struct SessionPlan
{
    enum class Purpose {
        Check,  // every message's header block goes to the run, which lists it
        Delete, // each header block is judged: kept, deleted, or the visit given up
        // No message is read: the session waits on the folder for the server
        // to tell of new mail, and says so through the client, until closed.
        Watch,
    };
    Purpose purpose = Purpose::Check;
    // The run keeps header blocks by unique id: a server that can name its
    // messages is asked for their ids and only unknown messages are fetched.
    bool useHeaderCache = false;
    // How many more messages the run as a whole may list: its rows are
    // bounded, not only each account's.
    qint32 messagesLeftInRun = std::numeric_limits<qint32>::max();
    // The mailbox visited and how it signs in: the password, or the OAuth2
    // access token, fetched by the run just before the visit.
    MailboxKey mailbox;
    // The protocol and the security the mailbox is reached by.
    MailboxConnection connection;
    SignInMethod signInMethod = SignInMethod::Password;
    QString secret;
};
