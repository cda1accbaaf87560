// Killing the session of a lock row, from the grid's menu, the toolbar and Alt+K, against live
// sessions at a stand-in inside the test process.

#include "WindowTestSupport.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"
#include "ui/DBGrid.h"

#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <array>

using namespace windowtest;

namespace {

/// A client session of its own, kept open, that the test can have the window kill.
struct Victim
{
    // Owning the connection object ties it to the struct: assigning an empty Victim, as cleanup()
    // does, destroys the Database.
    std::unique_ptr<db::Database> database;
    // Stays 0 when openVictim() finds no new session, which init() rejects.
    int spid = 0;
};

// Looks at one snapshot of the live sessions. A session's end may lag behind the KILL, so tests
// expecting false poll this with QTRY_VERIFY.
bool alive(const standin::Server& server, int spid)
{
    const std::vector<int> spids = server.liveSpids();
    return std::find(spids.begin(), spids.end(), spid) != spids.end();
}

// Matched exactly against the text received, so the line end counts: for spid 57 this is "KILL 57"
// followed by CR and LF.
std::string killText(int spid)
{
    return "KILL " + std::to_string(spid) + "\r\n";
}

// The question the window asks before a KILL. It names the three values that identify a session,
// and unlike the KILL it has no line end.
std::string checkText(int spid)
{
    return "SELECT hostname, program_name, loginame FROM master..sysprocesses WHERE spid = " +
           std::to_string(spid);
}

} // namespace

// Each test makes the window kill from a known list of three locks held by two sessions, then
// checks three things: the requests the server recorded, the sessions still alive and the message
// boxes raised. Tests for a refused kill rely on the request record, since a session that survives
// does not prove that no KILL was sent.
class KillTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so a session killed in one
    // case cannot affect the next.
    void init()
    {
        server_ = testsupport::startStandin();
        boxes_ = std::make_unique<BoxAnswerer>();
        // The ids 2001 to 2003 are the object ids passed to stageLock() below, which give the lock
        // rows their table names. The names also settle the row order.
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Alpha', 2001, 'U')");
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Beta', 2002, 'U')");
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Gamma', 2003, 'U')");
        a_ = openVictim("victimA");
        b_ = openVictim("victimB");
        // The spids must differ, because the number in a KILL is how the tests tell which row the
        // window acted on.
        QVERIFY(a_.spid > 0 && b_.spid > 0 && a_.spid != b_.spid);
        // Rows in the statement's order: Alpha (A), Beta (B), Gamma (A).
        stageLock(a_.spid, 2001, 5);
        stageLock(b_.spid, 2002, 8);
        stageLock(a_.spid, 2003, 3);

        // Started only after the locks are staged, so the list opened on connecting already holds
        // all three rows and no Refresh is needed.
        window_ = startMainWindow();
        QVERIFY(window_);
        QVERIFY(connectTo(window_, *server_));
        QVERIFY(boxes_->boxes.empty());
        QCOMPARE(window_->qryLockMon->recordCount(), 3);
        QCOMPARE(spidOfRow(0), a_.spid);
        QCOMPARE(spidOfRow(1), b_.spid);
        QCOMPARE(spidOfRow(2), a_.spid);
        // Finds the session and connection that the list was read on. The loop does not stop at
        // the first match, so the latest request naming that table decides.
        for (const standin::RequestRecord& r : server_->requests())
            if (r.text.find("master.dbo.syslockinfo") != std::string::npos) {
                listSpid_ = r.spid;
                listConnection_ = r.connection;
            }
        QVERIFY(listSpid_ > 0 && listConnection_ > 0);
        // Drops the requests made during setup, so the exact comparisons in the tests see only
        // what the test itself caused.
        server_->clearRecords();
    }

    void cleanup()
    {
        // The windows go first, while their server and the box answerer still exist. The server
        // goes last, after the victims connected to it.
        tearDownWindows();
        a_ = {};
        b_ = {};
        boxes_.reset();
        server_.reset();
    }

    void killFromTheMenuAfterARightClickOnAnotherRow()
    {
        // Row 0 must be current beforehand, or the later check that the right click moved to row 1
        // would prove nothing.
        QCOMPARE(window_->qryLockMon->recNo(), 0);
        const QRect cell = window_->DBGrid1->visualRect(window_->DBGrid1->model()->index(1, 1));
        // The click goes to the native window so that Qt routes it like real input, which means
        // the cell's viewport position has to be mapped to window coordinates.
        const QPoint inWindow = window_->DBGrid1->viewport()->mapTo(window_, cell.center());
        QTest::mouseClick(window_->windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
        QTRY_VERIFY(window_->PopupMenu1->isVisible());
        QCOMPARE(window_->qryLockMon->recNo(), 1); // the right-clicked row became current

        QTest::mouseClick(window_->PopupMenu1, Qt::LeftButton, Qt::NoModifier,
                          window_->PopupMenu1->actionGeometry(window_->Kill1).center());
        QVERIFY(settle(window_));
        QTRY_VERIFY(!alive(*server_, b_.spid));
        QVERIFY(alive(*server_, a_.spid));
        // Comparing the whole list also rules out a second KILL or one for another spid.
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{killText(b_.spid)});
        QVERIFY(boxes_->boxes.empty()); // nothing asked, nothing reported
        // The rows stay until the next Refresh, which no longer lists the killed session.
        QCOMPARE(window_->qryLockMon->recordCount(), 3);
        QCOMPARE(spidOfRow(1), b_.spid);
        // The Refresh drops Beta, so row 1 is now Gamma, A's second lock.
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 2);
        QCOMPARE(spidOfRow(0), a_.spid);
        QCOMPARE(spidOfRow(1), a_.spid);
    }

    void killFromTheToolbar_data()
    {
        QTest::addColumn<bool>("byAltK");
        QTest::newRow("Kill User button") << false;
        QTest::newRow("Alt+K while the grid has the focus") << true;
    }

    void killFromTheToolbar()
    {
        QFETCH(bool, byAltK);
        // The last row, A's second lock: the kill sends A's spid.
        const QRect cell = window_->DBGrid1->visualRect(window_->DBGrid1->model()->index(2, 0));
        // visualRect() gives viewport coordinates, so this click goes to the viewport and needs no
        // mapping.
        QTest::mouseClick(window_->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(window_->qryLockMon->recNo(), 2);
        if (byAltK) {
            window_->DBGrid1->setFocus();
            // The focus has to have arrived before the key is pressed, or Alt+K would be tried
            // from some other widget.
            QTRY_VERIFY(window_->DBGrid1->hasFocus());
            pressKey(window_, Qt::Key_K, Qt::AltModifier);
        } else {
            window_->sbtnSil->click();
        }
        QVERIFY(settle(window_));
        QTRY_VERIFY(!alive(*server_, a_.spid));
        // A holds two of the listed locks, yet one KILL is expected: it ends the session, not a
        // single lock.
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{killText(a_.spid)});
        // Who holds the spid first, then the KILL, both on the connection the list holds.
        QCOMPARE(statementsOnTheListsConnection(),
                 (std::vector<std::string>{checkText(a_.spid), killText(a_.spid)}));
        QVERIFY(boxes_->boxes.empty());
        QCOMPARE(window_->qryLockMon->recordCount(), 3);
    }

    void twoKillsInARowEachWithItsValue()
    {
        // Row 1 is killed before row 0, so the expected order is B, then A. A parameter value left
        // over from the first kill would show up as B's spid twice.
        window_->qryLockMon->setRecNo(1);
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        window_->qryLockMon->setRecNo(0);
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QCOMPARE(killsReceived(*server_), (std::vector<std::string>{killText(b_.spid), killText(a_.spid)}));
        QTRY_VERIFY(!alive(*server_, a_.spid) && !alive(*server_, b_.spid));
        QVERIFY(boxes_->boxes.empty());
        // The statement keeps its placeholder after running. Each kill supplies a value and leaves
        // the SQL text as it was.
        QCOMPARE(window_->QryKill->sql(), std::vector<std::string>{"KILL :Spid"});
        QVERIFY(!window_->QryKill->active());
    }

    void killOfASessionThatHasEndedSendsNoKill()
    {
        window_->qryLockMon->setRecNo(1);
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QTRY_VERIFY(!alive(*server_, b_.spid));
        // The row is still listed; the server no longer has its session, so nothing is killed.
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        // The records are not cleared between the two clicks, so this single KILL is the first
        // click's and the second added none.
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{killText(b_.spid)});
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        const Box& box = boxes_->boxes.front();
        QCOMPARE(box.caption, QStringLiteral("Zorvil"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.text,
                 QStringLiteral("Session %1 is no longer the one listed. Refresh the list and try again.")
                     .arg(b_.spid));
        QVERIFY(ui::frmLocks == window_ && window_->isVisible()); // the run goes on
        QCOMPARE(window_->qryLockMon->recordCount(), 3);
    }

    void killOfASpidGivenToAStrangerSendsNoKill_data()
    {
        QTest::addColumn<int>("differs"); // 0 host, 1 program, 2 login
        QTest::newRow("another host") << 0;
        QTest::newRow("another program") << 1;
        QTest::newRow("another login") << 2;
    }

    void killOfASpidGivenToAStrangerSendsNoKill()
    {
        QFETCH(int, differs);
        // The stranger is the listed session B but for one of the three.
        std::array<std::string, 3> who = {trimmed(listed("HostName")), trimmed(listed("program_name")),
                                          trimmed(listed("LoginName"))};
        // The index follows the order of the array above. With differs = 1 the stranger has B's
        // host and login but the program INTRUDER, so a check that skipped the program would let
        // the KILL through.
        who[static_cast<size_t>(differs)] = "INTRUDER";
        window_->qryLockMon->setRecNo(1);
        // B ends, and its number goes to someone else.
        testsupport::giveSpidToStranger(*server_, b_.spid, {0, who[0], who[1], who[2], "tolvi", 0, true});
        // Cleared after the spid has changed hands, so only the requests caused by the click are
        // compared.
        server_->clearRecords();
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QVERIFY(killsReceived(*server_).empty());
        // The check was sent and nothing followed it, so the refusal comes from comparing its
        // answer with the listed row.
        QCOMPARE(statementsOnTheListsConnection(), std::vector<std::string>{checkText(b_.spid)});
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Zorvil"));
        QCOMPARE(boxes_->boxes[0].text,
                 QStringLiteral("Session %1 is no longer the one listed. Refresh the list and try again.")
                     .arg(b_.spid));
        QCOMPARE(window_->qryLockMon->recordCount(), 3); // nothing else changes
        QCOMPARE(window_->qryLockMon->recNo(), 1);
    }

    void aCheckThatFailsSendsNoKill()
    {
        // The list's connection is gone (the server ended it) by the time Kill User asks who holds
        // the spid: the question fails, and the KILL is not sent on a guess.
        window_->qryLockMon->setRecNo(1);
        server_->exec("KILL " + std::to_string(listSpid_));
        // The click must wait for the connection to be really gone, or the check could still be
        // answered and the KILL sent.
        QVERIFY(server_->waitForConnectionEnded(listConnection_, 10'000));
        server_->clearRecords();
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QVERIFY(killsReceived(*server_).empty());
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Zorvil"));
        // Only the mismatch wording is excluded: a check that could not be made must not be
        // reported as a session that has changed.
        QVERIFY2(!boxes_->boxes[0].text.contains(QStringLiteral("no longer the one listed")),
                 qPrintable(boxes_->boxes[0].text));
        QVERIFY(alive(*server_, b_.spid));
        QCOMPARE(window_->qryLockMon->recordCount(), 3);
    }

    void killOfAServerTaskShowsTheServersText()
    {
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Delta', 2004, 'U')");
        // Spid 5 is one of the server's own tasks, listed in sysprocesses as on every server.
        stageLock(5, 2004, 5);
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 4);
        window_->qryLockMon->setRecNo(2); // Alpha, Beta, Delta, Gamma
        QCOMPARE(window_->qryLockMon->fieldByName("spid").asInteger(), 5);
        server_->clearRecords();
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        // Here the check passes and the KILL is sent. The refusal comes from the server, and its
        // text is shown unchanged.
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{killText(5)});
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Zorvil"));
        QCOMPARE(boxes_->boxes[0].text, QStringLiteral("Only user processes can be killed."));
    }

    void killWithoutARowSendsZero_data()
    {
        QTest::addColumn<bool>("queryOpen");
        QTest::newRow("an empty lock list") << true;
        QTest::newRow("a closed lock query") << false;
    }

    void killWithoutARowSendsZero()
    {
        QFETCH(bool, queryOpen);
        // Both cases start from an empty list. The second also closes the query, so there is
        // neither a row nor an open result to take a spid from.
        server_->exec("DELETE FROM master.dbo.syslockinfo");
        window_->sbtnYenile->click();
        QVERIFY(settle(window_));
        QCOMPARE(window_->qryLockMon->recordCount(), 0);
        if (!queryOpen)
            window_->qryLockMon->close();
        server_->clearRecords();
        window_->Kill1->trigger();
        QVERIFY(settle(window_));
        // With no row to read, the parameter goes out as 0 and the server is left to reject it.
        QCOMPARE(killsReceived(*server_), std::vector<std::string>{killText(0)});
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        QCOMPARE(boxes_->boxes[0].caption, QStringLiteral("Zorvil"));
        QVERIFY2(boxes_->boxes[0].text.startsWith(QStringLiteral("Process ID 0 is not a valid process ID.")),
                 qPrintable(boxes_->boxes[0].text));
        QVERIFY(boxes_->boxes[0].text.endsWith(QLatin1Char('.')));
        QVERIFY(alive(*server_, a_.spid) && alive(*server_, b_.spid));
    }

private:
    /// What the window sent on the connection the lock statement ran on, since the last clear.
    std::vector<std::string> statementsOnTheListsConnection() const
    {
        std::vector<std::string> texts;
        for (const standin::RequestRecord& r : server_->requests())
            if (r.connection == listConnection_)
                texts.push_back(r.text);
        return texts;
    }

    // Strips blanks at both ends, so padding in a listed field does not become a difference of its
    // own between B and the stranger.
    static std::string trimmed(const std::string& text)
    {
        return QString::fromStdString(text).trimmed().toStdString();
    }

    /// A field of B's lock row.
    std::string listed(const char* field) const
    {
        // Reads record 1 by its index, without moving the current row. It is B's only while the
        // list is as init() left it.
        return window_->qryLockMon->record(1).asString(window_->qryLockMon->fieldByName(field));
    }

    Victim openVictim(const std::string& name)
    {
        // The new session's spid is found by comparing the live sessions before and after
        // connecting. This works only if no other session starts in between.
        const std::vector<int> before = server_->liveSpids();
        Victim v;
        v.database = std::make_unique<db::Database>();
        v.database->setDatabaseName(name);
        v.database->setLoginPrompt(false);
        v.database->setKeepConnection(true);
        for (const std::string& line :
             db::buildParamList({testsupport::serverName(*server_), "tolvi", "sa", ""}))
            v.database->addParam(line);
        // The parameters have to be in place before this, as it opens the connection.
        v.database->setConnected(true);
        for (int spid : server_->liveSpids())
            if (std::find(before.begin(), before.end(), spid) == before.end())
                v.spid = spid;
        return v;
    }

    // Only the session, object and mode vary between the staged locks. A row added after the
    // window has read its list shows up at the next Refresh.
    void stageLock(int spid, int objectId, int mode)
    {
        server_->exec(
            "INSERT INTO master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_indid, rsc_type, req_mode, "
            "req_status, req_refcnt, req_spid, req_ownertype) VALUES (7, " +
            std::to_string(objectId) + ", 0, 5, " + std::to_string(mode) + ", 1, 1, " + std::to_string(spid) +
            ", 1)");
    }

    int spidOfRow(int row)
    {
        db::Query& q = *window_->qryLockMon;
        // Reading a field needs its row to be current, so the old position is saved and restored.
        // Otherwise a mere check would change which row the next kill takes.
        const int keep = q.recNo();
        q.setRecNo(row);
        const int spid = q.fieldByName("spid").asInteger();
        q.setRecNo(keep);
        return spid;
    }

    std::unique_ptr<standin::Server> server_;
    std::unique_ptr<BoxAnswerer> boxes_;
    Victim a_;
    Victim b_;
    int listSpid_ = 0;       // the session of the window's connection, on which the lock statement ran
    int listConnection_ = 0; // that connection, as the stand-in numbers it
    // Not owned here: tearDownWindows() disposes of the window, and the next init() sets the
    // pointer anew.
    ui::TfrmLocks* window_ = nullptr;
};

WINDOWTEST_MAIN(KillTest)
#include "KillTest.moc"
