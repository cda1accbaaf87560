/*
 * Formats the operating system's version and the memory size as text, and reads both from the
 * running system. Both osLine() forms end in composeLine(), which picks the layout by platform id.
 * The version is read once, during static initialization, and kept; the memory size is asked for
 * on each call.
 */
#include "ui/SystemInfo.h"

#include <QLocale>
#include <cstdlib>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

namespace ui {

QString osName(int32_t platformId)
{
    switch (platformId) {
    case kPlatformWin32Windows:
        return QStringLiteral("Windows 95");
    case kPlatformWin32Nt:
        return QStringLiteral("Windows NT");
    default:
        return QStringLiteral("Windows");
    }
}

namespace {

// The name comes apart from the id, so a kernel's name can stand in the Windows NT form. For id 1,
// build 67109814 (0x040003B6) shows as 950; for id 2 it shows whole.
QString composeLine(const QString& name, int32_t platformId, int32_t major, int32_t minor, int32_t build,
                    const QString& csd)
{
    const QString version = QStringLiteral("%1 %2.%3").arg(name).arg(major).arg(minor);
    if (platformId != kPlatformWin32Windows && platformId != kPlatformWin32Nt)
        return version;
    // The 9x family keeps its version in the build number's high word.
    const int32_t shown = platformId == kPlatformWin32Windows ? (build & 0xFFFF) : build;
    if (csd.isEmpty())
        return QStringLiteral("%1 (Build %2)").arg(version).arg(shown);
    // csd is filled in last, so a percent sign and digit in it stay as they are.
    return QStringLiteral("%1 (Build %2: %3)").arg(version).arg(shown).arg(csd);
}

// Reads the leading decimal number of text and moves past it and one following dot.
int32_t takeNumber(const char*& text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Without digits the pointer stays where it is and the number counts as 0.
    if (end == text)
        return 0;
    text = end;
    if (*text == '.')
        ++text;
    return static_cast<int32_t>(value);
}

OsVersion readOsVersion()
{
    struct utsname u = {};
    // A failure gives the default OsVersion, whose platform id 0 leads to the short form without a
    // build.
    if (uname(&u) != 0)
        return {};
    return osVersionFromUname(u.sysname, u.release, u.version);
}

// Taken while the program starts, before any window exists, and kept for the run.
const OsVersion gStartupOsVersion = readOsVersion();

} // namespace

QString osLine(int32_t platformId, int32_t major, int32_t minor, int32_t build, const QString& csd)
{
    return composeLine(osName(platformId), platformId, major, minor, build, csd);
}

QString osLine(const OsVersion& v)
{
    // An empty name falls back to the one for the platform id.
    return composeLine(v.name.isEmpty() ? osName(v.platformId) : v.name, v.platformId, v.major, v.minor,
                       v.build, v.csd);
}

OsVersion osVersionFromUname(const char* sysname, const char* release, const char* version)
{
    OsVersion v;
    v.platformId = kPlatformWin32Nt;
    v.name = QString::fromLocal8Bit(sysname);
    const char* r = release;
    // The order of these calls matters, since each moves r on. "6.1.76-1" gives 6, 1 and 76 and
    // stops at the hyphen; "6.1" leaves nothing for the third call, so the build is 0.
    v.major = takeNumber(r);
    v.minor = takeNumber(r);
    v.build = takeNumber(r);
    v.csd = QString::fromLocal8Bit(version).left(128);
    return v;
}

// Not for use in another file's static initializers, which may run before this value is set.
const OsVersion& startupOsVersion()
{
    return gStartupOsVersion;
}

QString memoryText(uint64_t totalBytes, const QString& thousandsSeparator)
{
    const uint64_t kb = totalBytes >> 10;
    QString digits = kb == 0 ? QString() : QString::number(kb);
    // Works from the right, so an insertion doesn't shift the places still to come: "1234567"
    // becomes "1234,567" and then "1,234,567". Stopping at 0 keeps a separator from the front.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, thousandsSeparator);
    return digits + QStringLiteral(" KB");
}

uint64_t totalPhysicalMemory()
{
    struct sysinfo info = {};
    if (sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes; it is widened first so the product can't overflow
    // where long has 32 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

QString thousandsSeparator()
{
    return QLocale::system().groupSeparator();
}

} // namespace ui
