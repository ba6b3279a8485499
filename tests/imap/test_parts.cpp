// The pure pieces of the IMAP session: folder names in modified UTF-7,
// arguments quoted or sent as literals, UID sets as ranges, and header
// blocks put back in message order.
#include "imap/header_order.h"
#include "imap/imap_command.h"
#include "imap/imap_folder_name.h"

#include <QTest>

// Tests four helpers that need no session: modifiedUtf7, imapCommandLines, uidSetText and
// HeaderOrder. Each is checked against fixed expected output.
class TestImapParts : public QObject
{
    Q_OBJECT
private slots:
    void folderNames_data();
    void folderNames();
    void commandLines_data();
    void commandLines();
    void uidSets_data();
    void uidSets();
    void orderAcrossAGap();
};

// Each row pairs a folder name with its expected bytes. In modified UTF-7, runs of other
// characters become base64 of their UTF-16 form between '&' and '-', with ',' used where base64
// would use '/'.
void TestImapParts::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("ASCII") << "INBOX" << QByteArray("INBOX");
    // A bare '&' would open a base64 run, so a literal ampersand must be written as "&-".
    QTest::newRow("ampersand") << "Tom & Jerry" << QByteArray("Tom &- Jerry");
    QTest::newRow("one accented letter")
        << QString::fromUtf8("Entwürfe") << QByteArray("Entw&APw-rfe");
    QTest::newRow("a run of CJK, and a slash in base64")
        << QString::fromUtf8("~peter/mail/台北/日本語")
        << QByteArray("~peter/mail/&U,BTFw-/&ZeVnLIqe-");
    // A character outside the BMP is two UTF-16 units, so both halves of the surrogate pair are
    // encoded together in one run.
    QTest::newRow("outside the BMP: a surrogate pair")
        << QString::fromUtf8("Post 📬") << QByteArray("Post &2D3c7A-");
    // Tab is ASCII but not printable, so it must still be encoded rather than passed through.
    QTest::newRow("a control character is encoded")
        << QStringLiteral("a\tb") << QByteArray("a&AAk-b");
}

void TestImapParts::folderNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, encoded);
    QCOMPARE(modifiedUtf7(name), encoded);
}

// Each row gives the arguments to "A1 LOGIN", whether LITERAL+ is used, and the expected lines. A
// new list element marks each point where the command is broken for a literal.
void TestImapParts::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("literalPlus");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("quoted") << QStringList{"bob", "pw"} << false
                            << QList<QByteArray>{"A1 LOGIN \"bob\" \"pw\""};
    QTest::newRow("quote and backslash escaped")
        << QStringList{"b\"o\\b", "pw"} << false
        << QList<QByteArray>{"A1 LOGIN \"b\\\"o\\\\b\" \"pw\""};
    QTest::newRow("empty") << QStringList{"bob", ""} << false
                           << QList<QByteArray>{"A1 LOGIN \"bob\" \"\""};
    // The user name is 7 bytes in UTF-8, because the accented letter takes two bytes, hence {7}.
    // The rest of the command, including the quoted password, follows the literal's bytes on the
    // same line.
    QTest::newRow("non-ASCII user: a literal, the command goes on after it")
        << QStringList{QString::fromUtf8("jürgen"), "pw"} << false
        << QList<QByteArray>{"A1 LOGIN {7}", "j\xc3\xbcrgen \"pw\""};
    // With the non-synchronizing form every announcement ends in '+'. The second argument is 3
    // bytes in UTF-8.
    QTest::newRow("both non-ASCII, LITERAL+")
        << QStringList{QString::fromUtf8("jürgen"), QString::fromUtf8("pä")} << true
        << QList<QByteArray>{"A1 LOGIN {7+}", "j\xc3\xbcrgen {3+}", "p\xc3\xa4"};
}

void TestImapParts::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, literalPlus);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(
        imapCommandLines("A1 LOGIN", arguments,
                         literalPlus ? LiteralMode::NonSynchronizing : LiteralMode::Synchronizing),
        lines);
}

// Input is sorted and repeats are dropped before runs of consecutive UIDs become "a:b". For
// example, {9, 5, 3, 4, 4} gives 3, 4, 5, 9 and then "3:5,9".
void TestImapParts::uidSets_data()
{
    QTest::addColumn<QList<quint32>>("uids");
    QTest::addColumn<QByteArray>("set");
    QTest::newRow("one") << QList<quint32>{7} << QByteArray("7");
    QTest::newRow("a range and a single") << QList<quint32>{3, 4, 5, 9} << QByteArray("3:5,9");
    QTest::newRow("unsorted, repeated") << QList<quint32>{9, 5, 3, 4, 4} << QByteArray("3:5,9");
    QTest::newRow("two ranges") << QList<quint32>{1, 2, 10, 11, 12} << QByteArray("1:2,10:12");
    // A run ending at the largest quint32 value must still print as a single range.
    QTest::newRow("the largest UID")
        << QList<quint32>{4294967294u, 4294967295u} << QByteArray("4294967294:4294967295");
}

void TestImapParts::uidSets()
{
    QFETCH(QList<quint32>, uids);
    QFETCH(QByteArray, set);
    QCOMPARE(uidSetText(uids), set);
}

// A message that never comes holds the ones after it only up to the bound.
void TestImapParts::orderAcrossAGap()
{
    HeaderOrder order;
    order.begin(100);
    const QByteArray megabyte(1024 * 1024, 'h');
    // The number of one-megabyte headers that fit within MaxWaitingBytes. If the bound held 8
    // megabytes, held is 8: messages 2 to 9 wait, and message 10 tips it over.
    const qint64 held = HeaderOrder::MaxWaitingBytes / megabyte.size();
    // Message 1 never arrives, so none of these can be released and takeReady stays empty.
    for (qint32 sequence = 2; sequence <= held + 1; ++sequence) {
        QVERIFY(order.put({sequence, quint32(sequence), megabyte, true}));
        QVERIFY(!order.takeReady());
    }
    // One more megabyte takes the waiting bytes past the bound. The put is still accepted, and the
    // wait for the missing message ends.
    QVERIFY(order.put({qint32(held + 2), 1, megabyte, true}));
    const std::optional<OrderedMessage> next = order.takeReady();
    QVERIFY(next);
    // The lowest waiting sequence comes out first once the gap is abandoned.
    QCOMPARE(next->sequence, 2);
    // The gap is given up: message 1 has no place any more.
    QVERIFY(!order.put({1, 1, megabyte, true}));
}

QTEST_GUILESS_MAIN(TestImapParts)
#include "test_parts.moc"
