#pragma once

#include "model/account_key.h"
#include "model/mail_item.h"

#include <QAbstractItemModel>
#include <QString>
#include <optional>

// Account keys in test tables are written "K<number>P<password>", so a
// table of rows reads at a glance: "K2Ppw" is key 2 with the password "pw".
// A mail row is "<letter><number>", its letter showing its mark: K none,
// D deleted, X account emptied.

inline AccountKey keyFromText(const QString& text)
{
    const qsizetype p = text.indexOf(QLatin1Char('P'));
    return {text.mid(1, p - 1).toInt(), text.mid(p + 1)};
}

inline QString keyText(const AccountKey& key, QChar letter = QLatin1Char('K'))
{
    return letter + QString::number(key.number) + QLatin1Char('P') + key.password;
}

// Empty for "(no mail)" rows, which carry no key.
inline QString keyText(const MailItem& row)
{
    if (row.isNoMailRow())
        return QString();
    const QString number = QString::number(row.number);
    switch (row.mark) {
    case RowMark::Deleted:
        return QLatin1Char('D') + number;
    case RowMark::AccountEmptied:
        return QLatin1Char('X') + number;
    case RowMark::None:
        break;
    }
    return QLatin1Char('K') + number;
}

// True when any cell of the model holds text with the secret in it, in any
// role the model answers.
inline bool modelHolds(const QAbstractItemModel& model, const QString& secret)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex cell = model.index(row, column);
            for (int role = 0; role <= Qt::UserRole + 16; ++role) {
                if (cell.data(role).toString().contains(secret))
                    return true;
            }
        }
    }
    return false;
}

// A check box as tables of rows show it: "1" ticked, "0" not, "-1" no such row.
inline QString checkedText(std::optional<bool> checked)
{
    return checked ? QString::number(*checked ? 1 : 0) : QStringLiteral("-1");
}
