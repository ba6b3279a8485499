// The page that forwards the browser to a sign-in address: it leads to
// exactly that address however the address is spelled, only its user can
// read it, it lives in the runtime folder only when that folder is the
// user's alone, and it goes when asked, when replaced or with its object.
#include "platform/forward_page.h"
#include "support/common_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <sys/stat.h>

namespace {

// Where the page sends the browser, as a browser reads it: the refresh's
// content and the link's address, with the HTML escapes undone.
struct Forward
{
    QString refresh;
    QString link;
    QString parseError; // empty when the page is well formed
};

// Scans every start element, taking the content of a refresh meta and the href of an a element; a
// later match overwrites an earlier one. A parse error is stored rather than failed on, so that
// the test can print it with the page.
Forward forwardOf(const QByteArray& page)
{
    Forward forward;
    QXmlStreamReader xml(page);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("meta") &&
            attributes.value(QLatin1String("http-equiv")) == QLatin1String("refresh"))
            forward.refresh = attributes.value(QLatin1String("content")).toString();
        else if (xml.name() == QLatin1String("a"))
            forward.link = attributes.value(QLatin1String("href")).toString();
    }
    if (xml.hasError())
        forward.parseError = xml.errorString();
    return forward;
}

// Hidden entries are listed too, so a leftover dot file still counts.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestForwardPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leadsExactlyToTheAddress_data();
    void leadsExactlyToTheAddress();
    void isTheUsersAlone_data();
    void isTheUsersAlone();
    void goesWhenReplacedAndWithItsObject();
    void refusesWhatIsNoWebAddress_data();
    void refusesWhatIsNoWebAddress();
    void folderThatCannotBeMadeIsTold();
    void missingTemporaryFolderMeansTmp();

private:
    // The test's own temporary and runtime folders, so that what a page
    // leaves behind shows.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_temporary;
    QString m_runtime;
    // Hold the caller's TMPDIR and XDG_RUNTIME_DIR, which cleanup puts back.
    QByteArray m_savedTemporary;
    QByteArray m_savedRuntime;
};

// Each test gets a fresh root with a tmp folder and a run folder (mode 0700). TMPDIR points at
// tmp, and XDG_RUNTIME_DIR starts unset, so a page goes to tmp unless a test sets a runtime
// folder.
void TestForwardPage::init()
{
    m_savedTemporary = qgetenv("TMPDIR");
    m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_temporary = m_root->filePath(QStringLiteral("tmp"));
    m_runtime = m_root->filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkdir(m_temporary) && QDir().mkdir(m_runtime));
    QVERIFY(::chmod(QFile::encodeName(m_runtime).constData(), 0700) == 0);
    qputenv("TMPDIR", QFile::encodeName(m_temporary));
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestForwardPage::cleanup()
{
    qputenv("TMPDIR", m_savedTemporary);
    // A variable that was unset before the test is left unset, not set to an empty value.
    if (m_savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    // Deleting the root also removes anything a page left behind.
    m_root.reset();
}

void TestForwardPage::leadsExactlyToTheAddress_data()
{
    QTest::addColumn<QString>("address");
    // "%2F" would take the page's title if the address were substituted
    // into the page as a placeholder.
    QTest::newRow("authorization request")
        << "https://login.example.com/authorize?response_type=code&client_id=abc&state=s1-_"
           "&code_challenge=Xy_-z&code_challenge_method=S256"
           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A40000%2F&scope=pop%20offline_access";
    QTest::newRow("quotes and angle brackets")
        << "https://login.example.com/a?x=\"><script>alert(1)</script>&y='z'";
    QTest::newRow("a second url= in the query")
        << "https://login.example.com/a?next=b;url=https://elsewhere.example/&k=v#frag";
    QTest::newRow("non-ASCII host and path") << "https://login.exämple.com/anmeldung/ä?ü=ö";
    QTest::newRow("loopback over plain http") << "http://127.0.0.1:8080/authorize?a=1&b=2";
}

void TestForwardPage::leadsExactlyToTheAddress()
{
    QFETCH(QString, address);
    const QUrl target(address);
    QVERIFY(target.isValid());
    // The page must carry exactly this encoded form, after "0; url=" in the refresh and as the
    // link, and parse back to the same QUrl.
    const QString encoded = QString::fromLatin1(target.toEncoded());

    ForwardPage page;
    QString error;
    QVERIFY2(page.write(target, &error), qPrintable(error));
    const QByteArray text = fileBytes(page.filePath());
    const Forward forward = forwardOf(text);
    QVERIFY2(forward.parseError.isEmpty(), qPrintable(forward.parseError + '\n' + text));
    QCOMPARE(forward.refresh, QStringLiteral("0; url=") + encoded);
    QCOMPARE(forward.link, encoded);
    QCOMPARE(QUrl(forward.link), target);
    // Plain ASCII, whatever the address holds.
    for (const char c : text)
        QVERIFY2(uchar(c) < 0x80, text.constData());
}

void TestForwardPage::isTheUsersAlone_data()
{
    // -1 leaves XDG_RUNTIME_DIR unset. Otherwise the run folder gets this mode and is named as the
    // runtime folder, but only 0700 leads the page into it; 0777 and 0750 send it to tmp.
    QTest::addColumn<int>("runtimeMode"); // -1: no runtime folder set
    QTest::addColumn<bool>("inRuntimeFolder");
    QTest::newRow("private runtime folder") << 0700 << true;
    QTest::newRow("no runtime folder") << -1 << false;
    QTest::newRow("shared runtime folder") << 0777 << false;
    QTest::newRow("group may enter the runtime folder") << 0750 << false;
}

void TestForwardPage::isTheUsersAlone()
{
    QFETCH(int, runtimeMode);
    QFETCH(bool, inRuntimeFolder);
    if (runtimeMode >= 0) {
        QVERIFY(::chmod(QFile::encodeName(m_runtime).constData(), mode_t(runtimeMode)) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    }
    const QString base = inRuntimeFolder ? m_runtime : m_temporary;

    ForwardPage page;
    QString error;
    QVERIFY2(
        page.write(QUrl(QStringLiteral("https://login.example.com/authorize?state=s")), &error),
        qPrintable(error));
    // The page sits in its own subfolder of the chosen base: the folder has mode 0700, the file
    // 0600, and the folder holds only that file.
    const QString path = page.filePath();
    const QString folder = QFileInfo(path).path();
    QCOMPARE(QFileInfo(folder).path(), base);
    QCOMPARE(page.fileUrl(), QUrl::fromLocalFile(path));
    QCOMPARE(fileMode(path), mode_t(0600));
    QCOMPARE(fileMode(folder), mode_t(0700));
    QCOMPARE(entriesOf(folder), QStringList{QFileInfo(path).fileName()});

    // remove() clears the path and URL and deletes the subfolder as well. Checking tmp too shows
    // that nothing was put there in the runtime case.
    page.remove();
    QVERIFY(page.filePath().isEmpty() && page.fileUrl().isEmpty());
    QCOMPARE(entriesOf(base), QStringList());
    QCOMPARE(entriesOf(m_temporary), QStringList());
}

// A second write deletes the first file, so tmp holds one entry, and leaving the scope deletes the
// second.
void TestForwardPage::goesWhenReplacedAndWithItsObject()
{
    QString first;
    QString second;
    {
        ForwardPage page;
        QString error;
        QVERIFY2(page.write(QUrl(QStringLiteral("https://a.example/1")), &error),
                 qPrintable(error));
        first = page.filePath();
        QVERIFY2(page.write(QUrl(QStringLiteral("https://a.example/2")), &error),
                 qPrintable(error));
        second = page.filePath();
        QVERIFY(!QFile::exists(first));
        QVERIFY(fileBytes(second).contains("https://a.example/2"));
        QCOMPARE(entriesOf(m_temporary).size(), 1);
    }
    QVERIFY(!QFile::exists(second));
    QCOMPARE(entriesOf(m_temporary), QStringList());
}

// Rows cover schemes other than http and https, an https address without a host, and an empty
// string.
void TestForwardPage::refusesWhatIsNoWebAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("script") << "javascript:alert(document.cookie)";
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("inline page") << "data:text/html,<p>sign in here</p>";
    QTest::newRow("no host") << "https:///authorize";
    QTest::newRow("empty") << "";
}

void TestForwardPage::refusesWhatIsNoWebAddress()
{
    QFETCH(QString, address);
    ForwardPage page;
    QString error;
    QVERIFY2(page.write(QUrl(QStringLiteral("https://a.example/first")), &error),
             qPrintable(error));
    // A refused write also deletes the page written before it.
    QVERIFY(!page.write(QUrl(address), &error));
    QVERIFY2(error.endsWith(QStringLiteral("is not a web address")), qPrintable(error));
    // The page written before does not lead there either: it is gone.
    QVERIFY(page.filePath().isEmpty());
    QCOMPARE(entriesOf(m_temporary), QStringList());
}

void TestForwardPage::folderThatCannotBeMadeIsTold()
{
    // A file where the temporary folder should be.
    const QString notAFolder = m_temporary + QStringLiteral("/file");
    // TMPDIR names a regular file, so no subfolder can be made in it, and the error must name that
    // path.
    writeBytes(notAFolder, "x");
    qputenv("TMPDIR", QFile::encodeName(notAFolder));
    ForwardPage page;
    QString error;
    QVERIFY(!page.write(QUrl(QStringLiteral("https://a.example/")), &error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot make a folder in ") + notAFolder),
             qPrintable(error));
    QVERIFY(page.filePath().isEmpty());
}

void TestForwardPage::missingTemporaryFolderMeansTmp()
{
    // TMPDIR names a folder that does not exist, and the page's folder is then made under /tmp.
    // remove() deletes it from there.
    qputenv("TMPDIR", QFile::encodeName(m_temporary + QStringLiteral("/missing")));
    ForwardPage page;
    QString error;
    QVERIFY2(page.write(QUrl(QStringLiteral("https://a.example/")), &error), qPrintable(error));
    const QString folder = QFileInfo(page.filePath()).path();
    QCOMPARE(QFileInfo(folder).path(), QStringLiteral("/tmp"));
    page.remove();
    QVERIFY(!QFileInfo::exists(folder));
}

QTEST_GUILESS_MAIN(TestForwardPage)
#include "test_forward_page.moc"
