// Watch: the folder EXAMINEd, then IDLE until the run ends it, telling the
// run whenever the server reports more messages than were known.
#include "imap/imap_session.h"

void ImapSession::startIdle()
{
    if (m_watch.endRequested) {
        logout();
        return;
    }
    m_watch.renewing = false;
    send(ImapStep::IdleStarting, "IDLE");
}

void ImapSession::onIdleContinuation()
{
    m_command.step = ImapStep::Idling;
    if (m_watch.endRequested || m_watch.renewing) {
        m_command.step = ImapStep::IdleEnding;
        sendLine("DONE");
    }
}

// EXISTS, RECENT and EXPUNGE, whenever they come: the count the session
// knows follows them, and in a watch a growing folder is new mail.
void ImapSession::onFolderCounts(const ImapResponse& response)
{
    const bool grewBefore = std::exchange(m_watch.existsJustGrew, false);
    if (!response.number)
        return;
    const qint64 number = *response.number;
    const bool idling = watching() && m_command.step != ImapStep::OpenFolder;
    if (response.keyword == "EXISTS") {
        const bool grew = number > m_folder.exists;
        m_folder.exists = number;
        if (grew && idling) {
            m_watch.existsJustGrew = true;
            m_client.newMailReported();
        }
    } else if (response.keyword == "RECENT") {
        // One report for a new message, whether EXISTS, RECENT or both tell of it.
        if (number > m_folder.recent && idling && !grewBefore)
            m_client.newMailReported();
        m_folder.recent = number;
    } else if (response.keyword == "EXPUNGE") {
        m_folder.exists = qMax<qint64>(0, m_folder.exists - 1);
    }
}

void ImapSession::renewWatch()
{
    // Only a settled IDLE is renewed: before it, the answer awaited proves the link as well.
    if (m_ended || m_command.step != ImapStep::Idling)
        return;
    m_watch.renewing = true;
    m_command.step = ImapStep::IdleEnding;
    sendLine("DONE");
}

void ImapSession::endWatch()
{
    if (m_ended)
        return;
    m_watch.endRequested = true;
    if (m_command.step == ImapStep::Idling) {
        m_command.step = ImapStep::IdleEnding;
        sendLine("DONE");
    }
}

void ImapSession::onIdleEnded()
{
    if (m_watch.endRequested)
        logout();
    else
        startIdle();
}
