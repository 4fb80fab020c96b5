// Quest task text: a hostile decoded task text of the server split at its open and done
// markers; every run must lie inside the text.
#include "base/rtl/array.h"
#include "fuzz_input.h"
#include "ui/game/quest/questtag.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const std::u16string text = in.RestText();
    const uint32_t length = uint32_t(text.size());
    CArray<QuestTaskSegment> segments(8);
    QuestSplitTasks(text.c_str(), &segments);
    uint32_t end = 0;
    for (const QuestTaskSegment& s : segments) {
        if (!s.length || s.start < end || s.start + s.length > length)
            abort();
        end = s.start + s.length;
    }
    return 0;
}
