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
    // Queries that outlive their database must not hand back a use to it later; an open still
    // running ends as any close ends it.
    for (Query* q : queries_.copy())
        q->close();
    queries_.clear();
    // The database's owner may already be going: whatever was to follow the other requests does not.
    std::vector<Request*> running;
    for (Task& task : tasks_) {
        task.done = nullptr;
        running.push_back(task.request);
    }
    for (Request* r : running)
        r->stop(); // its end takes it off the list
    tasks_.clear();
    disconnect();
    environment_.reset();
    wipeParamList(params_);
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
    wipeParamList(params_);
}

void Database::addParam(const std::string& line)
{
    if (connected())
        throw Error("Cannot change the parameters of database '" + databaseName_ +
                    "' while it is connected.");
    if (params_.size() == params_.capacity()) {
        // Grown by hand, so that no copy of a line is left behind in the room it leaves.
        std::vector<std::string> grown;
        grown.reserve(std::max<size_t>(32, 2 * params_.size()));
        for (std::string& l : params_)
            grown.push_back(std::move(l));
        wipeParamList(params_);
        params_.swap(grown);
    }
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

Database::Work Database::afterLogin(std::optional<Login> login, Work work)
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

void Database::connectInBackground(Done done)
{
    if (connect_)
        throw Error("Database '" + databaseName_ + "' is already connecting.");
    // A login of its own, which holds no use of the connection: at its end the connection becomes
    // the database's (requestEnded).
    Loan loan;
    loan.login = prepareLogin();
    loan.connection = std::make_unique<odbc::Connection>(*environment_);
    connect_ = start(
        std::move(loan), [](RequestContext&) {}, std::move(done), Use::Released);
}

Request* Database::runInBackground(Work work, Done done, Use use)
{
    Loan loan = lend();
    return start(std::move(loan), std::move(work), std::move(done), use);
}

Request* Database::start(Loan loan, Work work, Done done, Use use)
{
    auto* r =
        new Request(std::move(loan.connection), afterLogin(std::move(loan.login), std::move(work)), this);
    tasks_.push_back({r, std::move(done), use});
    QObject::connect(r, &Request::done, this, [this, r] { requestEnded(r); });
    return r;
}

void Database::requestEnded(Request* r)
{
    const auto it = std::find_if(tasks_.begin(), tasks_.end(), [r](const Task& t) { return t.request == r; });
    if (it == tasks_.end())
        return;
    const Task task = std::move(*it);
    tasks_.erase(it);
    const bool succeeded = r->outcome() == Request::Outcome::Succeeded;
    std::unique_ptr<odbc::Connection> back = r->takeConnection();
    if (r == connect_) {
        connect_ = nullptr;
        if (succeeded && back && back->connected()) {
            connection_ = std::move(back);
            emit connectedChanged(true);
        }
    } else {
        giveBack(std::move(back), task.use == Use::KeptIfSucceeded && succeeded);
    }
    r->deleteLater(); // after done has run: deletion waits for this event loop's turn
    if (task.done)
        task.done(*r);
}

void Database::stopRequest()
{
    if (connect_)
        connect_->stop(); // its end comes through requestEnded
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
