#include "db/Database.h"

#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/Odbc.h"
#include "db/Query.h"
#include "db/Request.h"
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
    // Queries that outlive their database must not hand back a use to it later.
    for (Query* q : std::vector<Query*>(queries_))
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
    for (Query* q : std::vector<Query*>(queries_))
        q->close();
    disconnect();
}

Database::Login::~Login()
{
    odbc::wipe(settings.password.data(), settings.password.size());
}

void Database::Login::perform(odbc::Connection& connection, RequestContext& context)
{
    context.setStep(RequestStep::LoggingIn);
    connection.connect(driver, settings);
    odbc::wipe(settings.password.data(), settings.password.size());
    settings.password.clear();
    context.checkWanted();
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
    return login;
}

void Database::connect()
{
    Login login = prepareLogin();
    auto c = std::make_unique<odbc::Connection>(*environment_);
    c->connect(login.driver, login.settings);
    connection_ = std::move(c);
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
    if (std::find(queries_.begin(), queries_.end(), q) == queries_.end())
        queries_.push_back(q);
}

void Database::unregisterQuery(Query* q)
{
    queries_.erase(std::remove(queries_.begin(), queries_.end(), q), queries_.end());
}

} // namespace db
