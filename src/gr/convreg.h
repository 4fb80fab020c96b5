// Converter registries: the image library, the glyph renderer and cloth pick the routine for a
// job by looking up a registration keyed by the job's formats and options. Registrations are
// static objects that add themselves before main and leave at exit; the key tables below list
// what exists directly, so that every other conversion goes through ARGB 8888 in two steps.
#pragma once

#include "base/rtl/hash.h"

#include <cstdint>

enum ConvRegistry : uint32_t {
    CONV_REG_BLT = 0,         // source format, destination format, blit flags
    CONV_REG_ADJUST = 1,      // format
    CONV_REG_FLIP = 2,        // unit (8, 16, 24, 32 bits, or block kind 0 to 3), flip x, flip y
    CONV_REG_MIP = 3,         // format
    CONV_REG_ALPHA_SPLIT = 4, // format, half
    CONV_REG_GLYPH = 5,       // first key, second key
    CONV_REG_CLOTH = 6,       // first key, flag
    CONV_REGISTRIES
};

// Blit flags of the blit registry.
enum : uint32_t {
    CONV_BLT_BLEND = 0x1,
    CONV_BLT_PRESERVE_DEST_ALPHA = 0x2,
    CONV_BLT_PRESERVE_DEST_RGB = 0x4,
};

// Image formats by number, as the image library numbers them.
enum ConvFormat : uint32_t {
    CONV_FMT_ARGB8888 = 0,
    CONV_FMT_XRGB8888 = 1,
    CONV_FMT_ARGB4444 = 2,
    CONV_FMT_ARGB1555 = 3,
    CONV_FMT_RGB888 = 4,
    CONV_FMT_RGB565 = 5,
    CONV_FMT_RGB555 = 6,
    CONV_FMT_R32F = 7,
    CONV_FMT_AL88 = 8,
    CONV_FMT_AL44 = 9,
    CONV_FMT_AL8 = 10,
    CONV_FMT_L8 = 11,
    CONV_FMT_A8 = 12,
    CONV_FMT_P8 = 13,
    CONV_FMT_VU88 = 14,
    CONV_FMT_DXT1 = 15,
    CONV_FMT_DXT2 = 16,
    CONV_FMT_DXT3 = 17,
    CONV_FMT_DXT4 = 18,
    CONV_FMT_DXT5 = 19,
    CONV_FMT_DXTA = 20,
    CONV_FMT_DXTL = 21,
    CONV_FMT_DXTN = 22,
    CONV_FMTS = 23,
};

struct ConvKey {
    uint32_t k[3]; // unused fields 0
};

// The registry's hash of a key; the hash only picks the slot, a lookup compares every field.
uint32_t ConvHash(uint32_t registry, const ConvKey& key);

// Each registry's routine has its own signature; the owner casts.
using ConvProc = void (*)();

// A registration: made by the owner's register call at start-up, kept for the process.
class CConvReg {
  public:
    CConvReg(uint32_t registry, ConvKey key, ConvProc proc);
    ~CConvReg();
    CConvReg(const CConvReg&) = delete;
    CConvReg& operator=(const CConvReg&) = delete;

    ConvKey m_key;
    ConvProc m_proc;
    uint32_t m_registry;
    CHashLink m_link;
};

// Registers the converters kept beside the registries (the ARGB 8888 alpha splitters); once per
// process, at start-up.
void ConvRegisterBuiltIns();

// The first registration of the key (the earliest added), or null.
const CConvReg* ConvFind(uint32_t registry, ConvKey key);
// Registrations currently in a registry.
unsigned ConvCount(uint32_t registry);

// What the start-up registrations of each registry hold, in registration order.
constexpr unsigned CONV_BLT_COUNT = 154;
constexpr unsigned CONV_ADJUST_COUNT = 17;
constexpr unsigned CONV_FLIP_COUNT = 24;
constexpr unsigned CONV_MIP_COUNT = 19;
constexpr unsigned CONV_ALPHA_SPLIT_COUNT = 4;
constexpr unsigned CONV_GLYPH_COUNT = 16;
constexpr unsigned CONV_CLOTH_COUNT = 8;
const ConvKey* ConvGetKeyTable(uint32_t registry, unsigned* count);

// The text of the diagnostic for a conversion without a direct converter:
// "<operation>: No direct blitter for conversion from <source> to <dest>" and the flag notes.
void ConvFormatNoDirectBlitter(char* dest, unsigned destChars, const char* operation,
                               const char* sourceName, const char* destName, uint32_t flags);

// The alpha splitters of ARGB 8888, registered here: the alpha of `count` pixels becomes one
// of its two halves in place, colour untouched. Half 1: alpha below 128 doubled, the rest 255.
// Half 0: alpha below 128 becomes 0, the rest (alpha - 128) x 2.
void ConvAlphaSplitArgb8888(uint32_t* pixels, unsigned count, uint32_t half);
