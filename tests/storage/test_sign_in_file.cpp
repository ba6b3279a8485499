/*
 * Checks how sign-in entries are stored in an owner-only file and read back. Most tests write
 * entries with writeSignInFile, or raw bytes with writeBytes, then call readSignInFile and check
 * its outcome, entries, unusable list and warning. Entries that cannot be used are left out with a
 * reason and written back unchanged on the next save. A whole file that cannot be read is moved to
 * the damaged-suffix name, and a file another user could have written is left alone. Each test
 * works in its own QTemporaryDir, so no state passes between tests.
 */
#include "storage/sign_in_file.h"
#include "storage/users_file.h"
#include "support/common_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>
#include <unistd.h>

// These declarations let QTest::addColumn and QFETCH carry the outcome enum and whole entries
// through the data-driven tests below.
Q_DECLARE_METATYPE(SignInFileContent::Outcome)
Q_DECLARE_METATYPE(SignInFileEntry)

namespace {

// Sets every field to a value other than its default: non-ASCII host and user names, a command
// with spaces, quotes, shell characters and an empty argument, and tokens whose expiry has
// milliseconds. A round trip that compares equal therefore shows that each of these is kept as
// written.
SignInFileEntry everyField()
{
    SignInFileEntry entry;
    entry.server = QStringLiteral("pop.exämple.org");
    entry.port = 995;
    entry.userName = QStringLiteral("zoë@例え.jp");
    entry.signIn.method = SignInMethod::OAuth2;
    entry.signIn.secretOrigin = SecretOrigin::Command;
    // The empty fourth argument and the one holding $, quotes, ; and | must come back as separate,
    // unaltered list items in the same order.
    entry.signIn.secretCommand = {QStringLiteral("/opt/my tools/pass"), QStringLiteral("show"),
                                  QStringLiteral("mail/zoë account"), QStringLiteral(""),
                                  QStringLiteral("$HOME \"quoted\" ;|")};
    entry.signIn.oauth = {
        QStringLiteral("Microsoft"), QStringLiteral("client-Ω"),
        QUrl(QStringLiteral("https://login.example/authorize?x=1")),
        QUrl(QStringLiteral("https://login.example/token")),
        QStringLiteral("offline_access https://outlook.example/POP.AccessAsUser")};
    entry.signIn.oauth.provider = QStringLiteral("Microsoft");
    // Assigning the optional here gives it a value, so callers such as the round-trip test can
    // safely use tokens-> on a copy.
    entry.tokens = OAuthTokens{QStringLiteral("refresh-✓"), QStringLiteral("access-token"),
                               QDateTime(QDate(2026, 12, 11), QTime(10, 5, 7, 123), Qt::UTC)};
    return entry;
}

// The smallest usable entry: SCRAM with its secret from the store, no tokens and a default
// connection. Later tests put it first in a file as the entry that must always survive.
SignInFileEntry scramFromStore()
{
    SignInFileEntry entry;
    entry.server = QStringLiteral("mail.example.net");
    entry.port = 110;
    entry.userName = QStringLiteral("bob");
    entry.signIn.method = SignInMethod::Scram;
    entry.signIn.secretOrigin = SecretOrigin::SecretStore;
    return entry;
}

// An account read over IMAP, TLS from the first byte, on a folder of its
// own and without push: connection choices alone, the sign-in the default.
SignInFileEntry imapOverTls()
{
    SignInFileEntry entry;
    entry.server = QStringLiteral("imap.example.org");
    entry.port = 143;
    entry.userName = QStringLiteral("cy");
    // All four connection fields differ from the defaults shown in the "all the defaults written
    // out" row (pop3, automatic, INBOX, push on), so any file holding this entry must be written
    // as version 2.
    entry.connection.protocol = MailProtocol::Imap;
    entry.connection.security = TransportSecurity::ImplicitTls;
    entry.connection.folder = QStringLiteral("Lists/Qt ünd mehr");
    entry.connection.push = false;
    return entry;
}

// Builds compact file bytes with the entries spliced in unparsed. Tests can then supply entries
// the writer would never produce. For example, fileOf(2, "{}") yields one empty account object in
// a version 2 file.
QByteArray fileOf(int version, const QByteArray& entries)
{
    return R"({"format":"quorvamel-sign-in","version":)" + QByteArray::number(version) +
           R"(,"accounts":[)" + entries + "]}";
}

} // namespace

// The owner-only sign-in file: what is written is read back exactly, and a
// file that cannot be used is put aside with a reason, never overwritten in
// silence.
class TestSignInFile : public QObject
{
    Q_OBJECT

private slots:
    // Round trip through the disk: the three entries written must be read back equal and in order,
    // with no warning.
    void everyFieldSurvivesTheRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        // Port 1 is the lowest value, and an empty accessExpiry is a null QDateTime. That must be
        // read back as null, not as some fixed time.
        SignInFileEntry noExpiry = everyField();
        noExpiry.port = 1;
        noExpiry.tokens->accessExpiry = {};
        const QList<SignInFileEntry> entries{everyField(), scramFromStore(), noExpiry};

        QString error;
        QVERIFY2(writeSignInFile(path, entries, &error), qPrintable(error));
        // The writer must leave the file readable and writable by its owner alone.
        QCOMPARE(fileMode(path), mode_t(0600));
        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Read);
        QVERIFY(read.warning.isEmpty());
        QCOMPARE(read.entries, entries);
        // An entry written without tokens must read back with an empty optional, not with a set of
        // empty tokens.
        QVERIFY(!read.entries.at(1).tokens.has_value());
    }

    void connectionChoicesSurviveTheRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        SignInFileEntry stls = everyField();
        stls.connection.security = TransportSecurity::StartTls;
        SignInFileEntry plain = scramFromStore();
        plain.connection.security = TransportSecurity::None;
        // Same server and port as the plain entry with a different user, so two entries that
        // differ only in user name must both be kept.
        SignInFileEntry defaults = scramFromStore();
        defaults.userName = QStringLiteral("dora");
        const QList<SignInFileEntry> entries{stls, plain, imapOverTls(), defaults};

        QString error;
        QVERIFY2(writeSignInFile(path, entries, &error), qPrintable(error));
        // Non-default connection choices make the writer use version 2. The match expects a space
        // after the colon, the spacing of the writer's own output.
        QVERIFY(fileBytes(path).contains("\"version\": 2"));
        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Read);
        QCOMPARE(read.version, 2);
        QCOMPARE(read.entries, entries);
    }

    // A file is written in version 2 only once a connection is chosen, and
    // never in an older version than it was read as.
    void versionWritten_data()
    {
        QTest::addColumn<bool>("connectionChosen");
        QTest::addColumn<int>("readAs");
        QTest::addColumn<int>("written");
        QTest::newRow("nothing chosen, read as 1") << false << 1 << 1;
        QTest::newRow("nothing chosen, read as 2") << false << 2 << 2;
        QTest::newRow("a connection chosen, read as 1") << true << 1 << 2;
        QTest::newRow("a connection chosen, read as 2") << true << 2 << 2;
    }

    void versionWritten()
    {
        QFETCH(bool, connectionChosen);
        QFETCH(int, readAs);
        QFETCH(int, written);
        QList<SignInFileEntry> entries{everyField(), scramFromStore()};
        if (connectionChosen)
            entries.append(imapOverTls());
        // Encodes in memory with no unusable entries. The expected version is the higher of readAs
        // and the version the entries need: 1 when all connections are default, 2 otherwise.
        const QByteArray bytes = encodeSignInFile(entries, {}, readAs);
        QVERIFY2(bytes.contains("\"version\": " + QByteArray::number(written)), bytes.constData());
        // Version 1 holds no connection keys: its file stays as it was.
        QCOMPARE(bytes.contains("\"security\""), written == 2);
        // Decodes the same bytes without touching the disk, so the version and the entries can be
        // checked apart from file handling.
        const std::optional<SignInFileData> read = decodeSignInFile(bytes);
        QVERIFY(read.has_value());
        QCOMPARE(read->version, written);
        QCOMPARE(read->entries, entries);
    }

    // Version 2 reads the connection keys, each with its default when left
    // out, and takes an entry without a method as a password sign-in;
    // version 1 reads as it always has. An unknown value leaves only its
    // entry out.
    void versionRules_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<SignInFileEntry>("expected");
        QTest::addColumn<QString>("reason"); // not empty: the entry is left out

        // The mailbox keys every row shares. The tested keys are appended after them to form one
        // account object.
        const QByteArray mailbox = R"("server":"pop.example.org","port":995,"user":"ann")";
        // Server, port and user, with the other three members default-constructed. The "all the
        // defaults written out" row shows this equals a password sign-in with the default
        // connection.
        const SignInFileEntry ann{"pop.example.org", 995, "ann", {}, {}, {}};
        SignInFileEntry imap = ann;
        imap.connection.protocol = MailProtocol::Imap;
        QTest::newRow("connection alone: the protocol")
            << 2 << "{" + mailbox + R"(,"protocol":"imap"})" << imap << "";
        SignInFileEntry starttls = ann;
        starttls.connection.security = TransportSecurity::StartTls;
        QTest::newRow("connection alone: the security")
            << 2 << "{" + mailbox + R"(,"security":"starttls"})" << starttls << "";
        SignInFileEntry every = imap;
        every.signIn.method = SignInMethod::Scram;
        every.connection.security = TransportSecurity::None;
        every.connection.folder = QStringLiteral("Archive/2024");
        every.connection.push = false;
        QTest::newRow("every key")
            << 2
            << "{" + mailbox +
                   R"(,"method":"scram","protocol":"imap","security":"none","folder":"Archive/2024","push":false})"
            << every << "";
        QTest::newRow("all the defaults written out")
            << 2
            << "{" + mailbox +
                   R"(,"method":"password","protocol":"pop3","security":"automatic","folder":"INBOX","push":true})"
            << ann << "";
        // Version 1 ignores connection keys entirely, so even "ssl", which version 2 rejects as a
        // security value, leaves the entry usable.
        QTest::newRow("version 1 reads no connection keys")
            << 1 << "{" + mailbox + R"(,"method":"password","protocol":"imap","security":"ssl"})"
            << ann << "";
        // With version 2 an entry without "method" reads as a password sign-in, but version 1
        // still treats the missing key as unusable.
        QTest::newRow("version 1 still needs the method")
            << 1 << "{" + mailbox + R"(,"protocol":"imap"})" << ann << "\"method\"";
        // When the mailbox keys read correctly, the reason names the account as user at
        // server:port before naming the bad key.
        QTest::newRow("unknown protocol") << 2 << "{" + mailbox + R"(,"protocol":"imap4"})" << ann
                                          << "(ann at pop.example.org:995): \"protocol\"";
        QTest::newRow("unknown security")
            << 2 << "{" + mailbox + R"(,"security":"ssl"})" << ann << "\"security\"";
        // Security values are matched case-sensitively, so capitals are rejected like an unknown
        // word.
        QTest::newRow("security in capitals")
            << 2 << "{" + mailbox + R"(,"security":"TLS"})" << ann << "\"security\"";
        QTest::newRow("security as a number")
            << 2 << "{" + mailbox + R"(,"security":1})" << ann << "\"security\"";
        QTest::newRow("empty folder")
            << 2 << "{" + mailbox + R"(,"protocol":"imap","folder":""})" << ann << "\"folder\"";
        QTest::newRow("folder as a number")
            << 2 << "{" + mailbox + R"(,"folder":7})" << ann << "\"folder\"";
        QTest::newRow("push as text")
            << 2 << "{" + mailbox + R"(,"push":"yes"})" << ann << "\"push\"";
        // The method is checked even when the connection keys are all valid, and the reason names
        // the method.
        QTest::newRow("unknown method, good connection")
            << 2 << "{" + mailbox + R"(,"method":"kerberos","security":"tls"})" << ann
            << "\"method\"";
    }

    void versionRules()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, entry);
        QFETCH(SignInFileEntry, expected);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        // Bob is written first and matches scramFromStore, so the tested entry is always the
        // second account in the file.
        const QByteArray bob =
            R"({"server":"mail.example.net","port":110,"user":"bob","method":"scram","secretFrom":"secret-store"})";
        writeBytes(path, fileOf(version, bob + "," + entry));

        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Read);
        QCOMPARE(read.version, version);
        if (reason.isEmpty()) {
            QCOMPARE(read.entries, QList<SignInFileEntry>({scramFromStore(), expected}));
            QVERIFY(read.unusable.isEmpty());
            return;
        }
        QCOMPARE(read.entries, QList<SignInFileEntry>{scramFromStore()});
        QCOMPARE(read.unusable.size(), 1);
        QVERIFY2(read.unusable.at(0).reason.contains(reason),
                 qPrintable(read.unusable.at(0).reason));
        // Written back as it was, and read under the same rules again.
        QVERIFY(writeSignInFile(path, read.entries, nullptr, read.unusable, read.version));
        const SignInFileContent again = readSignInFile(path);
        QCOMPARE(again.entries, read.entries);
        QCOMPARE(again.unusable, read.unusable);
    }

    // The writer keeps to the reader's bound: a file the next start would
    // set aside as too large is not written, and the last good one stays.
    void tooLargeIsNotWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        QVERIFY(writeSignInFile(path, {scramFromStore()}));
        const QByteArray before = fileBytes(path);
        SignInFileEntry huge = everyField();
        // An access token of SignInFileMaxBytes characters exceeds the bound on its own, before
        // the rest of the encoded entry is counted.
        huge.tokens->accessToken = QString(SignInFileMaxBytes, u'a');
        QString error;
        QVERIFY(!writeSignInFile(path, {huge}, &error));
        QVERIFY2(error.contains("larger than"), qPrintable(error));
        // The file on disk is unchanged byte for byte, so a refused write never touches the last
        // good file.
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(readSignInFile(path).outcome, SignInFileContent::Outcome::Read);
    }

    // A missing file is a normal first start: it gives the Missing outcome and no warning, unlike
    // a damaged file, which is set aside.
    void missingFileIsAnEmptyChoice()
    {
        QTemporaryDir dir;
        const SignInFileContent read = readSignInFile(dir.filePath(SignInFileName));
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Missing);
        QVERIFY(read.entries.isEmpty());
        QVERIFY(read.warning.isEmpty());
    }

    void unusableFileIsPutAsideWithItsReason_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        // everyField has a default connection, so this encoding is version 1. The "newer version"
        // row relies on that when it replaces the version text.
        const QByteArray good = encodeSignInFile({everyField()});
        QTest::newRow("cut") << good.left(good.size() / 2) << "not JSON";
        QTest::newRow("empty") << QByteArray() << "not JSON";
        // The length is given explicitly because the leading NUL would otherwise end the literal
        // at zero bytes.
        QTest::newRow("binary") << QByteArray("\x00\xff\x01garbage", 10) << "not JSON";
        // Valid JSON without the format key must still be rejected as not a sign-in file.
        QTest::newRow("other json") << QByteArray(R"({"accounts":[]})") << "not a sign-in file";
        QByteArray newer = good;
        newer.replace("\"version\": 1", "\"version\": 3");
        QTest::newRow("newer version") << newer << "format version 3";
        QTest::newRow("version as text")
            << QByteArray(R"({"format":"quorvamel-sign-in","version":"1","accounts":[]})")
            << "format version";
        // A very long, many-line text in place of the version. The warning must carry the fixed
        // phrase shown for this case.
        QTest::newRow("version as a long text of many lines")
            << "{\"format\":\"quorvamel-sign-in\",\"version\":\"" + QByteArray(5000, '\n') +
                   "\",\"accounts\":[]}"
            << "format version missing or not a number";
        QTest::newRow("accounts no list")
            << QByteArray(R"({"format":"quorvamel-sign-in","version":1,"accounts":{}})")
            << "no list of accounts";
        // A pad key of SignInFileMaxBytes characters, inserted before the closing brace, keeps the
        // JSON valid. Only the size can cause the rejection.
        QByteArray oversized = good;
        oversized.insert(oversized.lastIndexOf('}'),
                         ",\"pad\":\"" + QByteArray(SignInFileMaxBytes, 'x') + "\"");
        QTest::newRow("oversized") << oversized << "larger than";
    }

    void unusableFileIsPutAsideWithItsReason()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        writeBytes(path, bytes);

        const SignInFileContent read = readSignInFile(path);
        // A file set aside yields no entries, even where part of it could have been parsed.
        QCOMPARE(read.outcome, SignInFileContent::Outcome::SetAside);
        QVERIFY(read.entries.isEmpty());
        QVERIFY2(read.warning.contains(reason), qPrintable(read.warning));
        // The file is moved rather than deleted: the original path is gone, the copy under the
        // damaged suffix holds the exact bytes, and the warning names that copy.
        QVERIFY(read.warning.contains(path + SignInFileDamagedSuffix));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(fileBytes(path + SignInFileDamagedSuffix), bytes);
    }

    // Written by hand, an entry holds only what its method uses.
    void entryNeedsOnlyWhatItsMethodUses_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<SignInFileEntry>("expected");

        const QByteArray mailbox = R"("server":"pop.example.org","port":995,"user":"ann")";
        // Server, port and user given, everything else default: the expected result of a bare
        // password entry.
        SignInFileEntry password{"pop.example.org", 995, "ann", {}, {}, {}};
        QTest::newRow("password, nothing else")
            << "{" + mailbox + R"(,"method":"password"})" << password;
        SignInFileEntry scram = password;
        scram.signIn.method = SignInMethod::Scram;
        scram.signIn.secretOrigin = SecretOrigin::SecretStore;
        QTest::newRow("scram from the secret store")
            << "{" + mailbox + R"(,"method":"scram","secretFrom":"secret-store"})" << scram;
        SignInFileEntry command = password;
        command.signIn.secretOrigin = SecretOrigin::Command;
        command.signIn.secretCommand = QStringList{"pass", "show", "mail/ann"};
        // The password method does not use OAuth, so a malformed "oauth" value of 7 is ignored
        // rather than making the entry unusable.
        QTest::newRow("password from a command, a stray oauth")
            << "{" + mailbox +
                   R"(,"method":"password","secretFrom":"command","command":["pass","show","mail/ann"],"oauth":7})"
            << command;
        SignInFileEntry oauthCommand = command;
        oauthCommand.signIn.method = SignInMethod::OAuth2;
        // An OAuth2 token taken from a command needs no client details, so the entry is usable
        // without an "oauth" object.
        QTest::newRow("oauth2 token from a command, no client")
            << "{" + mailbox +
                   R"(,"method":"oauth2","secretFrom":"command","command":["pass","show","mail/ann"]})"
            << oauthCommand;
        SignInFileEntry own = password;
        own.signIn.method = SignInMethod::OAuth2;
        // Provider and scope left empty, with only the client and its two addresses given.
        own.signIn.oauth = {{},
                            "client-1",
                            QUrl("https://login.example/authorize"),
                            QUrl("https://login.example/token"),
                            {}};
        QTest::newRow("oauth2 own sign-in, no provider, scope or tokens")
            << "{" + mailbox +
                   R"(,"method":"oauth2","oauth":{"clientId":"client-1","authorizationUrl":"https://login.example/authorize","tokenUrl":"https://login.example/token"}})"
            << own;
        SignInFileEntry expired = own;
        // An expiry that cannot be parsed reads as time zero in UTC. The refresh token is kept and
        // the access token is dropped.
        expired.tokens = OAuthTokens{"refresh-1", {}, QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
        QTest::newRow("unreadable expiry: the refresh token kept, the access passed")
            << "{" + mailbox +
                   R"(,"method":"oauth2","oauth":{"clientId":"client-1","authorizationUrl":"https://login.example/authorize","tokenUrl":"https://login.example/token"},"tokens":{"refreshToken":"refresh-1","accessExpiry":"yesterday"}})"
            << expired;
    }

    void entryNeedsOnlyWhatItsMethodUses()
    {
        QFETCH(QByteArray, entry);
        QFETCH(SignInFileEntry, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        // The version 1 wrapper is spelled out here; it has the same shape fileOf(1, entry) would
        // build.
        writeBytes(path,
                   R"({"format":"quorvamel-sign-in","version":1,"accounts":[)" + entry + "]}");

        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Read);
        QCOMPARE(read.unusable.size(), 0);
        QCOMPARE(read.entries, QList<SignInFileEntry>{expected});
    }

    // An entry that cannot be used is left out with the reason; the others
    // are read, and a save writes it back as it was, so nothing is lost.
    void unusableEntryIsLeftOutAndKept_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("reason");
        // namesMailbox says whether the reason can name user at server:port. It is false when a
        // mailbox key itself is broken, and the account is then named by its position.
        QTest::addColumn<bool>("namesMailbox");

        const QByteArray mailbox = R"("server":"pop.example.org","port":995,"user":"ann")";
        QTest::newRow("unknown method") << "{" + mailbox + R"(,"method":"kerberos"})"
                                        << "(ann at pop.example.org:995): \"method\"" << true;
        QTest::newRow("unknown origin")
            << "{" + mailbox + R"(,"method":"password","secretFrom":"vault"})"
            << "\"secretFrom\"" << true;
        QTest::newRow("number in a needed command")
            << "{" + mailbox + R"(,"method":"scram","secretFrom":"command","command":["pass",7]})"
            << "\"command\"" << true;
        QTest::newRow("own oauth2 without its client") << "{" + mailbox + R"(,"method":"oauth2"})"
                                                       << "\"oauth\"" << true;
        QTest::newRow("own oauth2 without a token address")
            << "{" + mailbox +
                   R"(,"method":"oauth2","oauth":{"clientId":"c","authorizationUrl":"https://a"}})"
            << "\"oauth.tokenUrl\"" << true;
        QTest::newRow("address that cannot be read")
            << "{" + mailbox +
                   R"(,"method":"oauth2","oauth":{"clientId":"c","authorizationUrl":":","tokenUrl":"https://t"}})"
            << "\"oauth.authorizationUrl\"" << true;
        // The port exceeds any integer type. The reason falls back to "account 2", counting from 1
        // with the store entry as account 1.
        QTest::newRow("port far beyond any number")
            << QByteArray(
                   R"({"server":"s","port":9911111111111111111111111110,"user":"ann","method":"password"})")
            << "account 2: \"port\"" << false;
        QTest::newRow("fractional port")
            << QByteArray(
                   R"({"server":"pop.example.org","port":99.5,"user":"ann","method":"password"})")
            << "account 2: \"port\"" << false;
        QTest::newRow("user missing")
            << QByteArray(R"({"server":"pop.example.org","port":995,"method":"password"})")
            << "\"user\"" << false;
        // A bare string in place of an account object must be left out alone, without failing the
        // whole file.
        QTest::newRow("no object") << QByteArray("\"ann\"") << "account 2: not an object" << false;
    }

    void unusableEntryIsLeftOutAndKept()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, reason);
        QFETCH(bool, namesMailbox);
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        const QByteArray bytes =
            encodeSignInFile({scramFromStore()}).replace("\n    ]", ",\n" + entry + "\n    ]");
        writeBytes(path, bytes);

        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Read);
        QCOMPARE(read.entries, QList<SignInFileEntry>{scramFromStore()});
        QCOMPARE(read.unusable.size(), 1);
        QVERIFY2(read.unusable.at(0).reason.contains(reason),
                 qPrintable(read.unusable.at(0).reason));
        QCOMPARE(read.unusable.at(0).namesMailbox, namesMailbox);
        // Reading must not rewrite the file, even when an entry is left out.
        QCOMPARE(fileBytes(path), bytes);

        // Saving the usable entries together with the unusable ones keeps the bad entry in the
        // file, and a second read reports it again the same way.
        QVERIFY(writeSignInFile(path, read.entries, nullptr, read.unusable));
        const SignInFileContent again = readSignInFile(path);
        QCOMPARE(again.entries, read.entries);
        QCOMPARE(again.unusable, read.unusable);
    }

    // A later damaged file replaces the earlier one set aside; the users
    // file beside them keeps its bytes through writes, reads and set-asides.
    void usersFileBesideKeepsItsBytes()
    {
        QTemporaryDir dir;
        const QString users = dir.filePath(UsersFileName);
        // 300 bytes starting with a name and then NULs, so any change to the users file, even a
        // rewrite as text, would show in the final byte comparison.
        QByteArray usersBytes(300, '\0');
        usersBytes.replace(0, 5, "alice");
        writeBytes(users, usersBytes);
        const QString path = dir.filePath(SignInFileName);

        QVERIFY(writeSignInFile(path, {everyField()}));
        QCOMPARE(readSignInFile(path).entries.size(), 1);
        writeBytes(path, "first damage");
        QCOMPARE(readSignInFile(path).outcome, SignInFileContent::Outcome::SetAside);
        writeBytes(path, "second damage");
        QCOMPARE(readSignInFile(path).outcome, SignInFileContent::Outcome::SetAside);
        // The second set-aside replaces the first copy, so only one damaged file is ever kept.
        QCOMPARE(fileBytes(path + SignInFileDamagedSuffix), QByteArray("second damage"));
        // Writing an empty list succeeds and creates a new file, which must again be owner-only.
        QVERIFY(writeSignInFile(path, {}));

        QCOMPARE(fileBytes(users), usersBytes);
        QCOMPARE(fileMode(path), mode_t(0600));
        // Exactly the users file, the sign-in file and one damaged copy remain, with no leftover
        // temporary files.
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            QStringList({UsersFileName, SignInFileName, SignInFileName + SignInFileDamagedSuffix}));
    }

    // A file this user did not write alone could name a command to run as
    // this user: it is not read, nor moved, nor written over.
    void foreignFileIsNotUsed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file elsewhere") << "link"
                                                  << "it is a symbolic link";
        QTest::newRow("another user's") << "owner"
                                        << "it belongs to another user";
        QTest::newRow("writable by others") << "0666"
                                            << "others may write to it";
        QTest::newRow("writable by the group") << "0620"
                                               << "others may write to it";
    }

    void foreignFileIsNotUsed()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        // Changing a file's owner needs root, so this row is skipped for other users.
        if (how == "owner" && ::geteuid() != 0)
            QSKIP("needs root to give the file to another user");
        QTemporaryDir dir, elsewhere;
        const QString path = dir.filePath(SignInFileName);
        const QByteArray bytes = encodeSignInFile({scramFromStore()});
        // For the link row the bytes live in another directory and the sign-in path is only a
        // symbolic link to them.
        const QString written = how == "link" ? elsewhere.filePath("theirs.json") : path;
        writeBytes(written, bytes);
        if (how == "link")
            QVERIFY(QFile::link(written, path));
        else if (how == "owner")
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        else
            QVERIFY(::chmod(QFile::encodeName(path).constData(), how.toUInt(nullptr, 8)) == 0);

        const SignInFileContent read = readSignInFile(path);
        QCOMPARE(read.outcome, SignInFileContent::Outcome::Foreign);
        QVERIFY(read.entries.isEmpty());
        QVERIFY2(read.warning.contains(reason), qPrintable(read.warning));
        // The foreign file's bytes, including a link's target, must be left exactly as they were.
        QCOMPARE(fileBytes(written), bytes);
        // QDir::System makes the listing include the symbolic link. Only the sign-in name may
        // appear, so no damaged copy was made.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System),
                 QStringList{SignInFileName});
    }

    // A FIFO in the file's place is neither waited on nor taken for content.
    void fifoIsRefusedWithoutWaiting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        makeFifo(path);
        SignInFileContent read;
        // The read runs through returnsDespiteFifo, and the test requires that it reports the read
        // returned rather than blocking on the FIFO.
        QVERIFY(returnsDespiteFifo(path, [&] { read = readSignInFile(path); }));
        QCOMPARE(read.outcome, SignInFileContent::Outcome::SetAside);
        QVERIFY(read.warning.contains("cannot be read"));
    }
};

// Builds a main function without a GUI application. The moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestSignInFile)
#include "test_sign_in_file.moc"
