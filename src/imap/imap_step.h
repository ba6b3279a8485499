#pragma once

// Where the one IMAP session in progress stands: the command whose tagged
// reply it waits for.
enum class ImapStep {
    AwaitGreeting,
    Capability,    // CAPABILITY, before the sign-in or after it
    StartTls,      // STARTTLS sent
    StartingTls,   // STARTTLS accepted; the TLS handshake is under way
    Login,         // LOGIN, its literals waiting for "+" where there are any
    Authenticate,  // AUTHENTICATE; its SASL exchange runs until the tagged reply
    OpenFolder,    // EXAMINE (check, watch) or SELECT (delete)
    FetchUids,     // the UIDs of the folder's messages, for the header cache
    FetchHeaders,  // the header blocks
    Store,         // UID STORE +FLAGS.SILENT (\Deleted)
    Expunge,       // UID EXPUNGE of the marked UIDs, or EXPUNGE once only they are \Deleted
    SearchDeleted, // UID SEARCH DELETED: is any other message flagged for deletion?
    IdleStarting,  // IDLE sent; its "+" is awaited
    Idling,        // the server tells of changes until DONE
    IdleEnding,    // DONE sent; the IDLE's tagged reply is awaited
    Logout,
};
