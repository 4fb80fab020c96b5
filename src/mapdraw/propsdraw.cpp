#include "mapdraw/propsdraw.h"

#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "gr/model.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/mapquery.h"
#include "map/props/props.h"
#include "map/terrain/terrain.h"
#include "mapdraw/cubemapdraw.h"
#include "model/mdlcollide.h"
#include "model/mdlmodel.h"
#include "model/mdloverlay.h"
#include "model/postproc/postproc.h"

#include <cmath>

namespace {

// ---- Placed models ----

HModel PropDrawModel(uintptr_t h) {
    return static_cast<HModel>(reinterpret_cast<HANDLE>(h));
}

HGrTexture PropDrawTexture(uintptr_t h) {
    return static_cast<HGrTexture>(reinterpret_cast<HANDLE>(h));
}

// The drawing class of the props' models.
constexpr uint32_t PROP_RENDER_MODE = 3;

// Moves a prop's model from the visibility mode shown before (PROPS_VIS_MODES for none) to
// another: material level 2 around the material mode, and the mode's effect.
void PropDrawVisMode(uintptr_t model, uint32_t propFlags, uint32_t visMode, uint32_t previous) {
    if (previous == PROPS_VIS_MATERIAL_MODE)
        ModelSetMaterialLevel(PropDrawModel(model), 0);
    if (visMode == PROPS_VIS_MATERIAL_MODE)
        ModelSetMaterialLevel(PropDrawModel(model), 2);
    ModelSetEffect(PropDrawModel(model), PropsVisModeEffect(visMode, propFlags));
}

static_assert(PROPS_BLIT_TEXTURES == MODEL_NUM_TEX_BLITIDS);

// A duplicate of the model's blit texture; null when it has none.
HGrTexture PropDrawGetTexture(HModel model, uint32_t blitId) {
    HGrTexture current = nullptr, paired = nullptr;
    ModelGetTexture(model, blitId, &current, &paired);
    if (paired)
        HandleClose(paired);
    return current;
}

// Restores the model's blit texture 2, else 1, and paints it with the painters' entry or
// recolours it with the colour adjustments' entry (0 none). Restoring may replace the
// texture, so the one worked on is fetched after it.
void PropDrawRedress(const MapProps* props, HModel model, bool paint, uint32_t entry) {
    uint32_t id = 2;
    HGrTexture texture = PropDrawGetTexture(model, 2);
    if (!texture) {
        id = 1;
        texture = PropDrawGetTexture(model, 1);
    }
    if (!texture)
        return;
    HandleClose(texture);
    ModelRestoreBlitTexture(model, id);
    texture = PropDrawGetTexture(model, id);
    if (!texture)
        return;
    if (paint) {
        if (entry && entry < props->painters.size() && props->painters[entry].paint) {
            const PropPainter& painter = props->painters[entry];
            painter.paint(reinterpret_cast<uintptr_t>(texture), painter.userData, id == 2 ? 1 : 0);
        }
    } else if (entry && entry < props->colorAdjusts.size()) {
        const float* v = props->colorAdjusts[entry].values;
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    HandleClose(texture);
}

// What a new model starts with of the prop's looks: the sequence it plays, and its texture
// painted, else recoloured.
void PropDrawDress(const MapProps* props, const Prop& prop, HModel model) {
    ModelPlaySequence(model, prop.sequenceId, prop.sequenceFlags);
    if (prop.painter)
        PropDrawRedress(props, model, true, prop.painter);
    else if (prop.colorAdjust)
        PropDrawRedress(props, model, false, prop.colorAdjust);
}

// A texture name from the map file is opened only as an archive reference.
HGrTexture PropDrawLoadTexture(const std::u16string& fileName) {
    if (!ExtractArchiveFileId(fileName.c_str(), nullptr))
        return nullptr;
    return GrTextureCreateFromFile(fileName.c_str(), 0);
}

// The post-processing target as the drawing last handed it to the models; the current one
// before the props' first model.
uintptr_t PropDrawTarget(const MapProps* props) {
    return props->drawing ? props->drawing->renderTarget
                          : reinterpret_cast<uintptr_t>(PostProcGetRenderTarget(3));
}

// The prop's model at its place with the nearest cube map for a shiny prop, its own texture,
// create flag 0x40 for prop flag 0x08, the bounds of the first slot, and model flag 0x40
// exempting it from fading; drawn in the props' class.
uintptr_t PropDrawCreate(MapProps* props, const Prop& prop, const std::u16string& fileName,
                         PropModelBounds* bounds) {
    HGrTexture textures[6] = {};
    // Blit texture 3 from the prop's texture name, 4 the cube maps' nearest for flag 0x20
    // (the cube maps keep it), 5 the post-processing target for flag 0x40.
    const HGrTexture own =
        prop.textureName.empty() ? nullptr : PropDrawLoadTexture(prop.textureName);
    const uintptr_t target = PropDrawTarget(props);
    textures[3] = own;
    MapCubeMap* cubes = (prop.flags & 0x20) ? PropsGetCubeMaps(props) : nullptr;
    if (cubes) {
        const float point[3] = {prop.position.x, prop.position.y, prop.position.z};
        textures[4] = PropDrawTexture(CubeMapGetForPoint(cubes, point));
    }
    textures[5] = (prop.flags & 0x40) ? PropDrawTexture(target) : nullptr;
    HModel model =
        ModelCreate(fileName.c_str(), prop.position, (prop.flags & 0x08) ? 0x40 : 0, textures);
    if (own)
        HandleClose(own); // the model keeps its own
    if (!model)
        return 0;
    ModelGetBounds(model, 0, &bounds->radius, &bounds->top, &bounds->bottom);
    bounds->fileFlags = ModelGetFlags(model);
    bounds->noFade = (bounds->fileFlags & 0x40) != 0;
    ModelSetPositionAndUp(model, prop.position, prop.forward, prop.up);
    if (prop.scale != 1.0f)
        ModelSetScale(model, prop.scale);
    ModelSetRenderMode(model, PROP_RENDER_MODE);
    // Props of flags 0x02 and 0x10 are always drawn whole, never as a far picture.
    if (prop.flags & 0x12)
        ModelSetImpostorDistance(model, INFINITY);
    if (!props->drawing) {
        props->drawing = new PropsDrawing;
        props->drawing->visMode = props->visMode;
        props->drawing->renderTarget = target;
    }
    props->drawing->models.push_back(model);
    // In the mode the drawing's other models show; a later change reaches them all.
    PropDrawVisMode(reinterpret_cast<uintptr_t>(model), prop.flags, props->drawing->visMode,
                    PROPS_VIS_MODES);
    PropDrawDress(props, prop, model);
    return reinterpret_cast<uintptr_t>(model);
}
bool PropDrawRay(uintptr_t model, const Coord3f& origin, const Coord3f& direction, float* distance,
                 uint32_t* layer) {
    return ModelIntersectRay(PropDrawModel(model), origin, direction, 0, distance, layer);
}
bool PropDrawHeight(uintptr_t model, const Coord3f& point, uint32_t layer, float limit,
                    float* height) {
    return ModelQueryHeight(PropDrawModel(model), point, layer, limit, height);
}
const PropModelServices s_propModelDraw = {
    .create = PropDrawCreate,
    .intersectRay = PropDrawRay,
    .queryHeight = PropDrawHeight,
};

// Whether the ray meets one of the prop's render models of the last main pass; `distance`
// shortens to the nearest hit.
bool PropDrawRenderModelsHit(const MapProps* props, uint32_t index, const Coord3f& origin,
                             const Coord3f& direction, float* distance) {
    const uintptr_t* models = nullptr;
    uint32_t count = 0;
    if (!PropsGetRenderModels(props, index, &models, &count))
        return false;
    bool hit = false;
    for (uint32_t i = 0; i < count; ++i)
        hit |= GrModelIntersectRay(static_cast<HGrModel>(reinterpret_cast<HANDLE>(models[i])),
                                   origin, direction, 0, distance, 0);
    return hit;
}

} // namespace

void InstallPropModelServices() {
    PropsSetModelServices(&s_propModelDraw);
}
void ResetPropModelServices() {
    PropsSetModelServices(nullptr);
}
const PropModelServices& PropModelDraw() {
    return s_propModelDraw;
}

uintptr_t PropsGetModel(const MapProps* props, uint32_t index) {
    if (index >= props->props.size() || !props->props[index].model)
        return 0;
    return reinterpret_cast<uintptr_t>(
        HandleDuplicate(reinterpret_cast<HANDLE>(props->props[index].model)));
}

bool PropsDrawSurfaceGeoset(uintptr_t model, const Coord3f& point, uint32_t layer, float radius,
                            uintptr_t* geoset, uint32_t* key, bool* changed) {
    *changed = false;
    HGrGeoset held = reinterpret_cast<HGrGeoset>(*geoset);
    ModelGetCollisionGeoset(PropDrawModel(model), point, layer, radius, &held, key, changed);
    *geoset = reinterpret_cast<uintptr_t>(held);
    return true;
}

void PropsDrawShowVisMode(MapProps* props) {
    PropsDrawing* drawing = props->drawing;
    if (!drawing || drawing->visMode == props->visMode)
        return;
    for (const Prop& prop : props->props)
        if (prop.model)
            PropDrawVisMode(prop.model, prop.flags, props->visMode, drawing->visMode);
    drawing->visMode = props->visMode;
}

void PropsDrawShowLooks(MapProps* props) {
    // A painter may ask for changes of its own: they wait for the next draw.
    std::vector<PropLook> looks;
    looks.swap(props->looks);
    for (const PropLook& look : looks) {
        const uintptr_t model = look.prop < props->props.size() ? props->props[look.prop].model : 0;
        if (!model)
            continue;
        switch (look.kind) {
        case PROP_LOOK_SEQUENCE:
            ModelPlaySequence(PropDrawModel(model), look.a, look.b);
            break;
        case PROP_LOOK_RESTORE:
            if (look.a < MODEL_NUM_TEX_BLITIDS)
                ModelRestoreBlitTexture(PropDrawModel(model), look.a);
            break;
        case PROP_LOOK_REDRESS:
            PropDrawRedress(props, PropDrawModel(model), look.a != 0, look.b);
            break;
        }
    }
}

void PropsDrawShowRenderTarget(MapProps* props, uintptr_t target) {
    PropsDrawing* drawing = props->drawing;
    if (!drawing || target == drawing->renderTarget)
        return;
    drawing->renderTarget = target;
    for (const Prop& prop : props->props)
        if ((prop.flags & 0x40) && prop.model)
            ModelSetBlitTexture(PropDrawModel(prop.model), 5, PropDrawTexture(target));
}

void PropsDrawShowOpacity(MapProps* props) {
    for (uint32_t index : props->firstList) {
        Prop& prop = props->props[index];
        if (prop.opacityChanged && prop.model)
            ModelSetOpacity(PropDrawModel(prop.model),
                            uint32_t(MathRoundToInt(prop.opacity * 255.0f)));
        prop.opacityChanged = false;
    }
}

void PropsDrawPrepareRender(MapProps* props, uint32_t pass, float elapsed, uint32_t frameStamp,
                            std::vector<uintptr_t>* render, std::vector<uintptr_t>* second) {
    std::vector<PropsRenderItem> items;
    PropsPrepareRender(props, pass, elapsed, frameStamp, &items);
    CArray<HGrModel> list;
    std::vector<uintptr_t> models;
    for (const PropsRenderItem& item : items) {
        const Prop& prop = props->props[item.index];
        list.Clear();
        // The reflection keeps the models' detail.
        ModelPrepareRender(PropDrawModel(prop.model), item.step, &list,
                           pass == 1 ? MODEL_RENDER_KEEP_DETAIL : 0);
        models.clear();
        for (uint32_t i = 0; i < list.Count(); ++i)
            models.push_back(reinterpret_cast<uintptr_t>(list[i]));
        render->insert(render->end(), models.begin(), models.end());
        if (pass == 1)
            continue;
        PropsSetRenderModels(props, item.index, models.data(), uint32_t(models.size()));
        if (second && (prop.flags & 0x40))
            second->insert(second->end(), models.begin(), models.end());
    }
}

void PropsDrawFade(MapProps* props, float elapsed) {
    const PropsCamera& cam = props->camera;
    // The map lets a direction a little off unit length ask for a ray; the renderer's ray takes
    // unit length only. Used only where the map asks, so never for a direction of length 0.
    const float lengthSq = cam.direction.x * cam.direction.x + cam.direction.y * cam.direction.y +
                           cam.direction.z * cam.direction.z;
    const float inverse = lengthSq > 0 ? 1.0f / std::sqrt(lengthSq) : 0.0f;
    const Coord3f unit = {cam.direction.x * inverse, cam.direction.y * inverse,
                          cam.direction.z * inverse};
    for (uint32_t index : props->firstList) {
        Prop& prop = props->props[index];
        if (!prop.model || prop.renderStamp != props->renderStamp)
            continue;
        // The render models are asked over the whole way to the target.
        float distance = cam.distance;
        const bool occluding = PropsFadeWantsRay(props, prop) &&
                               PropDrawRenderModelsHit(props, index, cam.eye, unit, &distance);
        PropsUpdateOpacity(elapsed, &prop, occluding);
    }
    PropsDrawShowOpacity(props);
}

void PropsDrawRelease(PropsDrawing* drawing) {
    for (HANDLE model : drawing->models)
        HandleClose(model);
    delete drawing;
}

bool MapPickProp(const Coord3f& origin, const Coord3f& direction, float* length, uint32_t* index) {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    *index = 0;
    if (!map->props)
        return false;
    bool found = false;
    const uint32_t count = uint32_t(map->props->props.size());
    for (uint32_t i = 0; i < count; ++i) {
        // The cylinder test only sifts: the render models decide and shorten the length.
        if (PropsIntersectBounds(map->props, i, origin, direction, *length) &&
            PropDrawRenderModelsHit(map->props, i, origin, direction, length)) {
            *index = i;
            found = true;
        }
    }
    return found;
}

bool MapPickPropFile(const Coord3f& origin, const Coord3f& direction, uint32_t* fileId,
                     const char16_t** name) {
    *fileId = 0;
    *name = nullptr;
    // The terrain hides what lies behind it: a prop only counts as the nearer hit.
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    float length = MAP_RAY_LENGTH;
    if (map->terrain)
        TerrainQueryRay(map->terrain, origin, direction, &length);
    uint32_t index = 0;
    if (!MapPickProp(origin, direction, &length, &index))
        return false;
    const char16_t* model = PropsGetModelName(map->props, index);
    *name = model ? model : u"";
    *fileId = model ? ExtractArchiveFileId(model, nullptr) : 0;
    return true;
}
