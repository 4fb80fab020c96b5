// Guild messages: hostile streams of guild server messages decoded by the game channel's own
// table and handed to the guild client's handlers, with the services' records in memory and
// every outward call going nowhere. Each input starts from fresh records.
//
// The input is a series of steps: one byte picks a guild message, one byte gives its body's
// length, then the body, so that most steps reach a guild handler.
#include "svc_fuzz_world.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t GUILD_FUZZ_FIRST_ID = 0x119;
constexpr uint32_t GUILD_FUZZ_IDS = 0x137 - 0x119 + 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SvcFuzzRunSteps(data, size, GUILD_FUZZ_FIRST_ID, GUILD_FUZZ_IDS, nullptr);
}
