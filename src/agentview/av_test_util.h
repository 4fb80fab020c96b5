// The agent views' model tests: the model fixture with an interactive property context (the
// random generator and the context clock live there), the sequence fallbacks installed, and
// model files made of a skeleton with the minimal geometry.
#pragma once

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "map/map.h"
#include "map/map_test_util.h"
#include "map/mapdrawing.h"
#include "mapdraw/maprender.h"
#include "agentview/avghost.h"
#include "agentview/avseq.h"
#include "agentview/avtrigger.h"
#include "tests/model/mdl_writer.h"
#include "tests/model/model_fixture.h"

namespace avtest {

inline mdltest::Buf ModelWith(const mdltest::Buf& skeleton) {
    using namespace mdltest;
    return Container(2, {{MODEL_CHUNK_GEOMETRY, MinimalGeometry()},
                         {MODEL_CHUNK_TEXTURE_NAMES, NameList({u"a.tex"})},
                         {MODEL_CHUNK_SKELETON, skeleton}});
}

class AvModelTest : public mdltest::ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Client services' slots that earlier tests in this program registered stay registered
        // and need the agent layer to make their records.
        AgentMsgRegister();
        AgentInit();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeContextSet(134116992000000000ull, 100000); // 2026-01-01
        RandomSetSeed(11, 12);
        AvSeqInit();
    }
    void TearDown() override {
        AvGhostShutdown(); // ghosts the views spawned hold models of this test
        AvSeqShutdown();
        TimeUseOsClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AgentShutdown();
        ModelFixture::TearDown();
    }
    HModel Open(const char16_t* name) { return Keep(ModelCreate(name, {0, 0, 0}, 0, nullptr)); }

    PropContext* m_context = nullptr;
};

// With a device and the view clock started afresh: for modules whose models live on triggers.
class AvClockModelTest : public AvModelTest {
  protected:
    void SetUp() override {
        AvModelTest::SetUp();
        Device(0);
        AvTriggerShutdown();
        AvTriggerReset();
    }
    void TearDown() override {
        AvTriggerShutdown();
        AvTriggerReset();
        AvActionPointsFree();
        AvModelTest::TearDown();
    }
};

// With a current map that has no models of its own, for the overlays laid on it; the map's
// drawing record takes back the overlay list the drawing makes for the map when it goes.
class AvMapModelTest : public AvClockModelTest {
  protected:
    void SetUp() override {
        AvClockModelTest::SetUp();
        MapModelInstall(&maptest::NO_MODEL_LAYER);
        MapDrawInstall(&MapRenderDrawing());
        ASSERT_TRUE(MapCreate(u"(null)", nullptr, 0));
    }
    void TearDown() override {
        MapDestroy();
        MapDrawInstall(nullptr);
        MapModelInstall(nullptr);
        AvClockModelTest::TearDown();
    }
};

} // namespace avtest
