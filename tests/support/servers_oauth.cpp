#include "support/servers_oauth.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

namespace {

// A complete response whose Content-Length matches the body; "Connection: close" fits serve, which
// answers one request per connection and then closes it.
QByteArray httpReply(const QByteArray& status, const QByteArray& headers, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

QByteArray jsonReply(const QByteArray& status, const QJsonObject& object)
{
    return httpReply(status, "Content-Type: application/json\r\nCache-Control: no-store\r\n",
                     QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// FullyDecoded returns percent escapes as the characters they stand for.
QString formValue(const QUrlQuery& form, const char* name)
{
    return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
}

// Form bodies encode a space as "+"; QUrlQuery alone would keep it.
QUrlQuery formOf(const QByteArray& body)
{
    // E.g. "scope=a+b" becomes "scope=a%20b", which decodes to "a b"; a literal plus arrives as
    // %2B and is unaffected, since the replacement runs before decoding.
    QByteArray text = body;
    text.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(text));
}

bool isLoopbackRedirect(const QUrl& uri)
{
    return uri.scheme() == QLatin1String("http") && uri.host() == QLatin1String("127.0.0.1") &&
           uri.port() > 0;
}

} // namespace

OAuthServer::OAuthServer(QString clientId) : m_clientId(std::move(clientId))
{
    // The per-socket handlers use the socket as their context, so they end with it; on disconnect
    // the partial buffer is dropped and the socket is deleted later, because it is still inside
    // its own signal.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool OAuthServer::listen()
{
    // Takes any free loopback port; url() and nextToken() both read the port chosen here.
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl OAuthServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

OAuthClient OAuthServer::client(const QString& scope) const
{
    return {QString(), m_clientId, url(QStringLiteral("/authorize")), url(QStringLiteral("/token")),
            scope};
}

// Makes introspect report the token as active for owner, with no sign-in flow needed.
void OAuthServer::addAccessToken(const QByteArray& token, const QByteArray& owner)
{
    m_liveTokens.insert(token, owner);
}

// A refresh token the server will accept, with no sign-in flow needed.
QString OAuthServer::addRefreshToken()
{
    QString token = QString::fromLatin1(nextToken("refresh"));
    m_refreshTokens.insert(token);
    return token;
}

// Runs at every readyRead. It returns without answering until the blank line after the headers and
// Content-Length body bytes have arrived; e.g. headers ending at offset 120 with length 30 need
// 154 bytes.
void OAuthServer::serve(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    // The request target holds only the path and query; the prefix lets QUrl parse it.
    request.target =
        QUrl(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(requestLine.value(1)));
    request.body = buffer.mid(headerEnd + 4, length);
    // Only one request is read per connection, so the buffer is dropped once that request is
    // parsed.
    m_buffers.remove(socket);

    const QString path = request.target.path();
    // Counts every path, unknown ones included.
    ++m_requests[path];
    QByteArray reply;
    if (path == QLatin1String("/authorize") && request.method == "GET")
        reply = authorize(request.target);
    else if (path == QLatin1String("/token") && request.method == "POST")
        reply = token(request.body);
    else if (path == QLatin1String("/introspect") && request.method == "POST")
        reply = introspect(request.body);
    else
        reply = httpReply("404 Not Found", "", "");
    socket->write(reply);
    // disconnectFromHost closes only after the pending reply bytes are written.
    socket->disconnectFromHost();
}

QByteArray OAuthServer::authorize(const QUrl& target)
{
    const QUrlQuery query(target);
    const auto value = [&](const char* name) { return formValue(query, name); };
    const QUrl redirect(value("redirect_uri"));
    QString why;
    // Checks run in order, and the first failure is the one reported.
    if (value("response_type") != QLatin1String("code"))
        why = QStringLiteral("response_type is not code");
    else if (value("client_id") != m_clientId)
        why = QStringLiteral("unknown client_id");
    else if (!isLoopbackRedirect(redirect))
        why = QStringLiteral("redirect_uri is not a loopback address");
    else if (value("code_challenge_method") != QLatin1String("S256"))
        why = QStringLiteral("code_challenge_method is not S256");
    else if (value("code_challenge").size() != 43)
        why = QStringLiteral("code_challenge is not a SHA-256 in base64url");
    else if (value("state").isEmpty())
        why = QStringLiteral("no state");
    if (!why.isEmpty()) {
        m_lastRefusal = why;
        return httpReply("400 Bad Request", "Content-Type: text/plain\r\n", why.toUtf8());
    }
    const QString code = QString::fromLatin1(nextToken("code"));
    // The challenge and redirect are kept with the code so that token() can check them against
    // what is sent later.
    m_codes.insert(code, {value("code_challenge"), redirect.toString()});
    QUrl back = redirect;
    QUrlQuery answer;
    answer.addQueryItem(QStringLiteral("code"), code);
    // stateOverride lets a test send back a state different from the one the client sent.
    answer.addQueryItem(QStringLiteral("state"), m_options.stateOverride.isEmpty()
                                                     ? value("state")
                                                     : m_options.stateOverride);
    back.setQuery(answer);
    return httpReply("302 Found", "Location: " + back.toEncoded() + "\r\n", "");
}

QByteArray OAuthServer::token(const QByteArray& body)
{
    const QUrlQuery form = formOf(body);
    const QString grantType = formValue(form, "grant_type");
    // The client is checked before the grant type, so an unknown client_id is refused whatever it
    // asks for.
    if (formValue(form, "client_id") != m_clientId)
        return refuse(QStringLiteral("invalid_client"), QStringLiteral("unknown client_id"));
    if (grantType == QLatin1String("refresh_token"))
        return refresh(formValue(form, "refresh_token"), formValue(form, "scope"));
    if (grantType != QLatin1String("authorization_code"))
        return refuse(QStringLiteral("unsupported_grant_type"), grantType);
    // A code is good for one try, right or wrong.
    const QString code = formValue(form, "code");
    if (!m_codes.contains(code))
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("unknown code"));
    // take() removes the code before the remaining checks, so any retry with it, even after a
    // failed first try, gets "unknown code".
    const Grant asked = m_codes.take(code);
    if (m_options.refusesCodes)
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("the code was revoked"));
    if (formValue(form, "redirect_uri") != asked.redirectUri)
        return refuse(QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri differs"));
    const QByteArray verifier = formValue(form, "code_verifier").toLatin1();
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // A verifier shorter than 43 characters is refused even when its hash matches.
    if (verifier.size() < 43 || QString::fromLatin1(challenge) != asked.challenge)
        return refuse(QStringLiteral("invalid_grant"),
                      QStringLiteral("code_verifier does not match the code_challenge"));
    const QString refreshToken = QString::fromLatin1(nextToken("refresh"));
    m_refreshTokens.insert(refreshToken);
    return issueTokens(refreshToken);
}

QByteArray OAuthServer::refresh(const QString& refreshToken, const QString& scope)
{
    // Recorded before any check, so a test also sees the scope of a refused refresh.
    m_lastRefreshScope = scope;
    if (m_options.refusesRefresh || !m_refreshTokens.contains(refreshToken))
        return refuse(QStringLiteral("invalid_grant"),
                      QStringLiteral("the refresh token is expired or revoked"));
    // Without rotation the answer has no refresh_token, and the old one stays valid.
    if (!m_options.rotates)
        return issueTokens(QString());
    // With rotation the used token stops working, and only the newly issued one is accepted.
    m_refreshTokens.remove(refreshToken);
    const QString next = QString::fromLatin1(nextToken("refresh"));
    m_refreshTokens.insert(next);
    return issueTokens(next);
}

QByteArray OAuthServer::issueTokens(const QString& refreshToken)
{
    // accessPadding appends that many 'x's; e.g. 20000 gives a token longer than 20,000
    // characters.
    const QByteArray access = nextToken("access") + QByteArray(m_options.accessPadding, 'x');
    m_liveTokens.insert(access, m_options.owner);
    QJsonObject answer{{"access_token", QString::fromLatin1(access)},
                       {"token_type", m_options.tokenType}};
    // A "padding" field used only to inflate the body, e.g. to 8 MiB.
    if (m_options.padding > 0)
        answer.insert(QStringLiteral("padding"), QString(m_options.padding, u'p'));
    // expires_in is sent only for a positive lifetime; otherwise the answer has none.
    if (m_options.lifetime > 0)
        answer.insert(QStringLiteral("expires_in"), m_options.lifetime);
    if (!refreshToken.isEmpty())
        answer.insert(QStringLiteral("refresh_token"), refreshToken);
    return jsonReply("200 OK", answer);
}

QByteArray OAuthServer::introspect(const QByteArray& body)
{
    // An unknown or empty token gets "active": false with a 200 status, not an error status.
    const QByteArray token = formValue(formOf(body), "token").toUtf8();
    const auto owner = m_liveTokens.constFind(token);
    if (owner == m_liveTokens.constEnd())
        return jsonReply("200 OK", {{"active", false}});
    return jsonReply("200 OK", {{"active", true}, {"username", QString::fromUtf8(*owner)}});
}

QByteArray OAuthServer::refuse(const QString& error, const QString& why)
{
    // The reason is also kept in m_lastRefusal for the test to read.
    m_lastRefusal = why;
    return jsonReply("400 Bad Request", {{"error", error}, {"error_description", why}});
}

namespace {

enum class HostileAnswer { Huge, OtherTokenType, LongToken };

} // namespace

void OAuthServer::addHostileAnswerRows()
{
    // Data columns for a QTest data-driven test: each row picks one hostile answer plus the text
    // expected in the resulting error.
    QTest::addColumn<int>("hostileAnswer");
    QTest::addColumn<QString>("error");
    QTest::newRow("an answer of 8 MiB") << int(HostileAnswer::Huge) << "larger than 64 KiB";
    QTest::newRow("a token of another type")
        << int(HostileAnswer::OtherTokenType) << "of type \"mac\", not a Bearer token";
    QTest::newRow("an access token of 20,000 characters")
        << int(HostileAnswer::LongToken) << "more than the 16384 allowed";
}

void OAuthServer::answerAsTheRowSays()
{
    // QFETCH needs the hostileAnswer column from addHostileAnswerRows; the option set here shapes
    // every later token answer.
    QFETCH(int, hostileAnswer);
    switch (HostileAnswer(hostileAnswer)) {
    case HostileAnswer::Huge:
        // 8 << 20 is 8,388,608 characters of padding.
        m_options.padding = qint64(8) << 20;
        break;
    case HostileAnswer::OtherTokenType:
        m_options.tokenType = QStringLiteral("mac");
        break;
    case HostileAnswer::LongToken:
        m_options.accessPadding = 20000;
        break;
    }
}

QByteArray OAuthServer::nextToken(const char* prefix)
{
    // E.g. the third token issued on port 40000 with prefix "access" is "access-3-40000"; the port
    // keeps tokens from separate servers distinct.
    return QByteArray(prefix) + '-' + QByteArray::number(++m_issued) + '-' +
           QByteArray::number(m_server.serverPort());
}

namespace {

// The page's forward as a browser reads its refresh; "nobody" tries to
// read the page only where the test may become that user.
const char* const TestBrowserScript = R"sh(#!/bin/sh
page=$1
case "$page" in file://*) page=${page#file://} ;; esac
pageMode=$(stat -c %a "$page" 2>/dev/null)
folderMode=$(stat -c %a "$(dirname "$page")" 2>/dev/null)
others=untested
if [ "$(id -u)" = 0 ] && [ -f "$page" ] && command -v setpriv >/dev/null; then
    if setpriv --reuid=65534 --regid=65534 --clear-groups cat "$page" >/dev/null 2>&1; then
        others=allowed
    else
        others=denied
    fi
fi
forward=$(sed -n 's/.*http-equiv="refresh" content="0; url=\([^"]*\)".*/\1/p' "$page" 2>/dev/null |
    sed 's/&quot;/"/g; s/&lt;/</g; s/&gt;/>/g; s/&#39;/'"'"'/g; s/&amp;/\&/g')
printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$#" "$*" "$page" "$pageMode" "$folderMode" \
    "$others" "$forward" >> '@LOG@'
)sh";

} // namespace

bool writeTestBrowser(const QString& path, const QString& log, TestBrowserAction action)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty() || log.contains(QLatin1Char('\'')) || curl.contains(QLatin1Char('\'')))
        return false;
    QByteArray script = QByteArray(TestBrowserScript).replace("@LOG@", QFile::encodeName(log));
    // Follow hands the page's refresh target to curl, following redirects; any other action exits
    // with 1, like a browser that fails to start.
    script += action == TestBrowserAction::Follow
                  ? "exec '" + QFile::encodeName(curl) +
                        "' --silent --location --max-time 20 --output /dev/null \"$forward\"\n"
                  : QByteArray("exit 1\n");
    QFile file(path);
    // The owner alone may run the script.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(script) == script.size() && file.flush() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One BrowserVisit per line with exactly seven tab-separated fields: argument count, arguments,
// page path, page mode, folder mode, access check result, forward URL. The empty text after the
// final newline is skipped, and a missing log gives an empty list.
QList<BrowserVisit> browserVisits(const QString& log)
{
    QFile file(log);
    QList<BrowserVisit> visits;
    if (!file.open(QIODevice::ReadOnly))
        return visits;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() != 7)
            continue;
        visits.append({fields.at(0).toInt(), fields.at(1), fields.at(2), fields.at(3), fields.at(4),
                       fields.at(5), fields.at(6)});
    }
    return visits;
}
