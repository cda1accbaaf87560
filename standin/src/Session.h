#pragma once
// One session as the engine keeps it: a TDS connection, a scripted session or a server task.

#include "Engine.h"

#include <cstdint>
#include <string>

namespace standin {

enum class SessionKind
{
    Live,     // a TDS connection
    Scripted, // from a scenario, the workload or the generator
    System,   // a server task (spids 1..50)
};

/// The highest spid SQL Server gives out, and the highest KILL takes.
constexpr int kMaxSpid = 32767;

struct Session
{
    int spid = 0;
    SessionKind kind = SessionKind::Live;
    SessionInfo info;
    std::string database = "master";
    bool killed = false; // KILLed; the spid stays taken until the connection has closed
    bool nocount = false;
    int tranCount = 0;
    int64_t rowCount = 0;
    int lastError = 0;
    int64_t textSize = -1; // bytes of a (max) value a SELECT sends; -1 unlimited
    InputEvent lastEvent; // what DBCC INPUTBUFFER reports
};

} // namespace standin
