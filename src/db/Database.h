#pragma once
#include <QObject>
#include <memory>
#include <string>
#include <vector>

namespace db {

class Query;
namespace odbc {
class Connection;
class Environment;
} // namespace odbc

/// A named connection to the server. Queries find it by DatabaseName (case ignored) through the
/// default session. With KeepConnection false it closes when its last user (an open or executing
/// query) closes, and the next user logs in anew with Params as they then stand.
class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(QObject* owner = nullptr);
    ~Database() override; // disconnects

    const std::string& databaseName() const { return databaseName_; }
    void setDatabaseName(const std::string& name);
    const std::string& driverName() const { return driverName_; }
    void setDriverName(const std::string& name) { driverName_ = name; }
    bool keepConnection() const { return keepConnection_; }
    void setKeepConnection(bool keep) { keepConnection_ = keep; }
    bool loginPrompt() const { return loginPrompt_; }
    void setLoginPrompt(bool prompt) { loginPrompt_ = prompt; }
    const std::string& sessionName() const { return sessionName_; }
    void setSessionName(const std::string& name) { sessionName_ = name; }

    /// Lines "NAME=value". Changing them while connected throws db::Error.
    const std::vector<std::string>& params() const { return params_; }
    void clearParams();
    void addParam(const std::string& line);

    bool connected() const;
    /// True connects with Params (no login dialog); false closes every query on it, then the connection.
    /// A failed connect throws db::Error and leaves the connection closed.
    void setConnected(bool on);

    /// Number of users (open or executing queries) right now.
    int useCount() const { return useCount_; }

    // For Query: take and give back one use; acquire connects when needed. An open query is on its
    // database's list so that disconnecting or destroying the database closes it first: Database and
    // Query point at each other on purpose, and nothing else calls these.
    odbc::Connection& acquire();
    /// A broken connection (the server went away) is closed at once, whatever KeepConnection says.
    void release(bool connectionBroken = false);
    void registerQuery(Query* q);
    void unregisterQuery(Query* q);

signals:
    void connectedChanged(bool connected);

private:
    void connect();
    void disconnect();

    std::string databaseName_;
    std::string driverName_;
    std::string sessionName_ = "Default";
    bool keepConnection_ = true;
    bool loginPrompt_ = true;
    std::vector<std::string> params_;
    std::unique_ptr<odbc::Environment> environment_;
    std::string driver_;
    std::unique_ptr<odbc::Connection> connection_;
    int useCount_ = 0;
    std::vector<Query*> queries_;
};

} // namespace db
