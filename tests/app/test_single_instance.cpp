#include "app/single_instance.h"
#include "app/startup.h"
#include "app/window_program.h"
#include "storage/settings_record.h"
#include "support/common_files.h"
#include "support/common_scripted_prompter.h"
#include "support/common_window_process.h"
#include "ui/message_box_prompter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {
const QString DataPath = QStringLiteral("/Application Data/Quorvamel");
} // namespace

// One window program per user and data folder: a later start ends at once
// and the running copy shows its window.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    // The lock is always the data folder's; the socket goes to the runtime
    // folder when that is this user's alone.
    void socketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<int>("runtimeMode"); // -1: no runtime folder
        QTest::addColumn<bool>("inRuntimeFolder");
        QTest::newRow("private runtime folder") << 0700 << true;
        QTest::newRow("no runtime folder") << -1 << false;
        QTest::newRow("shared runtime folder") << 0777 << false;
        QTest::newRow("group may enter") << 0750 << false;
    }

    void socketLivesInAPrivateFolder()
    {
        QFETCH(int, runtimeMode);
        QFETCH(bool, inRuntimeFolder);
        QTemporaryDir home, runtime;
        if (runtimeMode >= 0)
            QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), runtimeMode) == 0);
        SingleInstanceGuard guard(home.path(), runtimeMode >= 0 ? runtime.path() : QString());
        QVERIFY(guard.isFirstInstance());
        QVERIFY(guard.isListening());
        QCOMPARE(guard.lockPath(), home.path() + DataPath + "/quorvamel.lock");
        const QString folder = QFileInfo(guard.socketPath()).path();
        QCOMPARE(folder, inRuntimeFolder ? runtime.path() : home.path() + DataPath);
        QCOMPARE(fileBytes(guard.lockPath()), QFile::encodeName(guard.socketPath()) + '\n');
        QCOMPARE(fileMode(home.path() + DataPath) & 077, 0u);
    }

    void runtimeFolderOfAnotherUserIsNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the folder to another user");
        QTemporaryDir home, runtime;
        QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534) == 0);
        SingleInstanceGuard guard(home.path(), runtime.path());
        QVERIFY(guard.isFirstInstance());
        QCOMPARE(QFileInfo(guard.socketPath()).path(), home.path() + DataPath);
    }

    // Copies started with and without the session's runtime folder (from
    // ssh, su or cron) share one data folder, so they share one lock: the
    // later one ends and brings the first one's window forward.
    void lockIsTheDataFoldersWhateverTheEnvironment_data()
    {
        QTest::addColumn<bool>("firstHasRuntimeFolder");
        QTest::newRow("first in the session, later without") << true;
        QTest::newRow("first without, later in the session") << false;
    }

    void lockIsTheDataFoldersWhateverTheEnvironment()
    {
        QFETCH(bool, firstHasRuntimeFolder);
        QTemporaryDir home, runtime;
        SingleInstanceGuard guard(home.path(), firstHasRuntimeFolder ? runtime.path() : QString());
        QVERIFY(guard.isFirstInstance());
        QSignalSpy requests(&guard, &SingleInstanceGuard::showRequested);
        WindowProcess later;
        later.start(home.path(), firstHasRuntimeFolder ? QString() : runtime.path());
        QVERIFY(later.waitForExit());
        QVERIFY(later.exitedCleanly());
        QTRY_COMPARE(requests.count(), 1);
    }

    // The first copy here, the later start a real process: its request
    // brings the hidden window back.
    void laterStartShowsTheRunningWindow_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("same home") << false;
        QTest::newRow("home through a symbolic link") << true;
    }

    void laterStartShowsTheRunningWindow()
    {
        QFETCH(bool, throughLink);
        QTemporaryDir program, home, runtime, links;
        {
            QFile templ(program.filePath("quorvamel.ini"));
            QVERIFY(templ.open(QIODevice::WriteOnly));
            templ.write(SettingsRecord::templateRecord().encode());
        }
        SingleInstanceGuard guard(home.path(), runtime.path());
        QVERIFY(guard.isFirstInstance());
        QCOMPARE(QFileInfo(guard.socketPath()).path(), runtime.path());
        ScriptedPrompter startupPrompter;
        const StartupResult started =
            runStartupSequence({programFolderFrom(program.path()), home.path(), &startupPrompter});
        QCOMPARE(started.outcome, StartupResult::ShowWindow);
        MessageBoxPrompter prompter;
        WindowProgram windowProgram(started, program.path(), prompter);
        QVERIFY(windowProgram.accountsLoaded());
        connect(&guard, &SingleInstanceGuard::showRequested, this,
                [&windowProgram] { windowProgram.showWindow(); });
        QSignalSpy requests(&guard, &SingleInstanceGuard::showRequested);
        QVERIFY(!windowProgram.window().isVisible()); // as if hidden in the tray

        QString laterHome = home.path();
        if (throughLink) {
            laterHome = links.filePath("home");
            QVERIFY(QFile::link(home.path(), laterHome));
        }
        WindowProcess later;
        later.start(laterHome, runtime.path());
        QVERIFY(later.waitForExit());
        QVERIFY(later.exitedCleanly());
        QTRY_COMPARE(requests.count(), 1);
        QVERIFY(windowProgram.window().isVisible());
        // It ended silently, before the start-up sequence: no data folder
        // was made for the link's own path.
        QVERIFY(!QFileInfo::exists(links.filePath("Application Data")));
    }

    // Both copies real processes; the first one also after a crash of its
    // predecessor, which left its lock and socket behind.
    void secondProcessEndsWhileTheFirstRuns_data()
    {
        QTest::addColumn<bool>("afterCrash");
        QTest::newRow("clean") << false;
        QTest::newRow("after a crashed copy") << true;
    }

    void secondProcessEndsWhileTheFirstRuns()
    {
        QFETCH(bool, afterCrash);
        QTemporaryDir home, runtime;
        if (afterCrash) {
            WindowProcess crashed;
            crashed.start(home.path(), runtime.path());
            QVERIFY(crashed.waitUntilUp());
            crashed.signal(SIGKILL);
            QVERIFY(crashed.waitForExit());
            // Its socket is left behind.
            QCOMPARE(QDir(runtime.path()).entryList(QDir::System | QDir::Files).size(), 1);
        }
        WindowProcess first, second;
        first.start(home.path(), runtime.path());
        QVERIFY(first.waitUntilUp());
        second.start(home.path(), runtime.path());
        QVERIFY(second.waitForExit());
        QVERIFY(second.exitedCleanly());
        QCOMPARE(first.process.state(), QProcess::Running);
        QCOMPARE(QDir(runtime.path()).entryList(QDir::System | QDir::Files).size(), 1);
        first.signal(SIGTERM);
        QVERIFY(first.waitForExit());
        QVERIFY(first.exitedCleanly());
        // The socket goes with the first copy and the lock is free again.
        QCOMPARE(QDir(runtime.path()).entryList(QDir::System | QDir::Files).size(), 0);
        SingleInstanceGuard next(home.path(), runtime.path());
        QVERIFY(next.isFirstInstance());
        QCOMPARE(next.lockPath(), home.path() + DataPath + "/quorvamel.lock");
    }

    // Files of someone else's in a runtime folder that is not this user's
    // alone, at the very names the lock and the socket would take: they do
    // not hold the start back, and nothing is written there.
    void foreignRuntimeContentDoesNotBlock()
    {
        QTemporaryDir home, runtime, probe;
        QString lockName, socketName;
        {
            SingleInstanceGuard names(home.path(), probe.path());
            lockName = QFileInfo(names.lockPath()).fileName();
            socketName = QFileInfo(names.socketPath()).fileName();
        }
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 01777) == 0);
        // A lock held by a live process and a socket nobody serves.
        writeBytes(runtime.filePath(lockName), QByteArray::number(::getpid()) + "\nquorvamel\n" +
                                                   QSysInfo::machineHostName().toUtf8() + "\n");
        writeBytes(runtime.filePath(socketName), "not a socket");
        const QByteArray before = fileBytes(runtime.filePath(lockName));

        WindowProcess first;
        first.start(home.path(), runtime.path());
        QVERIFY(first.waitUntilUp());
        QCOMPARE(fileBytes(runtime.filePath(lockName)), before);
        QVERIFY(QFileInfo::exists(home.path() + DataPath + '/' + lockName));
        first.signal(SIGTERM);
        QVERIFY(first.waitForExit());
        QVERIFY(first.exitedCleanly());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
