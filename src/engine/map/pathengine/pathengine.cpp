/*
 * Makes and frees wrappers that have no mesh; loading ignores its input.
 */
#include "engine/map/pathengine/pathengine.h"

MapPathEngine* PeCreate() {
    return new MapPathEngine;
}

MapPathEngine* PeLoad(uint32_t, const void*) {
    return PeCreate();
}

void PeDestroy(MapPathEngine* pe) {
    delete pe;
}
