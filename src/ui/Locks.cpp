#include "ui/Locks.h"

#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "locks/LockColumns.h"
#include "locks/LockQuery.h"
#include "ui/Application.h"
#include "ui/BlockingStatus.h"
#include "ui/DBGrid.h"
#include "ui/BlockingTimeline.h"
#include "ui/DeadlocksTab.h"
#include "ui/DetailsFollower.h"
#include "ui/HeadTransactions.h"
#include "ui/KillRequest.h"
#include "ui/LockFilterBar.h"
#include "ui/LockToolbar.h"
#include "ui/LockWatch.h"
#include "ui/SessionDetailsPane.h"
#include "ui/StatusLine.h"
#include "ui/StatusLineRun.h"
#include "ui/WaitNotifier.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace ui {

TfrmLocks* frmLocks = nullptr;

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
    buildTimeline();
    pnlFilter = new LockFilterBar(*DBGrid1, *pnlStatus, this);
    PopupMenu1->addAction(DBGrid1->copyAction());
    // Its own Refresh is the user's, under the same rule of one request at a time.
    watch_ = new LockWatch(
        *qryLockMon, {[this] { sbtnYenileClick(watch_->toggle()); }, [this] { return requestInFlight(); }},
        this);
    watch_->placeIn(pnlButonlar, pnlStatus);
    buildNotices();
    registerParts();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlButonlar);
    layout->addWidget(pnlFilter);
    layout->addWidget(splDetails, 1);
    layout->addWidget(pnlTimeline);
    layout->addWidget(pnlStatus);
}

void TfrmLocks::registerParts()
{
    // They hear in this order: the window's own requests first, so that the gate finds them and the
    // close stops them in this order; the grid before the pane, so that the pane asks for the lock
    // the grid found again in a new list; the status line's two last, after every note is set.
    // A new pane or request is one more line, before those two.
    const auto ended = [this](const db::Request& request) { requestEnded(request); };
    addPart(std::make_unique<ComponentRequest<db::Database>>(*dbTolvi)); // Connect
    addPart(std::make_unique<ComponentRequest<db::Query>>(*qryLockMon)); // Refresh
    kill_ = &addPart(std::make_unique<KillRequest>(*qryLockMon, *QryKill, *dbTolvi, ended));
    addPart(*DBGrid1); // the order, the filter and the current lock
    addPart(*details_);
    addPart(*new DeadlocksTab(*dbTolvi, this));
    addPart(*pnlFilter);
    addPart(*watch_);
    addPart(*transactions_); // asks once the Refresh has ended
    addPart(*pnlTimeline);
    addPart(*statusRun_);
    addPart(*blockingStatus_);
    connect(qryLockMon, &db::Query::closed, this, [this] { parts_.tell(&WindowPart::listClosed); });
}

void TfrmLocks::addPart(WindowPart& part)
{
    parts_.add(part);
    addDetailsPages(part);
}

void TfrmLocks::addDetailsPages(WindowPart& part)
{
    for (const DetailsPage& page : part.detailsPages())
        pnlDetails->addPage(page.widget, page.title);
}

TfrmLocks::~TfrmLocks()
{
    // A request still waiting ends first, while everything its end touches is still there.
    stopRequest();
    // The lock query closes as a child of the window, after the window's own parts are gone: none
    // of them hears of it.
    disconnect(qryLockMon, nullptr, this, nullptr);
    parts_.tell(&WindowPart::windowGoing);
    parts_.clear();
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
    lockFields = locks::declareLockQuery(*qryLockMon);
    // The window holds the lock row's fields, each named after the query and itself
    // ("qryLockMonspid"), as it holds its other components.
    for (db::Field* field : lockFields) {
        field->setParent(this);
        field->setObjectName(qryLockMon->objectName() + QString::fromStdString(field->fieldName()));
    }
    qryLockMon->onCalcFields = &TfrmLocks::qryLockMonCalcFields;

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
    statusRun_ = new StatusLineRun(
        *pnlStatus, *qryLockMon, [this] { return requestInFlightNow(); }, this);
    statusRun_->followCopies(*DBGrid1->rowCopying());

    actHeadBlocker = new QAction(QStringLiteral("Head blocker"), this);
    actHeadBlocker->setObjectName(QStringLiteral("actHeadBlocker"));
    actHeadBlocker->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actHeadBlocker->setShortcutContext(Qt::WindowShortcut);
    addAction(actHeadBlocker);
    connect(actHeadBlocker, &QAction::triggered, this, [this] { blockingStatus_->nextHeadBlocker(); });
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
    transactions_ = new HeadTransactions(*dbTolvi, this);
    const auto answer = [this] { return &transactions_->answer(); };
    blockingStatus_->transactions = answer;
    details_ = new DetailsFollower(*qryLockMon, *dbTolvi, *pnlDetails,
                                   {[this]() -> const locks::BlockingSummary& { return blocking(); },
                                    [this](int storeRow) { qryLockMon->setRecNo(storeRow); }, answer,
                                    [this] { return transactions_->question() != nullptr; }},
                                   this);
    connect(transactions_, &HeadTransactions::answered, this, [this] {
        if (blockingStatus_->shown())
            blockingStatus_->show();
        details_->transactionsAnswered();
    });
    connect(transactions_, &HeadTransactions::settled, details_, &DetailsFollower::connectionFree);

    const ToolbarToggle details = addToolbarToggle(
        this, pnlButonlar, "sbtnDetails", "actDetails", QStringLiteral("Details"), kFirstFreeToolButtonLeft,
        QStringLiteral("details"),
        QStringLiteral("Show or hide the session's details and the blocking tree (Ctrl+D)"),
        QKeySequence(Qt::CTRL | Qt::Key_D));
    sbtnDetails = details.button;
    actDetails = details.action;
    connect(sbtnDetails, &QToolButton::toggled, this, [this](bool on) {
        pnlDetails->setVisible(on);
        // Opened for the first time: a third of the room; afterwards the width it was given.
        if (const QList<int> sizes = splDetails->sizes(); on && sizes.value(1) == 0) {
            const int total = sizes.value(0);
            const int pane = std::max(pnlDetails->minimumSizeHint().width(), total / 3);
            splDetails->setSizes({total - pane, pane});
        }
        parts_.tell(&WindowPart::detailsShown, on);
    });
}

void TfrmLocks::buildTimeline()
{
    pnlTimeline = new BlockingTimeline(this);
    pnlTimeline->hide();
    const ToolbarToggle timeline = addToolbarToggle(
        this, pnlButonlar, "sbtnTimeline", "actTimeline", QStringLiteral("Timeline"),
        kFirstFreeToolButtonLeft + kToolButtonWidth, QStringLiteral("timeline"),
        QStringLiteral("Show or hide the blocking of the last hour under the grid (Ctrl+T)"),
        QKeySequence(Qt::CTRL | Qt::Key_T));
    sbtnTimeline = timeline.button;
    actTimeline = timeline.action;
    connect(sbtnTimeline, &QToolButton::toggled, pnlTimeline, &QWidget::setVisible);
}

void TfrmLocks::buildNotices()
{
    notifier_ = new WaitNotifier({this, [this] { return watch_->watching(); },
                                  [this]() -> const locks::BlockingSummary& { return blocking(); },
                                  [this] { return &transactions_->answer(); },
                                  [this](int storeRow) { qryLockMon->setRecNo(storeRow); }});
    notifier_->placeBeside(pnlButonlar, *watch_->intervalBox());
    connect(transactions_, &HeadTransactions::settled, notifier_, &WaitNotifier::listSettled);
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

TfrmLocks* createMainWindow()
{
    frmLocks = new TfrmLocks();
    frmLocks->showMaximized();
    return frmLocks;
}

} // namespace ui
