// The map front's operations on its props: each finds the prop by key and hands the call on.
#include "base/rtl/err.h"
#include "map/map.h"
#include "map/mapquery.h"
#include "map/props/props.h"

namespace {

MapProps* MapPropsOfCurrent() {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map->props;
}

// Hands the prop with the key to `call`; nothing when the map has no props or none has the key.
template <typename Call> void MapWithKeyedProp(uint32_t key, Call call) {
    MapProps* props = MapPropsOfCurrent();
    const int32_t index = props ? PropsFindByKey(props, key) : -1;
    if (index >= 0)
        call(props, uint32_t(index));
}

} // namespace

const char16_t* MapGetPropModelName(uint32_t index) {
    MapProps* props = MapPropsOfCurrent();
    return props ? PropsGetModelName(props, index) : nullptr;
}

void MapPropRestoreBlitTexture(uint32_t propKey, uint32_t blitId) {
    MapWithKeyedProp(
        propKey, [&](MapProps* p, uint32_t index) { PropsRestoreBlitTexture(p, index, blitId); });
}

void MapPropPlaySequence(uint32_t propKey, uint32_t sequenceId, uint32_t flags) {
    MapWithKeyedProp(propKey, [&](MapProps* p, uint32_t index) {
        PropsPlaySequence(p, index, sequenceId, flags);
    });
}

void MapPropSetColorAdjust(uint32_t propKey, const float values[5]) {
    MapWithKeyedProp(propKey,
                     [&](MapProps* p, uint32_t index) { PropsSetColorAdjust(p, index, values); });
}

void MapPropPaintTexture(uint32_t propKey, uintptr_t userData, PropPaintProc paint) {
    MapWithKeyedProp(
        propKey, [&](MapProps* p, uint32_t index) { PropsSetPainter(p, index, userData, paint); });
}

void MapCyclePropsVisMode() {
    if (MapProps* props = MapPropsOfCurrent())
        PropsCycleVisMode(props);
}
