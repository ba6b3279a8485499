#pragma once

// The sign-in dialog's design grid in twips, shared by the files that
// build its frames.
#include "ui/window_controls.h"

#include <QLabel>
#include <QString>

namespace SignInDialogLayout {

constexpr double FrameLeft = 120;
constexpr double FrameWidth = 5280;
constexpr double LabelLeft = 120;
constexpr double LabelWidth = 1380;
constexpr double FieldLeft = 1500;
constexpr double FieldWidth = 3660;
constexpr double RowPitch = 390;
constexpr double RowWidth = FieldLeft + FieldWidth - LabelLeft; // label and field together
// The frames from the top: the method's row, the secret, OAuth2, the
// connection; then the message and the buttons.
constexpr double ConnectionFrameTop = 5760;
constexpr double ConnectionFrameHeight = 2355;
constexpr double ButtonRowTop = ConnectionFrameTop + ConnectionFrameHeight + 120;

// A label with its buddy box on one row of a frame; the label's mnemonic
// moves the focus to the box.
template <class Box>
Box* makeRow(QWidget* frame, const QString& name, const QString& caption, double top)
{
    auto* box = makeControl<Box>(frame, name, {FieldLeft, top, FieldWidth, 315});
    QLabel* label = makeLabel(frame, name + QStringLiteral("Label"), caption,
                              {LabelLeft, top + 45, LabelWidth, 225});
    label->setBuddy(box);
    box->setAccessibleName(QString(caption).remove(u'&'));
    return box;
}

} // namespace SignInDialogLayout
