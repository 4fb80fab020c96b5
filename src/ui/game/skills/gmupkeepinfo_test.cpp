/*
 * Checks which texts the upkeep tooltip shows for known and unknown skills and casters. The
 * fixture swaps in fake services for the length of a test; each case creates the tooltip, compares
 * its three coded texts and destroys it.
 */
#include "ui/game/skills/gmupkeepinfo.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>

namespace {
namespace gmupkeepinfotest {

// Agent 7 is the one character and skill 3 the one named skill. The name service answers for any
// agent, so agent 8 shows as unknown only if the view type is checked first.
const GmUpkeepInfoProcs s_upkeepTestProcs = {
    .viewType = [](uint32_t agent) { return agent == 7 ? 219u : 1u; },
    .agentName = [](uint32_t) { return TextEncode(1, TEXT_PARAM_LITERAL1, u"Keeper", 0); },
    .skillNameText = [](uint32_t skill) { return skill == 3 ? 500u : 0u; },
};

class GmUpkeepInfoTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        GmUpkeepInfoSetProcs(&s_upkeepTestProcs);
    }
    void TearDown() override {
        // The installed table is global state, so the defaults return before the next test.
        GmUpkeepInfoSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    static std::u16string Coded(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
};

} // namespace gmupkeepinfotest
} // namespace

using namespace gmupkeepinfotest;

TEST_F(GmUpkeepInfoTest, NamesTheSkillAndItsCaster) {
    struct Case {
        uint32_t skill, agent;
        std::u16string skillText, caster;
    } cases[] = {
        {3, 7, TextEncodeId(500), TextEncode(1, TEXT_PARAM_LITERAL1, u"Keeper", 0)},
        {3, 8, TextEncodeId(500), TextEncodeId(704)}, // not a character
        {4, 7, TextEncodeId(1), TextEncode(1, TEXT_PARAM_LITERAL1, u"Keeper", 0)},
    };
    for (const Case& c : cases) {
        GmUpkeepInfoCreate create = {0, c.skill, c.agent};
        const uint32_t id = Ctl(GmUpkeepInfoProc, 0, 0, 0, 200, 100, &create, 5);
        EXPECT_EQ(Coded(id, GM_UPKEEP_CHILD_SKILL), c.skillText) << c.skill;
        EXPECT_EQ(Coded(id, GM_UPKEEP_CHILD_CASTER), c.caster) << c.agent;
        EXPECT_EQ(Coded(id, GM_UPKEEP_CHILD_NOTICE), std::u16string(TextEncodeId(1114)));
        FrameDestroy(id);
    }
    // Without its create parameter the tooltip stays empty.
    const uint32_t bare = Ctl(GmUpkeepInfoProc, 0, 0, 0, 200, 100, nullptr, 6);
    EXPECT_EQ(FrameGetChild(bare, GM_UPKEEP_CHILD_SKILL), 0u);
}
