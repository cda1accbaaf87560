// Runs arbitrary text as a T-SQL batch on the stand-in's engine: the tokenizer, the parser, the
// translation to SQLite and the statement's execution must answer every text with rows or with
// SQL Server's error, never with a crash.
#include "standin/Engine.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Cancels, as a client's attention would, after 10,000 rows or a second of work: an input that
// makes a statement run for long (a cross join of the catalog) is stopped instead of timing out.
class NullSink : public standin::ResultSink
{
public:
    void columns(const std::vector<standin::Column>&) override {}
    bool row(const std::vector<standin::Value>&) override { return ++rows_ < 10000; }
    void done(bool, int64_t, bool) override {}
    void message(const standin::Message&) override {}
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelled() const override
    {
        return rows_ >= 10000 || std::chrono::steady_clock::now() >= deadline_;
    }

private:
    std::atomic<int> rows_{0};
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    static standin::Engine engine("demo", 0);
    static const int spid = [] {
        standin::SessionInfo info;
        info.hostName = "fuzz";
        info.programName = "fuzz";
        info.loginName = "sa";
        info.database = "Tolvi";
        return engine.openSession(info);
    }();
    NullSink sink;
    engine.execute(spid, std::string_view(reinterpret_cast<const char*>(data), size), sink);
    return 0;
}
