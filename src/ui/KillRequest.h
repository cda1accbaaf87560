#pragma once
// Kill User's request, as a part of the main window: the KILL of the current row's session, checked
// first to be still the session the row shows (CheckedKill), on the connection the open list holds.

#include "ui/WindowPart.h"

#include <QPointer>
#include <functional>

namespace db {
class Database;
class Query;
} // namespace db

namespace ui {

class KillRequest : public WindowPart
{
public:
    using Ended = std::function<void(const db::Request&)>;

    /// killQuery holds the KILL's statement; ended is the window's end of every request.
    KillRequest(db::Query& lockQuery, db::Query& killQuery, db::Database& database, Ended ended);

    /// Starts the KILL of the spid of lockQuery's current record, beside the window.
    void start();

    db::Request* windowRequest() const override;
    void windowRequestEnded(RequestEnd& end) override;
    void stopRequests() override;

private:
    db::Query& lockQuery_;
    db::Query& killQuery_;
    db::Database& database_;
    Ended ended_;
    QPointer<db::Request> checked_; // the check and the KILL, until done
};

} // namespace ui
