#pragma once
// The About box: product lines, credits, the operating system line and the machine's memory.
// Modal, opened centred on the screen; it releases itself once closed (however it was closed).

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace ui {

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);
    ~TAboutBox() override;

    QFrame* Panel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Maker = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* PhysMem = nullptr;
    QLabel* OS = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    /// PhysMem's right edge: the right end of the separator line.
    static constexpr int kPhysMemRight = 281;

public slots:
    void OKButtonClick();
    void FormClose();
    void FormCreate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void GetOSInfo();
    void setPhysMemText(const QString& text);

    bool centred_ = false;
};

/// The box opened last while it lives, nullptr once it is released. It stays a global on purpose: the
/// About button stores each new box here. Nothing else reaches for it: other code is handed the box.
extern TAboutBox* AboutBox;

} // namespace ui
