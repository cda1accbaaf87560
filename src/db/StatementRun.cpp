#include "db/StatementRun.h"

namespace db {

void runStatement(RequestContext& context, const std::string& text)
{
    runWatched(context, [&](odbc::Statement& statement) {
        statement.execDirect(text);
        statement.drainResults();
    });
}

} // namespace db
