// Feat standings' member names: any number of names of any widths flowed over a line of any
// width. Every name lies on the line after or beside the one before it, a shown bullet joins
// two names of one line, and a name beside another never runs past the line's end.
#include "fuzz_input.h"
#include "ui/game/feat/featboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t count = in.U8() % 16; // more than an entry holds, too
    const float width = float(in.U16());
    float widths[16] = {};
    for (uint32_t i = 0; i < count; ++i)
        widths[i] = float(in.U16());
    FeatNameFlow flow{};
    FeatDetailFlowNames(widths, count, width, &flow);
    const uint32_t laid = count < FEAT_NAMES ? count : FEAT_NAMES;
    if ((laid == 0) != (flow.lines == 0) || flow.lines > laid)
        abort();
    for (uint32_t i = 1; i < laid; ++i) {
        const bool beside = flow.line[i] == flow.line[i - 1];
        if (!beside && flow.line[i] != flow.line[i - 1] + 1)
            abort();
        if (flow.bulletShown[i] != beside)
            abort();
        if (beside ? flow.x[i] + widths[i] > width : flow.x[i] != 0)
            abort();
    }
    return 0;
}
