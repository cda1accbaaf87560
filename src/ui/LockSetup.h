#pragma once
// The Setup window: the four connection settings typed in for the run. Not modal; at most one is
// open; it releases itself when it closes.

#include "ui/CloseAction.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class TfrmLockSetup : public QWidget
{
    Q_OBJECT
public:
    /// A top-level window owned by owner, which destroys it if it is still open then.
    explicit TfrmLockSetup(QWidget* owner);
    ~TfrmLockSetup() override;

    QLineEdit* edServername = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* eddbname = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edUsername = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void BitBtn1Click(QObject* Sender);
    void FormClose(QObject* Sender, CloseAction& Action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

/// The open Setup window, or nullptr. It stays a global on purpose: Setup raises the open window
/// rather than opening a second, and the window clears it as it closes. Nothing else reaches for it:
/// other code is handed the window it works on.
extern TfrmLockSetup* frmLockSetup;

} // namespace ui
