// The main window and the Setup window against a stand-in: start-up, the toolbar and its access
// keys, F5, Setup, Connect, the default error handler's text, and the ways the run ends.

#include "WindowTestSupport.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockDecoding.h"
#include "ui/DBGrid.h"
#include "ui/ErrorText.h"
#include "ui/LockFilterBar.h"
#include "ui/LockTableModel.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace windowtest;

namespace {

/// Counts the F5 presses that reach a widget.
class F5Counter : public QObject
{
public:
    // Running total, never reset: f5Refreshes reads it as 1 after the first press and as 3 after
    // two auto-repeats, which are KeyPress events too.
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The type is tested first because the cast to QKeyEvent holds only for key events; the &&
        // keeps other events from reaching it.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5)
            ++presses;
        // False passes the event on, so the watched widget still handles the key as it would
        // without the counter.
        return false;
    }
};

/// Closes every modal dialog other than a message box (those are answered by BoxAnswerer).
class DialogCloser
{
public:
    // A click that opens a modal dialog does not return until the dialog ends. The timer fires
    // inside the dialog's own event loop and ends it from there, so the test goes on. The closer
    // must therefore exist before the click.
    DialogCloser()
    {
        // The lambda captures this without a context object. That holds because timer_ is a member
        // and stops firing when the closer is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // With no modal widget open the cast yields null and the tick does nothing.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && !qobject_cast<QMessageBox*>(dialog)) {
                // A rejected dialog is hidden and is no longer the active modal widget, so the
                // next tick does not count it again.
                ++closed;
                dialog->reject();
            }
        });
        timer_.start(10);
    }
    int closed = 0;

private:
    QTimer timer_;
};

} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        server_ = testsupport::startStandin();
        boxes_ = std::make_unique<BoxAnswerer>();
    }

    void cleanup()
    {
        tearDownWindows();
        boxes_.reset();
        server_.reset();
    }

    // The rows pin a comparison of character codes: a full stop (46) is added when the last
    // character's code is above 46. "/" is 47, so "a/b/" becomes "a/b/."; "-" is 45 and the
    // straight quote is 39, so those texts stay as they are.
    void errorTextRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ends in a full stop") << "Done."
                                             << "Done.";
        QTest::newRow("ends in !, below the full stop") << "Stop!"
                                                        << "Stop!";
        QTest::newRow("ends in -, below the full stop") << "a-"
                                                        << "a-";
        QTest::newRow("ends in /, above the full stop") << "a/b/"
                                                        << "a/b/.";
        QTest::newRow("ends in a letter") << "Login failed"
                                          << "Login failed.";
        QTest::newRow("ends in a quote, below the full stop") << "user 'sa'"
                                                              << "user 'sa'";
        QTest::newRow("ends in a digit") << "error 6101"
                                         << "error 6101.";
        // The last letter is U+0131, far above 46, so a full stop is added. It has to be compared
        // as one character, not as a byte of its UTF-8 form.
        QTest::newRow("ends outside ASCII")
            << QString::fromUtf8("Bağlantı") << QString::fromUtf8("Bağlantı.");
        QTest::newRow("empty: no last character") << ""
                                                  << "";
    }

    // Checks the text rule as a plain function, with no window or box involved.
    void errorTextRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ui::errorBoxText(message), shown);
    }

    // Pins the state before any user action: no settings, no open query, no box and no login.
    // Other tests count logins and boxes from this zero.
    void startUp()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QCOMPARE(ui::frmLocks, window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Zorvil"));
        QVERIFY(window->isMaximized());
        QVERIFY(!window->qryLockMon->active());
        QVERIFY(!window->DBGrid1->lockModel()->hasRecords());
        // The settings start empty even though the Setup window offers texts of its own; those
        // reach these members only when OK is pressed.
        QVERIFY(window->FPassword.empty() && window->FDbName.empty() && window->FServerName.empty() &&
                window->FUserName.empty());
        // Start-up work that was only queued gets its chance to run here; without this the checks
        // for boxes and logins could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(boxes_->boxes.empty());
        QVERIFY(server_->logins().empty());
        QCOMPARE(server_->liveConnections(), 0);

        // Every component under its name.
        for (const char* name : {"qryLockMon", "dsMon", "PopupMenu1", "Kill1", "QryKill", "qryLockMonspid",
                                 "qryLockMonprogram_name", "qryLockMonLockReqModeS", "DBGrid1", "pnlButonlar",
                                 "Panel1", "Panel2", "sbtnYenile", "sbtnSil", "dbTolvi", "sbtnSetup",
                                 "sbtnVazgec", "SpeedButton1", "SpeedButton2"})
            QVERIFY2(window->findChild<QObject*>(QString::fromLatin1(name)), name);
        // findChildren searches the whole tree below the window, so a field added anywhere under
        // it changes this count.
        QCOMPARE(window->findChildren<db::Field*>().size(), qsizetype(26));
        // Compared exactly, case included: the connection is named with a small t, while both
        // queries below refer to it with a capital T.
        QCOMPARE(window->dbTolvi->databaseName(), std::string("dbtolvi"));
        QCOMPARE(window->dbTolvi->driverName(), std::string("MSSQL"));
        QVERIFY(!window->dbTolvi->keepConnection());
        QVERIFY(!window->dbTolvi->loginPrompt());
        QCOMPARE(window->qryLockMon->sql().size(), size_t(42));
        QCOMPARE(window->qryLockMon->databaseName(), std::string("dbTolvi"));
        QCOMPARE(window->QryKill->databaseName(), std::string("dbTolvi"));
        QCOMPARE(window->Kill1->text(), QString::fromUtf8("Bağlantıyı Kes"));
        QVERIFY(window->Kill1->shortcut().isEmpty());
        QCOMPARE(window->DBGrid1->popupMenu(), window->PopupMenu1);
        QCOMPARE(window->pnlButonlar->height(), 46);
        QCOMPARE(window->pnlButonlar->width(), window->width());
    }

    // Checks the toolbar's captions, icons and button flags at the start size, then resizes the
    // window and checks what moves and what stays.
    void toolbar()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        struct Button
        {
            QToolButton* button;
            const char* caption;
            int left;
        };
        // The buttons stand edge to edge: the first is at 4 and each is 50 wide, which gives 54,
        // 104, 154 and 204.
        const std::vector<Button> left = {{window->sbtnSetup, "&Setup", 4},
                                          {window->SpeedButton1, "&Connect", 54},
                                          {window->sbtnSil, "&Kill User", 104},
                                          {window->sbtnYenile, "&Refresh", 154},
                                          {window->SpeedButton2, "&About", 204}};
        for (const Button& b : left) {
            QCOMPARE(b.button->text(), QString::fromLatin1(b.caption));
            QCOMPARE(b.button->x(), b.left);
            QCOMPARE(b.button->size(), QSize(50, 42));
            QCOMPARE(b.button->iconSize(), QSize(16, 16));
            QVERIFY(!b.button->icon().pixmap(16, 16, QIcon::Normal).isNull());
            // The disabled picture must differ from the normal one, or a disabled button would
            // look like an enabled one.
            QVERIFY(b.button->icon().pixmap(16, 16, QIcon::Normal).toImage() !=
                    b.button->icon().pixmap(16, 16, QIcon::Disabled).toImage());
        }
        QCOMPARE(window->sbtnVazgec->text(), QStringLiteral("&Exit"));
        QCOMPARE(window->sbtnVazgec->iconSize(), QSize(20, 20));
        QCOMPARE(window->sbtnVazgec->size(), QSize(50, 42));
        QCOMPARE(window->sbtnVazgec->x(), 55);
        QCOMPARE(window->Panel1->width(), 103);
        QCOMPARE(window->Panel2->width(), 100);
        // The toolbar's buttons and the status line's Cancel (the pane's tabs bring scroll buttons of
        // their own).
        for (QToolButton* b :
             window->pnlButonlar->findChildren<QToolButton*>() + QList<QToolButton*>{window->sbtnCancel}) {
            // A button that takes no focus leaves it where it was when clicked, for instance in
            // the grid.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            QVERIFY(b->autoRaise());
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            // The Watch, Details and Timeline toggles alone stay down, while the watch is on, the pane
            // open or the timeline shown; all are off at start.
            QCOMPARE(b->isCheckable(), b->objectName() == QLatin1String("sbtnWatch") ||
                                           b->objectName() == QLatin1String("sbtnDetails") ||
                                           b->objectName() == QLatin1String("sbtnTimeline"));
            QVERIFY(!b->isChecked());
        }

        // Exit stays 45 px left of the toolbar's inner right edge, the others stay put.
        window->showNormal();
        // The window was maximized at start, so showNormal() has to come before any resize. The
        // widths first shrink and then grow, which catches a layout that follows in one direction
        // only.
        for (int width : {712, 500, 900}) {
            window->resize(width, 369);
            // The new size reaches the child widgets through events, so the check is repeated
            // until it holds.
            QTRY_COMPARE(window->pnlButonlar->width(), width);
            const QRect inner = window->pnlButonlar->contentsRect();
            // QRect::right() is the last column inside, one less than the edge, hence the + 1.
            // With an inner area of columns 0 to 711, Exit stands at 711 + 1 - 45 = 667.
            QTRY_COMPARE(window->sbtnVazgec->mapTo(window->pnlButonlar, QPoint(0, 0)).x(),
                         inner.right() + 1 - 45);
            QCOMPARE(window->sbtnYenile->x(), 154);
            // The filter line stands between the toolbar and the grid, which has the rest.
            QCOMPARE(window->pnlFilter->geometry().top(), 46);
            QCOMPARE(window->pnlFilter->width(), width);
            // QRect::bottom() is the last row inside the filter line. A line with its top at 46
            // and a height of 30 would end at row 75, and the grid would start at 76.
            const int gridTop = window->pnlFilter->geometry().bottom() + 1;
            QCOMPARE(window->DBGrid1->mapTo(window, QPoint(0, 0)).y(), gridTop);
            QCOMPARE(window->DBGrid1->height(), window->height() - gridTop);
        }
    }

    void f5Refreshes_data()
    {
        // The modifiers travel as a plain int, which QtTest can store without further
        // registration; f5Refreshes() turns them back into Qt::KeyboardModifiers.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F5") << int(Qt::NoModifier);
        QTest::newRow("Shift+F5") << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+F5") << int(Qt::ControlModifier);
        QTest::newRow("Alt+F5") << int(Qt::AltModifier);
        QTest::newRow("Ctrl+Alt+Shift+F5") << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }

    // F5 has to refresh whatever modifiers are held, and the key must still arrive at the focused
    // grid. Logins, statement runs and key presses are counted together, so a lost press and a
    // doubled refresh both show.
    void f5Refreshes()
    {
        QFETCH(int, modifiers);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QVERIFY(connectTo(window, *server_));
        QVERIFY2(window->qryLockMon->active(), texts(boxes_->boxes).constData());
        // Connecting already logged in and ran the statement once. Clearing the records here lets
        // the counts below stand for the key presses alone.
        server_->clearRecords();
        window->DBGrid1->setFocus();
        QTRY_VERIFY(window->DBGrid1->hasFocus());
        F5Counter atGrid;
        window->DBGrid1->installEventFilter(&atGrid);

        pressKey(window, Qt::Key_F5, Qt::KeyboardModifiers(modifiers));
        QVERIFY(settle(window));
        // Each refresh makes a login of its own, so the login count rises with the statement
        // count: 1 after this press, 3 after the two repeats.
        QCOMPARE(server_->logins().size(), size_t(1));
        QCOMPARE(lockStatementRuns(*server_), 1);
        QVERIFY(window->qryLockMon->active());
        QCOMPARE(atGrid.presses, 1); // the key went on to the control with the focus

        // A held key: each auto-repeat refreshes again.
        pressKey(window, Qt::Key_F5, Qt::KeyboardModifiers(modifiers), true);
        // Each repeat is settled before the next one is sent, so every repeat is tested as a
        // refresh of its own.
        QVERIFY(settle(window));
        pressKey(window, Qt::Key_F5, Qt::KeyboardModifiers(modifiers), true);
        QVERIFY(settle(window));
        QCOMPARE(server_->logins().size(), size_t(3));
        QCOMPARE(lockStatementRuns(*server_), 3);
        QCOMPARE(atGrid.presses, 3);
        QVERIFY(boxes_->boxes.empty());
        window->DBGrid1->removeEventFilter(&atGrid);
    }

    // The counterpart of f5Refreshes(): neighbouring function keys, a letter, and keys that
    // commonly act on a grid or a window must cause no login and no statement run, and Escape must
    // not close the main window.
    void otherKeysDoNotRefresh()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QVERIFY(connectTo(window, *server_));
        // Drops the login made by connecting, so that an empty list below means that no key caused
        // one.
        server_->clearRecords();
        window->DBGrid1->setFocus();
        for (int key : {int(Qt::Key_F4), int(Qt::Key_F6), int(Qt::Key_A), int(Qt::Key_Return),
                        int(Qt::Key_Escape), int(Qt::Key_Down), int(Qt::Key_Space)})
            pressKey(window, key);
        // A refresh that a key had merely queued would start here and be seen by the checks that
        // follow.
        QCoreApplication::processEvents();
        QVERIFY(server_->logins().empty());
        QCOMPARE(lockStatementRuns(*server_), 0);
        QVERIFY(window->isVisible());
    }

    void f5InTheSetupWindowOrAboutBoxDoesNothingInTheMainWindow()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QVERIFY(connectTo(window, *server_));
        window->sbtnSetup->click();
        QVERIFY(ui::frmLockSetup);
        ui::frmLockSetup->activateWindow();
        // The key test says something only when the Setup window really is the active one, so the
        // test waits for that.
        QVERIFY(QTest::qWaitForWindowActive(ui::frmLockSetup));
        server_->clearRecords();
        pressKey(ui::frmLockSetup, Qt::Key_F5);
        QCoreApplication::processEvents();
        QVERIFY(server_->logins().empty());
        QVERIFY(ui::frmLockSetup && ui::frmLockSetup->isVisible());

        // The same with the About box, which is modal: press F5 in it, then close it.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        int aboutBoxes = 0;
        // Queued before the click because the click blocks until the About box ends. The timer
        // fires inside the box's event loop, and the locals captured by reference are still alive,
        // since click() has not returned yet.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Without an open dialog the counter stays 0, and the comparison with 1 after the
            // click reports it.
            if (!about)
                return;
            ++aboutBoxes;
            pressKey(about, Qt::Key_F5);
            about->reject();
        });
        window->SpeedButton2->click();
        QCOMPARE(aboutBoxes, 1);
        QVERIFY(server_->logins().empty());
    }

    // With empty settings a refresh fails with one box from the default error handler and the run
    // goes on. A failed Connect is different: it shows an "Error" box first and ends the run.
    void refreshBeforeConnectShowsTheFailure()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        pressKey(window, Qt::Key_F5);
        QVERIFY(settle(window));
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        const Box& box = boxes_->boxes.front();
        QCOMPARE(box.caption, QStringLiteral("Zorvil"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.modal);
        QVERIFY(!box.text.isEmpty());
        // Applying the rule twice changes nothing: "Login failed" becomes "Login failed." and then
        // stays so. A text equal to its own result therefore already has the form the rule gives.
        QCOMPARE(ui::errorBoxText(box.text), box.text); // the rule was applied
        // The run goes on: the window is still there, the list stays empty.
        QVERIFY(window->isVisible());
        QCOMPARE(ui::frmLocks, window);
        QVERIFY(!window->qryLockMon->active());
    }

    // The letters are those after the & in the captions that toolbar() checks; a changed caption
    // needs a change here too.
    void altLetterClicksItsButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("Alt+S Setup") << "sbtnSetup" << int(Qt::Key_S);
        QTest::newRow("Alt+C Connect") << "SpeedButton1" << int(Qt::Key_C);
        QTest::newRow("Alt+K Kill User") << "sbtnSil" << int(Qt::Key_K);
        QTest::newRow("Alt+R Refresh") << "sbtnYenile" << int(Qt::Key_R);
        QTest::newRow("Alt+A About") << "SpeedButton2" << int(Qt::Key_A);
        QTest::newRow("Alt+E Exit") << "sbtnVazgec" << int(Qt::Key_E);
    }

    // Each access key is pressed twice, once with the focus as start-up left it and once with the
    // focus in the grid, since a grid may want letter keys for itself.
    void altLetterClicksItsButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        setConnection(window, testsupport::serverName(*server_));
        // Needed for Alt+A: the About box is modal and would otherwise hold up the key press until
        // someone closed it.
        DialogCloser closer;
        auto* target = window->findChild<QToolButton*>(button);
        QVERIFY(target);
        // The spy keeps its own list of clicks, so the count can still be read after Exit has
        // destroyed the button along with the window.
        QSignalSpy clicks(target, &QToolButton::clicked);
        // Turns null when the window is deleted; the plain pointer would dangle after the Exit
        // row's first pass.
        QPointer<ui::TfrmLocks> guard(window);
        for (bool gridHasFocus : {false, true}) {
            if (!guard)
                break; // Exit ended the window on the first press
            if (gridHasFocus) {
                QApplication::setActiveWindow(window);
                window->DBGrid1->setFocus();
                QTRY_VERIFY(window->DBGrid1->hasFocus());
            }
            // The count is taken anew in each pass, so one press has to give exactly one click
            // more.
            const qsizetype before = clicks.size();
            pressKey(window, key, Qt::AltModifier);
            QTRY_COMPARE(clicks.size(), before + 1);
        }
        if (button == QLatin1String("sbtnVazgec"))
            QTRY_VERIFY(!guard);
        // One About box for each of the two passes, both ended by the closer.
        if (button == QLatin1String("SpeedButton2"))
            QTRY_COMPARE(closer.closed, 2);
        if (button == QLatin1String("sbtnSetup"))
            QVERIFY(ui::frmLockSetup);
    }

    // Pins the Setup window's place, texts, tab order and password display, and that it leaves the
    // main window usable.
    void setupLayout()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        QPointer<ui::TfrmLockSetup> setupGuard(setup);
        QVERIFY(setup->isVisible());
        QVERIFY(setup->isWindow());
        QVERIFY(!setup->isModal());
        QCOMPARE(setup->parentWidget(), window);
        QCOMPARE(setup->windowTitle(), QStringLiteral("Setup"));
        // The frame geometry includes the title bar and borders the window system adds, so 319 by
        // 200 is the outer size and not the client area.
        QCOMPARE(setup->frameGeometry(), QRect(385, 216, 319, 200));

        struct Row
        {
            const char* label;
            const char* labelText;
            int labelTop;
            QLineEdit* edit;
            QString editText;
            int editTop;
        };
        // The rows are 24 px apart and each label starts 8 px below the top of its box, for
        // example 32 against 24. The texts are the window's own, as the main window's settings are
        // still empty here.
        const std::vector<Row> rows = {
            {"Label1", "Server Name", 32, setup->edServername, "127.0.0.1", 24},
            {"Label2", "Database Name", 56, setup->eddbname, "tolvi", 48},
            {"Label3", "User Name", 80, setup->edUsername, "sa", 72},
            {"Label4", "Password", 104, setup->edPassword, "", 96},
        };
        for (const Row& r : rows) {
            auto* label = setup->findChild<QLabel*>(QString::fromLatin1(r.label));
            QVERIFY2(label, r.label);
            QCOMPARE(label->text(), QString::fromLatin1(r.labelText));
            QCOMPARE(label->pos(), QPoint(48, r.labelTop));
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            QCOMPARE(r.edit->text(), r.editText);
            QCOMPARE(r.edit->geometry(), QRect(136, r.editTop, 121, 21));
            QCOMPARE(label->y(), r.edit->y() + 8);
        }
        QCOMPARE(setup->BitBtn1->text(), QStringLiteral("OK"));
        QCOMPARE(setup->BitBtn1->geometry(), QRect(184, 136, 75, 25));
        // The default button is the one Enter presses from an edit box, which setupEnterIsOk()
        // relies on.
        QVERIFY(setup->BitBtn1->isDefault());
        QVERIFY(!setup->BitBtn1->icon().isNull());

        // Focus starts in the server box; Tab walks the four boxes and OK.
        setup->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(setup));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(setup->edServername));
        // The list ends with the server box, where the walk began: five Tabs make a full round, so
        // a widget added to the tab chain breaks the test.
        const std::vector<QWidget*> order = {setup->eddbname, setup->edUsername, setup->edPassword,
                                             setup->BitBtn1, setup->edServername};
        for (QWidget* next : order) {
            // The key goes to whichever widget has the focus now, so each step builds on the one
            // checked before it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // The password shows one "*" per character; the text is kept as typed.
        QTest::keyClicks(setup->edPassword, QStringLiteral("p w;x"));
        QCOMPARE(setup->edPassword->text(), QStringLiteral("p w;x"));
        QCOMPARE(setup->edPassword->displayText(), QStringLiteral("*****"));
        QVERIFY(window->isEnabled()); // not modal: the main window stays usable
        QVERIFY(!QApplication::activeModalWidget());
    }

    void setupEnterIsOk_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in the server box") << "edServername" << int(Qt::Key_Return);
        QTest::newRow("Return in the database box") << "eddbname" << int(Qt::Key_Return);
        QTest::newRow("Return in the user box") << "edUsername" << int(Qt::Key_Return);
        QTest::newRow("Return in the password box") << "edPassword" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in the password box") << "edPassword" << int(Qt::Key_Enter);
    }

    // Enter in any of the four boxes has to do what OK does: hand all four texts to the main
    // window, clear the global pointer, hide the window and release it later.
    void setupEnterIsOk()
    {
        QFETCH(QString, box);
        QFETCH(int, key);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        QPointer<ui::TfrmLockSetup> setupGuard(setup);
        // The texts are awkward on purpose: outer spaces, a comma, a semicolon, an empty user name
        // and a letter outside ASCII. All must arrive unchanged, with no trimming, no splitting
        // and no default put in for the empty one.
        setup->edServername->setText(QStringLiteral(" host,1433 "));
        setup->eddbname->setText(QStringLiteral("Tolvi;x"));
        setup->edUsername->setText(QString());
        setup->edPassword->setText(QStringLiteral("sêcret"));
        auto* edit = setup->findChild<QLineEdit*>(box);
        QVERIFY(edit);
        // Qt reports the Enter key of the keypad with KeypadModifier, so the simulated press
        // carries it as a real one would.
        const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(edit, Qt::Key(key), mods);
        QCOMPARE(window->FServerName, std::string(" host,1433 "));
        QCOMPARE(window->FDbName, std::string("Tolvi;x"));
        QCOMPARE(window->FUserName, std::string());
        QCOMPARE(window->FPassword, std::string("sêcret"));
        // The global pointer is cleared at once, while the object lives on until its deferred
        // deletion; that is why setup can still be asked for its visibility on the next line.
        QVERIFY(!ui::frmLockSetup);
        QVERIFY(!setup->isVisible());
        // deleteLater() posts a DeferredDelete event, which processEvents() called from a test
        // does not deliver. Asking for that event type by name does, and the guard can then be
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!setupGuard);               // released
        QVERIFY(server_->logins().empty()); // OK neither connects nor refreshes
        QVERIFY(!window->qryLockMon->active());
    }

    // Escape closes a QDialog by default, and Enter with a modifier is easily taken for plain
    // Enter. Neither may close the Setup window or hand over its texts.
    void setupEscapeAndModifiedEnterDoNothing()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        QPointer<ui::TfrmLockSetup> setupGuard(setup);
        for (auto [key, mods] :
             {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Return, Qt::ShiftModifier},
              std::pair{Qt::Key_Return, Qt::ControlModifier}, std::pair{Qt::Key_Return, Qt::AltModifier}})
            QTest::keyClick(setup->eddbname, key, mods);
        // Had one of the keys closed the window, its deletion would happen here and the guard
        // would be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(setupGuard && setup->isVisible());
        QCOMPARE(ui::frmLockSetup, setup);
        QVERIFY(window->FServerName.empty() && window->FDbName.empty() && window->FUserName.empty());
    }

    // A second click on Setup must bring back the open window rather than create another, so text
    // typed but not yet accepted survives.
    void setupIsOneWindow()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* first = ui::frmLockSetup;
        QVERIFY(first);
        first->edServername->setText(QStringLiteral("typed"));
        // The main window is made active first; otherwise the last check could not tell a raised
        // Setup window from one that had never left the front.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->sbtnSetup->click();
        QCOMPARE(ui::frmLockSetup, first);
        QCOMPARE(window->findChildren<ui::TfrmLockSetup*>().size(), qsizetype(1));
        QCOMPARE(first->edServername->text(), QStringLiteral("typed")); // the same window, raised
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(first));
    }

    void setupClosePaths_data()
    {
        QTest::addColumn<bool>("byWindowManager");
        QTest::newRow("close button, system menu or Alt+F4 (the window manager's close)") << true;
        QTest::newRow("close()") << false;
    }

    // Closing the Setup window without OK discards what was typed and keeps the settings accepted
    // earlier. Two windows are opened in turn: the first is accepted with "srv" and "pw", the
    // second gets "other" and is closed.
    void setupClosePaths()
    {
        QFETCH(bool, byWindowManager);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        // Accepted settings first, then a reopened window shows the layout's texts again.
        window->sbtnSetup->click();
        ui::frmLockSetup->edServername->setText(QStringLiteral("srv"));
        ui::frmLockSetup->edPassword->setText(QStringLiteral("pw"));
        ui::frmLockSetup->BitBtn1->click();
        // Releases the first window completely before the second is opened, so the two cannot be
        // confused.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window->FServerName, std::string("srv"));

        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        QPointer<ui::TfrmLockSetup> setupGuard(setup);
        // The reopened window shows its initial texts and not "srv", so it is not filled from the
        // accepted settings.
        QCOMPARE(setup->edServername->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(setup->eddbname->text(), QStringLiteral("tolvi"));
        QCOMPARE(setup->edUsername->text(), QStringLiteral("sa"));
        QCOMPARE(setup->edPassword->text(), QString());
        setup->edServername->setText(QStringLiteral("other"));
        // The window handle's close() takes the route of a close request from the window system,
        // the widget's close() the direct one. Both must end in the same state.
        if (byWindowManager)
            setup->windowHandle()->close();
        else
            setup->close();
        QVERIFY(!ui::frmLockSetup);
        QVERIFY(setupGuard); // hidden at once, released later
        QVERIFY(!setup->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!setupGuard);
        QCOMPARE(window->FServerName, std::string("srv"));
        QCOMPARE(window->FPassword, std::string("pw"));
        // The database box was never edited in the first window, so OK took over its initial text.
        QCOMPARE(window->FDbName, std::string("tolvi"));
    }

    // With an empty server name Connect opens the Setup window and still tries to connect. The
    // test follows that failure through two boxes to the end of the run.
    void connectWithEmptySettingsEndsTheRun()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QPointer<ui::TfrmLocks> guard(window);
        // The run's end deletes the Setup window, so it is watched through a QPointer that is
        // filled right after the click.
        QPointer<ui::TfrmLockSetup> setupSeen;
        const bool ended = runUntilEnd([&] {
            window->SpeedButton1->click();
            setupSeen = ui::frmLockSetup;
        });
        QVERIFY(ended);
        // Guards the access to the first box; the exact number is checked further down, once that
        // box's contents have been verified.
        QVERIFY(boxes_->boxes.size() >= 1);
        const Box& error = boxes_->boxes[0];
        QCOMPARE(error.caption, QStringLiteral("Error"));
        QCOMPARE(error.text, QStringLiteral("Can not connect database..."));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!error.hadParent); // centred on the screen
        // The repeated attempt in Refresh fails as well and is shown by the default handler, whose
        // box is read before the run ends.
        QCOMPARE(boxes_->boxes.size(), size_t(2));
        QCOMPARE(boxes_->boxes[1].caption, QStringLiteral("Zorvil"));
        QVERIFY(!boxes_->boxes[1].text.isEmpty());
        QVERIFY(server_->logins().empty());
        // The run ended and took both windows with it.
        QVERIFY(!ui::frmLocks);
        QVERIFY(!guard);
        QVERIFY(!setupSeen);
        QVERIFY(!ui::frmLockSetup);
    }

    // The end of the run is settled by the first failure. A later success in the same click must
    // not take it back.
    void failedConnectEndsTheRunAlsoWhenTheRepeatedAttemptSucceeds()
    {
        // A port nothing listens on; a stand-in takes it while the "Error" box is up, so the
        // Refresh that follows the box logs in and fetches. The queued end holds all the same.
        const uint16_t port = [] {
            // A stand-in on an ephemeral port, stopped at once, leaves a port that is free.
            standin::ServerOptions options;
            options.scenario = "empty";
            options.workload = false;
            // The port is read while the temporary server still exists; the server is destroyed at
            // the end of this statement, which frees the port again.
            return standin::Server(options).port();
        }();
        QVERIFY(port != 0);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QPointer<ui::TfrmLocks> guard(window);
        setConnection(window, "127.0.0.1," + std::to_string(port));
        std::unique_ptr<standin::Server> late;
        QStringList captions;
        ui::Application::current()->setBoxWatcher([&](QMessageBox& box) {
            captions << box.windowTitle();
            // The test for a missing server makes sure that only one is started, even if a second
            // "Error" box should come up.
            if (box.windowTitle() == QStringLiteral("Error") && !late) {
                standin::ServerOptions options;
                options.port = port;
                options.scenario = "empty";
                options.workload = false;
                late = std::make_unique<standin::Server>(options);
            }
            // OK is pressed only after the server is up. The Refresh waits for the box to close,
            // so it is certain to find the port served.
            box.button(QMessageBox::Ok)->click();
        });
        const bool ended = runUntilEnd([&] { window->SpeedButton1->click(); });
        // The watcher holds references to locals of this test and must be gone before they are.
        ui::Application::current()->setBoxWatcher({});
        QVERIFY(ended);
        // A single box: had the Refresh failed too, the default handler's "Zorvil" box would
        // follow, as in connectWithEmptySettingsEndsTheRun().
        QCOMPARE(captions, QStringList{QStringLiteral("Error")});
        QVERIFY(late);
        // The first attempt came before this server existed, so the one login recorded is that of
        // the Refresh.
        QCOMPARE(late->logins().size(), size_t(1));
        QVERIFY(late->logins()[0].succeeded);
        QCOMPARE(lockStatementRuns(*late), 1);
        QVERIFY(!ui::frmLocks);
        QVERIFY(!guard);
    }

    // The check for missing settings looks for an empty string and does not trim: a single space
    // counts as a server name, so Connect goes straight to the attempt, which fails.
    void blankServerNameIsNotEmpty()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->FServerName = " ";
        window->SpeedButton1->click();
        QVERIFY(settle(window));
        QVERIFY(!ui::frmLockSetup); // Connect did not open the Setup window
        QVERIFY(!boxes_->boxes.empty());
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Error"));
        QVERIFY(server_->logins().empty());
    }

    // Connect reads the main window's settings and ignores texts still being edited in an open
    // Setup window. "nowhere,1" would fail to connect and raise a box, so the clean login shows
    // which of the two was used.
    void connectWhileSetupIsOpenUsesTheAcceptedSettings()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        setup->edServername->setText(QStringLiteral("nowhere,1")); // typed, not accepted
        setConnection(window, testsupport::serverName(*server_));
        window->SpeedButton1->click();
        QVERIFY(settle(window));
        QCOMPARE(ui::frmLockSetup, setup);
        QVERIFY(boxes_->boxes.empty());
        QCOMPARE(server_->logins().size(), size_t(1));
        QCOMPARE(server_->logins()[0].database, std::string("tolvi"));
        QVERIFY(window->qryLockMon->active());
    }

    // Follows one Connect from the login to the grid: the query holds rows, the grid's model shows
    // as many, and the calculated fields match their codes.
    void connectFetchesTheList()
    {
        server_.reset();
        testsupport::StandinConfig config;
        config.scenario = "demo";
        server_ = testsupport::startStandin(config);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QVERIFY(connectTo(window, *server_));
        QVERIFY2(boxes_->boxes.empty(), texts(boxes_->boxes).constData());
        QVERIFY(window->qryLockMon->active());
        QVERIFY(window->qryLockMon->recordCount() > 0);
        // Record numbers count from 0, so the query stands on its first row after the fetch.
        QCOMPARE(window->qryLockMon->recNo(), 0);
        QVERIFY(window->DBGrid1->lockModel()->hasRecords());
        QCOMPARE(window->DBGrid1->model()->rowCount(), window->qryLockMon->recordCount());
        const std::vector<standin::LoginRecord> logins = server_->logins();
        QCOMPARE(logins.size(), size_t(1));
        QCOMPARE(logins[0].user, std::string("sa"));
        QCOMPARE(logins[0].hostName, std::string("Administering"));
        // The decoding filled the calculated texts of every row from its codes.
        db::Query& q = *window->qryLockMon;
        // The loop moves the query's own cursor through all rows, since fieldByName() reads the
        // current row.
        for (q.first(); !q.eof(); q.next()) {
            const auto mode = locks::lockModeText(q.fieldByName("LockReqMode").asInteger());
            // The mode text is expected cut to 20 characters: one of 23 would lose its last 3, a
            // shorter one stays whole. A code without a text must give an empty field. The owner
            // text below is compared uncut.
            QCOMPARE(q.fieldByName("LockReqModeS").asString(),
                     mode ? std::string(mode->substr(0, 20)) : std::string());
            const auto owner = locks::ownerTypeText(q.fieldByName("req_ownertype").asInteger());
            QCOMPARE(q.fieldByName("ReqOwnerTypeS").asString(), owner ? std::string(*owner) : std::string());
        }
    }

    // Pressing Connect again with unchanged settings is no empty action: it logs in again, runs
    // the statement again and drops the earlier connection.
    void connectWhileConnectedReconnects()
    {
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        QVERIFY(connectTo(window, *server_));
        QVERIFY2(window->qryLockMon->active(), texts(boxes_->boxes).constData());
        QCOMPARE(server_->logins().size(), size_t(1));
        QCOMPARE(lockStatementRuns(*server_), 1);

        window->SpeedButton1->click(); // same settings
        QVERIFY(settle(window));
        QVERIFY(boxes_->boxes.empty());
        QVERIFY(window->qryLockMon->active());
        QCOMPARE(server_->logins().size(), size_t(2));
        QCOMPARE(lockStatementRuns(*server_), 2);
        // The server may notice the closed connection a little after the client lets go of it, so
        // the count is polled until it falls to 1.
        QTRY_COMPARE(server_->liveConnections(), 1); // a new login, the old one closed
    }

    void closePathsEndTheRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("connected");
        QTest::newRow("Exit") << "exit" << false;
        QTest::newRow("Exit while connected") << "exit" << true;
        QTest::newRow("Alt+E") << "alt+e" << true;
        QTest::newRow("close button or Alt+F4 (the window manager's close)") << "wm" << false;
        QTest::newRow("close button or Alt+F4 while connected") << "wm" << true;
        QTest::newRow("with the Setup window open") << "setup-open" << true;
    }

    // Every way out must end the run without asking, delete the windows and leave no connection at
    // the server, whether or not a list was open.
    void closePathsEndTheRun()
    {
        QFETCH(QString, how);
        QFETCH(bool, connected);
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        if (connected) {
            QVERIFY(connectTo(window, *server_));
            // Makes sure there is a connection to lose; without it the final count of 0 would
            // prove nothing for the connected rows.
            QCOMPARE(server_->liveConnections(), 1);
        }
        QPointer<ui::TfrmLocks> guard(window);
        QPointer<ui::TfrmLockSetup> setup;
        const bool ended = runUntilEnd([&] {
            if (how == QLatin1String("exit")) {
                window->sbtnVazgec->click();
            } else if (how == QLatin1String("alt+e")) {
                pressKey(window, Qt::Key_E, Qt::AltModifier);
            } else if (how == QLatin1String("wm")) {
                window->windowHandle()->close();
            } else {
                // The "setup-open" row: the Setup window is opened and remembered first, then the
                // main window is closed over it and has to take it along.
                window->sbtnSetup->click();
                setup = ui::frmLockSetup;
                window->windowHandle()->close();
            }
        });
        QVERIFY(ended);
        QVERIFY(boxes_->boxes.empty()); // no question asked
        QVERIFY(!ui::frmLocks);
        QVERIFY(!guard); // released, and with it the connection
        if (how == QLatin1String("setup-open"))
            QVERIFY(!setup && !ui::frmLockSetup);
        // Polled, as the server may register the disconnect with a delay; in the rows without a
        // connection it holds at once.
        QTRY_COMPARE(server_->liveConnections(), 0);
    }

private:
    // Replaced for each test by init(); connectFetchesTheList() swaps in a server of its own,
    // which cleanup() then stops in the same way.
    std::unique_ptr<standin::Server> server_;
    // Answers message boxes and keeps a record of each in boxes, from which the tests read
    // caption, text, icon and buttons.
    std::unique_ptr<BoxAnswerer> boxes_;
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
WINDOWTEST_MAIN(WindowTest)
#include "WindowTest.moc"
