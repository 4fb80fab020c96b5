/*
 * Builds a list with one record per usable display adapter and answers display queries from it.
 * DxEnumAdapters walks the adapters of a Direct3D object, and AddAdapter reduces the capabilities
 * of each to a record and a word of capability bits. The compatibility flags are detected before
 * that word is built, because they add and remove bits in it. Callers pass an index into this
 * list, which can differ from the Direct3D ordinal, so the queries translate it through the
 * record. The video memory figure is kept apart from the list and survives a rebuild.
 */
#include "dx9/dx9enum.h"

#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/mem.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9compat.h"

#include <cstdlib>

namespace {

CArray<DxDeviceDesc> s_adapters;

// Antialiasing level 0..4 -> non-maskable quality level.
const uint32_t s_qualityNv[DX_AA_LEVELS] = {0, 0, 1, 2, 2};
// For vendors other than 0x10DE. Level 3 gives quality 1 here and 2 in the table above.
const uint32_t s_qualityOther[DX_AA_LEVELS] = {0, 0, 0, 1, 1};

DxDiagProbe s_diagProbe = nullptr;
bool s_videoMemoryKnown = false;
uint32_t s_videoMemory = 0;

// The first adapter to get here decides the figure for all later ones. Two compatibility flags set
// it outright, to 16 MB or 64 MB; otherwise the diagnostic probe is asked. The separate known flag
// lets a result of 0 be remembered too.
uint32_t VideoMemory(uint32_t compatFlags) {
    if (!s_videoMemoryKnown) {
        s_videoMemoryKnown = true;
        if (compatFlags & 0x8000000)
            s_videoMemory = 0x1000000;
        else if (compatFlags & 0x10000000)
            s_videoMemory = 0x4000000;
        else
            s_videoMemory = DxDiagGetVideoMemory();
        // There is no second survey on this platform: the figure stays, even 0.
    }
    return s_videoMemory;
}

void AddAdapter(ID9Object* d3d, uint32_t ordinal, uint32_t deviceType) {
    D9Caps caps;
    if (D9Failed(d3d->GetDeviceCaps(ordinal, deviceType, &caps)))
        return;
    bool hwRaster = caps.devCaps & D9_DEVCAPS_HWRASTERIZATION;
    // A hardware device has to rasterise in hardware and another kind must not; a mismatch leaves
    // the adapter out. This comes before New, so a rejected adapter takes no place in the list.
    if ((deviceType == D9_DEVTYPE_HAL) != hwRaster)
        return;
    DxDeviceDesc* d = s_adapters.New();
    // Fields that are not reached below rely on this, such as vsConstants on an adapter without
    // vertex shaders.
    MemZero(d, sizeof *d);
    d->adapterOrdinal = ordinal;
    d->deviceType = deviceType;
    d->userClipPlanes = caps.maxUserClipPlanes;
    d->pixelShaderVersion = caps.pixelShaderVersion;
    // The smaller of the two limits, as a stage that samples needs both: 8 stages with 4 textures
    // count as 4.
    d->textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures
                           ? caps.maxTextureBlendStages
                           : caps.maxSimultaneousTextures;
    d->vertexShaderVersion = caps.vertexShaderVersion;

    // Has to run before the tests below, which read the compatibility flags and the vendor id it
    // fills in.
    DxCompatDetect(d);
    if (!d->userClipPlanes)
        d->compatFlags |= 0x1;
    d->videoMemory = VideoMemory(d->compatFlags);

    uint32_t word = DX_CAP_ALWAYS;
    if (deviceType == D9_DEVTYPE_HAL) {
        word |= DX_CAP_HAL;
        if (hwRaster)
            word |= DX_CAP_HW_RASTER;
        if (caps.devCaps & D9_DEVCAPS_HWTRANSFORMANDLIGHT)
            word |= DX_CAP_HW_TNL;
    } else if (deviceType == D9_DEVTYPE_REF) {
        word |= DX_CAP_REFERENCE;
    }
    if (caps.cubeTextureFilterCaps & D9_PTFILTERCAPS_MIPFPOINT)
        word |= DX_CAP_CUBE_MIP_FILTER;
    // The bits add up: a maximum of 8 sets both the 4 and the 8 bit. Flag 0x10 drops them all,
    // whatever the device reports.
    if ((caps.textureFilterCaps & D9_PTFILTERCAPS_MINFANISOTROPIC) && !(d->compatFlags & 0x10)) {
        if (caps.maxAnisotropy >= 4)
            word |= DX_CAP_ANISOTROPY_4;
        if (caps.maxAnisotropy >= 8)
            word |= DX_CAP_ANISOTROPY_8;
        if (caps.maxAnisotropy >= 16)
            word |= DX_CAP_ANISOTROPY_16;
    }
    if (caps.textureFilterCaps & D9_PTFILTERCAPS_MIPFLINEAR)
        word |= DX_CAP_TRILINEAR;
    if (caps.caps2 & D9_CAPS2_FULLSCREENGAMMA)
        word |= DX_CAP_FULLSCREEN_GAMMA;
    // Either the device has no power-of-two rule, or it has one but relaxes it under conditions;
    // both count.
    if ((caps.textureCaps & D9_PTEXTURECAPS_NONPOW2CONDITIONAL) ||
        !(caps.textureCaps & D9_PTEXTURECAPS_POW2))
        word |= DX_CAP_NONPOW2;
    if (caps.pixelShaderVersion >= D9PsVersion(1, 1))
        word |= DX_CAP_PS_11;
    if (caps.pixelShaderVersion >= D9PsVersion(1, 4))
        word |= DX_CAP_PS_14;
    if (caps.pixelShaderVersion >= D9PsVersion(2, 0))
        word |= DX_CAP_PS_20;
    if (caps.vertexShaderVersion >= D9VsVersion(1, 1))
        word |= DX_CAP_VS_11;

    // Grants vertex shaders 1.1 even if the device reports none. It comes before the pixel shader
    // rule below, so that rule applies to these adapters as well.
    if (d->compatFlags & 0x4000000) {
        ASSERTMSG(d->compatFlags & 0x40,
                  "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        d->vertexShaderVersion = D9VsVersion(1, 1);
        word |= DX_CAP_VS_11 | DX_CAP_HW_TNL;
    }
    // Vertex shaders are only used with pixel shaders 1.1.
    if ((word & DX_CAP_VS_11) && !(word & DX_CAP_PS_11))
        word &= ~DX_CAP_VS_11;
    // Comes after the dependency rule, so removing pixel shaders here leaves the vertex shader bit
    // alone; that takes flag 0x10000.
    if (d->compatFlags & 0x800)
        word &= ~DX_CAP_PS_11;
    if (d->compatFlags & 0x10000)
        word &= ~DX_CAP_VS_11;
    if (word & DX_CAP_VS_11) {
        word |= DX_CAP_VS_CONSTANTS;
        d->vsConstantsMax = 128;
        uint32_t n = caps.maxVertexShaderConst;
        // Clamps to 96..256, so 80 becomes 96 and 1024 becomes 256. The bit is tested only now,
        // when no later rule can remove it.
        d->vsConstants = n < 96 ? 96 : n > 256 ? 256 : n;
    }

    // Flag 0x200 turns off the whole multisampling search, leaving the record without any
    // antialiasing bit.
    if (!(d->compatFlags & 0x200)) {
        static const uint32_t samples[4] = {2, 3, 4, 8};
        static const uint32_t bits[4] = {DX_CAP_AA_1, DX_CAP_AA_2, DX_CAP_AA_3, DX_CAP_AA_4};
        for (int i = 0; i < 4; ++i)
            if (!D9Failed(d3d->CheckDeviceMultiSampleType(ordinal, deviceType, D9_FMT_X8R8G8B8, 0,
                                                          samples[i], nullptr)))
                word |= bits[i];
        // Non-maskable sampling is tried only if 2, 3 and 4 samples all fail; 8 samples alone
        // don't prevent it. One reported level gives vendor 0x10DE the second bit and other
        // vendors the third, in keeping with their quality tables.
        uint32_t levels = 0;
        if (!(word & (DX_CAP_AA_1 | DX_CAP_AA_2 | DX_CAP_AA_3)) &&
            !D9Failed(d3d->CheckDeviceMultiSampleType(ordinal, deviceType, D9_FMT_X8R8G8B8, 0,
                                                      D9_MULTISAMPLE_NONMASKABLE, &levels))) {
            word |= DX_CAP_AA_1;
            d->nonMaskable = 1;
            if (d->vendorId == 0x10DE) {
                d->qualityTable = s_qualityNv;
                if (levels >= 1)
                    word |= DX_CAP_AA_2;
                if (levels >= 2)
                    word |= DX_CAP_AA_3;
            } else {
                d->qualityTable = s_qualityOther;
                if (levels >= 1)
                    word |= DX_CAP_AA_3;
            }
        }
    }
    d->caps = word;
}

} // namespace

// Asks for hardware devices only. A rejected adapter leaves no gap, so if ordinal 0 is dropped,
// ordinal 1 gets index 0. The final Reallocate trims the storage to the records kept.
void DxEnumAdapters(ID9Object* d3d) {
    ASSERTMSG(d3d, "d3d");
    s_adapters.Clear();
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal)
        AddAdapter(d3d, ordinal, D9_DEVTYPE_HAL);
    s_adapters.Reallocate(s_adapters.Count(), s_adapters.Count());
}

// An index past the end returns false and leaves dest as it was.
bool DxEnumGetAdapter(uint32_t index, DxDeviceDesc* dest) {
    if (index >= s_adapters.Count())
        return false;
    *dest = *s_adapters.At(index);
    return true;
}

uint32_t DxEnumCount() {
    return s_adapters.Count();
}

void DxEnumClear() {
    s_adapters.Reallocate(0, 0);
}

void DxDiagSetProbe(DxDiagProbe probe) {
    s_diagProbe = probe;
}

// Base 0 lets the text choose: "0x40 MB" gives 64, a leading 0 means octal, and text without a
// number gives 0.
uint32_t DxDiagParseMemory(const char* text) {
    unsigned long mb = strtoul(text, nullptr, 0);
    // A figure that does not fit 32 bits of bytes is no figure.
    if (mb >= 4096)
        return 0;
    return uint32_t(mb << 20);
}

uint32_t DxDiagGetVideoMemory() {
    char text[256];
    if (!s_diagProbe || !s_diagProbe(text, sizeof text))
        return 0;
    // Ends the text even if the probe filled the whole buffer, so the parser can't run past it.
    text[sizeof text - 1] = 0;
    return DxDiagParseMemory(text);
}

// Takes effect at the next survey; records already in the list keep their figure.
void DxEnumResetVideoMemory() {
    s_videoMemoryKnown = false;
    s_videoMemory = 0;
}

uint32_t DxCmdQueryDisplay(const DdiCmdQueryDisplay* cmd) {
    // Fetched before the list is looked at, because loading the binding is what fills the list.
    ID9Object* d3d = DxBindGet();
    if (!d3d)
        return DDI_ERR_NO_D3D;
    if (cmd->adapter >= s_adapters.Count())
        return DDI_ERR_NO_DEVICE;
    const DxDeviceDesc& d = *s_adapters.At(cmd->adapter);
    D9AdapterIdentifier id;
    D9Result result = d3d->GetAdapterIdentifier(d.adapterOrdinal, &id);
    ASSERTMSG(!D9Failed(result), "!FAILED(result)");
    // Each output is optional. The name needs both a buffer and a size, and the description is
    // terminated first so the conversion stops inside it.
    if (cmd->name && cmd->nameChars) {
        id.description[sizeof id.description - 1] = 0;
        OsNarrowToWide(cmd->name, id.description, cmd->nameChars);
    }
    if (cmd->flags)
        *cmd->flags = d.caps;
    if (cmd->videoMemory)
        *cmd->videoMemory = d.videoMemory;
    return DDI_OK;
}

uint32_t DxCmdEnumModes(const DdiCmdEnumModes* cmd) {
    ID9Object* d3d = DxBindGet();
    if (!d3d)
        return DDI_ERR_NO_D3D;
    if (cmd->adapter >= s_adapters.Count())
        return DDI_ERR_NO_DEVICE;
    uint32_t ordinal = s_adapters.At(cmd->adapter)->adapterOrdinal;
    // The answer past the last mode, which lets a caller count up from 0 until it comes back.
    if (cmd->mode >= d3d->GetAdapterModeCount(ordinal, D9_FMT_X8R8G8B8))
        return 6;
    D9DisplayMode mode;
    D9Result result = d3d->EnumAdapterModes(ordinal, D9_FMT_X8R8G8B8, cmd->mode, &mode);
    ASSERTMSG(!D9Failed(result), "!FAILED(result)");
    // Counts colour bits only, so the 32-bit formats report 24 and anything else 16.
    bool deep = mode.format == D9_FMT_R8G8B8 || mode.format == D9_FMT_A8R8G8B8 ||
                mode.format == D9_FMT_X8R8G8B8;
    if (cmd->width)
        *cmd->width = mode.width;
    if (cmd->height)
        *cmd->height = mode.height;
    if (cmd->colorBits)
        *cmd->colorBits = deep ? 24 : 16;
    if (cmd->refreshRate)
        *cmd->refreshRate = mode.refreshRate;
    return DDI_OK;
}
