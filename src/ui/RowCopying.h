#pragma once
// Puts lines of the lock grid on the clipboard as UTF-8 text and an HTML table (locks/CopiedRows.h).
// A short selection is written at once on the window's thread, so a paste right after Ctrl+C finds
// it; a long one is written on a thread of its own from the rows the query had published when Ctrl+C
// came, and the clipboard is set on the window's thread when it is done.
//
// The worker shares the row store: a Refresh or the list's close while it writes leaves it those
// rows, so the copy is finished from the list the user copied. A second Ctrl+C meanwhile, the window
// going, or something else taking the clipboard gives the copy on its way up; its answer, if it has
// one already, is dropped under its stale token.

#include "locks/CopiedRows.h"
#include "ui/BesideWorkers.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace db {
class RowStore;
} // namespace db

namespace ui {

/// The status line's note while a long copy is written, and once it is on the clipboard.
QString copyingNote(int rows);
QString copiedNote(int rows);

class RowCopying : public QObject
{
    Q_OBJECT
public:
    /// Fewer rows than this are copied at once: a list this long is written in a few milliseconds.
    static constexpr size_t kRowsBesideTheWindow = 2000;

    explicit RowCopying(QObject* parent = nullptr);
    ~RowCopying() override;

    /// Copies `rows` of the store (row numbers below its rowCount(), in this order), of the columns
    /// in this order; a copy on its way is given up first.
    void copy(std::shared_ptr<const db::RowStore> store, std::vector<int> rows,
              std::vector<locks::CopiedColumn> columns);
    /// True while a copy is being written beside the window.
    bool copying() const { return copying_; }
    /// Gives up the copy on its way, if any; nothing reaches the clipboard from it.
    void giveUp();
    /// True while a thread of ours has not ended: one writing a copy, even a copy given up, or one
    /// letting go of a copy that left the clipboard.
    bool threadsRunning();

signals:
    /// A worker has put an answer in the mailbox (queued to collectAnswers()).
    void answerPosted(QPrivateSignal);
    /// A long copy has begun beside the window.
    void copyStarted(int rows);
    /// A copy written beside the window is on the clipboard.
    void copied(int rows);
    /// A copy written beside the window was given up before it reached the clipboard.
    void copyDropped();

private:
    /// A copy to write beside the window, and the flags between it and this object.
    struct Job
    {
        uint64_t token = 0;
        std::shared_ptr<const db::RowStore> store;
        std::vector<int> rows;
        std::vector<locks::CopiedColumn> columns;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct Answer
    {
        uint64_t token = 0;
        int rows = 0;
        QByteArray text;
        QByteArray html;
        std::exception_ptr failure;
    };

    /// Writes the copy, on its worker, and posts the answer unless it was given up.
    void write(Job job);
    /// Takes the worker's answer out of the mailbox, on this object's thread.
    void collectAnswers();
    void setClipboard(QByteArray text, QByteArray html);
    void clipboardChanged();
    /// Lets go of the texts last put on the clipboard on a thread beside the window: freeing
    /// hundreds of megabytes takes longer than a pause of the window may.
    void releaseHeld();

    uint64_t token_ = 0;
    bool copying_ = false;
    bool settingClipboard_ = false;
    // The texts on the clipboard, shared with it, so that they are never freed on the window's thread.
    QByteArray heldText_;
    QByteArray heldHtml_;
    BesideWorkers workers_;
    std::mutex answersMutex_;
    std::vector<Answer> answers_;
};

} // namespace ui
