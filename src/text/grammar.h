// The grammar fix-up pass, the last step of decoding: splits the decoded text into word,
// markup, tag and other spans, resolves each bracketed tag through the fix-up table and writes
// the final text with articles, plural endings, separators and particles in place.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// source: a sequence of literal items ending with TERM_FINAL. Appends the final text and its
// terminating 0 to dest.
void TextFixupApply(CArray<char16_t>* dest, const char16_t* source, uint32_t language,
                    uint32_t gender);
