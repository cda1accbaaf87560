/*
 * Runs the lock statement on a named database and reads its current row by field name.
 */
#include "LockList.h"

#include "locks/LockQuery.h"

LockList::LockList(const std::string& databaseName) : query_(std::make_unique<db::Query>())
{
    query_->setDatabaseName(databaseName);
    locks::declareLockQuery(*query_);
    query_->onCalcFields = locks::fillLockTexts;
}

void LockList::refresh()
{
    query_->close();
    query_->open();
}

std::string LockList::text(const char* field) const
{
    std::string s = query_->fieldByName(field).asString();
    // For an all-blank value the search gives npos, and npos + 1 wraps to 0, erasing everything.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int LockList::integer(const char* field) const
{
    return query_->fieldByName(field).asInteger();
}
