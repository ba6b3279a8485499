/*
 * Carries out the actions of the accounts page on the shared AccountListModel. The constructor
 * connects the page's buttons, the pop-up menu's actions, in-place renames and the port box to
 * their handlers, and it opens the menu on a right-button release over the list. Adding checks the
 * entry boxes, lower-cases the user and server names, refuses a duplicate, and then appends both a
 * list row and a file record. Deleting, moving and renaming change the model and then save the
 * whole users file through saveUsersFile. The handlers count rows from 1, with 0 for none, and
 * turn them into the model's 0-based indexes where they use the model.
 */
#include "ui/account_editor.h"

#include "books/account_store.h"
#include "model/account_list_model.h"
#include "platform/program_title.h"
#include "platform/prompter.h"
#include "storage/account_record.h"
#include "storage/scramble.h"
#include "ui/accounts_page.h"
#include "ui/mainwindow.h"
#include "ui/secret_entry.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

namespace {

// The text a refused port entry is reset to.
const QString defaultPort = QStringLiteral("110");

} // namespace

AccountEditor::AccountEditor(MainWindow& form, AccountListModel& accounts, Prompter& prompter,
                             QObject* parent)
    : QObject(parent), m_accounts(accounts), m_prompter(prompter),
      m_listView(form.accountListView()), m_menu(form.menus().accountList.menu),
      m_entries(form.accountsPage().entryBoxes()), m_beep([] { QApplication::beep(); })
{
    // The form is made to show the same model that this editor changes.
    if (form.accountListModel() != &accounts)
        form.setAccountListModel(&accounts);

    const AccountListMenu& menu = form.menus().accountList;
    connect(form.accountsPage().addButton(), &QPushButton::clicked, this,
            &AccountEditor::addAccount);
    connect(form.accountsPage().deleteButton(), &QPushButton::clicked, this,
            &AccountEditor::deleteSelected);
    connect(menu.deleteSelected, &QAction::triggered, this, &AccountEditor::deleteSelected);
    connect(menu.moveUp, &QAction::triggered, this, &AccountEditor::moveUp);
    connect(menu.moveDown, &QAction::triggered, this, &AccountEditor::moveDown);
    connect(menu.moveToTop, &QAction::triggered, this, &AccountEditor::moveToTop);
    connect(menu.moveToBottom, &QAction::triggered, this, &AccountEditor::moveToBottom);
    connect(&m_accounts, &AccountListModel::displayNameEdited, this, &AccountEditor::saveRenamed);
    connect(m_entries.port, &QLineEdit::textChanged, this, &AccountEditor::checkPortText);
    // Mouse events of an item view arrive at its viewport, not at the view itself.
    m_listView->viewport()->installEventFilter(this);
}

bool AccountEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_listView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* release = static_cast<QMouseEvent*>(event);
        if (release->button() == Qt::RightButton)
            m_menu->popup(release->globalPosition().toPoint());
    }
    // The release is passed on, so the view still handles it after the menu opens.
    return QObject::eventFilter(watched, event);
}

// --- Add -------------------------------------------------------------------

QString AccountEditor::validationMessage() const
{
    // Every test is made; the last one that fails is the one shown.
    QString message;
    // The tests run in this order, so the port message wins whenever that box is empty; with both
    // the user name and the port empty, the port message is shown.
    if (trimSpaces(m_entries.username->text()).isEmpty())
        message = QStringLiteral("No Username Was Entered In TextBox");
    if (trimSpaces(m_entries.password->text()).isEmpty())
        message = QStringLiteral("No Password Was Entered In TextBox");
    if (trimSpaces(m_entries.server->text()).isEmpty())
        message = QStringLiteral("No Server Name Was Entered In TextBox");
    if (trimSpaces(m_entries.port->text()).isEmpty())
        message = QStringLiteral("No Port No. Was Entered In TextBox");
    return message;
}

bool AccountEditor::isDuplicate() const
{
    // Exact text comparisons: a port typed "0110" differs from "110".
    const QString port = trimSpaces(m_entries.port->text());
    // addAccount has already trimmed and lower-cased the user and server boxes, so they are
    // compared as stored; only the port is trimmed here.
    for (const AccountRow& row : m_accounts.rows()) {
        if (row.userName == m_entries.username->text() &&
            row.serverName == m_entries.server->text() && row.port == port)
            return true;
    }
    return false;
}

bool AccountEditor::addAccount()
{
    const QString invalid = validationMessage();
    if (!invalid.isEmpty()) {
        m_prompter.showMessage(MessageKind::Warning, programTitle(), invalid);
        return false;
    }
    // User and server names are not case-sensitive; the password is, so it
    // is kept as typed.
    m_entries.username->setText(trimSpaces(m_entries.username->text()).toLower());
    m_entries.password->setText(trimSpaces(m_entries.password->text()));
    m_entries.server->setText(trimSpaces(m_entries.server->text()).toLower());
    if (isDuplicate()) {
        m_prompter.showMessage(MessageKind::Warning, programTitle(),
                               QStringLiteral("Identical Username / Server Name / Port No. "
                                              "Already On List"));
        return false;
    }
    // This fails when the port text is not a number or when the row or the file append fails.
    if (!appendAccount()) {
        m_prompter.showMessage(MessageKind::Error, programTitle(),
                               QStringLiteral("An Error Occurred Adding Username Info To List"));
        return false;
    }
    // The server and port boxes keep their text, so the next account on the same server needs only
    // a name and a password.
    m_entries.displayName->clear();
    m_entries.username->clear();
    m_entries.password->clear();
    return true;
}

bool AccountEditor::appendAccount()
{
    AccountRecord record;
    const QString port = trimSpaces(m_entries.port->text());
    const std::optional<qint32> portNumber = portFromText(port);
    // A port that is not a number appends nothing at all.
    if (!portNumber)
        return false;
    record.port = *portNumber;
    record.displayName = trimSpaces(m_entries.displayName->text());
    record.userName = m_entries.username->text();
    // The file record holds the scrambled password, while the row's key holds it as typed.
    record.scrambledPassword = scramblePassword(m_entries.password->text());
    record.serverName = m_entries.server->text();
    record.checked = 0;

    AccountRow row;
    // Each row's key pairs the model's next free key number with the password.
    row.key = {m_accounts.nextFreeKeyNumber(), m_entries.password->text()};
    row.displayName = record.displayName;
    row.userName = record.userName;
    row.serverName = record.serverName;
    // The row keeps the port text as typed; isDuplicate compares that text exactly.
    row.port = port;
    // A row whose file append fails stays listed: the next save of the
    // whole list writes it.
    return m_accounts.appendAccountRow(row) && appendAccountRecord(m_accounts, record);
}

// --- Delete, moves, rename ---------------------------------------------------

int AccountEditor::selectedRow() const
{
    const QItemSelectionModel* selection = m_listView->selectionModel();
    // Without a selection model, the list counts as having no selected row.
    if (!selection)
        return 0;
    const QModelIndexList rows = selection->selectedRows();
    // Only the first selected row counts; adding 1 turns its index into the from-1 numbering.
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void AccountEditor::selectRow(int row)
{
    // Converts the from-1 row back to the model's index.
    const QModelIndex index = m_accounts.index(row - 1, 0);
    m_listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
}

void AccountEditor::deleteSelected()
{
    // With rows but none selected there is nothing to delete: no question.
    const int row = selectedRow();
    // With no rows, or with none selected, nothing is asked and nothing is deleted.
    if (m_accounts.rowCount() == 0 || row == 0)
        return;
    const QString question =
        QStringLiteral("Confirm: Delete Username .. ") + m_accounts.rowAt(row - 1).userName;
    if (!m_prompter.askYesNo(programTitle(), question))
        return;
    // The row is copied before removal, so the signal can still name its mailbox afterwards.
    const AccountRow removed = m_accounts.rowAt(row - 1);
    m_accounts.removeAccountRow(row - 1);
    // An empty text and row 0 save the whole list with no rename.
    saveUsersFile(m_accounts, QString(), 0, m_prompter);
    emit accountDeleted(removed.mailbox());
}

void AccountEditor::moveUp()
{
    move(Move::Up);
}

void AccountEditor::moveDown()
{
    move(Move::Down);
}

void AccountEditor::moveToTop()
{
    move(Move::ToTop);
}

void AccountEditor::moveToBottom()
{
    move(Move::ToBottom);
}

void AccountEditor::move(Move kind)
{
    const int count = m_accounts.rowCount();
    const int i = selectedRow();
    // Fewer than two rows, or no selection, leaves nothing to move.
    if (count < 2 || i == 0)
        return;
    // A target of 0 means no move; with 5 rows, Down on row 3 gives target 4, while Up on row 1
    // and ToBottom on row 5 give 0.
    int target = 0;
    switch (kind) {
    case Move::Up:
        target = i > 1 ? i - 1 : 0;
        break;
    case Move::Down:
        target = i < count ? i + 1 : 0;
        break;
    case Move::ToTop:
        target = i != 1 ? 1 : 0;
        break;
    case Move::ToBottom:
        target = i < count ? count : 0;
        break;
    }
    if (target == 0)
        return;
    // The key, the texts and the check box travel with the row.
    m_accounts.moveAccountRow(i - 1, target - 1);
    // Selecting the target keeps the moved row selected at its new place.
    selectRow(target);
    saveUsersFile(m_accounts, QString(), 0, m_prompter);
}

void AccountEditor::saveRenamed(int row, const QString& newText)
{
    // Only a committed edit reaches here; a cancelled one leaves the name and
    // the file as they were.
    saveUsersFile(m_accounts, newText, row, m_prompter);
}

// --- Port box ----------------------------------------------------------------

void AccountEditor::checkPortText()
{
    const QString text = m_entries.port->text();
    // An empty box is allowed, so the user can clear it before typing.
    if (text.isEmpty())
        return;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t code = text.at(i).unicode();
        if (code >= u'0' && code <= u'9')
            continue;
        if (i == 0 && code == u'-')
            return;
        // Setting the text runs this check again, which then passes.
        m_entries.port->setText(defaultPort);
        m_beep();
        return;
    }
    // Digits alone can still overflow; "99999999999" fails toInt and is reset to "110".
    bool fits = false;
    text.toInt(&fits);
    if (!fits) {
        m_entries.port->setText(defaultPort);
        m_beep();
    }
}
