// Delete runs against a real POP3 server (a private Dovecot): a check
// lists the mailboxes, rows are marked, the delete run removes exactly the
// marked messages, and a fresh check shows what the server kept.
#include "model/list_rows.h"
#include "run_rig.h"
#include "support/servers_dovecot.h"

#include <QFile>
#include <QTest>

namespace {

// "user|subject|key marker|checked" per row.
QStringList listed(const RunRig& rig)
{
    QStringList out;
    for (int i = 0; i < rig.mails.itemCount(); ++i) {
        const MailItem& m = rig.mails.item(i);
        out.append(QStringList{m.userName, m.subject, keyText(m).left(1),
                               checkedText(isRowChecked(rig.mails, i + 1))}
                       .join(QLatin1Char('|')));
    }
    return out;
}

// Subject of generated message i; messages are numbered across users in the order they were
// written.
QString subject(int i)
{
    return GeneratedMail::number(i).subject;
}

// Queues Yes for the confirmation before the click; the spy is checked first because the run may
// end before startDeleteFromUser returns, otherwise it waits up to 30 s.
bool runDelete(RunRig& rig)
{
    QSignalSpy ended(rig.runs.get(), &RunCoordinator::runEnded);
    rig.prompter.queueYesNo(true);
    if (!rig.runs->startDeleteFromUser())
        return false;
    return !ended.isEmpty() || ended.wait(30000);
}

} // namespace

class TestDeleteRunDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void deletesExactlyTheMarkedMessages_data();
    void deletesExactlyTheMarkedMessages();
    void lostSessionDeletesNothing();

private:
    // One Dovecot instance, started in initTestCase, serves every test function and data row, so
    // mailboxes are emptied at the start of each.
    DovecotFixture m_dovecot;
};

void TestDeleteRunDovecot::initTestCase()
{
    // A missing Dovecot binary fails the test case, not skips it.
    if (DovecotFixture::dovecotBinary().isEmpty())
        QFAIL("Dovecot is not installed (scripts/install-deps.sh installs it)");
    m_dovecot.addUser("alice", "secret1");
    m_dovecot.addUser("bob", "secret2");
    m_dovecot.addUser("carol", "secret3");
    QVERIFY2(m_dovecot.start(), qPrintable(m_dovecot.errorString()));
}

void TestDeleteRunDovecot::deletesExactlyTheMarkedMessages_data()
{
    QTest::addColumn<bool>("retr");
    QTest::addColumn<int>("dateStyle");
    QTest::newRow("TOP, dates as sent") << false << 1;
    QTest::newRow("RETR, dates with day names") << true << 4;
}

void TestDeleteRunDovecot::deletesExactlyTheMarkedMessages()
{
    QFETCH(bool, retr);
    QFETCH(int, dateStyle);
    // Clears all three mailboxes, since the previous data row leaves messages behind.
    for (const char* user : {"alice", "bob", "carol"})
        m_dovecot.removeAllMessages(user);
    // Messages are numbered 1 to 6 across users: alice 1 to 3, bob 4, carol 5 and 6, matching list
    // rows 1 to 6 after the check.
    QVERIFY(m_dovecot.writeGeneratedMessages("alice", 3, 1));
    QVERIFY(m_dovecot.writeGeneratedMessages("bob", 1, 4));
    QVERIFY(m_dovecot.writeGeneratedMessages("carol", 2, 5));

    RunRig rig;
    // One row reads headers by TOP, the other by RETR; the matching must work with both and with
    // either date style.
    rig.settings.useRetr = retr ? 1 : 0;
    rig.settings.dateStyle = DateStyle(dateStyle);
    rig.settings.deleteEnabled = 1;
    // Check boxes are shown so that checkRow can mark rows.
    rig.mails.setCheckBoxesShown(true);
    rig.addAccount("alice", "secret1", m_dovecot.plainPort());
    rig.addAccount("bob", "secret2", m_dovecot.plainPort());
    rig.addAccount("carol", "secret3", m_dovecot.plainPort());
    QVERIFY(rig.run());
    QCOMPARE(rig.mails.itemCount(), 6);

    // Marked: alice 1 and 3, bob's only message, carol's second message;
    // that one is then changed on the server.
    for (int row : {1, 3, 4, 6})
        QVERIFY(checkRow(rig.mails, row));
    const QStringList carolFiles = m_dovecot.messageFiles("carol");
    QCOMPARE(carolFiles.size(), 2);
    // carol's second file is replaced by a copy with the same From and Date but an edited Subject,
    // so the marked row 6 no longer matches anything on the server.
    QVERIFY(QFile::remove(carolFiles.at(1)));
    const GeneratedMail six = GeneratedMail::number(6);
    QVERIFY(!m_dovecot
                 .writeMessage("carol",
                               {"From: " + six.from.toUtf8(),
                                "Subject: " + six.subject.toUtf8() + " (edited)",
                                "Date: " + six.date.toUtf8()},
                               "Changed after the check.\n")
                 .isEmpty());

    QVERIFY(runDelete(rig));
    const QStringList log = rig.logLines();
    // Three deleted: alice 1 and 3 and bob 4; carol's changed message is left alone.
    QCOMPARE(log.last(), QStringLiteral("..Delete Complete: Deleted 3 Mail Items"));
    // All three accounts have a marked row, so all three are visited.
    QCOMPARE(log.count("..Checking For Delete Mail Items On Server"), 3);
    // Row 6 stays checked; bob's emptied account becomes "(no mail)".
    QCOMPARE(listed(rig),
             QStringList({"alice|" + subject(2) + "|K|0", "bob|(no mail)||0",
                          "carol|" + subject(5) + "|K|0", "carol|" + subject(6) + "|K|1"}));
    // The server's own files confirm the count of deletions per user.
    QCOMPARE(m_dovecot.messageFiles("alice").size(), 1);
    QCOMPARE(m_dovecot.messageFiles("bob").size(), 0);
    QCOMPARE(m_dovecot.messageFiles("carol").size(), 2);

    // A fresh check lists what the server kept.
    QVERIFY(rig.run());
    QStringList subjects;
    for (int i = 0; i < rig.mails.itemCount(); ++i)
        subjects.append(rig.mails.item(i).userName + '|' + rig.mails.item(i).subject);
    QCOMPARE(subjects, QStringList({"alice|" + subject(2), "bob|(no mail)", "carol|" + subject(5),
                                    "carol|" + subject(6) + " (edited)"}));
}

void TestDeleteRunDovecot::lostSessionDeletesNothing()
{
    // The connection is lost after the server accepted a DELE and before
    // QUIT: the server keeps every message, and so does the list.
    m_dovecot.removeAllMessages("alice");
    QVERIFY(m_dovecot.writeGeneratedMessages("alice", 3, 1));
    RunRig rig;
    rig.settings.deleteEnabled = 1;
    rig.mails.setCheckBoxesShown(true);
    rig.addAccount("alice", "secret1", m_dovecot.plainPort());
    QVERIFY(rig.run());
    QCOMPARE(rig.mails.itemCount(), 3);
    for (int row : {1, 3})
        QVERIFY(checkRow(rig.mails, row));

    // Short timeout and a 100 ms watchdog so the dropped connection is noticed quickly.
    rig.settings.serverTimeout = std::chrono::seconds(1);
    rig.runs->sessionDriver().watchdogTimer().setInterval(100);
    bool dropped = false;
    // The lambda uses rig.mails as context object, so Qt removes the connection when the list is
    // destroyed.
    QObject::connect(
        &rig.runs->sessionDriver().socket(), &MailSocket::dataArrived, &rig.mails, [&] {
            // After the first DELE was accepted the session asks for message 2.
            if (!dropped && rig.runs->deleteRun().deletedInAccount() == 1 &&
                rig.runs->sessionDriver().pop3Session().state() == SessionState::FetchingHeader) {
                dropped = true;
                rig.runs->sessionDriver().socket().close();
            }
        });
    QVERIFY(runDelete(rig));
    // Confirms the drop happened at that point and did not just pass unseen.
    QVERIFY(dropped);
    const QStringList log = rig.logLines();
    QVERIFY2(log.contains("..Deletion Not Completed: The Server Kept 1 Mail Item"),
             qPrintable(log.join('\n')));
    QCOMPARE(log.last(), QStringLiteral("..Delete Complete: Deleted 0 Mail Items"));
    // All three rows stay, rows 1 and 3 still checked.
    QCOMPARE(listed(rig),
             QStringList({"alice|" + subject(1) + "|K|1", "alice|" + subject(2) + "|K|0",
                          "alice|" + subject(3) + "|K|1"}));
    // The server kept all three messages, since its DELE only takes effect with QUIT.
    QCOMPARE(m_dovecot.messageFiles("alice").size(), 3);
}

QTEST_GUILESS_MAIN(TestDeleteRunDovecot)
#include "test_delete_run_dovecot.moc"
