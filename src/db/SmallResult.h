#pragma once
#include <optional>
#include <string>
#include <vector>

namespace db {

/// The rows of a select that gives a few, read whole: every value as UTF-8 text (whole numbers in
/// decimal), nullopt for NULL. What a request hands back to its starter (DBCC INPUTBUFFER, a
/// session's identity before a KILL).
struct SmallResult
{
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

} // namespace db
