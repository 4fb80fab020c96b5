/*
 * Creates the waiting panel for both template kinds and checks that values out of range stop the
 * program.
 */
#include "ui/game/skills/templates/templateswait.h"

#include "event/frame/frameapi.h"
#include "ui/controls/uictledit_test_util.h"

namespace {
namespace templateswaittest {

class TemplatesWaitTest : public uiskintest::UiCtlTextTest {};

TEST_F(TemplatesWaitTest, CoversTheListWhileTheStoreLoads) {
    for (uint32_t kind : {0u, 1u}) {
        TemplatesWaitCreate create = {kind, 0};
        const uint32_t id = Ctl(TemplatesWaitProc, 0, 0, 0, 200, 100, &create, 5);
        EXPECT_NE(id, 0u);
        FrameDestroy(id);
    }
}

TEST_F(TemplatesWaitTest, AKindOutOfRangeIsAProgrammingError) {
    // Each record has just one bad value, so the text of the failed check shows which field was
    // caught: kind 2 first, then wait type 1.
    TemplatesWaitCreate create = {2, 0};
    EXPECT_DEATH(Ctl(TemplatesWaitProc, 0, 0, 0, 200, 100, &create, 5), "m_templateType");
    create = {0, 1};
    EXPECT_DEATH(Ctl(TemplatesWaitProc, 0, 0, 0, 200, 100, &create, 5), "m_waitType");
}

} // namespace templateswaittest
} // namespace
