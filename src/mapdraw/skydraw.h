// The renderer objects of the cloud layers and the sky: the cloud disc and one model per
// selected layer, the sky dome with its layered material, and the sun sprite. The numbers come
// from envclouds.h and envsky.h; this side makes and places the models.
#pragma once

#include "base/rtl/array.h"
#include "map/environment/envsky.h"
#include "map/mapgr.h"

#include <cstdint>
#include <string>
#include <unordered_map>

constexpr uint32_t CLOUDS_DISC_RINGS = 7;
constexpr float CLOUDS_DISC_RADIUS = 28072.0f;

// The disc under the clouds: rings of 24 vertices fading out to the edge, the centre covered
// by a fan.
void CloudsBuildDisc(SkyMesh* mesh);

struct CloudsModels {
    uintptr_t disc = 0;
    uintptr_t layers[ENV_SELECTION_MAX] = {};
    uint32_t usesAlpha[ENV_SELECTION_MAX] = {};
    uintptr_t alphaTextures[CLOUDS_MAX_ALPHA_MAPS] = {};
    float alphaKeys[CLOUDS_MAX_ALPHA_MAPS] = {};
};

// Remakes the layer models for the clouds' current selection.
void CloudsRebuildModels(CloudsModels* models, const EnvClouds* clouds, const MapEnvironment* env);
// Places and tints the layers for a camera (z negative upwards) and appends the visible ones.
void CloudsRender(CloudsModels* models, const EnvClouds* clouds, const MapEnvironment* env,
                  const Coord3f& camera, CArray<uintptr_t>* out);
void CloudsReleaseModels(CloudsModels* models);

// The alpha map over the whole terrain for a layer at `altitude` with `band`: one texel per
// sample step over half the terrain's sample rect rounded up to powers of two, white with the
// alpha of the ground beneath. False for a terrain too small to map.
struct MapTerrain;
bool CloudsAlphaTexels(const MapTerrain* terrain, float altitude, float band,
                       std::vector<uint32_t>* texels, uint32_t* width, uint32_t* height);
// Makes the alpha maps of the base and every zone that overrides clouds (five at the most).
void CloudsBuildAlphaMaps(CloudsModels* models, const MapEnvironment* env,
                          const MapTerrain* terrain);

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

struct SkyModels {
    uintptr_t dome = 0;
    uintptr_t sun = 0;
    uintptr_t placeholder = 0;
    // Devices with both shader bits draw the dome and a cloud dome with programs (or stored
    // materials); a dome whose program was refused falls back to its layers and its colour.
    bool useShaders = false, domeShaded = false, hasClouds = false;
    uintptr_t cloudDome = 0;
    uintptr_t programs[SKY_PROGRAMS] = {};
    // The sun's inputs when it was built: its size, texture and angle.
    float sunSize = -1, sunAngle = 0;
    std::u16string sunTexture;
    // Dome textures loaded ahead, by file name as written (case counts); each entry holds one
    // handle until the sky goes.
    std::unordered_map<std::u16string, uintptr_t> textureCache;
};

// Builds the dome on first use (devices without shader programs draw one dome), then loads
// the dome texture of the base and of every zone that overrides the sky into the cache.
bool SkyInitModels(SkyModels* models, float farDistance, const MapEnvironment* env = nullptr);
// Loads a dome texture into the cache unless it is there: with shaders from the file as the
// renderer shares it, without them as RGB 565 levels of its own. An empty name does nothing; a
// texture that cannot be made is cached as a second handle of the placeholder (logged).
void SkyLoadTexture(SkyModels* models, const std::u16string& name);
// A second handle of the cached texture of that name, or 0 when it is not cached.
uintptr_t SkyCachedTexture(const SkyModels* models, const std::u16string& name);
void SkyPreloadTextures(SkyModels* models, const MapEnvironment* env);
void SkyReleaseTextureCache(SkyModels* models);
// With shaders: the programs, and the cloud dome of the dome's mesh.
void SkyInitShaded(SkyModels* models, float farDistance);
// With shaders: the dome's program (or stored) material for the selection's textures, 0 when
// the device refused it; and the cloud dome's material.
uintptr_t SkyShadedDomeMaterial(SkyModels* models, uint32_t layers, const uintptr_t* textures);
void SkyApplyCloudMaterial(SkyModels* models, uint32_t layers, const uintptr_t* textures);
// With shaders: the frame's constants (haze, scroll, blend weights).
void SkySetConstants(const SkyModels* models, const Sky* sky, const SkyFrame& frame);
void SkyReleaseShaded(SkyModels* models);
// The sky's programs (token words and constant names) by kind.
MapGrProgram SkyProgramData(SkyProgram which);
// The dome's material for the selection: one or two environments, each with its dome texture
// and, where present, its detail texture.
void SkyApplySelection(SkyModels* models, const Sky* sky, const MapEnvironment* env);
// Rebuilds the sun when its size, texture or angle changed.
void SkyUpdateSun(SkyModels* models, const EnvSettings& blended, const Coord3f& sunDirection,
                  float farDistance);
// The frame's dome colour and scroll, then the dome and the sun into the list.
void SkyRender(SkyModels* models, const Sky* sky, const SkyFrame& frame, CArray<uintptr_t>* out);
void SkyReleaseModels(SkyModels* models);
