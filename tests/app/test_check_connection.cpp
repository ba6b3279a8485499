// quorvamel-check --accounts and --connection: every account listed with
// its sign-in and connection, a connection chosen from the command line
// kept in the sign-in file as the account editor keeps it, and requests it
// cannot carry out refused without touching the file.
#include "app/check_cli.h"
#include "app/check_sign_in.h"
#include "books/sign_in_book.h"
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/users_file.h"
#include "support/common_files.h"
#include "support/storage_accounts.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

// Each key matches an account row written in init by server, port and user, so the sign-in book
// and the listing can be checked against the same account; Ann's port 110 is what brings on the
// POP3-port notice once she is moved to IMAP.
const MailboxKey annBox{QStringLiteral("pop.example.org"), 110, QStringLiteral("ann")};
const MailboxKey bobBox{QStringLiteral("imap.example.org"), 993, QStringLiteral("bob")};

// Holds what one in-process run of the check program returned and wrote; exitCode stays -1 if
// runCheckCli was never reached.
struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class TestCheckConnection : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls init before every test function, so each starts with a fresh home holding
    // settings and two accounts but no sign-in file, which refused relies on.
    void init();
    void listsAndSets();
    void refused_data();
    void refused();
    void unusableEntryIsLeftAsWritten();

private:
    Result run(const QStringList& arguments);
    QString bookPath() const { return signInBookPath(m_data); }

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_data;
};

void TestCheckConnection::init()
{
    // Assigning a new QTemporaryDir destroys the previous one, which removes the last test's
    // folder along with any sign-in file it left.
    m_home = std::make_unique<QTemporaryDir>();
    m_data = dataFolderOf(m_home->path());
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(writeSettingsFile(m_data + QStringLiteral("/quorvamel.ini"),
                              SettingsRecord::templateRecord()));
    // Both accounts keep password "pw" in the users file, so until the sign-in book says otherwise
    // the listing shows them as password from users-file.
    QVERIFY(writeAccounts(m_data + QLatin1Char('/') + UsersFileName,
                          {{"Box ann", "ann", "pw", annBox.server, annBox.port},
                           {"Box bob", "bob", "pw", bobBox.server, bobBox.port}}));
}

Result TestCheckConnection::run(const QStringList& arguments)
{
    Result r;
    QTextStream out(&r.out), err(&r.err);
    CheckCliIo io;
    io.out = &out;
    io.err = &err;
    // The program runs in this process against the temporary home, writing to the two strings
    // instead of the real standard streams.
    r.exitCode = runCheckCli(arguments, m_home->path(), io);
    // QTextStream buffers its writes; without flushing, r.out and r.err could be empty or cut
    // short when returned.
    out.flush();
    err.flush();
    return r;
}

void TestCheckConnection::listsAndSets()
{
    // Ann signs in with SCRAM from the Secret Service, chosen in the editor.
    SignInBook chosen;
    AccountSignIn scram;
    scram.method = SignInMethod::Scram;
    scram.secretOrigin = SecretOrigin::SecretStore;
    chosen.set(annBox, scram);
    QVERIFY(chosen.save(bookPath()));

    // Before any --connection, both rows show pop3, automatic and "-" for folder and push: no
    // connection is kept for either account yet.
    const Result before = run({"--accounts"});
    QCOMPARE(before.exitCode, 0);
    // Columns are tab-separated: name, user, server, port, sign-in method, secret origin,
    // protocol, security, folder, push.
    QCOMPARE(before.out.split('\n', Qt::SkipEmptyParts),
             QStringList({"Box ann\tann\tpop.example.org\t110\tscram\tsecret-store\tpop3\tautomatic"
                          "\t-\t-",
                          "Box bob\tbob\timap.example.org\t993\tpassword\tusers-file\tpop3\t"
                          "automatic\t-\t-"}));

    Result set = run({"--connection", "Box bob", "--protocol", "imap", "--security", "tls",
                      "--folder", "Work", "--push", "off"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    QVERIFY2(
        set.err.contains("\"Box bob\" reaches its server by imap, tls, folder Work, push off."),
        qPrintable(set.err));
    QVERIFY2(!set.err.contains("Port "), qPrintable(set.err)); // 993 is IMAP's own
    // What is not given stays; port 110 is POP3's, so the user hears of 143.
    set = run({"--connection", "Box ann", "--protocol", "imap"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));
    QVERIFY2(set.err.contains("Port 110 is POP3's own port; IMAP servers usually listen on 143."),
             qPrintable(set.err));
    // Only the security is given here, so Bob's protocol, folder and push from the first call must
    // survive, as the second listing checks.
    set = run({"--connection", "Box bob", "--security", "starttls"});
    QVERIFY2(set.exitCode == 0, qPrintable(set.err));

    const Result after = run({"--accounts"});
    // Ann's folder and push read INBOX and on although only --protocol was given for her, while
    // her SCRAM sign-in from the editor is still listed.
    QCOMPARE(after.out.split('\n', Qt::SkipEmptyParts),
             QStringList({"Box ann\tann\tpop.example.org\t110\tscram\tsecret-store\timap\tautomatic"
                          "\tINBOX\ton",
                          "Box bob\tbob\timap.example.org\t993\tpassword\tusers-file\timap\t"
                          "starttls\tWork\toff"}));
    const Result json = run({"--accounts", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonArray objects = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(1).toObject().value("security").toString(), QStringLiteral("starttls"));
    QCOMPARE(objects.at(1).toObject().value("folder").toString(), QStringLiteral("Work"));
    // The default of true makes a missing "push" key fail the comparison instead of passing as
    // false.
    QCOMPARE(objects.at(1).toObject().value("push").toBool(true), false);

    // The window's book reads what the command line chose, the sign-in kept.
    SignInBook window;
    QVERIFY(window.load(bookPath()));
    // Writing connections must not overwrite the sign-in chosen before the command line ran.
    QCOMPARE(window.find(annBox), scram);
    QCOMPARE(window.connection(annBox).protocol, MailProtocol::Imap);
    MailboxConnection bob;
    bob.protocol = MailProtocol::Imap;
    bob.security = TransportSecurity::StartTls;
    bob.folder = QStringLiteral("Work");
    bob.push = false;
    QVERIFY(window.connection(bobBox) == bob);

    const Result help = run({"--help"});
    QVERIFY(help.out.contains("--accounts") && help.out.contains("--connection ACCOUNT"));
}

// Each row pairs the arguments with a piece of the expected error; contains is case-sensitive, so
// "usage:" for --connection and "Usage:" for --accounts are distinct.
void TestCheckConnection::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("no choice") << QStringList{"--connection", "Box bob"} << "usage:";
    QTest::newRow("an option twice")
        << QStringList{"--connection", "Box bob", "--push", "on", "--push", "off"} << "usage:";
    QTest::newRow("an option without its value")
        << QStringList{"--connection", "Box bob", "--push"} << "usage:";
    QTest::newRow("unknown protocol")
        << QStringList{"--connection", "Box bob", "--protocol", "imap4"}
        << "--protocol is pop3 or imap, not \"imap4\"";
    QTest::newRow("unknown security") << QStringList{"--connection", "Box bob", "--security", "ssl"}
                                      << "--security is automatic, tls, starttls or none";
    QTest::newRow("blank folder") << QStringList{"--connection", "Box bob", "--folder", " "}
                                  << "--folder needs a folder name";
    QTest::newRow("push yes") << QStringList{"--connection", "Box bob", "--push", "yes"}
                              << "--push is on or off";
    QTest::newRow("no such account") << QStringList{"--connection", "Box eve", "--push", "on"}
                                     << "no account is named \"Box eve\"";
    QTest::newRow("accounts with a count") << QStringList{"--accounts", "--count"} << "Usage:";
    QTest::newRow("accounts with --parallel")
        << QStringList{"--accounts", "--parallel", "2"} << "Usage:";
}

void TestCheckConnection::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Result r = run(arguments);
    // Every refused request exits with 2, unlike the 0 of the successful runs.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(error), qPrintable(r.err));
    // Since init leaves no sign-in file, its absence shows that nothing was written, not even an
    // empty book.
    QVERIFY(!QFileInfo::exists(bookPath()));
}

// A choice made beside an entry the program cannot read would hide what
// the user meant there: the entry is mended first.
void TestCheckConnection::unusableEntryIsLeftAsWritten()
{
    // The only entry carries a security value of "tls-only", which the later listing names as the
    // reason it cannot be used.
    const QByteArray bytes =
        R"({"format":"quorvamel-sign-in","version":2,"accounts":[{"server":"imap.example.org",)"
        R"("port":993,"user":"bob","security":"tls-only"}]})";
    writeBytes(bookPath(), bytes);
    // Owner-only permissions are set so that the file's mode is not what makes the run refuse.
    QVERIFY(QFile::setPermissions(bookPath(), QFile::ReadOwner | QFile::WriteOwner));
    const Result r = run({"--connection", "Box bob", "--security", "tls"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains("cannot be used"), qPrintable(r.err));
    // The bytes must match exactly: the file is not rewritten, not even in another layout.
    QCOMPARE(fileBytes(bookPath()), bytes);
    // The listing says why, and shows the account as it signs in now.
    const Result listed = run({"--accounts"});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.err.contains("\"security\""), qPrintable(listed.err));
    // With its entry unusable, Bob is listed with the defaults a missing entry gets: password from
    // the users file, pop3, automatic, no folder or push.
    QVERIFY(listed.out.contains("Box bob\tbob\timap.example.org\t993\tpassword\tusers-file\tpop3\t"
                                "automatic\t-\t-"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCheckConnection)
#include "test_check_connection.moc"
