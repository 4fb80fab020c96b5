// Character views' module tests. QUIET_PROCS is a record of the modules a character view calls
// in which every entry does nothing (a test replaces the ones it watches), with a fixture that
// starts the character views over the view tests' environment with such a record installed.
// BODYLESS makes views without a body (no composite, no model), whose links and other modules'
// calls are recorded, and whose animation and appearance entries are the real ones.
// AvCharFixture runs the effect queue and triggers over the defaults with a test's changes.
#pragma once

#include "agentview/avcharanim.h"
#include "agentview/avcharbody.h"
#include "agentview/avcharview.h"
#include "agentview/avmgr.h"
#include "agentview/avtrigger.h"
#include "agentview/avview_test_util.h"

#include <string>
#include <vector>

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
    .rebuildBody = [](CCharView*) {},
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
    .playAnimationFor = [](CCharView*, uint32_t, uint32_t, int32_t, float) {},
    .applyStatus = [](CCharView*, uint32_t, bool) {},
    .spawnEffectGhost = [](CCharView*, const AvCharGhost&) {},
    .linkObject = [](CCharView*, uint32_t, uint32_t, uint32_t, float) { return false; },
    .unlinkObject = [](CCharView*, uint32_t, uint32_t) {},
    .drawTrail = [](CCharView*, uint32_t, float) {},
    .otherTrigger = [](CCharView*, IAgentView::CTrigger*) {},
};

// The kinds of the view's unfired triggers, in order.
inline std::vector<uint32_t> TriggerKinds(const IAgentView::CCharView* v) {
    std::vector<uint32_t> out;
    for (IAgentView::CTrigger* t = v->m_triggerList.Head(); t; t = v->m_triggerList.Next(t))
        if (!t->m_fired)
            out.push_back(t->m_type);
    return out;
}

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

using IAgentView::CTrigger;
using Calls = std::vector<std::string>;

inline Calls& Recorded() {
    static Calls calls;
    return calls;
}

inline void Note(const std::string& line) {
    Recorded().push_back(line);
}

constexpr AvCharProcs BODYLESS = [] {
    AvCharProcs p = QUIET_PROCS;
    p.createArt = [] { return true; };
    p.createBar = [](CCharView*) { return true; };
    p.releaseBody = AvCharReleaseBody;
    p.applyColours = AvCharApplyColours;
    p.movementChoice = AvCharMovementChoice;
    p.playResting = AvCharPlayResting;
    p.playAnimation = AvCharPlayFromSet;
    p.startSpecialAnimation = AvCharStartSpecialStatus;
    p.applySequence = AvCharApplySequence;
    p.removeLinks = [](CCharView*, uint32_t kinds) { Note("unlink " + std::to_string(kinds)); };
    p.linkProp = [](CCharView*, uint32_t kind, uint32_t file) {
        Note("link " + std::to_string(kind) + " " + std::to_string(file));
    };
    p.onTrigger = [](CCharView*, CTrigger*) { return true; };
    return p;
}();

class AvCharBodylessTest : public AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &BODYLESS; }
    void SetUp() override {
        Recorded().clear();
        AvCharModuleTest::SetUp();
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

// ---- Effects and triggers: the defaults with the art, the body, the movement choice and the
// voice answered quietly, and a fixture over a record the test fills in ----

struct Rec {
    static inline Calls calls;
};

// The defaults with the art, the body, the movement choice and the voice answered quietly.
inline AvCharProcs QuietDefaults() {
    AvCharInstall(nullptr);
    AvCharProcs p = AvChar();
    p.createArt = [] { return true; };
    p.createBar = [](IAgentView::CCharView*) { return true; };
    p.rebuildBar = [](IAgentView::CCharView*) {};
    p.buildBody = [](IAgentView::CCharView*) {};
    p.movementChoice = [](IAgentView::CCharView*) { return uint32_t(CHAR_ANIMATION_NONE); };
    p.playResting = [](IAgentView::CCharView*) {};
    p.voiceAndLipSync = [](IAgentView::CCharView*) {};
    p.spawnEffectGhost = [](IAgentView::CCharView*, const AvCharGhost&) {};
    p.removeLinks = [](IAgentView::CCharView*, uint32_t) {};
    p.materialMask = [](IAgentView::CCharView*, uint32_t) { return 0u; };
    p.drawTrail = [](IAgentView::CCharView*, uint32_t, float) {};
    p.otherTrigger = [](IAgentView::CCharView*, IAgentView::CTrigger*) {};
    return p;
}

class AvCharFixture : public AvCharModuleTest {
  protected:
    virtual AvCharProcs MakeProcs() = 0;
    const AvCharProcs* Procs() const override { return &m_procs; }
    void SetUp() override {
        Rec::calls.clear();
        m_procs = MakeProcs();
        AvCharModuleTest::SetUp();
    }
    // A registered character with an attack interval and 100 health points.
    static IAgentView::CCharView* AddChar(uint32_t agent, uint8_t allegiance = 1) {
        auto* view = new IAgentView::CCharView(agent, IAgentView::AV_VIEW_TYPE_CHAR, 0x20000001,
                                               allegiance, 0);
        EXPECT_TRUE(ManagerAddAgent(view));
        view->m_attackInterval = 1;
        view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH].max = 100;
        if (view->m_data)
            view->m_data->m_bars[AV_CHAR_STAT_HEALTH].max = 100;
        Rec::calls.clear(); // what the construction played
        return view;
    }
    static Calls Take() {
        Calls out;
        out.swap(Rec::calls);
        return out;
    }
    static std::vector<uint32_t> Kinds(const IAgentView::CCharView* v) { return TriggerKinds(v); }

  private:
    AvCharProcs m_procs = {};
};

} // namespace avchartest
