#include "db/OpenRun.h"

#include "db/Error.h"
#include "db/RowStore.h"
#include "db/StatementRun.h"

#include <thread>

namespace db {

OpenRun::OpenRun(std::string text, ResultFetcher fetcher, CalculatedRow calculated,
                 std::shared_ptr<RowStore> rows, std::string prefix)
    : text_(std::move(text)), fetcher_(std::move(fetcher)), calculated_(std::move(calculated)),
      rows_(std::move(rows)), prefix_(std::move(prefix))
{
}

void OpenRun::setRetired(std::shared_ptr<const RowStore> retired, bool onThreadOfItsOwn)
{
    retired_ = std::move(retired);
    retireOnThreadOfItsOwn_ = onThreadOfItsOwn;
}

void OpenRun::run(RequestContext& context)
{
    if (retired_ && retireOnThreadOfItsOwn_) {
        // Giving a long list's memory back takes a while: a thread of its own does it while this one
        // logs in. It owns nothing but the list.
        std::thread([retired = std::move(retired_)]() mutable { retired.reset(); }).detach();
    }
    retired_.reset();
    if (login_) {
        login_->perform(context.connection(), context);
        login_.reset();
    }
    struct Finish
    {
        CalculatedRow& c;
        ~Finish() { c.finish(); }
    } finish{calculated_};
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
