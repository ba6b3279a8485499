// What the window looks like and how it is used without a mouse: every
// caption fits its control at the design font and at the largest text font,
// one font per page, no label painting a patch of its own, Tab in reading
// order, mnemonics, names for screen readers, the About box's keys, and the
// progress bar of a check.
#include "support/servers_pop3_log_on.h"
#include "test_check_window_rig.h"
#include "ui/about_box.h"
#include "ui/eliding_combo_box.h"
#include "ui/log_pane.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QtTest>

namespace {

// The widgets of the window itself (not of its pop-up menus).
template <class Widget> QList<Widget*> controlsOf(const MainWindow& window)
{
    // findChildren searches recursively by default, so this returns controls nested inside frames
    // and pages as well as direct children of the window.
    return window.findChildren<Widget*>();
}

// The rectangle a label's text is painted in, inside the label.
QRect textRectOf(const QLabel* label)
{
    // The text is measured as one unbroken line at the label's own font, and alignedRect places
    // that size inside the contents rectangle by the label's alignment and direction. For example,
    // a 60-pixel text in a 100-pixel left-aligned room gives x 0 to 59; a 120-pixel text gives a
    // rectangle wider than the room, which the callers' containment check then rejects.
    const QRect room = label->contentsRect();
    const QSize text(label->fontMetrics().horizontalAdvance(label->text()),
                     label->fontMetrics().height());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), text, room);
}

// The settings pages, the account page and the window surface: each holds
// controls that sit side by side.
QList<QWidget*> pagesOf(const MainWindow& window)
{
    QList<QWidget*> pages;
    // The order is the page order used by the tab test: P. 1, P. 2, P. 3, then the accounts page.
    for (const char* name : {"Frame2", "Frame4", "Frame5", "Frame3"})
        pages.append(window.findChild<QWidget*>(QString::fromLatin1(name)));
    return pages;
}

// Both calls are made so the controls are measured with the large font in place. The family stays
// the application's own, so only the size differs from the design font.
void useLargestTextFont(MainWindow& window)
{
    // The largest size the program keeps; the dialog turns 14 into 12.
    TextFont large;
    large.name = QApplication::font().family();
    large.size = 12;
    window.setTextFont(large);
    window.applyTextFont();
}

} // namespace

// Each test builds its own MainWindow, so no state carries over from one test or data row to the
// next.
class TestWindowFace : public QObject
{
    Q_OBJECT

private slots:
    void captionsFit_data();
    void captionsFit();
    void labelTextsLieUnderNoOtherControl_data();
    void labelTextsLieUnderNoOtherControl();
    void onePageOneFont();
    void controlsInFramesPaintNoPatch();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void mnemonicsAreDistinct();
    void screenReaderNames();
    void aboutBoxClosesOnEscapeAndEnter_data();
    void aboutBoxClosesOnEscapeAndEnter();
    void progressBarFollowsTheCheck();
};

// The same two rows also drive labelTextsLieUnderNoOtherControl, which calls this function for its
// data.
void TestWindowFace::captionsFit_data()
{
    QTest::addColumn<bool>("largeTextFont");
    QTest::newRow("design font") << false;
    QTest::newRow("text font 12 pt") << true;
}

// Each kind of control gets its own measure of fit. Wrapped labels must have room for all their
// lines, other labels for their one line, check boxes for their size hint, and buttons for their
// caption. The date chooser may shorten its entry, but only at the large font.
void TestWindowFace::captionsFit()
{
    QFETCH(bool, largeTextFont);
    MainWindow window;
    if (largeTextFont)
        useLargestTextFont(window);

    for (QLabel* label : controlsOf<QLabel>(window)) {
        if (label->text().isEmpty())
            continue; // pictures
        const QString name = label->objectName();
        if (label->wordWrap()) {
            // heightForWidth gives the height the wrapped text needs at the label's present width;
            // a caption that needs one more line than the label allows fails here.
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
            continue;
        }
        QVERIFY2(label->contentsRect().contains(textRectOf(label)), qPrintable(name));
    }
    for (QCheckBox* box : controlsOf<QCheckBox>(window))
        QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    for (QPushButton* button : controlsOf<QPushButton>(window)) {
        // The '&' only marks the mnemonic and is not painted, so "&Seen" is measured as "Seen".
        const int text = button->fontMetrics().horizontalAdvance(
            QString(button->text()).remove(QLatin1Char('&')));
        QVERIFY2(text <= button->width(), qPrintable(button->objectName()));
    }
    // The date style chooser's entry whole, or cut at a word's end with an
    // ellipsis, never mid-letter.
    auto* chooser = window.findChild<ElidingComboBox*>(QStringLiteral("ImageCombo1"));
    QVERIFY(chooser);
    const QString shown = chooser->displayedText();
    // textRoom is the space the chooser reports for its text; the elided or whole entry must fit
    // inside it.
    QVERIFY(chooser->fontMetrics().horizontalAdvance(shown) <= chooser->textRoom());
    // chopped(1) drops the ellipsis, so a shown "Day Month…" passes only if the full entry starts
    // with "Day Month".
    QVERIFY(shown == chooser->currentText() ||
            (shown.endsWith(QChar(0x2026)) && chooser->currentText().startsWith(shown.chopped(1))));
    if (!largeTextFont)
        QCOMPARE(shown, chooser->currentText());
    // One line of text in its box, at whatever text font.
    for (QLineEdit* box : controlsOf<QLineEdit>(window)) {
        if (box->parentWidget()->objectName() == QLatin1String("Form3"))
            continue;
        // Only the font's line height is compared with the box height, so frame and margins are
        // not counted.
        QVERIFY2(box->fontMetrics().height() <= box->height(), qPrintable(box->objectName()));
    }
}

void TestWindowFace::labelTextsLieUnderNoOtherControl_data()
{
    captionsFit_data();
}

// Only direct children of each page are compared, so label and siblings share the page's
// coordinates. A hidden sibling is skipped because it cannot cover anything. Each row repeats the
// check at one of the two fonts.
void TestWindowFace::labelTextsLieUnderNoOtherControl()
{
    // "(more settings)" once lay half under the "<" link beside it.
    QFETCH(bool, largeTextFont);
    MainWindow window;
    if (largeTextFont)
        useLargestTextFont(window);
    for (QWidget* page : pagesOf(window)) {
        const QList<QWidget*> siblings = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QLabel* label : page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            // textRectOf works in the label's own coordinates, while geometry() is in the page's;
            // moving by pos() puts both in the same frame.
            const QRect text = textRectOf(label).translated(label->pos());
            for (QWidget* other : siblings) {
                if (other == label || other->isHidden())
                    continue;
                const QString pair =
                    label->objectName() + QStringLiteral(" under ") + other->objectName();
                // intersects fails on even a one-pixel overlap, so the text must clear the
                // neighbour's whole rectangle, not just its visible content.
                QVERIFY2(!text.intersects(other->geometry()), qPrintable(pair));
            }
        }
    }
}

// Unlike the overlap test, the search here is recursive, so nested captions count too. The first
// captioned control found is the reference; every other must match its family and point size
// exactly.
void TestWindowFace::onePageOneFont()
{
    // "Idle If Offline" once came out smaller than its neighbours.
    MainWindow window;
    for (QWidget* page : pagesOf(window)) {
        QList<QWidget*> captioned;
        for (QCheckBox* box : page->findChildren<QCheckBox*>())
            captioned.append(box);
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                captioned.append(label);
        }
        // A page with no captions would leave nothing to compare, and first() would have no
        // element to return.
        QVERIFY(!captioned.isEmpty());
        const QFont first = captioned.first()->font();
        for (QWidget* control : captioned) {
            const QString name = page->objectName() + QLatin1Char('/') + control->objectName();
            QCOMPARE(control->font().family(), first.family());
            // QVERIFY2 is used instead of QCOMPARE so that a size mismatch names the page and
            // control that differ.
            QVERIFY2(control->font().pointSizeF() == first.pointSizeF(), qPrintable(name));
        }
    }
    // The design size where the captions allow it.
    QCOMPARE(window.findChild<QCheckBox*>(QStringLiteral("Check11"))->font().pointSizeF(), 8.0);
}

void TestWindowFace::controlsInFramesPaintNoPatch()
{
    // Each colour code gets a fresh window, so the second run does not start from the first run's
    // palette.
    for (std::uint32_t colour : {0x80000005u, 0x8000000Fu}) {
        MainWindow window;
        window.setPageColour(colour);
        window.applyPageColours();
        const QColor page =
            window.findChild<QWidget*>(QStringLiteral("Frame2"))->palette().color(QPalette::Window);
        QList<QWidget*> inFrames;
        for (QWidget* frame : pagesOf(window)) {
            for (QLabel* label : frame->findChildren<QLabel*>())
                inFrames.append(label);
            for (QCheckBox* box : frame->findChildren<QCheckBox*>())
                inFrames.append(box);
        }
        // The lower bound makes sure the lookups really found the pages' controls, so the loop
        // below cannot pass by checking nothing.
        QVERIFY(inFrames.size() > 20);
        for (QWidget* control : inFrames) {
            // A control that does not fill its background shows the page through it. One that does
            // fill passes only if its fill colour equals the page colour.
            QVERIFY2(!control->autoFillBackground() ||
                         control->palette().color(control->backgroundRole()) == page,
                     qPrintable(control->objectName()));
        }
    }
}

void TestWindowFace::tabFollowsReadingOrder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("P. 1") << QStringLiteral("Frame2")
                          << QStringList{"Check1",    "Check2",    "Check5",   "Check10",
                                         "Command10", "Command11", "Text6",    "Check11",
                                         "Check8",    "Check4",    "Command14"};
    QTest::newRow("P. 2") << QStringLiteral("Frame4")
                          << QStringList{"Check7",   "ImageCombo1", "Text7",  "Command6",
                                         "Command9", "Text9",       "Check9", "Command13"};
    QTest::newRow("P. 3") << QStringLiteral("Frame5")
                          << QStringList{"Check3", "Check6", "Text8", "Command12"};
    QTest::newRow("accounts") << QStringLiteral("Frame3")
                              << QStringList{"Text11",   "Text2",    "Text3",
                                             "Text4",    "Text5",    "signInButton",
                                             "Command3", "Command4", "ListView2"};
}

// The walk starts at the first named control and follows the focus chain, which is the order Tab
// moves in. Each step must land on the next name in the list.
void TestWindowFace::tabFollowsReadingOrder()
{
    QFETCH(QString, page);
    QFETCH(QStringList, order);
    MainWindow window;
    auto* container = window.findChild<QWidget*>(page);
    auto* current = container->findChild<QWidget*>(order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        // The next control of this page that Tab reaches.
        QWidget* next = current->nextInFocusChain();
        // A widget is skipped when it lies outside the page, takes no Tab focus, or has no name.
        // Stopping when the walk gets back to current keeps a wrong chain from looping forever;
        // the comparison then fails.
        while (next != current &&
               !(container->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
                 !next->objectName().isEmpty()))
            next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), order.at(i));
        current = next;
    }
}

// A button may belong to several groups; clashes are looked for only within one group. Every
// button in a group must have a mnemonic, and no two may share one. For example, "&Seen" yields
// Alt+S, so another "&S…" caption in the same group would fail.
void TestWindowFace::mnemonicsAreDistinct()
{
    // Buttons shown together answer to different Alt keys; the visible
    // captions stay as they are apart from the underline.
    MainWindow window;
    const QList<QStringList> shownTogether{
        {"Command1", "Command2", "Command5", "Command8", "Command15", "Command14"},
        {"Command1", "Command7", "Command5", "Command8", "Command15", "Command13"},
        {"Command1", "Command2", "Command5", "Command8", "Command15", "Command12"},
        {"Command1", "Command2", "Command5", "Command8", "Command15", "Command3", "Command4",
         "signInButton"},
    };
    for (const QStringList& group : shownTogether) {
        QList<QKeySequence> keys;
        for (const QString& name : group) {
            auto* button = window.findChild<QPushButton*>(name);
            // QKeySequence::mnemonic gives an empty sequence when the caption has no '&' marker,
            // which the next check rejects.
            const QKeySequence key = QKeySequence::mnemonic(button->text());
            QVERIFY2(!key.isEmpty(), qPrintable(name));
            QVERIFY2(!keys.contains(key), qPrintable(name));
            keys.append(key);
        }
    }
}

void TestWindowFace::screenReaderNames()
{
    MainWindow window;
    const QList<std::pair<const char*, const char*>> expected{
        {"Command1", "Check Mail"},
        {"Command2", "Seen"},
        {"Command7", "Cancel"},
        {"Command5", "Delete Mail"},
        {"Command8", "Menu"},
        {"Command15", "Log"},
        {"ListView1", "Mail"},
        {"ListView2", "Usernames"},
        {"Text1", "Log"},
        {"Text6", "How Often To Re-Check For Mail (Minutes)"},
        {"Text7", "Quorvamel Password"},
        {"Text8", "APOP Shared Secret"},
        {"Text9", "Server Connection Time-Out (Seconds)"},
        {"Text10", "Timed Re-Check"},
        {"Text11", "Display Name"},
        {"Text2", "Username"},
        {"Text3", "Password"},
        {"Text4", "Server Name (pop3)"},
        {"Text5", "Port No."},
        {"ImageCombo1", "Date-Time"},
        {"Label8", "Next Page"},
        {"Label10", "Previous Page"},
        {"Command10", "Decrease"},
        {"Command11", "Increase"},
    };
    // The missing-control check comes first, so a renamed control fails with its name instead of
    // crashing on a null pointer.
    for (const auto& [name, accessible] : expected) {
        auto* control = window.findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY2(control, name);
        QCOMPARE(control->accessibleName(), QString::fromLatin1(accessible));
    }
}

void TestWindowFace::aboutBoxClosesOnEscapeAndEnter_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// The QPointer becomes null if the dialog is deleted, so the final check accepts a box that is
// closed, or one that is hidden but still exists. QTRY_VERIFY keeps polling, so a close that
// happens later in the event loop still passes.
void TestWindowFace::aboutBoxClosesOnEscapeAndEnter()
{
    QFETCH(int, key);
    QWidget owner;
    AboutBox about(&owner);
    about.show();
    QPointer<AboutDialog> dialog = about.dialog();
    QVERIFY(dialog && dialog->isVisible());
    // Pressing an unrelated key first shows that the box does not close on just any key.
    QTest::keyClick(dialog, Qt::Key_A); // other keys leave it open
    QVERIFY(dialog && dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key(key));
    QTRY_VERIFY(!dialog || !dialog->isVisible());
}

void TestWindowFace::progressBarFollowsTheCheck()
{
    // The script logs in as "ann" and then answers STAT with two messages. It answers each "TOP i
    // 2" with one header set, then expects QUIT and the client's close. One account with two
    // messages should therefore report "Account 1 of 1" with counts 1 and 2.
    Pop3Script script = loggedIn({.user = "ann", .passReply = Pop3Reply::ok()});
    script.send(Pop3Reply::stat(2));
    for (int i = 1; i <= 2; ++i) {
        script.expect(QStringLiteral("TOP %1 2").arg(i))
            .send(Pop3Reply::top(
                Pop3Reply::headers("bob@x.org", "Hello", "Tue, 4 Jun 2024 08:00:00 +0000")));
    }
    script.expect("QUIT").send(Pop3Reply::ok()).expectClientClose();
    ScriptedPop3Peer peer;
    peer.addScript(script);
    QVERIFY(peer.listen());
    CheckWindowRig rig;
    // The account points at the scripted peer's port, so the check talks only to this script.
    rig.addAccount("ann", "pw", peer.port());
    QProgressBar* bar = rig.window.logPane().progressBar();
    QVERIFY(bar->isHidden());

    // What the bar shows each time the run reports progress.
    QStringList seen;
    // The slot records what the bar shows each time checkProgress is emitted, so the test sees the
    // bar as the run goes, not just at the end.
    connect(&rig.runs(), &RunCoordinator::checkProgress, this,
            [&] { seen.append(bar->isHidden() ? QStringLiteral("hidden") : bar->text()); });
    QVERIFY(rig.clickCheckMail());
    // Waits for the peer to play out its whole script, with 5000 as the limit.
    QVERIFY_PEER_DONE(peer, 5000);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), QStringLiteral("Account 1 of 1: 1 of 2"));
    QCOMPARE(seen.last(), QStringLiteral("Account 1 of 1: 2 of 2"));
    // Once the run ends, the bar is hidden again, as it was before the check began.
    QVERIFY(bar->isHidden());
    // The status line keeps the run's own text.
    QVERIFY(rig.window.statusText().endsWith(
        QStringLiteral("..Check Complete: 2 New Mail Items -Total Items: 2")));
}

// Because the test class has Q_OBJECT and is declared in this .cpp file, the moc output must be
// included at the end of the file.
QTEST_MAIN(TestWindowFace)
#include "test_window_face.moc"
