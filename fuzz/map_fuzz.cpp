// Whole client map files through the map drivers, so that every chunk procedure (parameters,
// mission, collision, locations, environment, light, sound, cube maps, occluders, water, shore,
// terrain, zones, props, path, sight and the outside path library's chunk) meets hostile data
// in the order and state the drivers give it. The first byte chooses the form: bit 0 clear, an
// expanded map loaded; set, a stored map expanded and, when that works, its output loaded. The
// rest is a list of chunks {u8 kind, u8 flags (bit 0: the kind's dependency list), u16 length,
// data}; unless bit 1 of the first byte is set, a valid header and a small rectangle come first,
// and a chunk of the same kind replaces them.
#include "base/rtl/array.h"
#include "map/mapdata.h"
#include "agent/path/pathfront.h"
#include "map/chunk/mschunk.h"
#include "fuzz_input.h"
#include "tests/map/map_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t STAGE_STRIPPED = 1, STAGE_BLOATED = 2;

void LoadImage(uint32_t bytes, const void* data) {
    CMsProgress progress;
    if (MapData* map = MapDataLoad(MAP_TYPE_CLIENT, u"map.dat", bytes, data, &progress))
        MapDataDestroy(map);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_registered = (PathRegisterMapChunks(), true);
    (void)s_registered;
    qvfuzz::Input in(data, size);
    const uint32_t form = in.U8();
    const bool stored = form & 1;
    const uint32_t stage = stored ? STAGE_STRIPPED : STAGE_BLOATED;
    const uint32_t identity[4] = {1, 2, 3, 4};
    std::vector<rifftest::Chunk> chunks;
    if (!(form & 2)) {
        chunks.push_back({maptest::Tag(0, 0, stage), maptest::Header()});
        chunks.push_back(
            {maptest::Tag(12, 0, stage), maptest::Params(0, 0, 3072, 3072, 0x03000000, identity)});
    }
    while (in.Left()) {
        const uint32_t kind = in.U8() % MAP_CHUNK_KINDS;
        const uint32_t twin = in.U8() & 1;
        size_t got;
        const uint8_t* payload = in.Take(in.U16(), &got);
        chunks.push_back({maptest::Tag(kind, twin, stage),
                          std::string(reinterpret_cast<const char*>(payload), got)});
    }
    const rifftest::Bytes image = rifftest::Image(3, chunks);
    if (!stored) {
        LoadImage(uint32_t(image.size()), image.data());
        return 0;
    }
    CArray<uint8_t> out;
    CMsProgress progress;
    if (MapDataBloat(u"map.dat", uint32_t(image.size()), image.data(), MAP_TYPE_CLIENT,
                     STAGE_BLOATED, &progress, &out) &&
        out.Count())
        LoadImage(out.Count(), out.Ptr());
    return 0;
}
