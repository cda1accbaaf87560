// Arbitrary connection settings and parameter lines through the parameter list, its mapping onto
// the driver's settings and the connection string: each either carries the texts or refuses them
// with the engine's error, never anything else.
#include "db/ConnectionParams.h"
#include "db/Error.h"
#include "db/Odbc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

void carry(const std::vector<std::string>& params)
{
    try {
        const db::DriverSettings settings = db::mapParams(params);
        std::vector<SQLWCHAR> text = db::odbc::connectionString("libtdsodbc.so", settings);
        db::odbc::wipe(text.data(), text.size() * sizeof(SQLWCHAR));
    } catch (const db::Error&) {
        // Refused with a message: an allowed answer.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As the four settings typed into the Setup window.
    auto fields = split(input, '\0');
    fields.resize(4);
    carry(db::buildParamList(db::Settings{fields[0], fields[1], fields[2], fields[3]}));

    // As raw parameter lines.
    carry(split(input, '\n'));
    return 0;
}
