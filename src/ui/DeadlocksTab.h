#pragma once
// The details pane's Deadlocks tab: the deadlocks the server recorded, newest first, the chosen one
// drawn with every process's details beside it, and handed on as its XML (Copy) or as a .xdl file
// where the user chooses, the one file Zorvil writes. Opening the tab the first time, or Reload,
// asks the server (DeadlockReading); a refusal is told in the tab, never in a box.

#include "locks/DeadlockReport.h"
#include "ui/WindowPart.h"

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QGraphicsScene;

namespace db {
class Database;
}

namespace locks {
struct DeadlockRecord;
}

namespace ui {

class DeadlockListModel;
class DeadlockReading;
class DeadlockView;

class DeadlocksTab : public QWidget, public WindowPart
{
    Q_OBJECT
public:
    /// The tab asks on database's connection, the one the open list holds.
    explicit DeadlocksTab(db::Database& database, QWidget* parent = nullptr);
    ~DeadlocksTab() override;

    QPushButton* btnReload = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* lblDeadlocks = nullptr; // what the reading did, or the server's refusal
    QTableView* grdDeadlocks = nullptr;
    DeadlockView* gvDeadlock = nullptr;
    QGraphicsScene* scene = nullptr;
    QLabel* lblProcessTimes = nullptr;
    QPlainTextEdit* memDeadlockProcesses = nullptr;
    QPushButton* btnCopyDeadlock = nullptr;
    QPushButton* btnSaveXdl = nullptr;

    DeadlockListModel* model() const { return model_; }
    DeadlockReading* reading() const { return reading_; }

    /// Asks the server for its recorded deadlocks.
    void reload();
    /// The entry the list's current line shows, or nullptr.
    const locks::DeadlockEntry* chosen() const;
    /// What Copy puts on the clipboard: the chosen deadlock's <deadlock> element, or an unreadable
    /// event's text as it came.
    QString chosenXml() const;
    /// Writes the chosen deadlock's <deadlock> element as UTF-8 to path, written anew where the
    /// server's is not well-formed XML (Deadlock::fileXml); false, told in the tab, when it cannot.
    bool saveXdl(const QString& path);

    // The window's moments: its requests come first, Escape drops the question, the close ends it.
    std::vector<DetailsPage> detailsPages() override;
    void windowRequestStarting() override;
    /// A list has come: a tab in view whose last question failed (no connection yet) asks again.
    void listComplete(const locks::BlockingSummary& blocking) override;
    void windowRequestNotSent() override;
    void windowRequestEnded(RequestEnd& end) override;
    void stopAsked() override;
    void stopRequests() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildList();
    QWidget* buildChosen();
    void readingStarted();
    void recordRead(std::shared_ptr<const locks::DeadlockRecord> record);
    void readingFailed(const QString& message);
    void readingCancelled();
    void showChosen();
    void copyLines();
    void copyDeadlock();
    void askWhereToSave();

    DeadlockListModel* model_ = nullptr;
    DeadlockReading* reading_ = nullptr;
    QSplitter* splList_ = nullptr;   // the list over the chosen deadlock
    QSplitter* splChosen_ = nullptr; // its drawing beside its processes
    bool asked_ = false;             // the tab has asked the server once
    bool shared_ = false;            // the splitters have had their first shares
};

} // namespace ui
