#include "mapdraw/skydraw.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "map/environment/env.h"

namespace {

// Sizes, formats and level counts the renderer's images and textures take without asserting.
bool SkyImageFits(const SkyImage& image) {
    return image.bits && image.format < GR_FORMATS && image.dims.x >= 4 && image.dims.y >= 4 &&
           MathIsPow2(image.dims.x) && MathIsPow2(image.dims.y) && image.levels &&
           image.levels <= GrImageCalcLevelCount(image.dims) &&
           !(ImgFmtClassify(image.format) & IMG_FMT_PALETTED);
}

// A second handle of the placeholder, for a texture that could not be made.
HGrTexture SkyTexPlaceholder(const SkyModels* m) {
    return m->placeholder ? HandleDuplicate(m->placeholder) : nullptr;
}

// Devices without shaders draw the dome from RGB 565 levels made here; any image the renderer
// cannot read or convert falls back to the placeholder.
HGrTexture SkyTexFromImage(const SkyModels* m, const std::u16string& name) {
    SkyImage image;
    if (!GrImageLoadFile(name.c_str(), &image.bits, nullptr, &image.format, &image.dims,
                         &image.levels) ||
        !image.bits) {
        LogMsg(LOG_ERROR, u"Sky: cannot read texture '%s'", name.c_str());
        return SkyTexPlaceholder(m);
    }
    SkyImage rgb;
    const bool converted = SkyImageToRgb565(image, &rgb);
    GrImageFree(image.bits);
    if (!converted) {
        LogMsg(LOG_ERROR, u"Sky: cannot convert texture '%s' to RGB 565", name.c_str());
        return SkyTexPlaceholder(m);
    }
    // The texture takes the converted levels over.
    HGrTexture texture =
        GrTextureCreate(rgb.bits, rgb.format, rgb.dims, rgb.levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
    if (!texture) {
        LogMsg(LOG_ERROR, u"Sky: cannot make a texture of '%s'", name.c_str());
        return SkyTexPlaceholder(m);
    }
    return texture;
}

} // namespace

bool SkyImageToRgb565(const SkyImage& source, SkyImage* out) {
    if (!SkyImageFits(source))
        return false;
    // The blit asserts on a pair it has no road for: directly, or through ARGB 8888.
    if (!ImgBltFindConverter(GR_FORMAT_RGB565, source.format, 0) &&
        (!ImgBltFindConverter(GR_FORMAT_ARGB8888, source.format, 0) ||
         !ImgBltFindConverter(GR_FORMAT_RGB565, GR_FORMAT_ARGB8888, 0)))
        return false;
    uint8_t** bits = GrImageAlloc(GR_FORMAT_RGB565, source.dims, source.levels, nullptr);
    if (!bits)
        return false;
    GrImageBlt(bits, nullptr, GR_FORMAT_RGB565, source.bits, nullptr, source.format, source.dims,
               source.levels, 0);
    *out = {bits, GR_FORMAT_RGB565, source.dims, source.levels};
    return true;
}

void SkyLoadTexture(SkyModels* m, const std::u16string& name) {
    if (name.empty() || m->textureCache.count(name))
        return;
    HGrTexture texture;
    if (m->useShaders) {
        texture = GrTextureCreateFromFile(name.c_str(), 0);
        if (!texture)
            texture = SkyTexPlaceholder(m);
    } else {
        texture = SkyTexFromImage(m, name);
    }
    m->textureCache.emplace(name, texture);
}

HGrTexture SkyCachedTexture(const SkyModels* m, const std::u16string& name) {
    const auto entry = m->textureCache.find(name);
    if (entry == m->textureCache.end() || !entry->second)
        return nullptr;
    return HandleDuplicate(entry->second);
}

void SkyPreloadTextures(SkyModels* m, const MapEnvironment* env) {
    SkyLoadTexture(m, env->base.settings.skyTextures[0]);
    for (const EnvRecord& zone : env->zones)
        if (zone.groups & ENV_GROUP_SKY)
            SkyLoadTexture(m, zone.settings.skyTextures[0]);
}

void SkyReleaseTextureCache(SkyModels* m) {
    for (const auto& entry : m->textureCache)
        HandleCloseSafe(entry.second);
    m->textureCache.clear();
}
