// Each account's secret is fetched before its session from where its
// sign-in choice says; an account without one is skipped with a line in
// the log and the run goes on to the next.
#include "credentials/oauth_access.h"
#include "credentials/secret_service.h"
#include "delete_rig.h"
#include "secrets_rig.h"
#include "session_script.h"
#include "storage/sign_in_file.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace secretsrig;

Q_DECLARE_METATYPE(Pop3Script)

namespace {

class ScriptedOAuthAccess : public OAuthAccess
{
public:
    AccessTokenResult answer;
    AccessTokenResult renewal;
    QList<MailboxKey> askedFor;
    QList<OAuthClient> clients;
    int renewals = 0;

    AccessTokenResult accessToken(const MailboxKey& mailbox, const OAuthClient& client) override
    {
        askedFor.append(mailbox);
        clients.append(client);
        return answer;
    }
    AccessTokenResult renewAccessToken(const MailboxKey&, const OAuthClient&) override
    {
        renewals += 1;
        return renewal;
    }
};

AccountSignIn oauth2()
{
    AccountSignIn signIn;
    signIn.method = SignInMethod::OAuth2;
    signIn.secretOrigin = SecretOrigin::SecretStore;
    signIn.oauth.provider = QStringLiteral("Microsoft");
    signIn.oauth.clientId = QStringLiteral("client-1");
    return signIn;
}

const QString commandSecret = QStringLiteral("pw with  blanks");

// An XOAUTH2 sign-in of dan inside STLS, the token answered with reply.
Pop3Script xoauth2Session(const QByteArray& token, const QByteArray& reply)
{
    const QByteArray response = ("user=dan\x01"
                                 "auth=Bearer " +
                                 token + "\x01\x01")
                                    .toBase64();
    return upgraded({"SASL XOAUTH2"}).expect("AUTH XOAUTH2 " + response).send(reply);
}

Pop3Script tokenRefused(const QByteArray& token)
{
    return xoauth2Session(token, Pop3Reply::err("[AUTH] Authentication failed."))
        .expectClientClose();
}

Pop3Script tokenAccepted(const QByteArray& token)
{
    return xoauth2Session(token, Pop3Reply::ok("Logged in."))
        .expect("STAT")
        .send(Pop3Reply::stat(0, 0))
        .expect("QUIT")
        .send(Pop3Reply::ok("bye"))
        .expectClientClose();
}

} // namespace

class TestAccountSecrets : public QObject
{
    Q_OBJECT

private slots:
    // One run over every way: the accounts with a secret are visited with
    // it, the others are each named in one line, and the run completes.
    void everyWayInOneRun()
    {
        ScriptedPop3Peer peer;
        peer.addScript(oneMailSession("ann", commandSecret.toUtf8()));
        peer.addScript(oneMailSession("eve", "pe"));
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        rig.runs->setSignInBook(&book);
        // No password in the users file: it comes from the command.
        rig.addAccount("ann", "", peer.port());
        book.set(mailboxOf("ann", peer.port()),
                 fromCommand({"printf", "%s\\nsecond line\\n", commandSecret}));
        rig.addAccount("bob", "pb", peer.port());
        book.set(mailboxOf("bob", peer.port()),
                 fromCommand({"sh", "-c", "echo vault locked >&2; exit 3"}));
        rig.addAccount("cat", "", peer.port());
        book.set(mailboxOf("cat", peer.port()), fromSecretStore());
        rig.addAccount("dan", "", peer.port());
        book.set(mailboxOf("dan", peer.port()), oauth2());
        rig.addAccount("eve", "pe", peer.port());

        QVERIFY(rig.run());
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));

        QCOMPARE(listed(rig), QStringList({"ann|ann", "eve|eve"}));
        const QStringList lines = skipped(rig);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith("..Account Skipped, No Password: bob at 127.0.0.1 (") &&
                     lines[0].contains("exit status 3") && lines[0].contains("vault locked"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("..Account Skipped, No Password: cat at 127.0.0.1 (No "
                                     "Secret Service"),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith("..Account Skipped, No Password: dan at 127.0.0.1 (OAuth2"),
                 qPrintable(lines[2]));
        QVERIFY(rig.logLines().last().startsWith("..Check Complete: "));
        QVERIFY(!rig.runs->log().text().contains(commandSecret));
        QVERIFY(rig.prompter.shown().isEmpty());
    }

    // The OAuth2 access is asked with the account's mailbox and client; its
    // refusal reaches the log as it gave it, and no connection is made.
    void refusedAccessTokenSkipsTheAccount()
    {
        ScriptedPop3Peer peer;
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        ScriptedOAuthAccess access;
        access.answer.error = QStringLiteral("The refresh token was refused: sign in again");
        rig.runs->setSignInBook(&book);
        rig.runs->setOAuthAccess(&access);
        rig.addAccount("dan", "", peer.port());
        book.set(mailboxOf("dan", peer.port()), oauth2());

        QVERIFY(rig.run());
        QCOMPARE(access.askedFor, QList<MailboxKey>{mailboxOf("dan", peer.port())});
        QCOMPARE(access.clients.value(0), oauth2().oauth);
        QCOMPARE(skipped(rig), QStringList{"..Account Skipped, No Password: dan at 127.0.0.1 (The "
                                           "refresh token was refused: sign in again)"});
        QCOMPARE(peer.connectionCount(), 0);
        QVERIFY(rig.logLines().last().startsWith("..Check Complete: "));
    }

    // An entry of the sign-in file that cannot be used names the account:
    // without a users-file password it is skipped like any account without
    // a secret, not taken for a bad users file that halts the run; with one,
    // it signs in as the users file describes it.
    void unusableEntrySkipsOnlyItsAccount()
    {
        ScriptedPop3Peer peer;
        peer.addScript(oneMailSession("fay", "pf"));
        peer.addScript(oneMailSession("eve", "pe"));
        QVERIFY(peer.listen());
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        const auto unusable = [&](const char* user) {
            return QStringLiteral(
                       R"({"server":"127.0.0.1","port":%1,"user":"%2","method":"oauth2"})")
                .arg(peer.port())
                .arg(QLatin1String(user));
        };
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral(R"({"format":"quorvamel-sign-in","version":1,"accounts":[%1,%2]})")
                .arg(unusable("dan"), unusable("fay"))
                .toUtf8());
        file.close();
        SignInBook book;
        QString warnings;
        QVERIFY(book.load(path, &warnings));
        QCOMPARE(warnings.count("\"oauth\" is missing or wrong"), 2);
        RunRig rig;
        rig.runs->setSignInBook(&book);
        rig.addAccount("dan", "", peer.port());
        rig.addAccount("fay", "pf", peer.port());
        rig.addAccount("eve", "pe", peer.port());

        QVERIFY(rig.run());
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));

        QCOMPARE(skipped(rig), QStringList{"..Account Skipped, No Password: dan at 127.0.0.1 (Its "
                                           "Entry In The Sign-In File Cannot Be Used; See The "
                                           "Warning At Start)"});
        QCOMPARE(listed(rig), QStringList({"fay|fay", "eve|eve"}));
        QVERIFY(rig.logLines().last().startsWith("..Check Complete: "));
        QVERIFY(rig.prompter.shown().isEmpty());
    }

    // A server may refuse an access token before its recorded expiry: it is
    // renewed once and the account visited once more; never a loop.
    void refusedTokenIsRenewedOnce_data()
    {
        QTest::addColumn<QList<Pop3Script>>("sessions");
        QTest::addColumn<bool>("renews");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("listed");

        const QString renewed = "..Access Token Refused: dan at localhost Is Tried Once More With "
                                "A Renewed One";
        QTest::newRow("renewed, then accepted")
            << QList<Pop3Script>{tokenRefused("old"), tokenAccepted("new")} << true << renewed
            << true;
        QTest::newRow("renewed, refused again")
            << QList<Pop3Script>{tokenRefused("old"), tokenRefused("new")} << true << renewed
            << false;
        QTest::newRow("renewal refused")
            << QList<Pop3Script>{tokenRefused("old")} << false
            << "..Access Token Refused And Not Renewed: dan at localhost (The refresh token was "
               "refused: sign in again)"
            << false;
    }

    void refusedTokenIsRenewedOnce()
    {
        QFETCH(QList<Pop3Script>, sessions);
        QFETCH(bool, renews);
        QFETCH(QString, line);
        QFETCH(bool, listed);
        ScriptedPop3Peer peer;
        for (const Pop3Script& script : sessions)
            peer.addScript(script);
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        ScriptedOAuthAccess access;
        access.answer = {true, QStringLiteral("old"), {}};
        access.renewal = renews ? AccessTokenResult{true, QStringLiteral("new"), {}}
                                : AccessTokenResult{false,
                                                    {},
                                                    "The refresh token was refused: "
                                                    "sign in again"};
        rig.runs->setSignInBook(&book);
        rig.runs->setOAuthAccess(&access);
        rig.addAccount("dan", "", "localhost", QString::number(peer.port()));
        book.set({"localhost", peer.port(), "dan"}, oauth2());

        QVERIFY(rig.run());
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));
        QCOMPARE(peer.connectionCount(), sessions.size());
        QCOMPARE(access.renewals, 1);
        QCOMPARE(rig.logLines().count(line), 1);
        QCOMPARE(rig.mails.itemCount(), listed ? 1 : 0);
        QVERIFY(rig.logLines().last().startsWith("..Check Complete: "));
    }

    // A delete run visits a block with the password from its command and
    // skips the block whose command fails, keeping its rows marked.
    void deleteRunTakesTheSecretToo()
    {
        using namespace deleterig;
        ScriptedPop3Peer peer;
        peer.addScript(
            session("ann", commandSecret.toUtf8(), {"Alpha"}, {"TOP 1 2", "DELE 1", "QUIT"}));
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        rig.runs->setSignInBook(&book);
        prepare(rig);
        addRow(rig, "ann", "", peer.port(), "Alpha", true);
        addRow(rig, "bob", "", peer.port(), "Beta", true);
        book.set(mailboxOf("ann", peer.port()), fromCommand({"printf", "%s", commandSecret}));
        book.set(mailboxOf("bob", peer.port()), fromCommand({"false"}));

        QVERIFY(deleteRun(rig));
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));
        QCOMPARE(peer.connectionCount(), 1);
        QCOMPARE(deleterig::listed(rig), QStringList({"ann|(no mail)||0", "bob|Beta|K|1"}));
        QCOMPARE(skipped(rig).size(), 1);
        QVERIFY(skipped(rig).constFirst().contains("bob at 127.0.0.1"));
        QVERIFY(!rig.runs->log().text().contains(commandSecret));
    }

    // A row keeps no secret: a delete made after the check signs in with
    // the password the account has now; a row whose account has left the
    // list is skipped, and stays marked.
    void deleteTakesThePasswordOfNow_data()
    {
        QTest::addColumn<QString>("passwordNow"); // null: the account was removed
        QTest::newRow("password changed") << QStringLiteral("new");
        QTest::newRow("account removed") << QString();
    }

    void deleteTakesThePasswordOfNow()
    {
        using namespace deleterig;
        QFETCH(QString, passwordNow);
        ScriptedPop3Peer peer;
        peer.addScript(session("ann", "old", {"Alpha"}, {"TOP 1 2", "QUIT"}));
        if (!passwordNow.isNull())
            peer.addScript(
                session("ann", passwordNow.toUtf8(), {"Alpha"}, {"TOP 1 2", "DELE 1", "QUIT"}));
        QVERIFY(peer.listen());
        RunRig rig;
        rig.addAccount("ann", "old", peer.port());
        QVERIFY(rig.run());
        QVERIFY(!modelHolds(rig.mails, QStringLiteral("old")));
        QVERIFY(rig.accounts.removeAccountRow(0));
        if (!passwordNow.isNull())
            rig.addAccount("ann", passwordNow, peer.port());

        prepare(rig);
        QVERIFY(checkRow(rig.mails, 1));
        QVERIFY(deleteRun(rig));
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));
        QCOMPARE(deleterig::listed(rig), passwordNow.isNull() ? QStringList({"ann|Alpha|K|1"})
                                                              : QStringList({"ann|(no mail)||0"}));
        QCOMPARE(skipped(rig),
                 passwordNow.isNull()
                     ? QStringList({"..Account Skipped, No Password: ann at 127.0.0.1 (No Account "
                                    "On The List Reads This Mailbox Now)"})
                     : QStringList());
    }

    // The access token a check signed in with is not kept in its rows: the
    // delete an hour later takes the token the account has then.
    void deleteTakesTheAccessTokenOfNow()
    {
        using namespace deleterig;
        ScriptedPop3Peer peer;
        // One message, signed in with the token; the delete's session deletes it.
        const auto oneMessage = [](const QByteArray& token, bool deletes) {
            Pop3Script script = xoauth2Session(token, Pop3Reply::ok("Logged in."));
            script.expect("STAT").send(Pop3Reply::stat(1)).expect("TOP 1 2").send(mail("Alpha"));
            if (deletes)
                script.expect("DELE 1").send(Pop3Reply::ok("deleted"));
            script.expect("QUIT").send(Pop3Reply::ok("bye")).expectClientClose();
            return script;
        };
        peer.addScript(oneMessage("before", false));
        peer.addScript(oneMessage("after", true));
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        ScriptedOAuthAccess access;
        access.answer = {true, QStringLiteral("before"), {}};
        rig.runs->setSignInBook(&book);
        rig.runs->setOAuthAccess(&access);
        rig.addAccount("dan", "", "localhost", QString::number(peer.port()));
        book.set({"localhost", peer.port(), "dan"}, oauth2());
        QVERIFY(rig.run());
        QCOMPARE(rig.mails.itemCount(), 1);
        QVERIFY(!modelHolds(rig.mails, QStringLiteral("before")));

        access.answer = {true, QStringLiteral("after"), {}}; // renewed since
        prepare(rig);
        QVERIFY(checkRow(rig.mails, 1));
        QVERIFY(deleteRun(rig));
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));
        QCOMPARE(deleterig::listed(rig), QStringList({"dan|(no mail)||0"}));
    }

    // With no Secret Service to reach, the account says so in the log soon
    // and the next account is checked. Last: it points the session bus of
    // this process nowhere.
    void noSecretServiceGoesOn()
    {
        QTemporaryDir dir;
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("none")));
        ScriptedPop3Peer peer;
        peer.addScript(oneMailSession("eve", "pe"));
        QVERIFY(peer.listen());
        RunRig rig;
        SignInBook book;
        SecretServiceStore service;
        rig.runs->setSignInBook(&book);
        rig.runs->setSecretStore(&service);
        rig.addAccount("cat", "pc", peer.port());
        book.set(mailboxOf("cat", peer.port()), fromSecretStore());
        rig.addAccount("eve", "pe", peer.port());

        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.run());
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY2(peer.waitUntilDone(), qPrintable(peer.report()));
        QCOMPARE(listed(rig), QStringList{"eve|eve"});
        QCOMPARE(skipped(rig).size(), 1);
        QVERIFY2(skipped(rig).constFirst().startsWith(
                     "..Account Skipped, No Password: cat at 127.0.0.1 (No Secret Service ("),
                 qPrintable(skipped(rig).constFirst()));
    }
};

QTEST_GUILESS_MAIN(TestAccountSecrets)
#include "test_account_secrets.moc"
