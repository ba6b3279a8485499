#pragma once

#include <QMetaType>
#include <QString>

// Names one account row: a number no other row of the list uses, and the
// plain password the users file keeps for the account. Other secrets (a
// command's, the Secret Service's, OAuth2 tokens) are fetched when a run
// signs in, and no mail row holds any.
struct AccountKey
{
    int number = 0;
    QString password;

    bool operator==(const AccountKey&) const = default;
};
Q_DECLARE_TYPEINFO(AccountKey, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(AccountKey)
