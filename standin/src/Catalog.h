#pragma once
// The SQL Server-shaped catalog in SQLite: every database is an attached in-memory schema ("db<dbid>"),
// every column keeps the SQL Server type it has on a real server, so that results can be typed as
// SQL Server types them, with the widths they have
// on a real server. Fixed-width text (char, nchar) is stored without its trailing blanks (which keeps
// sorts of large results small) and padded to its width wherever its value is used: in expressions
// (zv_pad) and in results. The collation "SQLCI" compares without regard to case or trailing blanks,
// as SQL Server's default collation does, so comparisons, joins and ORDER BY see no difference.

#include "Engine.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin {

struct ColumnDef
{
    std::string name;
    SqlType type = SqlType::Int;
    int length = 0;
    bool nullable = false;
};

/// What a name of the catalog is: a table (or compatibility view), a dynamic management view, or a
/// table-valued function whose rows are held in a table of its name. The last two are read only by a
/// login with VIEW SERVER STATE, and only as sys.NAME.
enum class TableKind
{
    Table,
    ServerStateView,
    ServerStateFunction,
};

struct TableDef
{
    std::string name;
    std::vector<ColumnDef> columns;
    TableKind kind = TableKind::Table;
    const ColumnDef* find(std::string_view column) const;
    int indexOf(std::string_view column) const;
};

struct DatabaseInfo
{
    std::string name;
    int dbid = 0;
    std::string schema; // the SQLite schema it is attached as
};

/// Case-insensitive comparison of identifiers (ASCII letters, as SQL Server's default collation).
bool sameName(std::string_view a, std::string_view b);

/// A T-SQL/SQLite string literal of the text, quotes doubled.
std::string quoteText(std::string_view text);

/// Pads (or cuts) UTF-8 text to n characters, as SQL Server does for char(n) and nchar(n).
std::string padText(std::string_view text, int n);
/// Fixed-width text as stored: cut to n characters, trailing blanks removed.
std::string fixedText(std::string_view text, int n);
/// Number of characters in UTF-8 text.
int textLength(std::string_view text);
/// The first n characters of UTF-8 text.
std::string cutText(std::string_view text, int n);

/// "YYYY-MM-DD HH:MM:SS.mmm" of the current local time moved by `shift`, the way datetime values are
/// stored.
std::string nowText(std::chrono::milliseconds shift = {});
/// A time as "YYYY-MM-DD?HH:MM:SS.mmm", `separator` between the date and the time of day: the local
/// time, or UTC followed by "Z".
std::string timeText(std::chrono::system_clock::time_point when, bool utc, char separator);

/// Thrown by the catalog's own helpers (never by the T-SQL path, which reports through messages).
struct CatalogError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/// One row of master.dbo.sysprocesses, with the columns that vary between sessions.
struct ProcessRow
{
    int spid = 0;
    int kpid = 0;
    int blocked = 0;
    int64_t waitTime = 0;
    std::vector<uint8_t> waitType = {0, 0};
    std::string lastWaitType = "MISCELLANEOUS";
    std::string waitResource;
    int dbid = 1;
    int cpu = 0;
    int64_t physicalIo = 0;
    int memUsage = 2;
    int openTran = 0;
    std::string status = "sleeping";
    std::string hostName;
    std::string programName;
    std::string hostProcess;
    std::string cmd = "AWAITING COMMAND";
    std::string ntDomain;
    std::string ntUserName;
    std::string netAddress;
    std::string netLibrary;
    std::string loginName;
    std::string loginTime; // stored datetime text; empty: now
    /// When its last batch began, as stored datetime text; empty: at login (insertProcess), as it was
    /// (updateProcess).
    std::string lastBatch;
};

/// One row of master.dbo.syslockinfo.
struct LockRow
{
    std::string resource; // rsc_text
    int dbid = 7;
    int indid = 0;
    int objid = 0;
    int type = 5;   // rsc_type: spt_values 'LR'
    int mode = 3;   // req_mode: spt_values 'L' number - 1
    int status = 1; // req_status: spt_values 'LS'
    int refcnt = 1;
    int spid = 0;
    int ecid = 0;
    int ownerType = 1;
    std::optional<int64_t> transactionId;
};

/// Where sys.fn_xe_file_target_read_file reads event files: the server's LOG folder (kLogFolder, where
/// a relative path points), or, as on Azure SQL Database, nothing but https URLs of blob storage.
enum class EventFileStore
{
    Disk,
    Url,
};
constexpr const char* kLogFolder = "/var/opt/mssql/log/";

class Catalog
{
public:
    Catalog();
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    sqlite3* db() const { return db_; }

    /// The server's own clock, which GETDATE() and the times in sysprocesses read: the machine's
    /// local time moved by an offset a scenario may set, as a server's clock can differ from the
    /// desktop's by hours.
    void setClockOffset(std::chrono::milliseconds offset) { clockOffsetMs_ = offset.count(); }
    /// The server's time now, or `earlier` before now, as stored datetime text.
    std::string now(std::chrono::milliseconds earlier = {}) const;
    /// The server's time now, as a time point (the events it records carry it).
    std::chrono::system_clock::time_point clock() const
    {
        return std::chrono::system_clock::now() + std::chrono::milliseconds(clockOffsetMs_.load());
    }

    const DatabaseInfo* findDatabase(std::string_view name) const;
    const DatabaseInfo* findDatabase(int dbid) const;
    /// Attaches a new user database with its own sysobjects and a row in master's sysdatabases.
    const DatabaseInfo& addDatabase(const std::string& name, int dbid);
    const std::deque<DatabaseInfo>& databases() const { return databases_; }

    /// A table as seen from a database: its own sysobjects, master's tables from master, and the
    /// server-wide views (sysprocesses, syslockinfo, sysdatabases) from every database, as on SQL Server.
    /// Returns the database that really holds it.
    std::optional<std::pair<const DatabaseInfo*, const TableDef*>> findTable(const DatabaseInfo& in,
                                                                             std::string_view table) const;
    const TableDef& tableDef(std::string_view name) const; // by name, known to exist

    /// Runs SQL on SQLite; throws CatalogError on failure.
    void exec(const std::string& sql) const;

    /// Inserts one row; columns not given get their default (0, blanks to the width, NULL where
    /// nullable, the current time for datetime).
    void insert(const DatabaseInfo& db, std::string_view table,
                const std::vector<std::pair<std::string, Value>>& values) const;

    /// The SQL (a literal) of a column's default value.
    static std::string defaultLiteral(const ColumnDef& col);

    /// An object id in a database's sysobjects, or nullopt.
    std::optional<int> objectId(const DatabaseInfo& db, std::string_view name) const;
    /// Adds a row to a database's sysobjects.
    void addObject(const DatabaseInfo& db, const std::string& name, int id, const std::string& xtype) const;

    void insertProcess(const ProcessRow& row) const;
    /// Rewrites the varying columns of a session's row (status, waits, blocking, counters, database).
    void updateProcess(const ProcessRow& row) const;
    void deleteProcess(int spid) const;
    /// Inserts locks in one transaction through one prepared statement (the generator stages 740,000).
    void insertLocks(const std::vector<LockRow>& rows) const;
    void deleteLocksOf(int spid) const;

    EventFileStore eventFileStore() const { return eventFileStore_; }
    void setEventFileStore(EventFileStore store) { eventFileStore_ = store; }

private:
    void createTables(const DatabaseInfo& db, bool master) const;
    void seedMaster() const;

    std::atomic<int64_t> clockOffsetMs_{0}; // read by GETDATE() on any session's thread
    sqlite3* db_ = nullptr;
    std::deque<DatabaseInfo> databases_; // deque: pointers to entries stay valid
    EventFileStore eventFileStore_ = EventFileStore::Disk;
};

} // namespace standin
