#pragma once
// The view of a drawn deadlock: the whole drawing fits the view, and keeps fitting as the view
// grows or shrinks, until the user zooms (the wheel, + and -); 0 or fit() makes it fit again.

#include <QGraphicsView>

namespace ui {

class DeadlockView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit DeadlockView(QWidget* parent = nullptr);

    /// The whole drawing in the view, and in it from now on.
    void fit();
    void zoomIn();
    void zoomOut();
    /// How much the drawing is enlarged: 1 shows it at its own size.
    double zoom() const;
    bool fitting() const { return fitting_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void zoomBy(double factor);

    bool fitting_ = true;
};

} // namespace ui
