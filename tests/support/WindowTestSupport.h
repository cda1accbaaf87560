#pragma once
// What the window tests share: the main window as start-up creates it, message boxes answered as
// they come up, key presses delivered the way the platform delivers them, and a bounded run of the
// application's event loop for the paths that end the run.

#include "RecordingRelay.h"
#include "TestStandin.h"
#include "db/Field.h"
#include "db/Query.h"
#include "ui/Application.h"
#include "ui/HeadTransactions.h"
#include "ui/LockSetup.h"
#include "ui/Locks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

namespace windowtest {

/// One message box as it was shown.
struct Box
{
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    bool hadParent = false;
};

/// Answers every box of the application with OK the moment it is up, and keeps what it saw.
class BoxAnswerer
{
public:
    BoxAnswerer()
    {
        ui::Application::current()->setBoxWatcher([this](QMessageBox& box) {
            boxes.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                             box.isModal() && box.isVisible(), box.parentWidget() != nullptr});
            box.button(QMessageBox::Ok)->click();
        });
    }
    ~BoxAnswerer() { ui::Application::current()->setBoxWatcher({}); }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<Box> boxes;
};

/// The texts of the boxes, for a failure message.
inline QByteArray texts(const std::vector<Box>& boxes)
{
    QStringList all;
    for (const Box& b : boxes)
        all << b.caption + QStringLiteral(": ") + b.text;
    return all.join(QStringLiteral(" | ")).toLocal8Bit();
}

/// Presses and releases a key at the window's native window, as the platform would: through the
/// shortcut map, the native window and then the focus widget (qt_handleKeyEvent, from QtTest).
inline void pressKey(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     bool autoRepeat = false)
{
    QWindow* native = window->window()->windowHandle();
    qt_handleKeyEvent(native, QEvent::KeyPress, key, mods, QString(), autoRepeat);
    qt_handleKeyEvent(native, QEvent::KeyRelease, key, mods, QString(), autoRepeat);
}

/// Runs the application's event loop with start queued at its beginning; true when the run ended
/// by itself, false when the bound ran out first.
template <class Start> bool runUntilEnd(Start start, int boundMs = 20000)
{
    bool boundReached = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&] {
        boundReached = true;
        QCoreApplication::exit(1);
    });
    bound.start(boundMs);
    QTimer::singleShot(0, qApp, [start] { start(); });
    QApplication::exec();
    return !boundReached;
}

/// The main window as start-up makes it, shown and active.
inline ui::TfrmLocks* startMainWindow()
{
    ui::TfrmLocks* window = ui::createMainWindow();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

/// Removes what a test left: the main window (with any Setup window it owns) and queued releases.
inline void tearDownWindows()
{
    delete ui::frmLocks;
    ui::frmLocks = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ui::TfrmLocks*>(w))
            delete w;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// True once the window has no request waiting for the server (its login, the lock list, a kill),
/// nor anything that such a request starts when it ends (Connect's Refresh, the question about the
/// head blockers' transactions), or is gone. Every test that sends something to the server through
/// the window waits for this before it looks.
inline bool requestEnded(const QPointer<ui::TfrmLocks>& window)
{
    const ui::TfrmLocks* w = window.data();
    if (!w)
        return true;
    const ui::HeadTransactions* question = w->headTransactions();
    return !w->requestInFlight() && (!question || !question->question());
}

/// Runs the event loop until requestEnded(window), within a bound; false when the bound ran out.
inline bool settle(ui::TfrmLocks* window, int boundMs = 30000)
{
    const QPointer<ui::TfrmLocks> guard(window);
    return QTest::qWaitFor([&] { return requestEnded(guard); }, boundMs);
}

/// Sets the four settings as the Setup window's OK would: the server by its name ("127.0.0.1,PORT",
/// the stand-in's or a relay's in front of it), the tolvi database, the login.
inline void setConnection(ui::TfrmLocks* window, const std::string& serverName,
                          const std::string& user = "sa", const std::string& password = {})
{
    window->FServerName = serverName;
    window->FDbName = "tolvi";
    window->FUserName = user;
    window->FPassword = password;
}

/// Sets the four settings to reach the stand-in, presses Connect and waits for its end.
inline bool connectTo(ui::TfrmLocks* window, const standin::Server& server)
{
    setConnection(window, testsupport::serverName(server));
    window->SpeedButton1->click();
    return settle(window);
}

/// What a window test stands on: a stand-in, every message box answered, and the main window
/// connected to it with its list in. A test class derives from it beside QObject, starts it in its
/// init() (QVERIFY(start(config))) and stops it in its cleanup().
class ConnectedWindow
{
protected:
    /// The stand-in, then the main window connected to it; true when the list came in and no box
    /// came up (the log says what went wrong otherwise).
    [[nodiscard]] bool start(const testsupport::StandinConfig& config)
    {
        startServer(config);
        return startWindow(testsupport::serverName(*server_));
    }
    /// The same on the scenario standin/scenarios/<scenario>.scenario.
    [[nodiscard]] bool start(const std::string& scenario) { return start(scenarioConfig(scenario)); }
    /// The same with a relay between the window and the stand-in, for a test that takes the server
    /// away (relay_->setMode) and brings it back without stopping it.
    [[nodiscard]] bool startBehindRelay(const std::string& scenario)
    {
        startServer(scenarioConfig(scenario));
        relay_ = std::make_unique<testsupport::RecordingRelay>(server_->port());
        return startWindow("127.0.0.1," + std::to_string(relay_->port()));
    }
    /// Starts the stand-in alone, for a test that puts something in front of it.
    void startServer(const testsupport::StandinConfig& config)
    {
        server_ = testsupport::startStandin(config);
        boxes_ = std::make_unique<BoxAnswerer>();
    }
    /// Starts the main window and connects it to serverName as user.
    [[nodiscard]] bool startWindow(const std::string& serverName, const std::string& user = "sa",
                                   const std::string& password = {})
    {
        window_ = startMainWindow();
        if (!window_)
            return failed("the main window did not become active");
        setConnection(window_, serverName, user, password);
        window_->SpeedButton1->click();
        if (!settle(window_))
            return failed("Connect did not end");
        if (!boxes_->boxes.empty())
            return failed(QByteArray("a box came up: ") + texts(boxes_->boxes));
        return true;
    }
    /// The window first (it lets go of the relay), then the relay, what answered its boxes and the
    /// stand-in.
    void stop()
    {
        tearDownWindows();
        window_ = nullptr;
        relay_.reset();
        boxes_.reset();
        server_.reset();
    }

    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<testsupport::RecordingRelay> relay_; // with startBehindRelay only
    std::unique_ptr<BoxAnswerer> boxes_;
    ui::TfrmLocks* window_ = nullptr;

private:
    static testsupport::StandinConfig scenarioConfig(const std::string& scenario)
    {
        testsupport::StandinConfig config;
        config.scenario = testsupport::scenarioFile(scenario);
        return config;
    }

    static bool failed(const QByteArray& why)
    {
        qWarning("%s", why.constData());
        return false;
    }
};

/// The spid of the lock query's current row.
inline int currentSpid(const ui::TfrmLocks* window)
{
    return window->qryLockMon->fieldByName("spid").asInteger();
}

/// The first row of the session in the lock query's row store, -1 for none.
inline int firstRowOf(const ui::TfrmLocks* window, int spid)
{
    const db::Query& query = *window->qryLockMon;
    for (int row = 0; row < query.recordCount(); ++row)
        if (query.record(row).asInteger(query.fieldByName("spid")) == spid)
            return row;
    return -1;
}

/// Clicks a label's link, found where the label lays it out: the mouse is moved along the label's
/// middle until the label says it hovers that link.
inline void clickLink(QLabel* label, const QString& link)
{
    QSignalSpy hovered(label, &QLabel::linkHovered);
    const QRect room = label->contentsRect();
    std::vector<int> over;
    QString hovering;
    for (int x = room.left(); x < room.right(); x += 3) {
        QTest::mouseMove(label, QPoint(x, room.center().y()));
        while (!hovered.isEmpty())
            hovering = hovered.takeFirst().at(0).toString();
        if (hovering == link)
            over.push_back(x);
    }
    QVERIFY2(!over.empty(), qPrintable(QStringLiteral("no link %1 in: %2").arg(link, label->text())));
    const QPoint at(over[over.size() / 2], room.center().y());
    QTest::mouseMove(label, at);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, at);
}

/// The lock statement's requests the server received so far.
inline int lockStatementRuns(const standin::Server& server)
{
    int runs = 0;
    for (const standin::RequestRecord& r : server.requests())
        if (r.text.find("master.dbo.syslockinfo") != std::string::npos)
            ++runs;
    return runs;
}

/// The KILL statements the server received so far, as it received them.
inline std::vector<std::string> killsReceived(const standin::Server& server)
{
    std::vector<std::string> kills;
    for (const standin::RequestRecord& r : server.requests())
        if (r.text.rfind("KILL", 0) == 0)
            kills.push_back(r.text);
    return kills;
}

} // namespace windowtest

/// A Qt Test main with our application object, so the default error handler is the real one.
#define WINDOWTEST_MAIN(TestClass)                                                                           \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        ui::Application app(argc, argv);                                                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestClass test;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
