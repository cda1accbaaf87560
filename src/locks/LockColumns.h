/*
 * Lays out the lock grid as one compile-time table that other code reads by position. A column's
 * number is its index here, and LockListOrder keeps its sort column as such an index, so moving an
 * entry changes what a kept number means. lockListSlots stores each field's slot at the same
 * index, which keeps the two arrays in step.
 */
#pragma once
// The lock grid's 26 fixed columns, left to right.

#include <array>
#include <string_view>

namespace locks {

enum class Align
{
    Left,
    Right,
    Centre,
};

struct LockColumn
{
    // The name the query is searched by. A field the query lacks gets slot -1, and the filter and
    // the sort then pass that column over. sortKindOf also compares this name with "Blocked".
    std::string_view field;
    // Kept apart from field so the heading can differ: name is headed Table.
    std::string_view title;
    int width; // pixels at 96 dpi
    bool bold;
    Align align;
};

// clang-format off
inline constexpr std::array<LockColumn, 26> kLockColumns = {{
    {"spid",          "spid",          30,  false, Align::Right},
    {"name",          "Table",         109, true,  Align::Left},
    {"HostName",      "HostName",      128, true,  Align::Left},
    {"LockReqMode",   "Lock",          30,  false, Align::Centre},
    {"nt_username",   "NT Username",   70,  false, Align::Left},
    {"memusage",      "Mem usage",     60,  false, Align::Right},
    {"waittime",      "waittime",      63,  false, Align::Right},
    {"LockReqModeS",  "LockReqModeS",  108, false, Align::Left},
    {"program_name",  "program_name",  139, false, Align::Left},
    {"net_library",   "net_library",   58,  false, Align::Left},
    {"LoginName",     "LoginName",     30,  false, Align::Left},
    {"DataBases",     "DataBases",     57,  false, Align::Left},
    {"Type",          "Type",          29,  false, Align::Left},
    {"lastwaittype",  "lastwaittype",  88,  false, Align::Left},
    {"Mode",          "Mode",          31,  false, Align::Left},
    {"Status",        "Status",        57,  false, Align::Left},
    {"ProsesStatus",  "ProsesStatus",  77,  false, Align::Left},
    {"Blocked",       "Blocked",       44,  false, Align::Left},
    {"cmd",           "cmd",           69,  false, Align::Left},
    {"dbid",          "dbid",          33,  false, Align::Right},
    {"ReqOwnerTypeS", "ReqOwnerTypeS", 89,  false, Align::Left},
    {"req_ownertype", "req_ownertype", 25,  false, Align::Right},
    {"LockRefCount",  "LockRefCount",  62,  false, Align::Right},
    {"ObjId",         "ObjId",         68,  false, Align::Right},
    {"IndId",         "IndId",         29,  false, Align::Right},
    {"Resource",      "Resource",      59,  false, Align::Left},
}};
// clang-format on

} // namespace locks
