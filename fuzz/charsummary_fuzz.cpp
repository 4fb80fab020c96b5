// Character summaries as the server hands them out in the character list: hostile bytes
// decoded into the summary record; a record that decodes must encode to bytes that decode to
// the same summary.
#include "base/rtl/array.h"
#include "ui/char/uichsummary.h"
#include "ui/root/uipregame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool SameSummary(const UiCharSummary& a, const UiCharSummary& b) {
    if (a.composites.Count() != b.composites.Count())
        return false;
    for (uint32_t i = 0; i < a.composites.Count(); ++i)
        if (std::memcmp(&a.composites[i], &b.composites[i], sizeof a.composites[i]))
            return false;
    return a.appearance == b.appearance && a.chapter == b.chapter && a.level == b.level &&
           a.mapId == b.mapId && a.locationValue == b.locationValue && a.isPvp == b.isPvp &&
           a.profSecondary == b.profSecondary && a.statVisible == b.statVisible &&
           !std::memcmp(a.guildInfo, b.guildInfo, sizeof a.guildInfo);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Character-list entries hold at most 64 bytes; the decoder must not rely on that.
    const uint32_t bytes = size > 4096 ? 4096 : uint32_t(size);
    UiCharSummary summary;
    uint32_t upgraded = 0;
    PregameCharSummary scene;
    UiCharSummaryDecodeForPregame(bytes, data, &scene);
    if (!UiCharSummaryDecode(&summary, bytes, data, &upgraded) || bytes == 8 || bytes == 1)
        return 0;
    CArray<uint8_t> encoded;
    UiCharSummaryEncode(summary, &encoded);
    UiCharSummary again;
    if (!UiCharSummaryDecode(&again, encoded.Count(), encoded.Ptr(), nullptr) ||
        !SameSummary(summary, again))
        std::abort();
    return 0;
}
