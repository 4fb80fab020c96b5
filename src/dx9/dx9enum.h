// The adapter survey: one record per usable display adapter, reduced from its Direct3D
// capabilities, its compatibility flags and the video memory, and the display queries that
// need no device.
#pragma once

#include "gr/grcmd.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

// Capability word bits.
enum : uint32_t {
    DX_CAP_CUBE_MIP_FILTER = 0x1,
    DX_CAP_ANISOTROPY_4 = 0x2,
    DX_CAP_ANISOTROPY_8 = 0x4,
    DX_CAP_ANISOTROPY_16 = 0x8,
    DX_CAP_TRILINEAR = 0x10,
    DX_CAP_FULLSCREEN_GAMMA = 0x20,
    DX_CAP_HAL = 0x40,
    DX_CAP_HW_RASTER = 0x80,
    DX_CAP_HW_TNL = 0x100,
    DX_CAP_AA_1 = 0x400,
    DX_CAP_AA_2 = 0x800,
    DX_CAP_AA_3 = 0x1000,
    DX_CAP_AA_4 = 0x2000,
    DX_CAP_NONPOW2 = 0x4000,
    DX_CAP_PS_11 = 0x8000,
    DX_CAP_PS_14 = 0x10000,
    DX_CAP_PS_20 = 0x20000,
    DX_CAP_REFERENCE = 0x40000,
    DX_CAP_STENCIL = 0x200000, // metric 19 only
    DX_CAP_VS_CONSTANTS = 0x400000,
    DX_CAP_VS_11 = 0x800000,
    DX_CAP_ALWAYS = 0x2000000,
};

constexpr uint32_t DX_VENDOR_CHARS = 32;
constexpr uint32_t DX_AA_LEVELS = 5;

struct DxDeviceDesc {
    uint32_t adapterOrdinal;
    uint32_t compatFlags;
    uint32_t deviceType;
    uint32_t caps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t userClipPlanes;
    uint32_t vsConstants;         // clamped to 96..256; 0 without vertex shaders
    uint32_t vsConstantsMax;      // 128 with vertex shaders, 0 without
    uint32_t nonMaskable;         // non-maskable multisampling in use
    const uint32_t* qualityTable; // DX_AA_LEVELS entries, by antialiasing level
    uint32_t chipLevelA;
    uint32_t chipLevelB;
    uint32_t pixelShaderVersion;
    uint32_t textureStages;
    char16_t vendorName[DX_VENDOR_CHARS];
    uint32_t vertexShaderVersion;
    uint32_t videoMemory;
};

// Rebuilds the list from the Direct3D object (the binding calls it after loading).
void DxEnumAdapters(ID9Object* d3d);
bool DxEnumGetAdapter(uint32_t index, DxDeviceDesc* dest);
uint32_t DxEnumCount();
void DxEnumClear();

// The diagnostic provider's video memory in bytes, 0 when it cannot be had. The platform has
// no provider; a probe procedure can stand in for it (null restores the default of none).
using DxDiagProbe = bool (*)(char* text, unsigned chars);
void DxDiagSetProbe(DxDiagProbe probe);
uint32_t DxDiagGetVideoMemory();
// The leading number of a memory text ("256.0 MB"), base taken from the text, as bytes.
uint32_t DxDiagParseMemory(const char* text);
// The figure is computed once per process; tests start over with this.
void DxEnumResetVideoMemory();

uint32_t DxCmdQueryDisplay(const DdiCmdQueryDisplay* cmd);
uint32_t DxCmdEnumModes(const DdiCmdEnumModes* cmd);
