#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// A private D-Bus system bus for tests of what a program does around the
// machine's sleep: a dbus-daemon run from a temporary folder, listening on
// a unix socket there, that lets the current user own, send and receive
// everything. The program under test finds it through
// DBUS_SYSTEM_BUS_ADDRESS=address(). The fixture can stand in for logind:
// it owns org.freedesktop.login1 and emits PrepareForSleep(true) before a
// sleep and PrepareForSleep(false) after the resume.
//
//   SystemBusFixture bus;
//   QVERIFY2(bus.start() && bus.actAsLogind(), qPrintable(bus.errorString()));
//   env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
//   ... start the program, wait until it watches for sleep ...
//   QVERIFY(bus.emitPrepareForSleep(true));
//   QVERIFY(bus.emitPrepareForSleep(false));
//
// A signal reaches only the programs subscribed when it is sent: emit after
// the program has shown that it watches.
class SystemBusFixture
{
public:
    static constexpr const char* logindService = "org.freedesktop.login1";
    static constexpr const char* logindPath = "/org/freedesktop/login1";
    static constexpr const char* logindManager = "org.freedesktop.login1.Manager";

    SystemBusFixture();
    ~SystemBusFixture();
    SystemBusFixture(const SystemBusFixture&) = delete;
    SystemBusFixture& operator=(const SystemBusFixture&) = delete;

    // Empty when dbus-daemon is not installed.
    static QString daemonBinary();

    // Waits until the bus answers. False with errorString() on failure.
    bool start();
    // Ends the daemon by its process id; every connection to it breaks.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // "unix:path=<temporary folder>/system_bus_socket".
    QString address() const;

    // While the bus runs: owns org.freedesktop.login1.
    bool actAsLogind();
    // PrepareForSleep(b start) from /org/freedesktop/login1 on the
    // org.freedesktop.login1.Manager interface, as logind sends it; after
    // actAsLogind(). Returns once the bus has the signal.
    bool emitPrepareForSleep(bool start);

private:
    bool writeConfig();
    bool waitUntilAnswering(int timeoutMs);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    QString m_connectionName; // the fixture's own connection; empty while none
    bool m_logind = false;
    QString m_error;
};
