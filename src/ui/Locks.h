#pragma once
// The main window: the toolbar, the lock grid, the connection and the lock query it owns, the four
// connection settings of the run, and every handler behind the toolbar, the keys and the menu. Its
// panes, lines and requests are parts registered with it (WindowPart): the one-request gate, Escape,
// the end of every request and the close go over them.
//
// Locks.cpp puts the window together, LockHandlers.cpp holds the handlers, WindowRequests.cpp the
// gate and the start and end of the window's requests.

#include "locks/BlockingSummary.h"
#include "ui/CloseAction.h"
#include "ui/ProgressText.h"
#include "ui/WindowParts.h"

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFrame;
class QLabel;
class QSplitter;
class QMenu;
class QAction;
class QToolButton;

namespace db {
class Database;
class DataSource;
class Field;
class Query;
class Request;
} // namespace db

namespace locks {
struct LockColumn;
}

namespace ui {

class BlockingStatus;
class BlockingTimeline;
class HeadTransactions;
class WaitNotifier;
class LockWatch;
class DBGrid;
class DetailsFollower;
class KillRequest;
class SessionDetailsPane;
class LockFilterBar;
class StatusLine;
class StatusLineRun;
struct CellState;

class TfrmLocks : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmLocks(QWidget* parent = nullptr);
    ~TfrmLocks() override;

    // Components, under the names the window's layout gives them (also their object names).
    db::Query* qryLockMon = nullptr;
    db::DataSource* dsMon = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Kill1 = nullptr;
    db::Query* QryKill = nullptr;
    /// The lock row's 26 declared fields, "qryLockMonspid" ... "qryLockMonprogram_name".
    std::array<db::Field*, 26> lockFields{};
    DBGrid* DBGrid1 = nullptr;
    QFrame* pnlButonlar = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* sbtnYenile = nullptr;
    QToolButton* sbtnSil = nullptr;
    db::Database* dbTolvi = nullptr;
    QToolButton* sbtnSetup = nullptr;
    QToolButton* sbtnVazgec = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    /// The status line under the grid: what a request that waits for the server is doing, with the
    /// Cancel control beside it while it runs, and how the last one ended. Hidden until first needed.
    StatusLine* pnlStatus = nullptr;
    /// The filter line above the grid, with its Waiting and Blocking toggles.
    LockFilterBar* pnlFilter = nullptr;
    QLabel* lblStatus = nullptr;
    QToolButton* sbtnCancel = nullptr;
    /// After a complete list the status line tells who blocks whom; this action (Ctrl+B), like a
    /// click on the head blocker named there, makes that session's first row current, and pressed
    /// again goes on to the next head blocker.
    QAction* actHeadBlocker = nullptr;
    /// The watch: its toggle and interval on the toolbar, its part of the status line, its key.
    LockWatch* watch() const { return watch_; }
    /// The details pane beside the grid in the splitter splDetails: the current row's session, its last
    /// batch and the blocking tree. The toolbar's Details (sbtnDetails) and Ctrl+D (actDetails) open
    /// and close it; open or closed and its width last for the run only.
    QSplitter* splDetails = nullptr;
    SessionDetailsPane* pnlDetails = nullptr;
    QToolButton* sbtnDetails = nullptr;
    QAction* actDetails = nullptr;
    /// The blocking timeline under the grid; the toolbar's Timeline (sbtnTimeline) and Ctrl+T
    /// (actTimeline) show and hide it. Hidden at start; what it draws is kept for the run either way.
    BlockingTimeline* pnlTimeline = nullptr;
    QToolButton* sbtnTimeline = nullptr;
    QAction* actTimeline = nullptr;
    /// The question after each list about the transactions of those who hold others up.
    HeadTransactions* headTransactions() const { return transactions_; }
    /// The notice when a wait passes the limit beside the watch's interval.
    WaitNotifier* waitNotifier() const { return notifier_; }

    // The connection settings of this run: written only by the Setup window's OK, read by Connect.
    std::string FPassword;
    std::string FDbName;
    std::string FServerName;
    std::string FUserName;

    // Handlers. Sender is never used; it is kept so each reads as the event it answers.
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void FormClose(QObject* Sender, CloseAction& Action);
    void sbtnVazgecClick(QObject* Sender);
    void sbtnSetupClick(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void sbtnYenileClick(QObject* Sender);
    /// Runs on the worker that stores the rows, for each of them: it touches nothing of the window.
    static void qryLockMonCalcFields(db::Query& DataSet);
    void DBGrid1DrawColumnCell(DBGrid& Sender, const QRect& Rect, int DataCol,
                               const locks::LockColumn& Column, CellState State);
    void Kill1Click(QObject* Sender);
    void sbtnSilClick(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);

    /// True while a request of the window (a login, the lock list, a kill) waits for the server.
    bool requestInFlight() const;
    /// Shows a text on the status line (empty hides nothing, it clears the line).
    void setStatusText(const QString& text);
    /// Who blocks whom in the complete list the window holds; empty while none is complete.
    const locks::BlockingSummary& blocking() const;

    /// Registers a part of the window: from now on it hears of every request of the window, of
    /// the list and of the close, after the parts registered before it, and its details pages go
    /// on the details pane's tabs.
    void addPart(WindowPart& part);
    /// The same for a part the window keeps until it goes.
    template <class Part> Part& addPart(std::unique_ptr<Part> part)
    {
        Part& added = parts_.add(std::move(part));
        addDetailsPages(added);
        return added;
    }

signals:
    /// A request of the window has ended, whatever its outcome; after a Refresh that succeeded the
    /// lock query holds the complete list.
    void requestFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLockQuery();
    void buildToolbar();
    void buildStatusLine();
    void buildDetailsPane();
    void buildTimeline();
    void buildNotices();
    void registerParts();
    void addDetailsPages(WindowPart& part);
    void serverAction(const std::function<void()>& handler);
    db::Request* requestInFlightNow() const;
    void openLockQuery();
    void connectFinished(bool failed);
    void requestStarted(WindowRequest what);
    void requestEnded(const db::Request& request);
    void cancelRequest();
    void stopRequest();

    WindowParts parts_;
    std::optional<WindowRequest> running_; // what the request in flight is for
    bool followingUp_ = false;             // while what follows a request's end runs
    BlockingStatus* blockingStatus_ = nullptr;
    StatusLineRun* statusRun_ = nullptr;
    LockWatch* watch_ = nullptr;
    DetailsFollower* details_ = nullptr;
    KillRequest* kill_ = nullptr;
    HeadTransactions* transactions_ = nullptr;
    WaitNotifier* notifier_ = nullptr;
};

/// The main window, from its creation until its close handler runs; nullptr otherwise. It stays a
/// global on purpose: start-up designates the window with it, Exit closes the window through it and
/// the Setup window's OK writes the settings through it. Nothing else reaches for it: other code is
/// handed the window, or the part of it, that it works on.
extern TfrmLocks* frmLocks;

/// Start-up's window step: creates the main window, lets frmLocks designate it and shows it maximised.
TfrmLocks* createMainWindow();

} // namespace ui
