// Sign-in: LOGIN with the password, or AUTHENTICATE with SCRAM-SHA-256,
// OAUTHBEARER or XOAUTH2. Only over an encrypted connection, and never a
// fall-back from AUTHENTICATE to LOGIN: any doubt ends the session with
// the reason logged before a secret is sent.
#include "imap/imap_command.h"
#include "imap/imap_session.h"
#include "mail/sasl_auth.h"

#include <utility>

namespace {

// The port as OAUTHBEARER names it; 0 where it is none.
quint16 portNumber(qint32 port)
{
    return port >= 0 && port <= 65535 ? quint16(port) : 0;
}

} // namespace

void ImapSession::refuseSignIn(const SessionReport& report)
{
    m_transport.report(report);
    end(SessionEnd::SignInAbandoned);
}

void ImapSession::loginWithPassword()
{
    if (!m_transport.connectionEncrypted()) {
        refuseSignIn({SessionNote::LoginNeedsTls, {}});
        return;
    }
    if (m_capabilities.loginDisabled) {
        refuseSignIn({SessionNote::LoginDisabled, {}});
        return;
    }
    if (breaksCommandLine(m_plan.mailbox.userName) || breaksCommandLine(m_plan.secret)) {
        refuseSignIn({SessionNote::SecretUnsendable, {}});
        return;
    }
    send(ImapStep::Login, "LOGIN", {m_plan.mailbox.userName, m_plan.secret});
}

void ImapSession::authenticate()
{
    m_auth.afterContinuation.reset();
    m_auth.abandoning = false;
    // Over a plain connection nothing of the exchange is sent, not even a
    // mechanism's name.
    if (!m_transport.connectionEncrypted()) {
        refuseSignIn({SessionNote::AuthNeedsTls, {}});
        return;
    }
    QByteArray mechanism;
    QByteArray response;
    if (!openAuthExchange(&mechanism, &response))
        return;
    if (m_capabilities.saslInitialResponse) {
        // An empty initial response is sent as "=".
        send(ImapStep::Authenticate,
             "AUTHENTICATE " + mechanism + ' ' + (response.isEmpty() ? "=" : response));
        return;
    }
    m_auth.afterContinuation = response;
    send(ImapStep::Authenticate, "AUTHENTICATE " + mechanism);
}

// The mechanism and its initial response; false when the session ended.
bool ImapSession::openAuthExchange(QByteArray* mechanism, QByteArray* response)
{
    const QList<QByteArray>& offered = m_capabilities.authMechanisms;
    const QString offeredText = saslPrintable(offered.join(' '), 200);
    if (m_plan.signInMethod == SignInMethod::Scram) {
        *mechanism = ScramClient::mechanism();
        if (!offered.contains(*mechanism)) {
            refuseSignIn(
                {SessionNote::AuthNotOffered, offeredText, 0, QString::fromLatin1(*mechanism)});
            return false;
        }
        const SaslStep first = m_auth.scram.start(m_plan.mailbox.userName, m_plan.secret);
        if (first.verdict != SaslVerdict::Continue) {
            refuseSignIn({SessionNote::AuthFailed, {}, 0, first.reason});
            return false;
        }
        *response = first.line;
        return true;
    }
    // OAUTHBEARER is the standard one; XOAUTH2 for servers that know only it.
    if (offered.contains(oauthMechanismName(OAuthMechanism::OAuthBearer))) {
        m_auth.oauth = OAuthMechanism::OAuthBearer;
    } else if (offered.contains(oauthMechanismName(OAuthMechanism::XOAuth2))) {
        m_auth.oauth = OAuthMechanism::XOAuth2;
    } else {
        refuseSignIn({SessionNote::AuthNotOffered, offeredText, 0,
                      QStringLiteral("OAUTHBEARER Or XOAUTH2")});
        return false;
    }
    *mechanism = oauthMechanismName(m_auth.oauth);
    const OAuthInitialResponse initial =
        oauthInitialResponse(m_auth.oauth, m_plan.mailbox.userName, m_plan.secret,
                             m_plan.mailbox.server, portNumber(m_plan.mailbox.port));
    if (!initial.error.isEmpty()) {
        refuseSignIn({SessionNote::AuthFailed, {}, 0, initial.error});
        return false;
    }
    *response = initial.line;
    return true;
}

void ImapSession::onAuthContinuation(const QByteArray& payload)
{
    if (m_auth.abandoning) {
        end(SessionEnd::SignInAbandoned); // the log already says why
        return;
    }
    if (m_auth.afterContinuation) {
        sendLine(*std::exchange(m_auth.afterContinuation, std::nullopt));
        return;
    }
    if (m_plan.signInMethod == SignInMethod::Scram) {
        const SaslStep next = m_auth.scram.step(payload);
        if (next.verdict == SaslVerdict::Failed) {
            abandonAuth(next.reason, saslCancelLine());
            return;
        }
        sendLine(next.line);
        return;
    }
    // A challenge after the token is the server's error report.
    abandonAuth(describeOAuthError(parseOAuthErrorChallenge(payload)),
                oauthErrorAcknowledgement(m_auth.oauth));
}

void ImapSession::abandonAuth(const QString& why, const QByteArray& lastLine)
{
    m_transport.report({SessionNote::AuthFailed, {}, 0, why});
    m_auth.abandoning = true;
    // The server ends the exchange with its tagged NO or BAD to this line.
    sendLine(lastLine);
}

void ImapSession::onAuthRefused(const ImapResponse& response)
{
    // Whether after its error challenge or at once, the token was refused.
    m_auth.tokenRefused = m_plan.signInMethod == SignInMethod::OAuth2;
    if (m_auth.abandoning) {
        end(SessionEnd::SignInAbandoned);
        return;
    }
    note(SessionNote::AuthRefused, response.line);
    end(SessionEnd::ErrorReplyLogged);
}
