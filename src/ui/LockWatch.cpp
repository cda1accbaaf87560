#include "ui/LockWatch.h"

#include "db/Query.h"
#include "db/Request.h"
#include "locks/LockColumns.h"
#include "ui/DBGrid.h"
#include "ui/ErrorText.h"
#include "ui/LockSetup.h"
#include "ui/LockToolbar.h"
#include "ui/StatusLine.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTime>
#include <QToolButton>
#include <algorithm>
#include <exception>
#include <span>

namespace ui {

namespace {

// Often enough that the countdown reads smoothly and a due Refresh starts within a blink.
constexpr int kTickMs = 200;

// A request still Running counts as failed too. With no default label, the compiler can point out
// an outcome added later.
locks::WatchSchedule::Ended howItEnded(db::Request::Outcome outcome)
{
    switch (outcome) {
    case db::Request::Outcome::Succeeded:
        return locks::WatchSchedule::Ended::Succeeded;
    case db::Request::Outcome::Cancelled:
        return locks::WatchSchedule::Ended::Cancelled;
    case db::Request::Outcome::Failed:
    case db::Request::Outcome::Running:
        break;
    }
    return locks::WatchSchedule::Ended::Failed;
}

} // namespace

LockWatch::LockWatch(db::Query& lockQuery, Hooks hooks, QWidget* window)
    : QObject(window), query_(lockQuery), hooks_(std::move(hooks)), clock_([] { return Clock::now(); }),
      keyFields_(lockQuery)
{
    interval_ = new QComboBox(window);
    interval_->setObjectName(QStringLiteral("cbWatchInterval"));
    interval_->setFocusPolicy(Qt::NoFocus);
    interval_->setToolTip(QStringLiteral("How often the watch refreshes"));
    for (int seconds : locks::WatchSchedule::kIntervals)
        interval_->addItem(QStringLiteral("%1 s").arg(seconds), seconds);
    interval_->setCurrentIndex(locks::WatchSchedule::kFirstChoice);
    connect(interval_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        schedule_.setInterval(locks::WatchSchedule::Seconds{interval_->itemData(index).toInt()});
        showLine();
    });

    pause_ = new QAction(QStringLiteral("Pause or resume the watch"), window);
    pause_->setObjectName(QStringLiteral("actWatch"));
    pause_->setShortcut(QKeySequence(Qt::Key_F6));
    pause_->setShortcutContext(Qt::WindowShortcut);
    window->addAction(pause_);
    connect(pause_, &QAction::triggered, this, [this] {
        if (toggle_)
            toggle_->toggle();
    });

    connect(&query_, &db::Query::openingStarted, this, [this] { keys_.clear(); });
    connect(&query_, &db::Query::rowsFetched, this, [this](int first, int last) {
        if (watching())
            addKeys(first, last);
    });
    connect(&query_, &db::Query::opened, this, [this] { listFetched(); });

    ticks_.setInterval(kTickMs);
    connect(&ticks_, &QTimer::timeout, this, [this] { tick(); });
}

LockWatch::~LockWatch() = default;

void LockWatch::placeIn(QWidget* toolbar, StatusLine* statusLine)
{
    int left = kFirstFreeToolButtonLeft;
    int top = 0;
    // Direct children only: Exit sits in a nested panel and must not push the watch to the right.
    // As right() is left + width - 1, a 50 px button at 254 gives 303 + 1 = 304 as the next free
    // place.
    for (const QToolButton* b : toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        left = std::max(left, b->geometry().right() + 1);
        top = b->y();
    }
    toggle_ =
        addToolButton(toolbar, "sbtnWatch", QStringLiteral("&Watch"), left, QStringLiteral("watch"), true);
    toggle_->setCheckable(true);
    toggle_->setToolTip(QStringLiteral("Refresh on its own and mark the new locks (F6 pauses and resumes)"));
    connect(toggle_, &QToolButton::toggled, this, [this](bool on) { setWatching(on); });
    interval_->setParent(toolbar);
    const QSize box = interval_->sizeHint();
    interval_->setGeometry(left + toggle_->width() + 2, top + (toggle_->height() - box.height()) / 2,
                           box.width(), box.height());
    // setParent() leaves a widget hidden, so it has to be shown again.
    interval_->show();
    statusLine_ = statusLine;
}

// Has to run before the cell's text is drawn, since it only changes the font of the grid's canvas.
void LockWatch::markCell(DBGrid& grid, const locks::LockColumn& column) const
{
    if (column.field == "spid" && isNew(grid.paintedRow()))
        grid.canvas().font.setBold(true);
}

// The schedule gets its times from now() alone, so this replaces them all. The function must not
// be empty, as calling it would throw.
void LockWatch::setClock(std::function<Clock::time_point()> clock)
{
    clock_ = std::move(clock);
}

void LockWatch::setWatching(bool on)
{
    // Also ends the recursion when setChecked() below emits toggled again.
    if (on == watching())
        return;
    if (on) {
        // The list on the screen is the one the next is compared with.
        if (!haveBefore_ && query_.active() && !query_.opening()) {
            // An empty list gives addKeys(0, -1), which adds nothing, yet it is still a baseline:
            // haveBefore_ tells "no locks" from "no list yet".
            keys_.clear();
            addKeys(0, query_.recordCount() - 1);
            before_ = std::move(keys_);
            keys_.clear();
            beforeAt_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
            haveBefore_ = true;
        }
        schedule_.start(now());
        ticks_.start();
    } else {
        // A Refresh already sent runs on and ownRefresh_ stays set, so its failure is still told
        // without a box.
        schedule_.pause();
        ticks_.stop();
    }
    toggle_->setChecked(on);
    showLine();
    tick();
}

bool LockWatch::held() const
{
    // A box, the context menu, the Setup window: the user is in the middle of something that a
    // list changing under it would spoil, and a Kill chosen from the menu must meet the row it was
    // chosen on.
    return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
           frmLockSetup != nullptr;
}

void LockWatch::tick()
{
    // A due Refresh that is blocked here changes nothing in the schedule, so the next tick tries
    // again.
    if (watching() && schedule_.due(now()) && !hooks_.requestRunning() && !held())
        startRefresh();
    showLine();
}

void LockWatch::startRefresh()
{
    // Set before the call, because refreshEnded() may already run inside it and clears the flag;
    // the check after the call relies on that.
    ownRefresh_ = true;
    try {
        hooks_.refresh();
    } catch (const std::exception& e) {
        ownRefresh_ = false;
        failure_ = e.what();
        schedule_.refreshEnded(locks::WatchSchedule::Ended::Failed, now());
        return;
    }
    if (ownRefresh_ && !hooks_.requestRunning()) {
        // Nothing went to the server after all; try again an interval later rather than at once.
        ownRefresh_ = false;
        schedule_.refreshEnded(locks::WatchSchedule::Ended::Cancelled, now());
    }
}

void LockWatch::listClosed()
{
    // The marks name rows of the list that has gone; the counts stay on the line until the next.
    if (changes_)
        changes_->isNew.clear();
}

void LockWatch::windowGoing()
{
    query_.disconnect(this);
}

void LockWatch::windowRequestEnded(RequestEnd& end)
{
    if (end.what == WindowRequest::Refresh && refreshEnded(end.request))
        end.failureTold = true;
}

bool LockWatch::refreshEnded(const db::Request& request)
{
    // Read before it is cleared, since the return value needs it. A user's Refresh passes through
    // here as well and moves the schedule, but its failure returns false and keeps its box.
    const bool own = ownRefresh_;
    ownRefresh_ = false;
    const auto how = howItEnded(request.outcome());
    schedule_.refreshEnded(how, now());
    lastRefresh_ = std::chrono::duration_cast<std::chrono::milliseconds>(request.elapsed());
    if (how == locks::WatchSchedule::Ended::Succeeded)
        failure_.reset();
    else if (how == locks::WatchSchedule::Ended::Failed)
        failure_ =
            failureText(request.failure()).toStdString(); // the wait it lengthened is told with its cause
    showLine();
    return own && how == locks::WatchSchedule::Ended::Failed;
}

bool LockWatch::isNew(int row) const
{
    // Marks go by the query's row. The empty line's -1 and the list cleared on closing both give
    // false; pausing alone keeps the marks.
    return changes_ && row >= 0 && static_cast<size_t>(row) < changes_->isNew.size() &&
           changes_->isNew[static_cast<size_t>(row)];
}

void LockWatch::addKeys(int first, int last)
{
    // Both ends are included. Keys are appended, so ranges must come in row order from 0 for a
    // key's index to be its row.
    for (int row = first; row <= last; ++row)
        keys_.push_back(keyFields_.keyOf(query_.record(row)));
}

void LockWatch::listFetched()
{
    if (!watching()) {
        // Marks belong to the watch: a list fetched without it has none, and is no baseline.
        changes_.reset();
        haveBefore_ = false;
        before_.clear();
        keys_.clear();
        showLine();
        return;
    }
    // Rows a blocking open stored without announcing them.
    if (keys_.size() < static_cast<size_t>(query_.recordCount()))
        addKeys(static_cast<int>(keys_.size()), query_.recordCount() - 1);
    if (haveBefore_) {
        changes_ = locks::compareLocks<locks::LockKey>(std::span<const locks::LockKey>(before_),
                                                       std::span<const locks::LockKey>(keys_));
        since_ = beforeAt_;
    }
    before_ = std::move(keys_);
    keys_.clear();
    beforeAt_ = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    haveBefore_ = true;
    showLine();
}

void LockWatch::showLine()
{
    if (!watching() && text_.isEmpty() && !changes_)
        return; // never turned on: the line stays as the Parts have it
    locks::WatchStatus status;
    status.watching = watching();
    status.intervalSeconds = static_cast<int>(schedule_.interval().count());
    // Read once, so that the due check and the countdown speak of the same instant.
    const auto at = now();
    if (hooks_.requestRunning())
        status.next = locks::WatchStatus::Next::Refreshing;
    else if (schedule_.due(at) && held())
        status.next = locks::WatchStatus::Next::Held;
    status.nextSeconds = static_cast<int>(schedule_.remaining(at).count());
    status.failure = failure_;
    status.lastRefresh = lastRefresh_;
    if (changes_)
        status.changes = locks::WatchStatus::Changes{changes_->added, changes_->gone, since_.toStdString()};
    const QString text = QString::fromStdString(locks::watchStatusText(status));
    // Ticks come five times a second, but the status line is touched only when the words change.
    if (text == text_)
        return;
    text_ = text;
    if (statusLine_)
        statusLine_->setNote(StatusLine::Note::Watch, text_);
}

} // namespace ui
