// The props' models: when one is made (with the cube map it is lent), the changes of their
// looks and the visibility mode the drawing shows, and the front's operations that ask for
// them.
#include "base/rtl/log.h"
#include "map/map.h"
#include "map/mapdata.h"
#include "map/props/props.h"
#include "map/props/props_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

float s_propsDetail = 1.0f;

// Registry indices are 16-bit in the prop.
constexpr size_t PROPS_MAX_REGISTRY = 0xFFFF;

// One entry per visibility mode: the effect, and the prop flags that turn it off.
struct PropsVisEffect {
    uint32_t effect;
    uint32_t offFlags;
};
const PropsVisEffect PROPS_VIS_EFFECTS[] = {
    {2, 0x01}, {1, 0x80}, {3, 0x81}, {9, 0}, {10, 0}, {0, 0}, {0, 0},
};
static_assert(sizeof(PROPS_VIS_EFFECTS) / sizeof(PROPS_VIS_EFFECTS[0]) == PROPS_VIS_MODES);

Prop* PropsAt(MapProps* p, uint32_t index) {
    return p && index < p->props.size() ? &p->props[index] : nullptr;
}

uint32_t PropsAdjustHash(const float values[5]) {
    uint32_t hash = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        hash ^= bits;
    }
    return hash;
}

// The changes a model can hold pending before they are folded: a few per prop, and room for a
// burst on a small map.
size_t PropsLooksBudget(const MapProps* p) {
    return 8 * p->props.size() + 64;
}

// A change waits for the drawing. Past the budget (no draw for a long time) each prop keeps
// only its latest change of each kind (of each blit texture for restores), in their order:
// what the models end up showing is the same, only the steps between are skipped.
// A change asked of a model being made (by its painter, as the drawing dresses it) waits
// for the next draw as any other: the model it would have missed exists by then.
bool PropsHasModel(const MapProps* p, const Prop& prop) {
    return prop.model || prop.index == p->makingModel;
}

void PropsAddLook(MapProps* p, const PropLook& look) {
    p->looks.push_back(look);
    if (p->looks.size() <= PropsLooksBudget(p))
        return;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    std::vector<PropLook> kept;
    for (auto it = p->looks.rbegin(); it != p->looks.rend(); ++it)
        if (seen.insert({it->prop, it->kind * PROPS_BLIT_TEXTURES +
                                       (it->kind == PROP_LOOK_RESTORE ? it->a : 0)})
                .second)
            kept.push_back(*it);
    p->looks.assign(kept.rbegin(), kept.rend());
}

} // namespace

void PropsSetDetail(float factor) {
    s_propsDetail = factor == 0 ? 1.0f : factor;
}

float PropsViewDistance() {
    return std::min(s_propsDetail * 21504.0f, 36864.0f);
}

uint32_t PropsVisModeEffect(uint32_t visMode, uint32_t propFlags) {
    if (visMode >= PROPS_VIS_MODES)
        return 0;
    const PropsVisEffect& e = PROPS_VIS_EFFECTS[visMode];
    return (propFlags & e.offFlags) ? 0 : e.effect;
}

void PropsCreateModel(MapProps* p, Prop* prop) {
    if (prop->model || prop->modelFailed)
        return;
    PropModelData& data = p->modelData[prop->modelData];
    // A model's textures (a shiny prop's nearest cube map, its own texture and the
    // post-processing target) are the drawing's to give.
    PropModelBounds bounds{};
    p->makingModel = prop->index;
    prop->model = PropsModels().create(p, *prop, data.fileName, &bounds);
    p->makingModel = UINT32_MAX;
    if (!prop->model) {
        prop->modelFailed = true;
        LogMsg(LOG_ERROR, u"Props: no model for prop %u from '%s'", prop->index,
               data.fileName.c_str());
        return;
    }
    if (!(data.flags & 1)) {
        data.flags |= 1;
        data.radius = bounds.radius;
        data.top = bounds.top;
        data.bottom = bounds.bottom;
        data.fileFlags = bounds.fileFlags;
        if (bounds.noFade)
            data.flags |= 2;
    }
    if (!(prop->flags & 0x02) && !PropsPartitionResize(p, prop->index, data.radius * prop->scale))
        LogMsg(LOG_ERROR, "Props: prop %u's model radius %g covers too many cells", prop->index,
               double(data.radius * prop->scale));
}

MapCubeMap* PropsGetCubeMaps(const MapProps* p) {
    if (p->cubeMaps)
        return p->cubeMaps;
    const MapData* map = MapGetCurrent();
    return map && map->props == p ? map->cubeMap : nullptr;
}

uint32_t PropsGetCount(const MapProps* p) {
    return uint32_t(p->props.size());
}

const char16_t* PropsGetModelName(const MapProps* p, uint32_t index) {
    if (index >= p->props.size() || !p->props[index].model)
        return nullptr;
    return p->modelData[p->props[index].modelData].fileName.c_str();
}

void PropsRestoreBlitTexture(MapProps* p, uint32_t index, uint32_t blitId) {
    const Prop* prop = PropsAt(p, index);
    if (!prop || !PropsHasModel(p, *prop))
        return;
    if (blitId >= PROPS_BLIT_TEXTURES) {
        LogMsg(LOG_ERROR, "Props: no blit texture %u to restore", blitId);
        return;
    }
    PropsAddLook(p, {prop->index, PROP_LOOK_RESTORE, blitId});
}

void PropsPlaySequence(MapProps* p, uint32_t index, uint32_t id, uint32_t flags) {
    Prop* prop = PropsAt(p, index);
    if (!prop)
        return;
    prop->sequenceId = id;
    prop->sequenceFlags = flags;
    if (PropsHasModel(p, *prop))
        PropsAddLook(p, {prop->index, PROP_LOOK_SEQUENCE, id, flags});
}

void PropsSetColorAdjust(MapProps* p, uint32_t index, const float values[5]) {
    Prop* prop = PropsAt(p, index);
    if (!prop)
        return;
    // Floats compare as numbers: a NaN never matches, so each one takes an entry of its own.
    const uint32_t hash = PropsAdjustHash(values);
    size_t found = 0;
    for (size_t i = 1; i < p->colorAdjusts.size() && !found; ++i) {
        const PropColorAdjust& e = p->colorAdjusts[i];
        if (e.hash == hash && std::equal(values, values + 5, e.values))
            found = i;
    }
    if (!found) {
        if (p->colorAdjusts.size() > PROPS_MAX_REGISTRY) {
            LogMsg(LOG_ERROR, "Props: colour adjustments full, prop %u keeps its colours", index);
            return;
        }
        PropColorAdjust e;
        e.hash = hash;
        std::copy(values, values + 5, e.values);
        p->colorAdjusts.push_back(e);
        found = p->colorAdjusts.size() - 1;
    }
    if (found == prop->colorAdjust)
        return;
    prop->colorAdjust = uint16_t(found);
    if (PropsHasModel(p, *prop))
        PropsAddLook(p, {prop->index, PROP_LOOK_REDRESS, 0, prop->colorAdjust});
}

void PropsSetPainter(MapProps* p, uint32_t index, uintptr_t userData, PropPaintProc paint) {
    Prop* prop = PropsAt(p, index);
    if (!prop)
        return;
    size_t found = 0;
    for (size_t i = 1; userData && i < p->painters.size() && !found; ++i)
        if (p->painters[i].userData == userData)
            found = i;
    if (userData && !found) {
        if (p->painters.size() > PROPS_MAX_REGISTRY) {
            LogMsg(LOG_ERROR, "Props: painters full, prop %u keeps its painter", index);
            return;
        }
        p->painters.push_back({userData, paint});
        found = p->painters.size() - 1;
    }
    prop->painter = uint16_t(found);
    if (PropsHasModel(p, *prop))
        PropsAddLook(p, {prop->index, PROP_LOOK_REDRESS, 1, prop->painter});
}

void PropsCycleVisMode(MapProps* p) {
    p->visMode = p->visMode + 1 >= PROPS_VIS_MODES ? 0 : p->visMode + 1;
}
