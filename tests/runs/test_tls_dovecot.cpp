// Check runs over TLS against a real Dovecot whose certificate is signed
// by a CA that only the system trust store knows (installed there by
// ctest): from the first byte on Dovecot's TLS port (a free one, the
// account set to TLS from the first byte as the editor sets it), and on a
// plain port where the server demands STLS before any log-on, whether the
// account requires it or leaves it to the server.
#include "books/sign_in_book.h"
#include "run_rig.h"
#include "support/servers_dovecot.h"

#include <QTest>

class TestTlsDovecot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tlsFromTheFirstByteListsEveryMessage();
    void stlsRequiredListsEveryMessage_data();
    void stlsRequiredListsEveryMessage();

private:
    void checkAlice(const QString& server, quint16 port,
                    TransportSecurity security = TransportSecurity::Automatic);
};

Q_DECLARE_METATYPE(TransportSecurity)

void TestTlsDovecot::initTestCase()
{
    if (DovecotFixture::dovecotBinary().isEmpty())
        QFAIL("Dovecot is not installed (scripts/install-deps.sh installs it)");
}

void TestTlsDovecot::checkAlice(const QString& server, quint16 port, TransportSecurity security)
{
    RunRig rig;
    rig.addAccount("alice", "secret1", server, QString::number(port));
    SignInBook book;
    MailboxConnection connection;
    connection.security = security;
    book.setConnection({server, port, QStringLiteral("alice")}, connection);
    rig.runs->setSignInBook(&book);
    QVERIFY(rig.run());
    const QStringList log = rig.logLines();
    qInfo("%s", qPrintable(log.join('\n'))); // what a user would read
    QVERIFY2(log.contains("..Secured: TLS 1.3"), qPrintable(log.join('\n')));
    QCOMPARE(rig.mails.itemCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rig.mails.item(i).subject, GeneratedMail::number(i + 1).subject);
    QCOMPARE(log.last(), QStringLiteral("..Check Complete: 3 New Mail Items -Total Items: 3"));
}

void TestTlsDovecot::tlsFromTheFirstByteListsEveryMessage()
{
    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    QVERIFY(dovecot.writeGeneratedMessages("alice", 3));
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    QVERIFY2(dovecot.tlsPort() != 0, "the server runs without TLS (no test CA files)");
    QVERIFY(dovecot.tlsPort() != 995);
    checkAlice(QStringLiteral("localhost"), dovecot.tlsPort(), TransportSecurity::ImplicitTls);
}

void TestTlsDovecot::stlsRequiredListsEveryMessage_data()
{
    QTest::addColumn<TransportSecurity>("security");
    QTest::newRow("automatic") << TransportSecurity::Automatic;
    QTest::newRow("STARTTLS required") << TransportSecurity::StartTls;
}

void TestTlsDovecot::stlsRequiredListsEveryMessage()
{
    QFETCH(TransportSecurity, security);
    DovecotFixture dovecot;
    dovecot.addUser("alice", "secret1");
    QVERIFY(dovecot.writeGeneratedMessages("alice", 3));
    dovecot.setSslRequired(true);
    QVERIFY2(dovecot.start(), qPrintable(dovecot.errorString()));
    // From another address the server refuses log-ons in plain text: the
    // list is complete only because the session upgraded first.
    checkAlice(DovecotFixture::remoteAddress(), dovecot.plainPort(), security);
    QVERIFY2(!dovecot.logText().contains("Plaintext authentication disallowed"),
             qPrintable(dovecot.logText()));
}

QTEST_GUILESS_MAIN(TestTlsDovecot)
#include "test_tls_dovecot.moc"
