// Self-check of the private system bus: the sleep tests rely on a program
// that finds the bus through DBUS_SYSTEM_BUS_ADDRESS, as Qt's systemBus()
// does, receiving logind's PrepareForSleep with its argument from the
// owner of org.freedesktop.login1; and on stop() ending the bus.
#include "support/servers_system_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

namespace {

// What a program watching for sleep receives.
class SleepWatcher : public QObject
{
    Q_OBJECT
public:
    QList<bool> received;
    QStringList senders;

public slots:
    void prepareForSleep(const QDBusMessage& message)
    {
        received.append(message.arguments().value(0).toBool());
        senders.append(message.service());
    }
};

} // namespace

class TestRigSystemBus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void prepareForSleepReachesWatcher_data();
    void prepareForSleepReachesWatcher();
    void stopEndsBus();

private:
    SystemBusFixture m_bus;
    SleepWatcher m_watcher;
};

void TestRigSystemBus::initTestCase()
{
    QVERIFY2(m_bus.start(), qPrintable(m_bus.errorString()));
    QVERIFY(m_bus.address().startsWith("unix:path=/"));
    // As the program under test finds it; Qt reads the variable when it
    // first connects to the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    QDBusConnection bus = QDBusConnection::systemBus();
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    QVERIFY(bus.connect(SystemBusFixture::logindService, SystemBusFixture::logindPath,
                        SystemBusFixture::logindManager, "PrepareForSleep", &m_watcher,
                        SLOT(prepareForSleep(QDBusMessage))));
}

void TestRigSystemBus::prepareForSleepReachesWatcher_data()
{
    QTest::addColumn<bool>("start");
    QTest::newRow("before the sleep") << true;
    QTest::newRow("after the resume") << false;
}

void TestRigSystemBus::prepareForSleepReachesWatcher()
{
    QFETCH(bool, start);
    QVERIFY2(m_bus.actAsLogind(), qPrintable(m_bus.errorString()));
    // A call answered after the watcher's subscription: the bus has the
    // match rule by now, as it handles a connection's messages in order.
    const QString owner =
        QDBusConnection::systemBus().interface()->serviceOwner(SystemBusFixture::logindService);
    QVERIFY(owner.startsWith(':'));

    m_watcher.received.clear();
    m_watcher.senders.clear();
    QVERIFY2(m_bus.emitPrepareForSleep(start), qPrintable(m_bus.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher.received, QList<bool>{start}, 3000);
    QCOMPARE(m_watcher.senders, QStringList{owner});
}

void TestRigSystemBus::stopEndsBus()
{
    SystemBusFixture bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    QVERIFY(bus.isRunning());
    const QString address = bus.address();
    bus.stop();
    QVERIFY(!bus.isRunning());
    const QDBusConnection late = QDBusConnection::connectToBus(address, "late");
    QVERIFY(!late.isConnected());
    QDBusConnection::disconnectFromBus("late");
}

QTEST_GUILESS_MAIN(TestRigSystemBus)
#include "test_rig_system_bus.moc"
