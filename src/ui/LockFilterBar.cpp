/*
 * Turns a text box and two toggles into the filter part of the grid's list order, and reports on
 * the status line how that order stands. User edits go through askForFilter into the grid's
 * ordering object, which holds the state. Its orderChanged signal comes back through showOrder,
 * which sets the controls with their signals blocked so that the two directions do not feed each
 * other. The note is worked out afresh from the ordering, the query and the model whenever one of
 * the connected signals or a closed list calls for it.
 */
#include "ui/LockFilterBar.h"

#include "db/Query.h"
#include "locks/BlockingStatusLine.h"
#include "ui/DBGrid.h"
#include "ui/LockListOrdering.h"
#include "ui/LockTableModel.h"
#include "ui/StatusLine.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

namespace ui {

namespace {

QString grouped(int value)
{
    return QString::fromStdString(locks::groupedNumber(value));
}

} // namespace

QString orderNote(const locks::LockListOrder& order, bool listComplete, int shown, int total)
{
    if (!order.sorts() && !order.filters())
        return {};
    if (!listComplete) {
        // A sort or a filter of a list still coming would move its lines under the user's eyes:
        // both wait for the whole list, which is shown as it comes meanwhile.
        if (order.sorts() && order.filters())
            return QStringLiteral("sorted and filtered once the list is complete");
        // Exactly one of the two is set here: neither and both have already returned.
        return order.sorts() ? QStringLiteral("sorted once the list is complete")
                             : QStringLiteral("filtered once the list is complete");
    }
    // A sort alone hides no line, so a complete list that is only sorted needs no count.
    if (!order.filters())
        return {};
    return QStringLiteral("showing %1 of %2 locks").arg(grouped(shown), grouped(total));
}

LockFilterBar::LockFilterBar(DBGrid& grid, StatusLine& line, QWidget* parent)
    : QFrame(parent), grid_(grid), line_(line)
{
    setObjectName(QStringLiteral("pnlFilter"));
    setFrameStyle(QFrame::NoFrame);

    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setPlaceholderText(QStringLiteral("Filter: a text in any column (Ctrl+F)"));
    edFilter->setClearButtonEnabled(true);
    edFilter->installEventFilter(this);

    const auto toggle = [this](const char* name, const QString& caption, const QString& tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(caption);
        button->setToolTip(tip);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // A click on a toggle leaves the keyboard focus where it was, for instance in the middle
        // of typing a filter.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    sbtnWaiting = toggle("sbtnWaiting", QStringLiteral("Waiting"),
                         QStringLiteral("Only the locks that wait: Status WAIT or CNVT"));
    sbtnBlocking = toggle("sbtnBlocking", QStringLiteral("Blocking"),
                          QStringLiteral("Only the sessions of blocking chains: the head blockers and all "
                                         "they hold up"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    layout->addWidget(edFilter, 1);
    layout->addWidget(sbtnWaiting);
    layout->addWidget(sbtnBlocking);

    actFind = new QAction(QStringLiteral("Find"), this);
    actFind->setObjectName(QStringLiteral("actFind"));
    actFind->setShortcut(QKeySequence::Find);
    actFind->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action that belongs to a widget; this ties it to the window the
    // bar is in.
    addAction(actFind);
    connect(actFind, &QAction::triggered, this, [this] {
        edFilter->setFocus(Qt::ShortcutFocusReason);
        edFilter->selectAll();
    });

    // Each keystroke asks for the filter anew; the worker that had the last one gives it up.
    connect(edFilter, &QLineEdit::textChanged, this, &LockFilterBar::askForFilter);
    connect(sbtnWaiting, &QToolButton::toggled, this, &LockFilterBar::askForFilter);
    connect(sbtnBlocking, &QToolButton::toggled, this, &LockFilterBar::askForFilter);

    LockListOrdering* ordering = grid_.ordering();
    connect(ordering, &LockListOrdering::orderChanged, this, [this] {
        showOrder();
        showNote();
    });
    connect(ordering, &LockListOrdering::ready, this, &LockFilterBar::showNote);
    if (db::Query* q = grid_.query())
        connect(q, &db::Query::openingStarted, this, &LockFilterBar::showNote);
}

void LockFilterBar::listClosed()
{
    showNote();
}

void LockFilterBar::windowGoing()
{
    // Cuts only the query's signals to the bar; those of the ordering stay connected.
    if (db::Query* q = grid_.query())
        q->disconnect(this);
}

void LockFilterBar::askForFilter()
{
    // Starts from the order in force, so the sort survives and only the three filter fields are
    // replaced.
    locks::LockListOrder order = grid_.ordering()->order();
    order.filterText = edFilter->text().toStdString();
    order.waitingOnly = sbtnWaiting->isChecked();
    order.blockingOnly = sbtnBlocking->isChecked();
    grid_.ordering()->setOrder(order);
}

void LockFilterBar::showOrder()
{
    // The filter given way (for the head blocker, say) shows as such.
    const locks::LockListOrder& order = grid_.ordering()->order();
    // Unblocked, the first setter would call askForFilter while the other controls still hold old
    // values. If an order drops both the text "abc" and waitingOnly, clearing the text would read
    // sbtnWaiting as still checked and ask for waitingOnly again.
    const QSignalBlocker blockText(edFilter);
    const QSignalBlocker blockWaiting(sbtnWaiting);
    const QSignalBlocker blockBlocking(sbtnBlocking);
    const QString text = QString::fromStdString(order.filterText);
    // setText moves the cursor to the end, so equal text is left alone; otherwise typing in the
    // middle of the filter would lose its place.
    if (edFilter->text() != text)
        edFilter->setText(text);
    sbtnWaiting->setChecked(order.waitingOnly);
    sbtnBlocking->setChecked(order.blockingOnly);
}

void LockFilterBar::showNote()
{
    const LockListOrdering* ordering = grid_.ordering();
    const db::Query* q = grid_.query();
    if (!q || (!q->active() && !q->opening())) {
        line_.setNote(StatusLine::Note::Filter, QString());
        return;
    }
    // While the worker works on a new filter the count of the last one stays: it is replaced in a
    // moment, and a line that flickers with every keystroke is hard to read.
    if (ordering->complete() && ordering->pending())
        return;
    const LockTableModel* model = grid_.lockModel();
    // The total is the query's own record count, before any filter. Without records the shown
    // count is 0, whatever rowCount says.
    line_.setNote(StatusLine::Note::Filter,
                  orderNote(ordering->order(), ordering->complete(),
                            model->hasRecords() ? model->rowCount() : 0, q->recordCount()));
}

bool LockFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    // Escape is taken only while there is text to clear; in an empty box it goes on to the usual
    // handling.
    if (watched == edFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !edFilter->text().isEmpty()) {
        // Clearing emits textChanged, so the filter is asked for anew without a call here.
        edFilter->clear();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace ui
