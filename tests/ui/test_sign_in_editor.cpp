// The sign-in controller: the dialog's result (sign-in and connection
// choices) into the book and its file,
// the password into the secret store, a deleted account's entry removed,
// the accounts page's button and menu item that open the dialog, and
// "Sign In Now" showing its address only while the dialog is open.
#include "books/account_store.h"
#include "books/sign_in_book.h"
#include "credentials/browser_sign_in.h"
#include "credentials/secret_store.h"
#include "model/account_list_model.h"
#include "support/common_scripted_prompter.h"
#include "support/storage_accounts.h"
#include "ui/account_editor.h"
#include "ui/accounts_page.h"
#include "ui/mainwindow.h"
#include "ui/sign_in_dialog.h"
#include "ui/sign_in_editor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>
#include <memory>

// Registering AccountSignIn as a metatype lets it serve as a QTest data column type for addColumn
// and QFETCH in apply_data and apply.
Q_DECLARE_METATYPE(AccountSignIn)

namespace {

// Remembers what was stored; refuses when told to.
class RecordingSecretStore : public SecretStore
{
public:
    // One entry per successful store call, holding the key and the secret but not the middle
    // string argument.
    struct Stored
    {
        SecretKey key;
        QString secret;
    };
    // Entries are appended in call order; apply checks only the count and, when there is one, the
    // first entry.
    QList<Stored> stored;
    // When set, store fails with an error text and records nothing, which is what the "store
    // refuses" row of apply relies on.
    bool refuse = false;

    // Every key gets the same fixed answer, whatever it is.
    SecretLookup lookup(const SecretKey&) override { return {true, false, {}, {}}; }
    bool store(const SecretKey& key, const QString&, const QString& secret, QString* error) override
    {
        // The error text set here becomes the tail of the prompter message that apply expects:
        // "...In The Secret Store: the collection is locked".
        if (refuse) {
            *error = QStringLiteral("the collection is locked");
            return false;
        }
        stored.append({key, secret});
        return true;
    }
    // Removal always reports success and changes nothing in `stored`.
    bool remove(const SecretKey&, QString*) override { return true; }
};

const QList<TestAccount> accounts = {
    {"Alpha", "alice", "pwA", "pop.a.example", 995, 0},
    {"Beta", "bob", "pwB", "pop.b.example", 110, 0},
};
// These keys match the server, port and user of the two accounts above, so book lookups with them
// find what the editor wrote for those rows.
const MailboxKey aliceKey{QStringLiteral("pop.a.example"), 995, QStringLiteral("alice")};
const MailboxKey bobKey{QStringLiteral("pop.b.example"), 110, QStringLiteral("bob")};

// A non-default choice, so applying it changes the book and needs one save; with no password
// nothing goes to the secret store (row "choice saved": 1 save, 0 stored).
const AccountSignIn scramFromCommand{SignInMethod::Scram,
                                     SecretOrigin::Command,
                                     {QStringLiteral("pass"), QStringLiteral("alice")},
                                     {}};

// The window with its account list loaded from a users file, the account
// editor and the sign-in controller wired as the program wires them, and a
// save hook that counts its calls.
struct Page
{
    // `dir` is declared before `path`, and members initialize in declaration order, so filePath
    // runs on a directory that already exists.
    QTemporaryDir dir;
    QString path = dir.filePath(UsersFileName);
    MainWindow form;
    AccountListModel list;
    ScriptedPrompter prompter;
    SignInBook book;
    RecordingSecretStore store;
    // The editors are declared after every object passed to their constructors, so they are
    // destroyed first.
    std::unique_ptr<AccountEditor> accountEditor;
    std::unique_ptr<SignInEditor> editor;
    // Counts every call of the hook, including failed ones, which is why the "save fails" row
    // expects 1 save.
    int saves = 0;
    bool saveFails = false;

    Page()
    {
        // The file must be written before the list is loaded from it.
        writeAccounts(path, accounts);
        loadAccountList(list, path);
        accountEditor = std::make_unique<AccountEditor>(form, list, prompter);
        editor = std::make_unique<SignInEditor>(form, list, book, prompter);
        editor->setSecretStore(&store);
        // On failure the hook fills the error with "disk full" and returns false; the editor is
        // expected to prefix it with "Could Not Save The Sign-In Choices: ".
        editor->setSaveHook([this](QString* error) {
            ++saves;
            if (saveFails)
                *error = QStringLiteral("disk full");
            return !saveFails;
        });
        // This is the only link from a row deletion to the sign-in book; deleteRemovesTheEntry
        // depends on it to see an entry removed.
        QObject::connect(accountEditor.get(), &AccountEditor::accountDeleted, editor.get(),
                         &SignInEditor::accountDeleted);
    }
};

} // namespace

class TestSignInEditor : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void openedFromButtonAndMenu_data();
    void openedFromButtonAndMenu();
    void dialogShowsTheBook();
    void connectionChoiceSaved();
    void nothingSelectedOpensNothing();
    void deleteRemovesTheEntry_data();
    void deleteRemovesTheEntry();
    void signInNowShowsTheAddressUntilClosed_data();
    void signInNowShowsTheAddressUntilClosed();
    void buttonToolTipFollowsTheSetting();
};

// Each row gives one apply call's inputs (choice, password, store and save failures) and its
// expected outcome (result, save count, secrets stored, message shown).
void TestSignInEditor::apply_data()
{
    QTest::addColumn<AccountSignIn>("signIn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("storeRefuses");
    QTest::addColumn<bool>("saveFails");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    // A password kept in the secret store: with a non-empty password this is the case that records
    // one secret.
    const AccountSignIn storeChoice{SignInMethod::Password, SecretOrigin::SecretStore, {}, {}};
    QTest::newRow("choice saved") << scramFromCommand << "" << false << false << true << 1 << 0
                                  << "";
    QTest::newRow("password stored, choice saved")
        << storeChoice << "s3cret" << false << false << true << 1 << 1 << "";
    // A refused password fails apply before any save is tried, so saves stay 0.
    QTest::newRow("store refuses: nothing recorded")
        << storeChoice << "s3cret" << true << false << false << 0 << 0
        << "Could Not Store The Password In The Secret Store: the collection is locked";
    QTest::newRow("save fails: told") << scramFromCommand << "" << false << true << false << 1 << 0
                                      << "Could Not Save The Sign-In Choices: disk full";
    // The default choice equals what the book already holds for alice, so apply succeeds without
    // saving.
    QTest::newRow("default choice: nothing to change")
        << AccountSignIn{} << "" << false << false << true << 0 << 0 << "";
}

void TestSignInEditor::apply()
{
    QFETCH(AccountSignIn, signIn);
    QFETCH(QString, password);
    QFETCH(bool, storeRefuses);
    QFETCH(bool, saveFails);
    QFETCH(bool, applied);
    QFETCH(int, saves);
    QFETCH(int, stored);
    QFETCH(QString, message);
    Page page;
    page.store.refuse = storeRefuses;
    page.saveFails = saveFails;

    // The connection is left at its defaults so only the sign-in choice and the password matter.
    QCOMPARE(page.editor->apply(aliceKey, signIn, MailboxConnection{}, password), applied);
    QCOMPARE(page.saves, saves);
    QCOMPARE(page.store.stored.size(), stored);
    // Only with a stored secret is its key checked: alice's server, port and user, kind Password,
    // and the exact password given.
    if (stored) {
        const SecretKey key = page.store.stored.first().key;
        QCOMPARE(key.server, aliceKey.server);
        QCOMPARE(key.port, aliceKey.port);
        QCOMPARE(key.userName, aliceKey.userName);
        QCOMPARE(int(key.kind), int(SecretKind::Password));
        QCOMPARE(page.store.stored.first().secret, password);
    }
    // Either no message at all or exactly the expected one.
    QCOMPARE(page.prompter.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // A refused password leaves the book as it was; a failed save keeps the
    // choice in memory for the next save.
    QVERIFY(page.book.find(aliceKey) == (storeRefuses ? AccountSignIn{} : signIn));
    // Bob's entry stays default in every row.
    QVERIFY(page.book.find(bobKey) == AccountSignIn{});
}

void TestSignInEditor::openedFromButtonAndMenu_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("button, OK") << false << true;
    QTest::newRow("menu, OK") << true << true;
    QTest::newRow("button, cancelled") << false << false;
}

void TestSignInEditor::openedFromButtonAndMenu()
{
    QFETCH(bool, fromMenu);
    QFETCH(bool, accepted);
    Page page;
    // Row 2 is bob, which the expected dialog title confirms.
    page.accountEditor->selectRow(2);
    QStringList titles;
    // The runner stands in for showing the dialog: it records the title, picks SCRAM-SHA-256, and
    // its return value is taken as OK or cancel.
    page.editor->setDialogRunner([&](SignInDialog& dialog) {
        titles.append(dialog.windowTitle());
        auto* method = dialog.controls().method;
        method->setCurrentIndex(method->findText(QStringLiteral("SCRAM-SHA-256")));
        return accepted;
    });
    // The menu action and the page's button must open the same dialog for the same selected row.
    if (fromMenu)
        page.form.menus().accountList.signIn->trigger();
    else
        page.form.accountsPage().signInButton()->click();

    QCOMPARE(titles, QStringList{QStringLiteral("Sign-In - bob@pop.b.example:110")});
    // The runner changes only the method, so the origin the dialog offered for bob's empty entry,
    // UsersFile, comes back with it.
    const AccountSignIn scram{SignInMethod::Scram, SecretOrigin::UsersFile, {}, {}};
    QVERIFY(page.book.find(bobKey) == (accepted ? scram : AccountSignIn{}));
    QVERIFY(page.book.find(aliceKey) == AccountSignIn{});
    // Cancelling writes nothing, so no save is made.
    QCOMPARE(page.saves, accepted ? 1 : 0);
}

void TestSignInEditor::dialogShowsTheBook()
{
    Page page;
    // Alice's stored choice should be loaded into the dialog when her row is opened.
    page.book.set(aliceKey, scramFromCommand);
    page.accountEditor->selectRow(1);
    AccountSignIn shown;
    bool storeOffered = false;
    page.editor->setDialogRunner([&](SignInDialog& dialog) {
        shown = dialog.signIn();
        // With a secret store set, the origin box's third item carries no tool tip; with none set
        // it gets one.
        storeOffered = dialog.controls().origin->itemData(2, Qt::ToolTipRole).isNull();
        return false;
    });
    page.editor->editSelected();
    QVERIFY(shown == scramFromCommand);
    QVERIFY(storeOffered);

    // Without a secret store the dialog says why that choice is closed.
    page.editor->setSecretStore(nullptr);
    // The same runner runs again and overwrites storeOffered.
    page.editor->editSelected();
    QVERIFY(!storeOffered);
}

// The connection is shown as kept and saved with the sign-in through the
// same hook; set back to the defaults, the entry goes.
void TestSignInEditor::connectionChoiceSaved()
{
    Page page;
    MailboxConnection imap;
    imap.protocol = MailProtocol::Imap;
    imap.folder = QStringLiteral("Work");
    // Alice has a connection choice but no sign-in choice, so any save must come from the
    // connection alone.
    page.book.setConnection(aliceKey, imap);
    page.accountEditor->selectRow(1);
    MailboxConnection shown;
    page.editor->setDialogRunner([&](SignInDialog& dialog) {
        shown = dialog.connection();
        QComboBox* security = dialog.controls().security;
        // Two edits made before accepting: the security level and push turned off.
        security->setCurrentIndex(security->findText(QStringLiteral("STARTTLS Required")));
        dialog.controls().push->setChecked(false);
        return true;
    });
    page.editor->editSelected();
    QVERIFY(shown == imap);
    MailboxConnection chosen = imap;
    chosen.security = TransportSecurity::StartTls;
    chosen.push = false;
    // The saved connection is the loaded one plus those two edits; the sign-in entry stays default
    // and bob's connection is untouched.
    QVERIFY(page.book.connection(aliceKey) == chosen);
    QVERIFY(page.book.find(aliceKey) == AccountSignIn{});
    QVERIFY(page.book.connection(bobKey) == MailboxConnection{});
    QCOMPARE(page.saves, 1);

    page.editor->setDialogRunner([&](SignInDialog& dialog) {
        // Resetting the connection to defaults leaves alice with nothing stored, so the book
        // becomes empty, and that still takes a second save.
        dialog.setConnection({});
        return true;
    });
    page.editor->editSelected();
    QVERIFY(page.book.isEmpty());
    QCOMPARE(page.saves, 2);
}

void TestSignInEditor::nothingSelectedOpensNothing()
{
    Page page;
    int runs = 0;
    // The comma operator counts the run and still returns true.
    page.editor->setDialogRunner([&](SignInDialog&) { return ++runs, true; });
    // No row has been selected yet, so the click should not reach the runner.
    page.form.accountsPage().signInButton()->click();
    QCOMPARE(runs, 0);
    QVERIFY(page.book.isEmpty());
}

void TestSignInEditor::deleteRemovesTheEntry_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<bool>("withEntry");
    QTest::newRow("confirmed, with entry") << true << true;
    QTest::newRow("declined") << false << true;
    QTest::newRow("confirmed, no entry: no save") << true << false;
}

void TestSignInEditor::deleteRemovesTheEntry()
{
    QFETCH(bool, confirmed);
    QFETCH(bool, withEntry);
    Page page;
    // Bob always has an entry so the test can show that deleting alice leaves his alone.
    if (withEntry)
        page.book.set(aliceKey, scramFromCommand);
    page.book.set(bobKey, scramFromCommand);
    page.accountEditor->selectRow(1);
    // The queued answer replies to the delete confirmation.
    page.prompter.queueYesNo(confirmed);
    page.form.accountsPage().deleteButton()->click();

    QCOMPARE(page.list.rowCount(), confirmed ? 1 : 2);
    const bool removed = confirmed && withEntry;
    QCOMPARE(page.book.mailboxes().contains(aliceKey), withEntry && !removed);
    QVERIFY(page.book.find(bobKey) == scramFromCommand);
    // A save happens only when an entry was actually removed; "confirmed, no entry" deletes the
    // row but saves nothing.
    QCOMPARE(page.saves, removed ? 1 : 0);
}

void TestSignInEditor::signInNowShowsTheAddressUntilClosed_data()
{
    QTest::addColumn<bool>("browserStarts");
    QTest::addColumn<QString>("note");
    QTest::newRow("browser started") << true << "Waiting For The Browser";
    QTest::newRow("nothing started") << false << "No Browser Could Be Started";
}

void TestSignInEditor::signInNowShowsTheAddressUntilClosed()
{
    QFETCH(bool, browserStarts);
    QFETCH(QString, note);
    Page page;
    page.accountEditor->selectRow(1);
    QList<QUrl> opened;
    int kept = 0;
    // The opener records each address and reports whether a browser started; the keeper counts
    // tokens that would be kept.
    BrowserSignIn signIn(
        [&](const QUrl& url) {
            opened.append(url);
            return browserStarts;
        },
        [&](const MailboxKey&, const OAuthClient&, const OAuthTokens&, QString*) {
            ++kept;
            return true;
        },
        page.prompter);
    page.editor->setBrowserSignIn(&signIn);
    // An OAuth2 choice with client "id-1"; the address opened should be its authorization URL plus
    // a query.
    const AccountSignIn oauth{
        SignInMethod::OAuth2,
        SecretOrigin::SecretStore,
        {},
        OAuthClient{QString(), QStringLiteral("id-1"), QUrl(QStringLiteral("https://id.example/a")),
                    QUrl(QStringLiteral("https://id.example/t")), QStringLiteral("pop")}};
    page.book.set(aliceKey, oauth);

    QString shownNote;
    QString shownAddress;
    bool addressEnabled = false;
    bool addressReadOnly = false;
    bool blankBefore = false;
    BrowserSignInState waiting;
    // The runner checks the controls before and after clicking Sign In Now, then cancels so the
    // test can check what closing does.
    page.editor->setDialogRunner([&](SignInDialog& dialog) {
        const SignInControls& c = dialog.controls();
        blankBefore = !c.address->isEnabled() && c.address->text().isEmpty() &&
                      c.browserNote->text().isEmpty();
        c.signInNow->click();
        // The state is captured while the dialog is still open.
        waiting = signIn.state();
        shownNote = c.browserNote->text();
        shownAddress = c.address->text();
        addressEnabled = c.address->isEnabled();
        addressReadOnly = c.address->isReadOnly();
        return false;
    });
    page.editor->editSelected();

    QVERIFY(blankBefore);
    QCOMPARE(opened.size(), 1);
    const QUrl address = opened.first();
    // With the query stripped, the opened address equals the authorization URL, and the query
    // carries the client id.
    QCOMPARE(address.adjusted(QUrl::RemoveQuery), oauth.oauth.authorizationUrl);
    const QUrlQuery query(address);
    QCOMPARE(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("id-1"));
    // If no browser starts, the stage becomes OpenByHand instead of Waiting.
    QCOMPARE(waiting.stage,
             browserStarts ? BrowserSignInStage::Waiting : BrowserSignInStage::OpenByHand);
    QVERIFY(waiting.mailbox == aliceKey);
    QVERIFY2(shownNote.startsWith(note), qPrintable(shownNote));
    // The address field shows the fully encoded URL, enabled but read-only.
    QCOMPARE(shownAddress, address.toString(QUrl::FullyEncoded));
    QVERIFY(addressEnabled);
    QVERIFY(addressReadOnly);

    // The dialog closed: the sign-in is given up, its listener gone, and
    // nothing is kept or told.
    QCOMPARE(signIn.state().stage, BrowserSignInStage::Idle);
    // redirect_uri names a loopback listener; after closing, its port should refuse connections.
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
    // A connection attempt that fails within 2000 ms is taken to mean nothing listens on that port
    // any more.
    QVERIFY(!probe.waitForConnected(2000));
    // Pending events get a chance to run, so a late callback would show up in `kept` or in the
    // prompter.
    QTest::qWait(50);
    QCOMPARE(kept, 0);
    QCOMPARE(page.prompter.texts(), QStringList());
}

void TestSignInEditor::buttonToolTipFollowsTheSetting()
{
    // A bare window with no editors or accounts is enough for the button's name, text and tool
    // tip.
    MainWindow window;
    QPushButton* button = window.accountsPage().signInButton();
    QCOMPARE(button->objectName(), QStringLiteral("signInButton"));
    // The '&' marks the mnemonic letter in Qt button text.
    QCOMPARE(button->text(), QStringLiteral("Sign-&In..."));
    window.setToolTipsOff(false);
    // First activation applies tool tips while they are switched on, so the button gets one.
    window.handleFirstActivation();
    QVERIFY(!button->toolTip().isEmpty());
    window.setToolTipsOff(true);
    // After tool tips are switched off, applying them again must clear the button's tool tip.
    window.applyToolTips();
    QVERIFY(button->toolTip().isEmpty());
}

QTEST_MAIN(TestSignInEditor)
#include "test_sign_in_editor.moc"
