// The main window's handlers: what the toolbar's buttons, the keys, the menu, the lock query's
// calculated fields and the grid's cell drawing do.

#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Query.h"
#include "db/Session.h"
#include "locks/LockQuery.h"
#include "ui/About.h"
#include "ui/Application.h"
#include "ui/DBGrid.h"
#include "ui/KillRequest.h"
#include "ui/LockCellDrawing.h"
#include "ui/LockSetup.h"
#include "ui/LockWatch.h"
#include "ui/Locks.h"

namespace ui {

void TfrmLocks::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F5) {
        qryLockMon->close();
        openLockQuery();
    } else if (Key == Qt::Key_Escape) {
        parts_.tell(&WindowPart::stopAsked); // what the parts ask beside the window gives way too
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
        // Every setting lives in this run's session only: there is no stored configuration to scope.
        dbTolvi->clearParams();
        {
            // The list and the settings it is built from hold the password: the database keeps the
            // one copy a later login (every Refresh's) reads, and these are wiped.
            struct Built
            {
                db::Settings settings;
                std::vector<std::string> lines = db::buildParamList(settings);
                ~Built()
                {
                    db::wipeParamList(lines);
                    db::wipePassword(settings);
                }
            } built{{FServerName, FDbName, FUserName, FPassword}};
            for (const std::string& line : built.lines)
                dbTolvi->addParam(line);
        }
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
    kill_->start();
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

} // namespace ui
