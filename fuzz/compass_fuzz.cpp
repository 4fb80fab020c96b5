// The compass's minimap and map markers: hostile marker records, explored-area grids, map and
// mission rectangles and minimap pictures of any size (as the character service, the constant
// tables and the archive hand them over), then centres and turns to draw them at and points
// to hit-test.
#include "fuzz_input.h"
#include "const/const.h"
#include "ui/game/map/compass/compassmap.h"
#include "ui/game/map/compass/compassmarker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned MAX_MARKERS = 24;
constexpr unsigned MAX_WORDS = 64;

// One run's world. It lives on the entry point's stack, and the callbacks hand out pointers into
// it (the mission record, the explored words), so it has to outlive the map and the markers.
struct CompassFuzzState {
    ConstMissionClientData mission{};
    float mapRect[4] = {0, 0, 0, 0};
    CharCliMapDims dims{0, 0};
    uint32_t words[MAX_WORDS] = {};
    uint32_t wordCount = 0;
    std::vector<CharCliMarker> markers;
    Coord2u imageDims{0, 0};
    uint32_t imageBytes = 0;
    uint8_t imageByte = 0;
    bool observer = false;
    uint32_t mapKind = 0;
};
CompassFuzzState* s_compassFuzz;

// Copies the raw bits, so any float can come out, including NaN, infinities and denormals:
// 0x7F800000 gives infinity.
float CompassFuzzFloat(qvfuzz::Input& in) {
    const uint32_t bits = in.U32();
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// The lambdas capture nothing and reach the run's data through the static pointer, which must be
// set before one of them is called. Chunk files exist only where x and y have the same parity: (2,
// 4) gives 106, (2, 3) gives 0.
const CompassMapProcs s_compassFuzzProcs = {
    .mission = [] { return static_cast<const ConstMissionClientData*>(&s_compassFuzz->mission); },
    .mapRect =
        [](float r[4]) { std::memcpy(r, s_compassFuzz->mapRect, sizeof(s_compassFuzz->mapRect)); },
    .mapKind = [] { return s_compassFuzz->mapKind; },
    .world = [] { return 1u; },
    .isObserver = [] { return s_compassFuzz->observer; },
    .missionFlags = [] { return 0x40000u; },
    .chunkFile = [](uint32_t, uint32_t x, uint32_t y) { return (x ^ y) & 1 ? 0u : 100 + x + y; },
    // Pictures whose size and byte count need not agree: the reader must not trust either.
    .loadDxt1 =
        [](uint32_t, CArray<uint8_t>* blocks, Coord2u* dims) {
            const CompassFuzzState& s = *s_compassFuzz;
            // Only a zero width makes the load fail. A zero height, or a size with no bytes behind
            // it, still goes out as a loaded picture.
            if (!s.imageDims.x)
                return false;
            blocks->SetCount(s.imageBytes);
            if (s.imageBytes)
                std::memset(blocks->Ptr(), s.imageByte, s.imageBytes);
            *dims = s.imageDims;
            return true;
        },
    .ringMaterial = [](const uint8_t*, Coord2u) { return HANDLE(nullptr); },
    .exploredDims = [] { return s_compassFuzz->dims; },
    .exploredBits =
        [](uint32_t* words) {
            *words = s_compassFuzz->wordCount;
            // The pointer is to the whole fixed array; the count says how many words came from the
            // input, and those beyond it are zero.
            return static_cast<const uint32_t*>(s_compassFuzz->words);
        },
    .markerEnum =
        [](uint32_t* index, CharCliMarker* out) {
            // The index is the caller's cursor: it moves on by one for each marker handed out and
            // stays put once the list is exhausted.
            if (*index >= s_compassFuzz->markers.size())
                return false;
            *out = s_compassFuzz->markers[(*index)++];
            return true;
        },
    .markerGet =
        [](uint32_t id, CharCliMarker* out) {
            for (const CharCliMarker& m : s_compassFuzz->markers) {
                // Ids can repeat in the list, and then the first marker with the id wins.
                if (m.markerId == id) {
                    *out = m;
                    return true;
                }
            }
            return false;
        },
    .iconTexture = [](uint32_t, uint32_t) { return HANDLE(nullptr); },
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    CompassFuzzState state;
    s_compassFuzz = &state;
    for (float& v : state.mapRect)
        v = CompassFuzzFloat(in);
    for (uint32_t& v : state.mission.gameArea)
        v = in.U32();
    for (uint32_t& v : state.mission.outpostArea)
        v = in.U16();
    // An odd byte is followed by a file id; an even one gives 0 and consumes nothing more.
    state.mission.compassMapFile = in.U8() & 1 ? in.U32() : 0;
    state.mapKind = in.U8() & 1;
    state.observer = in.U8() & 1;
    // Braced initialisers are evaluated left to right, so the two reads have a fixed order and an
    // input replays the same way. Nothing ties these dimensions to the word count below.
    state.dims = CharCliMapDims{in.U32(), in.U32()};
    // Gives 0 to 64, so the fill below cannot pass the end of the array.
    state.wordCount = in.U8() % (MAX_WORDS + 1);
    for (uint32_t i = 0; i < state.wordCount; ++i)
        state.words[i] = in.U32();
    state.imageDims = Coord2u{in.U16(), in.U16()};
    state.imageBytes = in.U16();
    state.imageByte = uint8_t(in.U8());
    const unsigned markers = in.U8() % (MAX_MARKERS + 1);
    for (unsigned i = 0; i < markers; ++i) {
        CharCliMarker m{};
        // The top bit of the first byte picks a full 32-bit id or one of 0 to 255; the short form
        // makes repeated ids likely.
        m.markerId = in.U8() & 0x80 ? in.U32() : in.U8();
        m.point = AgentPoint{CompassFuzzFloat(in), CompassFuzzFloat(in), 0, 0};
        m.kind = 0;
        m.value = in.U8();
        m.value2 = in.U16();
        m.name = u"";
        state.markers.push_back(m);
    }
    CompassMapInstall(&s_compassFuzzProcs);
    {
        // The inner scope destroys the markers and the minimap while the procs and the state
        // behind them are still in place.
        const Rect2f disc{0, 0, 256, 256};
        CCompassMarkers marks(disc);
        CCompassMap minimap(disc);
        // Gives 1 to 4 steps. The same two objects go through all of them, so each step meets what
        // the last one left.
        const unsigned steps = 1 + in.U8() % 4;
        for (unsigned i = 0; i < steps; ++i) {
            const Coord2f centre{CompassFuzzFloat(in), CompassFuzzFloat(in)};
            // The turn is not normalised: its parts are raw floats and need not form a unit
            // vector.
            const Coord2f turn{CompassFuzzFloat(in), CompassFuzzFloat(in)};
            const CompassView view{disc, centre, turn, turn};
            minimap.Update(view);
            marks.SetHovered(in.U8());
            marks.Update(view);
            marks.RefreshVisibility();
            // The payload is a 32-bit number carried in the pointer argument, not the address of
            // an object.
            marks.OnUiMessage(0x1000008f, reinterpret_cast<void*>(uintptr_t(in.U32())));
            Coord2f pos{0, 0};
            marks.MarkerAtFrame(Coord2f{CompassFuzzFloat(in), CompassFuzzFloat(in)}, &pos);
            marks.MarkerAtWorld(centre);
            minimap.RingBlock(int32_t(in.U32()), int32_t(in.U32()));
        }
    }
    // The procs go before the pointer is cleared, so no installed callback can find it null.
    CompassMapInstall(nullptr);
    s_compassFuzz = nullptr;
    return 0;
}
