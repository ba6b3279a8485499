// What the session does with the server's capabilities: STLS before any
// log-on, UTF8, PIPELINING over TLS from the first byte, and how commands
// are encoded once UTF8 is accepted or not.
#include "session_machine_rig.h"

// Each slot is a Qt Test case, and a slot whose name ends in _data supplies the rows that the slot
// of the same name runs once per row.
class TestSessionCapabilities : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void stlsUpgradeAsksAgain();
    void tlsFromTheFirstBytePipelines();
    void commandEncoding_data();
    void commandEncoding();
};

// Each row gives the arrivals that answer CAPA, the turns after it, and the reports, ends and TLS
// starts expected once the script has played out.
void TestSessionCapabilities::capabilities_data()
{
    QTest::addColumn<QList<QByteArray>>("capaReply");
    QTest::addColumn<QList<Turn>>("turns");
    QTest::addColumn<QList<SessionReport>>("reports");
    QTest::addColumn<QList<SessionEnd>>("ends");
    QTest::addColumn<int>("tlsStarts");
    // The USER reply is not reported, but the PASS and QUIT replies are, with the checking note
    // between them.
    const QList<SessionReport> plainLog{greeted, reply("+OK in"), checking, reply("+OK bye")};
    const QList<Turn> plainTurns{{"USER bob", {"+OK\r\n"}},
                                 {"PASS pw", {"+OK in\r\n"}},
                                 {"STAT", {"+OK 0 0\r\n"}},
                                 {"QUIT", {"+OK bye\r\n"}}};
    // An old server: the rest of the session is exactly as without CAPA.
    QTest::newRow("-ERR to CAPA") << QList<QByteArray>{"-ERR unknown\r\n"} << plainTurns << plainLog
                                  << QList<SessionEnd>{SessionEnd::QuitAnswered} << 0;
    // The list and its closing dot line come in two arrivals, and USER and SASL PLAIN being listed
    // leave the plain USER/PASS log-on unchanged.
    QTest::newRow("neither STLS nor UTF8")
        << QList<QByteArray>{"+OK\r\nTOP\r\nUSER\r\nSASL PLAIN\r\n", ".\r\n"} << plainTurns
        << plainLog << QList<SessionEnd>{SessionEnd::QuitAnswered} << 0;
    // Lower-case names still count: after the STLS +OK the session starts TLS once and sends
    // nothing more, so no USER goes out and no end is recorded.
    QTest::newRow("STLS listed, any case, never USER before TLS")
        << QList<QByteArray>{"+OK\r\nuser\r\nstls\r\n.\r\n"}
        << QList<Turn>{{"STLS", {"+OK Begin TLS\r\n"}}} << QList<SessionReport>{greeted}
        << QList<SessionEnd>{} << 1;
    // A refused STLS ends the session with TlsRefused and a note carrying the server's text,
    // instead of going on to a plain USER.
    QTest::newRow("-ERR to STLS ends, no plain log-on")
        << QList<QByteArray>{"+OK\r\nSTLS\r\n.\r\n"} << QList<Turn>{{"STLS", {"-ERR not now\r\n"}}}
        << QList<SessionReport>{greeted, noted(SessionNote::StlsRefused, "-ERR not now")}
        << QList<SessionEnd>{SessionEnd::TlsRefused} << 0;
    // Bytes behind the +OK in the same arrival, before any handshake, end the session as
    // BrokenReply and TLS is never started.
    QTest::newRow("plain text behind the STLS +OK")
        << QList<QByteArray>{"+OK\r\nSTLS\r\n.\r\n"}
        << QList<Turn>{{"STLS", {"+OK Begin TLS\r\n+OK injected\r\n"}}}
        << QList<SessionReport>{greeted} << QList<SessionEnd>{SessionEnd::BrokenReply} << 0;
}

// The CAPA turn is put in front of each row's turns, so every row starts from the same greeting.
void TestSessionCapabilities::capabilities()
{
    QFETCH(QList<QByteArray>, capaReply);
    QFETCH(QList<Turn>, turns);
    QFETCH(QList<SessionReport>, reports);
    QFETCH(QList<SessionEnd>, ends);
    QFETCH(int, tlsStarts);
    Conversation c;
    // Unencrypted, so a listed STLS is acted on; tlsFromTheFirstBytePipelines shows STLS ignored
    // on an encrypted connection.
    c.host.encrypted = false;
    QList<Turn> all{{"CAPA", capaReply}};
    all.append(turns);
    c.play({greeting}, all);
    // On failure QVERIFY2 prints every entry of unexpected, one per line.
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.reports, reports);
    QCOMPARE(c.host.ends, ends);
    QCOMPARE(c.host.tlsStarts, tlsStarts);
}

// The first CAPA happens in the clear, and the second one only after tlsStarted reports the
// handshake done.
void TestSessionCapabilities::stlsUpgradeAsksAgain()
{
    Conversation c;
    c.host.encrypted = false;
    c.host.options.useApop = true;
    c.host.options.apopSecret = QStringLiteral("tanstaaf");
    c.play({greeting}, {{"CAPA", {"+OK\r\nSTLS\r\n.\r\n"}}, {"STLS", {"+OK\r\n"}}});
    QCOMPARE(c.host.tlsStarts, 1);
    QCOMPARE(c.session.state(), SessionState::StartingTls);
    // Only CAPA and STLS went out, because the session stays in StartingTls until the host calls
    // tlsStarted.
    QCOMPARE(c.host.sent.size(), 2); // nothing more until the handshake is done
    c.host.encrypted = true;
    c.session.tlsStarted();
    QCOMPARE(c.host.sent.last(), QStringLiteral("CAPA"));
    // Over TLS the list is taken afresh; STLS again is not acted on, and
    // the APOP timestamp of the greeting before TLS still serves.
    c.feed({"+OK\r\nSTLS\r\nTOP\r\n.\r\n"});
    // The APOP digest is built from the timestamp in the greeting received before TLS, because no
    // new greeting comes after the upgrade.
    QCOMPARE(c.host.sent.last(), QStringLiteral("APOP bob c4c9334bac560ecc979e58001b3e22fb"));
}

void TestSessionCapabilities::tlsFromTheFirstBytePipelines()
{
    // Port 995 asks CAPA too: STLS there is not acted on, PIPELINING is.
    Conversation c;
    // With PIPELINING all three TOP commands go out without waiting; the first two turns get no
    // reply, and the third turn delivers blocks 1 and 2 in one arrival and block 3 in another.
    c.play({greeting}, {{"CAPA", {"+OK\r\nSTLS\r\nPIPELINING\r\n.\r\n"}},
                        {"USER bob", {"+OK\r\n"}},
                        {"PASS pw", {"+OK\r\n"}},
                        {"STAT", {"+OK 3 300\r\n"}},
                        {"TOP 1 2", {}},
                        {"TOP 2 2", {}},
                        {"TOP 3 2", {topReply(1) + topReply(2), topReply(3)}},
                        {"QUIT", {"+OK\r\n"}}});
    QVERIFY2(c.unexpected.isEmpty(), qPrintable(c.unexpected.join('\n')));
    QCOMPARE(c.host.tlsStarts, 0);
    QCOMPARE(c.host.extracted.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each extracted entry pairs a header block with its message number, so i = 0 must be
        // message 1.
        QCOMPARE(c.host.extracted[i].second, i + 1);
        QVERIFY(c.host.extracted[i].first.startsWith(
            QStringLiteral("From: a%1@x\r\n").arg(i + 1).toLatin1()));
    }
    QCOMPARE(c.host.ends, QList<SessionEnd>{SessionEnd::QuitAnswered});
}

// Rows give the CAPA list, the reply expected to a UTF8 command (empty when none is sent), and the
// exact PASS bytes.
void TestSessionCapabilities::commandEncoding_data()
{
    QTest::addColumn<QByteArray>("capaList");
    QTest::addColumn<QByteArray>("utf8Reply");
    QTest::addColumn<QByteArray>("pass");
    // Both arrays encode the secret set in commandEncoding: the first in UTF-8, the second with
    // one byte per character.
    const QByteArray utf8Pass = "PASS p\xc3\xa4\xe2\x82\xac";
    const QByteArray ansiPass = "PASS p\xe4\x80";
    QTest::newRow("UTF8 accepted") << QByteArray("UTF8\r\n") << QByteArray("+OK\r\n") << utf8Pass;
    QTest::newRow("UTF8 refused") << QByteArray("UTF8\r\n") << QByteArray("-ERR no\r\n")
                                  << ansiPass;
    // The UTF8 command is sent only when the capability is listed, so this row has no UTF8 turn at
    // all.
    QTest::newRow("UTF8 not listed") << QByteArray("TOP\r\n") << QByteArray() << ansiPass;
}

void TestSessionCapabilities::commandEncoding()
{
    QFETCH(QByteArray, capaList);
    QFETCH(QByteArray, utf8Reply);
    QFETCH(QByteArray, pass);
    SessionPlan plan;
    plan.secret = QStringLiteral("p\u00e4\u20ac");
    Conversation c(plan);
    c.host.encrypted = false;
    QList<Turn> turns{{"CAPA", {"+OK\r\n" + capaList + ".\r\n"}}};
    // With an empty reply there is no UTF8 turn, so the session is expected to send USER right
    // after CAPA.
    if (!utf8Reply.isEmpty())
        turns.append(Turn{"UTF8", {utf8Reply}});
    turns.append(Turn{"USER bob", {"+OK\r\n"}});
    c.play({greeting}, turns);
    // The password follows the last turn's reply.
    QCOMPARE(c.host.sent.size(), turns.size() + 1);
    // sentBytes holds the raw bytes on the wire, which is where the two encodings differ.
    QCOMPARE(c.host.sentBytes.last(), pass);
}

QTEST_GUILESS_MAIN(TestSessionCapabilities)
#include "test_session_capabilities.moc"
