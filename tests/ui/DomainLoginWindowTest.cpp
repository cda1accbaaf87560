// A Windows account in the Setup window's User Name, DOMAIN\user with its password: Connect logs in by
// NTLMv2 through the FreeTDS driver, the list shows the account's sessions under their Windows login,
// and Kill User checks and kills one of them as any other. A refused account reads as any refused
// login, with the sentence that names the common cause.

#include "WindowTestSupport.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Field.h"
#include "db/Query.h"

#include <QTemporaryDir>
#include <algorithm>

using namespace windowtest;

namespace {

// Looks the spid up in a fresh copy of the server's live list on each call, so a caller that polls
// it sees a session end.
bool alive(const standin::Server& server, int spid)
{
    const std::vector<int> spids = server.liveSpids();
    return std::find(spids.begin(), spids.end(), spid) != spids.end();
}

const char* const kAccount = "TOLVI\\ayse";
const char* const kPassword = "Parola1";

} // namespace

class DomainLoginWindowTest : public QObject, ConnectedWindow
{
    Q_OBJECT

private slots:
    void init()
    {
        testsupport::StandinConfig config;
        config.user = kAccount;
        config.password = kPassword;
        startServer(config);
        // The id 2001 is the rsc_objid of the lock rows the tests add. Those rows can't be added
        // here: they carry the victim's spid, known only after openVictim.
        server_->exec("INSERT INTO Tolvi.dbo.sysobjects (name, id, xtype) VALUES ('Alpha', 2001, 'U')");
        window_ = startMainWindow();
        QVERIFY(window_);
    }

    void cleanup()
    {
        // The windows go first, then the victim's connection, and the server last, so both clients
        // are closed while it still runs.
        tearDownWindows();
        victim_.reset();
        stop();
    }

    void theAccountsSessionIsListedUnderItsWindowsLoginAndKilled()
    {
        // Opened before the window connects, so the window's login is the later one and
        // logins().back() below is the window's, not the victim's.
        const int victim = openVictim();
        QVERIFY(victim > 0);
        server_->exec(
            "INSERT INTO master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_indid, rsc_type, req_mode, "
            "req_status, req_refcnt, req_spid, req_ownertype) VALUES (7, 2001, 0, 5, 5, 1, 1, " +
            std::to_string(victim) + ", 1)");
        QVERIFY(connect(kAccount, kPassword));
        QVERIFY2(boxes_->boxes.empty(), qPrintable(boxTexts()));
        const standin::LoginRecord login = server_->logins().back();
        QCOMPARE(login.authentication, std::string("NTLMv2"));
        QVERIFY(login.succeeded);

        // One lock row was added, so the one listed row is the victim's and is already the current
        // row, which Kill User acts on.
        QCOMPARE(window_->qryLockMon->recordCount(), 1);
        QCOMPARE(currentSpid(window_), victim);
        QCOMPARE(QString::fromStdString(window_->qryLockMon->fieldByName("LoginName").asString()).trimmed(),
                 QString::fromLatin1(kAccount));

        // Drops what was recorded up to here, so killsReceived holds only what this click sends.
        server_->clearRecords();
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QVERIFY2(boxes_->boxes.empty(), qPrintable(boxTexts()));
        QCOMPARE(killsReceived(*server_),
                 std::vector<std::string>{"KILL " + std::to_string(victim) + "\r\n"});
        // Polled, because the session may leave the live list a little after the window has
        // settled.
        QTRY_VERIFY(!alive(*server_, victim));
    }

    // The same host and program under another Windows login of the same domain is another session.
    void aSpidGivenToAnotherWindowsLoginIsNotKilled()
    {
        const int victim = openVictim();
        server_->exec(
            "INSERT INTO master.dbo.syslockinfo (rsc_dbid, rsc_objid, rsc_indid, rsc_type, req_mode, "
            "req_status, req_refcnt, req_spid, req_ownertype) VALUES (7, 2001, 0, 5, 5, 1, 1, " +
            std::to_string(victim) + ", 1)");
        QVERIFY(connect(kAccount, kPassword));
        QCOMPARE(window_->qryLockMon->recordCount(), 1);
        // Reads a field of the current row without its surrounding blanks, so the stranger gets
        // the plain value.
        const auto listed = [this](const char* field) {
            return QString::fromStdString(window_->qryLockMon->fieldByName(field).asString())
                .trimmed()
                .toStdString();
        };
        // Host and program are copied from the listed row, so of these three only the login
        // differs: TOLVI\ayse2 against the listed TOLVI\ayse. A check that compared host and
        // program alone would let the kill through.
        standin::SessionInfo stranger;
        stranger.hostName = listed("HostName");
        stranger.programName = listed("program_name");
        stranger.loginName = "TOLVI\\ayse2";
        stranger.database = "tolvi";
        testsupport::giveSpidToStranger(*server_, victim, stranger);
        server_->clearRecords();
        window_->sbtnSil->click();
        QVERIFY(settle(window_));
        QVERIFY(killsReceived(*server_).empty());
        QCOMPARE(boxes_->boxes.size(), size_t(1));
        QCOMPARE(boxes_->boxes[0].text,
                 QStringLiteral("Session %1 is no longer the one listed. Refresh the list and try again.")
                     .arg(victim));
    }

    void aRefusedAccountReadsAsARefusedLoginWithItsCause_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Each row has one thing wrong: here only the case of the first letter, Parola1 against
        // parola1, and below only the domain. Both must give the same text.
        QTest::newRow("wrong password") << QString::fromLatin1(kAccount) << QStringLiteral("parola1");
        QTest::newRow("wrong domain") << QStringLiteral("OTHER\\ayse") << QString::fromLatin1(kPassword);
    }

    void aRefusedAccountReadsAsARefusedLoginWithItsCause()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        // The result of connect is dropped; the boxes and the login records decide the test.
        QVERIFY(runUntilEnd([&] { connect(user.toStdString(), password.toStdString()); }));
        QCOMPARE(boxes_->boxes.size(), size_t(2));
        QCOMPARE(boxes_->boxes[0].text, QStringLiteral("Can not connect database..."));
        QCOMPARE(boxes_->boxes[1].caption, QStringLiteral("Zorvil"));
        QCOMPARE(
            boxes_->boxes[1].text,
            QStringLiteral("Login failed. The login is from an untrusted domain and cannot be used with "
                           "Integrated authentication.\nThe server could not verify this Windows account: "
                           "check the domain, the user name and the password, and that the server's "
                           "domain trusts the account's domain."));
        // Without this check the loop below would pass on an empty list, when no login had reached
        // the server at all.
        QVERIFY(!server_->logins().empty());
        for (const standin::LoginRecord& l : server_->logins())
            QVERIFY(!l.succeeded);
    }

    // No user name and no password is a login by the desktop's Kerberos ticket, of which there is none.
    void withoutATicketAnEmptyUserNameReadsAsARefusedLoginWithKinit()
    {
        // A new, empty directory: the ccache file named in it below doesn't exist, so no ticket
        // can be found even on a desktop that has one.
        QTemporaryDir noTicket;
        // Takes the old value when constructed, so it must stand before the qputenv. The
        // destructor puts it back even when a failed check returns early, or later tests would run
        // with the changed environment. A null value means the variable was not set, and it is
        // then removed rather than set to empty.
        const struct CacheNamed
        {
            QByteArray was = qgetenv("KRB5CCNAME");
            ~CacheNamed() { was.isNull() ? qunsetenv("KRB5CCNAME") : qputenv("KRB5CCNAME", was); }
        } restore;
        qputenv("KRB5CCNAME", "FILE:" + noTicket.filePath(QStringLiteral("ccache")).toUtf8());
        QVERIFY(runUntilEnd([&] { connect("", ""); }));
        QCOMPARE(boxes_->boxes.size(), size_t(2));
        QCOMPARE(boxes_->boxes[0].text, QStringLiteral("Can not connect database..."));
        QCOMPARE(boxes_->boxes[1].caption, QStringLiteral("Zorvil"));
        QCOMPARE(boxes_->boxes[1].text,
                 QStringLiteral(
                     "Unable to connect to data source\nAdaptive Server connection failed\nThere is "
                     "no Kerberos ticket to log in with: run kinit, or give a user name and password."));
        // The attempt ends on the client's side: the server has no login on record, not even a
        // refused one.
        QVERIFY(server_->logins().empty());
    }

private:
    QString boxTexts() const
    {
        QStringList texts;
        for (const Box& b : boxes_->boxes)
            texts << b.text;
        return texts.join(QStringLiteral(" | "));
    }

    // Fills the window's fields directly, then clicks its button as a user would. Inside this
    // class the name hides QObject::connect.
    bool connect(const std::string& user, const std::string& password)
    {
        window_->FServerName = testsupport::serverName(*server_);
        window_->FDbName = "tolvi";
        window_->FUserName = user;
        window_->FPassword = password;
        window_->SpeedButton1->click();
        return settle(window_);
    }

    /// A session of the same account, logged in by NTLMv2 beside the window, kept open.
    int openVictim()
    {
        // The victim's spid is found by difference: the one live after the login and not before.
        // With 51 live before and 51, 52 after, it returns 52; with nothing new it returns 0,
        // which the first test rejects.
        const std::vector<int> before = server_->liveSpids();
        victim_ = std::make_unique<db::Database>();
        victim_->setDatabaseName("victim");
        victim_->setLoginPrompt(false);
        victim_->setKeepConnection(true);
        for (const std::string& line :
             db::buildParamList({testsupport::serverName(*server_), "tolvi", kAccount, kPassword}))
            victim_->addParam(line);
        // Opens the session, so the settings and parameters above have to be in place by now.
        victim_->setConnected(true);
        for (int spid : server_->liveSpids())
            if (std::find(before.begin(), before.end(), spid) == before.end())
                return spid;
        return 0;
    }

    // A member, not a local of openVictim, so the session stays open until cleanup resets it.
    std::unique_ptr<db::Database> victim_;
};

WINDOWTEST_MAIN(DomainLoginWindowTest)
#include "DomainLoginWindowTest.moc"
