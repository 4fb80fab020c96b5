// Fixture of the agent-text tests: the control fixture with texts, the preferences answered
// (no flag set, every value 50), and a small world of agents whose views the projection finds;
// with identity transforms a projected point's depth is its z.
#pragma once

#include "base/rtl/time.h"
#include "gr/xform.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/agents/text/atbase.h"

#include <map>

namespace attest {

inline std::map<uint32_t, Coord3f> s_world;

inline uint32_t NoFlag(uint32_t) {
    return 0;
}
inline uint32_t HalfValue(uint32_t) {
    return 50;
}
inline bool InWorld(uint32_t agent) {
    return s_world.count(agent) > 0;
}
inline bool WorldPosition(Coord3f* out, uint32_t agent) {
    *out = InWorld(agent) ? s_world[agent] : Coord3f{};
    return InWorld(agent);
}
// A head 100 above the feet: z - 100 over the head, z + 2 at the feet.
inline float WorldHeight(uint32_t) {
    return 88;
}

class AtTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        // Once any test has registered the event slot, every new context runs on its own
        // clock, which must have a time before anything (the preferences, the chat filter)
        // reads it.
        TimeContextSet(130000000000000000ull, 1000);
        s_world.clear();
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        AtInstall(&m_procs);
    }
    void TearDown() override {
        AtInstall(nullptr);
        s_world.clear();
        UiCtlTextSkinTest::TearDown();
    }
    AtProcs m_procs = {
        .dollProc = nullptr,
        .PrefGetFlag = NoFlag,
        .PrefGetValue = HalfValue,
        .AvValidate = InWorld,
        .AvGetPosition = WorldPosition,
        .AvGetHeight = WorldHeight,
    };
};

} // namespace attest
