/*
 * Keeps at most one deadlock question going and lets the window's own requests pass it. start()
 * sends a background request that fills a shared record, and ended() turns its outcome into read,
 * failed or cancelled. While windowBusy_ is set, a question is only noted in waiting_, and
 * windowRequestEnded() sends it later.
 */
#include "ui/DeadlockReading.h"

#include "db/Database.h"
#include "db/Request.h"

namespace ui {

DeadlockReading::DeadlockReading(db::Database& database, QObject* parent)
    : QObject(parent), database_(database)
{
    setObjectName(QStringLiteral("DeadlockReading"));
}

DeadlockReading::~DeadlockReading()
{
    stop();
}

void DeadlockReading::start()
{
    if (request_)
        return;
    if (windowBusy_) {
        waiting_ = true;
        return;
    }
    waiting_ = false;
    auto record = std::make_shared<locks::DeadlockRecord>();
    try {
        // Both callbacks hold the record, so it outlives whichever finishes first. The QPointer
        // keeps an end that comes after this object's destruction from touching it.
        request_ = database_.runInBackground(
            [record](db::RequestContext& context) { *record = locks::readDeadlockRecord(context); },
            [self = QPointer<DeadlockReading>(this), record](const db::Request& request) {
                if (self)
                    self->ended(request, record);
            });
    } catch (const std::exception& e) {
        emit failed(QString::fromUtf8(e.what())); // settings that cannot log in: said in the tab
        return;
    }
    emit started();
}

bool DeadlockReading::running() const
{
    return request_ != nullptr;
}

void DeadlockReading::cancel()
{
    waiting_ = false;
    if (request_)
        request_->cancel();
}

void DeadlockReading::drop()
{
    waiting_ = false;
    if (db::Request* request = request_)
        request->drop(); // its end follows before this returns, cancelled
}

void DeadlockReading::stop()
{
    waiting_ = false;
    if (db::Request* request = request_) {
        request_ = nullptr;
        request->stop();
    }
}

void DeadlockReading::windowRequestStarting()
{
    windowBusy_ = true;
    if (db::Request* request = request_) {
        waiting_ = true; // before the drop, whose end (cancelled) tells the tab why
        request->drop();
    }
}

void DeadlockReading::windowRequestEnded()
{
    // Cleared before start(), which would otherwise see the window still busy and only wait again.
    windowBusy_ = false;
    if (waiting_)
        start();
}

void DeadlockReading::ended(const db::Request& request, const std::shared_ptr<locks::DeadlockRecord>& record)
{
    // Only the request that ended clears the pointer; stop() may have emptied it already. This
    // comes before the signals, so a slot finds running() false and can start anew.
    if (request_.data() == &request)
        request_ = nullptr;
    switch (request.outcome()) {
    case db::Request::Outcome::Succeeded:
        emit read(record);
        break;
    case db::Request::Outcome::Failed: {
        QString message;
        try {
            std::rethrow_exception(request.failure());
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        emit failed(message);
        break;
    }
    default:
        emit cancelled();
        break;
    }
}

} // namespace ui
