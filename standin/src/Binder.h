#pragma once
// Binds parsed expressions and FROM clauses to the catalog: each name to its table or column, each
// expression to its SQLite form and its SQL Server type (the rules are in Translator.h). The built-in
// functions are in BuiltinFunctions.cpp.

#include "Ast.h"
#include "Catalog.h"
#include "Translator.h"
#include "TypeRules.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace standin {

struct Source
{
    const DatabaseInfo* requested = nullptr; // the database the name named (or the current one)
    const DatabaseInfo* holder = nullptr;    // the database that holds the table
    const TableDef* table = nullptr;
    std::string alias;
    bool aliased = false;
    std::string sqlAlias;
    bool nullable = false;
    std::string rows; // a table-valued function: the SQLite subquery of its rows; empty for a table
};

/// A name as SQLite quotes it.
std::string quoteName(std::string_view name);
/// True for the schemas that name the catalog's tables: none, dbo or sys.
bool schemaOk(const std::string& s);

class Binder
{
public:
    Binder(const TranslationContext& ctx, int line) : ctx_(ctx), line_(line) {}

    // ---- tables ----
    Source resolveTable(const TableRef& ref);

    void addSource(Source s);

    std::string fromClause(const std::vector<TableRef>& from);

    const std::vector<Source>& sources() const { return sources_; }
    void allowColumns(bool allow) { allowColumns_ = allow; }

    // ---- select lists ----
    void expandStar(const std::vector<std::string>& qualifier, const Token& at, std::vector<std::string>& sql,
                    std::vector<Column>& cols);

    // ---- expressions ----
    // The value of an expression, fixed-width text padded as SQL Server has it.
    Bound expr(const Expr& e) { return padded(raw(e)); }

    // Where trailing blanks make no difference (comparisons, sorting, grouping, result columns, which
    // the engine pads), stored values are used as they are, so that indexes serve and sorts stay small.
    Bound raw(const Expr& e);

    std::string condition(const Expr& e);

    int lineOf(const Token& t) const { return t.line > 0 ? t.line : line_; }

    static Bound padded(Bound b);

    Bound convertTo(const Bound& b, const Ty& target, bool assign) const;

private:
    bool matches(const Source& s, const std::vector<std::string>& q) const;

    // The dynamic management views and functions (TableFunctions.cpp): only as sys.NAME, only for a
    // login with VIEW SERVER STATE; a function's arguments and rows.
    void checkServerObject(const TableRef& ref, const TableDef& table) const;
    std::string functionRows(const TableRef& ref, const TableDef& table);
    std::optional<std::string> constantText(const Expr& e, const std::string& function);
    std::string eventFileRows(const TableRef& ref);

    // Brings two operands to a common type for a comparison; returns true when they compare as text.
    bool coerce(Bound& a, Bound& b, const Token&) const;
    Bound literal(const Expr& e) const;

    Bound column(const Expr& e) const;
    Bound variable(const Expr& e) const;

    [[noreturn]] void operandError(const Expr& e, const Ty& t, const char* op) const;
    Bound unary(const Expr& e);

    Bound binary(const Expr& e);
    void argCount(const Expr& e, size_t lo, size_t hi) const;

    // The text form of an argument for the string functions: numbers become varchar.
    Bound asText(const Expr& e, const Bound& b, const char* fn, int argNo) const;
    Bound integerArg(const Expr& e, size_t i, const char* fn);

    static Ty varyingOf(const Ty& t, int length);

    // The built-in functions, each name with its handler; names that SQL Server treats alike share one.
    using FunctionHandler = Bound (Binder::*)(const Expr&);
    static const std::unordered_map<std::string_view, FunctionHandler>& functions();
    Bound function(const Expr& e);

    static Bound constantText(const std::string& value, int length);
    Bound countOf(const Expr& e);

    Bound aggregate(const Expr& e);
    Bound substringOf(const Expr& e);

    Bound leftOrRight(const Expr& e);
    Bound trimOrCase(const Expr& e);

    Bound lengthOf(const Expr& e);
    Bound dataLength(const Expr& e);

    Bound replaceOf(const Expr& e);
    Bound charIndex(const Expr& e);

    Bound repeated(const Expr& e);
    Bound isNull(const Expr& e);

    Bound coalesceOf(const Expr& e);
    Bound nullIf(const Expr& e);

    Bound absolute(const Expr& e);
    Bound now(const Expr& e);

    Bound dbName(const Expr& e);
    Bound dbId(const Expr& e);

    Bound objectId(const Expr& e);
    Bound objectName(const Expr& e);

    Bound userName(const Expr& e);
    Bound hostName(const Expr& e);

    Bound appName(const Expr& e);
    Bound serverProperty(const Expr& e);

    Bound convert(const Expr& e);
    Bound caseExpr(const Expr& e);

    const TranslationContext& ctx_;
    int line_;
    std::vector<Source> sources_;
    bool allowColumns_ = true;
};

} // namespace standin
