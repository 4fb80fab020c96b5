// Compatibility flags: driver and hardware problems each adapter is steered around, derived
// from tables of graphics chips, operating-system versions and driver versions.
#pragma once

#include <cstdint>

struct DxDeviceDesc;

enum : uint32_t {
    COMPAT_APPLY_CLIP_PLANES = 0x1,
    COMPAT_SWALLOW_SETCURSOR = 0x2,
    COMPAT_TEXTURE_RULE_4 = 0x4,
    COMPAT_IGNORE_HAZE = 0x8,
    COMPAT_NO_ANISOTROPY = 0x10,
    COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40,
    COMPAT_LOCK_WITHOUT_FLAGS = 0x100,
    COMPAT_NO_MULTISAMPLE = 0x200,
    COMPAT_MATERIAL_VALIDATION = 0x400,
    COMPAT_NO_PS_11 = 0x800,
    COMPAT_TEXTURE_FORMAT_1000 = 0x1000,
    COMPAT_NO_RESET = 0x2000,
    COMPAT_WINDOWED_D16 = 0x4000,
    COMPAT_TEXTURE_FORMAT_8000 = 0x8000,
    COMPAT_NO_VS = 0x10000,
    COMPAT_SOFTWARE_SKINNING = 0x20000,
    COMPAT_FORCE_FULLSCREEN = 0x40000,
    COMPAT_CLEAR_COLOR = 0x80000,
    COMPAT_TEXTURE_RULE_200000 = 0x200000,
    COMPAT_FLAGGED_DRIVER = 0x400000,
    COMPAT_TARGET_DEPTH = 0x800000,
    COMPAT_SOFTWARE_VS = 0x4000000,
    COMPAT_VIDMEM_16MB = 0x8000000,
    COMPAT_VIDMEM_64MB = 0x10000000,
};

// Fills compatFlags, the ids, the chip levels and the vendor name of a record whose ordinal
// and device type are set.
void DxCompatDetect(DxDeviceDesc* desc);

// The Windows version word (major | minor << 8) the rules see. This platform has none; 0, the
// default, matches no operating-system class.
void DxCompatSetOsVersion(uint32_t word);
uint32_t DxCompatGetOsVersion();
uint32_t DxCompatOsClass(uint32_t word);
