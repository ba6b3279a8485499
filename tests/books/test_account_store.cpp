// The users file behind the account list: loading, saving, appending.
#include "books/account_store.h"
#include "model/list_rows.h"
#include "storage/scramble.h"
#include "support/common_files.h"
#include "support/common_scripted_prompter.h"
#include "support/model_accounts.h"
#include "support/storage_accounts.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// The one message shown for every failed save; both the file-size failure and the bad-port failure
// expect exactly this text and nothing else.
const QString saveFailed = QStringLiteral("An Error Occurred Saving Changes To Username File");

// Padded, so that loading has to trim it.
const QString server = QStringLiteral("  mail.example.org ");

// Root ignores permissions but not a file-size limit: while one is held,
// no file larger than the limit can be written.
class FileSizeLimit
{
public:
    // Lowers only the soft limit, so the hard limit and the old soft value can be put back by the
    // destructor when the scope ends.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write crosses the limit; ignoring it makes
        // that write fail with an error instead, so the save under test can report the failure.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores both limits exactly as read, so later tests in the same process can write files of
    // any size again.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
};

} // namespace

// Each test runs in a fresh temporary directory because init runs before every slot, so no users
// file carries over from one test to the next.
class TestAccountStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadFillsRows();
    void loadCreatesMissingFile();
    void saveWritesEveryRow();
    void renameSavesIntoItsRecord();
    void saveTrimsOnReloadAndCutsLongValues();
    void unreadablePasswordRowSurvivesSave();
    void deletingLastRowDeletesFile();
    void failedSaveKeepsOldFile();
    void badPortFailsSave();
    void appendAddsOneRecord();

private:
    // The users file inside the current test's directory; it does not exist until a load or
    // writeAccounts creates it.
    QString path() const { return m_dir->filePath(UsersFileName); }
    void loadThree(AccountListModel& list);

    // Replaced in init before each test, which deletes the previous test's directory and its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAccountStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAccountStore::loadThree(AccountListModel& list)
{
    // Padded name and server check that loading trims them; Checked values 1, 0 and 2 check that
    // only 1 ticks the box, and port 1110 is a value outside the usual set.
    QVERIFY(writeAccounts(path(), {{"  Home  ", "ann", "pw1", server, 110, 1},
                                   {"Work", "bob", "pw2", server, 995, 0},
                                   {"Other", "cy", "P3ss", server, 1110, 2}}));
    QVERIFY(loadAccountList(list, path()));
}

void TestAccountStore::loadFillsRows()
{
    AccountListModel list;
    // A row present before the load must be gone afterwards: loading replaces the list rather than
    // adding to it.
    list.appendAccountRow(accountRow(QStringLiteral("K9Pold"), QStringLiteral("old")));
    loadThree(list);
    QCOMPARE(list.usersFilePath(), path());
    QCOMPARE(accountKeys(list), (QStringList{"K1Ppw1", "K2Ppw2", "K3PP3ss"}));
    QCOMPARE(list.rowAt(0).displayName, QStringLiteral("Home"));
    QCOMPARE(list.rowAt(0).serverName, QStringLiteral("mail.example.org"));
    QCOMPARE(list.rowAt(1).port, QStringLiteral("995"));
    QCOMPARE(list.rowAt(2).key.password, QStringLiteral("P3ss"));
    // Only Checked = 1 ticks the box.
    QCOMPARE(isRowChecked(list, 1), std::optional<bool>(true));
    // isRowChecked counts from 1, so row 2 is bob with Checked 0 and row 3 is cy, whose Checked 2
    // still reads as unticked.
    QCOMPARE(isRowChecked(list, 2), std::optional<bool>(false));
    QCOMPARE(isRowChecked(list, 3), std::optional<bool>(false));
}

void TestAccountStore::loadCreatesMissingFile()
{
    AccountListModel list;
    QVERIFY(loadAccountList(list, path()));
    QCOMPARE(list.rowCount(), 0);
    QVERIFY(QFile::exists(path()));
    QCOMPARE(fileMode(path()), mode_t(0600));

    QString error;
    // A path under a regular file cannot be created, so the load fails and fills the error text
    // instead of returning silently.
    QVERIFY(!loadAccountList(list, path() + QStringLiteral("/below-a-file"), &error));
    QVERIFY(!error.isEmpty());
}

void TestAccountStore::saveWritesEveryRow()
{
    AccountListModel list;
    loadThree(list);
    // Ticks the second row and unticks the first: saved Checked values then become 0, 1 and 0, and
    // cy's original 2 is written back as 0.
    checkRow(list, 2);
    uncheckRow(list, 1);
    ScriptedPrompter prompter;
    // An empty name with index 0 renames nothing; a successful save shows no prompt at all.
    QVERIFY(saveUsersFile(list, QString(), 0, prompter));
    QVERIFY(prompter.shown().isEmpty());

    const QList<AccountRecord> saved = fileRecords(path());
    // Three rows at 454 bytes each give 1362 bytes, so every row is written at the same size
    // whatever its text.
    QCOMPARE(QFile(path()).size(), 3 * 454);
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved[0].displayName.trimmed(), QStringLiteral("Home"));
    QCOMPARE(saved[1].userName.trimmed(), QStringLiteral("bob"));
    QCOMPARE(saved[1].port, 995);
    QCOMPARE(saved[0].checked, qint16(0));
    QCOMPARE(saved[1].checked, qint16(1));
    QCOMPARE(saved[2].checked, qint16(0));
    QCOMPARE(unscramblePassword(saved[2].scrambledPassword), QStringLiteral("P3ss"));
}

void TestAccountStore::renameSavesIntoItsRecord()
{
    AccountListModel list;
    loadThree(list);
    list.appendAccountRow(accountRow(QStringLiteral("K4Pfour"), QStringLiteral("dee")));
    ScriptedPrompter prompter;
    // The index counts from 1: index 4 puts "Fourth" into the fourth record, record 3 from zero,
    // while records before it keep their own names.
    QVERIFY(saveUsersFile(list, QStringLiteral("Fourth"), 4, prompter));
    // The new name reaches only the file; the in-memory row keeps its generated "Name dee" until
    // something else updates it.
    QCOMPARE(list.rowAt(3).displayName, QStringLiteral("Name dee")); // list not yet changed
    const QList<AccountRecord> saved = fileRecords(path());
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved[3].displayName.trimmed(), QStringLiteral("Fourth"));
    QCOMPARE(saved[2].displayName.trimmed(), QStringLiteral("Other"));
}

void TestAccountStore::saveTrimsOnReloadAndCutsLongValues()
{
    AccountListModel list;
    AccountRow r =
        accountRow(QStringLiteral("K1P") + QString(70, QChar('w')), QStringLiteral("ann"));
    r.displayName = QStringLiteral("  spaced  ");
    list.appendAccountRow(r);
    list.setUsersFilePath(path());
    ScriptedPrompter prompter;
    // Seventy characters go in; after a reload the name comes back as 64 and the password as 62,
    // so saving cuts each value to its field's width.
    QVERIFY(saveUsersFile(list, QString(70, QChar('n')), 1, prompter));
    QVERIFY(loadAccountList(list, path()));
    QCOMPARE(list.rowAt(0).displayName, QString(64, QChar('n')));
    QCOMPARE(keyText(list.rowAt(0).key), QStringLiteral("K1P") + QString(62, QChar('w')));

    // Setting the padded name through the model and saving shows that the saved text is trimmed
    // when it is loaded back.
    list.setData(list.index(0, 0), QStringLiteral("  spaced  "));
    QVERIFY(saveUsersFile(list, QString(), 0, prompter));
    QVERIFY(loadAccountList(list, path()));
    QCOMPARE(list.rowAt(0).displayName, QStringLiteral("spaced"));
}

void TestAccountStore::unreadablePasswordRowSurvivesSave()
{
    // Bob's row has no password; on load its key ends after the prefix, and the save must still
    // write bob's row, keeping his Checked value and the rows after it.
    QVERIFY(writeAccounts(path(), {{"A", "ann", "pw1", server, 110, 0},
                                   {"B", "bob", QString(), server, 110, 1},
                                   {"C", "cy", "pw3", server, 110, 0}}));
    AccountListModel list;
    QVERIFY(loadAccountList(list, path()));
    QCOMPARE(keyText(list.rowAt(1).key), QStringLiteral("K2P"));
    ScriptedPrompter prompter;
    QVERIFY(saveUsersFile(list, QString(), 0, prompter));

    const QList<AccountRecord> saved = fileRecords(path());
    QCOMPARE(saved.size(), 3);
    QCOMPARE(saved[1].userName.trimmed(), QStringLiteral("bob"));
    QCOMPARE(saved[1].checked, qint16(1));
    QCOMPARE(unscramblePassword(saved[1].scrambledPassword), QString());
    QCOMPARE(unscramblePassword(saved[2].scrambledPassword), QStringLiteral("pw3"));
}

void TestAccountStore::deletingLastRowDeletesFile()
{
    AccountListModel list;
    loadThree(list);
    ScriptedPrompter prompter;
    while (list.rowCount() > 0) {
        // Saves after each removal; once the last row is gone the save deletes the file instead of
        // writing an empty one, and it still shows no prompt.
        list.removeAccountRow(0);
        QVERIFY(saveUsersFile(list, QString(), 0, prompter));
    }
    QVERIFY(!QFile::exists(path()));
    QVERIFY(prompter.shown().isEmpty());
    // Loading then finds the file missing and creates it again, as loadCreatesMissingFile does.
    QVERIFY(loadAccountList(list, path()));
    QVERIFY(QFile::exists(path()));
}

void TestAccountStore::failedSaveKeepsOldFile()
{
    AccountListModel list;
    loadThree(list);
    const QByteArray before = fileBytes(path());
    list.removeAccountRow(0);
    ScriptedPrompter prompter;
    bool saved = true;
    {
        // Two remaining rows need 908 bytes, more than the 300 allowed, so the write fails while
        // the limit is held; the scope ends it before any check reads files.
        FileSizeLimit limit(300);
        saved = saveUsersFile(list, QString(), 0, prompter);
    }
    QVERIFY(!saved);
    QCOMPARE(prompter.texts(), QStringList{saveFailed});
    QCOMPARE(prompter.messageKinds(), QList<MessageKind>{MessageKind::Error});
    QCOMPARE(prompter.shown().at(0).title, QStringLiteral("Quorvamel"));
    QCOMPARE(fileBytes(path()), before);
    // Only the users file is left, hidden entries included, so a failed save leaves no partial or
    // temporary file next to it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{UsersFileName});
    // The removal stays in the list even though the file still holds all three rows.
    QCOMPARE(list.rowCount(), 2);
}

void TestAccountStore::badPortFailsSave()
{
    AccountListModel list;
    loadThree(list);
    const QByteArray before = fileBytes(path());
    AccountRow bad = accountRow(QStringLiteral("K4Px"), QStringLiteral("dee"));
    // A port that is not a number makes the whole save fail with the usual message, and the file
    // keeps every byte it had before.
    bad.port = QStringLiteral("-");
    list.appendAccountRow(bad);
    ScriptedPrompter prompter;
    QVERIFY(!saveUsersFile(list, QString(), 0, prompter));
    QCOMPARE(prompter.texts(), QStringList{saveFailed});
    QCOMPARE(fileBytes(path()), before);
}

void TestAccountStore::appendAddsOneRecord()
{
    AccountListModel list;
    loadThree(list);
    const AccountRecord added = accountRecord({"New", "eve", "pw5", server, 143, 0});
    // Appending writes one record after the existing ones without rewriting them, so cy stays
    // third and eve becomes fourth.
    QVERIFY(appendAccountRecord(list, added));
    const QList<AccountRecord> saved = fileRecords(path());
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved[3].userName.trimmed(), QStringLiteral("eve"));
    QCOMPARE(saved[2].userName.trimmed(), QStringLiteral("cy"));
}

QTEST_GUILESS_MAIN(TestAccountStore)
#include "test_account_store.moc"
