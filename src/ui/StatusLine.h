#pragma once
// The status line under the grid (pnlStatus): what a request that waits for the server is doing,
// with Cancel beside it while it runs, and, between requests, the story of the list with notes of
// the window's own ahead of it ("showing N of M locks", the watch, a long copy). Hidden until it has
// something to say.

#include <QFrame>
#include <QString>
#include <array>

class QLabel;
class QToolButton;

namespace ui {

class StatusLine : public QFrame
{
    Q_OBJECT
public:
    /// Notes stand ahead of the story in this order, each in plain text.
    enum class Note
    {
        Filter,
        Watch,
        Copy,
    };

    explicit StatusLine(QWidget* parent = nullptr);

    QLabel* label() const { return lblStatus_; }
    QToolButton* cancelButton() const { return sbtnCancel_; }

    /// A request's progress, with Cancel offered.
    void showProgress(const QString& text);
    /// A plain text of ours (a request cancelled, a failure), without Cancel.
    void showText(const QString& text);
    /// The list's story as rich text whose every server-sent part is escaped already, with its
    /// links; the notes go ahead of it.
    void showStory(const QString& html, const QString& toolTip);
    /// Forgets the story and the text; the notes stay.
    void clearStory();
    bool showsStory() const { return showsStory_; }
    /// The note's text, empty for none; shown ahead of the story or the text at once.
    void setNote(Note which, const QString& plainText);
    QString note(Note which) const { return notes_[static_cast<size_t>(which)]; }
    /// The width the story may take beside the notes, in pixels.
    int storyRoom() const;

signals:
    void cancelClicked();
    /// A link of the story was clicked.
    void linkActivated(const QString& link);
    /// The line has a new width: a story cut to fit may be made again.
    void resized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Body
    {
        Text,  // plain, ours
        Story, // rich, its server text escaped
    };

    void showBody(const QString& body, Body kind, const QString& toolTip, bool cancellable);
    QString notesHtml() const;
    void render();

    QLabel* lblStatus_ = nullptr;
    QToolButton* sbtnCancel_ = nullptr;
    std::array<QString, 3> notes_;
    QString body_; // the text, or the story as rich text
    bool showsStory_ = false;
};

} // namespace ui
