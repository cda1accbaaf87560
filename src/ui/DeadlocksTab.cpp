/*
 * Lets the user list, inspect, copy and save the deadlocks a server recorded. Showing the tab or
 * pressing Reload calls reload(), which asks through reading_; its signals come back to the slots
 * here, and recordRead() hands the finished record to the model. From then on the grid's current
 * row decides everything: showChosen() redraws the scene and the process text from it, and the
 * copy and save buttons work on the same entry. The window's notices are passed on to reading_,
 * which decides whether a question runs, waits or ends. asked_ keeps the tab from asking again
 * each time it is shown.
 */
#include "ui/DeadlocksTab.h"

#include "locks/CopiedRows.h"
#include "locks/DeadlockRecord.h"
#include "locks/DeadlockSummary.h"
#include "locks/ServerText.h"
#include "ui/DeadlockDrawing.h"
#include "ui/DeadlockListModel.h"
#include "ui/DeadlockReading.h"
#include "ui/DeadlockView.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

constexpr int kWidestColumn = 320;
constexpr int kMeasuredLines = 50;

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Auto-default is off so that Enter in a dialog does not press one of these buttons by itself.
    b->setAutoDefault(false);
    return b;
}

// Every process of the report, its lines and its last batch, as one plain text.
QString processesText(const locks::Deadlock& d)
{
    QString text;
    for (const locks::DeadlockProcess& p : d.processes) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += fromUtf8(locks::processName(p));
        if (p.victim)
            text += QStringLiteral(" \u2014 ") + kVictimLabel;
        text += QLatin1Char('\n');
        for (const locks::DeadlockDetailLine& line : locks::processDetails(p))
            text += QStringLiteral("  %1: %2\n").arg(fromUtf8(line.caption), fromUtf8(line.value));
        text += QStringLiteral("  Input buffer:\n");
        // Line breaks are kept here so that the batch can be split and each of its lines indented
        // under the caption. An empty text still splits into one empty string, which gives one
        // blank indented line.
        const QString batch = fromUtf8(locks::visibleText(p.inputBuffer, locks::LineBreaks::Keep));
        for (const QString& line : batch.split(QLatin1Char('\n')))
            text += QStringLiteral("    ") + line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

DeadlocksTab::DeadlocksTab(db::Database& database, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabDeadlocks"));
    reading_ = new DeadlockReading(database, this);
    connect(reading_, &DeadlockReading::started, this, &DeadlocksTab::readingStarted);
    connect(reading_, &DeadlockReading::read, this, &DeadlocksTab::recordRead);
    connect(reading_, &DeadlockReading::failed, this, &DeadlocksTab::readingFailed);
    connect(reading_, &DeadlockReading::cancelled, this, &DeadlocksTab::readingCancelled);

    btnReload = button(this, "btnDeadlocksReload", QStringLiteral("Reload"));
    btnReload->setToolTip(QStringLiteral("Ask the server again for the deadlocks it recorded"));
    btnCancel = button(this, "btnDeadlocksCancel", QStringLiteral("Cancel"));
    btnCancel->hide();
    connect(btnReload, &QPushButton::clicked, this, &DeadlocksTab::reload);
    connect(btnCancel, &QPushButton::clicked, reading_, &DeadlockReading::cancel);
    lblDeadlocks = new QLabel(this);
    lblDeadlocks->setObjectName(QStringLiteral("lblDeadlocks"));
    // The label also shows messages from the server, so markup in them must appear as plain
    // characters and not be rendered.
    lblDeadlocks->setTextFormat(Qt::PlainText);
    lblDeadlocks->setWordWrap(true);
    lblDeadlocks->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(btnReload);
    top->addWidget(btnCancel);
    top->addWidget(lblDeadlocks, 1);

    buildList();
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("splDeadlocks"));
    split->setChildrenCollapsible(false);
    split->addWidget(grdDeadlocks);
    split->addWidget(buildChosen());
    splList_ = split;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    // Needs the grid, the scene and the buttons, so it comes after buildList() and buildChosen().
    // With no current row yet, it leaves Copy and Save disabled.
    showChosen();
}

DeadlocksTab::~DeadlocksTab()
{
    // As a child object, reading_ would be destroyed only by the base class, after this class's
    // own part is gone. Stopping it here ends the request while the slots and widgets it may reach
    // still exist.
    reading_->stop();
}

void DeadlocksTab::buildList()
{
    model_ = new DeadlockListModel(this);
    grdDeadlocks = new QTableView(this);
    grdDeadlocks->setObjectName(QStringLiteral("grdDeadlocks"));
    grdDeadlocks->setModel(model_);
    grdDeadlocks->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDeadlocks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdDeadlocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDeadlocks->setWordWrap(false);
    grdDeadlocks->verticalHeader()->hide();
    QHeaderView* header = grdDeadlocks->horizontalHeader();
    header->setSectionsClickable(true);
    header->setStretchLastSection(true);
    // A column's width is measured over the first lines only: a thousand would stall the window.
    header->setResizeContentsPrecision(kMeasuredLines);
    header->setSortIndicatorShown(false);
    // The header only reports the click and shows the arrow; the order itself is the model's.
    // Three clicks on one column give ascending, descending and then None, and in that last state
    // the arrow is hidden because no column is sorted.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        model_->cycleSort(column);
        const bool sorted = model_->sortDirection() != locks::SortDirection::None;
        header->setSortIndicatorShown(sorted);
        if (sorted)
            header->setSortIndicator(column, model_->sortDirection() == locks::SortDirection::Ascending
                                                 ? Qt::AscendingOrder
                                                 : Qt::DescendingOrder);
    });
    // setModel() creates the selection model, so this connection has to follow it. Giving the grid
    // another model later would bring a new selection model, and this connection would have to be
    // made again.
    connect(grdDeadlocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showChosen(); });
    auto* copy = new QAction(QStringLiteral("Copy"), grdDeadlocks);
    copy->setObjectName(QStringLiteral("actCopyDeadlocks"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the grid itself has the focus, so the same keys in the process
    // text still copy the text selected there.
    copy->setShortcutContext(Qt::WidgetShortcut);
    grdDeadlocks->addAction(copy);
    connect(copy, &QAction::triggered, this, &DeadlocksTab::copyLines);
}

QWidget* DeadlocksTab::buildChosen()
{
    auto* chosen = new QWidget(this);
    // A graphics view does not take ownership of its scene, so the tab is made its parent.
    scene = new QGraphicsScene(this);
    scene->setObjectName(QStringLiteral("sceneDeadlock"));
    gvDeadlock = new DeadlockView(chosen);
    gvDeadlock->setObjectName(QStringLiteral("gvDeadlock"));
    gvDeadlock->setScene(scene);

    auto* details = new QWidget(chosen);
    lblProcessTimes = new QLabel(
        QStringLiteral("The times inside a process are the server's local time, not UTC; the list's "
                       "times are this desktop's (UTC in their tooltips)."),
        details);
    lblProcessTimes->setObjectName(QStringLiteral("lblProcessTimes"));
    lblProcessTimes->setWordWrap(true);
    memDeadlockProcesses = new QPlainTextEdit(details);
    memDeadlockProcesses->setObjectName(QStringLiteral("memDeadlockProcesses"));
    memDeadlockProcesses->setReadOnly(true);
    memDeadlockProcesses->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memDeadlockProcesses->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memDeadlockProcesses->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(lblProcessTimes);
    detailsLayout->addWidget(memDeadlockProcesses, 1);

    auto* split = new QSplitter(Qt::Horizontal, chosen);
    split->setObjectName(QStringLiteral("splDeadlock"));
    split->setChildrenCollapsible(false);
    split->addWidget(gvDeadlock);
    split->addWidget(details);
    splChosen_ = split;

    btnCopyDeadlock = button(chosen, "btnCopyDeadlock", QStringLiteral("Copy"));
    btnCopyDeadlock->setToolTip(QStringLiteral("Copy the deadlock's XML"));
    btnSaveXdl = button(chosen, "btnSaveXdl", QStringLiteral("Save as .xdl\u2026"));
    btnSaveXdl->setToolTip(
        QStringLiteral("Save the deadlock as a file that SQL Server Management Studio opens "
                       "as a deadlock graph"));
    auto* fit = button(chosen, "btnDeadlockFit", QStringLiteral("Fit"));
    connect(btnCopyDeadlock, &QPushButton::clicked, this, &DeadlocksTab::copyDeadlock);
    connect(btnSaveXdl, &QPushButton::clicked, this, &DeadlocksTab::askWhereToSave);
    connect(fit, &QPushButton::clicked, gvDeadlock, &DeadlockView::fit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopyDeadlock);
    buttons->addWidget(btnSaveXdl);
    buttons->addWidget(fit);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(chosen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    return chosen;
}

void DeadlocksTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The first room it is given goes by shares, not by what each part would like: a long list or
    // a long text would leave the drawing none. Afterwards the user's splitters stay as they are.
    if (shared_ || width() < 100 || height() < 100)
        return;
    // Sizes below 100 by 100 do not use up this one chance, since shares of a tiny widget would
    // mean little. Once the flag is set, later resizes leave the splitters to the user.
    shared_ = true;
    // Each second share is what the first leaves, so integer division loses no pixel: a height of
    // 403 becomes 100 for the list and 303 below it, and a width of 501 becomes 300 for the
    // drawing and 201 for the details.
    const int tall = splList_->height(), wide = splChosen_->width();
    splList_->setSizes({tall / 4, tall - tall / 4});
    splChosen_->setSizes({wide * 3 / 5, wide - wide * 3 / 5});
}

void DeadlocksTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!asked_)
        reload(); // opening the tab asks, once; Reload asks again
}

void DeadlocksTab::reload()
{
    // Set before start(), which can emit failed at once when the request cannot be created.
    // readingFailed() then clears the flag; in the opposite order that would be overwritten, and
    // the tab would not ask again when next shown.
    asked_ = true;
    reading_->start();
    // A question that is put off emits no signal, so the label has to be set here. When it is sent
    // at last, readingStarted() replaces this text.
    if (reading_->waitingForWindow())
        lblDeadlocks->setText(QStringLiteral("Waiting for the window's request to end\u2026"));
}

void DeadlocksTab::readingStarted()
{
    btnCancel->show();
    lblDeadlocks->setText(QStringLiteral("Reading the deadlocks the server recorded\u2026"));
}

void DeadlocksTab::recordRead(std::shared_ptr<const locks::DeadlockRecord> record)
{
    btnCancel->hide();
    // An entry without a parsed deadlock is one that could not be read. It still counts in the
    // total: three entries from the event file, one of them unreadable, read "3 recorded
    // deadlocks, from the event file, 1 of them unreadable."
    const size_t unreadable =
        static_cast<size_t>(std::count_if(record->entries.begin(), record->entries.end(),
                                          [](const locks::DeadlockEntry& e) { return !e.deadlock; }));
    const size_t count = record->entries.size();
    QString text =
        QStringLiteral("%1 recorded %2, from the %3")
            .arg(count)
            .arg(count == 1 ? QStringLiteral("deadlock") : QStringLiteral("deadlocks"))
            .arg(record->source == locks::DeadlockRecord::Source::EventFile ? QStringLiteral("event file")
                                                                            : QStringLiteral("ring buffer"));
    if (unreadable > 0)
        text += QStringLiteral(", %1 of them unreadable").arg(unreadable);
    text += QLatin1Char('.');
    if (record->source == locks::DeadlockRecord::Source::RingBuffer)
        text +=
            QStringLiteral(" The event file could not be read: %1").arg(fromUtf8(record->eventFileFailure));
    lblDeadlocks->setText(text);
    // The record is given away here, so everything the label needs from it must be read above this
    // line.
    model_->setRecord(std::move(record));
    // Each column as wide as its texts, up to a limit: a long list of objects is not the whole view.
    for (int c = 0; c < model_->columnCount(); ++c) {
        grdDeadlocks->resizeColumnToContents(c);
        grdDeadlocks->setColumnWidth(c, std::min(grdDeadlocks->columnWidth(c), kWidestColumn));
    }
    // With rows, the change of the current row calls showChosen() through the selection model. An
    // empty list has no row to select, so it is called directly to clear the old drawing and text
    // and disable the buttons.
    if (model_->rowCount() > 0)
        grdDeadlocks->selectRow(0); // the newest is drawn as it becomes current
    else
        showChosen();
}

void DeadlocksTab::readingFailed(const QString& message)
{
    // The server's refusal (without VIEW SERVER STATE) says what to ask for; a question the user
    // only opened a tab for brings no box, and what the tab showed stays.
    btnCancel->hide();
    lblDeadlocks->setText(message);
    asked_ = false; // opened again, the tab asks again
}

// Unlike a failure, a cancel leaves asked_ set, so showing the tab again does not repeat a
// question the user gave up. If the question merely gave way, reading_ still has it waiting and
// sends it by itself, which is why the two cases get different texts.
void DeadlocksTab::readingCancelled()
{
    btnCancel->hide();
    lblDeadlocks->setText(reading_->waitingForWindow()
                              ? QStringLiteral("Waiting for the window's request to end\u2026")
                              : QStringLiteral("Reading the recorded deadlocks was cancelled."));
}

const locks::DeadlockEntry* DeadlocksTab::chosen() const
{
    // The current row counts, not the selection: with several lines selected, the drawing, the
    // Copy button and the save all follow the one current line, while copyLines() takes the whole
    // selection.
    const QModelIndex current = grdDeadlocks->selectionModel()->currentIndex();
    return current.isValid() ? model_->entry(current.row()) : nullptr;
}

void DeadlocksTab::showChosen()
{
    const locks::DeadlockEntry* entry = chosen();
    scene->clear();
    // An unreadable event can still be copied, as its raw text, but saving needs a parsed
    // deadlock.
    btnCopyDeadlock->setEnabled(entry != nullptr);
    btnSaveXdl->setEnabled(entry && entry->deadlock);
    if (!entry) {
        memDeadlockProcesses->clear();
        return;
    }
    if (!entry->deadlock) {
        // Both texts go into one arg() call, which fills the places in a single pass. With chained
        // calls, a "%2" inside the server's first text would be taken for a place to fill.
        memDeadlockProcesses->setPlainText(
            QStringLiteral("This event could not be read: %1.\n\n%2")
                .arg(fromUtf8(entry->unreadable),
                     fromUtf8(locks::visibleText(entry->raw, locks::LineBreaks::Keep))));
        return;
    }
    drawDeadlock(*scene, *entry->deadlock);
    // Fitting comes after the drawing, as it measures the scene's rectangle. It also turns fitting
    // on again, so a zoom chosen for the previous deadlock does not carry over.
    gvDeadlock->fit();
    memDeadlockProcesses->setPlainText(processesText(*entry->deadlock));
}

QString DeadlocksTab::chosenXml() const
{
    const locks::DeadlockEntry* entry = chosen();
    if (!entry)
        return {};
    return fromUtf8(entry->deadlock ? entry->deadlock->xml : entry->raw);
}

void DeadlocksTab::copyDeadlock()
{
    // Without an entry the clipboard keeps what it had, instead of being overwritten with an empty
    // text.
    if (chosen())
        QGuiApplication::clipboard()->setText(chosenXml());
}

void DeadlocksTab::copyLines()
{
    std::vector<int> lines;
    for (const QModelIndex& index : grdDeadlocks->selectionModel()->selectedRows())
        lines.push_back(index.row());
    if (lines.empty())
        return;
    // The selection model promises no order for its rows, so they are sorted to make the copy
    // follow the list as shown.
    std::sort(lines.begin(), lines.end());
    const locks::CopiedText copied = model_->copiedLines(lines);
    // The same lines are offered in two forms, and the program pasted into picks the one it can
    // use. The clipboard takes ownership of the object, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), bytesOf(copied.text));
    mime->setData(QStringLiteral("text/html"), bytesOf(copied.html));
    QGuiApplication::clipboard()->setMimeData(mime);
}

bool DeadlocksTab::saveXdl(const QString& path)
{
    const locks::DeadlockEntry* entry = chosen();
    if (!entry || !entry->deadlock)
        return false;
    // QSaveFile writes to a temporary file and puts it in place only on commit(). The checks stop
    // at the first failure, a short write included, and returning without a commit leaves a file
    // already at that path as it was.
    QSaveFile file(path);
    // The file gets fileXml(), whereas Copy hands on the deadlock's xml member as it is, so the
    // two can differ.
    const QByteArray xml = bytesOf(entry->deadlock->fileXml());
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        lblDeadlocks->setText(QStringLiteral("The deadlock could not be saved as %1: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    lblDeadlocks->setText(
        QStringLiteral("The deadlock was saved as %1.").arg(QDir::toNativeSeparators(path)));
    return true;
}

void DeadlocksTab::askWhereToSave()
{
    const locks::DeadlockEntry* entry = chosen();
    if (!entry || !entry->deadlock)
        return;
    QFileDialog dialog(this, QStringLiteral("Save as .xdl"));
    dialog.setObjectName(QStringLiteral("dlgSaveXdl"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Deadlock graphs (*.xdl)"));
    dialog.setDefaultSuffix(QStringLiteral("xdl"));
    // An event without a timestamp is named after the present moment. Either way the name uses
    // local time, hours first: 09:05:07 makes it end in "-090507.xdl".
    const QDateTime when = entry->utcMs ? QDateTime::fromMSecsSinceEpoch(*entry->utcMs).toLocalTime()
                                        : QDateTime::currentDateTime();
    dialog.selectFile(
        QStringLiteral("deadlock-%1.xdl").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // exec() runs its own event loop, in which a new record can reach the model, so entry must not
    // be used after it. saveXdl() looks the chosen entry up again.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    saveXdl(dialog.selectedFiles().constFirst());
}

std::vector<DetailsPage> DeadlocksTab::detailsPages()
{
    return {{this, QStringLiteral("Deadlocks")}};
}

void DeadlocksTab::windowRequestStarting()
{
    reading_->windowRequestStarting();
}

void DeadlocksTab::listComplete(const locks::BlockingSummary&)
{
    // asked_ is false here if the last question failed or the tab was never shown. If the window's
    // request still counts as running, start() only marks the question as waiting, and
    // windowRequestEnded() sends it.
    if (!asked_ && isVisible())
        reload(); // asked when the window's Refresh has ended
}

void DeadlocksTab::windowRequestNotSent()
{
    // A request that was announced but never sent must also lift the busy mark, or each later
    // question would go on waiting.
    reading_->windowRequestEnded();
}

void DeadlocksTab::windowRequestEnded(RequestEnd&)
{
    // How the window's request ended makes no difference: success or failure, a waiting question
    // may go now.
    reading_->windowRequestEnded();
}

void DeadlocksTab::stopAsked()
{
    // Also forgets a question still waiting for the window, so it is not sent afterwards.
    reading_->drop();
}

void DeadlocksTab::stopRequests()
{
    reading_->stop();
}

} // namespace ui
