#pragma once
// The strip under the grid: the run's blocking over time, drawn from every complete list (the
// watch's and the user's alike): blocked sessions as bars, waiting locks and the longest wait as
// lines, for the last hour or, zoomed out, the whole run. A Refresh that failed is a gap, never a
// zero. Hovering over a moment shows its figures and head blocker; a screen reader gets the strip's
// name and a summary in words.

#include "locks/BlockingHistory.h"
#include "ui/WindowPart.h"

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QToolButton;

namespace ui {

class BlockingTimeline : public QWidget, public WindowPart
{
    Q_OBJECT
public:
    enum class Zoom
    {
        LastHour,
        WholeRun,
    };

    explicit BlockingTimeline(QWidget* parent = nullptr);

    const locks::BlockingHistory& history() const { return history_; }
    Zoom zoom() const { return zoom_; }
    void setZoom(Zoom zoom);
    /// "Whole run": zooms out to the whole run and back to the last hour.
    QToolButton* zoomButton() const { return zoomButton_; }
    /// Where the strip reads the time, ms since 1970 UTC; tests move it on instead of waiting.
    void setClock(std::function<int64_t()> clock);

    /// The span drawn now, [from, to) in ms since 1970 UTC.
    std::pair<int64_t, int64_t> span() const;
    /// The area the moments are drawn in, in the widget's coordinates.
    QRect plotArea() const;
    /// The moment under a point of the plot area, if one is near enough to show.
    std::optional<size_t> momentAt(QPoint at) const;
    /// What hovering over that point shows; empty for nothing.
    QString hoverText(QPoint at) const;
    /// The summary a screen reader reads (also the accessible description).
    QString summaryText() const;

    /// Every complete list is a moment; a Refresh that failed is a gap.
    void listComplete(const locks::BlockingSummary& blocking) override;
    void windowRequestEnded(RequestEnd& end) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void momentAdded();
    QString timeLabel(int64_t atMs, bool seconds) const;
    int64_t now() const { return clock_(); }

    locks::BlockingHistory history_;
    Zoom zoom_ = Zoom::LastHour;
    QToolButton* zoomButton_ = nullptr;
    std::function<int64_t()> clock_;
    int64_t firstMs_ = -1; // the first moment of the run
};

} // namespace ui
