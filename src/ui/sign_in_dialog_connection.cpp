// The connection frame of the sign-in dialog: protocol, security, and for
// IMAP the folder and push.
#include "ui/eliding_combo_box.h"
#include "ui/sign_in_dialog.h"
#include "ui/sign_in_dialog_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

namespace {

using namespace SignInDialogLayout;

// Every value other than Imap is titled "POP3"; the port note uses this title for both the chosen
// and the other protocol.
QString protocolTitle(MailProtocol protocol)
{
    return protocol == MailProtocol::Imap ? QStringLiteral("IMAP") : QStringLiteral("POP3");
}

} // namespace

// The rows start 255 twips down inside the frame and step by RowPitch (390): protocol at 255,
// security at 645, folder at 1035, push at 1425, and the port note at 1815. Changing the protocol
// reruns updateConnectionEnabling, so the folder, push and port note follow the choice. Typing in
// the folder reruns updateEnabling, so the folder check is made again at each keystroke.
void SignInDialog::buildConnectionFrame()
{
    m_connectionFrame =
        makeControl<QGroupBox>(this, QStringLiteral("connectionFrame"),
                               {FrameLeft, ConnectionFrameTop, FrameWidth, ConnectionFrameHeight});
    m_connectionFrame->setTitle(QStringLiteral("Connection"));
    SignInControls& c = m_controls;
    const double top = 255;
    // The entries follow the enums' order: the index is the value.
    c.protocol = makeRow<QComboBox>(m_connectionFrame, QStringLiteral("protocolChooser"),
                                    QStringLiteral("Pr&otocol"), top);
    c.protocol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    c.security = makeRow<ElidingComboBox>(m_connectionFrame, QStringLiteral("securityChooser"),
                                          QStringLiteral("Sec&urity"), top + RowPitch);
    c.security->addItems({QStringLiteral("Automatic (TLS On Port 995/993, Else STARTTLS When "
                                         "Offered)"),
                          QStringLiteral("TLS From The First Byte"),
                          QStringLiteral("STARTTLS Required"),
                          QStringLiteral("None (Not Encrypted)")});
    c.folder = makeRow<QLineEdit>(m_connectionFrame, QStringLiteral("folderBox"),
                                  QStringLiteral("Fo&lder"), top + 2 * RowPitch);
    // The check box spans the field column with no separate label, so it gets no buddy from
    // makeRow. Its accessible name is set by hand instead, without the '&' mnemonic marker.
    c.push = makeCheckBox(m_connectionFrame, QStringLiteral("pushBox"),
                          QStringLiteral("Tell Of New Mail At Onc&e (IDLE)"),
                          {FieldLeft, top + 3 * RowPitch, FieldWidth, 315});
    c.push->setAccessibleName(QStringLiteral("Tell Of New Mail At Once (IDLE)"));
    // The note spans the label and field columns together (RowWidth 1500 + 3660 - 120 = 5040
    // twips). It has two rows' height, so a long note wraps instead of being cut.
    c.portNote = makeLabel(m_connectionFrame, QStringLiteral("portNoteLabel"), QString(),
                           {LabelLeft, top + 4 * RowPitch, RowWidth, 450});
    c.portNote->setWordWrap(true);
    c.portNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(c.protocol, &QComboBox::currentIndexChanged, this,
            &SignInDialog::updateConnectionEnabling);
    connect(c.folder, &QLineEdit::textChanged, this, &SignInDialog::updateEnabling);
}

// With tips off, every control gets an empty tip, which removes it. The tips are kept as UTF-8
// literals and converted on each call.
void SignInDialog::applyConnectionToolTips(bool off)
{
    const SignInControls& c = m_controls;
    const struct
    {
        QWidget* control;
        const char* tip;
    } tips[] = {
        {c.protocol, "How The Mail Is Read: POP3 Or IMAP"},
        {c.security, "How The Connection Is Encrypted: Automatic, TLS From The First Byte On Any "
                     "Port, STARTTLS Required (No Sign-In Without It), Or None"},
        {c.folder, "The IMAP Folder To Check (INBOX Unless You Name Another)"},
        {c.push, "IMAP: Wait For New Mail Between Checks And Tell Of It At Once (IDLE)"},
    };
    for (const auto& entry : tips)
        entry.control->setToolTip(off ? QString() : QString::fromUtf8(entry.tip));
}

// The protocol is read straight from the combo index, so index 1 is IMAP. matchingPort returns 0
// when no note is wanted. Otherwise, with account port 110, IMAP chosen and a returned port P, the
// note reads "Port 110 Is POP3's; IMAP Servers Usually Listen On P. ..."
void SignInDialog::updateConnectionEnabling()
{
    const SignInControls& c = m_controls;
    const auto protocol = MailProtocol(c.protocol->currentIndex());
    const bool imap = protocol == MailProtocol::Imap;
    c.folder->setEnabled(imap);
    c.push->setEnabled(imap);
    // The port is the account's (the users file's): this dialog cannot
    // change it, only say when it looks like the other protocol's.
    const MailProtocol other = imap ? MailProtocol::Pop3 : MailProtocol::Imap;
    const qint32 port = matchingPort(m_options.mailbox.port, other, protocol);
    c.portNote->setText(port == 0 ? QString()
                                  : QStringLiteral("Port %1 Is %2's; %3 Servers Usually Listen "
                                                   "On %4. Add The Account Anew To Change Its "
                                                   "Port.")
                                        .arg(m_options.mailbox.port)
                                        .arg(protocolTitle(other), protocolTitle(protocol))
                                        .arg(port));
    // The rest of the dialog's enabling is refreshed too, because the folder rule applies only
    // while IMAP is chosen.
    updateEnabling();
}

// POP3 never yields a problem here. A folder of only spaces counts as empty, because it is trimmed
// as connection() trims it.
QString SignInDialog::connectionProblem() const
{
    const SignInControls& c = m_controls;
    if (MailProtocol(c.protocol->currentIndex()) == MailProtocol::Imap &&
        c.folder->text().trimmed().isEmpty())
        return QStringLiteral("No IMAP Folder Was Entered");
    return {};
}

// setCurrentIndex emits currentIndexChanged only when the index changes. The explicit call at the
// end therefore also updates the enabling and the port note when the protocol was already shown.
void SignInDialog::setConnection(const MailboxConnection& connection)
{
    SignInControls& c = m_controls;
    c.protocol->setCurrentIndex(int(connection.protocol));
    c.security->setCurrentIndex(int(connection.security));
    c.folder->setText(connection.folder);
    c.push->setChecked(connection.push);
    updateConnectionEnabling();
}

// Both enums are cast directly from the combo indices, which relies on the entries being in the
// enums' order. The folder is trimmed before it is returned.
MailboxConnection SignInDialog::connection() const
{
    const SignInControls& c = m_controls;
    MailboxConnection result;
    result.protocol = MailProtocol(c.protocol->currentIndex());
    result.security = TransportSecurity(c.security->currentIndex());
    if (result.protocol == MailProtocol::Imap) {
        result.folder = c.folder->text().trimmed();
        result.push = c.push->isChecked();
    }
    return result;
}
