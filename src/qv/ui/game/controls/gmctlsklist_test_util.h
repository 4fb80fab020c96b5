// Skill icons for the tests of the skill card and skill list controls: no icon art and a
// device that draws in colour, so that icons build without a renderer.
#pragma once

#include "base/rtl/handle.h"
#include "qv/ui/game/controls/gmctlskimage.h"
#include "qv/ui/game/controls/gmctltexcache.h"

namespace sklisttest {

inline const GmCtlSkillImageProcs s_iconProcs = {
    [](uint32_t) -> const ConstSkillData* { return nullptr; },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return true; },
    [] { return 0x8000u; },
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t) { return false; },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [] { return false; },
    [](uint32_t) { return 0u; },
    [](uint32_t, uint32_t*) { return false; },
};

constexpr uint32_t TEST_TEXTURE_KEY = HANDLE_KEY('s', 'k', 'l', 't');
class TestTexture : public CRefObject {};
inline const GmCtlTextureCacheProcs s_cacheProcs = {
    [](uint32_t) -> HGrTexture {
        return HandleCreate(new TestTexture, "HGrTexture", TEST_TEXTURE_KEY, nullptr, nullptr);
    },
    [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

inline void InstallIcons() {
    GmCtlSkillImageInstall(&s_iconProcs);
    SkillImageCacheSetProcs(&s_cacheProcs);
}
inline void ResetIcons() {
    GmCtlSkillImageInstall(nullptr);
    SkillImageCacheSetProcs(nullptr);
}

} // namespace sklisttest
