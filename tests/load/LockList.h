#pragma once
// The lock list as the main window declares it: the lock statement on a named database, the lock
// row's 26 fields and the decoding of the two calculated texts, without a window around it.

#include "db/Field.h"
#include "db/Query.h"

#include <memory>
#include <string>

class LockList
{
public:
    explicit LockList(const std::string& databaseName);
    LockList(const LockList&) = delete;
    LockList& operator=(const LockList&) = delete;

    db::Query& query() { return *query_; }
    /// What the window's Refresh does: close, then open anew.
    void refresh();
    /// A data field of the current row, trailing blanks (nchar padding) removed.
    std::string text(const char* field) const;
    int integer(const char* field) const;

private:
    std::unique_ptr<db::Query> query_; // holds the lock row's fields too
};
