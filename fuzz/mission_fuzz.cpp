// Mission and gadget messages: hostile streams of game-channel messages decoded by the
// channel's own table and handed to the installed service handlers, with the services'
// records, a data archive and the preferences in memory, and every outward call going
// nowhere. Each input starts from fresh records.
#include "svc_fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SvcFuzzRunStream(data, size, nullptr);
}
