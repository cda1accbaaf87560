#pragma once
// How the generated locks of a benchmark are spread over sessions, hosts, tables and blocking chains.

namespace standin {

/// How widely the locks are spread. Each 0 (or -1 for chains) takes what the count makes of it: a
/// session for every 250 locks, a host of its own for each session up to 997 hosts, a table for every
/// 2,000 locks up to 400 on top of the shop's own, and every 25th session waiting for an earlier one.
struct LockSpread
{
    int sessions = 0;
    int hosts = 0;
    int tables = 0;  // the shop's own tables among them
    int chains = -1; // chains of three sessions: a head blocker, one that waits for it and one for that
};

} // namespace standin
