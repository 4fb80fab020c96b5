#include "mapdraw/skydraw.h"

#include "base/rtl/log.h"
#include "map/environment/env.h"
#include "map/mapgr.h"

namespace {

// A second handle of the placeholder, for a texture that could not be made.
uintptr_t SkyTexPlaceholder(const SkyModels* m) {
    return m->placeholder ? MapGr().duplicate(m->placeholder) : 0;
}

// Devices without shaders draw the dome from RGB 565 levels made here; any image the renderer
// cannot read or convert falls back to the placeholder.
uintptr_t SkyTexFromImage(const SkyModels* m, const std::u16string& name) {
    const MapGrServices& gr = MapGr();
    MapGrImage image{};
    if (!gr.imageLoad(name, &image)) {
        LogMsg(LOG_ERROR, u"Sky: cannot read texture '%s'", name.c_str());
        return SkyTexPlaceholder(m);
    }
    MapGrImage rgb{};
    const bool converted = gr.imageConvert(image, MAP_GR_FORMAT_RGB565, &rgb);
    gr.imageFree(image);
    if (!converted) {
        LogMsg(LOG_ERROR, u"Sky: cannot convert texture '%s' to RGB 565", name.c_str());
        return SkyTexPlaceholder(m);
    }
    // The texture takes the converted block over, made or not.
    const uintptr_t texture = gr.textureFromImage(rgb, MAP_GR_TEXTURE_TAKE_BITS);
    if (!texture) {
        LogMsg(LOG_ERROR, u"Sky: cannot make a texture of '%s'", name.c_str());
        return SkyTexPlaceholder(m);
    }
    return texture;
}

} // namespace

void SkyLoadTexture(SkyModels* m, const std::u16string& name) {
    if (name.empty() || m->textureCache.count(name))
        return;
    uintptr_t texture;
    if (m->useShaders) {
        texture = MapGr().textureFromFile(name);
        if (!texture)
            texture = SkyTexPlaceholder(m);
    } else {
        texture = SkyTexFromImage(m, name);
    }
    m->textureCache.emplace(name, texture);
}

uintptr_t SkyCachedTexture(const SkyModels* m, const std::u16string& name) {
    const auto entry = m->textureCache.find(name);
    if (entry == m->textureCache.end() || !entry->second)
        return 0;
    return MapGr().duplicate(entry->second);
}

void SkyPreloadTextures(SkyModels* m, const MapEnvironment* env) {
    SkyLoadTexture(m, env->base.settings.skyTextures[0]);
    for (const EnvRecord& zone : env->zones)
        if (zone.groups & ENV_GROUP_SKY)
            SkyLoadTexture(m, zone.settings.skyTextures[0]);
}

void SkyReleaseTextureCache(SkyModels* m) {
    for (const auto& entry : m->textureCache)
        if (entry.second)
            MapGr().close(entry.second);
    m->textureCache.clear();
}
