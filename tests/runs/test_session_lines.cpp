// The log lines the run writes for what a session tells it: the prefixes
// of each refusal and the cut of long server replies.
#include "runs/run_texts.h"

#include <QTest>

// Registers SessionReport with Qt's meta-type system, so QTest::addColumn and QFETCH can carry a
// whole report as one data column.
Q_DECLARE_METATYPE(SessionReport)

class TestSessionLines : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
};

// Each row pairs a report with the exact line RunText::sessionLine must give for it, and the rows
// test the 240-character cut on both sides of the limit.
void TestSessionLines::lines_data()
{
    QTest::addColumn<SessionReport>("report");
    QTest::addColumn<QString>("line");
    // "-ERR " has 5 characters, so longError has 300 and goes over the limit; the expected line
    // keeps only the first 240 after its "Chopped" marker.
    const QString longError = QStringLiteral("-ERR ") + QString(295, QLatin1Char('x'));
    QTest::newRow("USER refused, long reply cut to 240")
        << SessionReport{SessionNote::UserRefused, longError, 0}
        << QStringLiteral("Username Logon Error: Chopped To 240 Chrs: ") + longError.left(240);
    // 5 + 235 = 240 characters, exactly at the limit, so the reply appears whole with no "Chopped
    // To 240 Chrs" marker.
    const QString exact = QStringLiteral("-ERR ") + QString(235, QLatin1Char('y'));
    QTest::newRow("240 characters are not cut") << SessionReport{SessionNote::UserRefused, exact, 0}
                                                << QStringLiteral("Username Logon Error: ") + exact;
    // The extra 'z' makes 241 characters, one over the limit, so the cut drops only that 'z' and
    // leaves exact.
    QTest::newRow("241 characters are cut")
        << SessionReport{SessionNote::ServerReply, exact + QLatin1Char('z'), 0}
        << QStringLiteral("Chopped To 240 Chrs: ") + exact;
    // After the cut, only "+OK " (4 characters) and 236 'g's remain, 240 in all, so nothing after
    // the run of g's reaches the line.
    const QString greeting = QStringLiteral("+OK ") + QString(60000, QLatin1Char('g')) +
                             QStringLiteral(" <1896.697170952@dbc.mtview.ca.us>");
    QTest::newRow("60 KB greeting")
        << SessionReport{SessionNote::ServerReply, greeting, 0}
        << QStringLiteral("Chopped To 240 Chrs: +OK ") + QString(236, QLatin1Char('g'));
    // This report and the next give only two fields; the others keep their defaults.
    QTest::newRow("PASS refused") << SessionReport{SessionNote::PasswordRefused,
                                                   QStringLiteral("-ERR [AUTH] bad password")}
                                  << QStringLiteral(
                                         "Password Logon Error: -ERR [AUTH] bad password");
    QTest::newRow("STLS refused") << SessionReport{SessionNote::StlsRefused,
                                                   QStringLiteral("-ERR not now")}
                                  << QStringLiteral("..TLS Error: STLS Refused: -ERR not now");
    // An empty reply yields an empty line, not a bare prefix.
    QTest::newRow("empty reply") << SessionReport{SessionNote::ServerReply, QString(), 0}
                                 << QString();
    QTest::newRow("check") << SessionReport{SessionNote::CheckingForMail, {}, 0}
                           << QStringLiteral("..Checking For Mail");
    QTest::newRow("delete") << SessionReport{SessionNote::CheckingForDeletes, {}, 0}
                            << QStringLiteral("..Checking For Delete Mail Items On Server");
    // The line puts the fifth field (1000000) first and the third field (1000001) after "Of".
    QTest::newRow("capped") << SessionReport{SessionNote::ListingCapped, {}, 1000001, {}, 1000000}
                            << QStringLiteral("..Listing Only The First 1000000 Of 1000001 Mail "
                                              "Items");
    QTest::newRow("TOP refused") << SessionReport{SessionNote::TopRefused, {}, 0}
                                 << QStringLiteral("Error Using -TOP- Command");
    // A refused RETR produces an empty line, just as an empty reply does.
    QTest::newRow("RETR refused, an empty line")
        << SessionReport{SessionNote::RetrRefused, {}, 0} << QString();
    QTest::newRow("APOP without secret") << SessionReport{SessionNote::ApopNoSecret, {}, 0}
                                         << QStringLiteral("APOP Logon Error - No Shared Secret");
    QTest::newRow("APOP without timestamp")
        << SessionReport{SessionNote::ApopNoTimestamp, {}, 0}
        << QStringLiteral("APOP Logon Error - No Server TimeStamp");
}

// Runs once for each row of lines_data and compares the produced line with the expected one
// character for character.
void TestSessionLines::lines()
{
    QFETCH(SessionReport, report);
    QFETCH(QString, line);
    QCOMPARE(RunText::sessionLine(report), line);
}

QTEST_GUILESS_MAIN(TestSessionLines)
#include "test_session_lines.moc"
