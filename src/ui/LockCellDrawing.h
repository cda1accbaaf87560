#pragma once
// The lock monitor's cell drawing: a row takes the colour of its lock mode, the rest is the grid's
// own drawing. The window's draw-cell handler forwards here.

#include "ui/DBGrid.h"

#include <QRect>

namespace db {
class Query;
}

namespace ui {

/// Reads the painted row's "LockReqMode" (where it lies, without moving the query), sets the
/// canvas brush to locks::rowColour of it when there is one, and draws the cell again with the
/// grid's default drawing. Text colour and font stay as the grid chose them.
void drawLockColumnCell(DBGrid& sender, db::Query& lockQuery, const QRect& rect, int dataCol,
                        const locks::LockColumn& column, CellState state);

} // namespace ui
