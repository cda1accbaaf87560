#include "ui/RowCopying.h"

#include "db/RowStore.h"
#include "locks/BlockingStatusLine.h"
#include "ui/Application.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <utility>

namespace ui {

namespace {

const QString kText = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");

// The copy written into two byte arrays of its exact sizes; nothing when it was given up.
std::optional<std::pair<QByteArray, QByteArray>> copiedBytes(const db::RowStore& store,
                                                             std::span<const int> rows,
                                                             std::span<const locks::CopiedColumn> columns,
                                                             const std::atomic<bool>& stop)
{
    QByteArray text;
    QByteArray html;
    const bool done = locks::writeCopiedRows(
        store, rows, columns,
        [&](locks::CopiedSizes sizes) {
            text = QByteArray(static_cast<qsizetype>(sizes.text), Qt::Uninitialized);
            html = QByteArray(static_cast<qsizetype>(sizes.html), Qt::Uninitialized);
            return std::make_pair(text.data(), html.data());
        },
        stop);
    if (!done)
        return std::nullopt;
    return std::make_pair(std::move(text), std::move(html));
}

} // namespace

QString copyingNote(int rows)
{
    return QStringLiteral("copying %1 rows…").arg(QString::fromStdString(locks::groupedNumber(rows)));
}

QString copiedNote(int rows)
{
    return QStringLiteral("%1 rows copied").arg(QString::fromStdString(locks::groupedNumber(rows)));
}

RowCopying::RowCopying(QObject* parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &RowCopying::clipboardChanged);
    // Made here, so that the event a worker's wake-up posts is made inside Qt.
    connect(this, &RowCopying::answerPosted, this, &RowCopying::collectAnswers, Qt::QueuedConnection);
}

RowCopying::~RowCopying()
{
    // Each worker looks at its stop flag every few thousand rows; they end before the object does,
    // so none posts its answer to an object that has gone.
    workers_.stopAll();
}

void RowCopying::copy(std::shared_ptr<const db::RowStore> store, std::vector<int> rows,
                      std::vector<locks::CopiedColumn> columns)
{
    giveUp();
    workers_.reap();
    if (!store)
        return;
    if (rows.size() < kRowsBesideTheWindow) {
        const std::atomic<bool> never{false};
        auto bytes = copiedBytes(*store, rows, columns, never);
        setClipboard(std::move(bytes->first), std::move(bytes->second));
        return;
    }
    const int count = static_cast<int>(rows.size());
    copying_ = true;
    // Everything the worker reads is its own: the rows it shares, the row numbers and columns it was
    // handed.
    auto stop = BesideWorkers::newFlag();
    auto done = BesideWorkers::newFlag();
    Job job{++token_, std::move(store), std::move(rows), std::move(columns), stop, done};
    workers_.add(std::move(stop), std::move(done),
                 std::jthread([this, job = std::move(job)]() mutable { write(std::move(job)); }));
    emit copyStarted(count);
}

void RowCopying::write(Job job)
{
    Answer answer{job.token, static_cast<int>(job.rows.size()), {}, {}, nullptr};
    bool answered = false;
    try {
        if (auto bytes = copiedBytes(*job.store, job.rows, job.columns, *job.stop)) {
            answer.text = std::move(bytes->first);
            answer.html = std::move(bytes->second);
            answered = true;
        }
    } catch (...) {
        answer.failure = std::current_exception();
        answered = true;
    }
    // The list and the row numbers go back to the system here, not on the window's thread.
    job.store.reset();
    std::vector<int>().swap(job.rows);
    if (answered && !job.stop->load()) {
        {
            const std::lock_guard<std::mutex> hold(answersMutex_);
            answers_.push_back(std::move(answer));
        }
        // Only a wake-up goes through Qt's queue; the answer itself through the mailbox.
        emit answerPosted(QPrivateSignal());
    }
    job.done->store(true);
}

void RowCopying::giveUp()
{
    ++token_; // an answer on its way is stale from now on
    workers_.giveUp();
    if (copying_) {
        copying_ = false;
        emit copyDropped();
    }
}

bool RowCopying::threadsRunning()
{
    return workers_.running();
}

void RowCopying::collectAnswers()
{
    std::vector<Answer> answers;
    {
        const std::lock_guard<std::mutex> hold(answersMutex_);
        answers.swap(answers_);
    }
    workers_.reap();
    for (Answer& answer : answers) {
        if (answer.token != token_)
            continue;
        copying_ = false;
        if (answer.failure) {
            emit copyDropped();
            reportFailure(answer.failure);
            continue;
        }
        setClipboard(std::move(answer.text), std::move(answer.html));
        emit copied(answer.rows);
    }
}

void RowCopying::setClipboard(QByteArray text, QByteArray html)
{
    // Bytes as they were written: the clipboard holds them once, and QMimeData::text() and html()
    // read them as UTF-8.
    auto* mime = new QMimeData;
    mime->setData(kText, text);
    mime->setData(kHtml, html);
    settingClipboard_ = true;
    QGuiApplication::clipboard()->setMimeData(mime); // deletes the copy before it, whose texts we hold
    settingClipboard_ = false;
    releaseHeld();
    heldText_ = std::move(text);
    heldHtml_ = std::move(html);
}

void RowCopying::clipboardChanged()
{
    if (settingClipboard_)
        return;
    // Someone else has the clipboard: what we put there is no longer needed.
    releaseHeld();
    // What another copy put on the clipboard meanwhile is newer than the copy still being written.
    if (copying_)
        giveUp();
}

void RowCopying::releaseHeld()
{
    if (heldText_.isNull() && heldHtml_.isNull())
        return;
    workers_.reap();
    auto done = BesideWorkers::newFlag();
    workers_.add(BesideWorkers::newFlag(), done,
                 std::jthread([done, text = std::exchange(heldText_, {}),
                               html = std::exchange(heldHtml_, {})]() mutable {
                     text = {};
                     html = {};
                     done->store(true);
                 }));
}

} // namespace ui
