#include "ui/Locks.h"

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "db/Request.h"
#include "db/Session.h"
#include "locks/LockColumns.h"
#include "locks/LockQuery.h"
#include "ui/About.h"
#include "ui/Application.h"
#include "ui/BlockingStatus.h"
#include "ui/CheckedKill.h"
#include "ui/DBGrid.h"
#include "ui/DetailsFollower.h"
#include "ui/LockCellDrawing.h"
#include "ui/LockFilterBar.h"
#include "ui/LockSetup.h"
#include "ui/LockToolbar.h"
#include "ui/LockWatch.h"
#include "ui/RowCopying.h"
#include "ui/SessionDetailsPane.h"
#include "ui/StatusLine.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <initializer_list>

namespace ui {

TfrmLocks* frmLocks = nullptr;

namespace {

// A request that has waited this long for the server says so on the status line, which from then on
// follows it a few times a second.
constexpr int kQuietMs = 500;
constexpr int kProgressMs = 200;
// "N rows copied" stays this long after a long copy reached the clipboard.
constexpr int kCopiedNoteMs = 5000;

} // namespace

TfrmLocks::TfrmLocks(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmLocks"));
    setWindowTitle(Application::title());
    setFont(Application::windowFont());
    resize(712, 369);

    buildLockQuery();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Kill1 = PopupMenu1->addAction(QStringLiteral("Bağlantıyı Kes"));
    Kill1->setObjectName(QStringLiteral("Kill1"));
    connect(Kill1, &QAction::triggered, this, [this] { serverAction([this] { Kill1Click(Kill1); }); });

    QryKill = new db::Query(this);
    QryKill->setObjectName(QStringLiteral("QryKill"));
    QryKill->setDatabaseName("dbTolvi");

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSource(dsMon);
    DBGrid1->setColumns(locks::kLockColumns);
    DBGrid1->setPopupMenu(PopupMenu1);
    DBGrid1->onDrawColumnCell = [this](DBGrid& sender, const QRect& rect, int dataCol,
                                       const locks::LockColumn& column, CellState state) {
        DBGrid1DrawColumnCell(sender, rect, dataCol, column, state);
    };

    buildToolbar();
    buildStatusLine();
    buildDetailsPane();
    pnlFilter = new LockFilterBar(*DBGrid1, *pnlStatus, this);
    PopupMenu1->addAction(DBGrid1->copyAction());
    followCopies();
    // Its own Refresh is the user's, under the same rule of one request at a time.
    watch_ = new LockWatch(
        *qryLockMon, {[this] { sbtnYenileClick(watch_->toggle()); }, [this] { return requestInFlight(); }},
        this);
    watch_->placeIn(pnlButonlar, pnlStatus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlButonlar);
    layout->addWidget(pnlFilter);
    layout->addWidget(splDetails, 1);
    layout->addWidget(pnlStatus);
}

void TfrmLocks::followCopies()
{
    // A long copy says so while it is written beside the window, and that it is done for a while.
    copiedNote_.setSingleShot(true);
    copiedNote_.setInterval(kCopiedNoteMs);
    const auto note = [this](const QString& text) { pnlStatus->setNote(StatusLine::Note::Copy, text); };
    connect(&copiedNote_, &QTimer::timeout, this, [note] { note(QString()); });
    RowCopying* copying = DBGrid1->rowCopying();
    connect(copying, &RowCopying::copyStarted, this, [this, note](int rows) {
        copiedNote_.stop();
        note(copyingNote(rows));
    });
    connect(copying, &RowCopying::copied, this, [this, note](int rows) {
        note(copiedNote(rows));
        copiedNote_.start();
    });
    connect(copying, &RowCopying::copyDropped, this, [note] { note(QString()); });
}

TfrmLocks::~TfrmLocks()
{
    // A request still waiting ends first, while everything its end touches is still there.
    stopRequest();
    // The lock query closes as a child of the window, after the window's own parts are gone: none
    // of them hears of it.
    for (QObject* listener :
         std::initializer_list<QObject*>{this, blockingStatus_, watch_, pnlFilter, details_})
        disconnect(qryLockMon, nullptr, listener, nullptr);
    // The grid and the fields refer to the lock query, which as the first component would otherwise
    // go first; take them down before it.
    delete DBGrid1;
    DBGrid1 = nullptr;
    for (db::Field*& field : lockFields) {
        delete field;
        field = nullptr;
    }
    if (frmLocks == this)
        frmLocks = nullptr;
}

void TfrmLocks::buildLockQuery()
{
    qryLockMon = new db::Query(this);
    qryLockMon->setObjectName(QStringLiteral("qryLockMon"));
    qryLockMon->setDatabaseName("dbTolvi");
    lockFields = locks::declareLockQuery(*qryLockMon, this);
    qryLockMon->onCalcFields = [this](db::Query& dataSet) { qryLockMonCalcFields(dataSet); };

    dsMon = new db::DataSource(this);
    dsMon->setObjectName(QStringLiteral("dsMon"));
    dsMon->setDataSet(qryLockMon);

    dbTolvi = new db::Database(this);
    dbTolvi->setObjectName(QStringLiteral("dbTolvi"));
    dbTolvi->setDatabaseName("dbtolvi");
    dbTolvi->setDriverName("MSSQL");
    dbTolvi->setKeepConnection(false);
    dbTolvi->setLoginPrompt(false);
    dbTolvi->setSessionName("Default");
}

void TfrmLocks::buildToolbar()
{
    const LockToolbar toolbar = buildLockToolbar(this);
    pnlButonlar = toolbar.pnlButonlar;
    Panel1 = toolbar.Panel1;
    Panel2 = toolbar.Panel2;
    sbtnYenile = toolbar.sbtnYenile;
    sbtnSil = toolbar.sbtnSil;
    sbtnSetup = toolbar.sbtnSetup;
    sbtnVazgec = toolbar.sbtnVazgec;
    SpeedButton1 = toolbar.SpeedButton1;
    SpeedButton2 = toolbar.SpeedButton2;

    connect(sbtnYenile, &QToolButton::clicked, this,
            [this] { serverAction([this] { sbtnYenileClick(sbtnYenile); }); });
    connect(sbtnSil, &QToolButton::clicked, this,
            [this] { serverAction([this] { sbtnSilClick(sbtnSil); }); });
    connect(sbtnSetup, &QToolButton::clicked, this,
            [this] { guarded([this] { sbtnSetupClick(sbtnSetup); }); });
    connect(sbtnVazgec, &QToolButton::clicked, this,
            [this] { guarded([this] { sbtnVazgecClick(sbtnVazgec); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { serverAction([this] { SpeedButton1Click(SpeedButton1); }); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(SpeedButton2); }); });
}

void TfrmLocks::buildStatusLine()
{
    pnlStatus = new StatusLine(this);
    lblStatus = pnlStatus->label();
    sbtnCancel = pnlStatus->cancelButton();
    connect(pnlStatus, &StatusLine::cancelClicked, this, [this] { cancelRequest(); });
    blockingStatus_ = new BlockingStatus(*qryLockMon, *pnlStatus, this);

    actHeadBlocker = new QAction(QStringLiteral("Head blocker"), this);
    actHeadBlocker->setObjectName(QStringLiteral("actHeadBlocker"));
    actHeadBlocker->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actHeadBlocker->setShortcutContext(Qt::WindowShortcut);
    addAction(actHeadBlocker);
    connect(actHeadBlocker, &QAction::triggered, this, [this] { blockingStatus_->nextHeadBlocker(); });

    progress_.setInterval(kProgressMs);
    connect(&progress_, &QTimer::timeout, this, [this] { showProgress(); });
}

void TfrmLocks::buildDetailsPane()
{
    splDetails = new QSplitter(Qt::Horizontal, this);
    splDetails->setObjectName(QStringLiteral("splDetails"));
    splDetails->setChildrenCollapsible(false);
    splDetails->addWidget(DBGrid1);
    pnlDetails = new SessionDetailsPane(splDetails);
    splDetails->addWidget(pnlDetails);
    splDetails->setStretchFactor(0, 1);
    pnlDetails->hide();
    details_ = new DetailsFollower(*qryLockMon, *dbTolvi, *pnlDetails,
                                   {[this]() -> const locks::BlockingSummary& { return blocking(); },
                                    [this](int storeRow) { qryLockMon->setRecNo(storeRow); }},
                                   this);

    sbtnDetails = addToolButton(pnlButonlar, "sbtnDetails", QStringLiteral("Details"),
                                kFirstFreeToolButtonLeft, QStringLiteral("details"), true);
    sbtnDetails->setCheckable(true);
    sbtnDetails->setToolTip(
        QStringLiteral("Show or hide the session's details and the blocking tree (Ctrl+D)"));
    actDetails = new QAction(QStringLiteral("Details"), this);
    actDetails->setObjectName(QStringLiteral("actDetails"));
    actDetails->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    actDetails->setShortcutContext(Qt::WindowShortcut);
    addAction(actDetails);
    connect(actDetails, &QAction::triggered, sbtnDetails, &QToolButton::click);
    connect(sbtnDetails, &QToolButton::toggled, this, [this](bool on) {
        pnlDetails->setVisible(on);
        // Opened for the first time: a third of the room; afterwards the width it was given.
        if (const QList<int> sizes = splDetails->sizes(); on && sizes.value(1) == 0) {
            const int total = sizes.value(0);
            const int pane = std::max(pnlDetails->minimumSizeHint().width(), total / 3);
            splDetails->setSizes({total - pane, pane});
        }
        details_->paneShown(on);
    });
}

void TfrmLocks::showEvent(QShowEvent* event)
{
    // Every key press meant for this window arrives at its native window before any control sees
    // it: watching there gives the F5 key to the window first, once per press, whoever has focus.
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    QWidget::showEvent(event);
}

bool TfrmLocks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == windowHandle()) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        int key = keyEvent->key();
        if (key == Qt::Key_F5)
            serverAction([&] { FormKeyDown(this, key, keyEvent->modifiers()); });
        else
            guarded([&] { FormKeyDown(this, key, keyEvent->modifiers()); });
    }
    return QWidget::eventFilter(watched, event); // the key goes on to the control
}

void TfrmLocks::closeEvent(QCloseEvent* event)
{
    // Whatever waits for the server is given up at once: the run ends now, not when the server answers.
    stopRequest();
    CloseAction action = CloseAction::Hide;
    guarded([&] { FormClose(this, action); });
    if (action == CloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
    // The main window closing ends the run.
    if (Application* app = Application::current())
        app->requestEnd();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
}

void TfrmLocks::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F5) {
        qryLockMon->close();
        openLockQuery();
    } else if (Key == Qt::Key_Escape) {
        details_->dropBatch(); // the pane's question gives way to Escape as to the rest
        if (requestInFlight())
            cancelRequest();
    }
}

void TfrmLocks::FormClose(QObject*, CloseAction&)
{
    qryLockMon->close();
    deleteLater();
    frmLocks = nullptr;
}

void TfrmLocks::sbtnVazgecClick(QObject*)
{
    if (frmLocks)
        frmLocks->close();
}

void TfrmLocks::sbtnSetupClick(QObject*)
{
    if (frmLockSetup) {
        frmLockSetup->raise();
        frmLockSetup->activateWindow();
        return;
    }
    frmLockSetup = new TfrmLockSetup(this);
    frmLockSetup->show();
}

void TfrmLocks::SpeedButton1Click(QObject*)
{
    if (FServerName.empty())
        sbtnSetupClick(this);

    bool failed = false;
    try {
        db::Session& session = db::Session::defaultSession();
        if (dbTolvi->connected())
            dbTolvi->setConnected(false);
        session.setConfigMode(4);
        dbTolvi->clearParams();
        for (const std::string& line : db::buildParamList({FServerName, FDbName, FUserName, FPassword}))
            dbTolvi->addParam(line);
        session.closeDatabase(*dbTolvi);
        session.setActive(true);
        if (!dbTolvi->connected()) {
            // The login waits for the server, so it runs beside the window; the box and the Refresh
            // follow when it has ended (requestEnded).
            dbTolvi->connectInBackground([this](const db::Request& request) { requestEnded(request); });
            requestStarted(WindowRequest::Connect);
            return;
        }
    } catch (const std::exception&) {
        // Connect reports every failure of its own steps with the one fixed box below.
        failed = true;
    }
    connectFinished(failed);
}

void TfrmLocks::connectFinished(bool failed)
{
    if (failed) {
        if (Application* app = Application::current()) {
            app->messageBox(nullptr, QStringLiteral("Error"), QStringLiteral("Can not connect database..."),
                            QMessageBox::Critical);
            app->requestEnd();
        }
    }
    sbtnYenileClick(this);
}

void TfrmLocks::sbtnYenileClick(QObject*)
{
    qryLockMon->close();
    openLockQuery();
}

void TfrmLocks::openLockQuery()
{
    qryLockMon->openInBackground([this](const db::Request& request) { requestEnded(request); });
    requestStarted(WindowRequest::Refresh);
}

void TfrmLocks::qryLockMonCalcFields(db::Query& DataSet)
{
    locks::fillLockTexts(DataSet);
}

void TfrmLocks::DBGrid1DrawColumnCell(DBGrid& Sender, const QRect& Rect, int DataCol,
                                      const locks::LockColumn& Column, CellState State)
{
    watch_->markCell(Sender, Column);
    drawLockColumnCell(Sender, *qryLockMon, Rect, DataCol, Column, State);
}

void TfrmLocks::Kill1Click(QObject*)
{
    QryKill->close();
    QryKill->clearSql();
    QryKill->addSql("KILL :Spid");
    const int32_t spid = qryLockMon->fieldByName("Spid").asInteger();
    QryKill->paramByName("Spid").setAsInteger(spid);
    const auto ended = [this](const db::Request& request) { requestEnded(request); };
    if (qryLockMon->recNo() < 0) {
        // No row shows a session to compare with: the KILL of 0 goes as it always went.
        QryKill->execSqlInBackground(ended);
    } else {
        // Only the session the row shows is killed, never one that got its spid since.
        const auto text = [this](const char* field) { return qryLockMon->fieldByName(field).asString(); };
        killRequest_ =
            startCheckedKill(*dbTolvi, spid, {text("HostName"), text("program_name"), text("LoginName")},
                             QryKill->statementText(), ended);
    }
    requestStarted(WindowRequest::Kill);
}

void TfrmLocks::sbtnSilClick(QObject*)
{
    Kill1Click(this);
}

void TfrmLocks::SpeedButton2Click(QObject*)
{
    AboutBox = new TAboutBox(this);
    AboutBox->exec();
}

void TfrmLocks::serverAction(const std::function<void()>& handler)
{
    // The one rule of a request in flight: the actions that would send another request to the
    // server (Refresh, F5, Connect, Kill User and the menu's kill) are ignored until it has ended.
    // A second request would race the first for the connection and its outcome, and the user sees
    // the first one on the status line and can stop it with Escape or Cancel. Setup, About and Exit
    // send nothing and act as always.
    if (requestInFlight())
        return;
    details_->windowRequestStarting(); // the pane's question gives way at once
    guarded(handler);
    if (!requestInFlight())
        details_->windowRequestEnded(); // nothing was sent after all
}

db::Request* TfrmLocks::requestInFlightNow() const
{
    if (db::Request* r = dbTolvi->request())
        return r;
    if (db::Request* r = qryLockMon->request())
        return r;
    if (killRequest_)
        return killRequest_;
    return QryKill->request();
}

bool TfrmLocks::requestInFlight() const
{
    return requestInFlightNow() != nullptr || followingUp_;
}

void TfrmLocks::setStatusText(const QString& text)
{
    pnlStatus->showText(text);
}

const locks::BlockingSummary& TfrmLocks::blocking() const
{
    return blockingStatus_->summary();
}

void TfrmLocks::requestStarted(WindowRequest what)
{
    if (!requestInFlightNow())
        return; // nothing was started after all
    blockingStatus_->hide();
    running_ = what;
    sbtnCancel->hide();
    progress_.start();
    if (Application* app = Application::current())
        app->holdEnd();
}

void TfrmLocks::showProgress()
{
    const db::Request* request = requestInFlightNow();
    if (!request || !running_)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(request->elapsed()).count();
    if (elapsed < kQuietMs)
        return;
    pnlStatus->showProgress(progressText(*running_, request->step(), qryLockMon->fetchedRows(),
                                         static_cast<int>(elapsed / 1000)));
}

void TfrmLocks::requestEnded(const db::Request& request)
{
    if (killRequest_.data() == &request)
        killRequest_ = nullptr;
    const WindowRequest what = running_.value_or(WindowRequest::Refresh);
    running_.reset();
    progress_.stop();
    sbtnCancel->hide();
    const db::Request::Outcome outcome = request.outcome();
    if (outcome == db::Request::Outcome::Cancelled)
        setStatusText(cancelledText(what)); // asked for by the user: no box
    else
        pnlStatus->clearStory();
    if (what == WindowRequest::Refresh && outcome == db::Request::Outcome::Succeeded) {
        blockingStatus_->listComplete();
        // The grid finds its current lock in the new list first, so the pane asks for that session.
        DBGrid1->listComplete(blocking().chained);
        details_->listComplete();
    }
    details_->windowRequestEnded();
    // A Refresh of the watch's own that failed is told on its line; a box would come every few seconds.
    const bool quiet = what == WindowRequest::Refresh && watch_->refreshEnded(request);
    // A kill leaves the list as it was, and so the story of it.
    if (outcome != db::Request::Outcome::Cancelled && qryLockMon->active() && !qryLockMon->opening())
        blockingStatus_->show();
    if (Application* app = Application::current())
        app->releaseEnd();
    emit requestFinished();
    // What follows a request (Connect's box and Refresh, a failure's box) still belongs to it.
    followingUp_ = true;
    struct FollowUp
    {
        bool& flag;
        ~FollowUp() { flag = false; }
    } followUp{followingUp_};
    guarded([&] {
        if (outcome == db::Request::Outcome::Cancelled)
            return;
        if (what == WindowRequest::Connect) {
            connectFinished(outcome == db::Request::Outcome::Failed);
            return;
        }
        if (outcome == db::Request::Outcome::Failed && !quiet)
            std::rethrow_exception(request.failure());
    });
}

void TfrmLocks::cancelRequest()
{
    if (db::Request* request = requestInFlightNow())
        request->cancel();
}

void TfrmLocks::stopRequest()
{
    dbTolvi->stopRequest();
    qryLockMon->stopRequest();
    QryKill->stopRequest();
    if (db::Request* kill = killRequest_) {
        kill->stop(); // ends it without its done, which the window then runs itself, as for the others
        requestEnded(*kill);
    }
    details_->stop();
}

TfrmLocks* createMainWindow()
{
    frmLocks = new TfrmLocks();
    frmLocks->showMaximized();
    return frmLocks;
}

} // namespace ui
