/*
 * Turns lock-session values handed in by the caller into a form of labels, a box for the last
 * batch and a tree of waits. The form's rows are fixed at construction from the lines of an empty
 * session, and showSession later fills them by position, so both rely on locks::sessionDetails
 * giving the same lines in the same order. The batch and the tree are each replaced as a whole by
 * their own calls. A link in the form and a node in the tree both come out as sessionChosen, and
 * the pane itself moves nothing.
 */
#include "ui/SessionDetailsPane.h"

#include "locks/BlockingTree.h"
#include "locks/ServerText.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

// A chain deeper than this is drawn at this depth, each node saying whom it waits for: a tree view
// lays out and frees its items recursively, and no reader follows a hundred indents anyway.
constexpr int kDeepestShown = 40;
// Where a tree item keeps the spid that nodeChosen reads back; 0 marks a node that leads nowhere.
constexpr int kSpidRole = Qt::UserRole;

// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

SessionDetailsPane::SessionDetailsPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlDetails"));
    tabDetails = new QTabWidget(this);
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    tabSession = buildSessionTab();

    tvBlocking = new QTreeWidget(this);
    tvBlocking->setObjectName(QStringLiteral("tvBlocking"));
    tvBlocking->setHeaderHidden(true);
    tvBlocking->setColumnCount(1);
    tvBlocking->setUniformRowHeights(true);
    tvBlocking->setTextElideMode(Qt::ElideRight);
    // The column grows with its longest line and is not squeezed to the pane, so deep or long
    // nodes are reached by scrolling sideways.
    tvBlocking->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvBlocking->header()->setStretchLastSection(false);
    connect(tvBlocking, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { nodeChosen(item); });
    connect(tvBlocking, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { nodeChosen(item); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabDetails);
}

void SessionDetailsPane::addPage(QWidget* page, const QString& title)
{
    tabDetails->addTab(page, title);
}

QWidget* SessionDetailsPane::buildSessionTab()
{
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("tabSession"));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // An empty session is asked only for its captions. Each line becomes one label pair, and
    // captions_ and values_ keep the same index for it.
    for (const locks::DetailLine& line : locks::sessionDetails({}, {}, false)) {
        const QString caption = fromUtf8(line.caption);
        auto* name = new QLabel(caption + QLatin1Char(':'), tab);
        auto* value = new QLabel(tab);
        // The object name is the caption without its spaces, so "Host" gives "lblHost".
        value->setObjectName(QStringLiteral("lbl") + QString(caption).remove(QLatin1Char(' ')));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        // The link's target is the bare spid that showSession wrote into it.
        connect(value, &QLabel::linkActivated, this,
                [this](const QString& link) { emit sessionChosen(link.toInt()); });
        form->addRow(name, value);
        captions_.push_back(name);
        values_.push_back(value);
    }

    lblEventType = new QLabel(tab);
    lblEventType->setObjectName(QStringLiteral("lblEventType"));
    lblEventType->setTextFormat(Qt::PlainText);
    form->addRow(new QLabel(QStringLiteral("Last batch:"), tab), lblEventType);

    // The batch is whatever a client sent: plain text only, never a link or markup.
    memInputBuffer = new QPlainTextEdit(tab);
    memInputBuffer->setObjectName(QStringLiteral("memInputBuffer"));
    memInputBuffer->setReadOnly(true);
    memInputBuffer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memInputBuffer->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memInputBuffer->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memInputBuffer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(form);
    layout->addWidget(memInputBuffer, 1);
    return tab;
}

void SessionDetailsPane::showSession(const std::optional<locks::SessionRow>& row,
                                     const locks::BlockingSummary& blocking, bool complete,
                                     const locks::SessionTransaction* transaction)
{
    shownSpid_ = row ? row->spid : 0;
    // Kept as long as the labels even without a row, because value() indexes it by a caption's
    // position.
    shownValues_.assign(values_.size(), QString());
    if (!row) {
        for (QLabel* value : values_)
            value->clear();
        return;
    }
    const std::vector<locks::DetailLine> lines = locks::sessionDetails(*row, blocking, complete, transaction);
    for (size_t i = 0; i < lines.size() && i < values_.size(); ++i) {
        QLabel* value = values_[i];
        const QString text = fromUtf8(lines[i].value);
        // The plain text is kept apart, since a label showing a link would give back its markup.
        shownValues_[i] = text;
        if (lines[i].link != 0) {
            // Only our own words and a number go into this markup.
            value->setTextFormat(Qt::RichText);
            value->setTextInteractionFlags(Qt::TextBrowserInteraction);
            // With link 57 and the text "blocked by 57" the label gets <a href="57">blocked by
            // 57</a>.
            value->setText(
                QStringLiteral("<a href=\"%1\">%2</a>").arg(lines[i].link).arg(text.toHtmlEscaped()));
        } else {
            // The labels are reused, so a line that was a link for the session before must lose
            // its rich format and link handling here.
            value->setTextFormat(Qt::PlainText);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setText(text);
        }
    }
}

// The labels carry a colon that the caller's caption lacks; an unknown caption gives an empty
// string.
QString SessionDetailsPane::value(const QString& caption) const
{
    for (size_t i = 0; i < captions_.size(); ++i)
        if (captions_[i]->text() == caption + QLatin1Char(':'))
            return shownValues_[i];
    return {};
}

void SessionDetailsPane::showBatch(const locks::InputBuffer& buffer)
{
    lblEventType->setText(fromUtf8(locks::visibleText(buffer.eventType)));
    // Line breaks are kept here, so a batch of several lines reads as it was sent.
    memInputBuffer->setPlainText(fromUtf8(locks::visibleText(buffer.eventInfo, locks::LineBreaks::Keep)));
}

void SessionDetailsPane::showBatchFailure(const QString& message)
{
    // The event type belongs to an earlier batch and must not stand beside this message.
    lblEventType->clear();
    memInputBuffer->setPlainText(message);
}

void SessionDetailsPane::clearBatch()
{
    lblEventType->clear();
    memInputBuffer->clear();
}

void SessionDetailsPane::showTree(const locks::BlockingSummary& blocking,
                                  const locks::SessionTransactions* transactions)
{
    tvBlocking->setUpdatesEnabled(false);
    tvBlocking->clear();
    std::vector<QTreeWidgetItem*> parents; // the last item written at each depth
    for (const locks::BlockingTreeNode& node : locks::blockingTree(blocking, transactions)) {
        const int depth = std::min(node.depth, kDeepestShown);
        QString text = fromUtf8(node.text);
        // Such a node hangs beside the session it waits for instead of under it, so the text has
        // to name that session.
        if (node.depth > kDeepestShown)
            text += QStringLiteral(" \u00b7 waits for %1").arg(node.waitsFor);
        // Nodes must come parent first, each at most one level deeper than the one before. For
        // depths 0, 1, 2, 1 the last node finds its parent in parents[0], then the list is cut to
        // one entry and the node becomes parents[1]. A node at depth 45 is drawn at 40, under
        // parents[39].
        auto* item = depth == 0 ? new QTreeWidgetItem(tvBlocking)
                                : new QTreeWidgetItem(parents[static_cast<size_t>(depth - 1)]);
        item->setText(0, text);
        // A session without a row in the list has a negative firstRow; it is stored as 0, so
        // choosing it does nothing.
        item->setData(0, kSpidRole, node.firstRow >= 0 ? node.spid : 0);
        parents.resize(static_cast<size_t>(depth));
        parents.push_back(item);
    }
    // Items start collapsed, so they are opened once the whole tree stands.
    tvBlocking->expandAll();
    tvBlocking->setUpdatesEnabled(true);
}

void SessionDetailsPane::nodeChosen(QTreeWidgetItem* item)
{
    if (const int32_t spid = item ? item->data(0, kSpidRole).toInt() : 0; spid != 0)
        emit sessionChosen(spid);
}

} // namespace ui
