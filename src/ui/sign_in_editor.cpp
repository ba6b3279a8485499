/*
 * Opens the sign-in dialog for the selected account and carries its result into the sign-in book,
 * the secret store and the save hook. editSelected fills the dialog from the selected row and the
 * book, links it to the browser sign-in while it runs, and passes accepted entries to apply. apply
 * stores a typed password first, then records the sign-in and connection choices and saves them
 * once. accountDeleted hands the deleted mailbox and the keys still listed to
 * forgetDeletedAccount. Every failure is reported through the prompter rather than returned to the
 * user interface.
 */
#include "ui/sign_in_editor.h"

#include "books/sign_in_book.h"
#include "credentials/browser_sign_in.h"
#include "credentials/forget_sign_in.h"
#include "credentials/secret_store.h"
#include "model/account_list_model.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "ui/accounts_page.h"
#include "ui/mainwindow.h"
#include "ui/sign_in_dialog.h"
#include "ui/window_menus.h"

#include <QAction>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

// The runner defaults to a modal exec(), so editSelected blocks until the dialog closes. The
// accounts page button and the account list menu's action both lead to the same editSelected.
SignInEditor::SignInEditor(MainWindow& form, AccountListModel& accounts, SignInBook& book,
                           Prompter& prompter, QObject* parent)
    : QObject(parent), m_form(form), m_accounts(accounts), m_book(book), m_prompter(prompter),
      m_runDialog([](SignInDialog& dialog) { return dialog.exec() == QDialog::Accepted; })
{
    connect(form.accountsPage().signInButton(), &QPushButton::clicked, this,
            &SignInEditor::editSelected);
    connect(form.menus().accountList.signIn, &QAction::triggered, this,
            &SignInEditor::editSelected);
}

// Static, so the dialog's mailbox and the list of remaining mailboxes in accountDeleted are built
// from rows in the same way.
MailboxKey SignInEditor::mailboxOf(const AccountRow& row)
{
    return row.mailbox();
}

// Only the first selected row is used. A selection whose model is not m_accounts is ignored,
// because its row number would index another model.
void SignInEditor::editSelected()
{
    const QItemSelectionModel* selection = m_form.accountListView()->selectionModel();
    const QModelIndexList rows = selection ? selection->selectedRows() : QModelIndexList();
    if (rows.isEmpty() || rows.first().model() != &m_accounts)
        return;
    const AccountRow& row = m_accounts.rowAt(rows.first().row());
    const MailboxKey mailbox = mailboxOf(row);

    SignInDialog::Options options;
    options.mailbox = mailbox;
    // The caption names the row as typed, for example user "ann", server "host" and port "993"
    // give "ann@host:993".
    options.accountTitle = row.userName + u'@' + row.serverName + u':' + row.port;
    // The dialog is only told whether a store exists; the store itself stays with this editor.
    options.secretStoreAvailable = m_secretStore != nullptr;
    options.toolTipsOff = m_form.toolTipsOff();
    options.font = m_form.accountsPage().frame()->font();
    options.pageColour = m_form.pageColour();
    SignInDialog dialog(options, &m_form);
    dialog.setSignIn(m_book.find(mailbox));
    dialog.setConnection(m_book.connection(mailbox));
    // The dialog lives on this stack frame, so both connections end when it is destroyed at the
    // end of this method. Without a BrowserSignIn, signInRequested reaches no one.
    if (m_browserSignIn) {
        connect(&dialog, &SignInDialog::signInRequested, m_browserSignIn, &BrowserSignIn::start);
        connect(m_browserSignIn, &BrowserSignIn::stateChanged, &dialog,
                &SignInDialog::showBrowserSignIn);
    }
    const bool accepted = m_runDialog(dialog);
    // The address to open is shown only in the dialog: a sign-in still
    // waiting when it closes is given up.
    if (m_browserSignIn)
        m_browserSignIn->cancel();
    // apply's result is not used here: apply has already told the user of any failure.
    if (accepted)
        apply(mailbox, dialog.signIn(), dialog.connection(), dialog.passwordToStore());
}

// A password is stored only when one was typed and the secret store is the chosen origin. The
// error text starts as the no-Secret-Service message, so a null store still gives a reason. A
// failed store returns before the book is touched, so the choices are not recorded without their
// secret. When both choices equal what the book holds, nothing is written and the result is true.
bool SignInEditor::apply(const MailboxKey& mailbox, const AccountSignIn& signIn,
                         const MailboxConnection& connection, const QString& passwordToStore)
{
    if (!passwordToStore.isEmpty() && signIn.secretOrigin == SecretOrigin::SecretStore) {
        QString error = QStringLiteral("No Secret Service Runs On This Desktop");
        const SecretKey key{mailbox.server, mailbox.port, mailbox.userName, SecretKind::Password};
        const QString label = programTitle() + QStringLiteral(" password for ") + mailbox.userName +
                              u'@' + mailbox.server;
        if (!m_secretStore || !m_secretStore->store(key, label, passwordToStore, &error)) {
            m_prompter.showMessage(
                MessageKind::Error, programTitle(),
                QStringLiteral("Could Not Store The Password In The Secret Store: ") + error);
            return false;
        }
    }
    if (m_book.find(mailbox) == signIn && m_book.connection(mailbox) == connection)
        return true;
    m_book.set(mailbox, signIn);
    m_book.setConnection(mailbox, connection);
    return save();
}

void SignInEditor::accountDeleted(const MailboxKey& mailbox)
{
    // A later account with the same server, port and user name starts over;
    // a row still listed for the mailbox (a port typed differently) keeps
    // its choice and secrets.
    QList<MailboxKey> remaining;
    for (const AccountRow& row : m_accounts.rows())
        remaining.append(mailboxOf(row));
    const ForgottenSignIn forgotten =
        forgetDeletedAccount(mailbox, remaining, m_book, m_secretStore);
    // A failure to remove secrets is only a warning; the book's entry is still dropped and saved.
    if (!forgotten.storeError.isEmpty())
        m_prompter.showMessage(
            MessageKind::Warning, programTitle(),
            QStringLiteral("Could Not Remove The Account's Secrets From The Secret Store: ") +
                forgotten.storeError);
    if (forgotten.bookChanged)
        save();
}

// Without a hook nothing is written and the save counts as done. With one, a failure shows the
// hook's reason and returns false.
bool SignInEditor::save()
{
    if (!m_save)
        return true;
    QString error;
    if (m_save(&error))
        return true;
    m_prompter.showMessage(MessageKind::Error, programTitle(),
                           QStringLiteral("Could Not Save The Sign-In Choices: ") + error);
    return false;
}
