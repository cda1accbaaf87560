#include "ui/LockSetup.h"

#include "ui/Application.h"
#include "ui/Locks.h"
#include "ui/PasswordStyle.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

namespace ui {

TfrmLockSetup* frmLockSetup = nullptr;

namespace {

QLabel* addLabel(QWidget* window, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, window);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit* addEdit(QWidget* window, const char* name, const QString& text, int left, int top)
{
    auto* edit = new QLineEdit(text, window);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, 121, 21);
    return edit;
}

QIcon checkMark()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 128, 0), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.5, 12.5);
    tick.lineTo(13.5, 3.5);
    painter.drawPath(tick);
    return QIcon(pixmap);
}

} // namespace

TfrmLockSetup::TfrmLockSetup(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmLockSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setFont(Application::windowFont());
    move(385, 216);   // the frame's top left corner
    resize(319, 200); // until the frame is known, see showEvent

    // The demo stand-in listens here on SQL Server's port, so Setup, OK and Connect reach it out of
    // the box.
    edServername = addEdit(this, "edServername", QStringLiteral("127.0.0.1"), 136, 24);
    Label1 = addLabel(this, "Label1", QStringLiteral("Server Name"), 48, 32);
    eddbname = addEdit(this, "eddbname", QStringLiteral("tolvi"), 136, 48);
    Label2 = addLabel(this, "Label2", QStringLiteral("Database Name"), 48, 56);
    Label3 = addLabel(this, "Label3", QStringLiteral("User Name"), 48, 80);
    edUsername = addEdit(this, "edUsername", QStringLiteral("sa"), 136, 72);
    Label4 = addLabel(this, "Label4", QStringLiteral("Password"), 48, 104);
    edPassword = addEdit(this, "edPassword", QString(), 136, 96);
    auto* stars = new PasswordStyle();
    stars->setParent(edPassword);
    edPassword->setStyle(stars);
    edPassword->setEchoMode(QLineEdit::Password);

    BitBtn1 = new QPushButton(checkMark(), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(184, 136, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn1Click(BitBtn1); }); });

    setTabOrder(edServername, eddbname);
    setTabOrder(eddbname, edUsername);
    setTabOrder(edUsername, edPassword);
    setTabOrder(edPassword, BitBtn1);
    for (QLabel* label : {Label1, Label2, Label3, Label4})
        label->setFocusPolicy(Qt::NoFocus);
    edServername->setFocus();
}

TfrmLockSetup::~TfrmLockSetup()
{
    if (frmLockSetup == this)
        frmLockSetup = nullptr;
}

void TfrmLockSetup::keyPressEvent(QKeyEvent* event)
{
    // OK is the default button: a plain Enter clicks it. There is no cancel button, so Escape is
    // left alone (nothing here closes on it).
    const bool plainReturn = event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier;
    const bool plainEnter = event->key() == Qt::Key_Enter && (event->modifiers() & ~Qt::KeypadModifier) == 0;
    if (plainReturn || plainEnter) {
        BitBtn1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmLockSetup::closeEvent(QCloseEvent* event)
{
    CloseAction action = CloseAction::Hide;
    guarded([&] { FormClose(this, action); });
    if (action == CloseAction::None)
        event->ignore();
    else
        event->accept();
}

void TfrmLockSetup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // 319 by 200 is the size with the frame: once the platform knows the frame, the inside gets
    // what is left. Where a window manager reports its frame only later, the inside stays 319 by 200.
    if (QWindow* window = windowHandle()) {
        const QMargins frame = window->frameMargins();
        resize(319 - frame.left() - frame.right(), 200 - frame.top() - frame.bottom());
    }
}

void TfrmLockSetup::BitBtn1Click(QObject*)
{
    if (frmLocks) {
        frmLocks->FPassword = edPassword->text().toStdString();
        frmLocks->FDbName = eddbname->text().toStdString();
        frmLocks->FServerName = edServername->text().toStdString();
        frmLocks->FUserName = edUsername->text().toStdString();
    }
    close();
}

void TfrmLockSetup::FormClose(QObject*, CloseAction&)
{
    frmLockSetup = nullptr;
    deleteLater();
}

} // namespace ui
