// IMAP sessions through the session driver against a real Dovecot: a check
// over TLS from the first byte and after STARTTLS lists every message in
// order; a re-check with the header cache fetches only the new message; a
// delete expunges the marked message and leaves one that another client
// flagged \Deleted in place, with UIDPLUS and without.
#include "platform/tick_source.h"
#include "runs/run_log.h"
#include "runs/session_driver.h"
#include "storage/run_settings.h"
#include "support/servers_dovecot.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Registering TransportSecurity as a metatype lets check_data use it as a column type and check
// read it back with QFETCH.
Q_DECLARE_METATYPE(TransportSecurity)

namespace {

// The run's side of the session, kept for the test: a check lists, a
// delete chooses the messages whose subjects are marked.
class ImapRunClient : public MailboxClient
{
public:
    // Both extractHeaders and judgeForDelete append here, so a test that runs a second session on
    // the same client must clear it first to see only that session's subjects.
    QStringList subjects; // listed, or judged in a delete
    // Besides choosing what judgeForDelete deletes, its size sets how many deleteAccepted calls it
    // takes before one returns true.
    QSet<QString> marked;
    // Keyed by UID and filled by storeHeaderBlock, so a later session on the same client finds
    // every block an earlier one stored.
    QHash<QByteArray, QByteArray> cache;
    // UIDs in the order their blocks were stored; its size is the number of header blocks the
    // session had to fetch rather than take from the cache.
    QList<QByteArray> stored;
    // One entry per settleSession call, holding the confirmed flag it was given.
    QList<bool> settled;
    int accepted = 0;

    bool cancelRequested() const override { return false; }
    // Only the message block is used; the other three arguments are ignored.
    void extractHeaders(const QByteArray& message, qint32, qint32, const QByteArray&) override
    {
        subjects.append(subjectOf(message));
    }
    DeleteVerdict judgeForDelete(const QByteArray& message) override
    {
        subjects.append(subjectOf(message));
        // The subject must match a marked entry exactly; a message with no Subject line gives an
        // empty string and is kept unless an empty string is marked.
        return marked.contains(subjects.last()) ? DeleteVerdict::Delete : DeleteVerdict::Keep;
    }
    void addNoMailRow() override {}
    void clearMailList() override {}
    std::optional<QByteArray> cachedHeaderBlock(const QByteArray& uid) override
    {
        const auto it = cache.constFind(uid);
        // A miss gives nullopt; a hit gives a copy of the stored block.
        return it == cache.cend() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void storeHeaderBlock(const QByteArray& uid, const QByteArray& block) override
    {
        stored.append(uid);
        cache.insert(uid, block);
    }
    // Ignored, so entries stay in the cache between sessions.
    void keepOnlyHeaderBlocks(const QSet<QByteArray>&) override {}
    // The counter is incremented before the comparison: with one marked subject the first call
    // already returns true (1 >= 1), and with none marked it also returns true on the first call
    // (1 >= 0).
    bool deleteAccepted() override { return ++accepted >= marked.size(); }
    void settleSession(bool confirmed) override { settled.append(confirmed); }

    // Only the first line starting with "Subject: " counts; mid(9) skips that nine-character
    // prefix, and trimmed() drops the '\r' that a CRLF line keeps after splitting on '\n'.
    static QString subjectOf(const QByteArray& block)
    {
        for (const QByteArray& line : block.split('\n'))
            if (line.startsWith("Subject: "))
                return QString::fromUtf8(line.mid(9).trimmed());
        return QString();
    }
};

// Members are constructed in declaration order, so settings, client, log and ticks exist before
// driver is given references to them.
struct ImapRig
{
    RunSettings settings;
    ImapRunClient client;
    RunLog log;
    SteadyTickSource ticks;
    SessionDriver driver{settings, client, log, ticks};

    ImapRig()
    {
        settings.serverTimeout = std::chrono::seconds(10);
        // The driver's own pauses are cut to 5 ms so a session's close and any reconnect do not
        // slow the test.
        driver.waits().closeMs = 5;
        driver.waits().reconnectPauseMs = 5;
    }

    // One session to its end; true when it ended in time.
    bool session(const QString& user, const QString& password, quint16 port,
                 TransportSecurity security, SessionPlan plan = {})
    {
        // The plan arrives by value, so fields the caller set, such as purpose or useHeaderCache,
        // are kept and only the mailbox, secret and connection are overwritten.
        plan.mailbox = {QStringLiteral("localhost"), port, user};
        plan.secret = password;
        plan.connection.protocol = MailProtocol::Imap;
        plan.connection.security = security;
        // The spy exists before connectTo, so a closed signal emitted during connectTo itself is
        // still recorded.
        QSignalSpy closed(&driver, &SessionDriver::closed);
        driver.connectTo(plan.mailbox.server, port, plan);
        // wait() only watches for a new emission, so a signal already recorded is checked first.
        return !closed.isEmpty() || closed.wait(20000);
    }

    QString logText() const { return log.text(); }
};

// Both ends are included; first greater than last gives an empty list.
QStringList generatedSubjects(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out.append(GeneratedMail::number(i).subject);
    return out;
}

// The subjects of the messages a user's Maildir holds, in file order.
QStringList storedSubjects(const DovecotFixture& dovecot, const QString& user)
{
    QStringList out;
    for (const QString& path : dovecot.messageFiles(user)) {
        QFile file(path);
        // A file that cannot be opened is skipped, which leaves the list shorter.
        if (file.open(QIODevice::ReadOnly))
            out.append(ImapRunClient::subjectOf(file.readAll()));
    }
    return out;
}

// A message another client flagged \Deleted and left there (Maildir's T).
bool writeFlaggedDeleted(DovecotFixture& dovecot, const QString& user)
{
    const QString path =
        dovecot.writeMessage(user,
                             {"From: other@example.com", "Subject: Flagged elsewhere",
                              "Date: Mon, 1 Jan 2024 09:00:00 +0000"},
                             "left for its owner\n");
    // False when writeMessage returned no path or the rename failed.
    return !path.isEmpty() && QFile::rename(path, path + QLatin1Char('T'));
}

} // namespace

class TestImapDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void check_data();
    void check();
    void recheckWithHeaderCache();
    void deleteLeavesUnmarkedDeleted_data();
    void deleteLeavesUnmarkedDeleted();

private:
    DovecotFixture m_dovecot;
    DovecotFixture m_withoutUidPlus;
};

void TestImapDovecot::initTestCase()
{
    if (DovecotFixture::dovecotBinary().isEmpty())
        QFAIL("Dovecot is not installed (scripts/install-deps.sh installs it)");
    // Both servers get the same three users and the same mail, so the delete rows compare one
    // mailbox layout with and without UIDPLUS.
    for (DovecotFixture* dovecot : {&m_dovecot, &m_withoutUidPlus}) {
        dovecot->addUser("alice", "secret1");
        dovecot->addUser("bob", "secret2");
        dovecot->addUser("carol", "secret3");
        QVERIFY(dovecot->writeGeneratedMessages("alice", 3));
        QVERIFY(dovecot->writeGeneratedMessages("bob", 3));
        QVERIFY(dovecot->writeGeneratedMessages("carol", 3));
        QVERIFY(writeFlaggedDeleted(*dovecot, "carol"));
    }
    // The capability list set here, before start, lacks UIDPLUS, which is what the "no UIDPLUS"
    // delete row relies on.
    m_withoutUidPlus.setImapCapabilities(QStringLiteral("IMAP4rev1 IDLE"));
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
    QVERIFY2(m_withoutUidPlus.start(), qPrintable(m_withoutUidPlus.errorString()));
    QVERIFY2(m_dovecot.imapTlsPort() != 0, "the server serves no IMAP over TLS");
}

void TestImapDovecot::check_data()
{
    QTest::addColumn<bool>("tlsPort");
    QTest::addColumn<TransportSecurity>("security");
    QTest::newRow("TLS from the first byte") << true << TransportSecurity::ImplicitTls;
    // A false tlsPort selects the plain port, where Automatic security has to upgrade the
    // connection itself.
    QTest::newRow("STARTTLS") << false << TransportSecurity::Automatic;
}

void TestImapDovecot::check()
{
    QFETCH(bool, tlsPort);
    QFETCH(TransportSecurity, security);
    ImapRig rig;
    const quint16 port = tlsPort ? m_dovecot.imapTlsPort() : m_dovecot.imapPort();
    QVERIFY(rig.session("alice", "secret1", port, security));
    QCOMPARE(rig.client.subjects, generatedSubjects(1, 3));
    // Exactly one settleSession call, confirmed.
    QCOMPARE(rig.client.settled, QList<bool>{true});
    QVERIFY2(rig.logText().contains(QLatin1String("..Checking For Mail")),
             qPrintable(rig.logText()));
    QVERIFY2(!rig.logText().contains(QLatin1String("Session Ended")), qPrintable(rig.logText()));
}

void TestImapDovecot::recheckWithHeaderCache()
{
    ImapRig rig;
    SessionPlan plan;
    plan.useHeaderCache = true;
    // The same rig serves both sessions, so the second finds the client cache the first filled.
    QVERIFY(rig.session("bob", "secret2", m_dovecot.imapTlsPort(), TransportSecurity::ImplicitTls,
                        plan));
    // The first session starts with an empty cache, so all three blocks are fetched and stored.
    QCOMPARE(rig.client.stored.size(), 3);
    QVERIFY(m_dovecot.writeGeneratedMessages("bob", 1, 4));
    // Only the lists of results are cleared; cache keeps the three blocks.
    rig.client.subjects.clear();
    rig.client.stored.clear();
    QVERIFY(rig.session("bob", "secret2", m_dovecot.imapTlsPort(), TransportSecurity::ImplicitTls,
                        plan));
    // The listing still holds all four subjects in order, cached ones included.
    QCOMPARE(rig.client.subjects, generatedSubjects(1, 4));
    // Only the new message's header block came from the server.
    QCOMPARE(rig.client.stored.size(), 1);
}

void TestImapDovecot::deleteLeavesUnmarkedDeleted_data()
{
    QTest::addColumn<bool>("uidPlus");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("confirmed");
    // UID EXPUNGE takes the marked message only.
    QTest::newRow("UIDPLUS") << true
                             << QStringList{GeneratedMail::number(1).subject,
                                            GeneratedMail::number(3).subject, "Flagged elsewhere"}
                             << true;
    // A plain EXPUNGE would take the other \Deleted message too: none is sent.
    QTest::newRow("no UIDPLUS") << false
                                << generatedSubjects(1, 3) + QStringList{"Flagged elsewhere"}
                                << false;
}

void TestImapDovecot::deleteLeavesUnmarkedDeleted()
{
    QFETCH(bool, uidPlus);
    QFETCH(QStringList, left);
    QFETCH(bool, confirmed);
    DovecotFixture& dovecot = uidPlus ? m_dovecot : m_withoutUidPlus;
    ImapRig rig;
    // Only message 2 is marked, so deleteAccepted returns true on its first call.
    rig.client.marked.insert(GeneratedMail::number(2).subject);
    SessionPlan plan;
    plan.purpose = SessionPlan::Purpose::Delete;
    QVERIFY(rig.session("carol", "secret3", dovecot.imapTlsPort(), TransportSecurity::ImplicitTls,
                        plan));
    // value(0) gives the first settle flag, or false when none was recorded.
    QCOMPARE(rig.client.settled.value(0), confirmed);
    // The Maildir is read straight from disk after the session, so this shows what the server
    // actually removed.
    QCOMPARE(storedSubjects(dovecot, "carol"), left);
    if (!uidPlus)
        QVERIFY2(rig.logText().contains(QLatin1String("Flagged For Deletion Too")),
                 qPrintable(rig.logText()));
}

QTEST_GUILESS_MAIN(TestImapDovecot)
#include "test_imap_dovecot.moc"
