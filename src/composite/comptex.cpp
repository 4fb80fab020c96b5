/*
 * Loads the texture sets of composite components through a cache keyed by file id and paints them
 * into shared blit textures. Set resolves a record to files and asks the cache for each; BlitInto
 * then turns the layout's rectangles into plain or tinted blits. The cache holds one reference per
 * texture and hands out duplicates, so components and cache entries can be dropped independently.
 * Where a full-size file is not in the archive yet, an upscaled companion can stand in, and
 * Refresh later swaps it for the real one. The cache is one file-wide state with no locking of its
 * own.
 */
#include "composite/comptex.h"

#include "base/rtl/err.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/util/file.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "gr/teximage.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "composite/data/compdata.h"
#include "const/constchar.h"

#include <algorithm>

// CompositeTint copies the fields one by one into a five-float array; a field added to ColorAdjust
// would otherwise be dropped silently.
static_assert(sizeof(ColorAdjust) == 5 * sizeof(float));

namespace {

// Divisor from full-size texels to a resolution level, indexed by that level.
constexpr uint32_t s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};
// Cache keys of half-size entries; never a stored file's id.
constexpr uint32_t CACHE_KEY_HALF = 0x80000000u;
constexpr uint32_t CACHE_ENTRY_PLACEHOLDER = 0x1;
// A companion larger than this is not upscaled into a placeholder.
constexpr uint32_t PLACEHOLDER_MAX_DIM = 2048;

// A companion a texture can be made of: sides powers of two of at least 4 (a block), at most
// PLACEHOLDER_MAX_DIM.
bool CompanionUsable(Coord2u dims) {
    // The power-of-two test keeps the doubled size a power of two as well: 256 x 64 passes and
    // becomes 512 x 128, while 96 x 64 is refused.
    for (uint32_t side : {dims.x, dims.y})
        if (side < 4 || side > PLACEHOLDER_MAX_DIM || !MathIsPow2(side))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Texture cache

struct CacheEntry {
    uint32_t key; // first: the table finds entries by their first word
    uint32_t flags;
    // The entry owns this reference; CacheDrop releases it.
    HGrTexture texture;
    CHashLink link;
};

// Files and skins have separate tables because file ids and monster class ids are unrelated
// numbers that could collide in one table.
struct CacheState {
    CHashTable<CacheEntry> files;
    CHashTable<CacheEntry> skins;
    bool ready = false;
};

CacheState s_cache;

// Sets up the tables on first use. The functions that look up or add entries call it first;
// clearing and counting test the ready flag instead.
void CacheReady() {
    if (s_cache.ready)
        return;
    // The tables are intrusive: they chain entries through the link member, so they need its
    // offset within the entry.
    s_cache.files.Initialize(offsetof(CacheEntry, link));
    s_cache.skins.Initialize(offsetof(CacheEntry, link));
    s_cache.ready = true;
}

// The entry must leave the table before it is deleted, since the table's link lives inside it.
void CacheDrop(CHashTable<CacheEntry>* table, CacheEntry* entry) {
    table->Remove(entry);
    HandleCloseSafe(entry->texture);
    delete entry;
}

// Takes the head afresh on each pass, because the entry just dropped is freed and cannot be used
// to step on.
void CacheEmpty(CHashTable<CacheEntry>* table) {
    while (CacheEntry* entry = table->Head())
        CacheDrop(table, entry);
}

// Takes over the caller's texture reference. It does not look for an existing entry with the same
// key, so callers find and drop that first.
CacheEntry* CacheAdd(CHashTable<CacheEntry>* table, uint32_t key, uint32_t flags,
                     HGrTexture texture) {
    CacheEntry* entry = new CacheEntry{key, flags, texture, {}};
    table->Add(entry, HashKey32(&key));
    return entry;
}

// Without a default archive every file counts as absent.
bool FileInArchive(uint32_t fileId) {
    return FileHasDefaultArchive() && ArchiveFileExists(nullptr, fileId, 0);
}

// The full-size stand-in of a file not downloaded yet: its half-size companion upscaled into a
// new top level, with the companion's own levels below it. Null when the companion is not there.
HGrTexture BuildPlaceholder(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId + 1, path);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels))
        return nullptr;
    HGrTexture texture = nullptr;
    // A 256 x 128 companion with 8 levels gives a 512 x 256 image with 9 levels: one new level on
    // top, the 8 existing ones below.
    if (bits && bits[0] && levels && CompanionUsable(dims)) {
        const Coord2u big = {dims.x * 2, dims.y * 2};
        if (uint8_t** image = GrImageAlloc(format, big, levels + 1, nullptr)) {
            // Only level 0 is interpolated, from the companion's own top level.
            GrImageScale(image[0], nullptr, format, big, bits[0], nullptr, format, dims, 1.0f);
            // Starting at image + 1 shifts the chain down by one, so companion level k becomes
            // level k + 1 unchanged.
            GrImageBlt(image + 1, nullptr, format, bits, nullptr, format, dims, levels, 0);
            texture = GrTextureCreate(image, format, big, levels + 1,
                                      GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
            GrImageFree(image);
        }
    } else {
        LogMsg(LOG_ERROR, "Composite texture file %u: companion image unusable", fileId + 1);
    }
    // Reached by the refused companion too, so the loaded image is released on both paths.
    if (bits)
        GrImageFree(bits);
    return texture;
}

// ---------------------------------------------------------------------------------------------
// Painting

struct Layout {
    // Four words per rectangle, in the order x0, y0, x1, y1, in full-size texels.
    const uint32_t* words = nullptr;
    uint32_t rects = 0;
    Rect2u box = {0, 0, 0, 0}; // at the resolution level
    uint32_t scale = 1;

    Rect2u At(uint32_t i) const {
        const uint32_t* w = words + 4 * i;
        return {w[0], w[1], w[2], w[3]};
    }
    Coord2u dims = {0, 0}; // of the blit texture at full size

    // Not empty, inside the blit texture, and on the 4 x 4 blocks of the block-compressed blit
    // textures at half size too.
    bool Usable(const Rect2u& r) const {
        // Or-ing the four coordinates tests them all at once: any low bit set in one shows in the
        // result. A multiple of 8 such as 24 halves to 12, still on a 4-texel block; 20 would
        // halve to 10 and split one.
        return r.x0 < r.x1 && r.y0 < r.y1 && r.x1 <= dims.x && r.y1 <= dims.y &&
               !((r.x0 | r.y0 | r.x1 | r.y1) & 7);
    }
    Coord2u DestPos(const Rect2u& r) const { return {r.x0 / scale, r.y0 / scale}; }
    // Moves a rectangle from blit texture space to image space. At half size, with box.x0 = 16, x
    // from 64 to 128 becomes 32 to 64 in the target and 16 to 48 in the source.
    Rect2u SourceRect(const Rect2u& r) const {
        return {r.x0 / scale - box.x0, r.y0 / scale - box.y0, r.x1 / scale - box.x0,
                r.y1 / scale - box.y0};
    }
};

// The component's rectangles in a blit texture and their bounding box: the image's texel
// (0, 0) is the box's top-left corner. False when there is nothing to paint.
bool GetLayout(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
               uint32_t resolution, Layout* layout) {
    uint32_t words = 0;
    layout->words = ConstCompositeGetTextures(profession, sex, blitId, component, &words);
    // No words means no rectangles; the integer division ignores an incomplete last rectangle.
    layout->rects = layout->words ? words / 4 : 0;
    layout->scale = s_scaleR[resolution];
    uint32_t width = 0, height = 0;
    ConstCompositeGetDims(blitId, &width, &height);
    layout->dims = {width, height};
    // Starts inverted, with the minimum at the far corner and the maximum at zero, so the first
    // usable rectangle sets all four sides.
    Rect2u box = {width, height, 0, 0};
    bool any = false;
    for (uint32_t i = 0; i < layout->rects; ++i) {
        const Rect2u r = layout->At(i);
        if (!layout->Usable(r)) {
            // Empty rectangles are passed over silently; only those with an area that break the
            // grid or the bounds are logged.
            if (r.x0 < r.x1 && r.y0 < r.y1)
                LogMsg(LOG_ERROR,
                       "Composite layout: rectangle (%u, %u, %u, %u) is off the 8-texel grid or "
                       "outside the %ux%u texture; skipped",
                       r.x0, r.y0, r.x1, r.y1, width, height);
            continue;
        }
        any = true;
        box.x0 = std::min(box.x0, r.x0);
        box.y0 = std::min(box.y0, r.y0);
        box.x1 = std::max(box.x1, r.x1);
        box.y1 = std::max(box.y1, r.y1);
    }
    const uint32_t s = layout->scale;
    // Divides without remainder, since only rectangles on the 8-texel grid entered the box.
    layout->box = {box.x0 / s, box.y0 / s, box.x1 / s, box.y1 / s};
    return any && MathRectIsValid(layout->box);
}

// Tests each rectangle again because GetLayout skips the bad ones in the box but leaves them in
// the word list.
void PlainBlit(HGrTexture dest, HGrTexture source, const Layout& layout, uint32_t op) {
    for (uint32_t i = 0; i < layout.rects; ++i) {
        const Rect2u r = layout.At(i);
        if (layout.Usable(r))
            GrTextureBlt(dest, layout.DestPos(r), source, layout.SourceRect(r), 0, op);
    }
}

// Rounds up: 100 gives 128, 128 stays, 0 gives 1. The second condition stops at the top bit, where
// another shift would give 0 and the loop would not end.
uint32_t NextPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Paints through a temporary tinted texture. With a mask, the untinted source goes down first and
// the tint is blended over it; without one, the whole image is tinted.
void TintedBlit(HGrTexture dest, HGrTexture source, const Layout& layout, uint32_t op,
                const CompositeTint& tint, HGrTexture mask) {
    HGrTexture tinted;
    if (mask) {
        // The mask becomes the alpha of a copy of the source; the tinted copy is blended over
        // the untinted source by that alpha.
        const uint32_t w = NextPowerOfTwo(layout.box.x1 - layout.box.x0);
        const uint32_t h = NextPowerOfTwo(layout.box.y1 - layout.box.y0);
        // The width is raised to at least the height: a 64 x 100 box gives w = 64 and h = 128,
        // hence a 128 x 128 texture. The image stays in the top-left corner, so the source
        // rectangles apply to it unchanged.
        tinted = GrTextureCreateEmpty(GR_FORMAT_DXT5, {std::max(w, h), h}, 0, 0);
        if (!tinted) {
            LogMsg(LOG_ERROR, "Composite::ITextureBlit(): no %ux%u mask texture", w, h);
            return;
        }
        // The source must be copied before the mask, whose copy keeps the colours already there
        // and brings in only alpha.
        GrTextureCopy(tinted, {0, 0}, source, 0);
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
    } else {
        // The source is shared through the cache, so the tint goes onto a clone; adjusting it in
        // place would recolour every other user.
        tinted = GrTextureClone(source);
    }
    tint.Apply(tinted);
    for (uint32_t i = 0; i < layout.rects; ++i) {
        const Rect2u r = layout.At(i);
        if (!layout.Usable(r))
            continue;
        if (mask) {
            GrTextureBlt(dest, layout.DestPos(r), source, layout.SourceRect(r), 0, op);
            // Preserving the target's alpha keeps the mask from ending up there; it only weights
            // the blend over the source painted just before.
            GrTextureBlt(dest, layout.DestPos(r), tinted, layout.SourceRect(r), 0,
                         GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        } else {
            GrTextureBlt(dest, layout.DestPos(r), tinted, layout.SourceRect(r), 0, op);
        }
    }
    HandleClose(tinted);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Blit textures and tints

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags) {
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const uint32_t format = ConstCompositeGetFormat(blitId);
    uint32_t width = 0, height = 0;
    ConstCompositeGetDims(blitId, &width, &height);
    // Blit ids without a valid format or with a zero side have no texture.
    if (format >= GR_FORMATS || !width || !height)
        return nullptr;
    const uint32_t s = s_scaleR[resolution];
    return GrTextureCreateEmpty(format, {width / s, height / s}, 0,
                                flags | (resolution == 1 ? uint32_t(GR_TEXTURE_REDUCE_LESS) : 0u));
}

CompositeTint::CompositeTint(const ColorAdjust& adjust)
    : m_values{adjust.offset, adjust.scale, adjust.hue, adjust.saturation, adjust.lightness} {}

CompositeTint::CompositeTint(const ConstItemColor5& color) {
    ColorAdjust adjust;
    ConstItemColorDecodeBytes(color, &adjust);
    *this = CompositeTint(adjust);
}

void CompositeTint::Apply(HGrTexture texture) const {
    // The values go in constructor order: offset, scale, hue, saturation, lightness.
    GrTextureAdjustColor(texture, m_values[0], m_values[1], m_values[2], m_values[3], m_values[4]);
}

std::unique_ptr<CompositeTint> CompositeTintFromDye(uint32_t dye, uint32_t flags,
                                                    uint32_t dyeExtra) {
    if (ConstItemColorIsIdentity(dye, flags))
        return nullptr;
    ColorAdjust adjust;
    ConstItemColorUnpack(dye, flags, dyeExtra, &adjust);
    return std::make_unique<CompositeTint>(adjust);
}

// ---------------------------------------------------------------------------------------------
// Components

uint32_t CompositeComponent::FileOf(uint32_t set) const {
    const CompositeRecord* record = CompositeDataGetItem(m_id);
    return record ? record->file[m_fileOffset + 1 + set] : 0;
}

HGrTexture CompositeComponent::GetTexture(uint32_t set) const {
    ASSERTMSG(set < COMPOSITE_TEXTURE_SETS, "set < arrsize(m_texture)");
    // The handle is lent, not duplicated: the component still owns it and closes it when the set
    // is replaced or cleared.
    return m_texture[set];
}

bool CompositeComponent::Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending) {
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    for (HGrTexture& texture : m_texture)
        texture = HandleCloseSafe(texture);
    // Old state goes before the record lookup, so a failed lookup leaves no textures or id of the
    // previous composite behind.
    m_flags = m_id = m_geometry = 0;
    if (pending)
        *pending = false;
    const CompositeRecord* record = CompositeDataGetItem(id);
    if (!record) {
        LogMsg(LOG_ERROR, "CompositeComponent::Set(): composite id %u has no record", id);
        return false;
    }
    m_fileOffset = sex == 1 ? uint32_t(COMPOSITE_FILE_SEX1_OFFSET) : 0u;
    uint32_t flags = record->bits & COMPOSITE_BIT_OVERLAY ? uint32_t(COMPOSITE_COMP_OVERLAY) : 0u;
    if (resolution == 1)
        flags |= COMPOSITE_COMP_HALF;
    if (CompositeRecordType(*record) >= COMPOSITE_TYPE_ITEM_FIRST) {
        // Offset 2 is set 1, the mask of set 0: an item without that mask does not take tint A.
        if (record->file[m_fileOffset + 2])
            flags |= COMPOSITE_COMP_TINT_A;
        // Offset 4 is set 3, the mask of set 2. The record bit allows tint B without a mask, and
        // then the whole of set 2 is tinted.
        if (record->file[m_fileOffset + 4] || record->bits & COMPOSITE_BIT_TINT_SET2)
            flags |= COMPOSITE_COMP_TINT_B;
    } else {
        // Types below the item range accept both tints whether or not they have masks.
        flags |= COMPOSITE_COMP_TINT_A | COMPOSITE_COMP_TINT_B;
    }
    m_id = id;
    m_geometry = record->file[m_fileOffset];
    for (uint32_t set = 0; set < COMPOSITE_TEXTURE_SETS; ++set) {
        const uint32_t fileId = record->file[m_fileOffset + 1 + set];
        // Zero means the set has no image; the cache asserts on a zero id.
        if (!fileId)
            continue;
        bool placeholder = false;
        m_texture[set] = CompositeCacheGetTexture(
            fileId,
            resolution == 1 ? uint32_t(COMPOSITE_CACHE_HALF) : COMPOSITE_CACHE_FULL_OR_PLACEHOLDER,
            &placeholder);
        // Set 2, for example, is marked by bit 7, 0x80.
        if (placeholder)
            flags |= 1u << (COMPOSITE_COMP_PLACEHOLDER_SHIFT + set);
    }
    m_flags = flags;
    if (pending)
        *pending = m_flags >> COMPOSITE_COMP_PLACEHOLDER_SHIFT != 0;
    return true;
}

uint32_t CompositeComponent::GetGeometry(bool* overlay) const {
    ASSERTMSG(m_id, "m_id");
    ASSERTMSG(overlay, "overlay");
    *overlay = (m_flags & COMPOSITE_COMP_OVERLAY) != 0;
    return m_geometry;
}

void CompositeComponent::Refresh(bool* pending) {
    ASSERTMSG(pending, "pending");
    const uint32_t request =
        m_flags & COMPOSITE_COMP_HALF ? uint32_t(COMPOSITE_CACHE_HALF) : COMPOSITE_CACHE_FULL;
    for (uint32_t set = 0; set < COMPOSITE_TEXTURE_SETS; ++set) {
        const uint32_t bit = 1u << (COMPOSITE_COMP_PLACEHOLDER_SHIFT + set);
        if (!(m_flags & bit))
            continue;
        const uint32_t fileId = FileOf(set);
        if (!fileId)
            continue;
        bool placeholder = false;
        HGrTexture texture = CompositeCacheGetTexture(fileId, request, &placeholder);
        if (placeholder) {
            HandleCloseSafe(texture);
            continue;
        }
        HandleCloseSafe(m_texture[set]);
        m_texture[set] = texture;
        m_flags &= ~bit;
    }
    *pending = m_flags >> COMPOSITE_COMP_PLACEHOLDER_SHIFT != 0;
}

void CompositeComponent::BlitInto(const HGrTexture dest[COMPOSITE_BLIT_IDS], uint32_t profession,
                                  uint32_t sex, uint32_t component, uint32_t resolution) const {
    // Professions and components come from data (records, part types): refused, not asserted.
    if (profession >= CHAR_PROFESSIONS || sex >= CHAR_APPEARANCE_SEXES ||
        component >= COMPOSITE_COMPONENTS || resolution >= COMPOSITE_RESOLUTIONS) {
        LogMsg(LOG_ERROR,
               "CompositeComponent::Blit(): composite id %u: profession %u, sex %u, component %u "
               "or resolution %u out of range",
               m_id, profession, sex, component, resolution);
        return;
    }
    struct Paint {
        uint32_t set, mask, blitId, op, tintFlag;
        const CompositeTint* tint;
    };
    // Set 2 is blended into the skin texture with set 3 as mask, and set 0 is written to the armor
    // texture with set 1 as mask. Each mask set is used only through its partner.
    const Paint paints[] = {
        {2, 3, COMPOSITE_BLIT_SKIN, GR_BLT_BLEND, COMPOSITE_COMP_TINT_B, m_tintB.get()},
        {0, 1, COMPOSITE_BLIT_ARMOR, 0, COMPOSITE_COMP_TINT_A, m_tintA.get()},
    };
    for (const Paint& p : paints) {
        HGrTexture source = m_texture[p.set];
        if (!source)
            continue;
        // Needs both the flag from the record and a tint that has been set; with either missing,
        // the image is painted in its own colours.
        const bool tinted = (m_flags & p.tintFlag) && p.tint;
        HGrTexture target = dest[p.blitId];
        if (!target) {
            if (tinted)
                LogMsg(LOG_ERROR,
                       "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed",
                       p.blitId);
            continue;
        }
        Layout layout;
        if (!GetLayout(profession, sex, p.blitId, component, resolution, &layout))
            continue;
        if (tinted)
            TintedBlit(target, source, layout, p.op, *p.tint, m_texture[p.mask]);
        else
            PlainBlit(target, source, layout, p.op);
    }
}

// Only stores the tint; it shows after the next BlitInto.
void CompositeComponent::SetTintA(const ConstItemColor5& color) {
    m_tintA = std::make_unique<CompositeTint>(color);
}

void CompositeComponent::SetTintB(const ConstItemColor5& color) {
    m_tintB = std::make_unique<CompositeTint>(color);
}

// Two separate objects, since each pointer owns its tint and either may be replaced alone later.
void CompositeComponent::SetTintBoth(const ColorAdjust& adjust) {
    m_tintA = std::make_unique<CompositeTint>(adjust);
    m_tintB = std::make_unique<CompositeTint>(adjust);
}

// Drops the tints as well, unlike Set, which keeps them for the next composite id.
void CompositeComponent::Clear() {
    m_flags = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture)
        texture = HandleCloseSafe(texture);
    m_tintA.reset();
    m_tintB.reset();
}

// ---------------------------------------------------------------------------------------------
// Cache

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, bool* placeholder) {
    ASSERTMSG(fileId, "fileId");
    if (placeholder)
        *placeholder = false;
    // An id with the top bit set would collide with the keys of half-size entries.
    if (fileId & CACHE_KEY_HALF || flags > COMPOSITE_CACHE_HALF_FROM_FULL) {
        LogMsg(LOG_ERROR, "Composite texture file %u: request %u refused", fileId, flags);
        return nullptr;
    }
    CacheReady();
    // Both half requests are odd, so they share one entry: file 0x1234 is kept under 0x80001234
    // whichever of them loaded it, and the first to load serves both.
    const uint32_t key = flags & 1 ? fileId | CACHE_KEY_HALF : fileId;
    // Only the plain half request reads the companion file; the half made from the full file
    // starts from the file itself.
    const uint32_t loadId = flags == COMPOSITE_CACHE_HALF ? fileId + 1 : fileId;
    const bool exists = FileInArchive(loadId);

    if (CacheEntry* entry = s_cache.files.Find(key)) {
        const bool isPlaceholder = entry->flags & CACHE_ENTRY_PLACEHOLDER;
        if (!isPlaceholder || flags & 1 || !exists) {
            if (placeholder)
                *placeholder = isPlaceholder;
            return HandleDuplicate(entry->texture);
        }
        // The real file has arrived: the stand-in goes.
        CacheDrop(&s_cache.files, entry);
    }

    HGrTexture texture = nullptr;
    uint32_t entryFlags = 0;
    if (flags == COMPOSITE_CACHE_FULL_OR_PLACEHOLDER && !exists) {
        texture = BuildPlaceholder(fileId);
        if (texture)
            entryFlags = CACHE_ENTRY_PLACEHOLDER;
    }
    if (!texture) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(loadId, path);
        texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!exists)
            LogMsg(LOG_ERROR, "Composite texture file %u missing.", loadId);
        // Failures are not cached, so a later request tries again.
        if (!texture) {
            LogMsg(LOG_ERROR, "Composite texture file %u: no texture", loadId);
            return nullptr;
        }
        // Done before the texture is cached, so later half requests find it already reduced.
        if (flags == COMPOSITE_CACHE_HALF_FROM_FULL)
            GrTextureRemoveLevel(texture, false);
    }
    CacheEntry* entry = CacheAdd(&s_cache.files, key, entryFlags, texture);
    if (placeholder)
        *placeholder = entryFlags & CACHE_ENTRY_PLACEHOLDER;
    // The cache keeps the reference it was given; the caller gets its own and must close it.
    return HandleDuplicate(entry->texture);
}

HGrTexture CompositeCacheFindSkin(uint32_t classId) {
    CacheReady();
    CacheEntry* entry = s_cache.skins.Find(classId);
    return entry ? HandleDuplicate(entry->texture) : nullptr;
}

void CompositeCacheAddSkin(uint32_t classId, HGrTexture texture) {
    ASSERTMSG(texture, "texture");
    CacheReady();
    // Skin handles handed out earlier stay valid, since they are references of their own.
    if (CacheEntry* old = s_cache.skins.Find(classId))
        CacheDrop(&s_cache.skins, old);
    // Keeps a duplicate, so the caller still owns and closes the handle it passed in.
    CacheAdd(&s_cache.skins, classId, 0, HandleDuplicate(texture));
}

// The tables stay initialized and can be filled again; textures still referenced by components
// outlive the clearing.
void CompositeCacheClear() {
    if (!s_cache.ready)
        return;
    CacheEmpty(&s_cache.files);
    CacheEmpty(&s_cache.skins);
}

uint32_t CompositeCacheGetCount() {
    return s_cache.ready ? ListCountNodes(s_cache.files) : 0;
}
