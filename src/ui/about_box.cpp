/*
 * Builds the About window, a fixed-size top-level widget laid out in twips, with the program icon,
 * a description, a card picture, a focusable version box and a small frameless line edit.
 * AboutDialog closes itself on Escape or Enter, and it moves focus to its first control whenever
 * it becomes the active window. AboutBox creates a dialog when m_dialog is empty, shows it, raises
 * it and activates it. It deletes the dialog on unload and in its own destructor.
 */
#include "ui/about_box.h"

#include "ui/card_pictures.h"
#include "ui/system_colours.h"
#include "ui/window_controls.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
// Client area of the box, in twips.
constexpr int ClientWidth = 4845;
constexpr int ClientHeight = 3060;
} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("About"));
    // Closing destroys the widget rather than only hiding it.
    setAttribute(Qt::WA_DeleteOnClose);
    // Both sizes are fixed, so the window cannot be resized.
    setFixedSize(twipsToPixels(ClientWidth), twipsToPixels(ClientHeight));
    QPalette background = palette();
    background.setColor(QPalette::Window, SystemColour::toColour(SystemColour::WindowBackground));
    setPalette(background);
    // Without this the Window colour of the palette would not be painted behind the controls.
    setAutoFillBackground(true);

    auto* programIcon = makeControl<QLabel>(this, QStringLiteral("Image1"), {240, 240, 480, 480});
    programIcon->setPixmap(CardPictures::windowIcon().pixmap(32, 32));

    auto* description =
        makeLabel(this, QStringLiteral("Label1"), Description, {960, 240, 3645, 1335});
    description->setWordWrap(true);
    description->setAccessibleName(Description);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(9);
    description->setFont(arial);

    auto* mailCard = makeControl<QLabel>(this, QStringLiteral("Image2"), {480, 1920, 240, 240});
    mailCard->setPixmap(CardPictures::mailPicture(CardPictures::CardSet, 2));

    m_versionBox = makePictureBox(this, QStringLiteral("Picture1"), {1440, 1845, 1965, 390});
    // StrongFocus lets the version box take keyboard focus, which focusFirstControl gives it
    // first.
    m_versionBox->setFocusPolicy(Qt::StrongFocus);
    m_versionBox->setAccessibleName(QStringLiteral("Version"));
    m_versionLabel =
        makeLabel(m_versionBox, QStringLiteral("Label5"), programVersionText(), {0, 0, 1965, 390});
    m_versionLabel->setAlignment(Qt::AlignCenter);

    // A 150-twip box in the bottom-right corner that takes focus when the version box is hidden.
    m_focusCatcher = makeControl<QLineEdit>(this, QStringLiteral("Text2"), {4560, 2760, 150, 150});
    m_focusCatcher->setFrame(false);
}

QString AboutDialog::versionText(int major, int minor, int revision)
{
    // For example, versionText(1, 4, 2) gives "Vs.1.4.2".
    return QStringLiteral("Vs.%1.%2.%3").arg(major).arg(minor).arg(revision);
}

QString AboutDialog::programVersionText()
{
    return versionText(QUORVAMEL_VERSION_MAJOR, QUORVAMEL_VERSION_MINOR, QUORVAMEL_VERSION_PATCH);
}

void AboutDialog::keyPressEvent(QKeyEvent* event)
{
    // No buttons of its own: Escape and Enter close it as a dialog's would.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        close();
        return;
    default:
        // All other keys get the base handling.
        QWidget::keyPressEvent(event);
    }
}

void AboutDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This reacts only when the window has just become active, not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusFirstControl();
}

void AboutDialog::focusFirstControl()
{
    // Focus goes to the version box while it is visible, and otherwise to the line edit.
    if (m_versionBox->isVisible())
        m_versionBox->setFocus(Qt::ActiveWindowFocusReason);
    else
        m_focusCatcher->setFocus(Qt::ActiveWindowFocusReason);
}

AboutBox::AboutBox(QWidget* owner, QObject* parent) : QObject(parent), m_owner(owner) {}

AboutBox::~AboutBox()
{
    unload();
}

void AboutBox::show()
{
    // An existing dialog is reused, and raise brings it in front of other windows.
    if (!m_dialog)
        m_dialog = new AboutDialog(m_owner);
    m_dialog->show();
    m_dialog->raise();
    // Focus may be refused (another application is in front): not reported.
    m_dialog->activateWindow();
}

void AboutBox::unload()
{
    // The dialog is deleted only when m_dialog still holds one.
    if (m_dialog)
        delete m_dialog.data();
}
