#pragma once

#include "mail/mailbox_key.h"

#include <QString>
#include <optional>

// One visit of one mailbox, made and owned by the run that visits it.
struct MailboxVisit
{
    QString displayName;
    MailboxKey mailbox;
    // The port as the account's row writes it: the visit's rows carry it.
    QString portText;
    // The users file's password of the account reading the mailbox now;
    // none when no account on the list does.
    std::optional<QString> usersFilePassword;
};
