// The machine the game runs on: the system record sent to the authentication server at log-in
// and printed in crash reports, the user's language, code page and region, and the packed times
// of the game's services.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t OS_SYSTEM_INFO_VERSION = 3;
constexpr unsigned OS_SYSTEM_INFO_BYTES = 92;

// Processor feature bits of OsSystemInfo::cpuFeatures.
constexpr uint16_t OS_CPU_3DNOW = 0x0001; // extended EDX bit 31, AMD only
constexpr uint16_t OS_CPU_CMOV = 0x0002;  // EDX bit 15
constexpr uint16_t OS_CPU_EIST = 0x0004;  // ECX bit 7
constexpr uint16_t OS_CPU_HTT = 0x0008;   // EDX bit 28
constexpr uint16_t OS_CPU_MMX = 0x0010;   // EDX bit 23
constexpr uint16_t OS_CPU_PSN = 0x0020;   // EDX bit 18
constexpr uint16_t OS_CPU_SSE = 0x0040;   // EDX bit 25
constexpr uint16_t OS_CPU_SSE2 = 0x0080;  // EDX bit 26
constexpr uint16_t OS_CPU_SSE3 = 0x0100;  // ECX bit 0
constexpr uint16_t OS_CPU_TSC = 0x0200;   // EDX bit 4

// OsSystemInfo::flags.
constexpr uint32_t OS_SYSINFO_MODEM = 0x1;            // connected through a modem
constexpr uint32_t OS_SYSINFO_INTERNET_UNKNOWN = 0x2; // the connection state could not be asked
constexpr uint32_t OS_SYSINFO_DVD = 0x4;              // a DVD drive is present
constexpr uint32_t OS_SYSINFO_DVD_UNKNOWN = 0x8;      // the drives could not be asked

// DirectX level codes.
constexpr uint16_t OS_DIRECTX_9 = 0x9020;
constexpr uint16_t OS_DIRECTX_81B = 0x8161;
constexpr uint16_t OS_DIRECTX_81 = 0x8120;
constexpr uint16_t OS_DIRECTX_8 = 0x8020;

// The record of log-in message 15. The in-memory layout equals the wire layout on a
// little-endian machine; OsSystemInfoWrite produces the wire bytes on any machine.
struct OsSystemInfo {
    uint8_t version; // OS_SYSTEM_INFO_VERSION
    uint8_t reserved0;
    uint16_t size; // OS_SYSTEM_INFO_BYTES
    uint8_t processors;
    uint8_t reserved1;
    uint16_t cpuFeatures;
    uint16_t cpuMhz;       // 0 when unknown
    uint16_t cpuSignature; // stepping bits 0-3, model 4-7, family 8-11
    char cpuVendor[12];    // not terminated
    uint8_t osMajor;
    uint8_t osMinor;
    uint16_t memoryMb;
    uint32_t flags;
    uint32_t d3dDeviceId;
    uint32_t d3dDriverVersion;
    uint32_t d3dVendorId;
    uint16_t videoMemoryMb;
    uint16_t directXLevel;
    char soundName[24];    // terminated
    char soundDesc[16];    // terminated
    uint32_t soundNumbers; // c | a << 4 | b << 16
};
static_assert(sizeof(OsSystemInfo) == OS_SYSTEM_INFO_BYTES);
static_assert(offsetof(OsSystemInfo, cpuVendor) == 12);
static_assert(offsetof(OsSystemInfo, osMajor) == 24);
static_assert(offsetof(OsSystemInfo, flags) == 28);
static_assert(offsetof(OsSystemInfo, videoMemoryMb) == 44);
static_assert(offsetof(OsSystemInfo, soundName) == 48);
static_assert(offsetof(OsSystemInfo, soundDesc) == 72);
static_assert(offsetof(OsSystemInfo, soundNumbers) == 88);

// Fills the whole record. Measures the processor clock for about 100 ms.
void OsGetSystemInfo(OsSystemInfo* info);
// Fills what needs neither the clock measurement nor a probe: version, size, processors,
// processor features, vendor and signature, system version and memory. Crash reports cache it
// at start-up.
void OsGetSystemInfoBasic(OsSystemInfo* info);
// The record's wire bytes, little-endian.
void OsSystemInfoWrite(const OsSystemInfo& info, uint8_t out[OS_SYSTEM_INFO_BYTES]);

// Keeps the sound device description for later records; longer texts are cut.
void OsSetSoundInfo(const char* name, const char* desc, uint32_t a, uint32_t b, uint32_t c);

// Processor features, 12-byte vendor (zero when there is no CPUID) and signature.
void OsGetCpuInfo(uint16_t* features, char vendor[12], uint16_t* signature);

// Probes of the system's setup and internet libraries. This system has neither: both
// report a library that could not be asked (0), as Windows does when the library is missing.
int OsProbeDvdDrive(int* dvd);
int OsIsInternetConnected(int* connected);

// A file's version block as {most, least significant}: major << 16 | minor,
// build << 16 | revision.
struct OsFileVersion {
    uint32_t ms;
    uint32_t ls;
};
// 1 when the file has a version block. Programs and libraries here carry none, so this
// answers 0.
int OsGetFileVersion(const char16_t* file, OsFileVersion* version);
// 1 when the major parts are equal and the version is at least
// major.minor.build.revision.
int OsVersionAtLeast(const OsFileVersion& version, uint32_t major, uint32_t minor, uint32_t build,
                     uint32_t revision);

// The program's language id of the user's locale (0 English ... 10 Russian), the id of its
// code page (0 unknown, 1 1252, 2 949, 3 950, 4 936, 5 932, 6 1250, 7 1251) and its country
// group (0 North America, 1 Korea, -1 other).
int OsGetUserLanguage();
int OsGetCodePageId();
int OsGetCountryGroup();

// A packed service time (days since 1900-01-01 in the low 16 bits, minutes in the high 16)
// as a file time: 100-ns units since 1601-01-01 UTC.
uint64_t TimeFromPacked(uint32_t packed);

// What the survey asks of the machine, replaceable in tests. Members left null keep the
// machine's own answer.
// Only tests install their own. The default, `s_machine` in `survey.cpp`, calls the real services.
struct OsSurveyProbes {
    // CPUID leaf into {eax, ebx, ecx, edx}; false when the processor has no CPUID.
    bool (*cpuid)(uint32_t leaf, uint32_t regs[4]);
    uint64_t (*readTsc)();
    uint32_t (*timeMs)();
    void (*pause)(); // between clock reads while the clock is measured
    uint32_t (*processorCount)();
    bool (*osVersion)(uint32_t* major, uint32_t* minor);
    uint64_t (*physicalMemory)(); // bytes
    const char* (*getEnv)(const char* name);
};
// Null restores the machine's answers; the sound description is cleared too.
void OsSurveySetProbes(const OsSurveyProbes* probes);
