// Character view tests of the animations and the appearance: views without a body (no
// composite, no model), whose links and other modules' calls are recorded, and whose animation
// and appearance entries are the real ones.
#pragma once

#include "qv/agentview/avcharanim.h"
#include "qv/agentview/avcharbody.h"
#include "qv/agentview/avcharview.h"
#include "qv/agentview/avtrigger.h"
#include "qv/agentview/avview_test_util.h"

#include <string>
#include <vector>

namespace avchartest {

using IAgentView::CCharView;
using IAgentView::CTrigger;
using Calls = std::vector<std::string>;

inline Calls& Recorded() {
    static Calls calls;
    return calls;
}

inline void Note(const std::string& line) {
    Recorded().push_back(line);
}

constexpr AvCharProcs BODYLESS = {
    .createArt = [] { return true; },
    .releaseArt = [] {},
    .createBar = [](CCharView*) { return true; },
    .rebuildBar = [](CCharView*) {},
    .drawBar = [](CCharView*, const Coord3f&) {},
    .buildBody = [](CCharView*) {},
    .releaseBody = AvCharReleaseBody,
    .applyColours = AvCharApplyColours,
    .movementChoice = AvCharMovementChoice,
    .playResting = AvCharPlayResting,
    .playAnimation = AvCharPlayFromSet,
    .startSpecialAnimation = AvCharStartSpecialStatus,
    .applySequence = AvCharApplySequence,
    .runEffects = [](CCharView*, bool) {},
    .freeEffects = [](CCharView*) {},
    .carryOutDeath = [](CCharView*) {},
    .removeLinks = [](CCharView*, uint32_t kinds) { Note("unlink " + std::to_string(kinds)); },
    .endDancer = [](CCharView*) {},
    .linkStatusModel = [](CCharView*) {},
    .enterWater = [](CCharView*, uint32_t, uint32_t, uint32_t) {},
    .leaveWater = [](CCharView*) {},
    .setRippleSequence = [](CCharView*, uint32_t) {},
    .trackOwnPosition = [](float, float) {},
    .voiceAndLipSync = [](CCharView*) {},
    .spawnGhost = [](CCharView*, uint32_t) {},
    .spawnDancer = [](CCharView*, uint32_t, uint32_t) {},
    .linkProp =
        [](CCharView*, uint32_t kind, uint32_t file) {
            Note("link " + std::to_string(kind) + " " + std::to_string(file));
        },
    .playEmote = [](CCharView*, uint32_t, uint32_t, uint32_t) { return false; },
    .startAction = [](CCharView*, const IAgentView::ActionChar*) {},
    .onTrigger = [](CCharView*, CTrigger*) { return true; },
    .modelStep = [](CCharView*, bool, float, CArray<HANDLE>*) {},
};

class AvCharBodylessTest : public avviewtest::AvViewTest {
  protected:
    void SetUp() override {
        AvViewTest::SetUp();
        AvTriggerShutdown();
        AvTriggerReset();
        Recorded().clear();
        AvCharInstall(&BODYLESS);
        AvCharInit();
    }
    void TearDown() override {
        ManagerDestroy();
        AvCharShutdown();
        AvCharInstall(nullptr);
        AvTriggerShutdown();
        AvTriggerReset();
        AvViewTest::TearDown();
    }
    static CCharView* AddChar(uint32_t agent, uint32_t player = 0) {
        auto* view = new CCharView(agent, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, 1, player);
        EXPECT_TRUE(ManagerAddAgent(view));
        Recorded().clear();
        return view;
    }
    static Calls Take() {
        Calls out;
        out.swap(Recorded());
        return out;
    }
    // The unfired triggers of the kind on the view.
    static unsigned Pending(CCharView* view, uint32_t kind, CTrigger** last = nullptr) {
        unsigned n = 0;
        for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t)) {
            if (t->m_type == kind && !t->m_fired) {
                ++n;
                if (last)
                    *last = t;
            }
        }
        return n;
    }
};

} // namespace avchartest
