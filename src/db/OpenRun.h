#pragma once
// What an open hands to the thread that runs it: copies of everything it needs from the query, so
// that the worker reads nothing the query's own thread may change, and the store its rows go into,
// which the query reads as they are published.

#include "db/CalculatedRow.h"
#include "db/ResultFetcher.h"

#include <memory>
#include <string>

namespace db {

class RequestContext;
class RowStore;

class OpenRun
{
public:
    OpenRun(std::string text, ResultFetcher fetcher, CalculatedRow calculated, std::shared_ptr<RowStore> rows,
            std::string prefix);

    const std::shared_ptr<RowStore>& rows() const { return rows_; }
    /// The rows of the list last closed: freed where the open runs, not on the starter's thread, or,
    /// when nothing else holds them by then, written over by the new list.
    void setRetired(std::shared_ptr<RowStore> retired) { retired_ = std::move(retired); }
    /// Runs the statement and reads its rows; throws db::Error.
    void run(RequestContext& context);

private:
    std::string text_;
    ResultFetcher fetcher_;
    CalculatedRow calculated_;
    std::shared_ptr<RowStore> rows_;
    std::string prefix_;
    std::shared_ptr<RowStore> retired_;
};

} // namespace db
