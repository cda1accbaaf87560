#pragma once
// Stages a large, varied lock list on Tolvi (database 7) for benchmarks: N locks spread over many
// scripted sessions and many tables, mostly granted, some waiting or converting, of every resource type
// and owner kind that the lock statement lists. Bulk-inserted in one transaction.

#include "Catalog.h"
#include "LockSpread.h"
#include "ScriptedSessions.h"

#include <cstdint>

namespace standin {

void generateLocks(Catalog& catalog, ScriptedSessions& sessions, int64_t count,
                   const LockSpread& spread = {});

} // namespace standin
