// The data folder and its files as a hostile machine may leave them: a FIFO
// (or any non-regular file) in a data file's place stops both programs at
// start with "Unable To Run" and the file's step, unopened; a link that
// points nowhere never makes the first start write outside the data
// folder; a folder or file left open to others is made owner-only.
#include "app/startup.h"
#include "startup_machine.h"
#include "storage/settings_record.h"
#include "support/common_files.h"
#include "support/common_scripted_prompter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Adds to StartupMachine the state an earlier start leaves behind. Each test calls prepare()
// before it plants its own files or changes any modes.
struct Machine : StartupMachine
{
    // The template beside the program, and the data folder made by an
    // earlier start.
    void prepare()
    {
        installTemplate(SettingsRecord::templateRecord().encode());
        // The data folder is made owner-only (0700) here, so a test sees only the loose modes it
        // sets itself, as looseModesAreMadeOwnerOnly does with 0755.
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(QFile::setPermissions(dataFolder(), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
    }
};

// exitCode stays -1 when the program did not exit normally, so a crash or a kill can never pass
// for the expected exit code 2.
struct CheckOutcome
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
};

// Runs quorvamel-check with HOME set to the test's home, so it looks for its data folder where the
// Machine prepared it. The rest of the environment is inherited.
CheckOutcome runCheckProgram(const QString& home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVAMEL_BIN_DIR "/quorvamel-check"), {});
    CheckOutcome outcome;
    // A program that opens the FIFO for reading waits for a writer forever. After 10000 ms it is
    // killed, and finished stays false, which the FIFO test reports as "blocked on the FIFO".
    outcome.finished = process.waitForFinished(10000);
    if (!outcome.finished) {
        process.kill();
        // Waits once more after the kill so the process has ended before its output and exit
        // status are read.
        process.waitForFinished();
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// The exact message both programs give. It is compared with the prompter's single text and with
// the check program's trimmed standard error.
QString unableToRun(const QString& path)
{
    return "Quorvamel Unable To Run: No.. " + path + " ..Or Error Opening Or Reading It";
}

} // namespace

class TestStartupFiles : public QObject
{
    Q_OBJECT

private slots:
    // Three data files times two programs gives six rows, one per file and program.
    void fifoInADataFileStopsTheStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("window"); // else quorvamel-check
        for (const char* file : {"quorvamel.ini", "pop3user.ini", "trusted-certificates.txt"}) {
            QTest::newRow(qPrintable(QString("window, ") + file)) << file << true;
            QTest::newRow(qPrintable(QString("quorvamel-check, ") + file)) << file << false;
        }
    }

    void fifoInADataFileStopsTheStart()
    {
        QFETCH(QString, file);
        QFETCH(bool, window);
        Machine m;
        m.prepare();
        // When the FIFO takes the place of a later file, a valid settings file is written first.
        // Otherwise the start would stop at quorvamel.ini and never reach the file under test.
        if (file != "quorvamel.ini")
            writeBytes(m.dataFile("quorvamel.ini"), SettingsRecord::templateRecord().encode());
        const QString fifo = m.dataFile(file);
        makeFifo(fifo);

        if (window) {
            StartupResult r;
            QVERIFY2(returnsDespiteFifo(fifo, [&] { r = m.start(); }), "blocked on the FIFO");
            QCOMPARE(r.outcome, StartupResult::Failed);
            QCOMPARE(m.prompter.texts(), QStringList{unableToRun(fifo)});
            QCOMPARE(m.prompter.messageKinds(), QList<MessageKind>{MessageKind::Error});
        } else {
            const CheckOutcome check = runCheckProgram(m.home.path());
            QVERIFY2(check.finished, "blocked on the FIFO");
            QCOMPARE(check.exitCode, 2);
            QCOMPARE(check.errors.trimmed(), unableToRun(fifo));
        }
        // The FIFO is still a FIFO afterwards: the start neither replaced nor removed it.
        QCOMPARE(entryType(fifo), mode_t(S_IFIFO));
    }

    void linkToNowhereGetsTheTemplateInTheDataFolder()
    {
        Machine m;
        m.prepare();
        QTemporaryDir outside;
        const QString settings = m.dataFile("quorvamel.ini");
        // The settings path becomes a symbolic link to planted.ini, which does not exist, in a
        // folder outside the data folder.
        QVERIFY(QFile::link(outside.filePath("planted.ini"), settings));

        QCOMPARE(m.start().outcome, StartupResult::ShowWindow);

        // A regular file at the path shows that the link was replaced rather than written through.
        QCOMPARE(entryType(settings), mode_t(S_IFREG));
        QCOMPARE(fileMode(settings), mode_t(0600));
        QCOMPARE(fileBytes(settings), SettingsRecord::templateRecord().encode());
        // QDir::System is included so that no entry of any kind, not even a link or special file,
        // may appear in the outside folder.
        QVERIFY(
            QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
    }

    void looseModesAreMadeOwnerOnly()
    {
        Machine m;
        m.prepare();
        QTemporaryDir outside;
        const QByteArray record = SettingsRecord::templateRecord().encode();
        writeBytes(m.dataFile("quorvamel.ini"), record);
        writeBytes(m.dataFile("pop3user.ini"), QByteArray());
        writeBytes(m.dataFile("sign-in.json"), "{}");
        const QString elsewhere = outside.filePath("certificates");
        writeBytes(elsewhere, "# Quorvamel trusted certificates 1\n");
        QVERIFY(QFile::link(elsewhere, m.dataFile("trusted-certificates.txt")));
        // Calls chmod so the exact octal bits are set. It returns true only when chmod succeeds.
        const auto setMode = [](const QString& path, mode_t mode) {
            return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
        };
        // The folder is opened to group and others, and the files are made readable or writable by
        // others, before the start runs.
        QVERIFY(setMode(m.dataFolder(), 0755));
        QVERIFY(setMode(m.dataFile("quorvamel.ini"), 0644));
        QVERIFY(setMode(m.dataFile("pop3user.ini"), 0666));
        QVERIFY(setMode(m.dataFile("sign-in.json"), 0666));
        QVERIFY(setMode(elsewhere, 0644));

        QCOMPARE(m.start().outcome, StartupResult::ShowWindow);

        QCOMPARE(fileMode(m.dataFolder()), mode_t(0700));
        QCOMPARE(fileMode(m.dataFile("quorvamel.ini")), mode_t(0600));
        QCOMPARE(fileMode(m.dataFile("pop3user.ini")), mode_t(0600));
        QCOMPARE(fileMode(m.dataFile("sign-in.json")), mode_t(0600));
        // A link is not followed: what it points to keeps its mode.
        QCOMPARE(entryType(m.dataFile("trusted-certificates.txt")), mode_t(S_IFLNK));
        QCOMPARE(fileMode(elsewhere), mode_t(0644));
        // The settings bytes are unchanged: only their mode was changed.
        QCOMPARE(fileBytes(m.dataFile("quorvamel.ini")), record);
    }
};

QTEST_GUILESS_MAIN(TestStartupFiles)
#include "test_startup_files.moc"
