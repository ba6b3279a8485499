// quorvamel-check over POP3 and IMAP accounts of one private Dovecot, the
// IMAP ones set up the way a user sets them (--connection): one check lists
// them all in account order, one visit at a time and several at once.
#include "storage/settings_file.h"
#include "storage/settings_record.h"
#include "storage/users_file.h"
#include "support/common_check_program.h"
#include "support/servers_dovecot.h"
#include "support/storage_accounts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How an account reaches the one Dovecot: POP3 without encryption, IMAP with TLS from the first
// byte, or IMAP upgraded with STARTTLS. portOf maps each one to a port of the fixture, and
// makeHome maps the two IMAP ones to a --security value.
enum class Reach { Pop3Plain, ImapTls, ImapStartTls };

// One mailbox together with its account. The user name also gives the password (user + "-pw") and
// the display name ("Box " + user), and messages is how many generated messages the mailbox holds.
struct Box
{
    QString user;
    Reach reach;
    int messages;
};

} // namespace

class TestCheckCliImapDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mixedProtocolsInAccountOrder_data();
    void mixedProtocolsInAccountOrder();
    void accountsListShowsTheConnection();

private:
    QString makeHome(const QList<Box>& boxes);
    quint16 portOf(Reach reach) const;
    QStringList expectedRows(const QList<Box>& boxes) const;

    DovecotFixture m_dovecot;
    QList<std::shared_ptr<QTemporaryDir>> m_homes;
    // The list order is the account order, so the expected rows follow it. 2 + 3 + 0 + 1 + 0 = 6
    // messages, which gives the "6 New Mail Items" the check must log; the two empty boxes use
    // different protocols.
    const QList<Box> m_boxes{{"ann", Reach::Pop3Plain, 2},
                             {"ben", Reach::ImapTls, 3},
                             {"cat", Reach::Pop3Plain, 0},
                             {"dan", Reach::ImapStartTls, 1},
                             {"eve", Reach::ImapTls, 0}};
};

void TestCheckCliImapDovecot::initTestCase()
{
    if (DovecotFixture::dovecotBinary().isEmpty())
        QFAIL("Dovecot is not installed (scripts/install-deps.sh installs it)");
    for (const Box& box : m_boxes) {
        m_dovecot.addUser(box.user, box.user + QStringLiteral("-pw"));
        // Messages are written before start(), for every user, so each mailbox already has its
        // count when the server first serves it.
        QVERIFY(m_dovecot.writeGeneratedMessages(box.user, box.messages));
    }
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
    // A zero port means IMAP over TLS is not served; ben's and eve's accounts would then point at
    // port 0.
    QVERIFY2(m_dovecot.imapTlsPort() != 0,
             "Dovecot serves no IMAP over TLS (dovecot-imapd and the test CA are needed)");
}

quint16 TestCheckCliImapDovecot::portOf(Reach reach) const
{
    switch (reach) {
    case Reach::Pop3Plain:
        return m_dovecot.plainPort();
    case Reach::ImapTls:
        return m_dovecot.imapTlsPort();
    case Reach::ImapStartTls:
        return m_dovecot.imapPort();
    }
    // Reached only for a value outside the three enumerators, since the switch returns for each of
    // them.
    return 0;
}

QString TestCheckCliImapDovecot::makeHome(const QList<Box>& boxes)
{
    auto dir = std::make_shared<QTemporaryDir>();
    // Keeping the shared pointer keeps the directory alive until the test object is destroyed;
    // otherwise the home would be removed when makeHome returns.
    m_homes.append(dir);
    const QString data = dir->path() + QStringLiteral("/Application Data/Quorvamel");
    QDir().mkpath(data);
    writeSettingsFile(data + QStringLiteral("/quorvamel.ini"), SettingsRecord::templateRecord());
    QList<TestAccount> accounts;
    for (const Box& box : boxes)
        accounts.append({QStringLiteral("Box ") + box.user, box.user,
                         box.user + QStringLiteral("-pw"), QStringLiteral("127.0.0.1"),
                         portOf(box.reach), 0});
    writeAccounts(data + QLatin1Char('/') + UsersFileName, accounts);
    // As a user would: the IMAP accounts set from the command line.
    for (const Box& box : boxes) {
        if (box.reach == Reach::Pop3Plain)
            continue;
        const QString security =
            box.reach == Reach::ImapTls ? QStringLiteral("tls") : QStringLiteral("starttls");
        const CheckProgramResult set =
            runCheckProgram(dir->path(), {"--connection", "Box " + box.user, "--protocol", "imap",
                                          "--security", security});
        // A failed --connection is only warned about; the row and account-list comparisons that
        // follow then fail.
        if (set.exitCode != 0)
            qWarning("--connection failed: %s", qPrintable(set.err));
    }
    return dir->path();
}

QStringList TestCheckCliImapDovecot::expectedRows(const QList<Box>& boxes) const
{
    QStringList rows;
    for (const Box& box : boxes) {
        const QString port = QString::number(portOf(box.reach));
        const QString name = QStringLiteral("Box ") + box.user;
        // An empty box still gives one row, with "(no mail)" in five fields and "seen" at the end.
        // Cat gives one row; ann gives two rows.
        if (box.messages == 0)
            rows.append(QStringList{name, box.user, "(no mail)", "(no mail)", "(no mail)",
                                    "(no mail)", "(no mail)", "seen"}
                            .join('\t'));
        // Message i of a box is expected with the from, subject and date of
        // GeneratedMail::number(i), in order from 1 to the count, each marked "new".
        for (int i = 1; i <= box.messages; ++i) {
            const GeneratedMail m = GeneratedMail::number(i);
            rows.append(
                QStringList{name, box.user, m.from, m.subject, m.date, "127.0.0.1", port, "new"}
                    .join('\t'));
        }
    }
    return rows;
}

void TestCheckCliImapDovecot::mixedProtocolsInAccountOrder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("one visit at a time") << QStringList{"--parallel", "1"};
    QTest::newRow("several at once") << QStringList{"--parallel", "4"};
}

void TestCheckCliImapDovecot::mixedProtocolsInAccountOrder()
{
    QFETCH(QStringList, arguments);
    const QString home = makeHome(m_boxes);
    // Allows up to 60 s for a whole check of five accounts.
    const CheckProgramResult r = runCheckProgram(home, arguments, {}, 60000);
    QCOMPARE(r.exitCode, 0);
    // The comparison is ordered, so with --parallel 4 the rows must still come out in account
    // order, not in the order the visits finish.
    QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts), expectedRows(m_boxes));
    QVERIFY2(r.err.contains("..Check Complete: 6 New Mail Items -Total Items: 6"),
             qPrintable(r.err));

    // A check reads and never marks: the next check lists the same rows
    // (this program keeps no list between runs, so they are new again), and
    // no message of the server was removed or flagged as seen.
    const CheckProgramResult again = runCheckProgram(home, arguments, {}, 60000);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out.split('\n', Qt::SkipEmptyParts), expectedRows(m_boxes));
    for (const Box& box : m_boxes) {
        const QStringList files = m_dovecot.messageFiles(box.user);
        QCOMPARE(files.size(), box.messages);
        for (const QString& file : files)
            QVERIFY2(!file.section(QStringLiteral(":2,"), 1).contains(QLatin1Char('S')),
                     qPrintable(file));
    }
}

void TestCheckCliImapDovecot::accountsListShowsTheConnection()
{
    const QString home = makeHome(m_boxes);
    const CheckProgramResult r = runCheckProgram(home, {"--accounts"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The check gives one line per account and no header line.
    QCOMPARE(lines.size(), m_boxes.size());
    const QStringList ben = lines.at(1).split('\t');
    QVERIFY2(ben.contains("imap") && ben.contains("tls") && ben.contains("INBOX"),
             qPrintable(lines.at(1)));
    // Ann's POP3 account was never touched by --connection, so its security is listed as
    // "automatic".
    const QStringList ann = lines.at(0).split('\t');
    QVERIFY2(ann.contains("pop3") && ann.contains("automatic"), qPrintable(lines.at(0)));
}

QTEST_GUILESS_MAIN(TestCheckCliImapDovecot)
#include "test_check_cli_imap_dovecot.moc"
