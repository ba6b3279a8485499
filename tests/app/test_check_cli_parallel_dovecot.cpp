// quorvamel-check visiting several accounts at once writes what the one
// run writes visiting them in turn (--parallel 1): the same rows, the same
// log lines in the same order, the same exit status. A second server
// allows one session per mailbox, so two visits of one mailbox at once
// would show.
#include "storage/header_cache_file.h"
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/users_file.h"
#include "support/common_check_program.h"
#include "support/servers_dovecot.h"
#include "support/storage_accounts.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using Result = CheckProgramResult;

struct Box
{
    QString displayName;
    QString user;
    QString password; // empty: the run halts at this account
    bool ticked = true;
    bool locking = false; // on the LockingServer, else on Dovecot
};

// A POP3 server that, as many providers' do, refuses at once a log-on to a
// mailbox another session holds (Dovecot waits 10 s for the lock instead).
// Every mailbox is empty; STAT answers after 150 ms, so two sessions of one
// mailbox started together meet.
class LockingServer : public QObject
{
public:
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket* socket)
    {
        auto user = std::make_shared<QString>();
        auto holds = std::make_shared<bool>(false);
        socket->write("+OK ready\r\n");
        connect(socket, &QTcpSocket::disconnected, socket, [=, this] {
            if (*holds)
                m_held.remove(*user);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine().trimmed();
                const QByteArray command = line.split(' ').value(0).toUpper();
                if (command == "USER") {
                    *user = QString::fromUtf8(line.mid(5));
                    socket->write("+OK\r\n");
                } else if (command == "PASS" && m_held.contains(*user)) {
                    socket->write("-ERR [IN-USE] Mailbox is locked by another POP3 session.\r\n");
                } else if (command == "PASS") {
                    m_held.insert(*user);
                    *holds = true;
                    socket->write("+OK\r\n");
                } else if (command == "STAT") {
                    QTimer::singleShot(150, socket, [socket] { socket->write("+OK 0 0\r\n"); });
                } else if (command == "QUIT") {
                    // Released before the answer, as the client may log on
                    // again the moment it has it.
                    if (std::exchange(*holds, false))
                        m_held.remove(*user);
                    socket->write("+OK\r\n");
                    socket->disconnectFromHost();
                } else {
                    socket->write("-ERR\r\n");
                }
            }
        });
    }

    QTcpServer m_server;
    QSet<QString> m_held;
};

QByteArray fileBytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What differs between any two runs: the log's first line, the date and
// time of the start, and the APOP time stamp of each greeting.
QString withoutTimes(const QString& err)
{
    static const QRegularExpression stamp(QStringLiteral("<[^<>@ ]+@[^<> ]+>$"),
                                          QRegularExpression::MultilineOption);
    return err.section(QLatin1Char('\n'), 1).replace(stamp, QStringLiteral("<stamp>"));
}

} // namespace

Q_DECLARE_METATYPE(Box)

class TestCheckCliParallelDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameOutputAsOneAtATime_data();
    void sameOutputAsOneAtATime();
    void headerCacheKeepsEveryMailbox();
    void badParallelCountIsBadUsage_data();
    void badParallelCountIsBadUsage();

private:
    QString makeHome(const QList<Box>& boxes, bool tickedOnly);

    DovecotFixture m_dovecot;
    LockingServer m_locking;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
};

void TestCheckCliParallelDovecot::initTestCase()
{
    if (DovecotFixture::dovecotBinary().isEmpty())
        QFAIL("Dovecot is not installed (scripts/install-deps.sh installs it)");
    const QList<std::pair<QString, int>> mailboxes{
        {"dave", 2}, {"erin", 0}, {"frank", 4}, {"gina", 3}, {"hal", 1}};
    for (const auto& [user, count] : mailboxes) {
        m_dovecot.addUser(user, user + QStringLiteral("-pw"));
        QVERIFY(m_dovecot.writeGeneratedMessages(user, count));
    }
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
    QVERIFY(m_locking.start());
}

QString TestCheckCliParallelDovecot::makeHome(const QList<Box>& boxes, bool tickedOnly)
{
    auto dir = std::make_shared<QTemporaryDir>();
    m_homes.append(dir);
    const QString data = dir->path() + QStringLiteral("/Application Data/Quorvamel");
    QDir().mkpath(data);
    SettingsRecord settings = SettingsRecord::templateRecord();
    settings.checkSelectedOnly = qint16(tickedOnly);
    writeSettingsFile(data + QStringLiteral("/quorvamel.ini"), settings);
    QList<TestAccount> accounts;
    for (const Box& b : boxes)
        accounts.append({b.displayName, b.user, b.password, QStringLiteral("127.0.0.1"),
                         b.locking ? m_locking.port() : m_dovecot.plainPort(), qint16(b.ticked)});
    writeAccounts(data + QLatin1Char('/') + UsersFileName, accounts);
    return dir->path();
}

void TestCheckCliParallelDovecot::sameOutputAsOneAtATime_data()
{
    QTest::addColumn<QList<Box>>("boxes");
    QTest::addColumn<bool>("tickedOnly");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("atOnce"); // --parallel's count; empty: the default
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastLine");

    // Mailboxes read by several accounts (dave thrice, gina twice, ivy on
    // the locking server twice), a wrong password, empty boxes, and more
    // accounts than visits at once with --parallel 3.
    const QList<Box> mixed{{"Dave", "dave", "dave-pw"},
                           {"Ivy", "ivy", "ivy-pw", true, true},
                           {"Ivy again", "ivy", "ivy-pw", true, true},
                           {"Frank wrong", "frank", "nope"},
                           {"Erin", "erin", "erin-pw"},
                           {"Dave again", "dave", "dave-pw"},
                           {"Frank", "frank", "frank-pw"},
                           {"Gina", "gina", "gina-pw"},
                           {"Hal", "hal", "hal-pw"},
                           {"Dave third", "dave", "dave-pw"},
                           {"Gina again", "gina", "gina-pw"}};
    const QString complete = QStringLiteral("..Check Complete: 17 New Mail Items -Total Items: 17");
    QTest::newRow("rows") << mixed << false << QStringList{} << QString() << 0 << 20 << complete;
    QTest::newRow("json, three at once")
        << mixed << false << QStringList{"--json"} << "3" << 0 << -20 << complete;
    QTest::newRow("count") << mixed << false << QStringList{"--count"} << QString() << 0 << 1
                           << complete;

    // The one run stops at an account without a password: the accounts
    // after it are neither listed nor logged, even when visited already.
    QList<Box> halting = mixed;
    halting.insert(5, {"No password", "hal", QString()});
    QTest::newRow("halt in the middle")
        << halting << false << QStringList{} << QString() << 1 << 5
        << "Quorvamel: Process Halted: Password From Usernames List Not Good For User: hal";

    QList<Box> ticked = mixed;
    for (int i : {0, 5, 7})
        ticked[i].ticked = false;
    QTest::newRow("ticked accounts only") << ticked << true << QStringList{} << QString() << 0 << 13
                                          << "..Check Complete: 10 New Mail Items -Total Items: 10";
}

void TestCheckCliParallelDovecot::sameOutputAsOneAtATime()
{
    QFETCH(QList<Box>, boxes);
    QFETCH(bool, tickedOnly);
    QFETCH(QStringList, arguments);
    QFETCH(QString, atOnce);
    QFETCH(int, exitCode);
    QFETCH(int, rows);
    QFETCH(QString, lastLine);
    const QString home = makeHome(boxes, tickedOnly);
    const Result inTurn = runCheckProgram(home, arguments + QStringList{"--parallel", "1"});
    const Result parallel = runCheckProgram(
        home, atOnce.isEmpty() ? arguments : arguments + QStringList{"--parallel", atOnce});

    QCOMPARE(inTurn.exitCode, exitCode);
    QCOMPARE(parallel.exitCode, exitCode);
    QCOMPARE(parallel.out, inTurn.out);
    QCOMPARE(withoutTimes(parallel.err), withoutTimes(inTurn.err));
    // Not two empty or cut outputs alike. rows < 0: as many JSON objects.
    if (rows >= 0)
        QCOMPARE(inTurn.out.count(QLatin1Char('\n')), rows);
    else
        QCOMPARE(inTurn.out.count(QStringLiteral("\"displayName\"")), -rows);
    const QStringList log = inTurn.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(log.last(), lastLine);
    QVERIFY2(!inTurn.err.contains(QStringLiteral("IN-USE")), qPrintable(inTurn.err));
    QVERIFY2(inTurn.err.contains(QStringLiteral("..Process Halted")) == (exitCode == 1),
             qPrintable(inTurn.err));
}

// The visits share one header cache, written once when the check is over:
// no visit's save drops what the others fetched, and a halted check writes
// nothing.
void TestCheckCliParallelDovecot::headerCacheKeepsEveryMailbox()
{
    QList<Box> boxes{{"Dave", "dave", "dave-pw"}, {"Frank", "frank", "frank-pw"},
                     {"Gina", "gina", "gina-pw"}, {"Hal", "hal", "hal-pw"},
                     {"Erin", "erin", "erin-pw"}, {"Dave again", "dave", "dave-pw"}};
    const QString home = makeHome(boxes, false);
    const QString cachePath =
        home + QStringLiteral("/Application Data/Quorvamel/") + HeaderCacheFileName;
    const Result r = runCheckProgram(home, {"--count"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(QFileInfo::exists(cachePath), qPrintable(r.err));
    const auto cached = decodeHeaderCacheFile(fileBytesOf(cachePath));
    QVERIFY(cached.has_value());
    QMap<QString, qsizetype> blocks;
    for (const CachedMailbox& mailbox : *cached)
        blocks[mailbox.userName] += mailbox.headers.size();
    QCOMPARE(blocks,
             (QMap<QString, qsizetype>{{"dave", 2}, {"frank", 4}, {"gina", 3}, {"hal", 1}}));

    boxes.insert(4, {"No password", "erin", QString()});
    const QString halted = makeHome(boxes, false);
    QCOMPARE(runCheckProgram(halted, {"--count"}).exitCode, 1);
    QVERIFY(!QFileInfo::exists(halted + QStringLiteral("/Application Data/Quorvamel/") +
                               HeaderCacheFileName));
}

void TestCheckCliParallelDovecot::badParallelCountIsBadUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("zero") << QStringList{"--parallel", "0"};
    QTest::newRow("over 64") << QStringList{"--parallel", "65"};
    QTest::newRow("not a number") << QStringList{"--parallel", "four"};
    QTest::newRow("signed") << QStringList{"--parallel", "+4"};
    QTest::newRow("missing") << QStringList{"--count", "--parallel"};
    QTest::newRow("twice") << QStringList{"--parallel", "2", "--parallel", "3"};
    QTest::newRow("with --trust") << QStringList{"--trust", "localhost:995", "--parallel", "2"};
}

void TestCheckCliParallelDovecot::badParallelCountIsBadUsage()
{
    QFETCH(QStringList, arguments);
    const QString home = makeHome({{"Dave", "dave", "dave-pw"}}, false);
    const Result r = runCheckProgram(home, arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("Usage: quorvamel-check")), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("--parallel N")));
}

QTEST_GUILESS_MAIN(TestCheckCliParallelDovecot)
#include "test_check_cli_parallel_dovecot.moc"
