#pragma once
// A deadlock drawn on a scene: a box for each process, the victim's with a double border and the
// word "VICTIM" over its lines so that it stands out without colour; a box with square corners for
// each resource; an arrow from each resource to its owner ("holds X") and from each waiter to the
// resource ("wants S"). Every text is a plain text item: a name can never be read as markup.

#include <QString>
#include <QStringList>

class QGraphicsScene;

namespace locks {
struct Deadlock;
}

namespace ui {

/// What each item of the drawing is, in its data(kDrawnKind): "process", "resource" or "arrow"; a
/// box's lines and an arrow's label in data(kDrawnText); a victim's box has data(kDrawnVictim) true.
inline constexpr int kDrawnKind = 0;
inline constexpr int kDrawnText = 1;
inline constexpr int kDrawnVictim = 2;
/// An arrow's two ends, as the index of each box among the boxes (in the drawing's node order).
inline constexpr int kDrawnFrom = 3;
inline constexpr int kDrawnTo = 4;

/// The label that marks the victim's box.
inline const QString kVictimLabel = QStringLiteral("VICTIM");

/// Clears the scene and draws the deadlock on it.
void drawDeadlock(QGraphicsScene& scene, const locks::Deadlock& deadlock);

} // namespace ui
