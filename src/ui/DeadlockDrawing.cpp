/*
 * Turns a deadlock into items on a QGraphicsScene. The graph from locks::deadlockGraph gives each
 * node's place and the arrows between nodes; drawDeadlock first adds a box for every node, then
 * joins the boxes' rectangles with arrows. The rectangles are kept in node order because the
 * arrows name their ends by node index. Each box and arrow also carries its kind and full text in
 * its data, and its labels are child items that live and die with it.
 */
#include "ui/DeadlockDrawing.h"

#include "locks/DeadlockGraph.h"
#include "locks/DeadlockSummary.h"
#include "locks/ServerText.h"

#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPainterPath>
#include <QPen>
#include <cmath>

namespace ui {

namespace {

constexpr double kBoxWidth = 180;
constexpr double kPadding = 6;
constexpr double kHeadLength = 10;
constexpr double kVictimGap = 4;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QStringList processLines(const locks::Deadlock& d, const locks::DeadlockGraphNode& node)
{
    // Tested before anything else: for such a node `item` is no index into the processes, and only
    // its id can be shown.
    if (node.item == locks::DeadlockGraphNode::kUnlisted)
        return {QStringLiteral("not in the process list"), fromUtf8(locks::visibleText(node.id))};
    const locks::DeadlockProcess& p = d.processes[node.item];
    QStringList lines;
    if (p.victim)
        lines << kVictimLabel;
    // Thread 0 is left out: spid 57 with ecid 3 reads "spid 57, thread 3", with ecid 0 just "spid
    // 57".
    lines << (p.ecid != 0 ? QStringLiteral("spid %1, thread %2").arg(p.spid).arg(p.ecid)
                          : QStringLiteral("spid %1").arg(p.spid));
    for (const std::string* part : {&p.host, &p.program, &p.login})
        if (!part->empty())
            lines << fromUtf8(locks::visibleText(*part));
    return lines;
}

QStringList resourceLines(const locks::Deadlock& d, const locks::DeadlockGraphNode& node)
{
    QStringList lines;
    for (const std::string& line : locks::resourceLines(d.resources[node.item]))
        lines << fromUtf8(line);
    return lines;
}

// A tooltip reads its text as markup when it looks like markup: the lines go in escaped.
QString toolTipOf(const QStringList& lines)
{
    QStringList escaped;
    for (const QString& line : lines)
        escaped << line.toHtmlEscaped();
    // The <qt> tag makes Qt read the text as markup every time. Without it a single escaped line
    // could be taken as plain text and show its "&lt;" literally.
    return QStringLiteral("<qt>") + escaped.join(QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

// The point where the line from the box's centre towards `towards` leaves the box.
QPointF edgeOf(const QRectF& box, QPointF towards)
{
    const QPointF c = box.center();
    const double dx = towards.x() - c.x(), dy = towards.y() - c.y();
    // Two boxes on one centre give no direction to follow.
    if (dx == 0 && dy == 0)
        return c;
    // tx and ty are the shares of the way at which the line meets a vertical and a horizontal
    // side; the smaller is met first. For a box of 180 by 60 and a target 300 right and 50 down,
    // tx is 0.3 and ty 0.6, so the line leaves 90 right and 15 down of the centre. 1e9 stands for
    // a side that is never met.
    const double tx = dx != 0 ? box.width() / 2 / std::abs(dx) : 1e9;
    const double ty = dy != 0 ? box.height() / 2 / std::abs(dy) : 1e9;
    const double t = std::min(tx, ty);
    return {c.x() + dx * t, c.y() + dy * t};
}

QGraphicsRectItem* addBox(QGraphicsScene& scene, QPointF centre, const QStringList& lines, bool process,
                          bool victim)
{
    const QFont font = scene.font();
    const QFontMetricsF metrics(font);
    const double height = lines.size() * metrics.height() + 2 * kPadding;
    // In scene coordinates, with the item itself left at position (0, 0). So box->rect() serves
    // the arrows unmapped, and the child items are placed in the same coordinates.
    const QRectF rect(centre.x() - kBoxWidth / 2, centre.y() - height / 2, kBoxWidth, height);
    auto* box = scene.addRect(rect, QPen(Qt::black, victim ? 2.5 : 1.2),
                              QBrush(victim    ? QColor(0xfd, 0xe2, 0xe2)
                                     : process ? QColor(0xe3, 0xee, 0xfb)
                                               : QColor(0xf1, 0xf1, 0xf1)));
    box->setData(kDrawnKind, process ? QStringLiteral("process") : QStringLiteral("resource"));
    box->setData(kDrawnText, lines.join(QLatin1Char('\n')));
    box->setToolTip(toolTipOf(lines));

    box->setData(kDrawnVictim, victim);
    box->setZValue(1);
    if (victim) {
        // The second border: seen in grey as in colour.
        auto* inner =
            new QGraphicsRectItem(rect.adjusted(kVictimGap, kVictimGap, -kVictimGap, -kVictimGap), box);
        inner->setPen(QPen(Qt::black, 1.5));
    } else if (process) {
        box->setPen(QPen(Qt::black, 1.2, Qt::SolidLine));
    } else {
        box->setPen(QPen(Qt::black, 1.2, Qt::DashLine));
    }
    double y = rect.top() + kPadding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The victim's inner border is allowed for in every box, which leaves 180 - 12 - 8 = 160
        // for text. What is cut off here is still whole in the tooltip and in kDrawnText.
        const QString shown =
            metrics.elidedText(lines[i], Qt::ElideRight, kBoxWidth - 2 * kPadding - 2 * kVictimGap);
        auto* text = new QGraphicsSimpleTextItem(shown, box);
        QFont lineFont = font;
        lineFont.setBold(victim && i == 0);
        text->setFont(lineFont);
        // Centred by the line's own font, as bold text has another width than the plain font's.
        text->setPos(rect.left() + (kBoxWidth - QFontMetricsF(lineFont).horizontalAdvance(shown)) / 2, y);
        y += metrics.height();
    }
    return box;
}

void addArrow(QGraphicsScene& scene, const QRectF& from, const QRectF& to, const QString& label,
              double offset, int fromIndex, int toIndex)
{
    QPointF a = edgeOf(from, to.center()), b = edgeOf(to, from.center());
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    // Boxes that touch or share a centre leave no usable direction, and the division below needs a
    // length.
    if (length < 1)
        return;
    // The normal is the direction turned a quarter: (1, 0) gives (0, 1), and the arrow coming
    // back, (-1, 0), gives (0, -1). The same offset of 8 therefore moves two opposite arrows to
    // different sides, 16 apart.
    const QPointF unit = d / length, normal(-unit.y(), unit.x());
    a += normal * offset;
    b += normal * offset;
    QPainterPath path(a);
    path.lineTo(b);
    const QPointF back = b - unit * kHeadLength;
    // The head is a closed triangle of its own, so the brush fills it while the shaft stays a
    // plain line.
    path.moveTo(b);
    path.lineTo(back + normal * (kHeadLength / 2));
    path.lineTo(back - normal * (kHeadLength / 2));
    path.closeSubpath();
    auto* arrow = scene.addPath(path, QPen(Qt::black, 1.2), QBrush(Qt::black));
    arrow->setData(kDrawnKind, QStringLiteral("arrow"));
    arrow->setData(kDrawnText, label);
    arrow->setData(kDrawnFrom, fromIndex);
    arrow->setData(kDrawnTo, toIndex);
    auto* text = new QGraphicsSimpleTextItem(label, arrow);
    const QRectF bounds = text->boundingRect();
    // The label is moved the same way as the offset, so the labels of two opposite arrows move
    // apart too. Beside a horizontal arrow, a label 12 high is centred 8 from the shaft and clears
    // it by 2.
    const QPointF middle = (a + b) / 2 + normal * (bounds.height() / 2 + 2);
    text->setPos(middle - QPointF(bounds.width() / 2, bounds.height() / 2));
    // Needs the label's final position, so it comes after setPos. The z values order it among the
    // arrow's children only: under the text, yet still over the arrow itself.
    auto* under = new QGraphicsRectItem(text->mapRectToParent(bounds).adjusted(-2, 0, 2, 0), arrow);
    under->setPen(Qt::NoPen);
    under->setBrush(QColor(255, 255, 255, 220));
    under->setZValue(-1);
    text->setZValue(1);
    // Above the boxes, which are at 1, so a label that reaches over a box stays readable.
    arrow->setZValue(2);
}

} // namespace

void drawDeadlock(QGraphicsScene& scene, const locks::Deadlock& deadlock)
{
    // Deletes the items of the drawing before; a pointer kept to one of them is dead from here on.
    scene.clear();
    const locks::DeadlockGraph graph = locks::deadlockGraph(deadlock);
    std::vector<QRectF> boxes;
    for (const locks::DeadlockGraphNode& node : graph.nodes) {
        // kUnlisted is ruled out before `item` is used as an index, so an unlisted process is
        // never drawn as the victim.
        const bool victim = node.process && node.item != locks::DeadlockGraphNode::kUnlisted &&
                            deadlock.processes[node.item].victim;
        const QStringList lines = node.process ? processLines(deadlock, node) : resourceLines(deadlock, node);
        boxes.push_back(addBox(scene, QPointF(node.x, node.y), lines, node.process, victim)->rect());
    }
    for (const locks::DeadlockGraphArrow& a : graph.arrows) {
        // Two arrows between the same two boxes (a lock held and another mode wanted on it) go
        // side by side.
        double offset = 0;
        for (const locks::DeadlockGraphArrow& other : graph.arrows)
            if (other.from == a.to && other.to == a.from)
                offset = 8;
        addArrow(scene, boxes[a.from], boxes[a.to], fromUtf8(a.label), offset, static_cast<int>(a.from),
                 static_cast<int>(a.to));
    }
    // Set anew for each drawing: a scene rectangle once set no longer follows the items.
    scene.setSceneRect(scene.itemsBoundingRect().adjusted(-20, -20, 20, 20));
}

} // namespace ui
