// The checking device: every object lives in host memory; each call is logged, may be made to
// fail by a script, and is held to the platform's rules with the platform's error codes.
#include "platform/d3d9/check_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d9check {

namespace {

// One planned failure of a call. nth counts down to 1 while matching calls pass, then times counts
// down with each call that is made to fail.
struct Script {
    uint32_t call;
    uint32_t nth;
    uint32_t times;
    D9Result result;
};

// State of the whole checking device, shared by its objects. D9CheckReset restores it except for
// nextSerial, which runs on, and live, which must already be 0.
struct CheckState {
    bool initialised = false;
    bool available = true;
    std::vector<D9CheckAdapter> adapters;
    std::vector<Script> scripts;
    std::vector<D9CallRecord> log;
    uint32_t counts[D9_CALL_COUNT] = {};
    bool logOn = true;
    uint32_t live = 0;
    uint32_t nextSerial = 1;
    D9CheckDrawProc drawProc = nullptr;
    void* drawContext = nullptr;
};

CheckState s_check;

// Indexed by call number, so the order must follow the D9_CALL values. The assertion below checks
// the number of entries and cannot notice two that are swapped.
constexpr const char* CALL_NAMES[] = {
    "Create",
    "GetAdapterIdentifier",
    "GetDeviceCaps",
    "EnumAdapterModes",
    "GetAdapterDisplayMode",
    "CheckDeviceFormat",
    "CheckDepthStencilMatch",
    "CheckDeviceMultiSampleType",
    "CreateDevice",
    "TestCooperativeLevel",
    "Reset",
    "Present",
    "BeginScene",
    "EndScene",
    "Clear",
    "EvictManagedResources",
    "GetDisplayMode",
    "SetDialogBoxMode",
    "SetGammaRamp",
    "GetGammaRamp",
    "SetViewport",
    "SetClipPlane",
    "SetMaterial",
    "SetRenderState",
    "SetSamplerState",
    "SetTextureStageState",
    "SetTexture",
    "CreateTexture",
    "CreateCubeTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "CreateOffscreenPlainSurface",
    "UpdateTexture",
    "GetBackBuffer",
    "GetDepthStencilSurface",
    "SetRenderTarget",
    "SetDepthStencilSurface",
    "StretchRect",
    "GetRenderTargetData",
    "CreateVertexDeclaration",
    "SetVertexDeclaration",
    "SetFVF",
    "SetStreamSource",
    "SetIndices",
    "CreateVertexShader",
    "SetVertexShader",
    "CreatePixelShader",
    "SetPixelShader",
    "SetVertexShaderConstantF",
    "SetPixelShaderConstantF",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "DrawPrimitiveUP",
    "Lock",
    "Unlock",
    "AddDirtyRect",
    "GetSurfaceLevel",
    "GetDesc",
    "SetLOD",
};
static_assert(sizeof(CALL_NAMES) / sizeof(CALL_NAMES[0]) == D9_CALL_COUNT);

// Puts the default adapter in place on first use. The flag, not an empty list, decides this, so a
// list emptied on purpose by D9CheckClearAdapters stays empty.
void EnsureInitialised() {
    if (!s_check.initialised) {
        s_check.initialised = true;
        D9CheckAdapter adapter;
        D9CheckDefaultAdapter(&adapter);
        s_check.adapters.assign(1, adapter);
    }
}

} // namespace

// Ends the process on misuse that has no error code to return, such as a reference count going
// below zero or a malformed script.
void Fatal(const char* text) {
    fprintf(stderr, "d3d9 checking device: %s\n", text);
    fflush(stderr);
    abort();
}

// Tells whether this call has to fail, and uses up one step of the script. With nth 2 and times 2
// the first call passes, the second and third fail, and the entry is then removed. The first due
// entry wins and ends the search, so later entries for the same call do not count that call. When
// nothing is due, result is left untouched.
bool Scripted(uint32_t call, D9Result* result) {
    for (size_t i = 0; i < s_check.scripts.size(); i++) {
        Script& script = s_check.scripts[i];
        if (script.call != call) {
            continue;
        }
        if (script.nth > 1) {
            script.nth--;
            continue;
        }
        *result = script.result;
        // The result is copied out before this point because erasing invalidates the script
        // reference. Returning at once also keeps the shifted indices from mattering.
        if (--script.times == 0) {
            s_check.scripts.erase(s_check.scripts.begin() + ptrdiff_t(i));
        }
        return true;
    }
    return false;
}

// Counts the call and, when logging is on, records it. The result is handed back unchanged so that
// a caller can log and return in one expression. The call number indexes counts directly and must
// be below D9_CALL_COUNT.
D9Result Log(uint32_t call, uint32_t device, std::initializer_list<uint32_t> args,
             D9Result result) {
    s_check.counts[call]++;
    if (s_check.logOn) {
        D9CallRecord record = {};
        record.call = call;
        record.device = device;
        size_t i = 0;
        for (uint32_t arg : args) {
            // A record holds six arguments; further ones are dropped and unused places stay 0.
            if (i < 6) {
                record.args[i++] = arg;
            }
        }
        record.result = result;
        s_check.log.push_back(record);
    }
    return result;
}

// Does nothing when no draw procedure is set. The procedure gets a pointer to the caller's record.
void NotifyDraw(ID9Device* device, const D9CallRecord& draw) {
    if (s_check.drawProc) {
        s_check.drawProc(device, &draw, s_check.drawContext);
    }
}

// Called from the CCounted constructor, and LiveRemove from its destructor, so the count covers
// objects kept alive by a device binding alone.
void LiveAdd() {
    s_check.live++;
}
void LiveRemove() {
    s_check.live--;
}

// Returns null for an index out of range. The pointer goes into the adapter vector, so adding or
// clearing adapters can invalidate it.
const D9CheckAdapter* Adapter(uint32_t index) {
    EnsureInitialised();
    return index < s_check.adapters.size() ? &s_check.adapters[index] : nullptr;
}

// True when the format is listed with all the requested uses. In the default adapter D9_FMT_A8 can
// be a texture but not a render target, so asking for both fails. The first entry for a format
// decides, and the extra bound keeps an overlarge formatCount inside the array.
bool FormatHas(const D9CheckAdapter* adapter, uint32_t format, uint32_t uses) {
    for (uint32_t i = 0; i < adapter->formatCount && i < D9_CHECK_FORMATS; i++) {
        if (adapter->formats[i].format == format) {
            return (adapter->formats[i].uses & uses) == uses;
        }
    }
    return false;
}

// The object is freed when neither the caller's references nor the device's bindings remain. A
// texture with one reference and one binding returns 0 here and lives on until Unbind.
uint32_t CCounted::DoRelease() {
    if (m_refs == 0) {
        Fatal("Release of an object with no references left");
    }
    // Kept in a local because Free may delete this object before the return.
    const uint32_t left = --m_refs;
    if (left == 0 && m_binds == 0) {
        Free();
    }
    return left;
}

// The counterpart of DoRelease: whichever of the two brings the second count to zero frees the
// object, so it must not be touched after this call.
void CCounted::Unbind() {
    if (m_binds == 0) {
        Fatal("unbinding an object that is not bound");
    }
    if (--m_binds == 0 && m_refs == 0) {
        Free();
    }
}

// Sets the size, pitch and zeroed storage of a level. A 10x10 DXT1 level has 3 by 3 blocks, giving
// a pitch of 24 and 3 rows. A 16-bit level 5 wide needs 10 bytes, rounded up to 12, and with the
// 16 bytes of padding has a pitch of 28. Block formats get no padding.
void LevelGeometry(uint32_t format, uint32_t width, uint32_t height, Level* level) {
    level->width = width;
    level->height = height;
    level->locked = false;
    if (D9FormatIsBlock(format)) {
        const uint32_t blockBytes = format == D9_FMT_DXT1 ? 8 : 16;
        // Partial blocks count as whole ones, so a 1x1 level still takes a full block.
        level->pitch = std::max(1u, (width + 3) / 4) * blockBytes;
        level->rows = std::max(1u, (height + 3) / 4);
    } else {
        const uint32_t bytes = (width * D9FormatBits(format) + 7) / 8;
        level->pitch = ((bytes + 3) & ~3u) + 16; // never the packed width
        level->rows = height;
    }
    level->store.assign(size_t(level->pitch) * level->rows, 0);
    // A clear still pending from earlier use must not be applied to the fresh storage.
    level->fillBytes = 0;
    level->fillKeep = 0;
    level->fill = 0;
}

// Direct access to the storage has to go through here, or pending clears would be missed. With
// nothing pending it just returns the pointer.
uint8_t* Level::Texels() {
    if (fillBytes) {
        uint8_t* first = store.data();
        if (fillKeep) {
            // Part of every texel kept: only 32-bit depth and stencil clear that way.
            for (uint32_t y = 0; y < rows; y++) {
                uint32_t* texel = reinterpret_cast<uint32_t*>(first + size_t(y) * pitch);
                for (uint32_t x = 0; x < width; x++) {
                    texel[x] = (texel[x] & fillKeep) | fill;
                }
            }
        } else {
            // One row is filled, the others copied from it: memory speed.
            if (fillBytes == 4) {
                std::fill_n(reinterpret_cast<uint32_t*>(first), width, fill);
            } else {
                std::fill_n(reinterpret_cast<uint16_t*>(first), width, uint16_t(fill));
            }
            // Width times texel size, not the pitch, so the padding at the end of each row is left
            // as it was.
            const size_t bytes = size_t(width) * fillBytes;
            for (uint32_t y = 1; y < rows; y++) {
                memcpy(first + size_t(y) * pitch, first, bytes);
            }
        }
        // Marks the clear as stored. fill and fillKeep may keep old values, as they have no
        // meaning while fillBytes is 0.
        fillBytes = 0;
    }
    return store.data();
}

// Records a clear instead of writing it, merging it with one already pending. Keep 0xFFFFFF00 with
// value 0x11, followed by keep 0xFFFF00FF with value 0x2200, becomes keep 0xFFFF0000 with value
// 0x2211. A keep of 0 discards whatever was pending.
void Level::Fill(uint32_t bytes, uint32_t value, uint32_t keep) {
    if (fillBytes == bytes) {
        // ((t & k1) | v1) & k2 | v2 == (t & k1 & k2) | ((v1 & k2) | v2): one clear still.
        fill = (fill & keep) | value;
        fillKeep &= keep;
    } else {
        // Clears of different texel widths cannot be merged, so the pending one is stored before
        // it is replaced. This branch also takes the first clear, when fillBytes is 0 and there is
        // nothing to store.
        Texels();
        fillBytes = bytes;
        fillKeep = keep;
        fill = value;
    }
    // A caller holding the level locked reads its texels directly.
    if (locked) {
        Texels();
    }
}

} // namespace d9check

using namespace d9check;

// --- Formats ------------------------------------------------------------------------------

uint32_t D9FormatBits(uint32_t format) {
    // Bits per texel, with 0 for an unknown format. Block formats give their average: a DXT1 block
    // of 8 bytes covers 16 texels, which makes 4 bits, and the 16-byte blocks make 8.
    switch (format) {
    case D9_FMT_R8G8B8:
        return 24;
    case D9_FMT_A8R8G8B8:
    case D9_FMT_X8R8G8B8:
    case D9_FMT_G16R16:
    case D9_FMT_V16U16:
    case D9_FMT_R32F:
    case D9_FMT_D24S8:
        return 32;
    case D9_FMT_R5G6B5:
    case D9_FMT_X1R5G5B5:
    case D9_FMT_A1R5G5B5:
    case D9_FMT_A4R4G4B4:
    case D9_FMT_A8R3G3B2:
    case D9_FMT_X4R4G4B4:
    case D9_FMT_A8P8:
    case D9_FMT_A8L8:
    case D9_FMT_V8U8:
    case D9_FMT_D16:
    case D9_FMT_INDEX16:
        return 16;
    case D9_FMT_R3G3B2:
    case D9_FMT_A8:
    case D9_FMT_L8:
    case D9_FMT_A4L4:
    case D9_FMT_DXT2:
    case D9_FMT_DXT3:
    case D9_FMT_DXT4:
    case D9_FMT_DXT5:
        return 8;
    case D9_FMT_DXT1:
        return 4;
    default:
        return 0;
    }
}

bool D9FormatIsBlock(uint32_t format) {
    return format == D9_FMT_DXT1 || format == D9_FMT_DXT2 || format == D9_FMT_DXT3 ||
           format == D9_FMT_DXT4 || format == D9_FMT_DXT5;
}

bool D9FormatIsDepth(uint32_t format) {
    return format == D9_FMT_D24S8 || format == D9_FMT_D16;
}

// Bytes per vertex of a format code, or 0 for one that is not supported. Position, normal and one
// texture set give 12 + 12 + 8 = 32; a transformed position with diffuse colour and one set gives
// 16 + 4 + 8 = 28.
uint32_t D9FvfSize(uint32_t fvf) {
    const uint32_t known = D9_FVF_POSITION_MASK | D9_FVF_NORMAL | D9_FVF_DIFFUSE |
                           D9_FVF_TEXCOUNT_MASK | D9_FVF_LASTBETA_D3DCOLOR;
    // Refuses unknown bits instead of ignoring them, since a size that leaves out a component
    // would make vertex reads drift. Texture sets of other than two floats are refused here too.
    if (fvf & ~known) {
        return 0;
    }
    uint32_t size;
    switch (fvf & D9_FVF_POSITION_MASK) {
    case D9_FVF_XYZ:
        size = 12;
        break;
    case D9_FVF_XYZRHW:
    case D9_FVF_XYZB1:
        size = 16;
        break;
    default:
        return 0;
    }
    // The flag turns the last blend weight into a packed colour, so it needs the one position type
    // here that has a weight. Both take 4 bytes, hence the size does not change.
    if ((fvf & D9_FVF_LASTBETA_D3DCOLOR) && (fvf & D9_FVF_POSITION_MASK) != D9_FVF_XYZB1) {
        return 0;
    }
    const uint32_t texCount = (fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT;
    if (texCount > 8) {
        return 0;
    }
    size += (fvf & D9_FVF_NORMAL) ? 12 : 0;
    size += (fvf & D9_FVF_DIFFUSE) ? 4 : 0;
    return size + 8 * texCount;
}

// --- Configuration, scripts, log ----------------------------------------------------------

const char* D9CallName(uint32_t call) {
    return call < D9_CALL_COUNT ? CALL_NAMES[call] : "?";
}

// Fills in a complete adapter that tests can use as it is or change before adding. Clearing it
// first matters, because modeCount and formatCount are used below as running indices and have to
// start at 0.
void D9CheckDefaultAdapter(D9CheckAdapter* adapter) {
    memset(adapter, 0, sizeof(*adapter));
    D9AdapterIdentifier& id = adapter->identifier;
    snprintf(id.driver, sizeof(id.driver), "%s", "check.drv");
    snprintf(id.description, sizeof(id.description), "%s", "Checking Device");
    // Four 16-bit parts from the top down: 6.14.10.9999.
    id.driverVersion = (uint64_t(6) << 48) | (uint64_t(14) << 32) | (uint64_t(10) << 16) | 9999;
    id.vendorId = 0x10DE;
    id.deviceId = 0x0041;
    D9Caps& caps = adapter->caps;
    caps.deviceType = D9_DEVTYPE_HAL;
    caps.caps2 = D9_CAPS2_FULLSCREENGAMMA;
    caps.devCaps =
        D9_DEVCAPS_HWRASTERIZATION | D9_DEVCAPS_HWTRANSFORMANDLIGHT | D9_DEVCAPS_PUREDEVICE;
    caps.textureCaps = D9_PTEXTURECAPS_POW2 | D9_PTEXTURECAPS_NONPOW2CONDITIONAL |
                       D9_PTEXTURECAPS_CUBEMAP | D9_PTEXTURECAPS_MIPCUBEMAP;
    const uint32_t filters = D9_PTFILTERCAPS_MINFPOINT | D9_PTFILTERCAPS_MINFLINEAR |
                             D9_PTFILTERCAPS_MINFANISOTROPIC | D9_PTFILTERCAPS_MIPFPOINT |
                             D9_PTFILTERCAPS_MIPFLINEAR | D9_PTFILTERCAPS_MAGFPOINT |
                             D9_PTFILTERCAPS_MAGFLINEAR;
    caps.textureFilterCaps = filters;
    caps.cubeTextureFilterCaps = filters;
    caps.maxTextureWidth = 4096;
    caps.maxTextureHeight = 4096;
    caps.maxAnisotropy = 16;
    caps.maxTextureBlendStages = 8;
    caps.maxSimultaneousTextures = 8;
    caps.maxUserClipPlanes = 6;
    caps.vertexShaderVersion = D9VsVersion(1, 1);
    caps.maxVertexShaderConst = 256;
    caps.pixelShaderVersion = D9PsVersion(1, 4);
    adapter->desktop = {1024, 768, 60, D9_FMT_X8R8G8B8};
    const D9DisplayMode modes[] = {{640, 480, 60, D9_FMT_X8R8G8B8},
                                   {800, 600, 60, D9_FMT_X8R8G8B8},
                                   {1024, 768, 60, D9_FMT_X8R8G8B8},
                                   {1024, 768, 75, D9_FMT_X8R8G8B8},
                                   {1280, 1024, 60, D9_FMT_X8R8G8B8}};
    for (const D9DisplayMode& mode : modes) {
        adapter->modes[adapter->modeCount++] = mode;
    }
    // Texture formats here can also be used for cube maps, so the two uses are granted together.
    const uint32_t TEX = D9_CHECK_FORMAT_TEXTURE | D9_CHECK_FORMAT_CUBE;
    const uint32_t RT = D9_CHECK_FORMAT_RENDERTARGET;
    const D9CheckFormat formats[] = {
        {D9_FMT_A8R8G8B8, TEX | RT},
        {D9_FMT_X8R8G8B8, TEX | RT},
        {D9_FMT_R5G6B5, TEX | RT},
        {D9_FMT_X1R5G5B5, TEX | RT},
        {D9_FMT_A1R5G5B5, TEX | RT},
        {D9_FMT_A4R4G4B4, TEX},
        {D9_FMT_A8, TEX},
        {D9_FMT_L8, TEX},
        {D9_FMT_A8L8, TEX},
        {D9_FMT_V8U8, TEX},
        {D9_FMT_R32F, TEX | RT},
        {D9_FMT_DXT1, TEX},
        {D9_FMT_DXT2, TEX},
        {D9_FMT_DXT3, TEX},
        {D9_FMT_DXT4, TEX},
        {D9_FMT_DXT5, TEX},
        {D9_FMT_D24S8, D9_CHECK_FORMAT_DEPTH},
        {D9_FMT_D16, D9_CHECK_FORMAT_DEPTH},
    };
    for (const D9CheckFormat& format : formats) {
        adapter->formats[adapter->formatCount++] = format;
    }
    adapter->multiSampleMask = (1u << 2) | (1u << 4);
    adapter->nonMaskableLevels = 2;
    adapter->videoMemory = 0;
}

// Returns the device to its first state between tests. Live objects are fatal, since they would
// carry on logging and counting into the next test.
void D9CheckReset() {
    if (s_check.live != 0) {
        char text[64];
        snprintf(text, sizeof(text), "%u objects still live at D9CheckReset", s_check.live);
        Fatal(text);
    }
    // With the flag down, EnsureInitialised at the end replaces the adapter list with the default
    // one; the list needs no clearing here.
    s_check.initialised = false;
    s_check.available = true;
    s_check.scripts.clear();
    s_check.log.clear();
    memset(s_check.counts, 0, sizeof(s_check.counts));
    s_check.logOn = true;
    s_check.drawProc = nullptr;
    s_check.drawContext = nullptr;
    EnsureInitialised();
}

void D9CheckSetAvailable(bool available) {
    s_check.available = available;
}

void D9CheckClearAdapters() {
    // Without this, the first later query would initialise the state and bring the default adapter
    // back.
    EnsureInitialised();
    s_check.adapters.clear();
}

// Adds a copy after the adapters already present, the default one included unless the list was
// cleared. Growing the list can invalidate pointers from D9CheckGetAdapter.
void D9CheckAddAdapter(const D9CheckAdapter* adapter) {
    EnsureInitialised();
    s_check.adapters.push_back(*adapter);
}

// Gives writable access to the adapter the device itself consults, so changes show in later
// queries.
D9CheckAdapter* D9CheckGetAdapter(uint32_t adapter) {
    EnsureInitialised();
    return adapter < s_check.adapters.size() ? &s_check.adapters[adapter] : nullptr;
}

void D9CheckFailCall(uint32_t call, uint32_t nth, D9Result result, uint32_t times) {
    // A times of 0 would wrap round when counted down and keep the call failing, and a success
    // code would make a scripted failure look like a call that worked.
    if (call >= D9_CALL_COUNT || nth == 0 || times == 0 || !D9Failed(result)) {
        Fatal("D9CheckFailCall needs a call, nth and times from 1 and a failure");
    }
    s_check.scripts.push_back({call, nth, times, result});
}

// Counts stored records, so it falls behind D9CheckCallCount while logging is off.
uint32_t D9CheckLogCount() {
    return uint32_t(s_check.log.size());
}

// The pointer is good until the log next grows or is cleared; copy the record to keep it longer.
const D9CallRecord* D9CheckLogAt(uint32_t index) {
    return index < s_check.log.size() ? &s_check.log[index] : nullptr;
}

// Clears the call counts along with the records. Scripts that have not fired yet stay in place.
void D9CheckLogClear() {
    s_check.log.clear();
    memset(s_check.counts, 0, sizeof(s_check.counts));
}

uint32_t D9CheckCallCount(uint32_t call) {
    return call < D9_CALL_COUNT ? s_check.counts[call] : 0;
}

// A null proc turns the notification off. The context must stay valid for as long as the procedure
// is set.
void D9CheckSetDrawProc(D9CheckDrawProc proc, void* context) {
    s_check.drawProc = proc;
    s_check.drawContext = context;
}

// Stops or resumes the storing of records; call counts and scripts go on working.
void D9CheckLogEnable(bool enable) {
    s_check.logOn = enable;
}

uint32_t D9CheckLiveObjects() {
    return s_check.live;
}

namespace d9check {

// Serials start at 1 and continue across D9CheckReset, so objects from successive tests do not
// share numbers.
uint32_t NextSerial() {
    return s_check.nextSerial++;
}

bool Available() {
    EnsureInitialised();
    return s_check.available;
}

uint32_t AdapterCount() {
    EnsureInitialised();
    return uint32_t(s_check.adapters.size());
}

} // namespace d9check
