/*
 * Sorts a graphics adapter into small class numbers and turns those into compatibility flags, two
 * chip levels and a vendor name. Detection reads the adapter's ids and driver version, finds the
 * vendor and chip class in one table and the system class in another, then adds up the flags of
 * the rules that fit. The chip class alone picks the levels, and the vendor class alone picks the
 * name. The Windows version word is the one piece of changeable state here, so it has to be set
 * before a detection that should see it.
 */
#include "dx9/dx9compat.h"

#include "base/rtl/err.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9enum.h"

namespace {

// Both ends of the device range belong to it, so a row for a single chip repeats the same id.
struct ChipRow {
    uint32_t vendorId;
    uint32_t firstDevice;
    uint32_t lastDevice;
    uint32_t vendorClass;
    uint32_t chipClass;
};

// In order: every row of a vendor sets the vendor class; the first row whose range holds the
// device also sets the chip class.
const ChipRow s_chips[] = {
    {0x121A, 0x0001, 0x0002, 1, 1},  {0x121A, 0x0003, 0x0003, 1, 2},
    {0x121A, 0x0004, 0x0005, 1, 3},  {0x121A, 0x0006, 0x0057, 1, 4},
    {0x3D3D, 0x0001, 0x0009, 2, 5},  {0x3D3D, 0x000A, 0x0020, 2, 6},
    {0x3D3D, 0x0021, 0xFFFF, 2, 7},  {0x1002, 0x4742, 0x4758, 3, 8},
    {0x1002, 0x4C42, 0x4C52, 3, 9},  {0x1002, 0x5245, 0x524C, 3, 10},
    {0x1002, 0x4C45, 0x4C46, 3, 11}, {0x1002, 0x5046, 0x504E, 3, 12},
    {0x1002, 0x5144, 0x5147, 3, 13}, {0x1002, 0x4C57, 0x4C5A, 3, 14},
    {0x1002, 0x5157, 0x515F, 3, 15}, {0x1002, 0x4242, 0x4242, 3, 16},
    {0x1002, 0x5148, 0x514F, 3, 17}, {0x1002, 0x4C64, 0x4C6F, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19}, {0x1002, 0x4144, 0x4147, 3, 20},
    {0x1002, 0x4E44, 0x4E4B, 3, 21}, {0x1002, 0x4150, 0x415B, 3, 22},
    {0x1002, 0x4E50, 0x4E5B, 3, 23}, {0x1002, 0x5B60, 0x5B6F, 3, 24},
    {0x1002, 0x4A48, 0x4A5F, 3, 25}, {0x8086, 0x7121, 0x7125, 4, 26},
    {0x8086, 0x1132, 0x1132, 4, 27}, {0x8086, 0x7800, 0x7800, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29}, {0x8086, 0x3577, 0x3582, 4, 30},
    {0x8086, 0x2572, 0x2572, 4, 31}, {0x8086, 0x2582, 0x2592, 4, 32},
    {0x102B, 0x0519, 0x051F, 5, 33}, {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35}, {0x102B, 0x0527, 0x0527, 5, 36},
    {0x102B, 0x2527, 0x2538, 5, 37}, {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39}, {0x10DE, 0x0028, 0x002F, 6, 40},
    {0x10DE, 0x00A0, 0x00A0, 6, 41}, {0x10DE, 0x0100, 0x0103, 6, 42},
    {0x10DE, 0x0110, 0x0113, 6, 43}, {0x10DE, 0x0150, 0x0153, 6, 44},
    {0x10DE, 0x0170, 0x018F, 6, 45}, {0x10DE, 0x01A0, 0x01A0, 6, 46},
    {0x10DE, 0x01F0, 0x01F0, 6, 47}, {0x10DE, 0x0200, 0x0203, 6, 48},
    {0x10DE, 0x0250, 0x028F, 6, 49}, {0x10DE, 0x0300, 0x034F, 6, 50},
    {0x10DE, 0x0040, 0x004F, 6, 51}, {0x10DE, 0x00C0, 0x00FF, 6, 52},
    {0x5333, 0x8A20, 0x8A22, 7, 53}, {0x5333, 0x8C10, 0x8C13, 7, 54},
    {0x5333, 0x8D01, 0x8D04, 7, 55}, {0x1039, 0x0300, 0x6330, 8, 56},
    {0x1023, 0x8500, 0x9880, 9, 57},
};

// The major version sits in the low byte and the minor in the next: 0x0105 is 5.1 and gives class
// 5.
struct OsRow {
    uint32_t word;
    uint32_t osClass;
};
const OsRow s_osVersions[] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3},
                              {0x0005, 4}, {0x0105, 5}, {0x0006, 6}};

// Packs four 16-bit fields so that a plain integer comparison orders versions field by field,
// product first. Ver(6, 14, 10, 5664) is 0x0006000E000A1620. Nothing is masked, so a field above
// 0xFFFF would spill into its neighbour.
constexpr uint64_t Ver(uint64_t product, uint64_t version, uint64_t sub, uint64_t build) {
    return product << 48 | version << 32 | sub << 16 | build;
}
constexpr uint64_t VER_ANY_LIMIT = ~uint64_t(0);

// A class of 0 in a rule fits anything. The driver range includes first and excludes limit, so
// 1240 to 1241 names exactly one build.
struct RuleRow {
    uint32_t vendorClass;
    uint32_t chipClass;
    uint32_t osClass;
    uint64_t first;
    uint64_t limit;
    uint32_t flags;
};

// Rules add up and their order does not matter. For vendor class 6 with driver 5.13.1.1240 and no
// known chip or system, three rows fit and give 0x4000, 0x100 and 0x800000, together 0x804100.
const RuleRow s_rules[] = {
    {0, 0, 1, 0, VER_ANY_LIMIT, 0x10800},
    {0, 0, 2, 0, VER_ANY_LIMIT, 0x10800},
    {0, 0, 3, 0, VER_ANY_LIMIT, 0x10800},
    {6, 0, 6, 0, VER_ANY_LIMIT, 0x2000},
    {6, 0, 0, 0, Ver(6, 0, 0, 0), 0x4000},
    {6, 0, 0, Ver(4, 13, 1, 1240), Ver(4, 13, 1, 1241), 0x100},
    {6, 0, 0, Ver(5, 13, 1, 1240), Ver(5, 13, 1, 1241), 0x100},
    {6, 0, 0, 0, Ver(6, 13, 10, 4072), 0x800000},
    {6, 46, 0, Ver(4, 14, 10, 5664), Ver(4, 14, 10, 5672), 0x8},
    {6, 46, 0, Ver(6, 14, 10, 5664), Ver(6, 14, 10, 5672), 0x8},
    {6, 47, 0, Ver(4, 14, 10, 5664), Ver(4, 14, 10, 5672), 0x8},
    {6, 47, 0, Ver(6, 14, 10, 5664), Ver(6, 14, 10, 5672), 0x8},
    {6, 48, 0, Ver(4, 14, 10, 5664), Ver(4, 14, 10, 5672), 0x8},
    {6, 48, 0, Ver(6, 14, 10, 5664), Ver(6, 14, 10, 5672), 0x8},
    {6, 0, 2, 0, VER_ANY_LIMIT, 0x2},
    {6, 0, 3, 0, VER_ANY_LIMIT, 0x2},
    {4, 30, 0, 0, VER_ANY_LIMIT, 0x4000040},
    {4, 30, 0, 0, VER_ANY_LIMIT, 0x10000000},
    {4, 31, 0, 0, VER_ANY_LIMIT, 0x4000040},
    {4, 31, 0, 0, VER_ANY_LIMIT, 0x10000000},
    {4, 32, 0, 0, VER_ANY_LIMIT, 0x4000040},
    {4, 32, 0, 0, VER_ANY_LIMIT, 0x10000000},
    {4, 26, 0, 0, VER_ANY_LIMIT, 0x8000000},
    {4, 27, 0, 0, VER_ANY_LIMIT, 0x8000000},
    {4, 28, 0, 0, VER_ANY_LIMIT, 0x8000000},
    {4, 29, 0, 0, VER_ANY_LIMIT, 0x8000000},
    {3, 16, 0, 0, VER_ANY_LIMIT, 0x20000},
    {3, 17, 0, 0, VER_ANY_LIMIT, 0x20000},
    {3, 18, 0, 0, VER_ANY_LIMIT, 0x20000},
    {3, 19, 0, 0, VER_ANY_LIMIT, 0x20000},
    {3, 13, 0, 0, VER_ANY_LIMIT, 0x10},
    {3, 14, 0, 0, VER_ANY_LIMIT, 0x10},
    {3, 15, 0, 0, VER_ANY_LIMIT, 0x10},
    {3, 0, 0, Ver(4, 14, 10, 0), Ver(4, 14, 10, 9137), 0x400000},
};

struct LevelRow {
    uint32_t chipClass;
    uint32_t levelA;
    uint32_t levelB;
};
// A chip class without a row here keeps the level 2 that detection starts from.
const LevelRow s_levels[] = {
    {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 1, 0}, {31, 1, 1}, {32, 1, 1},
    {13, 0, 0}, {14, 0, 0}, {15, 0, 0}, {8, 0, 0},  {9, 0, 0},  {10, 1, 0}, {11, 1, 0},
    {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 0, 0}, {44, 1, 0}, {45, 1, 0},
    {53, 0, 0}, {54, 0, 0}, {55, 0, 0}, {56, 0, 0}, {57, 0, 0}, {33, 0, 0}, {34, 0, 0},
    {35, 0, 0}, {36, 0, 0}, {37, 1, 0}, {5, 0, 0},  {6, 1, 0},  {7, 1, 1},
};

// Indexed directly by vendor class, so a new class in s_chips needs an entry here too. A null
// entry gives an empty name.
const char16_t* const s_vendorNames[] = {nullptr,   nullptr,   u"3dlabs", u"ati", u"intel",
                                         u"matrox", u"nvidia", nullptr,   u"sis", nullptr};

uint32_t s_osVersion = 0;

} // namespace

// Only later detections see the new word; a record already filled keeps its flags.
void DxCompatSetOsVersion(uint32_t word) {
    s_osVersion = word;
}

uint32_t DxCompatGetOsVersion() {
    return s_osVersion;
}

uint32_t DxCompatOsClass(uint32_t word) {
    // Only the low 16 bits count, so a build number in the upper half does not disturb the match.
    for (const OsRow& row : s_osVersions)
        if (row.word == (word & 0xFFFF))
            return row.osClass;
    return 0;
}

void DxCompatDetect(DxDeviceDesc* desc) {
    // These defaults come before the device type test because a device that is not HAL leaves with
    // them: no flags at all, both levels 2, and its ids and vendor name untouched.
    desc->compatFlags = 0;
    desc->chipLevelA = 2;
    desc->chipLevelB = 2;
    if (desc->deviceType != D9_DEVTYPE_HAL)
        return;
    // Direct3D has to be bound before detection, since the adapter is asked for its ids here.
    ID9Object* d3d = DxBindGet();
    ASSERTMSG(d3d, "d3d");
    D9AdapterIdentifier id;
    DX_CHECK(d3d->GetAdapterIdentifier(desc->adapterOrdinal, &id));
    desc->deviceId = id.deviceId;
    desc->vendorId = id.vendorId;

    uint32_t vendorClass = 0;
    uint32_t chipClass = 0;
    for (const ChipRow& row : s_chips) {
        if (row.vendorId != id.vendorId)
            continue;
        // Set before the range test, so a known vendor with an unlisted chip still gets the
        // vendor's rules and name. Ids 0x10DE and 0x0191 end as vendor class 6 and chip class 0.
        vendorClass = row.vendorClass;
        if (id.deviceId >= row.firstDevice && id.deviceId <= row.lastDevice) {
            chipClass = row.chipClass;
            break;
        }
    }
    uint32_t osClass = DxCompatOsClass(s_osVersion);
    for (const RuleRow& row : s_rules) {
        // A class that detection could not find is 0 and fails any rule that asks for a particular
        // one; only rules with 0 in that place still apply.
        if ((row.vendorClass && row.vendorClass != vendorClass) ||
            (row.chipClass && row.chipClass != chipClass) ||
            (row.osClass && row.osClass != osClass))
            continue;
        if (id.driverVersion >= row.first && id.driverVersion < row.limit)
            desc->compatFlags |= row.flags;
    }
    // Added outside the rules, so it holds for every HAL adapter, even one of an unknown vendor.
    desc->compatFlags |= COMPAT_APPLY_CLIP_PLANES;
    for (const LevelRow& row : s_levels) {
        if (chipClass && row.chipClass == chipClass) {
            desc->chipLevelA = row.levelA;
            desc->chipLevelB = row.levelB;
        }
    }
    // Terminated first, so a vendor class without a name leaves an empty string instead of old
    // contents.
    desc->vendorName[0] = 0;
    if (const char16_t* name = s_vendorNames[vendorClass]) {
        uint32_t i = 0;
        // Stops one short of DX_VENDOR_CHARS to keep room for the terminator; a longer name is
        // cut.
        for (; name[i] && i + 1 < DX_VENDOR_CHARS; ++i)
            desc->vendorName[i] = name[i];
        desc->vendorName[i] = 0;
    }
}
