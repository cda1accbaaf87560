#pragma once
// The calculated fields of the rows an open stores, worked out on the thread that stores them. The
// handler is given a query of that thread's own, declared like the query that opens, which stands
// on the row being stored: the fields it looks up by name read that row and write its calculated
// texts, while the query that opens goes on showing its own current row to its own thread.

#include "db/Field.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace db {

class Query;
class RowStore;

class CalculatedRow
{
public:
    /// A field as declared on the query that opens, with its slot in the row store.
    struct Declared
    {
        std::string name;
        FieldKind kind = FieldKind::Integer;
        int size = 0;
        int slot = -1;
    };
    using Handler = std::function<void(Query&)>;

    /// Copies what the handler's query is declared with; the query itself is made by the thread
    /// that stores the rows, and goes with release() on that thread: a QObject dies on its own.
    CalculatedRow(const std::string& queryName, std::vector<Declared> fields, Handler handler);
    CalculatedRow(CalculatedRow&&) noexcept;
    CalculatedRow& operator=(CalculatedRow&&) noexcept;
    ~CalculatedRow();

    /// Empties the calculated fields of the row just written, lets the handler fill them, and
    /// appends their texts to the row. On the thread writing the store.
    void calculate(RowStore& rows, int row);
    /// The handler's query goes, on the thread that made it; a later calculate() makes another.
    void release() noexcept;

private:
    std::string queryName_;
    std::vector<Declared> fields_;
    std::vector<int> calculatedSlots_;
    Handler handler_;
    std::unique_ptr<Query> view_; // the handler's query, between the first calculate() and release()
};

} // namespace db
