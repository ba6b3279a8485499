#pragma once

// Shared by the Dovecot fixture's source files; not for tests.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace dovecot_detail {

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions);
// Whether Dovecot's helper program `name` (imap, lmtp, ...) is installed:
// each protocol comes in its own package, and a protocol listed without
// its program stops Dovecot at start.
bool serviceInstalled(const QString& name);

} // namespace dovecot_detail
