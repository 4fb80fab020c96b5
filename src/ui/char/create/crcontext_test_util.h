// Fixture of the creation pages' tests: the control fixture with a creation context whose
// services are quiet stand-ins (a still clock, no music or preferences, requests dropped)
// except the broadcasts, which go through the frame system so that the pages hear them. The
// packed word has eight four-bit fields and every picked property the given number of
// choices, each mapped to itself. Tests change single entries before SetUp installs them.
#pragma once

#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crpages.h"

namespace crtest {

inline CrContextSvcProcs QuietContext(uint32_t choices) {
    static uint32_t s_choices;
    s_choices = choices;
    CrContextSvcProcs p{};
    p.TimeGetClockMs = [] { return 100000u; };
    p.RandomUnsigned = [] { return 0u; };
    p.PrefSetFlag = [](uint32_t, uint32_t) {};
    p.TextSetGender = [](uint32_t) {};
    p.SndSetStateVariables = [](int32_t, int32_t) {};
    p.FrameBroadcastMsg = FrameBroadcastMsg;
    p.CharCreateSend = [](uint32_t, uint32_t) {};
    p.ItemSetEquipColor = [](uint32_t, uint32_t) { return true; };
    p.ItemGetEquipSlot = [](uint32_t item) { return item % 100; };
    p.ItemGetEquipped = [](uint32_t) { return 0u; };
    p.UiIconFree = [](uint32_t) {};
    p.ItemColorGetChoice = [](uint32_t i) { return i < 2 ? 5 + i : 0u; };
    p.ProfessionChapter = [](uint32_t) { return 0u; };
    p.FaceCount = p.HairStyleCount = p.HairColorCount =
        p.SkinColorCount = [](uint32_t, uint32_t, uint32_t) { return s_choices; };
    p.HairColorFlags = p.SkinColorFlags = [](uint32_t) { return 1u; };
    p.AppearanceCount = [](uint32_t, uint32_t, uint32_t, uint32_t) { return s_choices; };
    p.MapAppearance = p.MapAppearanceKind = [](uint32_t c, uint32_t, uint32_t) { return c; };
    p.MapAppearanceType = [](uint32_t c, uint32_t, uint32_t, uint32_t) { return c; };
    p.AppearanceMake = [](uint32_t property, uint32_t value) {
        return (value & 15) << (4 * property);
    };
    p.AppearanceGet = [](uint32_t property, uint32_t packed) {
        return (packed >> (4 * property)) & 15;
    };
    return p;
}

// A device that cannot draw into textures and no previews: the sex page shows its pictures.
inline const CrSexProcs& QuietSex() {
    static const CrSexProcs procs = {
        .TargetsSupported = [] { return false; },
        .TargetCreate = []() -> HANDLE { return nullptr; },
        .TargetMaterial = [](HANDLE) -> HANDLE { return nullptr; },
        .TargetsDone = [] { return true; },
        .FrameCount = [] { return 0u; },
        .TargetsLive = [](uint32_t, const HANDLE*) { return true; },
        .BackgroundModel = [](HANDLE) -> HANDLE { return nullptr; },
        .PreviewCreate = []() -> UiCharModel* { return nullptr; },
        .PreviewRelease = [](UiCharModel*) {},
        .PreviewDress = [](UiCharModel*, uint32_t, uint32_t, uint32_t) {},
        .PreviewLinkPoints = [](UiCharModel*, uint32_t, CArray<Coord3f>*) {},
        .LightAddRef = [] {},
        .LightRelease = [] {},
        .PreviewModels = [](UiCharModel*, const Coord3f&, const Coord3f&, bool, float,
                            CArray<HANDLE>*) {},
        .RenderCard = [](HANDLE, uint32_t, const HANDLE*) {},
    };
    return procs;
}

class CrPageTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        CrContextSvcInstall(&m_contextProcs);
        CrSexInstall(&QuietSex());
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        CrContextSvcInstall(nullptr);
        CrSexInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }

    CrContextSvcProcs m_contextProcs = QuietContext(2);
    CCharCreateContext m_context;
};

} // namespace crtest
