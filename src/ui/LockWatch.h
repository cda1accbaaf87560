#pragma once
// The watch: the lock list refreshed on its own every few seconds while the user looks on, the rows
// whose lock was not in the list before marked, and a Refresh of its own that fails told on the
// status line instead of in a box, tried again after a wait that doubles while the server stays away.
// The window owns it, places its controls and tells it how each Refresh ended.

#include "locks/LockChanges.h"
#include "locks/LockKey.h"
#include "locks/WatchSchedule.h"
#include "locks/WatchStatusLine.h"
#include "ui/WindowPart.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QToolButton;
class QWidget;

namespace db {
class Query;
class Request;
} // namespace db

namespace locks {
struct LockColumn;
}

namespace ui {

class DBGrid;
class StatusLine;

class LockWatch : public QObject, public WindowPart
{
    Q_OBJECT
public:
    using Clock = locks::WatchSchedule::Clock;

    struct Hooks
    {
        /// Starts a Refresh, the same as the user's; what it throws is a failure of that Refresh.
        std::function<void()> refresh;
        /// True while any request of the window waits for the server, or what follows its end runs.
        std::function<bool()> requestRunning;
    };

    /// The interval and F6 are made as children of window; placeIn() makes the toggle and puts both.
    LockWatch(db::Query& lockQuery, Hooks hooks, QWidget* window);
    ~LockWatch() override;

    /// The toggle and the interval after the toolbar's last button, in its size; the watch's text as
    /// the status line's watch note.
    void placeIn(QWidget* toolbar, StatusLine* statusLine);

    /// "&Watch": down while watching. Off at start; made by placeIn().
    QToolButton* toggle() const { return toggle_; }
    /// The interval, 2, 5, 10 (the first choice), 30 or 60 s.
    QComboBox* intervalBox() const { return interval_; }
    /// The watch's note on the status line; empty until the watch is first turned on.
    const QString& text() const { return text_; }
    /// F6: pauses and resumes, as the toggle does.
    QAction* pauseAction() const { return pause_; }

    bool watching() const { return schedule_.watching(); }
    const locks::WatchSchedule& schedule() const { return schedule_; }
    /// Where the schedule reads the time; tests move it on instead of waiting.
    void setClock(std::function<Clock::time_point()> clock);

    /// At the end of every Refresh, whoever started it: the watch's own that failed is told on the
    /// status line, and no box is shown.
    void windowRequestEnded(RequestEnd& end) override;
    void listClosed() override;
    void windowGoing() override;

    /// True for a row of the list whose lock was not in the list before, while watching.
    bool isNew(int row) const;
    /// What changed between the last two lists seen while watching; nothing until there are two.
    const std::optional<locks::LockChanges>& changes() const { return changes_; }
    /// The draw-cell hook's part: a new lock's spid in bold, so the row keeps its colour.
    void markCell(DBGrid& grid, const locks::LockColumn& column) const;

private:
    /// True when the Refresh was the watch's own and it failed.
    bool refreshEnded(const db::Request& request);
    void setWatching(bool on);
    void tick();
    bool held() const;
    void startRefresh();
    void addKeys(int first, int last);
    void listFetched();
    void showLine();
    Clock::time_point now() const { return clock_(); }

    db::Query& query_;
    Hooks hooks_;
    QToolButton* toggle_ = nullptr;
    QComboBox* interval_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    QString text_;
    QAction* pause_ = nullptr;
    QTimer ticks_;
    std::function<Clock::time_point()> clock_;
    locks::WatchSchedule schedule_;
    bool ownRefresh_ = false; // the Refresh in flight is the watch's
    std::optional<std::string> failure_;
    std::optional<std::chrono::milliseconds> lastRefresh_;

    // The keys of the list before (the one compared with) and of the one coming in.
    locks::LockKeyFields keyFields_;
    std::vector<locks::LockKey> before_;
    std::vector<locks::LockKey> keys_;
    bool haveBefore_ = false;
    QString beforeAt_; // the wall-clock time the list before was complete, "14:02:10"
    QString since_;    // that of the list the changes are measured from
    std::optional<locks::LockChanges> changes_;
};

} // namespace ui
