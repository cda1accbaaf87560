#pragma once
// Not Qt SQL's QODBC but a layer of its own: rows are fetched in blocks into bound buffers, a statement
// ends at a deadline the server cannot stretch, and the connection texts reach the driver exactly as typed.
//
// Move-only owners of the ODBC handles. A child holds its parent alive, so a statement can never
// outlive its connection nor a connection its environment; each frees its handle in its destructor.

#include "db/Error.h"

#include <atomic>
#include <memory>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class ConnectionSocket;
struct DriverSettings;
} // namespace db

namespace db::odbc {

/// One handle and the owner of its parent handle.
class Handle
{
public:
    Handle(SQLSMALLINT type, SQLHANDLE handle, std::shared_ptr<Handle> parent) noexcept
        : type_(type), handle_(handle), parent_(std::move(parent))
    {
    }
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLSMALLINT type() const noexcept { return type_; }
    SQLHANDLE get() const noexcept { return handle_; }
    bool connected = false; // a connection handle with a live login

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_;
    std::shared_ptr<Handle> parent_;
};

/// The one place that judges an ODBC return code: SQL_SUCCESS and SQL_SUCCESS_WITH_INFO pass,
/// SQL_NO_DATA passes when `noDataIsSuccess`; anything else throws db::Error built from the
/// handle's diagnostics. Returns the code so callers can tell SQL_NO_DATA apart.
SQLRETURN check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what,
                bool noDataIsSuccess = false);

/// The diagnostics of a handle turned into one db::Error (the server's or driver's own text).
Error diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view what);

/// Removes the driver manager's and driver's bracketed prefixes ("[unixODBC][FreeTDS][SQL Server]").
std::string stripPrefixes(std::string_view message);

/// UTF-8 to the driver manager's 2-byte SQLWCHAR and back.
std::vector<SQLWCHAR> toWide(std::string_view utf8);
std::string fromWide(const SQLWCHAR* text, size_t units);

class Environment
{
public:
    /// An ODBC 3 environment.
    Environment();
    const std::shared_ptr<Handle>& handle() const { return handle_; }
    /// The driver to name in a connection string: "FreeTDS" when the driver manager knows it,
    /// else the path of the FreeTDS driver library; throws db::Error when neither is there.
    std::string freetdsDriver() const;

private:
    std::shared_ptr<Handle> handle_;
};

class Connection
{
public:
    explicit Connection(const Environment& env);
    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection();

    /// Logs in with the settings; throws db::Error (the server's text) and stays disconnected on failure.
    /// A login whose socket was shut down meanwhile fails as cancelled.
    void connect(const std::string& driver, const DriverSettings& settings);
    void disconnect() noexcept;
    bool connected() const { return handle_ && handle_->connected; }
    /// True when the driver knows the server has gone (the socket closed, failed or shut down).
    bool dead() const noexcept;
    int queryTimeoutSeconds() const { return queryTimeout_; }
    const std::shared_ptr<Handle>& handle() const { return handle_; }

    /// The connection's socket, whose shutdown from any thread ends at once whatever the connection
    /// waits for (its login, an execute, a fetch): a request's ladder keeps it.
    const std::shared_ptr<ConnectionSocket>& socket() const { return socket_; }

private:
    std::shared_ptr<Handle> handle_;
    std::shared_ptr<ConnectionSocket> socket_;
    int queryTimeout_ = 0;
};

class Statement
{
public:
    explicit Statement(const Connection& connection);
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    SQLHSTMT get() const { return handle_->get(); }
    /// The handle, for a holder that may outlive this owner (a cancel sent from another thread).
    const std::shared_ptr<Handle>& handle() const { return handle_; }
    const std::shared_ptr<ConnectionSocket>& socket() const { return socket_; }
    /// Runs the text as one batch. True when it produced a result set.
    bool execDirect(const std::string& text);
    /// Reads and drops every remaining result, raising the first error any of them carries.
    void drainResults();

private:
    std::shared_ptr<Handle> handle_;
    std::shared_ptr<ConnectionSocket> socket_;
};

/// The error a request's deadline raises in place of the driver's (CancelLadder): the driver's own
/// words for the same condition, so a query timeout reads alike however it came.
Error timeoutError();
/// The error of a login that the user's cancel ended, whatever the driver said once its socket was
/// shut.
Error loginCancelledError();

/// A refused login's error with the sentence that names its common cause added, where one is known.
Error withLoginHint(const Error& error, const DriverSettings& settings);

/// The connection string for the driver from the settings; throws db::Error where a text cannot be
/// carried unchanged. The string holds the password: the caller wipes it.
std::vector<SQLWCHAR> connectionString(const std::string& driver, const DriverSettings& settings);

/// Overwrites a buffer that held a secret.
void wipe(void* data, size_t bytes) noexcept;

} // namespace db::odbc
