#include "LockList.h"

#include "locks/LockDecoding.h"
#include "locks/LockQuery.h"

LockList::LockList(const std::string& databaseName) : query_(std::make_unique<db::Query>())
{
    query_->setDatabaseName(databaseName);
    for (std::string_view line : locks::kLockStatement)
        query_->addSql(std::string(line));
    for (const locks::LockField& f : locks::kLockFields)
        fields_.push_back(std::make_unique<db::Field>(nullptr, *query_, std::string(f.name), f.kind, f.size));
    query_->onCalcFields = [](db::Query& q) {
        if (auto mode = locks::lockModeText(q.fieldByName("LockReqMode").asInteger()))
            q.fieldByName("LockReqModeS").setAsString(std::string(*mode));
        if (auto owner = locks::ownerTypeText(q.fieldByName("req_ownertype").asInteger()))
            q.fieldByName("ReqOwnerTypeS").setAsString(std::string(*owner));
    };
}

void LockList::refresh()
{
    query_->close();
    query_->open();
}

std::string LockList::text(const char* field) const
{
    std::string s = query_->fieldByName(field).asString();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

int LockList::integer(const char* field) const
{
    return query_->fieldByName(field).asInteger();
}
