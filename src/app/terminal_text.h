#pragma once

#include <QString>

// Text bound for a terminal. Mail headers, server replies and file names
// are not ours: a raw ESC, BEL or C1 byte in them could clear the screen,
// retitle the window or feed input back to the shell, and a bidirectional
// control could show "invoice \u202Efdp.exe" as "invoice exe.pdf". Each
// control character is replaced by a visible mark instead: U+0000..U+001F
// by its control picture (U+2400 + code), DEL by U+2421, U+0080..U+009F by
// U+FFFD, and a bidirectional control (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) by its code, e.g. "<U+202E>".

// One line of text: every control character replaced, line breaks too.
QString terminalSafe(const QString& text);

// One field of a TAB-separated row: TAB, CR and LF become a blank so the
// columns stay intact; every other control character is replaced.
QString terminalSafeField(const QString& text);

// Text of several lines: CR LF and LF become one LF each; every other
// control character, a lone CR too, is replaced.
QString terminalSafeLines(const QString& text);

// JSON text as QJsonDocument writes it (which escapes only U+0000..U+001F):
// DEL, U+0080..U+009F and the bidirectional controls become \u escapes as
// well, so the text a reader gets back is exact and none reaches the
// terminal raw.
QString terminalSafeJson(const QString& json);
