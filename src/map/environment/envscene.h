// The sky and cloud layers of an environment: the choice of environments they show at the
// point of interest, their per-frame update and their models for the render list.
#pragma once

#include "map/environment/envcloudsgr.h"

struct EnvScene {
    EnvClouds clouds;
    Sky sky;
    CloudsModels cloudModels;
    SkyModels skyModels;
    SkyFrame skyFrame{false, 0, {0, 0}, 0};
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
// Loads a dome texture into the sky's cache ahead of use, starting the sky when it has not.
void EnvSkyLoadTexture(MapEnvironment* env, const std::u16string& name);
// The cloud layers' alpha maps over the map's terrain; their layers are remade at the next
// update.
void EnvBuildCloudAlphaMaps(MapEnvironment* env, const MapTerrain* terrain);
