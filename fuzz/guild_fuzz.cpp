// Guild messages: hostile streams of guild server messages decoded by the game channel's own
// table and handed to the guild client's handlers, with the services' records in memory and
// every outward call going nowhere. Each input starts from fresh records.
//
// The input is a series of steps: one byte picks a guild message, one byte gives its body's
// length, then the body, so that most steps reach a guild handler.
#include "svc_fuzz_world.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t GUILD_FUZZ_FIRST_ID = 0x119;
constexpr uint32_t GUILD_FUZZ_IDS = 0x137 - 0x119 + 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzWorld& world = World();
    if (!world.channel)
        return 0;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000);
    qvfuzz::Input in(data, size);
    std::vector<uint8_t> wire;
    while (in.Left())
        SvcFuzzAppendStep(&in, GUILD_FUZZ_FIRST_ID + in.U8() % GUILD_FUZZ_IDS, &wire);
    SvcFuzzDecodeWire(wire);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
