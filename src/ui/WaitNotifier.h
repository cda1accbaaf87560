#pragma once
// While watching, a notice on the desktop when some session has waited longer than the limit (the
// drop-down beside the watch's: 10, 30, 60 or 300 s, or off), once for each episode
// (locks::WaitEpisodes), naming the head blocker; its "Show" brings the window to the front with the
// head blocker's first row current. The taskbar entry asks for attention too while the window is not
// the active one.

#include "locks/BlockingSummary.h"
#include "locks/SessionTransactions.h"
#include "locks/WaitNotice.h"

#include <QObject>
#include <cstdint>
#include <functional>

class QComboBox;
class QWidget;

namespace ui {

class DesktopNotices;

class WaitNotifier : public QObject
{
    Q_OBJECT
public:
    /// What the notifier needs of the window.
    struct Window
    {
        QWidget* window = nullptr;
        std::function<bool()> watching;
        /// Who blocks whom in the complete list.
        std::function<const locks::BlockingSummary&()> blocking;
        /// What the server said of the transactions of those who hold others up; nullptr for nothing.
        std::function<const locks::SessionTransactions*()> transactions;
        std::function<void(int storeRow)> makeRowCurrent;
    };

    /// The limit's drop-down is made as a child of the window.
    explicit WaitNotifier(Window window);

    /// The drop-down right of the watch's interval, in the toolbar.
    void placeBeside(QWidget* toolbar, const QWidget& interval);
    /// "cbWaitLimit": 10, 30 (the first choice), 60, 300 s, or off.
    QComboBox* limitBox() const { return limit_; }
    /// The limit in seconds, 0 when off.
    int limitSeconds() const;
    DesktopNotices& notices() const { return *notices_; }
    /// Notices due so far (sent, or tried without a bus).
    int noticesDue() const { return due_; }
    /// The last notice due.
    const locks::WaitNotice& lastNotice() const { return last_; }

    /// A complete list's question has ended: a notice is sent when one is due.
    void listSettled();
    /// "Show": the window to the front, the session's first row current.
    void show(int32_t spid);

private:
    Window window_;
    QComboBox* limit_ = nullptr;
    DesktopNotices* notices_ = nullptr;
    locks::WaitEpisodes episodes_;
    locks::WaitNotice last_;
    int due_ = 0;
};

} // namespace ui
