#pragma once
// The lock list: the fixed statement over the server's system tables, and the lock row that the
// window declares over its result.

#include "db/Field.h"

#include <array>
#include <string>
#include <string_view>

namespace locks {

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

} // namespace locks
