/*
 * Holds the engine's copies of 2-D images and serves them to the back end by id. A creation call
 * builds the data, fills it or gives it a size, makes a texture object its owner and returns a
 * handle. Changes are announced either by invalidating the id or by a dirty rectangle on a shared
 * list, which a flush turns into update commands. The back end then asks for size, format and
 * texels through the registered services. Where no image is at hand, those three answers agree on
 * a 4x4 transparent DXT1 placeholder, so they must be changed together. The install function has
 * to run before the services and hooks can be reached.
 */
#include "gr/texture.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "gr/cubetex.h"
#include "gr/grdevice.h"
#include "gr/device_hooks.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "img/imgmip.h"
#include "img/imgsample.h"
#include "gr/teximage.h"
#include "gr/texture_local.h"
#include "gr/texturefile.h"

namespace {

// State shared by the 2-D data: the list of data with a rectangle waiting for the flush, the
// number of live data, and the number of copies made by IGrTextureEnsureExclusive. The list runs
// through a link inside the data itself, so a data must leave it before it is destroyed.
struct TextureState {
    CList<CIGrTexture2dData> dirty{LINK_OFFSET(CIGrTexture2dData, m_dirtyLink)};
    uint32_t count = 0;
    uint32_t cloneCount = 0;
};
TextureState s_tex;

// One 8-byte DXT1 block of equal colours and all indices 3: transparent black.
struct Placeholder {
    // The first entry points into this same object, so a copy of the struct would still point at
    // the original's block.
    uint8_t* levels[2];
    uint8_t block[8];
    Placeholder() : levels{block, nullptr} {
        for (uint8_t& b : block)
            b = 0xFF;
    }
};
Placeholder s_placeholder;

// Halves both sides per level and stops at 1: 64x4 at level 3 is 8x1. Levels from 32 up are caught
// first, because shifting a 32-bit value by 32 or more is undefined.
Coord2u LevelDims(Coord2u dims, uint32_t level) {
    Coord2u d = {level < 32 ? dims.x >> level : 0, level < 32 ? dims.y >> level : 0};
    return {d.x ? d.x : 1, d.y ? d.y : 1};
}

// Fallback formats for a device that cannot make a format itself, in order of preference.
struct Fallbacks {
    uint8_t count;
    uint8_t formats[8];
};
// Rows are indexed by format number and must stay in the order of the format enumeration; the
// entries are format numbers too. XRGB 8888, for example, tries 5 first, which is RGB 565. A count
// of 0 means that there is no substitute.
constexpr Fallbacks s_fallbacks[GR_FORMATS] = {
    {1, {2}},                      // ARGB 8888
    {6, {5, 6, 3, 2, 4, 0}},       // XRGB 8888
    {1, {0}},                      // ARGB 4444
    {2, {2, 0}},                   // ARGB 1555
    {5, {0, 5, 6, 3, 2}},          // RGB 888
    {6, {6, 3, 2, 4, 1, 0}},       // RGB 565
    {6, {3, 5, 2, 4, 1, 0}},       // RGB 555
    {7, {5, 6, 3, 2, 4, 1, 0}},    // R 32F
    {2, {2, 0}},                   // AL 88
    {3, {8, 2, 0}},                // AL 44
    {3, {8, 2, 0}},                // AL 8
    {8, {8, 5, 6, 3, 2, 4, 1, 0}}, // L 8
    {2, {2, 0}},                   // A 8
    {3, {3, 2, 0}},                // P 8
    {0, {}},                       // VU 88
    {4, {17, 3, 2, 0}},            // DXT1
    {2, {2, 0}},                   // DXT2
    {2, {2, 0}},                   // DXT3
    {2, {2, 0}},                   // DXT4
    {2, {2, 0}},                   // DXT5
    {3, {19, 2, 0}},               // DXTA
    {7, {5, 6, 3, 2, 4, 1, 0}},    // DXTL
    {7, {5, 6, 3, 2, 4, 1, 0}},    // DXTN
};

void CheckFormat(uint32_t format) {
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
              "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
}

// Cube textures are looked up by the same kind of id, so the type is checked before the cast.
CIGrTexture2dData* Deref2d(uint32_t id) {
    CIGrTextureData* data = IGrTextureDeref(id);
    ASSERTMSG(data->GetType() == DDI_TEXTURE_2D, "data.GetType() == DDI_TEXTURE_2D");
    return static_cast<CIGrTexture2dData*>(data);
}

// ---- Device hooks ----

void HookPrepare(CIGrIdObject* texture) {
    IGrTexturePrepare(static_cast<CIGrTexture*>(texture));
}

// Converts one rectangle of pixels for the device. A false return means the pair of formats is not
// handled and the destination was not written. The range test comes first because the formats are
// classified right after it.
bool HookImageBlt(void* dest, uint32_t destFormat, uint32_t destPitch, const void* source,
                  uint32_t sourceFormat, uint32_t sourcePitch, uint32_t width, uint32_t height) {
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return false;
    // Rows of pixels only, and nothing converts into R 32F but R 32F itself.
    if ((ImgFmtClassify(destFormat) | ImgFmtClassify(sourceFormat)) &
        (IMG_FMT_COMPRESSED | IMG_FMT_PALETTED))
        return false;
    if (destFormat == GR_FORMAT_R32F && sourceFormat != GR_FORMAT_R32F)
        return false;
    // ImgBltLevels works on tables of levels, so the two plain pointers are wrapped as tables of
    // one level.
    uint8_t* to[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* from[1] = {static_cast<const uint8_t*>(source)};
    ImgBltLevels(to, nullptr, destFormat, &destPitch, from, nullptr, sourceFormat, &sourcePitch,
                 {width, height}, 1, 0, nullptr);
    return true;
}

// Erases the signature so that unlike functions fit one table. The receiver must cast back to the
// exact signature before calling, as anything else is undefined in C++.
template <class F> GrServiceProc Service(F* proc) {
    return reinterpret_cast<GrServiceProc>(proc);
}

} // namespace

// ---- Rules shared by every creation path ----

uint32_t IGrTextureDeriveFlags(uint32_t flags) {
    // Ownership transfer concerns just the creating call and is not kept in the data's flags.
    flags &= ~GR_TEXTURE_TRANSFER_OWNERSHIP;
    // These steps build on each other, so their order matters: a cursor (0x4) gains NO_MIPS
    // (0x20), which in turn brings NO_REDUCE (0x10), giving 0x34.
    if (flags & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_CURSOR))
        flags |= GR_TEXTURE_NO_MIPS;
    if (flags & GR_TEXTURE_NO_MIPS)
        flags |= GR_TEXTURE_NO_REDUCE;
    if (flags & GR_TEXTURE_ENABLE_MODIFICATION)
        flags |= GR_TEXTURE_BLIT_SOURCE;
    return flags;
}

// A nonzero count with the force flag wins, even over NO_MIPS. A count of 0 is never forced and
// falls through to a single level or to the full chain for the dims.
uint32_t IGrTextureCalcLevels(Coord2u dims, uint32_t levels, uint32_t flags) {
    if (levels && (flags & GR_TEXTURE_FORCE_MIP_LEVELS))
        return levels;
    if (flags & GR_TEXTURE_NO_MIPS)
        return 1;
    return ImgCalcLevelCount(dims);
}

// Returns true for bad dims: 64x4 passes, while 48x64 (not a power of two) and 2x64 (below 4) are
// errors.
bool IGrTextureCheckDimsError(Coord2u dims) {
    return dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y);
}

uint8_t** IGrTextureGetPlaceholder() {
    return s_placeholder.levels;
}

// ---- The texture object ----

CIGrTexture::~CIGrTexture() {
    // The release procedure runs while m_data is still attached, so it can still look at the
    // image.
    if (m_releaseProc)
        m_releaseProc(this, m_releaseArg);
    if (m_data)
        m_data->RemoveOwner(this);
    // The id is the data's; the base must not give it back.
    m_id = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

// Copies the data's id into the object and reports the renumbering, since the object may have had
// another id before. It takes and drops no reference; callers pair it with AddOwner and
// RemoveOwner.
void CIGrTexture::SetData(CIGrTextureData* data) {
    m_data = data;
    m_id = data->m_id;
    m_type = DDI_ID_TEXTURE;
    IGrIdNoteTextureRenumbered();
}

// The object comes back with one reference for the caller and is counted as an owner of the data.
CIGrTexture* IGrTextureNew(CIGrTextureData* data, bool readOnly) {
    auto* texture = new CIGrTexture;
    texture->AddRef();
    texture->SetData(data);
    data->AddOwner(texture, readOnly);
    return texture;
}

// Copy on write: call this before changing a texture's image. A sole owner keeps its data, merely
// detached from its file; otherwise the texture moves to a clone and the other owners keep the old
// image. The texture's id changes in the second case, so an id read earlier is stale.
void IGrTextureEnsureExclusive(CIGrTexture* texture) {
    CIGrTextureData* old = texture->m_data;
    if (old->DetachIfSole())
        return;
    // Holds the old data across RemoveOwner, which gives up this texture's reference, until the
    // clone has been taken from it.
    old->AddRef();
    old->RemoveOwner(texture);
    CIGrTextureData* data = old->Clone(old->GetFlags());
    data->AddOwner(texture, false);
    texture->SetData(data);
    old->Release();
    ++s_tex.cloneCount;
}

uint32_t IGrTextureGetId(CIGrTexture* texture) {
    return texture->m_data->m_id;
}

uint32_t IGrTextureGetType(CIGrTexture* texture) {
    return texture->m_data->GetType();
}

bool IGrTextureIsReady(CIGrTexture* texture) {
    return texture->m_data->IsReady();
}

void IGrTexturePrepare(CIGrTexture* texture) {
    texture->m_data->Prepare();
}

void IGrTextureSetReleaseProc(CIGrTexture* texture, GrTextureReleaseProc proc, void* arg) {
    texture->m_releaseProc = proc;
    texture->m_releaseArg = arg;
}

uint32_t IGrTextureGetCloneCount() {
    return s_tex.cloneCount;
}

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    auto* ptr = HandleGetObjectT<CIGrTexture>(texture, GR_KEY_TEXTURE);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

CIGrTexture2dData* IGrTexture2dFromHandle(HGrTexture texture, CIGrTexture** object) {
    CIGrTexture* ptr = IGrTextureFromHandle(texture);
    ASSERTMSG(IGrTextureGetType(ptr) == DDI_TEXTURE_2D,
              "IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D");
    if (object)
        *object = ptr;
    return static_cast<CIGrTexture2dData*>(ptr->m_data);
}

CIGrTextureData* IGrTextureDeref(uint32_t id) {
    return IGrIdDerefT<CIGrTextureData>(DDI_ID_TEXTURE, id);
}

// Consumes the caller's reference: from here on the handle keeps the texture alive, and the caller
// must not release it again.
HGrTexture IGrTextureCreateHandle(CIGrTexture* texture, const char* typeName) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    HGrTexture handle = HandleCreate(texture, typeName, GR_KEY_TEXTURE, nullptr, nullptr);
    texture->Release();
    return handle;
}

// ---- The 2-D data ----

CIGrTexture2dData::CIGrTexture2dData(uint32_t flags)
    : m_flags(IGrTextureDeriveFlags(flags)), m_format(GR_FORMATS) {
    // Until an image or a creation call sets it, m_format is GR_FORMATS, one past the last valid
    // format.
    ++s_tex.count;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    // Jobs queued for this data go first, before the bits and the file record are freed.
    IGrTextureDropAllJobs(this);
    MemFree(m_bits);
    m_bits = nullptr;
    if (m_file)
        IGrTextureFileDestroy(m_file);
    m_file = nullptr;
    ASSERTMSG(s_tex.count, "s_textureCount");
    --s_tex.count;
    m_modLink.Unlink();
    // Without this the shared dirty list would keep a pointer to freed memory for the next flush.
    m_dirtyLink.Unlink();
}

// Data without ENABLE_MODIFICATION may have one owner at a time; sharing it means sharing the
// texture object, as GrTextureClone does. At most one owner can be the read-only one. An owner
// holds a reference besides being counted.
void CIGrTexture2dData::AddOwner(CIGrTexture* texture, bool readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERTMSG(!m_ownerCount, "!m_ownerCount");
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERTMSG(!m_readOnlyTexture, "!m_readOnlyTexture");
        m_readOnlyTexture = texture;
    }
}

// The reference goes last because it may be the final one and destroy this object. Other holders
// can keep the data alive with no owner left, which is why the trailing jobs are dropped here and
// not just in the destructor.
void CIGrTexture2dData::RemoveOwner(CIGrTexture* texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERTMSG(m_ownerCount, "m_ownerCount");
    if (!--m_ownerCount)
        IGrTextureDropTrailingJobs(this);
    Release();
}

// Gives up the system copy once the device holds the image. The asserts keep this to data that can
// be read again from its file and that has no pending or permitted modification;
// ReloadIfTransferred brings the bits back on demand.
void CIGrTexture2dData::FreeBits() {
    ASSERTMSG(!m_modHead, "!m_modHead");
    ASSERTMSG(m_flags & DDI_TEXTURE_TRANSFER_DEVICE, "m_flags & DDI_TEXTURE_TRANSFER_DEVICE");
    ASSERTMSG(!(m_flags & GR_TEXTURE_BLIT_SOURCE), "!(m_flags & GR_TEXTURE_BLIT_SOURCE)");
    ASSERTMSG(!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION),
              "!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION)");
    ASSERTMSG(m_file, "m_file");
    MemFree(m_bits);
    m_bits = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(uint32_t flags) {
    ASSERTMSG(!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE), "!(m_flags & DDI_TEXTURE_TRANSFER_DEVICE)");
    auto* data = new CIGrTexture2dData(flags);
    data->m_valid = m_valid;
    IGrTextureCloneInto(data, this);
    return data;
}

void CIGrTexture2dData::LoadPending() {
    // A record without an open file is left to the frame step.
    if (m_file && !m_ready && IGrTextureFileHasOpenFile(m_file))
        IGrTextureFileLoad(m_file, true, nullptr);
}

// Does nothing unless the data is valid, was marked for transfer and has a file. The bits can
// still be null afterwards, so callers test m_bits again.
void CIGrTexture2dData::ReloadIfTransferred() {
    if (m_valid && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE) && m_file)
        IGrTextureFileReload(this, true);
}

// Loading comes before the jobs, so that they find the image in place.
void CIGrTexture2dData::Prepare() {
    LoadPending();
    IGrTextureRunJobs(this, true);
}

void CIGrTexture2dData::GetUploadInfo(Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    if (m_modHead || !m_ready) {
        LoadPending();
        IGrTextureRunJobs(this, true);
    }
    // Cleared after the pending work, so changes made by that work count as part of this rebuild.
    // From here on the next MarkChanged invalidates the id again.
    m_changed = false;
    if (!m_bits)
        ReloadIfTransferred();
    // A render target has no bits by design and reports its real size; other data without bits
    // reports the placeholder's size.
    if (!m_bits && !IsRenderTarget()) {
        *dims = {4, 4};
        *levels = 1;
    } else {
        *dims = m_dims;
        *levels = m_levels;
    }
    *flags = m_flags;
}

uint32_t CIGrTexture2dData::GetFormat() {
    if (!m_bits && !IsRenderTarget()) {
        ReloadIfTransferred();
        if (!m_bits)
            return GR_FORMAT_DXT1;
    }
    return m_format;
}

// True means the caller may change the data in place. With two or more owners it returns false and
// changes nothing.
bool CIGrTexture2dData::DetachIfSole() {
    if (m_ownerCount > 1)
        return false;
    // A later request for the same file must not find this data, which is about to change.
    if (m_file)
        IGrTextureFileDetach(this);
    return true;
}

bool CIGrTexture2dData::SaveToFile(const char16_t* fileName) {
    ASSERTMSG(m_bits, "m_bits");
    return GrImageSaveFile(fileName, m_bits, nullptr, m_format, m_dims, m_levels);
}

// Fills a data that has no bits yet. With transfer set, the caller's block is either adopted or
// freed here, so the caller must not free it; rejected reports that a handed-over block was not
// adopted. Without transfer the image is copied and the block stays the caller's.
void CIGrTexture2dData::SetBits(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t provided,
                                uint32_t requested, bool transfer, bool* rejected) {
    ASSERTMSG(!m_bits, "!m_bits");
    if (rejected)
        *rejected = false;
    if ((m_flags & GR_TEXTURE_CURSOR) && (dims.x != GR_CURSOR_DIM || dims.y != GR_CURSOR_DIM)) {
        LogMsg(LOG_ERROR, "Cursor dimensions must be %ux%u", GR_CURSOR_DIM, GR_CURSOR_DIM);
        // The caller's block is still ours to dispose of when it was handed over.
        if (transfer && bits) {
            MemFree(bits);
            if (rejected)
                *rejected = true;
        }
        return;
    }
    uint32_t levels = IGrTextureCalcLevels(dims, requested, m_flags);
    // Formats without a mip reducer keep the levels they came with.
    if (bits && provided < levels && !ImgMipFindReducer(format))
        levels = provided;
    // The block is checked for the final number of levels, not the provided one, because
    // ImgMipGenerate below writes the remaining levels into it.
    const bool adopt = transfer && bits && ImgMemValidate(bits, format, dims, levels, false);
    if (rejected)
        *rejected = transfer && !adopt;
    m_format = format;
    m_dims = dims;
    m_levels = levels;
    if (adopt) {
        m_bits = bits;
    } else if (bits && !IsRenderTarget()) {
        // With one level provided and three wanted, level 0 is copied here and levels 1 and 2 are
        // generated below. With more provided than wanted, the surplus is ignored.
        m_bits = ImgMemAlloc(format, dims, levels, nullptr);
        GrImageBlt(m_bits, nullptr, format, bits, nullptr, format, dims,
                   provided < levels ? provided : levels, 0);
        if (transfer)
            MemFree(bits);
    } else if (transfer) {
        MemFree(bits);
    }
    if (m_bits && provided < levels)
        ImgMipGenerate(m_bits, format, &m_dims, nullptr, provided, levels);
    // Set before the jobs run, so that work queued while the image was absent now finds it ready.
    m_ready = true;
    MarkChanged();
    IGrTextureRunJobs(this, false);
}

void CIGrTexture2dData::GetLevel(uint32_t level, uint8_t** bits, uint32_t* format, Coord2u* dims) {
    ASSERTMSG(!IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    if (!m_bits)
        ReloadIfTransferred();
    // The size still follows the placeholder: level 0 is 4x4, level 1 is 2x2 and later ones are
    // 1x1. GR_FORMATS and null bits tell the caller to substitute its own image.
    if (!m_bits) {
        *bits = nullptr;
        *format = GR_FORMATS;
        *dims = LevelDims({4, 4}, level);
        return;
    }
    ASSERTMSG(level < m_levels, "level < m_levels");
    *bits = m_bits[level];
    *format = m_format;
    *dims = LevelDims(m_dims, level);
}

// Announces a whole rebuild once; further calls are silent until GetUploadInfo clears the flag. A
// waiting dirty rectangle is dropped, as the rebuild covers it.
void CIGrTexture2dData::MarkChanged() {
    if (m_changed)
        return;
    m_changed = true;
    m_dirtyLink.Unlink();
    GrIdInvalidate(DDI_ID_TEXTURE, m_id);
}

void CIGrTexture2dData::AddDirtyRect(const Rect2u& rect) {
    if (m_changed)
        return; // a whole rebuild is coming
    // Off the list, m_dirtyRect is left over from an earlier flush or rebuild, so it is replaced,
    // not merged.
    if (!m_dirtyLink.IsLinked()) {
        m_dirtyRect = rect;
        s_tex.dirty.LinkTail(this);
        return;
    }
    // Grows to the bounding box: {0, 0, 4, 4} and {8, 0, 16, 4} become {0, 0, 16, 4}, which also
    // uploads the untouched gap between them.
    Rect2u& r = m_dirtyRect;
    r.x0 = rect.x0 < r.x0 ? rect.x0 : r.x0;
    r.y0 = rect.y0 < r.y0 ? rect.y0 : r.y0;
    r.x1 = rect.x1 > r.x1 ? rect.x1 : r.x1;
    r.y1 = rect.y1 > r.y1 ? rect.y1 : r.y1;
}

// ---- Public operations ----

HGrTexture GrTextureCreate(uint8_t** bits, uint32_t format, Coord2u dims, uint32_t levels,
                           uint32_t flags) {
    ASSERTMSG(bits, "bits");
    CheckFormat(format);
    ASSERTMSG(!IGrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERTMSG(levels, "levels");
    auto* data = new CIGrTexture2dData(flags);
    data->AddRef(); // held while the image goes in
    // Ownership is read from the caller's flags because the data has already stripped that bit
    // from its own.
    data->SetBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP,
                  nullptr);
    CIGrTexture* texture = IGrTextureNew(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    data->Release();
    return IGrTextureCreateHandle(texture, "HGrTexture");
}

HGrTexture GrTextureCreateEmpty(uint32_t format, Coord2u dims, uint32_t levels, uint32_t flags) {
    CheckFormat(format);
    ASSERTMSG(!IGrTextureCheckDimsError(dims), "!CIGrTexture2dData::CheckDimsError(dims)");
    ASSERTMSG(!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS),
              "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)");
    // An empty texture is always modifiable. No bits are allocated here, so the back end sees the
    // placeholder until an image is supplied.
    auto* data = new CIGrTexture2dData(flags | GR_TEXTURE_ENABLE_MODIFICATION);
    data->AddRef();
    data->m_format = format;
    data->m_dims = dims;
    data->m_levels = IGrTextureCalcLevels(dims, levels, data->m_flags);
    data->m_ready = true;
    data->MarkChanged();
    IGrTextureRunJobs(data, false);
    CIGrTexture* texture = IGrTextureNew(data, false);
    data->Release();
    return IGrTextureCreateHandle(texture, "HGrTexture");
}

namespace {

// Size and format are set without any bits. The dims do not go through IGrTextureCheckDimsError,
// so a size such as 1024x768 is accepted.
HGrTexture CreateRenderTarget(Coord2u dims, uint32_t format, uint32_t flags) {
    auto* data = new CIGrTexture2dData(flags);
    data->AddRef();
    data->m_format = format;
    data->m_dims = dims;
    data->m_levels = 1;
    data->m_ready = true;
    data->MarkChanged();
    CIGrTexture* texture = IGrTextureNew(data, true);
    data->Release();
    return IGrTextureCreateHandle(texture, "HGrTexture");
}

// The data's constructor adds NO_MIPS to these because of the render-target bit.
constexpr uint32_t RENDER_TARGET_FLAGS =
    DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_REDUCE;

} // namespace

HGrTexture GrTextureCreateRenderTarget(Coord2u dims, bool opaque) {
    return CreateRenderTarget(dims, opaque ? GR_FORMAT_XRGB8888 : GR_FORMAT_ARGB8888,
                              RENDER_TARGET_FLAGS);
}

HGrTexture GrTextureCreateRenderTargetEx(Coord2u dims, uint32_t format, bool highPriority) {
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    return CreateRenderTarget(dims, format,
                              RENDER_TARGET_FLAGS |
                                  (highPriority ? uint32_t(GR_TEXTURE_HIGH_PRIORITY) : 0u));
}

void GrTextureResizeRenderTarget(HGrTexture texture, Coord2u dims, uint32_t format) {
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, nullptr);
    ASSERTMSG(data->GetFlags() & DDI_TEXTURE_RENDER_TARGET,
              "data->GetFlags() & DDI_TEXTURE_RENDER_TARGET");
    ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
    data->m_dims = dims;
    data->m_format = format;
    // Invalidates directly and not through MarkChanged, which would stay silent if an earlier
    // change were still waiting. The id is unchanged, so existing handles see the new size.
    GrIdInvalidate(DDI_ID_TEXTURE, data->m_id);
}

HGrTexture GrTextureClone(HGrTexture texture) {
    CIGrTexture* object = nullptr;
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, &object);
    CIGrTexture* clone;
    if (data->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION) {
        clone = IGrTextureNew(data, false);
    } else {
        // Data that cannot be modified allows a single owner, so the object itself is shared. The
        // extra reference is the one IGrTextureCreateHandle consumes.
        clone = object;
        clone->AddRef();
    }
    return IGrTextureCreateHandle(clone, "HGrTexture");
}

uint32_t GrTextureSampleAlpha(HGrTexture texture, Coord2f point, uint32_t level) {
    CIGrTexture2dData* data = IGrTexture2dFromHandle(texture, nullptr);
    if (!data->m_bits)
        data->ReloadIfTransferred();
    if (data->m_modHead || !data->m_ready) {
        data->LoadPending();
        data->Prepare();
    }
    // Without a DXT5 image the answer is 255, so callers treat the texel as opaque.
    if (!data->m_bits || data->m_format != GR_FORMAT_DXT5 || !data->m_levels)
        return 255;
    // A level past the end reads the smallest one: level 9 of a 7-level image becomes level 6.
    if (level >= data->m_levels)
        level = data->m_levels - 1;
    uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    // Out-of-range and NaN coordinates read the nearest edge.
    point.x = point.x >= 0 ? (point.x <= 1 ? point.x : 1) : 0;
    point.y = point.y >= 0 ? (point.y <= 1 ? point.y : 1) : 0;
    return ImgSampleAlpha(bits, format, dims, point);
}

// ---- Services of the back end ----

void DdiTextureFreeBits(uint32_t id) {
    IGrTextureDeref(id)->FreeBits();
}

void DdiTextureBlt(uint32_t id, void* destLevel, uint32_t destFormat, uint32_t destPitch,
                   uint32_t level) {
    CIGrTexture2dData* data = Deref2d(id);
    uint8_t* bits;
    uint32_t format;
    Coord2u dims;
    data->GetLevel(level, &bits, &format, &dims);
    // One placeholder block covers 4x4 texels and serves the smaller levels as well.
    if (!bits) {
        bits = IGrTextureGetPlaceholder()[0];
        format = GR_FORMAT_DXT1;
        dims = {dims.x < 4 ? dims.x : 4, dims.y < 4 ? dims.y : 4};
    }
    uint8_t* to[1] = {static_cast<uint8_t*>(destLevel)};
    const uint8_t* from[1] = {bits};
    ImgBltLevels(to, nullptr, destFormat, &destPitch, from, nullptr, format, nullptr, dims, 1, 0,
                 nullptr);
}

// Copies part of an image into the caller's buffer. An invalid id, missing bits or zero levels
// leave the destination untouched without any report, so callers that need to know must check
// beforehand.
void IGrTextureCopyBits(uint32_t id, uint8_t* const* destBits, uint32_t destFormat, Coord2u destPos,
                        Coord2u destDims, const uint32_t* destPitches, Rect2u sourceRect,
                        uint32_t levels) {
    if (!DdiTextureIsValid(id))
        return;
    CIGrTexture2dData* data = Deref2d(id);
    ASSERTMSG(!data->IsRenderTarget(), "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
    if (!data->m_bits && data->m_valid && (data->m_flags & DDI_TEXTURE_TRANSFER_DEVICE))
        data->ReloadIfTransferred();
    if (!data->m_bits)
        return;
    // The request is cut to the levels the image has, and then kept below MAX_LEVEL_COUNT.
    if (levels > data->m_levels)
        levels = data->m_levels;
    if (levels >= MAX_LEVEL_COUNT)
        levels = MAX_LEVEL_COUNT - 1;
    if (!levels)
        return;
    ImgBlt(destBits, nullptr, destFormat, destPos, destDims, destPitches, data->m_bits, nullptr,
           data->m_format, sourceRect, data->m_dims, nullptr, levels, 0, nullptr);
}

void DdiTextureGetUploadInfo(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    IGrTextureDeref(id)->GetUploadInfo(dims, levels, flags);
}

// Attempt 0 is the texture's own format and later attempts walk its row of s_fallbacks. For ARGB
// 8888, attempt 1 gives ARGB 4444 and attempt 2 returns false, as the row holds one entry. On
// failure the outputs are GR_FORMATS and 0 bits.
bool DdiTextureGetFallbackFormat(uint32_t id, uint32_t attempt, uint32_t* format,
                                 uint32_t* bitsPerPixel) {
    const uint32_t base = IGrTextureDeref(id)->GetFormat();
    *format = GR_FORMATS;
    *bitsPerPixel = 0;
    // A data whose format was never set would otherwise index past the table.
    if (base >= GR_FORMATS)
        return false;
    uint32_t answer = base;
    if (attempt) {
        const Fallbacks& list = s_fallbacks[base];
        if (attempt > list.count)
            return false;
        answer = list.formats[attempt - 1];
    }
    *format = answer;
    *bitsPerPixel = ImgFmtGetBitCount(answer);
    return true;
}

uint32_t DdiTextureGetType(uint32_t id) {
    return IGrTextureDeref(id)->GetType();
}

bool DdiTextureIsValid(uint32_t id) {
    return IdMgrIsValid(IGrIdMgrGet(DDI_ID_TEXTURE), id);
}

// Queues one update per texture, however many rectangles were merged into it. Unlinking ends the
// loop and lets the next AddDirtyRect start a new rectangle.
void IGrTextureFlushDirtyRects() {
    while (CIGrTexture2dData* data = s_tex.dirty.Head()) {
        const Rect2u& r = data->m_dirtyRect;
        const uint32_t rect[4] = {r.x0, r.y0, r.x1, r.y1};
        GrIdQueueTextureUpdate(data->m_id, rect);
        s_tex.dirty.Unlink(data);
    }
}

uint32_t IGrTextureGetCount() {
    return s_tex.count;
}

// Connects both directions: the services let the back end ask for texture data by id, and the
// hooks let the device trigger texture work such as frame updates, preparation and the
// dirty-rectangle flush.
void IGrTextureInstall() {
    GrServicesRegister(GR_SERVICE_TEXTURE_FREE_BITS, Service(DdiTextureFreeBits));
    GrServicesRegister(GR_SERVICE_TEXTURE_BLT, Service(DdiTextureBlt));
    GrServicesRegister(GR_SERVICE_TEXTURE_COPY_BITS, Service(IGrTextureCopyBits));
    GrServicesRegister(GR_SERVICE_TEXTURE_CUBE_BLT, Service(DdiTextureCubeBlt));
    GrServicesRegister(GR_SERVICE_TEXTURE_GET_UPLOAD_INFO, Service(DdiTextureGetUploadInfo));
    GrServicesRegister(GR_SERVICE_TEXTURE_GET_FALLBACK_FORMAT,
                       Service(DdiTextureGetFallbackFormat));
    GrServicesRegister(GR_SERVICE_TEXTURE_GET_TYPE, Service(DdiTextureGetType));
    GrServicesRegister(GR_SERVICE_TEXTURE_IS_VALID, Service(DdiTextureIsValid));
    GrDeviceHooks& hooks = GrDeviceHooksGet();
    hooks.textureResetModificationCount = IGrTextureResetModificationCount;
    hooks.textureFrameUpdate = IGrTextureFrameUpdate;
    hooks.textureCubeFrameUpdate = IGrTextureCubeFrameUpdate;
    hooks.textureFlushDirtyRects = IGrTextureFlushDirtyRects;
    hooks.texturePrepare = HookPrepare;
    hooks.imageBlt = HookImageBlt;
}
