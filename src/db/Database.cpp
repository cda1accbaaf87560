#include "db/Database.h"

#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/Odbc.h"
#include "db/Query.h"
#include "db/Session.h"

#include <algorithm>

namespace db {

Database::Database(QObject* owner) : QObject(owner)
{
    Session::defaultSession().add(this);
}

Database::~Database()
{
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

void Database::connect()
{
    // Read at each connect, as the driver reads its configuration at each connect.
    DriverSettings settings = mapParams(params_, FreeTdsConf::load());
    struct Wipe
    {
        std::string& s;
        ~Wipe() { odbc::wipe(s.data(), s.size()); }
    } wipePassword{settings.password};
    if (settings.host.empty() && settings.section.empty())
        throw Error("No server name is set for database '" + databaseName_ + "'.");
    if (!environment_)
        environment_ = std::make_unique<odbc::Environment>();
    if (driver_.empty())
        driver_ = environment_->freetdsDriver();
    auto c = std::make_unique<odbc::Connection>(*environment_);
    c->connect(driver_, settings);
    connection_ = std::move(c);
    emit connectedChanged(true);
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
