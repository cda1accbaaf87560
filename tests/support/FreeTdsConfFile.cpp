/*
 * The constructor saves FREETDSCONF, writes the file and then points the variable at it; the
 * destructor puts the old state back before the directory member is removed.
 */
#include "FreeTdsConfFile.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

FreeTdsConfFile::FreeTdsConfFile(const std::string& text)
{
    if (const char* was = std::getenv("FREETDSCONF"))
        previous_ = was;
    // Written before the variable changes, so a throw here leaves the environment as it was.
    const std::string path = write("freetds.conf", text);
    ::setenv("FREETDSCONF", path.c_str(), 1);
}

FreeTdsConfFile::~FreeTdsConfFile()
{
    // An empty optional means the variable was unset, which differs from set but empty.
    if (previous_)
        ::setenv("FREETDSCONF", previous_->c_str(), 1);
    else
        ::unsetenv("FREETDSCONF");
}

std::string FreeTdsConfFile::write(const std::string& name, const std::string& content) const
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary directory");
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

// `more` is appended verbatim, so its lines bring their own newlines.
std::string freetdsSection(const std::string& name, const std::string& host, uint16_t port,
                           const std::string& more)
{
    return "[" + name + "]\n\thost = " + host + "\n\tport = " + std::to_string(port) + "\n" + more;
}

} // namespace testsupport
