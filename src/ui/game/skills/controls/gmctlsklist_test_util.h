// Fixture of the tests of the skill card and skill list controls: the game control fixture
// with the preferences (descriptions and type texts read one), the sample constant tables and
// skill icons without art on a device that draws in colour, so that icons build without a
// renderer.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "controls/ctlmarkuptok.h"
#include "event/event.h"
#include "const/const.h"
#include "pref/pref.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskimage.h"
#include "ui/game/skills/controls/gmctltexcache.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

namespace sklisttest {

inline const GmCtlSkillImageProcs s_iconProcs = {
    .SkillGet = [](uint32_t) -> const ConstSkillData* { return nullptr; },
    .IconFile = [](uint32_t) { return 0u; },
    .FileInArchive = [](uint32_t) { return true; },
    .DeviceCaps = [] { return 0x8000u; },
    .ControlledAgent = [] { return 0u; },
    .Target = [] { return 0u; },
    .Validate = [](uint32_t) { return false; },
    .Allegiance = [](uint32_t) { return 0u; },
    .StatusKind = [](uint32_t) { return 0u; },
    .AgentFlags = [](uint32_t) { return 0u; },
    .Observer = [] { return false; },
    .AgentInventory = [](uint32_t) { return 0u; },
    .WeaponType = [](uint32_t, uint32_t*) { return false; },
};

constexpr uint32_t TEST_TEXTURE_KEY = HANDLE_KEY('s', 'k', 'l', 't');
class TestTexture : public CRefObject {};
inline const GmCtlTextureCacheProcs s_cacheProcs = {
    .Load = [](uint32_t) -> HGrTexture {
        return HandleCreate(new TestTexture, "HGrTexture", TEST_TEXTURE_KEY, nullptr, nullptr);
    },
    .Convert = [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

inline void InstallIcons() {
    GmCtlSkillImageInstall(&s_iconProcs);
    SkillImageCacheSetProcs(&s_cacheProcs);
}
inline void ResetIcons() {
    GmCtlSkillImageInstall(nullptr);
    SkillImageCacheSetProcs(nullptr);
}

class SkillControlTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        InstallIcons();
        // Before the test's context is made, so that it has the event slot preferences use.
        EventRegister();
        UiCtlTextTest::SetUp();
        TimeContextSet(130000000000000000ull, 1000);
        PrefResetForTest();
        PrefInit();
        CtlMarkupTokensInit();
        const consttest::Bytes file = consttest::SampleConstFile();
        ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    }
    void TearDown() override {
        PrefResetForTest();
        ConstUnload();
        UiCtlTextTest::TearDown();
        ResetIcons();
    }
};

} // namespace sklisttest
