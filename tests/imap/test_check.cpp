// A check against a scripted IMAP server: the folder EXAMINEd, every header
// block fetched with BODY.PEEK and handed over in message order, with the
// header cache only the unknown UIDs fetched, then LOGOUT.
#include "imap_session_rig.h"

class TestImapCheck : public QObject
{
    Q_OBJECT
private slots:
    void withoutCache_data();
    void withoutCache();
    void withCache_data();
    void withCache();
    void emptyFolder();
    void cappedListing();
    void canceledWhileListing();
};

namespace {

// The EXAMINE exchange, tagged A2, with the given EXISTS count and UIDVALIDITY. The host sees each
// message's key as UIDVALIDITY and UID joined by a dot, such as 1700.11.
QStringList examined(int exists, const QString& uidValidity = QStringLiteral("1700"))
{
    return {QStringLiteral("C: A2 EXAMINE \"INBOX\""),
            QStringLiteral("S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)"),
            QStringLiteral("S: * %1 EXISTS").arg(exists),
            QStringLiteral("S: * 0 RECENT"),
            QStringLiteral("S: * OK [UIDVALIDITY %1] UIDs valid").arg(uidValidity),
            QStringLiteral("S: A2 OK [READ-ONLY] Examine completed")};
}

// Tagged A4, so it fits only runs where a single fetch went out as A3.
const QStringList loggedOut{QStringLiteral("C: A4 LOGOUT"), QStringLiteral("S: * BYE Logging out"),
                            QStringLiteral("S: A4 OK Logout completed")};

const SessionReport checking = noted(SessionNote::CheckingForMail);
const SessionReport bye = reply(QStringLiteral("* BYE Logging out"));

} // namespace

// The same three messages, arriving in order and out of order.
void TestImapCheck::withoutCache_data()
{
    QTest::addColumn<QStringList>("responses");
    QTest::newRow("in order") << QStringList{fetched(1, 11, "first"), fetched(2, 12, "second"),
                                             fetched(3, 20, "third")};
    // Each is held back only until the one before it came.
    QTest::newRow("out of order") << QStringList{fetched(3, 20, "third"), fetched(1, 11, "first"),
                                                 fetched(2, 12, "second")};
}

// Headers are handed over in message order, numbered against the EXISTS count, whatever order the
// FETCH answers come in.
void TestImapCheck::withoutCache()
{
    QFETCH(QStringList, responses);
    ImapConversation c;
    c.play(loggedIn() + examined(3) +
           QStringList{"C: A3 UID FETCH 1:* (UID RFC822.SIZE BODY.PEEK[HEADER])"} + responses +
           QStringList{"S: A3 OK Fetch completed."} + loggedOut);
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.extracted,
             (QStringList{"1/3 1700.11 first", "2/3 1700.12 second", "3/3 1700.20 third"}));
    // Only the greeting, the LOGIN answer, the start of the check and the BYE are reported; the
    // tagged OKs of EXAMINE and FETCH are not.
    QCOMPARE(c.host.reports, (QList<SessionReport>{greeted, signedIn, checking, bye}));
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
    // Without the cache nothing is kept, and nothing is forgotten either.
    QVERIFY(c.host.stored.isEmpty());
    QVERIFY(!c.host.kept);
    // Every line sent had its answer: the greeting's transport queue is empty.
    QCOMPARE(c.host.repliesTaken, c.host.sent.size());
}

// An empty headerFetch means no header fetch is expected at all.
void TestImapCheck::withCache_data()
{
    QTest::addColumn<QStringList>("cachedKeys");
    QTest::addColumn<QString>("uidValidity");
    QTest::addColumn<QString>("headerFetch");
    QTest::addColumn<QStringList>("newlyFetched");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("one new message: one header block fetched")
        << QStringList{"1700.11", "1700.12"} << "1700"
        << "C: A4 UID FETCH 20 (UID BODY.PEEK[HEADER])" << QStringList{fetched(3, 20, "third")}
        << QStringList{"1700.20"};
    // Cached keys under 1700 match nothing under 1800, so all three blocks are fetched; the UIDs
    // 11, 12 and 20 go out as 11:12,20.
    QTest::newRow("new UIDVALIDITY: every block fetched again")
        << QStringList{"1700.11", "1700.12", "1700.20"} << "1800"
        << "C: A4 UID FETCH 11:12,20 (UID BODY.PEEK[HEADER])"
        << QStringList{fetched(1, 11, "first"), fetched(2, 12, "second"), fetched(3, 20, "third")}
        << QStringList{"1800.11", "1800.12", "1800.20"};
    // With nothing to fetch, LOGOUT takes the tag A4.
    QTest::newRow("all known: nothing fetched")
        << QStringList{"1700.11", "1700.12", "1700.20"} << "1700" << QString() << QStringList()
        << QStringList();
}

// With the cache, the first FETCH asks for UIDs only. The header fetch that follows names just the
// UIDs whose keys the cache lacks.
void TestImapCheck::withCache()
{
    QFETCH(QStringList, cachedKeys);
    QFETCH(QString, uidValidity);
    QFETCH(QString, headerFetch);
    QFETCH(QStringList, newlyFetched);
    QFETCH(QStringList, stored);
    SessionPlan plan;
    plan.useHeaderCache = true;
    ImapConversation c(plan);
    const QStringList subjects{"first", "second", "third"};
    const QStringList uids{"11", "12", "20"};
    // A key's UID picks its subject: 1700.12 gives 12, which is index 1, so the subject is second.
    for (const QString& key : cachedKeys)
        c.host.cache.insert(key.toLatin1(),
                            headerBlock(subjects.at(uids.indexOf(key.section('.', 1)))));
    QStringList transcript =
        loggedIn() + examined(3, uidValidity) +
        QStringList{"C: A3 UID FETCH 1:* (UID)", "S: * 1 FETCH (UID 11)", "S: * 2 FETCH (UID 12)",
                    "S: * 3 FETCH (UID 20)", "S: A3 OK Fetch completed."};
    if (!headerFetch.isEmpty()) {
        transcript += QStringList{headerFetch} + newlyFetched + QStringList{"S: A4 OK done"};
        // The transcript stops at the BYE, and the run must still end as QuitAnswered.
        transcript += QStringList{"C: A5 LOGOUT", "S: * BYE Logging out"};
    } else {
        transcript += QStringList{"C: A4 LOGOUT", "S: * BYE Logging out"};
    }
    c.play(transcript);
    QCOMPARE(c.mismatch, QString());
    const QString v = uidValidity;
    // Cached and fetched blocks alike reach extractHeaders, in message order.
    QCOMPARE(c.host.extracted, (QStringList{"1/3 " + v + ".11 first", "2/3 " + v + ".12 second",
                                            "3/3 " + v + ".20 third"}));
    QStringList storedKeys;
    for (const QByteArray& key : std::as_const(c.host.stored))
        storedKeys.append(QString::fromLatin1(key));
    QCOMPARE(storedKeys, stored);
    // Blocks of messages no longer in the folder, or of an old UIDVALIDITY, go.
    QVERIFY(c.host.kept);
    // Exactly the folder's current keys are kept.
    QCOMPARE(*c.host.kept,
             (QSet<QByteArray>{v.toLatin1() + ".11", v.toLatin1() + ".12", v.toLatin1() + ".20"}));
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
}

// With EXISTS 0 there is no FETCH, so LOGOUT is tagged A3 and one no-mail row is added.
void TestImapCheck::emptyFolder()
{
    ImapConversation c;
    c.play(loggedIn() + examined(0) +
           QStringList{"C: A3 LOGOUT", "S: * BYE Logging out", "S: A3 OK Logout completed"});
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.noMailRows, 1);
    QVERIFY(c.host.extracted.isEmpty());
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
}

// Five messages exist but only two are allowed. The client sends a sequence-number FETCH 1:2
// instead of a UID FETCH, the extracted entries count to 2, and a ListingCapped report holds 5 and
// 2.
void TestImapCheck::cappedListing()
{
    SessionPlan plan;
    plan.messagesLeftInRun = 2;
    ImapConversation c(plan);
    // Only the first messages are asked for, by sequence number.
    c.play(loggedIn() + examined(5) +
           QStringList{"C: A3 FETCH 1:2 (UID RFC822.SIZE BODY.PEEK[HEADER])",
                       fetched(1, 11, "first"), fetched(2, 12, "second"), "S: A3 OK done"} +
           loggedOut);
    QCOMPARE(c.mismatch, QString());
    QCOMPARE(c.host.extracted, (QStringList{"1/2 1700.11 first", "2/2 1700.12 second"}));
    // Index 3 follows the greeting, the LOGIN answer and the start of the check. value() yields an
    // empty report when there are fewer reports, so the comparison fails instead of crashing.
    QCOMPARE(c.host.reports.value(3), (SessionReport{SessionNote::ListingCapped, {}, 5, {}, 2}));
}

// The cancel flag is set after the first message. The second message still arrives but is not
// extracted, and the mail list is cleared once.
void TestImapCheck::canceledWhileListing()
{
    ImapConversation c;
    c.play(loggedIn() + examined(2) +
           QStringList{"C: A3 UID FETCH 1:* (UID RFC822.SIZE BODY.PEEK[HEADER])",
                       fetched(1, 11, "first")});
    c.host.canceled = true;
    // Play resumes at the next sent command not yet matched.
    c.play(QStringList{fetched(2, 12, "second"), "S: A3 OK done", "C: A4 LOGOUT"});
    QCOMPARE(c.host.extracted, QStringList{"1/2 1700.11 first"});
    QCOMPARE(c.host.clears, 1);
}

QTEST_GUILESS_MAIN(TestImapCheck)
#include "test_check.moc"
