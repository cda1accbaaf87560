/*
 * Shows one label made of short notes followed by a body, with a Cancel button at its right during
 * a request. The show methods store the body through showBody() and setNote() stores a note; both
 * then call render(), which composes the label anew from the stored state. Showing text or setting
 * a note makes the line visible, but after the constructor nothing here hides it again: that is up
 * to the owner.
 */
#include "ui/StatusLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ui {

namespace {

// Shared by notesHtml() and storyRoom(), so the width measured matches what is drawn. It holds no
// character that HTML escapes, so render() can look for it in the finished markup.
const QString kNoteSeparator = QStringLiteral(" · ");

} // namespace

StatusLine::StatusLine(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlStatus"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setTextFormat(Qt::PlainText);
    sbtnCancel_ = new QToolButton(this);
    sbtnCancel_->setObjectName(QStringLiteral("sbtnCancel"));
    sbtnCancel_->setText(QStringLiteral("Cancel"));
    sbtnCancel_->setToolTip(QStringLiteral("Stop the request (Esc)"));
    // Flat and never focused, like the toolbar's buttons.
    sbtnCancel_->setAutoRaise(true);
    sbtnCancel_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    sbtnCancel_->setFocusPolicy(Qt::NoFocus);
    sbtnCancel_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 1, 1);
    layout->setSpacing(4);
    layout->addWidget(lblStatus_, 1);
    layout->addWidget(sbtnCancel_);
    // However long its text, the line never widens the window: the text is made to fit instead.
    lblStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label is watched rather than the frame, because its width also changes when Cancel
    // appears or goes.
    lblStatus_->installEventFilter(this);
    connect(lblStatus_, &QLabel::linkActivated, this, &StatusLine::linkActivated);
    connect(sbtnCancel_, &QToolButton::clicked, this, &StatusLine::cancelClicked);
    // Outside a request the grid has the window below the toolbar to itself, until the line has
    // something to say.
    hide();
}

void StatusLine::showProgress(const QString& text)
{
    showBody(text, Body::Text, QString(), true);
    show();
}

void StatusLine::showText(const QString& text)
{
    showBody(text, Body::Text, QString(), false);
    show();
}

void StatusLine::showStory(const QString& html, const QString& toolTip)
{
    showBody(html, Body::Story, toolTip, false);
    show();
}

// Takes the tool tip and Cancel away too, but leaves the line visible, even when no note is left.
void StatusLine::clearStory()
{
    showBody(QString(), Body::Text, QString(), false);
}

// The state must be stored before render(), which reads showsStory_ and body_ instead of taking
// arguments.
void StatusLine::showBody(const QString& body, Body kind, const QString& toolTip, bool cancellable)
{
    showsStory_ = kind == Body::Story;
    body_ = body;
    lblStatus_->setToolTip(toolTip);
    sbtnCancel_->setVisible(cancellable);
    render();
}

void StatusLine::setNote(Note which, const QString& plainText)
{
    // The enum value is the index, so another Note needs a larger notes_.
    QString& note = notes_[static_cast<size_t>(which)];
    // An unchanged note costs no new layout, and doesn't show a line that was hidden.
    if (note == plainText)
        return;
    note = plainText;
    render();
    if (!plainText.isEmpty())
        show();
}

// With a label 500 pixels wide and one note that takes 120 with its separator, 380 are left. Notes
// wider than the label give 0, not a negative width.
int StatusLine::storyRoom() const
{
    const QFontMetrics metrics(lblStatus_->font());
    int room = lblStatus_->contentsRect().width();
    for (const QString& note : notes_)
        if (!note.isEmpty())
            room -= metrics.horizontalAdvance(note + kNoteSeparator);
    return std::max(room, 0);
}

QString StatusLine::notesHtml() const
{
    QString html;
    for (const QString& note : notes_)
        if (!note.isEmpty())
            html += note.toHtmlEscaped() + kNoteSeparator;
    return html;
}

void StatusLine::render()
{
    const QString notes = notesHtml();
    // One note is enough to make the whole label rich text; a plain body is then escaped below, so
    // that it still reads literally.
    if (notes.isEmpty() && !showsStory_) {
        // Plain text reads as plain text, whatever it holds.
        lblStatus_->setTextFormat(Qt::PlainText);
        lblStatus_->setText(body_);
        return;
    }
    lblStatus_->setTextFormat(Qt::RichText);
    QString html = notes + (showsStory_ ? body_ : body_.toHtmlEscaped());
    // Each note brings a separator behind it; with no body to follow, the last one is cut off.
    if (body_.isEmpty() && html.endsWith(kNoteSeparator))
        html.chop(kNoteSeparator.size());
    lblStatus_->setText(html);
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and still passed on.
    if (watched == lblStatus_ && event->type() == QEvent::Resize)
        emit resized();
    return QFrame::eventFilter(watched, event);
}

} // namespace ui
