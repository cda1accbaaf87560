/*
 * Tints a grid cell by its row's lock mode, then has the grid draw it.
 */
#include "ui/LockCellDrawing.h"

#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockDecoding.h"

namespace ui {

void drawLockColumnCell(DBGrid& sender, db::Query& lockQuery, const QRect& rect, int dataCol,
                        const locks::LockColumn& column, CellState state)
{
    const int32_t mode =
        lockQuery.record(sender.paintedRow()).asInteger(lockQuery.fieldByName("LockReqMode"));
    // A mode without a colour leaves the brush as the grid set it.
    if (const auto colour = locks::rowColour(mode))
        sender.canvas().brushColor = QColor(colour->r, colour->g, colour->b);
    sender.defaultDrawColumnCell(rect, dataCol, column, state);
}

} // namespace ui
