// The trusted-certificates file: a certificate trusted for a server is
// found again by any spelling of its name, and a file that is not a whole
// list is refused rather than half read.
#include "storage/trusted_certificates.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray FormatLine = "# Quorvamel trusted certificates 1\n";

// Returns 64 hex characters for a 32-byte digest whose bytes are all 0x11 except the first, so
// '\x01' and '\x02' give two digests that differ only in their first byte.
QByteArray digestText(char first)
{
    QByteArray digest(32, '\x11');
    digest[0] = first;
    return digest.toHex();
}

} // namespace

class TestTrustedCertificates : public QObject
{
    Q_OBJECT
private slots:
    void foundByName_data();
    void foundByName();
    void refused_data();
    void refused();
};

void TestTrustedCertificates::foundByName_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("found");
    const QByteArray digest = digestText('\x01');
    QTest::newRow("as written") << "pop.x.org 995 " + digest << "pop.x.org" << 995 << true;
    QTest::newRow("asked in capitals") << "pop.x.org 995 " + digest << "POP.X.Org" << 995 << true;
    // Edited by hand: the name in capitals is still the server's.
    QTest::newRow("written in capitals") << "POP.X.Org 995 " + digest << "pop.x.org" << 995 << true;
    // The stored name is written percent-escaped and in capitals, and the digest is in upper-case
    // hex, yet the lookup by the plain lower-case name must still find it.
    QTest::newRow("international name")
        << "M%C3%9CNCHEN.de 110 " + digest.toUpper() << QStringLiteral("münchen.de") << 110 << true;
    // Same name on another port is a different server, so nothing is found and the later store
    // adds an entry rather than replacing one.
    QTest::newRow("other port") << "pop.x.org 995 " + digest << "pop.x.org" << 110 << false;
}

void TestTrustedCertificates::foundByName()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(bool, found);
    QTemporaryDir dir;
    const QString path = dir.filePath(TrustedCertificates::FileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(FormatLine + line + '\n');
    file.close();

    TrustedCertificates trusted;
    QString error;
    QVERIFY2(trusted.load(path, &error), qPrintable(error));
    // When no match is expected, sha256For must give an empty array, whose hex text is empty too.
    const QByteArray expected = found ? QByteArray::fromHex(digestText('\x01')) : QByteArray();
    QCOMPARE(trusted.sha256For(server, port).toHex(), expected.toHex());

    // Trusting it again replaces it, whatever spelling the file had.
    const QByteArray other = QByteArray::fromHex(digestText('\x02'));
    QVERIFY(trusted.store(path, {server, port, other}, &error));
    // A found entry is replaced, leaving 1; on the other port the new entry sits beside the loaded
    // one, making 2.
    QCOMPARE(trusted.entries().size(), found ? 1 : 2);
    QCOMPARE(trusted.sha256For(server, port).toHex(), other.toHex());
}

void TestTrustedCertificates::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray line = "pop.x.org 995 " + digestText('\x01') + '\n';
    QTest::newRow("no format line") << line;
    QTest::newRow("another version") << "# Quorvamel trusted certificates 2\n" + line;
    // 65536 is one past the largest TCP port.
    QTest::newRow("port out of range") << FormatLine + "pop.x.org 65536 " + digestText('\x01');
    // 62 hex characters decode to 31 bytes, one short of a SHA-256 digest.
    QTest::newRow("short digest") << FormatLine + "pop.x.org 995 " + digestText('\x01').left(62);
    QTest::newRow("a field too many") << FormatLine + "pop.x.org 995 " + digestText('\x01') + " x";
    // The first line is valid, so this row checks that a later bad line refuses the whole file.
    QTest::newRow("good line, then a damaged one") << FormatLine + line + "pop.y.org 995\n";
}

void TestTrustedCertificates::refused()
{
    QFETCH(QByteArray, text);
    // Pre-filled so that a refused decode can be seen to leave the caller's list as it was.
    QList<TrustedCertificates::Entry> entries{{QStringLiteral("kept.org"), 1, QByteArray(32, 'k')}};
    QVERIFY(!TrustedCertificates::decode(text, &entries));
    QCOMPARE(entries.size(), 1); // untouched: nothing of a refused file is taken
    QCOMPARE(entries.first().server, QStringLiteral("kept.org"));
}

QTEST_GUILESS_MAIN(TestTrustedCertificates)
#include "test_trusted_certificates.moc"
