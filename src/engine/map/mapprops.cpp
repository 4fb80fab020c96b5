// The map front's operations on its props: each finds the prop by key and hands the call on.
#include "base/rtl/err.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/props/props.h"

namespace {

MapProps* MapPropsOfCurrent() {
    MapData* map = MapGetCurrent();
    ASSERTMSG(map, "map");
    return map->props;
}

// The prop index of a key, -1 when the map has no props or none with the key.
int32_t MapPropOfKey(MapProps** props, uint32_t key) {
    *props = MapPropsOfCurrent();
    return *props ? PropsFindByKey(*props, key) : -1;
}

} // namespace

const char16_t* MapGetPropModelName(uint32_t index) {
    MapProps* props = MapPropsOfCurrent();
    return props ? PropsGetModelName(props, index) : nullptr;
}

void MapPropRestoreBlitTexture(uint32_t propKey, uint32_t blitId) {
    MapProps* props;
    const int32_t index = MapPropOfKey(&props, propKey);
    if (index >= 0)
        PropsRestoreBlitTexture(props, uint32_t(index), blitId);
}

void MapPropPlaySequence(uint32_t propKey, uint32_t sequenceId, uint32_t flags) {
    MapProps* props;
    const int32_t index = MapPropOfKey(&props, propKey);
    if (index >= 0)
        PropsPlaySequence(props, uint32_t(index), sequenceId, flags);
}

void MapPropSetColorAdjust(uint32_t propKey, const float values[5]) {
    MapProps* props;
    const int32_t index = MapPropOfKey(&props, propKey);
    if (index >= 0)
        PropsSetColorAdjust(props, uint32_t(index), values);
}

void MapPropPaintTexture(uint32_t propKey, uintptr_t userData, PropPaintProc paint) {
    MapProps* props;
    const int32_t index = MapPropOfKey(&props, propKey);
    if (index >= 0)
        PropsSetPainter(props, uint32_t(index), userData, paint);
}

void MapCyclePropsVisMode() {
    if (MapProps* props = MapPropsOfCurrent())
        PropsCycleVisMode(props);
}
