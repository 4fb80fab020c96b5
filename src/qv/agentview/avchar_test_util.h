// The character views' module tests: a record of the modules a character view calls in which
// every entry does nothing (a test replaces the ones it watches), and a fixture that starts the
// character views over the view tests' environment with such a record installed.
#pragma once

#include "qv/agentview/avcharview.h"
#include "qv/agentview/avtrigger.h"
#include "qv/agentview/avview_test_util.h"

namespace avchartest {

using IAgentView::CCharView;

constexpr AvCharProcs QUIET_PROCS = {
    .createArt = [] { return false; },
    .releaseArt = [] {},
    .createBar = [](CCharView*) { return false; },
    .rebuildBar = [](CCharView*) {},
    .drawBar = [](CCharView*, const Coord3f&, CArray<HANDLE>*) {},
    .buildBody = [](CCharView*) {},
    .releaseBody = [](CCharView*) {},
    .applyColours = [](CCharView*) {},
    .movementChoice = [](CCharView*) { return CHAR_ANIMATION_NONE; },
    .playResting = [](CCharView*) {},
    .playAnimation = [](CCharView*, uint32_t) {},
    .startSpecialAnimation = [](CCharView*) {},
    .applySequence = [](CCharView*) {},
    .runEffects = [](CCharView*, bool) {},
    .freeEffects = [](CCharView*) {},
    .carryOutDeath = [](CCharView*) {},
    .removeLinks = [](CCharView*, uint32_t) {},
    .endDancer = [](CCharView*) {},
    .linkStatusModel = [](CCharView*) {},
    .enterWater = [](CCharView*, uint32_t, uint32_t, uint32_t) {},
    .leaveWater = [](CCharView*) {},
    .setRippleSequence = [](CCharView*, uint32_t) {},
    .trackOwnPosition = [](float, float) {},
    .voiceAndLipSync = [](CCharView*) {},
    .spawnGhost = [](CCharView*, uint32_t) {},
    .spawnDancer = [](CCharView*, uint32_t, uint32_t) {},
    .linkProp = [](CCharView*, uint32_t, uint32_t) {},
    .playEmote = [](CCharView*, uint32_t, uint32_t, uint32_t) { return false; },
    .startAction = [](CCharView*, const IAgentView::ActionChar*) {},
    .onTrigger = [](CCharView*, IAgentView::CTrigger*) { return false; },
    .modelStep = [](CCharView*, bool, float, CArray<HANDLE>*) {},
    .leaveAlert = [](CCharView*, bool) {},
    .setHeldItems = [](CCharView*, uint32_t, uint32_t) {},
    .equip = [](CCharView*, uint32_t, uint32_t) {},
    .applyCarried = [](CCharView*) {},
    .applyWeaponAway = [](CCharView*) {},
    .addLink = [](CCharView*, uint32_t, uint32_t, uint32_t, float, uint32_t) {},
    .materialMask = [](CCharView*, uint32_t) { return 0u; },
    .spawnGhostAt = [](CCharView*, uint32_t, const Coord3f&) {},
    .addFootprint = [](const AgentPoint&, const Coord3f&, const float*, float, uint32_t) {},
};

// Starts the character views with the record that Procs() gives (it must outlive the test).
class AvCharModuleTest : public avviewtest::AvViewTest {
  protected:
    virtual const AvCharProcs* Procs() const = 0;
    void SetUp() override {
        AvViewTest::SetUp();
        AvTriggerShutdown();
        AvTriggerReset();
        AvCharInstall(Procs());
        AvCharInit();
    }
    void TearDown() override {
        ManagerDestroy(); // the views go before the records they show
        AvCharShutdown();
        AvCharInstall(nullptr);
        AvTriggerShutdown();
        AvTriggerReset();
        AvViewTest::TearDown();
    }
    // A registered character view; what its creation called is forgotten.
    static CCharView* AddChar(uint32_t agent, uint8_t allegiance = 1, uint32_t player = 0) {
        auto* view =
            new CCharView(agent, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001, allegiance, player);
        EXPECT_TRUE(ManagerAddAgent(view));
        view->m_attackInterval = 1;
        avviewtest::TakeCalls();
        return view;
    }
};

} // namespace avchartest
