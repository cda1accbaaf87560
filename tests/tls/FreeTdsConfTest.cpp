// A server described in the FreeTDS driver's own configuration, a freetds.conf section, and named
// in the Setup window by its section name: the section's host, port, encryption and certificate
// checks are what the connection uses. FREETDSCONF points at a file made by the test.

#include "FreeTdsConfFile.h"
#include "WindowTestSupport.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Query.h"
#include "standin/TlsContext.h"
#include "ui/ErrorText.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace windowtest;

Q_DECLARE_METATYPE(standin::Encryption)

namespace {

enum class Trust
{
    None,     // no `ca file`: the driver checks nothing
    Server,   // the stand-in's own certificate
    Other,    // a certificate the stand-in does not have
    GivenPair // the stand-in is given a certificate and key made by openssl; the section trusts it
};

/// What a login through the engine alone ends with: the error text, empty when it worked.
std::string engineAttempt(const std::string& serverName)
{
    db::Database database;
    database.setDatabaseName("dbConf");
    for (const std::string& line : db::buildParamList({serverName, "tolvi", "sa", ""}))
        database.addParam(line);
    try {
        database.setConnected(true);
        database.setConnected(false);
    } catch (const db::Error& e) {
        return e.what();
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Trust)

class FreeTdsConfTest : public QObject
{
    Q_OBJECT

private slots:
    // The administrator's own pair is made once, before any of the test's threads exists: openssl
    // runs as a child process, and forking a process whose workers are logging in is what
    // ThreadSanitizer cannot follow.
    void initTestCase()
    {
        QVERIFY(pairDir_.isValid());
        givenCertificate_ = pairDir_.filePath(QStringLiteral("given.pem")).toStdString();
        givenKey_ = pairDir_.filePath(QStringLiteral("given.key")).toStdString();
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-days", "2", "-subj", "/CN=localhost", "-addext",
                       "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                       QString::fromStdString(givenKey_), "-out", QString::fromStdString(givenCertificate_)});
        QVERIFY(openssl.waitForFinished(30000));
        QVERIFY2(openssl.exitCode() == 0, openssl.readAllStandardError().constData());
    }

    void cleanup() { tearDownWindows(); }

    void sectionNamedInSetup_data()
    {
        QTest::addColumn<standin::Encryption>("mode");
        QTest::addColumn<Trust>("trust");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("record"); // how the login came; empty: refused before any login

        const auto login = standin::Encryption::Login;
        QTest::newRow("ca file: the server's certificate, checked against its name")
            << login << Trust::Server << "localhost"
            << ""
            << "login-only";
        QTest::newRow("ca file: the server's certificate, checked against its address")
            << login << Trust::Server << "127.0.0.1"
            << "\tencryption = require\n"
            << "full";
        QTest::newRow("ca file: a certificate of the administrator's own, given by --cert and --key")
            << login << Trust::GivenPair << "127.0.0.1"
            << ""
            << "login-only";
        QTest::newRow("ca file: another server's certificate") << login << Trust::Other << "127.0.0.1"
                                                               << ""
                                                               << "";
        QTest::newRow("encryption = require, server without encryption")
            << standin::Encryption::None << Trust::None << "127.0.0.1"
            << "\tencryption = require\n"
            << "";
        QTest::newRow("the section's host and port, nothing else") << login << Trust::None << "127.0.0.1"
                                                                   << ""
                                                                   << "login-only";
    }

    void sectionNamedInSetup()
    {
        QFETCH(standin::Encryption, mode);
        QFETCH(Trust, trust);
        QFETCH(QString, host);
        QFETCH(QString, more);
        QFETCH(QString, record);

        testsupport::FreeTdsConfFile conf;
        testsupport::StandinConfig config;
        config.encryption = mode;
        if (trust == Trust::GivenPair) {
            config.certificateFile = givenCertificate_;
            config.keyFile = givenKey_;
        }
        auto server = testsupport::startStandin(config);
        const std::string where = "[global]\n\tport = 1\n[Tolvi-Prod]\n\thost = " + host.toStdString() +
                                  "\n\tport = " + std::to_string(server->port()) + "\n";
        std::string section = where + more.toStdString();
        switch (trust) {
        case Trust::None:
            break;
        case Trust::Server:
            section += "\tca file = " + conf.write("server.pem", server->certificatePem()) + "\n";
            break;
        case Trust::Other:
            section += "\tca file = " +
                       conf.write("other.pem", standin::TlsContext::selfSigned()->certificatePem()) + "\n";
            break;
        case Trust::GivenPair:
            section += "\tca file = " + config.certificateFile + "\n";
            break;
        }
        // The section's port wins over [global]'s; the name is typed in another case than the file's.
        conf.write("freetds.conf", section);
        const std::string typed = "TOLVI-PROD";

        const std::string engineError = engineAttempt(typed);
        server->clearRecords();

        BoxAnswerer boxes;
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        setConnection(window, typed);
        if (!record.isEmpty()) {
            QCOMPARE(QString::fromStdString(engineError), QString());
            window->SpeedButton1->click();
            QVERIFY(settle(window));
            QVERIFY2(boxes.boxes.empty(), texts(boxes.boxes).constData());
            QVERIFY(window->qryLockMon->active());
            const std::vector<standin::LoginRecord> logins = server->logins();
            QVERIFY(!logins.empty());
            QVERIFY(logins[0].succeeded);
            QCOMPARE(QString::fromStdString(logins[0].encryption), record);
            return;
        }
        // FreeTDS 1.3 says no more than "Unable to connect to data source", whatever the reason.
        QVERIFY(!engineError.empty());
        QVERIFY(runUntilEnd([window] { window->SpeedButton1->click(); }));
        QCOMPARE(boxes.boxes.size(), size_t(2));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Can not connect database..."));
        QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Zorvil"));
        QCOMPARE(boxes.boxes[1].text, ui::errorBoxText(QString::fromStdString(engineError)));
        QVERIFY2(server->logins().empty(), "a login reached the server");
        // The same section without its certificate or encryption lines logs in: they alone refused.
        conf.write("freetds.conf", where);
        QCOMPARE(QString::fromStdString(engineAttempt(typed)), QString());
    }

private:
    QTemporaryDir pairDir_;
    std::string givenCertificate_;
    std::string givenKey_;
};

WINDOWTEST_MAIN(FreeTdsConfTest)
#include "FreeTdsConfTest.moc"
