#pragma once
// Takes what one of the server's own batches reports (staging statements, scenario lines, the demo's
// workload) and keeps the first error's text, so that the caller can raise it; rows and counts go.

#include "Engine.h"

#include <stdexcept>
#include <string>

namespace standin {

class FirstErrorSink : public ResultSink
{
public:
    void columns(const std::vector<Column>&) override {}
    bool row(const std::vector<Value>&) override { return true; }
    void done(bool, int64_t, bool) override {}
    void message(const Message& msg) override
    {
        if (msg.isError() && firstError_.empty())
            firstError_ = msg.text;
    }
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelled() const override { return false; }

    /// Throws std::runtime_error with the server's text of the first error, if the batch had one.
    void raise() const
    {
        if (!firstError_.empty())
            throw std::runtime_error(firstError_);
    }

private:
    std::string firstError_;
};

} // namespace standin
