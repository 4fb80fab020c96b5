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
    while (in.Left()) {
        const uint32_t id = GUILD_FUZZ_FIRST_ID + in.U8() % GUILD_FUZZ_IDS;
        wire.push_back(uint8_t(id));
        wire.push_back(uint8_t(id >> 8));
        size_t got = 0;
        const uint8_t* body = in.Take(in.U8(), &got);
        wire.insert(wire.end(), body, body + got);
    }
    std::vector<uint8_t> buffer(world.largest < 4 ? 4 : world.largest);
    MsgDecodeState state{};
    MsgReader reader{};
    MsgReaderSet(&reader, wire.data(), uint32_t(wire.size()));
    MsgDecode(&state, &reader, MsgChannelGetRecvTable(world.channel), buffer.data(),
              uint32_t(buffer.size()), 0);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
