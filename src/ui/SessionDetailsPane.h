#pragma once
// The details pane beside the lock grid: tabs whose pages the window's parts put there (addPage),
// and the two it makes itself: the current row's session (who it is, what it waits for, whom it
// holds up, its last batch) and who waits on whom as a tree. It only shows what it is given; the
// window's parts decide what and when.

#include "locks/BlockingSummary.h"
#include "locks/InputBuffer.h"
#include "locks/SessionDetails.h"
#include "locks/SessionTransactions.h"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace ui {

class SessionDetailsPane : public QWidget
{
    Q_OBJECT
public:
    explicit SessionDetailsPane(QWidget* parent = nullptr);

    QTabWidget* tabDetails = nullptr;
    /// The Session page and the Blocking page, made here and put on the tabs by whoever registers them.
    QWidget* tabSession = nullptr;
    QLabel* lblEventType = nullptr;
    QPlainTextEdit* memInputBuffer = nullptr;
    QTreeWidget* tvBlocking = nullptr;

    /// Puts a page on the tabs, after those put there before.
    void addPage(QWidget* page, const QString& title);

    /// The session of the current row; nothing empties the lines. transaction is what the server said
    /// of its transaction, nullptr while that is not known.
    void showSession(const std::optional<locks::SessionRow>& row, const locks::BlockingSummary& blocking,
                     bool complete, const locks::SessionTransaction* transaction = nullptr);
    /// The spid the lines are about, 0 for none.
    int32_t shownSpid() const { return shownSpid_; }
    /// The value on the line with this caption ("Host", "Blocked", ...), as shown.
    QString value(const QString& caption) const;

    /// The session's last batch, as DBCC INPUTBUFFER gave it.
    void showBatch(const locks::InputBuffer& buffer);
    /// The server's answer when it would not give the batch, in the batch's place.
    void showBatchFailure(const QString& message);
    void clearBatch();

    /// Rebuilds the tree from a complete list's picture; an empty summary empties it. A session that
    /// went quiet with its transaction open says so when transactions holds its answer.
    void showTree(const locks::BlockingSummary& blocking, const locks::SessionTransactions* transactions = nullptr);

signals:
    /// The user asked for this session's first row: a "blocked by N" link, or a node of the tree.
    void sessionChosen(int32_t spid);

private:
    QWidget* buildSessionTab();
    void nodeChosen(QTreeWidgetItem* item);

    std::vector<QLabel*> captions_;
    std::vector<QLabel*> values_;
    std::vector<QString> shownValues_;
    int32_t shownSpid_ = 0;
};

} // namespace ui
