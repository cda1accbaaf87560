/*
 * Two timers drive the line here: a repeating one polls the running request between the window's
 * start and end hooks, and a single-shot one takes a finished copy's note away. Request texts
 * replace the line's body, while copy notes go into their own slot, so neither wipes out the
 * other.
 */
#include "ui/StatusLineRun.h"

#include "db/Query.h"
#include "ui/RowCopying.h"
#include "ui/StatusLine.h"

#include <QToolButton>
#include <chrono>

namespace ui {

StatusLineRun::StatusLineRun(StatusLine& line, const db::Query& lockQuery,
                             std::function<const db::Request*()> running, QObject* parent)
    : QObject(parent), line_(line), lockQuery_(lockQuery), running_(std::move(running))
{
    progress_.setInterval(kProgressMs);
    connect(&progress_, &QTimer::timeout, this, [this] { showProgress(); });
    copiedNote_.setSingleShot(true);
    copiedNote_.setInterval(kCopiedNoteMs);
    connect(&copiedNote_, &QTimer::timeout, this,
            [this] { line_.setNote(StatusLine::Note::Copy, QString()); });
}

void StatusLineRun::followCopies(const RowCopying& copying)
{
    const auto note = [this](const QString& text) { line_.setNote(StatusLine::Note::Copy, text); };
    connect(&copying, &RowCopying::copyStarted, this, [this, note](int rows) {
        // Without this, a copy begun within 5000 ms of the last one's end would lose its note to
        // the older countdown.
        copiedNote_.stop();
        note(copyingNote(rows));
    });
    connect(&copying, &RowCopying::copied, this, [this, note](int rows) {
        note(copiedNote(rows));
        copiedNote_.start();
    });
    connect(&copying, &RowCopying::copyDropped, this, [note] { note(QString()); });
}

void StatusLineRun::windowRequestStarted(WindowRequest what)
{
    what_ = what;
    // Cancel stays hidden until the first progress text offers it.
    line_.cancelButton()->hide();
    progress_.start();
}

void StatusLineRun::showProgress()
{
    // Asked anew at each tick and not kept, so a request that is gone reads as nullptr.
    const db::Request* request = running_();
    if (!request || !what_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(request->elapsed()).count();
    if (elapsed < kQuietMs)
        return;
    // Whole seconds, rounded down: 1999 ms is told as 1.
    line_.showProgress(
        progressText(*what_, request->step(), lockQuery_.fetchedRows(), static_cast<int>(elapsed / 1000)));
}

void StatusLineRun::windowRequestEnded(RequestEnd& end)
{
    what_.reset();
    // Stopped before the closing text is written, so no later tick can write progress over it.
    progress_.stop();
    line_.cancelButton()->hide();
    if (end.outcome == db::Request::Outcome::Cancelled)
        line_.showText(cancelledText(end.what)); // asked for by the user: no box
    else
        line_.clearStory();
}

} // namespace ui
