// The markup text control's token tables: alignment words, tag attributes, tags and named
// colours. Paired tags open at 0x40000000 + n and close at 0xC0000000 + n.
#pragma once

#include "base/util/token.h"

#include <cstdint>

constexpr uint32_t CTL_MARKUP_TAG_OPEN = 0x40000000;
constexpr uint32_t CTL_MARKUP_TAG_CLOSE = 0xC0000000;

// Builds the four tables; the assembly calls it once before the controls are used (a later call
// changes nothing).
void CtlMarkupTokensInit();
// Empties them again.
void CtlMarkupTokensReset();
bool CtlMarkupTokensReady();

const CTokenTable& CtlMarkupAlignTokens();
const CTokenTable& CtlMarkupAttributeTokens();
const CTokenTable& CtlMarkupTagTokens();
const CTokenTable& CtlMarkupColorTokens();
