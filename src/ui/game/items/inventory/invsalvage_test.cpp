/*
 * Drives the salvage and upgrade windows through frame messages and checks which service requests
 * they make and in what order. A table of fake services writes each request as a line to one
 * shared list, and a host frame adds a "forget" line when it hears the salvage message. A window
 * test opens a window, presses or chooses by notification, then takes the list and compares it
 * whole, so a missing, doubled or misplaced request fails. The fixture installs the fake table and
 * resets the shared state before a test, and puts the default services back afterwards.
 */
#include "ui/game/items/inventory/invsalvage.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "game/item/itinv.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/items/inventory/invtypes.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace invsalvagetest {

using SvHeard = std::vector<std::string>;

// The ids differ from one another and from 0, because 0 in a component place means that there is
// none.
constexpr uint32_t SV_TARGET = 10, SV_KIT = 20, SV_C1 = 31, SV_C3 = 33;

// File-level state, because the fakes below are plain function pointers and cannot capture a
// fixture.
SvHeard s_svHeard;
std::map<uint32_t, uint32_t> s_svQuantity, s_svFlags;
uint32_t s_svToolKind = 0, s_svFormula = 5;

void SvHear(const std::string& line) {
    s_svHeard.push_back(line);
}
// Empties the list as it returns it, so the next comparison sees just what happened since this
// call.
SvHeard SvTake() {
    SvHeard h;
    h.swap(s_svHeard);
    return h;
}

// An item without an entry in the maps counts as a single piece with no flags. Title 45 at tier 2
// and the others at tier 1 are the pair for which the chance test expects 41 with kind 0.
const InvSalvageProcs s_svProcs = {
    .quantity = [](uint32_t item) { return s_svQuantity.count(item) ? s_svQuantity[item] : 1u; },
    .flags =
        [](uint32_t item, uint32_t* flags) {
            *flags = s_svFlags.count(item) ? s_svFlags[item] : 0u;
            // Item 0 has no data, so its flags query fails although the word is written.
            return item != 0;
        },
    .formula = [](uint32_t) { return s_svFormula; },
    .toolKind = [](uint32_t) { return s_svToolKind; },
    .equipSlot = [](uint32_t) { return uint32_t(INV_EQUIP_NONE); },
    .heldByHero = [](uint32_t) { return false; },
    .name = [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .description = [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .titleTier = [](uint32_t title) { return title == 45 ? 2u : 1u; },
    .salvageMaterials =
        [] {
            SvHear("materials");
            return true;
        },
    .extract =
        [](uint32_t e) {
            SvHear("extract " + std::to_string(e));
            return true;
        },
    .cancel =
        [] {
            SvHear("cancel");
            return true;
        },
    .decline =
        [] {
            SvHear("decline");
            return true;
        },
    .accept =
        [] {
            SvHear("accept");
            return true;
        },
    .entryTexts =
        [](uint32_t, const char16_t** name, const char16_t** description) {
            // Static, because the caller receives raw pointers that must outlive this call. They
            // are assigned anew each time, so pointers from an earlier call should not be relied
            // on.
            static std::u16string n, d;
            n = TextEncodeId(7000);
            d = TextEncodeId(7001);
            *name = n.c_str();
            *description = d.c_str();
            return true;
        },
};

// Stands in for the game screen. A line "forget 0 0" means a salvage message with both ids zero,
// which is how a window that ends clears the remembered salvage.
int SvScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_INV_SALVAGE && p1) {
        const auto* m = static_cast<const InvSalvageMsg*>(p1);
        SvHear("forget " + std::to_string(m->targetItemId) + " " + std::to_string(m->kitItemId));
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The recordings are static and outlive the fixture object, so SetUp has to clear them or one test
// would see the values of the one before.
class InvSalvageTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        InvSalvageInstall(&s_svProcs);
        s_svHeard.clear();
        s_svQuantity.clear();
        s_svFlags.clear();
        s_svToolKind = 0;
        s_svFormula = 5;
        const uint32_t screen = FrameCreate(m_parent, 0, 90, SvScreenProc, nullptr, nullptr);
        // Without the registration the screen would not hear the message, and the "forget" lines
        // would be missing from the lists.
        FrameRegisterMsg(screen, UI_MSG_INV_SALVAGE);
    }
    void TearDown() override {
        InvSalvageInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // The create parameter lives on the stack until Open returns, so the window has to take what
    // it needs from it during creation.
    uint32_t Open(uint32_t c1, uint32_t c2, uint32_t c3) {
        InvSalvageCreate c = {SV_TARGET, {c1, c2, c3}, SV_TARGET, SV_KIT};
        m_window = FrameCreate(m_parent, 0, 58, InvSalvageProc, &c, nullptr);
        return m_window;
    }
    // Asks for codes 0 to 3 in rising order, so expected lists must be sorted too. A code without
    // an entry gives frame id 0 and is left out.
    std::vector<uint32_t> Entries() const {
        std::vector<uint32_t> codes;
        const uint32_t list = FrameGetChild(m_window, INV_SALVAGE_CHILD_LIST);
        for (uint32_t e = 0; e <= INV_SALVAGE_ENTRY_MATERIALS; ++e)
            if (CtlFrameListGetItemFrameId(list, e))
                codes.push_back(e);
        return codes;
    }
    // Sends the click as the button would, passing over the button's own mouse handling.
    void Press(uint32_t code) const {
        FrameNotifyParent(FrameGetChild(m_window, code), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Tells the window of a selection in the list's name without asking the list itself, so a code
    // that has no entry can be sent as well.
    void Choose(uint32_t e) const {
        FrameNotifyParent(FrameGetChild(m_window, INV_SALVAGE_CHILD_LIST),
                          CTL_FRAMELIST_NOTIFY_SELECTED, reinterpret_cast<void*>(uintptr_t(e)),
                          nullptr);
    }
    uint32_t m_window = 0;
};

} // namespace invsalvagetest
} // namespace

using namespace invsalvagetest;

// The chance starts at 50 and loses 3 a tier: tiers 2 and 1 give 50 - 9 = 41, and 16 tiers give 50
// - 48 = 2. Seventeen tiers would take 51, so the result stops at 0. The last row guards the sum:
// in plain 32-bit arithmetic the two largest tiers would wrap around to a chance of 56.
TEST(InvSalvageChanceTest, FallsByThreeATierAndNeverWraps) {
    struct Case {
        uint32_t kind, t45, t46, chance;
    } cases[] = {{0, 0, 0, 50}, {0, 2, 1, 41}, {6, 2, 1, 0},
                 {0, 16, 0, 2}, {0, 17, 0, 0}, {0, 0xFFFFFFFF, 0xFFFFFFFF, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(InvSalvageChance(c.kind, c.t45, c.t46), c.chance) << c.t45 << " " << c.t46;
}

// The later rows each change one condition of the first, and each alone removes the materials
// entry. The second component is 0 throughout, so code 1 is missing while the third keeps code 2:
// codes follow the component's place and are not closed up.
TEST_F(InvSalvageTest, EntriesAreTheComponentsAndTheMaterialsWhenTheItemAllowsThem) {
    struct Case {
        const char* what;
        uint32_t flags, formula, kind;
        std::vector<uint32_t> entries;
    } cases[] = {
        {"plain", 0, 5, 0, {0, 2, 3}},
        {"no materials flag", 0x100, 5, 0, {0, 2}},
        {"no formula", 0, 1498, 0, {0, 2}},
        {"expert kit", 0, 5, 6, {0, 2}},
    };
    for (const Case& c : cases) {
        s_svFlags[SV_TARGET] = c.flags;
        s_svFormula = c.formula;
        s_svToolKind = c.kind;
        Open(SV_C1, 0, SV_C3);
        EXPECT_EQ(Entries(), c.entries) << c.what;
        // Removes the window before the next round opens another under the same child code.
        FrameDestroy(m_window);
    }
}

// With a single component its entry starts chosen. The service receives the entry code 2, not the
// item id 33, and the screen is told after the request.
TEST_F(InvSalvageTest, ExtractingTheChosenComponentClosesTheWindow) {
    Open(0, 0, SV_C3);
    Choose(1); // no such component: the choice stays
    Press(INV_SALVAGE_CHILD_SALVAGE);
    EXPECT_EQ(SvTake(), (SvHeard{"extract 2", "forget 0 0"}));
    EXPECT_FALSE(FrameIsValid(m_window));
}

// While the question is open the window is disabled and nothing has been requested. No gives the
// window back with its choice kept, so the second press asks again without a new Choose; yes sends
// the request and closes.
TEST_F(InvSalvageTest, SalvagingForMaterialsAsksFirstWhenComponentsWouldBeLost) {
    Open(SV_C1, 0, 0);
    Choose(INV_SALVAGE_ENTRY_MATERIALS);
    Press(INV_SALVAGE_CHILD_SALVAGE);
    EXPECT_TRUE(SvTake().empty());
    EXPECT_FALSE(FrameIsEnabled(m_window));
    const uint32_t box = FrameGetChild(m_window, INV_SALVAGE_CHILD_BOX);
    ASSERT_TRUE(box);
    EXPECT_TRUE(IsGameQuestion(box)) << "asked with the game's yes and no, no OK besides";
    FrameNotifyParent(box, INV_SALVAGE_BOX_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(m_window));
    // The test removes the answered box itself, so that the lookup after the next press finds the
    // second question and not this one.
    FrameDestroy(box);
    Press(INV_SALVAGE_CHILD_SALVAGE);
    FrameNotifyParent(FrameGetChild(m_window, INV_SALVAGE_CHILD_BOX), INV_SALVAGE_BOX_NOTIFY_YES,
                      nullptr, nullptr);
    EXPECT_EQ(SvTake(), (SvHeard{"materials", "forget 0 0"}));
    EXPECT_FALSE(FrameIsValid(m_window));
}

// Without components the materials entry starts chosen and nothing would be lost, so no question
// comes up. With three pieces the window stays after the request, but disabled.
TEST_F(InvSalvageTest, AStackKeepsTheWindowAfterAMaterialSalvage) {
    s_svQuantity[SV_TARGET] = 3;
    Open(0, 0, 0);
    Press(INV_SALVAGE_CHILD_SALVAGE);
    EXPECT_EQ(SvTake(), (SvHeard{"materials"}));
    EXPECT_TRUE(FrameIsValid(m_window));
    EXPECT_FALSE(FrameIsEnabled(m_window));
    FrameDestroy(m_window); // a stack's window does not make the screen forget the salvage
    EXPECT_TRUE(SvTake().empty());
}

// Closing sends the cancel request before the screen is told. Losing the kit closes the window
// without a cancel request, and the removal of another item, here 99, changes nothing.
TEST_F(InvSalvageTest, ClosingCancelsAndLosingTheKitCloses) {
    Open(SV_C1, 0, 0);
    FrameClose(m_window);
    EXPECT_EQ(SvTake(), (SvHeard{"cancel", "forget 0 0"}));
    EXPECT_FALSE(FrameIsValid(m_window));

    Open(SV_C1, 0, 0);
    UiMsgItemInBag other = {1, 99, 0, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &other, nullptr);
    EXPECT_TRUE(FrameIsValid(m_window));
    UiMsgItemInBag kit = {1, SV_KIT, 0, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_REMOVED_FROM_BAG, &kit, nullptr);
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_EQ(SvTake(), (SvHeard{"forget 0 0"}));
}

// A null create parameter must still give a working window: no entries, but a cancel button that
// sends its request and closes.
TEST_F(InvSalvageTest, OpenedWithoutChoicesOnlyCancelIsLeft) {
    m_window = FrameCreate(m_parent, 0, 58, InvSalvageProc, nullptr, nullptr);
    ASSERT_TRUE(m_window);
    EXPECT_TRUE(Entries().empty());
    Press(INV_SALVAGE_CHILD_CANCEL);
    EXPECT_EQ(SvTake(), (SvHeard{"cancel", "forget 0 0"}));
}

// Closing and the cancel button each give one decline, although the cancel path also destroys the
// window. After an accept the destruction must not add a decline, which the comparison of the
// whole list would show.
TEST_F(InvSalvageTest, TheUpgradeIsDeclinedExactlyOnceHoweverItCloses) {
    InvUpgradeCreate c = {SV_TARGET, 1, 40, 41};
    uint32_t up = FrameCreate(m_parent, 0, 40, InvUpgradeProc, &c, nullptr);
    FrameClose(up);
    EXPECT_EQ(SvTake(), (SvHeard{"decline"}));
    up = FrameCreate(m_parent, 0, 40, InvUpgradeProc, &c, nullptr);
    FrameNotifyParent(FrameGetChild(up, INV_UPGRADE_CHILD_CANCEL), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(SvTake(), (SvHeard{"decline"}));
    EXPECT_FALSE(FrameIsValid(up));
    up = FrameCreate(m_parent, 0, 40, InvUpgradeProc, &c, nullptr);
    FrameNotifyParent(FrameGetChild(up, INV_UPGRADE_CHILD_APPLY), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(SvTake(), (SvHeard{"accept"}));
    EXPECT_FALSE(FrameIsValid(up));
}

TEST_F(InvSalvageTest, ChoicesShowTheirItemsPictureAndTextsAndTheSelection) {
    Open(SV_C1, 0, 0);
    const uint32_t list = FrameGetChild(m_window, INV_SALVAGE_CHILD_LIST);
    const uint32_t component = CtlFrameListGetItemFrameId(list, 0);
    const uint32_t materials = CtlFrameListGetItemFrameId(list, INV_SALVAGE_ENTRY_MATERIALS);
    ASSERT_TRUE(component && materials);
    const uint32_t picture = FrameGetChild(component, INV_SALVAGE_ENTRY_CHILD_IMAGE);
    ASSERT_TRUE(picture);
    // The picture reports the id of the item it shows, which ties entry 0 to the first component.
    EXPECT_EQ(FrameSendMsg(picture, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr), int(SV_C1));
    EXPECT_TRUE(FrameGetChild(component, INV_SALVAGE_ENTRY_CHILD_DESC));
    // The materials of an item without the placeholder flag: no picture, the placeholder text.
    EXPECT_FALSE(FrameGetChild(materials, INV_SALVAGE_ENTRY_CHILD_IMAGE));
    CArray<char16_t> text(16);
    CtlTextGetCodedText(FrameGetChild(materials, INV_SALVAGE_ENTRY_CHILD_NAME), &text);
    EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(44176)));
    // The first component starts chosen: only its choice shows the selection frame.
    EXPECT_EQ(DrawArt(component, 1, 300, 56).size(), 1u);
    EXPECT_TRUE(DrawArt(materials, 1, 300, 56).empty());
    // Selects through the list this time, not by Choose, because the look of the entries
    // themselves is checked.
    CtlFrameListSetSelection(list, INV_SALVAGE_ENTRY_MATERIALS);
    EXPECT_TRUE(DrawArt(component, 1, 300, 56).empty());
    EXPECT_EQ(DrawArt(materials, 1, 300, 56).size(), 1u);
}

// The y axis points up: 0 is the bottom edge of the 400 by 300 window and 300 its top. The buttons
// are packed from the right edge, and the middle part has to fit between their top and the lower
// edge of the text.
TEST_F(InvSalvageTest, BothWindowsPutTheirButtonsAlongTheBottomAndTheTextsOnTop) {
    // Turns position and size into edges, so that neighbours can be compared directly.
    auto rect = [](uint32_t frame) {
        Coord2f pos{}, size{};
        FrameGetRect(frame, &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    InvSalvageCreate c = {SV_TARGET, {SV_C1, 0, 0}, SV_TARGET, SV_KIT};
    m_window = Ctl(InvSalvageProc, 0, 0, 0, 400, 300, &c, 58);
    const Rect2f cancel = rect(FrameGetChild(m_window, INV_SALVAGE_CHILD_CANCEL));
    const Rect2f salvage = rect(FrameGetChild(m_window, INV_SALVAGE_CHILD_SALVAGE));
    const Rect2f prompt = rect(FrameGetChild(m_window, INV_SALVAGE_CHILD_PROMPT));
    const Rect2f list = rect(FrameGetChild(m_window, INV_SALVAGE_CHILD_LIST));
    EXPECT_EQ(cancel.x1, 400);
    EXPECT_EQ(cancel.y0, 0);
    EXPECT_GE(cancel.x1 - cancel.x0, 100);
    // The salvage button ends exactly where the cancel button starts, without a gap.
    EXPECT_EQ(salvage.x1, cancel.x0);
    EXPECT_EQ(prompt.y1, 300);
    EXPECT_LE(list.y1, prompt.y0);
    EXPECT_GE(list.y0, cancel.y1);
    EXPECT_GT(list.y1, list.y0);

    InvUpgradeCreate u = {SV_TARGET, 1, 40, 41};
    const uint32_t up = Ctl(InvUpgradeProc, 0, 0, 0, 400, 300, &u, 40);
    const uint32_t picture = FrameGetChild(up, INV_UPGRADE_CHILD_IMAGE);
    ASSERT_TRUE(picture);
    EXPECT_EQ(FrameSendMsg(picture, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, nullptr), 40);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(up, INV_UPGRADE_CHILD_NAME)), 7u);
    const Rect2f decline = rect(FrameGetChild(up, INV_UPGRADE_CHILD_CANCEL));
    const Rect2f apply = rect(FrameGetChild(up, INV_UPGRADE_CHILD_APPLY));
    const Rect2f question = rect(FrameGetChild(up, INV_UPGRADE_CHILD_QUESTION));
    const Rect2f shown = rect(picture);
    EXPECT_EQ(decline.x1, 400);
    EXPECT_EQ(apply.x1, decline.x0);
    EXPECT_EQ(question.y1, 300);
    EXPECT_EQ(shown.x0, 0);
    // The picture keeps the 52 by 64 size of an inventory cell whatever the size of the window.
    EXPECT_EQ(shown.x1 - shown.x0, 52);
    EXPECT_EQ(shown.y1 - shown.y0, 64);
    EXPECT_LE(shown.y1, question.y0);
    EXPECT_GE(shown.y0, decline.y1);
}
