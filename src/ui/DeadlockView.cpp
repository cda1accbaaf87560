/*
 * Shows a scene either fitted to the view or at the user's own zoom, with fitting_ telling which.
 * fit() turns fitting on and resizeEvent() repeats it, while an accepted zoom step from wheel or
 * keys turns it off.
 */
#include "ui/DeadlockView.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace ui {

namespace {

constexpr double kStep = 1.25;
constexpr double kLeast = 0.05;
constexpr double kMost = 8;

} // namespace

DeadlockView::DeadlockView(QWidget* parent) : QGraphicsView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setFocusPolicy(Qt::StrongFocus);
}

void DeadlockView::fit()
{
    fitting_ = true;
    if (scene())
        fitInView(sceneRect(), Qt::KeepAspectRatio);
    // A small drawing is not blown up beyond its own size.
    if (zoom() > 1)
        setTransform(QTransform());
}

double DeadlockView::zoom() const
{
    return transform().m11();
}

void DeadlockView::zoomBy(double factor)
{
    const double next = zoom() * factor;
    // A step past a limit is refused whole, not cut short: from 7, zooming in would give 8.75,
    // above 8, so the scale and fitting_ both stay.
    if (next < kLeast || next > kMost)
        return;
    fitting_ = false;
    scale(factor, factor);
}

void DeadlockView::zoomIn()
{
    zoomBy(kStep);
}

void DeadlockView::zoomOut()
{
    zoomBy(1 / kStep);
}

void DeadlockView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (fitting_)
        fit();
}

void DeadlockView::wheelEvent(QWheelEvent* event)
{
    // Only the sign counts, so each wheel event is one step however far the wheel turned.
    const int steps = event->angleDelta().y();
    if (steps > 0)
        zoomIn();
    else if (steps < 0)
        zoomOut();
    event->accept();
}

void DeadlockView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_0:
        fit();
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace ui
