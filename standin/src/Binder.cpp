/*
 * Turns T-SQL table references and expressions into SQLite text and works out the SQL Server type
 * of each value on the way. fromClause has to run before expressions that name columns are bound:
 * it fills sources_, the list that column and expandStar search. Expressions go through raw, which
 * picks a method by the kind of node; these methods bind their operands first and build their own
 * SQL around the result. A Bound carries SQL and type together, and the parent reads the types to
 * choose conversions, collation and its own result type. What cannot be bound is thrown as a
 * numbered SQL Server error.
 */
#include "Binder.h"

#include "Parser.h"
#include "SqlError.h"
#include "SqlFunctions.h"

#include <algorithm>

namespace standin {

using T = SqlType;

// Doubles each embedded quote, so a"b becomes "a""b" and the name cannot end early.
std::string quoteName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

namespace {

// The enum's number is written into the SQL as an argument of zv_convert, so the order of SqlType
// is part of the contract with that function.
std::string code(T t)
{
    return std::to_string(static_cast<int>(t));
}

} // namespace

bool schemaOk(const std::string& s)
{
    return s.empty() || sameName(s, "dbo") || sameName(s, "sys");
}

namespace {

// Empty parts keep their dots: the parts db, nothing and t give "db..t", as the user wrote them.
std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "." : "") + parts[i];
    return out;
}

} // namespace

// Looks up a one-, two- or three-part name and describes the table found, without adding it to
// sources_. The last branch reads three parts, so ref.parts must not be empty.
Source Binder::resolveTable(const TableRef& ref)
{
    const DatabaseInfo* db = ctx_.database;
    std::string name;
    const auto& p = ref.parts;
    bool ok = true;
    if (p.size() == 1) {
        name = p[0];
    } else if (p.size() == 2) {
        // An empty schema is refused in a two-part name but accepted in a three-part one, where
        // "db..name" leaves it out.
        ok = schemaOk(p[0]) && !p[0].empty();
        name = p[1];
    } else {
        db = ctx_.catalog->findDatabase(p[0]);
        ok = db && schemaOk(p[1]);
        name = p[2];
    }
    // Stays empty for a wrong schema, an unknown database and a missing table alike, so all three
    // end in the same error 208.
    std::optional<std::pair<const DatabaseInfo*, const TableDef*>> found;
    if (ok && db)
        found = ctx_.catalog->findTable(*db, name);
    if (!found)
        throw sqlError(208, 16, "Invalid object name '" + ref.written() + "'.", lineOf(ref.token));
    // Needs the table definition, so it follows the lookup; it comes before functionRows so that a
    // refused object yields no rows text.
    checkServerObject(ref, *found->second);
    Source s;
    s.requested = db;
    s.holder = found->first;
    s.table = found->second;
    s.aliased = !ref.alias.empty();
    s.alias = s.aliased ? ref.alias : s.table->name;
    // Numbered by the sources already added: the first table is t0, the next t1. Each resolved
    // source must be added before the next is resolved, or two would share an alias.
    s.sqlAlias = "t" + std::to_string(sources_.size());
    s.rows = functionRows(ref, *s.table);
    return s;
}

// Exposed names must be unique, since column and matches tell sources apart by them. The same
// table may appear twice if at least one of the two has an alias of its own.
void Binder::addSource(Source s)
{
    for (const Source& other : sources_)
        if (sameName(other.alias, s.alias))
            throw sqlError(1013, 16,
                           "The objects \"" + other.alias + "\" and \"" + s.alias +
                               "\" in the FROM clause have the same exposed names. Use correlation names to "
                               "distinguish them.",
                           line_);
    sources_.push_back(std::move(s));
}

// Works in two passes: the first resolves and adds every table, the second writes the SQL and
// binds the ON conditions. Entry i of from is paired with sources_[i], so sources_ must be empty
// on entry.
std::string Binder::fromClause(const std::vector<TableRef>& from)
{
    for (const TableRef& r : from) {
        addSource(resolveTable(r));
        if (r.join == JoinKind::Left)
            sources_.back().nullable = true;
        // A right join can leave everything to its left without a match, so all sources but the
        // one just added become nullable. In "a RIGHT JOIN b", a is marked and b is not.
        if (r.join == JoinKind::Right)
            for (size_t k = 0; k + 1 < sources_.size(); ++k)
                sources_[k].nullable = true;
    }
    std::vector<const TableRef*> refs;
    for (const TableRef& r : from)
        refs.push_back(&r);
    // ON conditions may name any table of the FROM clause, so bind them once all are known.
    std::string rebuilt;
    for (size_t i = 0; i < refs.size(); ++i) {
        const TableRef& r = *refs[i];
        const Source& s = sources_[i];
        // A table-valued function stands as a subquery in parentheses, a table as its quoted
        // schema and name. The schema is the holder's, which need not be the database named in the
        // query.
        std::string table = (s.rows.empty() ? quoteName(s.holder->schema) + "." + quoteName(s.table->name)
                                            : "(" + s.rows + ")") +
                            " AS " + s.sqlAlias;
        // For the joins with a keyword the text starts with a blank and no comma, since it
        // continues what the tables before it have written.
        switch (r.join) {
        case JoinKind::Comma:
            rebuilt += (i ? ", " : "") + table;
            break;
        case JoinKind::Cross:
            rebuilt += " CROSS JOIN " + table;
            break;
        case JoinKind::Inner:
            rebuilt += " JOIN " + table + " ON " + condition(*r.on);
            break;
        case JoinKind::Left:
            rebuilt += " LEFT JOIN " + table + " ON " + condition(*r.on);
            break;
        case JoinKind::Right:
            rebuilt += " RIGHT JOIN " + table + " ON " + condition(*r.on);
            break;
        }
    }
    return rebuilt;
}

// Appends to sql and cols in step, so entry i of one describes entry i of the other. An empty
// qualifier takes every source in FROM order.
void Binder::expandStar(const std::vector<std::string>& qualifier, const Token& at,
                        std::vector<std::string>& sql, std::vector<Column>& cols)
{
    if (sources_.empty())
        throw sqlError(263, 16, "Must specify table to select from.", lineOf(at));
    bool any = false;
    for (const Source& s : sources_) {
        if (!qualifier.empty() && !matches(s, qualifier))
            continue;
        // Set before the columns are read, so the error below depends on the qualifier alone and
        // not on how many columns the table has.
        any = true;
        for (const ColumnDef& c : s.table->columns) {
            sql.push_back(s.sqlAlias + "." + quoteName(c.name));
            // A column declared NOT NULL still becomes nullable if an outer join can leave its
            // table without a row.
            cols.push_back(Column{c.name, c.type, c.length, c.nullable || s.nullable});
        }
    }
    if (!any)
        throw sqlError(4104, 16,
                       "The multi-part identifier \"" + joined(qualifier) + "\" could not be bound.",
                       lineOf(at));
}

// Dispatches on the kind of node. Fixed-width columns come back unpadded with their flag set; a
// caller to whom trailing blanks matter uses expr instead.
Bound Binder::raw(const Expr& e)
{
    switch (e.kind) {
    case ExprKind::Literal:
        return literal(e);
    case ExprKind::Column:
        return column(e);
    case ExprKind::Variable:
        return variable(e);
    case ExprKind::Unary:
        return unary(e);
    case ExprKind::Binary:
        return binary(e);
    case ExprKind::Function:
        return function(e);
    case ExprKind::Convert:
        return convert(e);
    case ExprKind::Case:
        return caseExpr(e);
    default:
        break;
    }
    // A search condition where a value is expected.
    throw sqlError(
        4145, 15,
        "An expression of non-boolean type specified in a context where a condition is expected, near '" +
            e.token.text + "'.",
        lineOf(e.token));
}

// Each branch returns text in its own parentheses, so the grouping of the parsed tree holds
// whatever precedence SQLite gives the operators around it.
std::string Binder::condition(const Expr& e)
{
    switch (e.kind) {
    case ExprKind::And:
        return "(" + condition(*e.args[0]) + " AND " + condition(*e.args[1]) + ")";
    case ExprKind::Or:
        return "(" + condition(*e.args[0]) + " OR " + condition(*e.args[1]) + ")";
    case ExprKind::Not:
        return "(NOT " + condition(*e.args[0]) + ")";
    case ExprKind::Compare: {
        Bound a = raw(*e.args[0]);
        Bound b = raw(*e.args[1]);
        // May rewrite the SQL of either operand, so it has to run before the two are joined.
        bool collate = coerce(a, b, e.token);
        // An explicit COLLATE on the right operand governs the whole comparison in SQLite, as the
        // left one carries none here.
        return "(" + a.sql + " " + e.op + " " + b.sql + (collate ? " COLLATE SQLCI" : "") + ")";
    }
    case ExprKind::IsNull: {
        Bound a = raw(*e.args[0]);
        return "(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    }
    case ExprKind::Like: {
        // Pattern matching sees trailing blanks, so both sides are bound with expr and fixed-width
        // values arrive padded.
        Bound a = expr(*e.args[0]);
        Bound b = expr(*e.args[1]);
        std::string sql = "(" + a.sql + (e.negated ? " NOT LIKE " : " LIKE ") + b.sql;
        if (e.args.size() > 2)
            sql += " ESCAPE " + expr(*e.args[2]).sql;
        return sql + ")";
    }
    case ExprKind::In: {
        Bound a = raw(*e.args[0]);
        std::string list;
        bool collate = false;
        for (size_t i = 1; i < e.args.size(); ++i) {
            // coerce may change its left operand, so every list item is matched against a fresh
            // copy with the original type.
            Bound left = a;
            Bound b = raw(*e.args[i]);
            // The call stands left of the || on purpose: the other way round, it would be skipped
            // once collate is true, and later items would miss their conversion.
            collate = coerce(left, b, e.token) || collate;
            list += (i > 1 ? ", " : "") + b.sql;
        }
        // SQLite takes the collation of an IN list from the left operand, so COLLATE goes there
        // and not on the items.
        return "(" + a.sql + (collate ? " COLLATE SQLCI" : "") + (e.negated ? " NOT IN (" : " IN (") + list +
               "))";
    }
    case ExprKind::Between: {
        Bound a = raw(*e.args[0]);
        Bound lo = raw(*e.args[1]);
        Bound hi = raw(*e.args[2]);
        Bound a2 = a;
        bool collate = coerce(a, lo, e.token);
        coerce(a2, hi, e.token);
        // Placed on the tested value, the collation applies to the comparisons with both bounds.
        return "(" + a.sql + (collate ? " COLLATE SQLCI" : "") + (e.negated ? " NOT BETWEEN " : " BETWEEN ") +
               lo.sql + " AND " + hi.sql + ")";
    }
    default:
        throw sqlError(
            4145, 15,
            "An expression of non-boolean type specified in a context where a condition is expected, "
            "near '" +
                e.token.text + "'.",
            lineOf(e.token));
    }
}

// Clearing the flag makes a second call harmless: the value is wrapped in zv_pad at most once.
Bound Binder::padded(Bound b)
{
    if (b.unpadded) {
        b.sql = "zv_pad(" + b.sql + ", " + std::to_string(b.ty.length) + ")";
        b.unpadded = false;
    }
    return b;
}

// Wraps the value in zv_convert, passing target type, target length, source type and the assign
// flag. The result takes its type and nullability from target, not from b.
Bound Binder::convertTo(const Bound& b, const Ty& target, bool assign) const
{
    Bound out;
    out.ty = target;
    out.sql = "zv_convert(" + b.sql + ", " + code(target.type) + ", " + std::to_string(target.length) + ", " +
              code(b.ty.type) + ", " + (assign ? "1" : "0") + ")";
    // An integer that fits the integer type it goes to stays as it is: SQLite sees to that without
    // a call of the function (convert(smallint, req_spid) runs twice per row of the lock list).
    static const std::pair<T, const char*> ranges[] = {
        {T::TinyInt, "0 AND 255"}, {T::SmallInt, "-32768 AND 32767"}, {T::Int, "-2147483648 AND 2147483647"}};
    // With a smallint target, x becomes CASE WHEN (x) BETWEEN -32768 AND 32767 THEN (x) ELSE
    // zv_convert(...) END. NULL fails the test and reaches the function. The text of x now appears
    // three times, so nested conversions grow fast: two levels hold it nine times.
    if (isInteger(b.ty.type) && !assign)
        for (const auto& [type, range] : ranges)
            if (target.type == type)
                out.sql = "(CASE WHEN (" + b.sql + ") BETWEEN " + range + " THEN (" + b.sql + ") ELSE " +
                          out.sql + " END)";
    return out;
}

// Decides whether a column qualifier means this source. A single part is compared with the exposed
// name, which is the alias if there is one.
bool Binder::matches(const Source& s, const std::vector<std::string>& q) const
{
    if (q.size() == 1)
        return sameName(s.alias, q[0]);
    // An alias hides the table's own name, so the longer forms match only a source without one.
    if (q.size() == 2)
        return !s.aliased && schemaOk(q[0]) && sameName(s.table->name, q[1]);
    // Compares with the database the query named, not the one that holds the table, because the
    // user writes the same name in both places.
    if (q.size() == 3)
        return !s.aliased && sameName(s.requested->name, q[0]) && schemaOk(q[1]) &&
               sameName(s.table->name, q[2]);
    return false;
}

bool Binder::coerce(Bound& a, Bound& b, const Token&) const
{
    // A NULL literal has only a placeholder type, so it must neither cause a conversion nor ask
    // for a collation.
    if (a.ty.nullLiteral || b.ty.nullLiteral)
        return false;
    bool ta = isText(a.ty.type);
    bool tb = isText(b.ty.type);
    if (ta && tb)
        return true;
    // The text side converts to the type of the other: for a varchar column compared with an int,
    // the column is wrapped and the number stays as it is. Pairs outside these cases are left
    // unchanged.
    if (ta && !tb && (isNumeric(b.ty.type) || b.ty.type == T::DateTime))
        a = convertTo(a, Ty{b.ty.type, 0, true}, false);
    else if (tb && !ta && (isNumeric(a.ty.type) || a.ty.type == T::DateTime))
        b = convertTo(b, Ty{a.ty.type, 0, true}, false);
    return false;
}

// Writes a constant as SQLite reads it and gives it the type SQL Server would. The result is not
// nullable, except for NULL itself.
Bound Binder::literal(const Expr& e) const
{
    const Token& t = e.token;
    Bound b;
    b.ty.nullable = false;
    switch (t.kind) {
    case TokenKind::Integer: {
        b.sql = t.text;
        // Digit strings of equal length sort like numbers, so the limits are tested without
        // parsing and cannot overflow. 2147483647 is an int, 2147483648 a bigint, and a value of
        // twenty digits a float, written with ".0".
        bool big = t.text.size() > 10 || (t.text.size() == 10 && t.text > "2147483647");
        bool huge = t.text.size() > 19 || (t.text.size() == 19 && t.text > "9223372036854775807");
        b.ty.type = huge ? T::Float : big ? T::BigInt : T::Int;
        if (huge)
            b.sql += ".0";
        return b;
    }
    case TokenKind::Float:
        // Fills in a missing digit at either end: .5 becomes 0.5 and 5. becomes 5.0.
        b.sql = t.text;
        if (b.sql.front() == '.')
            b.sql = "0" + b.sql;
        if (b.sql.back() == '.')
            b.sql += "0";
        b.ty.type = T::Float;
        return b;
    case TokenKind::String:
        b.sql = quoteText(t.value);
        b.ty.type = T::VarChar;
        // The lower limit gives an empty literal the length 1, since a varchar type is at least
        // one character wide.
        b.ty.length = std::clamp(textLength(t.value), 1, 8000);
        return b;
    case TokenKind::NString:
        b.sql = quoteText(t.value);
        b.ty.type = T::NVarChar;
        b.ty.length = std::clamp(textLength(t.value), 1, 4000);
        return b;
    case TokenKind::Binary: {
        std::string hex = t.value;
        // A SQLite blob literal needs whole bytes, so an odd count gets a leading zero: ABC
        // becomes X'0ABC', two bytes long.
        if (hex.size() % 2)
            hex = "0" + hex;
        b.sql = "X'" + hex + "'";
        b.ty.type = T::VarBinary;
        b.ty.length = std::max<int>(1, static_cast<int>(hex.size() / 2));
        return b;
    }
    default:
        // The type int is a placeholder; code that combines types has to test nullLiteral before
        // it relies on it.
        b.sql = "NULL";
        b.ty.type = T::Int;
        b.ty.nullable = true;
        b.ty.nullLiteral = true;
        return b;
    }
}

// Finds the one source that has the column. The last part of the name is the column, those before
// it the qualifier, so e.parts must hold at least one entry.
Bound Binder::column(const Expr& e) const
{
    std::string full = joined(e.parts);
    if (!allowColumns_)
        throw sqlError(128, 15,
                       "The name \"" + full +
                           "\" is not permitted in this context. Valid expressions are constants, constant "
                           "expressions, and (in some contexts) variables. Column names are not permitted.",
                       lineOf(e.token));
    std::vector<std::string> q(e.parts.begin(), e.parts.end() - 1);
    const std::string& name = e.parts.back();
    const Source* hit = nullptr;
    const ColumnDef* def = nullptr;
    bool qualifierMatched = false;
    // Goes on after a hit, because a second source with the same column makes the name ambiguous.
    for (const Source& s : sources_) {
        if (!q.empty() && !matches(s, q))
            continue;
        // Remembers that the qualifier named a table even if the column is missing there. This
        // separates error 4104, an unknown qualifier, from 207, an unknown column.
        qualifierMatched = true;
        const ColumnDef* c = s.table->find(name);
        if (!c)
            continue;
        if (hit)
            throw sqlError(209, 16, "Ambiguous column name '" + name + "'.", lineOf(e.token));
        hit = &s;
        def = c;
    }
    if (!q.empty() && !qualifierMatched)
        throw sqlError(4104, 16, "The multi-part identifier \"" + full + "\" could not be bound.",
                       lineOf(e.token));
    if (!hit)
        throw sqlError(207, 16, "Invalid column name '" + name + "'.", lineOf(e.token));
    Bound b;
    b.sql = hit->sqlAlias + "." + quoteName(def->name);
    b.ty = Ty{def->type, def->length, def->nullable || hit->nullable, false};
    // Only flags the value, leaving it to the caller whether padding is needed; the bare column
    // reference lets SQLite use an index.
    b.unpadded = def->type == T::Char || def->type == T::NChar;
    return b;
}

// Writes the current value into the SQL as a constant. A translated text that contains @@rowcount
// or @@error therefore holds the value from the time of binding and does not follow later changes.
Bound Binder::variable(const Expr& e) const
{
    std::string name = e.token.text;
    std::string lowerName = name;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto integer = [](int64_t v, T type) { return Bound{std::to_string(v), Ty{type, 0, false, false}}; };
    auto text = [](const std::string& v, int length) {
        return Bound{quoteText(v), Ty{T::NVarChar, length, false, false}};
    };
    if (lowerName == "@@spid")
        return integer(ctx_.spid, T::SmallInt);
    if (lowerName == "@@version")
        return text(versionText(), 300);
    if (lowerName == "@@servername")
        return text("ZORVIL-STANDIN", 128);
    if (lowerName == "@@servicename")
        return text("MSSQLSERVER", 128);
    if (lowerName == "@@language")
        return text("us_english", 128);
    if (lowerName == "@@langid")
        return integer(0, T::SmallInt);
    if (lowerName == "@@trancount")
        return integer(ctx_.tranCount, T::Int);
    if (lowerName == "@@rowcount")
        return integer(ctx_.rowCount, T::Int);
    if (lowerName == "@@error")
        return integer(ctx_.lastError, T::Int);
    if (lowerName == "@@textsize")
        return integer(ctx_.textSize, T::Int);
    if (lowerName == "@@max_connections")
        return integer(32767, T::Int);
    // Puts 16 into the highest byte: 16 * 16777216 + 1000 = 268436456, which still fits an int.
    if (lowerName == "@@microsoftversion")
        return integer((16LL << 24) | 1000, T::Int);
    if (lowerName == "@@options")
        return integer(5496, T::Int);
    if (lowerName == "@@lock_timeout")
        return integer(-1, T::Int);
    if (lowerName == "@@datefirst")
        return integer(7, T::TinyInt);
    if (lowerName == "@@nestlevel" || lowerName == "@@procid")
        return integer(0, T::Int);
    if (lowerName == "@@max_precision")
        return integer(38, T::TinyInt);
    throw sqlError(137, 15, "Must declare the scalar variable \"" + name + "\".", lineOf(e.token));
}

// Does not return, so code after a call may rely on the operand having passed its check.
void Binder::operandError(const Expr& e, const Ty& t, const char* op) const
{
    throw sqlError(8117, 16,
                   std::string("Operand data type ") + sqlTypeName(t.type) + " is invalid for " + op +
                       " operator.",
                   lineOf(e.token));
}

Bound Binder::unary(const Expr& e)
{
    Bound a = expr(*e.args[0]);
    if (!isNumeric(a.ty.type) && !a.ty.nullLiteral)
        operandError(e, a.ty, e.op == "~" ? "~" : e.op == "-" ? "minus" : "plus");
    if (e.op == "~" && a.ty.type == T::Float)
        operandError(e, a.ty, "~");
    Bound b;
    b.ty = a.ty;
    b.ty.nullable = a.ty.nullable;
    // A negative literal stays a literal (and -2147483648 an int).
    if (e.op == "-" && e.args[0]->kind == ExprKind::Literal && e.args[0]->token.kind == TokenKind::Integer) {
        // 2147483648 is bound as a bigint because it exceeds the int range by one; with the minus
        // sign it fits, so the type goes back to int.
        b.sql = "-" + a.sql;
        if (a.ty.type == T::BigInt && e.args[0]->token.text == "2147483648")
            b.ty.type = T::Int;
        return b;
    }
    b.sql = e.op == "+" ? a.sql : "(" + e.op + a.sql + ")";
    b.ty.nullable = true;
    return b;
}

// Settles concatenation first, then brings the operands to numbers, checks them, derives the
// result type and picks the SQL form.
Bound Binder::binary(const Expr& e)
{
    Bound a = expr(*e.args[0]);
    Bound b = expr(*e.args[1]);
    const std::string& op = e.op;
    bool ta = isText(a.ty.type);
    bool tb = isText(b.ty.type);
    // One side must really be text; a NULL literal may be the other. NULL + NULL goes on to the
    // arithmetic below and becomes an int.
    if (op == "+" && (ta || a.ty.nullLiteral) && (tb || b.ty.nullLiteral) && (ta || tb)) {
        Bound r;
        bool unicode = isUnicode(a.ty.type) || isUnicode(b.ty.type);
        r.ty.type = unicode ? T::NVarChar : T::VarChar;
        // The widths add up: varchar(10) + varchar(20) asks textWidthOf for 30. A NULL literal
        // adds nothing.
        r.ty.length = textWidthOf(r.ty.type, (ta ? a.ty.length : 0) + (tb ? b.ty.length : 0));
        r.ty.nullable = true;
        r.sql = "(" + a.sql + " || " + b.sql + ")";
        return r;
    }
    const char* opName = op == "+"   ? "add"
                         : op == "-" ? "subtract"
                         : op == "*" ? "multiply"
                         : op == "/" ? "divide"
                         : op == "%" ? "modulo"
                                     : "boolean";
    // A number and a text meet as numbers: the text converts.
    if (ta && tb)
        operandError(e, a.ty, opName);
    // Two texts were refused above, so at most one of these two conversions applies, and the
    // checks below see the converted types.
    if (ta && isNumeric(b.ty.type))
        a = convertTo(a, Ty{b.ty.type, 0, true}, false);
    if (tb && isNumeric(a.ty.type))
        b = convertTo(b, Ty{a.ty.type, 0, true}, false);
    if (!isNumeric(a.ty.type) && !a.ty.nullLiteral)
        operandError(e, a.ty, opName);
    if (!isNumeric(b.ty.type) && !b.ty.nullLiteral)
        operandError(e, b.ty, opName);
    Bound r;
    r.ty.type = precedence(a.ty.type) >= precedence(b.ty.type) ? a.ty.type : b.ty.type;
    // A NULL literal has no say in the result type, so the other operand decides. If both are
    // NULL, the placeholder int remains.
    if (a.ty.nullLiteral)
        r.ty.type = b.ty.type;
    if (b.ty.nullLiteral)
        r.ty.type = a.ty.type;
    // Arithmetic on bits can leave the range 0 to 1, so the result widens to int.
    if (r.ty.type == T::Bit)
        r.ty.type = T::Int;
    r.ty.nullable = true;
    bool bitwise = op == "&" || op == "|" || op == "^";
    if ((bitwise || op == "%") && r.ty.type == T::Float)
        operandError(e, Ty{T::Float, 0, true, false}, opName);
    // SQLite has no XOR operator, so ^ is built from | and &: for 6 ^ 3 that is 7 - 2 = 5.
    // Division and modulo go through functions of their own instead of SQLite's operators.
    if (op == "/")
        r.sql = "zv_div(" + a.sql + ", " + b.sql + ")";
    else if (op == "%")
        r.sql = "zv_mod(" + a.sql + ", " + b.sql + ")";
    else if (op == "^")
        r.sql = "((" + a.sql + " | " + b.sql + ") - (" + a.sql + " & " + b.sql + "))";
    else
        r.sql = "(" + a.sql + " " + op + " " + b.sql + ")";
    return r;
}

Bound Binder::convert(const Expr& e)
{
    Bound x = expr(*e.args[0]);
    // Bound only so that an error in it is reported; its SQL is dropped.
    if (e.args.size() > 1)
        expr(*e.args[1]);
    const TypeSpec& spec = e.typeSpec;
    Ty target{spec.type, spec.length, true, false};
    if (!isText(spec.type) && !isBinary(spec.type))
        target.length = 0;
    bool allowed = true;
    // Numbers and uniqueidentifier do not convert into each other in either direction. A NULL
    // literal is exempt, since there is no value to convert.
    if (spec.type == T::UniqueIdentifier && isNumeric(x.ty.type))
        allowed = false;
    if (x.ty.type == T::UniqueIdentifier && isNumeric(spec.type))
        allowed = false;
    if (x.ty.type == T::DateTime && isBinary(spec.type) == false && isNumeric(spec.type) &&
        spec.type != T::Float && spec.type != T::Int && spec.type != T::BigInt)
        allowed = true;
    if (!allowed && !x.ty.nullLiteral)
        throw sqlError(529, 16,
                       std::string("Explicit conversion from data type ") + sqlTypeName(x.ty.type) + " to " +
                           sqlTypeName(spec.type) + " is not allowed.",
                       lineOf(e.token));
    return convertTo(x, target, false);
}

// The arguments are laid out flat: the operand if there is one, then pairs of WHEN and THEN, then
// the ELSE if there is one.
Bound Binder::caseExpr(const Expr& e)
{
    std::string sql = "CASE";
    size_t i = 0;
    Bound operand;
    if (e.caseHasOperand) {
        operand = expr(*e.args[0]);
        // SQLite compares the operand as the left side with each WHEN value, so one COLLATE here
        // covers all of them.
        sql += " " + operand.sql + (isText(operand.ty.type) ? " COLLATE SQLCI" : "");
        i = 1;
    }
    // Leaves the ELSE out of the pairs. CASE x WHEN 1 THEN 'a' ELSE 'b' END has four arguments, so
    // i starts at 1, end is 3 and the loop runs once.
    size_t end = e.args.size() - (e.caseHasElse ? 1 : 0);
    Ty result;
    bool have = false;
    // Collects the result type from the THEN and ELSE values: the type with the highest precedence
    // wins, and the length is the greatest seen. varchar(3) and varchar(10) give varchar(10).
    auto take = [&](const Bound& b) {
        if (b.ty.nullLiteral)
            return;
        if (!have || precedence(b.ty.type) > precedence(result.type)) {
            int length = std::max(have ? result.length : 0, b.ty.length);
            result = b.ty;
            result.length = length;
        } else {
            result.length = std::max(result.length, b.ty.length);
        }
        have = true;
    };
    for (; i + 1 < end + 1 && i < end; i += 2) {
        std::string when = e.caseHasOperand ? expr(*e.args[i]).sql : condition(*e.args[i]);
        Bound then = expr(*e.args[i + 1]);
        take(then);
        sql += " WHEN " + when + " THEN " + then.sql;
    }
    if (e.caseHasElse) {
        Bound otherwise = expr(*e.args.back());
        take(otherwise);
        sql += " ELSE " + otherwise.sql;
    }
    if (!have)
        result = Ty{T::Int, 0, true, true};
    result.nullable = true;
    // Even if all branches are NULL, the CASE counts as an ordinary int expression from here on.
    result.nullLiteral = false;
    // The greatest length may come from a text branch that lost to a number, and it means nothing
    // for the winner.
    if (!isText(result.type) && !isBinary(result.type))
        result.length = 0;
    return Bound{sql + " END", result};
}

} // namespace standin
