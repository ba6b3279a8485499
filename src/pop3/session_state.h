#pragma once

// Where the one POP3 session in progress stands.
enum class SessionState {
    AwaitGreeting,
    SentUser,
    SentPass,
    SentStat,
    FetchingHeader,
    SentQuit,
    SentDele,
    DeleteAborted,
    SentApop,
    SentCapa,    // CAPA sent after the greeting, or again after STLS
    SentStls,    // STLS sent
    StartingTls, // STLS accepted; the TLS handshake is under way
    SentUtf8,    // UTF8 sent
    SentUidl,    // UIDL sent; its status line is awaited
    ReadingUidl, // the lines of the UIDL listing
    SentAuth,    // AUTH sent; its SASL exchange runs until "+OK" or "-ERR"
};
