#pragma once
// The names of the servers that the FreeTDS driver's own configuration describes: the sections of
// its freetds.conf files. They are found where the driver finds them and read as it reads them, so
// that a server name the driver would take for a section is handed to it as one; every setting in
// the section (host, port, instance, encryption, certificate checks) is the driver's to read.

#include <string>
#include <string_view>
#include <vector>

namespace db {

class FreeTdsConf
{
public:
    /// The sections of every file the driver would read now, in its order: $FREETDSCONF,
    /// $FREETDS/etc/freetds.conf, ~/.freetds.conf of the user the process runs as, and the system
    /// file. A file that is missing or unreadable has none.
    static FreeTdsConf load();
    /// The section names in one file's text, lowered as the driver keeps them, [global] included.
    static std::vector<std::string> sectionNames(std::string_view text);

    FreeTdsConf() = default;
    explicit FreeTdsConf(std::vector<std::string> sections) : sections_(std::move(sections)) {}

    /// True when the driver would take `server` for a section of its own: one of them other than
    /// [global], without regard to case.
    bool describes(std::string_view server) const;

private:
    std::vector<std::string> sections_;
};

} // namespace db
