/*
 * Turns a settled lock list into at most one desktop notice. The blocking summary is filtered by
 * the chosen limit, and the episode tracker decides whether the waits left call for a notice. The
 * notice carries the head blocker's session id, which comes back through a signal to show() and is
 * looked up in the summary of that moment.
 */
#include "ui/WaitNotifier.h"

#include "ui/DesktopNotices.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

namespace ui {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// The base class is initialised first, so window.window is read before the move.
WaitNotifier::WaitNotifier(Window window) : QObject(window.window), window_(std::move(window))
{
    setObjectName(QStringLiteral("WaitNotifier"));
    limit_ = new QComboBox(window_.window);
    limit_->setObjectName(QStringLiteral("cbWaitLimit"));
    limit_->setFocusPolicy(Qt::NoFocus);
    limit_->setToolTip(QStringLiteral("While watching, tell the desktop when a session has waited longer "
                                      "than this"));
    limit_->setAccessibleName(QStringLiteral("Notice after a wait of"));
    for (int seconds : locks::kWaitLimits)
        limit_->addItem(seconds == 0 ? QStringLiteral("notices off") : QStringLiteral("notice at %1 s").arg(seconds),
                        seconds);
    // Chosen before the connection is made, so the first choice resets nothing.
    limit_->setCurrentIndex(locks::kFirstWaitLimit);
    // Another limit is another question: whatever waits now begins an episode.
    connect(limit_, &QComboBox::currentIndexChanged, this, [this] { episodes_.reset(); });

    notices_ = new DesktopNotices(this);
    connect(notices_, &DesktopNotices::showAsked, this, [this](int32_t spid) { show(spid); });
}

void WaitNotifier::placeBeside(QWidget* toolbar, const QWidget& interval)
{
    limit_->setParent(toolbar);
    const QSize box = limit_->sizeHint();
    // right() is the last pixel inside: an interval at x 100, 60 wide, gives 159, so the box
    // starts at 163 with three pixels free.
    limit_->setGeometry(interval.geometry().right() + 4, interval.y(), box.width(), interval.height());
    // setParent() hides a widget, so it has to be shown again.
    limit_->show();
}

int WaitNotifier::limitSeconds() const
{
    return limit_->currentData().toInt();
}

void WaitNotifier::listSettled()
{
    if (!window_.watching() || limitSeconds() == 0) {
        // A wait that still lasts when watching resumes then counts as a new episode.
        episodes_.reset();
        return;
    }
    const locks::BlockingSummary& blocking = window_.blocking();
    // Seconds to milliseconds: a limit of 30 asks for 30000.
    const locks::LongWaits waits = locks::longWaits(blocking, int64_t{limitSeconds()} * 1000);
    if (!episodes_.listComplete(waits))
        return;
    last_ = locks::waitNotice(blocking, waits, window_.transactions());
    ++due_;
    notices_->send(fromUtf8(last_.summary), fromUtf8(last_.body), last_.head);
    if (window_.window && !window_.window->isActiveWindow())
        QApplication::alert(window_.window);
}

void WaitNotifier::show(int32_t spid)
{
    QWidget* w = window_.window;
    if (!w)
        return;
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
    // The list may have changed since the notice was sent; a session that is gone or has no row
    // leaves the current row alone.
    if (const locks::BlockingSession* s = window_.blocking().session(spid); s && s->listed())
        window_.makeRowCurrent(s->firstRow);
}

} // namespace ui
