#include "db/OpenRun.h"

#include "db/Error.h"
#include "db/RowStore.h"
#include "db/StatementRun.h"

namespace db {

OpenRun::OpenRun(std::string text, ResultFetcher fetcher, CalculatedRow calculated,
                 std::shared_ptr<RowStore> rows, std::string prefix)
    : text_(std::move(text)), fetcher_(std::move(fetcher)), calculated_(std::move(calculated)),
      rows_(std::move(rows)), prefix_(std::move(prefix))
{
}

void OpenRun::run(RequestContext& context)
{
    // The store's blocks go straight back to the system: a long list is gone in milliseconds.
    retired_.reset();
    runWatched(context, [&](odbc::Statement& statement) {
        if (!statement.execDirect(text_))
            throw Error(prefix_ + "The statement returned no result set to open.");
        context.setStep(RequestStep::Fetching);
        fetcher_.fetchAll(statement.get(), *rows_, context,
                          [this](int row) { calculated_.calculate(*rows_, row); });
        statement.drainResults();
    });
}

} // namespace db
