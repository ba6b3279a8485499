#pragma once

#include <QMetaType>
#include <QString>

// Names one row of a list: a number no other row of the list uses, and the
// plain password. An account row holds its users-file password; a mail row
// holds the secret its account signed in with (the password, or an OAuth2
// access token) for a delete made later.
struct AccountKey
{
    int number = 0;
    QString password;

    bool operator==(const AccountKey&) const = default;
};
Q_DECLARE_TYPEINFO(AccountKey, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(AccountKey)
