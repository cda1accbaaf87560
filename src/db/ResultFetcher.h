#pragma once
// Reads a statement's result into a RowStore: each declared column is bound by its name to the
// result's column, the rows come in blocks sized to the server's pace, and each block is published
// as soon as it is stored, so that the rows read so far can be shown while the rest comes.

#include <functional>
#include <string>
#include <vector>

namespace db {

class RequestContext;
class RowStore;

class ResultFetcher
{
public:
    /// A column to read: the result's column of that name (case ignored), read as text or as a whole
    /// number into that slot of the store.
    struct Column
    {
        std::string name;
        bool text = false;
        int slot = -1;
    };

    /// Called for each row once its columns are stored, with the row's number, while the request is
    /// wanted (RequestContext::whileWanted).
    using RowStored = std::function<void(int row)>;

    /// prefix goes before the fetcher's own error texts (the query's name and ": ").
    ResultFetcher(std::vector<Column> columns, std::string prefix);

    /// Reads every row of the statement's current result into rows; throws db::Error for a column
    /// that does not match, a row in error, or a request given up meanwhile.
    void fetchAll(void* statementHandle, RowStore& rows, RequestContext& context,
                  const RowStored& rowStored = {}) const;

private:
    std::vector<Column> columns_;
    std::string prefix_;
};

} // namespace db
