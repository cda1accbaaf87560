#include "ui/Locks.h"

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "db/Request.h"
#include "db/Session.h"
#include "locks/BlockingStatusLine.h"
#include "locks/LockColumns.h"
#include "locks/LockQuery.h"
#include "ui/About.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/LockCellDrawing.h"
#include "ui/LockSetup.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace ui {

TfrmLocks* frmLocks = nullptr;

namespace {

constexpr int kToolbarHeight = 46;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 42;
constexpr int kToolbarFrame = 2; // single-line border plus the raised bevel
// A request that has waited this long for the server says so on the status line, which from then on
// follows it a few times a second.
constexpr int kQuietMs = 500;
constexpr int kProgressMs = 200;
// The longest status line, in characters; a narrower window gets a shorter one.
constexpr size_t kLongestStatusLine = 160;
constexpr size_t kShortestStatusLine = 20;
const QString kHeadLink = QStringLiteral("head");
const QString kMoreLink = QStringLiteral("more");

// The status line's text with the head blocker and "+N more" as links.
QString blockingHtml(const locks::BlockingStatusLine& line, bool headIsListed)
{
    struct Part
    {
        std::pair<size_t, size_t> range;
        const QString* link;
    };
    std::vector<Part> parts;
    if (headIsListed && line.head.second > 0)
        parts.push_back({line.head, &kHeadLink});
    if (line.more.second > 0)
        parts.push_back({line.more, &kMoreLink});
    auto plain = [&](size_t from, size_t to) {
        return QString::fromUtf8(line.text.data() + from, qsizetype(to - from)).toHtmlEscaped();
    };
    QString html;
    size_t at = 0;
    for (const Part& part : parts) {
        html += plain(at, part.range.first);
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(*part.link, plain(part.range.first, part.range.first + part.range.second));
        at = part.range.first + part.range.second;
    }
    return html + plain(at, line.text.size());
}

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

    // The blocking picture is gathered as the rows come, so the complete list's is ready at once.
    connect(qryLockMon, &db::Query::openingStarted, this, [this] {
        census_ = {};
        blocking_ = {};
    });
    connect(qryLockMon, &db::Query::rowsFetched, this,
            [this](int first, int last) { locks::addToCensus(census_, *qryLockMon, first, last); });
    connect(qryLockMon, &db::Query::closed, this, [this] {
        blocking_ = {};
        hideBlocking();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlButonlar);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(pnlStatus);
}

TfrmLocks::~TfrmLocks()
{
    // A request still waiting ends first, while everything its end touches is still there.
    stopRequest();
    // The lock query closes as a child of the window, after the window's own parts are gone.
    disconnect(qryLockMon, nullptr, this, nullptr);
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

QToolButton* TfrmLocks::addToolButton(QWidget* panel, const char* name, const QString& caption, int left,
                                      const QString& picture, bool twoStates)
{
    auto* button = new QToolButton(panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption); // the "&" also registers Alt+letter as the window's shortcut
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFocusPolicy(Qt::NoFocus);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(picture), QSize(), QIcon::Normal);
    if (twoStates) {
        icon.addFile(QStringLiteral(":/icons/%1-disabled.png").arg(picture), QSize(), QIcon::Disabled);
        button->setIconSize(QSize(16, 16));
    } else {
        button->setIconSize(QSize(20, 20));
    }
    button->setIcon(icon);
    button->setGeometry(left, panel == pnlButonlar ? kToolbarFrame : 0, kButtonWidth, kButtonHeight);
    return button;
}

void TfrmLocks::buildToolbar()
{
    pnlButonlar = new QFrame(this);
    pnlButonlar->setObjectName(QStringLiteral("pnlButonlar"));
    pnlButonlar->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlButonlar->setLineWidth(kToolbarFrame);
    pnlButonlar->setFixedHeight(kToolbarHeight);

    // Exit keeps to the right end: Panel1 hugs the toolbar's inner right edge, Panel2 hugs Panel1's.
    Panel1 = new QFrame(pnlButonlar);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(103);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedWidth(100);

    auto* toolbarLayout = new QHBoxLayout(pnlButonlar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0); // a frame lays out inside its border already
    toolbarLayout->setSpacing(0);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(Panel1);
    auto* panel1Layout = new QHBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(0);
    panel1Layout->addStretch(1);
    panel1Layout->addWidget(Panel2);

    sbtnYenile = addToolButton(pnlButonlar, "sbtnYenile", QStringLiteral("&Refresh"), 154,
                               QStringLiteral("refresh"), true);
    sbtnSil = addToolButton(pnlButonlar, "sbtnSil", QStringLiteral("&Kill User"), 104, QStringLiteral("kill"),
                            true);
    sbtnSetup =
        addToolButton(pnlButonlar, "sbtnSetup", QStringLiteral("&Setup"), 4, QStringLiteral("setup"), true);
    sbtnVazgec =
        addToolButton(Panel2, "sbtnVazgec", QStringLiteral("&Exit"), 55, QStringLiteral("exit"), false);
    SpeedButton1 = addToolButton(pnlButonlar, "SpeedButton1", QStringLiteral("&Connect"), 54,
                                 QStringLiteral("connect"), true);
    SpeedButton2 = addToolButton(pnlButonlar, "SpeedButton2", QStringLiteral("&About"), 204,
                                 QStringLiteral("about"), true);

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
    pnlStatus = new QFrame(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlStatus->setLineWidth(1);
    lblStatus = new QLabel(pnlStatus);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    sbtnCancel = new QToolButton(pnlStatus);
    sbtnCancel->setObjectName(QStringLiteral("sbtnCancel"));
    sbtnCancel->setText(QStringLiteral("Cancel"));
    sbtnCancel->setToolTip(QStringLiteral("Stop the request (Esc)"));
    // Flat and never focused, like the toolbar's buttons.
    sbtnCancel->setAutoRaise(true);
    sbtnCancel->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    sbtnCancel->setFocusPolicy(Qt::NoFocus);
    sbtnCancel->hide();
    auto* statusLayout = new QHBoxLayout(pnlStatus);
    statusLayout->setContentsMargins(4, 1, 1, 1);
    statusLayout->setSpacing(4);
    statusLayout->addWidget(lblStatus, 1);
    statusLayout->addWidget(sbtnCancel);
    // However long its text, the line never widens the window: the text is made to fit instead.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblStatus->installEventFilter(this);
    connect(lblStatus, &QLabel::linkActivated, this,
            [this](const QString& link) { blockingLinkActivated(link); });
    actHeadBlocker = new QAction(QStringLiteral("Head blocker"), this);
    actHeadBlocker->setObjectName(QStringLiteral("actHeadBlocker"));
    actHeadBlocker->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    actHeadBlocker->setShortcutContext(Qt::WindowShortcut);
    addAction(actHeadBlocker);
    connect(actHeadBlocker, &QAction::triggered, this, [this] { nextHeadBlocker(); });
    // Outside a request the grid has the window below the toolbar to itself, until the line has
    // something to say.
    pnlStatus->hide();
    connect(sbtnCancel, &QToolButton::clicked, this, [this] { cancelRequest(); });

    progress_.setInterval(kProgressMs);
    connect(&progress_, &QTimer::timeout, this, [this] { showProgress(); });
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
    if (watched == lblStatus && event->type() == QEvent::Resize && blockingShown_)
        showBlocking(); // the line is cut to the width it has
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
    } else if (Key == Qt::Key_Escape && requestInFlight()) {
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
    drawLockColumnCell(Sender, *qryLockMon, Rect, DataCol, Column, State);
}

void TfrmLocks::Kill1Click(QObject*)
{
    QryKill->close();
    QryKill->clearSql();
    QryKill->addSql("KILL :Spid");
    const int32_t spid = qryLockMon->fieldByName("Spid").asInteger();
    QryKill->paramByName("Spid").setAsInteger(spid);
    QryKill->execSqlInBackground([this](const db::Request& request) { requestEnded(request); });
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
    guarded(handler);
}

db::Request* TfrmLocks::requestInFlightNow() const
{
    if (db::Request* r = dbTolvi->request())
        return r;
    if (db::Request* r = qryLockMon->request())
        return r;
    return QryKill->request();
}

bool TfrmLocks::requestInFlight() const
{
    return requestInFlightNow() != nullptr || followingUp_;
}

void TfrmLocks::setStatusText(const QString& text)
{
    lblStatus->setText(text);
    pnlStatus->show();
}

void TfrmLocks::requestStarted(WindowRequest what)
{
    if (!requestInFlightNow())
        return; // nothing was started after all
    hideBlocking();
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
    lblStatus->setText(progressText(*running_, request->step(), qryLockMon->fetchedRows(),
                                    static_cast<int>(elapsed / 1000)));
    sbtnCancel->show();
    pnlStatus->show();
}

void TfrmLocks::requestEnded(const db::Request& request)
{
    const WindowRequest what = running_.value_or(WindowRequest::Refresh);
    running_.reset();
    progress_.stop();
    sbtnCancel->hide();
    const db::Request::Outcome outcome = request.outcome();
    if (outcome == db::Request::Outcome::Cancelled)
        setStatusText(cancelledText(what)); // asked for by the user: no box
    else
        lblStatus->clear();
    if (what == WindowRequest::Refresh && outcome == db::Request::Outcome::Succeeded)
        listComplete();
    // A kill leaves the list as it was, and so the story of it.
    if (outcome != db::Request::Outcome::Cancelled && qryLockMon->active() && !qryLockMon->opening())
        showBlocking();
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
        if (outcome == db::Request::Outcome::Failed)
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
}

void TfrmLocks::listComplete()
{
    // Rows a blocking open stored without announcing them one chunk at a time.
    if (census_.rows() < static_cast<size_t>(qryLockMon->recordCount()))
        locks::addToCensus(census_, *qryLockMon, static_cast<int>(census_.rows()),
                           qryLockMon->recordCount() - 1);
    blocking_ = census_.finish();
    shownHead_ = 0;
}

void TfrmLocks::showBlocking()
{
    // The longest line that fits the label's width in its font.
    const QFontMetrics metrics(lblStatus->font());
    const int room = lblStatus->contentsRect().width();
    locks::BlockingStatusLine line;
    for (size_t chars = kLongestStatusLine;; chars -= std::max<size_t>(1, chars / 16)) {
        line = locks::blockingStatusLine(blocking_, chars, shownHead_);
        if (chars <= kShortestStatusLine ||
            metrics.horizontalAdvance(QString::fromStdString(line.text)) <= room)
            break;
    }
    const bool listed = shownHead_ < blocking_.heads.size() && blocking_.heads[shownHead_].listed();
    lblStatus->setTextFormat(Qt::RichText);
    lblStatus->setText(blockingHtml(line, listed));
    lblStatus->setToolTip(
        blocking_.heads.empty()
            ? QString()
            : QStringLiteral("Click the head blocker, or press Ctrl+B, to make its first row current "
                             "(Kill User then ends it); Ctrl+B again goes to the next one."));
    blockingShown_ = true;
    pnlStatus->show();
}

void TfrmLocks::hideBlocking()
{
    if (!blockingShown_)
        return;
    blockingShown_ = false;
    lblStatus->clear();
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setToolTip(QString());
}

void TfrmLocks::blockingLinkActivated(const QString& link)
{
    if (!blockingShown_)
        return;
    if (link == kHeadLink) {
        goToHeadBlocker();
    } else if (link == kMoreLink && !blocking_.heads.empty()) {
        shownHead_ = (shownHead_ + 1) % blocking_.heads.size();
        showBlocking();
    }
}

void TfrmLocks::goToHeadBlocker()
{
    if (shownHead_ >= blocking_.heads.size() || !blocking_.heads[shownHead_].listed())
        return;
    // Only the current row moves: Kill User then acts on it the way it always does.
    qryLockMon->setRecNo(blocking_.heads[shownHead_].firstRow);
}

void TfrmLocks::nextHeadBlocker()
{
    if (!blockingShown_ || blocking_.heads.empty())
        return;
    const size_t heads = blocking_.heads.size();
    const auto standsOn = [&](size_t i) {
        return !blocking_.heads[i].listed() || blocking_.heads[i].firstRow == qryLockMon->recNo();
    };
    // The one named first; once there, the next with rows of its own.
    size_t next = shownHead_ % heads;
    for (size_t tried = 0; tried < heads && standsOn(next); ++tried)
        next = (next + 1) % heads;
    if (next != shownHead_) {
        shownHead_ = next;
        showBlocking();
    }
    goToHeadBlocker();
}

TfrmLocks* createMainWindow()
{
    frmLocks = new TfrmLocks();
    frmLocks->showMaximized();
    return frmLocks;
}

} // namespace ui
