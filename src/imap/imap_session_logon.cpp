// Log-on: the greeting, the capabilities and the connection's security,
// up to the sign-in and what follows it.
#include "imap/imap_session.h"

void ImapSession::onGreeting(const ImapResponse& response)
{
    const bool greeting = response.kind == ImapResponse::Kind::Untagged &&
                          (response.status == ImapResponse::Status::Ok ||
                           response.status == ImapResponse::Status::Preauth ||
                           response.status == ImapResponse::Status::Bye);
    if (!greeting) {
        end(SessionEnd::BrokenReply);
        return;
    }
    if (response.status == ImapResponse::Status::Bye) {
        onBye(response);
        return;
    }
    m_transport.enableWatchdog();
    note(SessionNote::ServerReply, response.line);
    m_command.step = ImapStep::Capability; // between commands: nothing is awaited yet
    m_signedIn = response.status == ImapResponse::Status::Preauth;
    if (response.code == "CAPABILITY")
        m_capabilities = ImapCapabilities::fromResponse(response);
    if (!m_capabilities.known) {
        askCapabilities();
        return;
    }
    m_signedIn ? afterSignIn() : onCapabilitiesKnown();
}

void ImapSession::askCapabilities()
{
    m_capabilities = {};
    send(ImapStep::Capability, "CAPABILITY");
}

// The connection's security first: nothing of the sign-in goes out before it.
void ImapSession::onCapabilitiesKnown()
{
    const TransportSecurity security = m_plan.connection.security;
    if (m_transport.connectionEncrypted() || security == TransportSecurity::None) {
        signIn();
        return;
    }
    if (m_capabilities.startTls) {
        send(ImapStep::StartTls, "STARTTLS");
        return;
    }
    if (security == TransportSecurity::StartTls) {
        note(SessionNote::StartTlsNotOffered);
        end(SessionEnd::TlsRefused);
        return;
    }
    signIn();
}

void ImapSession::onStartTlsAccepted()
{
    // Bytes behind the OK came before TLS and could be anyone's.
    if (m_reader.hasPending()) {
        end(SessionEnd::BrokenReply);
        return;
    }
    m_command.step = ImapStep::StartingTls;
    m_transport.startTls();
}

void ImapSession::tlsStarted()
{
    if (m_ended || m_command.step != ImapStep::StartingTls)
        return;
    // What the server said before TLS may have been tampered with: ask again.
    askCapabilities();
}

void ImapSession::signIn()
{
    if (m_plan.signInMethod == SignInMethod::Password)
        loginWithPassword();
    else
        authenticate();
}

void ImapSession::onSignedIn(const ImapResponse& response)
{
    if (m_auth.abandoning) {
        end(SessionEnd::SignInAbandoned); // even OK: the sign-in was given up
        return;
    }
    if (m_plan.signInMethod == SignInMethod::Scram && !m_auth.scram.isServerVerified()) {
        refuseSignIn({SessionNote::ScramUnverified, serverText(response.line)});
        return;
    }
    note(SessionNote::ServerReply, response.line);
    m_signedIn = true;
    // The capabilities may change with the sign-in; a server that did not
    // list them in its answer is asked.
    if (response.code == "CAPABILITY")
        afterSignIn();
    else
        askCapabilities();
}

void ImapSession::afterSignIn()
{
    // A pre-authenticated plain connection asked to be secured is not used:
    // STARTTLS is no longer possible once signed in.
    const bool mustBeSecure = m_plan.connection.security == TransportSecurity::StartTls ||
                              m_plan.connection.security == TransportSecurity::ImplicitTls;
    if (mustBeSecure && !m_transport.connectionEncrypted()) {
        note(SessionNote::StartTlsNotOffered);
        end(SessionEnd::TlsRefused);
        return;
    }
    if (watching() && !m_capabilities.idle) {
        note(SessionNote::IdleNotOffered);
        end(SessionEnd::WatchUnavailable);
        return;
    }
    openFolder();
}
