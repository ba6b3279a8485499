#pragma once

#include <QHash>
#include <QString>
#include <optional>

// One mailbox on one server: what the header cache and the sign-in
// choices know an account by, so a new display name changes neither.
struct MailboxKey
{
    QString server;
    qint32 port = 0;
    QString userName;

    bool operator==(const MailboxKey&) const = default;
};

// The one reading of a port written as text (an account's row, the
// editor, the command line, a file): decimal, blanks around it allowed;
// none when it is no 32-bit number. Callers bound its range as they need.
inline std::optional<qint32> portFromText(const QString& text)
{
    bool ok = false;
    const qint32 port = text.toInt(&ok);
    return ok ? std::optional<qint32>(port) : std::nullopt;
}

inline size_t qHash(const MailboxKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.server, key.port, key.userName);
}
