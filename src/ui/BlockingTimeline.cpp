/*
 * Draws the history of blocking as a strip with one column for each pixel of the plot. Complete
 * lists and failed refreshes are added to the history with the clock's time; adding one refreshes
 * the accessible description and asks for a repaint. Painting, hovering and the summary all take
 * their time range from span(), so they agree on what is in view, and painting and hovering share
 * plotArea() for the geometry. The zoom only changes that range and leaves the history alone.
 */
#include "ui/BlockingTimeline.h"

#include "db/Request.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace ui {

namespace {

constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kMinuteMs = 60'000;
// A moment holds the columns after it this long: a minute's watch draws a line, not dots.
constexpr int64_t kHoldMs = 65'000;
constexpr int kHeight = 110;
constexpr int kLeftAxis = 40;  // counts
constexpr int kRightAxis = 46; // the longest wait, in seconds
constexpr int kTopMargin = 20; // the legend and the zoom above the plot
constexpr int kBottomAxis = 16;
// The strip moves on with the clock even while no list comes.
constexpr int kRepaintMs = 10'000;

const QColor kBlocked(205, 55, 55, 150);
const QColor kWaiting(230, 140, 0);
const QColor kLongestWait(40, 90, 200);
const QColor kGap(150, 150, 150);

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The smallest of 1, 2, 5, 10, 20, 50, ... not below value.
uint32_t roundUp(uint32_t value)
{
    // For 23 the candidates run 1, 2, 5, 10, 20, 50 and 50 is returned. The step is 64 bits wide
    // so that it can pass the largest uint32_t without wrapping; the result is then capped to that
    // type.
    uint64_t step = 1;
    while (true)
        for (uint64_t m : {1, 2, 5}) {
            if (step * m >= value)
                return static_cast<uint32_t>(std::min<uint64_t>(step * m, UINT32_MAX));
            if (m == 5)
                step *= 10;
        }
}

// Minutes between two time labels, so that a span shows at most about six of them.
int64_t labelStepMs(int64_t spanMs)
{
    // The division drops the remainder: an hour gives 12 steps of 5 minutes, which is too many,
    // then 6 steps of 10 minutes, which is taken.
    static constexpr std::array<int64_t, 11> kSteps{1, 2, 5, 10, 15, 30, 60, 120, 240, 480, 1440};
    for (int64_t minutes : kSteps)
        if (spanMs / (minutes * kMinuteMs) <= 6)
            return minutes * kMinuteMs;
    // Spans of seven days or more end up here and get one label a day, however many that makes.
    return kSteps.back() * kMinuteMs;
}

} // namespace

BlockingTimeline::BlockingTimeline(QWidget* parent)
    : QWidget(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("pnlTimeline"));
    setAccessibleName(QStringLiteral("Blocking timeline"));
    // Without tracking, move events come only while a button is held down, and hovering would show
    // nothing.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent() has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    zoomButton_ = new QToolButton(this);
    zoomButton_->setObjectName(QStringLiteral("sbtnTimelineZoom"));
    zoomButton_->setText(QStringLiteral("Whole run"));
    zoomButton_->setCheckable(true);
    zoomButton_->setAutoRaise(true);
    zoomButton_->setFocusPolicy(Qt::NoFocus);
    zoomButton_->setToolTip(QStringLiteral("Show the whole run instead of the last hour"));
    connect(zoomButton_, &QToolButton::toggled, this,
            [this](bool on) { setZoom(on ? Zoom::WholeRun : Zoom::LastHour); });

    auto* repaint = new QTimer(this);
    repaint->setInterval(kRepaintMs);
    connect(repaint, &QTimer::timeout, this, [this] {
        if (isVisible())
            update();
    });
    repaint->start();
    // Needs the clock and the zoom, since the text covers the current span.
    setAccessibleDescription(summaryText());
}

void BlockingTimeline::setZoom(Zoom zoom)
{
    zoom_ = zoom;
    // When this changes the button, its toggled signal calls setZoom() again with the same zoom;
    // that inner call finds the button already set, so it goes no deeper.
    zoomButton_->setChecked(zoom == Zoom::WholeRun);
    setAccessibleDescription(summaryText());
    update();
}

void BlockingTimeline::setClock(std::function<int64_t()> clock)
{
    clock_ = std::move(clock);
    update();
}

void BlockingTimeline::listComplete(const locks::BlockingSummary& blocking)
{
    history_.addList(now(), blocking);
    momentAdded();
}

void BlockingTimeline::windowRequestEnded(RequestEnd& end)
{
    // Only a failed refresh leaves a gap. A cancelled one says nothing about the server and adds
    // no moment, and a successful one is recorded through listComplete().
    if (end.what == WindowRequest::Refresh && end.outcome == db::Request::Outcome::Failed) {
        history_.addGap(now());
        momentAdded();
    }
}

void BlockingTimeline::momentAdded()
{
    // A negative value means that nothing has been recorded yet. The start is taken once and then
    // kept, so the whole-run span does not depend on what the history holds as moment 0 later.
    if (firstMs_ < 0)
        firstMs_ = history_.moment(0).atMs;
    setAccessibleDescription(summaryText());
    update();
}

std::pair<int64_t, int64_t> BlockingTimeline::span() const
{
    // The end is exclusive; the extra millisecond keeps a moment recorded just now inside the
    // span.
    const int64_t to = now() + 1;
    // The span is at least a minute wide: with a first moment 5 s ago it still starts 60 s before
    // the end. Before any moment exists, the whole run falls back to the last hour.
    if (zoom_ == Zoom::WholeRun && firstMs_ >= 0)
        return {std::min(firstMs_, to - kMinuteMs), to};
    return {to - kHourMs, to};
}

QRect BlockingTimeline::plotArea() const
{
    // At least one pixel each way, because the width is used as a divisor.
    return QRect(kLeftAxis, kTopMargin, std::max(1, width() - kLeftAxis - kRightAxis),
                 std::max(1, height() - kTopMargin - kBottomAxis));
}

QString BlockingTimeline::timeLabel(int64_t atMs, bool seconds) const
{
    return QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime().toString(seconds ? QStringLiteral("HH:mm:ss")
                                                                               : QStringLiteral("HH:mm"));
}

std::optional<size_t> BlockingTimeline::momentAt(QPoint at) const
{
    const QRect plot = plotArea();
    if (!plot.contains(at))
        return std::nullopt;
    const auto [from, to] = span();
    const int64_t columnMs = std::max<int64_t>(1, (to - from) / plot.width());
    // Aims at the middle of the pixel's column. With a plot 600 pixels wide showing an hour, a
    // column is 6,000 ms, so 100 pixels in gives from + 603,000 ms.
    const int64_t t = from + (to - from) * (at.x() - plot.left()) / plot.width() + columnMs / 2;
    // The reach is three columns, 18 s in that example, but never under a second, so that narrow
    // columns can still be hit with the mouse.
    std::optional<size_t> i = history_.nearest(t, std::max<int64_t>(3 * columnMs, 1000));
    // The reach can extend past either edge of the span, where a moment is not drawn and must not
    // be described.
    if (i && (history_.moment(*i).atMs < from || history_.moment(*i).atMs >= to))
        return std::nullopt;
    return i;
}

QString BlockingTimeline::hoverText(QPoint at) const
{
    const std::optional<size_t> i = momentAt(at);
    if (!i)
        return {};
    const locks::MomentFigures f = history_.figures(*i);
    return fromUtf8(locks::momentText(f, timeLabel(f.atMs, true).toStdString()));
}

QString BlockingTimeline::summaryText() const
{
    const auto [from, to] = span();
    const locks::HistorySpan s = history_.span(from, to);
    return fromUtf8(locks::historySummary(history_, s,
                                          zoom_ == Zoom::WholeRun ? "the whole run" : "the last hour",
                                          timeLabel(s.longestWaitAtMs, true).toStdString()));
}

QSize BlockingTimeline::sizeHint() const
{
    return {600, kHeight};
}

QSize BlockingTimeline::minimumSizeHint() const
{
    return {kLeftAxis + kRightAxis + 60, kHeight};
}

void BlockingTimeline::resizeEvent(QResizeEvent* event)
{
    const QSize button = zoomButton_->sizeHint();
    // Right-aligned with the plot's right edge and kept low enough to stay within the top margin.
    zoomButton_->setGeometry(width() - kRightAxis - button.width(), 1, button.width(),
                             std::min(button.height(), kTopMargin - 2));
    QWidget::resizeEvent(event);
}

void BlockingTimeline::mouseMoveEvent(QMouseEvent* event)
{
    const QString text = hoverText(event->position().toPoint());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    QWidget::mouseMoveEvent(event);
}

void BlockingTimeline::leaveEvent(QEvent* event)
{
    QToolTip::hideText();
    QWidget::leaveEvent(event);
}

void BlockingTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect plot = plotArea();
    p.fillRect(plot, palette().base());

    const auto [from, to] = span();
    // One column per pixel, so an index into columns is also the x offset from the plot's left
    // edge.
    const std::vector<locks::HistoryColumn> columns = history_.columns(from, to, plot.width(), kHoldMs);
    uint32_t mostCount = 0;
    uint32_t longestMs = 0;
    for (const locks::HistoryColumn& c : columns) {
        mostCount = std::max({mostCount, c.blockedSessions, c.waitingLocks});
        longestMs = std::max(longestMs, c.longestWaitMs);
    }
    // The floors keep a quiet strip from having a zero or jumpy scale: with no blocking at all the
    // axes read 5 and 10 s, as 4 is rounded up to 5.
    const uint32_t countScale = roundUp(std::max<uint32_t>(mostCount, 4));
    // Milliseconds are rounded up to whole seconds first: 12,300 ms becomes 13 s and the axis ends
    // at 20 s.
    const uint32_t waitScaleS = roundUp(std::max<uint32_t>((longestMs + 999) / 1000, 10));
    const auto yOfCount = [&](uint32_t n) {
        // A QRect's bottom() is its last row, so a count equal to the scale lands exactly on
        // plot.top(). In a plot 74 pixels high with scale 5, a count of 3 lies 73 * 3 / 5 = 43
        // pixels above the bottom. The product is taken in 64 bits so that large counts do not
        // overflow.
        return plot.bottom() - static_cast<int>(static_cast<int64_t>(plot.height() - 1) * n / countScale);
    };
    const auto yOfWait = [&](uint32_t ms) {
        return plot.bottom() -
               static_cast<int>(static_cast<int64_t>(plot.height() - 1) * ms / (int64_t{waitScaleS} * 1000));
    };

    // Gaps first, hatched across the whole height; then the blocked sessions as bars.
    for (size_t i = 0; i < columns.size(); ++i) {
        const int x = plot.left() + static_cast<int>(i);
        if (columns[i].kind == locks::HistoryColumn::Kind::Gap) {
            p.fillRect(QRect(x, plot.top(), 1, plot.height()), QBrush(kGap, Qt::Dense5Pattern));
        } else if (columns[i].kind == locks::HistoryColumn::Kind::Figures && columns[i].blockedSessions > 0) {
            const int top = yOfCount(columns[i].blockedSessions);
            // The added pixel makes the bar include the bottom row.
            p.fillRect(QRect(x, top, 1, plot.bottom() - top + 1), kBlocked);
        }
    }
    // The two lines, broken where nothing is known.
    p.setRenderHint(QPainter::Antialiasing);
    const auto drawLine = [&](const QColor& colour, auto yOf) {
        QPainterPath path;
        bool drawing = false;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].kind != locks::HistoryColumn::Kind::Figures) {
                // Lifts the pen: the next column with figures starts a new piece instead of being
                // joined across the unknown stretch.
                drawing = false;
                continue;
            }
            // Half a pixel to the right puts the point at the centre of its column.
            const QPointF point(plot.left() + static_cast<double>(i) + 0.5, yOf(columns[i]));
            if (drawing)
                path.lineTo(point);
            else
                path.moveTo(point);
            drawing = true;
        }
        p.setPen(QPen(colour, 1.5));
        p.drawPath(path);
    };
    drawLine(kWaiting, [&](const locks::HistoryColumn& c) { return yOfCount(c.waitingLocks); });
    drawLine(kLongestWait, [&](const locks::HistoryColumn& c) { return yOfWait(c.longestWaitMs); });
    // Off again so that the frame and the tick marks stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);

    // The axes: counts at the left, seconds of waiting at the right, the time below.
    QFont small = font();
    // A font sized in pixels, as the application's is, reports a point size of -1; the floor turns
    // that into 6 points.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    p.setFont(small);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(plot.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(small);
    p.drawText(QRect(0, plot.top() - 2, kLeftAxis - 4, metrics.height()), Qt::AlignRight | Qt::AlignTop,
               QString::number(countScale));
    p.drawText(QRect(0, plot.bottom() - metrics.height() + 2, kLeftAxis - 4, metrics.height()),
               Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    p.setPen(kLongestWait);
    p.drawText(QRect(plot.right() + 4, plot.top() - 2, kRightAxis - 4, metrics.height()),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("%1 s").arg(waitScaleS));
    p.drawText(QRect(plot.right() + 4, plot.bottom() - metrics.height() + 2, kRightAxis - 4, metrics.height()),
               Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("0 s"));
    p.setPen(palette().color(QPalette::WindowText));
    const int64_t step = labelStepMs(to - from);
    // Labels should fall on round local times, so the steps are counted in local time and shifted
    // back to UTC.
    const int64_t offsetMs = QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc() * int64_t{1000};
    // Starts at the first multiple of the step after from: with 10-minute steps and a span from
    // 14:03:20 the first label is 14:10. A span that starts exactly on a multiple gets no label at
    // its left edge.
    for (int64_t t = ((from + offsetMs) / step + 1) * step - offsetMs; t < to; t += step) {
        const int x = plot.left() + static_cast<int>((t - from) * plot.width() / (to - from));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(x, plot.bottom() - 2, x, plot.bottom());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(x - 30, plot.bottom() + 1, 60, kBottomAxis - 1), Qt::AlignHCenter | Qt::AlignTop,
                   timeLabel(t, false));
    }
    // What the colours stand for, and what the span is, above the plot.
    int x = plot.left();
    // drawText() with a point takes the baseline, hence the ascent added to the centred top.
    const int y = (kTopMargin - metrics.height()) / 2 + metrics.ascent();
    for (const auto& [colour, text] :
         {std::pair{kBlocked, QStringLiteral("blocked sessions")}, std::pair{kWaiting, QStringLiteral("waiting locks")},
          std::pair{kLongestWait, QStringLiteral("longest wait")}}) {
        // rgb() leaves out the transparency, so the swatch of the translucent bars is solid and
        // easy to tell apart.
        p.fillRect(QRect(x, y - metrics.ascent() + 2, 8, metrics.ascent() - 2), QColor(colour.rgb()));
        p.drawText(QPoint(x + 11, y), text);
        x += 11 + metrics.horizontalAdvance(text) + 10;
    }
    p.drawText(QPoint(x, y), zoom_ == Zoom::WholeRun ? QStringLiteral("(the whole run)")
                                                      : QStringLiteral("(the last hour)"));
}

} // namespace ui
