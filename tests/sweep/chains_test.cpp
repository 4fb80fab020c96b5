// Records between the services and the windows, sent as a server sends them and followed
// through the real chain: the service's decoder and notice, the game screen that hands the
// notice on, and the window that reads it.
#include <gtest/gtest.h>

#include "controls/ctlpage.h"
#include "tests/sweep/sweep_world.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vnlearnskill.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/skills/controls/gmctlsklist.h"

namespace {

void Le(sweepworld::Bytes* out, uint32_t v, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; ++b)
        out->push_back(uint8_t(v >> (8 * b)));
}

} // namespace

// The server names the vendor's service and picks the message that carries its fields apart: a
// skill trainer's offer in a pair, a value list or a value must not have those words read as
// the trainer's list of skills.
TEST(Chains, AVendorOfferInAnotherLayoutIsNotReadAsTheSkillTrainersList) {
    ASSERT_TRUE(sweepworld::Start());
    const sweepworld::Channel& game = sweepworld::W().game;
    struct Case {
        const char* what;
        sweepworld::Bytes fields; // after the message id and the service
    };
    sweepworld::Bytes pair, list, value;
    Le(&pair, 3, 4);
    Le(&pair, 0x40, 4); // read as the list, an address nothing owns
    Le(&list, 0, 4);
    Le(&list, 1, 2);
    Le(&list, 7, 4); // one value, read as one pair of two
    Le(&value, 200, 1);
    const Case cases[] = {{"pair", pair}, {"list", list}, {"value", value}};
    const uint32_t ids[] = {0xc9, 0xc8, 0xca};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].what);
        sweepworld::Enter();
        sweepworld::Bytes vendor;
        Le(&vendor, 0xc5, 2);
        Le(&vendor, 77, 4);
        ASSERT_TRUE(sweepworld::Deliver(game, vendor));
        sweepworld::Bytes offer;
        Le(&offer, ids[i], 2);
        Le(&offer, CHAR_TRANSACTION_LEARN_SKILL, 1);
        offer.insert(offer.end(), cases[i].fields.begin(), cases[i].fields.end());
        ASSERT_TRUE(sweepworld::Deliver(game, offer));
        const uint32_t window = FrameGetChild(sweepworld::W().screen,
                                              uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + DLG_VENDOR);
        ASSERT_TRUE(window);
        const uint32_t page = CtlPageGetPageFrame(FrameGetChild(window, VENDOR_CHILD_PAGES), 0);
        ASSERT_TRUE(page);
        uint32_t empty = 0;
        FrameSendMsg(FrameGetChild(page, VN_LEARN_SKILL_CHILD_LIST), SKILL_LIST_MSG_IS_EMPTY,
                     nullptr, &empty);
        EXPECT_TRUE(empty);
        sweepworld::Leave();
    }
}
