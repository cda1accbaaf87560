#include "db/OpenRun.h"

#include "db/Error.h"
#include "db/RowStore.h"
#include "db/StatementRun.h"

#include <atomic>

namespace db {

OpenRun::OpenRun(std::string text, ResultFetcher fetcher, CalculatedRow calculated,
                 std::shared_ptr<RowStore> rows, std::string prefix)
    : text_(std::move(text)), fetcher_(std::move(fetcher)), calculated_(std::move(calculated)),
      rows_(std::move(rows)), prefix_(std::move(prefix))
{
}

void OpenRun::run(RequestContext& context)
{
    // The last list's blocks are written over by this one when nothing else holds them any more (a
    // sort of it still under way would); else they go straight back to the system, a long list in
    // milliseconds. Those this list leaves go back once its rows are in.
    if (retired_ && retired_.use_count() == 1) {
#if !defined(__SANITIZE_THREAD__)
        // The count fell to one by another holder's release (a sort's, a copy's): the fence puts that
        // holder's reads of the old rows before these writes over them. ThreadSanitizer cannot see a
        // fence, so under it the old blocks go back to the system as when a sort holds them.
        std::atomic_thread_fence(std::memory_order_acquire);
        rows_->reuseBlocksOf(*retired_);
#endif
    }
    retired_.reset();
    // At the end, here on the worker: the blocks this list leaves, and the calculated fields' query,
    // a QObject of this thread's.
    struct Release
    {
        RowStore& rows;
        CalculatedRow& calculated;
        ~Release()
        {
            calculated.release();
            rows.releaseSpareBlocks();
        }
    } release{*rows_, calculated_};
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
