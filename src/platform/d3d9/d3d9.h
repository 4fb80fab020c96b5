// The part of Direct3D 9 that the drawing back end calls, as the project's own declarations.
// The numbers of states, formats, flags and results are Direct3D's, since compiled shader data
// and stored materials carry them. Behind the interface sits the checking device: resources in
// host memory, the platform's rules enforced with its error codes, scripted failures and a
// call log, so that every back-end test runs headless.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Results ------------------------------------------------------------------------------

using D9Result = int32_t;

// Failure codes have the top bit set, while D9Result is signed. Comparing a D9Result with an
// enumerator still works, because the signed side converts to unsigned, but a switch on a D9Result
// cannot take these codes as case labels: the conversion would narrow. Cast the result to uint32_t
// first.
enum : uint32_t {
    D9_OK = 0,
    D9_E_FAIL = 0x80004005u,
    D9_E_OUTOFMEMORY = 0x8007000Eu,
    D9_ERR_OUTOFVIDEOMEMORY = 0x8876017Cu,
    D9_ERR_WASSTILLDRAWING = 0x8876021Cu,
    D9_ERR_DRIVERINTERNALERROR = 0x88760827u,
    D9_ERR_NOTFOUND = 0x88760866u,
    D9_ERR_DEVICELOST = 0x88760868u,
    D9_ERR_DEVICENOTRESET = 0x88760869u,
    D9_ERR_NOTAVAILABLE = 0x8876086Au,
    D9_ERR_INVALIDCALL = 0x8876086Cu,
};

// Tests the sign bit, not inequality with D9_OK, so a positive code counts as success.
// D9_ERR_DEVICELOST, 0x88760868, becomes -2005530520 as a D9Result and so counts as failed.
inline bool D9Failed(D9Result result) {
    return result < 0;
}

// --- Enumerations -------------------------------------------------------------------------

enum D9Format : uint32_t {
    // Channel names run from the high bits of the pixel word to the low ones. A8R8G8B8 has alpha
    // in bits 24 to 31, so its bytes in little-endian memory come as blue, green, red, alpha.
    D9_FMT_UNKNOWN = 0,
    D9_FMT_R8G8B8 = 20,
    D9_FMT_A8R8G8B8 = 21,
    D9_FMT_X8R8G8B8 = 22,
    D9_FMT_R5G6B5 = 23,
    D9_FMT_X1R5G5B5 = 24,
    D9_FMT_A1R5G5B5 = 25,
    D9_FMT_A4R4G4B4 = 26,
    D9_FMT_R3G3B2 = 27,
    D9_FMT_A8 = 28,
    D9_FMT_A8R3G3B2 = 29,
    D9_FMT_X4R4G4B4 = 30,
    D9_FMT_G16R16 = 34,
    D9_FMT_A8P8 = 40,
    D9_FMT_L8 = 50,
    D9_FMT_A8L8 = 51,
    D9_FMT_A4L4 = 52,
    D9_FMT_V8U8 = 60,
    D9_FMT_V16U16 = 64,
    D9_FMT_D24S8 = 75,
    D9_FMT_D16 = 80,
    D9_FMT_INDEX16 = 101,
    D9_FMT_R32F = 114,
    D9_FMT_DXT1 = 0x31545844u, // four-character codes
    // DXT2 and DXT4 share the block layouts of DXT3 and DXT5 but mean colour already multiplied by
    // alpha, so they call for a different source blend.
    D9_FMT_DXT2 = 0x32545844u,
    D9_FMT_DXT3 = 0x33545844u,
    D9_FMT_DXT4 = 0x34545844u,
    D9_FMT_DXT5 = 0x35545844u,
};

// The pool decides what a device loss costs. DEFAULT resources must be released before Reset and
// built again afterwards, while MANAGED and SYSTEMMEM ones keep their contents in host memory and
// survive it.
enum D9Pool : uint32_t {
    D9_POOL_DEFAULT = 0,
    D9_POOL_MANAGED = 1,
    D9_POOL_SYSTEMMEM = 2,
};

enum D9Usage : uint32_t {
    D9_USAGE_RENDERTARGET = 0x1,
    D9_USAGE_DEPTHSTENCIL = 0x2,
    D9_USAGE_WRITEONLY = 0x8,
    D9_USAGE_SOFTWAREPROCESSING = 0x10,
    D9_USAGE_DYNAMIC = 0x200,
};

// DISCARD gives up the old contents so that the device can go on reading them while new memory is
// filled; NOOVERWRITE promises to leave alone whatever earlier draws still use. Both belong to
// resources made with D9_USAGE_DYNAMIC. After a lock with NO_DIRTY_UPDATE the changed area has to
// be reported through AddDirtyRect, or UpdateTexture may not copy it.
enum D9Lock : uint32_t {
    D9_LOCK_READONLY = 0x10,
    D9_LOCK_NOSYSLOCK = 0x800,
    D9_LOCK_NOOVERWRITE = 0x1000,
    D9_LOCK_DISCARD = 0x2000,
    D9_LOCK_NO_DIRTY_UPDATE = 0x8000,
};

enum D9ResourceType : uint32_t {
    D9_RTYPE_SURFACE = 1,
    D9_RTYPE_TEXTURE = 3,
    D9_RTYPE_CUBETEXTURE = 5,
    D9_RTYPE_VERTEXBUFFER = 6,
    D9_RTYPE_INDEXBUFFER = 7,
};

enum D9DevType : uint32_t {
    D9_DEVTYPE_HAL = 1,
    D9_DEVTYPE_REF = 2,
};

// A device is created with one of the two vertex processing bits, not both. PUREDEVICE goes with
// the hardware bit and gives up most state queries.
enum D9Create : uint32_t {
    D9_CREATE_PUREDEVICE = 0x10,
    D9_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D9_CREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};

enum D9MultiSample : uint32_t {
    D9_MULTISAMPLE_NONE = 0,
    D9_MULTISAMPLE_NONMASKABLE = 1,
    // 2 to 16: that many samples
};

// Several unrelated families share this enum and their values overlap: D9_SWAPEFFECT_DISCARD,
// D9_PRESENTFLAG_LOCKABLE_BACKBUFFER and D9_CLEAR_TARGET are all 1. The compiler will not notice
// one used in place of another.
enum : uint32_t {
    D9_SWAPEFFECT_DISCARD = 1,
    D9_PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1,
    D9_PRESENT_INTERVAL_DEFAULT = 0,
    D9_PRESENT_INTERVAL_ONE = 1,
    D9_PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
    D9_CLEAR_TARGET = 0x1,
    D9_CLEAR_ZBUFFER = 0x2,
    D9_CLEAR_STENCIL = 0x4,
    D9_ADAPTER_DEFAULT = 0,
};

// Draw calls count primitives, not vertices. For n primitives a line list reads 2n vertices, a
// line strip n + 1 and a triangle list 3n, so 10 listed triangles need 30 vertices.
enum D9PrimitiveType : uint32_t {
    D9_PT_LINELIST = 2,
    D9_PT_LINESTRIP = 3,
    D9_PT_TRIANGLELIST = 4,
};

enum D9TexFilter : uint32_t {
    // As a mip filter, NONE turns mipmapping off and only the most detailed level is sampled.
    D9_TEXF_NONE = 0,
    D9_TEXF_POINT = 1,
    D9_TEXF_LINEAR = 2,
    D9_TEXF_ANISOTROPIC = 3,
};

// Render states: only those the back end names; blocks of states 0..63 may carry any state
// Direct3D defines in that range.
enum D9RenderState : uint32_t {
    D9_RS_ZENABLE = 7,
    D9_RS_FILLMODE = 8,
    D9_RS_ZWRITEENABLE = 14,
    D9_RS_ALPHATESTENABLE = 15,
    D9_RS_SRCBLEND = 19,
    D9_RS_DESTBLEND = 20,
    D9_RS_CULLMODE = 22,
    D9_RS_ZFUNC = 23,
    D9_RS_ALPHAREF = 24,
    D9_RS_ALPHAFUNC = 25,
    D9_RS_DITHERENABLE = 26,
    D9_RS_ALPHABLENDENABLE = 27,
    D9_RS_FOGENABLE = 28,
    D9_RS_FOGCOLOR = 34,
    D9_RS_STENCILPASS = 55,
    D9_RS_STENCILFUNC = 56,
    D9_RS_TEXTUREFACTOR = 60,
    D9_RS_AMBIENT = 139,
    D9_RS_LOCALVIEWER = 142,
    D9_RS_NORMALIZENORMALS = 143,
    // A bit mask: bit i switches on the plane given to SetClipPlane with index i, so 0x5 enables
    // planes 0 and 2.
    D9_RS_CLIPPLANEENABLE = 152,
    D9_RS_MULTISAMPLEANTIALIAS = 161,
    // A mask with red 1, green 2, blue 4 and alpha 8; 0xF writes all four channels and 0 leaves
    // the colour target untouched.
    D9_RS_COLORWRITEENABLE = 168,
    // Takes the bit pattern of a float, not an integer amount. Converting the number by value
    // instead of copying its bits gives a wrong bias.
    D9_RS_DEPTHBIAS = 195,
    D9_RS_LIMIT = 210, // one past the highest state number
};

enum D9SamplerState : uint32_t {
    D9_SAMP_ADDRESSU = 1,
    D9_SAMP_ADDRESSV = 2,
    D9_SAMP_MAGFILTER = 5,
    D9_SAMP_MINFILTER = 6,
    D9_SAMP_MIPFILTER = 7,
    // Also a float passed as its bits: a bias of -1.0 is sent as 0xBF800000.
    D9_SAMP_MIPMAPLODBIAS = 8,
    D9_SAMP_MAXANISOTROPY = 10,
    // Sizes a table indexed directly by state number. The numbers start at 1, so slot 0 of each
    // row belongs to no state.
    D9_SAMP_LIMIT = 14,
};

enum D9TextureStageState : uint32_t {
    D9_TSS_COLOROP = 1,
    D9_TSS_COLORARG1 = 2,
    D9_TSS_COLORARG2 = 3,
    D9_TSS_ALPHAOP = 4,
    D9_TSS_ALPHAARG1 = 5,
    D9_TSS_ALPHAARG2 = 6,
    // The four matrix entries are floats passed as their bits, like the depth and mipmap biases.
    D9_TSS_BUMPENVMAT00 = 7,
    D9_TSS_BUMPENVMAT01 = 8,
    D9_TSS_BUMPENVMAT10 = 9,
    D9_TSS_BUMPENVMAT11 = 10,
    // The low 16 bits choose the coordinate set and the high bits choose generated coordinates, so
    // changing one part must keep the other.
    D9_TSS_TEXCOORDINDEX = 11,
    D9_TSS_TEXTURETRANSFORMFLAGS = 24,
    D9_TSS_LIMIT = 33,
};

enum D9TextureOp : uint32_t {
    // As a colour operation this ends the cascade: the stage and those after it take no part,
    // whatever their own states say.
    D9_TOP_DISABLE = 1,
    D9_TOP_SELECTARG1 = 2,
    D9_TOP_SELECTARG2 = 3,
    D9_TOP_MODULATE = 4,
    D9_TOP_MODULATE2X = 5,
    D9_TOP_ADD = 7,
    D9_TOP_ADDSMOOTH = 11,
    D9_TOP_BLENDTEXTUREALPHA = 13,
    D9_TOP_BLENDTEXTUREALPHAPM = 15,
    D9_TOP_BLENDCURRENTALPHA = 16,
    D9_TOP_MODULATEALPHA_ADDCOLOR = 18,
    D9_TOP_BUMPENVMAP = 22,
    D9_TOP_LIMIT = 27,
};

// Flexible vertex format bits the back end sets directly.
enum D9Fvf : uint32_t {
    // Positions are codes inside D9_FVF_POSITION_MASK, not independent bits. XYZB1 is 0x6, which
    // contains both XYZ (0x2) and XYZRHW (0x4), so mask the word and compare for equality rather
    // than testing a single bit.
    D9_FVF_XYZ = 0x2,
    D9_FVF_XYZRHW = 0x4,
    D9_FVF_XYZB1 = 0x6,
    D9_FVF_POSITION_MASK = 0x400E,
    D9_FVF_NORMAL = 0x10,
    D9_FVF_DIFFUSE = 0x40,
    D9_FVF_TEXCOUNT_MASK = 0xF00,
    D9_FVF_TEXCOUNT_SHIFT = 8,
    // The texture count is a number in bits 8 to 11, not a set of flags. For 0x112, (0x112 &
    // 0xF00) >> 8 is 1. With a position of 12 bytes, a normal of 12 and one two-float coordinate
    // set of 8, that vertex takes 32 bytes.
    D9_FVF_TEX1 = 0x100,
    D9_FVF_LASTBETA_D3DCOLOR = 0x8000,
};

// Vertex declarations.
enum D9DeclType : uint8_t {
    // FLOAT1 to FLOAT4 take 4 * (value + 1) bytes, so FLOAT3, value 2, takes 12. D3DCOLOR and
    // UBYTE4 take 4 bytes each, but a shader sees the first scaled to 0..1 and the second as whole
    // numbers from 0 to 255, which suits blend indices.
    D9_DECLTYPE_FLOAT1 = 0,
    D9_DECLTYPE_FLOAT2 = 1,
    D9_DECLTYPE_FLOAT3 = 2,
    D9_DECLTYPE_FLOAT4 = 3,
    D9_DECLTYPE_D3DCOLOR = 4,
    D9_DECLTYPE_UBYTE4 = 5,
    D9_DECLTYPE_UNUSED = 17,
};

// Together with usageIndex this ties a vertex element to a shader input: a second coordinate set
// is TEXCOORD with index 1. POSITIONT marks positions already transformed to the screen, which
// skip vertex processing.
enum D9DeclUsage : uint8_t {
    D9_DECLUSAGE_POSITION = 0,
    D9_DECLUSAGE_BLENDWEIGHT = 1,
    D9_DECLUSAGE_BLENDINDICES = 2,
    D9_DECLUSAGE_NORMAL = 3,
    D9_DECLUSAGE_PSIZE = 4,
    D9_DECLUSAGE_TEXCOORD = 5,
    D9_DECLUSAGE_TANGENT = 6,
    D9_DECLUSAGE_BINORMAL = 7,
    D9_DECLUSAGE_POSITIONT = 9,
    D9_DECLUSAGE_COLOR = 10,
    D9_DECLUSAGE_FOG = 11,
    D9_DECLUSAGE_LIMIT = 14,
};

enum : uint32_t { D9_DECLMETHOD_DEFAULT = 0 };

// Same layout as the platform's element record: the end marker is stream 0xFF, type UNUSED.
struct D9VertexElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};
// Two 16-bit fields and four bytes make 8 with no padding. A field added or widened would break
// the match with the platform's record.
static_assert(sizeof(D9VertexElement) == 8);

// Goes last in each element array. CreateVertexDeclaration receives no element count, so this
// entry is all that marks where the array stops.
#define D9_DECL_END                                                                                \
    { 0xFF, 0, D9_DECLTYPE_UNUSED, 0, 0, 0 }

// --- Capability and description records ---------------------------------------------------

enum : uint32_t {
    D9_CAPS2_FULLSCREENGAMMA = 0x20000,
    D9_DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    D9_DEVCAPS_HWRASTERIZATION = 0x80000,
    D9_DEVCAPS_PUREDEVICE = 0x100000,
    // Read this with NONPOW2CONDITIONAL. Without POW2 any size is allowed; with both bits, other
    // sizes work only under limits such as clamped addressing and a single mipmap level; with POW2
    // alone, sides must be powers of two.
    D9_PTEXTURECAPS_POW2 = 0x2,
    D9_PTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    D9_PTEXTURECAPS_CUBEMAP = 0x800,
    D9_PTEXTURECAPS_MIPCUBEMAP = 0x10000,
    D9_PTFILTERCAPS_MINFPOINT = 0x100,
    D9_PTFILTERCAPS_MINFLINEAR = 0x200,
    D9_PTFILTERCAPS_MINFANISOTROPIC = 0x400,
    D9_PTFILTERCAPS_MIPFPOINT = 0x10000,
    D9_PTFILTERCAPS_MIPFLINEAR = 0x20000,
    D9_PTFILTERCAPS_MAGFPOINT = 0x1000000,
    D9_PTFILTERCAPS_MAGFLINEAR = 0x2000000,
};

// D9VsVersion(2, 0) gives 0xFFFE0200, so versions of one kind can be compared with < and >=, and 0
// for no support sorts below them. The parts are not masked: each must stay below 256, or a minor
// number would spill into the major one.
inline constexpr uint32_t D9VsVersion(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
// The high word differs from the vertex one, so any pixel version is numerically above any vertex
// version; compare only within a kind. D9PsVersion(1, 4) gives 0xFFFF0104.
inline constexpr uint32_t D9PsVersion(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

// What the back end reads of a device's capabilities.
struct D9Caps {
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps2;
    uint32_t devCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxAnisotropy;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t maxUserClipPlanes;
    uint32_t vertexShaderVersion; // 0xFFFE0000 | major << 8 | minor; 0 for none
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion; // 0xFFFF0000 | major << 8 | minor; 0 for none
};

struct D9AdapterIdentifier {
    char driver[512];
    char description[512];
    uint64_t driverVersion; // product, version, subversion, build as 16-bit parts, high first
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subSysId;
    uint32_t revision;
};

struct D9DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    uint32_t format;
};

// CreateDevice and Reset take this through a non-const pointer because the platform may fill
// values in, such as a zero back buffer size taken from the window when windowed. Set the fields
// again before reusing the record for another mode.
struct D9PresentParams {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t swapEffect;
    uintptr_t deviceWindow;
    uint32_t windowed;
    uint32_t enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t flags;
    uint32_t fullScreenRefreshRate;
    uint32_t presentationInterval;
};

struct D9SurfaceDesc {
    uint32_t format;
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    uint32_t multiSampleType;
    uint32_t multiSampleQuality;
    uint32_t width;
    uint32_t height;
};

struct D9BufferDesc {
    uint32_t format; // D9_FMT_INDEX16 for index buffers, 0 for vertex buffers
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    uint32_t size;
    uint32_t fvf;
};

// Right and bottom are exclusive: 0, 0, 4, 4 covers a 4 x 4 area.
struct D9Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Pitch is the distance in bytes from one row to the next and can exceed the width in bytes, so
// copy row by row. For DXT formats a row is a row of 4 x 4 blocks: a DXT1 level 64 wide has 16
// blocks of 8 bytes, at least 128 bytes per row.
struct D9LockedRect {
    int32_t pitch;
    void* bits;
};

struct D9Viewport {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    float minZ;
    float maxZ;
};

struct D9ColorValue {
    float r, g, b, a;
};

struct D9Material {
    D9ColorValue diffuse;
    D9ColorValue ambient;
    D9ColorValue specular;
    D9ColorValue emissive;
    float power;
};

// Entries use the full 16-bit range; a neutral ramp is i * 257, which takes 255 to 65535.
struct D9GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

// --- Interfaces ---------------------------------------------------------------------------

// Reference counted as the platform's objects are: a creation or a Get returns a reference
// that the caller releases. Release answers the references left.
class ID9Unknown {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    // Protected and not virtual, so delete through an interface pointer does not compile and
    // callers can give an object up only through Release.
    ~ID9Unknown() = default;
};

class ID9Device;

class ID9Surface : public ID9Unknown {
  public:
    virtual D9Result GetDesc(D9SurfaceDesc* desc) = 0;
    virtual D9Result LockRect(D9LockedRect* locked, const D9Rect* rect, uint32_t flags) = 0;
    virtual D9Result UnlockRect() = 0;
};

// Either kind of texture, as samplers and texture updates take it.
class ID9BaseTexture : public ID9Unknown {
  public:
    virtual uint32_t GetLevelCount() = 0;
    // Managed textures only: the most detailed level the device keeps; answers the old one.
    virtual uint32_t SetLOD(uint32_t lod) = 0;
    virtual uint32_t SetPriority(uint32_t priority) = 0;
    virtual void PreLoad() = 0;
};

class ID9Texture : public ID9BaseTexture {
  public:
    virtual D9Result GetLevelDesc(uint32_t level, D9SurfaceDesc* desc) = 0;
    virtual D9Result LockRect(uint32_t level, D9LockedRect* locked, const D9Rect* rect,
                              uint32_t flags) = 0;
    virtual D9Result UnlockRect(uint32_t level) = 0;
    virtual D9Result AddDirtyRect(const D9Rect* rect) = 0;
    // The surface carries its own reference; release it as well as the texture.
    virtual D9Result GetSurfaceLevel(uint32_t level, ID9Surface** surface) = 0;
};

class ID9CubeTexture : public ID9BaseTexture {
  public:
    virtual D9Result LockRect(uint32_t face, uint32_t level, D9LockedRect* locked,
                              const D9Rect* rect, uint32_t flags) = 0;
    virtual D9Result UnlockRect(uint32_t face, uint32_t level) = 0;
};

class ID9VertexBuffer : public ID9Unknown {
  public:
    virtual D9Result GetDesc(D9BufferDesc* desc) = 0;
    // size 0 locks from the offset to the end
    virtual D9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual D9Result Unlock() = 0;
};

class ID9IndexBuffer : public ID9Unknown {
  public:
    virtual D9Result GetDesc(D9BufferDesc* desc) = 0;
    virtual D9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual D9Result Unlock() = 0;
};

// These three add no methods, but being separate types they keep a vertex shader from being passed
// where a pixel shader or a declaration is expected.
class ID9VertexDeclaration : public ID9Unknown {};
class ID9VertexShader : public ID9Unknown {};
class ID9PixelShader : public ID9Unknown {};

class ID9Device : public ID9Unknown {
  public:
    // Lost-device cycle
    virtual D9Result TestCooperativeLevel() = 0;
    // Call it once TestCooperativeLevel answers D9_ERR_DEVICENOTRESET; while that still says
    // D9_ERR_DEVICELOST, the device cannot be reset. DEFAULT pool resources and references to the
    // back buffer or depth surface must be released first, or the call fails. Success puts states
    // back to their defaults, so cached state values must be dropped too.
    virtual D9Result Reset(D9PresentParams* params) = 0;
    virtual D9Result Present() = 0; // the whole back buffer to the device window
    virtual D9Result BeginScene() = 0;
    virtual D9Result EndScene() = 0;
    virtual D9Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    virtual D9Result EvictManagedResources() = 0;

    // Display
    virtual D9Result GetDisplayMode(D9DisplayMode* mode) = 0;
    virtual void SetDialogBoxMode(uint32_t enable) = 0;
    virtual void SetGammaRamp(const D9GammaRamp* ramp) = 0;
    virtual void GetGammaRamp(D9GammaRamp* ramp) = 0;
    virtual D9Result SetViewport(const D9Viewport* viewport) = 0;
    virtual D9Result SetClipPlane(uint32_t index, const float plane[4]) = 0;
    virtual D9Result SetMaterial(const D9Material* material) = 0;

    // States
    virtual D9Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual D9Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual D9Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
    virtual D9Result SetTexture(uint32_t sampler, ID9BaseTexture* texture) = 0;

    // Resources
    virtual D9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, ID9Texture** texture) = 0;
    virtual D9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                       uint32_t format, uint32_t pool,
                                       ID9CubeTexture** texture) = 0;
    virtual D9Result CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, uint32_t pool,
                                        ID9VertexBuffer** buffer) = 0;
    virtual D9Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format,
                                       uint32_t pool, ID9IndexBuffer** buffer) = 0;
    virtual D9Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                        uint32_t multiSample, uint32_t quality, uint32_t lockable,
                                        ID9Surface** surface) = 0;
    virtual D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                               uint32_t multiSample, uint32_t quality,
                                               uint32_t discard, ID9Surface** surface) = 0;
    virtual D9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                 uint32_t pool, ID9Surface** surface) = 0;
    // Copies from a SYSTEMMEM texture to a DEFAULT one of the same format, and only the parts
    // marked dirty in the source.
    virtual D9Result UpdateTexture(ID9BaseTexture* source, ID9BaseTexture* destination) = 0;

    // Targets
    virtual D9Result GetBackBuffer(uint32_t swapChain, uint32_t index, ID9Surface** surface) = 0;
    virtual D9Result GetDepthStencilSurface(ID9Surface** surface) = 0;
    // Setting target 0 also resets the viewport to the whole surface, so a custom viewport must be
    // set after this call.
    virtual D9Result SetRenderTarget(uint32_t index, ID9Surface* surface) = 0;
    virtual D9Result SetDepthStencilSurface(ID9Surface* surface) = 0;
    // Whole surfaces only, as the back end uses it; filter is D9_TEXF_NONE or a filter.
    virtual D9Result StretchRect(ID9Surface* source, ID9Surface* destination, uint32_t filter) = 0;
    // The destination is a SYSTEMMEM surface with the target's size and format. A multisampled
    // target has to be resolved through StretchRect first.
    virtual D9Result GetRenderTargetData(ID9Surface* renderTarget, ID9Surface* destination) = 0;

    // Geometry
    virtual D9Result CreateVertexDeclaration(const D9VertexElement* elements,
                                             ID9VertexDeclaration** declaration) = 0;
    virtual D9Result SetVertexDeclaration(ID9VertexDeclaration* declaration) = 0;
    // Replaces the current vertex declaration, as SetVertexDeclaration replaces the format; the
    // later call wins.
    virtual D9Result SetFVF(uint32_t fvf) = 0;
    virtual D9Result SetStreamSource(uint32_t stream, ID9VertexBuffer* buffer, uint32_t offset,
                                     uint32_t stride) = 0;
    virtual D9Result SetIndices(ID9IndexBuffer* buffer) = 0;

    // Shaders
    virtual D9Result CreateVertexShader(const uint32_t* tokens, ID9VertexShader** shader) = 0;
    virtual D9Result SetVertexShader(ID9VertexShader* shader) = 0;
    virtual D9Result CreatePixelShader(const uint32_t* tokens, ID9PixelShader** shader) = 0;
    virtual D9Result SetPixelShader(ID9PixelShader* shader) = 0;
    // Both first and count are in registers of four floats: a count of 4, one matrix, reads 16
    // floats from values.
    virtual D9Result SetVertexShaderConstantF(uint32_t first, const float* values,
                                              uint32_t count) = 0;
    virtual D9Result SetPixelShaderConstantF(uint32_t first, const float* values,
                                             uint32_t count) = 0;

    // Drawing
    virtual D9Result DrawPrimitive(uint32_t type, uint32_t startVertex,
                                   uint32_t primitiveCount) = 0;
    // The vertex fetched is the index plus baseVertex, while minIndex and vertexCount bound the
    // indices before that addition. With baseVertex 100 and indices 0 to 3, pass minIndex 0 and
    // vertexCount 4; vertices 100 to 103 are read.
    virtual D9Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                          uint32_t vertexCount, uint32_t startIndex,
                                          uint32_t primitiveCount) = 0;
    // Leaves stream 0 unbound, so SetStreamSource must be called again before the next draw from a
    // buffer, even if a cache holds the same one.
    virtual D9Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data,
                                     uint32_t stride) = 0;
};

// The Direct3D object: adapters, their modes and capabilities, device creation.
class ID9Object : public ID9Unknown {
  public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual D9Result GetAdapterIdentifier(uint32_t adapter, D9AdapterIdentifier* identifier) = 0;
    virtual D9Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, D9Caps* caps) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual D9Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                                      D9DisplayMode* displayMode) = 0;
    virtual D9Result GetAdapterDisplayMode(uint32_t adapter, D9DisplayMode* mode) = 0;
    virtual D9Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType,
                                       uint32_t adapterFormat, uint32_t usage,
                                       uint32_t resourceType, uint32_t format) = 0;
    virtual D9Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType,
                                            uint32_t adapterFormat, uint32_t renderTargetFormat,
                                            uint32_t depthFormat) = 0;
    // Usable quality values run from 0 to the returned level count minus 1. Colour and depth
    // surfaces used together must agree in sample type and quality.
    virtual D9Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType,
                                                uint32_t surfaceFormat, uint32_t windowed,
                                                uint32_t multiSample, uint32_t* qualityLevels) = 0;
    virtual D9Result CreateDevice(uint32_t adapter, uint32_t deviceType, uintptr_t focusWindow,
                                  uint32_t behaviour, D9PresentParams* params,
                                  ID9Device** device) = 0;
};

// The stand-in for loading the platform library and creating its object: null when the
// platform is unavailable (the checking configuration can say so).
ID9Object* D9Create();

// --- Formats ------------------------------------------------------------------------------

// Bits per pixel of a format the stand-in stores (4 for DXT1, 8 for the other DXT formats);
// 0 for a format it does not know.
uint32_t D9FormatBits(uint32_t format);
// Block formats are stored in whole 4 x 4 blocks, so bits per pixel times area falls short for odd
// sizes: a 10 x 10 DXT1 level takes 3 x 3 blocks of 8 bytes, 72 in all, not 50.
bool D9FormatIsBlock(uint32_t format);
// Levels of a full mipmap chain down to 1 x 1.
uint32_t D9FullChain(uint32_t width, uint32_t height);
// Of the formats in D9Format, D24S8 and D16 hold depth; only the first has stencil bits for
// D9_CLEAR_STENCIL to act on.
bool D9FormatIsDepth(uint32_t format);
// --- States -------------------------------------------------------------------------------

// The values a device's render, sampler and texture-stage states take when it is created or
// reset.
void D9DefaultStates(bool autoDepthStencil, uint32_t renderStates[D9_RS_LIMIT],
                     uint32_t (*samplers)[D9_SAMP_LIMIT], uint32_t samplerCount,
                     uint32_t (*stages)[D9_TSS_LIMIT], uint32_t stageCount);

// Bytes of one vertex of a flexible vertex format; 0 when the word holds bits the back end
// never sets as a format.
uint32_t D9FvfSize(uint32_t fvf);
