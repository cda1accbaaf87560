#pragma once
// Plays the fault modes that change what a result holds (wrong-types, all-null, long-texts): alters
// the columns and values the engine reports, then hands them on to the sink that encodes them.

#include "Engine.h"
#include "FaultMode.h"

#include <vector>

namespace standin {

class FaultSink : public ResultSink
{
public:
    FaultSink(ResultSink& next, FaultMode::Kind kind) : next_(next), kind_(kind) {}

    void columns(const std::vector<Column>& cols) override;
    bool row(const std::vector<Value>& values) override;
    void done(bool hasCount, int64_t rowCount, bool error) override { next_.done(hasCount, rowCount, error); }
    void message(const Message& msg) override { next_.message(msg); }
    void databaseChanged(const std::string& oldDb, const std::string& newDb) override
    {
        next_.databaseChanged(oldDb, newDb);
    }
    bool cancelled() const override { return next_.cancelled(); }

    /// A text as long-texts sends it: the value as the column would carry it (cut to its width,
    /// blank-padded when fixed), then kLongTextTail as many times as it takes to pass the width.
    static std::string lengthen(const std::string& value, const Column& original);
    /// The column long-texts announces for a text column: nvarchar wide enough for lengthen().
    static Column widened(const Column& original);

private:
    ResultSink& next_;
    FaultMode::Kind kind_;
    std::vector<Column> original_;
    std::vector<Value> values_;
};

} // namespace standin
