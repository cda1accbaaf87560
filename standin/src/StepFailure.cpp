/*
 * Turns the text of a SQLite failure into a thrown SqlError of statement scope: an encoded SQL
 * Server message first, then a NOT NULL violation, then a general error. Failures to prepare a
 * statement take the same route.
 */
#include "StepFailure.h"

#include "SqlError.h"
#include "SqlFunctions.h"

#include <optional>

namespace standin {

void stepFailed(const std::string& text, const Statement& st, const char* verb)
{
    if (std::optional<Message> m = decodeSqlServerError(text)) {
        m->line = st.line;
        throw SqlError{*m, ErrorScope::Statement, {}};
    }
    const std::string notNull = "NOT NULL constraint failed: ";
    if (text.rfind(notNull, 0) == 0) {
        // For "NOT NULL constraint failed: t.c" this is "t.c", so the column becomes "c". Without
        // a dot, npos + 1 wraps to 0 and the whole text serves as the column.
        std::string what = text.substr(notNull.size());
        std::string column = what.substr(what.find('.') + 1);
        std::string table = st.insert   ? st.insert->table.written()
                            : st.update ? st.update->table.written()
                                        : what;
        throw sqlError(515, 16,
                       "Cannot insert the value NULL into column '" + column + "', table '" + table +
                           "'; column does not allow nulls. " + verb + " fails.",
                       st.line, ErrorScope::Statement);
    }
    throw sqlError(50000, 16, "The stand-in could not run the statement: " + text, st.line,
                   ErrorScope::Statement);
}

Prepared prepareStatement(const Catalog& catalog, const std::string& sql, const Statement& st,
                          const char* verb)
{
    try {
        return Prepared(catalog.db(), sql);
    } catch (const PrepareError& e) {
        stepFailed(e.sqliteMessage(), st, verb);
    }
}

} // namespace standin
