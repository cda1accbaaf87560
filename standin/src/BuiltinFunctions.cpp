// The built-in functions of T-SQL that the stand-in knows, as the binder types and translates them.

#include "Binder.h"
#include "Parser.h"
#include "SqlError.h"
#include "SqlFunctions.h"

#include <algorithm>
#include <climits>

namespace standin {

using T = SqlType;

// Runs before a handler touches e.args, so that indexing up to lo is valid afterwards. A star is
// refused here for every name but count.
void Binder::argCount(const Expr& e, size_t lo, size_t hi) const
{
    if (e.star && !(e.name == "count"))
        throw sqlError(102, 15, "Incorrect syntax near '*'.", lineOf(e.token));
    if (e.args.size() < lo || e.args.size() > hi) {
        std::string upper = e.name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        throw sqlError(174, 15,
                       "The " + e.token.value + " function requires " + std::to_string(lo) + " argument(s).",
                       lineOf(e.token));
    }
}

// Text and NULL literals pass unchanged; binary values and uniqueidentifier are refused. What
// remains becomes a varchar whose width textWidth derives from the source type. argNo counts from
// 1 and serves the message only.
Bound Binder::asText(const Expr& e, const Bound& b, const char* fn, int argNo) const
{
    if (isText(b.ty.type) || b.ty.nullLiteral)
        return b;
    if (isBinary(b.ty.type) || b.ty.type == T::UniqueIdentifier)
        throw sqlError(8116, 16,
                       std::string("Argument data type ") + sqlTypeName(b.ty.type) +
                           " is invalid for argument " + std::to_string(argNo) + " of " + fn + " function.",
                       lineOf(e.token));
    return convertTo(b, Ty{T::VarChar, textWidth(b.ty), true}, false);
}

// The index i counts from 0, while the message counts from 1. Text becomes a bigint; a numeric
// argument keeps its own type and is not cut to an integer, which absolute relies on to return the
// type it was given.
Bound Binder::integerArg(const Expr& e, size_t i, const char* fn)
{
    Bound b = expr(*e.args[i]);
    if (isText(b.ty.type))
        return convertTo(b, Ty{T::BigInt, 0, true}, false);
    if (!isNumeric(b.ty.type) && !b.ty.nullLiteral)
        throw sqlError(8116, 16,
                       std::string("Argument data type ") + sqlTypeName(b.ty.type) +
                           " is invalid for argument " + std::to_string(i + 1) + " of " + fn + " function.",
                       lineOf(e.token));
    return b;
}

// Gives the result type of functions that cut or build strings: nchar turns into nvarchar, char
// into varchar, and binary into varbinary. Types outside these groups become varchar. The length
// is at least 1, and the result is nullable.
Ty Binder::varyingOf(const Ty& t, int length)
{
    Ty r;
    r.type = isUnicode(t.type)  ? T::NVarChar
             : t.nullLiteral    ? T::VarChar
             : isBinary(t.type) ? T::VarBinary
                                : T::VarChar;
    r.length = std::max(1, textWidthOf(r.type, length));
    r.nullable = true;
    return r;
}

// Built on the first call and shared by all binders. The keys are views of string literals, which
// live as long as the program; a key made from a temporary string would dangle. Names are in lower
// case, and the lookup is exact.
const std::unordered_map<std::string_view, Binder::FunctionHandler>& Binder::functions()
{
    static const std::unordered_map<std::string_view, FunctionHandler> table = {
        {"count", &Binder::countOf},
        {"count_big", &Binder::countOf},
        {"min", &Binder::aggregate},
        {"max", &Binder::aggregate},
        {"sum", &Binder::aggregate},
        {"avg", &Binder::aggregate},
        {"substring", &Binder::substringOf},
        {"left", &Binder::leftOrRight},
        {"right", &Binder::leftOrRight},
        {"rtrim", &Binder::trimOrCase},
        {"ltrim", &Binder::trimOrCase},
        {"trim", &Binder::trimOrCase},
        {"upper", &Binder::trimOrCase},
        {"lower", &Binder::trimOrCase},
        {"len", &Binder::lengthOf},
        {"datalength", &Binder::dataLength},
        {"replace", &Binder::replaceOf},
        {"charindex", &Binder::charIndex},
        {"space", &Binder::repeated},
        {"replicate", &Binder::repeated},
        {"isnull", &Binder::isNull},
        {"coalesce", &Binder::coalesceOf},
        {"nullif", &Binder::nullIf},
        {"abs", &Binder::absolute},
        {"getdate", &Binder::now},
        {"current_timestamp", &Binder::now},
        {"getutcdate", &Binder::now},
        {"sysdatetime", &Binder::now},
        {"db_name", &Binder::dbName},
        {"db_id", &Binder::dbId},
        {"object_id", &Binder::objectId},
        {"object_name", &Binder::objectName},
        {"suser_sname", &Binder::userName},
        {"suser_name", &Binder::userName},
        {"system_user", &Binder::userName},
        {"original_login", &Binder::userName},
        {"session_user", &Binder::userName},
        {"current_user", &Binder::userName},
        {"user", &Binder::userName},
        {"user_name", &Binder::userName},
        {"host_name", &Binder::hostName},
        {"app_name", &Binder::appName},
        {"serverproperty", &Binder::serverProperty},
    };
    return table;
}

// Looks the handler up by e.name but quotes the token in the error, so the user sees the name as
// written.
Bound Binder::function(const Expr& e)
{
    const auto& table = functions();
    auto handler = table.find(e.name);
    if (handler == table.end())
        throw sqlError(195, 15, "'" + e.token.value + "' is not a recognized built-in function name.",
                       lineOf(e.token));
    return (this->*handler->second)(e);
}

// Inserts a value known at binding as a quoted nvarchar constant, marked nullable although a value
// is given.
Bound Binder::constantText(const std::string& value, int length)
{
    return Bound{quoteText(value), Ty{T::NVarChar, length, true, false}};
}

Bound Binder::countOf(const Expr& e)
{
    // The star form skips the check, because argCount would refuse the star of count_big.
    if (!e.star)
        argCount(e, 1, 1);
    std::string arg = e.star ? "*" : (e.distinct ? "DISTINCT " : "") + raw(*e.args[0]).sql;
    return Bound{"count(" + arg + ")", Ty{e.name == "count_big" ? T::BigInt : T::Int, 0, true, false}};
}

// Works on stored, unpadded values and hands the unpadded flag on with the result. A caller that
// needs the blanks then pads the one aggregated value instead of every row.
Bound Binder::aggregate(const Expr& e)
{
    const std::string& f = e.name;
    argCount(e, 1, 1);
    Bound a = raw(*e.args[0]);
    if ((f == "sum" || f == "avg") && !isNumeric(a.ty.type) && !a.ty.nullLiteral)
        throw sqlError(8117, 16,
                       std::string("Operand data type ") + sqlTypeName(a.ty.type) + " is invalid for " + f +
                           " operator.",
                       lineOf(e.token));
    Ty t = a.ty;
    t.nullable = true;
    // Sums and averages of the small integer types are typed int, since the total soon leaves
    // their range.
    if ((f == "sum" || f == "avg") && (t.type == T::TinyInt || t.type == T::SmallInt || t.type == T::Bit))
        t.type = T::Int;
    std::string sql = f + "(" + (e.distinct ? "DISTINCT " : "") + a.sql + ")";
    // SQLite's avg returns a real number, while an integer average drops the fraction: for 1 and
    // 2, 1.5 becomes 1.
    if (f == "avg" && isInteger(t.type))
        sql = "CAST(" + sql + " AS INTEGER)";
    if (f == "sum" && t.type == T::Float)
        sql = "total(" + a.sql + ")";
    // The collation decides which text counts as smallest or largest. DISTINCT can be left out, as
    // duplicates change neither.
    if (isText(t.type) && (f == "min" || f == "max"))
        sql = f + "(" + a.sql + " COLLATE SQLCI)";
    return Bound{sql, t, a.unpadded};
}

// Tries a short form for the start of a fixed-width column, then the general one. The argument is
// bound raw because the short form needs to see the unpadded flag.
Bound Binder::substringOf(const Expr& e)
{
    argCount(e, 3, 3);
    Bound x = raw(*e.args[0]);
    const Expr& startExpr = *e.args[1];
    const Expr& countExpr = *e.args[2];
    // The leading characters of a fixed-width column: padding and cutting in one step.
    if (x.unpadded && startExpr.kind == ExprKind::Literal && startExpr.token.text == "1" &&
        countExpr.kind == ExprKind::Literal && countExpr.token.kind == TokenKind::Integer &&
        countExpr.token.text.size() < 6 && std::stoi(countExpr.token.text) >= 1 &&
        std::stoi(countExpr.token.text) <= x.ty.length) {
        // For a char(10) column and a count of 4 this yields zv_pad(column, 4). The tests above
        // keep the number below six digits, so stoi cannot overflow, and within the declared
        // width.
        int n = std::stoi(countExpr.token.text);
        return Bound{"zv_pad(" + x.sql + ", " + std::to_string(n) + ")", varyingOf(x.ty, n)};
    }
    // The general form has to count the trailing blanks of a fixed-width value, so it pads now.
    x = padded(x);
    if (isNumeric(x.ty.type) || x.ty.type == T::DateTime || x.ty.type == T::UniqueIdentifier)
        throw sqlError(8116, 16,
                       std::string("Argument data type ") + sqlTypeName(x.ty.type) +
                           " is invalid for argument 1 of substring function.",
                       lineOf(e.token));
    Bound s = integerArg(e, 1, "substring");
    Bound n = integerArg(e, 2, "substring");
    // The declared width is that of the source, narrowed by a literal count: varchar(50) cut to 8
    // is varchar(8). A count of 0 still gives width 1. Fewer than ten digits fit an int, so stoi
    // stays in range.
    int width = x.ty.nullLiteral ? 1 : x.ty.length;
    const Expr& lenExpr = *e.args[2];
    if (lenExpr.kind == ExprKind::Literal && lenExpr.token.kind == TokenKind::Integer &&
        lenExpr.token.text.size() < 10)
        width = std::min(width, std::max(1, std::stoi(lenExpr.token.text)));
    // From a literal position on, SQLite's own substr counts characters as SQL Server does.
    const bool plain = isText(x.ty.type) && startExpr.kind == ExprKind::Literal &&
                       startExpr.token.kind == TokenKind::Integer && startExpr.token.text.size() < 6 &&
                       std::stoi(startExpr.token.text) >= 1 && lenExpr.kind == ExprKind::Literal &&
                       lenExpr.token.kind == TokenKind::Integer && lenExpr.token.text.size() < 6;
    // SQLite's substr reads a negative start from the end and a negative count backwards. Neither
    // can occur in the plain form: the start is tested to be at least 1, and a count with a minus
    // sign is a unary node, not a literal. All else, binary values included, goes to zv_substring.
    return Bound{std::string(plain ? "substr(" : "zv_substring(") + x.sql + ", " + s.sql + ", " + n.sql + ")",
                 varyingOf(x.ty, width)};
}

Bound Binder::leftOrRight(const Expr& e)
{
    const std::string& f = e.name;
    argCount(e, 2, 2);
    // Bound with expr because RIGHT has to see the blanks at the end of a fixed-width value.
    // Numbers are turned into text first, so the cut counts their characters.
    Bound x = asText(e, expr(*e.args[0]), f.c_str(), 1);
    Bound n = integerArg(e, 1, f.c_str());
    int width = x.ty.nullLiteral ? 1 : x.ty.length;
    const Expr& lenExpr = *e.args[1];
    if (lenExpr.kind == ExprKind::Literal && lenExpr.token.kind == TokenKind::Integer &&
        lenExpr.token.text.size() < 10)
        width = std::min(width, std::max(1, std::stoi(lenExpr.token.text)));
    // LEFT is a substring from position 1; RIGHT has a function of its own, as its start depends
    // on the length of each value.
    std::string sql = f == "left" ? "zv_substring(" + x.sql + ", 1, " + n.sql + ")"
                                  : "zv_right(" + x.sql + ", " + n.sql + ")";
    return Bound{sql, varyingOf(x.ty, width)};
}

// The function names agree with SQLite's, so for upper and lower the name goes into the SQL as it
// is. The trims name the blank as the only character to remove. The width stays that of the
// argument, since its greatest possible length does not change.
Bound Binder::trimOrCase(const Expr& e)
{
    const std::string& f = e.name;
    argCount(e, 1, 1);
    // Trailing blanks that RTRIM removes need not be added first.
    Bound x = asText(e, f == "rtrim" ? raw(*e.args[0]) : expr(*e.args[0]), f.c_str(), 1);
    std::string sql = f == "rtrim"   ? "rtrim(" + x.sql + ", ' ')"
                      : f == "ltrim" ? "ltrim(" + x.sql + ", ' ')"
                      : f == "trim"  ? "trim(" + x.sql + ", ' ')"
                                     : f + "(" + x.sql + ")";
    return Bound{sql, varyingOf(x.ty, x.ty.nullLiteral ? 1 : x.ty.length)};
}

// LEN leaves trailing blanks out, so they are cut before counting: 'ab  ' gives 2. NULL passes
// through both functions and stays NULL.
Bound Binder::lengthOf(const Expr& e)
{
    argCount(e, 1, 1);
    Bound x = asText(e, expr(*e.args[0]), "len", 1);
    return Bound{"length(rtrim(" + x.sql + ", ' '))", Ty{T::Int, 0, true, false}};
}

// Counts bytes, with padding included, so a char(10) holding 'ab' counts its blanks too.
Bound Binder::dataLength(const Expr& e)
{
    argCount(e, 1, 1);
    Bound x = expr(*e.args[0]);
    std::string sql;
    // Unicode types are text as well, so they must be tested first. They take two bytes per
    // character: N'abc' gives 6. Other text is cast to a blob because SQLite's length counts
    // characters in text but bytes in a blob.
    if (isUnicode(x.ty.type))
        sql = "(length(" + x.sql + ") * 2)";
    else if (isText(x.ty.type))
        sql = "length(CAST(" + x.sql + " AS BLOB))";
    else if (isBinary(x.ty.type))
        sql = "length(" + x.sql + ")";
    else
        sql = "CASE WHEN " + x.sql + " IS NULL THEN NULL ELSE " +
              std::to_string(x.ty.type == T::TinyInt || x.ty.type == T::Bit ? 1
                             : x.ty.type == T::SmallInt                     ? 2
                             : x.ty.type == T::Int                          ? 4
                             : x.ty.type == T::UniqueIdentifier             ? 16
                                                                            : 8) +
              " END";
    return Bound{sql, Ty{T::Int, 0, true, false}};
}

// Replacements can make the text longer than the source, so the type gets the full width of its
// kind, 4000 characters for Unicode and 8000 otherwise, instead of the source's length.
Bound Binder::replaceOf(const Expr& e)
{
    argCount(e, 3, 3);
    Bound x = asText(e, expr(*e.args[0]), "replace", 1);
    Bound a = asText(e, expr(*e.args[1]), "replace", 2);
    Bound b = asText(e, expr(*e.args[2]), "replace", 3);
    return Bound{"replace(" + x.sql + ", " + a.sql + ", " + b.sql + ")",
                 varyingOf(x.ty, isUnicode(x.ty.type) ? 4000 : 8000)};
}

Bound Binder::charIndex(const Expr& e)
{
    argCount(e, 2, 3);
    Bound a = asText(e, expr(*e.args[0]), "charindex", 1);
    Bound x = asText(e, expr(*e.args[1]), "charindex", 2);
    // The operands change places: CHARINDEX takes the sought text first, instr the searched one.
    // Both are put in upper case so that the search ignores case.
    std::string sql = "instr(upper(" + x.sql + "), upper(" + a.sql + "))";
    if (e.args.size() == 3) {
        Bound s = integerArg(e, 2, "charindex");
        // Searches the rest of the text from the start position and adds the skipped part again.
        // For 'b' in 'abcb' from 3, the rest is 'cb', the hit is at 2, and 2 + 3 - 1 = 4. A miss
        // has to stay 0, hence the CASE. A start below 1 counts as 1.
        sql = "CASE WHEN instr(upper(substr(" + x.sql + ", max(" + s.sql + ", 1))), upper(" + a.sql +
              ")) = 0 THEN 0 ELSE instr(upper(substr(" + x.sql + ", max(" + s.sql + ", 1))), upper(" + a.sql +
              ")) + max(" + s.sql + ", 1) - 1 END";
    }
    return Bound{sql, Ty{T::Int, 0, true, false}};
}

// SPACE is treated as REPLICATE of a single blank, so its count is argument 0 and not 1.
Bound Binder::repeated(const Expr& e)
{
    const std::string& f = e.name;
    argCount(e, f == "space" ? 1 : 2, f == "space" ? 1 : 2);
    Bound x = f == "space" ? Bound{"' '", Ty{T::VarChar, 1, false, false}}
                           : asText(e, expr(*e.args[0]), "replicate", 1);
    Bound n = integerArg(e, f == "space" ? 0 : 1, f.c_str());
    // A (max) text repeats as often as asked (up to 100 MB here); any other gives at most 8,000 bytes.
    const bool max = isMax(x.ty.type, x.ty.length);
    const std::string most = max ? "100000000" : "8000";
    // SQLite has no repeat function, so the copies come from a blob of zero bytes: for 'ab' and 3,
    // hex gives '000000', and replacing each '00' gives 'ababab'. A negative count yields NULL, a
    // count of 0 an empty text. The limit inside min keeps a huge count from building a huge blob.
    std::string sql = "CASE WHEN " + n.sql + " < 0 THEN NULL ELSE substr(replace(hex(zeroblob(min(" + n.sql +
                      ", " + most + "))), '00', " + x.sql + "), 1, min(" + n.sql + ", " + most + ") * length(" +
                      x.sql + ")) END";
    return Bound{sql, varyingOf(x.ty, max ? kMaxLength : isUnicode(x.ty.type) ? 4000 : 8000)};
}

Bound Binder::isNull(const Expr& e)
{
    argCount(e, 2, 2);
    Bound a = expr(*e.args[0]);
    Bound b = expr(*e.args[1]);
    // The first argument sets the type, unless it is a NULL literal; then the second does. Whether
    // the result can be NULL depends on the second alone, as it replaces each NULL of the first.
    Ty t = a.ty.nullLiteral ? b.ty : a.ty;
    t.nullable = b.ty.nullable;
    t.nullLiteral = false;
    // Keeps the result to one type: isnull(name, 5) on a varchar(20) column converts the 5 to
    // varchar(20).
    if (!a.ty.nullLiteral && isText(a.ty.type) && !isText(b.ty.type))
        b = convertTo(b, Ty{a.ty.type, a.ty.length, true}, false);
    return Bound{"ifnull(" + a.sql + ", " + b.sql + ")", t};
}

// Binds the arguments from left to right and keeps the type with the highest precedence so far. It
// checks its own argument count because the error number differs from that of argCount.
Bound Binder::coalesceOf(const Expr& e)
{
    if (e.args.size() < 2)
        throw sqlError(189, 15, "The coalesce function requires 2 to 254 arguments.", lineOf(e.token));
    std::string sql = "coalesce(";
    Ty t;
    bool first = true;
    for (const ExprPtr& a : e.args) {
        Bound b = expr(*a);
        sql += (first ? "" : ", ") + b.sql;
        // A leading NULL literal sets only a placeholder, which the next real argument replaces
        // whatever its precedence: coalesce(NULL, 'abc') is varchar(3). If all are NULL literals,
        // the result stays marked as one.
        if (!b.ty.nullLiteral && (t.nullLiteral || first || precedence(b.ty.type) > precedence(t.type)))
            t = Ty{b.ty.type, std::max(t.length, b.ty.length), true, false};
        else if (first)
            t = b.ty;
        first = false;
    }
    t.nullable = true;
    return Bound{sql + ")", t};
}

Bound Binder::nullIf(const Expr& e)
{
    argCount(e, 2, 2);
    Bound a = expr(*e.args[0]);
    Bound b = expr(*e.args[1]);
    // The comparison may need the first argument converted, but the result is that argument as it
    // was, so the copy is compared and a is returned. If a is NULL, the comparison is not true and
    // ELSE returns the NULL.
    Bound a2 = a;
    bool collate = coerce(a2, b, e.token);
    Ty t = a.ty;
    t.nullable = true;
    return Bound{"CASE WHEN " + a2.sql + " = " + b.sql + (collate ? " COLLATE SQLCI" : "") +
                     " THEN NULL ELSE " + a.sql + " END",
                 t};
}

// Text is converted to bigint by integerArg; a number keeps its type in the result.
Bound Binder::absolute(const Expr& e)
{
    argCount(e, 1, 1);
    Bound a = integerArg(e, 0, "abs");
    Ty t = a.ty;
    t.nullable = true;
    return Bound{"abs(" + a.sql + ")", t};
}

// The call is part of the SQL, so SQLite asks for the time when the statement runs, unlike the @@
// values, which are fixed at binding.
Bound Binder::now(const Expr& e)
{
    argCount(e, 0, 0);
    return Bound{"zv_now()", Ty{T::DateTime, 0, true, false}};
}

// Without an argument the answer is known at binding and becomes a constant. With one, a scalar
// subquery looks the id up and gives NULL if no row matches. The list is read from the schema db1
// whatever the current database is.
Bound Binder::dbName(const Expr& e)
{
    argCount(e, 0, 1);
    if (e.args.empty())
        return constantText(ctx_.database->name, 128);
    Bound id = integerArg(e, 0, "db_name");
    return Bound{"(SELECT name FROM \"db1\".\"sysdatabases\" WHERE dbid = " + id.sql + ")",
                 Ty{T::NVarChar, 128, true, false}};
}

// The reverse of dbName: the name is compared under SQLCI, and an unknown name gives NULL.
Bound Binder::dbId(const Expr& e)
{
    argCount(e, 0, 1);
    if (e.args.empty())
        return Bound{std::to_string(ctx_.database->dbid), Ty{T::SmallInt, 0, true, false}};
    Bound n = asText(e, expr(*e.args[0]), "db_id", 1);
    return Bound{"(SELECT dbid FROM \"db1\".\"sysdatabases\" WHERE name = " + n.sql + " COLLATE SQLCI)",
                 Ty{T::SmallInt, 0, true, false}};
}

// Searches sysobjects in the schema of the current database, so the same name can give another id
// after a change of database. No match gives NULL.
Bound Binder::objectId(const Expr& e)
{
    argCount(e, 1, 2);
    Bound n = asText(e, expr(*e.args[0]), "object_id", 1);
    return Bound{"(SELECT id FROM " + quoteName(ctx_.database->schema) +
                     ".\"sysobjects\" WHERE name = " + n.sql + " COLLATE SQLCI)",
                 Ty{T::Int, 0, true, false}};
}

Bound Binder::objectName(const Expr& e)
{
    argCount(e, 1, 2);
    Bound id = integerArg(e, 0, "object_name");
    std::string schema = ctx_.database->schema;
    if (e.args.size() == 2) {
        const Expr& dbArg = *e.args[1];
        // The database decides which schema name is written into the SQL, so it has to be known at
        // binding. A literal is the only form that allows this; a column or variable is refused.
        if (dbArg.kind != ExprKind::Literal || dbArg.token.kind != TokenKind::Integer)
            throw sqlError(102, 15, "Incorrect syntax near '" + dbArg.token.text + "'.", lineOf(dbArg.token));
        const DatabaseInfo* db = ctx_.catalog->findDatabase(std::atoi(dbArg.token.text.c_str()));
        // An unknown database id is no error: the result is NULL with the type the lookup would
        // have had.
        if (!db)
            return Bound{"NULL", Ty{T::NVarChar, 128, true, false}};
        schema = db->schema;
    }
    return Bound{"(SELECT name FROM " + quoteName(schema) + ".\"sysobjects\" WHERE id = " + id.sql + ")",
                 Ty{T::NVarChar, 128, true, false}};
}

// The four names tested first can be written without parentheses, so their arguments are not
// counted. The names that ask for the database user give dbo, the others the login name from the
// context.
Bound Binder::userName(const Expr& e)
{
    const std::string& f = e.name;
    if (f != "system_user" && f != "session_user" && f != "current_user" && f != "user")
        argCount(e, 0, f == "user_name" || f == "suser_sname" || f == "suser_name" ? 1 : 0);
    bool dbUser = f == "session_user" || f == "current_user" || f == "user" || f == "user_name";
    return constantText(dbUser ? std::string("dbo") : ctx_.loginName, 128);
}

Bound Binder::hostName(const Expr& e)
{
    argCount(e, 0, 0);
    return constantText(ctx_.hostName, 128);
}

Bound Binder::appName(const Expr& e)
{
    argCount(e, 0, 0);
    return constantText(ctx_.programName, 128);
}

// Gives a NULL typed nvarchar(128) for every property; the argument is counted but not bound.
Bound Binder::serverProperty(const Expr& e)
{
    argCount(e, 1, 1);
    return Bound{"NULL", Ty{T::NVarChar, 128, true, false}};
}

} // namespace standin
