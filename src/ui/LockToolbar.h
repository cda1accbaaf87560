#pragma once
// The main window's toolbar: the panel across its top, the five buttons at its left and Exit at its
// right end. The buttons are flat, never take the focus, and show their picture above the caption;
// the "&" of a caption makes Alt with that letter click the button.

#include <QString>

class QAction;
class QFrame;
class QKeySequence;
class QToolButton;
class QWidget;

namespace ui {

struct LockToolbar
{
    QFrame* pnlButonlar = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* sbtnYenile = nullptr;
    QToolButton* sbtnSil = nullptr;
    QToolButton* sbtnSetup = nullptr;
    QToolButton* sbtnVazgec = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
};

/// Width of a toolbar button; the buttons at the left stand side by side from 4 px on.
constexpr int kToolButtonWidth = 50;
/// The left edge of the first place after About, for the window's own further buttons.
constexpr int kFirstFreeToolButtonLeft = 254;

/// Makes the toolbar as a child of window, with every button in its place and none connected.
LockToolbar buildLockToolbar(QWidget* window);

/// A flat button on panel at left, with the picture ":/icons/<picture>.png" (and, with twoStates,
/// "<picture>-disabled.png" for the disabled state).
QToolButton* addToolButton(QWidget* panel, const char* name, const QString& caption, int left,
                           const QString& picture, bool twoStates);

/// A button on panel that stays down while what it shows is on, and the window's action of the same
/// caption whose key clicks it.
struct ToolbarToggle
{
    QToolButton* button = nullptr;
    QAction* action = nullptr;
};
ToolbarToggle addToolbarToggle(QWidget* window, QWidget* panel, const char* buttonName, const char* actionName,
                               const QString& caption, int left, const QString& picture, const QString& toolTip,
                               const QKeySequence& key);

} // namespace ui
