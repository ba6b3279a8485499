/*
 * Runs against a live Secret Service and checks that a SecretKey selects exactly one item.
 * storeLookupRemove round-trips a secret, replaces it by storing again under the same key, and
 * removes it; after that a lookup finds nothing, though the service still runs.
 * accountsAreKeptApart changes one field of the key at a time and shows that storing, finding and
 * removing the other key leaves the base item alone.
 */
#include "credentials/secret_service.h"

#include <QCoreApplication>
#include <QTest>

// Lets SecretKey be the type of a data column.
Q_DECLARE_METATYPE(SecretKey)

namespace {

SecretKey keyOf(const QString& server, qint32 port, const QString& user,
                SecretKind kind = SecretKind::Password)
{
    return {server, port, user, kind};
}

} // namespace

// The Secret Service of a real gnome-keyring-daemon (tests/support/
// with_keyring.sh runs this program beside one): items are kept per server,
// port, user name and kind, and only the item asked for is found or removed.
class TestSecretServiceKeyring : public QObject
{
    Q_OBJECT

private slots:
    void storeLookupRemove()
    {
        SecretServiceStore service;
        const SecretKey key = keyOf("pop.example.org", 995, "zoë");
        // Non-ASCII letters, spaces and quotes must all come back unchanged.
        const QString secret = QStringLiteral("pä ss wörd ✓ \"quoted\"");

        QString error;
        QVERIFY2(service.store(key, "Quorvamel: zoë", secret, &error), qPrintable(error));
        SecretLookup found = service.lookup(key);
        QVERIFY2(found.serviceRuns, qPrintable(found.error));
        QVERIFY(found.found);
        QCOMPARE(found.secret, secret);
        QVERIFY(!found.error.contains(secret));

        // Storing under the same key replaces the secret rather than adding a second item.
        QVERIFY(service.store(key, "Quorvamel: zoë", "replaced", &error));
        QCOMPARE(service.lookup(key).secret, QStringLiteral("replaced"));

        QVERIFY2(service.remove(key, &error), qPrintable(error));
        found = service.lookup(key);
        QVERIFY(found.serviceRuns);
        QVERIFY(!found.found);
        QVERIFY(found.secret.isEmpty());
        // A missing item still has a reason in error, with serviceRuns true.
        QVERIFY(!found.error.isEmpty());
        // Removing what is not there is no failure.
        QVERIFY(service.remove(key, &error));
    }

    // Each row differs from base in one field only.
    void accountsAreKeptApart_data()
    {
        QTest::addColumn<SecretKey>("other");
        const SecretKey base = keyOf("mail.example.net", 110, "bob");
        SecretKey port = base;
        port.port = 995;
        SecretKey user = base;
        user.userName = "bob2";
        SecretKey server = base;
        server.server = "mail.example.com";
        SecretKey kind = base;
        kind.kind = SecretKind::OAuthTokens;
        QTest::newRow("port") << port;
        QTest::newRow("user") << user;
        QTest::newRow("server") << server;
        QTest::newRow("kind") << kind;
    }

    void accountsAreKeptApart()
    {
        QFETCH(SecretKey, other);
        SecretServiceStore service;
        const SecretKey base = keyOf("mail.example.net", 110, "bob");
        QVERIFY(service.store(base, "base", "base secret"));
        // The base item alone must not answer for the other key.
        QVERIFY(!service.lookup(other).found);
        QVERIFY(service.store(other, "other", "other secret"));

        QCOMPARE(service.lookup(base).secret, QStringLiteral("base secret"));
        QCOMPARE(service.lookup(other).secret, QStringLiteral("other secret"));
        QVERIFY(service.remove(other));
        QVERIFY(!service.lookup(other).found);
        QCOMPARE(service.lookup(base).secret, QStringLiteral("base secret"));
        // Both items are removed, so each row starts without them.
        QVERIFY(service.remove(base));
    }
};

QTEST_GUILESS_MAIN(TestSecretServiceKeyring)
#include "test_secret_service_keyring.moc"
