#pragma once
// Keeps the details pane on the current row's session: its lines at once as the user moves, its last
// batch and its transaction once the row has stayed put a moment (one request: the sysprocesses
// question, then DBCC INPUTBUFFER), and the blocking tree after each complete list. The
// batch is asked for one session at a time; a move while it is on its way queues only the latest
// session, and whatever the window sends to the server comes first.

#include "locks/BlockingSummary.h"
#include "locks/InputBuffer.h"
#include "locks/SessionTransactions.h"
#include "ui/WindowPart.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace db {
class Database;
class Query;
class Request;
struct SmallResult;
} // namespace db

class QTimer;

namespace ui {

class SessionDetailsPane;

class DetailsFollower : public QObject, public WindowPart
{
    Q_OBJECT
public:
    /// What the follower needs of the window.
    struct Window
    {
        /// Who blocks whom in the complete list; empty while none is complete.
        std::function<const locks::BlockingSummary&()> blocking;
        /// Makes a row of the lock query's row store current.
        std::function<void(int storeRow)> makeRowCurrent;
        /// What the server said of the transactions of the sessions that hold others up; nullptr
        /// for nothing.
        std::function<const locks::SessionTransactions*()> transactions = [] {
            return static_cast<const locks::SessionTransactions*>(nullptr);
        };
        /// True while another question beside the window holds the list's connection: the batch
        /// waits for it rather than log in anew.
        std::function<bool()> connectionBusy = [] { return false; };
    };

    /// How long the current row stays put before its batch is asked for.
    static constexpr int kSettleMs = 200;

    /// The batch is asked for on database's connection, the one the open list holds.
    DetailsFollower(db::Query& lockQuery, db::Database& database, SessionDetailsPane& pane, Window window,
                    QObject* parent = nullptr);
    ~DetailsFollower() override;

    /// The pane's Session and Blocking pages.
    std::vector<DetailsPage> detailsPages() override;
    /// A closed pane asks the server nothing.
    void detailsShown(bool shown) override;
    /// The window is about to send a request of its own: the batch request gives way at once, and
    /// is asked again once the window's request has ended, or when nothing was sent after all.
    void windowRequestStarting() override;
    void windowRequestNotSent() override;
    void windowRequestEnded(RequestEnd& end) override;
    /// The tree is rebuilt, and the batch of the current row's session asked for again.
    void listComplete(const locks::BlockingSummary& blocking) override;
    /// Escape: the batch request on its way, if any, is dropped; the next move asks again.
    void stopAsked() override;
    void listClosed() override;
    /// The close path: the batch request ends now, nothing follows.
    void stopRequests() override;
    void windowGoing() override;

    /// The spid whose batch is on its way, 0 for none.
    int32_t batchInFlight() const { return inFlight_; }
    /// The spid whose batch (or refusal) the pane shows, 0 for none.
    int32_t batchShown() const { return batchShown_; }

    /// Makes the first row of the session current: a "blocked by" link or a node of the tree.
    void goToSession(int32_t spid);
    /// The answer about the transactions of those who hold others up has come: the tree says it.
    void transactionsAnswered();
    /// The other question has ended: the batch may be asked for.
    void connectionFree();
    /// What the server said of the transaction of the session whose batch the pane shows; nullptr
    /// while not known (not asked yet, refused, or the session has gone).
    const locks::SessionTransaction* shownTransaction() const;

private:
    int32_t currentSpid() const;
    bool listReady() const;
    void currentMoved();
    void listGone();
    void idleAgain();
    void dropBatch();
    void stop();
    void askForBatch();
    struct BatchAnswer;
    void batchEnded(int32_t spid, const db::Request& request, const BatchAnswer& answer);

    db::Query& query_;
    db::Database& database_;
    SessionDetailsPane& pane_;
    Window window_;
    QTimer* settle_ = nullptr; // tmrSettle
    bool shown_ = false;
    bool treeStale_ = true;
    bool windowBusy_ = false;
    QPointer<db::Request> request_;
    int32_t inFlight_ = 0;
    int32_t batchShown_ = 0;
    std::optional<locks::SessionTransaction> transaction_; // batchShown_'s
};

} // namespace ui
