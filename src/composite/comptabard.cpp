/*
 * Paints guild tabards or plain team colours into a texture, and loads item icons with their dye
 * applied. The tabard path first finds the cloth, the one layer it cannot do without, then copies
 * and tints it and blends pattern, trim and emblem over it in that order, so a later layer covers
 * an earlier one. Layer textures come from a shared cache, so tinting is done on clones or on the
 * destination. The icon loaders check their ids and meet in one loader, which unpacks icon and
 * mask, falls back when there is no icon, and leaves the caller a texture to close.
 */
#include "composite/comptabard.h"

#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "gr/prim.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "model/mdltex.h"
#include "composite/compapi.h"
#include "composite/compbase.h"
#include "composite/comptex.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "game/item/itcli.h"

#include <algorithm>

namespace {

// Divisor of the emblem's x, indexed by resolution: 104 texels at resolution 0 become 52 at
// resolution 1.
constexpr uint32_t s_tabardScale[COMPOSITE_RESOLUTIONS] = {1, 2};
constexpr uint32_t BLT_BLEND_KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
constexpr uint32_t BLT_BLEND_ALPHA_ONLY = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;
constexpr uint32_t ICON_TEXTURE_FLAGS = 112;
constexpr uint32_t ICON_MASK_FLAGS = 2;
constexpr uint32_t ICON_SIZE = 64;
// Taken off the offset of the team colour for the pattern. Cloth and pattern share that tint, so
// without the difference the pattern would vanish into the cloth.
constexpr float PATTERN_TEAM_DARKER = 0.25f;

// Brightness, contrast, hue, saturation and luminance of each trim style.
constexpr ColorAdjust s_trimStyles[COMPOSITE_TRIM_STYLES] = {
    {0.15f, 0.6f, 0, 0, 1},        {0.15f, 1, 0.8f, 0.65f, 1},   {0.15f, 1, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f}, {0.15f, 1, 3.8f, 0.8f, 0.5f}, {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5, 1, 0.2f},     {0.15f, 1, 0.5f, 0.8f, 0.7f}, {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1},         {0.15f, 1, 5.8f, 0.7f, 0.6f}, {0.3f, 1, 0, 0, 1},
    {0.9f, 1, 2.8f, 0.9f, 1},
};

void Adjust(HGrTexture texture, const ColorAdjust& a) {
    GrTextureAdjustColor(texture, a.offset, a.scale, a.hue, a.saturation, a.lightness);
}

// The result of the lookup is not checked: the adjustment starts out neutral, so a packed value
// the tables reject leaves the layer untinted.
ColorAdjust GuildColor(uint32_t packed) {
    ColorAdjust adjust = COLOR_ADJUST_NEUTRAL;
    ConstColorGuildGetPacked(packed, &adjust);
    return adjust;
}

// A new reference through the cache; null for file id 0.
HGrTexture CachedFile(uint32_t fileId, uint32_t cacheFlags) {
    return fileId ? CompositeCacheGetTexture(fileId, cacheFlags, nullptr) : nullptr;
}

// The clone of a layer is coloured, reduced to its alpha where it covers the tabard, and
// blended over it.
void PaintLayer(HGrTexture dest, HGrTexture layer, Coord2u pos, const ColorAdjust& tint) {
    // The layer belongs to the cache and may be handed out again, so the tint must go on a copy.
    HGrTexture clone = GrTextureClone(layer);
    if (!clone)
        return;
    // Must come before the unpacking below: an uncompressed source has no converter into the alpha
    // of a block-compressed tabard, and the step would be refused.
    GrTextureCopy(dest, pos, clone, BLT_BLEND_ALPHA_ONLY);
    Adjust(clone, tint);
    GrTextureUnpack(clone, true);
    GrTextureCopy(dest, pos, clone, BLT_BLEND_KEEP_ALPHA);
    HandleClose(clone);
}

HGrTexture LoadFromFileId(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

// Resolves a composite id to its geometry file, unpacks icon and mask from that model, then blends
// a dyed copy over the icon where the mask allows. The caller owns the result, which is null when
// even the fallback icon cannot be loaded.
HGrTexture LoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint32_t dye, uint32_t dyeExtra) {
    if (itemFlags & ITEM_FLAG_COMPOSITE) {
        const uint32_t compositeId = fileId;
        fileId = compositeId ? CompositeGetItemGeometry(compositeId) : 0;
        if (!fileId) {
            LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", compositeId);
            const uint32_t white = 0xFFFFFFFF;
            return GrTextureCreateSolidColor(&white);
        }
    }
    HGrTexture icon = nullptr, mask = nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    ModelUnpackUiTexture(path, &icon, ICON_TEXTURE_FLAGS, &mask, ICON_MASK_FLAGS);
    if (mask && !icon) {
        // A damaged model: a mask alone has nothing to tint.
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) has an icon mask but no icon.",
               fileId);
        // Closed here because the fallback below overwrites the handle.
        mask = HandleCloseSafe(mask);
    }
    if (!icon) {
        icon = LoadFromFileId(COMPOSITE_ICON_FALLBACK_FILE, ICON_TEXTURE_FLAGS);
        mask = LoadFromFileId(COMPOSITE_ICON_FALLBACK_MASK_FILE, ICON_TEXTURE_FLAGS);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
        if (!icon)
            return HandleCloseSafe(mask);
    }
    // Without a mask the dye has no area to act on, so the icon goes back undyed and at its own
    // size.
    if (!mask)
        return icon;
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        ColorAdjust adjust = COLOR_ADJUST_NEUTRAL;
        ConstItemColorUnpack(dye, itemFlags, dyeExtra, &adjust);
        HGrTexture tinted = GrTextureClone(icon);
        // The copies below start at the corner and do not scale: a 32 x 32 icon fills the top left
        // quarter of the 64 x 64 result.
        HGrTexture dyed =
            GrTextureCreateEmpty(GR_FORMAT_DXT3, {ICON_SIZE, ICON_SIZE}, 0, ICON_TEXTURE_FLAGS);
        if (tinted && dyed) {
            Adjust(tinted, adjust);
            // The mask becomes the alpha of the tinted copy, which then decides how much of it the
            // blend lays over the plain icon.
            GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
            GrTextureCopy(dyed, {0, 0}, icon, 0);
            GrTextureCopy(dyed, {0, 0}, tinted, BLT_BLEND_KEEP_ALPHA);
            HandleClose(icon);
            icon = dyed;
            // The result now lives in icon; clearing this handle keeps the clean-up below from
            // closing it. If either texture could not be created, the plain icon is returned
            // instead.
            dyed = nullptr;
        }
        HandleCloseSafe(tinted);
        HandleCloseSafe(dyed);
    }
    HandleClose(mask);
    return icon;
}

} // namespace

bool CompositeApplyTabard(HGrTexture texture, uint32_t resolution, const CompositeTabard* tabard,
                          uint32_t teamColorId) {
    ASSERTMSG(texture, "texture");
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_tabardScale)");
    if (!teamColorId && !tabard) {
        LogMsg(LOG_ERROR, "CompositeApplyTabard(): neither a team colour nor a tabard");
        return false;
    }
    const uint32_t cacheFlags =
        resolution == 1 ? uint32_t(COMPOSITE_CACHE_HALF_FROM_FULL) : COMPOSITE_CACHE_FULL;
    uint32_t clothFile = 0, trimFile = 0;
    // A team colour without a tabard uses cloth pair 0.
    ConstGuildGetTabardPairFiles(tabard ? tabard->cloth : 0, &clothFile, &trimFile);
    HGrTexture cloth = CachedFile(clothFile, cacheFlags);
    if (!cloth) {
        LogMsg(LOG_ERROR, "CompositeApplyTabard(): cloth %u has no texture",
               tabard ? tabard->cloth : 0);
        return false;
    }
    // First write to the destination. The failure returns all lie above it, which is why they
    // leave the texture untouched.
    GrTextureCopy(texture, {0, 0}, cloth, 0);
    const ColorAdjust team =
        teamColorId ? ConstColorGetTeamRecord(teamColorId) : COLOR_ADJUST_NEUTRAL;
    // A team colour takes the place of the guild's background colour.
    Adjust(texture, teamColorId ? team : GuildColor(tabard->backgroundColor));
    if (!tabard) {
        HandleClose(cloth);
        return true;
    }

    if (HGrTexture pattern =
            CachedFile(ConstGuildGetTabardPatternFile(tabard->pattern), cacheFlags)) {
        // The clone is of the cloth, not the pattern: the pattern file gives only the alpha, and
        // the colour detail stays that of the cloth. Unlike trim and emblem, the pattern leaves
        // the tabard's alpha alone.
        if (HGrTexture clone = GrTextureClone(cloth)) {
            GrTextureCopy(clone, {0, 0}, pattern, GR_BLT_PRESERVE_DEST_RGB);
            ColorAdjust tint = GuildColor(tabard->patternColor);
            if (teamColorId) {
                tint = team;
                tint.offset -= PATTERN_TEAM_DARKER;
            }
            Adjust(clone, tint);
            GrTextureCopy(texture, {0, 0}, clone, BLT_BLEND_KEEP_ALPHA);
            HandleClose(clone);
        }
        HandleClose(pattern);
    }

    // The style comes from the guild service: one this client does not know is left off.
    if (tabard->trimStyle > COMPOSITE_TRIM_STYLES) {
        LogMsg(LOG_ERROR, "CompositeApplyTabard(): trim style %u out of range; no trim",
               tabard->trimStyle);
    } else if (tabard->trimStyle) {
        if (HGrTexture trim = CachedFile(trimFile, cacheFlags)) {
            // Styles count from 1 and the table from 0, so style 9 reads entry 8. Trim and emblem
            // keep their own colours even when a team colour is given.
            PaintLayer(texture, trim, {0, 0}, s_trimStyles[tabard->trimStyle - 1]);
            HandleClose(trim);
        }
    }

    if (HGrTexture emblem = CachedFile(ConstGuildGetEmblemFile(tabard->emblem), cacheFlags)) {
        // Two thirds across the emblem texture, on whole blocks, less the emblem's half width.
        uint32_t width = 0, height = 0;
        ConstCompositeGetDims(COMPOSITE_BLIT_EMBLEM, &width, &height);
        // For a width of 256, two thirds is 170, rounded down to 168 by the mask; less 64 that
        // puts the emblem at x 104.
        const uint32_t across = (width * 2 / 3) & ~3u;
        // The comparison guards the unsigned subtraction: a width of 96 gives 64 across and so x
        // 0, and a smaller one would wrap round.
        const uint32_t x = across > 64 ? (across - 64) / s_tabardScale[resolution] : 0;
        PaintLayer(texture, emblem, {x, 0}, GuildColor(tabard->emblemColor));
        HandleClose(emblem);
    }
    HandleClose(cloth);
    return true;
}

HGrTexture CompositeCreateTabardTexture(uint32_t resolution) {
    return CompositeCreateBlitTexture(COMPOSITE_BLIT_EMBLEM, resolution,
                                      GR_TEXTURE_ENABLE_MODIFICATION);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId) {
    const ItemData* item = itemId ? ItemCliGetData(itemId) : nullptr;
    if (!item) {
        LogMsg(LOG_ERROR, "CompositeLoadItemUiTexture(): no item %u", itemId);
        return nullptr;
    }
    // The item's own flags go through unchanged, so they decide both whether the file id is a
    // composite id and how the dye is read.
    return LoadUiTexture(item->fileId, item->flags, item->dye, item->variant);
}

HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags) {
    return CompositeLoadFileUiTextureEx(fileId, itemFlags, 0, 0);
}

HGrTexture CompositeLoadFileUiTextureEx(uint32_t fileId, uint32_t itemFlags, uint32_t dye,
                                        uint32_t dyeExtra) {
    // Refused here, since the loader would answer a composite id of 0 with a white texture instead
    // of null.
    if (!fileId && itemFlags & ITEM_FLAG_COMPOSITE) {
        LogMsg(LOG_ERROR, "CompositeLoadFileUiTexture(): composite item without an id");
        return nullptr;
    }
    // The added flag selects how the dye is decoded; under it a dye of 0 is the identity and
    // leaves the icon as it is.
    return LoadUiTexture(fileId, itemFlags | COMPOSITE_ITEM_CUSTOM_COLOR, dye, dyeExtra);
}

HGrTexture CompositeLoadUiTexture(uint32_t fileId) {
    if (!fileId) {
        LogMsg(LOG_ERROR, "CompositeLoadUiTexture(): no file id");
        return nullptr;
    }
    return LoadUiTexture(fileId, COMPOSITE_ITEM_CUSTOM_COLOR, 0, 0);
}
