// SCRAM-SHA-256 against a reference server computed from RFC 5802's
// formulas with Qt's own HMAC and PBKDF2 (the reference is itself checked
// against RFC 7677's example exchange), so the client is judged by an
// implementation it shares nothing with. A server whose final signature is
// wrong must never be accepted.
#include "mail/sasl_scram.h"
#include "support/servers_scram_reference.h"

#include <QTest>

namespace {

// Tests ScramClient step by step against ReferenceServer in the same process, with no network. The
// reference is first pinned to RFC 7677's example values, and the other tests then trust it.
// Messages cross as base64 in both directions: each client line is decoded with unbase64 before
// the server reads it, and each server message is encoded with toBase64 before step gets it.
// runToFinal brings a fresh client up to the server-final message, and the badServer tests then
// feed crafted messages into step. The checks cover the Failed verdict, the "*" line, the reason
// text and isServerVerified. saslOpening and saslContinuationPayload are covered by table-driven
// cases for the AUTH line length limit and for recognising "+".
QByteArray unbase64(const QByteArray& line)
{
    return QByteArray::fromBase64(line);
}

} // namespace

class TestSaslScram : public QObject
{
    Q_OBJECT
private slots:
    void referenceMatchesRfc7677();
    void exchangeWithHonestServer();
    void badServerFinal_data();
    void badServerFinal();
    void badServerFirst_data();
    void badServerFirst();
    void stepWithoutExchange();
    void userNameIsEscaped();
    void opening_data();
    void opening();
    void continuation_data();
    void continuation();
};

void TestSaslScram::referenceMatchesRfc7677()
{
    ReferenceServer server;
    // The client nonce is RFC 7677's fixed one, so the server-first message, with the server
    // nonce, salt and 4096 iterations the reference adds, can be compared byte for byte.
    QCOMPARE(server.first("n,,n=user,r=rOprNGfwEbeRWgbNEkqO"),
             QByteArray("r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                        "s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096"));
    // prove takes the client-final message without its proof and fills expectedProof and
    // serverSignature, which are compared next.
    server.prove("c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0");
    QCOMPARE(server.expectedProof, QByteArray("dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ="));
    QCOMPARE(server.serverSignature, QByteArray("6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
}

// Runs start and the first step; returns the client-final message.
static QByteArray runToFinal(ScramClient& client, ReferenceServer& server)
{
    const SaslStep first = client.start(QStringLiteral("user"), QStringLiteral("pencil"));
    // An empty result tells callers that start or the first step did not continue, which
    // badServerFinal catches with isEmpty.
    if (first.verdict != SaslVerdict::Continue)
        return {};
    const SaslStep second = client.step(server.first(unbase64(first.line)).toBase64());
    if (second.verdict != SaslVerdict::Continue)
        return {};
    const QByteArray clientFinal = unbase64(second.line);
    // The proof attribute is cut off because prove expects the message without it; the full
    // message is still returned.
    const qsizetype proofAt = clientFinal.indexOf(",p=");
    server.prove(clientFinal.left(proofAt));
    return clientFinal;
}

void TestSaslScram::exchangeWithHonestServer()
{
    ScramClient client;
    ReferenceServer server;
    const SaslStep first = client.start(QStringLiteral("user"), QStringLiteral("pencil"));
    QCOMPARE(first.verdict, SaslVerdict::Continue);
    const QByteArray clientFirst = unbase64(first.line);
    QVERIFY2(clientFirst.startsWith("n,,n=user,r="), clientFirst.constData());
    // 12 is the length of the fixed prefix, so this requires a nonce longer than 15 characters.
    QVERIFY(clientFirst.size() > QByteArray("n,,n=user,r=").size() + 15); // a real nonce

    const SaslStep second = client.step(server.first(clientFirst).toBase64());
    QCOMPARE(second.verdict, SaslVerdict::Continue);
    const QByteArray clientFinal = unbase64(second.line);
    server.prove(clientFinal.left(clientFinal.indexOf(",p=")));
    // mid(12) skips "n,,n=user,r=" and leaves the client nonce; the combined nonce must be that
    // nonce followed by the reference server's own.
    QVERIFY2(clientFinal.startsWith("c=biws,r=" + clientFirst.mid(12) + server.serverNonce),
             clientFinal.constData());
    // +3 skips ",p=", leaving the base64 proof that must equal the reference's.
    QCOMPARE(clientFinal.mid(clientFinal.indexOf(",p=") + 3), server.expectedProof);
    // Verification can only come from the server-final message, which has not been sent yet.
    QVERIFY(!client.isServerVerified());

    // The server-final message carries the server signature in a v= attribute.
    const SaslStep done = client.step(("v=" + server.serverSignature).toBase64());
    QCOMPARE(done.verdict, SaslVerdict::Done);
    QCOMPARE(done.line, QByteArray()); // answered with an empty line
    QVERIFY(client.isServerVerified());

    // A second exchange on the same client starts clean with a fresh nonce.
    const SaslStep again = client.start(QStringLiteral("user"), QStringLiteral("pencil"));
    QCOMPARE(again.verdict, SaslVerdict::Continue);
    // start clears the previous exchange's verified flag.
    QVERIFY(!client.isServerVerified());
    QVERIFY(unbase64(again.line) != clientFirst);
}

void TestSaslScram::badServerFinal_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("reasonPart");
    QTest::newRow("one bit of the signature") << QByteArray("flip") << QStringLiteral("signature");
    QTest::newRow("signed with another password")
        << QByteArray("otherPassword") << QStringLiteral("signature");
    QTest::newRow("server error attribute")
        << QByteArray("error") << QStringLiteral("refused the sign-in: invalid-proof");
    QTest::newRow("not base64") << QByteArray("garbage") << QStringLiteral("not base64");
    // "empty" matches no branch in badServerFinal, so the payload stays an empty byte array.
    QTest::newRow("empty") << QByteArray("empty") << QStringLiteral("not base64");
    QTest::newRow("no v attribute") << QByteArray("noV") << QStringLiteral("SCRAM-SHA-256 failed");
}

void TestSaslScram::badServerFinal()
{
    QFETCH(QByteArray, kind);
    QFETCH(QString, reasonPart);
    ScramClient client;
    ReferenceServer server;
    QVERIFY(!runToFinal(client, server).isEmpty());
    QByteArray payload;
    if (kind == "flip") {
        // Flips the lowest bit of byte 5 of the decoded signature, so the re-encoded value is
        // still valid base64 but no longer the right signature.
        QByteArray raw = QByteArray::fromBase64(server.serverSignature);
        raw[5] = char(raw[5] ^ 0x01);
        payload = ("v=" + raw.toBase64()).toBase64();
    } else if (kind == "otherPassword") {
        // The copy keeps the server's nonce and salt, so only the password differs and the
        // signature it signs must differ.
        ReferenceServer impostor = server;
        impostor.password = "pencil2";
        // mid(2) drops "r=" and the split keeps the combined nonce up to the first comma,
        // rebuilding the client-final message without its proof.
        const QByteArray finalNoProof = "c=biws,r=" + server.serverFirst.mid(2).split(',').at(0);
        impostor.prove(finalNoProof);
        QVERIFY(impostor.serverSignature != server.serverSignature);
        payload = ("v=" + impostor.serverSignature).toBase64();
    } else if (kind == "error") {
        payload = QByteArray("e=invalid-proof").toBase64();
    } else if (kind == "garbage") {
        // Sent without base64 encoding and containing characters outside the base64 alphabet.
        payload = "v=!!not*base64";
    } else if (kind == "noV") {
        payload = QByteArray("x=abc").toBase64();
    }
    const SaslStep verdict = client.step(payload);
    QCOMPARE(verdict.verdict, SaslVerdict::Failed);
    // "*" is the SASL line that cancels the exchange, sent after every failure here.
    QCOMPARE(verdict.line, QByteArray("*"));
    QVERIFY2(verdict.reason.contains(reasonPart), qPrintable(verdict.reason));
    // The reason is meant for logs, so it must not contain the password.
    QVERIFY(!verdict.reason.contains(QStringLiteral("pencil")));
    QVERIFY(!client.isServerVerified());
    // Nothing more is accepted after a failure, not even the right signature.
    QCOMPARE(client.step(("v=" + server.serverSignature).toBase64()).verdict, SaslVerdict::Failed);
    QVERIFY(!client.isServerVerified());
}

void TestSaslScram::badServerFirst_data()
{
    QTest::addColumn<QByteArray>("serverFirst");
    QTest::addColumn<QString>("reasonHas");
    // The client's nonce must open the server's; a foreign one is a replay.
    QTest::newRow("foreign nonce")
        << QByteArray("r=abcdefghijklmnopqrstuvwx,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") << QString();
    // "NONCE" is replaced with the client nonce in badServerFirst, so the nonce check passes and
    // the failure must come from the missing salt.
    QTest::newRow("no salt") << QByteArray("r=NONCEtail,i=4096") << QString();
    QTest::newRow("zero iterations")
        << QByteArray("r=NONCEtail,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0") << QString();
    QTest::newRow("final where first belongs")
        << QByteArray("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=") << QString();
    // Deriving the key for these would take minutes of CPU.
    QTest::newRow("two billion iterations")
        << QByteArray("r=NONCEtail,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=2000000000")
        << "asks for 2000000000 SCRAM iterations";
    // The row names 1000001 as one past the client's iteration limit; the reason must quote the
    // count as sent.
    QTest::newRow("one past the bound")
        << QByteArray("r=NONCEtail,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000001")
        << "asks for 1000001 SCRAM iterations";
    // The count exceeds any 64-bit integer and must still be reported as written, not as a wrapped
    // or truncated value.
    QTest::newRow("a count too long to hold")
        << QByteArray("r=NONCEtail,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=99999999999999999999")
        << "asks for 99999999999999999999 SCRAM iterations";
}

void TestSaslScram::badServerFirst()
{
    QFETCH(QByteArray, serverFirst);
    QFETCH(QString, reasonHas);
    ScramClient client;
    const SaslStep first = client.start(QStringLiteral("user"), QStringLiteral("pencil"));
    QCOMPARE(first.verdict, SaslVerdict::Continue);
    const QByteArray clientFirst = unbase64(first.line);
    // +3 skips ",r=", leaving only the client nonce.
    const QByteArray nonce = clientFirst.mid(clientFirst.indexOf(",r=") + 3);
    serverFirst.replace("NONCE", nonce);
    const SaslStep verdict = client.step(serverFirst.toBase64());
    QCOMPARE(verdict.verdict, SaslVerdict::Failed);
    QCOMPARE(verdict.line, QByteArray("*"));
    QVERIFY(!verdict.reason.isEmpty());
    QVERIFY2(verdict.reason.contains(reasonHas), qPrintable(verdict.reason));
    QVERIFY(!client.isServerVerified());
}

void TestSaslScram::stepWithoutExchange()
{
    ScramClient client;
    // step with no start before it has no exchange to continue and must fail with a reason.
    const SaslStep verdict = client.step(QByteArray("r=abc,s=abc,i=1").toBase64());
    QCOMPARE(verdict.verdict, SaslVerdict::Failed);
    QVERIFY(!verdict.reason.isEmpty());
}

void TestSaslScram::userNameIsEscaped()
{
    // "," and "=" would break the attribute list; RFC 5802 escapes them.
    ScramClient client;
    const SaslStep first = client.start(QStringLiteral("a,b=c"), QStringLiteral("pw"));
    QCOMPARE(first.verdict, SaslVerdict::Continue);
    // RFC 5802 escapes "," as "=2C" and "=" as "=3D" inside the name.
    QVERIFY2(unbase64(first.line).startsWith("n,,n=a=2Cb=3Dc,r="),
             unbase64(first.line).constData());
}

void TestSaslScram::opening_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("waits");
    QTest::newRow("short") << QByteArray("biwsbj11") << QByteArray("AUTH SCRAM-SHA-256 biwsbj11")
                           << false;
    // An empty initial response is sent as "=" so that it differs from sending no response at all.
    QTest::newRow("empty") << QByteArray() << QByteArray("AUTH SCRAM-SHA-256 =") << false;
    // 18 + 1 + 234 + CR LF = 255 octets: still fits.
    QTest::newRow("fits exactly") << QByteArray(234, 'A')
                                  << QByteArray("AUTH SCRAM-SHA-256 " + QByteArray(234, 'A'))
                                  << false;
    // With 235 bytes the command drops the response, and the response is returned for sending
    // after the server's "+".
    QTest::newRow("one too long") << QByteArray(235, 'A') << QByteArray("AUTH SCRAM-SHA-256")
                                  << true;
}

void TestSaslScram::opening()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, command);
    QFETCH(bool, waits);
    const SaslOpening opening = saslOpening(ScramClient::mechanism(), response);
    QCOMPARE(opening.command, command);
    QCOMPARE(opening.afterContinuation.has_value(), waits);
    if (waits)
        QCOMPARE(*opening.afterContinuation, response);
}

void TestSaslScram::continuation_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isContinuation");
    QTest::addColumn<QByteArray>("payload");
    // The payload after "+ " is returned still base64-encoded, not decoded.
    QTest::newRow("payload") << QByteArray("+ cj1hYmM=") << true << QByteArray("cj1hYmM=");
    QTest::newRow("bare plus") << QByteArray("+") << true << QByteArray();
    QTest::newRow("plus space") << QByteArray("+ ") << true << QByteArray();
    // "+OK" begins with "+" but is a final reply, not a continuation.
    QTest::newRow("ok reply") << QByteArray("+OK Logged in.") << false << QByteArray();
    QTest::newRow("error reply") << QByteArray("-ERR [AUTH] Authentication failed.") << false
                                 << QByteArray();
}

void TestSaslScram::continuation()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isContinuation);
    QFETCH(QByteArray, payload);
    const auto got = saslContinuationPayload(line);
    QCOMPARE(got.has_value(), isContinuation);
    if (got)
        QCOMPARE(*got, payload);
}

QTEST_GUILESS_MAIN(TestSaslScram)
#include "test_sasl_scram.moc"
