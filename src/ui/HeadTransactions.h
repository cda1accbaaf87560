#pragma once
// After each complete list, one question about the sessions that hold others up: their open
// transactions, status and last batch, and the server's time (locks::transactionQuestion), on the
// list's connection. It runs beside the window and gives way to whatever the user sends (Refresh,
// Kill User, Escape); a refusal or a session gone since leaves the lines as they are without a box.

#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"
#include "ui/WindowPart.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <vector>

namespace db {
class Database;
class Request;
struct SmallResult;
} // namespace db

namespace ui {

class HeadTransactions : public QObject, public WindowPart
{
    Q_OBJECT
public:
    /// Asks on database's connection, the one the open list holds.
    explicit HeadTransactions(db::Database& database, QObject* parent = nullptr);
    ~HeadTransactions() override;

    /// The answer for the complete list the window holds; empty until it has come, and after a
    /// refusal.
    const locks::SessionTransactions& answer() const { return answer_; }
    /// The spids the last question asked about, ascending.
    const std::vector<int32_t>& asked() const { return asked_; }
    /// The question on its way, or nullptr. The window does not wait for it.
    db::Request* question() const { return request_; }

    void listComplete(const locks::BlockingSummary& blocking) override;
    void windowRequestEnded(RequestEnd& end) override;
    void windowRequestStarting() override;
    void windowRequestStarted(WindowRequest what) override;
    void stopAsked() override;
    void listClosed() override;
    void stopRequests() override;

signals:
    /// The answer changed: it has come, or what there was has gone with its list.
    void answered();
    /// The question about the last complete list has ended (answered, refused, or nothing to ask);
    /// not after one that gave way.
    void settled();

private:
    void ask();
    void drop();
    void ended(const db::Request& request, const db::SmallResult& result);

    db::Database& database_;
    std::vector<int32_t> asked_;
    bool due_ = false; // a complete list waits for its question
    locks::SessionTransactions answer_;
    QPointer<db::Request> request_;
};

} // namespace ui
