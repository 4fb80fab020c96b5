// The checking device, its resources and the object that creates it.
#include "platform/d3d9/check_local.h"

#include "platform/d3d9/indexrange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace d9check {

namespace {

// Implements a Direct3D 9 object, device and resources in plain memory: calls are validated, state
// is stored and results are logged, but no triangle is rasterised. Methods that return a result
// first ask Scripted whether a test wants a failure, otherwise check and apply the call, then
// report through Finish or Log. Resources register with their device when built and unregister
// when destroyed, and the device outlives its own last reference until they are gone. D9Create
// makes the object, whose CreateDevice runs Start before handing a device out. The D9Check
// functions at the end read device state for tests.
constexpr D9Result OK = D9_OK;
constexpr D9Result INVALID = D9Result(D9_ERR_INVALIDCALL);
constexpr D9Result NOTAVAILABLE = D9Result(D9_ERR_NOTAVAILABLE);
constexpr uint32_t SAMPLERS = 16;
constexpr uint32_t STAGES = 8;
constexpr uint32_t VS_CONSTANTS = 256;
constexpr uint32_t PS_CONSTANTS = 32;
constexpr uint32_t CLIP_PLANES = 32;

// DEV_OK is the working state. Lose moves to DEV_LOST, where Reset is refused until AllowReset
// sets m_resettable. A refused Reset moves to DEV_NOTRESET, from which a further Reset may be
// tried at once. A successful Reset is the way back to DEV_OK.
enum DevState { DEV_OK, DEV_LOST, DEV_NOTRESET };

// Reads the bit pattern of a float so that it fits the log's integer arguments; 1.0f is logged as
// 0x3F800000. memcpy is used because reading a float through a uint32_t pointer would break the
// aliasing rules. The pointer must not be null, so callers with optional data test it first.
uint32_t Bits(const void* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Clearing the lowest set bit leaves nothing only when a single bit was set: 8 & 7 is 0, while 6 &
// 5 is 4. Zero has no set bit and is ruled out by the first test.
bool IsPow2(uint32_t v) {
    return v && !(v & (v - 1));
}

// Size in bytes of one vertex element. A type beyond the table counts as 0 bytes;
// CreateVertexDeclaration refuses such types before a declaration is stored, so the layout checks
// work with real sizes.
uint32_t DeclTypeSize(uint32_t type) {
    static const uint8_t SIZES[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? SIZES[type] : 0;
}

// Vertices a primitive count takes.
uint32_t VertexCount(uint32_t type, uint32_t primitives) {
    // Lists multiply and strips add: type 4 with 2 primitives takes 6 vertices, type 5 with 2
    // takes 4. An unknown type answers 0, which the three draw calls treat as a refusal. The
    // indexed draw uses the same number as its count of indices.
    switch (type) {
    case 1:
        return primitives;
    case 2:
        return primitives * 2;
    case 3:
        return primitives + 1;
    case 4:
        return primitives * 3;
    case 5:
    case 6:
        return primitives + 2;
    default:
        return 0;
    }
}

// Render states Direct3D 9 defines, and the value rule of those the back end sets.
bool RenderStateExists(uint32_t state) {
    static const uint16_t STATES[] = {
        7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,
        36,  37,  38,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132,
        133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155,
        156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175,
        176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,
        195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    // A plain linear search, so the order of the table does not matter. A state missing from it is
    // refused by SetRenderState even when its number is below D9_RS_LIMIT and would have a slot in
    // m_rs.
    for (uint16_t known : STATES) {
        if (known == state) {
            return true;
        }
    }
    return false;
}

// Checks the value once the state is known to exist. States not named here accept any value, so a
// new rule needs its own case; otherwise a bad value is stored without complaint.
bool RenderValueValid(uint32_t state, uint32_t value, const D9Caps& caps) {
    switch (state) {
    case D9_RS_ZENABLE:
        return value <= 2;
    case D9_RS_FILLMODE:
    case D9_RS_CULLMODE:
        return value >= 1 && value <= 3;
    case D9_RS_SRCBLEND:
    case D9_RS_DESTBLEND:
        return value >= 1 && value <= 17;
    case D9_RS_ZFUNC:
    case D9_RS_ALPHAFUNC:
    case D9_RS_STENCILFUNC:
    case D9_RS_STENCILPASS:
        return value >= 1 && value <= 8;
    case D9_RS_ALPHAREF:
        return value <= 255;
    case D9_RS_ZWRITEENABLE:
    case D9_RS_ALPHATESTENABLE:
    case D9_RS_DITHERENABLE:
    case D9_RS_ALPHABLENDENABLE:
    case D9_RS_FOGENABLE:
    case D9_RS_LOCALVIEWER:
    case D9_RS_NORMALIZENORMALS:
    case D9_RS_MULTISAMPLEANTIALIAS:
        return value <= 1;
    case D9_RS_COLORWRITEENABLE:
        return value <= 0xF;
    case D9_RS_CLIPPLANEENABLE:
        // One enable bit for each plane the device offers: with six planes the value must be below
        // 64. The comparison with 32 comes first because shifting a 32-bit one by 32 or more is
        // undefined.
        return caps.maxUserClipPlanes >= 32 || value < (1u << caps.maxUserClipPlanes);
    default:
        return true;
    }
}

// Covers the sampler states with a known range and lets the others through. The caller has already
// checked that the state number fits the table.
bool SamplerValueValid(uint32_t state, uint32_t value, const D9Caps& caps) {
    switch (state) {
    case 1:
    case 2:
    case 3:
        return value >= 1 && value <= 5;
    case D9_SAMP_MAGFILTER:
    case D9_SAMP_MINFILTER:
        return value >= 1 && value <= 3;
    case D9_SAMP_MIPFILTER:
        return value <= 2;
    case D9_SAMP_MAXANISOTROPY:
        // The cap is raised to at least 1, so the value 1 stays acceptable on an adapter whose
        // caps report 0. With a cap of 16 the range is 1 to 16.
        return value >= 1 && value <= std::max(1u, caps.maxAnisotropy);
    default:
        return true;
    }
}

// Stage states have gaps in their numbering: 11 and 22 exist, 12 to 21 do not. A number in a gap
// has a slot in m_tss if it is below D9_TSS_LIMIT, but SetTextureStageState will not write it.
bool StageStateExists(uint32_t state) {
    return (state >= 1 && state <= 11) || state == 22 || state == 23 || state == 24 ||
           state == 26 || state == 27 || state == 28 || state == 32;
}

bool StageValueValid(uint32_t state, uint32_t value) {
    switch (state) {
    case D9_TSS_COLOROP:
    case D9_TSS_ALPHAOP:
        return value >= 1 && value < D9_TOP_LIMIT;
    case D9_TSS_COLORARG1:
    case D9_TSS_COLORARG2:
    case D9_TSS_ALPHAARG1:
    case D9_TSS_ALPHAARG2:
    case 26:
    case 27:
    case 28:
        // The low four bits select the argument and may be 0 to 6; bits 4 and 5 may be added to
        // it. Thus 0x12 passes, 0x07 fails on the selector and 0x42 fails on a bit outside the
        // mask.
        return (value & 0xF) <= 6 && !(value & ~0x3Fu);
    case D9_TSS_TEXCOORDINDEX:
        // Only the low 16 bits are held to a range, the texture coordinate set 0 to 7. The upper
        // half is accepted as given.
        return (value & 0xFFFF) < 8;
    case D9_TSS_TEXTURETRANSFORMFLAGS:
        // Bit 0x100 may accompany a count of 0 to 4, so it is masked off before the comparison:
        // 0x102 is judged as 2 and passes, 5 fails.
        return (value & ~0x100u) <= 4;
    default:
        return true;
    }
}

} // namespace

// --- Resources ----------------------------------------------------------------------------

class CTexBase {
  public:
    // What the device needs of a texture whichever interface it was made with. The two texture
    // classes come from different instantiations of CTex and share no interface class that leads
    // to their storage; AsTex gets from an ID9BaseTexture to this one.
    virtual TexCore* Core() = 0;
    virtual CResource* Resource() = 0;
    virtual uint32_t Type() const = 0;

  protected:
    // Protected and not virtual, so a texture cannot be deleted through this class. Textures end
    // through their reference count.
    ~CTexBase() = default;
};

class CVertexBuffer;
class CIndexBuffer;
class CDeclaration;
class CVertexShader;
class CPixelShader;

// Holds the pipeline state, the bound objects and the list of live resources. State passes through
// the Set methods, which leave the old value in place when they refuse a call; the draws then
// judge the combination. Bound objects are kept alive by Bind and let go by Unbind, apart from the
// references callers hold.
class CDevice final : public ID9Device, public CCounted {
  public:
    CDevice(uint32_t adapter, const D9Caps& caps, uint32_t behaviour, uintptr_t focus);
    D9_COUNTED

    D9Result Start(D9PresentParams* params);
    void ResourceAdded(CResource* resource);
    void ResourceRemoved(CResource* resource);
    bool ChargeMemory(uint32_t pool, uint64_t bytes);
    // The counterpart of ChargeMemory, called from the resource's destructor with the pool and
    // bytes it was built with. Those bytes must equal what was charged, else the total drifts and
    // later creations are judged against a wrong figure.
    void RefundMemory(uint32_t pool, uint64_t bytes) {
        if (pool == D9_POOL_DEFAULT) {
            m_defaultBytes -= bytes;
        }
    }
    uint32_t Serial() const { return m_serial; }
    const D9Caps& Caps() const { return m_caps; }
    bool Lost() const { return m_state != DEV_OK; }
    // Each loss withdraws an earlier permission to reset, so AllowReset has to follow every call
    // of Lose, not just the first.
    void Lose() {
        m_state = DEV_LOST;
        m_resettable = false;
    }
    // Has an effect only while the device is lost. Calling it on a working device does not prepare
    // for a later loss, since the flag stays false.
    void AllowReset() {
        if (m_state == DEV_LOST) {
            m_resettable = true;
        }
    }
    // The common exit of device calls. A lost-device result, scripted ones included, also puts the
    // device into the lost state. That happens only from DEV_OK, so a repeated lost answer does
    // not take back an AllowReset already given. TestCooperativeLevel is left out because it
    // reports the state and must not change it.
    D9Result Finish(uint32_t call, std::initializer_list<uint32_t> args, D9Result result) {
        if (result == D9Result(D9_ERR_DEVICELOST) && call != D9_CALL_TEST_COOPERATIVE_LEVEL &&
            m_state == DEV_OK) {
            Lose();
        }
        return Log(call, m_serial, args, result);
    }
    // The exit of the three draw calls. After logging, an accepted draw is reported with a record
    // built here from the same arguments, so the record does not depend on finding the entry in
    // the log. Refused and scripted-to-fail draws are not reported.
    D9Result FinishDraw(uint32_t call, std::initializer_list<uint32_t> args, D9Result result) {
        Finish(call, args, result);
        if (result == OK) {
            D9CallRecord record = {};
            record.call = call;
            record.device = m_serial;
            // There is no bound check on the index: D9CallRecord has room for six arguments, which
            // DrawIndexedPrimitive uses up. A draw call with more would write past the array.
            size_t i = 0;
            for (uint32_t arg : args) {
                record.args[i++] = arg;
            }
            NotifyDraw(this, record);
        }
        return result;
    }

    D9Result TestCooperativeLevel() override;
    D9Result Reset(D9PresentParams* params) override;
    D9Result Present() override;
    D9Result BeginScene() override;
    D9Result EndScene() override;
    D9Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    D9Result EvictManagedResources() override;
    D9Result GetDisplayMode(D9DisplayMode* mode) override;
    void SetDialogBoxMode(uint32_t enable) override;
    void SetGammaRamp(const D9GammaRamp* ramp) override;
    void GetGammaRamp(D9GammaRamp* ramp) override;
    D9Result SetViewport(const D9Viewport* viewport) override;
    D9Result SetClipPlane(uint32_t index, const float plane[4]) override;
    D9Result SetMaterial(const D9Material* material) override;
    D9Result SetRenderState(uint32_t state, uint32_t value) override;
    D9Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    D9Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    D9Result SetTexture(uint32_t sampler, ID9BaseTexture* texture) override;
    D9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           uint32_t format, uint32_t pool, ID9Texture** texture) override;
    D9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, ID9CubeTexture** texture) override;
    D9Result CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, uint32_t pool,
                                ID9VertexBuffer** buffer) override;
    D9Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool,
                               ID9IndexBuffer** buffer) override;
    D9Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                uint32_t multiSample, uint32_t quality, uint32_t lockable,
                                ID9Surface** surface) override;
    D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t multiSample, uint32_t quality, uint32_t discard,
                                       ID9Surface** surface) override;
    D9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t pool, ID9Surface** surface) override;
    D9Result UpdateTexture(ID9BaseTexture* source, ID9BaseTexture* destination) override;
    D9Result GetBackBuffer(uint32_t swapChain, uint32_t index, ID9Surface** surface) override;
    D9Result GetDepthStencilSurface(ID9Surface** surface) override;
    D9Result SetRenderTarget(uint32_t index, ID9Surface* surface) override;
    D9Result SetDepthStencilSurface(ID9Surface* surface) override;
    D9Result StretchRect(ID9Surface* source, ID9Surface* destination, uint32_t filter) override;
    D9Result GetRenderTargetData(ID9Surface* renderTarget, ID9Surface* destination) override;
    D9Result CreateVertexDeclaration(const D9VertexElement* elements,
                                     ID9VertexDeclaration** declaration) override;
    D9Result SetVertexDeclaration(ID9VertexDeclaration* declaration) override;
    D9Result SetFVF(uint32_t fvf) override;
    D9Result SetStreamSource(uint32_t stream, ID9VertexBuffer* buffer, uint32_t offset,
                             uint32_t stride) override;
    D9Result SetIndices(ID9IndexBuffer* buffer) override;
    D9Result CreateVertexShader(const uint32_t* tokens, ID9VertexShader** shader) override;
    D9Result SetVertexShader(ID9VertexShader* shader) override;
    D9Result CreatePixelShader(const uint32_t* tokens, ID9PixelShader** shader) override;
    D9Result SetPixelShader(ID9PixelShader* shader) override;
    D9Result SetVertexShaderConstantF(uint32_t first, const float* values, uint32_t count) override;
    D9Result SetPixelShaderConstantF(uint32_t first, const float* values, uint32_t count) override;
    D9Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    D9Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t vertexCount, uint32_t startIndex,
                                  uint32_t primitiveCount) override;
    D9Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data,
                             uint32_t stride) override;

    // Inspection
    uint32_t m_rs[D9_RS_LIMIT];
    uint32_t m_samp[SAMPLERS][D9_SAMP_LIMIT];
    uint32_t m_tss[STAGES][D9_TSS_LIMIT];
    // Each bound texture is held twice: as the resource, through which Bind and Unbind are
    // counted, and in m_textureIface as the interface pointer the caller passed, which
    // D9CheckTexture hands back. The second is not counted, so both must change together.
    CResource* m_texture[SAMPLERS] = {};
    ID9BaseTexture* m_textureIface[SAMPLERS] = {};
    float m_vsc[VS_CONSTANTS][4];
    float m_psc[PS_CONSTANTS][4];
    CVertexShader* m_vs = nullptr;
    CPixelShader* m_ps = nullptr;
    uint32_t m_fvf = 0;
    CDeclaration* m_decl = nullptr;
    CSurface* m_rt = nullptr;
    CSurface* m_depth = nullptr;
    // The parameters as accepted, with the defaults ValidateParams fills in. SetDefaults and
    // MakeSurfaces read them, so they must be stored before either runs.
    D9PresentParams m_params = {};
    uint32_t m_behaviour;
    D9Viewport m_viewport = {};
    bool m_inScene = false;
    uint32_t m_frames = 0;
    // Either output may be null. The returned buffer is borrowed: no reference is added for the
    // caller.
    CVertexBuffer* Stream(uint32_t* offset, uint32_t* stride) const {
        if (offset) {
            *offset = m_streamOffset;
        }
        if (stride) {
            *stride = m_streamStride;
        }
        return m_stream;
    }
    CIndexBuffer* Indices() const { return m_indices; }

  protected:
    void Free() override;

  private:
    D9Result ValidateParams(D9PresentParams* params) const;
    D9Result MakeSurfaces();
    void ClearState();
    void SetDefaults();
    D9Result CheckDrawState(uint32_t* vertexSize) const;
    D9Result CheckTargets() const;
    D9Result CheckShaderInputs() const;
    template <class T> void Rebind(T*& slot, T* value);
    // The vertex layout or the vertex shader changed: their check is due again.
    void InputsChanged() { ++m_inputsEpoch; }

    uint32_t m_serial;
    uint32_t m_adapter;
    D9Caps m_caps;
    [[maybe_unused]] uintptr_t m_focus;
    DevState m_state = DEV_OK;
    bool m_resettable = false;
    // True while Free is unbinding. It stops ResourceRemoved from deleting the device when the
    // last resource disappears in the middle of ClearState.
    bool m_releasing = false;
    // Kept equal to the length of m_resources by ResourceAdded and ResourceRemoved. It counts
    // surface views and shaders too, not just resources that use memory.
    uint32_t m_resourceCount = 0;
    // Bytes charged to the default pool by successful creations and not yet refunded. The back
    // buffer and automatic depth buffer are made without a charge.
    uint64_t m_defaultBytes = 0;
    // Every live resource of this device, not owned by the list. Reset walks it to find
    // default-pool resources the caller still holds.
    std::vector<CResource*> m_resources;
    CSurface* m_backBuffer = nullptr;
    CSurface* m_autoDepth = nullptr;
    CVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0;
    uint32_t m_streamStride = 0;
    CIndexBuffer* m_indices = nullptr;
    // Draws run with the same layout and shader for long stretches: the layout's vertex size and
    // the shader's input check hold until either is set again.
    uint64_t m_inputsEpoch = 1;
    // Starts one behind m_inputsEpoch, so the first draw runs the check. These three are mutable
    // because CheckDrawState is const yet stores what it found for the next draw.
    mutable uint64_t m_inputsCheckedEpoch = 0;
    mutable uint32_t m_inputsVertexSize = 0;
    mutable D9Result m_inputsResult = OK;
    float m_clip[CLIP_PLANES][4] = {};
    D9Material m_material = {};
    // Set to a straight ramp by the constructor and replaced by SetGammaRamp. Neither SetDefaults
    // nor ClearState touches it, so the ramp survives a Reset.
    D9GammaRamp m_gamma;
    uint32_t m_dialogBoxMode = 0;
};

// Registers with the device from the base constructor, before the derived part exists.
// ResourceAdded must therefore do no more than store the pointer.
CResource::CResource(CDevice* device, uint32_t pool, uint64_t bytes)
    : m_device(device), m_pool(pool), m_bytes(bytes) {
    m_device->ResourceAdded(this);
}

// The refund has to come first: ResourceRemoved may delete the device when this was its last
// resource and no reference to it remains. Nothing may use m_device after that call.
CResource::~CResource() {
    m_device->RefundMemory(m_pool, m_bytes);
    m_device->ResourceRemoved(this);
}

// With a parent the surface is a view of one texture level, without one it owns its texels. A view
// registers under D9_POOL_NONE, so it is neither refunded as video memory nor taken by Reset for a
// default-pool resource; the texture answers for both. Its description still carries the texture's
// real pool.
CSurface::CSurface(CDevice* device, const D9SurfaceDesc& desc, bool lockable, CCounted* parent,
                   TexCore* core, uint32_t face, uint32_t level, uint64_t bytes)
    : CResource(device, parent ? D9_POOL_NONE : desc.pool, bytes), m_desc(desc),
      m_lockable(lockable), m_parent(parent), m_core(core), m_face(face), m_level(level) {
    m_own = {};
    if (!parent) {
        // Only a surface of its own gets storage laid out. For a view m_own stays empty, since the
        // texels belong to the texture's core.
        LevelGeometry(desc.format, desc.width, desc.height, &m_own);
    }
}

// A view has no count of its own in use: references go to the texture. Holding a level's surface
// therefore keeps the whole texture alive, and the number returned is the texture's count.
uint32_t CSurface::AddRef() {
    return m_parent ? m_parent->DoAddRef() : DoAddRef();
}
uint32_t CSurface::Release() {
    return m_parent ? m_parent->DoRelease() : DoRelease();
}
// Binding follows the same path as AddRef, so a texture whose level is the render target stays
// alive through that binding after the caller has released it.
void CSurface::Bind() {
    if (m_parent) {
        m_parent->Bind();
    } else {
        CCounted::Bind();
    }
}
void CSurface::Unbind() {
    if (m_parent) {
        m_parent->Unbind();
    } else {
        CCounted::Unbind();
    }
}
// A view answers 0 because its references were counted on the parent; reporting them here as well
// would count them twice.
uint32_t CSurface::AppRefs() const {
    return m_parent ? 0 : m_refs;
}

D9Result CSurface::GetDesc(D9SurfaceDesc* desc) {
    D9Result r;
    if (!Scripted(D9_CALL_GET_DESC, &r)) {
        r = desc ? OK : INVALID;
        if (desc) {
            *desc = m_desc;
        }
    }
    return m_device->Finish(D9_CALL_GET_DESC, {}, r);
}

// Locks one level: the rectangle must lie inside it and, for block formats, on block edges.
D9Result LockLevel(Level* level, uint32_t format, D9LockedRect* locked, const D9Rect* rect,
                   uint32_t flags, uint32_t allowed) {
    // The callers clear the output before calling, so a refusal at this point leaves null bits and
    // a zero pitch. Any flag outside the allowed set fails the call instead of being ignored.
    if (!locked || (flags & ~allowed)) {
        return INVALID;
    }
    // One lock at a time for a level, even when the rectangles would not overlap. A second lock
    // fails and leaves the first in force.
    if (level->locked) {
        return INVALID;
    }
    D9Rect whole = {0, 0, int32_t(level->width), int32_t(level->height)};
    const D9Rect r = rect ? *rect : whole;
    // Empty and inverted rectangles are refused along with those that reach outside. The level's
    // size is compared as signed, so negative edges fail as they should instead of turning into
    // large numbers.
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom ||
        r.left >= r.right || r.top >= r.bottom) {
        return INVALID;
    }
    size_t offset;
    // Blocks are 4 x 4 texels. Left and top must be multiples of 4; right and bottom may also end
    // at the level's edge, so on a 10 texel wide level 8 to 10 is accepted and 8 to 9 is not. For
    // DXT1 with left 8 and top 4 the offset is one pitch plus 2 * 8 bytes.
    if (D9FormatIsBlock(format)) {
        const bool edgeX = (r.left % 4) == 0 && ((r.right % 4) == 0 || r.right == whole.right);
        const bool edgeY = (r.top % 4) == 0 && ((r.bottom % 4) == 0 || r.bottom == whole.bottom);
        if (!edgeX || !edgeY) {
            return INVALID;
        }
        offset = size_t(r.top / 4) * level->pitch +
                 size_t(r.left / 4) * (format == D9_FMT_DXT1 ? 8 : 16);
    } else {
        // Bytes to the first texel of the rectangle: with 32 bits a texel, left 3 adds 3 * 32 / 8
        // = 12 to the rows above it.
        offset = size_t(r.top) * level->pitch + size_t(r.left) * D9FormatBits(format) / 8;
    }
    level->locked = true;
    locked->pitch = int32_t(level->pitch);
    // The pointer is taken through Texels, which first stores the value of a pending clear.
    // Reading the storage directly would show the texels from before that clear. The pitch is the
    // whole level's, not the rectangle's, since the caller writes into the level itself.
    locked->bits = level->Texels() + offset;
    return OK;
}

// The partner of LockLevel. Unlocking a level that is not locked is an error, so an unmatched
// unlock shows up in a test.
D9Result UnlockLevel(Level* level) {
    if (!level->locked) {
        return INVALID;
    }
    level->locked = false;
    return OK;
}

// The output is cleared before the script is asked, so a scripted failure and a refused lock leave
// the caller the same null pointer. Whether a surface can be locked was decided when it was made.
D9Result CSurface::LockRect(D9LockedRect* locked, const D9Rect* rect, uint32_t flags) {
    if (locked) {
        locked->bits = nullptr;
        locked->pitch = 0;
    }
    D9Result r;
    if (!Scripted(D9_CALL_LOCK, &r)) {
        if (!m_lockable) {
            r = INVALID;
        } else {
            r = LockLevel(Storage(), m_desc.format, locked, rect, flags,
                          D9_LOCK_READONLY | D9_LOCK_NOSYSLOCK | D9_LOCK_NO_DIRTY_UPDATE);
        }
    }
    return m_device->Finish(D9_CALL_LOCK, {D9_RTYPE_SURFACE, m_level, flags}, r);
}

D9Result CSurface::UnlockRect() {
    D9Result r;
    if (!Scripted(D9_CALL_UNLOCK, &r)) {
        r = UnlockLevel(Storage());
    }
    return m_device->Finish(D9_CALL_UNLOCK, {D9_RTYPE_SURFACE, m_level}, r);
}

// A texture of one or six faces.
template <class Iface, uint32_t TYPE> class CTex : public Iface, public CResource, public CTexBase {
  public:
    // Lays out the storage of every face and level at once; the surface views are left null until
    // Surface is asked for them. levels must already be the resolved count of at least 1, as
    // TextureRules leaves it, because SetLOD subtracts 1 from it.
    CTex(CDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
         uint32_t format, uint32_t pool, uint64_t bytes)
        : CResource(device, pool, bytes) {
        m_core.usage = usage;
        m_core.format = format;
        m_core.levelCount = levels;
        m_core.faces = TYPE == D9_RTYPE_CUBETEXTURE ? 6 : 1;
        m_core.lod = 0;
        m_core.priority = 0;
        m_core.levels.resize(size_t(m_core.faces) * levels);
        m_core.surfaces.assign(m_core.levels.size(), nullptr);
        for (uint32_t face = 0; face < m_core.faces; face++) {
            for (uint32_t level = 0; level < levels; level++) {
                // Each level halves the one before, and neither side falls below 1: level 7 of a
                // 256 x 64 texture is 2 x 1, since 64 >> 7 would be 0.
                LevelGeometry(format, std::max(1u, width >> level), std::max(1u, height >> level),
                              m_core.At(face, level));
            }
        }
    }
    // The texture owns the views it handed out, whose references were its own. They are deleted
    // before the base class destructor unregisters the texture, so the device still has a resource
    // and cannot be deleted while the views unregister.
    ~CTex() override {
        for (CSurface* surface : m_core.surfaces) {
            delete surface;
        }
    }
    D9_COUNTED
    TexCore* Core() override { return &m_core; }
    CResource* Resource() override { return this; }
    uint32_t Type() const override { return TYPE; }

    uint32_t GetLevelCount() override { return m_core.levelCount; }
    // Only managed textures have a level of detail; for other pools the call changes nothing and
    // answers 0. The value is held to the last level: 9 on a texture with 4 levels becomes 3. The
    // log records the value asked for. Nothing can be scripted here, as the return value is no
    // result code.
    uint32_t SetLOD(uint32_t lod) override {
        const uint32_t old = m_core.lod;
        if (m_pool == D9_POOL_MANAGED) {
            m_core.lod = std::min(lod, m_core.levelCount - 1);
        }
        Log(D9_CALL_SET_LOD, m_device->Serial(), {lod}, OK);
        return m_pool == D9_POOL_MANAGED ? old : 0;
    }
    // The priority is remembered so that the old one can be returned. It has no effect on storage
    // and is not logged.
    uint32_t SetPriority(uint32_t priority) override {
        const uint32_t old = m_core.priority;
        m_core.priority = priority;
        return old;
    }
    void PreLoad() override {}

    // Shared by both texture kinds, a 2D texture passing face 0. A lock does not distinguish
    // levels in use: other levels and faces of the same texture may be locked at the same time,
    // because the flag is the level's own.
    D9Result Lock(uint32_t face, uint32_t level, D9LockedRect* locked, const D9Rect* rect,
                  uint32_t flags) {
        if (locked) {
            locked->bits = nullptr;
            locked->pitch = 0;
        }
        D9Result r;
        if (!Scripted(D9_CALL_LOCK, &r)) {
            // Default-pool textures live in video memory and cannot be locked.
            if (face >= m_core.faces || level >= m_core.levelCount || m_pool == D9_POOL_DEFAULT) {
                r = INVALID;
            } else {
                r = LockLevel(m_core.At(face, level), m_core.format, locked, rect, flags,
                              D9_LOCK_READONLY | D9_LOCK_NOSYSLOCK | D9_LOCK_NO_DIRTY_UPDATE);
            }
        }
        return m_device->Finish(D9_CALL_LOCK, {TYPE, face, level, flags}, r);
    }
    D9Result Unlock(uint32_t face, uint32_t level) {
        D9Result r;
        if (!Scripted(D9_CALL_UNLOCK, &r)) {
            r = face < m_core.faces && level < m_core.levelCount
                    ? UnlockLevel(m_core.At(face, level))
                    : INVALID;
        }
        return m_device->Finish(D9_CALL_UNLOCK, {TYPE, face, level}, r);
    }
    // Hands out a view of one level with a reference added for the caller, counted on the texture.
    // A failed call leaves the output null.
    D9Result Surface(uint32_t face, uint32_t level, ID9Surface** surface) {
        if (surface) {
            *surface = nullptr;
        }
        D9Result r;
        if (!Scripted(D9_CALL_GET_SURFACE_LEVEL, &r)) {
            if (!surface || face >= m_core.faces || level >= m_core.levelCount) {
                r = INVALID;
            } else {
                // Views are made on first request and kept until the texture dies, so asking twice
                // gives the same pointer. The index runs through the levels of a face first: with
                // 3 levels, face 2 and level 1 is 2 * 3 + 1 = 7.
                CSurface*& view = m_core.surfaces[face * m_core.levelCount + level];
                if (!view) {
                    const Level* storage = m_core.At(face, level);
                    D9SurfaceDesc desc = {
                        m_core.format,  D9_RTYPE_SURFACE, m_core.usage, m_pool, 0, 0,
                        storage->width, storage->height};
                    // The lockable argument repeats the rule of Lock: levels of default-pool
                    // textures cannot be locked through their surface either.
                    view = new CSurface(m_device, desc, m_pool != D9_POOL_DEFAULT, this, &m_core,
                                        face, level);
                }
                view->AddRef();
                *surface = view;
                r = OK;
            }
        }
        return m_device->Finish(D9_CALL_GET_SURFACE_LEVEL, {face, level}, r);
    }

  private:
    TexCore m_core;
};

class CTexture2D final : public CTex<ID9Texture, D9_RTYPE_TEXTURE> {
  public:
    using CTex::CTex;
    // The description is built from the level's storage, so its width and height are those of the
    // level and not of the texture. The output is left untouched on failure.
    D9Result GetLevelDesc(uint32_t level, D9SurfaceDesc* desc) override {
        D9Result r;
        if (!Scripted(D9_CALL_GET_DESC, &r)) {
            r = desc && level < Core()->levelCount ? OK : INVALID;
            if (r == OK) {
                const Level* storage = Core()->At(0, level);
                *desc = {Core()->format, D9_RTYPE_SURFACE, Core()->usage, m_pool, 0, 0,
                         storage->width, storage->height};
            }
        }
        return m_device->Finish(D9_CALL_GET_DESC, {level}, r);
    }
    D9Result LockRect(uint32_t level, D9LockedRect* locked, const D9Rect* rect,
                      uint32_t flags) override {
        return Lock(0, level, locked, rect, flags);
    }
    D9Result UnlockRect(uint32_t level) override { return Unlock(0, level); }
    D9Result AddDirtyRect(const D9Rect* rect) override {
        D9Result r;
        if (!Scripted(D9_CALL_ADD_DIRTY_RECT, &r)) {
            const Level* top = Core()->At(0, 0);
            // Only the rectangle is judged; no dirty region is kept, and UpdateTexture copies
            // whole levels. A null rectangle means the whole texture. The casts to unsigned are
            // sound because left >= 0 and left < right have already shown that right is positive.
            r = !rect || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right &&
                          rect->top < rect->bottom && uint32_t(rect->right) <= top->width &&
                          uint32_t(rect->bottom) <= top->height)
                    ? OK
                    : INVALID;
        }
        return m_device->Finish(D9_CALL_ADD_DIRTY_RECT, {}, r);
    }
    D9Result GetSurfaceLevel(uint32_t level, ID9Surface** surface) override {
        return Surface(0, level, surface);
    }
};

class CCubeTexture final : public CTex<ID9CubeTexture, D9_RTYPE_CUBETEXTURE> {
  public:
    using CTex::CTex;
    D9Result LockRect(uint32_t face, uint32_t level, D9LockedRect* locked, const D9Rect* rect,
                      uint32_t flags) override {
        return Lock(face, level, locked, rect, flags);
    }
    D9Result UnlockRect(uint32_t face, uint32_t level) override { return Unlock(face, level); }
};

// Vertex and index buffers share their storage and lock rules.
template <class Iface, uint32_t TYPE> class CBuffer : public Iface, public CResource {
  public:
    // Storage is allocated in full and zeroed. The bytes passed for refund are the size for the
    // default pool and 0 otherwise, matching what ChargeMemory counted before the buffer was made.
    CBuffer(CDevice* device, const D9BufferDesc& desc)
        : CResource(device, desc.pool, desc.pool == D9_POOL_DEFAULT ? desc.size : 0), m_desc(desc),
          m_data(desc.size, 0) {}
    D9_COUNTED
    D9Result GetDesc(D9BufferDesc* desc) override {
        D9Result r;
        if (!Scripted(D9_CALL_GET_DESC, &r)) {
            r = desc ? OK : INVALID;
            if (desc) {
                *desc = m_desc;
            }
        }
        return m_device->Finish(D9_CALL_GET_DESC, {TYPE}, r);
    }
    // DoLock takes the size by value and resolves 0 itself, so the log shows the size the caller
    // gave, 0 for the rest of the buffer.
    D9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        if (data) {
            *data = nullptr;
        }
        D9Result r;
        if (!Scripted(D9_CALL_LOCK, &r)) {
            r = DoLock(offset, size, data, flags);
        }
        return m_device->Finish(D9_CALL_LOCK, {TYPE, offset, size, flags}, r);
    }
    // Only one lock can be open, so there is nothing to identify. A scripted failure skips this
    // block and leaves the buffer locked; draws that use it are then refused.
    D9Result Unlock() override {
        D9Result r;
        if (!Scripted(D9_CALL_UNLOCK, &r)) {
            r = m_locked ? OK : INVALID;
            m_locked = false;
        }
        return m_device->Finish(D9_CALL_UNLOCK, {TYPE}, r);
    }
    bool Locked() const { return m_locked; }
    const D9BufferDesc& Desc() const { return m_desc; }
    const uint8_t* Data() const { return m_data.data(); }

  private:
    D9Result DoLock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
        const uint32_t allowed =
            D9_LOCK_READONLY | D9_LOCK_NOSYSLOCK | D9_LOCK_NOOVERWRITE | D9_LOCK_DISCARD;
        // A buffer takes one lock at a time, whatever the ranges. Unknown flags are refused so
        // that a flag meant for textures does not pass unnoticed.
        if (!data || (flags & ~allowed) || m_locked) {
            return INVALID;
        }
        const bool dynamic = (m_desc.usage & D9_USAGE_DYNAMIC) != 0;
        // Discard and no-overwrite are promises about a dynamic buffer only; reading a
        // write-only buffer is refused.
        if (!dynamic && (flags & (D9_LOCK_DISCARD | D9_LOCK_NOOVERWRITE))) {
            return INVALID;
        }
        // Discard gives up the old contents, which contradicts both a promise not to overwrite
        // them and a wish to read them.
        if ((flags & D9_LOCK_DISCARD) && (flags & (D9_LOCK_NOOVERWRITE | D9_LOCK_READONLY))) {
            return INVALID;
        }
        if ((flags & D9_LOCK_READONLY) && (m_desc.usage & D9_USAGE_WRITEONLY)) {
            return INVALID;
        }
        // A size of 0 means up to the end. In a 100 byte buffer offset 40 gives 60 bytes; offset
        // 100 or more leaves the size at 0, which the next test refuses.
        if (size == 0 && offset == 0) {
            size = m_desc.size;
        } else if (size == 0) {
            size = offset <= m_desc.size ? m_desc.size - offset : 0;
        }
        // The sum is taken in 64 bits: an offset near 4 GiB plus a size would wrap in 32 bits and
        // seem to fit. Once it passes, the 32-bit sums further down cannot overflow.
        if (uint64_t(offset) + size > m_desc.size || size == 0) {
            return INVALID;
        }
        if (flags & D9_LOCK_DISCARD) {
            // Fresh memory: code that counted on the old contents reads this pattern. Only
            // bytes handed out since the last fill can differ from it.
            std::fill(m_data.begin() + m_writtenBegin, m_data.begin() + m_writtenEnd,
                      uint8_t(0xCD));
            m_writtenBegin = m_writtenEnd = 0;
        }
        // Keeps one range that spans every writable lock. Locks of 0 to 16 and 64 to 96 give 0 to
        // 96; the gap is filled again at the next discard, which costs time but changes nothing,
        // as it was never handed out. Equal ends stand for an empty range and are replaced instead
        // of widened, else the range would stretch down to 0.
        if (!(flags & D9_LOCK_READONLY)) {
            if (m_writtenBegin == m_writtenEnd) {
                m_writtenBegin = offset;
                m_writtenEnd = offset + size;
            } else {
                m_writtenBegin = std::min(m_writtenBegin, offset);
                m_writtenEnd = std::max(m_writtenEnd, offset + size);
            }
        }
        m_locked = true;
        *data = m_data.data() + offset;
        return OK;
    }

    D9BufferDesc m_desc;
    std::vector<uint8_t> m_data;
    // The range writable locks have covered since the last discard (all of it at first: the
    // storage starts zeroed, not in the pattern).
    uint32_t m_writtenBegin = 0;
    // Initialised from m_data, which must therefore be declared before it. The first discard thus
    // fills the entire buffer.
    uint32_t m_writtenEnd = uint32_t(m_data.size());
    bool m_locked = false;
};

class CVertexBuffer final : public CBuffer<ID9VertexBuffer, D9_RTYPE_VERTEXBUFFER> {
  public:
    using CBuffer::CBuffer;
};
class CIndexBuffer final : public CBuffer<ID9IndexBuffer, D9_RTYPE_INDEXBUFFER> {
  public:
    using CBuffer::CBuffer;
};

// An immutable list of elements, checked by CreateVertexDeclaration and stored without the end
// marker. The device reads it for the vertex size and for the inputs a shader may use.
class CDeclaration final : public ID9VertexDeclaration, public CResource {
  public:
    CDeclaration(CDevice* device, std::vector<D9VertexElement> elements)
        : CResource(device, D9_POOL_NONE, 0), m_elements(std::move(elements)) {}
    D9_COUNTED
    std::vector<D9VertexElement> m_elements;
};

class CVertexShader final : public ID9VertexShader, public CResource {
  public:
    // Copies the byte code, so the caller's array may go once the shader exists. When checked is
    // false, info was left zeroed and says nothing about the inputs.
    CVertexShader(CDevice* device, const uint32_t* tokens, uint32_t count, const D9VsInfo& info,
                  bool checked)
        : CResource(device, D9_POOL_NONE, 0), m_tokens(tokens, tokens + count), m_info(info),
          m_checked(checked) {}
    D9_COUNTED
    std::vector<uint32_t> m_tokens;
    D9VsInfo m_info;
    bool m_checked; // vs_1_1, validated: its inputs are known
};

class CPixelShader final : public ID9PixelShader, public CResource {
  public:
    // Copies the tokens up to and with the end token. No information is gathered about the
    // program, so draws make no check against it.
    CPixelShader(CDevice* device, const uint32_t* tokens, uint32_t count)
        : CResource(device, D9_POOL_NONE, 0), m_tokens(tokens, tokens + count) {}
    D9_COUNTED
    std::vector<uint32_t> m_tokens;
    uint32_t Version() const { return m_tokens[0]; }
};

// --- Device -------------------------------------------------------------------------------

CDevice::CDevice(uint32_t adapter, const D9Caps& caps, uint32_t behaviour, uintptr_t focus)
    : m_behaviour(behaviour), m_serial(NextSerial()), m_adapter(adapter), m_caps(caps),
      m_focus(focus) {
    // A straight ramp over the full 16 bits: 257 is 65535 / 255, so 0 gives 0, 128 gives 32896 and
    // 255 gives 65535.
    for (uint32_t i = 0; i < 256; i++) {
        const uint16_t v = uint16_t(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = v;
    }
    // m_params is still zeroed here, so the states are those of a device without an automatic
    // depth buffer. Start sets them again once the real parameters are known; this call keeps the
    // tables from being read uninitialised.
    SetDefaults();
}

// Runs when the last reference to the device goes. It drops every binding and then deletes the
// device, unless the caller still holds resources; in that case the last of them deletes it in
// ResourceRemoved.
void CDevice::Free() {
    // Unbinding may free resources, whose destructors must not free the device under us.
    m_releasing = true;
    ClearState();
    m_releasing = false;
    if (m_resourceCount == 0) {
        delete this;
    }
}

void CDevice::ResourceAdded(CResource* resource) {
    m_resourceCount++;
    m_resources.push_back(resource);
}

// Each resource must have been added once, since the search result is erased without a test for
// the end of the list. The deletion at the end makes this the last thing a resource's destructor
// may do with the device.
void CDevice::ResourceRemoved(CResource* resource) {
    m_resources.erase(std::find(m_resources.begin(), m_resources.end(), resource));
    m_resourceCount--;
    // All three conditions are needed: no resource left, no reference to the device, and Free not
    // in the middle of its unbinding. Without the last one Free would continue in a deleted
    // object.
    if (m_resourceCount == 0 && m_refs == 0 && !m_releasing) {
        delete this;
    }
}

// Reserves video memory before a resource is made. False means nothing was reserved. After true
// the caller must build the resource with the same bytes, whose destructor refunds them.
bool CDevice::ChargeMemory(uint32_t pool, uint64_t bytes) {
    if (pool != D9_POOL_DEFAULT) {
        return true;
    }
    const D9CheckAdapter* adapter = Adapter(m_adapter);
    // A limit of 0 means none. With a limit of 1,000,000 and 900,000 in use, a request for 200,000
    // is refused and the total stays at 900,000, so a smaller request can still succeed.
    if (adapter && adapter->videoMemory && m_defaultBytes + bytes > adapter->videoMemory) {
        return false;
    }
    m_defaultBytes += bytes;
    return true;
}

// Binds the new object before it unbinds the old: if both are the same and the slot holds its last
// tie, the other order would free it and then store a dead pointer. The slot is updated before
// Unbind, so whatever a destructor does, it finds no slot pointing at the dying object.
template <class T> void CDevice::Rebind(T*& slot, T* value) {
    if (value) {
        value->Bind();
    }
    T* old = slot;
    slot = value;
    if (old) {
        old->Unbind();
    }
}

// Drops every object the device holds, the back buffer and automatic depth buffer included. Used
// by Free and by a successful Reset, after which MakeSurfaces must supply new ones. The state
// tables are left to SetDefaults.
void CDevice::ClearState() {
    for (uint32_t i = 0; i < SAMPLERS; i++) {
        // The cast gives the template its type: a bare nullptr has none from which T could be
        // deduced.
        Rebind(m_texture[i], static_cast<CResource*>(nullptr));
        m_textureIface[i] = nullptr;
    }
    Rebind(m_stream, static_cast<CVertexBuffer*>(nullptr));
    Rebind(m_indices, static_cast<CIndexBuffer*>(nullptr));
    Rebind(m_decl, static_cast<CDeclaration*>(nullptr));
    Rebind(m_vs, static_cast<CVertexShader*>(nullptr));
    // Covers the declaration and shader cleared above as well as m_fvf below. Without it the next
    // draw would trust a check made for a layout that is gone.
    InputsChanged();
    Rebind(m_ps, static_cast<CPixelShader*>(nullptr));
    Rebind(m_rt, static_cast<CSurface*>(nullptr));
    Rebind(m_depth, static_cast<CSurface*>(nullptr));
    Rebind(m_backBuffer, static_cast<CSurface*>(nullptr));
    Rebind(m_autoDepth, static_cast<CSurface*>(nullptr));
    m_fvf = 0;
    m_streamOffset = m_streamStride = 0;
}

// Puts the state tables, constants, clip planes and material back and closes an open scene. It
// leaves bindings and viewport alone. m_params must be current, as the defaults depend on whether
// there is an automatic depth buffer.
void CDevice::SetDefaults() {
    D9DefaultStates(m_params.enableAutoDepthStencil != 0, m_rs, m_samp, SAMPLERS, m_tss, STAGES);
    memset(m_vsc, 0, sizeof(m_vsc));
    memset(m_psc, 0, sizeof(m_psc));
    memset(m_clip, 0, sizeof(m_clip));
    m_material = {};
    m_inScene = false;
}

// Judges the parameters against the adapter and, when all is well, fills in the defaults. The
// writes come after the last refusal, so a refused set is unchanged. The const applies to the
// device: its own m_params are set by the caller.
D9Result CDevice::ValidateParams(D9PresentParams* p) const {
    const D9CheckAdapter* adapter = Adapter(m_adapter);
    if (!p || !adapter) {
        return INVALID;
    }
    if (p->swapEffect < 1 || p->swapEffect > 3 || p->backBufferCount > 3) {
        return INVALID;
    }
    if (p->presentationInterval != D9_PRESENT_INTERVAL_DEFAULT &&
        p->presentationInterval != D9_PRESENT_INTERVAL_ONE &&
        p->presentationInterval != D9_PRESENT_INTERVAL_IMMEDIATE) {
        return INVALID;
    }
    // In a window the back buffer takes the desktop's format, given by name or as unknown, and no
    // refresh rate may be asked. Full screen needs a mode from the adapter's list.
    if (p->windowed) {
        if (p->backBufferFormat != D9_FMT_UNKNOWN &&
            p->backBufferFormat != adapter->desktop.format) {
            return INVALID;
        }
        if (p->fullScreenRefreshRate != 0) {
            return INVALID;
        }
    } else {
        if (p->backBufferFormat != D9_FMT_X8R8G8B8 && p->backBufferFormat != D9_FMT_R5G6B5) {
            return INVALID;
        }
        bool found = false;
        // The second bound protects the array should a test's adapter record claim more modes than
        // it can hold. A refresh rate of 0 accepts any mode of the right size.
        for (uint32_t i = 0; i < adapter->modeCount && i < D9_CHECK_MODES; i++) {
            const D9DisplayMode& mode = adapter->modes[i];
            found |=
                mode.width == p->backBufferWidth && mode.height == p->backBufferHeight &&
                (p->fullScreenRefreshRate == 0 || mode.refreshRate == p->fullScreenRefreshRate);
        }
        if (!found) {
            return INVALID;
        }
    }
    // The non-maskable kind is limited by its number of quality levels, 0 levels refusing it
    // entirely. The other kinds need their bit in the mask, so type 4 needs 0x10, and quality 0.
    // The test against 16 stands before the shift to keep it within range.
    if (p->multiSampleType == D9_MULTISAMPLE_NONMASKABLE) {
        if (p->multiSampleQuality >= adapter->nonMaskableLevels) {
            return INVALID;
        }
    } else if (p->multiSampleType != D9_MULTISAMPLE_NONE) {
        if (p->multiSampleType > 16 || !(adapter->multiSampleMask & (1u << p->multiSampleType)) ||
            p->multiSampleQuality != 0) {
            return INVALID;
        }
    } else if (p->multiSampleQuality != 0) {
        return INVALID;
    }
    // A multisampled back buffer has to be resolved to be shown, so its contents cannot be
    // promised afterwards: it needs the discard swap effect and cannot be lockable.
    if (p->multiSampleType != D9_MULTISAMPLE_NONE &&
        (p->swapEffect != D9_SWAPEFFECT_DISCARD ||
         (p->flags & D9_PRESENTFLAG_LOCKABLE_BACKBUFFER))) {
        return INVALID;
    }
    if (p->enableAutoDepthStencil &&
        !FormatHas(adapter, p->autoDepthStencilFormat, D9_CHECK_FORMAT_DEPTH)) {
        return INVALID;
    }
    // What the platform writes back.
    if (p->windowed) {
        if (p->backBufferFormat == D9_FMT_UNKNOWN) {
            p->backBufferFormat = adapter->desktop.format;
        }
        // No window is measured: a zero width becomes 640 and a zero height 480, each on its own.
        // Full screen never gets here with zeros unless the adapter lists such a mode.
        if (p->backBufferWidth == 0) {
            p->backBufferWidth = 640;
        }
        if (p->backBufferHeight == 0) {
            p->backBufferHeight = 480;
        }
    }
    if (p->backBufferCount == 0) {
        p->backBufferCount = 1;
    }
    return OK;
}

// Makes the back buffer and, if asked, the depth buffer from m_params and binds both. The device's
// own slots must be empty, as they are assigned without releasing what they held; ClearState sees
// to that on Reset. ChargeMemory is not asked, so these surfaces do not count towards the
// adapter's limit.
D9Result CDevice::MakeSurfaces() {
    D9SurfaceDesc desc = {m_params.backBufferFormat, D9_RTYPE_SURFACE,
                          D9_USAGE_RENDERTARGET,     D9_POOL_DEFAULT,
                          m_params.multiSampleType,  m_params.multiSampleQuality,
                          m_params.backBufferWidth,  m_params.backBufferHeight};
    CSurface* back =
        new CSurface(this, desc, (m_params.flags & D9_PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0,
                     nullptr, nullptr, 0, 0);
    // Stands in for the Bind that Rebind would make for m_backBuffer. ClearState later gives the
    // surface up through Rebind and Unbind like any other.
    back->MakeDeviceOwned();
    m_backBuffer = back;
    Rebind(m_rt, back);
    if (m_params.enableAutoDepthStencil) {
        // The same description serves the depth buffer with format and usage replaced, so size and
        // multisampling agree with the back buffer and CheckTargets accepts the pair.
        desc.format = m_params.autoDepthStencilFormat;
        desc.usage = D9_USAGE_DEPTHSTENCIL;
        CSurface* depth = new CSurface(this, desc, false, nullptr, nullptr, 0, 0);
        depth->MakeDeviceOwned();
        m_autoDepth = depth;
        Rebind(m_depth, depth);
    }
    m_viewport = {0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
    return OK;
}

// The second half of construction, apart because it can fail. The parameters must be stored before
// SetDefaults and MakeSurfaces, which read them. On failure the device has no surfaces and its
// creator must release it.
D9Result CDevice::Start(D9PresentParams* params) {
    const D9Result r = ValidateParams(params);
    if (r != OK) {
        return r;
    }
    m_params = *params;
    SetDefaults();
    return MakeSurfaces();
}

D9Result CDevice::TestCooperativeLevel() {
    D9Result r;
    if (!Scripted(D9_CALL_TEST_COOPERATIVE_LEVEL, &r)) {
        // Reports without changing anything: a working device answers OK, one that may be reset
        // answers D9_ERR_DEVICENOTRESET, and one lost without permission D9_ERR_DEVICELOST. A
        // caller polls this until the second answer and then calls Reset.
        r = m_state == DEV_OK                         ? OK
            : m_state == DEV_NOTRESET || m_resettable ? D9Result(D9_ERR_DEVICENOTRESET)
                                                      : D9Result(D9_ERR_DEVICELOST);
    }
    return Finish(D9_CALL_TEST_COOPERATIVE_LEVEL, {}, r);
}

// Rebuilds the device with new parameters. While the loss lasts it answers D9_ERR_DEVICELOST and
// changes nothing; any other failure leaves DEV_NOTRESET, even on a device that worked before the
// call.
D9Result CDevice::Reset(D9PresentParams* params) {
    D9Result r;
    if (!Scripted(D9_CALL_RESET, &r)) {
        if (m_state == DEV_LOST && !m_resettable) {
            r = D9Result(D9_ERR_DEVICELOST);
        } else {
            // Works on a copy, so the caller's structure receives the filled-in values only when
            // the reset succeeds.
            D9PresentParams copy = params ? *params : D9PresentParams{};
            r = params ? ValidateParams(&copy) : INVALID;
            // Every default-pool resource the caller still holds must be gone first.
            for (CResource* resource : m_resources) {
                // The reference count singles out what the caller holds. Resources merely bound do
                // not block, as ClearState lets them go; managed and system-memory resources
                // survive a reset and are not looked at.
                if (resource->Pool() == D9_POOL_DEFAULT && resource->Refs() != 0) {
                    r = INVALID;
                }
            }
            if (r == OK) {
                // The old surfaces must go before MakeSurfaces overwrites their slots, and the
                // parameters must be in place before the two calls that read them. The state
                // returns to DEV_OK last.
                ClearState();
                m_params = copy;
                *params = copy;
                SetDefaults();
                MakeSurfaces();
                m_state = DEV_OK;
                m_resettable = false;
            } else {
                m_state = DEV_NOTRESET;
            }
        }
    } else if (r != D9Result(D9_ERR_DEVICELOST)) {
        // A scripted failure acts like a real one and leaves the device needing a reset. The
        // lost-device result is left out because Finish handles it and calls Lose.
        m_state = DEV_NOTRESET;
    }
    // The arguments are read after the work, so on success they show the values written back: a
    // windowed reset with width 0 is logged as 640.
    return Finish(D9_CALL_RESET,
                  {params ? params->backBufferWidth : 0, params ? params->backBufferHeight : 0,
                   params ? params->autoDepthStencilFormat : 0},
                  r);
}

D9Result CDevice::Present() {
    D9Result r;
    if (!Scripted(D9_CALL_PRESENT, &r)) {
        // An open scene is a caller's mistake and is reported before the lost state, so Present
        // inside a scene answers invalid call on a lost device too. Only a successful Present
        // counts as a frame.
        if (m_inScene) {
            r = INVALID;
        } else if (m_state != DEV_OK) {
            r = D9Result(D9_ERR_DEVICELOST);
        } else {
            m_frames++;
            r = OK;
        }
    }
    return Finish(D9_CALL_PRESENT, {}, r);
}

D9Result CDevice::BeginScene() {
    D9Result r;
    if (!Scripted(D9_CALL_BEGIN_SCENE, &r)) {
        // A second BeginScene fails but the scene stays open, so one EndScene closes it. The lost
        // state is not consulted: scenes open and close as usual on a lost device, and the loss
        // shows at Present.
        r = m_inScene ? INVALID : OK;
        m_inScene = true;
    }
    return Finish(D9_CALL_BEGIN_SCENE, {}, r);
}

D9Result CDevice::EndScene() {
    D9Result r;
    if (!Scripted(D9_CALL_END_SCENE, &r)) {
        // Without an open scene the call fails and the flag stays false. Clear may come outside a
        // scene, the draws may not.
        r = m_inScene ? OK : INVALID;
        m_inScene = false;
    }
    return Finish(D9_CALL_END_SCENE, {}, r);
}

// Run at each clear and draw instead of when a surface is set, so a caller may change target and
// depth buffer in either order. A 1024 x 768 depth buffer serves an 800 x 600 target, one of 640 x
// 480 does not. Having no depth buffer is fine.
D9Result CDevice::CheckTargets() const {
    if (!m_rt) {
        return INVALID;
    }
    if (m_depth) {
        const D9SurfaceDesc& rt = m_rt->Desc();
        const D9SurfaceDesc& depth = m_depth->Desc();
        // The depth buffer must cover the target and match its multisampling.
        if (depth.width < rt.width || depth.height < rt.height ||
            depth.multiSampleType != rt.multiSampleType ||
            depth.multiSampleQuality != rt.multiSampleQuality) {
            return INVALID;
        }
    }
    return OK;
}

D9Result CDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    D9Result r;
    if (!Scripted(D9_CALL_CLEAR, &r)) {
        r = OK;
        // Flags are limited to the lowest three bits and at least one must be set. The depth test
        // is written as a negated range so that a NaN, which fails both comparisons, is refused.
        if (flags == 0 || (flags & ~7u) || !(z >= 0.0f && z <= 1.0f)) {
            r = INVALID;
        } else if ((flags & (D9_CLEAR_ZBUFFER | D9_CLEAR_STENCIL)) && !m_depth) {
            r = INVALID;
        } else if ((flags & D9_CLEAR_STENCIL) && m_depth->Desc().format != D9_FMT_D24S8) {
            r = INVALID;
        } else if (CheckTargets() != OK) {
            r = INVALID;
        }
        // On a lost device the call answers OK and leaves the texels alone, so a frame loop runs
        // on undisturbed until Present tells it.
        if (r == OK && m_state == DEV_OK) {
            // The targets are the screen's size and cleared every frame: a clear is kept as
            // the value of every texel and stored only when the texels are next touched.
            if (flags & D9_CLEAR_TARGET) {
                Level* level = m_rt->Storage();
                const uint32_t bits = D9FormatBits(m_rt->Desc().format);
                // Packs the colour into 5, 6 and 5 bits by dropping the low bits: 0x00FF8040 gives
                // 0xF800 for red, 0x0400 for green and 0x0008 for blue, together 0xFC08.
                const uint16_t c16 = uint16_t(((color >> 8) & 0xF800) | ((color >> 5) & 0x07E0) |
                                              ((color >> 3) & 0x001F));
                if (bits == 32) {
                    level->Fill(4, color);
                } else if (bits == 16) {
                    level->Fill(2, c16);
                }
            }
            if (flags & (D9_CLEAR_ZBUFFER | D9_CLEAR_STENCIL)) {
                Level* level = m_depth->Storage();
                const bool d16 = m_depth->Desc().format == D9_FMT_D16;
                // Depth is scaled to the largest value and rounded: 0.5 gives 32768 for 16 bits,
                // and 8388608 for 24 bits, which lands in the upper 24 bits as 0x80000000. The low
                // 8 bits belong to the stencil.
                const uint16_t z16 = uint16_t(std::lround(z * 65535.0f));
                const uint32_t z24 = uint32_t(std::lround(z * 16777215.0f)) << 8;
                // The bits of a texel that the clear keeps, and what it puts in the others.
                uint32_t keep = ~0u, put = 0;
                // Depth alone keeps the low byte, stencil alone keeps the upper 24 bits, and both
                // together keep nothing. Without the mask a depth clear would wipe the stencil
                // values that share the texel.
                if (flags & D9_CLEAR_ZBUFFER) {
                    keep &= 0xFFu;
                    put |= z24;
                }
                if (flags & D9_CLEAR_STENCIL) {
                    keep &= ~0xFFu;
                    put |= stencil & 0xFF;
                }
                if (d16) {
                    // A 16-bit depth buffer holds no stencil, and a stencil clear on it was
                    // refused above, so the mask is not needed.
                    level->Fill(2, z16);
                } else {
                    level->Fill(4, put, keep);
                }
            }
        }
    }
    return Finish(D9_CALL_CLEAR, {flags, color, Bits(&z), stencil}, r);
}

D9Result CDevice::EvictManagedResources() {
    D9Result r;
    // Nothing is evicted, since managed resources live in ordinary memory here. The call exists to
    // be logged and to fail when a test scripts it.
    if (!Scripted(D9_CALL_EVICT_MANAGED, &r)) {
        r = OK;
    }
    return Finish(D9_CALL_EVICT_MANAGED, {}, r);
}

D9Result CDevice::GetDisplayMode(D9DisplayMode* mode) {
    D9Result r;
    if (!Scripted(D9_CALL_GET_DISPLAY_MODE, &r)) {
        r = mode ? OK : INVALID;
        if (mode) {
            const D9CheckAdapter* adapter = Adapter(m_adapter);
            // In a window the answer is the desktop's mode. Full screen it is made from the
            // accepted parameters, with 60 standing in when no refresh rate was asked.
            if (m_params.windowed || !adapter) {
                *mode = adapter ? adapter->desktop : D9DisplayMode{};
            } else {
                *mode = {m_params.backBufferWidth, m_params.backBufferHeight,
                         m_params.fullScreenRefreshRate ? m_params.fullScreenRefreshRate : 60,
                         m_params.backBufferFormat};
            }
        }
    }
    return Finish(D9_CALL_GET_DISPLAY_MODE, {}, r);
}

void CDevice::SetDialogBoxMode(uint32_t enable) {
    m_dialogBoxMode = enable;
    Log(D9_CALL_SET_DIALOG_BOX_MODE, m_serial, {enable}, OK);
}

// Like the dialog box call it returns no result, so there is nothing to script and it logs
// directly. The log gets the last red entry as a sample of the ramp; a null ramp changes nothing
// and is logged as 0.
void CDevice::SetGammaRamp(const D9GammaRamp* ramp) {
    if (ramp) {
        m_gamma = *ramp;
    }
    Log(D9_CALL_SET_GAMMA_RAMP, m_serial, {ramp ? ramp->red[255] : 0u}, OK);
}

void CDevice::GetGammaRamp(D9GammaRamp* ramp) {
    if (ramp) {
        *ramp = m_gamma;
    }
    Log(D9_CALL_GET_GAMMA_RAMP, m_serial, {}, OK);
}

D9Result CDevice::SetViewport(const D9Viewport* v) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_VIEWPORT, &r)) {
        r = INVALID;
        if (v && m_rt) {
            const D9SurfaceDesc& rt = m_rt->Desc();
            // The viewport must lie inside the render target.
            if (uint64_t(v->x) + v->width <= rt.width && uint64_t(v->y) + v->height <= rt.height &&
                v->minZ >= 0.0f && v->maxZ <= 1.0f && v->minZ <= v->maxZ) {
                m_viewport = *v;
                r = OK;
            }
        }
    }
    return Finish(D9_CALL_SET_VIEWPORT,
                  {v ? v->x : 0, v ? v->y : 0, v ? v->width : 0, v ? v->height : 0}, r);
}

D9Result CDevice::SetClipPlane(uint32_t index, const float plane[4]) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_CLIP_PLANE, &r)) {
        // Two limits apply: the planes the adapter's caps offer and the size of m_clip, which
        // holds if a test's caps claim more.
        r = plane && index < m_caps.maxUserClipPlanes && index < CLIP_PLANES ? OK : INVALID;
        if (r == OK) {
            memcpy(m_clip[index], plane, sizeof(m_clip[index]));
        }
    }
    return Finish(D9_CALL_SET_CLIP_PLANE, {index}, r);
}

D9Result CDevice::SetMaterial(const D9Material* material) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_MATERIAL, &r)) {
        r = material ? OK : INVALID;
        if (material) {
            m_material = *material;
        }
    }
    return Finish(D9_CALL_SET_MATERIAL, {}, r);
}

D9Result CDevice::SetRenderState(uint32_t state, uint32_t value) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_RENDER_STATE, &r)) {
        // The limit is tested first because it is what makes the index into m_rs valid. A refused
        // value leaves the former one in force, as D9CheckRenderState will show.
        r = state < D9_RS_LIMIT && RenderStateExists(state) &&
                    RenderValueValid(state, value, m_caps)
                ? OK
                : INVALID;
        if (r == OK) {
            m_rs[state] = value;
        }
    }
    return Finish(D9_CALL_SET_RENDER_STATE, {state, value}, r);
}

D9Result CDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_SAMPLER_STATE, &r)) {
        // State 0 does not exist for samplers, hence the lower bound. The anisotropy limit comes
        // from the caps this device was created with.
        r = sampler < SAMPLERS && state >= 1 && state < D9_SAMP_LIMIT &&
                    SamplerValueValid(state, value, m_caps)
                ? OK
                : INVALID;
        if (r == OK) {
            m_samp[sampler][state] = value;
        }
    }
    return Finish(D9_CALL_SET_SAMPLER_STATE, {sampler, state, value}, r);
}

D9Result CDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_TEXTURE_STAGE_STATE, &r)) {
        // The stage and state limits protect m_tss; the two further tests apply the interface's
        // own rules. Stages are fewer than samplers, 8 against 16, so a sampler number is not
        // necessarily a valid stage.
        r = stage < STAGES && state < D9_TSS_LIMIT && StageStateExists(state) &&
                    StageValueValid(state, value)
                ? OK
                : INVALID;
        if (r == OK) {
            m_tss[stage][state] = value;
        }
    }
    return Finish(D9_CALL_SET_TEXTURE_STAGE_STATE, {stage, state, value}, r);
}

namespace {

CTexBase* AsTex(ID9BaseTexture* texture) {
    if (!texture)
        return nullptr;
    // Our own two kinds by their exact type: a cross-cast searches the whole hierarchy, and
    // a texture is bound for nearly every draw. Anything else still takes the full cast.
    const std::type_info& type = typeid(*texture);
    // The static cast goes to the final class first and then to its CTexBase part, which lies at
    // another address than the interface; the compiler adjusts the pointer. An object that is
    // neither kind and has no CTexBase comes out as null, which callers refuse.
    if (type == typeid(CTexture2D))
        return static_cast<CTexture2D*>(texture);
    if (type == typeid(CCubeTexture))
        return static_cast<CCubeTexture*>(texture);
    return dynamic_cast<CTexBase*>(texture);
}

} // namespace

D9Result CDevice::SetTexture(uint32_t sampler, ID9BaseTexture* texture) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_TEXTURE, &r)) {
        CTexBase* tex = AsTex(texture);
        // A non-null texture that AsTex does not recognise is refused, not treated as an unbind.
        // Textures of another device and those in system memory, which serve as sources for
        // UpdateTexture, cannot be bound.
        if (sampler >= SAMPLERS || (texture && !tex) ||
            (tex &&
             (tex->Resource()->Device() != this || tex->Resource()->Pool() == D9_POOL_SYSTEMMEM))) {
            r = INVALID;
        } else {
            // Null takes the texture off the sampler. The count is moved through the resource
            // pointer, and the plain interface pointer follows it at once so that the pair never
            // disagrees.
            Rebind(m_texture[sampler], tex ? tex->Resource() : nullptr);
            m_textureIface[sampler] = texture;
            r = OK;
        }
    }
    return Finish(D9_CALL_SET_TEXTURE, {sampler, texture ? 1u : 0u}, r);
}

namespace {

// Pool and usage rules shared by the texture kinds.
D9Result TextureRules(const D9CheckAdapter* adapter, const D9Caps& caps, uint32_t width,
                      uint32_t height, uint32_t* levels, uint32_t usage, uint32_t format,
                      uint32_t pool, bool cube) {
    // Width and height are limited by the device's caps, while the formats further down come from
    // the adapter's record. levels is both input and output: 0 is replaced by the length of the
    // full chain, which the caller uses for size and storage.
    if (!adapter || width == 0 || height == 0 || width > caps.maxTextureWidth ||
        height > caps.maxTextureHeight) {
        return INVALID;
    }
    if (usage & ~(D9_USAGE_RENDERTARGET | D9_USAGE_DYNAMIC)) {
        return INVALID;
    }
    // Render targets live in the default pool only, and a dynamic texture cannot be managed.
    if (pool > D9_POOL_SYSTEMMEM || ((usage & D9_USAGE_RENDERTARGET) && pool != D9_POOL_DEFAULT) ||
        ((usage & D9_USAGE_DYNAMIC) && pool == D9_POOL_MANAGED)) {
        return INVALID;
    }
    const bool pow2 = IsPow2(width) && IsPow2(height);
    const uint32_t chain = D9FullChain(width, height);
    if (*levels == 0) {
        *levels = chain;
    }
    if (*levels > chain) {
        return INVALID;
    }
    // Sizes that are not powers of two pass freely when the caps do not demand powers of two. With
    // the demand and the conditional cap, a single-level 2D texture is still allowed. The level
    // count is tested after 0 has been resolved, so asking for a full chain of 640 x 480 is
    // refused.
    if (!pow2 && (caps.textureCaps & D9_PTEXTURECAPS_POW2)) {
        // Conditional support takes single-level textures only.
        if (!(caps.textureCaps & D9_PTEXTURECAPS_NONPOW2CONDITIONAL) || *levels != 1 || cube) {
            return INVALID;
        }
    }
    if (cube && (!(caps.textureCaps & D9_PTEXTURECAPS_CUBEMAP) ||
                 (*levels > 1 && !(caps.textureCaps & D9_PTEXTURECAPS_MIPCUBEMAP)))) {
        return INVALID;
    }
    // Collects every use the texture will be put to and asks for them together, so a format that
    // can be sampled but not rendered to is refused for a render-target texture.
    uint32_t uses = cube ? D9_CHECK_FORMAT_CUBE : D9_CHECK_FORMAT_TEXTURE;
    if (usage & D9_USAGE_RENDERTARGET) {
        uses |= D9_CHECK_FORMAT_RENDERTARGET;
    }
    if (D9FormatBits(format) == 0 || D9FormatIsDepth(format) || !FormatHas(adapter, format, uses)) {
        return INVALID;
    }
    return OK;
}

// Sums the levels of one face in 64 bits and multiplies by the faces: 4 x 4 with 32 bits and 3
// levels is 64 + 16 + 4 = 84 bytes, a cube of it 504. levels must be the resolved count; 0 would
// give no bytes.
uint64_t TextureBytes(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                      uint32_t faces) {
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; level++) {
        bytes += uint64_t(std::max(1u, width >> level)) * std::max(1u, height >> level) *
                 D9FormatBits(format) / 8;
    }
    return bytes * faces;
}

} // namespace

D9Result CDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                uint32_t format, uint32_t pool, ID9Texture** texture) {
    if (texture) {
        *texture = nullptr;
    }
    D9Result r;
    // TextureRules overwrites levels when it is 0, so the caller's number is kept for the log.
    const uint32_t asked = levels;
    if (!Scripted(D9_CALL_CREATE_TEXTURE, &r)) {
        r = texture ? TextureRules(Adapter(m_adapter), m_caps, width, height, &levels, usage,
                                   format, pool, false)
                    : INVALID;
        if (r == OK) {
            const uint64_t bytes = TextureBytes(width, height, levels, format, 1);
            // Memory is charged after all rules have passed, so a refused call leaves no charge
            // behind. The texture gets the same number of bytes for its refund, or 0 outside the
            // default pool, where nothing was charged.
            if (!ChargeMemory(pool, bytes)) {
                r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
            } else {
                *texture = new CTexture2D(this, width, height, levels, usage, format, pool,
                                          pool == D9_POOL_DEFAULT ? bytes : 0);
            }
        }
    }
    return Finish(D9_CALL_CREATE_TEXTURE, {width, height, asked, usage, format, pool}, r);
}

D9Result CDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                    uint32_t pool, ID9CubeTexture** texture) {
    if (texture) {
        *texture = nullptr;
    }
    D9Result r;
    const uint32_t asked = levels;
    if (!Scripted(D9_CALL_CREATE_CUBE_TEXTURE, &r)) {
        // A cube is checked as a square 2D texture with the cube rules switched on, and pays for
        // six faces.
        r = texture ? TextureRules(Adapter(m_adapter), m_caps, edge, edge, &levels, usage, format,
                                   pool, true)
                    : INVALID;
        if (r == OK) {
            const uint64_t bytes = TextureBytes(edge, edge, levels, format, 6);
            if (!ChargeMemory(pool, bytes)) {
                r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
            } else {
                *texture = new CCubeTexture(this, edge, edge, levels, usage, format, pool,
                                            pool == D9_POOL_DEFAULT ? bytes : 0);
            }
        }
    }
    return Finish(D9_CALL_CREATE_CUBE_TEXTURE, {edge, asked, usage, format, pool}, r);
}

D9Result CDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, uint32_t pool,
                                     ID9VertexBuffer** buffer) {
    if (buffer) {
        *buffer = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_VERTEX_BUFFER, &r)) {
        const uint32_t allowed =
            D9_USAGE_WRITEONLY | D9_USAGE_DYNAMIC | D9_USAGE_SOFTWAREPROCESSING;
        r = OK;
        // An fvf of 0 promises nothing about the contents. Any other must have a known size, and
        // the buffer must hold at least one such vertex. The charge stands in the next branch so
        // that it is made only for a valid request.
        if (!buffer || size == 0 || (usage & ~allowed) || pool > D9_POOL_SYSTEMMEM ||
            ((usage & D9_USAGE_DYNAMIC) && pool == D9_POOL_MANAGED) ||
            (fvf && (D9FvfSize(fvf) == 0 || size < D9FvfSize(fvf)))) {
            r = INVALID;
        } else if (!ChargeMemory(pool, size)) {
            r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
        } else {
            *buffer = new CVertexBuffer(this, {0, D9_RTYPE_VERTEXBUFFER, usage, pool, size, fvf});
        }
    }
    return Finish(D9_CALL_CREATE_VERTEX_BUFFER, {size, usage, fvf, pool}, r);
}

D9Result CDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool,
                                    ID9IndexBuffer** buffer) {
    if (buffer) {
        *buffer = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_INDEX_BUFFER, &r)) {
        const uint32_t allowed =
            D9_USAGE_WRITEONLY | D9_USAGE_DYNAMIC | D9_USAGE_SOFTWAREPROCESSING;
        r = OK;
        // Only 16-bit indices are offered, so the size must be even and at least 2. The draws rely
        // on this when they turn index counts into bytes.
        if (!buffer || size < 2 || (size & 1) || (usage & ~allowed) || pool > D9_POOL_SYSTEMMEM ||
            ((usage & D9_USAGE_DYNAMIC) && pool == D9_POOL_MANAGED) || format != D9_FMT_INDEX16) {
            r = INVALID;
        } else if (!ChargeMemory(pool, size)) {
            r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
        } else {
            *buffer = new CIndexBuffer(this, {format, D9_RTYPE_INDEXBUFFER, usage, pool, size, 0});
        }
    }
    return Finish(D9_CALL_CREATE_INDEX_BUFFER, {size, usage, format, pool}, r);
}

namespace {

// Applies the rule for surfaces that ValidateParams applies to the back buffer. adapter must not
// be null; both callers test it earlier in the same condition. The test against 16 again precedes
// the shift.
bool MultiSampleValid(const D9CheckAdapter* adapter, uint32_t type, uint32_t quality) {
    if (type == D9_MULTISAMPLE_NONE) {
        return quality == 0;
    }
    if (type == D9_MULTISAMPLE_NONMASKABLE) {
        return quality < adapter->nonMaskableLevels;
    }
    return type <= 16 && (adapter->multiSampleMask & (1u << type)) && quality == 0;
}

} // namespace

D9Result CDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                     uint32_t multiSample, uint32_t quality, uint32_t lockable,
                                     ID9Surface** surface) {
    if (surface) {
        *surface = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_RENDER_TARGET, &r)) {
        const D9CheckAdapter* adapter = Adapter(m_adapter);
        r = OK;
        // The tests run from left to right, and those that use the adapter depend on the null test
        // before them. A multisampled target cannot be lockable.
        if (!surface || !adapter || width == 0 || height == 0 ||
            !FormatHas(adapter, format, D9_CHECK_FORMAT_RENDERTARGET) ||
            !MultiSampleValid(adapter, multiSample, quality) || (lockable && multiSample)) {
            r = INVALID;
        } else {
            // The charge is for one sample a pixel, whatever the multisampling: 800 x 600 with 32
            // bits costs 1,920,000 bytes.
            const uint64_t bytes = uint64_t(width) * height * D9FormatBits(format) / 8;
            if (!ChargeMemory(D9_POOL_DEFAULT, bytes)) {
                r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
            } else {
                const D9SurfaceDesc desc = {format,
                                            D9_RTYPE_SURFACE,
                                            D9_USAGE_RENDERTARGET,
                                            D9_POOL_DEFAULT,
                                            multiSample,
                                            quality,
                                            width,
                                            height};
                *surface = new CSurface(this, desc, lockable != 0, nullptr, nullptr, 0, 0, bytes);
            }
        }
    }
    return Finish(D9_CALL_CREATE_RENDER_TARGET, {width, height, format, multiSample, quality}, r);
}

// Follows CreateRenderTarget with the depth use asked of the format. The surface is never
// lockable, and discard has no effect beyond its place in the log, where it stands instead of the
// quality.
D9Result CDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                            uint32_t multiSample, uint32_t quality,
                                            uint32_t discard, ID9Surface** surface) {
    if (surface) {
        *surface = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_DEPTH_STENCIL, &r)) {
        const D9CheckAdapter* adapter = Adapter(m_adapter);
        r = OK;
        if (!surface || !adapter || width == 0 || height == 0 ||
            !FormatHas(adapter, format, D9_CHECK_FORMAT_DEPTH) ||
            !MultiSampleValid(adapter, multiSample, quality)) {
            r = INVALID;
        } else {
            const uint64_t bytes = uint64_t(width) * height * D9FormatBits(format) / 8;
            if (!ChargeMemory(D9_POOL_DEFAULT, bytes)) {
                r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
            } else {
                const D9SurfaceDesc desc = {format,
                                            D9_RTYPE_SURFACE,
                                            D9_USAGE_DEPTHSTENCIL,
                                            D9_POOL_DEFAULT,
                                            multiSample,
                                            quality,
                                            width,
                                            height};
                *surface = new CSurface(this, desc, false, nullptr, nullptr, 0, 0, bytes);
            }
        }
    }
    return Finish(D9_CALL_CREATE_DEPTH_STENCIL, {width, height, format, multiSample, discard}, r);
}

D9Result CDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                              uint32_t pool, ID9Surface** surface) {
    if (surface) {
        *surface = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_OFFSCREEN_PLAIN, &r)) {
        r = OK;
        // Managed memory is no place for a plain surface; default and system memory are. No
        // adapter format list is consulted, any colour format with a known size will do. Both
        // kinds are lockable, which is how a picture fetched by GetRenderTargetData is read.
        if (!surface || width == 0 || height == 0 || D9FormatBits(format) == 0 ||
            D9FormatIsDepth(format) || (pool != D9_POOL_DEFAULT && pool != D9_POOL_SYSTEMMEM)) {
            r = INVALID;
        } else {
            const uint64_t bytes = uint64_t(width) * height * D9FormatBits(format) / 8;
            if (!ChargeMemory(pool, bytes)) {
                r = D9Result(D9_ERR_OUTOFVIDEOMEMORY);
            } else {
                const D9SurfaceDesc desc = {format, D9_RTYPE_SURFACE, 0, pool, 0, 0, width, height};
                *surface = new CSurface(this, desc, true, nullptr, nullptr, 0, 0,
                                        pool == D9_POOL_DEFAULT ? bytes : 0);
            }
        }
    }
    return Finish(D9_CALL_CREATE_OFFSCREEN_PLAIN, {width, height, format, pool}, r);
}

D9Result CDevice::UpdateTexture(ID9BaseTexture* source, ID9BaseTexture* destination) {
    D9Result r;
    if (!Scripted(D9_CALL_UPDATE_TEXTURE, &r)) {
        CTexBase* src = AsTex(source);
        CTexBase* dst = AsTex(destination);
        r = INVALID;
        // Copies system memory to video memory only, between textures of one kind, format and top
        // size. The source may have more levels than the destination but not fewer. Comparing the
        // top level is enough, as the smaller ones follow from it by halving.
        if (src && dst && src->Type() == dst->Type() && src->Resource()->Device() == this &&
            dst->Resource()->Device() == this && src->Resource()->Pool() == D9_POOL_SYSTEMMEM &&
            dst->Resource()->Pool() == D9_POOL_DEFAULT &&
            src->Core()->format == dst->Core()->format &&
            src->Core()->levelCount >= dst->Core()->levelCount &&
            src->Core()->At(0, 0)->width == dst->Core()->At(0, 0)->width &&
            src->Core()->At(0, 0)->height == dst->Core()->At(0, 0)->height) {
            TexCore* from = src->Core();
            TexCore* to = dst->Core();
            for (uint32_t face = 0; face < to->faces; face++) {
                for (uint32_t level = 0; level < to->levelCount; level++) {
                    Level* in = from->At(face, level);
                    Level* out = to->At(face, level);
                    // Called for its effect: a pending clear of the source is stored before the
                    // storage is copied. The destination's own pending clear is then cancelled,
                    // else it would be written over the copied texels when they are next touched.
                    in->Texels();
                    out->store = in->store;
                    out->fillBytes = 0;
                }
            }
            r = OK;
        }
    }
    return Finish(D9_CALL_UPDATE_TEXTURE, {}, r);
}

D9Result CDevice::GetBackBuffer(uint32_t swapChain, uint32_t index, ID9Surface** surface) {
    if (surface) {
        *surface = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_GET_BACK_BUFFER, &r)) {
        // One surface stands for the whole chain: with three back buffers, indices 0 to 2 all give
        // the same one. Only swap chain 0 exists. The caller must release the reference it gets,
        // or a later Reset is refused.
        r = surface && swapChain == 0 && index < m_params.backBufferCount && m_backBuffer ? OK
                                                                                          : INVALID;
        if (r == OK) {
            m_backBuffer->AddRef();
            *surface = m_backBuffer;
        }
    }
    return Finish(D9_CALL_GET_BACK_BUFFER, {swapChain, index}, r);
}

D9Result CDevice::GetDepthStencilSurface(ID9Surface** surface) {
    if (surface) {
        *surface = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_GET_DEPTH_STENCIL, &r)) {
        // A missing output is an invalid call, while a device with no depth buffer bound answers
        // D9_ERR_NOTFOUND. It returns what is bound now, which need not be the automatic depth
        // buffer.
        r = !surface ? INVALID : m_depth ? OK : D9Result(D9_ERR_NOTFOUND);
        if (r == OK) {
            m_depth->AddRef();
            *surface = m_depth;
        }
    }
    return Finish(D9_CALL_GET_DEPTH_STENCIL, {}, r);
}

namespace {

// An unchecked cast: every surface passed in must have been made by this implementation. The
// ownership test that callers make afterwards tells devices apart, not foreign classes.
CSurface* AsSurface(ID9Surface* surface) {
    return static_cast<CSurface*>(surface);
}

} // namespace

D9Result CDevice::SetRenderTarget(uint32_t index, ID9Surface* surface) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_RENDER_TARGET, &r)) {
        CSurface* target = AsSurface(surface);
        // Null is refused, so a caller can replace the target but not remove it. A level of a
        // render-target texture passes as well, because its view carries the texture's usage.
        // Whether the depth buffer fits is left to CheckTargets.
        r = index == 0 && target && target->Device() == this &&
                    (target->Desc().usage & D9_USAGE_RENDERTARGET)
                ? OK
                : INVALID;
        if (r == OK) {
            Rebind(m_rt, target);
            // A new target resets the viewport to the whole of it.
            m_viewport = {0, 0, target->Desc().width, target->Desc().height, 0.0f, 1.0f};
        }
    }
    return Finish(D9_CALL_SET_RENDER_TARGET, {index, surface ? 1u : 0u}, r);
}

D9Result CDevice::SetDepthStencilSurface(ID9Surface* surface) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_DEPTH_STENCIL, &r)) {
        CSurface* depth = AsSurface(surface);
        // Null is allowed here and takes the depth buffer away; clears of depth are then refused
        // while draws go on. The usage test keeps colour surfaces out.
        r = !depth || (depth->Device() == this && (depth->Desc().usage & D9_USAGE_DEPTHSTENCIL))
                ? OK
                : INVALID;
        if (r == OK) {
            Rebind(m_depth, depth);
        }
    }
    return Finish(D9_CALL_SET_DEPTH_STENCIL, {surface ? 1u : 0u}, r);
}

namespace {

// Render-target colour formats StretchRect converts between, as Direct3D 9 hardware does (a
// 32-bit back buffer copied into an ARGB texture, say).
bool IsConvertibleTarget(uint32_t format) {
    switch (format) {
    case D9_FMT_A8R8G8B8:
    case D9_FMT_X8R8G8B8:
    case D9_FMT_R5G6B5:
    case D9_FMT_X1R5G5B5:
    case D9_FMT_A1R5G5B5:
        return true;
    default:
        return false;
    }
}

// 8 bits from n, by repeating the top bits.
uint32_t Widen(uint32_t value, uint32_t bits) {
    // Repeating the top bits makes the ends meet: 31 in 5 bits becomes 255 and 16 becomes 132; in
    // 6 bits 63 becomes 255 and 32 becomes 130. A plain shift would turn full white into 248. Any
    // width other than 5 is treated as 6.
    return bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4);
}

// Brings a texel of any convertible format to 0xAARRGGBB. Bytes are read one by one, lowest first,
// so alignment and the machine's byte order do not matter. Formats without alpha come out opaque;
// 0xF800 in R5G6B5 reads as 0xFFFF0000.
uint32_t ReadArgb(uint32_t format, const uint8_t* p) {
    const uint32_t v16 = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    switch (format) {
    case D9_FMT_A8R8G8B8:
        return v16 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    case D9_FMT_X8R8G8B8:
        return v16 | uint32_t(p[2]) << 16 | 0xFF000000u;
    case D9_FMT_R5G6B5:
        return 0xFF000000u | Widen(v16 >> 11, 5) << 16 | Widen((v16 >> 5) & 0x3F, 6) << 8 |
               Widen(v16 & 0x1F, 5);
    default: // X1R5G5B5, A1R5G5B5
        return (format == D9_FMT_X1R5G5B5 || (v16 & 0x8000) ? 0xFF000000u : 0) |
               Widen((v16 >> 10) & 0x1F, 5) << 16 | Widen((v16 >> 5) & 0x1F, 5) << 8 |
               Widen(v16 & 0x1F, 5);
    }
}

// The reverse of ReadArgb. Narrowing drops the low bits: 0xFF808080 becomes 0x8410 in R5G6B5,
// which reads back as 0xFF848284. The one-bit alpha is the top bit of the eight, so 0x80 and above
// count as opaque.
void WriteArgb(uint32_t format, uint32_t argb, uint8_t* p) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    uint32_t v16;
    switch (format) {
    case D9_FMT_A8R8G8B8:
    case D9_FMT_X8R8G8B8:
        for (uint32_t i = 0; i < 4; i++) {
            p[i] = uint8_t(argb >> (8 * i));
        }
        return;
    case D9_FMT_R5G6B5:
        v16 = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        break;
    default: // X1R5G5B5, A1R5G5B5
        v16 = (argb >> 31) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        break;
    }
    p[0] = uint8_t(v16);
    p[1] = uint8_t(v16 >> 8);
}

void CopyPixels(CSurface* from, CSurface* to) {
    Level* src = from->Storage();
    Level* dst = to->Storage();
    // Both pointers are taken through Texels so that pending clears are settled on either side.
    // For the destination this matters too, as a clear left pending would later cover the copy.
    const uint8_t* srcTexels = src->Texels();
    uint8_t* dstTexels = dst->Texels();
    const uint32_t srcFormat = from->Desc().format;
    const uint32_t dstFormat = to->Desc().format;
    // Different formats have different texel sizes and must go texel by texel through the common
    // form. The callers make sure that only convertible formats come this way.
    if (srcFormat != dstFormat) {
        const uint32_t srcBytes = D9FormatBits(srcFormat) / 8;
        const uint32_t dstBytes = D9FormatBits(dstFormat) / 8;
        const uint32_t width = std::min(src->width, dst->width);
        for (uint32_t y = 0; y < src->rows && y < dst->rows; y++) {
            const uint8_t* in = srcTexels + size_t(y) * src->pitch;
            uint8_t* out = dstTexels + size_t(y) * dst->pitch;
            for (uint32_t x = 0; x < width; x++) {
                WriteArgb(dstFormat, ReadArgb(srcFormat, in + x * srcBytes), out + x * dstBytes);
            }
        }
        return;
    }
    // Equal formats are copied row by row as bytes. The smaller pitch and row count bound the
    // copy, so neither surface is overrun.
    const uint32_t bytes = std::min(src->pitch, dst->pitch);
    for (uint32_t y = 0; y < src->rows && y < dst->rows; y++) {
        memcpy(dstTexels + size_t(y) * dst->pitch, srcTexels + size_t(y) * src->pitch, bytes);
    }
}

} // namespace

D9Result CDevice::StretchRect(ID9Surface* source, ID9Surface* destination, uint32_t filter) {
    D9Result r;
    if (!Scripted(D9_CALL_STRETCH_RECT, &r)) {
        CSurface* src = AsSurface(source);
        CSurface* dst = AsSurface(destination);
        r = INVALID;
        // Not allowed inside a scene or from a surface onto itself. The sizes must match below, so
        // the filter changes no texel and is only held to its range.
        if (src && dst && src != dst && src->Device() == this && dst->Device() == this &&
            filter <= D9_TEXF_LINEAR && !m_inScene) {
            const D9SurfaceDesc& s = src->Desc();
            const D9SurfaceDesc& d = dst->Desc();
            // Both in video memory, into a render target, in one format or between colour
            // target formats, one size; a multisampled source resolves into a plain target.
            const bool formats = s.format == d.format ||
                                 (IsConvertibleTarget(s.format) && IsConvertibleTarget(d.format));
            if (s.pool == D9_POOL_DEFAULT && d.pool == D9_POOL_DEFAULT &&
                (d.usage & D9_USAGE_RENDERTARGET) && formats && s.width == d.width &&
                s.height == d.height && !D9FormatIsDepth(s.format) &&
                d.multiSampleType == D9_MULTISAMPLE_NONE) {
                // The lost state is asked last, so a call with bad arguments is reported as
                // invalid on a lost device as well.
                r = m_state == DEV_OK ? OK : D9Result(D9_ERR_DEVICELOST);
                if (r == OK) {
                    CopyPixels(src, dst);
                }
            }
        }
    }
    return Finish(D9_CALL_STRETCH_RECT, {filter}, r);
}

D9Result CDevice::GetRenderTargetData(ID9Surface* renderTarget, ID9Surface* destination) {
    D9Result r;
    if (!Scripted(D9_CALL_GET_RENDER_TARGET_DATA, &r)) {
        CSurface* src = AsSurface(renderTarget);
        CSurface* dst = AsSurface(destination);
        r = INVALID;
        if (src && dst && src->Device() == this && dst->Device() == this) {
            const D9SurfaceDesc& s = src->Desc();
            const D9SurfaceDesc& d = dst->Desc();
            // Stricter than StretchRect: the formats must be equal and the source not
            // multisampled, so a multisampled target has to be resolved by StretchRect first. The
            // destination is in system memory, where it can be locked and read. An open scene is
            // no obstacle.
            if ((s.usage & D9_USAGE_RENDERTARGET) && s.pool == D9_POOL_DEFAULT &&
                s.multiSampleType == D9_MULTISAMPLE_NONE && d.pool == D9_POOL_SYSTEMMEM &&
                s.format == d.format && s.width == d.width && s.height == d.height) {
                if (m_state != DEV_OK) {
                    r = D9Result(D9_ERR_DEVICELOST);
                } else {
                    CopyPixels(src, dst);
                    r = OK;
                }
            }
        }
    }
    return Finish(D9_CALL_GET_RENDER_TARGET_DATA, {}, r);
}

D9Result CDevice::CreateVertexDeclaration(const D9VertexElement* elements,
                                          ID9VertexDeclaration** declaration) {
    if (declaration) {
        *declaration = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_VERTEX_DECLARATION, &r)) {
        r = elements && declaration ? OK : INVALID;
        std::vector<D9VertexElement> list;
        for (uint32_t i = 0; r == OK; i++) {
            // Entries are read at indices 0 to 63 at most, so the end marker has to be among the
            // first 64. The test stands before the read and stops an unterminated list there.
            if (i == 64) {
                r = INVALID; // no end marker in reach
                break;
            }
            const D9VertexElement& e = elements[i];
            // The end marker is told by its stream number and must also have the unused type. A
            // marker in first place gives an empty declaration, which is accepted.
            if (e.stream == 0xFF) {
                if (e.type != D9_DECLTYPE_UNUSED) {
                    r = INVALID;
                }
                break;
            }
            if (e.stream >= 16 || e.type >= D9_DECLTYPE_UNUSED || e.method != 0 ||
                e.usage >= D9_DECLUSAGE_LIMIT || e.usageIndex >= 16 || (e.offset & 3)) {
                r = INVALID;
                break;
            }
            // Each element is compared with all before it. No usage may appear twice, and within a
            // stream the half-open byte ranges must not meet: after 12 bytes at offset 0 an
            // element at 8 is refused and one at 12 accepted. The elements need not be in order of
            // offset.
            for (const D9VertexElement& other : list) {
                const bool sameUse = other.usage == e.usage && other.usageIndex == e.usageIndex;
                const bool overlap = other.stream == e.stream &&
                                     e.offset < other.offset + DeclTypeSize(other.type) &&
                                     other.offset < e.offset + DeclTypeSize(e.type);
                if (sameUse || overlap) {
                    r = INVALID;
                }
            }
            list.push_back(e);
        }
        if (r == OK) {
            *declaration = new CDeclaration(this, std::move(list));
        }
    }
    return Finish(D9_CALL_CREATE_VERTEX_DECLARATION, {}, r);
}

D9Result CDevice::SetVertexDeclaration(ID9VertexDeclaration* declaration) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_VERTEX_DECLARATION, &r)) {
        CDeclaration* decl = static_cast<CDeclaration*>(declaration);
        r = !decl || decl->Device() == this ? OK : INVALID;
        if (r == OK) {
            // A declaration and an FVF code exclude each other, so setting one clears the other.
            // Setting null leaves neither, and draws are refused until a layout is set again.
            Rebind(m_decl, decl);
            m_fvf = 0;
            InputsChanged();
        }
    }
    return Finish(D9_CALL_SET_VERTEX_DECLARATION, {declaration ? 1u : 0u}, r);
}

D9Result CDevice::SetFVF(uint32_t fvf) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_FVF, &r)) {
        // A code of unknown size is refused and leaves the current layout in place. D9FvfSize
        // answering 0 is the sign for that.
        r = D9FvfSize(fvf) ? OK : INVALID;
        if (r == OK) {
            Rebind(m_decl, static_cast<CDeclaration*>(nullptr));
            m_fvf = fvf;
            InputsChanged();
        }
    }
    return Finish(D9_CALL_SET_FVF, {fvf}, r);
}

D9Result CDevice::SetStreamSource(uint32_t stream, ID9VertexBuffer* buffer, uint32_t offset,
                                  uint32_t stride) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_STREAM_SOURCE, &r)) {
        CVertexBuffer* vb = static_cast<CVertexBuffer*>(buffer);
        // Only stream 0 carries vertices here.
        r = stream == 0 && (!vb || (vb->Device() == this && stride != 0 && (offset & 3) == 0 &&
                                    offset < vb->Desc().size))
                ? OK
                : INVALID;
        if (r == OK) {
            // Removing the buffer also zeroes offset and stride. The input check is not made due
            // again, since it depends on layout and shader only; the draws compare the stride with
            // the vertex size each time.
            Rebind(m_stream, vb);
            m_streamOffset = vb ? offset : 0;
            m_streamStride = vb ? stride : 0;
        }
    }
    return Finish(D9_CALL_SET_STREAM_SOURCE, {stream, buffer ? 1u : 0u, offset, stride}, r);
}

D9Result CDevice::SetIndices(ID9IndexBuffer* buffer) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_INDICES, &r)) {
        CIndexBuffer* ib = static_cast<CIndexBuffer*>(buffer);
        r = !ib || ib->Device() == this ? OK : INVALID;
        if (r == OK) {
            Rebind(m_indices, ib);
        }
    }
    return Finish(D9_CALL_SET_INDICES, {buffer ? 1u : 0u}, r);
}

namespace {

// Byte code of a version this checker does not decode: found by its end token.
uint32_t ScanToEnd(const uint32_t* tokens) {
    // Starts behind the version token. Only comments are understood: their length in tokens is in
    // bits 16 to 30, so 0x0003FFFE skips three more. Without the skip a comment containing the end
    // value would cut the program short. The answer includes the end token; 0 means none was found
    // within the limit.
    for (uint32_t i = 1; i < D9VS_MAX_TOKENS; i++) {
        if (tokens[i] == 0x0000FFFF) {
            return i + 1;
        }
        if ((tokens[i] & 0xFFFF) == 0xFFFE) {
            i += (tokens[i] >> 16) & 0x7FFF;
        }
    }
    return 0;
}

} // namespace

D9Result CDevice::CreateVertexShader(const uint32_t* tokens, ID9VertexShader** shader) {
    if (shader) {
        *shader = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_VERTEX_SHADER, &r)) {
        r = INVALID;
        const bool software = (m_behaviour & D9_CREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        // The upper half 0xFFFE marks vertex byte code. With that fixed, versions can be compared
        // as plain numbers, the major version being above the minor.
        if (tokens && shader && (tokens[0] & 0xFFFF0000u) == 0xFFFE0000u) {
            // Software vertex processing runs every version; hardware up to its caps.
            const uint32_t limit = software ? D9VsVersion(3, 0) : m_caps.vertexShaderVersion;
            if (tokens[0] <= limit && tokens[0] >= D9VsVersion(1, 1)) {
                D9VsInfo info = {};
                if (tokens[0] == D9VsVersion(1, 1)) {
                    const uint32_t constants =
                        software ? VS_CONSTANTS
                                 : std::min(VS_CONSTANTS, m_caps.maxVertexShaderConst);
                    // The length is found first, so validation gets a bound that ends with the
                    // program. Only version 1.1 is validated; for later versions the end token is
                    // all that is required, and the shader is marked unchecked.
                    const size_t length = D9VsLength(tokens, D9VS_MAX_TOKENS);
                    if (length && D9VsValidate(tokens, length, constants, &info, nullptr, 0)) {
                        *shader = new CVertexShader(this, tokens, info.tokenCount, info, true);
                        r = OK;
                    }
                } else if (const uint32_t count = ScanToEnd(tokens)) {
                    *shader = new CVertexShader(this, tokens, count, info, false);
                    r = OK;
                }
            }
        }
    }
    return Finish(D9_CALL_CREATE_VERTEX_SHADER, {tokens ? tokens[0] : 0}, r);
}

D9Result CDevice::SetVertexShader(ID9VertexShader* shader) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_VERTEX_SHADER, &r)) {
        CVertexShader* vs = static_cast<CVertexShader*>(shader);
        r = !vs || vs->Device() == this ? OK : INVALID;
        if (r == OK) {
            // Null returns to the fixed vertex pipeline. The shader's inputs have to be matched
            // with the layout again in either case, hence the notice.
            Rebind(m_vs, vs);
            InputsChanged();
        }
    }
    return Finish(D9_CALL_SET_VERTEX_SHADER, {shader ? 1u : 0u}, r);
}

D9Result CDevice::CreatePixelShader(const uint32_t* tokens, ID9PixelShader** shader) {
    if (shader) {
        *shader = nullptr;
    }
    D9Result r;
    if (!Scripted(D9_CALL_CREATE_PIXEL_SHADER, &r)) {
        r = INVALID;
        // The upper half 0xFFFF marks pixel byte code, and the version must lie between 1.1 and
        // the caps. The instructions are not examined; a program passes when its end token is
        // found.
        if (tokens && shader && (tokens[0] & 0xFFFF0000u) == 0xFFFF0000u &&
            tokens[0] >= D9PsVersion(1, 1) && tokens[0] <= m_caps.pixelShaderVersion) {
            if (const uint32_t count = ScanToEnd(tokens)) {
                *shader = new CPixelShader(this, tokens, count);
                r = OK;
            }
        }
    }
    return Finish(D9_CALL_CREATE_PIXEL_SHADER, {tokens ? tokens[0] : 0}, r);
}

D9Result CDevice::SetPixelShader(ID9PixelShader* shader) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_PIXEL_SHADER, &r)) {
        CPixelShader* ps = static_cast<CPixelShader*>(shader);
        r = !ps || ps->Device() == this ? OK : INVALID;
        if (r == OK) {
            Rebind(m_ps, ps);
        }
    }
    return Finish(D9_CALL_SET_PIXEL_SHADER, {shader ? 1u : 0u}, r);
}

D9Result CDevice::SetVertexShaderConstantF(uint32_t first, const float* values, uint32_t count) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_VS_CONSTANT, &r)) {
        const bool software = (m_behaviour & D9_CREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        const uint32_t limit =
            software ? VS_CONSTANTS : std::min(VS_CONSTANTS, m_caps.maxVertexShaderConst);
        // A range that runs past the last register is refused whole, nothing of it is stored. With
        // 256 registers first 250 and count 6 fits, count 7 does not. Software processing offers
        // all 256 whatever the caps say.
        r = values && count && uint64_t(first) + count <= limit ? OK : INVALID;
        if (r == OK) {
            memcpy(m_vsc[first], values, sizeof(float) * 4 * count);
        }
    }
    // The log has room for numbers only, so it gets the bits of the first float as a sample of the
    // values. The null test is needed because a refused call may have come without values.
    return Finish(D9_CALL_SET_VS_CONSTANT, {first, count, values ? Bits(values) : 0u}, r);
}

D9Result CDevice::SetPixelShaderConstantF(uint32_t first, const float* values, uint32_t count) {
    D9Result r;
    if (!Scripted(D9_CALL_SET_PS_CONSTANT, &r)) {
        // Pixel shaders 1.x have 8 constant registers, 2.0 has 32.
        const uint32_t limit = m_caps.pixelShaderVersion >= D9PsVersion(2, 0) ? 32 : 8;
        // The limit follows the caps and not the shader bound at the time. It never exceeds the 32
        // registers m_psc holds.
        r = values && count && uint64_t(first) + count <= limit ? OK : INVALID;
        if (r == OK) {
            memcpy(m_psc[first], values, sizeof(float) * 4 * count);
        }
    }
    return Finish(D9_CALL_SET_PS_CONSTANT, {first, count, values ? Bits(values) : 0u}, r);
}

// What the three draw calls require in common: an open scene, a layout, a shader fed by it, and
// matching targets. vertexSize is written once the layout has passed. The lost state is not asked,
// so draws on a lost device are judged as on a working one.
D9Result CDevice::CheckDrawState(uint32_t* vertexSize) const {
    if (!m_inScene) {
        return INVALID;
    }
    // Recomputed only after a layout or shader change; a failure is remembered as well, so
    // repeated bad draws keep failing without a new check. The epoch is noted first, which is
    // harmless as every path below sets the result.
    if (m_inputsCheckedEpoch != m_inputsEpoch) {
        m_inputsCheckedEpoch = m_inputsEpoch;
        m_inputsVertexSize = 0;
        m_inputsResult = OK;
        if (m_decl) {
            for (const D9VertexElement& e : m_decl->m_elements) {
                if (e.stream == 0) {
                    // The size is the end of the element that reaches furthest, not the sum: 12
                    // bytes at offset 0 and 8 at offset 16 need 24. Other streams are passed over
                    // because SetStreamSource offers stream 0 alone.
                    m_inputsVertexSize =
                        std::max(m_inputsVertexSize, uint32_t(e.offset) + DeclTypeSize(e.type));
                }
            }
        } else if (m_fvf) {
            m_inputsVertexSize = D9FvfSize(m_fvf);
        } else {
            m_inputsResult = INVALID; // nothing says what a vertex holds
        }
        if (m_inputsResult == OK) {
            m_inputsResult = CheckShaderInputs();
        }
    }
    if (m_inputsResult != OK) {
        return INVALID;
    }
    *vertexSize = m_inputsVertexSize;
    // Not remembered between draws, since changing the target or depth buffer does not advance the
    // epoch.
    return CheckTargets();
}

// A vs_1_1 shader's declared inputs must all come from the vertex layout.
D9Result CDevice::CheckShaderInputs() const {
    // Without a shader, or with one of a version that was not validated, nothing is known about
    // inputs and the check passes.
    if (!m_vs || !m_vs->m_checked) {
        return OK;
    }
    // Kept from draw to draw: a draw allocates nothing.
    thread_local std::vector<uint32_t> have;
    have.clear();
    if (m_decl) {
        for (const D9VertexElement& e : m_decl->m_elements) {
            // Usage in the low byte and index above it, the form in which D9VsInfo lists the
            // declared inputs, so the two compare as numbers. Texture coordinate set 1 is the
            // usage plus 0x100.
            have.push_back(e.usage | uint32_t(e.usageIndex) << 8);
        }
    } else {
        // Translates the FVF code into the elements it implies, as if a declaration had been
        // given. A kind of data added to the FVF formats needs a line here, else shaders reading
        // it are refused.
        const uint32_t position = m_fvf & D9_FVF_POSITION_MASK;
        have.push_back(position == D9_FVF_XYZRHW ? D9_DECLUSAGE_POSITIONT : D9_DECLUSAGE_POSITION);
        if (position == D9_FVF_XYZB1) {
            have.push_back((m_fvf & D9_FVF_LASTBETA_D3DCOLOR) ? D9_DECLUSAGE_BLENDINDICES
                                                              : D9_DECLUSAGE_BLENDWEIGHT);
        }
        if (m_fvf & D9_FVF_NORMAL) {
            have.push_back(D9_DECLUSAGE_NORMAL);
        }
        if (m_fvf & D9_FVF_DIFFUSE) {
            have.push_back(D9_DECLUSAGE_COLOR);
        }
        const uint32_t tex = (m_fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT;
        for (uint32_t i = 0; i < tex; i++) {
            have.push_back(D9_DECLUSAGE_TEXCOORD | i << 8);
        }
    }
    // Unused slots hold D9VS_NO_INPUT and are skipped. The layout may offer more than the shader
    // reads, but not less.
    for (uint32_t input : m_vs->m_info.inputs) {
        if (input != D9VS_NO_INPUT && std::find(have.begin(), have.end(), input) == have.end()) {
            return INVALID;
        }
    }
    return OK;
}

D9Result CDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    D9Result r;
    if (!Scripted(D9_CALL_DRAW_PRIMITIVE, &r)) {
        uint32_t vertexSize = 0;
        const uint32_t vertices = VertexCount(type, primitiveCount);
        r = CheckDrawState(&vertexSize);
        // The state check comes first, so vertexSize is valid when compared. The stride may be
        // larger than the vertex, not smaller. With offset 0, stride 20, start 4 and 6 vertices,
        // 200 bytes must be there. A locked buffer is refused, as its contents may be half
        // written.
        if (r == OK &&
            (primitiveCount == 0 || vertices == 0 || !m_stream || m_streamStride < vertexSize ||
             m_stream->Locked() ||
             uint64_t(m_streamOffset) + (uint64_t(startVertex) + vertices) * m_streamStride >
                 m_stream->Desc().size)) {
            r = INVALID;
        }
    }
    return FinishDraw(D9_CALL_DRAW_PRIMITIVE, {type, startVertex, primitiveCount}, r);
}

D9Result CDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                       uint32_t vertexCount, uint32_t startIndex,
                                       uint32_t primitiveCount) {
    D9Result r;
    if (!Scripted(D9_CALL_DRAW_INDEXED_PRIMITIVE, &r)) {
        uint32_t vertexSize = 0;
        const uint32_t indices = VertexCount(type, primitiveCount);
        r = CheckDrawState(&vertexSize);
        // baseVertex may be negative, so the sum is signed and 64-bit: -10 with minIndex 4 gives
        // -6, which is refused below, while -4 with minIndex 4 starts at vertex 0.
        const int64_t first = int64_t(baseVertex) + minIndex;
        if (r == OK && (primitiveCount == 0 || indices == 0 || vertexCount == 0 || !m_stream ||
                        !m_indices || m_streamStride < vertexSize || m_stream->Locked() ||
                        m_indices->Locked() || first < 0 ||
                        uint64_t(m_streamOffset) + uint64_t(first + vertexCount) * m_streamStride >
                            m_stream->Desc().size ||
                        (uint64_t(startIndex) + indices) * 2 > m_indices->Desc().size)) {
            r = INVALID;
        }
        if (r == OK) {
            // Every index must fall inside the vertex range the call names.
            uint32_t lowest = 0, highest = 0;
            // Reads the stored indices directly, without a lock. The test above has shown that the
            // whole range lies in the index buffer, so the order of the two must stay.
            D9IndexRange(m_indices->Data() + size_t(startIndex) * 2, indices, 2, &lowest, &highest);
            // With minIndex 4 and vertexCount 10 the indices may run from 4 to 13. The sum is
            // 64-bit so that a large count cannot wrap. baseVertex plays no part, as it is added
            // after the index is read.
            if (lowest < minIndex || highest >= uint64_t(minIndex) + vertexCount) {
                r = INVALID;
            }
        }
    }
    return FinishDraw(
        D9_CALL_DRAW_INDEXED_PRIMITIVE,
        {type, uint32_t(baseVertex), minIndex, vertexCount, startIndex, primitiveCount}, r);
}

D9Result CDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data,
                                  uint32_t stride) {
    D9Result r;
    if (!Scripted(D9_CALL_DRAW_PRIMITIVE_UP, &r)) {
        uint32_t vertexSize = 0;
        r = CheckDrawState(&vertexSize);
        // The data pointer is tested for null but the vertices are not read, and their extent
        // cannot be checked as the caller gives no size. An index count has no place here.
        if (r == OK && (!data || primitiveCount == 0 || VertexCount(type, primitiveCount) == 0 ||
                        stride < vertexSize)) {
            r = INVALID;
        }
        if (r == OK) {
            // As on the platform, a user-pointer draw leaves no stream or indices bound.
            Rebind(m_stream, static_cast<CVertexBuffer*>(nullptr));
            Rebind(m_indices, static_cast<CIndexBuffer*>(nullptr));
            // Offset and stride go with the buffer, as in SetStreamSource with null. The next
            // buffer draw must set its stream again. A refused or scripted failure leaves the
            // bindings as they were.
            m_streamOffset = m_streamStride = 0;
        }
    }
    return FinishDraw(D9_CALL_DRAW_PRIMITIVE_UP, {type, primitiveCount, stride}, r);
}

} // namespace d9check

// --- The object ---------------------------------------------------------------------------

namespace d9check {

// Answers questions about the adapters from the test's table and creates devices. It has no fields
// of its own, so two objects give the same answers, and it keeps no track of the devices it made.
// Its log entries carry serial 0.
class CObject final : public ID9Object, public CCounted {
  public:
    D9_COUNTED

    uint32_t GetAdapterCount() override { return AdapterCount(); }

    D9Result GetAdapterIdentifier(uint32_t adapter, D9AdapterIdentifier* identifier) override {
        D9Result r;
        if (!Scripted(D9_CALL_GET_ADAPTER_IDENTIFIER, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            r = a && identifier ? OK : INVALID;
            if (r == OK) {
                *identifier = a->identifier;
            }
        }
        return Log(D9_CALL_GET_ADAPTER_IDENTIFIER, 0, {adapter}, r);
    }

    D9Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, D9Caps* caps) override {
        D9Result r;
        if (!Scripted(D9_CALL_GET_DEVICE_CAPS, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            r = a && caps ? OK : INVALID;
            // A device type other than the adapter's is not an invalid call but one that is not
            // available, provided the other arguments are good.
            if (r == OK && deviceType != a->caps.deviceType) {
                r = NOTAVAILABLE;
            }
            if (r == OK) {
                *caps = a->caps;
                // The ordinal is replaced by the index asked about, so a record used for several
                // adapters still reports the right number.
                caps->adapterOrdinal = adapter;
            }
        }
        return Log(D9_CALL_GET_DEVICE_CAPS, 0, {adapter, deviceType}, r);
    }

    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        const D9CheckAdapter* a = Adapter(adapter);
        // Modes are listed for X8R8G8B8 only; other formats have none. The count is held to the
        // array size. It returns a number and no result, so it is neither scripted nor logged.
        return a && format == D9_FMT_X8R8G8B8 ? std::min(a->modeCount, uint32_t(D9_CHECK_MODES))
                                              : 0;
    }

    D9Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                              D9DisplayMode* displayMode) override {
        D9Result r;
        if (!Scripted(D9_CALL_ENUM_ADAPTER_MODES, &r)) {
            // The count is 0 for an unknown adapter or format, so every mode number fails there.
            // Once the test passes, the adapter is known to exist and can be followed without
            // another check.
            r = displayMode && mode < GetAdapterModeCount(adapter, format) ? OK : INVALID;
            if (r == OK) {
                *displayMode = Adapter(adapter)->modes[mode];
            }
        }
        return Log(D9_CALL_ENUM_ADAPTER_MODES, 0, {adapter, format, mode}, r);
    }

    D9Result GetAdapterDisplayMode(uint32_t adapter, D9DisplayMode* mode) override {
        D9Result r;
        if (!Scripted(D9_CALL_GET_ADAPTER_DISPLAY_MODE, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            r = a && mode ? OK : INVALID;
            if (r == OK) {
                *mode = a->desktop;
            }
        }
        return Log(D9_CALL_GET_ADAPTER_DISPLAY_MODE, 0, {adapter}, r);
    }

    D9Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                               uint32_t usage, uint32_t resourceType, uint32_t format) override {
        D9Result r;
        if (!Scripted(D9_CALL_CHECK_DEVICE_FORMAT, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            // Turns resource type and usage into the uses the adapter's format list knows. A plain
            // surface brings none of its own, only those from its usage.
            uint32_t uses = 0;
            if (resourceType == D9_RTYPE_TEXTURE) {
                uses = D9_CHECK_FORMAT_TEXTURE;
            } else if (resourceType == D9_RTYPE_CUBETEXTURE) {
                uses = D9_CHECK_FORMAT_CUBE;
            } else if (resourceType != D9_RTYPE_SURFACE) {
                // Dropping the adapter makes an unknown resource type end as an invalid call, by
                // the same path as an unknown adapter.
                a = nullptr;
            }
            if (usage & D9_USAGE_RENDERTARGET) {
                uses |= D9_CHECK_FORMAT_RENDERTARGET;
            }
            if (usage & D9_USAGE_DEPTHSTENCIL) {
                uses |= D9_CHECK_FORMAT_DEPTH;
            }
            if (!a ||
                (usage & ~(D9_USAGE_RENDERTARGET | D9_USAGE_DEPTHSTENCIL | D9_USAGE_DYNAMIC)) ||
                deviceType != a->caps.deviceType || adapterFormat != a->desktop.format) {
                // Separates the two failures: an unknown adapter, resource type or device type is
                // an invalid call, while a usage not offered or a display format other than the
                // desktop's is merely not available.
                r = a && deviceType == a->caps.deviceType ? NOTAVAILABLE : INVALID;
            } else {
                r = FormatHas(a, format, uses) ? OK : NOTAVAILABLE;
            }
        }
        return Log(D9_CALL_CHECK_DEVICE_FORMAT, 0,
                   {adapter, deviceType, adapterFormat, usage, resourceType, format}, r);
    }

    D9Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                    uint32_t renderTargetFormat, uint32_t depthFormat) override {
        D9Result r;
        if (!Scripted(D9_CALL_CHECK_DEPTH_STENCIL_MATCH, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            if (!a || deviceType != a->caps.deviceType) {
                r = INVALID;
            } else {
                // Both formats are looked up on their own; any listed depth format goes with any
                // listed target. No particular pair can be ruled out this way.
                r = adapterFormat == a->desktop.format &&
                            FormatHas(a, renderTargetFormat, D9_CHECK_FORMAT_RENDERTARGET) &&
                            FormatHas(a, depthFormat, D9_CHECK_FORMAT_DEPTH)
                        ? OK
                        : NOTAVAILABLE;
            }
        }
        return Log(D9_CALL_CHECK_DEPTH_STENCIL_MATCH, 0,
                   {adapter, deviceType, adapterFormat, renderTargetFormat, depthFormat}, r);
    }

    D9Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType,
                                        uint32_t surfaceFormat, uint32_t windowed,
                                        uint32_t multiSample, uint32_t* qualityLevels) override {
        if (qualityLevels) {
            *qualityLevels = 0;
        }
        D9Result r;
        if (!Scripted(D9_CALL_CHECK_MULTISAMPLE, &r)) {
            const D9CheckAdapter* a = Adapter(adapter);
            // The limit of 16 protects the shift further down. Surface format and windowed are
            // logged but do not influence the answer.
            if (!a || deviceType != a->caps.deviceType || multiSample > 16) {
                r = INVALID;
            } else if (multiSample == D9_MULTISAMPLE_NONE) {
                r = OK;
                if (qualityLevels) {
                    *qualityLevels = 1;
                }
            } else if (multiSample == D9_MULTISAMPLE_NONMASKABLE) {
                // The number of levels is reported even when it is 0 and the call fails. For the
                // maskable kinds the output becomes 1 on success and otherwise keeps the 0 set at
                // the start.
                r = a->nonMaskableLevels ? OK : NOTAVAILABLE;
                if (qualityLevels) {
                    *qualityLevels = a->nonMaskableLevels;
                }
            } else {
                r = (a->multiSampleMask & (1u << multiSample)) ? OK : NOTAVAILABLE;
                if (qualityLevels && r == OK) {
                    *qualityLevels = 1;
                }
            }
        }
        return Log(D9_CALL_CHECK_MULTISAMPLE, 0,
                   {adapter, deviceType, surfaceFormat, windowed, multiSample}, r);
    }

    // The output is null unless a device is really made, also when the script answers. The call is
    // logged under serial 0, as it belongs to the object and a failed one has no device.
    D9Result CreateDevice(uint32_t adapter, uint32_t deviceType, uintptr_t focusWindow,
                          uint32_t behaviour, D9PresentParams* params,
                          ID9Device** device) override {
        if (device) {
            *device = nullptr;
        }
        D9Result r;
        if (!Scripted(D9_CALL_CREATE_DEVICE, &r)) {
            r = Create(adapter, deviceType, focusWindow, behaviour, params, device);
        }
        return Log(D9_CALL_CREATE_DEVICE, 0, {adapter, deviceType, behaviour}, r);
    }

  private:
    D9Result Create(uint32_t adapter, uint32_t deviceType, uintptr_t focusWindow,
                    uint32_t behaviour, D9PresentParams* params, ID9Device** device) {
        const D9CheckAdapter* a = Adapter(adapter);
        if (!a || !device || !params) {
            return INVALID;
        }
        if (deviceType != a->caps.deviceType) {
            return NOTAVAILABLE;
        }
        // Picks out the two processing bits. With both or neither set the value equals neither
        // constant and the call is refused below; the first test lets any of the listed flags
        // through.
        const uint32_t processing =
            behaviour & (D9_CREATE_SOFTWARE_VERTEXPROCESSING | D9_CREATE_HARDWARE_VERTEXPROCESSING);
        if (behaviour & ~(processing | D9_CREATE_PUREDEVICE | 0x2u | 0x4u)) {
            return INVALID;
        }
        // Exactly one kind of vertex processing; hardware needs transform and lighting, a
        // pure device needs hardware processing and the capability.
        if (processing != D9_CREATE_SOFTWARE_VERTEXPROCESSING &&
            processing != D9_CREATE_HARDWARE_VERTEXPROCESSING) {
            return INVALID;
        }
        if (processing == D9_CREATE_HARDWARE_VERTEXPROCESSING &&
            !(a->caps.devCaps & D9_DEVCAPS_HWTRANSFORMANDLIGHT)) {
            return INVALID;
        }
        if ((behaviour & D9_CREATE_PUREDEVICE) &&
            (processing != D9_CREATE_HARDWARE_VERTEXPROCESSING ||
             !(a->caps.devCaps & D9_DEVCAPS_PUREDEVICE))) {
            return INVALID;
        }
        // The device gets its own copy of the caps, so later changes to the adapter's caps do not
        // reach it. Memory limit and format list are read from the adapter's record at each use.
        D9Caps caps = a->caps;
        caps.adapterOrdinal = adapter;
        CDevice* created = new CDevice(adapter, caps, behaviour, focusWindow);
        // Start fills in defaults, and the copy keeps them from the caller until the device is
        // known to work.
        D9PresentParams copy = *params;
        const D9Result r = created->Start(&copy);
        if (r != OK) {
            // Giving up the only reference runs Free, which deletes the device, as it has no
            // resources at this point. The output is still null from CreateDevice.
            created->Release();
            return r;
        }
        *params = copy;
        *device = created;
        return OK;
    }
};

} // namespace d9check

using namespace d9check;

ID9Object* D9Create() {
    D9Result r = D9_OK;
    ID9Object* object = nullptr;
    // A scripted result skips the creation, so the caller gets null whatever the result. The
    // function returns a pointer only; the reason for a failure is found in the log.
    if (!Scripted(D9_CALL_CREATE, &r)) {
        r = Available() ? D9Result(D9_OK) : D9Result(D9_ERR_NOTAVAILABLE);
        if (r == D9_OK) {
            object = new CObject;
        }
    }
    Log(D9_CALL_CREATE, 0, {}, r);
    return object;
}

// --- Inspection ---------------------------------------------------------------------------

namespace {

// Every inspection of a device goes through here; a null one ends the test at once instead of
// crashing later. The cast is unchecked, so the device must be one made by this file's object and
// not a drawing device.
CDevice* Dev(ID9Device* device) {
    if (!device) {
        Fatal("inspection of a null device");
    }
    return static_cast<CDevice*>(device);
}

} // namespace

// Acts directly on the state without a log entry, so the call log holds only what the code under
// test did.
void D9CheckLoseDevice(ID9Device* device) {
    Dev(device)->Lose();
}
void D9CheckAllowReset(ID9Device* device) {
    Dev(device)->AllowReset();
}
uint32_t D9CheckDeviceSerial(ID9Device* device) {
    return Dev(device)->Serial();
}
bool D9CheckIsLost(ID9Device* device) {
    return Dev(device)->Lost();
}
bool D9CheckInScene(ID9Device* device) {
    return Dev(device)->m_inScene;
}
uint32_t D9CheckFrames(ID9Device* device) {
    return Dev(device)->m_frames;
}

uint32_t D9CheckRenderState(ID9Device* device, uint32_t state) {
    // A state outside the table answers 0, which a test cannot tell from a stored 0. The state
    // table is read as it stands, including defaults nobody set.
    return state < D9_RS_LIMIT ? Dev(device)->m_rs[state] : 0;
}
uint32_t D9CheckSamplerState(ID9Device* device, uint32_t sampler, uint32_t state) {
    return sampler < 16 && state < D9_SAMP_LIMIT ? Dev(device)->m_samp[sampler][state] : 0;
}
uint32_t D9CheckTextureStageState(ID9Device* device, uint32_t stage, uint32_t state) {
    return stage < 8 && state < D9_TSS_LIMIT ? Dev(device)->m_tss[stage][state] : 0;
}
ID9BaseTexture* D9CheckTexture(ID9Device* device, uint32_t sampler) {
    // The pointer is borrowed: no reference is added, so a test must not release it. The same
    // holds for the other inspection functions that return an object.
    return sampler < 16 ? Dev(device)->m_textureIface[sampler] : nullptr;
}
const float* D9CheckVsConstant(ID9Device* device, uint32_t reg) {
    // Points into the device's own registers. Later calls that set constants change what it shows,
    // so values to be compared over time must be copied. Out of range gives null.
    return reg < 256 ? Dev(device)->m_vsc[reg] : nullptr;
}
const float* D9CheckPsConstant(ID9Device* device, uint32_t reg) {
    return reg < 32 ? Dev(device)->m_psc[reg] : nullptr;
}
ID9VertexShader* D9CheckVertexShader(ID9Device* device) {
    return Dev(device)->m_vs;
}
ID9PixelShader* D9CheckPixelShader(ID9Device* device) {
    return Dev(device)->m_ps;
}
uint32_t D9CheckFvf(ID9Device* device) {
    return Dev(device)->m_fvf;
}
ID9VertexDeclaration* D9CheckDeclaration(ID9Device* device) {
    return Dev(device)->m_decl;
}
const D9VertexElement* D9CheckDeclarationElements(ID9VertexDeclaration* declaration,
                                                  unsigned* count) {
    // count must not be null here, unlike the outputs of the functions that follow. The elements
    // belong to the declaration and are valid as long as it lives.
    const auto* decl = static_cast<const CDeclaration*>(declaration);
    *count = decl ? unsigned(decl->m_elements.size()) : 0;
    return decl ? decl->m_elements.data() : nullptr;
}
ID9Surface* D9CheckRenderTarget(ID9Device* device) {
    return Dev(device)->m_rt;
}
ID9Surface* D9CheckDepthStencil(ID9Device* device) {
    return Dev(device)->m_depth;
}
D9PresentParams D9CheckPresentParams(ID9Device* device) {
    return Dev(device)->m_params;
}
uint32_t D9CheckBehaviour(ID9Device* device) {
    return Dev(device)->m_behaviour;
}
D9Viewport D9CheckViewport(ID9Device* device) {
    return Dev(device)->m_viewport;
}

uint32_t D9CheckLod(ID9BaseTexture* texture) {
    // The slow cast is good enough for an inspection; the draw path uses AsTex. A texture that is
    // not one of this file's answers 0.
    CTexBase* tex = texture ? dynamic_cast<CTexBase*>(texture) : nullptr;
    return tex ? tex->Core()->lod : 0;
}

const uint32_t* D9CheckShaderTokens(ID9VertexShader* shader, uint32_t* count) {
    // A null shader gives a null pointer and a count of 0. The tokens are the shader's own copy,
    // end token included.
    CVertexShader* vs = static_cast<CVertexShader*>(shader);
    if (count) {
        *count = vs ? uint32_t(vs->m_tokens.size()) : 0;
    }
    return vs ? vs->m_tokens.data() : nullptr;
}

ID9VertexBuffer* D9CheckStream(ID9Device* device, uint32_t* offset, uint32_t* stride) {
    return Dev(device)->Stream(offset, stride);
}

ID9IndexBuffer* D9CheckIndices(ID9Device* device) {
    return Dev(device)->Indices();
}

const uint8_t* D9CheckVertexData(ID9VertexBuffer* buffer, uint32_t* size) {
    // The bytes are the buffer's live storage, including the zeros of a fresh buffer and the
    // pattern a discard leaves. The pointer remains valid for the buffer's life, since the storage
    // never changes size.
    CVertexBuffer* vb = static_cast<CVertexBuffer*>(buffer);
    if (size) {
        *size = vb ? vb->Desc().size : 0;
    }
    return vb ? vb->Data() : nullptr;
}

const uint8_t* D9CheckIndexData(ID9IndexBuffer* buffer, uint32_t* size) {
    CIndexBuffer* ib = static_cast<CIndexBuffer*>(buffer);
    if (size) {
        *size = ib ? ib->Desc().size : 0;
    }
    return ib ? ib->Data() : nullptr;
}
