#pragma once
// The status line's part while the window works: a request of the window that has waited half a
// second for the server says what it does a few times a second, with Cancel beside it; when it ends
// the line says it was cancelled, or leaves room for the list's story. A long copy says so while it
// is written beside the window, and that it is done for a while.

#include "ui/WindowPart.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace db {
class Query;
}

namespace ui {

class RowCopying;
class StatusLine;

class StatusLineRun : public QObject, public WindowPart
{
    Q_OBJECT
public:
    /// A request that has waited this long for the server says so on the line.
    static constexpr int kQuietMs = 500;
    /// From then on the line follows it this often.
    static constexpr int kProgressMs = 200;
    /// "N rows copied" stays this long after a long copy reached the clipboard.
    static constexpr int kCopiedNoteMs = 5000;

    /// running is the window's request in flight, nullptr for none; the rows counted are the lock
    /// query's.
    StatusLineRun(StatusLine& line, const db::Query& lockQuery, std::function<const db::Request*()> running,
                  QObject* parent = nullptr);

    /// Tells on the line how the copies of copying go.
    void followCopies(const RowCopying& copying);

    void windowRequestStarted(WindowRequest what) override;
    void windowRequestEnded(RequestEnd& end) override;

private:
    void showProgress();

    StatusLine& line_;
    const db::Query& lockQuery_;
    std::function<const db::Request*()> running_;
    std::optional<WindowRequest> what_; // what the request in flight is for
    QTimer progress_;
    QTimer copiedNote_;
};

} // namespace ui
