/*
 * Finds and creates the textures that model files name. ModelResolveTexturePath turns a name into
 * a path for both the plain loader and the mip-view loader; the latter tints the decoded image in
 * place before making a texture of it. ModelLoadInstanceTextures walks a geometry's materials and
 * caches what it loads in the geometry, so a later call finds those textures there and makes only
 * the clones for the blit slots passed in. Interface pictures take their own route, from archive
 * streams or from a chunk of an ordinary model file.
 */
#include "model/mdltex.h"

#include "os/path.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/util/file.h"
#include "base/util/pathstr.h"
#include "base/util/riff.h"
#include "gr/cubetex.h"
#include "img/imgfmt.h"
#include "img/imgmem.h"
#include "gr/teximage.h"
#include "gr/texturefile.h"
#include "model/mdlbloat.h"
#include "model/mdleffects.h"
#include "model/mdlfile.h"
#include "model/mdlload.h"
#include "model/mdlmtlbuild.h"
#include "model/mdlpath.h"
#include "model/mdlread.h"

namespace {

// v & (v - 1) clears the lowest set bit: 48 leaves 32 and fails, 64 leaves 0 and passes. Zero
// would pass too, hence the first test.
bool IsPow2(uint32_t v) {
    return v && !(v & (v - 1));
}

// The mip view's stand-in: the shared white texture, not a texture of its own.
HGrTexture MipViewWhite() {
    if (!ModelTexIsInitialized())
        ModelTexInitialize();
    HGrTexture white = ModelBuiltinTexture(MODEL_TEX_WHITE);
    // The caller gets a handle of its own to close, and the built-in one stays in place.
    return white ? HandleDuplicate(white) : nullptr;
}

} // namespace

bool ModelResolveTexturePath(const char16_t* modelFile, const char16_t* name, char16_t* dest,
                             unsigned destChars) {
    char16_t folder[MODEL_PATH_CHARS], joined[MODEL_PATH_CHARS];
    if (ExtractArchiveFileId(modelFile, nullptr) ||
        !PathGetDir(folder, modelFile, MODEL_PATH_CHARS) || !folder[0] || !PathIsRelative(name)) {
        StrCopy(dest, name, destChars);
        return StrLen(name) < destChars;
    }
    // The second call folds parent steps: /models/x joined with ../tex/t.dds becomes
    // /models/tex/t.dds.
    if (!PathJoin(joined, folder, name, MODEL_PATH_CHARS) ||
        !PathFromString(joined, joined, MODEL_PATH_CHARS)) {
        // ModelLoadTexture ignores the result, so dest must hold a terminated string even here.
        dest[0] = 0;
        return false;
    }
    // Names were written for a file system without case: find the file as it is spelt here.
    ModelResolvePath(dest, joined, destChars);
    return true;
}

HANDLE ModelLoadTexture(const char16_t* modelFile, const char16_t* name, bool cube,
                        uint32_t flags) {
    char16_t path[MODEL_PATH_CHARS];
    ModelResolveTexturePath(modelFile, name, path, MODEL_PATH_CHARS);
    return cube ? GrTextureCubeCreateFromFile(path, flags) : GrTextureCreateFromFile(path, flags);
}

HGrTexture ModelCreatePlaceholderTexture(uint32_t flags) {
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 3, nullptr);
    for (int level = 0; level < 3; ++level) {
        MdlStore32(bits[level], 0xFFFFFFFF); // both colours white
        // Binary 10 repeated gives each texel index 2. Equal end colours select three-colour mode,
        // where index 2 is their average, white, and index 3 would be transparent black.
        MdlStore32(bits[level] + 4, 0xAAAAAAAA);
    }
    return GrTextureCreate(bits, GR_FORMAT_DXT1, {4, 4}, 3, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

uint32_t ModelMipViewRewrite(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels) {
    if (!IsPow2(dims.x) || !IsPow2(dims.y))
        return 0;
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5)
        return 0;
    uint32_t count = 1;
    // Counting stops when the shorter side reaches zero: 256 x 64 goes through 128 x 32, 64 x 16,
    // 32 x 8, 16 x 4, 8 x 2 and 4 x 1, which gives 7.
    for (Coord2u d = {dims.x / 2, dims.y / 2}; d.x && d.y; d = {d.x / 2, d.y / 2})
        ++count;
    // Never more levels than the image holds.
    if (count > levels)
        count = levels;
    // Each word holds two RGB565 colours, the first in the low half. In 0xF000F800 the first,
    // 0xF800, is the larger, which means four-colour mode in DXT1; 0xF800F000 swaps them for
    // three-colour mode.
    static const uint32_t s_pairs[3][2] = {
        {0xF000F800, 0xF800F000}, {0x07D007E0, 0x07E007D0}, {0x001E001F, 0x001F001E}};
    const unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    const unsigned colourAt = format == GR_FORMAT_DXT1 ? 0 : 8;
    uint32_t w = dims.x, h = dims.y;
    for (uint32_t level = 1; level < count; ++level) {
        w /= 2;
        h /= 2;
        const uint32_t* pair = s_pairs[level < 3 ? level - 1 : 2];
        // Counts whole groups of 16 pixels: 32 x 8 gives 16 blocks, 8 x 2 gives 1 and 4 x 1 gives
        // 0. Blocks beyond that keep their colours.
        const uint32_t blocks = (w * h) / 16;
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* colour = bits[level] + blockBytes * b + colourAt;
            // In DXT1 the order of the two colours chooses the mode, and index 3 is transparent
            // when the first is not larger. Keeping the order keeps such holes. The indices are
            // not touched.
            const bool threeColour =
                format == GR_FORMAT_DXT1 && MdlLoad16(colour) <= MdlLoad16(colour + 2);
            MdlStore32(colour, threeColour ? pair[1] : pair[0]);
        }
    }
    return count;
}

HGrTexture ModelLoadMipTexture(const char16_t* modelFile, const char16_t* name) {
    char16_t path[MODEL_PATH_CHARS];
    if (!name[0] || !ModelResolveTexturePath(modelFile, name, path, MODEL_PATH_CHARS))
        return MipViewWhite();
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels)) {
        LogMsg(LOG_ERROR, u"MdlTex: can't load texture '%s'", path);
        return MipViewWhite();
    }
    if (!IsPow2(dims.x) || !IsPow2(dims.y)) {
        LogMsg(LOG_ERROR, u"MdlTex: Invalid texture dimensions for '%s'", path);
        GrImageFree(bits);
        return MipViewWhite();
    }
    const uint32_t count = ModelMipViewRewrite(bits, format, dims, levels);
    // Zero comes back for a format the rewrite does not take; an image with a side under 4 is
    // refused as well. The bits still belong to this function here.
    if (!count || dims.x < 4 || dims.y < 4) {
        GrImageFree(bits);
        return MipViewWhite();
    }
    return GrTextureCreate(bits, format, dims, count, 1);
}

void ModelUnpackUiTexture(const char16_t* path, HGrTexture* outTexture, uint32_t textureFlags,
                          HGrTexture* outMaskTexture, uint32_t maskFlags) {
    if (outTexture)
        *outTexture = nullptr;
    if (outMaskTexture)
        *outMaskTexture = nullptr;
    // For an archive model the pictures are streams of the file id. If the main stream is absent,
    // unpacking is tried first, and when that fails both outputs stay null.
    if (const uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        if (!ArchiveFileExists(nullptr, fileId, MODEL_STREAM_UI_IMAGE) &&
            !IMdlDecompUnpackUiImpostor(fileId))
            return;
        struct {
            HGrTexture* out;
            uint8_t stream;
            uint32_t flags;
        } outs[] = {{outTexture, MODEL_STREAM_UI_IMAGE, textureFlags},
                    {outMaskTexture, MODEL_STREAM_UI_IMAGE2, maskFlags}};
        for (const auto& o : outs) {
            if (!o.out || !ArchiveFileExists(nullptr, fileId, o.stream))
                continue;
            char16_t streamPath[FILE_ID_STREAM_PATH_CHARS];
            FileIdStreamToPath(fileId, o.stream, streamPath);
            *o.out = GrTextureCreateFromFile(streamPath, o.flags);
        }
        return;
    }
    if (!outTexture)
        return;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return;
    uint32_t bytes = 0;
    void* data = FileLock(file, &bytes);
    const uint32_t type = data ? RiffGetType(bytes, data) : 0;
    HRiff riff = (type == 2 || type == 5) ? RiffOpen(3, bytes, data) : nullptr;
    if (riff) {
        uint32_t size = 0;
        const uint8_t* chunk =
            static_cast<const uint8_t*>(RiffChunkLock(riff, MODEL_CHUNK_UI_IMAGE, &size));
        // The head is four words: the first and third must be 1, the fourth is the image's offset
        // from the chunk start. Testing size first keeps these reads inside the chunk. Offset 12
        // would point into the head and is refused, and so is one past the end; the output then
        // stays null.
        if (chunk && size >= 16 && MdlLoad32(chunk) == 1 && MdlLoad32(chunk + 8) == 1 &&
            MdlLoad32(chunk + 12) >= 16 && MdlLoad32(chunk + 12) <= size) {
            const uint32_t at = MdlLoad32(chunk + 12);
            uint8_t** bits = nullptr;
            uint32_t format = 0, levels = 0;
            Coord2u dims = {0, 0};
            if (GrImageDecode(size - at, chunk + at, &bits, nullptr, &format, &dims, &levels) &&
                dims.x >= 4 && dims.y >= 4 && IsPow2(dims.x) && IsPow2(dims.y)) {
                *outTexture = GrTextureCreate(bits, format, dims, levels, textureFlags | 1);
            } else {
                // The image may have decoded and been refused for its sides, in which case there
                // are bits to free.
                if (bits)
                    GrImageFree(bits);
                *outTexture = ModelCreatePlaceholderTexture(64);
            }
        }
        // Released in reverse order of opening: the riff was opened on the locked file data, so it
        // closes before that is unlocked.
        if (chunk)
            RiffChunkUnlock(riff, MODEL_CHUNK_UI_IMAGE);
        HandleClose(riff);
    }
    if (data)
        FileUnlock(file, data);
    HandleClose(file);
}

namespace {

void MdlTexEnsureBase(ModelGeometry* geom) {
    const unsigned n = geom->m_textureNames.Count();
    while (geom->m_baseTexs.Count() < n)
        geom->m_baseTexs.Add(nullptr);
}

HANDLE MdlTexLoadByIndex(ModelGeometry* geom, unsigned p, bool cube, uint32_t flags) {
    char16_t name[MODEL_PATH_CHARS];
    MdlNameListGet(geom->m_textureNames, p, name, MODEL_PATH_CHARS);
    return ModelLoadTexture(geom->m_name, name, cube, flags);
}

// One layer or texture reference: its base texture, or its blit slot's default and the
// model's clone of it.
void MdlTexLoadUse(ModelGeometry* geom, uint8_t texRef, uint8_t slot, bool paired, uint32_t h,
                   uint32_t blitFlags, HGrTexture* blitTexs, uint32_t modelFlags) {
    const unsigned p = texRef & 0x7F;
    const bool cube = texRef & MODEL_TEX_CUBE;
    const unsigned n = geom->m_textureNames.Count();
    if (p >= n)
        return;
    // Slots 0 to 5 are blit slots; a higher value means a fixed texture. That is loaded once per
    // geometry, so the flags of the first use that loads it decide.
    if (slot > 5) {
        if (!geom->m_baseTexs[p])
            geom->m_baseTexs[p] = MdlTexLoadByIndex(geom, p, cube, h);
        return;
    }
    // A texture already in the slot wins, whether the caller or an earlier use put it there.
    if (blitTexs[slot])
        return;
    if (!geom->m_blitBaseTexs[slot] && !(modelFlags & 0x1)) {
        geom->m_blitBaseTexs[slot] = MdlTexLoadByIndex(geom, p, cube, blitFlags);
        // The alternative of a paired slot is the next name in the list, so the last name has
        // none.
        if (paired && !geom->m_blitAltTexs[slot] && p + 1 < n)
            geom->m_blitAltTexs[slot] = MdlTexLoadByIndex(geom, p + 1, cube, 0);
    }
    // A cube map can be the slot's default but is not cloned, so blitTexs stays empty for it.
    if (geom->m_blitBaseTexs[slot] && !cube)
        blitTexs[slot] = GrTextureClone(geom->m_blitBaseTexs[slot]);
}

} // namespace

void ModelLoadInstanceTextures(ModelGeometry* geom, bool translucent, HGrTexture* blitTexs,
                               uint32_t modelFlags) {
    // MdlTexLoadUse indexes m_baseTexs by texture number, so the list must be padded first.
    MdlTexEnsureBase(geom);
    const MdlGeometryFile& f = geom->m_file;
    const uint32_t seeThrough = translucent ? 0x80 : 0;
    for (const MdlLayeredMtl& m : f.layered) {
        const uint32_t h = (m.sortFlags & 0x8) ? 0x20 : 0;
        for (unsigned i = 0; i < m.stageCount && i < MODEL_MAX_LAYERS - 1; ++i) {
            const MdlStage& st = f.stages[m.firstStage + i];
            // With sort flag 0x8 and translucent set, a flat texture gets 0x20 | 0x40 | 0x80 =
            // 0xE0 and a cube map 0xA0. Fixed textures get h alone.
            const uint32_t blitFlags = ((st.texRef & MODEL_TEX_CUBE) ? h : h | 0x40) | seeThrough;
            MdlTexLoadUse(geom, st.texRef, st.blitSlot, st.blitPaired, h, blitFlags, blitTexs,
                          modelFlags);
        }
    }
    // These come second, so a blit slot already filled by a layered material is left alone.
    for (const MdlBinaryTex& t : f.binaryTexs) {
        const uint32_t blitFlags = seeThrough | ((t.texRef & MODEL_TEX_CUBE) ? 0 : 0x40);
        MdlTexLoadUse(geom, t.texRef, t.blitSlot, t.blitPaired, 0, blitFlags, blitTexs, modelFlags);
    }
}
