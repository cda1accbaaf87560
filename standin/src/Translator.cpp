#include "Translator.h"

#include "Parser.h"
#include "SqlError.h"
#include "SqlFunctions.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>

namespace standin {

namespace {

using T = SqlType;

struct Ty
{
    SqlType type = T::Int;
    int length = 0;
    bool nullable = true;
    bool nullLiteral = false;
};

struct Bound
{
    std::string sql;
    Ty ty;
    bool unpadded = false; // a stored char/nchar value, not yet padded to its width
};

struct Source
{
    const DatabaseInfo* requested = nullptr; // the database the name named (or the current one)
    const DatabaseInfo* holder = nullptr;    // the database that holds the table
    const TableDef* table = nullptr;
    std::string alias;
    bool aliased = false;
    std::string sqlAlias;
    bool nullable = false;
};

bool isInteger(T t)
{
    return t == T::TinyInt || t == T::SmallInt || t == T::Int || t == T::BigInt || t == T::Bit;
}

bool isNumeric(T t)
{
    return isInteger(t) || t == T::Float;
}

bool isText(T t)
{
    return t == T::Char || t == T::VarChar || t == T::NChar || t == T::NVarChar;
}

bool isUnicode(T t)
{
    return t == T::NChar || t == T::NVarChar;
}

bool isBinary(T t)
{
    return t == T::Binary || t == T::VarBinary;
}

// SQL Server's data type precedence: the higher one wins when two types meet.
int precedence(T t)
{
    switch (t) {
    case T::DateTime:
        return 14;
    case T::Float:
        return 13;
    case T::BigInt:
        return 12;
    case T::Int:
        return 11;
    case T::SmallInt:
        return 10;
    case T::TinyInt:
        return 9;
    case T::Bit:
        return 8;
    case T::UniqueIdentifier:
        return 7;
    case T::NVarChar:
        return 6;
    case T::NChar:
        return 5;
    case T::VarChar:
        return 4;
    case T::Char:
        return 3;
    case T::VarBinary:
        return 2;
    case T::Binary:
        return 1;
    }
    return 0;
}

// The width of a value of a non-text type written as text.
int textWidth(const Ty& t)
{
    switch (t.type) {
    case T::TinyInt:
        return 3;
    case T::SmallInt:
        return 6;
    case T::Int:
        return 11;
    case T::BigInt:
        return 20;
    case T::Bit:
        return 1;
    case T::Float:
        return 30;
    case T::DateTime:
        return 30;
    case T::UniqueIdentifier:
        return 36;
    case T::Binary:
    case T::VarBinary:
        return t.length;
    default:
        return t.length;
    }
}

int maxText(T t)
{
    return isUnicode(t) ? 4000 : 8000;
}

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

std::string code(T t)
{
    return std::to_string(static_cast<int>(t));
}

bool schemaOk(const std::string& s)
{
    return s.empty() || sameName(s, "dbo") || sameName(s, "sys");
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "." : "") + parts[i];
    return out;
}

class Binder
{
public:
    Binder(const TranslationContext& ctx, int line) : ctx_(ctx), line_(line) {}

    // ---- tables ----
    Source resolveTable(const TableRef& ref)
    {
        const DatabaseInfo* db = ctx_.database;
        std::string name;
        const auto& p = ref.parts;
        bool ok = true;
        if (p.size() == 1) {
            name = p[0];
        } else if (p.size() == 2) {
            ok = schemaOk(p[0]) && !p[0].empty();
            name = p[1];
        } else {
            db = ctx_.catalog->findDatabase(p[0]);
            ok = db && schemaOk(p[1]);
            name = p[2];
        }
        std::optional<std::pair<const DatabaseInfo*, const TableDef*>> found;
        if (ok && db)
            found = ctx_.catalog->findTable(*db, name);
        if (!found)
            throw sqlError(208, 16, "Invalid object name '" + ref.written() + "'.", lineOf(ref.token));
        Source s;
        s.requested = db;
        s.holder = found->first;
        s.table = found->second;
        s.aliased = !ref.alias.empty();
        s.alias = s.aliased ? ref.alias : s.table->name;
        s.sqlAlias = "t" + std::to_string(sources_.size());
        return s;
    }

    void addSource(Source s)
    {
        for (const Source& other : sources_)
            if (sameName(other.alias, s.alias))
                throw sqlError(
                    1013, 16,
                    "The objects \"" + other.alias + "\" and \"" + s.alias +
                        "\" in the FROM clause have the same exposed names. Use correlation names to "
                        "distinguish them.",
                    line_);
        sources_.push_back(std::move(s));
    }

    std::string fromClause(const std::vector<TableRef>& from)
    {
        for (const TableRef& r : from) {
            addSource(resolveTable(r));
            if (r.join == JoinKind::Left)
                sources_.back().nullable = true;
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
            std::string table =
                quoteName(s.holder->schema) + "." + quoteName(s.table->name) + " AS " + s.sqlAlias;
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

    const std::vector<Source>& sources() const { return sources_; }
    void allowColumns(bool allow) { allowColumns_ = allow; }

    // ---- select lists ----
    void expandStar(const std::vector<std::string>& qualifier, const Token& at, std::vector<std::string>& sql,
                    std::vector<Column>& cols)
    {
        if (sources_.empty())
            throw sqlError(263, 16, "Must specify table to select from.", lineOf(at));
        bool any = false;
        for (const Source& s : sources_) {
            if (!qualifier.empty() && !matches(s, qualifier))
                continue;
            any = true;
            for (const ColumnDef& c : s.table->columns) {
                sql.push_back(s.sqlAlias + "." + quoteName(c.name));
                cols.push_back(Column{c.name, c.type, c.length, c.nullable || s.nullable});
            }
        }
        if (!any)
            throw sqlError(4104, 16,
                           "The multi-part identifier \"" + joined(qualifier) + "\" could not be bound.",
                           lineOf(at));
    }

    // ---- expressions ----
    // The value of an expression, fixed-width text padded as SQL Server has it.
    Bound expr(const Expr& e) { return padded(raw(e)); }

    // Where trailing blanks make no difference (comparisons, sorting, grouping, result columns, which
    // the engine pads), stored values are used as they are, so that indexes serve and sorts stay small.
    Bound raw(const Expr& e)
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

    std::string condition(const Expr& e)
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
            bool collate = coerce(a, b, e.token);
            return "(" + a.sql + " " + e.op + " " + b.sql + (collate ? " COLLATE SQLCI" : "") + ")";
        }
        case ExprKind::IsNull: {
            Bound a = raw(*e.args[0]);
            return "(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
        }
        case ExprKind::Like: {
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
                Bound left = a;
                Bound b = raw(*e.args[i]);
                collate = coerce(left, b, e.token) || collate;
                list += (i > 1 ? ", " : "") + b.sql;
            }
            return "(" + a.sql + (collate ? " COLLATE SQLCI" : "") + (e.negated ? " NOT IN (" : " IN (") +
                   list + "))";
        }
        case ExprKind::Between: {
            Bound a = raw(*e.args[0]);
            Bound lo = raw(*e.args[1]);
            Bound hi = raw(*e.args[2]);
            Bound a2 = a;
            bool collate = coerce(a, lo, e.token);
            coerce(a2, hi, e.token);
            return "(" + a.sql + (collate ? " COLLATE SQLCI" : "") +
                   (e.negated ? " NOT BETWEEN " : " BETWEEN ") + lo.sql + " AND " + hi.sql + ")";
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

    int lineOf(const Token& t) const { return t.line > 0 ? t.line : line_; }

    static Bound padded(Bound b)
    {
        if (b.unpadded) {
            b.sql = "zv_pad(" + b.sql + ", " + std::to_string(b.ty.length) + ")";
            b.unpadded = false;
        }
        return b;
    }

    Bound convertTo(const Bound& b, const Ty& target, bool assign) const
    {
        Bound out;
        out.ty = target;
        out.sql = "zv_convert(" + b.sql + ", " + code(target.type) + ", " + std::to_string(target.length) +
                  ", " + code(b.ty.type) + ", " + (assign ? "1" : "0") + ")";
        // An integer that fits the integer type it goes to stays as it is: SQLite sees to that without
        // a call of the function (convert(smallint, req_spid) runs twice per row of the lock list).
        static const std::pair<T, const char*> ranges[] = {{T::TinyInt, "0 AND 255"},
                                                           {T::SmallInt, "-32768 AND 32767"},
                                                           {T::Int, "-2147483648 AND 2147483647"}};
        if (isInteger(b.ty.type) && !assign)
            for (const auto& [type, range] : ranges)
                if (target.type == type)
                    out.sql = "(CASE WHEN (" + b.sql + ") BETWEEN " + range + " THEN (" + b.sql + ") ELSE " +
                              out.sql + " END)";
        return out;
    }

private:
    bool matches(const Source& s, const std::vector<std::string>& q) const
    {
        if (q.size() == 1)
            return sameName(s.alias, q[0]);
        if (q.size() == 2)
            return !s.aliased && schemaOk(q[0]) && sameName(s.table->name, q[1]);
        if (q.size() == 3)
            return !s.aliased && sameName(s.requested->name, q[0]) && schemaOk(q[1]) &&
                   sameName(s.table->name, q[2]);
        return false;
    }

    // Brings two operands to a common type for a comparison; returns true when they compare as text.
    bool coerce(Bound& a, Bound& b, const Token&) const
    {
        if (a.ty.nullLiteral || b.ty.nullLiteral)
            return false;
        bool ta = isText(a.ty.type);
        bool tb = isText(b.ty.type);
        if (ta && tb)
            return true;
        if (ta && !tb && (isNumeric(b.ty.type) || b.ty.type == T::DateTime))
            a = convertTo(a, Ty{b.ty.type, 0, true}, false);
        else if (tb && !ta && (isNumeric(a.ty.type) || a.ty.type == T::DateTime))
            b = convertTo(b, Ty{a.ty.type, 0, true}, false);
        return false;
    }

    Bound literal(const Expr& e) const
    {
        const Token& t = e.token;
        Bound b;
        b.ty.nullable = false;
        switch (t.kind) {
        case TokenKind::Integer: {
            b.sql = t.text;
            bool big = t.text.size() > 10 || (t.text.size() == 10 && t.text > "2147483647");
            bool huge = t.text.size() > 19 || (t.text.size() == 19 && t.text > "9223372036854775807");
            b.ty.type = huge ? T::Float : big ? T::BigInt : T::Int;
            if (huge)
                b.sql += ".0";
            return b;
        }
        case TokenKind::Float:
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
            b.ty.length = std::clamp(textLength(t.value), 1, 8000);
            return b;
        case TokenKind::NString:
            b.sql = quoteText(t.value);
            b.ty.type = T::NVarChar;
            b.ty.length = std::clamp(textLength(t.value), 1, 4000);
            return b;
        case TokenKind::Binary: {
            std::string hex = t.value;
            if (hex.size() % 2)
                hex = "0" + hex;
            b.sql = "X'" + hex + "'";
            b.ty.type = T::VarBinary;
            b.ty.length = std::max<int>(1, static_cast<int>(hex.size() / 2));
            return b;
        }
        default:
            b.sql = "NULL";
            b.ty.type = T::Int;
            b.ty.nullable = true;
            b.ty.nullLiteral = true;
            return b;
        }
    }

    Bound column(const Expr& e) const
    {
        std::string full = joined(e.parts);
        if (!allowColumns_)
            throw sqlError(
                128, 15,
                "The name \"" + full +
                    "\" is not permitted in this context. Valid expressions are constants, constant "
                    "expressions, and (in some contexts) variables. Column names are not permitted.",
                lineOf(e.token));
        std::vector<std::string> q(e.parts.begin(), e.parts.end() - 1);
        const std::string& name = e.parts.back();
        const Source* hit = nullptr;
        const ColumnDef* def = nullptr;
        bool qualifierMatched = false;
        for (const Source& s : sources_) {
            if (!q.empty() && !matches(s, q))
                continue;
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
        b.unpadded = def->type == T::Char || def->type == T::NChar;
        return b;
    }

    Bound variable(const Expr& e) const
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

    [[noreturn]] void operandError(const Expr& e, const Ty& t, const char* op) const
    {
        throw sqlError(8117, 16,
                       std::string("Operand data type ") + sqlTypeName(t.type) + " is invalid for " + op +
                           " operator.",
                       lineOf(e.token));
    }

    Bound unary(const Expr& e)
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
        if (e.op == "-" && e.args[0]->kind == ExprKind::Literal &&
            e.args[0]->token.kind == TokenKind::Integer) {
            b.sql = "-" + a.sql;
            if (a.ty.type == T::BigInt && e.args[0]->token.text == "2147483648")
                b.ty.type = T::Int;
            return b;
        }
        b.sql = e.op == "+" ? a.sql : "(" + e.op + a.sql + ")";
        b.ty.nullable = true;
        return b;
    }

    Bound binary(const Expr& e)
    {
        Bound a = expr(*e.args[0]);
        Bound b = expr(*e.args[1]);
        const std::string& op = e.op;
        bool ta = isText(a.ty.type);
        bool tb = isText(b.ty.type);
        if (op == "+" && (ta || a.ty.nullLiteral) && (tb || b.ty.nullLiteral) && (ta || tb)) {
            Bound r;
            bool unicode = isUnicode(a.ty.type) || isUnicode(b.ty.type);
            r.ty.type = unicode ? T::NVarChar : T::VarChar;
            r.ty.length = std::min((ta ? a.ty.length : 0) + (tb ? b.ty.length : 0), maxText(r.ty.type));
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
        if (a.ty.nullLiteral)
            r.ty.type = b.ty.type;
        if (b.ty.nullLiteral)
            r.ty.type = a.ty.type;
        if (r.ty.type == T::Bit)
            r.ty.type = T::Int;
        r.ty.nullable = true;
        bool bitwise = op == "&" || op == "|" || op == "^";
        if ((bitwise || op == "%") && r.ty.type == T::Float)
            operandError(e, Ty{T::Float, 0, true, false}, opName);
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

    void argCount(const Expr& e, size_t lo, size_t hi) const
    {
        if (e.star && !(e.name == "count"))
            throw sqlError(102, 15, "Incorrect syntax near '*'.", lineOf(e.token));
        if (e.args.size() < lo || e.args.size() > hi) {
            std::string upper = e.name;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            throw sqlError(174, 15,
                           "The " + e.token.value + " function requires " + std::to_string(lo) +
                               " argument(s).",
                           lineOf(e.token));
        }
    }

    // The text form of an argument for the string functions: numbers become varchar.
    Bound asText(const Expr& e, const Bound& b, const char* fn, int argNo) const
    {
        if (isText(b.ty.type) || b.ty.nullLiteral)
            return b;
        if (isBinary(b.ty.type) || b.ty.type == T::UniqueIdentifier)
            throw sqlError(8116, 16,
                           std::string("Argument data type ") + sqlTypeName(b.ty.type) +
                               " is invalid for argument " + std::to_string(argNo) + " of " + fn +
                               " function.",
                           lineOf(e.token));
        return convertTo(b, Ty{T::VarChar, textWidth(b.ty), true}, false);
    }

    Bound integerArg(const Expr& e, size_t i, const char* fn)
    {
        Bound b = expr(*e.args[i]);
        if (isText(b.ty.type))
            return convertTo(b, Ty{T::BigInt, 0, true}, false);
        if (!isNumeric(b.ty.type) && !b.ty.nullLiteral)
            throw sqlError(8116, 16,
                           std::string("Argument data type ") + sqlTypeName(b.ty.type) +
                               " is invalid for argument " + std::to_string(i + 1) + " of " + fn +
                               " function.",
                           lineOf(e.token));
        return b;
    }

    static Ty varyingOf(const Ty& t, int length)
    {
        Ty r;
        r.type = isUnicode(t.type)  ? T::NVarChar
                 : t.nullLiteral    ? T::VarChar
                 : isBinary(t.type) ? T::VarBinary
                                    : T::VarChar;
        r.length = std::clamp(length, 1, maxText(r.type));
        r.nullable = true;
        return r;
    }

    // The built-in functions, each name with its handler; names that SQL Server treats alike share one.
    using FunctionHandler = Bound (Binder::*)(const Expr&);
    static const std::unordered_map<std::string_view, FunctionHandler>& functions()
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

    Bound function(const Expr& e)
    {
        const auto& table = functions();
        auto handler = table.find(e.name);
        if (handler == table.end())
            throw sqlError(195, 15, "'" + e.token.value + "' is not a recognized built-in function name.",
                           lineOf(e.token));
        return (this->*handler->second)(e);
    }

    static Bound constantText(const std::string& value, int length)
    {
        return Bound{quoteText(value), Ty{T::NVarChar, length, true, false}};
    }

    Bound countOf(const Expr& e)
    {
        if (!e.star)
            argCount(e, 1, 1);
        std::string arg = e.star ? "*" : (e.distinct ? "DISTINCT " : "") + raw(*e.args[0]).sql;
        return Bound{"count(" + arg + ")", Ty{e.name == "count_big" ? T::BigInt : T::Int, 0, true, false}};
    }

    Bound aggregate(const Expr& e)
    {
        const std::string& f = e.name;
        argCount(e, 1, 1);
        Bound a = raw(*e.args[0]);
        if ((f == "sum" || f == "avg") && !isNumeric(a.ty.type) && !a.ty.nullLiteral)
            throw sqlError(8117, 16,
                           std::string("Operand data type ") + sqlTypeName(a.ty.type) + " is invalid for " +
                               f + " operator.",
                           lineOf(e.token));
        Ty t = a.ty;
        t.nullable = true;
        if ((f == "sum" || f == "avg") && (t.type == T::TinyInt || t.type == T::SmallInt || t.type == T::Bit))
            t.type = T::Int;
        std::string sql = f + "(" + (e.distinct ? "DISTINCT " : "") + a.sql + ")";
        if (f == "avg" && isInteger(t.type))
            sql = "CAST(" + sql + " AS INTEGER)";
        if (f == "sum" && t.type == T::Float)
            sql = "total(" + a.sql + ")";
        if (isText(t.type) && (f == "min" || f == "max"))
            sql = f + "(" + a.sql + " COLLATE SQLCI)";
        return Bound{sql, t, a.unpadded};
    }

    Bound substringOf(const Expr& e)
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
            int n = std::stoi(countExpr.token.text);
            return Bound{"zv_pad(" + x.sql + ", " + std::to_string(n) + ")", varyingOf(x.ty, n)};
        }
        x = padded(x);
        if (isNumeric(x.ty.type) || x.ty.type == T::DateTime || x.ty.type == T::UniqueIdentifier)
            throw sqlError(8116, 16,
                           std::string("Argument data type ") + sqlTypeName(x.ty.type) +
                               " is invalid for argument 1 of substring function.",
                           lineOf(e.token));
        Bound s = integerArg(e, 1, "substring");
        Bound n = integerArg(e, 2, "substring");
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
        return Bound{std::string(plain ? "substr(" : "zv_substring(") + x.sql + ", " + s.sql + ", " + n.sql +
                         ")",
                     varyingOf(x.ty, width)};
    }

    Bound leftOrRight(const Expr& e)
    {
        const std::string& f = e.name;
        argCount(e, 2, 2);
        Bound x = asText(e, expr(*e.args[0]), f.c_str(), 1);
        Bound n = integerArg(e, 1, f.c_str());
        int width = x.ty.nullLiteral ? 1 : x.ty.length;
        const Expr& lenExpr = *e.args[1];
        if (lenExpr.kind == ExprKind::Literal && lenExpr.token.kind == TokenKind::Integer &&
            lenExpr.token.text.size() < 10)
            width = std::min(width, std::max(1, std::stoi(lenExpr.token.text)));
        std::string sql = f == "left" ? "zv_substring(" + x.sql + ", 1, " + n.sql + ")"
                                      : "zv_right(" + x.sql + ", " + n.sql + ")";
        return Bound{sql, varyingOf(x.ty, width)};
    }

    Bound trimOrCase(const Expr& e)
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

    Bound lengthOf(const Expr& e)
    {
        argCount(e, 1, 1);
        Bound x = asText(e, expr(*e.args[0]), "len", 1);
        return Bound{"length(rtrim(" + x.sql + ", ' '))", Ty{T::Int, 0, true, false}};
    }

    Bound dataLength(const Expr& e)
    {
        argCount(e, 1, 1);
        Bound x = expr(*e.args[0]);
        std::string sql;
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

    Bound replaceOf(const Expr& e)
    {
        argCount(e, 3, 3);
        Bound x = asText(e, expr(*e.args[0]), "replace", 1);
        Bound a = asText(e, expr(*e.args[1]), "replace", 2);
        Bound b = asText(e, expr(*e.args[2]), "replace", 3);
        return Bound{"replace(" + x.sql + ", " + a.sql + ", " + b.sql + ")",
                     varyingOf(x.ty, isUnicode(x.ty.type) ? 4000 : 8000)};
    }

    Bound charIndex(const Expr& e)
    {
        argCount(e, 2, 3);
        Bound a = asText(e, expr(*e.args[0]), "charindex", 1);
        Bound x = asText(e, expr(*e.args[1]), "charindex", 2);
        std::string sql = "instr(upper(" + x.sql + "), upper(" + a.sql + "))";
        if (e.args.size() == 3) {
            Bound s = integerArg(e, 2, "charindex");
            sql = "CASE WHEN instr(upper(substr(" + x.sql + ", max(" + s.sql + ", 1))), upper(" + a.sql +
                  ")) = 0 THEN 0 ELSE instr(upper(substr(" + x.sql + ", max(" + s.sql + ", 1))), upper(" +
                  a.sql + ")) + max(" + s.sql + ", 1) - 1 END";
        }
        return Bound{sql, Ty{T::Int, 0, true, false}};
    }

    Bound repeated(const Expr& e)
    {
        const std::string& f = e.name;
        argCount(e, f == "space" ? 1 : 2, f == "space" ? 1 : 2);
        Bound x = f == "space" ? Bound{"' '", Ty{T::VarChar, 1, false, false}}
                               : asText(e, expr(*e.args[0]), "replicate", 1);
        Bound n = integerArg(e, f == "space" ? 0 : 1, f.c_str());
        std::string sql = "CASE WHEN " + n.sql + " < 0 THEN NULL ELSE substr(replace(hex(zeroblob(min(" +
                          n.sql + ", 8000))), '00', " + x.sql + "), 1, min(" + n.sql + ", 8000) * length(" +
                          x.sql + ")) END";
        return Bound{sql, varyingOf(x.ty, isUnicode(x.ty.type) ? 4000 : 8000)};
    }

    Bound isNull(const Expr& e)
    {
        argCount(e, 2, 2);
        Bound a = expr(*e.args[0]);
        Bound b = expr(*e.args[1]);
        Ty t = a.ty.nullLiteral ? b.ty : a.ty;
        t.nullable = b.ty.nullable;
        t.nullLiteral = false;
        if (!a.ty.nullLiteral && isText(a.ty.type) && !isText(b.ty.type))
            b = convertTo(b, Ty{a.ty.type, a.ty.length, true}, false);
        return Bound{"ifnull(" + a.sql + ", " + b.sql + ")", t};
    }

    Bound coalesceOf(const Expr& e)
    {
        if (e.args.size() < 2)
            throw sqlError(189, 15, "The coalesce function requires 2 to 254 arguments.", lineOf(e.token));
        std::string sql = "coalesce(";
        Ty t;
        bool first = true;
        for (const ExprPtr& a : e.args) {
            Bound b = expr(*a);
            sql += (first ? "" : ", ") + b.sql;
            if (!b.ty.nullLiteral && (t.nullLiteral || first || precedence(b.ty.type) > precedence(t.type)))
                t = Ty{b.ty.type, std::max(t.length, b.ty.length), true, false};
            else if (first)
                t = b.ty;
            first = false;
        }
        t.nullable = true;
        return Bound{sql + ")", t};
    }

    Bound nullIf(const Expr& e)
    {
        argCount(e, 2, 2);
        Bound a = expr(*e.args[0]);
        Bound b = expr(*e.args[1]);
        Bound a2 = a;
        bool collate = coerce(a2, b, e.token);
        Ty t = a.ty;
        t.nullable = true;
        return Bound{"CASE WHEN " + a2.sql + " = " + b.sql + (collate ? " COLLATE SQLCI" : "") +
                         " THEN NULL ELSE " + a.sql + " END",
                     t};
    }

    Bound absolute(const Expr& e)
    {
        argCount(e, 1, 1);
        Bound a = integerArg(e, 0, "abs");
        Ty t = a.ty;
        t.nullable = true;
        return Bound{"abs(" + a.sql + ")", t};
    }

    Bound now(const Expr& e)
    {
        argCount(e, 0, 0);
        return Bound{"zv_now()", Ty{T::DateTime, 0, true, false}};
    }

    Bound dbName(const Expr& e)
    {
        argCount(e, 0, 1);
        if (e.args.empty())
            return constantText(ctx_.database->name, 128);
        Bound id = integerArg(e, 0, "db_name");
        return Bound{"(SELECT name FROM \"db1\".\"sysdatabases\" WHERE dbid = " + id.sql + ")",
                     Ty{T::NVarChar, 128, true, false}};
    }

    Bound dbId(const Expr& e)
    {
        argCount(e, 0, 1);
        if (e.args.empty())
            return Bound{std::to_string(ctx_.database->dbid), Ty{T::SmallInt, 0, true, false}};
        Bound n = asText(e, expr(*e.args[0]), "db_id", 1);
        return Bound{"(SELECT dbid FROM \"db1\".\"sysdatabases\" WHERE name = " + n.sql + " COLLATE SQLCI)",
                     Ty{T::SmallInt, 0, true, false}};
    }

    Bound objectId(const Expr& e)
    {
        argCount(e, 1, 2);
        Bound n = asText(e, expr(*e.args[0]), "object_id", 1);
        return Bound{"(SELECT id FROM " + quoteName(ctx_.database->schema) +
                         ".\"sysobjects\" WHERE name = " + n.sql + " COLLATE SQLCI)",
                     Ty{T::Int, 0, true, false}};
    }

    Bound objectName(const Expr& e)
    {
        argCount(e, 1, 2);
        Bound id = integerArg(e, 0, "object_name");
        std::string schema = ctx_.database->schema;
        if (e.args.size() == 2) {
            const Expr& dbArg = *e.args[1];
            if (dbArg.kind != ExprKind::Literal || dbArg.token.kind != TokenKind::Integer)
                throw sqlError(102, 15, "Incorrect syntax near '" + dbArg.token.text + "'.",
                               lineOf(dbArg.token));
            const DatabaseInfo* db = ctx_.catalog->findDatabase(std::atoi(dbArg.token.text.c_str()));
            if (!db)
                return Bound{"NULL", Ty{T::NVarChar, 128, true, false}};
            schema = db->schema;
        }
        return Bound{"(SELECT name FROM " + quoteName(schema) + ".\"sysobjects\" WHERE id = " + id.sql + ")",
                     Ty{T::NVarChar, 128, true, false}};
    }

    Bound userName(const Expr& e)
    {
        const std::string& f = e.name;
        if (f != "system_user" && f != "session_user" && f != "current_user" && f != "user")
            argCount(e, 0, f == "user_name" || f == "suser_sname" || f == "suser_name" ? 1 : 0);
        bool dbUser = f == "session_user" || f == "current_user" || f == "user" || f == "user_name";
        return constantText(dbUser ? std::string("dbo") : ctx_.loginName, 128);
    }

    Bound hostName(const Expr& e)
    {
        argCount(e, 0, 0);
        return constantText(ctx_.hostName, 128);
    }

    Bound appName(const Expr& e)
    {
        argCount(e, 0, 0);
        return constantText(ctx_.programName, 128);
    }

    Bound serverProperty(const Expr& e)
    {
        argCount(e, 1, 1);
        return Bound{"NULL", Ty{T::NVarChar, 128, true, false}};
    }

    Bound convert(const Expr& e)
    {
        Bound x = expr(*e.args[0]);
        if (e.args.size() > 1)
            expr(*e.args[1]);
        const TypeSpec& spec = e.typeSpec;
        Ty target{spec.type, spec.length, true, false};
        if (!isText(spec.type) && !isBinary(spec.type))
            target.length = 0;
        bool allowed = true;
        if (spec.type == T::UniqueIdentifier && isNumeric(x.ty.type))
            allowed = false;
        if (x.ty.type == T::UniqueIdentifier && isNumeric(spec.type))
            allowed = false;
        if (x.ty.type == T::DateTime && isBinary(spec.type) == false && isNumeric(spec.type) &&
            spec.type != T::Float && spec.type != T::Int && spec.type != T::BigInt)
            allowed = true;
        if (!allowed && !x.ty.nullLiteral)
            throw sqlError(529, 16,
                           std::string("Explicit conversion from data type ") + sqlTypeName(x.ty.type) +
                               " to " + sqlTypeName(spec.type) + " is not allowed.",
                           lineOf(e.token));
        return convertTo(x, target, false);
    }

    Bound caseExpr(const Expr& e)
    {
        std::string sql = "CASE";
        size_t i = 0;
        Bound operand;
        if (e.caseHasOperand) {
            operand = expr(*e.args[0]);
            sql += " " + operand.sql + (isText(operand.ty.type) ? " COLLATE SQLCI" : "");
            i = 1;
        }
        size_t end = e.args.size() - (e.caseHasElse ? 1 : 0);
        Ty result;
        bool have = false;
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
        result.nullLiteral = false;
        if (!isText(result.type) && !isBinary(result.type))
            result.length = 0;
        return Bound{sql + " END", result};
    }

    const TranslationContext& ctx_;
    int line_;
    std::vector<Source> sources_;
    bool allowColumns_ = true;
};

Column columnOf(const std::string& name, const Ty& t)
{
    Column c;
    c.name = name;
    c.type = t.type;
    c.length = (isText(t.type) || isBinary(t.type)) ? std::max(1, t.length) : 0;
    c.nullable = t.nullable;
    return c;
}

std::string defaultFor(const ColumnDef& c)
{
    return Catalog::defaultLiteral(c);
}

std::string tableTarget(const Source& s)
{
    return quoteName(s.holder->schema) + "." + quoteName(s.table->name);
}

void checkNoDuplicates(const std::vector<int>& indexes, const TableDef& table, int line)
{
    for (size_t i = 0; i < indexes.size(); ++i)
        for (size_t j = i + 1; j < indexes.size(); ++j)
            if (indexes[i] == indexes[j])
                throw sqlError(
                    264, 16,
                    "The column name '" + table.columns[static_cast<size_t>(indexes[i])].name +
                        "' is specified more than once in the SET clause or column list of an INSERT. A "
                        "column cannot be assigned more than one value in the same clause.",
                    line);
}

} // namespace

const std::string& versionText()
{
    static const std::string text = "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n\tZorvil "
                                    "stand-in: a SQL Server-shaped catalog in "
                                    "SQLite\n\tDeveloper Edition (64-bit) on Linux\n";
    return text;
}

Translator::Translator(TranslationContext context) : ctx_(std::move(context)) {}

SelectPlan Translator::select(const SelectStmt& s, int line)
{
    return selectPlan(s, line, false);
}

SelectPlan Translator::selectPlan(const SelectStmt& s, int line, bool nameItems)
{
    Binder b(ctx_, line);
    std::string from = s.from.empty() ? "" : b.fromClause(s.from);
    std::vector<std::string> items;
    std::vector<Column> cols;
    std::vector<Bound> boundItems; // for ORDER BY by alias or position
    std::vector<std::string> names;
    for (const SelectItem& item : s.items) {
        if (!item.expr) {
            size_t before = items.size();
            b.expandStar(item.starQualifier, item.token, items, cols);
            for (size_t i = before; i < items.size(); ++i) {
                Ty t{cols[i].type, cols[i].length, cols[i].nullable, false};
                boundItems.push_back(Bound{items[i], t});
                names.push_back(cols[i].name);
            }
            continue;
        }
        Bound e = b.raw(*item.expr);
        std::string name;
        if (item.hasAlias)
            name = item.alias;
        else if (item.expr->kind == ExprKind::Column)
            name = item.expr->parts.back();
        items.push_back(e.sql);
        cols.push_back(columnOf(name, e.ty));
        boundItems.push_back(e);
        names.push_back(name);
    }
    std::string sql = "SELECT ";
    if (s.distinct)
        sql += "DISTINCT ";
    for (size_t i = 0; i < items.size(); ++i)
        sql += (i ? ", " : "") + items[i] + (nameItems ? " AS column" + std::to_string(i + 1) : "");
    if (!from.empty())
        sql += " FROM " + from;
    if (s.where)
        sql += " WHERE " + b.condition(*s.where);
    if (!s.groupBy.empty()) {
        sql += " GROUP BY ";
        for (size_t i = 0; i < s.groupBy.size(); ++i) {
            Bound g = b.raw(*s.groupBy[i]);
            sql += (i ? ", " : "") + g.sql + (isText(g.ty.type) ? " COLLATE SQLCI" : "");
        }
    }
    if (s.having)
        sql += " HAVING " + b.condition(*s.having);
    if (!s.orderBy.empty()) {
        sql += " ORDER BY ";
        for (size_t i = 0; i < s.orderBy.size(); ++i) {
            const Expr& o = *s.orderBy[i].expr;
            Bound ob;
            bool found = false;
            if (o.kind == ExprKind::Literal && o.token.kind == TokenKind::Integer) {
                long long n = o.token.text.size() > 9 ? -1 : std::stoll(o.token.text);
                if (n < 1 || n > static_cast<long long>(boundItems.size()))
                    throw sqlError(108, 16,
                                   "The ORDER BY position number " + o.token.text +
                                       " is out of range of the number of items in the select list.",
                                   o.token.line);
                ob = boundItems[static_cast<size_t>(n - 1)];
                found = true;
            } else if (o.kind == ExprKind::Column && o.parts.size() == 1) {
                for (size_t k = 0; k < names.size(); ++k)
                    if (s.items.size() > 0 && sameName(names[k], o.parts[0]) && !names[k].empty()) {
                        ob = boundItems[k];
                        found = true;
                        break;
                    }
            }
            if (!found)
                ob = b.raw(o);
            sql += (i ? ", " : "") + ob.sql + (isText(ob.ty.type) ? " COLLATE SQLCI" : "") +
                   (s.orderBy[i].descending ? " DESC" : "");
        }
    }
    if (s.top)
        sql += " LIMIT " + std::to_string(*s.top);
    return SelectPlan{sql, cols};
}

SelectPlan Translator::constant(const Expr& e, int line)
{
    Binder b(ctx_, line);
    b.allowColumns(false);
    Bound v = b.expr(e);
    return SelectPlan{"SELECT " + v.sql, {columnOf("", v.ty)}};
}

std::string Translator::insert(const InsertStmt& s, int line)
{
    Binder b(ctx_, line);
    Source target = b.resolveTable(s.table);
    const TableDef& def = *target.table;
    std::vector<int> listed;
    for (const Token& c : s.columns) {
        int i = def.indexOf(c.value);
        if (i < 0)
            throw sqlError(207, 16, "Invalid column name '" + c.value + "'.", c.line);
        listed.push_back(i);
    }
    if (s.columns.empty() && !(s.rows.size() == 1 && s.rows[0].empty()))
        for (size_t i = 0; i < def.columns.size(); ++i)
            listed.push_back(static_cast<int>(i));
    checkNoDuplicates(listed, def, line);
    std::string sql = "INSERT INTO " + tableTarget(target) + " (";
    for (size_t i = 0; i < def.columns.size(); ++i)
        sql += (i ? ", " : "") + quoteName(def.columns[i].name);
    sql += ") ";
    auto assigned = [&](size_t column, const std::vector<std::string>& valueSql,
                        const std::vector<Ty>& types) {
        for (size_t k = 0; k < listed.size(); ++k)
            if (static_cast<size_t>(listed[k]) == column) {
                const ColumnDef& c = def.columns[column];
                return b
                    .convertTo(Bound{valueSql[k], types[k]}, Ty{c.type, c.length, c.nullable, false}, true)
                    .sql;
            }
        return defaultFor(def.columns[column]);
    };
    if (s.select) {
        SelectPlan inner = selectPlan(*s.select, line, true);
        if (inner.columns.size() != listed.size())
            throw sqlError(
                inner.columns.size() < listed.size() ? 120 : 121, 15,
                std::string("The select list for the INSERT statement contains ") +
                    (inner.columns.size() < listed.size() ? "fewer" : "more") +
                    " items than the insert list. The number of SELECT values must match the number of "
                    "INSERT columns.",
                line);
        std::vector<std::string> refs;
        std::vector<Ty> types;
        // The inner columns are named so that the outer SELECT converts each into its target column.
        for (size_t k = 0; k < inner.columns.size(); ++k) {
            refs.push_back("q.column" + std::to_string(k + 1));
            types.push_back(Ty{inner.columns[k].type, inner.columns[k].length, true, false});
        }
        sql += "SELECT ";
        for (size_t i = 0; i < def.columns.size(); ++i)
            sql += (i ? ", " : "") + assigned(i, refs, types);
        sql += " FROM (" + inner.sql + ") AS q";
        return sql;
    }
    if (s.rows.size() == 1 && s.rows[0].empty()) {
        sql += "VALUES (";
        for (size_t i = 0; i < def.columns.size(); ++i)
            sql += (i ? ", " : "") + defaultFor(def.columns[i]);
        return sql + ")";
    }
    b.allowColumns(false);
    sql += "VALUES ";
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto& row = s.rows[r];
        if (row.size() != listed.size())
            throw sqlError(
                row.size() < listed.size() ? 109 : 110, 15,
                std::string("There are ") + (row.size() < listed.size() ? "more" : "fewer") +
                    " columns in the INSERT statement than values specified in the VALUES clause. The "
                    "number of values in the VALUES clause must match the number of columns specified in "
                    "the INSERT statement.",
                line);
        std::vector<std::string> values;
        std::vector<Ty> types;
        for (const ExprPtr& v : row) {
            Bound bv = b.expr(*v);
            values.push_back(bv.sql);
            types.push_back(bv.ty);
        }
        sql += r ? ", (" : "(";
        for (size_t i = 0; i < def.columns.size(); ++i)
            sql += (i ? ", " : "") + assigned(i, values, types);
        sql += ")";
    }
    return sql;
}

std::string Translator::update(const UpdateStmt& s, int line)
{
    Binder b(ctx_, line);
    b.addSource(b.resolveTable(s.table));
    const Source& target = b.sources().front();
    const TableDef& def = *target.table;
    std::vector<int> listed;
    std::string sql = "UPDATE " + tableTarget(target) + " AS t0 SET ";
    for (size_t i = 0; i < s.assignments.size(); ++i) {
        const auto& [col, value] = s.assignments[i];
        int k = def.indexOf(col.value);
        if (k < 0)
            throw sqlError(207, 16, "Invalid column name '" + col.value + "'.", col.line);
        listed.push_back(k);
        const ColumnDef& c = def.columns[static_cast<size_t>(k)];
        Bound v = b.expr(*value);
        sql += (i ? ", " : "") + quoteName(c.name) + " = " +
               b.convertTo(v, Ty{c.type, c.length, c.nullable, false}, true).sql;
    }
    checkNoDuplicates(listed, def, line);
    if (s.where)
        sql += " WHERE " + b.condition(*s.where);
    return sql;
}

std::string Translator::remove(const DeleteStmt& s, int line)
{
    Binder b(ctx_, line);
    b.addSource(b.resolveTable(s.table));
    std::string sql = "DELETE FROM " + tableTarget(b.sources().front()) + " AS t0";
    if (s.where)
        sql += " WHERE " + b.condition(*s.where);
    return sql;
}

} // namespace standin
