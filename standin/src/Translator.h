#pragma once
// Binds parsed T-SQL to the catalog and writes the SQLite statement that computes it, together with the
// SQL Server type of every result column.
//
// Names: [db.][schema.]table with schema dbo, sys or empty ("master..sysprocesses"); a one- or two-part
// name is looked up in the session's database, where sysprocesses, syslockinfo and sysdatabases are
// always found (they are server-wide), spt_values only in master. Columns may be qualified by the alias,
// or by the table's one-, two- or three-part name when it has no alias; names ignore case.
//
// Result types, as SQL Server types them:
//   column reference            the catalog type, width and nullability (nullable on a join's outer side)
//   integer literal             int (bigint beyond int's range); NULL int
//   'x', N'x'                   varchar(len), nvarchar(len)
//   convert/cast(type, x)       that type; char/varchar/nchar/nvarchar/binary without a length have 30
//   substring(x, s, n)          (n)varchar(n) when n is a literal, else the width of x; varbinary for binary
//   rtrim, ltrim, upper, lower  (n)varchar of the width of x (numbers as text of their widest form)
//   len, count, charindex       int; sum and avg keep the integer type (int for tinyint and smallint)
//   min, max, isnull, coalesce  the type of the (first) argument
//   arithmetic                  the operand type higher in SQL Server's precedence (req_mode + 1 is int)
//   string +                    (n)varchar of the summed widths
//   @@spid smallint, @@version nvarchar(300), @@servername nvarchar(128), @@trancount int, ...
// Every computed expression is nullable, as SQL Server reports computed columns; literals and system
// variables are not.

#include "Ast.h"
#include "Catalog.h"

#include <string>
#include <vector>

namespace standin {

struct TranslationContext
{
    const Catalog* catalog = nullptr;
    const DatabaseInfo* database = nullptr; // the session's current database
    int spid = 0;
    std::string loginName;
    std::string hostName;
    std::string programName;
    int tranCount = 0;
    int64_t rowCount = 0;
    int lastError = 0;
    int64_t textSize = -1;
    bool viewServerState = true; // the login may read the server's state (DMVs, event files)
};

struct SelectPlan
{
    std::string sql;
    std::vector<Column> columns;
};

/// The text @@version returns.
const std::string& versionText();

class Translator
{
public:
    explicit Translator(TranslationContext context);

    /// Each throws SqlError with SQL Server's message (208, 207, 209, 4104, 137, 195, 174, 8116, ...).
    SelectPlan select(const SelectStmt& stmt, int line);
    std::string insert(const InsertStmt& stmt, int line);
    std::string update(const UpdateStmt& stmt, int line);
    std::string remove(const DeleteStmt& stmt, int line);
    /// A single expression without FROM (PRINT).
    SelectPlan constant(const Expr& expr, int line);

private:
    SelectPlan selectPlan(const SelectStmt& stmt, int line, bool nameItems);

    TranslationContext ctx_;
};

} // namespace standin
