/*
 * Keeps a set of in-memory SQLite databases whose tables have the names and columns of SQL Server
 * system tables, and offers lookups and row-level writes on them. One static list of table
 * definitions drives both table creation and inserts, so its column order is also the order of the
 * values in an INSERT. The constructor opens the connection, registers the collation that the text
 * columns name, and then adds master before the other databases. Master holds the server-wide
 * tables, and the process and lock methods write to it, partly through its fixed schema name db1.
 * Text and binary values are fitted to their declared lengths in C++, since the SQLite column
 * types carry no length.
 */
#include "Catalog.h"

#include "Prepared.h"
#include "SqlFunctions.h"
#include "SqlTypes.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace standin {

namespace {

using T = SqlType;

// Columns are NOT NULL unless the last argument says otherwise, and a length is passed just for
// the text and binary types.
ColumnDef col(std::string name, SqlType type, int length = 0, bool nullable = false)
{
    return ColumnDef{std::move(name), type, length, nullable};
}

// Column lists as SQL Server's compatibility views have them, in their column order.
const std::vector<TableDef>& systemTables()
{
    // Built once on first use and kept for the life of the process, so the TableDef pointers and
    // references that findTable and tableDef hand out stay valid.
    static const std::vector<TableDef> tables = {
        {"syslockinfo",
         {col("rsc_text", T::NChar, 32), col("rsc_bin", T::Binary, 16), col("rsc_valblk", T::Binary, 16),
          col("rsc_dbid", T::SmallInt), col("rsc_indid", T::SmallInt), col("rsc_objid", T::Int),
          col("rsc_type", T::TinyInt), col("rsc_flag", T::TinyInt), col("req_mode", T::TinyInt),
          col("req_status", T::TinyInt), col("req_refcnt", T::SmallInt), col("req_cryrefcnt", T::SmallInt),
          col("req_lifetime", T::Int), col("req_spid", T::Int), col("req_ecid", T::Int),
          col("req_ownertype", T::SmallInt), col("req_transactionID", T::BigInt, 0, true),
          col("req_transactionUOW", T::UniqueIdentifier, 0, true)}},
        {"sysprocesses",
         {col("spid", T::SmallInt),
          col("kpid", T::SmallInt),
          col("blocked", T::SmallInt),
          col("waittype", T::Binary, 2),
          col("waittime", T::BigInt),
          col("lastwaittype", T::NChar, 32),
          col("waitresource", T::NChar, 256),
          col("dbid", T::SmallInt),
          col("uid", T::SmallInt, 0, true),
          col("cpu", T::Int),
          col("physical_io", T::BigInt),
          col("memusage", T::Int),
          col("login_time", T::DateTime),
          col("last_batch", T::DateTime),
          col("ecid", T::SmallInt),
          col("open_tran", T::SmallInt),
          col("status", T::NChar, 30),
          col("sid", T::Binary, 86),
          col("hostname", T::NChar, 128),
          col("program_name", T::NChar, 128),
          col("hostprocess", T::NChar, 10),
          col("cmd", T::NChar, 16),
          col("nt_domain", T::NChar, 128),
          col("nt_username", T::NChar, 128),
          col("net_address", T::NChar, 12),
          col("net_library", T::NChar, 12),
          col("loginame", T::NChar, 128),
          col("context_info", T::Binary, 128),
          col("sql_handle", T::Binary, 20),
          col("stmt_start", T::Int),
          col("stmt_end", T::Int),
          col("request_id", T::Int)}},
        {"sysdatabases",
         {col("name", T::NVarChar, 128), col("dbid", T::SmallInt, 0, true),
          col("sid", T::VarBinary, 85, true), col("mode", T::SmallInt, 0, true),
          col("status", T::Int, 0, true), col("status2", T::Int, 0, true), col("crdate", T::DateTime),
          col("reserved", T::DateTime, 0, true), col("category", T::Int, 0, true),
          col("cmptlevel", T::TinyInt), col("filename", T::NVarChar, 260, true),
          col("version", T::SmallInt, 0, true)}},
        {"spt_values",
         {col("name", T::NVarChar, 35, true), col("number", T::Int), col("type", T::NChar, 3),
          col("low", T::Int, 0, true), col("high", T::Int, 0, true), col("status", T::Int, 0, true)}},
        {"sysobjects",
         {col("name", T::NVarChar, 128),
          col("id", T::Int),
          col("xtype", T::Char, 2),
          col("uid", T::SmallInt, 0, true),
          col("info", T::SmallInt, 0, true),
          col("status", T::Int, 0, true),
          col("base_schema_ver", T::Int, 0, true),
          col("replinfo", T::Int, 0, true),
          col("parent_obj", T::Int),
          col("crdate", T::DateTime),
          col("ftcatid", T::SmallInt, 0, true),
          col("schema_ver", T::Int, 0, true),
          col("stats_schema_ver", T::Int, 0, true),
          col("type", T::Char, 2, true),
          col("userstat", T::SmallInt, 0, true),
          col("sysstat", T::SmallInt, 0, true),
          col("indexdel", T::SmallInt, 0, true),
          col("refdate", T::DateTime),
          col("version", T::Int, 0, true),
          col("deltrig", T::Int, 0, true),
          col("instrig", T::Int, 0, true),
          col("updtrig", T::Int, 0, true),
          col("seltrig", T::Int, 0, true),
          col("category", T::Int, 0, true),
          col("cache", T::SmallInt, 0, true)}},
        // Extended Events: the running sessions, their targets (a ring buffer's XML in target_data)
        // and the rows of sys.fn_xe_file_target_read_file, one event a row (ExtendedEvents.h).
        {"dm_xe_sessions",
         {col("address", T::VarBinary, 8), col("name", T::NVarChar, 256), col("pending_buffers", T::Int),
          col("total_regular_buffers", T::Int), col("regular_buffer_size", T::BigInt),
          col("total_large_buffers", T::Int), col("large_buffer_size", T::BigInt),
          col("total_buffer_size", T::BigInt), col("buffer_policy_flags", T::Int),
          col("buffer_policy_desc", T::NVarChar, 256), col("flags", T::Int), col("flag_desc", T::NVarChar, 256),
          col("dropped_event_count", T::Int), col("dropped_buffer_count", T::Int),
          col("blocked_event_fire_time", T::Int), col("create_time", T::DateTime),
          col("largest_event_dropped_size", T::Int), col("session_source", T::NVarChar, 256)},
         TableKind::ServerStateView},
        {"dm_xe_session_targets",
         {col("event_session_address", T::VarBinary, 8), col("target_name", T::NVarChar, 60),
          col("target_package_guid", T::UniqueIdentifier), col("execution_count", T::BigInt),
          col("execution_duration_ms", T::BigInt), col("target_data", T::NVarChar, kMaxLength, true),
          col("bytes_written", T::BigInt, 0, true)},
         TableKind::ServerStateView},
        {"fn_xe_file_target_read_file",
         {col("module_guid", T::UniqueIdentifier), col("package_guid", T::UniqueIdentifier),
          col("object_name", T::NVarChar, 256), col("event_data", T::NVarChar, kMaxLength),
          col("file_name", T::NVarChar, 260), col("file_offset", T::BigInt)},
         TableKind::ServerStateFunction},
    };
    return tables;
}

// findTable resolves such a table from the database with id 1 and reports it as missing from the
// others.
bool isMasterOnly(std::string_view table)
{
    return sameName(table, "spt_values");
}

// For these tables findTable answers with master whichever database is asked, so their rows are
// stored once. The kind test covers the views and the function from the Extended Events group; the
// three names are ordinary tables that behave the same way.
bool isServerWide(const TableDef& table)
{
    return table.kind != TableKind::Table || sameName(table.name, "sysprocesses") ||
           sameName(table.name, "syslockinfo") || sameName(table.name, "sysdatabases");
}

// Text columns carry the SQLCI collation, so comparisons and indexes on them follow compareCi
// without the queries naming it. Date columns do without it: the fixed-width text from timeText
// already sorts in time order byte by byte.
std::string sqliteType(const ColumnDef& c)
{
    switch (c.type) {
    case T::TinyInt:
    case T::SmallInt:
    case T::Int:
    case T::BigInt:
    case T::Bit:
        return "INTEGER";
    case T::Float:
        return "REAL";
    case T::Char:
    case T::VarChar:
    case T::NChar:
    case T::NVarChar:
        return "TEXT COLLATE SQLCI";
    case T::DateTime:
        return "TEXT";
    case T::Binary:
    case T::VarBinary:
    case T::UniqueIdentifier:
        return "BLOB";
    }
    // Reached only by a value that no case lists; without it the function could end without
    // returning anything.
    return "BLOB";
}

// Decodes one UTF-8 character at text[i], advancing i; invalid bytes count as one character each.
char32_t nextChar(std::string_view text, size_t& i)
{
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3. ASCII
    // gives 0, and so does a stray continuation byte such as 0x82, which then stands for itself.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // The last byte needed sits at i + extra, so this keeps the loop below inside the text. A text
    // ending in E2 82 yields 0xE2 here and 0x82 on the next call.
    if (extra > 0 && i + static_cast<size_t>(extra) >= text.size()) {
        ++i;
        return b;
    }
    // The mask removes the length bits from the lead byte, and each following byte adds six bits.
    // For C3 A9, c starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    ++i;
    for (int k = 0; k < extra; ++k) {
        auto n = static_cast<unsigned char>(text[i]);
        // Here i stays on the byte that is not a continuation, so the next call starts with it and
        // a following ASCII character is not swallowed.
        if ((n & 0xC0) != 0x80)
            return b;
        c = (c << 6) | (n & 0x3F);
        ++i;
    }
    return c;
}

// Folds to upper case for ASCII and the Latin-1 letters; other characters come back unchanged and
// so compare by exact code point.
char32_t foldCase(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    // In this range the capital lies 0x20 lower, as in 0xE9 to 0xC9. 0xF7 is the division sign,
    // and subtracting would turn it into the multiplication sign 0xD7. 0xFF is left out because
    // its capital is not in Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    return c;
}

// Counts bytes up to the last one that is not a space. A text of blanks alone gives 0; tabs and
// other white space are kept.
size_t trimmedSize(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

// SQL Server's default collation is case-insensitive and ignores trailing blanks in comparisons.
int compareCi(void*, int n1, const void* p1, int n2, const void* p2)
{
    // SQLite passes lengths in bytes and does not promise a terminating zero, so the views are
    // built from pointer and length.
    std::string_view a(static_cast<const char*>(p1), static_cast<size_t>(n1));
    std::string_view b(static_cast<const char*>(p2), static_cast<size_t>(n2));
    // Trimming both sides makes 'LR' equal to 'LR ', which lets a query use either the short or
    // the blank-padded form of an nchar value.
    a = a.substr(0, trimmedSize(a));
    b = b.substr(0, trimmedSize(b));
    size_t i = 0;
    size_t j = 0;
    // The two positions advance separately because equal characters can differ in byte length: a
    // lone E9 at the end of one text decodes to the same value as C3 A9 in the other.
    while (i < a.size() && j < b.size()) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[j]);
        // This path must fold the same way as foldCase, to upper case. With lower case here, '_'
        // (0x5F) would sort before 'a' in one path and after 'A' in the other, and indexes rely on
        // one consistent order.
        if (x < 0x80 && y < 0x80) {
            // ASCII, the usual case: no decoding.
            if (x >= 'a' && x <= 'z')
                x = static_cast<unsigned char>(x - 32);
            if (y >= 'a' && y <= 'z')
                y = static_cast<unsigned char>(y - 32);
            if (x != y)
                return x < y ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        char32_t ca = foldCase(nextChar(a, i));
        char32_t cb = foldCase(nextChar(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // Everything compared so far was equal, so the longer text sorts after its own prefix: 'table'
    // comes after 'TAB'.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'. An empty text
// gives ''.
std::string quoteText(std::string_view text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

// The result points into this definition's own columns and is null when the name is unknown.
const ColumnDef* TableDef::find(std::string_view column) const
{
    for (const ColumnDef& c : columns)
        if (sameName(c.name, column))
            return &c;
    return nullptr;
}

// Returns -1 for an unknown name. The index is also the column's place in the VALUES list, which
// insert depends on.
int TableDef::indexOf(std::string_view column) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (sameName(columns[i].name, column))
            return static_cast<int>(i);
    return -1;
}

// Unlike compareCi, this folds ASCII letters only and does not ignore trailing blanks, so a name
// with an extra space is a different name. Bytes outside ASCII must match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Lengths count UTF-16 code units, as SQL Server counts the characters of nchar and nvarchar.
int textLength(std::string_view text)
{
    // Characters above 0xFFFF need a surrogate pair in UTF-16 and count twice: 'a' followed by
    // U+1F600 has length 3, though it takes five bytes in UTF-8.
    int n = 0;
    for (size_t i = 0; i < text.size();)
        n += nextChar(text, i) > 0xFFFF ? 2 : 1;
    return n;
}

// Returns the longest prefix of whole characters that fits in n UTF-16 units. With n = 2, 'a'
// followed by U+1F600 gives just 'a', because the second character would bring the count to 3.
// With n = 0 the result is empty.
std::string cutText(std::string_view text, int n)
{
    size_t i = 0;
    int k = 0;
    while (i < text.size()) {
        // Decoding moves the trial position j; i follows only once the character is known to fit,
        // so it stays on a character boundary.
        size_t j = i;
        int units = nextChar(text, j) > 0xFFFF ? 2 : 1;
        if (k + units > n)
            break;
        k += units;
        i = j;
    }
    return std::string(text.substr(0, i));
}

// Yields n UTF-16 units by cutting first and then filling with blanks: 'ab' with n = 4 becomes
// 'ab' and two blanks. A cut that stops before a surrogate pair can leave one unit free, which is
// filled as well.
std::string padText(std::string_view text, int n)
{
    std::string out = cutText(text, n);
    // Counted in UTF-16 units and not with size(), which would give too few blanks for text
    // outside ASCII.
    int len = textLength(out);
    if (len < n)
        out.append(static_cast<size_t>(n - len), ' ');
    return out;
}

// Cuts first and trims afterwards, because the cut can expose blanks: 'ab  cd' with n = 4 is cut
// to 'ab  ' and stored as 'ab'. The blanks can be dropped because compareCi ignores them.
std::string fixedText(std::string_view text, int n)
{
    std::string out = cutText(text, n);
    out.erase(trimmedSize(out));
    return out;
}

// Produces fixed-width fields from year down to milliseconds, so texts with the same separator and
// zone compare in time order. UTC times end in Z; local times carry no zone mark.
std::string timeText(std::chrono::system_clock::time_point when, bool utc, char separator)
{
    using namespace std::chrono;
    const std::time_t t = system_clock::to_time_t(when);
    // std::tm has nothing finer than seconds, so the milliseconds come from the time point itself:
    // 12345 ms since the epoch leaves 345.
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d%s", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, separator, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms), utc ? "Z" : "");
    return buf;
}

// The shift is added to the current time, so a negative one gives a moment in the past. The result
// is local time with a space between date and time.
std::string nowText(std::chrono::milliseconds shift)
{
    return timeText(std::chrono::system_clock::now() + shift, false, ' ');
}

Catalog::Catalog()
{
    // Without memory statistics SQLite takes no process-wide mutex per allocation (a result of 740,000
    // locks makes millions). Only possible before SQLite's first use in the process, hence once here;
    // if something else came first, SQLite refuses and keeps counting, which is harmless.
    static const int memoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatistics;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use this
    // catalog's connection at the same time.
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw CatalogError("cannot open SQLite");
    // Must come before the first CREATE TABLE is put to use: the text columns and their indexes
    // name SQLCI, and SQLite cannot compare their values without it.
    sqlite3_create_collation(db_, "SQLCI", SQLITE_UTF8, nullptr, compareCi);
    registerSqlFunctions(db_, &clockOffsetMs_);
    // Automatic indexes make the planner start the lock statement from the small spt_values copies
    // and index syslockinfo on every run; the declared indexes serve the catalog's joins better.
    exec("PRAGMA automatic_index = OFF");
    // The order matters. addDatabase takes the first database as master and records later ones in
    // master's sysdatabases, and seedMaster writes to the front of the list.
    addDatabase("master", 1);
    seedMaster();
    addDatabase("tempdb", 2);
    addDatabase("model", 3);
    addDatabase("msdb", 4);
}

// The in-memory databases vanish with the connection. The v2 form accepts statements that are
// still open and puts off the real close until they are finalized.
Catalog::~Catalog()
{
    sqlite3_close_v2(db_);
}

// Gives the catalog's shifted clock, moved back by the argument: an offset of 500 ms and an
// argument of 2000 ms give a shift of -1500 ms.
std::string Catalog::now(std::chrono::milliseconds earlier) const
{
    return nowText(std::chrono::milliseconds(clockOffsetMs_.load()) - earlier);
}

// For statements whose result rows do not matter, since no callback receives them. A failure
// becomes a CatalogError with SQLite's message and at most the first 200 bytes of the statement.
void Catalog::exec(const std::string& sql) const
{
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied before the free, because SQLite allocated the message and it must go back through
        // sqlite3_free.
        std::string text = err ? err : "unknown SQLite error";
        sqlite3_free(err);
        throw CatalogError(text + " in: " + sql.substr(0, 200));
    }
}

void Catalog::createTables(const DatabaseInfo& db, bool master) const
{
    for (const TableDef& t : systemTables()) {
        // Each database has its own sysobjects; the remaining definitions, Extended Events views
        // included, become tables in master alone.
        bool wanted = sameName(t.name, "sysobjects") || master;
        if (!wanted)
            continue;
        std::string sql = "CREATE TABLE \"" + db.schema + "\".\"" + t.name + "\" (";
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const ColumnDef& c = t.columns[i];
            if (i)
                sql += ", ";
            sql += "\"" + c.name + "\" " + sqliteType(c);
            if (!c.nullable)
                sql += " NOT NULL";
        }
        sql += ")";
        exec(sql);
    }
    const std::string s = "\"" + db.schema + "\".";
    // In SQLite the schema goes on the index name, and the table after ON is looked up in that
    // same schema. Having name as the last column lets a lookup by id read the name from the index
    // without visiting the table.
    exec("CREATE INDEX " + s + "sysobjects_id ON sysobjects(id, name)");
    exec("CREATE INDEX " + s + "sysobjects_name ON sysobjects(name)");
    if (master) {
        exec("CREATE INDEX " + s + "spt_values_type_number ON spt_values(type, number, name)");
        // The lock statement looks up three spt_values rows per lock by number and type: the number
        // first, an integer, leaves the case-insensitive text one or two rows to compare.
        exec("CREATE INDEX " + s + "spt_values_number_type ON spt_values(number, type, name)");
        exec("CREATE INDEX " + s + "sysprocesses_spid ON sysprocesses(spid)");
        exec("CREATE INDEX " + s + "sysdatabases_dbid ON sysdatabases(dbid, name)");
        exec("CREATE INDEX " + s + "syslockinfo_spid ON syslockinfo(req_spid)");
        exec("CREATE INDEX " + s + "syslockinfo_object ON syslockinfo(rsc_objid)");
    }
}

void Catalog::seedMaster() const
{
    // One group of spt_values rows that share a type. The numbers are written out because they are
    // not simply positions: LR goes from 3 to 5.
    struct Named
    {
        const char* type;
        std::vector<std::pair<int, const char*>> rows;
    };
    const std::vector<Named> values = {
        {"L",
         {{0, "LOCK TYPES"},
          {1, "NULL"},
          {2, "Sch-S"},
          {3, "Sch-M"},
          {4, "S"},
          {5, "U"},
          {6, "X"},
          {7, "IS"},
          {8, "IU"},
          {9, "IX"},
          {10, "SIU"},
          {11, "SIX"},
          {12, "UIX"},
          {13, "BU"},
          {14, "RangeS-S"},
          {15, "RangeS-U"},
          {16, "RangeIn-Null"},
          {17, "RangeIn-S"},
          {18, "RangeIn-U"},
          {19, "RangeIn-X"},
          {20, "RangeX-S"},
          {21, "RangeX-U"},
          {22, "RangeX-X"}}},
        {"LR",
         {{0, "LOCK RESOURCES"},
          {1, "NUL"},
          {2, "DB"},
          {3, "FIL"},
          {5, "TAB"},
          {6, "PAG"},
          {7, "KEY"},
          {8, "EXT"},
          {9, "RID"},
          {10, "APP"},
          {11, "MD"},
          {12, "HBT"},
          {13, "AU"}}},
        {"LS", {{0, "LOCK REQ STATUS"}, {1, "GRANT"}, {2, "CNVT"}, {3, "WAIT"}, {4, "RELN"}, {5, "BLCKN"}}},
    };
    // Valid only once master has been added, because front() on an empty list is undefined.
    const DatabaseInfo& master = databases_.front();
    for (const Named& n : values)
        for (const auto& [number, name] : n.rows)
            insert(master, "spt_values",
                   {{"name", std::string(name)},
                    {"number", int64_t{number}},
                    {"type", std::string(n.type)},
                    {"low", std::monostate{}},
                    {"high", std::monostate{}},
                    {"status", int64_t{0}}});
}

const DatabaseInfo& Catalog::addDatabase(const std::string& name, int dbid)
{
    // Name and id must both be new, and the name is compared without regard to ASCII case, so
    // 'Master' clashes with 'master'.
    if (findDatabase(name) || findDatabase(dbid))
        throw CatalogError("database " + name + " or id " + std::to_string(dbid) + " exists already");
    // The schema name comes from the id, so id 5 becomes db5 and the database's own name stays out
    // of schema names in SQL. Master's db1, written out in the process and lock statements,
    // follows from this.
    DatabaseInfo info{name, dbid, "db" + std::to_string(dbid)};
    // Each ATTACH of ':memory:' opens a separate empty database. SQLite limits how many can be
    // attached to one connection, and going over the limit surfaces as a CatalogError from exec.
    exec("ATTACH DATABASE ':memory:' AS \"" + info.schema + "\"");
    // Has to be read before push_back, while an empty list still marks the first database.
    bool master = databases_.empty();
    createTables(info, master);
    databases_.push_back(info);
    const DatabaseInfo& added = databases_.back();
    // The row goes to master, so when master itself is being added it must already be in the list
    // with its tables created. crdate is not given, so insert fills in the current time.
    insert(databases_.front(), "sysdatabases",
           {{"name", name},
            {"dbid", int64_t{dbid}},
            {"sid", std::vector<uint8_t>{0x01}},
            {"mode", int64_t{0}},
            {"status", int64_t{dbid <= 4 ? 65544 : 65536}},
            {"status2", int64_t{1090520064}},
            {"reserved", std::string("1900-01-01 00:00:00.000")},
            {"category", int64_t{0}},
            {"cmptlevel", int64_t{160}},
            {"filename", "/var/opt/mssql/data/" + name + ".mdf"},
            {"version", int64_t{957}}});
    // The catalog's own tables appear in every database's sysobjects, as on a real server.
    // (Dynamic management views and functions are not in sysobjects.)
    int id = 1;
    // The id advances only for objects that are added. Master's five tables get 1003, 2003, 3003,
    // 4003 and 5003 in list order; another database gets 1003 for its single sysobjects.
    for (const TableDef& t : systemTables())
        if ((master || sameName(t.name, "sysobjects")) && t.kind == TableKind::Table)
            addObject(added, t.name, id++ * 1000 + 3, "S");
    return added;
}

// Ignores ASCII case and returns null when there is no such database.
const DatabaseInfo* Catalog::findDatabase(std::string_view name) const
{
    for (const DatabaseInfo& d : databases_)
        if (sameName(d.name, name))
            return &d;
    return nullptr;
}

const DatabaseInfo* Catalog::findDatabase(int dbid) const
{
    for (const DatabaseInfo& d : databases_)
        if (d.dbid == dbid)
            return &d;
    return nullptr;
}

// Returns the database that holds the rows together with the definition. From tempdb, sysprocesses
// gives master, sysobjects gives tempdb and spt_values gives nothing. For a per-database table the
// first pointer is the caller's own argument, which must outlive the result.
std::optional<std::pair<const DatabaseInfo*, const TableDef*>>
Catalog::findTable(const DatabaseInfo& in, std::string_view table) const
{
    for (const TableDef& t : systemTables()) {
        if (!sameName(t.name, table))
            continue;
        if (isServerWide(t))
            return std::make_pair(&databases_.front(), &t);
        if (isMasterOnly(table) && in.dbid != 1)
            return std::nullopt;
        return std::make_pair(&in, &t);
    }
    return std::nullopt;
}

// For callers that expect the table to exist: an unknown name throws, where findTable returns
// nothing. It does not check which database holds the table.
const TableDef& Catalog::tableDef(std::string_view name) const
{
    for (const TableDef& t : systemTables())
        if (sameName(t.name, name))
            return t;
    throw CatalogError("no table " + std::string(name));
}

// Supplies the SQL text for a column that insert was given no value for. Nullable columns get NULL
// whatever their type; the others get an empty or zero value that satisfies NOT NULL.
std::string Catalog::defaultLiteral(const ColumnDef& c)
{
    if (c.nullable)
        return "NULL";
    switch (c.type) {
    case T::Char:
    case T::NChar:
    case T::VarChar:
    case T::NVarChar:
        return "''";
    // Fixed-width binary gets its full declared width in zero bytes, the same shape insert gives
    // to values passed in.
    case T::Binary:
        return "zeroblob(" + std::to_string(c.length) + ")";
    case T::VarBinary:
        return "X''";
    // This method is static and has no access to the clock offset, so the time is the plain system
    // time and not that of now().
    case T::DateTime:
        return quoteText(nowText());
    case T::UniqueIdentifier:
        return "zeroblob(16)";
    case T::Float:
        return "0.0";
    // The integer types and Bit end up here.
    default:
        return "0";
    }
}

// Accepts columns in any order and leaves the missing ones to defaultLiteral. An unknown table or
// column throws before anything is written.
void Catalog::insert(const DatabaseInfo& db, std::string_view table,
                     const std::vector<std::pair<std::string, Value>>& values) const
{
    const TableDef& def = tableDef(table);
    std::string sql = "INSERT INTO \"" + db.schema + "\".\"" + def.name + "\" VALUES (";
    // One slot per column, null meaning no value was given. The slots point into the caller's
    // values, and if a column is named twice the later value wins.
    std::vector<const Value*> bound(def.columns.size(), nullptr);
    for (const auto& [name, value] : values) {
        int i = def.indexOf(name);
        if (i < 0)
            throw CatalogError("no column " + name + " in " + def.name);
        bound[static_cast<size_t>(i)] = &value;
    }
    std::vector<Value> padded;
    padded.reserve(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (i)
            sql += ", ";
        const ColumnDef& c = def.columns[i];
        // Defaults go into the statement as literals and take no parameter number, so numbering
        // follows padded and has no gaps. Given, missing, given for three integer columns reads
        // ?1, 0, ?2.
        if (!bound[i]) {
            sql += defaultLiteral(c);
            continue;
        }
        // A copy, because fitting the value to its column must not change the caller's data.
        Value v = *bound[i];
        if (const auto* s = std::get_if<std::string>(&v)) {
            // Fixed-width text loses its trailing blanks, while variable-width text keeps those
            // that fit. A text column needs a positive length in its definition, as cutText with 0
            // would store an empty string.
            if (c.type == T::Char || c.type == T::NChar)
                v = fixedText(*s, c.length);
            else if (c.type == T::VarChar || c.type == T::NVarChar)
                v = cutText(*s, c.length);
        }
        if (const auto* b = std::get_if<std::vector<uint8_t>>(&v); b && c.type == T::Binary) {
            std::vector<uint8_t> fixed = *b;
            // Fills short values with zero bytes and cuts long ones: a one-byte sid is stored as
            // 86 bytes.
            fixed.resize(static_cast<size_t>(c.length), 0);
            v = fixed;
        }
        padded.push_back(std::move(v));
        sql += "?" + std::to_string(padded.size());
    }
    sql += ")";
    Prepared p(db_, sql);
    // SQLite numbers parameters from 1, the vector from 0.
    for (size_t i = 0; i < padded.size(); ++i)
        p.value(static_cast<int>(i + 1), padded[i]);
    p.run();
}

std::optional<int> Catalog::objectId(const DatabaseInfo& db, std::string_view name) const
{
    // The name column's SQLCI collation applies to this comparison, so case and trailing blanks do
    // not matter, and the index on name serves it. With several matches the first row found is
    // taken.
    Prepared p(db_, "SELECT id FROM \"" + db.schema + "\".sysobjects WHERE name = ?1");
    p.text(1, name);
    if (p.next())
        return sqlite3_column_int(p.get(), 0);
    return std::nullopt;
}

// The type code goes into both xtype and type. 'U' gives userstat 1 and sysstat 3, other codes 0
// and 1. crdate and refdate are left to the current-time default. No unique index guards id or
// name, so a second call with the same values adds a second row.
void Catalog::addObject(const DatabaseInfo& db, const std::string& name, int id,
                        const std::string& xtype) const
{
    insert(db, "sysobjects",
           {{"name", name},
            {"id", int64_t{id}},
            {"xtype", xtype},
            {"uid", int64_t{1}},
            {"info", int64_t{0}},
            {"status", int64_t{0}},
            {"base_schema_ver", int64_t{0}},
            {"replinfo", int64_t{0}},
            {"parent_obj", int64_t{0}},
            {"type", xtype},
            {"userstat", int64_t{xtype == "U" ? 1 : 0}},
            {"sysstat", int64_t{xtype == "U" ? 3 : 1}}});
}

void Catalog::insertProcess(const ProcessRow& r) const
{
    // Held in one variable so that a row with neither time given gets identical login_time and
    // last_batch values.
    const std::string login = r.loginTime.empty() ? now() : r.loginTime;
    insert(databases_.front(), "sysprocesses",
           {{"spid", int64_t{r.spid}},
            {"kpid", int64_t{r.kpid}},
            {"blocked", int64_t{r.blocked}},
            {"waittype", r.waitType},
            {"waittime", r.waitTime},
            {"lastwaittype", r.lastWaitType},
            {"waitresource", r.waitResource},
            {"dbid", int64_t{r.dbid}},
            {"uid", int64_t{1}},
            {"cpu", int64_t{r.cpu}},
            {"physical_io", r.physicalIo},
            {"memusage", int64_t{r.memUsage}},
            {"login_time", login},
            {"last_batch", r.lastBatch.empty() ? login : r.lastBatch},
            {"open_tran", int64_t{r.openTran}},
            {"status", r.status},
            {"sid", std::vector<uint8_t>{0x01}},
            {"hostname", r.hostName},
            {"program_name", r.programName},
            {"hostprocess", r.hostProcess},
            {"cmd", r.cmd},
            {"nt_domain", r.ntDomain},
            {"nt_username", r.ntUserName},
            {"net_address", r.netAddress},
            {"net_library", r.netLibrary},
            {"loginame", r.loginName}});
}

// Changes only the columns that vary while a session runs; login time, host and user names stay as
// inserted. A spid without a row changes nothing.
void Catalog::updateProcess(const ProcessRow& r) const
{
    // A null ?13 makes coalesce keep the stored last_batch, so an empty lastBatch means no change.
    static const std::string sql =
        "UPDATE db1.sysprocesses SET blocked = ?1, waittime = ?2, waittype = ?3, lastwaittype = ?4, "
        "waitresource = ?5, dbid = ?6, cpu = ?7, physical_io = ?8, memusage = ?9, open_tran = ?10, "
        "status = ?11, cmd = ?12, last_batch = coalesce(?13, last_batch) WHERE spid = ?14";
    Prepared p(db_, sql);
    p.integer(1, r.blocked);
    p.integer(2, r.waitTime);
    std::vector<uint8_t> waitType = r.waitType;
    // This statement bypasses insert, so the fitting is repeated here. The 2 and the text lengths
    // 32, 256, 30 and 16 below must match the sysprocesses definition.
    waitType.resize(2, 0);
    p.blob(3, waitType);
    p.text(4, fixedText(r.lastWaitType, 32));
    p.text(5, fixedText(r.waitResource, 256));
    p.integer(6, r.dbid);
    p.integer(7, r.cpu);
    p.integer(8, r.physicalIo);
    p.integer(9, r.memUsage);
    p.integer(10, r.openTran);
    p.text(11, fixedText(r.status, 30));
    p.text(12, fixedText(r.cmd, 16));
    if (r.lastBatch.empty())
        p.null(13);
    else
        p.text(13, r.lastBatch);
    p.integer(14, r.spid);
    p.run();
}

// Removes the process row only; the session's locks are removed separately by deleteLocksOf.
void Catalog::deleteProcess(int spid) const
{
    Prepared p(db_, "DELETE FROM db1.sysprocesses WHERE spid = ?1");
    p.integer(1, spid);
    p.run();
}

void Catalog::insertLocks(const std::vector<LockRow>& rows) const
{
    // One transaction makes the rows appear together or not at all and spares SQLite a commit per
    // row. SQLite does not nest BEGIN, so this must not run inside an open transaction. It stands
    // outside the try so that a failed BEGIN does not trigger the ROLLBACK.
    exec("BEGIN");
    try {
        // Prepared once and run for each row. Columns that are the same for every lock are
        // literals in the text, and p is destroyed before COMMIT or ROLLBACK runs.
        Prepared p(
            db_,
            "INSERT INTO db1.syslockinfo (rsc_text, rsc_bin, rsc_valblk, rsc_dbid, rsc_indid, rsc_objid, "
            "rsc_type, rsc_flag, req_mode, req_status, req_refcnt, req_cryrefcnt, req_lifetime, req_spid, "
            "req_ecid, req_ownertype, req_transactionID, req_transactionUOW) VALUES (?1, zeroblob(16), "
            "zeroblob(16), ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8, 0, 0, ?9, ?10, ?11, ?12, NULL)");
        for (const LockRow& r : rows) {
            // The length must match rsc_text in the table list, because insert is not involved
            // here.
            p.text(1, fixedText(r.resource, 32));
            p.integer(2, r.dbid);
            p.integer(3, r.indid);
            p.integer(4, r.objid);
            p.integer(5, r.type);
            p.integer(6, r.mode);
            p.integer(7, r.status);
            p.integer(8, r.refcnt);
            p.integer(9, r.spid);
            p.integer(10, r.ecid);
            p.integer(11, r.ownerType);
            // A lock without a transaction id is stored as NULL, which keeps it apart from a real
            // id of 0.
            if (r.transactionId)
                p.integer(12, *r.transactionId);
            else
                p.null(12);
            p.run();
        }
    } catch (...) {
        // Drops the rows already inserted, then passes the original exception on to the caller.
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

// The index on req_spid finds the rows without scanning the lock table. A session that holds no
// locks is not an error.
void Catalog::deleteLocksOf(int spid) const
{
    Prepared p(db_, "DELETE FROM db1.syslockinfo WHERE req_spid = ?1");
    p.integer(1, spid);
    p.run();
}

} // namespace standin
