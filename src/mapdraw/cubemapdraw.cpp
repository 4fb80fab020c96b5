/*
 * Answers requests for a cube map texture, by position or by index, with renderer handles packed
 * into integers. Both paths settle on an entry and go through CubeDrawEntry, which decodes the
 * image on first use and caches the outcome in the set's CubeMapDrawing. Lookups by point lend the
 * cached handle, while lookups by index give out a duplicate that the caller must close.
 */
#include "mapdraw/cubemapdraw.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "gr/prim.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "map/cubemap/cubemap.h"
#include "map/map.h"
#include "map/mapdata.h"

namespace {

uintptr_t CubeDrawWord(HANDLE h) {
    return reinterpret_cast<uintptr_t>(h);
}

// A cube texture from the bytes of a cube image file; null when the image cannot be read.
HGrTextureCube CubeDrawImage(uint32_t bytes, const uint8_t* data) {
    uint8_t*** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (!data || !GrImageDecodeCube(bytes, data, &bits, &format, &dims, &levels) || !bits)
        return nullptr;
    // The renderer takes only power-of-two faces of at least 4 x 4; the file may say anything.
    if (dims.x < 4 || dims.y < 4 || !MathIsPow2(dims.x) || !MathIsPow2(dims.y)) {
        // The decoded block still belongs to this function here, as ownership passes only with the
        // create call below.
        GrImageFree(bits);
        return nullptr;
    }
    // The texture takes the decoded block over and frees it when it goes.
    return GrTextureCubeCreate(bits, format, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTextureCube CubeDrawSolid(uint32_t color) {
    return GrTextureCubeCreateSolidColor(&color, 0);
}

CubeMapDrawing* CubeDrawOf(MapCubeMap* set) {
    if (!set->drawing)
        set->drawing = new CubeMapDrawing;
    CubeMapDrawing* d = set->drawing;
    // Both vectors grow together to the entry count, so any valid entry number can index either
    // one; new slots start as not made.
    if (d->made.size() < set->entries.Count()) {
        d->made.resize(set->entries.Count(), false);
        d->textures.resize(set->entries.Count(), nullptr);
    }
    return d;
}

// The entry's texture, made the first time it is asked for.
HGrTextureCube CubeDrawEntry(MapCubeMap* set, uint32_t entry) {
    CubeMapDrawing* d = CubeDrawOf(set);
    if (!d->made[entry]) {
        // Set before the attempt, so a bad image is decoded and logged once and not again at each
        // request, even if the solid cube fails too.
        d->made[entry] = true;
        uint32_t bytes = 0;
        const uint8_t* image = CubeMapEntryImage(set, entry, &bytes);
        HGrTextureCube texture = CubeDrawImage(bytes, image);
        if (!texture) {
            LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
            texture = CubeDrawSolid(CUBEMAP_UNREADABLE_COLOR);
        }
        d->textures[entry] = texture;
    }
    return d->textures[entry];
}

} // namespace

uintptr_t CubeMapGetForPoint(MapCubeMap* set, const float point[3]) {
    ASSERT(set);
    const uint32_t entry = CubeMapNearestEntry(set, point);
    if (entry != CUBEMAP_NO_ENTRY)
        return CubeDrawWord(CubeDrawEntry(set, entry));
    CubeMapDrawing* d = CubeDrawOf(set);
    // A separate flag is needed because the handle may stay null after a failed attempt, which
    // must not be repeated on every call.
    if (!d->fallbackMade) {
        d->fallbackMade = true;
        d->fallback = CubeDrawSolid(CUBEMAP_FALLBACK_COLOR);
    }
    return CubeDrawWord(d->fallback);
}

uintptr_t CubeMapGetByIndex(MapCubeMap* set, uint32_t index) {
    const uint32_t entry = CubeMapIndexEntry(set, index);
    if (entry == CUBEMAP_NO_ENTRY)
        return 0;
    HGrTextureCube texture = CubeDrawEntry(set, entry);
    // The duplicate lets the caller close its handle without closing the one the set keeps.
    return texture ? CubeDrawWord(HandleDuplicate(texture)) : 0;
}

uintptr_t MapGetNearestCubeMapTexture(const float point[3]) {
    MapData* map = MapGetCurrent();
    return map && map->cubeMap ? CubeMapGetForPoint(map->cubeMap, point) : 0;
}

uintptr_t MapGetCubeMapTexture(uint32_t index) {
    MapData* map = MapGetCurrent();
    // Unlike the nearest lookup, which gives 0 without a map, this one requires a current map.
    ASSERTMSG(map, "map");
    return CubeMapGetByIndex(map->cubeMap, index);
}

// Handles lent by CubeMapGetForPoint end here. The set's own pointer to the drawing is not
// cleared, so the caller must not use it afterwards.
void CubeMapDrawRelease(CubeMapDrawing* drawing) {
    if (!drawing)
        return;
    for (HGrTextureCube texture : drawing->textures)
        if (texture)
            HandleClose(texture);
    if (drawing->fallback)
        HandleClose(drawing->fallback);
    delete drawing;
}
