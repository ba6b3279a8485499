// Closing the main window: hiding to the tray, the delayed close during a
// run, and what the final close writes to the settings file.
#include "books/account_store.h"
#include "model/account_list_model.h"
#include "storage/run_settings.h"
#include "storage/settings_file.h"
#include "support/common_scripted_prompter.h"
#include "ui/close_request.h"
#include "ui/mail_list_view.h"
#include "ui/mainwindow.h"
#include "ui/tray_icon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <memory>

namespace {

// Drives the main window's close path through CloseRequest and checks what each path leaves
// behind: the users file, the settings file, the window's visibility, the close timer with its
// tick count, and any prompt. CloseRig builds the window, account list, tray icon and CloseRequest
// in that order. FakeRunFlags holds the run's flags as plain fields, so a test can mark a run busy
// or a close already pending. Tests either close the window or call closeFromProgram, then step
// the delayed close by calling closeTick directly or by letting its timer run. The written files
// are read back through loadAccountList and readSettingsFile and compared with what was set before
// the close.
struct FakeRunFlags : CloseRunFlags
{
    // Returned by isBusy. Nothing in these tests clears it, so a busy run stays busy until a test
    // sets it false, as delayedCloseEndsWhenRunStops does from a timer slot.
    bool busy = false;
    bool closing = false;
    // Set only by beginClosing, so it tells whether the close asked the run to stop. closeModes
    // expects it only when the outcome is Delayed.
    bool cancel = false;

    bool isBusy() const override { return busy; }
    bool isClosing() const override { return closing; }
    // Sets closing and cancel together. A test that presets closing to mark a pending close leaves
    // cancel false, so cancel alone shows whether this close began the delay.
    void beginClosing() override { closing = cancel = true; }
};

// The key pairs the number with the password. usersOnDisk reads back only displayName and
// password, so these two are what the file comparisons see. For example, account(2, "Second")
// gives "Box 2" with key {2, "Second"}.
AccountRow account(int number, const QString& password)
{
    AccountRow row;
    row.key = {number, password};
    row.displayName = QStringLiteral("Box %1").arg(number);
    row.userName = QStringLiteral("user%1").arg(number);
    row.serverName = QStringLiteral("pop.example.org");
    row.port = QStringLiteral("110");
    return row;
}

// The window with its lists, a tray icon whose notification area is
// injected, and the close request wired as the program wires it.
struct CloseRig
{
    // Declared first because members are built in declaration order: the two paths below are taken
    // from this directory, so it must exist before them.
    QTemporaryDir dir;
    // Nothing is written here until a final close, so the tests read the file's existence as the
    // sign that the outcome was Closed.
    QString settingsPath = dir.filePath(QStringLiteral("quorvamel.ini"));
    QString usersPath = dir.filePath(QStringLiteral("pop3user.ini"));
    RunSettings settings;
    AccountListModel accounts;
    ScriptedPrompter prompter;
    FakeRunFlags flags;
    // The tray's lambda reads this on each call, so a change made after construction, as in
    // closeModes, still decides whether the tray can take the window.
    bool trayAvailable = true;
    MainWindow form;
    // Built after form and settings, which it takes by reference; the lambda captures the rig, so
    // trayAvailable is read live.
    TrayIcon tray{form, settings, [this] { return trayAvailable; }};
    // Held by pointer because it is made in the constructor body, after the users path and rows
    // are in place.
    std::unique_ptr<CloseRequest> request;

    // trayInEffect 0 means no tray. withAccounts false leaves the list empty, which
    // emptyAccountListLeavesUsersFileAlone needs.
    explicit CloseRig(qint16 trayInEffect = 0, bool withAccounts = true)
    {
        settings.trayInEffect = trayInEffect;
        // Both tray settings start equal, so a test sees a difference only when it changes
        // trayOnClose itself.
        settings.trayOnClose = trayInEffect;
        // The close writes the account rows to this path. usersOnDisk reads the same path.
        accounts.setUsersFilePath(usersPath);
        if (withAccounts) {
            accounts.appendAccountRow(account(1, QStringLiteral("first pw")));
            accounts.appendAccountRow(account(2, QStringLiteral("Second")));
        }
        form.setAccountListModel(&accounts);
        request =
            std::make_unique<CloseRequest>(form, flags, settings, accounts, prompter, settingsPath);
        // Hiding is asked of the tray each time, so it follows both settings.trayInEffect and
        // trayAvailable. A set tray without a notification area closes like no tray.
        request->setCanHideToTray([this] { return tray.isInEffect(); });
        tray.addIcon();
        // Shown so that the isVisible checks can tell a hidden or closed window from one still
        // waiting.
        form.show();
    }

    // Returns an empty list when the file is absent or fails to load. Otherwise each row becomes
    // "displayName|password", such as "Box 1|first pw".
    QStringList usersOnDisk() const
    {
        AccountListModel loaded;
        if (!QFile::exists(usersPath) || !loadAccountList(loaded, usersPath))
            return {};
        QStringList names;
        for (int i = 0; i < loaded.rowCount(); ++i)
            names << loaded.rowAt(i).displayName + '|' + loaded.rowAt(i).key.password;
        return names;
    }
};

// What usersOnDisk gives once the rig's two default rows have been written.
const QStringList BothAccounts{QStringLiteral("Box 1|first pw"), QStringLiteral("Box 2|Second")};

} // namespace

class TestCloseRequest : public QObject
{
    Q_OBJECT

private slots:
    void closeModes_data();
    void closeModes();
    void emptyAccountListLeavesUsersFileAlone();
    void delayedCloseTicks_data();
    void delayedCloseTicks();
    void delayedCloseEndsWhenRunStops();
    void settingsFileAfterFinalClose();
    void windowStateDecidesWhatIsCaptured_data();
    void windowStateDecidesWhatIsCaptured();
    void failedSettingsWriteIsShownAndLeavesNothingBehind();
};

// Each row sets the tray setting, the notification area, a busy run, a pending delay and who
// asked, then gives the CloseRequest outcome expected.
void TestCloseRequest::closeModes_data()
{
    QTest::addColumn<qint16>("trayInEffect");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("pending"); // a delayed close is already pending
    QTest::addColumn<bool>("byProgram");
    QTest::addColumn<int>("outcome");

    // The enum values go into an int column, and closeModes compares the outcome against the enum
    // again.
    const int hidden = CloseRequest::Hidden, delayed = CloseRequest::Delayed;
    const int closed = CloseRequest::Closed;
    QTest::newRow("tray, close box, idle")
        << qint16(1) << true << false << false << false << hidden;
    QTest::newRow("tray, close box, run goes on")
        << qint16(1) << true << true << false << false << hidden;
    // With the tray set but no notification area the window cannot hide, so an idle run closes.
    QTest::newRow("tray set but no notification area, idle")
        << qint16(1) << false << false << false << false << closed;
    QTest::newRow("tray set but no notification area, run busy")
        << qint16(1) << false << true << false << false << delayed;
    QTest::newRow("no tray, idle") << qint16(0) << true << false << false << false << closed;
    QTest::newRow("no tray, run busy") << qint16(0) << true << true << false << false << delayed;
    // A close that arrives while a delay is pending closes at once, even though the run is still
    // busy.
    QTest::newRow("no tray, second close while pending")
        << qint16(0) << true << true << true << false << closed;
    // A close from the program ignores the tray and the busy run: both of these rows end in
    // Closed.
    QTest::newRow("tray menu Close") << qint16(1) << true << false << false << true << closed;
    QTest::newRow("program close during a run")
        << qint16(0) << true << true << false << true << closed;
}

void TestCloseRequest::closeModes()
{
    QFETCH(qint16, trayInEffect);
    QFETCH(bool, trayAvailable);
    QFETCH(bool, busy);
    QFETCH(bool, pending);
    QFETCH(bool, byProgram);
    QFETCH(int, outcome);

    CloseRig rig(trayInEffect);
    rig.trayAvailable = trayAvailable;
    rig.flags.busy = busy;
    // Presetting closing makes it look as if an earlier close had already started the delay.
    rig.flags.closing = pending;
    // Counts unloading, which the tests expect exactly once on Closed and never on Hidden or
    // Delayed.
    QSignalSpy unloading(rig.request.get(), &CloseRequest::unloading);

    if (byProgram)
        rig.request->closeFromProgram();
    else
        rig.form.close();

    // The users file is written first, whatever becomes of the close.
    QCOMPARE(rig.usersOnDisk(), BothAccounts);
    // The close may ask the run to cancel, but it never clears busy itself.
    QCOMPARE(rig.flags.busy, busy); // the run itself ends the busy time
    QCOMPARE(rig.flags.closing, pending || outcome == CloseRequest::Delayed);
    QCOMPARE(QFile::exists(rig.settingsPath), outcome == CloseRequest::Closed);
    QCOMPARE(unloading.count(), outcome == CloseRequest::Closed ? 1 : 0);
    // Only the delayed case keeps the window visible: Hidden and Closed both take it off the
    // screen.
    QCOMPARE(rig.form.isVisible(), outcome == CloseRequest::Delayed);
    QCOMPARE(rig.request->closeTimer().isActive(), outcome == CloseRequest::Delayed);
    QCOMPARE(rig.flags.cancel, outcome == CloseRequest::Delayed);
    // The close itself counts as the first tick, so a delayed close starts at 1.
    QCOMPARE(rig.request->closeTicks(), outcome == CloseRequest::Delayed ? 1 : 0);
    // None of these paths shows a prompt.
    QVERIFY(rig.prompter.texts().isEmpty());
}

// An empty account list must not overwrite an existing users file, yet the close still completes.
void TestCloseRequest::emptyAccountListLeavesUsersFileAlone()
{
    CloseRig rig(0, false);
    QFile users(rig.usersPath);
    QVERIFY(users.open(QIODevice::WriteOnly));
    // The content means nothing; the test only checks that the same 454 bytes are still there
    // afterwards.
    users.write(QByteArray(454, 'x'));
    users.close();

    rig.form.close();

    QVERIFY(rig.request->hasUnloaded());
    QVERIFY(users.open(QIODevice::ReadOnly));
    QCOMPARE(users.readAll(), QByteArray(454, 'x'));
}

// The column counts closeTick calls after the close, which already counted one. So 5 calls make 6
// ticks with no notice, 6 calls make 7 ticks and show the notice, and 31 calls make 32 ticks and
// force the close.
void TestCloseRequest::delayedCloseTicks_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("closed");

    QTest::newRow("5 ticks: quiet") << 5 << false << false;
    QTest::newRow("6 ticks: notice") << 6 << true << false;
    QTest::newRow("30 ticks: still waiting") << 30 << true << false;
    QTest::newRow("31 ticks: forced close") << 31 << true << true;
}

void TestCloseRequest::delayedCloseTicks()
{
    QFETCH(int, ticks);
    QFETCH(bool, notice);
    QFETCH(bool, closed);

    CloseRig rig;
    // A known log line, so the test can see whether the notice replaced it.
    rig.form.setLogText(QStringLiteral("..Checking For Mail"));
    rig.flags.busy = true;
    rig.form.close();
    QVERIFY(rig.request->closeTimer().isActive());

    // The run never stops.
    for (int i = 0; i < ticks; ++i)
        rig.request->closeTick();

    // One tick from the close plus one per call.
    QCOMPARE(rig.request->closeTicks(), ticks + 1);
    // When shown, the notice replaces the log text and also appears as the status text.
    QCOMPARE(rig.form.logText(),
             notice ? CloseRequest::DelayedText : QStringLiteral("..Checking For Mail"));
    QCOMPARE(rig.form.statusText() == CloseRequest::DelayedText, notice);
    QCOMPARE(rig.request->hasUnloaded(), closed);
    QCOMPARE(rig.form.isVisible(), !closed);
    QCOMPARE(rig.request->closeTimer().isActive(), !closed);
    // A forced close writes the settings file just as an ordinary close does.
    QCOMPARE(QFile::exists(rig.settingsPath), closed);
}

void TestCloseRequest::delayedCloseEndsWhenRunStops()
{
    CloseRig rig;
    // Ticks every 10 ms, so the 2000 ms wait below covers far more ticks than the close needs.
    rig.request->setTickMs(10);
    rig.flags.busy = true;
    rig.form.close();
    QVERIFY(rig.form.isVisible());

    // The run notices the cancel and ends during the third tick.
    QObject::connect(&rig.request->closeTimer(), &QTimer::timeout, [&rig] {
        if (rig.request->closeTicks() == 3)
            rig.flags.busy = false;
    });
    // Polls while running the event loop, so the timer keeps firing until the close completes or
    // 2000 ms pass.
    QTRY_VERIFY_WITH_TIMEOUT(rig.request->hasUnloaded(), 2000);

    QVERIFY(!rig.form.isVisible());
    QVERIFY(!rig.request->closeTimer().isActive());
    QVERIFY(QFile::exists(rig.settingsPath));
    // Closed on the next tick, without the notice.
    QCOMPARE(rig.request->closeTicks(), 4);
    // Four ticks are fewer than the 7 that bring the notice, so the log never shows it.
    QVERIFY(rig.form.logText() != CloseRequest::DelayedText);
}

// Sets each setting and window measure away from its start, closes, then reads the written record
// back both raw and through RunSettings::fromRecord.
void TestCloseRequest::settingsFileAfterFinalClose()
{
    CloseRig rig;
    // The record stores trayOnClose, and a later load reads it back as trayInEffect. A change made
    // during a run therefore takes effect on the next start.
    rig.settings.trayOnClose = true; // changed during the run; trayInEffect stays false
    rig.settings.runPassword = QStringLiteral("Open Sesame 7");
    rig.settings.apopSecret = QStringLiteral("shared apop secret, with blanks");
    rig.settings.recheckIntervalMinutes = 45;
    rig.settings.dateStyle = DateStyle::WithDayName;
    rig.settings.firstRunMarker = true;
    // The 48 reserved bytes must survive the write unchanged.
    rig.settings.readRecord.reserved64 = QByteArray(48, 'r');
    // The placement comes back as the same numbers, while column widths go in as pixels and come
    // back times 15. For example, 50 px is read as 750.
    rig.form.placeWindow({1500, 1200, 9000, 6000});
    rig.form.setLogSplit(true);
    const int mailPixels[6] = {50, 61, 72, 83, 94, 105};
    const int accountPixels[4] = {40, 51, 62, 73};
    for (int i = 0; i < 6; ++i)
        rig.form.mailListView()->setColumnWidth(i, mailPixels[i]);
    for (int i = 0; i < 4; ++i)
        rig.form.accountListView()->setColumnWidth(i, accountPixels[i]);

    rig.form.close();
    QVERIFY(rig.request->hasUnloaded());

    SettingsRecord record;
    QVERIFY(readSettingsFile(rig.settingsPath, record));
    // The file is exactly one fixed-size record long.
    QCOMPARE(QFileInfo(rig.settingsPath).size(), qint64(SettingsRecord::Size));
    QCOMPARE(record.trayOnClose, qint16(1));
    QCOMPARE(record.reserved64, QByteArray(48, 'r'));
    QCOMPARE(record.logSplit, qint16(1));
    const RunSettings loaded = RunSettings::fromRecord(record, std::nullopt, FontFacts{});
    QCOMPARE(loaded.trayInEffect, true);
    QCOMPARE(loaded.runPassword, QStringLiteral("Open Sesame 7"));
    QCOMPARE(loaded.apopSecret, QStringLiteral("shared apop secret, with blanks"));
    QCOMPARE(loaded.recheckIntervalMinutes, 45);
    QCOMPARE(loaded.dateStyle, DateStyle::WithDayName);
    QCOMPARE(loaded.firstRunMarker, true);
    QCOMPARE(record.firstRunMarker, 1);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(loaded.mailColumnWidths[i], float(mailPixels[i] * 15));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(loaded.accountColumnWidths[i], float(accountPixels[i] * 15));
    QCOMPARE(loaded.windowLeft, 1500.0f);
    QCOMPARE(loaded.windowTop, 1200.0f);
    QCOMPARE(loaded.windowWidth, 9000.0f);
    QCOMPARE(loaded.windowHeight, 6000.0f);
}

// A minimised window keeps the column widths that were loaded at start, while a maximised one
// captures the widths on screen.
void TestCloseRequest::windowStateDecidesWhatIsCaptured_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("widthsCaptured");

    QTest::newRow("minimised") << int(Qt::WindowMinimized) << false;
    QTest::newRow("maximised") << int(Qt::WindowMaximized) << true;
}

void TestCloseRequest::windowStateDecidesWhatIsCaptured()
{
    QFETCH(int, state);
    QFETCH(bool, widthsCaptured);

    CloseRig rig;
    // As loaded at start.
    rig.settings.mailColumnWidths = {1000, 1100, 1200, 1300, 1400, 1500};
    rig.settings.accountColumnWidths = {900, 915, 930, 945};
    rig.settings.windowLeft = 300;
    rig.settings.windowTop = 450;
    // The last placement in the normal state, then the columns change.
    rig.form.placeWindow({1500, 1200, 9000, 6000});
    for (int i = 0; i < 6; ++i)
        rig.form.mailListView()->setColumnWidth(i, 70 + i);
    for (int i = 0; i < 4; ++i)
        rig.form.accountListView()->setColumnWidth(i, 80 + i);
    rig.form.setWindowState(Qt::WindowState(state));
    // Gives the state change time to be processed before the close reads it.
    QTest::qWait(20);

    rig.form.close();

    SettingsRecord record;
    QVERIFY(readSettingsFile(rig.settingsPath, record));
    const RunSettings loaded = RunSettings::fromRecord(record, std::nullopt, FontFacts{});
    for (int i = 0; i < 6; ++i)
        QCOMPARE(loaded.mailColumnWidths[i],
                 widthsCaptured ? float((70 + i) * 15) : float(1000 + 100 * i));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(loaded.accountColumnWidths[i],
                 widthsCaptured ? float((80 + i) * 15) : float(900 + 15 * i));
    // Never the minimised or maximised frame: the last normal placement.
    QCOMPARE(loaded.windowLeft, 1500.0f);
    QCOMPARE(loaded.windowTop, 1200.0f);
    QCOMPARE(loaded.windowWidth, 9000.0f);
    QCOMPARE(loaded.windowHeight, 6000.0f);
}

// A folder at the settings path makes the settings write fail. The close must report it, leave no
// extra file behind and still end the program.
void TestCloseRequest::failedSettingsWriteIsShownAndLeavesNothingBehind()
{
    CloseRig rig;
    QVERIFY(QDir().mkdir(rig.settingsPath)); // the settings path is a folder
    // Lists every entry, hidden ones included, ordered by name, so any leftover temporary file
    // would show up in the comparison.
    const auto entries = [&rig] {
        return QDir(rig.dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // The users file is still written before the settings, so it is the one entry expected to
    // appear.
    QStringList expected = entries() << QStringLiteral("pop3user.ini");
    expected.sort();

    rig.form.close();

    QCOMPARE(rig.prompter.texts(), QStringList{CloseRequest::SaveFailedText});
    // The failure prompt carries the program's title.
    QCOMPARE(rig.prompter.shown().first().title, QStringLiteral("Quorvamel"));
    QVERIFY(QFileInfo(rig.settingsPath).isDir());
    // The failed write neither replaced the folder nor put anything inside it.
    QVERIFY(QDir(rig.settingsPath).isEmpty());
    // Only the users file was added: no temporary file is left over.
    QCOMPARE(entries(), expected);
    // The program still ends.
    QVERIFY(rig.request->hasUnloaded());
    QVERIFY(!rig.form.isVisible());
}

QTEST_MAIN(TestCloseRequest)
#include "test_close_request.moc"
