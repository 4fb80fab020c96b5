// District counts as the transaction layer posts them: hostile answers, with lengths that may
// say more or less than was delivered, for maps that were or were not asked about.
#include "fuzz_appmsg.h"
#include "fuzz_input.h"
#include "net/cli/gcrequest.h"
#include "ui/root/uidistrictcounts.h"
#include "ui/root/uiservices.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

qvfuzz::AppMsgHost s_countsFuzzHost;
// Never reset between inputs. It gains 100000 for each one, so it wraps after about 42,950 inputs.
uint32_t s_countsFuzzClock;

// Undoes the setup in reverse order: the counts go first, while the procedures and the host they
// were created with are still in place.
void CountsFuzzShutdown() {
    DistrictCountsDestroy();
    DistrictCountsInstall(nullptr);
    UiSysInstall(nullptr);
    s_countsFuzzHost.Stop();
}

void CountsFuzzHandler(uint32_t, void (*)(const EventHdr*, const void*)) {}
// Always logged in, with a login and query that do nothing, so answers come only from the fuzzed
// message.
constexpr DistrictCountsProcs COUNTS_FUZZ_PROCS = {
    .TimeGetClockMs = [] { return s_countsFuzzClock; },
    .GcIsCharacterLoggedIn = [] { return true; },
    .GcLogin = [] {},
    .MissionCliGetGameType = [](uint32_t, uint32_t) { return 0u; },
    .GcQueryDistrictCounts = [](uint32_t, uint32_t, uint32_t) {},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        s_countsFuzzHost.Start();
        // Static because it is installed by pointer and must outlive this lambda.
        static UiSysProcs s_sys = UiSysDefaults();
        s_sys.EventRegisterHandler = CountsFuzzHandler;
        s_sys.EventUnregisterHandler = CountsFuzzHandler;
        UiSysInstall(&s_sys);
        DistrictCountsInstall(&COUNTS_FUZZ_PROCS);
        DistrictCountsCreate();
        std::atexit(CountsFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input input(data, size);
    const uint32_t steer = input.U8();
    // A map asked about, so that a matching answer is taken.
    const uint32_t mission = input.U8();
    // Sign-extended, so that negative territories occur: byte 0xFE becomes -2.
    const int32_t territory = int32_t(int8_t(input.U8()));
    DistrictCountsRequest(mission, territory);
    size_t bytes = 0;
    const uint8_t* rest = input.Rest(&bytes);
    // With the top bit set, the low seven bits choose the message code: 0x85 sends code 5, and its
    // low bit also triggers the clear at the end.
    const uint32_t code = (steer & 0x80) ? steer & 0x7F : GC_APP_MSG_DISTRICT_COUNTS;
    const qvfuzz::AppMsgEvent event(code, steer, rest, bytes);
    DistrictCountsOnAppMsg(&event.hdr, event.data.data());
    if (DistrictCountsGetState(mission, territory) != DISTRICT_COUNTS_NONE)
        for (uint32_t language = 0; language < DISTRICT_COUNT_LANGUAGES; ++language)
            (void)DistrictCountsGetCount(mission, territory, language);
    // Time moves on 100 seconds before the prune, so entries are older when it looks at them.
    s_countsFuzzClock += 100000;
    DistrictCountsPrune();
    // For an even steer byte, whatever the prune kept stays for the next input.
    if (steer & 1)
        DistrictCountsClear();
    return 0;
}
