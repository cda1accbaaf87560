// The password never appears in anything the program or the stand-in writes: their standard output
// and error, files, the engine's error texts, the boxes the window shows, the stand-in's records,
// whether the login succeeds or fails; nor in the bytes on the wire when the server can encrypt.
// Searched for as typed (UTF-8), as it goes to the driver (UTF-16), and as TDS carries it in LOGIN7
// (each byte's halves swapped, then XOR 0xA5).

#include "RecordingRelay.h"
#include "WindowTestSupport.h"
#include "db/ConnectionParams.h"
#include "db/Database.h"
#include "db/Error.h"
#include "db/Odbc.h"
#include "db/Query.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>
#include <cstdio>
#include <iostream>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

using namespace windowtest;

namespace {

// The login's password, and a wrong one an administrator might type (a secret all the same).
const std::string kPassword = "Qx7!Pässwörd#Zorvil-42";
const std::string kWrongPassword = "Wr0ng!Sëcret-99";

QByteArray utf16(const std::string& s)
{
    const QString text = QString::fromStdString(s);
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2); // little-endian here
}

QByteArray tdsObfuscated(const std::string& s)
{
    QByteArray bytes = utf16(s);
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(((b << 4) | (b >> 4)) ^ 0xA5);
    }
    return bytes;
}

/// The forms each secret is searched in, by name. Failure messages name the form, never the secret.
std::vector<std::pair<QString, QByteArray>> secretForms()
{
    std::vector<std::pair<QString, QByteArray>> forms;
    for (const auto& [name, secret] : {std::pair{QStringLiteral("password"), kPassword},
                                       std::pair{QStringLiteral("wrong password"), kWrongPassword}}) {
        forms.emplace_back(name + " as UTF-8", QByteArray::fromStdString(secret));
        forms.emplace_back(name + " as UTF-16", utf16(secret));
        forms.emplace_back(name + " as TDS sends it", tdsObfuscated(secret));
        // A part of it, in case something cuts or pads texts.
        forms.emplace_back(name + " (its first 8 bytes)", QByteArray::fromStdString(secret.substr(0, 8)));
    }
    return forms;
}

/// Every place, by name, where a secret shows in one of its forms.
QStringList leaks(const QString& where, const QByteArray& text)
{
    QStringList found;
    for (const auto& [form, bytes] : secretForms())
        if (text.contains(bytes))
            found << where + QStringLiteral(": ") + form;
    return found;
}

QStringList leaks(const QString& where, const std::string& text)
{
    return leaks(where, QByteArray::fromStdString(text));
}

/// Sends the process's standard output and error to a file while it lives (what Qt, the driver
/// manager or FreeTDS print goes there too) and gives back what was written.
class OutputCapture
{
public:
    OutputCapture()
    {
        file_.open();
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        savedOut_ = ::dup(1);
        savedErr_ = ::dup(2);
        ::dup2(file_.handle(), 1);
        ::dup2(file_.handle(), 2);
    }
    ~OutputCapture() { restore(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    QByteArray finish()
    {
        restore();
        QFile in(file_.fileName());
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }

private:
    void restore()
    {
        if (savedOut_ < 0)
            return;
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        ::dup2(savedOut_, 1);
        ::dup2(savedErr_, 2);
        ::close(savedOut_);
        ::close(savedErr_);
        savedOut_ = savedErr_ = -1;
    }

    QTemporaryFile file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

/// One login through the engine; the error text, empty when it succeeded.
struct Attempt
{
    const char* name;
    std::string user;
    std::string password;
    std::string database;
    bool succeeds;
};

const std::vector<Attempt>& attempts()
{
    static const std::vector<Attempt> all = {
        {"right password", "sa", kPassword, "tolvi", true},
        {"wrong password", "sa", kWrongPassword, "tolvi", false},
        {"wrong user", "zorvil-nobody", kPassword, "tolvi", false},
        {"unknown database", "sa", kPassword, "nosuchdb", false},
        {"empty password", "sa", "", "tolvi", false},
    };
    return all;
}

std::string attemptLogin(const std::string& server, const Attempt& a)
{
    db::Database database;
    database.setDatabaseName("dbSecret");
    database.setKeepConnection(false);
    database.setLoginPrompt(false);
    for (const std::string& line : db::buildParamList({server, a.database, a.user, a.password}))
        database.addParam(line);
    db::Query query;
    query.setDatabaseName("dbSecret");
    query.addSql("select @@spid as spid");
    try {
        query.open();
        query.close();
    } catch (const db::Error& e) {
        return std::string(e.what()) + " [" + e.sqlState() + " " + std::to_string(e.nativeError()) + "]";
    }
    return {};
}

/// Types a text into a widget key by key, each key carrying its character as a keyboard with that
/// character would send it (QTest::keyClicks only knows Latin-1 keys).
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

QString joined(const QStringList& l)
{
    return l.join(QStringLiteral("; "));
}

} // namespace

class SecretsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { tearDownWindows(); }

    // The stand-in executable and the engine: nothing printed, written or put in an error text holds
    // the password, for a login that works and for each kind that fails.
    void standinExecutableAndEngineErrors()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess standin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("TDSDUMP"));
        standin.setProcessEnvironment(env);
        standin.setWorkingDirectory(home.path());
        standin.start(QStringLiteral(ZORVIL_STANDIN_EXE),
                      {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("--scenario"), QStringLiteral("empty"), QStringLiteral("--login"),
                       QStringLiteral("sa:") + QString::fromStdString(kPassword)});
        QVERIFY(standin.waitForStarted(10000));
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        for (int reads = 0; reads < 50 && !(match = listening.match(QString::fromUtf8(out))).hasMatch();
             ++reads) {
            if (!standin.waitForReadyRead(10000))
                break;
            out += standin.readAllStandardOutput();
        }
        QVERIFY2(match.hasMatch(), out.constData());
        const std::string server = "127.0.0.1," + match.captured(1).toStdString();

        QStringList found;
        OutputCapture capture;
        std::vector<std::string> errors;
        for (const Attempt& a : attempts())
            errors.push_back(attemptLogin(server, a));
        const QByteArray ours = capture.finish();
        for (size_t i = 0; i < attempts().size(); ++i) {
            const Attempt& a = attempts()[i];
            QVERIFY2(errors[i].empty() == a.succeeds, (std::string(a.name) + ": " + errors[i]).c_str());
            found << leaks(QStringLiteral("engine error for ") + QString::fromLatin1(a.name), errors[i]);
        }
        QVERIFY2(errors[1].rfind("Login failed for user 'sa'.", 0) == 0, errors[1].c_str());
        found << leaks(QStringLiteral("this process's output"), ours);

        standin.terminate();
        QVERIFY(standin.waitForFinished(10000));
        QCOMPARE(standin.exitCode(), 0);
        out += standin.readAllStandardOutput();
        found << leaks(QStringLiteral("stand-in's standard output"), out);
        found << leaks(QStringLiteral("stand-in's standard error"), standin.readAllStandardError());
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            found << leaks(QStringLiteral("file ") + f.fileName(), f.readAll());
        }
        QVERIFY2(found.isEmpty(), qPrintable(joined(found)));
    }

    // The stand-in inside the process: its records of logins and requests hold no password, only
    // whether it matched; the driver manager traces nothing for our connections.
    void standinRecordsAndNoTrace()
    {
        testsupport::StandinConfig config;
        config.password = kPassword;
        auto server = testsupport::startStandin(config);
        for (const Attempt& a : attempts())
            attemptLogin(testsupport::serverName(*server), a);
        QStringList found;
        const std::vector<standin::LoginRecord> logins = server->logins();
        QCOMPARE(logins.size(), attempts().size());
        for (size_t i = 0; i < logins.size(); ++i) {
            const standin::LoginRecord& l = logins[i];
            const QString where =
                QStringLiteral("login record of ") + QString::fromLatin1(attempts()[i].name);
            for (const std::string* s :
                 {&l.user, &l.database, &l.hostName, &l.appName, &l.serverName, &l.clientInterface})
                found << leaks(where, *s);
        }
        QVERIFY(logins[0].passwordMatched && logins[0].succeeded);
        QVERIFY(!logins[1].passwordMatched && !logins[1].succeeded);
        for (const standin::RequestRecord& r : server->requests())
            found << leaks(QStringLiteral("request record"), r.text);
        QVERIFY2(found.isEmpty(), qPrintable(joined(found)));

        // Nothing of ours turns on a trace: not the driver manager's, not FreeTDS's dump.
        db::Database database;
        database.setDatabaseName("dbTrace");
        for (const std::string& line :
             db::buildParamList({testsupport::serverName(*server), "tolvi", "sa", kPassword}))
            database.addParam(line);
        database.setConnected(true);
        db::Database::Loan loan = database.lend();
        QVERIFY(loan.connection && !loan.login);
        SQLULEN trace = SQL_OPT_TRACE_ON;
        QVERIFY(SQL_SUCCEEDED(
            SQLGetConnectAttr(loan.connection->handle()->get(), SQL_ATTR_TRACE, &trace, 0, nullptr)));
        QCOMPARE(trace, SQLULEN(SQL_OPT_TRACE_OFF));
        database.giveBack(std::move(loan.connection), false);
        QVERIFY(qEnvironmentVariableIsEmpty("TDSDUMP"));
        QVERIFY(qEnvironmentVariableIsEmpty("TDSDUMPCONFIG"));
    }

    // The raw bytes the server received, through a relay in front of it, for a login that works and
    // one that fails: whenever the server can encrypt, the password is in them in none of its forms.
    // Without encryption it is there, merely obfuscated, which shows the capture sees the login. After
    // a login-only encrypted login the statements go in the clear, as with SQL Server; with forced
    // encryption nothing is readable.
    void passwordOnTheWire_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("statementReadable");
        QTest::newRow("login-only") << int(standin::Encryption::Login) << "login-only" << true;
        QTest::newRow("forced") << int(standin::Encryption::Force) << "full" << false;
        QTest::newRow("none, the control") << int(standin::Encryption::None) << "clear" << true;
    }

    void passwordOnTheWire()
    {
        QFETCH(int, mode);
        QFETCH(QString, record);
        QFETCH(bool, statementReadable);
        testsupport::StandinConfig config;
        config.password = kPassword;
        config.encryption = static_cast<standin::Encryption>(mode);
        auto server = testsupport::startStandin(config);
        testsupport::RecordingRelay relay(server->port());
        const std::string through = "127.0.0.1," + std::to_string(relay.port());
        QCOMPARE(QString::fromStdString(attemptLogin(through, attempts()[0])), QString());
        QVERIFY(!attemptLogin(through, attempts()[1]).empty());

        const QByteArray wire = QByteArray::fromStdString(relay.received());
        const std::vector<standin::LoginRecord> logins = server->logins();
        QCOMPARE(logins.size(), size_t(2));
        for (const standin::LoginRecord& l : logins)
            QCOMPARE(QString::fromStdString(l.encryption), record);
        QCOMPARE(wire.contains(utf16("select @@spid as spid")), statementReadable);
        const QStringList found = leaks(QStringLiteral("bytes the server received"), wire);
        if (static_cast<standin::Encryption>(mode) != standin::Encryption::None) {
            QVERIFY2(found.isEmpty(), qPrintable(joined(found)));
            return;
        }
        QVERIFY(found.contains(QStringLiteral("bytes the server received: password as TDS sends it")));
        QVERIFY(found.contains(QStringLiteral("bytes the server received: wrong password as TDS sends it")));
    }

    // The window: the password typed into the Setup window, then Connect; with a wrong password the
    // connect box and the default error handler's box come up and the run ends. Neither box, nor
    // anything Qt, the driver or the program prints meanwhile, holds the password.
    void windowConnect_data()
    {
        QTest::addColumn<bool>("right");
        QTest::newRow("wrong password") << false;
        QTest::newRow("right password") << true;
    }

    void windowConnect()
    {
        QFETCH(bool, right);
        testsupport::StandinConfig config;
        config.password = kPassword;
        auto server = testsupport::startStandin(config);
        BoxAnswerer boxes;
        ui::TfrmLocks* window = startMainWindow();
        QVERIFY(window);
        window->sbtnSetup->click();
        ui::TfrmLockSetup* setup = ui::frmLockSetup;
        QVERIFY(setup);
        for (QLineEdit* edit : {setup->edServername, setup->eddbname, setup->edUsername, setup->edPassword})
            edit->clear(); // the window starts with texts of its own in some boxes
        typeText(setup->edServername, QString::fromStdString(testsupport::serverName(*server)));
        typeText(setup->eddbname, QStringLiteral("tolvi"));
        typeText(setup->edUsername, QStringLiteral("sa"));
        typeText(setup->edPassword, QString::fromStdString(right ? kPassword : kWrongPassword));
        setup->BitBtn1->click();
        QCOMPARE(window->FPassword, right ? kPassword : kWrongPassword);
        QCOMPARE(window->FServerName, testsupport::serverName(*server));

        OutputCapture capture;
        bool ended = false;
        if (right) {
            window->SpeedButton1->click();
            QVERIFY(settle(window));
        } else
            ended = runUntilEnd([window] { window->SpeedButton1->click(); });
        const QByteArray output = capture.finish();

        QStringList found = leaks(QStringLiteral("output during Connect"), output);
        for (const Box& b : boxes.boxes)
            found << leaks(QStringLiteral("box ") + b.caption,
                           (b.caption + QLatin1Char('\n') + b.text).toUtf8());
        for (const standin::LoginRecord& l : server->logins())
            for (const std::string* s : {&l.user, &l.database, &l.hostName, &l.appName, &l.serverName})
                found << leaks(QStringLiteral("login record"), *s);
        QVERIFY2(found.isEmpty(), qPrintable(joined(found)));
        if (right) {
            QVERIFY2(boxes.boxes.empty(), texts(boxes.boxes).constData());
            QVERIFY(window->qryLockMon->active());
            return;
        }
        QVERIFY(ended);
        QCOMPARE(boxes.boxes.size(), size_t(2));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Can not connect database..."));
        QCOMPARE(boxes.boxes[1].caption, QStringLiteral("Zorvil"));
        QVERIFY2(boxes.boxes[1].text.startsWith(QStringLiteral("Login failed for user 'sa'.")),
                 qPrintable(boxes.boxes[1].text));
    }
};

WINDOWTEST_MAIN(SecretsTest)
#include "SecretsTest.moc"
