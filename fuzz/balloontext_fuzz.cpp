// Speech balloon text: a hostile decoded line (as a speaker's words arrive after decoding)
// through the section, paragraph and shortening passes, with and without shortening.
#include "base/rtl/array.h"
#include "fuzz_input.h"
#include "ui/game/agents/text/atballoon.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    const std::u16string rest = in.RestText();
    CArray<char16_t> text(128);
    for (const char16_t ch : rest)
        text.Add(ch);
    if (mode & 2)
        text.Add(0); // else the passes end the array themselves
    AtBalloonStripSections(&text);
    AtBalloonStripParagraphs(&text);
    if (mode & 1)
        AtBalloonShorten(&text);
    return 0;
}
