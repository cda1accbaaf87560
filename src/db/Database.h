#pragma once
#include "db/ConnectionParams.h"
#include "db/PointerList.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {

class Query;
class Request;
class RequestContext;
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

    /// The login timeout in seconds; 0 (the default) leaves the driver's 15.
    int loginTimeoutSeconds() const { return loginTimeoutSeconds_; }
    void setLoginTimeoutSeconds(int seconds) { loginTimeoutSeconds_ = seconds; }

    /// Number of users (open or executing queries) right now.
    int useCount() const { return useCount_; }

    /// What a request beside the caller does, on its worker (RequestWorker::Work), and what its owner
    /// hears when it has ended (Request::outcome() says how).
    using Work = std::function<void(RequestContext&)>;
    using Done = std::function<void(const Request&)>;
    /// What becomes of a request's use of the connection at its end.
    enum class Use
    {
        Released,        // given back: the request was its only user
        KeptIfSucceeded, // an open's: kept while the query that opened stays open
    };

    /// The one start of every request beside the caller: work runs on a worker (WorkerThreads) on a
    /// loan of the connection, logging in anew first when the database is not connected. done runs
    /// once on this thread at every end of the request (finished, failed, cancelled, stopped or
    /// dropped), after the connection has been given back; a request dropped gives its connection
    /// up with its worker. The request belongs to the database, which deletes it after done: keep
    /// the pointer only until done. A database destroyed stops what still runs, and nothing follows:
    /// its owner is going. Params that cannot be used throw here, before anything starts.
    Request* runInBackground(Work work, Done done, Use use = Use::Released);
    /// setConnected(true) as a request beside the caller: a login of its own, whose connection becomes
    /// the database's when it succeeds. done follows as for runInBackground().
    void connectInBackground(Done done);
    /// The connect in flight, or nullptr.
    Request* request() const { return connect_; }
    /// Ends the connect in flight now; its done follows, cancelled.
    void stopRequest();

    /// What logging in takes: the driver and the settings from Params, password included (wiped
    /// when the login is done with).
    struct Login
    {
        std::string driver;
        DriverSettings settings;

        Login() = default;
        Login(const Login&) = default;
        Login(Login&&) = default;
        Login& operator=(const Login&) = default;
        Login& operator=(Login&&) = default;
        ~Login();
        /// Logs the connection in, on the request's thread.
        void perform(odbc::Connection& connection, RequestContext& context);
    };
    /// Work for a loan's connection: first the login it may still need.
    static Work afterLogin(std::optional<Login> login, Work work);
    /// One use of the connection for a request run on another thread: the open connection itself,
    /// or a new one with the login it still needs. Until giveBack() the database has no connection.
    struct Loan
    {
        std::unique_ptr<odbc::Connection> connection;
        std::optional<Login> login;
    };

    // For Query: take and give back one use. An open query is on its database's list so that
    // disconnecting or destroying the database closes it first: Database and Query point at each
    // other on purpose, and nothing else calls these.
    /// A broken connection (the server went away) is closed at once, whatever KeepConnection says.
    void release(bool connectionBroken = false);
    Loan lend();
    /// Ends a loan: a connection that still works becomes the database's again, a broken or missing
    /// one leaves it disconnected; the use is kept when keepUse, else released.
    void giveBack(std::unique_ptr<odbc::Connection> connection, bool keepUse);
    void registerQuery(Query* q);
    void unregisterQuery(Query* q);

signals:
    void connectedChanged(bool connected);

private:
    struct Task
    {
        Request* request;
        Done done;
        Use use;
    };
    Request* start(Loan loan, Work work, Done done, Use use);
    void requestEnded(Request* request);
    Login prepareLogin();
    void connect();
    void disconnect();

    std::string databaseName_;
    std::string driverName_;
    std::string sessionName_ = "Default";
    bool keepConnection_ = true;
    bool loginPrompt_ = true;
    int loginTimeoutSeconds_ = 0;
    std::vector<std::string> params_;
    std::unique_ptr<odbc::Environment> environment_;
    std::string driver_;
    std::unique_ptr<odbc::Connection> connection_;
    int useCount_ = 0;
    PointerList<Query> queries_;
    std::vector<Task> tasks_;    // every request beside the caller, until done
    Request* connect_ = nullptr; // the one of them that is a connect
};

} // namespace db
