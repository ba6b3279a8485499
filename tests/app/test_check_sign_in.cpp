// quorvamel-check --sign-in run as a program against the local
// authorization server: the browser the user's machine names ($BROWSER,
// here a script that reads the page it is given and follows its forward
// with curl through the provider's redirect) brings the code back, and the
// tokens and the account's new sign-in land in the sign-in file. The
// browser's command line, which every local user can read, never holds the
// address: it gets a page only its user can read, gone when the sign-in
// ends however it ends. Bad requests end before any browser.
#include "app/check_sign_in.h"
#include "books/sign_in_book.h"
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/users_file.h"
#include "support/common_check_program.h"
#include "support/common_files.h"
#include "support/servers_oauth.h"
#include "support/storage_accounts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

const MailboxKey aliceBox{QStringLiteral("127.0.0.1"), 995, QStringLiteral("alice")};

} // namespace

class TestCheckSignIn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void signsIn();
    void refusedRequests_data();
    void refusedRequests();
    void browserGetsOnlyAPrivatePage_data();
    void browserGetsOnlyAPrivatePage();

private:
    using Result = CheckProgramResult;
    Result run(const QStringList& arguments);
    // Runs a sign-in of Box alice with the given browser; when interrupt,
    // SIGINT reaches the program once the browser has been.
    Result runSignInOf(const QString& browser, bool interrupt);

    OAuthServer m_server;
    QTemporaryDir m_home;
    QString m_data;
    QString m_browser;
    QString m_failingBrowser; // notes its visit, then fails
    QString m_browserLog;
};

void TestCheckSignIn::initTestCase()
{
    QVERIFY(m_server.listen());
    QVERIFY(m_home.isValid());
    m_data = m_home.path() + QStringLiteral("/Application Data/Quorvamel");
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(writeSettingsFile(m_data + QStringLiteral("/quorvamel.ini"),
                              SettingsRecord::templateRecord()));
    QVERIFY(writeAccounts(m_data + QLatin1Char('/') + UsersFileName,
                          {{"Box alice", "alice", "unused", "127.0.0.1", 995, 0},
                           {"Box bob", "bob", "unused", "127.0.0.1", 995, 0}}));
    // Browsers as $BROWSER names one: programs given what is to be opened.
    m_browser = m_home.filePath(QStringLiteral("browser.sh"));
    m_failingBrowser = m_home.filePath(QStringLiteral("failing-browser.sh"));
    m_browserLog = m_home.filePath(QStringLiteral("browser.log"));
    QVERIFY(writeTestBrowser(m_browser, m_browserLog, TestBrowserAction::Follow));
    QVERIFY(writeTestBrowser(m_failingBrowser, m_browserLog, TestBrowserAction::Fail));
}

TestCheckSignIn::Result TestCheckSignIn::run(const QStringList& arguments)
{
    QProcessEnvironment browser;
    browser.insert(QStringLiteral("BROWSER"), m_browser);
    return runCheckProgram(m_home.path(), arguments, browser, 60000);
}

void TestCheckSignIn::signsIn()
{
    const OAuthClient client = m_server.client(QStringLiteral("pop offline_access"));
    const Result r = run({"--sign-in", "Box alice", "--client-id", client.clientId,
                          "--authorization-url", client.authorizationUrl.toString(), "--token-url",
                          client.tokenUrl.toString(), "--scope", client.scope});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The address is printed for a user whose browser does not open.
    QVERIFY2(r.out.contains(client.authorizationUrl.toString() + QStringLiteral("?")),
             qPrintable(r.out));
    QCOMPARE(m_server.requests(QStringLiteral("/authorize")), 1);
    QVERIFY2(r.err.contains(QStringLiteral("Signed in; the tokens are in ")), qPrintable(r.err));

    SignInBook book;
    QString error;
    QVERIFY2(book.load(signInBookPath(m_data), &error), qPrintable(error));
    const AccountSignIn signIn = book.find(aliceBox);
    QCOMPARE(signIn.method, SignInMethod::OAuth2);
    QCOMPARE(signIn.oauth, client);
    const std::optional<OAuthTokens> tokens = book.tokens(aliceBox);
    QVERIFY(tokens.has_value());
    QVERIFY(m_server.isActive(tokens->accessToken.toLatin1()));
    QVERIFY(!tokens->refreshToken.isEmpty());
    QVERIFY(!r.out.contains(tokens->accessToken) && !r.err.contains(tokens->refreshToken));
    // Bob's entry was never touched.
    QCOMPARE(book.find({aliceBox.server, aliceBox.port, QStringLiteral("bob")}), AccountSignIn());
}

void TestCheckSignIn::refusedRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QString token = m_server.url(QStringLiteral("/token")).toString();
    const QString authorize = m_server.url(QStringLiteral("/authorize")).toString();
    QTest::newRow("unknown account")
        << QStringList{"--sign-in", "Box carol", "--provider", "Google", "--client-id", "x"} << 2
        << "no account is named \"Box carol\"";
    QTest::newRow("no client id") << QStringList{"--sign-in", "Box bob", "--provider", "Google"}
                                  << 2 << "no client id";
    QTest::newRow("unknown provider")
        << QStringList{"--sign-in", "Box bob", "--provider", "Example", "--client-id", "x"} << 2
        << "no provider named \"Example\"";
    QTest::newRow("plain http elsewhere")
        << QStringList{"--sign-in",           "Box bob",
                       "--client-id",         "x",
                       "--authorization-url", "http://login.example.com/authorize",
                       "--token-url",         token}
        << 2 << "http://login.example.com/authorize must start with https://";
    QTest::newRow("option without value")
        << QStringList{"--sign-in", "Box bob", "--scope"} << 2 << "usage:";
}

void TestCheckSignIn::refusedRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const qint32 authorizations = m_server.requests(QStringLiteral("/authorize"));
    const QByteArray book = fileBytes(signInBookPath(m_data));
    const Result r = run(arguments);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // Refused before a browser opened; the sign-in file is as it was.
    QCOMPARE(m_server.requests(QStringLiteral("/authorize")), authorizations);
    QVERIFY(!r.out.contains(QStringLiteral("Open this address")));
    QCOMPARE(fileBytes(signInBookPath(m_data)), book);
}

void TestCheckSignIn::browserGetsOnlyAPrivatePage_data()
{
    QTest::addColumn<bool>("browserFollows");
    QTest::addColumn<bool>("codeRefused");
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("signed in") << true << false << false << 0 << "Signed in; the tokens are in ";
    QTest::newRow("code refused")
        << true << true << false << 1
        << "not signed in: the provider refused the code: invalid_grant: the code was revoked";
    QTest::newRow("interrupted") << false << false << true << 1 << "not signed in: interrupted";
}

void TestCheckSignIn::browserGetsOnlyAPrivatePage()
{
    QFETCH(bool, browserFollows);
    QFETCH(bool, codeRefused);
    QFETCH(bool, interrupt);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const qsizetype visitsBefore = browserVisits(m_browserLog).size();
    m_server.setRefusesCodes(codeRefused);
    const Result r = runSignInOf(browserFollows ? m_browser : m_failingBrowser, interrupt);
    m_server.setRefusesCodes(false);

    const QList<BrowserVisit> visits = browserVisits(m_browserLog).mid(visitsBefore);
    QVERIFY2(visits.size() == 1, qPrintable(r.out + r.err));
    const BrowserVisit& visit = visits.first();
    // Its command line names a file, not the address with its state and
    // PKCE challenge.
    QCOMPARE(visit.argumentCount, 1);
    QVERIFY2(!visit.arguments.contains(QStringLiteral("state=")) &&
                 !visit.arguments.contains(QStringLiteral("code_challenge")),
             qPrintable(visit.arguments));
    QCOMPARE(visit.pageMode, QStringLiteral("600"));
    QCOMPARE(visit.folderMode, QStringLiteral("700"));
    QCOMPARE(visit.othersRead,
             ::geteuid() == 0 ? QStringLiteral("denied") : QStringLiteral("untested"));
    // The page leads to the address the user was shown.
    const QString shown = r.out.section(QLatin1Char('\n'), 1, 1);
    QVERIFY2(shown.startsWith(m_server.url(QStringLiteral("/authorize")).toString() + '?'),
             qPrintable(r.out));
    QCOMPARE(visit.forward, shown);
    // Gone with the sign-in, whichever way it ended.
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(visit.page));
    QVERIFY(!QFileInfo::exists(QFileInfo(visit.page).path()));
}

TestCheckSignIn::Result TestCheckSignIn::runSignInOf(const QString& browser, bool interrupt)
{
    const OAuthClient client = m_server.client(QStringLiteral("pop offline_access"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("BROWSER"), browser);
    const qsizetype visits = browserVisits(m_browserLog).size();
    const auto interruptOnceVisited = [&](qint64 pid) {
        if (interrupt &&
            QTest::qWaitFor([&] { return browserVisits(m_browserLog).size() > visits; }, 30000))
            ::kill(pid_t(pid), SIGINT);
    };
    return runCheckProgram(m_home.path(),
                           {"--sign-in", "Box alice", "--client-id", client.clientId,
                            "--authorization-url", client.authorizationUrl.toString(),
                            "--token-url", client.tokenUrl.toString(), "--scope", client.scope},
                           environment, 60000, interruptOnceVisited);
}

QTEST_GUILESS_MAIN(TestCheckSignIn)
#include "test_check_sign_in.moc"
