#pragma once
// Who blocks whom, on the status line: the census gathered as the lock list's rows come, resolved
// once the list is complete, and told with the head blocker and "+N more" as links. A click on the
// head blocker, or the head-blocker action (Ctrl+B), makes its first row current; "+N more" names
// the next head blocker.

#include "locks/BlockingCensus.h"
#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"
#include "ui/WindowPart.h"

#include <QObject>
#include <functional>

namespace db {
class Query;
}

namespace ui {

class StatusLine;

class BlockingStatus : public QObject, public WindowPart
{
    Q_OBJECT
public:
    /// Follows the lock query's rows from now on and tells their story on the line.
    BlockingStatus(db::Query& lockQuery, StatusLine& line, QObject* parent = nullptr);

    /// Who blocks whom in the complete list; empty while none is complete.
    const locks::BlockingSummary& summary() const { return summary_; }
    /// The list is complete: the chains are resolved, before any part hears of the complete list.
    void resolve();
    /// Puts the story on the line, cut to its width.
    void show();
    /// Takes the story off the line.
    void hide();
    bool shown() const { return shown_; }
    /// Goes to the head blocker named, or once there to the next one with rows of its own.
    void nextHeadBlocker();

    /// Makes a row of the query's row store current; by default the query's own setRecNo.
    std::function<void(int storeRow)> makeRowCurrent;
    /// What the server said of the transactions of the sessions that hold others up in this list;
    /// by default nothing. The head blocker named says so when it went quiet with one open.
    std::function<const locks::SessionTransactions*()> transactions;

    /// The story is off the line while a request of the window runs, and back once it has ended with
    /// a list (a kill leaves the list as it was, and so its story); a cancelled request's line says so.
    void windowRequestStarted(WindowRequest what) override;
    void windowRequestEnded(RequestEnd& end) override;
    void listClosed() override;
    void windowGoing() override;

private:
    void linkActivated(const QString& link);
    void goToHeadBlocker();

    db::Query& query_;
    StatusLine& line_;
    locks::BlockingCensus census_;   // the list being fetched
    locks::BlockingSummary summary_; // the complete list's
    size_t shownHead_ = 0;           // the head blocker the line names
    bool shown_ = false;
};

} // namespace ui
