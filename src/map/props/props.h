// The placed models of a map: one record per prop from the expanded Props chunk, with its
// footprint, key and texture name, and the path data the chunk carries for the path build.
// Models are made for props near the camera by the props update.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/collision/collision.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PROPS_SIGNATURE = 0x39583392;

struct PropModelData {
    std::u16string fileName;
    float radius = 0, top = 0, bottom = 0;
    uint32_t flags = 0;
    uint32_t fileFlags = 0; // the model file's flag word, with the bounds from its first model
};

struct Prop {
    uint32_t index;
    Coord3f position, forward, up;
    float scale;
    float radius; // the insertion radius
    uint32_t modelData;
    uint32_t flags;
    float opacity = 1.0f;
    float fadeHold = 1.5f;
    bool opacityChanged = false; // the model has yet to show the opacity
    uint32_t firstStamp = UINT32_MAX, secondStamp = UINT32_MAX;
    uint32_t animStamp = UINT32_MAX, renderStamp = UINT32_MAX;
    uint32_t grIndex = 0, grCount = 0;
    uintptr_t model = 0;
    uint32_t footprintCount = 0, footprintFirst = 0;
    int64_t key = -1;
    std::u16string textureName;
    uint16_t colorAdjust = 0, painter = 0; // registry indices, 0 none
    uint32_t sequenceId = 0, sequenceFlags = 0;
    bool modelFailed = false; // the model layer refused it; not asked again
};

// The five arguments of a texture's colour adjustment (brightness, contrast, hue, saturation,
// luminance), found again by the exclusive-or of their bit patterns.
struct PropColorAdjust {
    uint32_t hash = 0;
    float values[5] = {};
};
// Paints a prop's restored texture; `secondary` is 1 for blit texture 2, 0 for blit texture 1.
using PropPaintProc = void (*)(uintptr_t texture, uintptr_t userData, uint32_t secondary);
struct PropPainter {
    uintptr_t userData = 0;
    PropPaintProc paint = nullptr;
};

// The cell grid over the map rect that files the props by their circles (16 tiles per cell);
// rows count down from the top edge.
constexpr float PROPS_CELL_SIZE = 16 * 96.0f;
constexpr uint32_t PROPS_VIS_LEVEL = 3;
constexpr uint32_t PROPS_VIS_ROWS = 400 >> PROPS_VIS_LEVEL; // the visibility window at our level
constexpr uint32_t PROPS_VIS_WORDS = (PROPS_VIS_ROWS + 31) / 32;

struct PropsPartition {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t cols = 0, rows = 0;
    std::vector<std::vector<uint32_t>> cells; // prop indices, row-major
    std::vector<uint8_t> marks;
    std::vector<uint32_t> result;
    uint32_t radius = 0;  // query radius in cells
    uint64_t entries = 0; // indices filed over all cells
};

struct PropsCamera {
    float distance = 0;
    Coord3f eye{}, vector{}, direction{};
};

// A change a prop's model is yet to show, kept in the order it was asked: the drawing brings
// the models to it before the next pass collects them.
enum PropLookKind : uint8_t { PROP_LOOK_SEQUENCE, PROP_LOOK_RESTORE, PROP_LOOK_REDRESS };
struct PropLook {
    uint32_t prop;
    PropLookKind kind;
    // Sequence: its id and flags. Restore: the blit texture. Redress (restore blit texture 2,
    // else 1, and paint or recolour it): 1 to paint, 0 to recolour, and the entry of the
    // painters or colour adjustments (0 none: restored only).
    uint32_t a = 0, b = 0;
};
constexpr uint32_t PROPS_BLIT_TEXTURES = 6; // a model's blit texture slots

struct MapCubeMap;
struct PropsDrawing;
struct MapProps {
    float mapRect[4] = {};
    std::vector<Prop> props;
    std::vector<PropModelData> modelData;
    CArray<Coord2f> vertexArray;
    std::vector<std::pair<uint32_t, uint32_t>> keys; // key, prop index, sorted by key
    uint32_t visMode = 6;
    CArray<PathSegmentPoint> pathPoints{10};
    CArray<uint16_t> pathProps{128};
    CArray<Coord2f> portalPoints{32};

    PropsPartition partition;
    PropsCamera camera;
    float viewDistance = 21504.0f;
    bool fadeDisabled = false;
    std::vector<uint32_t> always, firstList, secondList;
    std::vector<uintptr_t> grModels;
    uint32_t queryStamp = 0, renderStamp = 0;

    // Entry 0 of each registry means none; they only grow.
    std::vector<PropColorAdjust> colorAdjusts = std::vector<PropColorAdjust>(1);
    std::vector<PropPainter> painters = std::vector<PropPainter>(1);
    // The cube maps shiny props take their blit texture 4 from; null asks the current map.
    MapCubeMap* cubeMaps = nullptr;
    // The models made for the props (Prop::model names them), released through the map's
    // drawing record.
    PropsDrawing* drawing = nullptr;
    std::vector<PropLook> looks; // for props with models, emptied by the drawing
    // The prop whose model is being made: a painter dressing it may ask for more changes.
    uint32_t makingModel = UINT32_MAX;
};

// What the props ask of the model layer. The default makes no models, hits nothing and logs
// once.
struct PropModelBounds {
    float radius, top, bottom;
    bool noFade; // the model's file exempts its props from fading
    uint32_t fileFlags = 0;
};
// Installed by `MapDrawInit` (`mapdraw/propsdraw.cpp`); tests install their own. The default
// is `NULL_PROP_MODELS` in `propsupdate.cpp`.
struct PropModelServices {
    // The prop's model at its place, dressed with its blit textures, and its bounds; the model
    // stays with the props' drawing, made here on first use.
    uintptr_t (*create)(MapProps* props, const Prop& prop, const std::u16string& fileName,
                        PropModelBounds* bounds);
    // `distance` shortens to the hit; `layer` is the 1-based collision layer hit.
    bool (*intersectRay)(uintptr_t model, const Coord3f& origin, const Coord3f& direction,
                         float* distance, uint32_t* layer);
    // The height of the model's 1-based collision layer under the point, within `limit` of
    // the point's z.
    bool (*queryHeight)(uintptr_t model, const Coord3f& point, uint32_t layer, float limit,
                        float* height);
};
void PropsSetModelServices(const PropModelServices* services);

// The view distance factor of props created afterwards; 0 counts as 1.
void PropsSetDetail(float factor);
uint32_t PropsGetCount(const MapProps* props);
// The prop's model file; null for an unknown prop or one without a model yet.
const char16_t* PropsGetModelName(const MapProps* props, uint32_t index);
// The prop's model takes its blit texture back at the next draw; an id past the slots is
// refused with a log line.
void PropsRestoreBlitTexture(MapProps* props, uint32_t index, uint32_t blitId);
// The prop's model plays the sequence at the next draw; a model made later starts with it.
void PropsPlaySequence(MapProps* props, uint32_t index, uint32_t id, uint32_t flags);
// The model is recoloured, or painted, at the next draw; a model made later starts so.
void PropsSetColorAdjust(MapProps* props, uint32_t index, const float values[5]);
// User data 0 takes the painter off; painters are found again by their user data alone.
void PropsSetPainter(MapProps* props, uint32_t index, uintptr_t userData, PropPaintProc paint);
// Visibility modes 0..6 in turn; every model takes the mode's effect at the next draw.
void PropsCycleVisMode(MapProps* props);
// The inspection effect a prop shows in a visibility mode.
uint32_t PropsVisModeEffect(uint32_t visMode, uint32_t propFlags);
constexpr uint32_t PROPS_VIS_MODES = 7;
constexpr uint32_t PROPS_VIS_MATERIAL_MODE = 5; // shows material level 2
// The cube maps whose nearest texture a shiny prop (flag 0x20) shows as blit texture 4: the
// props' own, else the current map's when these are its props; null for none.
MapCubeMap* PropsGetCubeMaps(const MapProps* props);

MapProps* PropsCreate(const float mapRect[4]);
// Null when malformed: a short or mistagged record, a wrong signature or version, a name index
// outside the dependency names, a key or texture pair naming a prop that does not exist.
MapProps* PropsImport(const float mapRect[4], uint32_t bytes, const void* data,
                      const char16_t* deps, bool keepPathData);
void PropsDestroy(MapProps* props);
int32_t PropsFindByKey(const MapProps* props, uint32_t key);
void PropsSetFadeEnabled(MapProps* props, bool enabled);

// A vertex of a model's collision outline, in model space.
struct PropOutlineVertex {
    uint8_t pathMap;      // 0 the ground, else a model-local path map
    uint8_t flags;        // 1 seed point, 2 last point of an outline, 8 and 0x10 portal sides
    uint8_t pair;         // 0 no portal, else a model-local pair number
    uint8_t otherPathMap; // the path map on the portal's other side, 0 the ground or none
    float x, y, z;
};
static_assert(sizeof(PropOutlineVertex) == 16);

// The model layer's reading of collision outlines for the expansion. The default reads nothing
// and logs once, so an expansion that needs outlines fails.
enum PropOutlineResult { PROP_OUTLINE_MISSING_FILE, PROP_OUTLINE_NONE, PROP_OUTLINE_READ };
// Installed by the assembly (`main/seams_props.cpp`); tests install their own. The default is
// `NULL_PROP_BLOAT` in `propsbloat.cpp`.
struct PropBloatServices {
    // The vertices and the radius of the model's collision bounds; a model without collision
    // data gives NONE; a file the archive lacks gives MISSING_FILE (logged by the reader).
    PropOutlineResult (*readOutline)(const std::u16string& fileName,
                                     std::vector<PropOutlineVertex>* vertices, float* radius);
};
void PropsSetBloatServices(const PropBloatServices* services);

// Expands the stored Props chunk into its expanded form, with the collision outlines the path
// build needs. False on a short or mistagged record, a wrong header, a name index outside the
// dependency names, a model file that is missing or an outline that does not fit the path data.
class CMsProgress;
bool PropsBloat(uint32_t bytes, const void* data, const char16_t* deps, CMsProgress* progress,
                CArray<uint8_t>* out);

// Visibility bitmaps: PROPS_VIS_ROWS rows of PROPS_VIS_WORDS words around the eye's chunk (its
// chunk is the window's chunk 12). A null first bitmap counts every cell as visible; a null
// second one marks no cell for the reflection pass.
struct PropsVisBits {
    const uint32_t* visible = nullptr;
    const uint32_t* water = nullptr;
};
// Records the camera and rebuilds the main and reflection lists from the marked cells around
// the eye.
void PropsUpdate(MapProps* props, const Coord3f& eye, const Coord3f& target, float viewDistance,
                 const PropsVisBits& vis);
void PropsQueryPoint(MapProps* props, float x, float y, const PropsVisBits& vis);
// A prop a pass draws and the animation step its model takes.
struct PropsRenderItem {
    uint32_t index;
    float step;
};
// The props pass 0 draws from the main list, pass 1 from the reflection list, in list order,
// each prop's model made on first use; props without a model are left out. Pass 0 moves the
// render stamp on and forgets the last main pass's render models. The drawing collects the
// listed models' render models, then fades the main list's props.
void PropsPrepareRender(MapProps* props, uint32_t pass, float elapsed, uint32_t frameStamp,
                        std::vector<PropsRenderItem>* items);
// Keeps the render models a prop listed in this main pass gave, for the fade and the pick;
// false (nothing kept) for an unknown prop, one not listed in it, or one already given.
bool PropsSetRenderModels(MapProps* props, uint32_t index, const uintptr_t* models, uint32_t count);
// Whether the prop may stand between the camera and its target, so that its render models are
// to be asked whether the camera's ray meets them: a prop that fades, a model top above 36 and
// the ray passing its circle. A camera without a direction is logged and answers false.
bool PropsFadeWantsRay(const MapProps* props, const Prop& prop);
// One step of the occlusion fade, `occluding` when the camera's ray met the prop's render
// models; a moved opacity is left for the drawing to show (Prop::opacityChanged).
void PropsUpdateOpacity(float elapsed, Prop* prop, bool occluding);

// The segment origin + t * direction * distance, t in [0, 1], against a vertical cylinder
// spanning z from zLow to zHigh; `hitDistance` is the x, y distance to the entry point.
bool PropsRayCylinder(const Coord3f& origin, const Coord3f& direction, float distance,
                      float centreX, float centreY, float radius, float zLow, float zHigh,
                      float* hitDistance);
bool PropsIntersectBounds(const MapProps* props, uint32_t index, const Coord3f& origin,
                          const Coord3f& direction, float distance);
// The renderer models the prop's model gave in the last main pass; false (none) when the prop
// is unknown or was not drawn in it.
bool PropsGetRenderModels(const MapProps* props, uint32_t index, const uintptr_t** models,
                          uint32_t* count);
// The nearest prop of the main list hit by the ray; both outputs 0 without a hit.
bool PropsIntersectRay(const MapProps* props, const Coord3f& origin, const Coord3f& direction,
                       float* distance, uint32_t* propIndex, uint32_t* propLayer);
// The flag word of a prop's model file; 0 when the prop is unknown or has no model yet.
uint32_t PropsGetModelFlags(const MapProps* props, uint32_t index);
// The surface of a prop's walkable layer (0-based) under the point; false with altitude 0 when
// the prop is unknown, has no model yet or has no surface there.
bool PropsQueryAltitude(const MapProps* props, uint32_t index, uint32_t layer, const Coord3f& point,
                        float referenceZ, float* altitude);
// One placement per prop, in prop order, for the sight build: the model's file name (owned by
// the props), where it stands, its key (0xFFFFFFFF for none), its flags and its index.
struct PropSightPlacement {
    const char16_t* fileName;
    Coord3f position, forward, up;
    float scale;
    uint32_t key;
    uint32_t flags;
    uint32_t propIndex;
};
void PropsGetSightPlacements(const MapProps* props, std::vector<PropSightPlacement>* out);
