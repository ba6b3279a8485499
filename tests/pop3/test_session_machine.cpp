// The session state machine fed byte arrivals directly, without a socket:
// how replies are cut from the stream, what is sent, logged and extracted.
#include "pop3/apop_digest.h"
#include "session_machine_rig.h"

#include <QRegularExpression>
#include <QTest>
#include <limits>

// The tests feed arrivals through the rig's Conversation and then check the host's record of what
// was sent, reported, extracted, cleared and closed.
class TestSessionMachine : public QObject
{
    Q_OBJECT
private slots:
    void threeMessages_data();
    void threeMessages();
    void emptyMailbox();
    void errorReplies_data();
    void errorReplies();
    void fetchErrors_data();
    void fetchErrors();
    void apop_data();
    void apop();
    void cancelWhileBlockArrives();
    void deleteVisits_data();
    void deleteVisits();
    void brokenStreams_data();
    void brokenStreams();
    void retrKeepsOnlyHeaderBlock();
    void implausibleCounts_data();
    void implausibleCounts();
    void longServerTextReachesTheRunWhole();
};

// Four rows: TOP or RETR, each with whole replies or with every byte as its own arrival.
void TestSessionMachine::threeMessages_data()
{
    QTest::addColumn<bool>("retr");
    QTest::addColumn<bool>("byteByByte");
    QTest::newRow("top, whole replies") << false << false;
    QTest::newRow("top, every byte its own arrival") << false << true;
    QTest::newRow("retr, whole replies") << true << false;
    QTest::newRow("retr, every byte its own arrival") << true << true;
}

void TestSessionMachine::threeMessages()
{
    QFETCH(bool, retr);
    QFETCH(bool, byteByByte);
    // split passes a reply through whole or cuts it into single-byte arrivals, so both rows of
    // each kind use one script.
    const auto split = [&](const QByteArray& b) {
        return byteByByte ? bytewise(b) : QList<QByteArray>{b};
    };
    // TOP n 2 asks for the headers and two body lines, while RETR fetches the whole message;
    // either way only the header block is extracted.
    const QString fetch = retr ? QStringLiteral("RETR %1") : QStringLiteral("TOP %1 2");
    Conversation c;
    c.host.options.useRetr = retr;
    c.play(split(greeting), {{"USER bob", split("+OK\r\n")},
                             {"PASS pw", split("+OK logged in\r\n")},
                             {"STAT", split("+OK 3 300\r\n")},
                             {fetch.arg(1), split(topReply(1))},
                             {fetch.arg(2), split(topReply(2))},
                             {fetch.arg(3), split(topReply(3))},
                             {"QUIT", split("+OK bye\r\n")}});
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.closes, 1);
    // Each reply, the greeting and the answer to CAPA too, is announced
    // once, whole, however it was split: the host pairs replies with the
    // commands it sent.
    QCOMPARE(c.host.replies, 9);
    QCOMPARE(c.host.reports,
             QList<SessionReport>({greeted, reply("+OK logged in"), checking, reply("+OK bye")}));
    QCOMPARE(c.host.extracted.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(c.host.extracted[i].second, i + 1);
        QVERIFY(c.host.extracted[i].first.startsWith(
            QStringLiteral("From: a%1@x\r\n").arg(i + 1).toLatin1()));
        // The blank line that ends the header block is kept inside the extracted block.
        QVERIFY(c.host.extracted[i].first.contains("\r\n\r\n"));
    }
    // Three messages were found, so no "(no mail)" row is asked for.
    QCOMPARE(c.host.noMailRows, 0);
}

void TestSessionMachine::emptyMailbox()
{
    Conversation c;
    // The greeting and the closing line of the STAT reply come in pieces.
    c.play({"+OK PO", "P3 ready\r", "\n"}, {{"USER bob", {"+OK\r\n"}},
                                            {"PASS pw", {"+OK\r\n"}},
                                            {"STAT", {"+OK 0 0\r", "\n"}},
                                            {"QUIT", {"+OK\r\n"}}});
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    // STAT 0 0 leads straight to QUIT, with exactly one "(no mail)" row and no fetch.
    QCOMPARE(c.host.noMailRows, 1);
    QCOMPARE(c.host.closes, 1);
    // The greeting was split into three arrivals, yet it is reported once as the joined line
    // without CR LF.
    QCOMPARE(c.host.reports.first(), reply("+OK POP3 ready"));
}

// Rows give the turns up to a failing reply and the report expected last before the connection
// closes.
void TestSessionMachine::errorReplies_data()
{
    QTest::addColumn<QList<Turn>>("turns");
    QTest::addColumn<SessionReport>("report");
    // The whole reply goes to the run, which cuts it for the log.
    const QByteArray longReply = "-ERR " + QByteArray(295, 'x') + "\r\n"; // 302 characters
    // The note keeps all 300 characters without CR LF, because the session itself does not cut the
    // text.
    QTest::newRow("after USER, long")
        << QList<Turn>{{"USER bob", {longReply}}}
        << noted(SessionNote::UserRefused, QString::fromLatin1(longReply.chopped(2)));
    // The refusal arrives in two pieces, and the note still carries the joined line.
    QTest::newRow("after PASS") << QList<Turn>{{"USER bob", {"+OK\r\n"}},
                                               {"PASS pw", {"-ERR [AUTH] bad", " password\r\n"}}}
                                << noted(SessionNote::PasswordRefused,
                                         QStringLiteral("-ERR [AUTH] bad password"));
    QTest::newRow("after STAT, no prefix")
        << QList<Turn>{{"USER bob", {"+OK\r\n"}}, {"PASS pw", {"+OK\r\n"}}, {"STAT", {"-ERR\r\n"}}}
        << reply("-ERR");
    // A STAT whose count does not parse is treated like a refusal: it is logged as a plain reply
    // and the connection is closed.
    QTest::newRow("STAT count that is no number") << QList<Turn>{{"USER bob", {"+OK\r\n"}},
                                                                 {"PASS pw", {"+OK\r\n"}},
                                                                 {"STAT", {"+OK x 1\r\n"}}}
                                                  << reply("+OK x 1");
}

void TestSessionMachine::errorReplies()
{
    QFETCH(QList<Turn>, turns);
    QFETCH(SessionReport, report);
    Conversation c;
    c.play({greeting}, turns);
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.reports.last(), report);
    QCOMPARE(c.host.closes, 1);
    QVERIFY(!c.host.sent.contains(QStringLiteral("QUIT"))); // closed without QUIT
}

// Rows give the fetch command, the arrivals answering it, the report expected before the QUIT
// reply, and how many blocks are extracted.
void TestSessionMachine::fetchErrors_data()
{
    QTest::addColumn<bool>("retr");
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::addColumn<SessionReport>("report");
    QTest::addColumn<int>("extracted");
    // A refused fetch is noted, and the session still ends with QUIT instead of a bare close.
    QTest::newRow("-ERR to TOP") << false << QList<QByteArray>{"-ERR no such message\r\n"}
                                 << noted(SessionNote::TopRefused) << 0;
    // Here -ERR itself is split across two arrivals, so the status must be judged on the joined
    // line.
    QTest::newRow("-ERR to RETR") << true << QList<QByteArray>{"-ER", "R no\r\n"}
                                  << noted(SessionNote::RetrRefused) << 0;
    // Only the start of a reply is tested for -ERR: an arrival inside a
    // reply that happens to begin with it is mail text.
    QTest::newRow("-ERR inside a reply")
        << false << QList<QByteArray>{"+OK\r\nFrom: a\r\n", "-ERR: odd header\r\n\r\n.\r\n"}
        << checking << 1;
}

void TestSessionMachine::fetchErrors()
{
    QFETCH(bool, retr);
    QFETCH(QList<QByteArray>, reply);
    QFETCH(SessionReport, report);
    QFETCH(int, extracted);
    Conversation c;
    c.host.options.useRetr = retr;
    c.play({greeting}, {{"USER bob", {"+OK\r\n"}},
                        {"PASS pw", {"+OK\r\n"}},
                        {"STAT", {"+OK 1 10\r\n"}},
                        {retr ? "RETR 1" : "TOP 1 2", reply},
                        {"QUIT", {"+OK\r\n"}}});
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.extracted.size(), extracted);
    // The expected report is one from the end, because the QUIT reply is reported last.
    QCOMPARE(c.host.reports.at(c.host.reports.size() - 2), report);
    QCOMPARE(c.host.closes, 1);
}

// Rows give the greeting, the APOP secret, the command expected after CAPA and the report logged
// right after the greeting.
void TestSessionMachine::apop_data()
{
    QTest::addColumn<QByteArray>("greetingLine");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("command");
    QTest::addColumn<SessionReport>("report");
    QTest::newRow("digest") << greeting << QStringLiteral("tanstaaf")
                            << QStringLiteral("APOP bob c4c9334bac560ecc979e58001b3e22fb")
                            << reply("+OK");
    // With no secret the session sends QUIT instead of APOP, after noting why.
    QTest::newRow("no secret") << greeting << QString() << QStringLiteral("QUIT")
                               << noted(SessionNote::ApopNoSecret);
    // A '<' without a closing '>' gives no timestamp, so APOP cannot be built and the session
    // quits.
    QTest::newRow("no timestamp") << QByteArray("+OK ready <no end\r\n") << QStringLiteral("s")
                                  << QStringLiteral("QUIT") << noted(SessionNote::ApopNoTimestamp);
}

void TestSessionMachine::apop()
{
    QFETCH(QByteArray, greetingLine);
    QFETCH(QString, secret);
    QFETCH(QString, command);
    QFETCH(SessionReport, report);
    Conversation c;
    c.host.options.useApop = true;
    c.host.options.apopSecret = secret;
    // A row whose expected command is QUIT is one where APOP was given up.
    const bool refused = command == QLatin1String("QUIT");
    QList<Turn> turns{{command, {"+OK\r\n"}}};
    if (!refused)
        turns.append(Turn{"STAT", {}});
    c.play({greetingLine}, turns);
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    // Logged after the greeting, before any reply to what was sent.
    QCOMPARE(c.host.reports.at(1), report);
    QCOMPARE(c.host.closes, refused ? 1 : 0);
    // Whether APOP succeeds or is given up, the session never falls back to a USER log-on.
    QVERIFY(!c.host.sent.contains(QStringLiteral("USER bob"))); // never falls back
}

// A cancel that arrives while a header block is half received stops that block from being
// extracted, clears the list once and leads to QUIT instead of TOP 2 2.
void TestSessionMachine::cancelWhileBlockArrives()
{
    Conversation c;
    c.play({greeting},
           {{"USER bob", {"+OK\r\n"}}, {"PASS pw", {"+OK\r\n"}}, {"STAT", {"+OK 2 10\r\n"}}});
    QCOMPARE(c.host.sent.last(), QStringLiteral("TOP 1 2"));
    c.feed({"+OK\r\nFrom: a\r\n"});
    c.host.canceled = true;
    c.feed({"\r\nbody\r\n.\r\n"});
    QCOMPARE(c.host.extracted.size(), 0);
    QCOMPARE(c.host.clears, 1);
    QCOMPARE(c.host.sent.last(), QStringLiteral("QUIT"));
    QCOMPARE(c.session.state(), SessionState::SentQuit);
}

void TestSessionMachine::deleteVisits_data()
{
    QTest::addColumn<QList<DeleteVerdict>>("verdicts"); // the run's, message by message
    QTest::addColumn<bool>("allMatched");               // after the first DELE accepted
    QTest::addColumn<QStringList>("commands");          // sent after STAT
    using V = DeleteVerdict;
    // The server offers PIPELINING, yet each verdict waits for its block.
    QTest::newRow("first kept, second deleted, then done")
        << QList<V>{V::Keep, V::Delete} << true
        << QStringList{"TOP 1 2", "TOP 2 2", "DELE 2", "QUIT"};
    // After DELE 1 unmatched rows remain, so messages 2 and 3 are still fetched and judged before
    // QUIT.
    QTest::newRow("deleted, more marked rows to match")
        << QList<V>{V::Delete, V::Keep, V::Keep} << false
        << QStringList{"TOP 1 2", "DELE 1", "TOP 2 2", "TOP 3 2", "QUIT"};
    // GiveUp on the first block leads straight to QUIT.
    QTest::newRow("given up at once")
        << QList<V>{V::GiveUp} << false << QStringList{"TOP 1 2", "QUIT"};
    // With no verdicts queued all three blocks are fetched and no DELE is sent.
    QTest::newRow("nothing matched")
        << QList<V>{} << false << QStringList{"TOP 1 2", "TOP 2 2", "TOP 3 2", "QUIT"};
}

// A delete visit: the protocol sends DELE or QUIT as the run judges each
// header block, lists nothing, and adds no row.
void TestSessionMachine::deleteVisits()
{
    QFETCH(QList<DeleteVerdict>, verdicts);
    QFETCH(bool, allMatched);
    QFETCH(QStringList, commands);
    SessionPlan plan;
    plan.purpose = SessionPlan::Purpose::Delete;
    Conversation c(plan);
    c.host.options.deleteEnabled = true;
    c.host.verdicts = verdicts;
    c.host.allMatched = allMatched;
    QList<Turn> turns{{"CAPA", {"+OK\r\nPIPELINING\r\nUIDL\r\n.\r\n"}},
                      {"USER bob", {"+OK\r\n"}},
                      {"PASS pw", {"+OK\r\n"}},
                      {"STAT", {"+OK 3 300\r\n"}}};
    for (const QString& command : commands) {
        // command.at(4) is the digit after "TOP ", so "TOP 2 2" is answered with topReply(2); this
        // works only for single-digit message numbers.
        const QByteArray answer = command.startsWith("TOP") ? topReply(command.at(4).digitValue())
                                  : command.startsWith("DELE") ? QByteArray("+OK deleted\r\n")
                                                               : QByteArray("+OK bye\r\n");
        turns.append({command, {answer}});
    }
    c.play({greeting}, turns);
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
    // One verdict is asked for each TOP sent; for example, the first row sends two TOP commands
    // and gets two judgments.
    QCOMPARE(c.host.judged.size(), commands.filter(QRegularExpression("^TOP")).size());
    QVERIFY(c.host.extracted.isEmpty());
    QCOMPARE(c.host.noMailRows, 0);
    QVERIFY(c.host.reports.contains(noted(SessionNote::CheckingForDeletes)));
}

// Rows give whether the session is already fetching, the bad arrivals, and the end they must
// cause.
void TestSessionMachine::brokenStreams_data()
{
    QTest::addColumn<bool>("fetching");
    QTest::addColumn<QList<QByteArray>>("arrivals");
    QTest::addColumn<SessionEnd>("why");
    QTest::newRow("garbage greeting")
        << false << QList<QByteArray>{"\x01\x02garbage\r\n"} << SessionEnd::BrokenReply;
    // 4 + 40000 + 40000 bytes without CR LF pass the 65536-byte line limit across two arrivals.
    QTest::newRow("greeting without CR LF beyond 64 KiB")
        << false << QList<QByteArray>{"+OK " + QByteArray(40000, 'a'), QByteArray(40000, 'b')}
        << SessionEnd::LineTooLong;
    QTest::newRow("garbage instead of a TOP reply")
        << true << QList<QByteArray>{"HTTP/1.1 200\r\n"} << SessionEnd::BrokenReply;
    // The status line of 70004 bytes without CR LF passes the same 64 KiB limit while a header is
    // being fetched.
    QTest::newRow("TOP status line beyond 64 KiB")
        << true << QList<QByteArray>{"+OK " + QByteArray(70000, 'c')} << SessionEnd::LineTooLong;
    // Two header lines of 600001 bytes each make more than 1048576 bytes before any blank line.
    QTest::newRow("header block beyond 1 MiB")
        << true
        << QList<QByteArray>{"+OK\r\n", QByteArray(600000, 'h') + "\r\n",
                             QByteArray(600000, 'i') + "\r\n"}
        << SessionEnd::HeaderTooLarge;
}

void TestSessionMachine::brokenStreams()
{
    QFETCH(bool, fetching);
    QFETCH(QList<QByteArray>, arrivals);
    QFETCH(SessionEnd, why);
    Conversation c;
    if (fetching) {
        // STAT names one large message, so the session is left waiting for its TOP reply.
        c.play({greeting}, {{"USER bob", {"+OK\r\n"}},
                            {"PASS pw", {"+OK\r\n"}},
                            {"STAT", {"+OK 1 99999999\r\n"}}});
        QCOMPARE(c.session.state(), SessionState::FetchingHeader);
    }
    const int reportsBefore = c.host.reports.size();
    const int sentBefore = c.host.sent.size();
    c.feed(arrivals);
    QCOMPARE(c.host.closes, 1);
    QVERIFY(c.session.hasEnded());
    // The session adds no report of its own for the break; the reason reaches the host only as the
    // recorded end.
    QCOMPARE(c.host.reports.size(), reportsBefore); // the host logs the reason
    QCOMPARE(c.host.ends, QList<SessionEnd>{why});
    // A broken stream is closed without sending anything, not even QUIT.
    QCOMPARE(c.host.sent.size(), sentBefore);
    QCOMPARE(c.host.extracted.size(), 0);
}

void TestSessionMachine::retrKeepsOnlyHeaderBlock()
{
    Conversation c;
    c.host.options.useRetr = true;
    c.play({greeting},
           {{"USER bob", {"+OK\r\n"}}, {"PASS pw", {"+OK\r\n"}}, {"STAT", {"+OK 1 9000000\r\n"}}});
    c.feed({"+OK 9000000 octets\r\nFrom: big@x\r\nSubject: large\r\n\r\n"});
    // 8 MB of body in 64 KiB arrivals, with lines that look like the end
    // of a reply but are dot-stuffed, and a closing line split at its LF.
    const QByteArray chunk = QByteArray(65530, 'z') + "\r\n..\r\n";
    for (int i = 0; i < 128; ++i)
        c.feed({chunk});
    c.feed({"last line\r\n", ".", "\r\n"});
    QCOMPARE(c.host.extracted.size(), 1);
    // Only the headers up to and including the blank line are kept, however large the body that
    // follows.
    QCOMPARE(c.host.extracted[0].first, QByteArray("From: big@x\r\nSubject: large\r\n\r\n"));
    QCOMPARE(c.host.sent.last(), QStringLiteral("QUIT"));
}

// Rows give the STAT reply, the expected end, the count the session keeps, the last report and how
// many messages the run may still list.
void TestSessionMachine::implausibleCounts_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<QList<SessionEnd>>("ends");
    QTest::addColumn<int>("messageCount");
    QTest::addColumn<SessionReport>("lastReport");
    QTest::addColumn<qint32>("leftInRun"); // messages the run may still list
    const qint32 unbounded = std::numeric_limits<qint32>::max();
    // 2147483647 messages in 0 octets cannot be true, so the session ends with ImplausibleCount
    // and keeps a count of 0.
    QTest::newRow("more messages than octets")
        << QByteArray("+OK 2147483647 0\r\n") << QList<SessionEnd>{SessionEnd::ImplausibleCount}
        << 0 << checking << unbounded;
    // 1000001 is cut to the cap of 1000000, and the note records both numbers.
    QTest::newRow("above the cap, cut with a note")
        << QByteArray("+OK 1000001 99999999999\r\n") << QList<SessionEnd>{} << 1000000
        << SessionReport{SessionNote::ListingCapped, {}, 1000001, {}, 1000000} << unbounded;
    // A count exactly at the cap is kept as given, with no note.
    QTest::newRow("at the cap") << QByteArray("+OK 1000000 99999999999\r\n") << QList<SessionEnd>{}
                                << 1000000 << checking << unbounded;
    // A STAT reply without the octet count is still accepted.
    QTest::newRow("no size given")
        << QByteArray("+OK 3\r\n") << QList<SessionEnd>{} << 3 << checking << unbounded;
    // Earlier accounts of the run listed most of what a run may hold.
    QTest::newRow("the run's room left, cut to it")
        << QByteArray("+OK 900000 99999999999\r\n") << QList<SessionEnd>{} << 250
        << SessionReport{SessionNote::ListingCapped, {}, 900000, {}, 250} << 250;
    // With no room left the count becomes 0, the cut is noted and QUIT follows.
    QTest::newRow("no room left in the run")
        << QByteArray("+OK 5 999\r\n") << QList<SessionEnd>{} << 0
        << SessionReport{SessionNote::ListingCapped, {}, 5, {}, 0} << 0;
}

void TestSessionMachine::implausibleCounts()
{
    QFETCH(QByteArray, stat);
    QFETCH(QList<SessionEnd>, ends);
    QFETCH(int, messageCount);
    QFETCH(SessionReport, lastReport);
    QFETCH(qint32, leftInRun);
    SessionPlan plan;
    plan.messagesLeftInRun = leftInRun;
    Conversation c(plan);
    c.play({greeting}, {{"USER bob", {"+OK\r\n"}}, {"PASS pw", {"+OK\r\n"}}, {"STAT", {stat}}});
    QCOMPARE(c.host.ends, ends);
    QCOMPARE(c.session.messageCount(), messageCount);
    QCOMPARE(c.host.reports.last(), lastReport);
    // If the session did not end, the next command is TOP 1 2, or QUIT when nothing is to be
    // listed.
    if (ends.isEmpty())
        QCOMPARE(c.host.sent.last(), messageCount > 0 ? QStringLiteral("TOP 1 2") : "QUIT");
    // A mailbox left unlisted is not shown as one without mail.
    QCOMPARE(c.host.noMailRows, 0);
}

void TestSessionMachine::longServerTextReachesTheRunWhole()
{
    // A 60 KB greeting: it reaches the run whole (the run cuts it for the
    // log), and the session still finds the APOP timestamp at its end.
    const QByteArray stamp = "<1896.697170952@dbc.mtview.ca.us>";
    Conversation c;
    c.host.options.useApop = true;
    c.host.options.apopSecret = QStringLiteral("tanstaaf");
    c.feed({"+OK " + QByteArray(60000, 'g') + ' ' + stamp + "\r\n"});
    // Nothing but CAPA goes out until CAPA is answered, even though APOP is ready.
    QCOMPARE(c.host.sent, QStringList{"CAPA"});
    c.feed({"-ERR\r\n"});
    // The -ERR to CAPA is not reported, so the greeting stays the only report.
    QCOMPARE(c.host.reports.size(), 1);
    QCOMPARE(c.host.reports.first(),
             reply(QStringLiteral("+OK ") + QString(60000, QLatin1Char('g')) + QLatin1Char(' ') +
                   QString::fromLatin1(stamp)));
    QCOMPARE(c.host.sent.last(), QStringLiteral("APOP bob c4c9334bac560ecc979e58001b3e22fb"));
}

QTEST_GUILESS_MAIN(TestSessionMachine)
#include "test_session_machine.moc"
