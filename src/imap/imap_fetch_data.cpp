/*
 * Picks the UID and the header block out of one untagged FETCH response. readFetchData checks the
 * response's shape, then walks the list's name and value pairs.
 */
#include "imap/imap_fetch_data.h"

#include <limits>

namespace {

std::optional<quint32> uidOf(const ImapValue& value)
{
    // Zero, and values beyond 32 bits, are not UIDs and leave uid unset.
    if (value.kind != ImapValue::Kind::Number || value.number == 0 ||
        value.number > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value.number);
}

} // namespace

std::optional<ImapFetchData> readFetchData(const ImapResponse& response)
{
    if (response.kind != ImapResponse::Kind::Untagged || response.keyword != "FETCH" ||
        !response.number || response.values.size() != 1 ||
        response.values.first().kind != ImapValue::Kind::List)
        return std::nullopt;
    ImapFetchData data;
    data.sequence = *response.number;
    const QList<ImapValue>& items = response.values.first().items;
    // Name and value alternate: UID 7 RFC822.SIZE 120 BODY[HEADER] {n}...
    for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
        // Names compare in capitals. Other items such as RFC822.SIZE are passed over, and a last
        // name without a value is ignored.
        const QByteArray name = items[i].text.toUpper();
        const ImapValue& value = items[i + 1];
        if (name == "UID")
            data.uid = uidOf(value);
        else if (name == "BODY[HEADER]" && value.kind == ImapValue::Kind::String)
            data.header = value.text;
    }
    return data;
}
