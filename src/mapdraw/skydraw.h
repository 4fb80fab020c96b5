// The drawing of the cloud layers and the sky: the cloud disc and one model per selected layer,
// the sky dome with its layered material, and the sun sprite. The numbers come from the map's
// scene (envclouds.h, envsky.h, envscene.h); this side makes and places the renderer's models,
// at the scene's first draw, and keeps them with the scene until it goes.
#pragma once

#include "base/rtl/array.h"
#include "gr/bound.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "map/environment/envscene.h"
#include "map/environment/envsky.h"

#include <cstdint>
#include <string>
#include <unordered_map>

constexpr uint32_t CLOUDS_DISC_RINGS = 7;
constexpr float CLOUDS_DISC_RADIUS = 28072.0f;

// The disc under the clouds: rings of 24 vertices fading out to the edge, the centre covered
// by a fan.
void CloudsBuildDisc(SkyMesh* mesh);

struct CloudsModels {
    HGrGeoset disc = nullptr;
    HGrModel layers[ENV_SELECTION_MAX] = {};
    uint32_t usesAlpha[ENV_SELECTION_MAX] = {};
    HGrTexture alphaTextures[CLOUDS_MAX_ALPHA_MAPS] = {};
    float alphaKeys[CLOUDS_MAX_ALPHA_MAPS] = {};
};

// Remakes the layer models for the clouds' current selection.
void CloudsRebuildModels(CloudsModels* models, const EnvClouds* clouds, const MapEnvironment* env);
// Places and tints the layers for a camera (z negative upwards) and appends the visible ones.
void CloudsRender(CloudsModels* models, const EnvClouds* clouds, const MapEnvironment* env,
                  const Coord3f& camera, CArray<uintptr_t>* out);
void CloudsReleaseModels(CloudsModels* models);

// Remakes the alpha textures from the scene's alpha maps (five at the most), in slot order.
void CloudsBuildAlphaMaps(CloudsModels* models, const std::vector<CloudsAlphaMap>& maps);
// A texture from one ARGB 8888 level of width x height texels (row by row), with all its
// smaller levels made from it, stored block-compressed with interpolated alpha; none below 4 x 4.
HGrTexture CloudsAlphaTexture(uint32_t width, uint32_t height, const uint32_t* texels);

// The sky's programs: the dome's and the clouds' pixel programs for one and two layers, and
// their vertex programs.
enum SkyProgram : uint32_t {
    SKY_PS_DOME1,
    SKY_PS_DOME2,
    SKY_PS_CLOUDS1,
    SKY_PS_CLOUDS2,
    SKY_VS_CLOUDS,
    SKY_VS_DOME,
    SKY_PROGRAMS
};

// A program as token words with the names of the constants it reads, one name per constant
// register from c0 up.
struct SkyProgramCode {
    bool isVertex;
    uint32_t words;
    const uint32_t* tokens;
    uint32_t constantCount;
    const char* const* constants;
};

struct SkyModels {
    HGrModel dome = nullptr;
    HGrModel sun = nullptr;
    HGrTexture placeholder = nullptr;
    // Devices with both shader bits draw the dome and a cloud dome with programs (or stored
    // materials); a dome whose program was refused falls back to its layers and its colour.
    bool useShaders = false, domeShaded = false, hasClouds = false;
    HGrModel cloudDome = nullptr;
    HGrMaterialProgram programs[SKY_PROGRAMS] = {};
    // The sun's inputs when it was built: its size, texture and angle.
    float sunSize = -1, sunAngle = 0;
    std::u16string sunTexture;
    // Dome textures loaded ahead, by file name as written (case counts); each entry holds one
    // handle until the sky goes.
    std::unordered_map<std::u16string, HGrTexture> textureCache;
};

// Builds the dome on first use (devices without shader programs draw one dome), then loads
// the dome texture of the base and of every zone that overrides the sky into the cache.
bool SkyInitModels(SkyModels* models, float farDistance, const MapEnvironment* env = nullptr);
// Loads a dome texture into the cache unless it is there: with shaders from the file as the
// renderer shares it, without them as RGB 565 levels of its own. An empty name does nothing; a
// texture that cannot be made is cached as a second handle of the placeholder (logged).
void SkyLoadTexture(SkyModels* models, const std::u16string& name);
// A second handle of the cached texture of that name, or none when it is not cached.
HGrTexture SkyCachedTexture(const SkyModels* models, const std::u16string& name);
void SkyPreloadTextures(SkyModels* models, const MapEnvironment* env);
// An image's levels as the renderer keeps them in memory.
struct SkyImage {
    uint8_t** bits = nullptr;
    uint32_t format = ~0u;
    Coord2u dims{0, 0};
    uint32_t levels = 0;
};
// A copy of every level in RGB 565, for devices without shaders; false when the renderer
// cannot take the image's size, level count or format (the source is the caller's either way).
bool SkyImageToRgb565(const SkyImage& source, SkyImage* out);
void SkyReleaseTextureCache(SkyModels* models);
// With shaders: the programs, and the cloud dome of the dome's mesh.
void SkyInitShaded(SkyModels* models, float farDistance);
// With shaders: the dome's program (or stored) material for the selection's textures, none
// when the device refused it; and the cloud dome's material.
HGrMaterial SkyShadedDomeMaterial(SkyModels* models, uint32_t layers, const HGrTexture* textures);
void SkyApplyCloudMaterial(SkyModels* models, uint32_t layers, const HGrTexture* textures);
// With shaders: the frame's constants (haze, scroll, blend weights).
void SkySetConstants(const SkyModels* models, const Sky* sky, const SkyFrame& frame);
void SkyReleaseShaded(SkyModels* models);
// The sky's programs (token words and constant names) by kind.
SkyProgramCode SkyProgramData(SkyProgram which);
// The device's capability word; 0 without a device.
uint32_t SkyDeviceCaps();
// True when the current device can draw the material; without a device nothing is drawable.
bool SkyMaterialValid(HGrMaterial material);
// The dome's material for the selection: one or two environments, each with its dome texture
// and, where present, its detail texture.
void SkyApplySelection(SkyModels* models, const Sky* sky, const MapEnvironment* env);
// Rebuilds the sun when its size, texture or angle changed.
void SkyUpdateSun(SkyModels* models, const EnvSettings& blended, const Coord3f& sunDirection,
                  float farDistance);
// The frame's dome colour and scroll, then the dome and the sun into the list.
void SkyRender(SkyModels* models, const Sky* sky, const SkyFrame& frame, CArray<uintptr_t>* out);
void SkyReleaseModels(SkyModels* models);

// What the drawing keeps with an environment's scene, and the counts of the scene's changes
// its models were last made for.
struct SkyDrawing {
    CloudsModels clouds;
    SkyModels sky;
    uint32_t cloudsChanges = 0, skyChanges = 0, alphaMapChanges = 0;
};

// Makes or remakes what the scene's changes since the last draw ask for (the alpha textures,
// the layer models, the dome and its textures, the sun, the dome's material), then places the
// cloud layers and the sky for a camera (z negative upwards) and appends them. Nothing before
// the scene exists.
void SkyDrawCollect(MapEnvironment* env, const Coord3f& camera, CArray<uintptr_t>* out);
// Closes the models and textures and deletes the record; the map's drawing record calls it
// when the scene goes.
void SkyDrawRelease(SkyDrawing* drawing);
