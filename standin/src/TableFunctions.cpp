// The dynamic management views and table-valued functions of the catalog, as the binder sees them:
// named only as sys.NAME, read only by a login with VIEW SERVER STATE, and a function's rows chosen by
// its arguments, which must be constants here (SQL Server takes variables too).
//
// Error numbers and texts are SQL Server's (Microsoft's "Database engine events and errors" pages):
//   215 16 Parameters supplied for object '%.*ls' which is not a function. ...
//   216 16 Parameters were not supplied for the function '%.*ls'.
//   297 16 The user does not have permission to perform this action.
//   300 14 %ls permission was denied on object '%.*ls', database '%.*ls'.
//   313 16 An insufficient number of arguments were supplied for the procedure or function %.*ls.
//   8144 16 Procedure or function %.*ls has too many arguments specified.
//   25718 16 The log file name "%s" is invalid. Verify that the file exists and that the SQL Server
//            service account has access to it.
//   25719 16 Initial file name and initial offset must be specified as a pair. ...
//   40538 16 (state 3, Azure SQL Database) A valid URL beginning with 'https://' is required as value
//            for any filepath specified.

#include "Binder.h"

#include "Prepared.h"
#include "SqlError.h"

#include <algorithm>

namespace standin {

namespace {

// A file name against a path with the wildcards * and ?, as the event file reader takes them.
bool wildcardMatch(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool startsWithUrl(std::string_view path)
{
    constexpr std::string_view https = "https://";
    return path.size() >= https.size() && sameName(path.substr(0, https.size()), https);
}

} // namespace

void Binder::checkServerObject(const TableRef& ref, const TableDef& table) const
{
    const int line = lineOf(ref.token);
    if (table.kind == TableKind::Table) {
        if (ref.function)
            throw sqlError(215, 16,
                           "Parameters supplied for object '" + ref.written() +
                               "' which is not a function. If the parameters are intended as a table "
                               "hint, a WITH keyword is required.",
                           line);
        return;
    }
    // sys.dm_xe_sessions, master.sys.dm_xe_sessions; never dbo. or without a schema.
    if (ref.parts.size() < 2 || !sameName(ref.parts[ref.parts.size() - 2], "sys"))
        throw sqlError(208, 16, "Invalid object name '" + ref.written() + "'.", line);
    if (!ctx_.viewServerState) {
        SqlError denied = sqlError(300, 14,
                                   "VIEW SERVER STATE permission was denied on object 'server', database "
                                   "'master'.",
                                   line);
        denied.more.push_back(sqlError(297, 16, "The user does not have permission to perform this action.", line)
                                  .message);
        throw denied;
    }
    if (table.kind == TableKind::ServerStateFunction && !ref.function)
        throw sqlError(216, 16, "Parameters were not supplied for the function '" + ref.written() + "'.",
                       line);
    if (table.kind == TableKind::ServerStateView && ref.function)
        throw sqlError(215, 16,
                       "Parameters supplied for object '" + ref.written() +
                           "' which is not a function. If the parameters are intended as a table hint, a "
                           "WITH keyword is required.",
                       line);
}

std::string Binder::functionRows(const TableRef& ref, const TableDef& table)
{
    if (table.kind != TableKind::ServerStateFunction)
        return {};
    // The only function of the catalog so far.
    return eventFileRows(ref);
}

// A constant argument's value as text; nullopt for NULL.
std::optional<std::string> Binder::constantText(const Expr& e, const std::string& function)
{
    const bool allowed = allowColumns_;
    allowColumns_ = false;
    Bound b;
    try {
        b = expr(e);
    } catch (...) {
        allowColumns_ = allowed;
        throw;
    }
    allowColumns_ = allowed;
    Prepared value(ctx_.catalog->db(), "SELECT " + b.sql);
    if (!value.next())
        throw sqlError(50000, 16, "The stand-in could not evaluate an argument of " + function + ".",
                       lineOf(e.token));
    const unsigned char* text = sqlite3_column_text(value.get(), 0);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(value.get(), 0)));
}

// sys.fn_xe_file_target_read_file(path, mdpath, initial_file_name, initial_offset): the events of the
// files that path names (a relative path is read from the LOG folder), after initial_offset of
// initial_file_name when both are given.
std::string Binder::eventFileRows(const TableRef& ref)
{
    const int line = lineOf(ref.token);
    const std::string name = ref.parts.back();
    if (ref.args.size() < 4)
        throw sqlError(313, 16,
                       "An insufficient number of arguments were supplied for the procedure or function " +
                           name + ".",
                       line);
    if (ref.args.size() > 4)
        throw sqlError(8144, 16, "Procedure or function " + name + " has too many arguments specified.", line);
    const std::optional<std::string> path = constantText(*ref.args[0], name);
    constantText(*ref.args[1], name); // the metadata file: unused since SQL Server 2012
    const std::optional<std::string> initialFile = constantText(*ref.args[2], name);
    const std::optional<std::string> initialOffset = constantText(*ref.args[3], name);
    if (initialFile.has_value() != initialOffset.has_value())
        throw sqlError(25719, 16,
                       "Initial file name and initial offset must be specified as a pair. Please correct the "
                       "parameters and retry your query.",
                       line);
    const std::string given = path.value_or("");
    if (ctx_.catalog->eventFileStore() == EventFileStore::Url && !startsWithUrl(given)) {
        SqlError e = sqlError(40538, 16, "A valid URL beginning with 'https://' is required as value for any "
                                         "filepath specified.",
                              line);
        e.message.state = 3;
        throw e;
    }
    const std::string pattern =
        given.empty() || given.front() == '/' || startsWithUrl(given) ? given : kLogFolder + given;
    std::vector<std::string> files;
    {
        Prepared names(ctx_.catalog->db(),
                       "SELECT DISTINCT file_name FROM db1.fn_xe_file_target_read_file ORDER BY file_name");
        while (names.next()) {
            const auto* f = reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0));
            if (f && path && wildcardMatch(pattern, f))
                files.emplace_back(f);
        }
    }
    if (files.empty())
        throw sqlError(25718, 16,
                       "The log file name \"" + given +
                           "\" is invalid. Verify that the file exists and that the SQL Server service account "
                           "has access to it.",
                       line);
    std::string sql = "SELECT * FROM db1.fn_xe_file_target_read_file WHERE file_name IN (";
    for (size_t i = 0; i < files.size(); ++i)
        sql += (i ? ", " : "") + quoteText(files[i]);
    sql += ")";
    if (initialFile) {
        long long offset = 0;
        try {
            offset = std::stoll(*initialOffset);
        } catch (const std::exception&) {
            throw sqlError(8114, 16, "Error converting data type nvarchar to bigint.", line);
        }
        sql += " AND (file_name > " + quoteText(*initialFile) + " OR (file_name = " + quoteText(*initialFile) +
               " AND file_offset > " + std::to_string(offset) + "))";
    }
    return sql + " ORDER BY rowid";
}

} // namespace standin
