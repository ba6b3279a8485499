// The sign-in book through its file: what is held comes back after a save
// and a load, and a file that cannot be used leaves an empty book and says
// why.
#include "books/sign_in_book.h"
#include "storage/sign_in_file.h"
#include "support/common_files.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// Each test makes its own temporary directory, so the book files of different tests never meet.
class TestSignInBook : public QObject
{
    Q_OBJECT

private slots:
    void saveAndLoadKeepEverything()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        const MailboxKey ann{"pop.example.org", 995, "ann"};
        const MailboxKey bob{"pop.example.org", 110, "bob"};
        const MailboxKey renamed{"pop.example.net", 995, "ann"};
        AccountSignIn command;
        command.method = SignInMethod::Scram;
        command.secretOrigin = SecretOrigin::Command;
        // The last argument contains a space, so a round trip must keep it as one list element
        // rather than splitting it.
        command.secretCommand = {"pass", "show", "mail/ann two"};
        const OAuthTokens tokens{"refresh", "access",
                                 QDateTime(QDate(2027, 1, 2), QTime(3, 4), Qt::UTC)};

        SignInBook book;
        book.set(ann, command);
        book.setTokens(bob, tokens); // tokens alone, the choice the default one
        // Moves ann's choice to the new key; after the load the old key reads as default and the
        // new key holds the command.
        book.rename(ann, renamed);
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));
        // A successful save clears the modified flag, and a load leaves it clear too.
        QVERIFY(!book.isModified());
        // The same book gives the same bytes.
        const QByteArray first = fileBytes(path);
        // Saving the same book a second time must give identical bytes, so the file's order and
        // layout depend only on the book's contents.
        QVERIFY(book.save(path));
        QCOMPARE(fileBytes(path), first);

        SignInBook loaded;
        // An entry held before the load is dropped by it: loading replaces the book's contents
        // rather than merging into them.
        loaded.set({"stale", 1, "x"}, command);
        QVERIFY(loaded.load(path, &error));
        QVERIFY(!loaded.isModified());
        // Two mailboxes remain, the renamed one and bob; ann's old key no longer has an entry.
        QCOMPARE(loaded.mailboxes().size(), 2);
        QCOMPARE(loaded.find(renamed), command);
        QVERIFY(loaded.find(ann).isDefault());
        QVERIFY(loaded.find(bob).isDefault());
        QCOMPARE(loaded.tokens(bob), std::optional<OAuthTokens>(tokens));
        // Tokens stay with the key they were set for; ann never had any, so the renamed key has
        // none either.
        QCOMPARE(loaded.tokens(renamed), std::nullopt);
        QVERIFY(loaded.find({"stale", 1, "x"}).isDefault());
    }

    // Each mailbox keeps its own connection beside its sign-in choice,
    // through a save and a load; choices that are all defaults leave no
    // entry behind.
    void connectionKeptPerMailbox()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        const MailboxKey annImap{"mail.example.org", 993, "ann"};
        const MailboxKey annPop{"mail.example.org", 995, "ann"};
        const MailboxKey bob{"mail.example.org", 993, "bob"};
        const MailboxKey renamed{"imap.example.org", 993, "ann"};
        MailboxConnection imap;
        imap.protocol = MailProtocol::Imap;
        imap.folder = QStringLiteral("Work");
        imap.push = false;
        MailboxConnection starttls;
        starttls.security = TransportSecurity::StartTls;
        AccountSignIn scram;
        scram.method = SignInMethod::Scram;

        SignInBook book;
        book.setConnection(annImap, imap);
        book.setConnection(annPop, starttls);
        book.set(bob, scram);
        book.setConnection(bob, starttls);
        // Going back to the default sign-in does not remove bob's entry, because his connection is
        // not a default and still has to be kept.
        book.set(bob, AccountSignIn{}); // the default sign-in keeps the connection
        book.rename(annImap, renamed);
        QString error;
        QVERIFY2(book.save(path, &error), qPrintable(error));

        SignInBook loaded;
        QVERIFY2(loaded.load(path, &error), qPrintable(error));
        // The renamed key, annPop and bob, three in all; annImap's connection moved with the
        // rename, so its old key reads as the default connection.
        QCOMPARE(loaded.mailboxes().size(), 3);
        QVERIFY(loaded.connection(renamed) == imap);
        QVERIFY(loaded.connection(annImap) == MailboxConnection{});
        QVERIFY(loaded.connection(annPop) == starttls);
        QVERIFY(loaded.connection(bob) == starttls);
        QVERIFY(loaded.find(bob).isDefault());
        QVERIFY(loaded.find(renamed).isDefault());

        // Setting every connection to the default leaves only defaults, so the book reports itself
        // empty and the saved file holds no entry with a server field.
        for (const MailboxKey& mailbox : loaded.mailboxes())
            loaded.setConnection(mailbox, {});
        QVERIFY(loaded.isEmpty());
        QVERIFY(loaded.save(path));
        QVERIFY(!fileBytes(path).contains("\"server\""));
    }

    // A user who never chooses a connection keeps a version 1 file, which
    // a program that knows only version 1 reads too.
    void noConnectionChosenKeepsVersionOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        AccountSignIn command;
        command.secretOrigin = SecretOrigin::Command;
        command.secretCommand = {"pass", "show", "mail/ann"};
        SignInBook book;
        book.set({"pop.example.org", 995, "ann"}, command);
        QVERIFY(book.save(path));
        const QByteArray before = fileBytes(path);
        // With no connection chosen anywhere, the save writes version 1.
        QVERIFY(before.contains("\"version\": 1"));

        SignInBook later;
        QVERIFY(later.load(path));
        // Setting a default connection on a mailbox that has none is not a change, so the flag
        // stays clear and the later save keeps version 1 without a protocol field.
        later.setConnection({"pop.example.org", 995, "ann"}, {}); // nothing changes
        QVERIFY(!later.isModified());
        later.set({"pop.example.org", 110, "bob"}, command);
        QVERIFY(later.save(path));
        QVERIFY(fileBytes(path).contains("\"version\": 1"));
        QVERIFY(!fileBytes(path).contains("\"protocol\""));
    }

    // One process chooses a connection while another renews a token: each
    // save takes what the other saved, so neither is lost.
    void savesOfTwoProcessesKeepBoth()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        const MailboxKey ann{"pop.example.org", 995, "ann"};
        const MailboxKey bob{"pop.example.org", 995, "bob"};
        SignInBook window, checker;
        // Both books load the same missing file, which succeeds and leaves each one empty.
        QVERIFY(window.load(path));
        QVERIFY(checker.load(path));
        MailboxConnection imap;
        imap.protocol = MailProtocol::Imap;
        window.setConnection(ann, imap);
        QVERIFY(window.save(path));
        const OAuthTokens tokens{"refresh", "access", {}};
        checker.setTokens(bob, tokens);
        // The checker saves after the window without reloading, yet the result holds both changes,
        // so a save takes in what is already in the file instead of overwriting it.
        QVERIFY(checker.save(path));

        SignInBook after;
        QVERIFY(after.load(path));
        QVERIFY(after.connection(ann) == imap);
        QCOMPARE(after.tokens(bob), std::optional<OAuthTokens>(tokens));
    }

    void unusableFileLeavesAnEmptyBook()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        SignInBook book;
        QString error;
        // A missing file is not an error: the load succeeds and leaves the error text empty.
        QVERIFY(book.load(path, &error)); // missing: nothing chosen yet
        QVERIFY(error.isEmpty());

        // An unknown format version makes the load fail; the error names the version and the
        // damaged suffix, and the file is set aside under that suffix.
        writeBytes(path, R"({"format":"quorvamel-sign-in","version":7,"accounts":[]})");
        AccountSignIn scram;
        scram.method = SignInMethod::Scram;
        book.set({"a", 1, "b"}, scram);
        QVERIFY(!book.load(path, &error));
        QVERIFY2(error.contains("format version 7") && error.contains(".damaged"),
                 qPrintable(error));
        // The scram choice set just before the failed load is gone too: a failed load leaves an
        // empty book.
        QVERIFY(book.isEmpty());
        QVERIFY(QFile::exists(path + SignInFileDamagedSuffix));
    }

    // An entry left out stays in the file through saves, until the user
    // chooses anew for its account.
    void unusableEntryStaysUntilChosenAnew()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(SignInFileName);
        // Both entries use a method the load does not accept, so each one gives a warning line
        // while the load still succeeds.
        const QByteArray ann = R"({"server":"a","port":1,"user":"ann","method":"kerberos"})";
        const QByteArray bob = R"({"server":"a","port":1,"user":"bob","method":"kerberos"})";
        writeBytes(path, R"({"format":"quorvamel-sign-in","version":1,"accounts":[)" + ann + "," +
                             bob + "]}");
        SignInBook book;
        QString warnings;
        QVERIFY(book.load(path, &warnings));
        QCOMPARE(warnings.split('\n').size(), 2);
        QVERIFY(book.hasUnusableEntry({"a", 1, "ann"}));
        AccountSignIn scram;
        scram.method = SignInMethod::Scram;
        book.set({"a", 1, "c"}, scram);
        // Saving after an unrelated change writes both unusable entries back, so a reload still
        // reports both of them.
        QVERIFY(book.save(path));
        QVERIFY(book.load(path, &warnings));
        QVERIFY(book.hasUnusableEntry({"a", 1, "ann"}) && book.hasUnusableEntry({"a", 1, "bob"}));

        // Choosing anew for ann replaces her unusable entry; after the next save and load only
        // bob's entry is still reported and named in the warnings.
        book.set({"a", 1, "ann"}, scram);
        QVERIFY(!book.hasUnusableEntry({"a", 1, "ann"}));
        QVERIFY(book.save(path));
        QVERIFY(book.load(path, &warnings));
        QCOMPARE(book.find({"a", 1, "ann"}), scram);
        QVERIFY(!book.hasUnusableEntry({"a", 1, "ann"}));
        QVERIFY(book.hasUnusableEntry({"a", 1, "bob"}));
        QVERIFY2(warnings.contains("bob at a:1") && !warnings.contains("ann"),
                 qPrintable(warnings));
    }
};

QTEST_GUILESS_MAIN(TestSignInBook)
#include "test_sign_in_book.moc"
