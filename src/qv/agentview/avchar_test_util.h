// The character view tests of the effect queue and the triggers: a fixture with the character
// views started on their own defaults, over a record that the test fills in, and a list of what
// the recorded calls did.
#pragma once

#include "qv/agentview/avcharview.h"
#include "qv/agentview/avmgr.h"
#include "qv/agentview/avtrigger.h"
#include "qv/agentview/avview_test_util.h"

#include <string>
#include <vector>

namespace avchartest {

using Calls = std::vector<std::string>;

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
    p.armourMaterial = [](IAgentView::CCharView*, uint32_t) { return 0u; };
    p.drawTrail = [](IAgentView::CCharView*, uint32_t, float) {};
    p.otherTrigger = [](IAgentView::CCharView*, IAgentView::CTrigger*) {};
    return p;
}

class AvCharFixture : public avviewtest::AvViewTest {
  protected:
    virtual AvCharProcs MakeProcs() = 0;
    void SetUp() override {
        AvViewTest::SetUp();
        AvTriggerShutdown();
        AvTriggerReset();
        Rec::calls.clear();
        m_procs = MakeProcs();
        AvCharInstall(&m_procs);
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
    // The kinds of the view's unfired triggers, in order.
    static std::vector<uint32_t> Kinds(const IAgentView::CCharView* v) {
        std::vector<uint32_t> out;
        for (IAgentView::CTrigger* t = v->m_triggerList.Head(); t; t = v->m_triggerList.Next(t))
            if (!t->m_fired)
                out.push_back(t->m_type);
        return out;
    }

  private:
    AvCharProcs m_procs = {};
};

} // namespace avchartest
