#pragma once
// What the About box tells about the machine: the operating system line and the memory size.
// The formatting is pure; the two suppliers read the running system.
//
// The line keeps the Windows platform ids and forms: id 1 ("Windows 95") shows the low 16 bits
// of the build, id 2 ("Windows NT") the whole build, any other id only "name major.minor". On
// Linux the version comes from uname(): the kernel's name (sysname), major.minor and the patch
// number of its release as the build, and its version text in the service-pack place. It is
// given platform id 2 with the kernel's name, so it shows in the "(Build n: text)" form, e.g.
// "Linux 6.1 (Build 0: #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01))". When uname fails
// every number is 0 and the name and text are empty: "Windows 0.0", as for a failed query.

#include <QString>
#include <cstdint>

struct utsname;

namespace ui {

inline constexpr int32_t kPlatformWin32Windows = 1; // the "Windows 95" family
inline constexpr int32_t kPlatformWin32Nt = 2;

/// The operating system's version as the About box shows it.
struct OsVersion
{
    int32_t platformId = 0;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    QString csd;  // service-pack text (on Linux: the kernel's version text)
    QString name; // empty: the name that belongs to the platform id
};

/// "Windows 95" for id 1, "Windows NT" for id 2, "Windows" for any other.
QString osName(int32_t platformId);

/// "%s %d.%d", "%s %d.%d (Build %d)" or "%s %d.%d (Build %d: %s)" by the platform id's rules.
QString osLine(int32_t platformId, int32_t major, int32_t minor, int32_t build, const QString& csd);

/// As above, with version.name instead of the platform id's name when it is set.
QString osLine(const OsVersion& version);

/// The version from uname()'s fields (see the top of this file).
OsVersion osVersionFromUname(const char* sysname, const char* release, const char* version);

/// The version as read once when the program started.
const OsVersion& startupOsVersion();

/// Whole kilobytes (bytes / 1024, rounded down), digits in groups of three joined by the
/// separator, then " KB". The count is taken whole, so sizes of 4 GB and more show as they are.
/// As under the "#,###" pattern, zero kilobytes write no digit at all: " KB".
QString memoryText(uint64_t totalBytes, const QString& thousandsSeparator);

/// The machine's total physical memory in bytes, asked anew on each call; 0 when unknown.
uint64_t totalPhysicalMemory();

/// The user's thousands separator.
QString thousandsSeparator();

} // namespace ui
