#pragma once

#include <QByteArray>
#include <QString>

// A folder name as IMAP4rev1 servers name folders: printable ASCII as it
// is ("&" as "&-"), every other run of characters as "&", their UTF-16 in
// base64 with "," for "/" and no padding, then "-". "Entwürfe" -> "Entw&APw-rfe".
QByteArray modifiedUtf7(const QString& name);
