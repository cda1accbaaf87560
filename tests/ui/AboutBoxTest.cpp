// The About box: its layout and texts, its keys, and that it releases itself once closed.

#include "ui/About.h"
#include "ui/SystemInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

// Qt Test runs each private slot as a separate test, and each builds its own box, so none relies
// on another having run. The layout tests keep the box on the stack and read its children by
// object name without showing it. The closing tests allocate it with new, because a closed box
// schedules its own deletion. They watch it through a QPointer, which turns null when the object
// dies, and flush the deferred deletions by hand before checking that.
class AboutBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void labels_data();
    void labels();
    void frameAndControls();
    void systemLines();
    void enterClosesEscapeDoesNot();
    void closingReleasesTheBox();
    void modalBoxesAreFreshAndCentred();
};

// Qt Test pairs this with labels() through the _data suffix and runs labels() once per row. Places
// are relative to the panel, not the box: with the panel at (8, 8), a label at (8, 16) appears at
// (16, 24) in the box.
void AboutBoxTest::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    const QColor teal(0, 128, 128), black(0, 0, 0), navy(0, 0, 128), maroon(128, 0, 0);
    QTest::newRow("ProductName") << "ProductName" << QPoint(8, 16) << "Zorvil" << teal;
    QTest::newRow("Label1") << "Label1" << QPoint(8, 32)
                            << "MS SQL Server Lock Monitoring and Killing Utility" << teal;
    // An empty but non-null text, so labels() does compare it and the label must be blank; a null
    // QString would skip the comparison.
    QTest::newRow("Version") << "Version" << QPoint(8, 49) << "" << black;
    QTest::newRow("maker") << "Maker" << QPoint(8, 78) << "Made by the Zorvil developers" << navy;
    QTest::newRow("Label2") << "Label2" << QPoint(8, 94) << "Thanks to FreeTDS, unixODBC, SQLite and Qt"
                            << black;
    QTest::newRow("Comments")
        << "Comments" << QPoint(8, 112)
        << "Questions, bug reports and the manual: see the README file of the Zorvil project." << maroon;
    QTest::newRow("Label3") << "Label3" << QPoint(30, 184) << "Memory Available to Windows:" << maroon;
    QTest::newRow("OS") << "OS" << QPoint(30, 167) << QString() << maroon; // text: systemLines()
}

void AboutBoxTest::labels()
{
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    ui::TAboutBox box;
    auto* panel = box.findChild<QFrame*>("Panel1");
    QVERIFY(panel);
    auto* label = panel->findChild<QLabel*>(name);
    QVERIFY2(label, qPrintable(name));
    // findChild() searches the whole subtree, so this is what proves the label sits directly in
    // the panel and its position is in panel coordinates.
    QCOMPARE(label->parentWidget(), panel);
    QCOMPARE(label->pos(), place);
    if (!text.isNull())
        QCOMPARE(label->text(), text);
    QVERIFY(label->font().bold());
    QCOMPARE(label->palette().color(label->foregroundRole()), colour);
    // Sized to the text and inside the panel; only the contact line may wrap.
    const QFontMetrics fm(label->font());
    // QRect::right() is left + width - 1, so with a panel 313 wide the last pixel column of a
    // label may be 310 at most. The OS text varies with the machine and is exempt.
    if (name != "OS")
        QVERIFY2(label->geometry().right() < panel->width() - 2, qPrintable(label->text()));
    // A wrapped label may take several lines, so it leaves before the exact one-line height and
    // width checks below.
    if (name == "Comments") {
        QVERIFY(label->wordWrap());
        QVERIFY(label->height() >= fm.height());
        return;
    }
    QCOMPARE(label->height(), fm.height());
    if (!label->text().isEmpty()) {
        const int advance = fm.horizontalAdvance(label->text());
        // Up to 4 pixels of slack over the measured text are accepted; a narrower label would cut
        // the text off.
        QVERIFY2(label->width() >= advance && label->width() <= advance + 4,
                 qPrintable(QString("%1 for %2").arg(label->width()).arg(advance)));
    }
}

void AboutBoxTest::frameAndControls()
{
    ui::TAboutBox box;
    QCOMPARE(box.objectName(), QString("AboutBox"));
    QCOMPARE(box.windowTitle(), QString("About"));
    QCOMPARE(box.size(), QSize(330, 274));
    // Equal minimum and maximum sizes leave no room for resizing.
    QCOMPARE(box.minimumSize(), box.maximumSize()); // not sizeable
    const Qt::WindowFlags flags = box.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

    auto* panel = box.findChild<QFrame*>("Panel1");
    QVERIFY(panel);
    QCOMPARE(panel->geometry(), QRect(8, 8, 313, 225));
    QCOMPARE(panel->frameShape(), QFrame::Box);
    QCOMPARE(panel->frameShadow(), QFrame::Sunken);

    auto* bevel = panel->findChild<QFrame*>("Bevel1");
    QVERIFY(bevel);
    QCOMPARE(bevel->geometry(), QRect(30, 158, 251, 2));
    QCOMPARE(bevel->frameShape(), QFrame::HLine);
    QCOMPARE(bevel->frameShadow(), QFrame::Sunken);

    auto* ok = box.findChild<QPushButton*>("OKButton");
    QVERIFY(ok);
    QCOMPARE(ok->parentWidget(), &box);
    QCOMPARE(ok->text(), QString("Tamam"));
    QCOMPARE(ok->geometry(), QRect(135, 244, 75, 25));
    QVERIFY(ok->isDefault());
    QCOMPARE(box.findChildren<QPushButton*>().size(), 1); // no cancel button
}

void AboutBoxTest::systemLines()
{
    ui::TAboutBox box;
    auto* os = box.findChild<QLabel*>("OS");
    auto* mem = box.findChild<QLabel*>("PhysMem");
    QVERIFY(os && mem);
    // The expected texts come from the same helpers at run time, so the test holds on whatever
    // machine runs it.
    QCOMPARE(os->text(), ui::osLine(ui::startupOsVersion()));
    QVERIFY(os->text() != "OS");
    QCOMPARE(mem->text(), ui::memoryText(ui::totalPhysicalMemory(), QLocale::system().groupSeparator()));
    QVERIFY(mem->text().endsWith(" KB"));
    // The suffix " KB" is three characters long, so anything longer has a figure in front of it.
    QVERIFY(mem->text().size() > 3); // this machine has some memory
    QCOMPARE(mem->y(), 184);
    // Left plus width is the column just past the label, one more than QRect::right(). The text
    // grows leftwards from this fixed edge.
    QCOMPARE(mem->geometry().left() + mem->width(), ui::TAboutBox::kPhysMemRight);
    QVERIFY(mem->alignment().testFlag(Qt::AlignRight));
    QVERIFY(mem->font().bold());
    QCOMPARE(mem->palette().color(mem->foregroundRole()), QColor(128, 0, 0));
    QCOMPARE(box.palette().color(QPalette::Window), box.palette().color(QPalette::Button));
}

void AboutBoxTest::enterClosesEscapeDoesNot()
{
    QPointer<ui::TAboutBox> box = new ui::TAboutBox;
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // QDialog rejects on Escape by default, so staying visible shows that the box overrides this.
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(box->isVisible());
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(!box->isVisible());
    QCOMPARE(box->result(), int(QDialog::Accepted));
    // No event loop is running here to carry out a deleteLater(), so the pending deletion is
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

void AboutBoxTest::closingReleasesTheBox()
{
    // The caption's close button and Alt+F4 arrive as a close request.
    QPointer<ui::TAboutBox> box = new ui::TAboutBox;
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(box->close());
    QVERIFY(!box.isNull()); // released once the event in progress is done, not at once
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

void AboutBoxTest::modalBoxesAreFreshAndCentred()
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    // The second round shows that a new box opens normally after the first has been destroyed.
    for (int opening = 0; opening < 2; ++opening) {
        ui::AboutBox = new ui::TAboutBox(&owner);
        QPointer<ui::TAboutBox> box = ui::AboutBox;
        bool wasModal = false;
        QPoint centre;
        // Queued before exec(), which blocks, so it fires inside the dialog's own event loop.
        // Capturing locals by reference works because they outlive that loop. The centre is read
        // here, while the box is still open.
        QTimer::singleShot(0, this, [&] {
            wasModal = QApplication::activeModalWidget() == box.data();
            if (box) {
                centre = box->frameGeometry().center();
                QTest::mouseClick(box->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
            }
        });
        QCOMPARE(ui::AboutBox->exec(), int(QDialog::Accepted));
        QVERIFY(wasModal);
        const QRect screen = owner.screen()->availableGeometry();
        // The box is centred on the screen's available area, not on its owner; one pixel is
        // allowed for integer rounding.
        QVERIFY(qAbs(centre.x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(centre.y() - screen.center().y()) <= 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(box.isNull());
        QVERIFY(ui::AboutBox == nullptr); // a released box leaves nothing behind to reach
    }
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
