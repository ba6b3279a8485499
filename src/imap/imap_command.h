#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// How a literal announces itself: "{n}" waits for the server's "+" before
// its bytes go; "{n+}" (LITERAL+) sends them at once.
enum class LiteralMode { Synchronizing, NonSynchronizing };

// The lines of one command, "tag verb arguments...": each argument travels
// as a quoted string ("\" and '"' escaped) when its bytes are 7-bit, else as
// a literal of its UTF-8 bytes. Every line but the last ends with a literal's
// announcement; CR LF is added when each is sent.
QList<QByteArray> imapCommandLines(const QByteArray& tagAndVerb, const QList<QString>& arguments,
                                   LiteralMode mode);

// A quoted string: '"' and '\' escaped. The bytes must hold no CR, LF or NUL.
QByteArray imapQuoted(const QByteArray& bytes);

// True when the text cannot travel in a command at all: a CR, LF or NUL
// would end the line (or the string) where the server reads it.
bool breaksCommandLine(const QString& text);

// A set of UIDs as ranges: 3,4,5,9 -> "3:5,9". Sorted or not, repeats dropped.
QByteArray uidSetText(QList<quint32> uids);
