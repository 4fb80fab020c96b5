// The system survey over Linux: CPUID and the time-stamp counter, uname, sysinfo and the
// locale environment. The Windows libraries that the record also asks about (setup, internet,
// Direct3D 8, DirectDraw, version blocks) do not exist here, so their fields stay as a
// machine without them leaves them.
#include "os/survey_local.h"

#include "os/clock.h"
#include "base/rtl/str.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace {

constexpr uint32_t SURVEY_CLOCK_MS = 100;

// The array sizes match soundName and soundDesc of OsSystemInfo, because OsGetSystemInfo copies as
// many bytes as the record's fields hold. Shrinking one here would make that copy read past it.
struct SurveySound {
    char name[24];
    char desc[16];
    uint32_t numbers;
};

// The lock guards both the probes and the sound description. A null probes.cpuid means that no
// replacement set is installed, and Probes then answers with s_machine.
struct SurveyState {
    std::mutex lock;
    OsSurveyProbes probes;
    SurveySound sound;
};
SurveyState s_survey;

bool MachineCpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
    // A maximum leaf of 0 means the processor has no CPUID instruction. The requested leaf is not
    // compared with the maximum, so callers must check the range themselves, as CpuInfo does.
    if (!__get_cpuid_max(0, nullptr))
        return false;
    unsigned a, b, c, d;
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    (void)regs;
    return false;
#endif
}

uint64_t MachineReadTsc() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // Without x86 MachineCpuid fails as well, so the OS_CPU_TSC bit stays clear and
    // OsGetSystemInfo does not measure with this constant.
    return 0;
#endif
}

void MachinePause() {
    sched_yield();
}

uint32_t MachineProcessorCount() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 0, an unknown count.
    return n > 0 ? uint32_t(n) : 0;
}

// The kernel release's first two numbers ("6.1.0-18-amd64" gives 6.1).
bool MachineOsVersion(uint32_t* major, uint32_t* minor) {
    utsname names{};
    if (uname(&names) != 0)
        return false;
    uint32_t parts[2] = {};
    const char* p = names.release;
    for (int i = 0; i < 2; ++i) {
        // The limit stops a long run of digits before it can overflow: a part ends at 999999 at
        // most. Digits left over are not a dot, so parsing then stops and a later part stays 0.
        while (*p >= '0' && *p <= '9' && parts[i] < 100000)
            parts[i] = parts[i] * 10 + uint32_t(*p++ - '0');
        if (*p != '.')
            break;
        ++p;
    }
    *major = parts[0];
    *minor = parts[1];
    // A release that does not begin with a digit still succeeds, with 0.0.
    return true;
}

uint64_t MachinePhysicalMemory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes, so it is widened before the multiplication to keep
    // large sizes intact on 32-bit machines. A unit of 0 is taken as one byte.
    return uint64_t(info.totalram) * (info.mem_unit ? info.mem_unit : 1);
}

const char* MachineGetEnv(const char* name) {
    return getenv(name);
}

// Every member must be set here, since OsSurveySetProbes fills the gaps of a partial set from this
// table and callers use the pointers without a null check.
const OsSurveyProbes s_machine = {
    .cpuid = MachineCpuid,
    .readTsc = MachineReadTsc,
    .timeMs = TimeGetMs,
    .pause = MachinePause,
    .processorCount = MachineProcessorCount,
    .osVersion = MachineOsVersion,
    .physicalMemory = MachinePhysicalMemory,
    .getEnv = MachineGetEnv,
};

// Returns a copy, so the lock is not held while probes run, which can take over 100 ms, and a
// caller keeps one consistent set even if another is installed meanwhile.
OsSurveyProbes Probes() {
    std::lock_guard<std::mutex> hold(s_survey.lock);
    return s_survey.probes.cpuid ? s_survey.probes : s_machine;
}

// Bytes to whole MB, rounded to the nearest; a size beyond the 16-bit field reports its
// largest value rather than wrapping to a small one.
uint16_t MegabytesOf(uint64_t bytes) {
    // 0x80000 is half a megabyte: 1.5 MB becomes 2, and 1.4 MB becomes 1. A machine with 64 GB has
    // 65536 MB and reports 65535.
    const uint64_t mb = (bytes + 0x80000) >> 20;
    return mb > 0xFFFF ? 0xFFFF : uint16_t(mb);
}

void CpuInfo(const OsSurveyProbes& probes, uint16_t* features, char vendor[12],
             uint16_t* signature) {
    *features = 0;
    *signature = 0;
    // The outputs are cleared before the first probe, so a processor without CPUID leaves zeros in
    // all three.
    memset(vendor, 0, 12);
    uint32_t r[4];
    if (!probes.cpuid(0, r))
        return;
    const uint32_t maxLeaf = r[0];
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX, hence the indexes 1, 3, 2.
    // "GenuineIntel" arrives as "Genu", "ineI" and "ntel".
    memcpy(vendor, &r[1], 4);
    memcpy(vendor + 4, &r[3], 4);
    memcpy(vendor + 8, &r[2], 4);
    if (maxLeaf >= 1) {
        // Only the low 12 bits of EAX go into the signature. The extended model and family lie
        // above them, so processors that differ only there share a signature.
        probes.cpuid(1, r);
        *signature = uint16_t(r[0] & 0xFFF);
        const uint32_t ecx = r[2], edx = r[3];
        // Each row names a bit of leaf 1, whether it is in ECX rather than EDX, and the record's
        // own bit for it. {7, true, OS_CPU_EIST} reads ECX bit 7 and sets 0x0004.
        static const struct {
            uint32_t bit;
            bool ecx;
            uint16_t feature;
        } s_bits[] = {{15, false, OS_CPU_CMOV}, {7, true, OS_CPU_EIST},  {28, false, OS_CPU_HTT},
                      {23, false, OS_CPU_MMX},  {18, false, OS_CPU_PSN}, {25, false, OS_CPU_SSE},
                      {26, false, OS_CPU_SSE2}, {0, true, OS_CPU_SSE3},  {4, false, OS_CPU_TSC}};
        for (const auto& b : s_bits)
            if (((b.ecx ? ecx : edx) >> b.bit) & 1)
                *features |= b.feature;
    }
    // The vendor has no terminator, so exactly 12 bytes are compared. Leaf 0x80000000 returns the
    // highest extended leaf in EAX, and r[0] may be tested only after that call has replaced the
    // leaf 1 values.
    if (memcmp(vendor, "AuthenticAMD", 12) == 0 && probes.cpuid(0x80000000, r) &&
        r[0] >= 0x80000001) {
        probes.cpuid(0x80000001, r);
        if (r[3] >> 31)
            *features |= OS_CPU_3DNOW;
    }
}

// Counts time-stamp ticks over at least 100 ms, starting on a millisecond edge.
uint16_t MeasureClock(const OsSurveyProbes& probes) {
    const uint32_t first = probes.timeMs();
    uint32_t start;
    // Starting in the middle of a millisecond would count up to 1 ms that did not pass. A
    // replacement timeMs must advance, by itself or through pause, or this loop and the next do
    // not end.
    while ((start = probes.timeMs()) == first)
        probes.pause();
    const uint64_t begin = probes.readTsc();
    uint32_t now;
    // The unsigned difference stays right when the millisecond counter wraps to 0 during the
    // measurement.
    do {
        probes.pause();
        now = probes.timeMs();
    } while (now - start < SURVEY_CLOCK_MS);
    const uint64_t end = probes.readTsc();
    // The time that really passed is used, since the thread may wake late and see, say, 103 ms
    // instead of 100.
    return SurveyClockMhz(end - begin, now - start);
}

void BasicInfo(const OsSurveyProbes& probes, OsSystemInfo* info) {
    // Zero is the value for unknown, so whatever is not filled in below, reserved bytes included,
    // is already valid for the record.
    memset(info, 0, sizeof *info);
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = OS_SYSTEM_INFO_BYTES;
    const uint32_t processors = probes.processorCount();
    info->processors = processors > 0xFF ? 0xFF : uint8_t(processors);
    CpuInfo(probes, &info->cpuFeatures, info->cpuVendor, &info->cpuSignature);
    uint32_t major = 0, minor = 0;
    if (probes.osVersion(&major, &minor)) {
        info->osMajor = uint8_t(major);
        info->osMinor = uint8_t(minor);
    }
    info->memoryMb = MegabytesOf(probes.physicalMemory());
}

// The user's locale as language and territory: the first of LC_ALL, LC_MESSAGES and LANG that
// is set, "ll_TT.charset@modifier" (a "-" may stand for the "_"). "C", "POSIX" and no locale
// at all count as US English, the system's default.
struct SurveyLocale {
    // Up to three letters and the terminator, which the zeroed struct in UserLocale supplies.
    char language[4];
    char territory[4];
};

SurveyLocale UserLocale() {
    const OsSurveyProbes probes = Probes();
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = probes.getEnv(var);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (name && name[0])
            break;
    }
    SurveyLocale locale{};
    // The "C." prefix covers names such as "C.UTF-8".
    if (!name || !name[0] || !strcmp(name, "C") || !strcmp(name, "POSIX") ||
        !strncmp(name, "C.", 2)) {
        memcpy(locale.language, "en", 3);
        memcpy(locale.territory, "US", 3);
        return locale;
    }
    // Letters after the third are dropped but still stepped over, so that p reaches the separator:
    // "english_US" gives "eng" and "US". Case is evened out, so "PT-br.UTF-8" gives "pt" and "BR".
    // A name without a territory, such as "ko", leaves that part empty.
    const char* p = name;
    for (unsigned i = 0; *p && *p != '_' && *p != '-' && *p != '.' && *p != '@'; ++p)
        if (i < 3)
            locale.language[i++] = char(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
    if (*p == '_' || *p == '-') {
        ++p;
        for (unsigned i = 0; *p && *p != '.' && *p != '@'; ++p)
            if (i < 3)
                locale.territory[i++] = char(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    }
    return locale;
}

// The list must end with nullptr, which is what stops the search.
bool InList(const char* code, const char* const* list) {
    for (; *list; ++list)
        if (!strcmp(code, *list))
            return true;
    return false;
}

bool IsChineseSimplified(const SurveyLocale& l) {
    return !strcmp(l.territory, "CN") || !strcmp(l.territory, "SG");
}

bool IsChineseTraditional(const SurveyLocale& l) {
    return !strcmp(l.territory, "TW") || !strcmp(l.territory, "HK") || !strcmp(l.territory, "MO");
}

} // namespace

uint16_t SurveyDirectXLevel(const OsFileVersion* d3d9, const OsFileVersion* d3d8,
                            const OsFileVersion* ddraw) {
    // Levels are tried from the newest down, and a null pointer stands for a file without a
    // version. For d3d9 its presence is enough.
    if (d3d9)
        return OS_DIRECTX_9;
    // Two calls are needed because OsVersionAtLeast accepts only an equal major part. A d3d8 of
    // 5.1.2600.881 fails both tests here and passes the second one of the next step. An older d3d8
    // falls through to the ddraw test.
    if (d3d8 && (OsVersionAtLeast(*d3d8, 4, 8, 1, 901) || OsVersionAtLeast(*d3d8, 5, 1, 2600, 901)))
        return OS_DIRECTX_81B;
    if (d3d8 && (OsVersionAtLeast(*d3d8, 4, 8, 1, 881) || OsVersionAtLeast(*d3d8, 5, 1, 2600, 881)))
        return OS_DIRECTX_81;
    if (ddraw &&
        (OsVersionAtLeast(*ddraw, 4, 8, 0, 400) || OsVersionAtLeast(*ddraw, 5, 1, 2258, 400)))
        return OS_DIRECTX_8;
    return 0;
}

uint16_t SurveyClockMhz(uint64_t cycles, uint32_t elapsedMs) {
    if (!elapsedMs)
        return 0;
    // Cycles divided by ms * 1000 are MHz. The added tenth rounds up only from .9: over 100 ms,
    // 299990000 cycles (2999.9 MHz) give 3000, while 299980000 (2999.8 MHz) give 2999.
    const uint64_t mhz = (cycles + uint64_t(elapsedMs) * 100) / (uint64_t(elapsedMs) * 1000);
    return mhz > 0xFFFF ? 0xFFFF : uint16_t(mhz);
}

void OsGetSystemInfoBasic(OsSystemInfo* info) {
    BasicInfo(Probes(), info);
}

void OsGetSystemInfo(OsSystemInfo* info) {
    const OsSurveyProbes probes = Probes();
    // This must come first: it clears the record and sets the feature bits that decide whether the
    // clock can be measured.
    BasicInfo(probes, info);
    // Raising the thread to real-time priority for the measurement needs a privilege that the
    // game does not have here; over 100 ms the counter is accurate without it.
    if (info->cpuFeatures & OS_CPU_TSC)
        info->cpuMhz = MeasureClock(probes);

    // A return of 0 means the question could not be answered, which is kept apart from a plain no.
    // Both probes return 0 here, so flags ends as 0x2 | 0x8 = 0xA.
    int connected = 0;
    if (!OsIsInternetConnected(&connected))
        info->flags |= OS_SYSINFO_INTERNET_UNKNOWN;
    else if (connected)
        info->flags |= OS_SYSINFO_MODEM;
    int dvd = 0;
    if (!OsProbeDvdDrive(&dvd))
        info->flags |= OS_SYSINFO_DVD_UNKNOWN;
    else if (dvd)
        info->flags |= OS_SYSINFO_DVD;

    // No Direct3D 8 or DirectDraw: the adapter and video memory fields stay 0.
    OsFileVersion d3d9{}, d3d8{}, ddraw{};
    const bool has9 = OsGetFileVersion(u"d3d9.dll", &d3d9);
    const bool has8 = OsGetFileVersion(u"d3d8.dll", &d3d8);
    const bool hasDraw = OsGetFileVersion(u"ddraw.dll", &ddraw);
    info->directXLevel = SurveyDirectXLevel(has9 ? &d3d9 : nullptr, has8 ? &d3d8 : nullptr,
                                            hasDraw ? &ddraw : nullptr);

    // Taken only now, because Probes takes the same lock and std::mutex must not be locked twice
    // by one thread.
    std::lock_guard<std::mutex> hold(s_survey.lock);
    memcpy(info->soundName, s_survey.sound.name, sizeof info->soundName);
    memcpy(info->soundDesc, s_survey.sound.desc, sizeof info->soundDesc);
    info->soundNumbers = s_survey.sound.numbers;
}

void OsSystemInfoWrite(const OsSystemInfo& info, uint8_t out[OS_SYSTEM_INFO_BYTES]) {
    // The calls below follow the field order of OsSystemInfo, and their sizes add up to
    // OS_SYSTEM_INFO_BYTES. A field added to the record needs its call at the same place.
    uint8_t* p = out;
    // Writes the lowest byte first whatever the machine's byte order: the size 92 in two bytes is
    // 5C 00.
    auto put = [&p](uint64_t value, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            *p++ = uint8_t(value >> (8 * i));
    };
    auto putBytes = [&p](const char* bytes, unsigned count) {
        memcpy(p, bytes, count);
        p += count;
    };
    put(info.version, 1);
    put(info.reserved0, 1);
    put(info.size, 2);
    put(info.processors, 1);
    put(info.reserved1, 1);
    put(info.cpuFeatures, 2);
    put(info.cpuMhz, 2);
    put(info.cpuSignature, 2);
    putBytes(info.cpuVendor, sizeof info.cpuVendor);
    put(info.osMajor, 1);
    put(info.osMinor, 1);
    put(info.memoryMb, 2);
    put(info.flags, 4);
    put(info.d3dDeviceId, 4);
    put(info.d3dDriverVersion, 4);
    put(info.d3dVendorId, 4);
    put(info.videoMemoryMb, 2);
    put(info.directXLevel, 2);
    putBytes(info.soundName, sizeof info.soundName);
    putBytes(info.soundDesc, sizeof info.soundDesc);
    put(info.soundNumbers, 4);
}

void OsSetSoundInfo(const char* name, const char* desc, uint32_t a, uint32_t b, uint32_t c) {
    std::lock_guard<std::mutex> hold(s_survey.lock);
    StrCopy(s_survey.sound.name, name ? name : "", sizeof s_survey.sound.name);
    StrCopy(s_survey.sound.desc, desc ? desc : "", sizeof s_survey.sound.desc);
    // With a = 2, b = 3 and c = 1 this is 0x30021. Nothing is masked, so the numbers stay apart
    // only while c is below 16 and a below 4096.
    s_survey.sound.numbers = c | (a << 4) | (b << 16);
}

void OsGetCpuInfo(uint16_t* features, char vendor[12], uint16_t* signature) {
    CpuInfo(Probes(), features, vendor, signature);
}

int OsProbeDvdDrive(int* dvd) {
    *dvd = 0;
    return 0;
}

int OsIsInternetConnected(int* connected) {
    *connected = 0;
    return 0;
}

int OsGetFileVersion(const char16_t* file, OsFileVersion* version) {
    (void)file;
    *version = {};
    return 0;
}

int OsVersionAtLeast(const OsFileVersion& version, uint32_t major, uint32_t minor, uint32_t build,
                     uint32_t revision) {
    // A higher major part does not count as newer: 5.1 is not at least 4.8.
    if ((version.ms >> 16) != major)
        return 0;
    const uint64_t have = uint64_t(version.ms) << 32 | version.ls;
    const uint64_t want = uint64_t((major << 16) | (minor & 0xFFFF)) << 32 |
                          ((build & 0xFFFF) << 16) | (revision & 0xFFFF);
    return have >= want;
}

int OsGetUserLanguage() {
    const SurveyLocale l = UserLocale();
    static const struct {
        const char* code;
        int language;
    } s_languages[] = {{"ca", 5}, {"es", 5}, {"eu", 5}, {"gl", 5}, {"de", 3}, {"fr", 2},
                       {"it", 4}, {"ja", 8}, {"ko", 1}, {"pl", 9}, {"ru", 10}};
    // Chinese needs the territory to choose the script: zh_TW gives 6 and zh_CN gives 7. A bare
    // "zh" gives 0, the same id as English.
    if (!strcmp(l.language, "zh"))
        return IsChineseSimplified(l) ? 7 : IsChineseTraditional(l) ? 6 : 0;
    for (const auto& entry : s_languages)
        if (!strcmp(l.language, entry.code))
            return entry.language;
    return 0;
}

// The code page that Windows gives a locale of this language for 8-bit text. The charset in
// the locale's name says how the terminal encodes text, not which of these applies.
int OsGetCodePageId() {
    const SurveyLocale l = UserLocale();
    static const char* const s_western[] = {"af", "br", "ca", "co", "cy", "da", "de", "en",
                                            "es", "eu", "fi", "fo", "fr", "fy", "ga", "gd",
                                            "gl", "id", "is", "it", "lb", "ms", "nb", "nl",
                                            "nn", "no", "oc", "pt", "rm", "sv", "sw", nullptr};
    static const char* const s_central[] = {"bs", "cs", "hr", "hu", "pl",
                                            "ro", "sk", "sl", "sq", nullptr};
    static const char* const s_cyrillic[] = {"be", "bg", "kk", "ky", "mk",   "mn",
                                             "ru", "sr", "tt", "uk", nullptr};
    if (!strcmp(l.language, "ko"))
        return 2;
    // A Chinese locale without a listed territory has no known code page, so it gives 0 rather
    // than a guess.
    if (!strcmp(l.language, "zh"))
        return IsChineseTraditional(l) ? 3 : IsChineseSimplified(l) ? 4 : 0;
    if (!strcmp(l.language, "ja"))
        return 5;
    if (InList(l.language, s_western))
        return 1;
    if (InList(l.language, s_central))
        return 6;
    if (InList(l.language, s_cyrillic))
        return 7;
    // Languages on no list, such as "el", end here, and so do three-letter codes such as "eng".
    return 0;
}

// The country's telephone code decides: 1 (the North American numbering plan; Canada's own
// code is 2) or 82 (Korea).
int OsGetCountryGroup() {
    const SurveyLocale l = UserLocale();
    static const char* const s_northAmerica[] = {
        "AG", "AI", "AS", "BB", "BM", "BS", "CA", "DM", "DO", "GD", "GU", "JM", "KN",   "KY",
        "LC", "MP", "MS", "PR", "SX", "TC", "TT", "UM", "US", "VC", "VG", "VI", nullptr};
    // Only the territory counts. With no locale set UserLocale supplies "US", which gives 0, but
    // "en" or "ko" without a territory gives -1.
    if (InList(l.territory, s_northAmerica))
        return 0;
    if (!strcmp(l.territory, "KR"))
        return 1;
    return -1;
}

uint64_t TimeFromPacked(uint32_t packed) {
    const uint64_t days = packed & 0xFFFF;
    const uint64_t minutes = packed >> 16;
    // A day is 864000000000 units of 100 ns and a minute 600000000. The last term is the 109207
    // days from 1601-01-01 to 1900-01-01, so a packed 0 gives the start of 1900, and 0x003C0001
    // gives 1900-01-02 01:00.
    return days * 864000000000ull + minutes * 600000000ull + 94354848000000000ull;
}

// The set is copied, so the caller's struct need not outlive the call. Null members are filled in
// under the lock, so Probes can rely on cpuid alone to tell whether a set is installed.
void OsSurveySetProbes(const OsSurveyProbes* probes) {
    std::lock_guard<std::mutex> hold(s_survey.lock);
    s_survey.probes = {};
    if (probes) {
        s_survey.probes = *probes;
        const OsSurveyProbes* m = &s_machine;
        OsSurveyProbes& p = s_survey.probes;
        if (!p.cpuid)
            p.cpuid = m->cpuid;
        if (!p.readTsc)
            p.readTsc = m->readTsc;
        if (!p.timeMs)
            p.timeMs = m->timeMs;
        if (!p.pause)
            p.pause = m->pause;
        if (!p.processorCount)
            p.processorCount = m->processorCount;
        if (!p.osVersion)
            p.osVersion = m->osVersion;
        if (!p.physicalMemory)
            p.physicalMemory = m->physicalMemory;
        if (!p.getEnv)
            p.getEnv = m->getEnv;
    }
    s_survey.sound = {};
}
