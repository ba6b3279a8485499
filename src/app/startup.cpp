/*
 * Runs the window program's start-up: find the home folder, make the owner-only data folders, copy
 * the settings template in when missing, read the settings, check the other data files and ask the
 * run password. StartupSteps chains the steps so the first one returning false stops the chain;
 * each step first sets startupStep, so fail() reports the step in progress and leaves the outcome
 * Failed. The free functions test paths and build step texts for it.
 */
#include "app/startup.h"

#include "platform/codepage.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "storage/atomic_file.h"
#include "storage/file_checks.h"
#include "storage/scramble.h"
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/sign_in_file.h"
#include "storage/trusted_certificates.h"
#include "storage/users_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 MinimumTemplateSize = 300;
const QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Follows the steps of the sequence, remembering the text of the one in
// progress so a failure can name it.
class StartupSteps
{
public:
    explicit StartupSteps(const StartupInput& input) : m_input(input) {}

    StartupResult run();

private:
    bool fail();
    bool findUserFolder();
    bool makeFolder(const QString& path);
    bool makeDataFolders();
    bool copyTemplateIfMissing();
    bool readSettings();
    bool checkOtherDataFiles();
    bool askRunPassword() const;

    const StartupInput& m_input;
    StartupResult m_result;
    QString m_userFolder;
};

StartupResult StartupSteps::run()
{
    // Every false from these steps has passed through fail(), so the outcome is already Failed and
    // the message shown.
    if (!findUserFolder() || !makeDataFolders() || !copyTemplateIfMissing() || !readSettings() ||
        !checkOtherDataFiles())
        return m_result;
    // A refused or unasked password ends the start without any error box, unlike the steps before
    // it.
    if (!askRunPassword()) {
        m_result.outcome = StartupResult::EndSilently;
        return m_result;
    }
    m_result.outcome = StartupResult::ShowWindow;
    return m_result;
}

bool StartupSteps::fail()
{
    m_result.outcome = StartupResult::Failed;
    // Without a prompter the failure is told only through the result's outcome and startupStep.
    if (m_input.prompter) {
        m_input.prompter->showMessage(MessageKind::Error, programTitle(),
                                      programTitle() + " Unable To Run: " + m_result.startupStep);
    }
    return false;
}

bool StartupSteps::findUserFolder()
{
    // The home folder stands in for the profile folder; with none, the
    // last fallback's text names the failure.
    m_result.startupStep = QStringLiteral("App Start-Up, Error Geting Your XP-NT User Dir");
    m_userFolder = m_input.homeFolder;
    // Trailing slashes are dropped but a lone '/' is kept: "/home/u//" becomes "/home/u" and "/"
    // stays "/".
    while (m_userFolder.size() > 1 && m_userFolder.endsWith('/'))
        m_userFolder.chop(1);
    if (m_userFolder.isEmpty() || checkFolder(m_userFolder) != 0) {
        m_result.startupStep =
            QStringLiteral("App Start-Up, Error Geting Your XP-NT User Dir, Then Default User Dir");
        return fail();
    }
    // A root home becomes empty so the appended "/Application Data" gives "/Application Data"
    // rather than "//Application Data".
    if (m_userFolder == QLatin1String("/"))
        m_userFolder.clear();
    return true;
}

bool StartupSteps::makeFolder(const QString& path)
{
    // The text carries the path, so a failure names the folder being checked or made.
    m_result.startupStep = path + " Dir, or Error Creating It";
    if (checkFolder(path) == 0)
        return true;
    // A file standing at the path makes mkdir fail, so the step fails instead of using it.
    if (!QDir().mkdir(path, OwnerOnlyFolder))
        return fail();
    return true;
}

bool StartupSteps::makeDataFolders()
{
    // makeFolder replaces this text before any failure reads it; a failed owner-only change
    // reports the data folder's makeFolder text.
    m_result.startupStep = QStringLiteral(
        "App Start-Up, Error Accessing Or Creating App Data Sub-Dirs In XP-NT User Dir");
    const QString appData = m_userFolder + "/Application Data";
    m_result.dataFolder = appData + '/' + programTitle();
    if (!makeFolder(appData) || !makeFolder(m_result.dataFolder))
        return false;
    // A folder made earlier, or by someone else, may be open to others; it
    // holds the passwords, so it is made owner-only or not used.
    return makeFolderOwnerOnly(m_result.dataFolder) || fail();
}

bool StartupSteps::copyTemplateIfMissing()
{
    m_result.startupStep = QStringLiteral("No App Data\\App\\Ini File, Error Copying It");
    const QString templatePath = m_input.programFolder + '/' + SettingsFileName;
    // The template must exist, not be a folder and hold at least 300 bytes; a shorter one fails
    // the start even when the settings file is already in the data folder.
    if (checkFile(templatePath) != 0 || QFileInfo(templatePath).size() < MinimumTemplateSize)
        return fail();
    m_result.settingsPath = m_result.dataFolder + '/' + SettingsFileName;
    // An existing settings file is never overwritten by the template.
    if (checkFile(m_result.settingsPath) == 0)
        return true;

    QFile source;
    if (!openRegularFile(source, templatePath))
        return fail();
    // Written whole or not at all, and owner-only: the file will hold the
    // scrambled passwords.
    if (!writeFileAtomically(m_result.settingsPath, source.readAll()))
        return fail();
    return true;
}

bool StartupSteps::readSettings()
{
    m_result.startupStep = dataFileStep(m_result.settingsPath);
    SettingsRecord record;
    // The read also needs the file made owner-only; either failure stops the start.
    if (!readSettingsFile(m_result.settingsPath, record, nullptr) ||
        !makeFileOwnerOnly(m_result.settingsPath))
        return fail();
    m_result.firstRunMarker = record.firstRunMarker;
    // The stored password is converted from the ANSI code page, unscrambled and trimmed; an empty
    // result means no password is asked.
    m_result.runPassword = unscramblePassword(fromAnsi(record.scrambledRunPassword)).trimmed();
    return true;
}

bool StartupSteps::checkOtherDataFiles()
{
    // Read later, by the window: anything but a regular file in their place
    // (a FIFO would block the open for ever) is refused now, unopened.
    for (const QString& name : {UsersFileName, TrustedCertificates::FileName, SignInFileName}) {
        const QString path = m_result.dataFolder + '/' + name;
        // Each name sets its own step text, so a failure names the file at fault.
        m_result.startupStep = dataFileStep(path);
        if (pathKind(path) == PathKind::Other || !makeFileOwnerOnly(path))
            return fail();
    }
    return true;
}

bool StartupSteps::askRunPassword() const
{
    // No stored password: the window shows without a prompt.
    if (m_result.runPassword.isEmpty())
        return true;
    // A password is set but nobody can be asked, so the start ends rather than skipping the check.
    if (!m_input.prompter)
        return false;
    const QString entered = m_input.prompter->askText(
        programTitle(), QStringLiteral("Enter Your Password In The Box."), EntryEcho::Masked);
    // Compared exactly, case included; the stored side was trimmed, the entry was not.
    return entered == m_result.runPassword;
}

} // namespace

int checkFile(const QString& path)
{
    const QFileInfo info(path);
    // 0 for an existing path that is not a folder; a folder in its place gives NotAFileCode.
    if (!info.exists())
        return MissingPathCode;
    return info.isDir() ? NotAFileCode : 0;
}

int checkFolder(const QString& path)
{
    // The reverse of checkFile: 0 only for a folder, NotAFileCode for a file.
    const QFileInfo info(path);
    if (!info.exists())
        return MissingPathCode;
    return info.isDir() ? 0 : NotAFileCode;
}

QString dataFileStep(const QString& path)
{
    return "No.. " + path + " ..Or Error Opening Or Reading It";
}

QString programFolderFrom(const QString& applicationDirPath)
{
    // Backslashes become '/' and every trailing slash goes, so "/" becomes empty, unlike
    // findUserFolder's trimming.
    QString folder = QDir::fromNativeSeparators(applicationDirPath);
    while (folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

StartupResult runStartupSequence(const StartupInput& input)
{
    return StartupSteps(input).run();
}
