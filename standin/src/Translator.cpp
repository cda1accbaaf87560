/*
 * Builds SQLite statements from parsed T-SQL SELECT, INSERT, UPDATE and DELETE statements; it runs
 * nothing itself. The statement methods create a Binder over the shared context ctx_, which
 * resolves tables and translates expressions, and then join the pieces in clause order. A SELECT
 * also returns its result columns, and INSERT from a SELECT uses the same routine for its inner
 * query. Invalid statements end in an exception with SQL Server's error number, severity and text,
 * before any SQL is returned.
 */
#include "Translator.h"

#include "Binder.h"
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

// The value an INSERT writes for a column it does not list.
std::string defaultFor(const ColumnDef& c)
{
    return Catalog::defaultLiteral(c);
}

// Schema and table are quoted separately, so that the dot between them stays a separator.
std::string tableTarget(const Source& s)
{
    return quoteName(s.holder->schema) + "." + quoteName(s.table->name);
}

// The dynamic management views and functions show the server's state: no statement changes them.
const Source& changeable(const Source& s, int line)
{
    // Returns its argument, so callers can check and use the source in one expression.
    if (s.table->kind != TableKind::Table)
        throw sqlError(259, 16, "Ad hoc updates to system catalogs are not allowed.", line);
    return s;
}

void checkNoDuplicates(const std::vector<int>& indexes, const TableDef& table, int line)
{
    // Compares column positions and not spellings, so two names that indexOf resolves to the same
    // column count as duplicates.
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
    // Built at the first call and kept, so the returned reference stays valid.
    static const std::string text = "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n\tZorvil "
                                    "stand-in: a SQL Server-shaped catalog in "
                                    "SQLite\n\tDeveloper Edition (64-bit) on Linux\n";
    return text;
}

Translator::Translator(TranslationContext context) : ctx_(std::move(context)) {}

SelectPlan Translator::select(const SelectStmt& s, int line)
{
    // The items of a top-level SELECT stay unnamed in the SQL; their names travel in the plan's
    // columns.
    return selectPlan(s, line, false);
}

// With nameItems the items are called column1, column2 and so on, which lets insert refer to them
// even if they have no name or share one.
SelectPlan Translator::selectPlan(const SelectStmt& s, int line, bool nameItems)
{
    Binder b(ctx_, line);
    // Bound before the select list, although it is written after it, because the items refer to
    // the tables named here.
    std::string from = s.from.empty() ? "" : b.fromClause(s.from);
    std::vector<std::string> items;
    std::vector<Column> cols;
    std::vector<Bound> boundItems; // for ORDER BY by alias or position
    std::vector<std::string> names;
    for (const SelectItem& item : s.items) {
        if (!item.expr) {
            // An item without an expression is a star. It may add several entries to items and
            // cols, so boundItems and names are extended from the old size on. The four lists must
            // keep the same order, as ORDER BY uses one index for them.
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
        // An alias wins, then the last part of a column reference, so t.Id is named Id. Other
        // expressions keep an empty name.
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
            // Text keys get the collation that ORDER BY uses below, so that grouping and sorting
            // agree on which texts are equal.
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
                // More than nine digits are turned into -1 without parsing, which avoids an
                // overflow in stoll and leads to the same range error.
                long long n = o.token.text.size() > 9 ? -1 : std::stoll(o.token.text);
                if (n < 1 || n > static_cast<long long>(boundItems.size()))
                    throw sqlError(108, 16,
                                   "The ORDER BY position number " + o.token.text +
                                       " is out of range of the number of items in the select list.",
                                   o.token.line);
                // Positions start at 1 and count the items after star expansion: ORDER BY 2 takes
                // boundItems[1].
                ob = boundItems[static_cast<size_t>(n - 1)];
                found = true;
            } else if (o.kind == ExprKind::Column && o.parts.size() == 1) {
                // A single-part name is looked up among the item names before the tables, and the
                // first match wins. In SELECT Price * 2 AS Price ... ORDER BY Price the doubled
                // value is therefore the sort key. Unnamed items are passed over.
                for (size_t k = 0; k < names.size(); ++k)
                    if (s.items.size() > 0 && sameName(names[k], o.parts[0]) && !names[k].empty()) {
                        ob = boundItems[k];
                        found = true;
                        break;
                    }
            }
            // Qualified names, expressions and names that match no item are bound against the
            // tables.
            if (!found)
                ob = b.raw(o);
            sql += (i ? ", " : "") + ob.sql + (isText(ob.ty.type) ? " COLLATE SQLCI" : "") +
                   (s.orderBy[i].descending ? " DESC" : "");
        }
    }
    // TOP becomes a LIMIT at the very end, so it cuts the rows after they are sorted.
    if (s.top)
        sql += " LIMIT " + std::to_string(*s.top);
    return SelectPlan{sql, cols};
}

SelectPlan Translator::constant(const Expr& e, int line)
{
    Binder b(ctx_, line);
    // There is no FROM here, so a column reference has nothing to refer to.
    b.allowColumns(false);
    Bound v = b.expr(e);
    return SelectPlan{"SELECT " + v.sql, {columnOf("", v.ty)}};
}

std::string Translator::insert(const InsertStmt& s, int line)
{
    Binder b(ctx_, line);
    Source target = b.resolveTable(s.table);
    changeable(target, line);
    const TableDef& def = *target.table;
    // listed[k] is the table position of the column that receives the k-th value.
    std::vector<int> listed;
    for (const Token& c : s.columns) {
        int i = def.indexOf(c.value);
        if (i < 0)
            throw sqlError(207, 16, "Invalid column name '" + c.value + "'.", c.line);
        listed.push_back(i);
    }
    // Without a column list the values go to all columns in table order. A single empty row stands
    // for DEFAULT VALUES and leaves the list empty.
    if (s.columns.empty() && !(s.rows.size() == 1 && s.rows[0].empty()))
        for (size_t i = 0; i < def.columns.size(); ++i)
            listed.push_back(static_cast<int>(i));
    checkNoDuplicates(listed, def, line);
    std::string sql = "INSERT INTO " + tableTarget(target) + " (";
    // The statement names all columns of the table, even those the INSERT leaves out, so their
    // defaults are written explicitly.
    for (size_t i = 0; i < def.columns.size(); ++i)
        sql += (i ? ", " : "") + quoteName(def.columns[i].name);
    sql += ") ";
    // Finds the value for one table column and converts it to that column's type, or falls back to
    // the default. For columns A, B, C and INSERT (C, A) VALUES (1, 2), listed is 2, 0: A gets 2,
    // B its default and C 1.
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
        // Must come before assigned is used, which indexes the values by the positions in listed.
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
            // Treated as nullable whatever the inner query says about the column.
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
        // No values were given, so each column receives its default.
        for (size_t i = 0; i < def.columns.size(); ++i)
            sql += (i ? ", " : "") + defaultFor(def.columns[i]);
        return sql + ")";
    }
    // A VALUES row cannot read columns of the table it fills.
    b.allowColumns(false);
    sql += "VALUES ";
    for (size_t r = 0; r < s.rows.size(); ++r) {
        const auto& row = s.rows[r];
        // Checked for each row, since rows of one statement may differ in length: 109 for too few
        // values, 110 for too many.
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
    // The table is registered before any expression is bound, so that assigned values and the
    // condition can refer to its columns.
    b.addSource(b.resolveTable(s.table));
    const Source& target = changeable(b.sources().front(), line);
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
        // The value is converted to the declared type and length of its target column, as in
        // insert.
        sql += (i ? ", " : "") + quoteName(c.name) + " = " +
               b.convertTo(v, Ty{c.type, c.length, c.nullable, false}, true).sql;
    }
    // Runs after the loop, so an unknown column name is reported in preference to a duplicate.
    checkNoDuplicates(listed, def, line);
    // Without a condition the statement applies to all rows of the table.
    if (s.where)
        sql += " WHERE " + b.condition(*s.where);
    return sql;
}

std::string Translator::remove(const DeleteStmt& s, int line)
{
    Binder b(ctx_, line);
    b.addSource(b.resolveTable(s.table));
    // The check on system views happens while the text is built, so for those no DELETE is
    // returned.
    std::string sql = "DELETE FROM " + tableTarget(changeable(b.sources().front(), line)) + " AS t0";
    if (s.where)
        sql += " WHERE " + b.condition(*s.where);
    return sql;
}

} // namespace standin
