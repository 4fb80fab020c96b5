// Credits texts as the archive's text data decodes them: any characters, quotes and
// separators, split for the lines or the pairs of a record with or without lines. Every token
// lands on a child code of its block, and the tokens hold no more than the text.
#include "fuzz_input.h"
#include "ui/game/credits/creditscategory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16)
        return 0;
    qvfuzz::Input in(data, size);
    const uint32_t mode = in.U8();
    const std::u16string text = in.RestText();
    const bool pairs = mode & 1, hasLines = mode & 2;
    uint32_t first = pairs ? CREDITS_ENTRY_CHILD_PAIR : CREDITS_ENTRY_CHILD_LINE;
    uint32_t end = pairs ? CREDITS_ENTRY_CHILD_PAIR_END : CREDITS_ENTRY_CHILD_LINE_END;
    std::vector<std::u16string> tokens;
    CreditsEntrySplit(text.c_str(), pairs, hasLines, &first, &end, &tokens);
    const bool asLine = first == CREDITS_ENTRY_CHILD_LINE;
    if (first >= end || tokens.size() > end - first)
        abort();
    if (asLine ? end != CREDITS_ENTRY_CHILD_LINE_END : end != CREDITS_ENTRY_CHILD_PAIR_END)
        abort();
    if (pairs && asLine && (hasLines || tokens.size() != 1))
        abort();
    size_t chars = 0;
    for (const std::u16string& t : tokens)
        chars += t.size();
    if (chars > text.size())
        abort();
    return 0;
}
