// The drawing device's object, device and resources over GL 3.3 core. Resources keep a host
// copy where Direct3D lets the caller lock them (managed textures, buffers, plain surfaces) and
// upload on unlock; render targets live only in GL and are read back when locked or copied.
#include "platform/d3d9/gl/gl_local.h"

#include "platform/d3d9/indexrange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace d9gl {

namespace {

constexpr D9Result OK = D9_OK;
constexpr D9Result INVALID = D9Result(D9_ERR_INVALIDCALL);
constexpr D9Result NOTAVAILABLE = D9Result(D9_ERR_NOTAVAILABLE);

// Counters shared by every device in the process, read through the D9Gl functions at the end. The
// refused count takes in shaders the driver would not compile, programs it would not link and
// token streams the translators turned down; programs counts successful links made in
// CurrentProgram.
struct GlStats {
    uint32_t programs = 0;
    uint32_t refused = 0;
    // Overwritten by Compile before the result is known, so after a refusal it holds the text that
    // failed.
    std::string lastSource;
};
GlStats s_stats;

// --- Formats ------------------------------------------------------------------------------

struct FormatInfo {
    // The Direct3D format is the lookup key of FindFormat, which returns the first row that
    // matches.
    uint32_t format;
    // The GL storage format. For block formats it is also the format named in each compressed
    // upload, so it must match what the storage was made with.
    GLenum internal;
    GLenum layout; // pixel layout of the upload; 0 for block formats
    GLenum type;
    // Which stored channel a shader sees as red, green, blue and alpha. L8 is one byte stored in
    // red; {R, R, R, ONE} makes a stored 0.5 sample as (0.5, 0.5, 0.5, 1). The swizzle acts on
    // sampling alone, not on pixels read back from a framebuffer.
    GLint swizzle[4];
    // Whether CreateRenderTarget, CreateTexture with render target usage and CheckDeviceFormat
    // accept the format as a target. The depth rows are marked too, but those callers filter depth
    // formats separately.
    bool renderable;
};

// Abbreviations for the swizzle column of the table below. ZERO and ONE are swizzle values that
// sample as the constants 0 and 1, whatever the texture stores.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Host layouts are Direct3D's: little-endian words with the first-named channel highest.
const FormatInfo FORMATS[] = {
    {D9_FMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, A}, true},
    {D9_FMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {R, G, B, ONE}, true},
    {D9_FMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {R, G, B, ONE}, false},
    {D9_FMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, true},
    {D9_FMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, true},
    {D9_FMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true},
    {D9_FMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false},
    {D9_FMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, ONE}, false},
    {D9_FMT_R3G3B2, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, {R, G, B, ONE}, false},
    {D9_FMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, R}, false},
    {D9_FMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, false},
    {D9_FMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false},
    // Nibbles are widened to A8L8 on upload.
    {D9_FMT_A4L4, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {R, R, R, G}, false},
    {D9_FMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, {R, G, ONE, ONE}, false},
    {D9_FMT_V16U16, GL_RG16_SNORM, GL_RG, GL_SHORT, {R, G, ONE, ONE}, false},
    {D9_FMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, {R, G, ONE, ONE}, false},
    {D9_FMT_R32F, GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, true},
    {D9_FMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, false},
    {D9_FMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false},
    {D9_FMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, false},
    {D9_FMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false},
    {D9_FMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, false},
    {D9_FMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}, true},
    {D9_FMT_D16, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, G, B, A}, true},
};

// Linear search of the table. Null means the format has no GL counterpart here; the create calls
// take that as an invalid call and CheckDeviceFormat as not available. The pointer is into a
// static table, so it stays valid.
const FormatInfo* FindFormat(uint32_t format) {
    for (const FormatInfo& info : FORMATS) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

// Bytes of one row of a level and of the whole level, in Direct3D's layout.
uint32_t RowBytes(uint32_t format, uint32_t width) {
    if (D9FormatIsBlock(format)) {
        // Block formats store 4x4 texels together, so the width is rounded up to whole blocks. A
        // DXT1 level 10 wide has (10 + 3) / 4 = 3 blocks of 8 bytes, 24 in all; a DXT5 level of
        // that width takes 48. A level 1 or 2 texels wide still takes a full block.
        return ((width + 3) / 4) * (format == D9_FMT_DXT1 ? 8 : 16);
    }
    return width * (D9FormatBits(format) / 8);
}
// Rows of storage rather than of texels: a block format has one for every four texel rows, rounded
// up, so a height of 10 gives 3. Multiplied by RowBytes this is the size of a level, and both must
// be used together for host copies and uploads to agree.
uint32_t Rows(uint32_t format, uint32_t height) {
    return D9FormatIsBlock(format) ? (height + 3) / 4 : height;
}

// Uploads one level from Direct3D's layout.
void Upload(GLenum target, uint32_t level, const FormatInfo& info, uint32_t width, uint32_t height,
            const uint8_t* bits) {
    // Host rows are packed with no padding. A 16-bit level 3 texels wide has 6-byte rows, and GL's
    // default alignment of 4 would step 8 bytes per row, shearing the picture and reading past the
    // end. The setting is context state, so it is made before each upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A layout of 0 marks the block formats, which go through the compressed entry point with an
    // explicit byte size instead of a pixel layout and type.
    if (!info.layout) {
        const uint32_t size = RowBytes(info.format, width) * Rows(info.format, height);
        glCompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(width), GLsizei(height),
                                  info.internal, GLsizei(size), bits);
        return;
    }
    if (info.format == D9_FMT_A4L4) {
        std::vector<uint8_t> wide(size_t(width) * height * 2);
        for (size_t i = 0; i < size_t(width) * height; i++) {
            // The low nibble is luminance and the high one alpha. Multiplying by 17 spreads 0 to
            // 15 over 0 to 255 exactly: the byte 0xC3 becomes luminance 3 * 17 = 51 and alpha 12 *
            // 17 = 204. The output order, luminance then alpha, is what the row's RG layout and
            // swizzle expect.
            wide[2 * i] = uint8_t((bits[i] & 0xF) * 17);
            wide[2 * i + 1] = uint8_t((bits[i] >> 4) * 17);
        }
        glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(width), GLsizei(height), info.layout,
                        info.type, wide.data());
        return;
    }
    glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(width), GLsizei(height), info.layout,
                    info.type, bits);
}

// Makes a texture's storage with the format's swizzle.
GLuint MakeTexture(GLenum target, const FormatInfo& info, uint32_t width, uint32_t height,
                   uint32_t levels) {
    // Storage is made for every level of every face up front; Upload then replaces contents with
    // sub-image calls, which need the level to exist already.
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    const uint32_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (uint32_t face = 0; face < faces; face++) {
        // GL numbers the six face targets consecutively from positive X, in the order +X, -X, +Y,
        // -Y, +Z, -Z. Direct3D's face numbers run the same way, so a face index is simply added:
        // face 3 is negative Y.
        const GLenum image = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
        uint32_t w = width, h = height;
        for (uint32_t level = 0; level < levels; level++) {
            if (!info.layout) {
                const uint32_t size = RowBytes(info.format, w) * Rows(info.format, h);
                // Block levels start out as zeroed blocks. The uncompressed branch passes no data,
                // which leaves the contents undefined until something is uploaded or drawn.
                std::vector<uint8_t> zero(size);
                glCompressedTexImage2D(image, GLint(level), info.internal, GLsizei(w), GLsizei(h),
                                       0, GLsizei(size), zero.data());
            } else {
                glTexImage2D(image, GLint(level), GLint(info.internal), GLsizei(w), GLsizei(h), 0,
                             info.layout, info.type, nullptr);
            }
            // Each side halves on its own and stops at 1, so a 64x16 chain runs 32x8, 16x4, 8x2,
            // 4x1, 2x1, 1x1. LevelWidth and LevelHeight compute the same sizes from the top level;
            // the two must agree or uploads would not fit the storage.
            w = std::max(1u, w >> 1);
            h = std::max(1u, h >> 1);
        }
    }
    // GL expects a chain down to 1x1 unless told where it ends. Without this a texture with fewer
    // levels would be incomplete under a mipmapping filter and would not sample its contents. The
    // level count must be at least 1, which the callers ensure.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, info.swizzle);
    return name;
}

// --- Reference counting -------------------------------------------------------------------

class CDevice;

// Base of the counted objects. An object starts with one reference that belongs to whoever created
// it, and deletes itself when the last is released, so it must be made with new. The count is a
// plain integer: calls from several threads need ordering by the caller.
class CCounted {
  public:
    virtual ~CCounted() = default;
    uint32_t DoAddRef() { return ++m_refs; }
    uint32_t DoRelease() {
        // The remaining count is copied to a local first because the member is gone once the
        // object has deleted itself.
        const uint32_t left = --m_refs;
        if (!left) {
            delete this;
        }
        return left;
    }

  private:
    uint32_t m_refs = 1;
};

// A resource class inherits from both an interface and CCounted. The interface's virtual AddRef
// and Release have to be overridden in the final class, and these bodies send them to the shared
// count.
#define D9GL_COUNTED                                                                               \
    uint32_t AddRef() override {                                                                   \
        return DoAddRef();                                                                         \
    }                                                                                              \
    uint32_t Release() override {                                                                  \
        return DoRelease();                                                                        \
    }

// Replaces the counted pointer in a slot. The new value is referenced before the old one is
// released: when both are the same object and the slot holds its last reference, the other order
// would delete it just before storing it again. Passing null simply lets go.
template <class T> void Hold(T** slot, T* value) {
    if (value) {
        value->AddRef();
    }
    if (*slot) {
        (*slot)->Release();
    }
    *slot = value;
}

// --- Textures -----------------------------------------------------------------------------

class CTextureBase : public CCounted {
  public:
    // Sampled textures get a host copy of every level in Direct3D's layout, because locking hands
    // out that memory. Render and depth targets get none, and the empty m_host is what later makes
    // DoLock, DoUnlock and CopyFrom refuse them.
    CTextureBase(GLenum target, const FormatInfo& info, uint32_t width, uint32_t height,
                 uint32_t levels, uint32_t usage, uint32_t pool)
        : m_target(target), m_info(info), m_width(width), m_height(height), m_levels(levels),
          m_usage(usage), m_pool(pool) {
        m_name = MakeTexture(target, info, width, height, levels);
        if (!(usage & (D9_USAGE_RENDERTARGET | D9_USAGE_DEPTHSTENCIL))) {
            const uint32_t faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
            m_host.resize(size_t(faces) * levels);
            m_locked.assign(size_t(faces) * levels, false);
            for (uint32_t face = 0; face < faces; face++) {
                for (uint32_t level = 0; level < levels; level++) {
                    // Levels are stored face by face, so an index is face * levels + level: with 5
                    // levels, face 2 level 1 is entry 11. DoLock, DoUnlock, CopyFrom and m_locked
                    // use the same formula.
                    m_host[face * levels + level].resize(
                        size_t(RowBytes(info.format, LevelWidth(level))) *
                        Rows(info.format, LevelHeight(level)));
                }
            }
        }
    }
    ~CTextureBase() override { glDeleteTextures(1, &m_name); }

    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, m_width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, m_height >> level); }

    // Hands out a pointer into the host copy without touching GL; the matching DoUnlock does the
    // upload. A second lock of the same face and level is refused until then. The face is not
    // range-checked here, so callers pass 0 or check it first, as CCubeTexture does.
    D9Result DoLock(uint32_t face, uint32_t level, D9LockedRect* locked, const D9Rect* rect) {
        if (!locked || level >= m_levels || m_host.empty() || m_locked[face * m_levels + level]) {
            return INVALID;
        }
        std::vector<uint8_t>& host = m_host[face * m_levels + level];
        const uint32_t pitch = RowBytes(m_info.format, LevelWidth(level));
        uint32_t offset = 0;
        if (rect) {
            // A rectangle must be non-empty and lie within the level. The signs are tested first,
            // since right and bottom are then compared as unsigned and a negative value would turn
            // into a huge one.
            if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left ||
                rect->bottom <= rect->top || uint32_t(rect->right) > LevelWidth(level) ||
                uint32_t(rect->bottom) > LevelHeight(level)) {
                return INVALID;
            }
            const bool block = D9FormatIsBlock(m_info.format);
            const uint32_t x = block ? uint32_t(rect->left) / 4 : uint32_t(rect->left);
            const uint32_t y = block ? uint32_t(rect->top) / 4 : uint32_t(rect->top);
            // The byte where the rectangle begins. In A8R8G8B8, 16 wide, left 3 and top 2 give 2 *
            // 64 + 3 * 4 = 140. For blocks x and y count blocks: DXT1, 64 wide, left 8 and top 4
            // give x = 2, y = 1 and 128 + 2 * 8 = 144. The division by 4 rounds a corner inside a
            // block down to that block's start.
            offset = y * pitch + RowBytes(m_info.format, block ? x * 4 : x);
        }
        // The pitch is that of the whole level even for a partial lock, because the caller steps
        // through the full rows of the host copy.
        locked->pitch = int32_t(pitch);
        locked->bits = host.data() + offset;
        m_locked[face * m_levels + level] = true;
        return OK;
    }
    // Sends the host copy to GL. The whole level goes up whatever rectangle was locked, as the
    // rectangle is not remembered. Unlocking a level that is not locked is an error and uploads
    // nothing.
    D9Result DoUnlock(uint32_t face, uint32_t level) {
        if (level >= m_levels || m_host.empty() || !m_locked[face * m_levels + level]) {
            return INVALID;
        }
        m_locked[face * m_levels + level] = false;
        glBindTexture(m_target, m_name);
        const GLenum image =
            m_target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
        Upload(image, level, m_info, LevelWidth(level), LevelHeight(level),
               m_host[face * m_levels + level].data());
        return OK;
    }
    // Copies another texture's levels that both have, matching by size from the top.
    D9Result CopyFrom(const CTextureBase& source) {
        // Both ends need a host copy, the same format and the same kind of texture. Levels are
        // copied as raw bytes with no conversion, so any difference in format would misread them.
        if (source.m_host.empty() || m_host.empty() || source.m_info.format != m_info.format ||
            source.m_target != m_target) {
            return INVALID;
        }
        uint32_t skip = 0;
        // Finds the source level whose width is no larger than this texture's top. A source 256
        // wide copied into one 64 wide skips 2 levels, so source level 2 lands in level 0, level 3
        // in level 1 and so on, until either chain runs out.
        while (skip < source.m_levels && source.LevelWidth(skip) > m_width) {
            skip++;
        }
        const uint32_t faces = m_target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
        glBindTexture(m_target, m_name);
        for (uint32_t face = 0; face < faces; face++) {
            for (uint32_t level = 0; level < m_levels && level + skip < source.m_levels; level++) {
                const auto& from = source.m_host[face * source.m_levels + level + skip];
                auto& to = m_host[face * m_levels + level];
                // The skip is found from widths alone; comparing byte sizes catches levels whose
                // heights differ and would not fit.
                if (from.size() != to.size()) {
                    return INVALID;
                }
                // The host copy is updated along with GL, so a later lock of this texture shows
                // the copied picture.
                to = from;
                const GLenum image = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : m_target;
                Upload(image, level, m_info, LevelWidth(level), LevelHeight(level), to.data());
            }
        }
        return OK;
    }

    GLenum m_target;
    // A copy of the table row, so the texture carries its format, layout and swizzle with no
    // further lookups.
    FormatInfo m_info;
    uint32_t m_width, m_height, m_levels, m_usage, m_pool;
    GLuint m_name = 0;
    // The most detailed level to use, as last given to SetLOD and limited to the last level.
    uint32_t m_lod = 0;
    uint32_t m_priority = 0;
    std::vector<std::vector<uint8_t>> m_host; // face-major levels; empty for targets
    // Per face and level: several levels may be locked at once, as a whole-chain update does.
    std::vector<bool> m_locked;
};

class CSurface;

class CTexture final : public ID9Texture, public CTextureBase {
  public:
    using CTextureBase::CTextureBase;
    D9GL_COUNTED
    uint32_t GetLevelCount() override { return m_levels; }
    // Only managed textures honour the setting; for other pools the call returns the old value and
    // changes nothing. The value is limited to the last level: for 5 levels a request of 9 becomes
    // 4. Moving GL's base level hides the finer levels while their data stays in place.
    uint32_t SetLOD(uint32_t lod) override {
        const uint32_t old = m_lod;
        if (m_pool == D9_POOL_MANAGED) {
            m_lod = std::min(lod, m_levels - 1);
            glBindTexture(GL_TEXTURE_2D, m_name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(m_lod));
        }
        return old;
    }
    uint32_t SetPriority(uint32_t priority) override {
        const uint32_t old = m_priority;
        m_priority = priority;
        return old;
    }
    void PreLoad() override {}
    D9Result GetLevelDesc(uint32_t level, D9SurfaceDesc* desc) override;
    // The lock flags are ignored: the host copy is handed out whatever they say, and the unlock
    // uploads the level.
    D9Result LockRect(uint32_t level, D9LockedRect* locked, const D9Rect* rect, uint32_t) override {
        return DoLock(0, level, locked, rect);
    }
    D9Result UnlockRect(uint32_t level) override { return DoUnlock(0, level); }
    D9Result AddDirtyRect(const D9Rect*) override { return OK; }
    D9Result GetSurfaceLevel(uint32_t level, ID9Surface** surface) override;
};

// Six faces over the same base as the flat texture. Cube textures are created without target
// usage, so their host copies exist and locking works on each face and level on its own.
class CCubeTexture final : public ID9CubeTexture, public CTextureBase {
  public:
    using CTextureBase::CTextureBase;
    D9GL_COUNTED
    uint32_t GetLevelCount() override { return m_levels; }
    uint32_t SetLOD(uint32_t lod) override {
        const uint32_t old = m_lod;
        m_lod = std::min(lod, m_levels - 1);
        return old;
    }
    uint32_t SetPriority(uint32_t priority) override {
        const uint32_t old = m_priority;
        m_priority = priority;
        return old;
    }
    void PreLoad() override {}
    D9Result LockRect(uint32_t face, uint32_t level, D9LockedRect* locked, const D9Rect* rect,
                      uint32_t) override {
        // The base does not check the face, and its index formula would run past the arrays for a
        // face of 6 or more.
        return face < 6 ? DoLock(face, level, locked, rect) : INVALID;
    }
    D9Result UnlockRect(uint32_t face, uint32_t level) override {
        return face < 6 ? DoUnlock(face, level) : INVALID;
    }
};

// Goes from the interface pointer to the shared base. The concrete classes inherit from the
// interface and from CTextureBase side by side, so the cast must pass through the concrete type to
// adjust the address; a reinterpretation of the pointer would be wrong. Null or an unknown type
// gives null, which SetTexture uses to reject foreign objects.
CTextureBase* TextureOf(ID9BaseTexture* texture) {
    if (!texture) {
        return nullptr;
    }
    // Both kinds are final, so the exact type decides: no walk of the hierarchy for each
    // sampler of each draw.
    const std::type_info& type = typeid(*texture);
    if (type == typeid(CTexture)) {
        return static_cast<CTexture*>(texture);
    }
    if (type == typeid(CCubeTexture)) {
        return static_cast<CCubeTexture*>(texture);
    }
    return nullptr;
}

// --- Surfaces -----------------------------------------------------------------------------

enum SurfaceKind { SURF_TARGET, SURF_DEPTH, SURF_PLAIN, SURF_LEVEL };

// One class for four cases told apart by m_kind: colour targets and depth surfaces own a GL
// texture, plain surfaces are host memory alone, and texture levels borrow everything from their
// parent. Locks on a level are passed to the parent when it has a host copy; the rest work on
// m_host, and an empty m_host means the surface cannot be locked.
class CSurface final : public ID9Surface, public CCounted {
  public:
    CSurface(SurfaceKind kind, uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
             bool lockable)
        : m_kind(kind), m_width(width), m_height(height), m_format(format), m_pool(pool),
          m_lockable(lockable) {
        const FormatInfo* info = FindFormat(format);
        // The format row is dereferenced unchecked, so callers must have established that the
        // table knows the format. CreateRenderTarget does so with FindFormat, the depth path with
        // D9FormatIsDepth, and MakeBackBuffer by narrowing the format beforehand.
        if (kind == SURF_TARGET || kind == SURF_DEPTH) {
            m_name = MakeTexture(GL_TEXTURE_2D, *info, width, height, 1);
        }
        // A host copy is made for plain surfaces, whose only storage it is, and for lockable
        // targets, which read their picture into it when locked.
        if (kind == SURF_PLAIN || lockable) {
            m_host.resize(size_t(RowBytes(format, width)) * Rows(format, height));
        }
    }
    // A level of a texture.
    CSurface(CTexture* parent, uint32_t level)
        : m_kind(SURF_LEVEL), m_width(parent->LevelWidth(level)),
          m_height(parent->LevelHeight(level)), m_format(parent->m_info.format),
          m_pool(parent->m_pool), m_lockable(false), m_parent(parent), m_level(level) {
        // The surface keeps its texture alive: a caller may release the texture and go on using
        // the level. The destructor gives the reference back.
        parent->AddRef();
    }
    ~CSurface() override {
        // Plain surfaces and texture levels have no GL name of their own; the name behind a level
        // is the parent's to delete.
        if (m_name) {
            glDeleteTextures(1, &m_name);
        }
        if (m_parent) {
            m_parent->Release();
        }
    }
    D9GL_COUNTED

    D9Result GetDesc(D9SurfaceDesc* desc) override {
        if (!desc) {
            return INVALID;
        }
        memset(desc, 0, sizeof(*desc));
        desc->format = m_format;
        desc->type = D9_RTYPE_SURFACE;
        desc->usage = m_kind == SURF_TARGET  ? D9_USAGE_RENDERTARGET
                      : m_kind == SURF_DEPTH ? D9_USAGE_DEPTHSTENCIL
                      : m_parent             ? m_parent->m_usage
                                             : 0;
        desc->pool = m_pool;
        desc->width = m_width;
        desc->height = m_height;
        return OK;
    }
    D9Result LockRect(D9LockedRect* locked, const D9Rect* rect, uint32_t) override {
        // A sampled texture's level shares the parent's memory and lock flag, so locking through
        // the surface and through the texture exclude each other. Levels of target textures have
        // an empty parent copy and fall through to the checks below, which refuse them because
        // their own m_host is empty as well.
        if (m_parent && !m_parent->m_host.empty()) {
            return m_parent->DoLock(0, m_level, locked, rect);
        }
        if (!locked || m_host.empty() || m_locked || D9FormatIsBlock(m_format) || rect) {
            return INVALID; // whole surfaces only, as the back end locks them
        }
        // What was drawn exists in GL alone, so the host copy of a target is refreshed at every
        // lock. A plain surface's host copy is already current.
        if (m_kind == SURF_TARGET) {
            ReadBack(m_host.data());
        }
        locked->pitch = int32_t(RowBytes(m_format, m_width));
        locked->bits = m_host.data();
        m_locked = true;
        return OK;
    }
    D9Result UnlockRect() override {
        if (m_parent && !m_parent->m_host.empty()) {
            return m_parent->DoUnlock(0, m_level);
        }
        if (!m_locked) {
            return INVALID;
        }
        m_locked = false;
        // The whole host copy goes back to the target on unlock, so writes made under the lock
        // appear in later draws. Plain surfaces have nothing in GL to refresh.
        if (m_kind == SURF_TARGET) {
            glBindTexture(GL_TEXTURE_2D, m_name);
            Upload(GL_TEXTURE_2D, 0, *FindFormat(m_format), m_width, m_height, m_host.data());
        }
        return OK;
    }

    // The GL name to attach or sample. For a level surface it must be combined with Level(),
    // because the name covers the parent's whole chain.
    GLuint Texture() const { return m_parent ? m_parent->m_name : m_name; }
    uint32_t Level() const { return m_level; }
    // True for stand-alone colour targets and for levels of textures created with render target
    // usage. SetRenderTarget, StretchRect and GetRenderTargetData rely on it before attaching the
    // surface to a framebuffer.
    bool IsTarget() const {
        return m_kind == SURF_TARGET || (m_parent && (m_parent->m_usage & D9_USAGE_RENDERTARGET));
    }
    bool IsDepth() const {
        return m_kind == SURF_DEPTH || (m_parent && (m_parent->m_usage & D9_USAGE_DEPTHSTENCIL));
    }
    // The picture in Direct3D's layout (rows top first, which is how the device draws them),
    // or as 32-bit blue, green, red, alpha or 24-bit blue, green, red whatever the format.
    bool ReadBack(uint8_t* out) const { return Read(out, false, true); }
    bool ReadBgra(uint8_t* out) const { return Read(out, true, true); }
    bool ReadBgr(uint8_t* out) const { return Read(out, true, false); }

    SurfaceKind m_kind;
    uint32_t m_width, m_height, m_format, m_pool;
    bool m_lockable;
    // Holds a reference while set; null for the surfaces that stand alone.
    CTexture* m_parent = nullptr;
    uint32_t m_level = 0;
    GLuint m_name = 0;
    // Rows packed without padding in the surface's own format. Empty when the surface cannot be
    // locked through itself.
    std::vector<uint8_t> m_host;
    bool m_locked = false;

  private:
    bool Read(uint8_t* out, bool bgra, bool alpha) const;
};

bool CSurface::Read(uint8_t* out, bool bgra, bool alpha) const {
    const FormatInfo* info = FindFormat(m_format);
    // Not readable: block formats, which have no pixel layout, depth surfaces, which are no colour
    // attachment, and A4L4 in its own layout, because GL holds it widened to two bytes a texel.
    // Nothing is written to the output then.
    if (!info || !info->layout || IsDepth() || (m_format == D9_FMT_A4L4 && !bgra)) {
        return false;
    }
    // The caller's read framebuffer is put back at the end, so a read in the middle of a frame
    // does not disturb the bindings around it.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // A framebuffer of the context current now: devices in other contexts read too.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture(),
                           GLint(m_level));
    // Rows are written without padding. For a 24-bit read 3 pixels wide a row is 9 bytes; GL's
    // default alignment would advance by 12 and overrun an output sized as width * height * 3.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The output must hold the whole surface at the chosen pixel size: the format's own, or 4 or 3
    // bytes in the two blue-first modes. No flip is done, since row 0 in GL is already the top row
    // of the picture.
    glReadPixels(0, 0, GLsizei(m_width), GLsizei(m_height),
                 bgra ? (alpha ? GL_BGRA : GL_BGR) : info->layout,
                 bgra ? GL_UNSIGNED_BYTE : info->type, out);
    // The X channel is stored as ordinary alpha in GL, and the swizzle that makes it sample as 1
    // does not apply to reading pixels. It is therefore set to 0xFF here, at byte 3 of each 4-byte
    // pixel.
    if (m_format == D9_FMT_X8R8G8B8 && alpha) {
        for (size_t i = 0; i < size_t(m_width) * m_height; i++) {
            out[4 * i + 3] = 0xFF;
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return true;
}

D9Result CTexture::GetLevelDesc(uint32_t level, D9SurfaceDesc* desc) {
    if (!desc || level >= m_levels) {
        return INVALID;
    }
    memset(desc, 0, sizeof(*desc));
    desc->format = m_info.format;
    desc->type = D9_RTYPE_SURFACE;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->width = LevelWidth(level);
    desc->height = LevelHeight(level);
    return OK;
}

// The new surface starts with one reference, which passes to the caller, and itself holds one on
// this texture. Each call makes a separate object; two surfaces of one level still share its lock
// state through the parent.
D9Result CTexture::GetSurfaceLevel(uint32_t level, ID9Surface** surface) {
    if (!surface || level >= m_levels) {
        return INVALID;
    }
    *surface = new CSurface(this, level);
    return OK;
}

// --- Buffers, declarations, shaders -------------------------------------------------------

template <class Iface> class CBuffer final : public Iface, public CCounted {
  public:
    // The host copy starts as zeros and the GL storage is allocated without data, so the GL side
    // has defined contents only where a lock has been uploaded. The usage flag picks GL's hint for
    // data rewritten often or seldom.
    CBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t fvf, uint32_t pool)
        : m_host(size), m_usage(usage), m_format(format), m_fvf(fvf), m_pool(pool) {
        glGenBuffers(1, &m_name);
        glBindBuffer(GL_ARRAY_BUFFER, m_name);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr,
                     (usage & D9_USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    }
    ~CBuffer() override { glDeleteBuffers(1, &m_name); }
    D9GL_COUNTED

    D9Result GetDesc(D9BufferDesc* desc) override {
        if (!desc) {
            return INVALID;
        }
        desc->format = m_format;
        // One template serves both kinds. Vertex buffers are created with a format of 0 and index
        // buffers with their index format, so the format tells them apart.
        desc->type = m_format ? D9_RTYPE_INDEXBUFFER : D9_RTYPE_VERTEXBUFFER;
        desc->usage = m_usage;
        desc->pool = m_pool;
        desc->size = uint32_t(m_host.size());
        desc->fvf = m_fvf;
        return OK;
    }
    // Returns a pointer into the host copy and records the range for Unlock. One lock at a time is
    // allowed. A size of 0 means everything from the offset to the end.
    D9Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
        // The size is compared with the room after the offset rather than added to the offset, so
        // a huge size cannot wrap round and pass. In a 1000-byte buffer, offset 600 with size 500
        // fails because 500 > 400, while size 0 locks the last 400 bytes.
        if (!data || m_locked || offset > m_host.size() ||
            (size && size > m_host.size() - offset)) {
            return INVALID;
        }
        m_lockOffset = offset;
        m_lockSize = size ? size : uint32_t(m_host.size()) - offset;
        m_lockFlags = flags;
        m_locked = true;
        *data = m_host.data() + offset;
        return OK;
    }
    D9Result Unlock() override {
        if (!m_locked) {
            return INVALID;
        }
        m_locked = false;
        // A read-only lock changed nothing, and a lock at the very end of the buffer covers no
        // bytes; neither needs an upload.
        if (m_lockSize && !(m_lockFlags & D9_LOCK_READONLY)) {
            Upload();
        }
        return OK;
    }

    std::vector<uint8_t> m_host;
    uint32_t m_usage, m_format, m_fvf, m_pool;
    GLuint m_name = 0;
    bool m_locked = false;
    uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;

  private:
    // The locked bytes into GL. On a dynamic buffer a discard lets the driver give the buffer
    // fresh storage rather than wait for the draws still reading the old, and a no-overwrite
    // lock promises to leave what those draws read alone, so its write waits for nothing. Any
    // other lock writes in order with the draws.
    void Upload() {
        // Index buffers are uploaded through the array target too. The element array binding
        // belongs to the bound vertex array object, so using that target here would change the
        // index buffer recorded there; the array target is not part of that state.
        glBindBuffer(GL_ARRAY_BUFFER, m_name);
        const uint8_t* from = m_host.data() + m_lockOffset;
        const uint32_t promise = m_lockFlags & (D9_LOCK_DISCARD | D9_LOCK_NOOVERWRITE);
        if ((m_usage & D9_USAGE_DYNAMIC) && promise) {
            // Discard is tested first, so a lock with both flags invalidates the whole buffer. A
            // no-overwrite lock maps its own range unsynchronised, which is correct only while the
            // caller keeps its promise not to touch bytes that pending draws read.
            const GLbitfield access =
                GL_MAP_WRITE_BIT | ((promise & D9_LOCK_DISCARD)
                                        ? GL_MAP_INVALIDATE_BUFFER_BIT
                                        : GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            if (void* to = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(m_lockOffset),
                                            GLsizeiptr(m_lockSize), access)) {
                memcpy(to, from, m_lockSize);
                // GL reports here whether the mapped storage survived. On success the bytes are in
                // place; otherwise, and also when mapping failed, control falls to the plain
                // write, which uses the same offset and size.
                if (glUnmapBuffer(GL_ARRAY_BUFFER)) {
                    return;
                }
                // The storage was lost while mapped: the plain write below puts the bytes back.
            }
        }
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_lockOffset), GLsizeiptr(m_lockSize), from);
    }
};
using CVertexBuffer = CBuffer<ID9VertexBuffer>;
using CIndexBuffer = CBuffer<ID9IndexBuffer>;

// A list of vertex elements without its end marker. CreateVertexDeclaration checks stream numbers
// and types before filling it, so later loops may index the 16 streams with an element's stream
// directly.
class CDecl final : public ID9VertexDeclaration, public CCounted {
  public:
    D9GL_COUNTED
    std::vector<D9VertexElement> m_elements;
};

// Returns a shader that the caller then owns, or 0 after logging the driver's message and counting
// the refusal. Callers treat 0 as failure and several keep it in a cache, so that a refused source
// is not compiled again on each draw.
GLuint Compile(GLenum kind, const std::string& source, const char* what) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    s_stats.lastSource = source;
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        GlLog("GL device: the driver refused a %s: %s", what, log);
        s_stats.refused++;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

class CVertexShader final : public ID9VertexShader, public CCounted {
  public:
    // Programs linked from this shader go on working: GL only marks an attached shader for
    // deletion and frees it when the last program holding it goes.
    ~CVertexShader() override { glDeleteShader(m_shader); }
    D9GL_COUNTED
    GLuint m_shader = 0;
    uint32_t m_serial = 0;
    uint32_t m_inputs[D9VS_INPUTS] = {}; // usage | index << 8 by register
};

// Keeps its tokens rather than one compiled shader, because the GLSL depends on state outside the
// program. CurrentProgram translates and compiles a variant the first time a combination is drawn
// with, and the variants live as long as this object.
class CPixelShader final : public ID9PixelShader, public CCounted {
  public:
    ~CPixelShader() override {
        for (auto& entry : m_compiled) {
            glDeleteShader(entry.second);
        }
    }
    D9GL_COUNTED
    std::vector<uint32_t> m_tokens;
    uint32_t m_serial = 0;
    std::map<std::string, GLuint> m_compiled; // by the texture kinds, fog and alpha test
};

// --- Vertex layouts -----------------------------------------------------------------------

void FvfElements(uint32_t fvf, std::vector<D9VertexElement>* out) {
    // Expands a packed vertex format code into the element list a declaration would give, all in
    // stream 0. The fields of such a vertex come in a fixed order, so the order of the steps below
    // sets the offsets and must not change.
    out->clear();
    uint16_t offset = 0;
    // Appends an element at the running offset and moves on by its size. Position, normal, diffuse
    // and one texture set land at offsets 0, 12, 24 and 28, for a vertex of 36 bytes.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t size) {
        out->push_back({0, offset, type, 0, usage, index});
        offset = uint16_t(offset + size);
    };
    switch (fvf & D9_FVF_POSITION_MASK) {
    case D9_FVF_XYZRHW:
        add(D9_DECLTYPE_FLOAT4, D9_DECLUSAGE_POSITIONT, 0, 16);
        break;
    case D9_FVF_XYZB1:
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_POSITION, 0, 12);
        // The last blend value may be a packed word of matrix indices instead of a weight. Both
        // take 4 bytes, so the offsets after it do not depend on the choice.
        if (fvf & D9_FVF_LASTBETA_D3DCOLOR) {
            add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_BLENDINDICES, 0, 4);
        } else {
            add(D9_DECLTYPE_FLOAT1, D9_DECLUSAGE_BLENDWEIGHT, 0, 4);
        }
        break;
    default:
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_POSITION, 0, 12);
        break;
    }
    if (fvf & D9_FVF_NORMAL) {
        add(D9_DECLTYPE_FLOAT3, D9_DECLUSAGE_NORMAL, 0, 12);
    }
    if (fvf & D9_FVF_DIFFUSE) {
        add(D9_DECLTYPE_D3DCOLOR, D9_DECLUSAGE_COLOR, 0, 4);
    }
    // The texture count is a field inside the code, limited to 8 because that is how many texture
    // inputs the fixed stage has locations for.
    const uint32_t texCount = std::min(8u, (fvf & D9_FVF_TEXCOUNT_MASK) >> D9_FVF_TEXCOUNT_SHIFT);
    for (uint32_t t = 0; t < texCount; t++) {
        add(D9_DECLTYPE_FLOAT2, D9_DECLUSAGE_TEXCOORD, uint8_t(t), 8);
    }
}

// The arguments for a GL vertex attribute plus the element's size in bytes, which the range checks
// of StreamsCover and DrawPrimitiveUP need.
struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    uint32_t bytes;
};
bool DeclFormat(uint32_t type, AttribFormat* format) {
    // Indexed by Direct3D's element type number, so the row order is part of the contract. The row
    // with GL_BGRA as its size makes GL swap a colour's blue-first bytes into red, green, blue,
    // alpha order. Two rows of zeros hold the places of types with no entry here.
    static const AttribFormat FORMATS_BY_TYPE[] = {
        {1, GL_FLOAT, GL_FALSE, 4},
        {2, GL_FLOAT, GL_FALSE, 8},
        {3, GL_FLOAT, GL_FALSE, 12},
        {4, GL_FLOAT, GL_FALSE, 16},
        {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4},
        {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},
        {2, GL_SHORT, GL_FALSE, 4},
        {4, GL_SHORT, GL_FALSE, 8},
        {4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
        {2, GL_SHORT, GL_TRUE, 4},
        {4, GL_SHORT, GL_TRUE, 8},
        {2, GL_UNSIGNED_SHORT, GL_TRUE, 4},
        {4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {2, GL_HALF_FLOAT, GL_FALSE, 4},
        {4, GL_HALF_FLOAT, GL_FALSE, 8},
    };
    // Fails for a type beyond the table or one of its empty rows. CreateVertexDeclaration refuses
    // such declarations outright, while the draw paths skip the element.
    if (type >= sizeof(FORMATS_BY_TYPE) / sizeof(FORMATS_BY_TYPE[0]) ||
        !FORMATS_BY_TYPE[type].bytes) {
        return false;
    }
    *format = FORMATS_BY_TYPE[type];
    return true;
}

// The fixed-function location of an element; -1 for none.
int FixedLocation(uint32_t usage, uint32_t index) {
    switch (usage) {
    case D9_DECLUSAGE_POSITION:
    case D9_DECLUSAGE_POSITIONT:
        // The fixed stage reads a single position, blend weight and normal, so a higher usage
        // index has no location and the element is ignored. Transformed and untransformed
        // positions share a location; the uRhw uniform tells the shader how to take it.
        return index == 0 ? int(ATTR_POSITION) : -1;
    case D9_DECLUSAGE_BLENDWEIGHT:
        return index == 0 ? int(ATTR_BLENDWEIGHT) : -1;
    case D9_DECLUSAGE_NORMAL:
        return index == 0 ? int(ATTR_NORMAL) : -1;
    case D9_DECLUSAGE_COLOR:
        // Colour 0 is diffuse and colour 1 specular. When either is missing, ApplyLayout's
        // constant attribute values take its place.
        return index == 0 ? int(ATTR_DIFFUSE) : index == 1 ? int(ATTR_SPECULAR) : -1;
    case D9_DECLUSAGE_TEXCOORD:
        return index < 8 ? int(ATTR_TEX0 + index) : -1;
    default:
        return -1;
    }
}

// --- GL translations of state values ------------------------------------------------------

GLenum Compare(uint32_t func) {
    // Direct3D's comparison values run from 1 to 8. The entry for 0 and the fallback for larger
    // values both let everything pass, so an odd state value does not make geometry disappear.
    static const GLenum FUNCS[9] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return FUNCS[func < 9 ? func : 8];
}
GLenum BlendFactor(uint32_t blend) {
    // Indexed by Direct3D's blend values. Anything past the table becomes GL_ONE through entry 2.
    // Entries 12 and 13 stand for modes that set both factors at once; ApplyRaster handles the
    // destination side of those before it looks here.
    static const GLenum FACTORS[16] = {GL_ONE,
                                       GL_ZERO,
                                       GL_ONE,
                                       GL_SRC_COLOR,
                                       GL_ONE_MINUS_SRC_COLOR,
                                       GL_SRC_ALPHA,
                                       GL_ONE_MINUS_SRC_ALPHA,
                                       GL_DST_ALPHA,
                                       GL_ONE_MINUS_DST_ALPHA,
                                       GL_DST_COLOR,
                                       GL_ONE_MINUS_DST_COLOR,
                                       GL_SRC_ALPHA_SATURATE,
                                       GL_SRC_ALPHA,
                                       GL_ONE_MINUS_SRC_ALPHA,
                                       GL_CONSTANT_COLOR,
                                       GL_ONE_MINUS_CONSTANT_COLOR};
    return FACTORS[blend < 16 ? blend : 2];
}
GLenum BlendOp(uint32_t op) {
    // Entry 0 and out-of-range values fall back to addition, the ordinary blend.
    static const GLenum OPS[6] = {
        GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return OPS[op < 6 ? op : 1];
}
GLenum StencilOp(uint32_t op) {
    // Increments come in two forms that are easy to mix up: values 4 and 5 stop at the limits and
    // map to GL_INCR and GL_DECR, while 7 and 8 wrap round and map to the _WRAP forms. Unknown
    // values keep the stencil as it is.
    static const GLenum OPS[9] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return OPS[op < 9 ? op : 1];
}
GLenum AddressMode(uint32_t mode) {
    // Mode 5 mirrors once in Direct3D; it is approximated here by mirrored repeat, which agrees
    // with it for coordinates from -1 to 1. Unknown values repeat.
    static const GLenum MODES[6] = {GL_REPEAT,        GL_REPEAT,          GL_MIRRORED_REPEAT,
                                    GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
    return MODES[mode < 6 ? mode : 1];
}

// Some states carry a float's bit pattern in their 32-bit value, such as the depth bias and the
// mipmap bias. The bytes are copied rather than converted: 0x3F800000 becomes 1.0, where a cast
// would give about a billion. memcpy also respects the aliasing rules that a pointer cast would
// break.
float AsFloat(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}
// Splits a packed colour, alpha in the top byte, into GL's red, green, blue, alpha order from 0 to
// 1. 0x80FF0000 gives (1, 0, 0, 128 / 255), about half-transparent red.
void ColorOf(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// --- Programs -----------------------------------------------------------------------------

struct Program {
    GLuint name = 0;
    GLint half, clip, clipMask, viewport, rhw, constants, tfactor, fogColor, fog, alphaRef, bump,
        bumpLuminance, psConstants;
    uint32_t constSerial = 0; // the device's pixel constant serial last uploaded
    // Starts at 0 while the device's serial starts at 1, so a new program gets the full set of
    // uniforms at its first draw. ApplyUniforms compares the two and skips the upload when nothing
    // has changed.
    uint32_t stateSerial = 0;
};

// --- The device ---------------------------------------------------------------------------

enum DevState { DEV_OK, DEV_LOST, DEV_NOTRESET };

// The setters mostly just record state and mark what it affects, through dirty flags and serials.
// A draw checks its ranges, then Prepare picks the program and pushes whatever is marked into GL,
// ApplyLayout sets the vertex inputs and the draw call follows. Code that changes GL state behind
// this scheme must mark the matching flag, or the next draw runs with stale state.
class CDevice final : public ID9Device, public CCounted {
  public:
    // `context`: the window's GL context, current here, or 0 to draw in the process's.
    CDevice(const D9PresentParams& params, uintptr_t window, uintptr_t context)
        : m_params(params), m_window(window), m_context(context) {
        // A device in the process's own context is counted there, and the destructor gives that
        // count back. A device with a window context drops the context itself instead.
        if (!m_context) {
            GlContextDeviceAdded();
        }
    }
    ~CDevice() override;
    D9GL_COUNTED

    bool Init();

    // A lost device is reported as ready to be reset rather than as lost, so a caller polling this
    // can go straight to Reset.
    D9Result TestCooperativeLevel() override {
        return m_state == DEV_OK ? OK : D9Result(D9_ERR_DEVICENOTRESET);
    }
    D9Result Reset(D9PresentParams* params) override;
    D9Result Present() override;
    D9Result BeginScene() override {
        if (m_inScene) {
            return INVALID;
        }
        m_inScene = true;
        return OK;
    }
    D9Result EndScene() override {
        if (!m_inScene) {
            return INVALID;
        }
        m_inScene = false;
        return OK;
    }
    D9Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    D9Result EvictManagedResources() override { return OK; }
    D9Result GetDisplayMode(D9DisplayMode* mode) override {
        if (!mode) {
            return INVALID;
        }
        *mode = {m_params.backBufferWidth, m_params.backBufferHeight, 60, D9_FMT_X8R8G8B8};
        return OK;
    }
    void SetDialogBoxMode(uint32_t) override {}
    // Stores the ramp and marks its texture for rebuilding. It takes effect at the next Present,
    // and then just for a full-screen device; the back buffer itself is unchanged.
    void SetGammaRamp(const D9GammaRamp* ramp) override {
        if (ramp) {
            m_gamma = *ramp;
            m_gammaSet = true;
            m_rampDirty = true;
        }
    }
    void GetGammaRamp(D9GammaRamp* ramp) override {
        if (ramp) {
            *ramp = m_gamma;
        }
    }
    D9Result SetViewport(const D9Viewport* viewport) override {
        // An empty viewport is refused because ApplyUniforms divides by its width and height.
        if (!viewport || viewport->width == 0 || viewport->height == 0) {
            return INVALID;
        }
        m_viewport = *viewport;
        // The viewport also reaches the shaders, as uHalf and uViewport, so the uniforms have to
        // go up again besides the GL viewport.
        m_stateSerial++;
        m_rasterDirty = true;
        return OK;
    }
    D9Result SetClipPlane(uint32_t index, const float plane[4]) override {
        if (index >= CLIP_PLANES || !plane) {
            return INVALID;
        }
        // Planes are passed to the shaders as uniforms. Which of them clip is decided by a render
        // state that ApplyRaster reads.
        memcpy(m_clip[index], plane, sizeof(m_clip[index]));
        m_stateSerial++;
        return OK;
    }
    D9Result SetMaterial(const D9Material* material) override { return material ? OK : INVALID; }

    D9Result SetRenderState(uint32_t state, uint32_t value) override {
        if (state >= D9_RS_LIMIT) {
            return INVALID;
        }
        // Setting a value that is already in force costs nothing. A real change marks everything a
        // render state may feed: the raster state, the pixel stage's key and the uniforms.
        // CurrentProgram then compares the key's bytes, so an unrelated state leads to no new
        // shader.
        if (m_rs[state] != value) {
            m_rs[state] = value;
            m_rasterDirty = true;
            m_pixelKeyDirty = true;
            m_stateSerial++;
        }
        return OK;
    }
    D9Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override {
        if (sampler >= SAMPLERS || state >= D9_SAMP_LIMIT) {
            // Sampler numbers from SAMPLERS up to 15 are accepted and ignored, as Direct3D has 16
            // of them; beyond that the call is invalid. SetTexture treats the same numbers alike.
            return sampler < 16 && state < D9_SAMP_LIMIT ? OK : INVALID;
        }
        if (m_samp[sampler][state] != value) {
            m_samp[sampler][state] = value;
            m_samplerDirty |= 1u << sampler;
        }
        return OK;
    }
    D9Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        if (stage >= STAGES || state >= D9_TSS_LIMIT) {
            return INVALID;
        }
        if (m_tss[stage][state] != value) {
            m_tss[stage][state] = value;
            // Stage states shape the generated pixel source, and some of them, the bump matrix and
            // luminance, are uniforms as well, hence both marks.
            m_pixelKeyDirty = true;
            m_stateSerial++;
        }
        return OK;
    }
    D9Result SetTexture(uint32_t sampler, ID9BaseTexture* texture) override {
        if (sampler >= 16) {
            return INVALID;
        }
        if (sampler >= SAMPLERS) {
            return OK;
        }
        if (texture && !TextureOf(texture)) {
            return INVALID;
        }
        // The generated GLSL depends on whether a stage has no texture, a flat one or a cube, not
        // on which texture it is. Exchanging one flat texture for another therefore leaves the
        // shader alone. The test must come before Hold replaces the old pointer.
        if (Kind(m_textures[sampler]) != Kind(texture)) {
            m_pixelKeyDirty = true;
        }
        Hold(&m_textures[sampler], texture);
        m_textureDirty |= 1u << sampler;
        // The sampler is marked too, because its minifying filter depends on whether the bound
        // texture has more than one level.
        m_samplerDirty |= 1u << sampler;
        return OK;
    }

    D9Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                           uint32_t format, uint32_t pool, ID9Texture** texture) override;
    D9Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                               uint32_t pool, ID9CubeTexture** texture) override;
    D9Result CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, uint32_t pool,
                                ID9VertexBuffer** buffer) override {
        if (!buffer || size == 0) {
            return INVALID;
        }
        *buffer = new CVertexBuffer(size, usage, 0, fvf, pool);
        return OK;
    }
    D9Result CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, uint32_t pool,
                               ID9IndexBuffer** buffer) override {
        // Two index formats are accepted: D9_FMT_INDEX16, with 2 bytes an index, and one other,
        // which DrawIndexedPrimitive reads as 4 bytes an index.
        if (!buffer || size == 0 || (format != D9_FMT_INDEX16 && format != 102)) {
            return INVALID;
        }
        *buffer = new CIndexBuffer(size, usage, format, 0, pool);
        return OK;
    }
    D9Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t,
                                uint32_t, uint32_t lockable, ID9Surface** surface) override {
        const FormatInfo* info = FindFormat(format);
        if (!surface || !width || !height || !info || !info->renderable ||
            D9FormatIsDepth(format)) {
            return INVALID;
        }
        *surface = new CSurface(SURF_TARGET, width, height, format, D9_POOL_DEFAULT, lockable != 0);
        return OK;
    }
    D9Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t,
                                       uint32_t, uint32_t, ID9Surface** surface) override {
        if (!surface || !width || !height || !D9FormatIsDepth(format)) {
            return INVALID;
        }
        *surface = new CSurface(SURF_DEPTH, width, height, format, D9_POOL_DEFAULT, false);
        return OK;
    }
    D9Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t pool, ID9Surface** surface) override {
        // A plain surface is host memory and takes any non-depth format in the table. It serves as
        // a destination for GetRenderTargetData and can be locked directly.
        if (!surface || !width || !height || !FindFormat(format) || D9FormatIsDepth(format)) {
            return INVALID;
        }
        *surface = new CSurface(SURF_PLAIN, width, height, format, pool, true);
        return OK;
    }
    // Copies levels between two textures of the same format and kind; CopyFrom matches them by
    // size and uploads the result. Surfaces of target textures have no host copy and are refused
    // there.
    D9Result UpdateTexture(ID9BaseTexture* source, ID9BaseTexture* destination) override {
        CTextureBase* from = TextureOf(source);
        CTextureBase* to = TextureOf(destination);
        return from && to ? to->CopyFrom(*from) : INVALID;
    }

    D9Result GetBackBuffer(uint32_t swapChain, uint32_t index, ID9Surface** surface) override {
        if (swapChain || index || !surface) {
            return INVALID;
        }
        // The caller gets its own reference and must release it. The device keeps the one it
        // already holds.
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return OK;
    }
    D9Result GetDepthStencilSurface(ID9Surface** surface) override {
        if (!surface) {
            return INVALID;
        }
        *surface = m_depth;
        // With no depth surface bound the caller still gets null written to its pointer, along
        // with an error that tells this case from a bad argument.
        if (!m_depth) {
            return D9Result(D9_ERR_NOTFOUND);
        }
        m_depth->AddRef();
        return OK;
    }
    D9Result SetRenderTarget(uint32_t index, ID9Surface* surface) override {
        // There is a single colour target. Clearing a higher index succeeds, since nothing is
        // bound there anyway; setting a surface on one fails, and so does removing target 0, which
        // BindTarget dereferences without a check.
        if (index != 0 || !surface || !static_cast<CSurface*>(surface)->IsTarget()) {
            return index != 0 && !surface ? OK : INVALID;
        }
        Hold(&m_target, static_cast<CSurface*>(surface));
        // Direct3D sets the viewport to the whole new target.
        m_viewport = {0, 0, m_target->m_width, m_target->m_height, 0.0f, 1.0f};
        // Three marks for three consequences: new framebuffer attachments, a new GL viewport, and
        // new viewport uniforms.
        m_targetDirty = true;
        m_rasterDirty = true;
        m_stateSerial++;
        return OK;
    }
    D9Result SetDepthStencilSurface(ID9Surface* surface) override {
        // Null is allowed and draws without depth. Any other surface must be a depth surface, or
        // the framebuffer attachment would be incomplete.
        if (surface && !static_cast<CSurface*>(surface)->IsDepth()) {
            return INVALID;
        }
        Hold(&m_depth, static_cast<CSurface*>(surface));
        m_targetDirty = true;
        return OK;
    }
    D9Result StretchRect(ID9Surface* source, ID9Surface* destination, uint32_t filter) override;
    D9Result GetRenderTargetData(ID9Surface* renderTarget, ID9Surface* destination) override;

    D9Result CreateVertexDeclaration(const D9VertexElement* elements,
                                     ID9VertexDeclaration** declaration) override {
        if (!elements || !declaration) {
            return INVALID;
        }
        auto* decl = new CDecl;
        // The list ends at a stream number of 0xFF. The limit of 64 stops a list that lacks the
        // marker, and stream numbers from 16 up are refused because the stream arrays have 16
        // entries and are indexed without a check later on.
        for (uint32_t i = 0; elements[i].stream != 0xFF; i++) {
            AttribFormat format;
            if (i >= 64 || elements[i].stream >= 16 || !DeclFormat(elements[i].type, &format)) {
                delete decl;
                return INVALID;
            }
            decl->m_elements.push_back(elements[i]);
        }
        *declaration = decl;
        return OK;
    }
    D9Result SetVertexDeclaration(ID9VertexDeclaration* declaration) override {
        Hold(&m_decl, static_cast<CDecl*>(declaration));
        // A declaration and a vertex format code replace each other. Clearing the code here means
        // that setting a null declaration leaves the device with no layout, and Shape then refuses
        // to draw.
        m_fvf = 0;
        m_layoutDirty = true;
        return OK;
    }
    D9Result SetFVF(uint32_t fvf) override {
        // A code whose vertex size comes out as 0 is refused. A code of 0 itself is let through
        // and leaves no layout set.
        if (fvf && !D9FvfSize(fvf)) {
            return INVALID;
        }
        Hold(&m_decl, static_cast<CDecl*>(nullptr));
        m_fvf = fvf;
        // The elements are built once here, so Elements() can return them by reference for each
        // draw.
        FvfElements(fvf, &m_fvfElements);
        m_layoutDirty = true;
        return OK;
    }
    D9Result SetStreamSource(uint32_t stream, ID9VertexBuffer* buffer, uint32_t offset,
                             uint32_t stride) override {
        if (stream >= 16) {
            return INVALID;
        }
        // The device holds a reference, so a buffer the application releases while it is bound
        // stays usable. Offset and stride are recorded unchecked; StreamsCover measures them
        // against the buffer at draw time.
        Hold(&m_streams[stream], static_cast<CVertexBuffer*>(buffer));
        m_streamOffset[stream] = offset;
        m_streamStride[stream] = stride;
        m_layoutDirty = true;
        return OK;
    }
    D9Result SetIndices(ID9IndexBuffer* buffer) override {
        // No flag is needed: DrawIndexedPrimitive binds the index buffer afresh on every call.
        Hold(&m_indices, static_cast<CIndexBuffer*>(buffer));
        return OK;
    }

    D9Result CreateVertexShader(const uint32_t* tokens, ID9VertexShader** shader) override;
    D9Result SetVertexShader(ID9VertexShader* shader) override {
        Hold(&m_vs, static_cast<CVertexShader*>(shader));
        // With a program the elements go to its input registers, without one to the fixed
        // locations, so the layout must be rebuilt. The pixel key changes as well, because the
        // texture coordinate set a stage reads depends on whether a vertex program is bound.
        m_layoutDirty = true;
        m_pixelKeyDirty = true;
        return OK;
    }
    D9Result CreatePixelShader(const uint32_t* tokens, ID9PixelShader** shader) override;
    D9Result SetPixelShader(ID9PixelShader* shader) override {
        // Nothing is marked here because CurrentProgram looks at m_ps on each draw, outside the
        // part guarded by the key's flag.
        Hold(&m_ps, static_cast<CPixelShader*>(shader));
        return OK;
    }
    D9Result SetVertexShaderConstantF(uint32_t first, const float* values,
                                      uint32_t count) override {
        // The count is checked against the room after the first register, which cannot wrap. A
        // count of 0 at the very end is allowed and copies nothing.
        if (!values || first > VS_CONSTANTS || count > VS_CONSTANTS - first) {
            return INVALID;
        }
        memcpy(m_vsc[first], values, sizeof(float) * 4 * count);
        // Widens the range of changed registers to cover this write. Writing registers 10 to 12
        // and then 4 and 5 leaves low at 4 and high at 13, the high end being one past the last.
        m_constLow = std::min(m_constLow, first);
        m_constHigh = std::max(m_constHigh, first + count);
        return OK;
    }
    D9Result SetPixelShaderConstantF(uint32_t first, const float* values, uint32_t count) override {
        if (!values || first > PS_CONSTANTS || count > PS_CONSTANTS - first) {
            return INVALID;
        }
        memcpy(m_psc[first], values, sizeof(float) * 4 * count);
        // Pixel constants use a serial in place of a range: each program remembers the serial it
        // last took, so a change reaches every program when that program is next drawn with.
        m_psConstSerial++;
        return OK;
    }

    D9Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    D9Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t vertexCount, uint32_t startIndex,
                                  uint32_t primitiveCount) override;
    D9Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data,
                             uint32_t stride) override;

    // Moves a working device to the lost state; one already lost or waiting for a reset stays as
    // it is. From then on draws do nothing and Present fails until Reset succeeds.
    void Lose() {
        if (m_state == DEV_OK) {
            m_state = DEV_LOST;
        }
    }
    bool DrawsInWindow() const { return m_context != 0; }

  private:
    // 0 none, 1 flat, 2 cube: what the pixel stages are generated for.
    static uint32_t Kind(ID9BaseTexture* texture) {
        CTextureBase* base = TextureOf(texture);
        return base ? (base->m_target == GL_TEXTURE_CUBE_MAP ? 2 : 1) : 0;
    }
    void DefaultStates();
    // Lets go of every bound texture, buffer, declaration and shader.
    void UnbindResources();
    bool MakeBackBuffer();
    void ApplyInterval();
    D9Result PresentToWindow();
    // The back buffer through the full-screen gamma ramp into the window's framebuffer.
    bool DrawThroughRamp(uint32_t width, uint32_t height);
    void BindTarget();
    void ApplyRaster();
    void ApplySamplers();
    bool ApplyLayout(const uint8_t* upData, uint32_t upStride);
    Program* CurrentProgram();
    void ApplyUniforms(Program* program);
    // The attribute an element feeds: the program's input register, or the fixed stage's
    // location; -1 for none.
    int Location(const D9VertexElement& element) const;
    // Whether vertices first to last of every stream the draw reads lie inside their buffers
    // (logged once when not).
    bool StreamsCover(int64_t first, int64_t last);
    D9Result Shape(uint32_t type, uint32_t primitiveCount, GLenum* mode, GLsizei* vertices);
    // The program and every state of the draw, in GL.
    D9Result Prepare();
    // A declaration takes precedence over the vertex format code. The layout, range checks and
    // uniforms read the elements through here, so they agree on which list is in force.
    const std::vector<D9VertexElement>& Elements() const {
        return m_decl ? m_decl->m_elements : m_fvfElements;
    }

    D9PresentParams m_params;
    uintptr_t m_window;
    uintptr_t m_context; // the window's own GL context, 0 off screen
    DevState m_state = DEV_OK;
    bool m_inScene = false;
    D9GammaRamp m_gamma = {};
    bool m_gammaSet = false;
    D9Viewport m_viewport = {};
    float m_clip[CLIP_PLANES][4] = {};
    uint32_t m_rs[D9_RS_LIMIT] = {};
    uint32_t m_samp[SAMPLERS][D9_SAMP_LIMIT] = {};
    uint32_t m_tss[STAGES][D9_TSS_LIMIT] = {};
    ID9BaseTexture* m_textures[SAMPLERS] = {};
    float m_vsc[VS_CONSTANTS][4] = {};
    float m_psc[PS_CONSTANTS][4] = {};

    CSurface* m_backBuffer = nullptr;
    // The depth surface made together with the back buffer. It has its own reference because the
    // application may bind another depth surface in m_depth at any time.
    CSurface* m_autoDepth = nullptr;
    CSurface* m_target = nullptr;
    CSurface* m_depth = nullptr;
    CDecl* m_decl = nullptr;
    uint32_t m_fvf = 0;
    std::vector<D9VertexElement> m_fvfElements;
    CVertexBuffer* m_streams[16] = {};
    uint32_t m_streamOffset[16] = {};
    uint32_t m_streamStride[16] = {};
    CIndexBuffer* m_indices = nullptr;
    CVertexShader* m_vs = nullptr;
    CPixelShader* m_ps = nullptr;

    GLuint m_fbo = 0;
    GLuint m_vao = 0;
    GLuint m_upBuffer = 0;
    GLuint m_samplers[SAMPLERS] = {};
    GLuint m_fixedVertex = 0;
    // Fixed-function pixel shaders by the raw bytes of their key. They belong to the device and
    // live until it is destroyed. An entry of 0 records a source the driver refused.
    std::map<std::string, GLuint> m_fixedPixel;
    // Linked programs, keyed by the vertex shader's name in the upper half and the pixel shader's
    // in the lower. Entries are not removed while the device lives; their attached shaders keep
    // their GL names reserved, so a live program's key cannot come to mean another shader.
    std::unordered_map<uint64_t, Program> m_programs;
    GlPixelKey m_pixelKey = {};
    std::string m_pixelKeyBytes;
    GLuint m_pixelShader = 0;

    bool m_targetDirty = true;
    bool m_rasterDirty = true;
    bool m_layoutDirty = true;
    bool m_pixelKeyDirty = true;
    // One bit per sampler, all set at the start so that the first draw configures each unit.
    uint32_t m_samplerDirty = 0xFF;
    uint32_t m_textureDirty = 0xFF;
    // Vertex constants changed since the last upload, which went to m_constProgram; another
    // program takes them all. Only the end of the range is used.
    uint32_t m_constLow = 0;
    uint32_t m_constHigh = VS_CONSTANTS;
    // The uniform range above is relative to what this program holds. One program is remembered,
    // so alternating between two uploads the constants in full at each switch.
    GLuint m_constProgram = 0;
    uint32_t m_psConstSerial = 1;
    uint32_t m_stateSerial = 1;
    // The attribute arrays currently enabled in m_vao, one bit per location, so ApplyLayout can
    // switch just those that changed.
    uint32_t m_enabledAttribs = 0;
    std::vector<uint8_t> m_present;
    bool m_rangeLogged = false;
    // Presenting into the window: the back buffer as a read framebuffer, and the gamma pass.
    GLuint m_presentFbo = 0;
    GLuint m_rampProgram = 0;
    GLuint m_rampTexture = 0;
    GLuint m_rampVao = 0;
    bool m_rampDirty = true;
};

uint32_t s_shaderSerial = 0;

// Makes the GL objects the device needs for its whole life. On failure it returns without undoing
// anything: the caller releases the device, and the destructor deletes what was made, since GL
// ignores the name 0 for the rest.
bool CDevice::Init() {
    glGenFramebuffers(1, &m_fbo);
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_upBuffer);
    glGenSamplers(GLsizei(SAMPLERS), m_samplers);
    m_fixedVertex = Compile(GL_VERTEX_SHADER, GlFixedVertexSource(), "fixed-function vertex stage");
    if (!m_fixedVertex || !MakeBackBuffer()) {
        return false;
    }
    if (m_context) {
        glGenFramebuffers(1, &m_presentFbo);
        ApplyInterval();
    }
    // Comes last because the defaults depend on whether a depth surface was asked for, and because
    // it marks everything for the first draw.
    DefaultStates();
    return true;
}

void CDevice::UnbindResources() {
    for (auto*& texture : m_textures) {
        Hold(&texture, static_cast<ID9BaseTexture*>(nullptr));
    }
    for (auto*& stream : m_streams) {
        Hold(&stream, static_cast<CVertexBuffer*>(nullptr));
    }
    Hold(&m_indices, static_cast<CIndexBuffer*>(nullptr));
    Hold(&m_decl, static_cast<CDecl*>(nullptr));
    Hold(&m_vs, static_cast<CVertexShader*>(nullptr));
    Hold(&m_ps, static_cast<CPixelShader*>(nullptr));
}

CDevice::~CDevice() {
    // Resources go first and the context last: deleting GL objects needs a context, and the branch
    // at the end may give it up.
    UnbindResources();
    Hold(&m_target, static_cast<CSurface*>(nullptr));
    Hold(&m_depth, static_cast<CSurface*>(nullptr));
    Hold(&m_backBuffer, static_cast<CSurface*>(nullptr));
    Hold(&m_autoDepth, static_cast<CSurface*>(nullptr));
    // The map is walked whole, including entries for programs that failed to link; their name is
    // 0, which GL ignores.
    for (auto& entry : m_programs) {
        glDeleteProgram(entry.second.name);
    }
    for (auto& entry : m_fixedPixel) {
        glDeleteShader(entry.second);
    }
    glDeleteShader(m_fixedVertex);
    glDeleteSamplers(GLsizei(SAMPLERS), m_samplers);
    glDeleteBuffers(1, &m_upBuffer);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteFramebuffers(1, &m_presentFbo);
    glDeleteProgram(m_rampProgram);
    glDeleteTextures(1, &m_rampTexture);
    glDeleteVertexArrays(1, &m_rampVao);
    if (m_context) {
        GlWindowContextDrop(m_context);
    } else {
        GlContextDeviceRemoved();
    }
}

bool CDevice::MakeBackBuffer() {
    // A windowed device takes a size it is not given from the window's drawing area.
    uint32_t width = 0, height = 0;
    if (m_params.windowed && (!m_params.backBufferWidth || !m_params.backBufferHeight) &&
        GlHostDrawableSize(m_window, &width, &height) && width && height) {
        // Each side is filled in on its own, so a size the caller gave is kept. A request of 800
        // by 0 in a window of 1024 by 768 becomes 800 by 768.
        m_params.backBufferWidth = m_params.backBufferWidth ? m_params.backBufferWidth : width;
        m_params.backBufferHeight = m_params.backBufferHeight ? m_params.backBufferHeight : height;
    }
    if (!m_params.backBufferWidth || !m_params.backBufferHeight) {
        // The last resort when neither the caller nor the window supplies a side, as for a
        // full-screen request with no size.
        m_params.backBufferWidth = m_params.backBufferWidth ? m_params.backBufferWidth : 640;
        m_params.backBufferHeight = m_params.backBufferHeight ? m_params.backBufferHeight : 480;
    }
    // The same limit as CreateTexture. Failing here, before any surface is made, leaves the
    // earlier back buffer in place.
    if (m_params.backBufferWidth > 8192 || m_params.backBufferHeight > 8192) {
        return false;
    }
    if (m_params.backBufferFormat != D9_FMT_A8R8G8B8 &&
        m_params.backBufferFormat != D9_FMT_R5G6B5 &&
        m_params.backBufferFormat != D9_FMT_X1R5G5B5) {
        // Any other requested format is replaced instead of refused. The change is made in
        // m_params, from which Reset passes the parameters back to its caller.
        m_params.backBufferFormat = D9_FMT_X8R8G8B8;
    }
    auto* back = new CSurface(SURF_TARGET, m_params.backBufferWidth, m_params.backBufferHeight,
                              m_params.backBufferFormat, D9_POOL_DEFAULT,
                              (m_params.flags & D9_PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
    Hold(&m_backBuffer, back);
    // Hold took a reference for the member, so the one that came with creation is given up here;
    // otherwise the surface would outlive the device. The depth surface below follows the same
    // pattern.
    back->Release();
    Hold(&m_target, m_backBuffer);
    Hold(&m_autoDepth, static_cast<CSurface*>(nullptr));
    if (m_params.enableAutoDepthStencil) {
        // A depth format the code does not know falls back to D24S8. The size matches the back
        // buffer.
        auto* depth = new CSurface(SURF_DEPTH, m_params.backBufferWidth, m_params.backBufferHeight,
                                   D9FormatIsDepth(m_params.autoDepthStencilFormat)
                                       ? m_params.autoDepthStencilFormat
                                       : uint32_t(D9_FMT_D24S8),
                                   D9_POOL_DEFAULT, false);
        Hold(&m_autoDepth, depth);
        depth->Release();
    }
    // The new depth surface, or none, becomes current along with the new target, so a reset also
    // undoes any target the application had bound.
    Hold(&m_depth, m_autoDepth);
    m_viewport = {0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
    m_targetDirty = true;
    return true;
}

void CDevice::DefaultStates() {
    D9DefaultStates(m_params.enableAutoDepthStencil != 0, m_rs, m_samp, SAMPLERS, m_tss, STAGES);
    m_rasterDirty = m_pixelKeyDirty = m_layoutDirty = true;
    // Every sampler and texture bit is set, so the next draw writes all of them to GL whatever was
    // there before.
    m_samplerDirty = m_textureDirty = 0xFF;
    m_stateSerial++;
}

D9Result CDevice::Reset(D9PresentParams* params) {
    if (!params) {
        return INVALID;
    }
    // Moving on before the work starts means that a lost device whose back buffer cannot be made
    // stays waiting for another reset.
    if (m_state == DEV_LOST) {
        m_state = DEV_NOTRESET;
    }
    // Bindings do not survive a reset. The resources themselves live on if the application still
    // holds references to them.
    UnbindResources();
    m_params = *params;
    // The parameters go back to the caller after this succeeds, with the size and format actually
    // used filled in.
    if (!MakeBackBuffer()) {
        return INVALID;
    }
    *params = m_params;
    if (m_context) {
        ApplyInterval();
    }
    DefaultStates();
    m_inScene = false;
    m_state = DEV_OK;
    return OK;
}

void CDevice::BindTarget() {
    // Bound on every call, since presenting, stretching and other devices may have left a
    // different framebuffer current. The attachments are stored in the framebuffer object, so they
    // are renewed only when a surface has changed.
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (!m_targetDirty) {
        return;
    }
    m_targetDirty = false;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_target->Texture(),
                           GLint(m_target->Level()));
    // Attaching texture 0 detaches the old depth surface. Without that the framebuffer would keep
    // drawing against it after the application removed it.
    const GLuint depth = m_depth ? m_depth->Texture() : 0;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
}

// Swaps wait for the display's vertical blank unless the device asks not to; where the driver
// cannot wait, the frame cap of the layers above paces the frames.
void CDevice::ApplyInterval() {
    GlHostSwapInterval(m_params.presentationInterval == D9_PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

D9Result CDevice::Present() {
    // Both the lost state and the one awaiting a reset fail the same way, which tells the
    // application to begin polling.
    if (m_state != DEV_OK) {
        return D9Result(D9_ERR_DEVICELOST);
    }
    if (m_context) {
        return PresentToWindow();
    }
    const uint32_t width = m_backBuffer->m_width;
    const uint32_t height = m_backBuffer->m_height;
    // The picture is kept from frame to frame: a fresh one would be new pages every frame. GL
    // packs it as the host takes it, so no pass over its pixels is needed here.
    m_present.resize(size_t(width) * height * 3);
    m_backBuffer->ReadBgr(m_present.data());
    // The ramp is the screen's: it applies to a full-screen device only.
    if (m_gammaSet && !m_params.windowed) {
        // The pixels are blue, green, red, so the index modulo 3 picks the channel's ramp in that
        // order. Ramp entries have 16 bits and the top 8 are kept: an entry of 0x8000 gives 128.
        const uint16_t* ramps[3] = {m_gamma.blue, m_gamma.green, m_gamma.red};
        for (size_t i = 0; i < m_present.size(); i++) {
            m_present[i] = uint8_t(ramps[i % 3][m_present[i]] >> 8);
        }
    }
    // Without a window there is nowhere to show the picture; the frame counts as presented.
    if (m_window && !GlHost().present(m_window, m_present.data(), width, height, width * 3)) {
        return D9Result(D9_E_FAIL);
    }
    return OK;
}

// The back buffer goes into the window's framebuffer turned over (its rows are kept top first),
// stretched to the window when their sizes differ, as a windowed present does; then the swap.
D9Result CDevice::PresentToWindow() {
    uint32_t width = 0, height = 0;
    if (!GlHostDrawableSize(m_window, &width, &height)) {
        return D9Result(D9_E_FAIL);
    }
    if (!width || !height) {
        return OK; // minimised: nothing to show
    }
    // A framebuffer blit obeys the scissor test, and so does drawing through the ramp. Left on, it
    // would cut the picture to an old rectangle.
    glDisable(GL_SCISSOR_TEST);
    if (m_gammaSet && !m_params.windowed) {
        if (!DrawThroughRamp(width, height)) {
            return D9Result(D9_E_FAIL);
        }
    } else {
        const uint32_t from[2] = {m_backBuffer->m_width, m_backBuffer->m_height};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               m_backBuffer->Texture(), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // At equal sizes each pixel maps to one pixel, so nearest sampling copies exactly;
        // smoothing is used just when the picture is stretched.
        const bool same = from[0] == width && from[1] == height;
        // The destination's vertical ends are swapped. The back buffer's row 0 is the top of the
        // picture, while a window's row 0 is its bottom, so source row 0 has to land at y =
        // height.
        glBlitFramebuffer(0, 0, GLint(from[0]), GLint(from[1]), 0, GLint(height), GLint(width), 0,
                          GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    return GlHostSwap(m_window) ? OK : D9Result(D9_E_FAIL);
}

// One triangle over the window; each channel of each pixel looks itself up in its ramp.
bool CDevice::DrawThroughRamp(uint32_t width, uint32_t height) {
    // Built at the first full-screen present with a ramp and kept after that. If a step fails,
    // m_rampProgram stays 0 and the next present tries again.
    if (!m_rampProgram) {
        // The vertex number alone gives the corners (-1, -1), (3, -1) and (-1, 3), a triangle that
        // covers the window with no seam. vAt turns y over: the window's bottom left reads picture
        // coordinate (0, 1), its last row, which is how the blit's flip is done here.
        const GLuint vertex = Compile(GL_VERTEX_SHADER, R"(#version 330 core
out vec2 vAt;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    vAt = vec2(p.x + 1.0, 1.0 - p.y) * 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
}
)",
                                      "present vertex stage");
        // The stored colour is turned back into a whole number from 0 to 255, adding 0.5 to round,
        // and used as a column of the ramp texture. Fetching by texel avoids filtering, which
        // would blend neighbouring ramp entries.
        const GLuint pixel = Compile(GL_FRAGMENT_SHADER, R"(#version 330 core
uniform sampler2D uPicture;
uniform sampler2D uRamp;
in vec2 vAt;
out vec4 oColor;
void main() {
    ivec2 size = textureSize(uPicture, 0);
    ivec2 at = clamp(ivec2(vAt * vec2(size)), ivec2(0), size - 1);
    ivec3 c = ivec3(texelFetch(uPicture, at, 0).rgb * 255.0 + 0.5);
    oColor = vec4(texelFetch(uRamp, ivec2(c.r, 0), 0).r, texelFetch(uRamp, ivec2(c.g, 0), 0).g,
                  texelFetch(uRamp, ivec2(c.b, 0), 0).b, 1.0);
}
)",
                                     "present pixel stage");
        if (!vertex || !pixel) {
            // One of the two may have compiled; deleting name 0 is ignored, so both can be passed.
            glDeleteShader(vertex);
            glDeleteShader(pixel);
            return false;
        }
        m_rampProgram = glCreateProgram();
        glAttachShader(m_rampProgram, vertex);
        glAttachShader(m_rampProgram, pixel);
        glLinkProgram(m_rampProgram);
        // The shaders remain attached, so GL keeps them until the program is deleted.
        glDeleteShader(vertex);
        glDeleteShader(pixel);
        GLint linked = 0;
        glGetProgramiv(m_rampProgram, GL_LINK_STATUS, &linked);
        if (!linked) {
            GlLog("GL device: the driver refused to link the present's gamma program");
            glDeleteProgram(m_rampProgram);
            m_rampProgram = 0;
            return false;
        }
        glUseProgram(m_rampProgram);
        // Sampler uniforms are part of the program's own state, so setting the units once after
        // linking is enough.
        glUniform1i(glGetUniformLocation(m_rampProgram, "uPicture"), 0);
        glUniform1i(glGetUniformLocation(m_rampProgram, "uRamp"), 1);
        glGenVertexArrays(1, &m_rampVao);
        glGenTextures(1, &m_rampTexture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_rampTexture);
        // The ramp has a single level, and GL's default minifying filter expects a full chain.
        // Ending the chain at level 0 makes the texture complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        m_rampDirty = true;
    }
    if (m_rampDirty) {
        m_rampDirty = false;
        // Gathers the three separate ramps into one row of 256 texels, so that one texture serves
        // all channels. Entry i of the red ramp sits in texel i's red value, and likewise for the
        // others.
        uint16_t rgb[256 * 3];
        for (uint32_t i = 0; i < 256; i++) {
            rgb[3 * i] = m_gamma.red[i];
            rgb[3 * i + 1] = m_gamma.green[i];
            rgb[3 * i + 2] = m_gamma.blue[i];
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_rampTexture);
        // The source rows are 16-bit values, so an alignment of 2 fits them. Upload sets its own
        // alignment each time and does not depend on what is left here.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Everything the application's states may have switched on is switched off, because any of it
    // could hide or alter the full-window triangle. The marks at the end make the next draw
    // restore the device's own settings.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    for (uint32_t i = 0; i < CLIP_PLANES; i++) {
        glDisable(GL_CLIP_DISTANCE0 + i);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(m_rampProgram);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_rampTexture);
    // A sampler object overrides a texture's own parameters. Unbinding it leaves the textures'
    // settings in charge for this pass.
    glBindSampler(1, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer->Texture());
    glBindSampler(0, 0);
    // The shader reads no attributes, but the core profile still requires a vertex array object to
    // be bound for a draw. It is a separate, empty one, so the arrays enabled in m_vao are not
    // touched.
    glBindVertexArray(m_rampVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The device's own state goes back before its next draw.
    m_rasterDirty = true;
    m_layoutDirty = true;
    // The value 3 marks units 0 and 1, the two used above. ApplySamplers then rebinds both their
    // textures and their sampler objects.
    m_textureDirty |= 3;
    return true;
}

D9Result CDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    // At least one of the three known flags is needed and no others may be set. Clearing depth or
    // stencil without a depth surface is an error, not a no-op.
    if (!flags || (flags & ~7u) || ((flags & (D9_CLEAR_ZBUFFER | D9_CLEAR_STENCIL)) && !m_depth)) {
        return INVALID;
    }
    BindTarget();
    // Clear covers the viewport and ignores the write masks.
    glEnable(GL_SCISSOR_TEST);
    // GL's clear ignores the viewport, so the scissor rectangle stands in for it. The top edge is
    // used without turning it over, because targets are kept with row 0 at the top.
    glScissor(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
              GLsizei(m_viewport.height));
    GLbitfield bits = 0;
    if (flags & D9_CLEAR_TARGET) {
        float c[4];
        ColorOf(color, c);
        // GL clears obey the write masks where Direct3D's do not, so each part being cleared first
        // opens its mask. Without this a clear after a draw with depth writes off would leave the
        // depth as it was.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(c[0], c[1], c[2], c[3]);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D9_CLEAR_ZBUFFER) {
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D9_CLEAR_STENCIL) {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil & 0xFF));
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    glDisable(GL_SCISSOR_TEST);
    // The masks no longer match the render states, so the next draw must set them again.
    m_rasterDirty = true;
    return OK;
}

D9Result CDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                uint32_t format, uint32_t pool, ID9Texture** texture) {
    const FormatInfo* info = FindFormat(format);
    // A render target needs a format marked renderable and the default pool; a depth texture needs
    // a depth format. Sizes above 8192 are refused before any memory is allocated for them.
    if (!texture || !info || !width || !height || width > 8192 || height > 8192 ||
        ((usage & D9_USAGE_RENDERTARGET) && (!info->renderable || pool != D9_POOL_DEFAULT)) ||
        ((usage & D9_USAGE_DEPTHSTENCIL) && !D9FormatIsDepth(format))) {
        return INVALID;
    }
    const uint32_t full = D9FullChain(width, height);
    // A level count of 0 asks for the complete chain, and a count beyond it is cut to it. From
    // here on there is at least one level, which MakeTexture relies on.
    levels = levels == 0 || levels > full ? full : levels;
    *texture = new CTexture(GL_TEXTURE_2D, *info, width, height, levels, usage, pool);
    return OK;
}

D9Result CDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                    uint32_t pool, ID9CubeTexture** texture) {
    const FormatInfo* info = FindFormat(format);
    // Cube textures are for sampling only: any usage besides dynamic and write-only is refused.
    // That is also why the surface code can attach and read flat textures alone.
    if (!texture || !info || !edge || edge > 4096 ||
        (usage & ~(D9_USAGE_DYNAMIC | D9_USAGE_WRITEONLY)) || D9FormatIsDepth(format)) {
        return INVALID;
    }
    const uint32_t full = D9FullChain(edge, edge);
    levels = levels == 0 || levels > full ? full : levels;
    *texture = new CCubeTexture(GL_TEXTURE_CUBE_MAP, *info, edge, edge, levels, usage, pool);
    return OK;
}

D9Result CDevice::StretchRect(ID9Surface* source, ID9Surface* destination, uint32_t filter) {
    auto* from = static_cast<CSurface*>(source);
    auto* to = static_cast<CSurface*>(destination);
    // Both ends must be colour targets and must differ, as reading and writing one image in a
    // single blit is undefined.
    if (!from || !to || from == to || !from->IsTarget() || !to->IsTarget()) {
        return INVALID;
    }
    if (m_state != DEV_OK) {
        return D9Result(D9_ERR_DEVICELOST); // the copy-to-texture caller waits for the reset
    }
    GLuint fbos[2];
    glGenFramebuffers(2, fbos);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           from->Texture(), GLint(from->Level()));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to->Texture(),
                           GLint(to->Level()));
    // Copies the whole source over the whole destination. Both keep their top row at row 0, so no
    // flip is needed, unlike presenting to a window.
    glBlitFramebuffer(0, 0, GLint(from->m_width), GLint(from->m_height), 0, 0, GLint(to->m_width),
                      GLint(to->m_height), GL_COLOR_BUFFER_BIT,
                      filter == D9_TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, fbos);
    // The device's framebuffer is no longer bound. BindTarget binds it again before the next draw
    // or clear, and this mark renews its attachments as well.
    m_targetDirty = true;
    return OK;
}

D9Result CDevice::GetRenderTargetData(ID9Surface* renderTarget, ID9Surface* destination) {
    auto* from = static_cast<CSurface*>(renderTarget);
    auto* to = static_cast<CSurface*>(destination);
    // The destination must be host memory of exactly the same size and format. The read then goes
    // straight into its bytes with no conversion or scaling, and the sizes are bound to fit.
    if (!from || !to || !from->IsTarget() || to->m_kind != SURF_PLAIN ||
        from->m_width != to->m_width || from->m_height != to->m_height ||
        from->m_format != to->m_format) {
        return INVALID;
    }
    if (m_state != DEV_OK) {
        return D9Result(D9_ERR_DEVICELOST);
    }
    return from->ReadBack(to->m_host.data()) ? OK : INVALID;
}

D9Result CDevice::CreateVertexShader(const uint32_t* tokens, ID9VertexShader** shader) {
    if (!tokens || !shader) {
        return INVALID;
    }
    // The interface hands over no length: the program ends at its end token.
    const size_t length = D9VsLength(tokens, D9VS_MAX_TOKENS);
    std::string source;
    char error[256];
    // Tokens without an end have a length of 0 and are refused before translation. The error text
    // is filled in by the translator alone, so the log uses a fixed message for the missing end.
    if (!length || !GlVsTranslate(tokens, length, &source, error, sizeof error)) {
        GlLog("GL device: vertex program refused: %s", length ? error : "no end token");
        s_stats.refused++;
        return INVALID;
    }
    const GLuint compiled = Compile(GL_VERTEX_SHADER, source, "vertex program");
    if (!compiled) {
        return D9Result(D9_E_FAIL);
    }
    auto* vs = new CVertexShader;
    vs->m_shader = compiled;
    // The driver's refusal is a different failure from a malformed program: the one returns a
    // general failure, the other an invalid call, and neither leaves an object behind.
    vs->m_serial = ++s_shaderSerial;
    D9VsInfo info;
    // Run for the input table it fills in. Location searches that table to match a declaration's
    // elements to the program's registers.
    D9VsValidate(tokens, length, VS_CONSTANTS, &info, nullptr, 0);
    memcpy(vs->m_inputs, info.inputs, sizeof(vs->m_inputs));
    *shader = vs;
    return OK;
}

D9Result CDevice::CreatePixelShader(const uint32_t* tokens, ID9PixelShader** shader) {
    if (!tokens || !shader) {
        return INVALID;
    }
    const size_t length = GlPsLength(tokens, D9VS_MAX_TOKENS);
    // Translate once now with no textures, so that a program it cannot take is refused here.
    GlPixelKey key = {};
    std::string source;
    char error[256];
    if (!length || !GlPsTranslate(tokens, length, key, &source, error, sizeof error)) {
        GlLog("GL device: pixel program refused: %s", length ? error : "no version or end token");
        s_stats.refused++;
        return INVALID;
    }
    auto* ps = new CPixelShader;
    // A copy, since the caller's array need not outlive this call and the tokens are translated
    // again for each new combination of texture kinds, fog and alpha test.
    ps->m_tokens.assign(tokens, tokens + length);
    ps->m_serial = ++s_shaderSerial;
    *shader = ps;
    return OK;
}

void CDevice::ApplyRaster() {
    if (!m_rasterDirty) {
        return;
    }
    m_rasterDirty = false;
    glViewport(GLint(m_viewport.x), GLint(m_viewport.y), GLsizei(m_viewport.width),
               GLsizei(m_viewport.height));
    glDepthRange(m_viewport.minZ, m_viewport.maxZ);
    // Depth testing needs both the state and a surface to test against.
    if (m_depth && m_rs[D9_RS_ZENABLE]) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Compare(m_rs[D9_RS_ZFUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(m_rs[D9_RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    // Front faces are clockwise on screen; the picture is drawn upside down, so GL sees them
    // counter-clockwise.
    glFrontFace(GL_CCW);
    // Values 2 and 3 cull clockwise and counter-clockwise faces. With the front-face rule set
    // above, clockwise on screen is GL's front, so 2 culls the front and 3 the back.
    switch (m_rs[D9_RS_CULLMODE]) {
    case 2:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case 3:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default:
        glDisable(GL_CULL_FACE);
        break;
    }
    glPolygonMode(GL_FRONT_AND_BACK, m_rs[D9_RS_FILLMODE] == 1   ? GL_POINT
                                     : m_rs[D9_RS_FILLMODE] == 2 ? GL_LINE
                                                                 : GL_FILL);
    if (m_rs[D9_RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        uint32_t src = m_rs[D9_RS_SRCBLEND], dst = m_rs[D9_RS_DESTBLEND];
        if (src == 12) { // both source alpha
            dst = 6;
        } else if (src == 13) {
            // The mirrored case: inverse source alpha for the source and source alpha for the
            // destination. Both branches rewrite the destination because Direct3D ignores the
            // application's value in these modes.
            src = 6;
            dst = 5;
        }
        // A nonzero value here gives alpha its own pair of factors and its own operation.
        // Otherwise the colour's are used for all four channels.
        if (m_rs[206]) {
            glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(m_rs[207]),
                                BlendFactor(m_rs[208]));
            glBlendEquationSeparate(BlendOp(m_rs[171]), BlendOp(m_rs[209]));
        } else {
            glBlendFunc(BlendFactor(src), BlendFactor(dst));
            glBlendEquation(BlendOp(m_rs[171]));
        }
        float factor[4];
        ColorOf(m_rs[193], factor);
        glBlendColor(factor[0], factor[1], factor[2], factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    const uint32_t write = m_rs[D9_RS_COLORWRITEENABLE];
    // The low four bits enable red, green, blue and alpha in that order. A value of 7 writes
    // colour and leaves the target's alpha alone.
    glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
    if (m_rs[52] && m_depth) {
        glEnable(GL_STENCIL_TEST);
        // The reference is cut to the 8 bits the stencil buffer has, while the masks go through
        // whole.
        glStencilFunc(Compare(m_rs[D9_RS_STENCILFUNC]), GLint(m_rs[57] & 0xFF), m_rs[58]);
        glStencilOp(StencilOp(m_rs[53]), StencilOp(m_rs[54]), StencilOp(m_rs[D9_RS_STENCILPASS]));
        glStencilMask(m_rs[59]);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const float bias = AsFloat(m_rs[D9_RS_DEPTHBIAS]);
    const float slope = AsFloat(m_rs[175]);
    if (bias != 0.0f || slope != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // GL scales its constant offset by the smallest depth step, so the bias, a fraction of the
        // whole range, is multiplied by 2^24 - 1. A bias of 0.0001 becomes about 1678 steps.
        glPolygonOffset(slope, bias * 16777215.0f); // the bias is in depth units of 24 bits
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    for (uint32_t i = 0; i < CLIP_PLANES; i++) {
        // Enables the clip distance outputs one by one. The same state is sent to the shaders as
        // uClipMask, so the two sides agree on which planes count.
        if (m_rs[D9_RS_CLIPPLANEENABLE] & (1u << i)) {
            glEnable(GL_CLIP_DISTANCE0 + i);
        } else {
            glDisable(GL_CLIP_DISTANCE0 + i);
        }
    }
}

// Brings the marked units up to date. Textures and samplers have separate bits because a change of
// filter needs no rebinding, while a new texture marks both.
void CDevice::ApplySamplers() {
    for (uint32_t s = 0; s < SAMPLERS; s++) {
        const uint32_t bit = 1u << s;
        if (m_textureDirty & bit) {
            CTextureBase* texture = TextureOf(m_textures[s]);
            glActiveTexture(GL_TEXTURE0 + s);
            // A unit has separate flat and cube bindings. The one not in use is set to 0, so no
            // earlier texture stays bound beside the new one.
            glBindTexture(GL_TEXTURE_2D,
                          texture && texture->m_target == GL_TEXTURE_2D ? texture->m_name : 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, texture && texture->m_target == GL_TEXTURE_CUBE_MAP
                                                   ? texture->m_name
                                                   : 0);
            glBindSampler(s, m_samplers[s]);
        }
        if (!(m_samplerDirty & bit)) {
            continue;
        }
        const uint32_t* st = m_samp[s];
        const GLuint sampler = m_samplers[s];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(st[D9_SAMP_ADDRESSU])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(st[D9_SAMP_ADDRESSV])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(st[3])));
        float border[4];
        ColorOf(st[4], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        // Values from linear upwards, anisotropic included, are treated as linear; anisotropy
        // itself is not set on the sampler.
        const bool magLinear = st[D9_SAMP_MAGFILTER] >= D9_TEXF_LINEAR;
        const bool minLinear = st[D9_SAMP_MINFILTER] >= D9_TEXF_LINEAR;
        CTextureBase* texture = TextureOf(m_textures[s]);
        // A texture with one level is filtered without mipmaps, whatever the state says. This is
        // the reason SetTexture marks the sampler as well as the texture.
        const uint32_t mip = texture && texture->m_levels > 1 ? st[D9_SAMP_MIPFILTER] : 0;
        // GL folds the filter within a level and the filter between levels into one value. Linear
        // minification with a point mipmap filter gives GL_LINEAR_MIPMAP_NEAREST: smooth within a
        // level, with a jump between levels.
        GLenum min = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == D9_TEXF_POINT) {
            min = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        } else if (mip >= D9_TEXF_LINEAR) {
            min = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(st[D9_SAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(st[9]));
    }
    m_textureDirty = 0;
    m_samplerDirty = 0;
}

int CDevice::Location(const D9VertexElement& element) const {
    if (!m_vs) {
        return FixedLocation(element.usage, element.usageIndex);
    }
    // Usage in the low byte and index above it, the packing the program's input table uses. Usage
    // 5 with index 1 gives 0x105, and the register holding that value is the attribute's location.
    // An element the program does not declare gets -1 and is skipped.
    const uint32_t packed = uint32_t(element.usage) | uint32_t(element.usageIndex) << 8;
    for (uint32_t reg = 0; reg < D9VS_INPUTS; reg++) {
        if (m_vs->m_inputs[reg] == packed) {
            return int(reg);
        }
    }
    return -1;
}

bool CDevice::StreamsCover(int64_t first, int64_t last) {
    // A negative first vertex, possible through a negative base vertex, fails at once and the loop
    // then skips every element.
    bool covered = first >= 0;
    for (const D9VertexElement& element : Elements()) {
        const CVertexBuffer* buffer = m_streams[element.stream];
        AttribFormat format;
        // Elements that ApplyLayout would not feed from a buffer read no memory, so they cannot
        // put a draw out of range: no buffer on the stream, no location or no known type.
        if (!covered || !buffer || Location(element) < 0 || !DeclFormat(element.type, &format)) {
            continue;
        }
        // The first byte after the last vertex's element. With stream offset 0, stride 24, last
        // vertex 3 and an element of 4 bytes at 12, that is 72 + 12 + 4 = 88, which must not
        // exceed the buffer's size. The stride need not fit behind the last vertex, as only the
        // elements are read.
        const uint64_t end = uint64_t(m_streamOffset[element.stream]) +
                             uint64_t(last) * m_streamStride[element.stream] + element.offset +
                             format.bytes;
        covered = end <= buffer->m_host.size();
    }
    if (!covered && !m_rangeLogged) {
        m_rangeLogged = true;
        GlLog("GL device: a draw reads vertices %lld to %lld beyond its buffers; refused",
              static_cast<long long>(first), static_cast<long long>(last));
    }
    return covered;
}

bool CDevice::ApplyLayout(const uint8_t* upData, uint32_t upStride) {
    // The early return relies on m_vao still being bound with its pointers intact. Whatever
    // disturbs either, such as the gamma pass, has to set m_layoutDirty.
    if (!m_layoutDirty && !upData) {
        return true;
    }
    m_layoutDirty = upData != nullptr; // a draw from memory leaves the streams to be set again
    glBindVertexArray(m_vao);
    uint32_t enabled = 0;
    for (const D9VertexElement& element : Elements()) {
        const int location = Location(element);
        AttribFormat format;
        // Where two elements lead to the same location, the first in the list keeps it.
        if (location < 0 || !DeclFormat(element.type, &format) || (enabled & (1u << location))) {
            continue;
        }
        if (upData) {
            // Vertices passed from memory are a single block, so elements on any other stream have
            // no data and stay disabled.
            if (element.stream != 0) {
                continue;
            }
            glBindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
            // GL records the buffer bound at this moment together with the pointer, so the bind
            // must come first. The last argument is a byte offset into that buffer, in spite of
            // its pointer type.
            glVertexAttribPointer(GLuint(location), format.size, format.type, format.normalized,
                                  GLsizei(upStride),
                                  reinterpret_cast<const void*>(uintptr_t(element.offset)));
        } else {
            CVertexBuffer* buffer = m_streams[element.stream];
            if (!buffer) {
                continue;
            }
            glBindBuffer(GL_ARRAY_BUFFER, buffer->m_name);
            glVertexAttribPointer(GLuint(location), format.size, format.type, format.normalized,
                                  GLsizei(m_streamStride[element.stream]),
                                  reinterpret_cast<const void*>(
                                      uintptr_t(m_streamOffset[element.stream] + element.offset)));
        }
        enabled |= 1u << location;
    }
    // Compares the arrays wanted now with those enabled before. Disabling the leftovers matters:
    // an array still enabled from an earlier layout would go on reading its old buffer.
    for (uint32_t location = 0; location < ATTR_COUNT; location++) {
        const uint32_t bit = 1u << location;
        if ((enabled & bit) && !(m_enabledAttribs & bit)) {
            glEnableVertexAttribArray(location);
        } else if (!(enabled & bit) && (m_enabledAttribs & bit)) {
            glDisableVertexAttribArray(location);
        }
    }
    m_enabledAttribs = enabled;
    // Missing colours: white diffuse, black specular with a fog factor of 1.
    glVertexAttrib4f(ATTR_DIFFUSE, 1.0f, 1.0f, 1.0f, 1.0f);
    glVertexAttrib4f(ATTR_SPECULAR, 0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}

// Finds or builds the GL program for the current states in three steps: the fixed-function key and
// its shader, the bound pixel program's variant if there is one, and the linked pair. Each step
// has a cache that also records failures. Null means the combination cannot be drawn.
Program* CDevice::CurrentProgram() {
    if (m_pixelKeyDirty) {
        m_pixelKeyDirty = false;
        // The key's bytes serve as a map key, so it starts from zero and unused fields are equal
        // between keys.
        GlPixelKey key = {};
        for (uint32_t s = 0; s < STAGES; s++) {
            GlStageKey& st = key.stages[s];
            const uint32_t* t = m_tss[s];
            // Limited before narrowing: a value of 256 would otherwise become 0 and pass for a
            // different operation.
            st.colorOp = uint8_t(std::min(t[D9_TSS_COLOROP], 255u));
            st.colorArg[0] = uint8_t(t[26]);
            st.colorArg[1] = uint8_t(t[D9_TSS_COLORARG1]);
            st.colorArg[2] = uint8_t(t[D9_TSS_COLORARG2]);
            st.alphaOp = uint8_t(std::min(t[D9_TSS_ALPHAOP], 255u));
            st.alphaArg[0] = uint8_t(t[27]);
            st.alphaArg[1] = uint8_t(t[D9_TSS_ALPHAARG1]);
            st.alphaArg[2] = uint8_t(t[D9_TSS_ALPHAARG2]);
            st.resultArg = uint8_t(t[28]);
            CTextureBase* texture = TextureOf(m_textures[s]);
            st.texture = texture ? (texture->m_target == GL_TEXTURE_CUBE_MAP ? 2 : 1) : 0;
            st.projected = (t[D9_TSS_TEXTURETRANSFORMFLAGS] & 256) ? 1 : 0;
            // A fixed-function stage may pick any of 8 coordinate sets through the low three bits
            // of the state. With a vertex program each stage reads the set of its own number.
            st.texIndex = uint8_t(m_vs ? s : (t[D9_TSS_TEXCOORDINDEX] & 7));
        }
        if (m_rs[D9_RS_FOGENABLE]) {
            const uint32_t table = m_rs[35];
            // Zero means no fog. Fog without a valid table mode gives 1, and table modes 1, 2 and
            // 3 become 2, 3 and 4, so one field carries both the switch and the mode.
            key.fog = uint8_t(table >= 1 && table <= 3 ? table + 1 : 1);
        }
        key.specular = m_rs[29] ? 1 : 0;
        if (m_rs[D9_RS_ALPHATESTENABLE]) {
            // Zero is kept for a disabled test, so an enabled one is forced into Direct3D's range
            // of 1 to 8.
            key.alphaFunc = uint8_t(std::clamp(m_rs[D9_RS_ALPHAFUNC], 1u, 8u));
        }
        m_pixelKey = key;
        std::string bytes(reinterpret_cast<const char*>(&key), sizeof key);
        // Many state changes set the flag without changing the key, and then the shader found last
        // time is kept without a map lookup.
        if (bytes != m_pixelKeyBytes || !m_pixelShader) {
            m_pixelKeyBytes = bytes;
            auto found = m_fixedPixel.find(bytes);
            if (found == m_fixedPixel.end()) {
                found = m_fixedPixel
                            .emplace(bytes, Compile(GL_FRAGMENT_SHADER, GlFixedPixelSource(key),
                                                    "fixed-function pixel stage"))
                            .first;
            }
            m_pixelShader = found->second;
        }
    }
    GLuint pixel = m_pixelShader;
    uint64_t pixelId = pixel;
    if (m_ps) {
        // Only the parts of the key a program uses: texture kinds, fog and alpha test.
        GlPixelKey key = {};
        for (uint32_t s = 0; s < STAGES; s++) {
            key.stages[s].texture = m_pixelKey.stages[s].texture;
        }
        key.fog = m_pixelKey.fog;
        key.alphaFunc = m_pixelKey.alphaFunc;
        const std::string bytes(reinterpret_cast<const char*>(&key), sizeof key);
        auto found = m_ps->m_compiled.find(bytes);
        if (found == m_ps->m_compiled.end()) {
            std::string source;
            char error[256];
            GLuint compiled = 0;
            if (GlPsTranslate(m_ps->m_tokens.data(), m_ps->m_tokens.size(), key, &source, error,
                              sizeof error)) {
                compiled = Compile(GL_FRAGMENT_SHADER, source, "pixel program");
            }
            // A failed translation or compile is stored as 0, so later draws with it fail quickly
            // instead of compiling again each time.
            found = m_ps->m_compiled.emplace(bytes, compiled).first;
        }
        pixel = found->second;
        // The top bit of the lower half sets pixel programs apart from fixed-function shaders in
        // the program key.
        pixelId = uint64_t(pixel) | (uint64_t(1) << 31);
    }
    const GLuint vertex = m_vs ? m_vs->m_shader : m_fixedVertex;
    if (!pixel || !vertex) {
        return nullptr;
    }
    const uint64_t id = uint64_t(vertex) << 32 | pixelId;
    auto found = m_programs.find(id);
    if (found != m_programs.end()) {
        // An entry with name 0 is a link that failed earlier.
        return found->second.name ? &found->second : nullptr;
    }
    Program program;
    program.name = glCreateProgram();
    glAttachShader(program.name, vertex);
    glAttachShader(program.name, pixel);
    glLinkProgram(program.name);
    GLint ok = 0;
    glGetProgramiv(program.name, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetProgramInfoLog(program.name, sizeof log, nullptr, log);
        GlLog("GL device: the driver refused to link a program: %s", log);
        s_stats.refused++;
        glDeleteProgram(program.name);
        // Remembering the failure means one link attempt and one log line per pair, rather than
        // one for every draw.
        m_programs.emplace(id, Program{});
        return nullptr;
    }
    s_stats.programs++;
    glUseProgram(program.name);
    // Ties the sampler uniforms uS0, uS1 and so on to the texture units of the same number. The
    // values are stored in the program, so this is done once, while it is current.
    for (uint32_t s = 0; s < SAMPLERS; s++) {
        char name[8];
        snprintf(name, sizeof name, "uS%u", s);
        glUniform1i(glGetUniformLocation(program.name, name), GLint(s));
    }
    const GLuint p = program.name;
    program.half = glGetUniformLocation(p, "uHalf");
    program.clip = glGetUniformLocation(p, "uClip");
    program.clipMask = glGetUniformLocation(p, "uClipMask");
    program.viewport = glGetUniformLocation(p, "uViewport");
    program.rhw = glGetUniformLocation(p, "uRhw");
    program.constants = glGetUniformLocation(p, "c");
    program.tfactor = glGetUniformLocation(p, "uTFactor");
    program.fogColor = glGetUniformLocation(p, "uFogColor");
    program.fog = glGetUniformLocation(p, "uFog");
    program.alphaRef = glGetUniformLocation(p, "uAlphaRef");
    program.bump = glGetUniformLocation(p, "uBump");
    program.bumpLuminance = glGetUniformLocation(p, "uBumpL");
    program.psConstants = glGetUniformLocation(p, "pc");
    // The pointer leads into the map, so that ApplyUniforms can record serials in the cached
    // entry. Elements of an unordered_map do not move when others are added, so the pointer stays
    // valid as the cache grows.
    return &m_programs.emplace(id, program).first->second;
}

void CDevice::ApplyUniforms(Program* program) {
    glUseProgram(program->name);
    if (program->constants >= 0) {
        // The changed range describes what the previous program lacks. A different program may
        // have missed any number of writes, so it gets the full set.
        if (m_constProgram != program->name) {
            m_constProgram = program->name;
            m_constLow = 0;
            m_constHigh = VS_CONSTANTS;
        }
        if (m_constLow < m_constHigh) {
            // From the first register: array locations past the first are not ours to count.
            glUniform4fv(program->constants, GLsizei(m_constHigh), &m_vsc[0][0]);
        }
        // An empty range, with low above high, so that the next write's minimum and maximum start
        // afresh.
        m_constLow = VS_CONSTANTS;
        m_constHigh = 0;
    }
    // Each program carries its own serial, so switching back to one whose constants are current
    // uploads nothing.
    if (program->psConstants >= 0 && program->constSerial != m_psConstSerial) {
        program->constSerial = m_psConstSerial;
        glUniform4fv(program->psConstants, 8, &m_psc[0][0]);
    }
    // The remaining uniforms come from render states, stage states, viewport and clip planes. A
    // single serial covers them, so any change to one sends them all again to each program as it
    // is next used.
    if (program->stateSerial == m_stateSerial) {
        return;
    }
    program->stateSerial = m_stateSerial;
    // Clip space is 2 wide, so one pixel is 2 / width and half a pixel 1 / width: 0.00125 for 800.
    // The amount is used to reconcile Direct3D 9's pixel centres with GL's.
    glUniform4f(program->half, 1.0f / float(m_viewport.width), 1.0f / float(m_viewport.height), 0,
                0);
    glUniform4fv(program->clip, GLsizei(CLIP_PLANES), &m_clip[0][0]);
    glUniform1i(program->clipMask, GLint(m_rs[D9_RS_CLIPPLANEENABLE] & 0x3F));
    glUniform4f(program->viewport, float(m_viewport.x), float(m_viewport.y),
                float(m_viewport.width), float(m_viewport.height));
    bool rhw = false;
    for (const D9VertexElement& element : Elements()) {
        rhw |= element.usage == D9_DECLUSAGE_POSITIONT;
    }
    glUniform1i(program->rhw, rhw ? 1 : 0);
    float color[4];
    ColorOf(m_rs[D9_RS_TEXTUREFACTOR], color);
    glUniform4fv(program->tfactor, 1, color);
    ColorOf(m_rs[D9_RS_FOGCOLOR], color);
    glUniform4fv(program->fogColor, 1, color);
    glUniform4f(program->fog, AsFloat(m_rs[36]), AsFloat(m_rs[37]), AsFloat(m_rs[38]), 0.0f);
    // Passed as 0 to 255, not scaled to 1; the generated alpha test must compare on the same
    // scale.
    glUniform1f(program->alphaRef, float(m_rs[D9_RS_ALPHAREF] & 0xFF));
    float bump[STAGES][4];
    for (uint32_t s = 0; s < STAGES; s++) {
        for (uint32_t i = 0; i < 4; i++) {
            // The four matrix entries are consecutive states, so adding i walks through them in
            // order, and each is a float's bit pattern.
            bump[s][i] = AsFloat(m_tss[s][D9_TSS_BUMPENVMAT00 + i]);
        }
    }
    glUniform4fv(program->bump, GLsizei(STAGES), &bump[0][0]);
    // Two values per stage, spread over four-component vectors to suit the uniform array; the
    // other two components stay 0.
    float luminance[STAGES][4] = {};
    for (uint32_t s = 0; s < STAGES; s++) {
        luminance[s][0] = AsFloat(m_tss[s][22]);
        luminance[s][1] = AsFloat(m_tss[s][23]);
    }
    glUniform4fv(program->bumpLuminance, GLsizei(STAGES), &luminance[0][0]);
}

// Turns a primitive count into a GL mode and a vertex count. Ten triangles need 30 vertices as a
// list but 12 as a strip or fan, where each triangle after the first adds one.
D9Result CDevice::Shape(uint32_t type, uint32_t primitiveCount, GLenum* mode, GLsizei* vertices) {
    switch (type) {
    case 1:
        *mode = GL_POINTS;
        *vertices = GLsizei(primitiveCount);
        break;
    case D9_PT_LINELIST:
        *mode = GL_LINES;
        *vertices = GLsizei(primitiveCount * 2);
        break;
    case D9_PT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *vertices = GLsizei(primitiveCount + 1);
        break;
    case D9_PT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *vertices = GLsizei(primitiveCount * 3);
        break;
    case 5:
        *mode = GL_TRIANGLE_STRIP;
        *vertices = GLsizei(primitiveCount + 2);
        break;
    case 6:
        *mode = GL_TRIANGLE_FAN;
        *vertices = GLsizei(primitiveCount + 2);
        break;
    default:
        return INVALID;
    }
    // The upper limit keeps the products above in range: 16777215 * 3 = 50331645 fits a signed
    // 32-bit count. A larger count may have wrapped, but it is refused here before the result is
    // used. A device with neither declaration nor vertex format has nothing to read and is refused
    // as well.
    if (primitiveCount == 0 || primitiveCount > 0x00FFFFFF || (!m_decl && !m_fvf)) {
        return INVALID;
    }
    return OK;
}

D9Result CDevice::Prepare() {
    // Comes first, so that a combination that cannot be drawn fails before any other state is
    // touched. ApplyUniforms must come after, as it fills in the program found here. The vertex
    // layout is left to the draw calls, since a draw from memory sets it up differently.
    Program* program = CurrentProgram();
    if (!program) {
        return D9Result(D9_E_FAIL);
    }
    BindTarget();
    ApplyRaster();
    ApplySamplers();
    ApplyUniforms(program);
    return OK;
}

D9Result CDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    if (m_state != DEV_OK) {
        // Draws on a lost device succeed and do nothing; the application learns of the loss from
        // Present or TestCooperativeLevel.
        return OK;
    }
    GLenum mode;
    GLsizei count;
    // Ranges are checked before anything is sent to GL. The last vertex is start + count - 1,
    // worked out in 64 bits: start 100 with 12 vertices covers 100 to 111.
    if (D9Failed(Shape(type, primitiveCount, &mode, &count)) ||
        !StreamsCover(startVertex, int64_t(startVertex) + count - 1)) {
        return INVALID;
    }
    const D9Result prepared = Prepare();
    if (D9Failed(prepared)) {
        return prepared;
    }
    ApplyLayout(nullptr, 0);
    glDrawArrays(mode, GLint(startVertex), count);
    return OK;
}

// The caller's minimum index and vertex count are left unnamed and unused; the range is measured
// from the indices themselves.
D9Result CDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t,
                                       uint32_t startIndex, uint32_t primitiveCount) {
    if (m_state != DEV_OK) {
        return OK;
    }
    if (!m_indices) {
        return INVALID;
    }
    GLenum mode;
    GLsizei count;
    if (D9Failed(Shape(type, primitiveCount, &mode, &count))) {
        return INVALID;
    }
    const uint32_t indexSize = m_indices->m_format == D9_FMT_INDEX16 ? 2 : 4;
    // The sum and product are 64-bit, so a large start index cannot wrap and slip through. With
    // 2-byte indices, start 6 and count 30 need 72 bytes.
    if ((uint64_t(startIndex) + uint64_t(count)) * indexSize > m_indices->m_host.size()) {
        return INVALID;
    }
    // The indices are read here, not trusted: every one must name a vertex inside the streams.
    uint32_t low = 0, high = 0;
    D9IndexRange(m_indices->m_host.data() + size_t(startIndex) * indexSize, uint32_t(count),
                 indexSize, &low, &high);
    // The base vertex is signed and added in 64 bits. A base of -10 with indices from 10 to 40
    // reads vertices 0 to 30 and is accepted; an index of 9 would give -1 and be refused.
    if (!StreamsCover(int64_t(baseVertex) + low, int64_t(baseVertex) + high)) {
        return INVALID;
    }
    const D9Result prepared = Prepare();
    if (D9Failed(prepared)) {
        return prepared;
    }
    ApplyLayout(nullptr, 0);
    // Bound after ApplyLayout because the element buffer is recorded in the bound vertex array
    // object, which must be m_vao by then.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices->m_name);
    // The index offset is in bytes, hence the multiplication by the index size, while the base
    // vertex is handed to GL, which adds it to each index.
    glDrawElementsBaseVertex(mode, count, indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize),
                             baseVertex);
    return OK;
}

D9Result CDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data,
                                  uint32_t stride) {
    if (m_state != DEV_OK) {
        return OK;
    }
    if (!data || !stride) {
        return INVALID;
    }
    GLenum mode;
    GLsizei count;
    if (D9Failed(Shape(type, primitiveCount, &mode, &count))) {
        return INVALID;
    }
    for (const D9VertexElement& element : Elements()) {
        AttribFormat format;
        // Each element must end within the stride. The uploaded block is exactly count * stride
        // bytes, so this one test per element covers every vertex.
        if (element.stream == 0 && Location(element) >= 0 && DeclFormat(element.type, &format) &&
            element.offset + format.bytes > stride) {
            return INVALID; // it would read past the caller's vertices
        }
    }
    const D9Result prepared = Prepare();
    if (D9Failed(prepared)) {
        return prepared;
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
    // Replaces the buffer's storage on each call, so the driver can supply fresh memory while
    // earlier draws still read the old. The caller's data is copied here and need not last beyond
    // the call.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), data, GL_STREAM_DRAW);
    ApplyLayout(static_cast<const uint8_t*>(data), stride);
    glDrawArrays(mode, 0, count);
    return OK;
}

// --- The object ---------------------------------------------------------------------------

class CObject final : public ID9Object, public CCounted {
  public:
    D9GL_COUNTED
    uint32_t GetAdapterCount() override { return 1; }
    D9Result GetAdapterIdentifier(uint32_t adapter, D9AdapterIdentifier* identifier) override {
        if (adapter != 0 || !identifier) {
            return INVALID;
        }
        memset(identifier, 0, sizeof(*identifier));
        snprintf(identifier->driver, sizeof(identifier->driver), "%s", "gl.drv");
        char renderer[128];
        // A failed probe still gives a usable answer, with a placeholder in the description. The
        // identifier is zeroed beforehand, so fields not set here read as 0.
        const bool known = GlContextProbe() && GlContextRenderer(renderer, sizeof(renderer));
        snprintf(identifier->description, sizeof(identifier->description), "OpenGL %s",
                 known ? renderer : "(renderer unknown)");
        identifier->driverVersion =
            (uint64_t(6) << 48) | (uint64_t(14) << 32) | (uint64_t(10) << 16) | 1;
        return OK;
    }
    D9Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, D9Caps* caps) override {
        if (adapter != 0 || deviceType != D9_DEVTYPE_HAL || !caps) {
            // Asking about another kind of device on the right adapter is a fair question with the
            // answer no; a wrong adapter or a null pointer is a caller's error.
            return adapter == 0 && caps ? NOTAVAILABLE : INVALID;
        }
        memset(caps, 0, sizeof(*caps));
        caps->deviceType = D9_DEVTYPE_HAL;
        caps->caps2 = D9_CAPS2_FULLSCREENGAMMA;
        caps->devCaps =
            D9_DEVCAPS_HWRASTERIZATION | D9_DEVCAPS_HWTRANSFORMANDLIGHT | D9_DEVCAPS_PUREDEVICE;
        caps->textureCaps = D9_PTEXTURECAPS_NONPOW2CONDITIONAL | D9_PTEXTURECAPS_CUBEMAP |
                            D9_PTEXTURECAPS_MIPCUBEMAP;
        const uint32_t filters = D9_PTFILTERCAPS_MINFPOINT | D9_PTFILTERCAPS_MINFLINEAR |
                                 D9_PTFILTERCAPS_MINFANISOTROPIC | D9_PTFILTERCAPS_MIPFPOINT |
                                 D9_PTFILTERCAPS_MIPFLINEAR | D9_PTFILTERCAPS_MAGFPOINT |
                                 D9_PTFILTERCAPS_MAGFLINEAR;
        caps->textureFilterCaps = filters;
        caps->cubeTextureFilterCaps = filters;
        caps->maxTextureWidth = 4096;
        caps->maxTextureHeight = 4096;
        caps->maxAnisotropy = 16;
        // The limits reported come from the same constants that size the device's arrays, so an
        // application that keeps to them stays within what the setters accept.
        caps->maxTextureBlendStages = STAGES;
        caps->maxSimultaneousTextures = SAMPLERS;
        caps->maxUserClipPlanes = CLIP_PLANES;
        caps->vertexShaderVersion = D9VsVersion(1, 1);
        caps->maxVertexShaderConst = VS_CONSTANTS;
        caps->pixelShaderVersion = D9PsVersion(1, 4);
        return OK;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        return adapter == 0 && format == D9_FMT_X8R8G8B8 ? 1 : 0;
    }
    D9Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                              D9DisplayMode* displayMode) override {
        if (adapter != 0 || format != D9_FMT_X8R8G8B8 || mode != 0) {
            return INVALID;
        }
        // One mode is listed, the current one, so enumeration and the current mode give the same
        // answer.
        return GetAdapterDisplayMode(adapter, displayMode);
    }
    D9Result GetAdapterDisplayMode(uint32_t adapter, D9DisplayMode* mode) override {
        if (adapter != 0 || !mode) {
            return INVALID;
        }
        uint32_t width = 0, height = 0;
        // The host may not know its screen, or may report an empty one; a size of 1024 by 768 is
        // given then.
        if (GlHost().screen(&width, &height) && width && height) {
            *mode = {width, height, 60, D9_FMT_X8R8G8B8};
        } else {
            *mode = {1024, 768, 60, D9_FMT_X8R8G8B8};
        }
        return OK;
    }
    D9Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage,
                               uint32_t resourceType, uint32_t format) override {
        if (adapter != 0 || deviceType != D9_DEVTYPE_HAL) {
            return INVALID;
        }
        const FormatInfo* info = FindFormat(format);
        if (!info) {
            return NOTAVAILABLE;
        }
        // Depth formats are offered for depth use alone. The test for depth usage comes first, so
        // the following line can turn down a depth format in any other role.
        if (usage & D9_USAGE_DEPTHSTENCIL) {
            return D9FormatIsDepth(format) ? OK : NOTAVAILABLE;
        }
        if (D9FormatIsDepth(format)) {
            return NOTAVAILABLE;
        }
        if ((usage & D9_USAGE_RENDERTARGET) && !info->renderable) {
            return NOTAVAILABLE;
        }
        return resourceType == D9_RTYPE_TEXTURE || resourceType == D9_RTYPE_CUBETEXTURE ||
                       resourceType == D9_RTYPE_SURFACE
                   ? OK
                   : NOTAVAILABLE;
    }
    D9Result CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t,
                                    uint32_t depthFormat) override {
        // Any depth format in use here goes with any target format, so the colour formats are not
        // looked at.
        return adapter == 0 && D9FormatIsDepth(depthFormat) ? OK : NOTAVAILABLE;
    }
    D9Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t, uint32_t,
                                        uint32_t multiSample, uint32_t* qualityLevels) override {
        // The number of quality levels is written even when the answer is no, as 0.
        if (qualityLevels) {
            *qualityLevels = multiSample == D9_MULTISAMPLE_NONE ? 1 : 0;
        }
        return adapter == 0 && multiSample == D9_MULTISAMPLE_NONE ? OK : NOTAVAILABLE;
    }
    D9Result CreateDevice(uint32_t adapter, uint32_t deviceType, uintptr_t focusWindow, uint32_t,
                          D9PresentParams* params, ID9Device** device) override {
        if (adapter != 0 || deviceType != D9_DEVTYPE_HAL || !params || !device) {
            return INVALID;
        }
        *device = nullptr;
        // From the make-current to the device's count going up, no probe may take the context.
        const auto hold = GlContextHold();
        // The window named in the parameters has priority; the focus window is the fallback.
        const uintptr_t window = params->deviceWindow ? params->deviceWindow : focusWindow;
        const uintptr_t context = GlWindowContextMake(window);
        // Drawing straight into the window is preferred. If no context can be made for it, the
        // device falls back to the process's own context, and Present then hands the pixels to the
        // host.
        if (!context && !GlContextMake()) {
            return NOTAVAILABLE;
        }
        auto* created = new CDevice(*params, window, context);
        if (!created->Init()) {
            // Releases the only reference, which destroys the device. Its destructor undoes the
            // context use the constructor registered, so a failed creation leaves nothing behind,
            // and the caller's pointer stays null.
            created->Release();
            return NOTAVAILABLE;
        }
        *device = created;
        return OK;
    }
};

} // namespace

} // namespace d9gl

bool D9GlBuilt() {
    return true;
}

bool D9GlAvailable() {
    return d9gl::GlContextProbe();
}

ID9Object* D9GlCreate() {
    // Gives null when no GL context can be had, so the caller can turn to something else. The
    // object comes with one reference, which the caller owns.
    return d9gl::GlContextProbe() ? new d9gl::CObject : nullptr;
}

bool D9GlDrawsInWindow(ID9Device* device) {
    // The cast is unchecked: the pointer must be a device created by this back end, or null, which
    // gives false.
    return device && static_cast<d9gl::CDevice*>(device)->DrawsInWindow();
}

void D9GlLoseDevice(ID9Device* device) {
    if (device) {
        // Puts the device into its lost state on request, with the same effects for the
        // application as a real loss: Present fails until Reset is called.
        static_cast<d9gl::CDevice*>(device)->Lose();
    }
}

uint32_t D9GlProgramCount() {
    // Programs linked successfully since the process started, over all devices. It is not reduced
    // when a device is destroyed.
    return d9gl::s_stats.programs;
}
uint32_t D9GlRefusedCount() {
    return d9gl::s_stats.refused;
}
const char* D9GlLastSource() {
    // The pointer is into a string that the next compile overwrites, so a caller that needs the
    // text for longer must copy it.
    return d9gl::s_stats.lastSource.c_str();
}
