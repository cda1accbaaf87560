#pragma once
// The filter line above the lock grid (pnlFilter): a text that some shown cell of a row must
// contain, ignoring case, and two toggles, Waiting (Status WAIT or CNVT) and Blocking (the sessions
// of blocking chains). Ctrl+F puts the cursor in the line, Escape in it clears it. While a filter
// is on, the status line says how many of the list's locks are shown.

#include "locks/LockListOrder.h"
#include "ui/WindowPart.h"

#include <QFrame>
#include <QString>

class QAction;
class QLineEdit;
class QToolButton;

namespace ui {

class DBGrid;
class StatusLine;

/// The status line's note for an order: how many locks a filter shows of how many, or that the
/// order waits for the list to be complete; empty when there is nothing to say.
QString orderNote(const locks::LockListOrder& order, bool listComplete, int shown, int total);

class LockFilterBar : public QFrame, public WindowPart
{
    Q_OBJECT
public:
    /// Filters the grid's lines and tells the count on the line.
    LockFilterBar(DBGrid& grid, StatusLine& line, QWidget* parent = nullptr);

    QLineEdit* edFilter = nullptr;
    QToolButton* sbtnWaiting = nullptr;
    QToolButton* sbtnBlocking = nullptr;
    /// Ctrl+F: the cursor into the filter line.
    QAction* actFind = nullptr;

    void listClosed() override;
    void windowGoing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askForFilter();
    void showOrder();
    void showNote();

    DBGrid& grid_;
    StatusLine& line_;
};

} // namespace ui
