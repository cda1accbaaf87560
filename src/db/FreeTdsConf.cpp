#include "db/FreeTdsConf.h"

#include "db/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace db {

namespace {

// Where Debian's FreeTDS keeps its system-wide file (`tsql -C`: "freetds.conf directory").
constexpr const char* kSystemFile = "/etc/freetds/freetds.conf";
// The driver reads a file with fgets into a buffer of this size; a longer line is read in pieces.
constexpr size_t kLineBuffer = 256;

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The driver takes the home directory from the password database, not from $HOME.
std::string homeFile()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return std::string(found->pw_dir) + "/.freetds.conf";
}

std::string fileText(const std::string& path)
{
    std::string text;
    std::ifstream in(path, std::ios::binary);
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<size_t>(in.gcount()));
    return text;
}

} // namespace

std::vector<std::string> FreeTdsConf::sectionNames(std::string_view text)
{
    std::vector<std::string> names;
    while (!text.empty()) {
        // One fgets: up to the line's end, or as much as the buffer holds.
        size_t end = std::min(text.find('\n'), kLineBuffer - 2);
        std::string_view line = text.substr(0, std::min(end + 1, text.size()));
        line = line.substr(0, std::min(line.find('\0'), line.size()));
        text.remove_prefix(std::min(end + 1, text.size()));

        size_t at = 0;
        while (at < line.size() && space(line[at]))
            ++at;
        if (at < line.size() && (line[at] == ';' || line[at] == '#'))
            continue;
        // The option is what comes before '=', lowered, each run of blanks inside it made one blank.
        std::string option;
        char previous = 0;
        for (; at < line.size() && line[at] != '='; ++at) {
            if (!space(line[at])) {
                if (space(previous))
                    option += ' ';
                option += static_cast<char>(std::tolower(static_cast<unsigned char>(line[at])));
            }
            previous = line[at];
        }
        if (option.empty() || option[0] != '[')
            continue;
        names.push_back(option.substr(1, option.find(']') == std::string::npos ? std::string::npos
                                                                               : option.find(']') - 1));
    }
    return names;
}

FreeTdsConf FreeTdsConf::load()
{
    std::vector<std::string> paths;
    if (const char* conf = std::getenv("FREETDSCONF"))
        paths.emplace_back(conf);
    if (const char* root = std::getenv("FREETDS"))
        paths.push_back(std::string(root) + "/etc/freetds.conf");
    if (std::string home = homeFile(); !home.empty())
        paths.push_back(std::move(home));
    paths.emplace_back(kSystemFile);

    std::vector<std::string> sections;
    for (const std::string& path : paths) {
        std::vector<std::string> names = sectionNames(fileText(path));
        sections.insert(sections.end(), std::make_move_iterator(names.begin()),
                        std::make_move_iterator(names.end()));
    }
    return FreeTdsConf(std::move(sections));
}

bool FreeTdsConf::describes(std::string_view server) const
{
    if (server.empty() || equalsIgnoreCase(server, "global"))
        return false;
    return std::any_of(sections_.begin(), sections_.end(),
                       [server](const std::string& name) { return equalsIgnoreCase(name, server); });
}

} // namespace db
