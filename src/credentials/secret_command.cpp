/*
 * Runs a user-named password command without a shell and turns its output into a secret or a log
 * message. start() launches the QProcess in a new process group and arms a single-shot timer, and
 * output is read into capped buffers as it arrives. processEnded, reached from finished or a
 * failed start, builds the result, kills the group and hands the process to deleteLater. report()
 * queues finished(), so the caller hears back only after start() has returned.
 */
#include "credentials/secret_command.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Enough for any password or token; a command that floods its output
// cannot fill our memory.
constexpr qsizetype maxStdout = 64 * 1024;
constexpr qsizetype maxStderr = 4 * 1024;

// Appends only up to cap: with 65530 bytes held and a cap of 65536, a 100-byte chunk adds 6. Once
// the buffer is full, chunks are still read from the process and dropped.
void appendCapped(QByteArray& buffer, const QByteArray& chunk, qsizetype cap)
{
    if (buffer.size() < cap)
        buffer += chunk.left(cap - buffer.size());
}

// Cuts at the first '\n', then drops one trailing '\r': "abc\r\ndef" gives "abc", and text with no
// newline is returned whole.
QByteArray firstLine(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    QByteArray line = end < 0 ? text : text.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

SecretCommandResult secretFromOutput(const QByteArray& standardOutput,
                                     const QByteArray& standardError, int exitCode)
{
    const QByteArray secret = firstLine(standardOutput);
    // On a failed exit the secret is never returned, even if one was printed.
    if (exitCode != 0) {
        QString error = QStringLiteral("ended with exit status %1").arg(exitCode);
        QByteArray why = firstLine(standardError).trimmed();
        // A command may print the secret and fail later: never log it, nor
        // what is left of it without the blanks around it.
        if (const QByteArray core = secret.trimmed(); !core.isEmpty())
            why.replace(core, "***");
        // Example: a first output line "  abc", standard error "bad abc" and exit 1 give "ended
        // with exit status 1: bad ***".
        if (!why.isEmpty())
            error += QStringLiteral(": ") + QString::fromUtf8(why);
        return {false, {}, error};
    }
    // Only an empty first line fails; a line of blanks is returned as the secret unchanged.
    if (secret.isEmpty())
        return {false, {}, QStringLiteral("printed no password on its first line")};
    return {true, QString::fromUtf8(secret), {}};
}

SecretCommand::SecretCommand(QObject* parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The flag is set before the kill, so processEnded, reached through finished, reports a
        // time-out rather than a signal.
        m_timedOut = true;
        killGroup();
    });
}

SecretCommand::~SecretCommand()
{
    if (m_process) {
        // Disconnecting first keeps processEnded and report from running on this object while it
        // is destroyed; the wait is limited to one second.
        m_process->disconnect(this);
        killGroup();
        m_process->waitForFinished(1000);
    }
}

void SecretCommand::killGroup()
{
    // The guard matters: kill with pid 0 would signal this program's own process group. A negative
    // pid reaches every process in the group.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    if (m_process)
        m_process->kill();
}

QString SecretCommand::failure(const QString& what) const
{
    return QStringLiteral("the password command \"%1\" %2").arg(m_program, what);
}

void SecretCommand::start(const QStringList& arguments, std::chrono::milliseconds timeout)
{
    // One command at a time per object; start again only after finished().
    Q_ASSERT(!m_process);
    m_program = arguments.value(0);
    m_stdout.clear();
    m_stderr.clear();
    m_timedOut = false;
    m_timeout = timeout;
    if (m_program.isEmpty()) {
        report({false, {}, QStringLiteral("no password command is set")});
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program);
    m_process->setArguments(arguments.mid(1));
    // With empty input, a command that prompts reads end-of-file instead of waiting for the
    // time-out.
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so a time-out can kill what it started too.
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Stays zero until started gives the child's pid, which setpgid(0, 0) also made the group id;
    // until then killGroup stops only the process itself.
    m_group = 0;
    connect(m_process.get(), &QProcess::started, this,
            [this] { m_group = m_process->processId(); });
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &SecretCommand::readOutput);
    connect(m_process.get(), &QProcess::readyReadStandardError, this, &SecretCommand::readOutput);
    connect(m_process.get(), &QProcess::finished, this, [this] { processEnded(true); });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, so only a failed start ends the
        // run here.
        if (error == QProcess::FailedToStart)
            processEnded(false);
    });
    m_timer->start(timeout);
    m_process->start();
}

void SecretCommand::readOutput()
{
    appendCapped(m_stdout, m_process->readAllStandardOutput(), maxStdout);
    appendCapped(m_stderr, m_process->readAllStandardError(), maxStderr);
}

void SecretCommand::processEnded(bool started)
{
    // m_process is null after the first end, so a second signal for the same run does nothing.
    if (!m_process)
        return;
    m_timer->stop();
    SecretCommandResult result;
    if (!started) {
        result.error =
            failure(QStringLiteral("could not be started: %1").arg(m_process->errorString()));
    } else {
        readOutput();
        if (m_timedOut) {
            // 30000 ms reads "30 s" and 1500 ms reads "1.5 s".
            result.error = failure(QStringLiteral("gave no answer within %1 s and was stopped")
                                       .arg(double(m_timeout.count()) / 1000.0));
        } else if (m_process->exitStatus() == QProcess::CrashExit) {
            result.error = failure(QStringLiteral("was ended by a signal"));
        } else {
            result = secretFromOutput(m_stdout, m_stderr, m_process->exitCode());
            if (!result.ok)
                result.error = failure(result.error);
        }
    }
    // The captured output is overwritten with zeros before it is dropped; the result may still
    // hold the secret for the caller.
    m_stdout.fill('\0');
    m_stdout.clear();
    // Whatever the command left running in its group (a helper, an agent it
    // spawned) ends with it, not with the program.
    killGroup();
    m_group = 0;
    m_process->disconnect(this);
    // Released so isRunning() is false before finished() comes, and deleted later since this may
    // run inside one of the process's own signals.
    m_process.release()->deleteLater();
    report(result);
}

void SecretCommand::report(const SecretCommandResult& result)
{
    // Queued, so the caller hears back after start() has returned even when
    // the command could not start at all.
    QMetaObject::invokeMethod(
        this, [this, result] { emit finished(result); }, Qt::QueuedConnection);
}

SecretCommandResult SecretCommand::runAndWait(const QStringList& arguments,
                                              std::chrono::milliseconds timeout)
{
    SecretCommand command;
    SecretCommandResult result;
    QEventLoop loop;
    // No guard flag is needed before exec(): report() always queues finished(), so it cannot
    // arrive earlier.
    connect(&command, &SecretCommand::finished, &loop, [&](const SecretCommandResult& r) {
        result = r;
        loop.quit();
    });
    command.start(arguments, timeout);
    loop.exec();
    return result;
}
