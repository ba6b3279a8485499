// Which connections begin with the TLS handshake: the Automatic rule by
// protocol and port, and the other choices on any port; and the port a
// protocol change points to.
#include "mail/mailbox_connection.h"

#include <QTest>

// Registers the enums so they can be used as column types in addColumn and QFETCH.
Q_DECLARE_METATYPE(MailProtocol)
Q_DECLARE_METATYPE(TransportSecurity)

class TestMailboxConnection : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTls_data();
    void startsWithTls();
    void matchingPort_data();
    void matchingPort();
};

void TestMailboxConnection::startsWithTls_data()
{
    QTest::addColumn<MailProtocol>("protocol");
    QTest::addColumn<TransportSecurity>("security");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    using P = MailProtocol;
    using S = TransportSecurity;
    // Automatic: only the protocol's own TLS port begins with TLS.
    QTest::newRow("pop3 automatic 995") << P::Pop3 << S::Automatic << 995 << true;
    QTest::newRow("pop3 automatic 110") << P::Pop3 << S::Automatic << 110 << false;
    // An IMAP TLS port used with POP3 does not count as a TLS port.
    QTest::newRow("pop3 automatic 993") << P::Pop3 << S::Automatic << 993 << false;
    // 1995 is not 995: the whole port number must match.
    QTest::newRow("pop3 automatic 1995") << P::Pop3 << S::Automatic << 1995 << false;
    QTest::newRow("imap automatic 993") << P::Imap << S::Automatic << 993 << true;
    QTest::newRow("imap automatic 143") << P::Imap << S::Automatic << 143 << false;
    QTest::newRow("imap automatic 995") << P::Imap << S::Automatic << 995 << false;
    // The other choices hold on every port.
    QTest::newRow("pop3 tls on a free port") << P::Pop3 << S::ImplicitTls << 40110 << true;
    QTest::newRow("imap tls on 143") << P::Imap << S::ImplicitTls << 143 << true;
    QTest::newRow("pop3 starttls on 995") << P::Pop3 << S::StartTls << 995 << false;
    QTest::newRow("imap none on 993") << P::Imap << S::None << 993 << false;
}

void TestMailboxConnection::startsWithTls()
{
    QFETCH(MailProtocol, protocol);
    QFETCH(TransportSecurity, security);
    QFETCH(int, port);
    QFETCH(bool, tls);
    MailboxConnection connection;
    connection.protocol = protocol;
    connection.security = security;
    // The :: picks the free function rather than the test slot of the same name.
    QCOMPARE(::startsWithTls(connection, port), tls);
}

void TestMailboxConnection::matchingPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<MailProtocol>("from");
    QTest::addColumn<MailProtocol>("to");
    QTest::addColumn<int>("matching");
    using P = MailProtocol;
    // Each well-known port maps to the port of the other protocol that has the same security: 110
    // to 143, and 995 to 993.
    QTest::newRow("110 to imap") << 110 << P::Pop3 << P::Imap << 143;
    QTest::newRow("995 to imap") << 995 << P::Pop3 << P::Imap << 993;
    QTest::newRow("143 to pop3") << 143 << P::Imap << P::Pop3 << 110;
    QTest::newRow("993 to pop3") << 993 << P::Imap << P::Pop3 << 995;
    // 0 means the port is kept as it is. That applies to a port that is not well known, to a port
    // that already belongs to the new protocol, and to the case where the protocol does not
    // change.
    QTest::newRow("a port of its own stays") << 2110 << P::Pop3 << P::Imap << 0;
    QTest::newRow("already the new protocol's") << 143 << P::Pop3 << P::Imap << 0;
    QTest::newRow("no change of protocol") << 110 << P::Pop3 << P::Pop3 << 0;
}

void TestMailboxConnection::matchingPort()
{
    QFETCH(int, port);
    QFETCH(MailProtocol, from);
    QFETCH(MailProtocol, to);
    QFETCH(int, matching);
    // The :: picks the free function over the slot of the same name.
    QCOMPARE(::matchingPort(port, from, to), matching);
}

QTEST_GUILESS_MAIN(TestMailboxConnection)
#include "test_mailbox_connection.moc"
