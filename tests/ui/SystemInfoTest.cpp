// The About box's operating system line and memory text, and the Linux suppliers behind them.

#include "ui/SystemInfo.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/utsname.h>

namespace {

// One row of the osLine table: the raw version fields go in, and line is the exact text expected
// back. The what text names the row in a failure message.
struct OsCase
{
    const char* what;
    int32_t platformId, major, minor, build;
    const char* csd;
    const char* line;
};

TEST(SystemInfo, OsLineFollowsThePlatformRules)
{
    // The rows differ mainly in how the build is read. On platform 1 only the low 16 bits count,
    // so (4 << 24) | (10 << 16) | 1998 shows 1998; platform 2 shows the whole number, so 0x10000 +
    // 1381 gives 66917. The text after the colon is not trimmed, so " A " leaves two spaces there.
    const OsCase cases[] = {
        {"NT with a service pack", 2, 5, 0, 900, "Service Pack 4",
         "Windows NT 5.0 (Build 900: Service Pack 4)"},
        {"NT without a service pack", 2, 5, 0, 900, "", "Windows NT 5.0 (Build 900)"},
        {"95 from a packed build number", 1, 4, 0, (4 << 24) | (0 << 16) | 950, "",
         "Windows 95 4.0 (Build 950)"},
        {"95 keeps its service-pack text", 1, 4, 10, (4 << 24) | (10 << 16) | 1998, " A ",
         "Windows 95 4.10 (Build 1998:  A )"},
        {"NT shows the whole build, high bits too", 2, 4, 0, 0x10000 + 1381, "",
         "Windows NT 4.0 (Build 66917)"},
        {"an unknown platform shows no build or text", 3, 6, 2, 9200, "Service Pack 1", "Windows 6.2"},
        {"a failed query", 0, 0, 0, 0, "", "Windows 0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::osLine(c.platformId, c.major, c.minor, c.build, QString::fromUtf8(c.csd)).toStdString(),
                  c.line)
            << c.what;
}

TEST(SystemInfo, LinuxVersionComesFromUnameThroughTheBuildForm)
{
    // The third number of the release becomes the build, here 0, and the rest, "-18-amd64", is
    // dropped. The version text takes the place of the service pack.
    const ui::OsVersion v = ui::osVersionFromUname("Linux", "6.1.0-18-amd64",
                                                   "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    EXPECT_EQ(v.platformId, ui::kPlatformWin32Nt);
    EXPECT_EQ(ui::osLine(v).toStdString(),
              "Linux 6.1 (Build 0: #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01))");

    const ui::OsVersion patched =
        ui::osVersionFromUname("Linux", "5.15.133.1-microsoft-standard-WSL2", "#1 SMP");
    EXPECT_EQ(ui::osLine(patched).toStdString(), "Linux 5.15 (Build 133: #1 SMP)");

    const ui::OsVersion shortRelease = ui::osVersionFromUname("Linux", "6.8", "");
    EXPECT_EQ(ui::osLine(shortRelease).toStdString(), "Linux 6.8 (Build 0)");

    // Nothing read at all (uname failed): the failed-query line.
    EXPECT_EQ(ui::osLine(ui::OsVersion{}).toStdString(), "Windows 0.0");
}

TEST(SystemInfo, StartupVersionIsThisKernel)
{
    struct utsname u = {};
    ASSERT_EQ(uname(&u), 0);
    const ui::OsVersion& v = ui::startupOsVersion();
    EXPECT_EQ(v.name.toStdString(), u.sysname);
    EXPECT_EQ(v.csd.toStdString(), u.version);
    int major = -1, minor = -1;
    // Both numbers must convert before they are compared. The format stops after the second one,
    // so whatever follows in the release does not matter.
    ASSERT_EQ(std::sscanf(u.release, "%d.%d", &major, &minor), 2);
    EXPECT_EQ(v.major, major);
    EXPECT_EQ(v.minor, minor);
}

struct MemoryCase
{
    uint64_t bytes;
    const char* separator;
    const char* text;
};

TEST(SystemInfo, MemoryTextGroupsWholeKilobytes)
{
    // Bytes are divided by 1024 and rounded down before grouping: 4294967295 is one byte short of
    // 4194304 KB and shows 4,194,303.
    const MemoryCase cases[] = {
        {268435456ULL, ",", "262,144 KB"},
        {268435456ULL, ".", "262.144 KB"},
        {4294967295ULL, ",", "4,194,303 KB"},
        {24ULL << 30, ",", "25,165,824 KB"}, // beyond 32 bits: shown whole, not capped
        {2048ULL * 1024 * 1024 * 1024, ".", "2.147.483.648 KB"},
        {1023, ",", " KB"}, // no whole kilobyte: the pattern writes no digit
        {1024, ",", "1 KB"},
        {999ULL * 1024 + 1023, ",", "999 KB"},
        {1000ULL * 1024, ",", "1,000 KB"},
        {123456ULL * 1024, "\u00a0", "123\u00a0456 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::memoryText(c.bytes, QString::fromUtf8(c.separator)).toStdString(), c.text) << c.bytes;
}

TEST(SystemInfo, TotalMemoryIsTheKernelsMemTotal)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    uint64_t memTotalKb = 0;
    // The line is found by its prefix, and substr(9) skips the nine characters of "MemTotal:"; the
    // stream then skips the blanks before the number.
    while (std::getline(meminfo, line))
        if (line.rfind("MemTotal:", 0) == 0)
            std::istringstream(line.substr(9)) >> memTotalKb;
    ASSERT_GT(memTotalKb, 0u);
    // The kernel reports the total in units of 1024 bytes, so the byte count is shifted right by
    // 10 to match.
    EXPECT_EQ(ui::totalPhysicalMemory() >> 10, memTotalKb);
}

} // namespace
