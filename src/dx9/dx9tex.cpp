/*
 * Keeps the Direct3D 9 side of each texture id: a device texture made on first need, a record of
 * its use, and the number of top mip levels currently skipped. Upload marks, sampler binds and
 * surface requests go through Need, which finds the entry or has Create choose a format, make the
 * device texture and fill it. The entries sit in an id-indexed array and in a use-ordered list,
 * both hung on the device context, which also holds the bound stages and the frame's byte count.
 * IDxTextureManageBudget reads those bytes and frame stamps to raise or lower skip levels a little
 * per call. Around a device reset, IDxTextureReleaseAll must drop the default-pool textures first
 * and IDxTextureRestore then rebuilds whatever has no device texture.
 */
#include "dx9/dx9tex.h"

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "gr/cubetex.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9compat.h"
#include "dx9/dx9ddi.h"
#include "dx9/dx9dev.h"
#include "dx9/dx9shader.h"
#include "gr/idmgr.h"
#include "img/imgfmt.h"
#include "gr/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

struct DxTexture {
    ID9BaseTexture* m_texture = nullptr;
    // System-memory twin of a default-pool texture, made on demand. ModifyRect writes through it
    // and GetSurface reads back through it; it stays null for managed textures, which are locked
    // directly.
    ID9Texture* m_bufferStaging = nullptr;
    DxDeviceContext* m_context = nullptr;
    // Smallest sort key passed by IDxTextureSetSamplers for the stamped frame. Starting at
    // INFINITY lets the first std::min take any key, which matters because Create already stamps
    // the current frame.
    float m_minSortKey = INFINITY;
    uint32_t m_pool = D9_POOL_MANAGED;
    // The size the engine asked for. A placeholder keeps it too, although its device texture is
    // only 4 x 4.
    uint32_t m_dims[2] = {0, 0};
    uint32_t m_flags = 0;
    // Index into s_formats. DX_TEXTURE_NO_FORMAT marks a texture for which no usable format was
    // found.
    uint32_t m_format = DX_TEXTURE_NO_FORMAT;
    uint32_t m_bitCount = 0;
    uint32_t m_lastFrame = 0;
    uint32_t m_levelCount = 0;
    // Levels left out at the top of the mip chain, applied with SetLOD. It stays below
    // m_levelCount, and a value above context->texSkipLevels means the budget has reduced this
    // texture.
    uint32_t m_skipLevels = 0;
    uint32_t m_textureId = 0;
    uint32_t m_type = DDI_TEXTURE_2D;
    // Estimate from CalcBytes for the current skip level. It must be recomputed whenever
    // m_skipLevels changes, since the budget adds and subtracts it.
    uint32_t m_memBytes = 0;
    CLink m_link;

    uint32_t CalcBytes(uint32_t skip) const;
    bool SetSkipLevels(uint32_t n, bool budget);
    void ModifyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    uint32_t GetSurface(bool copyRenderTarget, ID9Surface** surface);
    // The cast holds only for DDI_TEXTURE_2D, so callers test m_type first.
    ID9Texture* Texture2d() const { return static_cast<ID9Texture*>(m_texture); }
};

// The array answers lookups by id and the list gives the order of use. A finished entry is in
// both, and Destroy takes it out of both.
struct DxTextureSet {
    CArray<DxTexture*> array{64};
    CList<DxTexture> list; // least recently used first
    DxTextureSet() { list.SetLinkOffset(LINK_OFFSET(DxTexture, m_link)); }
};

namespace {

// The TEX_FLAG_ bits are tested in the same word as the DDI_TEXTURE_ flags, as filled by
// DdiTextureGetUploadInfo. The CAP_ bits belong to context->desc.caps and are set by
// IDxTextureDetectFormats.
enum : uint32_t {
    TEX_FLAG_REDUCE_LESS = 0x8,
    TEX_FLAG_FULL_DETAIL = 0x10,
    TEX_FLAG_NO_REDUCE = 0x20,
    TEX_FLAG_NO_DXT1 = 0x80,
    TEX_FLAG_RESIDENT = 0x200,
    CAP_RENDER_TARGET = 0x80000,
    CAP_RENDER_TARGET_ALPHA = 0x100000,
};

// A d3d value of 0 means the engine format has no Direct3D counterpart. The alpha field only
// decides whether a supported render target also earns CAP_RENDER_TARGET_ALPHA.
struct FormatEntry {
    uint32_t d3d;
    bool alpha;
};
// Indexed by engine format, so the rows must stay in the order of that enumeration. The extra row
// for DX_TEXTURE_NO_FORMAT has d3d 0, which sends Create down the placeholder path without a
// special test.
constexpr FormatEntry s_formats[DX_TEXTURE_NO_FORMAT + 1] = {
    {D9_FMT_A8R8G8B8, true},
    {D9_FMT_X8R8G8B8, false},
    {D9_FMT_A4R4G4B4, true},
    {D9_FMT_A1R5G5B5, true},
    {D9_FMT_R8G8B8, false},
    {D9_FMT_R5G6B5, false},
    {D9_FMT_X1R5G5B5, false},
    {D9_FMT_R32F, false},
    {D9_FMT_A8L8, true},
    {D9_FMT_A4L4, true},
    {0, true},
    {D9_FMT_L8, false},
    {D9_FMT_A8, true},
    {0, false},
    {D9_FMT_V8U8, false},
    {D9_FMT_DXT1, true},
    {D9_FMT_DXT2, true},
    {D9_FMT_DXT3, true},
    {D9_FMT_DXT4, true},
    {D9_FMT_DXT5, true},
    {0, true},
    {D9_FMT_DXT5, false},
    {D9_FMT_DXT5, false},
    {0, false},
};

DxTextureSet* Set(DxDeviceContext* context) {
    if (!context->textures)
        context->textures = new DxTextureSet;
    return context->textures;
}

// Never creates anything: a missing set, an id past the end and an empty slot all give null. Need
// is the variant that creates.
DxTexture* Find(DxDeviceContext* context, uint32_t id) {
    DxTextureSet* set = context->textures;
    return set && id < set->array.Count() ? set->array[id] : nullptr;
}

// Grows the array so that ids below count are valid indexes, and never shrinks it. New slots must
// be nulled because null is how Find and Create recognise an absent texture. Going from 64 to 97
// clears slots 64 to 96.
void Cover(DxTextureSet* set, uint32_t count) {
    unsigned old = set->array.Count();
    if (count <= old)
        return;
    set->array.SetCount(count);
    for (unsigned i = old; i < count; ++i)
        set->array[i] = nullptr;
}

// The frame stamp keeps a texture used many times from being added to texFrameBytes more than once
// per frame.
void MarkUsed(DxDeviceContext* context, DxTexture* t) {
    if (t->m_lastFrame != context->frameNumber) {
        t->m_lastFrame = context->frameNumber;
        context->texFrameBytes += t->m_memBytes;
    }
}

// Called on each use so the list stays ordered by age. IDxTextureListIds reports in that order,
// and the stable sorts fall back on it for ties.
void MoveToTail(DxTextureSet* set, DxTexture* t) {
    set->list.Unlink(t);
    set->list.LinkTail(t);
}

// Tells whether the display mode is a 16-bit one, for the compatibility rule on 16-bit render
// targets in Create.
bool Sixteen(uint32_t d3d) {
    return d3d == D9_FMT_R5G6B5 || d3d == D9_FMT_X1R5G5B5 || d3d == D9_FMT_A1R5G5B5 ||
           d3d == D9_FMT_A4R4G4B4 || d3d == D9_FMT_X4R4G4B4;
}

// Copies the engine's bits for this id into each level. A level that fails to lock is passed over
// and the remaining ones are still copied.
void Fill(DxTexture* t) {
    uint32_t id = t->m_textureId;
    if (t->m_type == DDI_TEXTURE_CUBE) {
        auto* cube = static_cast<ID9CubeTexture*>(t->m_texture);
        for (uint32_t face = 0; face < 6; ++face)
            for (uint32_t level = 0; level < t->m_levelCount; ++level) {
                D9LockedRect locked;
                if (D9Failed(cube->LockRect(face, level, &locked, nullptr, 0)))
                    continue;
                DdiTextureCubeBlt(id, face, locked.bits, t->m_format, uint32_t(locked.pitch),
                                  level);
                cube->UnlockRect(face, level);
            }
    } else {
        ID9Texture* tex = t->Texture2d();
        for (uint32_t level = 0; level < t->m_levelCount; ++level) {
            D9LockedRect locked;
            if (D9Failed(tex->LockRect(level, &locked, nullptr, 0)))
                continue;
            DdiTextureBlt(id, locked.bits, t->m_format, uint32_t(locked.pitch), level);
            tex->UnlockRect(level);
        }
    }
    // The bits may go only after the last level has been copied, so this stays behind both loops.
    if (t->m_flags & DDI_TEXTURE_TRANSFER_DEVICE)
        DdiTextureFreeBits(id);
}

// Hides the cube and 2D split from Create. A cube uses width as its edge and ignores height. On
// failure m_texture is null, which the rest of the code takes as "no device texture".
D9Result CreateDeviceTexture(DxDeviceContext* context, DxTexture* t, uint32_t width,
                             uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool) {
    ID9Device* device = context->device;
    if (t->m_type == DDI_TEXTURE_CUBE) {
        ID9CubeTexture* cube = nullptr;
        D9Result r = device->CreateCubeTexture(width, levels, usage, format, pool, &cube);
        t->m_texture = D9Failed(r) ? nullptr : cube;
        return r;
    }
    ID9Texture* tex = nullptr;
    D9Result r = device->CreateTexture(width, height, levels, usage, format, pool, &tex);
    t->m_texture = D9Failed(r) ? nullptr : tex;
    return r;
}

// Makes the entry for an empty slot and returns it even when the device refuses the texture. The
// entry is then registered with a null m_texture, so later uses find it instead of trying again,
// and IDxTextureRestore picks it up.
DxTexture* Create(DxDeviceContext* context, uint32_t id) {
    DxTextureSet* set = Set(context);
    Cover(set, id + 1);
    ASSERTMSG(!set->array[id], "!texArray[id]");
    auto* t = new DxTexture;
    t->m_context = context;
    t->m_lastFrame = context->frameNumber;
    t->m_textureId = id;
    t->m_type = DdiTextureGetType(id);
    Coord2u dims;
    uint32_t levels = 1;
    DdiTextureGetUploadInfo(id, &dims, &levels, &t->m_flags);
    t->m_dims[0] = dims.x;
    t->m_dims[1] = dims.y;
    // Without mip filtering for cubes on the device, only the top level is made.
    if (t->m_type == DDI_TEXTURE_CUBE && !(context->desc.caps & DX_CAP_CUBE_MIP_FILTER))
        levels = 1;
    // At least one level is guaranteed here, which is what lets other code compute m_levelCount -
    // 1 without wrapping.
    t->m_levelCount = levels ? levels : 1;

    uint32_t compat = context->desc.compatFlags;
    bool renderTarget = (t->m_flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    uint32_t mask =
        renderTarget ? context->texSupportedRenderTargets : context->texSupportedFormats;
    // Walks the fallback formats in order of preference and takes the first one in the mask for
    // its kind of use. If the list runs out, m_format keeps DX_TEXTURE_NO_FORMAT.
    for (uint32_t attempt = 0;; ++attempt) {
        uint32_t format, bits;
        if (!DdiTextureGetFallbackFormat(id, attempt, &format, &bits))
            break;
        // Must come before the mask test, and it also keeps m_format a valid index into s_formats.
        if (format >= DX_TEXTURE_NO_FORMAT)
            continue;
        if (format == GR_FORMAT_DXT1 && (t->m_flags & TEX_FLAG_NO_DXT1) &&
            (compat & COMPAT_TEXTURE_RULE_200000))
            continue;
        // Under this rule a 16-bit render target is accepted only while the display mode is 16-bit
        // as well.
        if (renderTarget && bits == 16 && (compat & COMPAT_TEXTURE_RULE_4) &&
            !Sixteen(context->displayMode.format))
            continue;
        if (mask & (1u << format)) {
            t->m_format = format;
            break;
        }
    }
    uint32_t d3d = s_formats[t->m_format].d3d;
    if (!d3d) {
        // With the render-target flag gone, IDxTextureGetSurface answers "unsupported" to callers
        // that require one. One level and a bit count of 0 make the placeholder weigh nothing in
        // the budget and leave it nothing to reduce.
        t->m_flags &= ~uint32_t(DDI_TEXTURE_RENDER_TARGET);
        t->m_levelCount = 1;
        if (D9Failed(CreateDeviceTexture(context, t, 4, 4, 1, 0, D9_FMT_A4R4G4B4, D9_POOL_MANAGED)))
            LogMsg(LOG_ERROR, "Unable to create a placeholder for texture %u", id);
    } else {
        t->m_bitCount = ImgFmtGetBitCount(t->m_format);
        uint32_t usage = renderTarget ? uint32_t(D9_USAGE_RENDERTARGET) : 0u;
        t->m_pool = renderTarget ? uint32_t(D9_POOL_DEFAULT) : uint32_t(D9_POOL_MANAGED);
        D9Result r = CreateDeviceTexture(context, t, t->m_dims[0], t->m_dims[1], t->m_levelCount,
                                         usage, d3d, t->m_pool);
        // A render target needs default-pool memory, so space is made by evicting managed textures
        // and, outside a batch, releasing the buffers. During a batch the buffers are left alone.
        // There is one retry.
        if (D9Failed(r) && renderTarget) {
            context->device->EvictManagedResources();
            if (!context->drawInBatch)
                DxBufferReleaseAll(context);
            r = CreateDeviceTexture(context, t, t->m_dims[0], t->m_dims[1], t->m_levelCount, usage,
                                    d3d, t->m_pool);
        }
        if (D9Failed(r))
            LogMsg(LOG_ERROR, "Unable to create texture %u (%u x %u, format %u): 0x%08x", id,
                   t->m_dims[0], t->m_dims[1], t->m_format, uint32_t(r));
    }
    if (t->m_texture) {
        if (t->m_flags & TEX_FLAG_RESIDENT) {
            t->m_texture->SetPriority(1);
            t->m_texture->PreLoad();
        }
        // Only managed textures take SetLOD. Since texSkipLevels is nonzero here, the decrement
        // for TEX_FLAG_REDUCE_LESS cannot wrap. With texSkipLevels 3, such a texture gets 2, and
        // if it has only two levels the clamp brings that to 1.
        if (context->texSkipLevels && t->m_pool == D9_POOL_MANAGED &&
            !(t->m_flags & TEX_FLAG_FULL_DETAIL) && (t->m_dims[0] > 4 || t->m_dims[1] > 4)) {
            uint32_t skip = context->texSkipLevels;
            if (t->m_flags & TEX_FLAG_REDUCE_LESS)
                --skip;
            if (skip > t->m_levelCount - 1)
                skip = t->m_levelCount - 1;
            t->m_skipLevels = skip;
            t->m_texture->SetLOD(skip);
        }
        // Placeholders have no matching source format, and the contents of render targets come
        // from drawing, so neither is filled.
        if (d3d && !(t->m_flags & DDI_TEXTURE_RENDER_TARGET))
            Fill(t);
    }
    t->m_memBytes = t->CalcBytes(t->m_skipLevels);
    set->array[id] = t;
    set->list.LinkTail(t);
    GrIdMarkCreated(context->ddiId, DDI_ID_TEXTURE, id);
    return t;
}

DxTexture* Need(DxDeviceContext* context, uint32_t id) {
    DxTexture* t = Find(context, id);
    return t ? t : Create(context, id);
}

// Expects an entry that is no longer bound to a stage; IDxTextureDestroy clears the stages before
// coming here.
void Destroy(DxDeviceContext* context, DxTexture* t) {
    DxTextureSet* set = context->textures;
    set->array[t->m_textureId] = nullptr;
    // An entry reduced by the budget leaves the count along with its texture. Otherwise
    // IDxTextureManageBudget would keep looking for something to restore.
    if (t->m_skipLevels > context->texSkipLevels && context->texReducedCount)
        --context->texReducedCount;
    if (t->m_texture)
        t->m_texture->Release();
    if (t->m_bufferStaging)
        t->m_bufferStaging->Release();
    delete t; // leaves the list
}

// The candidates of the budget, kept between frames so that the per-frame work does not
// allocate once it has grown.
CArray<DxTexture*> s_candidates(64);

} // namespace

// Estimates the bytes when skip levels are left out. A mip chain adds about a third to its top
// level, hence 4 / 3. A 256 x 128 mipped texture at 4 bits per texel with skip 1 gives 128 * 64 *
// 4 / 8 = 4096, then 5461. A side shifted down to 0 counts as 1, and the result saturates at 32
// bits.
uint32_t DxTexture::CalcBytes(uint32_t skip) const {
    uint32_t s = m_levelCount > 1 ? skip : 0;
    uint64_t w = m_dims[0] >> s ? m_dims[0] >> s : 1;
    uint64_t h = m_dims[1] >> s ? m_dims[1] >> s : 1;
    uint64_t bytes = w * h * m_bitCount / 8;
    if (m_levelCount > 1)
        bytes = bytes * 4 / 3;
    return bytes > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(bytes);
}

// Returns true only if the skip level was applied, which the budget relies on to count its
// reductions. Textures that are pinned to full detail, not managed, at most 4 x 4 or already at n
// are refused.
bool DxTexture::SetSkipLevels(uint32_t n, bool budget) {
    if (!m_texture || (m_flags & TEX_FLAG_FULL_DETAIL) || m_pool != D9_POOL_MANAGED ||
        (m_dims[0] <= 4 && m_dims[1] <= 4) || n == m_skipLevels)
        return false;
    if (n > m_levelCount - 1)
        n = m_levelCount - 1;
    uint32_t old = m_skipLevels;
    m_skipLevels = n;
    m_texture->SetLOD(n);
    m_memBytes = CalcBytes(n);
    // The count changes only when a texture crosses the device-wide level. With texSkipLevels 1,
    // going 1 to 2 adds one, 2 to 3 and back changes nothing, and 2 to 1 takes it off again.
    if (budget) {
        uint32_t device = m_context->texSkipLevels;
        if (old <= device && n > device)
            ++m_context->texReducedCount;
        else if (old > device && n == device && m_context->texReducedCount)
            --m_context->texReducedCount;
    }
    return true;
}

// Refreshes a rectangle, given in top-level texels, across the mip levels of an existing 2D
// texture.
void DxTexture::ModifyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    if (!m_texture || m_type != DDI_TEXTURE_2D)
        return;
    ID9Device* device = m_context->device;
    uint32_t d3d = s_formats[m_format].d3d;
    // A placeholder is 4 x 4 and never filled: the rectangle of the real size has no room in it.
    if (!d3d)
        return;
    // A default-pool render target cannot be locked, so the write goes to a system-memory copy and
    // UpdateTexture carries it over.
    if (m_pool == D9_POOL_DEFAULT && !m_bufferStaging) {
        if (!d3d || D9Failed(device->CreateTexture(m_dims[0], m_dims[1], m_levelCount, 0, d3d,
                                                   D9_POOL_SYSTEMMEM, &m_bufferStaging))) {
            m_bufferStaging = nullptr;
            return;
        }
    }
    // The far edges are clamped to the texture before the emptiness test, so a rectangle lying
    // wholly outside is dropped as well.
    if (x1 > m_dims[0])
        x1 = m_dims[0];
    if (y1 > m_dims[1])
        y1 = m_dims[1];
    if (x0 >= x1 || y0 >= y1)
        return;
    ID9Texture* target = m_bufferStaging ? m_bufferStaging : Texture2d();
    // Sixteen levels are enough for a full chain from 32768 texels.
    constexpr uint32_t MAX_LEVELS = 16;
    uint8_t* bits[MAX_LEVELS] = {};
    uint32_t pitches[MAX_LEVELS] = {};
    uint32_t levels = m_levelCount < MAX_LEVELS ? m_levelCount : MAX_LEVELS;
    for (uint32_t level = 0; level < levels; ++level) {
        D9LockedRect locked;
        // A plain lock would mark the whole level dirty. The flag suppresses that, and
        // AddDirtyRect below marks just the changed rectangle, which keeps the transfer small.
        DX_CHECK(target->LockRect(level, &locked, nullptr, D9_LOCK_NO_DIRTY_UPDATE));
        bits[level] = static_cast<uint8_t*>(locked.bits);
        pitches[level] = uint32_t(locked.pitch);
    }
    Rect2u rect = {x0, y0, x1, y1};
    IGrTextureCopyBits(m_textureId, bits, m_format, {x0, y0}, {m_dims[0], m_dims[1]}, pitches, rect,
                       levels);
    for (uint32_t level = 0; level < levels; ++level)
        target->UnlockRect(level);
    D9Rect dirty = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    DX_CHECK(target->AddDirtyRect(&dirty));
    if (m_bufferStaging)
        DX_CHECK(device->UpdateTexture(m_bufferStaging, m_texture));
}

// Hands out either the top level itself or, for a render target when asked, a readable
// system-memory copy. On DDI_OK the caller holds a reference and must release it; on failure the
// pointer stays null.
uint32_t DxTexture::GetSurface(bool copyRenderTarget, ID9Surface** surface) {
    *surface = nullptr;
    if (!m_texture || m_type != DDI_TEXTURE_2D)
        return DX_RESULT_OUT_OF_VIDEO_MEMORY;
    ID9Surface* level0 = nullptr;
    DX_CHECK(Texture2d()->GetSurfaceLevel(0, &level0));
    if (!copyRenderTarget || !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
        *surface = level0;
        return DDI_OK;
    }
    ID9Device* device = m_context->device;
    // GetRenderTargetData needs a system-memory target of the same size and format. The staging
    // texture is kept for further calls, so a later copy overwrites what an earlier returned
    // surface shows.
    if (!m_bufferStaging &&
        D9Failed(device->CreateTexture(m_dims[0], m_dims[1], 1, 0, s_formats[m_format].d3d,
                                       D9_POOL_SYSTEMMEM, &m_bufferStaging))) {
        m_bufferStaging = nullptr;
        level0->Release();
        return DX_RESULT_OUT_OF_VIDEO_MEMORY;
    }
    ID9Surface* staging = nullptr;
    DX_CHECK(m_bufferStaging->GetSurfaceLevel(0, &staging));
    D9Result r = device->GetRenderTargetData(level0, staging);
    // The top level was needed only as the source of the copy, so its reference is dropped whether
    // or not the copy worked.
    level0->Release();
    uint32_t result = DDI_OK;
    // These three failures are ordinary outcomes and become result codes. Anything else goes to
    // DX_CHECK. DX_RESULT_RECREATE makes IDxTextureGetSurface request a new device.
    if (r == D9Result(D9_ERR_DEVICELOST))
        result = DDI_ERR_DEVICE_LOST;
    else if (r == D9Result(D9_ERR_DRIVERINTERNALERROR))
        result = DX_RESULT_RECREATE;
    else if (r == D9Result(D9_ERR_NOTAVAILABLE))
        result = DDI_ERR_UNSUPPORTED;
    else
        DX_CHECK(r);
    if (result != DDI_OK) {
        staging->Release();
        return result;
    }
    *surface = staging;
    return DDI_OK;
}

// The bound includes DX_TEXTURE_NO_FORMAT, whose row yields 0 just like an out-of-range value.
uint32_t IDxFormatFromEngine(uint32_t format) {
    return format <= DX_TEXTURE_NO_FORMAT ? s_formats[format].d3d : 0;
}

uint32_t IDxFormatGetBitCount(uint32_t d3dFormat) {
    switch (d3dFormat) {
    case D9_FMT_R8G8B8:
        return 24;
    case D9_FMT_A8R8G8B8:
    case D9_FMT_X8R8G8B8:
    case D9_FMT_G16R16:
    case D9_FMT_V16U16:
        return 32;
    case D9_FMT_R5G6B5:
    case D9_FMT_X1R5G5B5:
    case D9_FMT_A1R5G5B5:
    case D9_FMT_A4R4G4B4:
    case D9_FMT_A8R3G3B2:
    case D9_FMT_X4R4G4B4:
    case D9_FMT_A8P8:
    case D9_FMT_V8U8:
        return 16;
    case D9_FMT_R3G3B2:
    case D9_FMT_A8:
    // Compressed formats count as an average per texel: a 4 x 4 block takes 16 bytes for DXT2 to
    // DXT5, which is 8 bits each, and 8 bytes for DXT1, which is 4.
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

// Multiplies in 64 bits before dividing, so large surfaces do not overflow midway. A 64 x 64 DXT1
// surface gives 4 * 64 * 64 / 8 = 2048.
uint32_t IDxSurfaceCalcBytes(const D9SurfaceDesc& desc) {
    return uint32_t(uint64_t(IDxFormatGetBitCount(desc.format)) * desc.width * desc.height / 8);
}

// Asks the driver which table formats work as textures and as render targets, and stores a bit per
// engine format in two masks that Create consults. A depth surface must be set, because render
// targets are checked against its format.
void IDxTextureDetectFormats(DxDeviceContext* context) {
    ID9Object* d3d = DxBindGet();
    ASSERTMSG(d3d, "d3d");
    ID9Surface* depth = nullptr;
    DX_CHECK(context->device->GetDepthStencilSurface(&depth));
    ASSERTMSG(depth, "depthSurface");
    D9SurfaceDesc depthDesc;
    DX_CHECK(depth->GetDesc(&depthDesc));
    // GetDepthStencilSurface added a reference, and an outstanding one would block a later device
    // reset.
    depth->Release();
    const DxDeviceDesc& desc = context->desc;
    uint32_t adapterFormat = context->displayMode.format;
    // Masks and capability bits start from zero because this runs again after a reset, when the
    // display or depth format may differ.
    context->texSupportedFormats = 0;
    context->texSupportedRenderTargets = 0;
    context->desc.caps &= ~uint32_t(CAP_RENDER_TARGET | CAP_RENDER_TARGET_ALPHA);
    // D9_ERR_NOTAVAILABLE is the driver's normal "no"; any other failure goes to DX_CHECK.
    auto answer = [](D9Result r) {
        if (r != D9_OK && r != D9Result(D9_ERR_NOTAVAILABLE))
            DX_CHECK(r);
        return r == D9_OK;
    };
    for (uint32_t f = 0; f < DX_TEXTURE_NO_FORMAT; ++f) {
        uint32_t fmt = s_formats[f].d3d;
        if (!fmt)
            continue;
        if ((desc.compatFlags & COMPAT_TEXTURE_FORMAT_8000) &&
            (f == GR_FORMAT_ARGB8888 || f == GR_FORMAT_XRGB8888 || f == GR_FORMAT_RGB888))
            continue;
        if (answer(d3d->CheckDeviceFormat(desc.adapterOrdinal, desc.deviceType, adapterFormat, 0,
                                          D9_RTYPE_TEXTURE, fmt)))
            context->texSupportedFormats |= 1u << f;
        if (desc.compatFlags & COMPAT_TEXTURE_FORMAT_1000)
            continue;
        if (answer(d3d->CheckDeviceFormat(desc.adapterOrdinal, desc.deviceType, adapterFormat,
                                          D9_USAGE_RENDERTARGET, D9_RTYPE_TEXTURE, fmt)) &&
            answer(d3d->CheckDepthStencilMatch(desc.adapterOrdinal, desc.deviceType, adapterFormat,
                                               fmt, depthDesc.format))) {
            context->texSupportedRenderTargets |= 1u << f;
            context->desc.caps |= CAP_RENDER_TARGET;
            if (s_formats[f].alpha)
                context->desc.caps |= CAP_RENDER_TARGET_ALPHA;
        }
    }
}

// Makes the textures marked in a bitmap that follows the command header, and counts them as used
// in this frame. Bit b of word w stands for id 32 * w + b, so bit 5 of word 1 is texture 37.
uint32_t DxCmdTextureUpload(DxDeviceContext* context, const DdiCmdTextureUpload* cmd) {
    if (!context->device || context->devLost)
        return DDI_OK;
    // The words must lie inside the record.
    uint32_t room = (cmd->head.bytes - uint32_t(sizeof *cmd)) / 4;
    ASSERTMSG(cmd->wordCount <= room, "cmd.wordCount <= words in the record");
    DxTextureSet* set = Set(context);
    Cover(set, 32 * cmd->wordCount + 1);
    const auto* words = reinterpret_cast<const uint32_t*>(cmd + 1);
    for (uint32_t w = 0; w < cmd->wordCount; ++w) {
        uint32_t word;
        // Copied out with memcpy so that the read does not depend on the alignment or type of the
        // command buffer.
        memcpy(&word, words + w, 4);
        // Only the set bits, highest first: most words of a frame's marks are clear.
        while (word) {
            const uint32_t b = 31 - uint32_t(__builtin_clz(word));
            word &= ~(1u << b);
            DxTexture* t = Need(context, 32 * w + b);
            MarkUsed(context, t);
            MoveToTail(set, t);
        }
    }
    return DDI_OK;
}

uint32_t DxCmdTextureOp(DxDeviceContext* context, const DdiCmdTextureOp* cmd) {
    if (!context->device)
        return DDI_OK;
    // With the device lost a partial update cannot be applied, so the entry is dropped. The next
    // use runs through Create and fills the texture afresh.
    if (context->devLost) {
        IDxTextureDestroy(context, cmd->textureId);
        return DDI_OK;
    }
    // Uses Find rather than Need: a texture that does not exist yet has nothing to patch.
    if (DxTexture* t = Find(context, cmd->textureId))
        t->ModifyRect(cmd->x0, cmd->y0, cmd->x1, cmd->y1);
    return DDI_OK;
}

void IDxTextureDestroy(DxDeviceContext* context, uint32_t id) {
    DxTexture* t = Find(context, id);
    if (!t)
        return;
    ASSERTMSG(context->devRenderTarget != id, "IDxDeviceGetRenderTarget(context) != id");
    for (uint32_t i = 0; i < context->texBoundCount; ++i)
        if (context->texBound[i] == int32_t(id)) {
            // The device must not keep a texture that is about to go.
            if (context->device)
                DX_CHECK(context->device->SetTexture(i, nullptr));
            context->texBound[i] = -1;
        }
    Destroy(context, t);
}

// Brings the device stages in line with ids, where -1 means an empty stage. It touches only stages
// that differ, so texBound must mirror what was last set.
void IDxTextureSetSamplers(DxDeviceContext* context, uint32_t count, const int32_t* ids,
                           float sortKey) {
    ASSERTMSG(count <= SHADER_MAX_STAGES, "count <= SHADER_MAX_STAGES");
    // Stages not tracked so far start as empty. The tracked count grows here and is never lowered,
    // so stages beyond a smaller count are still found and cleared below.
    while (context->texBoundCount < count)
        context->texBound[context->texBoundCount++] = -1;
    // Clears before binding. With 5, 7, 9 bound and ids 5, -1, stage 2 is cleared for lying past
    // count, stage 1 for its -1, and stage 0 is left as it is.
    for (uint32_t i = context->texBoundCount; i-- > 0;) {
        if ((i >= count || ids[i] == -1) && context->texBound[i] != -1) {
            DX_CHECK(context->device->SetTexture(i, nullptr));
            context->texBound[i] = -1;
        }
    }
    DxTextureSet* set = Set(context);
    for (uint32_t i = count; i-- > 0;) {
        if (ids[i] == context->texBound[i] || ids[i] == -1)
            continue;
        uint32_t id = uint32_t(ids[i]);
        Cover(set, id + 1);
        DxTexture* t = Need(context, id);
        // Within one frame the smallest key wins; with an old stamp the key starts over from this
        // bind and the bytes are added to the frame.
        if (t->m_lastFrame == context->frameNumber) {
            t->m_minSortKey = std::min(t->m_minSortKey, sortKey);
        } else {
            t->m_lastFrame = context->frameNumber;
            context->texFrameBytes += t->m_memBytes;
            t->m_minSortKey = sortKey;
        }
        MoveToTail(set, t);
        if (t->m_texture)
            DX_CHECK(context->device->SetTexture(i, t->m_texture));
        context->texBound[i] = ids[i];
    }
}

void IDxTextureClearSamplers(DxDeviceContext* context) {
    for (uint32_t i = context->texBoundCount; i-- > 0;) {
        if (context->texBound[i] != -1) {
            DX_CHECK(context->device->SetTexture(i, nullptr));
            context->texBound[i] = -1;
        }
    }
    context->texBoundCount = 0;
}

// Creates the texture if needed. Format and dims are filled in before the checks, so they are
// valid even when an error is returned.
uint32_t IDxTextureGetSurface(DxDeviceContext* context, uint32_t id, bool copyRenderTarget,
                              bool requireRenderTarget, uint32_t* format, uint32_t dims[2],
                              ID9Surface** surface) {
    Cover(Set(context), id + 1);
    DxTexture* t = Need(context, id);
    *format = t->m_format;
    dims[0] = t->m_dims[0];
    dims[1] = t->m_dims[1];
    *surface = nullptr;
    if (requireRenderTarget && !(t->m_flags & DDI_TEXTURE_RENDER_TARGET))
        return DDI_ERR_UNSUPPORTED;
    uint32_t result = t->GetSurface(copyRenderTarget, surface);
    if (result == DX_RESULT_RECREATE)
        DxDeviceRequestRecreate(context);
    return result;
}

bool IDxTextureGetDims(DxDeviceContext* context, uint32_t id, uint32_t dims[2]) {
    DxTexture* t = Find(context, id);
    dims[0] = t ? t->m_dims[0] : 0;
    dims[1] = t ? t->m_dims[1] : 0;
    return t != nullptr;
}

// Changes the device-wide skip level and applies it to the existing textures.
void IDxTextureSetSkipLevels(DxDeviceContext* context, uint32_t skip) {
    if (skip == context->texSkipLevels)
        return;
    context->texSkipLevels = skip;
    // Each texture is put back to the device-wide baseline below, which wipes out earlier budget
    // reductions, so their count starts again.
    context->texReducedCount = 0;
    if (context->devLost || !context->textures)
        return;
    DxTextureSet* set = context->textures;
    // The test on skip keeps 0 from wrapping when a texture is due one level less: 2 becomes 1,
    // and 0 stays 0. Passing false keeps this change out of the budget's count.
    for (DxTexture* t = set->list.Head(); t; t = set->list.Next(t))
        t->SetSkipLevels(skip && (t->m_flags & TEX_FLAG_REDUCE_LESS) ? skip - 1 : skip, false);
}

// Adjusts detail gradually to keep the frame's textures plus otherBytes within texBudget. When
// over budget it takes a level from up to four textures; after a long quiet spell it gives a level
// back to one.
void IDxTextureManageBudget(DxDeviceContext* context, uint32_t otherBytes) {
    uint32_t budget = context->texBudget;
    DxTextureSet* set = context->textures;
    // If other uses alone take seven eighths of the budget, shrinking textures would help little,
    // so nothing is done. With a budget of 800 that begins at 700.
    if (!budget || !set || uint64_t(otherBytes) * 8 >= uint64_t(budget) * 7)
        return;
    uint64_t used = uint64_t(otherBytes) + context->texFrameBytes;
    uint32_t frame = context->frameNumber;
    // Textures not used in this frame are not part of the sum, so changing them would not move it.
    auto eligible = [frame](const DxTexture* t) {
        return t->m_lastFrame == frame && t->m_pool == D9_POOL_MANAGED &&
               !(t->m_flags & (TEX_FLAG_FULL_DETAIL | TEX_FLAG_NO_REDUCE));
    };
    s_candidates.Truncate(0);
    if (used > budget) {
        // Remembers the last frame over budget. Restoring detail waits for more than 600 frames
        // after it, which stops levels from flipping back and forth.
        context->texReduceFrame = frame;
        for (DxTexture* t = set->list.Head(); t; t = set->list.Next(t))
            if (eligible(t) && t->m_skipLevels + 1 < t->m_levelCount)
                s_candidates.Add(t);
        // The least reduced textures go first, and among equals those with the larger sort key, so
        // the loss is spread out instead of hitting one texture repeatedly.
        std::stable_sort(s_candidates.Ptr(), s_candidates.Ptr() + s_candidates.Count(),
                         [](const DxTexture* a, const DxTexture* b) {
                             if (a->m_skipLevels != b->m_skipLevels)
                                 return a->m_skipLevels < b->m_skipLevels;
                             return a->m_minSortKey > b->m_minSortKey;
                         });
        uint32_t reductions = 0;
        for (unsigned i = 0; i < s_candidates.Count() && reductions < 4 && used > budget; ++i) {
            DxTexture* t = s_candidates[i];
            uint32_t old = t->m_memBytes;
            if (t->SetSkipLevels(t->m_skipLevels + 1, true)) {
                // Adding the new size before subtracting the old keeps the unsigned sum from
                // dipping below zero: 1000 with 400 shrinking to 100 becomes 1100, then 700.
                used = used + t->m_memBytes - old;
                ++reductions;
            }
        }
    } else if (context->texReducedCount && frame - context->texReduceFrame > 600 &&
               budget > DX_TEX_HEADROOM && used < budget - DX_TEX_HEADROOM) {
        // Reached only if the budget exceeds DX_TEX_HEADROOM, so the subtractions cannot wrap.
        // Requiring a skip above the device-wide one also makes m_skipLevels - 1 valid.
        for (DxTexture* t = set->list.Head(); t; t = set->list.Next(t))
            if (eligible(t) && t->m_skipLevels > context->texSkipLevels)
                s_candidates.Add(t);
        // The reverse order of the reduction: the most reduced textures first, then the smaller
        // sort key.
        std::stable_sort(s_candidates.Ptr(), s_candidates.Ptr() + s_candidates.Count(),
                         [](const DxTexture* a, const DxTexture* b) {
                             if (a->m_skipLevels != b->m_skipLevels)
                                 return a->m_skipLevels > b->m_skipLevels;
                             return a->m_minSortKey < b->m_minSortKey;
                         });
        for (unsigned i = 0; i < s_candidates.Count(); ++i) {
            DxTexture* t = s_candidates[i];
            uint32_t old = t->m_memBytes;
            // The cost is worked out before the change, and a candidate that would eat into the
            // headroom is passed over for the next one.
            uint64_t after = used + t->CalcBytes(t->m_skipLevels - 1) - old;
            if (after < budget - DX_TEX_HEADROOM && t->SetSkipLevels(t->m_skipLevels - 1, true)) {
                used = used + t->m_memBytes - old;
                break;
            }
        }
    }
}

// With all set, the entries and the set itself go. Otherwise only device objects in the default
// pool are released, since a Direct3D 9 device cannot be reset while they exist.
void IDxTextureReleaseAll(DxDeviceContext* context, bool all) {
    DxTextureSet* set = context->textures;
    if (!set)
        return;
    // Forgets the bound stages, so the next IDxTextureSetSamplers starts from -1 and binds
    // everything again.
    context->texBoundCount = 0;
    if (all) {
        // Destroy takes the head off the list, which is what moves this loop forward.
        while (DxTexture* t = set->list.Head())
            Destroy(context, t);
        delete set;
        context->textures = nullptr;
        return;
    }
    for (DxTexture* t = set->list.Head(); t; t = set->list.Next(t)) {
        if (t->m_pool != D9_POOL_DEFAULT)
            continue;
        if (t->m_texture)
            t->m_texture->Release();
        if (t->m_bufferStaging)
            t->m_bufferStaging->Release();
        // The entry stays in the array and list with null pointers. That is the mark
        // IDxTextureRestore looks for, and it keeps Destroy from releasing twice.
        t->m_texture = nullptr;
        t->m_bufferStaging = nullptr;
    }
}

// Rebuilds the entries without a device texture, including those whose creation failed earlier.
// Formats are detected first because Create reads the masks.
void IDxTextureRestore(DxDeviceContext* context) {
    IDxTextureDetectFormats(context);
    context->texBoundCount = 0;
    DxTextureSet* set = context->textures;
    if (!set)
        return;
    CArray<uint32_t> ids(64);
    // Collected up front because destroying and creating entries changes the list being walked.
    CArray<DxTexture*> missing(64);
    for (DxTexture* t = set->list.Head(); t; t = set->list.Next(t))
        if (!t->m_texture)
            missing.Add(t);
    // Render targets first, then resident textures, then the largest.
    std::stable_sort(missing.Ptr(), missing.Ptr() + missing.Count(),
                     [](const DxTexture* a, const DxTexture* b) {
                         bool ra = a->m_flags & DDI_TEXTURE_RENDER_TARGET;
                         bool rb = b->m_flags & DDI_TEXTURE_RENDER_TARGET;
                         if (ra != rb)
                             return ra;
                         bool pa = a->m_flags & TEX_FLAG_RESIDENT;
                         bool pb = b->m_flags & TEX_FLAG_RESIDENT;
                         if (pa != pb)
                             return pa;
                         return a->m_memBytes > b->m_memBytes;
                     });
    for (unsigned i = 0; i < missing.Count(); ++i)
        ids.Add(missing[i]->m_textureId);
    for (unsigned i = 0; i < ids.Count(); ++i) {
        // Create asserts that the slot is empty, so the old entry must go first. The new one
        // starts from the device-wide skip level and loses any budget reduction.
        Destroy(context, set->array[ids[i]]);
        Create(context, ids[i]);
    }
}

bool IDxTextureGetInfo(DxDeviceContext* context, uint32_t id, DxTextureInfo* info) {
    DxTexture* t = Find(context, id);
    if (!t)
        return false;
    *info = {t->m_texture,    t->m_format,   t->m_pool,      t->m_flags,     t->m_levelCount,
             t->m_skipLevels, t->m_memBytes, t->m_lastFrame, t->m_minSortKey};
    return true;
}

// Writes at most max ids, least recently used first, and returns how many were written.
uint32_t IDxTextureListIds(DxDeviceContext* context, uint32_t* ids, uint32_t max) {
    uint32_t n = 0;
    if (DxTextureSet* set = context->textures)
        for (DxTexture* t = set->list.Head(); t && n < max; t = set->list.Next(t))
            ids[n++] = t->m_textureId;
    return n;
}
