/*
 * Tests the system survey by swapping its probes of the machine for fakes that answer from one
 * shared record, s_fake. The fixture resets that record and installs the fakes before each test
 * and removes them afterwards, so a test changes the fields it cares about and then runs the
 * survey. The version, clock and packed-time helpers are also called directly with tables of
 * values. The last test runs without the fixture and compares the survey with the real machine.
 */
#include "os/survey_local.h"

#include "base/rtl/time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/utsname.h>

namespace {

// A fake machine: an Intel or AMD processor, a millisecond clock that ticks on every read
// and a 2.4 GHz time-stamp counter that follows it.
struct FakeMachine {
    bool hasCpuid = true;
    bool amd = false;
    bool tsc = true;
    uint32_t ms = 5000;
    // Counts the reads of the clock, so that a test can tell how long the survey polled it, or
    // that it never did.
    unsigned msReads = 0;
    uint32_t processors = 12;
    // The extra 300 KB is less than half a megabyte, so rounding to the nearest megabyte still
    // gives 16384.
    uint64_t memory = (uint64_t(16) << 30) + 300 * 1024;
    // A null variable is unset, while "" is set but empty; the locale test uses both.
    const char* lcAll = nullptr;
    const char* lcMessages = nullptr;
    const char* lang = nullptr;
};
// Global because the probes are plain functions without a context argument.
FakeMachine s_fake;

bool FakeCpuid(uint32_t leaf, uint32_t r[4]) {
    if (!s_fake.hasCpuid)
        return false;
    // Cleared first, so that a leaf not listed below reads as having no features. When the
    // function returns false the registers are left as they were.
    r[0] = r[1] = r[2] = r[3] = 0;
    const char* vendor = s_fake.amd ? "AuthenticAMD" : "GenuineIntel";
    switch (leaf) {
    case 0:
        r[0] = 0xD;
        // The vendor text is spread over EBX, EDX and ECX in that order, so the second four
        // characters go to r[3] and the last four to r[2].
        memcpy(&r[1], vendor, 4);
        memcpy(&r[3], vendor + 4, 4);
        memcpy(&r[2], vendor + 8, 4);
        break;
    case 1:
        // The tests expect 0x6A9 in the record, so the 3 above the low 16 bits must not reach it.
        r[0] = 0x000306A9;
        r[2] = 0x81; // SSE3, enhanced SpeedStep
        r[3] = (1u << 15) | (1u << 18) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28) |
               (s_fake.tsc ? 1u << 4 : 0);
        break;
    case 0x80000000:
        // The highest extended leaf, which tells the survey that 0x80000001 may be asked for.
        r[0] = 0x80000008;
        break;
    case 0x80000001:
        // Set for both vendors, so that the Intel case shows the bit being ignored: the features
        // are 0x3FE there and 0x3FF for AMD.
        r[3] = 1u << 31;
        break;
    }
    return true;
}

// Returns the time before the tick, so the first read gives 5000 and the next 5001. A loop that
// waits on the clock therefore ends without any real waiting.
uint32_t FakeTimeMs() {
    ++s_fake.msReads;
    return s_fake.ms++;
}

uint64_t FakeTsc() {
    // 2,400,000 cycles a millisecond is 2400 MHz. The cast comes before the product because 5000 x
    // 2,400,000 already exceeds 32 bits. Reading the counter does not advance the clock.
    return uint64_t(s_fake.ms) * 2400000;
}

// Nothing to do here, since time moves on when the clock is read.
void FakePause() {}

uint32_t FakeProcessors() {
    return s_fake.processors;
}

bool FakeOsVersion(uint32_t* major, uint32_t* minor) {
    *major = 6;
    *minor = 1;
    return true;
}

uint64_t FakeMemory() {
    return s_fake.memory;
}

// Gives null for every other name, so that the environment the tests run in cannot affect the
// locale results.
const char* FakeGetEnv(const char* name) {
    if (!strcmp(name, "LC_ALL"))
        return s_fake.lcAll;
    if (!strcmp(name, "LC_MESSAGES"))
        return s_fake.lcMessages;
    if (!strcmp(name, "LANG"))
        return s_fake.lang;
    return nullptr;
}

class SurveyTest : public testing::Test {
  protected:
    void SetUp() override {
        // Starts each test from the defaults, whatever the one before it changed.
        s_fake = FakeMachine{};
        const OsSurveyProbes probes = {
            .cpuid = FakeCpuid,
            .readTsc = FakeTsc,
            .timeMs = FakeTimeMs,
            .pause = FakePause,
            .processorCount = FakeProcessors,
            .osVersion = FakeOsVersion,
            .physicalMemory = FakeMemory,
            .getEnv = FakeGetEnv,
        };
        OsSurveySetProbes(&probes);
    }
    // The test on the real machine depends on the fakes being gone when it runs in the same
    // process.
    void TearDown() override { OsSurveySetProbes(nullptr); }
};

// Two lower-case digits for each byte, leading zero included, so the 92-byte record gives 184
// characters and a mismatch can be read off at its place in the text.
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char piece[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(piece, sizeof piece, "%02x", bytes[i]);
        text += piece;
    }
    return text;
}

} // namespace

TEST_F(SurveyTest, KnownMachineGivesPinnedWireBytes) {
    // The sound details are handed over beforehand rather than probed. The device name has 29
    // characters and its field 24 bytes, so 23 characters and a terminator remain.
    OsSetSoundInfo("Null Sound Device On Loopback", "OpenAL 1.23", 2, 48000, 5);
    OsSystemInfo info;
    // Filled with a pattern so that a byte the survey leaves unset, padding included, shows up in
    // the comparisons below.
    memset(&info, 0xCC, sizeof info);
    OsGetSystemInfo(&info);

    uint8_t wire[OS_SYSTEM_INFO_BYTES];
    OsSystemInfoWrite(info, wire);
    // Numbers are little-endian: 2400 is 0x0960 and is written as 60 09, and the features 0x3FE as
    // fe 03. A change to the layout or to the order of the fields breaks this text.
    const std::string expected = "03005c00"                 // version 3, size 92
                                 "0c00fe03"                 // 12 processors, features
                                 "6009a906"                 // 2400 MHz, signature 0x6A9
                                 "47656e75696e65496e74656c" // GenuineIntel
                                 "06010040"                 // 6.1, 16384 MB
                                 "0a000000"                 // internet and DVD unknown
                                 "000000000000000000000000" // no Direct3D 8 adapter
                                 "00000000"                 // no video memory, no DirectX
                                 "4e756c6c20536f756e642044657669636520" // "Null Sound Device "
                                 "4f6e204c6f00"                         // "On Lo", cut
                                 "4f70656e414c20312e32330000000000"     // "OpenAL 1.23"
                                 "250080bb";                            // 5 | 2 << 4 | 48000 << 16
    EXPECT_EQ(Hex(wire, sizeof wire), expected);
    // On this little-endian machine the record in memory is the wire record.
    EXPECT_EQ(memcmp(&info, wire, sizeof wire), 0);
}

TEST_F(SurveyTest, ProcessorFeaturesAndVendor) {
    struct Case {
        bool hasCpuid, amd, tsc;
        uint16_t features;
        const char* vendor;
        uint16_t signature;
    } const cases[] = {
        {true, false, true, 0x3FE, "GenuineIntel", 0x6A9},
        {true, true, true, 0x3FF, "AuthenticAMD", 0x6A9}, // the extended bit counts for AMD only
        {true, false, false, 0x1FE, "GenuineIntel", 0x6A9},
        {false, false, true, 0, "", 0},
    };
    for (const Case& c : cases) {
        s_fake.hasCpuid = c.hasCpuid;
        s_fake.amd = c.amd;
        s_fake.tsc = c.tsc;
        // The outputs start with junk so that the case without CPUID proves they are cleared, not
        // merely left alone.
        uint16_t features = 0xFFFF, signature = 0xFFFF;
        char vendor[12];
        memset(vendor, 'x', sizeof vendor);
        OsGetCpuInfo(&features, vendor, &signature);
        EXPECT_EQ(features, c.features) << c.vendor;
        // A vendor of 12 characters fills the array and leaves no terminator, so the length has to
        // be bounded.
        EXPECT_EQ(std::string(vendor, strnlen(vendor, 12)), c.vendor);
        EXPECT_EQ(signature, c.signature) << c.vendor;
    }
}

TEST_F(SurveyTest, WithoutTimeStampCounterTheClockIsNotMeasured) {
    // Without the counter the survey must return before it touches the clock, hence no reads at
    // all.
    s_fake.tsc = false;
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.cpuMhz, 0);
    EXPECT_EQ(s_fake.msReads, 0u);
}

TEST_F(SurveyTest, ClockMeasuredOverAHundredMillisecondsFromAnEdge) {
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.cpuMhz, 2400);
    // One read before the edge, one on it, then one per millisecond up to 100.
    EXPECT_EQ(s_fake.msReads, 102u);

    struct Case {
        uint64_t cycles;
        uint32_t ms;
        uint16_t mhz;
    } const cases[] = {
        {299990000, 100, 3000}, // (cycles + ms x 100) / (ms x 1000) rounds to the nearest MHz
        {299940000, 100, 2999},
        {0, 0, 0},
        {uint64_t(1) << 40, 100, 0xFFFF}, // beyond the field: its largest value
    };
    // The row with no elapsed time must give 0 instead of dividing by zero, and 2^40 cycles in 100
    // ms is about 10,995,116 MHz, far more than 16 bits hold.
    for (const Case& c : cases)
        EXPECT_EQ(SurveyClockMhz(c.cycles, c.ms), c.mhz) << c.cycles;
}

// Half a megabyte is 0x80000 bytes: one byte less rounds down to 0 and exactly half rounds up to
// 1.
TEST_F(SurveyTest, MemoryRoundsToTheNearestMegabyteAndSaturates) {
    struct Case {
        uint64_t bytes;
        uint16_t mb;
    } const cases[] = {
        {0x7FFFF, 0},
        {0x80000, 1},
        {(uint64_t(3) << 20) + 0x7FFFF, 3},
        {uint64_t(32) << 30, 32768},
        {uint64_t(64) << 30, 0xFFFF}, // 65,536 MB would wrap to 0
    };
    for (const Case& c : cases) {
        s_fake.memory = c.bytes;
        OsSystemInfo info;
        OsGetSystemInfoBasic(&info);
        EXPECT_EQ(info.memoryMb, c.mb) << c.bytes;
    }
}

TEST_F(SurveyTest, ProcessorCountSaturatesAtTheByte) {
    // Only the first pair names its type; the list takes its element type from it. A count of 256
    // cut to a byte would be 0, so it has to stop at 255.
    for (const auto& [count, stored] :
         {std::pair<uint32_t, uint8_t>{1, 1}, {255, 255}, {256, 255}, {1024, 255}}) {
        s_fake.processors = count;
        OsSystemInfo info;
        OsGetSystemInfoBasic(&info);
        EXPECT_EQ(info.processors, stored) << count;
    }
}

TEST_F(SurveyTest, WindowsLibrariesReportAsMissing) {
    // Both start at 1 so that the test sees them cleared as well as the call returning 0.
    int dvd = 1, connected = 1;
    EXPECT_EQ(OsProbeDvdDrive(&dvd), 0);
    EXPECT_EQ(dvd, 0);
    EXPECT_EQ(OsIsInternetConnected(&connected), 0);
    EXPECT_EQ(connected, 0);
    OsFileVersion version{1, 1};
    EXPECT_EQ(OsGetFileVersion(u"d3d9.dll", &version), 0);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    // The survey reports these two as unknown, which differs from reporting no connection or no
    // drive.
    EXPECT_EQ(info.flags, OS_SYSINFO_INTERNET_UNKNOWN | OS_SYSINFO_DVD_UNKNOWN);
    EXPECT_EQ(info.directXLevel, 0);
    EXPECT_EQ(info.d3dVendorId, 0u);
    EXPECT_EQ(info.videoMemoryMb, 0);
}

TEST(SurveyVersionTest, VersionAtLeastNeedsTheSameMajor) {
    auto v = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return OsFileVersion{a << 16 | b, c << 16 | d};
    };
    struct Case {
        OsFileVersion version;
        uint32_t major, minor, build, revision;
        int expected;
    } const cases[] = {
        {v(4, 8, 1, 901), 4, 8, 1, 901, 1},      {v(4, 8, 1, 900), 4, 8, 1, 901, 0},
        {v(4, 8, 2, 0), 4, 8, 1, 901, 1},        {v(4, 9, 0, 0), 4, 8, 1, 901, 1},
        {v(5, 1, 2600, 0), 4, 8, 1, 901, 0},     {v(5, 1, 2600, 901), 5, 1, 2600, 901, 1},
        {v(5, 0, 9999, 9999), 5, 1, 2600, 1, 0}, {v(3, 99, 0, 0), 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsVersionAtLeast(c.version, c.major, c.minor, c.build, c.revision), c.expected)
            << std::hex << c.version.ms << " " << c.version.ls;
}

TEST(SurveyVersionTest, DirectXLevelFromTheLibraryVersions) {
    auto v = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return OsFileVersion{a << 16 | b, c << 16 | d};
    };
    const OsFileVersion any = v(9, 0, 0, 0);
    // The same level is reached from two lines of versions, major 4 and major 5, and each has its
    // own threshold.
    const OsFileVersion d8b = v(4, 8, 1, 901), d8b5 = v(5, 1, 2600, 901);
    // The two sides of the threshold: revision 881 gives 8.1, 880 does not.
    const OsFileVersion d81 = v(4, 8, 1, 881), d81old = v(4, 8, 1, 880);
    const OsFileVersion dd = v(4, 8, 0, 400), dd5 = v(5, 1, 2258, 400), ddOld = v(4, 7, 0, 700);
    struct Case {
        const OsFileVersion *d3d9, *d3d8, *ddraw;
        uint16_t level;
    } const cases[] = {
        {&any, nullptr, nullptr, OS_DIRECTX_9},
        {nullptr, &d8b, &dd, OS_DIRECTX_81B},
        {nullptr, &d8b5, nullptr, OS_DIRECTX_81B},
        {nullptr, &d81, nullptr, OS_DIRECTX_81},
        {nullptr, &d81old, &dd, OS_DIRECTX_8}, // an old d3d8.dll leaves it to ddraw.dll
        {nullptr, nullptr, &dd5, OS_DIRECTX_8},
        {nullptr, nullptr, &ddOld, 0},
        {nullptr, nullptr, nullptr, 0},
    };
    // The newest library decides first: d3d9.dll of whatever version settles the level alone, then
    // d3d8.dll, then ddraw.dll. The index names the failing row.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SurveyDirectXLevel(cases[i].d3d9, cases[i].d3d8, cases[i].ddraw), cases[i].level)
            << i;
}

TEST_F(SurveyTest, LocaleGivesLanguageCodePageAndCountryGroup) {
    struct Case {
        const char *lcAll, *lcMessages, *lang;
        int language, codePage, country;
    } const cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", 0, 1, 0},
        {nullptr, nullptr, "ca_ES.UTF-8", 5, 1, -1}, // Catalan counts as Spanish
        {nullptr, nullptr, "eu_ES", 5, 1, -1},
        {nullptr, nullptr, "gl_ES", 5, 1, -1},
        {nullptr, nullptr, "es_MX.UTF-8", 5, 1, -1},
        {nullptr, nullptr, "zh_HK.UTF-8", 6, 3, -1},
        {nullptr, nullptr, "zh_TW.Big5", 6, 3, -1},
        {nullptr, nullptr, "zh_MO", 6, 3, -1},
        {nullptr, nullptr, "zh_SG.GBK", 7, 4, -1},
        {nullptr, nullptr, "zh_CN.GB18030", 7, 4, -1},
        {nullptr, nullptr, "zh", 0, 0, -1},
        {nullptr, nullptr, "ko_KR.EUC-KR", 1, 2, 1},
        {nullptr, nullptr, "ja_JP.UTF-8", 8, 5, -1},
        {nullptr, nullptr, "de_DE@euro", 3, 1, -1},
        {nullptr, nullptr, "fr_CA.UTF-8", 2, 1, 0},
        {nullptr, nullptr, "it-IT", 4, 1, -1},
        {nullptr, nullptr, "pl_PL.ISO-8859-2", 9, 6, -1},
        {nullptr, nullptr, "ru_RU.KOI8-R", 10, 7, -1},
        {nullptr, nullptr, "uk_UA", 0, 7, -1},
        {nullptr, nullptr, "EL_gr", 0, 0, -1},
        {nullptr, nullptr, "C", 0, 1, 0},
        {nullptr, nullptr, "C.UTF-8", 0, 1, 0},
        {nullptr, nullptr, nullptr, 0, 1, 0},
        {"es_MX", "ko_KR", "de_DE", 5, 1, -1}, // LC_ALL first
        {"", "pt_BR", "ko_KR", 0, 1, -1},      // then LC_MESSAGES
        {"", "", "ja_JP", 8, 5, -1},
    };
    // The code page follows the language and country, not the encoding in the name: ja_JP.UTF-8
    // still gives 5. The country group follows the country alone, so fr_CA is French but shares
    // group 0 with en_US. An empty variable counts as unset, and no locale at all gives the same
    // as en_US.
    for (const Case& c : cases) {
        s_fake.lcAll = c.lcAll;
        s_fake.lcMessages = c.lcMessages;
        s_fake.lang = c.lang;
        // Only a label for failures; in the rows decided by LC_ALL or LC_MESSAGES it still shows
        // LANG.
        const char* name = c.lang ? c.lang : "(none)";
        EXPECT_EQ(OsGetUserLanguage(), c.language) << name;
        EXPECT_EQ(OsGetCodePageId(), c.codePage) << name;
        EXPECT_EQ(OsGetCountryGroup(), c.country) << name;
    }
}

TEST(SurveyTimeTest, PackedTimesCountFrom1900) {
    EXPECT_EQ(TimeFromPacked(0), 94354848000000000ull);
    // 1970-01-01 is day 25,567 after 1900-01-01.
    EXPECT_EQ(TimeFromPacked(25567), TimeUnixToFileTime(0));
    // The low 16 bits hold days and the high 16 minutes, here 90 minutes or 5400 seconds.
    EXPECT_EQ(TimeFromPacked(25567 | (90u << 16)), TimeUnixToFileTime(90 * 60));
    // The minutes are simply added, even when they exceed the 1440 of a day.
    EXPECT_EQ(TimeFromPacked(0xFFFFFFFF),
              94354848000000000ull + 65535ull * 864000000000ull + 65535ull * 600000000ull);
}

TEST(SurveyMachineTest, RealMachineFillsTheRecord) {
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, OS_SYSTEM_INFO_VERSION);
    EXPECT_EQ(info.size, OS_SYSTEM_INFO_BYTES);
    EXPECT_GE(info.processors, 1);
    EXPECT_GT(info.memoryMb, 0);
    EXPECT_EQ(info.flags, OS_SYSINFO_INTERNET_UNKNOWN | OS_SYSINFO_DVD_UNKNOWN);
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    // Compares "major.minor." with the start of the kernel release. The final dot matters: without
    // it 6.1 would also match a release of 6.10.
    EXPECT_EQ(std::to_string(info.osMajor) + "." + std::to_string(info.osMinor) + ".",
              std::string(names.release)
                  .substr(0, std::to_string(info.osMajor).size() + 1 +
                                 std::to_string(info.osMinor).size() + 1));
#if defined(__x86_64__)
    EXPECT_NE(info.cpuVendor[0], 0);
    // Every x86-64 processor has SSE2, so this holds on whatever machine runs the test.
    EXPECT_TRUE(info.cpuFeatures & OS_CPU_SSE2);
    // The clock is measured with the counter, so a speed can be demanded only where there is one.
    if (info.cpuFeatures & OS_CPU_TSC) {
        EXPECT_GT(info.cpuMhz, 0);
    }
#endif
}
