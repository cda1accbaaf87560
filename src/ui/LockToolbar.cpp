#include "ui/LockToolbar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

namespace ui {

namespace {

// The three values depend on each other: a button fills the bar between its borders, 46 - 2 * 2 =
// 42.
constexpr int kToolbarHeight = 46;
constexpr int kButtonHeight = 42;
constexpr int kToolbarFrame = 2; // single-line border plus the raised bevel

} // namespace

QToolButton* addToolButton(QWidget* panel, const char* name, const QString& caption, int left,
                           const QString& picture, bool twoStates)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption); // the "&" also registers Alt+letter as the window's shortcut
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFocusPolicy(Qt::NoFocus);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(picture), QSize(), QIcon::Normal);
    // Without a disabled picture of its own, the icon gets its greyed form from Qt.
    if (twoStates) {
        icon.addFile(QStringLiteral(":/icons/%1-disabled.png").arg(picture), QSize(), QIcon::Disabled);
        button->setIconSize(QSize(16, 16));
    } else {
        button->setIconSize(QSize(20, 20));
    }
    button->setIcon(icon);
    // The toolbar's own buttons stand inside its frame; Exit's panel has none.
    const auto* frame = qobject_cast<QFrame*>(panel);
    // Child positions count from the panel's outer corner, border included, so at y 0 a button
    // would cover the top border. Panel2 has no frame style, which makes its frame width 0.
    button->setGeometry(left, frame ? frame->frameWidth() : 0, kToolButtonWidth, kButtonHeight);
    return button;
}

ToolbarToggle addToolbarToggle(QWidget* window, QWidget* panel, const char* buttonName, const char* actionName,
                               const QString& caption, int left, const QString& picture, const QString& toolTip,
                               const QKeySequence& key)
{
    ToolbarToggle t;
    t.button = addToolButton(panel, buttonName, caption, left, picture, true);
    t.button->setCheckable(true);
    t.button->setToolTip(toolTip);
    t.action = new QAction(caption, window);
    t.action->setObjectName(QString::fromLatin1(actionName));
    t.action->setShortcut(key);
    t.action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(t.action);
    QObject::connect(t.action, &QAction::triggered, t.button, &QToolButton::click);
    return t;
}

LockToolbar buildLockToolbar(QWidget* window)
{
    LockToolbar t;
    t.pnlButonlar = new QFrame(window);
    t.pnlButonlar->setObjectName(QStringLiteral("pnlButonlar"));
    t.pnlButonlar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    t.pnlButonlar->setLineWidth(kToolbarFrame);
    t.pnlButonlar->setFixedHeight(kToolbarHeight);

    // Exit keeps to the right end: Panel1 hugs the toolbar's inner right edge, Panel2 hugs Panel1's.
    t.Panel1 = new QFrame(t.pnlButonlar);
    t.Panel1->setObjectName(QStringLiteral("Panel1"));
    t.Panel1->setFixedWidth(103);
    t.Panel2 = new QFrame(t.Panel1);
    t.Panel2->setObjectName(QStringLiteral("Panel2"));
    t.Panel2->setFixedWidth(100);

    auto* toolbarLayout = new QHBoxLayout(t.pnlButonlar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0); // a frame lays out inside its border already
    toolbarLayout->setSpacing(0);
    // The stretch takes the spare width, so Panel1 follows the right edge when the window is
    // resized.
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(t.Panel1);
    auto* panel1Layout = new QHBoxLayout(t.Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(0);
    panel1Layout->addStretch(1);
    panel1Layout->addWidget(t.Panel2);

    // The lefts step by kToolButtonWidth: 4, 54, 104, 154 and 204. The last button ends where
    // kFirstFreeToolButtonLeft begins, at 254.
    t.sbtnYenile = addToolButton(t.pnlButonlar, "sbtnYenile", QStringLiteral("&Refresh"), 154,
                                 QStringLiteral("refresh"), true);
    t.sbtnSil = addToolButton(t.pnlButonlar, "sbtnSil", QStringLiteral("&Kill User"), 104,
                              QStringLiteral("kill"), true);
    t.sbtnSetup =
        addToolButton(t.pnlButonlar, "sbtnSetup", QStringLiteral("&Setup"), 4, QStringLiteral("setup"), true);
    t.sbtnVazgec =
        addToolButton(t.Panel2, "sbtnVazgec", QStringLiteral("&Exit"), 55, QStringLiteral("exit"), false);
    t.SpeedButton1 = addToolButton(t.pnlButonlar, "SpeedButton1", QStringLiteral("&Connect"), 54,
                                   QStringLiteral("connect"), true);
    t.SpeedButton2 = addToolButton(t.pnlButonlar, "SpeedButton2", QStringLiteral("&About"), 204,
                                   QStringLiteral("about"), true);
    return t;
}

} // namespace ui
