// Downloaded maps through their expansion: a stored client map, as a file server sends it,
// expanded with every chunk's build as the assembly installs them (terrain, collision, props'
// outlines, path and sight builds); what the expansion gives is loaded again.
#include "base/rtl/array.h"
#include "map/mapdata.h"
#include "map/chunk/mschunk.h"
#include "main/assembly.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AssemblyStart();
    if (!size || size > (1u << 20))
        return 0;
    CMsProgress quiet;
    CArray<uint8_t> out(256);
    if (!MapDataBloat(u"fuzz", uint32_t(size), data, MAP_TYPE_CLIENT, MAP_STAGE_BLOATED, &quiet,
                      &out))
        return 0;
    if (MapData* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz", out.Count(), out.Ptr(), &quiet))
        MapDataDestroy(map);
    return 0;
}
