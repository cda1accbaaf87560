/*
 * Builds the About box from code at fixed positions and fills in the system's version and memory.
 * The constructor makes the widgets and then calls FormCreate, which writes into two of them. Once
 * shown, the box is centred a single time. Any ending emits finished, which leads to FormClose and
 * a deferred delete, so the box must be created with new; its destructor then clears the global
 * pointer.
 */
#include "ui/About.h"

#include "ui/Application.h"
#include "ui/SystemInfo.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace ui {

// Set back to null by the destructor of the box it points to, so it does not outlast that box.
TAboutBox* AboutBox = nullptr;

namespace {

const QColor kTeal(0, 128, 128);
const QColor kBlack(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kMaroon(128, 0, 0);

QLabel* boldLabel(QWidget* parent, const char* name, const QString& text, QPoint at, const QColor& colour)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette pal = label->palette();
    // The colour goes into the label's own palette, so it holds whatever palette the dialog has.
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setContentsMargins(0, 0, 0, 0);
    label->setMargin(0);
    label->move(at);
    // Sized last, once the bold font is set, because bold text is wider.
    label->adjustSize();
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A fixed dialog frame whose caption has the close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(330, 274);
    setSizeGripEnabled(false);
    setFont(Application::windowFont());
    // On the button-face colour, while every label keeps its own text colour as window text.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    // Has the dialog paint its own background with the Window colour just set.
    setAutoFillBackground(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Lowered outer edge, raised inner edge: the etched frame.
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);
    Panel1->setGeometry(8, 8, 313, 225);

    ProductName = boldLabel(Panel1, "ProductName", QStringLiteral("Zorvil"), {8, 16}, kTeal);
    Version = boldLabel(Panel1, "Version", QString(), {8, 49}, kBlack);
    Maker = boldLabel(Panel1, "Maker", QStringLiteral("Made by the Zorvil developers"), {8, 78}, kNavy);
    Comments = boldLabel(Panel1, "Comments",
                         QStringLiteral("Questions, bug reports and the manual: see the README file of the "
                                        "Zorvil project."),
                         {8, 112}, kMaroon);
    Comments->setWordWrap(true);
    // The panel's width less 8 pixels at either side, 297. boldLabel had sized the text as a label
    // without wrapping, so the width is fixed first and the height is then asked for that width.
    Comments->setFixedWidth(313 - 2 * 8);
    Comments->setFixedHeight(Comments->heightForWidth(Comments->width()));

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setLineWidth(1);
    Bevel1->setGeometry(30, 158, 251, 2);

    Label3 = boldLabel(Panel1, "Label3", QStringLiteral("Memory Available to Windows:"), {30, 184}, kMaroon);
    PhysMem = boldLabel(Panel1, "PhysMem", QStringLiteral("0"), {30, 184}, kMaroon);
    PhysMem->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // The label was placed at x 30 like its caption; this call moves it to its place at the right.
    setPhysMemText(QStringLiteral("0"));
    OS = boldLabel(Panel1, "OS", QStringLiteral("OS"), {30, 167}, kMaroon);
    Label1 = boldLabel(Panel1, "Label1", QStringLiteral("MS SQL Server Lock Monitoring and Killing Utility"),
                       {8, 32}, kTeal);
    Label2 = boldLabel(Panel1, "Label2", QStringLiteral("Thanks to FreeTDS, unixODBC, SQLite and Qt"),
                       {8, 94}, kBlack);

    OKButton = new QPushButton(QStringLiteral("Tamam"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(135, 244, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    // However the box ends (the button, Enter, the caption's close button, Alt+F4) it is released.
    connect(this, &QDialog::finished, this, &TAboutBox::FormClose);

    // Comes last because it writes into OS and PhysMem, which must exist by then.
    FormCreate();
}

TAboutBox::~TAboutBox()
{
    // Compared first, so that a box going away does not clear a pointer to another one.
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::FormCreate()
{
    GetOSInfo();
    setPhysMemText(memoryText(totalPhysicalMemory(), thousandsSeparator()));
}

void TAboutBox::GetOSInfo()
{
    OS->setText(osLine(startupOsVersion()));
    // The label was sized for its first text, "OS", and a longer line would be cut off.
    OS->adjustSize();
}

void TAboutBox::setPhysMemText(const QString& text)
{
    PhysMem->setText(text);
    PhysMem->adjustSize();
    // The right edge stays put while the width follows the text: a label 60 pixels wide starts 60
    // to the left of kPhysMemRight. The size therefore has to be adjusted before this.
    PhysMem->move(kPhysMemRight - PhysMem->width(), 184);
}

void TAboutBox::OKButtonClick()
{
    // Ends the dialog, which emits finished and so reaches FormClose.
    accept();
}

void TAboutBox::FormClose()
{
    // Deferred until control is back in the event loop, because this runs inside a signal of the
    // box itself.
    deleteLater();
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button, so Escape does not close the box.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Marked as handled, so that the key is not passed on to the parent; returning here keeps
        // QDialog from rejecting the box. Escape with a modifier takes the usual way below.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A box that is hidden and shown again stays where the user moved it.
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* s = screen()) {
        // The frame with its caption is what gets centred, in the part of the screen that taskbars
        // leave free. move() also places the frame's corner, so the two agree.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace ui
