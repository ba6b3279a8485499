/*
 * Turns a server's capability names into the flags a session checks. fromResponse gathers the
 * names from a bracketed response code or from untagged data, and fromNames matches them in any
 * case.
 */
#include "imap/imap_capabilities.h"

ImapCapabilities ImapCapabilities::fromNames(const QList<QByteArray>& names)
{
    ImapCapabilities found;
    found.known = true;
    for (const QByteArray& name : names) {
        const QByteArray upper = name.toUpper();
        if (upper.startsWith("AUTH=")) {
            // "AUTH=xoauth2" is kept as XOAUTH2. An AUTH= entry sets no other flag.
            found.authMechanisms.append(upper.mid(5));
            continue;
        }
        found.startTls |= upper == "STARTTLS";
        found.loginDisabled |= upper == "LOGINDISABLED";
        found.saslInitialResponse |= upper == "SASL-IR";
        found.literalPlus |= upper == "LITERAL+";
        found.idle |= upper == "IDLE";
        found.uidPlus |= upper == "UIDPLUS";
    }
    return found;
}

ImapCapabilities ImapCapabilities::fromResponse(const ImapResponse& response)
{
    if (response.code == "CAPABILITY")
        return fromNames(response.codeArguments.simplified().split(' '));
    QList<QByteArray> names;
    for (const ImapValue& value : response.values) {
        // Numbers are kept as their text, since a name made of digits alone parses as a Number
        // value.
        if (value.kind == ImapValue::Kind::Atom || value.kind == ImapValue::Kind::Number)
            names.append(value.text);
    }
    return fromNames(names);
}
