#pragma once
// A freetds.conf of the test's own, in a temporary directory, which FREETDSCONF names while this
// lives: the FreeTDS driver, and the engine looking for section names, read it before any other.

#include <QTemporaryDir>
#include <optional>
#include <string>

namespace testsupport {

class FreeTdsConfFile
{
public:
    explicit FreeTdsConfFile(const std::string& text = {});
    ~FreeTdsConfFile(); // FREETDSCONF as it was
    FreeTdsConfFile(const FreeTdsConfFile&) = delete;
    FreeTdsConfFile& operator=(const FreeTdsConfFile&) = delete;

    /// Writes a file in its directory and returns its path: a certificate for `ca file`, or
    /// "freetds.conf" itself anew.
    std::string write(const std::string& name, const std::string& content) const;

private:
    QTemporaryDir dir_;
    std::optional<std::string> previous_;
};

/// One section: its name, then `host`, `port` and any further "name = value" lines.
std::string freetdsSection(const std::string& name, const std::string& host, uint16_t port,
                           const std::string& more = {});

} // namespace testsupport
