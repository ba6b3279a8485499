// The sign-in dialog: every choice shown and read back, which fields each
// choice uses, command text refused, presets, "Sign In Now" and the address
// it waits on, the connection choices (protocol, security, IMAP folder and
// push, the note on the port), keyboard and tool tips.
#include "credentials/oauth_presets.h"
#include "ui/command_line.h"
#include "ui/sign_in_dialog.h"
#include "ui/widget_walk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

// Exercises SignInDialog. setSignIn and setConnection load a choice into its controls; signIn,
// connection and passwordToStore read them back; problem and the message label report what keeps
// OK back. The helpers build Options for one fixed mailbox, sign-in choices from method, secret
// origin, command and OAuth client, and IMAP connections; enabledFields lists the enabled
// credential controls by object name. Tests drive the controls that controls() exposes as a user
// would, through choosers, clicks, typed text and keys, and also call parseCommandLine and
// joinCommandLine directly. The metatype declarations let AccountSignIn and MailboxConnection
// travel in QTest data columns.
Q_DECLARE_METATYPE(AccountSignIn)
Q_DECLARE_METATYPE(MailboxConnection)

namespace {

// The one mailbox every dialog is opened for; signInRequested and the browser state are compared
// against it.
const MailboxKey alice{QStringLiteral("pop.example.org"), 995, QStringLiteral("alice")};

// storeAvailable false disables the secret store choice; tipsOff true empties the tool tips.
SignInDialog::Options options(bool storeAvailable = true, bool tipsOff = false)
{
    SignInDialog::Options o;
    o.mailbox = alice;
    o.accountTitle = QStringLiteral("alice@pop.example.org:995");
    o.secretStoreAvailable = storeAvailable;
    o.toolTipsOff = tipsOff;
    return o;
}

// Differs from the dialog's POP3 start only in its protocol, unless a test passes another
// security, folder or push.
MailboxConnection imapConnection(TransportSecurity security = TransportSecurity::Automatic,
                                 const QString& folder = QStringLiteral("INBOX"), bool push = true)
{
    MailboxConnection connection;
    connection.protocol = MailProtocol::Imap;
    connection.security = security;
    connection.folder = folder;
    connection.push = push;
    return connection;
}

// Fields in declaration order: method, secret origin, command arguments, OAuth client.
AccountSignIn choice(SignInMethod method, SecretOrigin origin, QStringList command = {},
                     OAuthClient oauth = {})
{
    return {method, origin, std::move(command), std::move(oauth)};
}

// Looks a preset up by its shown name; gives an empty client when no preset has that name.
OAuthClient presetClient(const QString& name, const QString& id)
{
    for (const OAuthPreset& preset : oauthPresets()) {
        if (preset.name == name)
            return preset.client(id);
    }
    return {};
}

// An empty provider is what the dialog reads back for "Other", so this client round-trips as a
// provider of its own.
const OAuthClient otherClient{
    QString(), QStringLiteral("client-7"), QUrl(QStringLiteral("https://id.example.org/authorize")),
    QUrl(QStringLiteral("https://id.example.org/token")), QStringLiteral("pop offline_access")};

// Lists names in the fixed order of this list, not in screen order; the expected lists follow the
// same order.
QStringList enabledFields(const SignInDialog& dialog)
{
    const SignInControls& c = dialog.controls();
    QStringList names;
    for (QWidget* w : QList<QWidget*>{c.command, c.password, c.provider, c.clientId,
                                      c.authorization, c.token, c.scope, c.signInNow}) {
        if (w->isEnabled())
            names.append(w->objectName());
    }
    return names;
}

// Selects the entry by its visible text and fails the check when no entry has that text.
void choose(QComboBox* chooser, const QString& text)
{
    const int index = chooser->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    chooser->setCurrentIndex(index);
}

} // namespace

class TestSignInDialog : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fieldsFollowTheChoice_data();
    void fieldsFollowTheChoice();
    void commandText_data();
    void commandText();
    void presetsFillEndpoints();
    void signInNowNamesAccountAndClient();
    void browserSignInShownForItsAccount_data();
    void browserSignInShownForItsAccount();
    void passwordOnlyForTheStore();
    void noSecretService();
    void connectionRoundTrip_data();
    void connectionRoundTrip();
    void folderAndPushOnlyForImap();
    void portNote_data();
    void portNote();
    void tabOrder_data();
    void tabOrder();
    void imapTabOrder();
    void accelerators_data();
    void accelerators();
    void connectionAccelerators_data();
    void connectionAccelerators();
    void connectionAccessibleNames();
    void enterAndEscape();
    void toolTips();
};

// Most rows must come back unchanged. The rest show what signIn drops or rewrites.
void TestSignInDialog::roundTrip_data()
{
    QTest::addColumn<AccountSignIn>("given");
    QTest::addColumn<AccountSignIn>("expected");
    using M = SignInMethod;
    using O = SecretOrigin;
    // Arguments with blanks and quotes, so the command must survive being shown as one line and
    // parsed again.
    const QStringList spaced{QStringLiteral("/opt/secret tool/get"), QStringLiteral("lookup"),
                             QStringLiteral("a b"), QStringLiteral("say \"hi\"")};
    const QList<std::pair<const char*, AccountSignIn>> same{
        {"password, users file", choice(M::Password, O::UsersFile)},
        {"scram, users file", choice(M::Scram, O::UsersFile)},
        {"password, command", choice(M::Password, O::Command, {"pass", "show", "mail/alice"})},
        {"scram, command with spaces and quotes", choice(M::Scram, O::Command, spaced)},
        {"password, secret store", choice(M::Password, O::SecretStore)},
        {"scram, secret store", choice(M::Scram, O::SecretStore)},
        {"oauth2, token from a command", choice(M::OAuth2, O::Command, {"token", "--for", "a"})},
        {"oauth2, Google preset",
         choice(M::OAuth2, O::SecretStore, {}, presetClient(QStringLiteral("Google"), "g-1"))},
        {"oauth2, Microsoft preset",
         choice(M::OAuth2, O::SecretStore, {}, presetClient(QStringLiteral("Microsoft"), "m-1"))},
        {"oauth2, other provider", choice(M::OAuth2, O::UsersFile, {}, otherClient)},
    };
    for (const auto& [name, value] : same)
        QTest::newRow(name) << value << value;

    // What the chosen method and origin do not use is not kept.
    QTest::newRow("password drops command and client")
        << choice(M::Password, O::UsersFile, {"x"}, otherClient)
        << choice(M::Password, O::UsersFile);
    QTest::newRow("command drops client") << choice(M::OAuth2, O::Command, {"t"}, otherClient)
                                          << choice(M::OAuth2, O::Command, {"t"});
    // A provider name the presets do not know is read back as "Other", with an empty provider and
    // the same endpoints.
    OAuthClient unknown = otherClient;
    unknown.provider = QStringLiteral("Contoso");
    QTest::newRow("unknown provider becomes other")
        << choice(M::OAuth2, O::SecretStore, {}, unknown)
        << choice(M::OAuth2, O::SecretStore, {}, otherClient);
}

// Compares field by field first so a failure names the field, then checks the whole value.
void TestSignInDialog::roundTrip()
{
    QFETCH(AccountSignIn, given);
    QFETCH(AccountSignIn, expected);
    SignInDialog dialog(options());
    dialog.setSignIn(given);
    // An empty problem means every row is a choice the dialog accepts.
    QCOMPARE(dialog.problem(), QString());
    const AccountSignIn read = dialog.signIn();
    QCOMPARE(int(read.method), int(expected.method));
    QCOMPARE(int(read.secretOrigin), int(expected.secretOrigin));
    QCOMPARE(read.secretCommand, expected.secretCommand);
    QCOMPARE(read.oauth.provider, expected.oauth.provider);
    QCOMPARE(read.oauth.clientId, expected.oauth.clientId);
    QCOMPARE(read.oauth.authorizationUrl, expected.oauth.authorizationUrl);
    QCOMPARE(read.oauth.tokenUrl, expected.oauth.tokenUrl);
    QCOMPARE(read.oauth.scope, expected.oauth.scope);
    QVERIFY(read == expected);

    // A second dialog over the value read shows the same choice again.
    SignInDialog again(options());
    again.setSignIn(read);
    // Loading what was read and reading again gives the same value, so a second round trip changes
    // nothing.
    QVERIFY(again.signIn() == expected);
}

// For each method, origin and provider, the credential controls that must be enabled, in
// enabledFields order. A preset enables only the provider, client id and Sign In Now; "Other" also
// opens its endpoints and scope.
void TestSignInDialog::fieldsFollowTheChoice_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("enabled");
    const QStringList oauthPreset{"providerChooser", "clientIdBox", "signInNowButton"};
    const QStringList oauthOther{"providerChooser", "clientIdBox", "authorizationUrlBox",
                                 "tokenUrlBox",     "scopeBox",    "signInNowButton"};
    QTest::newRow("password, users file") << "Password"
                                          << "Users File"
                                          << "Google" << QStringList{};
    QTest::newRow("scram, command") << "SCRAM-SHA-256"
                                    << "Command"
                                    << "Google" << QStringList{"commandBox"};
    QTest::newRow("password, secret store") << "Password"
                                            << "Secret Store"
                                            << "Google" << QStringList{"storePasswordBox"};
    QTest::newRow("oauth2, command") << "OAuth2"
                                     << "Command"
                                     << "Google" << QStringList{"commandBox"};
    QTest::newRow("oauth2, preset") << "OAuth2"
                                    << "Secret Store"
                                    << "Yahoo" << oauthPreset;
    QTest::newRow("oauth2, other") << "OAuth2"
                                   << "Users File"
                                   << "Other" << oauthOther;
}

void TestSignInDialog::fieldsFollowTheChoice()
{
    QFETCH(QString, method);
    QFETCH(QString, origin);
    QFETCH(QString, provider);
    QFETCH(QStringList, enabled);
    SignInDialog dialog(options());
    const SignInControls& c = dialog.controls();
    // Start from the opposite corner so every field has to change.
    dialog.setSignIn(choice(SignInMethod::OAuth2, SecretOrigin::UsersFile, {}, otherClient));
    choose(c.method, method);
    choose(c.origin, origin);
    // The provider is chosen even when OAuth2 is not, so a disabled provider chooser still has to
    // ignore it.
    choose(c.provider, provider);
    // Command text is present in every row, so the command box's state depends on the choice, not
    // on the box being empty.
    c.command->setText(QStringLiteral("pass show alice"));
    QCOMPARE(enabledFields(dialog), enabled);
    // The method and origin choosers are never disabled.
    QVERIFY(c.method->isEnabled());
    QVERIFY(c.origin->isEnabled());
}

// Double quotes group words, a doubled quote inside a group is a literal quote, and an open quote
// at the end is refused. For example, echo """x""": the first quote opens a group, "" adds a
// quote, then x, "" adds a quote, and the last quote closes, giving "x".
void TestSignInDialog::commandText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString unclosed = QStringLiteral("The Command Has A Quote (\") That Is Not Closed");
    QTest::newRow("plain") << "pass show mail/alice" << QStringList{"pass", "show", "mail/alice"}
                           << "";
    QTest::newRow("grouped") << "\"/opt/my tool\" get \"a b\""
                             << QStringList{"/opt/my tool", "get", "a b"} << "";
    QTest::newRow("literal quote") << "echo \"\"\"x\"\"\"" << QStringList{"echo", "\"x\""} << "";
    QTest::newRow("unclosed quote") << "pass show \"mail/alice" << QStringList{} << unclosed;
    QTest::newRow("unclosed after a group") << "\"a b\" \"c" << QStringList{} << unclosed;
    QTest::newRow("empty") << "" << QStringList{} << "No Command Was Entered";
    QTest::newRow("only blanks") << "   \t" << QStringList{} << "No Command Was Entered";
}

void TestSignInDialog::commandText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    // The parser is checked on its own before the dialog uses it.
    const CommandLine parsed = parseCommandLine(text);
    QCOMPARE(parsed.arguments, arguments);
    QCOMPARE(parsed.error, message);
    // Joining valid arguments must give text that parses back to the same list.
    if (message.isEmpty())
        QCOMPARE(parseCommandLine(joinCommandLine(arguments)).arguments, arguments);

    SignInDialog dialog(options());
    // Starts from another command, so an accepted dialog must show the new arguments.
    dialog.setSignIn(choice(SignInMethod::Scram, SecretOrigin::Command, {"old"}));
    dialog.controls().command->setText(text);
    dialog.show();
    // Return in the command box acts as OK: valid text accepts and closes, while refused text
    // keeps the dialog open with the message.
    QTest::keyClick(dialog.controls().command, Qt::Key_Return);
    QCOMPARE(dialog.controls().message->text(), message);
    // A refused command never accepts, so the result stays 0.
    QCOMPARE(dialog.result(), message.isEmpty() ? int(QDialog::Accepted) : 0);
    QCOMPARE(dialog.isVisible(), !message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(dialog.signIn().secretCommand, arguments);
}

void TestSignInDialog::presetsFillEndpoints()
{
    SignInDialog dialog(options());
    const SignInControls& c = dialog.controls();
    dialog.setSignIn(choice(SignInMethod::OAuth2, SecretOrigin::SecretStore, {}, otherClient));
    const QList<OAuthPreset> presets = oauthPresets();
    QVERIFY(!presets.isEmpty());
    // Each preset fills the endpoints and scope; the client id typed earlier is kept through
    // provider changes.
    for (const OAuthPreset& preset : presets) {
        choose(c.provider, preset.name);
        QCOMPARE(c.authorization->text(), preset.authorizationUrl.toString());
        QCOMPARE(c.token->text(), preset.tokenUrl.toString());
        QCOMPARE(c.scope->text(), preset.scope);
        QVERIFY(dialog.signIn().oauth == preset.client(otherClient.clientId));
    }
    // "Other" starts from the last preset's addresses, now editable.
    choose(c.provider, SignInDialog::otherProvider());
    // Under "Other" the endpoints become editable.
    QVERIFY(c.authorization->isEnabled());
    QCOMPARE(c.token->text(), presets.last().tokenUrl.toString());
    // An address that is not a web address becomes the problem, and Sign In Now is disabled while
    // it stands.
    c.token->setText(QStringLiteral("not an address"));
    QCOMPARE(dialog.problem(),
             QStringLiteral("The Authorization And Token URLs Must Be Web Addresses"));
    QVERIFY(!c.signInNow->isEnabled());
    c.token->setText(QStringLiteral("https://id.example.org/token"));
    // With the addresses valid again, an empty client id is the problem reported.
    c.clientId->clear();
    QCOMPARE(dialog.problem(), QStringLiteral("No Client Id Was Entered"));
    QVERIFY(!c.signInNow->isEnabled());
}

void TestSignInDialog::signInNowNamesAccountAndClient()
{
    SignInDialog dialog(options());
    dialog.setSignIn(choice(SignInMethod::OAuth2, SecretOrigin::SecretStore, {}, otherClient));
    QSignalSpy requested(&dialog, &SignInDialog::signInRequested);
    dialog.controls().signInNow->click();
    QCOMPARE(requested.size(), 1);
    // The signal names the dialog's mailbox first and the client second.
    QVERIFY(requested.at(0).at(0).value<MailboxKey>() == alice);
    QVERIFY(requested.at(0).at(1).value<OAuthClient>() == otherClient);
}

// The browser sign-in shows only when its stage is not Idle and it is for this dialog's mailbox.
void TestSignInDialog::browserSignInShownForItsAccount_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("thisAccount");
    QTest::addColumn<bool>("shown");
    QTest::newRow("waiting") << int(BrowserSignInStage::Waiting) << true << true;
    QTest::newRow("open by hand") << int(BrowserSignInStage::OpenByHand) << true << true;
    QTest::newRow("another account") << int(BrowserSignInStage::Waiting) << false << false;
    QTest::newRow("ended") << int(BrowserSignInStage::Idle) << true << false;
}

void TestSignInDialog::browserSignInShownForItsAccount()
{
    QFETCH(int, stage);
    QFETCH(bool, thisAccount);
    QFETCH(bool, shown);
    SignInDialog dialog(options());
    dialog.setSignIn(choice(SignInMethod::OAuth2, SecretOrigin::SecretStore, {}, otherClient));
    const QUrl address(
        QStringLiteral("https://id.example.org/authorize?client_id=client-7&state=a%2Fb"));
    MailboxKey mailbox = alice;
    // A different user name makes this another account's sign-in.
    if (!thisAccount)
        mailbox.userName = QStringLiteral("bob");
    // A state shown before is replaced, not kept.
    dialog.showBrowserSignIn(
        {BrowserSignInStage::Waiting, alice, QUrl(QStringLiteral("https://old"))});
    // This replaces the earlier Waiting state, so its old address must not remain.
    dialog.showBrowserSignIn({BrowserSignInStage(stage), mailbox, address});

    const SignInControls& c = dialog.controls();
    QCOMPARE(c.address->isEnabled(), shown);
    QCOMPARE(c.address->text(),
             shown
                 ? QStringLiteral("https://id.example.org/authorize?client_id=client-7&state=a%2Fb")
                 : QString());
    // The note and the address appear or clear together.
    QCOMPARE(c.browserNote->text().isEmpty(), !shown);
    QVERIFY(c.address->isReadOnly());
    // Entries stay usable: "Sign In Now" again starts over.
    QVERIFY(c.signInNow->isEnabled());
}

// A typed password is handed over only while the origin is the secret store and the method uses a
// password; Users File and OAuth2 both give an empty string.
void TestSignInDialog::passwordOnlyForTheStore()
{
    SignInDialog dialog(options());
    const SignInControls& c = dialog.controls();
    dialog.setSignIn(choice(SignInMethod::Scram, SecretOrigin::SecretStore));
    c.password->setText(QStringLiteral("s3cret"));
    QCOMPARE(dialog.passwordToStore(), QStringLiteral("s3cret"));
    choose(c.origin, QStringLiteral("Users File"));
    QCOMPARE(dialog.passwordToStore(), QString());
    choose(c.origin, QStringLiteral("Secret Store"));
    choose(c.method, QStringLiteral("OAuth2"));
    QCOMPARE(dialog.passwordToStore(), QString());
}

void TestSignInDialog::noSecretService()
{
    // No secret service, and tips off.
    SignInDialog dialog(options(false, true));
    const SignInControls& c = dialog.controls();
    // The origin chooser's model is a QStandardItemModel with one row per SecretOrigin value, so
    // the enum value indexes the row.
    auto* items = qobject_cast<QStandardItemModel*>(c.origin->model());
    QStandardItem* store = items->item(int(SecretOrigin::SecretStore));
    QVERIFY(!store->isEnabled());
    QVERIFY(store->toolTip().contains(QStringLiteral("No Secret Service")));
    // A choice stored while a service ran is still shown, but nothing can
    // be typed for the store; the reason shows even with the tips off.
    dialog.setSignIn(choice(SignInMethod::Password, SecretOrigin::SecretStore));
    // The password box is disabled even though the stored choice names the store.
    QVERIFY(!c.password->isEnabled());
    QVERIFY(c.password->toolTip().contains(QStringLiteral("No Secret Service")));
    // The method chooser's empty tip shows that tips are off; the store's reason is shown anyway.
    QVERIFY(c.method->toolTip().isEmpty());
    // The other origins stay available.
    QVERIFY(items->item(int(SecretOrigin::Command))->isEnabled());
}

void TestSignInDialog::connectionRoundTrip_data()
{
    QTest::addColumn<MailboxConnection>("given");
    QTest::addColumn<MailboxConnection>("expected");
    using S = TransportSecurity;
    const QList<std::pair<const char*, MailboxConnection>> same{
        {"pop3, automatic", MailboxConnection{}},
        {"imap, automatic", imapConnection()},
        {"imap, tls, own folder, no push", imapConnection(S::ImplicitTls, "Lists/Qt", false)},
        {"imap, starttls", imapConnection(S::StartTls)},
        {"imap, none", imapConnection(S::None)},
    };
    for (const auto& [name, value] : same)
        QTest::newRow(name) << value << value;
    // POP3 keeps whatever security is given. Rows are named by the enum's number.
    for (const S security : {S::ImplicitTls, S::StartTls, S::None}) {
        MailboxConnection pop3;
        pop3.security = security;
        QTest::addRow("pop3, security %d", int(security)) << pop3 << pop3;
    }
    // POP3 has no folder and no push: they go back to their defaults.
    MailboxConnection pop3WithFolder;
    pop3WithFolder.folder = QStringLiteral("Work");
    pop3WithFolder.push = false;
    QTest::newRow("pop3 drops folder and push") << pop3WithFolder << MailboxConnection{};
    // Blanks around the folder name are removed.
    QTest::newRow("imap folder without its blanks")
        << imapConnection(S::Automatic, " Work ") << imapConnection(S::Automatic, "Work");
}

void TestSignInDialog::connectionRoundTrip()
{
    QFETCH(MailboxConnection, given);
    QFETCH(MailboxConnection, expected);
    SignInDialog dialog(options());
    // The sign-in is set first, then the connection, to show that loading the connection leaves
    // the sign-in as it was.
    dialog.setSignIn(choice(SignInMethod::Scram, SecretOrigin::UsersFile));
    dialog.setConnection(given);
    QCOMPARE(dialog.problem(), QString());
    const MailboxConnection read = dialog.connection();
    QCOMPARE(int(read.protocol), int(expected.protocol));
    QCOMPARE(int(read.security), int(expected.security));
    QCOMPARE(read.folder, expected.folder);
    QCOMPARE(read.push, expected.push);
    // The sign-in is read as it was set: the frames do not mix.
    QVERIFY(dialog.signIn() == choice(SignInMethod::Scram, SecretOrigin::UsersFile));
}

void TestSignInDialog::folderAndPushOnlyForImap()
{
    SignInDialog dialog(options());
    const SignInControls& c = dialog.controls();
    // A new dialog shows the defaults: POP3, automatic, INBOX, push on.
    QCOMPARE(c.protocol->currentText(), QStringLiteral("POP3"));
    QVERIFY(c.security->currentText().startsWith(QStringLiteral("Automatic")));
    QCOMPARE(c.folder->text(), QStringLiteral("INBOX"));
    QVERIFY(c.push->isChecked());
    QVERIFY(!c.folder->isEnabled());
    QVERIFY(!c.push->isEnabled());
    QVERIFY(c.security->isEnabled());

    choose(c.protocol, QStringLiteral("IMAP"));
    QVERIFY(c.folder->isEnabled());
    QVERIFY(c.push->isEnabled());
    // An IMAP account needs a folder: OK keeps the dialog open and says why.
    c.folder->setText(QStringLiteral("  "));
    // A folder of blanks counts as none, and the message label shows the same text as problem.
    QCOMPARE(dialog.problem(), QStringLiteral("No IMAP Folder Was Entered"));
    QCOMPARE(c.message->text(), QStringLiteral("No IMAP Folder Was Entered"));
    dialog.show();
    // While the problem stands, OK leaves the dialog open.
    c.ok->click();
    QVERIFY(dialog.isVisible());
    // Back on POP3 the folder is not used, so it cannot keep OK back.
    choose(c.protocol, QStringLiteral("POP3"));
    QVERIFY(!c.folder->isEnabled());
    QCOMPARE(dialog.problem(), QString());
    c.ok->click();
    // OK now accepts.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// 110 and 995 are POP3's usual ports, 143 and 993 IMAP's. A port belonging to the other protocol
// brings a note naming that protocol's matching port, so IMAP on 995 suggests 993. Any other port
// gets no note.
void TestSignInDialog::portNote_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("note");
    QTest::newRow("imap on 110") << 110 << "IMAP"
                                 << "Port 110 Is POP3's; IMAP Servers Usually Listen On 143. Add "
                                    "The Account Anew To Change Its Port.";
    QTest::newRow("imap on 995") << 995 << "IMAP"
                                 << "Port 995 Is POP3's; IMAP Servers Usually Listen On 993. Add "
                                    "The Account Anew To Change Its Port.";
    QTest::newRow("pop3 on 993") << 993 << "POP3"
                                 << "Port 993 Is IMAP's; POP3 Servers Usually Listen On 995. Add "
                                    "The Account Anew To Change Its Port.";
    QTest::newRow("imap on 993") << 993 << "IMAP"
                                 << "";
    QTest::newRow("pop3 on 110") << 110 << "POP3"
                                 << "";
    QTest::newRow("imap on a port of its own") << 2143 << "IMAP"
                                               << "";
}

// The dialog cannot change the account's port: it says when the port is
// the other protocol's.
void TestSignInDialog::portNote()
{
    QFETCH(int, port);
    QFETCH(QString, protocol);
    QFETCH(QString, note);
    SignInDialog::Options o = options();
    // The port comes from the mailbox key, which the dialog cannot change.
    o.mailbox.port = port;
    SignInDialog dialog(o);
    choose(dialog.controls().protocol, protocol);
    // The note follows the protocol chooser.
    QCOMPARE(dialog.controls().portNote->text(), note);
    // Only a note: OK still takes the choices.
    QCOMPARE(dialog.problem(), QString());
}

// Tab visits only enabled controls. With POP3 the folder and push controls are disabled, so they
// are skipped in every row.
void TestSignInDialog::tabOrder_data()
{
    QTest::addColumn<AccountSignIn>("state");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("command") << choice(SignInMethod::Password, SecretOrigin::Command, {"x"})
                             << QStringList{"methodChooser",   "originChooser",   "commandBox",
                                            "protocolChooser", "securityChooser", "okButton",
                                            "cancelButton"};
    QTest::newRow("secret store") << choice(SignInMethod::Scram, SecretOrigin::SecretStore)
                                  << QStringList{"methodChooser",    "originChooser",
                                                 "storePasswordBox", "protocolChooser",
                                                 "securityChooser",  "okButton",
                                                 "cancelButton"};
    QTest::newRow("oauth2, other")
        << choice(SignInMethod::OAuth2, SecretOrigin::SecretStore, {}, otherClient)
        << QStringList{
               "methodChooser",       "originChooser",   "providerChooser", "clientIdBox",
               "authorizationUrlBox", "tokenUrlBox",     "scopeBox",        "signInNowButton",
               "protocolChooser",     "securityChooser", "okButton",        "cancelButton"};
}

// Focus starts on the method chooser; each step records the focused control and presses Tab, once
// per expected control.
void TestSignInDialog::tabOrder()
{
    QFETCH(AccountSignIn, state);
    QFETCH(QStringList, order);
    SignInDialog dialog(options());
    dialog.setSignIn(state);
    dialog.show();
    // Keyboard focus moves only within the active window, so the test waits for activation.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.controls().method->setFocus();
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
    // The round closes: after the last control Tab comes back to the first.
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
}

// For IMAP, Tab reaches every connection control in turn.
void TestSignInDialog::imapTabOrder()
{
    SignInDialog dialog(options());
    dialog.setSignIn(choice(SignInMethod::Password, SecretOrigin::UsersFile));
    dialog.setConnection(imapConnection());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.controls().method->setFocus();
    // With IMAP, the folder and push controls join the round after the security chooser.
    const QStringList order{"methodChooser", "originChooser", "protocolChooser", "securityChooser",
                            "folderBox",     "pushBox",       "okButton",        "cancelButton"};
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
    // Space on the focused push box changes it, as a mouse click would.
    dialog.controls().push->setFocus();
    QTest::keyClick(dialog.controls().push, Qt::Key_Space);
    // The connection began with push on, so one Space turns it off.
    QCOMPARE(dialog.connection().push, false);
}

// Each state enables the control whose Alt key is pressed.
void TestSignInDialog::accelerators_data()
{
    QTest::addColumn<AccountSignIn>("state");
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("focused");
    const AccountSignIn command = choice(SignInMethod::Password, SecretOrigin::Command, {"x"});
    const AccountSignIn store = choice(SignInMethod::Password, SecretOrigin::SecretStore);
    const AccountSignIn oauth =
        choice(SignInMethod::OAuth2, SecretOrigin::SecretStore, {}, otherClient);
    QTest::newRow("method") << command << 'M' << "methodChooser";
    QTest::newRow("from") << command << 'F' << "originChooser";
    QTest::newRow("command") << command << 'C' << "commandBox";
    QTest::newRow("password") << store << 'P' << "storePasswordBox";
    QTest::newRow("provider") << oauth << 'R' << "providerChooser";
    QTest::newRow("client id") << oauth << 'I' << "clientIdBox";
    QTest::newRow("authorization") << oauth << 'A' << "authorizationUrlBox";
    QTest::newRow("token") << oauth << 'T' << "tokenUrlBox";
    QTest::newRow("scope") << oauth << 'S' << "scopeBox";
}

void TestSignInDialog::accelerators()
{
    QFETCH(AccountSignIn, state);
    QFETCH(char, key);
    QFETCH(QString, focused);
    SignInDialog dialog(options());
    dialog.setSignIn(state);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus starts on OK, so a move to the named control shows that the key worked.
    dialog.controls().ok->setFocus();
    // Alt and the letter are sent to the dialog as a whole.
    QTest::keyClick(&dialog, key, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

// These keys reach the connection controls; the folder and push controls need IMAP to be enabled.
void TestSignInDialog::connectionAccelerators_data()
{
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("focused");
    QTest::newRow("protocol") << 'O' << "protocolChooser";
    QTest::newRow("security") << 'U' << "securityChooser";
    QTest::newRow("folder") << 'L' << "folderBox";
    QTest::newRow("push") << 'E' << "pushBox";
}

void TestSignInDialog::connectionAccelerators()
{
    QFETCH(char, key);
    QFETCH(QString, focused);
    SignInDialog dialog(options());
    // IMAP enables the folder and push controls.
    dialog.setConnection(imapConnection());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.controls().ok->setFocus();
    QTest::keyClick(&dialog, key, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestSignInDialog::connectionAccessibleNames()
{
    SignInDialog dialog(options());
    const SignInControls& c = dialog.controls();
    QCOMPARE(c.protocol->accessibleName(), QStringLiteral("Protocol"));
    QCOMPARE(c.security->accessibleName(), QStringLiteral("Security"));
    QCOMPARE(c.folder->accessibleName(), QStringLiteral("Folder"));
    QCOMPARE(c.push->accessibleName(), QStringLiteral("Tell Of New Mail At Once (IDLE)"));
    // No two controls of the dialog answer to the same Alt key.
    QStringList keys;
    // A label's letter counts only when the label has a buddy to send focus to. Letters are
    // upper-cased, so "m" and "M" clash.
    for (const QLabel* label : descendantsOfType<QLabel>(&dialog)) {
        const qsizetype at = label->text().indexOf(u'&');
        if (at >= 0 && label->buddy())
            keys.append(label->text().mid(at + 1, 1).toUpper());
    }
    for (const QAbstractButton* button : descendantsOfType<QAbstractButton>(&dialog)) {
        const qsizetype at = button->text().indexOf(u'&');
        if (at >= 0)
            keys.append(button->text().mid(at + 1, 1).toUpper());
    }
    // The set is the same size as the list only when no letter appears twice.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
}

void TestSignInDialog::enterAndEscape()
{
    SignInDialog dialog(options());
    dialog.setSignIn(choice(SignInMethod::Scram, SecretOrigin::UsersFile));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Escape rejects and hides the dialog.
    QTest::keyClick(dialog.controls().method, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());

    // The same dialog is shown again to test Enter.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.controls().ok->setFocus();
    // Key_Enter is the keypad Enter; with focus on OK it accepts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // "Sign In Now" asks nothing of the keyboard's Enter: OK is the default.
    QVERIFY(dialog.controls().ok->isDefault());
    QVERIFY(!dialog.controls().signInNow->isDefault());
}

// One dialog with tips on and one with them off; every focusable control must have a tip in the
// first and none in the second.
void TestSignInDialog::toolTips()
{
    SignInDialog on(options());
    SignInDialog off(options(true, true));
    const QList<QWidget*> onControls = focusableInReadingOrder(&on);
    const QList<QWidget*> offControls = focusableInReadingOrder(&off);
    // Fixes the number of focusable controls, so a new control must be counted here and given a
    // tip.
    QCOMPARE(onControls.size(), 17);
    for (QWidget* control : onControls)
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
    for (QWidget* control : offControls)
        QVERIFY2(control->toolTip().isEmpty(), qPrintable(control->objectName()));
}

QTEST_MAIN(TestSignInDialog)
#include "test_sign_in_dialog.moc"
