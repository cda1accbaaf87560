#include "db/Database.h"

#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/Odbc.h"
#include "db/Query.h"
#include "db/Request.h"
#include "db/RequestWorker.h"
#include "db/Session.h"

#include <algorithm>

namespace db {

Database::Database(QObject* owner) : QObject(owner)
{
    Session::defaultSession().add(this);
}

Database::~Database()
{
    // The database's owner may already be going: whatever was to follow the connect does not.
    done_ = nullptr;
    stopRequest();
    for (Request* r : std::vector<Request*>(tasks_))
        delete r; // stopped: what was to follow does not
    tasks_.clear();
    // Queries that outlive their database must not hand back a use to it later.
    for (Query* q : queries_.copy())
        q->close();
    queries_.clear();
    disconnect();
    environment_.reset();
    Session::defaultSession().remove(this);
}

void Database::setDatabaseName(const std::string& name)
{
    databaseName_ = name;
}

void Database::clearParams()
{
    if (connected())
        throw Error("Cannot change the parameters of database '" + databaseName_ +
                    "' while it is connected.");
    params_.clear();
}

void Database::addParam(const std::string& line)
{
    if (connected())
        throw Error("Cannot change the parameters of database '" + databaseName_ +
                    "' while it is connected.");
    params_.push_back(line);
}

bool Database::connected() const
{
    return connection_ && connection_->connected();
}

void Database::setConnected(bool on)
{
    if (on == connected())
        return;
    if (on) {
        connect();
        return;
    }
    for (Query* q : queries_.copy())
        q->close();
    disconnect();
}

Database::Login::~Login()
{
    odbc::wipe(settings.password.data(), settings.password.size());
}

void Database::Login::perform(odbc::Connection& connection, RequestContext& context)
{
    context.beginLogin(settings.loginTimeoutSeconds);
    try {
        connection.connect(driver, settings);
    } catch (const Error&) {
        if (context.endLogin())
            throw odbc::timeoutError(); // the deadline shut the socket of a login kept going
        // The user's cancel ended the login: what the driver met after it (a write that failed on the
        // shut socket, an end of stream) is the cancel's doing and reads as it, also when the socket
        // does not know itself shut (seen now and then on a busy machine).
        if (context.cancelled())
            throw odbc::loginCancelledError();
        throw;
    }
    context.endLogin();
    odbc::wipe(settings.password.data(), settings.password.size());
    settings.password.clear();
    context.checkWanted();
}

std::function<void(RequestContext&)> Database::afterLogin(std::optional<Login> login,
                                                          std::function<void(RequestContext&)> work)
{
    return [login = std::move(login), work = std::move(work)](RequestContext& context) mutable {
        if (login) {
            login->perform(context.connection(), context);
            login.reset(); // the password goes as soon as it has served
        }
        work(context);
    };
}

Database::Login Database::prepareLogin()
{
    Login login;
    // Read at each connect, as the driver reads its configuration at each connect.
    login.settings = mapParams(params_, FreeTdsConf::load());
    if (login.settings.host.empty() && login.settings.section.empty())
        throw Error("No server name is set for database '" + databaseName_ + "'.");
    if (!environment_)
        environment_ = std::make_unique<odbc::Environment>();
    if (driver_.empty())
        driver_ = environment_->freetdsDriver();
    login.driver = driver_;
    if (loginTimeoutSeconds_ > 0)
        login.settings.loginTimeoutSeconds = loginTimeoutSeconds_;
    return login;
}

void Database::connect()
{
    Login login = prepareLogin();
    RequestWorker::Result result =
        RequestWorker::run(std::make_unique<odbc::Connection>(*environment_),
                           [login = std::move(login)](RequestContext& context) mutable {
                               login.perform(context.connection(), context);
                           });
    if (result.failure)
        std::rethrow_exception(result.failure);
    connection_ = std::move(result.connection);
    emit connectedChanged(true);
}

void Database::connectInBackground(std::function<void(const Request&)> done)
{
    if (request_)
        throw Error("Database '" + databaseName_ + "' is already connecting.");
    Login login = prepareLogin();
    auto c = std::make_unique<odbc::Connection>(*environment_);
    done_ = std::move(done);
    request_ = new Request(
        std::move(c),
        [login](RequestContext& context) mutable { login.perform(context.connection(), context); }, this);
    QObject::connect(request_, &Request::done, this, &Database::connectEnded);
}

Request* Database::runInBackground(std::function<void(RequestContext&)> work,
                                   std::function<void(const Request&)> done)
{
    Loan loan = lend();
    auto* r =
        new Request(std::move(loan.connection), afterLogin(std::move(loan.login), std::move(work)), this);
    tasks_.push_back(r);
    QObject::connect(r, &Request::done, this, [this, r, done = std::move(done)] {
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), r), tasks_.end());
        giveBack(r->takeConnection(), false);
        r->deleteLater(); // after done has run
        if (done)
            done(*r);
    });
    return r;
}

void Database::stopRequest()
{
    if (!request_)
        return;
    request_->stop();
    connectEnded();
}

void Database::connectEnded()
{
    Request* r = request_;
    request_ = nullptr;
    std::function<void(const Request&)> done = std::move(done_);
    done_ = nullptr;
    std::unique_ptr<odbc::Connection> back = r->takeConnection();
    if (r->outcome() == Request::Outcome::Succeeded && back && back->connected()) {
        connection_ = std::move(back);
        emit connectedChanged(true);
    }
    r->deleteLater(); // after done has run: deletion waits for this event loop's turn
    if (done)
        done(*r);
}

Database::Loan Database::lend()
{
    Loan loan;
    if (connected()) {
        loan.connection = std::move(connection_);
    } else {
        connection_.reset();
        loan.login = prepareLogin();
        loan.connection = std::make_unique<odbc::Connection>(*environment_);
    }
    ++useCount_;
    return loan;
}

void Database::giveBack(std::unique_ptr<odbc::Connection> connection, bool keepUse)
{
    const bool broken = !connection || connection->dead();
    if (!broken && !connected())
        connection_ = std::move(connection);
    connection.reset(); // broken, or not needed: another user logged in meanwhile
    if (!keepUse)
        release(broken);
    else if (broken)
        disconnect();
}

void Database::disconnect()
{
    if (!connection_)
        return;
    bool was = connection_->connected();
    connection_.reset();
    if (was)
        emit connectedChanged(false);
}

odbc::Connection& Database::acquire()
{
    if (!connected()) {
        connection_.reset();
        connect();
    }
    ++useCount_;
    return *connection_;
}

void Database::release(bool connectionBroken)
{
    if (useCount_ > 0)
        --useCount_;
    if (useCount_ == 0 && (!keepConnection_ || connectionBroken))
        disconnect();
}

void Database::registerQuery(Query* q)
{
    queries_.add(q);
}

void Database::unregisterQuery(Query* q)
{
    queries_.remove(q);
}

} // namespace db
