/*
 * Runs a private dbus-daemon as a system bus out of the fixture's temporary folder, so a test can
 * play logind on it. start() writes a config that admits the current user and launches the daemon
 * with --nofork, so the QProcess is the daemon itself. It then polls with a named connection until
 * one connects, and keeps that name; actAsLogind() and emitPrepareForSleep() reuse the same
 * connection. stop() drops the connection and ends the daemon. start() calls stop() first, so
 * starting again gives a fresh daemon. emitPrepareForSleep() needs a prior successful
 * actAsLogind(), whose flag stop() clears.
 */
#include "support/servers_system_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Looks the real user id up in the password database; with no entry the name comes back empty, and
// writeConfig() refuses to go on.
QString currentUserName()
{
    const passwd* user = getpwuid(getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// Everything allowed, for the current user only; no service activation,
// so nothing but the test's own connections is ever on this bus.
QByteArray busConfig(const QString& socketPath, const QString& user)
{
    // Both values are HTML-escaped before substitution, because a path or user name holding <, >
    // or & would otherwise break the XML the daemon parses.
    return QStringLiteral(R"(<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="%2"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="signal"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="signal"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)")
        .arg(socketPath.toHtmlEscaped(), user.toHtmlEscaped())
        .toUtf8();
}

} // namespace

SystemBusFixture::SystemBusFixture() = default;

// Ending the daemon here means a test that leaves early through a failed QVERIFY still takes its
// bus down.
SystemBusFixture::~SystemBusFixture()
{
    stop();
}

// Searched in PATH on every call; start() turns an empty result into an error message.
QString SystemBusFixture::daemonBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

// Must name the same socket as the <listen> element that writeConfig() writes; both come from
// m_dir, so they agree while the fixture lives.
QString SystemBusFixture::address() const
{
    return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("system_bus_socket"));
}

// Rewrites system.conf in full on every start. A short write counts as a failure, so the daemon
// never reads half a file.
bool SystemBusFixture::writeConfig()
{
    const QString user = currentUserName();
    if (user.isEmpty()) {
        m_error = QStringLiteral("the current user has no name");
        return false;
    }
    QFile file(m_dir.filePath(QStringLiteral("system.conf")));
    const QByteArray config = busConfig(m_dir.filePath(QStringLiteral("system_bus_socket")), user);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(config) != config.size()) {
        m_error = QStringLiteral("cannot write ") + file.fileName();
        return false;
    }
    return true;
}

bool SystemBusFixture::start()
{
    // Stop any earlier daemon and its connection before reusing the folder and the socket path.
    stop();
    m_error.clear();
    const QString binary = daemonBinary();
    if (binary.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed (apt-get install dbus-daemon)");
        return false;
    }
    if (!m_dir.isValid() || !writeConfig())
        return false;
    // A socket file left by an earlier daemon in this folder would stop the new one from binding
    // the path.
    QFile::remove(m_dir.filePath(QStringLiteral("system_bus_socket")));
    m_process = std::make_unique<QProcess>();
    // Merged channels let the failure message below quote everything the daemon printed on either
    // stream.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The lambda runs in the child after fork and before exec, so the death signal is set on the
    // daemon process itself.
    m_process->setChildProcessModifier([] {
        // Gone with the test program should that die first.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    // --nofork keeps the daemon as the direct child, so processId() and state() refer to it.
    m_process->start(
        binary, {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("system.conf")),
                 QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(binary, m_process->errorString());
        m_process.reset();
        return false;
    }
    // Kept so that stop() can signal the daemon by its id.
    m_pid = m_process->processId();
    // A started process may not have bound its socket yet, so poll for up to ten seconds.
    if (waitUntilAnswering(10000))
        return true;
    m_error = QStringLiteral("the bus did not answer on %1; dbus-daemon said: %2")
                  .arg(address(), QString::fromLocal8Bit(m_process->readAll()));
    stop();
    return false;
}

// Each failed attempt is removed from Qt's connection registry before retrying, since
// connectToBus() with a name already in use hands back that connection. waitForFinished(50) serves
// as a 50 ms pause, and it also notices the daemon exiting, which ends the loop.
bool SystemBusFixture::waitUntilAnswering(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A UUID keeps the name unique among fixtures in one process.
    const QString name = QStringLiteral("quorvamel-test-bus-") + QUuid::createUuid().toString();
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QDBusConnection connection = QDBusConnection::connectToBus(address(), name);
        if (connection.isConnected()) {
            m_connectionName = name;
            return true;
        }
        QDBusConnection::disconnectFromBus(name);
        m_process->waitForFinished(50);
    }
    return false;
}

// With no process this only clears the connection and the logind flag, so it may be called any
// number of times.
void SystemBusFixture::stop()
{
    // The connection is dropped first, before the daemon goes away under it.
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    m_logind = false;
    if (!m_process)
        return;
    // SIGTERM first; if the daemon has not exited after three seconds, SIGKILL follows.
    if (m_pid > 0 && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_pid), SIGTERM);
        if (!m_process->waitForFinished(3000))
            ::kill(pid_t(m_pid), SIGKILL);
    }
    // Waits again so that QProcess has seen the exit before it is destroyed.
    m_process->waitForFinished(3000);
    m_process.reset();
    m_pid = 0;
}

bool SystemBusFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// Owns the name on the fixture's own connection, so the signals sent later on that connection come
// from the owner of org.freedesktop.login1.
bool SystemBusFixture::actAsLogind()
{
    if (m_connectionName.isEmpty()) {
        m_error = QStringLiteral("the bus is not running");
        return false;
    }
    QDBusConnection connection(m_connectionName);
    if (!connection.registerService(QLatin1String(logindService))) {
        m_error = QStringLiteral("cannot own %1: %2")
                      .arg(QLatin1String(logindService), connection.lastError().message());
        return false;
    }
    m_logind = true;
    return true;
}

bool SystemBusFixture::emitPrepareForSleep(bool start)
{
    if (!m_logind) {
        m_error = QStringLiteral("PrepareForSleep comes from logind: call actAsLogind() first");
        return false;
    }
    QDBusConnection connection(m_connectionName);
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(logindPath), QLatin1String(logindManager), QStringLiteral("PrepareForSleep"));
    // A C++ bool is marshalled as the D-Bus type b.
    signal << start;
    if (!connection.send(signal)) {
        m_error =
            QStringLiteral("cannot send PrepareForSleep: ") + connection.lastError().message();
        return false;
    }
    // The bus handles a connection's messages in order: once it has
    // answered a later call, it has passed the signal on.
    const QDBusMessage ping = connection.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    // An error reply or a timeout means the signal cannot be shown to have reached the bus.
    if (ping.type() != QDBusMessage::ReplyMessage) {
        m_error =
            QStringLiteral("the bus did not answer after PrepareForSleep: ") + ping.errorMessage();
        return false;
    }
    return true;
}
