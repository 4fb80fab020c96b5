// Tournament parties: hostile opponent indexes, states and activity flags of an instance's
// parties through the section and pairing placement of the tournament window.
#include "base/rtl/array.h"
#include "fuzz_input.h"
#include "ui/game/pvp/autotourn/atntourn.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t phase = in.U8() % 6;
    const uint32_t filter = in.U8() & 1;
    CArray<AtnParty> parties(32);
    while (in.Left() >= 6 && parties.Count() < 512) {
        AtnParty p{};
        p.name = u"";
        p.tag = u"";
        p.opponent = int32_t(in.U32());
        p.state = in.U8();
        p.active = in.U8() & 1;
        parties.Add(p);
    }
    CArray<AtnPlacement> out(32);
    AtnPlaceParties(parties, phase, filter, &out);
    // Every placement names a party of the instance, and no party stands twice in a section.
    for (uint32_t i = 0; i < out.Count(); ++i) {
        if (out[i].index >= parties.Count() || out[i].slot > ATN_SLOT_SINGLE)
            __builtin_trap();
        for (uint32_t j = 0; j < i; ++j)
            if (out[j].section == out[i].section && out[j].index == out[i].index)
                __builtin_trap();
    }
    return 0;
}
