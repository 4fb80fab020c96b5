// Test helper of the game screen: the controls' hide masks belong to the module, not to a view,
// so a fixture that hides controls shows them all again before the next test.
#pragma once

#include <cstdint>

#include "ui/game/screen/gmview.h"

namespace gmviewtest {

inline void ShowAllControls(uint32_t frame) {
    for (uint32_t code = 0; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
        for (uint32_t showType = 0; showType < SHOW_TYPES; ++showType)
            GmViewSetControlHidden(frame, code, true, showType);
}

} // namespace gmviewtest
