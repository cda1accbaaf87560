#pragma once
// The question for the server's recorded deadlocks, as a request beside the window on the
// connection the open list holds (a login of its own when none is open). It is not one of the
// window's requests: whatever the window sends comes first, so the reading gives way at once to a
// Refresh or a kill and is asked again when that has ended; Escape drops it, the tab's Cancel
// climbs its ladder. The events are read on the request's thread, so the window only takes the
// finished list.

#include "locks/DeadlockRecord.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace db {
class Database;
class Request;
} // namespace db

namespace ui {

class DeadlockReading : public QObject
{
    Q_OBJECT
public:
    explicit DeadlockReading(db::Database& database, QObject* parent = nullptr);
    ~DeadlockReading() override;

    /// Asks the server, unless a question is on its way already or the window's request comes first
    /// (then it is asked when that has ended).
    void start();
    /// The user's cancel: the request's ladder, from the driver's cancel up.
    void cancel();
    /// Escape: given up at once, not asked again.
    void drop();
    /// The close path: ended now, nothing follows.
    void stop();
    /// The window is about to send a request of its own, or has ended it.
    void windowRequestStarting();
    void windowRequestEnded();

    bool running() const;
    /// Whether a question gave way to the window's request and waits for its end.
    bool waitingForWindow() const { return waiting_; }

signals:
    void started();
    void read(std::shared_ptr<const locks::DeadlockRecord> record);
    /// The server's message when neither the event file nor the ring buffer could be read.
    void failed(const QString& message);
    /// Ended without an answer: by the user's cancel or Escape, or to give way (then waitingForWindow()).
    void cancelled();

private:
    void ended(const db::Request& request, const std::shared_ptr<locks::DeadlockRecord>& record);

    db::Database& database_;
    QPointer<db::Request> request_;
    bool windowBusy_ = false;
    bool waiting_ = false;
};

} // namespace ui
