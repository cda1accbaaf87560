#pragma once
// A statement as lines, and the `:name` parameters found in them.

#include "db/Param.h"

#include <string>
#include <string_view>
#include <vector>

namespace db {

class StatementText
{
public:
    const std::vector<std::string>& lines() const { return lines_; }
    /// Each change rebuilds the parameters from the text; values already set are lost.
    void clear();
    void addLine(const std::string& line);

    const std::vector<Param>& params() const { return params_; }
    /// Case ignored; nullptr for a name the statement does not have.
    Param* findParam(std::string_view name);
    const Param* findParam(std::string_view name) const;

    /// The text the server receives: every line followed by CR LF, with parameters as literals.
    /// Throws db::Error for a parameter without value.
    std::string text() const;

private:
    std::string joined() const;
    void rebuildParams();

    std::vector<std::string> lines_;
    std::vector<Param> params_;
};

} // namespace db
