// The sky and cloud layers of an environment: the choice of environments they show at the
// point of interest, their per-frame update, the cloud layers' alpha maps over the terrain and
// the dome textures wanted ahead. The map's drawing makes their models from these at its first
// draw and remakes them when one of the counts below has moved on (mapdraw/skydraw).
#pragma once

#include "map/environment/envsky.h"

#include <cstdint>
#include <string>
#include <vector>

struct MapTerrain;
// What the drawing keeps with the scene (the layers', dome's and sun's models and the dome
// textures): made above the map at the first draw, released with the scene through the map's
// drawing record.
struct SkyDrawing;

// A cloud layer's alpha map: the altitude it belongs to and its texels, white with the alpha of
// the ground beneath; no texels for a terrain too small to map.
struct CloudsAlphaMap {
    float altitude = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> texels;
};

struct EnvScene {
    EnvClouds clouds;
    Sky sky;
    SkyFrame skyFrame{false, 0, {0, 0}, 0};
    // The sky is drawn once an update has run or a dome texture was asked for ahead; its sun
    // once an update has run.
    bool skyStarted = false, updated = false;
    // Updates whose cloud or sky selection changed, and rebuilds of the alpha maps: the drawing
    // remakes the layer models, the dome's material or the alpha textures when its own count
    // of them falls behind.
    uint32_t cloudsChanges = 0, skyChanges = 0, alphaMapChanges = 0;
    // In slot order, at most CLOUDS_MAX_ALPHA_MAPS.
    std::vector<CloudsAlphaMap> alphaMaps;
    // Dome textures to have loaded before they show (a fireworks show's night sky).
    std::vector<std::u16string> skyTexturesAhead;
    SkyDrawing* drawing = nullptr;
};

// Fills both selections for a ground point: every applying zone with its weight (under its
// own index where it overrides the group, else the base's -1), then the base with what is
// left of 1, or everything divided by the total when the zones weigh more.
void EnvSelectAt(const MapEnvironment* env, float x, float y, EnvSelection* clouds,
                 EnvSelection* sky);
// One frame of the sky and the clouds for the blended settings (before they become current).
void EnvUpdateScene(MapEnvironment* env, float seconds, const float point[3],
                    const EnvSettings& blended);
void EnvDestroyScene(MapEnvironment* env);
// Asks for a dome texture to be loaded into the sky's cache ahead of use; the sky is drawn
// from then on.
void EnvSkyLoadTexture(MapEnvironment* env, const std::u16string& name);
// The alpha map over the whole terrain for a layer at `altitude` with `band`: one texel per
// sample step over half the terrain's sample rect rounded up to powers of two, white with the
// alpha of the ground beneath. False for a terrain too small to map.
bool CloudsAlphaTexels(const MapTerrain* terrain, float altitude, float band,
                       std::vector<uint32_t>* texels, uint32_t* width, uint32_t* height);
// The cloud layers' alpha maps over the map's terrain, for the base and every zone that
// overrides clouds (five at the most); the next update counts a change of the clouds, so
// the draw after it remakes their layers over the new maps.
void EnvBuildCloudAlphaMaps(MapEnvironment* env, const MapTerrain* terrain);
