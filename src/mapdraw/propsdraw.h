// The model layer behind the placed props' models and how they look, the collect of their render
// models for a pass, their occlusion fade and the pick of a prop by its render models.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"

#include <cstdint>
#include <vector>

struct MapProps;
struct PropModelServices;

void InstallPropModelServices();
void ResetPropModelServices();
const PropModelServices& PropModelDraw();

// A duplicate of the prop's model handle that the caller closes; 0 for an unknown prop or one
// without a model yet.
uintptr_t PropsGetModel(const MapProps* props, uint32_t index);

// The world triangles of the model's collision layer (from 1) under a vertical probe of the
// radius at the point, as a position-only geoset in *geoset for a decal: replaced (the old one
// closed) when the triangles' checksum *key changes, *changed saying so. A layer the model
// lacks changes nothing.
bool PropsDrawSurfaceGeoset(uintptr_t model, const Coord3f& point, uint32_t layer, float radius,
                            uintptr_t* geoset, uint32_t* key, bool* changed);

// Brings every prop model to the props' visibility mode when it moved since the last draw;
// before a pass collects the models, so the frame shows the mode's effect.
void PropsDrawShowVisMode(MapProps* props);

// Brings the prop models to the changes of their looks asked since the last draw, in the order
// they were asked; before a pass collects the models, so the frame shows them.
void PropsDrawShowLooks(MapProps* props);

// Hands the post-processing target (not duplicated) to the models of props of flag 0x40 when it
// is not the one they were last given; before a pass collects the models. Models made since
// were made with it.
void PropsDrawShowRenderTarget(MapProps* props, uintptr_t target);

// Collects the render models of the props the map lists for a pass, their models made on first
// use: pass 0 the main list's into `render` (those of props with flag 0x40 also into `second`,
// and kept with the props for the fade and the pick), pass 1 the reflection list's.
void PropsDrawPrepareRender(MapProps* props, uint32_t pass, float elapsed, uint32_t frameStamp,
                            std::vector<uintptr_t>* render, std::vector<uintptr_t>* second);

// Steps the occlusion fade of each prop of the main list drawn in the last main pass (its render
// models asked whether they stand in the camera's way), then hands each opacity that moved to
// its model.
void PropsDrawFade(MapProps* props, float elapsed);
// Hands the opacity of each prop of the main list whose fade moved to its model.
void PropsDrawShowOpacity(MapProps* props);

// The nearest prop drawn this frame whose render models the ray meets within `length`, which
// shortens to the hit; index 0 when none.
bool MapPickProp(const Coord3f& origin, const Coord3f& direction, float* length, uint32_t* index);
// The model file of the prop a ray of MAP_RAY_LENGTH meets first: its archive file id, or 0 and
// its name. False when the ray meets no prop before the terrain.
bool MapPickPropFile(const Coord3f& origin, const Coord3f& direction, uint32_t* fileId,
                     const char16_t** name);

// The models made for one map's props, in the order they were made.
struct PropsDrawing {
    std::vector<HANDLE> models;
    uint32_t visMode = 0; // the visibility mode the models show
    uintptr_t renderTarget = 0; // post-processing target 3 as last handed to the models
};
// Closes the models and deletes the drawing; the map's drawing record calls it when the props
// go.
void PropsDrawRelease(PropsDrawing* drawing);
