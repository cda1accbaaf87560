#include "Engine.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "Catalog.h"

namespace standin {

namespace {

Message error(int number, int severity, std::string text, int line = 1)
{
    Message m;
    m.number = number;
    m.severity = static_cast<uint8_t>(severity);
    m.state = 1;
    m.text = std::move(text);
    m.line = line;
    return m;
}

struct Session
{
    int spid = 0;
    SessionInfo info;
    std::string database = "master";
    bool live = false;
};

}  // namespace

struct Engine::Impl
{
    mutable std::mutex mutex;
    Catalog catalog;
    std::map<int, Session> sessions;
    std::function<void(int)> killHandler;

    void addSessionRow(const Session& s)
    {
        const DatabaseInfo* db = catalog.findDatabase(s.database);
        catalog.insert(catalog.databases().front(), "sysprocesses",
                       {{"spid", int64_t{s.spid}},
                        {"kpid", int64_t{0}},
                        {"waittype", std::vector<uint8_t>{0, 0}},
                        {"lastwaittype", std::string("MISCELLANEOUS")},
                        {"dbid", int64_t{db ? db->dbid : 1}},
                        {"uid", int64_t{1}},
                        {"status", std::string("sleeping")},
                        {"hostname", s.info.hostName},
                        {"program_name", s.info.programName},
                        {"hostprocess", std::to_string(s.info.hostProcess)},
                        {"cmd", std::string("AWAITING COMMAND")},
                        {"net_library", std::string("TCP/IP")},
                        {"loginame", s.info.loginName}});
    }

    void runSelect(std::string sql, ResultSink& sink)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(catalog.db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sink.message(error(102, 15, "Incorrect syntax near '" + sql.substr(0, 10) + "'."));
            sink.done(false, 0, true);
            return;
        }
        std::vector<Column> cols;
        int n = sqlite3_column_count(stmt);
        for (int i = 0; i < n; ++i)
            cols.push_back(Column{sqlite3_column_name(stmt, i), SqlType::NVarChar, 4000, true});
        sink.columns(cols);
        int64_t count = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<Value> row;
            for (int i = 0; i < n; ++i) {
                const unsigned char* t = sqlite3_column_text(stmt, i);
                row.emplace_back(t ? Value(std::string(reinterpret_cast<const char*>(t))) : Value());
            }
            ++count;
            if (!sink.row(row))
                break;
        }
        sqlite3_finalize(stmt);
        sink.done(true, count, false);
    }
};

Engine::Engine(const std::string& scenario, int64_t locks) : impl_(std::make_unique<Impl>())
{
    (void)scenario;
    (void)locks;
    impl_->catalog.addDatabase("Tolvi", 7);
}

Engine::~Engine() = default;

bool Engine::databaseExists(const std::string& name) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->catalog.findDatabase(name) != nullptr;
}

std::string Engine::canonicalDatabaseName(const std::string& name) const
{
    std::lock_guard lock(impl_->mutex);
    const DatabaseInfo* db = impl_->catalog.findDatabase(name);
    return db ? db->name : name;
}

int Engine::openSession(const SessionInfo& info)
{
    std::lock_guard lock(impl_->mutex);
    int spid = 51;
    while (impl_->sessions.count(spid))
        ++spid;
    Session s;
    s.spid = spid;
    s.info = info;
    s.info.spid = spid;
    s.database = info.database.empty() ? "master" : info.database;
    s.live = true;
    impl_->sessions[spid] = s;
    impl_->addSessionRow(s);
    return spid;
}

void Engine::closeSession(int spid)
{
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.erase(spid);
    impl_->catalog.exec("DELETE FROM db1.sysprocesses WHERE spid = " + std::to_string(spid));
    impl_->catalog.exec("DELETE FROM db1.syslockinfo WHERE req_spid = " + std::to_string(spid));
}

void Engine::execute(int spid, std::string_view batch, ResultSink& sink)
{
    // Interim: passes a plain SELECT to SQLite with the three-part names mapped; the real
    // translator replaces this.
    std::lock_guard lock(impl_->mutex);
    std::string text(batch);
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t start = lower.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return;
    }
    if (lower.compare(start, 4, "set ") == 0) {
        sink.done(false, 0, false);
        return;
    }
    if (lower.compare(start, 4, "use ") == 0) {
        std::string name = text.substr(start + 4);
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']' || c == ' ' || c == '\r' || c == '\n' || c == ';'; }), name.end());
        const DatabaseInfo* db = impl_->catalog.findDatabase(name);
        if (!db) {
            sink.message(error(911, 16, "Database '" + name + "' does not exist. Make sure that the name is entered correctly."));
            sink.done(false, 0, true);
            return;
        }
        auto it = impl_->sessions.find(spid);
        std::string old = it != impl_->sessions.end() ? it->second.database : "master";
        if (it != impl_->sessions.end())
            it->second.database = db->name;
        sink.databaseChanged(old, db->name);
        Message info = error(5701, 10, "Changed database context to '" + db->name + "'.");
        sink.message(info);
        sink.done(false, 0, false);
        return;
    }
    if (lower.compare(start, 6, "select") != 0) {
        size_t end = lower.find_first_of(" \t\r\n", start);
        sink.message(error(102, 15, "Incorrect syntax near '" + text.substr(start, end - start) + "'."));
        sink.done(false, 0, true);
        return;
    }
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (size_t p = lower.find(from); p != std::string::npos; p = lower.find(from, p + to.size())) {
            text.replace(p, from.size(), to);
            lower.replace(p, from.size(), to);
        }
    };
    replaceAll("master.dbo.", "db1.");
    replaceAll("tolvi.dbo.", "db7.");
    replaceAll("@@spid", std::to_string(spid));
    impl_->runSelect(text, sink);
}

void Engine::setKillHandler(std::function<void(int spid)> handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->killHandler = std::move(handler);
}

void Engine::tick() {}

}  // namespace standin
