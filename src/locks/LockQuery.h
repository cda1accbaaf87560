#pragma once
// The lock list: the fixed statement over the server's system tables, the lock row declared over its
// result, and the filling of the row's two calculated texts.

#include "db/Field.h"

#include <array>
#include <string>
#include <string_view>


namespace db {
class Query;
}

namespace locks {

class BlockingCensus;

/// The lock statement, one entry per line, without line ends. It lists the locks of database 7 only.
extern const std::array<std::string_view, 42> kLockStatement;

/// The lock statement as the server receives it: every line followed by CR LF.
std::string lockStatementText();

/// One declared field of the lock row.
struct LockField
{
    std::string_view name;
    db::FieldKind kind;
    int size; // characters, for text fields
};

/// The 26 fields of the lock row in their declared order: 24 data fields, 2 calculated texts.
extern const std::array<LockField, 26> kLockFields;

/// The lock row's fields on one query, in declared order.
using LockRow = std::array<db::Field*, 26>;

/// Gives the query the lock statement and declares the lock row on it; the fields belong to the query.
LockRow declareLockQuery(db::Query& query);

/// The calculated-fields handler of a lock query: writes the texts of the row's LockReqMode and
/// req_ownertype codes into LockReqModeS and ReqOwnerTypeS, leaving either unwritten, so empty, for
/// a code outside its table. A code without a value reads as 0: such a row's mode shows "NoAccess".
/// It touches nothing but the row being calculated, so it runs wherever that row is read.
void fillLockTexts(db::Query& row);

/// Adds rows first..last of a lock query (open, or opening with those rows fetched) to the census,
/// read where they lie: nothing is copied but a head blocker's host and program.
void addToCensus(BlockingCensus& census, const db::Query& query, int first, int last);

} // namespace locks
