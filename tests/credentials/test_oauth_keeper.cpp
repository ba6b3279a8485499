// The keeper of the OAuth2 tokens: the Secret Service when one runs, else
// the sign-in book; an access token that expires soon is renewed at the
// local authorization server and the renewed tokens are kept where the old
// ones were.
#include "books/sign_in_book.h"
#include "credentials/oauth_keeper.h"
#include "credentials/secret_store.h"
#include "storage/file_lock.h"
#include "storage/sign_in_file.h"
#include "support/servers_oauth.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The Secret Service as far as the keeper sees it.
class MemoryStore : public SecretStore
{
public:
    // When false, lookup and store answer as if no Secret Service were reachable; remove does not
    // look at it.
    bool runs = true;
    QHash<QString, QString> secrets; // "server|port|user|kind" -> secret

    // Answers {service runs, found, secret, error}; a running store with no entry gives found
    // false and an empty secret.
    SecretLookup lookup(const SecretKey& key) override
    {
        if (!runs)
            return {false, false, {}, QStringLiteral("no Secret Service answered")};
        const auto found = secrets.constFind(name(key));
        return {true,
                found != secrets.constEnd(),
                found == secrets.constEnd() ? QString() : *found,
                {}};
    }
    // The label argument is not kept; the error is written only when the store is not running and
    // a pointer was given.
    bool store(const SecretKey& key, const QString&, const QString& secret, QString* error) override
    {
        if (!runs && error)
            *error = QStringLiteral("no Secret Service answered");
        if (runs)
            secrets.insert(name(key), secret);
        return runs;
    }
    // Succeeds only when a secret of that name was there, so a second removal of the same key
    // returns false.
    bool remove(const SecretKey& key, QString*) override { return secrets.remove(name(key)) > 0; }
    // One name per key, for example the mailbox below gives "pop.example.com|995|alice|" followed
    // by the kind as an integer, so its password and its tokens are separate entries.
    static QString name(const SecretKey& key)
    {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(key.server)
            .arg(key.port)
            .arg(key.userName)
            .arg(int(key.kind));
    }
};

// The mailbox every test here signs in to.
const MailboxKey mailbox{QStringLiteral("pop.example.com"), 995, QStringLiteral("alice")};

// The book holds expired tokens of mailbox, saved to path.
void saveStaleTokens(OAuthServer& server, SignInBook& book, const QString& path)
{
    // The refresh token is one the server will honour; the access token expired 60 s ago, so the
    // next accessToken call must renew it or find newer tokens.
    book.setTokens(mailbox, {server.addRefreshToken(), QStringLiteral("stale-access"),
                             QDateTime::currentDateTimeUtc().addSecs(-60)});
    QVERIFY(book.save(path));
}

// Where the old tokens are placed before the call: nowhere, in the store or in the book.
enum class Kept { Nothing, InStore, InBook };
// How the token endpoint behaves: it renews, it refuses the grant, or nobody listens at its port.
enum class Provider { Renews, Refuses, OutOfReach };

} // namespace

// Needed so these types can be table columns and read with QFETCH.
Q_DECLARE_METATYPE(Kept)
Q_DECLARE_METATYPE(Provider)
Q_DECLARE_METATYPE(OAuthTokens)
Q_DECLARE_METATYPE(OAuthKeeper::Place)

class TestOAuthKeeper : public QObject
{
    Q_OBJECT
private slots:
    void json_data();
    void json();
    void accessToken_data();
    void accessToken();
    void keepAfterSignIn_data();
    void keepAfterSignIn();
    void twoProcessesSpendEachRefreshTokenOnce();
    void renewalWaitsForTheOtherProcess();
};

void TestOAuthKeeper::json_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<OAuthTokens>("tokens");
    // The row with a +02:00 offset names the same instant, 12:30:05 minus two hours, so it must
    // read back equal to this UTC expiry.
    const QDateTime expiry(QDate(2026, 12, 11), QTime(10, 30, 5), Qt::UTC);
    QTest::newRow("all three") << oauthTokensToJson({"r1", "a1", expiry}) << true
                               << OAuthTokens{"r1", "a1", expiry};
    QTest::newRow("no expiry") << oauthTokensToJson({"r1", "a1", {}}) << true
                               << OAuthTokens{"r1", "a1", {}};
    QTest::newRow("expiry with an offset")
        << R"({"refresh":"r","access":"a","expiry":"2026-12-11T12:30:05+02:00"})" << true
        << OAuthTokens{"r", "a", expiry};
    // Text that is not JSON, JSON without tokens, and a bad expiry all make the whole text
    // unreadable; a bad expiry is not dropped while the refresh token is kept.
    QTest::newRow("not JSON") << "r1" << false << OAuthTokens{};
    QTest::newRow("no tokens") << R"({"expiry":"2026-12-11T10:30:05Z"})" << false << OAuthTokens{};
    QTest::newRow("bad expiry") << R"({"refresh":"r","expiry":"soon"})" << false << OAuthTokens{};
}

void TestOAuthKeeper::json()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(OAuthTokens, tokens);
    const std::optional<OAuthTokens> read = oauthTokensFromJson(text);
    QCOMPARE(read.has_value(), readable);
    // Unreadable rows carry an empty OAuthTokens that is never compared.
    if (readable) {
        QCOMPARE(read->refreshToken, tokens.refreshToken);
        QCOMPARE(read->accessToken, tokens.accessToken);
        QCOMPARE(read->accessExpiry, tokens.accessExpiry);
    }
}

void TestOAuthKeeper::accessToken_data()
{
    QTest::addColumn<Kept>("kept");
    QTest::addColumn<bool>("storeRuns");
    // 3600 s counts as fresh, while 120 s is already due and gets renewed before it runs out; -60
    // has expired.
    QTest::addColumn<qint32>("expiresIn"); // seconds from now
    QTest::addColumn<Provider>("provider");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<QString>("error");
    const Provider up = Provider::Renews;
    QTest::newRow("fresh, in the store") << Kept::InStore << true << 3600 << up << false << "";
    QTest::newRow("fresh, in the book") << Kept::InBook << false << 3600 << up << false << "";
    QTest::newRow("due, in the store") << Kept::InStore << true << 120 << up << true << "";
    QTest::newRow("expired, in the book") << Kept::InBook << false << -60 << up << true << "";
    QTest::newRow("due, in the book, store running")
        << Kept::InBook << true << 120 << up << true << "";
    QTest::newRow("refused") << Kept::InStore << true << 120 << Provider::Refuses << false
                             << "(invalid_grant: the refresh token is expired or revoked); sign "
                                "in again: run \"quorvamel-check --sign-in ACCOUNT\"";
    // Due but not yet expired: the old access token is still handed out, with no error, when
    // renewal cannot reach the provider.
    QTest::newRow("due, provider out of reach")
        << Kept::InStore << true << 120 << Provider::OutOfReach << false << "";
    QTest::newRow("expired, provider out of reach")
        << Kept::InStore << true << -60 << Provider::OutOfReach << false
        << "cannot renew the sign-in: ";
    // With nothing kept, expiresIn is never used.
    QTest::newRow("never signed in") << Kept::Nothing << true << 0 << up << false
                                     << "this account has not signed in with OAuth2 yet";
}

void TestOAuthKeeper::accessToken()
{
    QFETCH(Kept, kept);
    QFETCH(bool, storeRuns);
    QFETCH(qint32, expiresIn);
    QFETCH(Provider, provider);
    QFETCH(bool, refreshed);
    QFETCH(QString, error);
    OAuthServer server;
    QVERIFY(server.listen());
    // Renewal hands out a new refresh token, so a changed refresh token afterwards shows that a
    // renewal happened.
    server.setRotatesRefreshTokens(true);
    server.setRefusesRefresh(provider == Provider::Refuses);
    OAuthClient client = server.client();
    if (provider == Provider::OutOfReach) {
        // The listener lives only inside this block, so by the call its port is closed and the
        // connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        client.tokenUrl.setPort(closed.serverPort());
    }
    MemoryStore store;
    SignInBook book;
    int bookChanges = 0;
    OAuthKeeper keeper(book, &store, [&] { ++bookChanges; });
    const OAuthTokens old{server.addRefreshToken(), QStringLiteral("kept-access"),
                          QDateTime::currentDateTimeUtc().addSecs(expiresIn)};
    if (kept == Kept::InStore)
        store.secrets.insert(MemoryStore::name({mailbox.server, mailbox.port, mailbox.userName,
                                                SecretKind::OAuthTokens}),
                             oauthTokensToJson(old));
    else if (kept == Kept::InBook)
        book.setTokens(mailbox, old);
    // Set after the tokens were placed, so a running store can be empty while the book holds the
    // tokens.
    store.runs = storeRuns;

    const AccessTokenResult result = keeper.accessToken(mailbox, client);
    // One request when tokens were renewed or refused; fresh tokens and an unreachable endpoint
    // leave the server untouched.
    QCOMPARE(server.requests(QStringLiteral("/token")),
             refreshed || provider == Provider::Refuses ? 1 : 0);
    // An empty expected error is contained in any text, so those rows check only that ok is true.
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    QCOMPARE(result.ok, error.isEmpty());
    // On failure nothing kept changes: the old tokens, or nothing, stay where they were.
    if (!result.ok) {
        QVERIFY(result.token.isEmpty());
        QCOMPARE(keeper.kept(mailbox),
                 kept == Kept::Nothing ? std::nullopt : std::optional<OAuthTokens>(old));
        return;
    }
    QCOMPARE(result.token == old.accessToken, !refreshed);
    // What a second run finds: the renewed tokens, where the store allows.
    const std::optional<OAuthTokens> now = keeper.kept(mailbox);
    QVERIFY(now.has_value());
    QCOMPARE(now->accessToken, result.token);
    QCOMPARE(now->refreshToken != old.refreshToken, refreshed);
    // Renewed tokens go to a running store and leave the book, as in the row where the book held
    // them while the store ran.
    const bool inBook = book.tokens(mailbox).has_value();
    QCOMPARE(inBook, !storeRuns);
    // A changed book is saved at once.
    QCOMPARE(bookChanges > 0, refreshed && kept == Kept::InBook);
    // The renewed token is good for a while: no second renewal.
    QCOMPARE(keeper.accessToken(mailbox, client).token, result.token);
    // Still one request at most: the second call used the renewed token without asking again.
    QCOMPARE(server.requests(QStringLiteral("/token")), refreshed ? 1 : 0);
}

void TestOAuthKeeper::keepAfterSignIn_data()
{
    QTest::addColumn<bool>("hasStore");
    QTest::addColumn<bool>("storeRuns");
    QTest::addColumn<OAuthKeeper::Place>("place");
    QTest::newRow("Secret Service") << true << true << OAuthKeeper::Place::SecretStore;
    QTest::newRow("no Secret Service running") << true << false << OAuthKeeper::Place::SignInBook;
    QTest::newRow("no store at all") << false << false << OAuthKeeper::Place::SignInBook;
}

void TestOAuthKeeper::keepAfterSignIn()
{
    QFETCH(bool, hasStore);
    QFETCH(bool, storeRuns);
    QFETCH(OAuthKeeper::Place, place);
    MemoryStore store;
    store.runs = storeRuns;
    SignInBook book;
    // Tokens of an earlier sign-in that went to the book.
    book.setTokens(mailbox, {QStringLiteral("older"), {}, {}});
    // No save callback here, unlike the tests above.
    OAuthKeeper keeper(book, hasStore ? &store : nullptr);
    const OAuthTokens tokens{QStringLiteral("r2"), QStringLiteral("a2"),
                             QDateTime::currentDateTimeUtc().addSecs(3600)};
    QString note;
    // keep reports where the tokens went, and leaves a note only when they could not go to the
    // Secret Service.
    QCOMPARE(keeper.keep(mailbox, tokens, &note), place);
    QCOMPARE(note.isEmpty(), place == OAuthKeeper::Place::SecretStore);
    // Kept in the store, the book's older tokens are removed; kept in the book, they replace the
    // older ones there.
    QCOMPARE(store.secrets.size(), place == OAuthKeeper::Place::SecretStore ? 1 : 0);
    QCOMPARE(book.tokens(mailbox).has_value(), place == OAuthKeeper::Place::SignInBook);
    // Whichever place was chosen, kept reads the new refresh token back.
    QCOMPARE(keeper.kept(mailbox)->refreshToken, tokens.refreshToken);
}

// Two processes of one data folder, each with its book of the sign-in file
// (the window, and quorvamel-check started by a timer), no Secret Service,
// a provider that takes each refresh token once: one renews, the other
// then takes the renewed tokens from the file instead of spending the old
// refresh token, and a third saving its own changes keeps them too.
void TestOAuthKeeper::twoProcessesSpendEachRefreshTokenOnce()
{
    OAuthServer server;
    QVERIFY(server.listen());
    // Rotation spends each refresh token once, so a second renewal with the stale one would be
    // refused.
    server.setRotatesRefreshTokens(true);
    QTemporaryDir dir;
    const QString path = dir.filePath(SignInFileName);
    SignInBook first;
    saveStaleTokens(server, first, path);
    SignInBook second, third;
    // Both load before any renewal, so their in-memory tokens are the stale ones.
    QVERIFY(second.load(path) && third.load(path));
    // Each keeper saves its book to the shared file as soon as the book changes.
    OAuthKeeper firstKeeper(first, nullptr, [&] { QVERIFY(first.save(path)); });
    OAuthKeeper secondKeeper(second, nullptr, [&] { QVERIFY(second.save(path)); });

    const AccessTokenResult renewed = firstKeeper.accessToken(mailbox, server.client());
    QVERIFY2(renewed.ok, qPrintable(renewed.error));
    const AccessTokenResult taken = secondKeeper.accessToken(mailbox, server.client());
    QVERIFY2(taken.ok, qPrintable(taken.error));
    QCOMPARE(taken.token, renewed.token);
    // A single request: the second keeper took the first one's saved tokens instead of renewing.
    QCOMPARE(server.requests(QStringLiteral("/token")), 1);

    AccountSignIn scram;
    scram.method = SignInMethod::Scram;
    third.set({"other.example.com", 110, "bob"}, scram);
    // third still holds stale tokens; its save must keep the renewed tokens written by first.
    QVERIFY(third.save(path));
    SignInBook after;
    QVERIFY(after.load(path));
    // value_or gives an empty access token if the tokens are missing, so the comparison fails
    // rather than crashing.
    QCOMPARE(after.tokens(mailbox).value_or(OAuthTokens()).accessToken, renewed.token);
    QCOMPARE(after.find({"other.example.com", 110, "bob"}), scram);
}

// While another process holds the sign-in file's lock (renewing), a renewal
// waits, with events flowing, and then uses what the other saved.
void TestOAuthKeeper::renewalWaitsForTheOtherProcess()
{
    OAuthServer server;
    QVERIFY(server.listen());
    QTemporaryDir dir;
    const QString path = dir.filePath(SignInFileName);
    SignInBook book;
    saveStaleTokens(server, book, path);
    OAuthKeeper keeper(book, nullptr, [&] { QVERIFY(book.save(path)); });

    FileLock other;
    // The lock file sits beside the sign-in file; the call waits up to 1000 ms to take it.
    QVERIFY(other.lock(path + SignInFileLockSuffix, 1000));
    const OAuthTokens theirs{QStringLiteral("their-refresh"), QStringLiteral("their-access"),
                             QDateTime::currentDateTimeUtc().addSecs(3600)};
    // The timer fires only if accessToken keeps processing events while it waits for the lock.
    QTimer::singleShot(300, [&] {
        // Writes the other process's fresh tokens for the mailbox, with an empty sign-in choice,
        // before releasing the lock.
        QVERIFY(writeSignInFile(
            path, {{mailbox.server, mailbox.port, mailbox.userName, AccountSignIn(), theirs, {}}}));
        other.unlock();
    });
    const AccessTokenResult result = keeper.accessToken(mailbox, server.client());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.token, theirs.accessToken);
    // The lock was released during the call, so the timer did run inside it.
    QVERIFY(!other.isLocked());
    // No request: the keeper used the tokens the other process saved.
    QCOMPARE(server.requests(QStringLiteral("/token")), 0);
}

// The tests need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestOAuthKeeper)
#include "test_oauth_keeper.moc"
