#pragma once

#include "imap/imap_reader.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// What one "* n FETCH (...)" response says of message n.
struct ImapFetchData
{
    quint32 sequence = 0;
    std::optional<quint32> uid;
    std::optional<QByteArray> header; // BODY[HEADER], when it came as a string
};

// The FETCH data of an untagged response; none for any other response.
std::optional<ImapFetchData> readFetchData(const ImapResponse& response);
