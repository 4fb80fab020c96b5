// Speech balloon text: a hostile decoded line (as a speaker's words arrive after decoding)
// through the section, paragraph and shortening passes, with and without shortening.
#include "base/rtl/array.h"
#include "fuzz_input.h"
#include "qv/ui/game/agenttext/atballoon.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const bool shorten = (in.U8() & 1) != 0;
    size_t got = 0;
    const uint8_t* rest = in.Rest(&got);
    CArray<char16_t> text(128);
    for (size_t i = 0; i + 1 < got; i += 2)
        if (const char16_t ch = char16_t(rest[i] | rest[i + 1] << 8))
            text.Add(ch);
    if (got & 1)
        text.Add(0); // an odd tail: the array already ends in its 0
    AtBalloonStripSections(&text);
    AtBalloonStripParagraphs(&text);
    if (shorten)
        AtBalloonShorten(&text);
    return 0;
}
