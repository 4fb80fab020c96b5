/*
 * Drives the roster window through its own frame procedure while the services behind it are faked.
 * The fakes in s_testProcs answer from s_merc and write back into it what the window creates,
 * dismisses and sends to its dolls. A test fills s_merc, opens the window, posts notifications as
 * if they came from its children, then checks child texts, enabled states and the records. The
 * fixture resets s_merc for each test, but a loop of cases inside one test has to clean up after
 * itself.
 */
#include "ui/game/agents/gmmercenaryroster.h"

#include "os/osinput.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlscroll.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "ui/char/chardelete.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/controls/uictlspin.h"
#include "ui/game/items/gmdoll.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmmercenaryrostertest {

// Heroes, features and the name are what the fakes read; the other members are what they record.
// An all-zero hero is an empty slot, and the features add up to three, so a default window has
// portraits for slots 0 to 2.
struct MercWorld {
    CharCliHeroData heroes[MERC_SLOTS] = {};
    uint32_t features[3] = {3, 0, 0}; // 119, 120, 121
    std::u16string charName = u"Ada Quill";
    std::vector<std::pair<uint32_t, uint32_t>> created;
    std::vector<uint32_t> dismissed;
    std::map<uint32_t, uint32_t> dollAppearance; // doll frame -> last appearance
    // Holds the parts sent since the doll's last appearance message, which empties the list, so
    // the entries describe one look and not a history.
    std::map<uint32_t, std::vector<GmDollComponentParam>> dollParts;
    std::map<uint32_t, uint32_t> dollBackdrop;
    std::map<uint32_t, float> dollOpacity;
};
MercWorld s_merc;

// Makes a slot filled; a nonzero look marks it as a mercenary. The field is zeroed first, so a
// shorter name ends in zeros, while a name as long as the field leaves no terminator.
void Fill(uint32_t slot, const char16_t* name, uint32_t look = 0x55) {
    CharCliHeroData& h = s_merc.heroes[slot];
    h.mercenary = look;
    std::memset(h.name, 0, sizeof h.name);
    for (size_t i = 0; name[i] && i < (sizeof h.name / sizeof h.name[0]); ++i)
        h.name[i] = name[i];
}

// A bare frame that makes no steps of its own, so the tests send notifications 6 and 7 in its
// name.
int SpinnerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

const GmMercenaryProcs s_testProcs = {
    .SlotHero = [](uint32_t slot) { return slot < MERC_SLOTS ? 100 + slot : 0u; },
    .HeroData = [](uint32_t hero) -> const CharCliHeroData* {
        // Hero ids are the slot plus 100: hero 101 is slot 1, and 108 gives null. The offset
        // exposes a mix-up, since a slot number passed as a hero finds nothing.
        return hero >= 100 && hero < 100 + MERC_SLOTS ? &s_merc.heroes[hero - 100] : nullptr;
    },
    .FeatureCount =
        [](uint32_t feature) {
            return feature >= 119 && feature <= 121 ? s_merc.features[feature - 119] : 0u;
        },
    .CharName = []() -> const char16_t* { return s_merc.charName.c_str(); },
    .Create =
        [](uint32_t hero, uint32_t chatter) {
            s_merc.created.push_back({hero, chatter});
        },
    .Dismiss = [](uint32_t hero) { s_merc.dismissed.push_back(hero); },
    .PlayerAppearance = [] { return 0x77u; },
    .PlayerEquipped =
        [](uint32_t, uint32_t* item, uint32_t* dye) {
            *item = 0;
            *dye = 0;
            return false;
        },
    .VisMask = [] { return 0u; },
    .Spinner = SpinnerProc,
    .Doll =
        [](const FrameMsgHdr* hdr, void* p1, void* p2) {
            // The appearance travels in the pointer value itself, while the other messages point
            // at their data, hence the different casts. Records are keyed by frame because the
            // preview and each portrait have a doll of their own.
            if (hdr->msgId == DOLL_MSG_SET_APPEARANCE) {
                s_merc.dollAppearance[hdr->frameId] = uint32_t(reinterpret_cast<uintptr_t>(p1));
                s_merc.dollParts[hdr->frameId].clear();
            } else if (hdr->msgId == DOLL_MSG_SET_BACKGROUND_COLOR) {
                s_merc.dollBackdrop[hdr->frameId] = static_cast<const GmDollColorParam*>(p1)->color;
            } else if (hdr->msgId == DOLL_MSG_SET_OPACITY) {
                s_merc.dollOpacity[hdr->frameId] = *static_cast<const float*>(p1);
            } else if (hdr->msgId == DOLL_MSG_SET_COMPONENT) {
                s_merc.dollParts[hdr->frameId].push_back(
                    *static_cast<const GmDollComponentParam*>(p1));
            }
            // The branches above just listen; the base still gets each message so that the doll
            // behaves as an ordinary frame.
            return FrameCallBaseProc(hdr, p1, p2);
        },
};

class GmMercenaryTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_merc = MercWorld{};
        GmMercenaryInstall(&s_testProcs);
    }
    void TearDown() override {
        // The windows go first, while the fakes are still installed, so that nothing done during
        // their destruction reaches the real services.
        FrameDestroy(m_parent);
        GmMercenaryInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t Open() { return Ctl(GmMercenaryRosterProc, 0, 0, 0, 700, 500); }
    static std::u16string Text(uint32_t window, uint32_t code) {
        CArray<char16_t> text(16);
        CtlTextMlGetCodedText(FrameGetChild(window, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    // Sends the notification from the child's own frame, so the window sees the right child code.
    // A small number such as a slot rides in the pointer parameter.
    static void Notify(uint32_t window, uint32_t code, uint32_t id, uintptr_t p1 = 0) {
        FrameNotifyParent(FrameGetChild(window, code), id, reinterpret_cast<void*>(p1), nullptr);
    }
    static bool Enabled(uint32_t window, uint32_t code) {
        return FrameIsEnabled(FrameGetChild(window, code));
    }
    static bool Shown(uint32_t window, uint32_t code) {
        return FrameIsShown(FrameGetChild(window, code));
    }
    // Portraits take child codes from 0 upwards without a gap, so the first code that has no frame
    // is the count.
    static uint32_t Portraits(uint32_t window) {
        const uint32_t picker = FrameGetChild(window, MERC_CHILD_PICKER);
        uint32_t n = 0;
        while (FrameGetChild(picker, n))
            ++n;
        return n;
    }
};

} // namespace gmmercenaryrostertest
} // namespace

using namespace gmmercenaryrostertest;

TEST_F(GmMercenaryTest, TheAccountsFeaturesGiveTheSlotsUpToEight) {
    // The last case guards the sum: added in 32 bits, 0xFFFFFFFF + 0xFFFFFFFF + 5 wraps to 3,
    // which would look like a plausible count instead of being capped at 8.
    struct Case {
        uint32_t features[3];
        uint32_t slots;
    } const cases[] = {{{0, 0, 0}, 0}, {{1, 2, 0}, 3}, {{4, 4, 4}, 8}, {{0xFFFFFFFF, 0xFFFFFFFF, 5}, 8}};
    for (const Case& c : cases) {
        std::copy(c.features, c.features + 3, s_merc.features);
        EXPECT_EQ(GmMercenaryAvailableSlots(), c.slots);
        const uint32_t window = Open();
        EXPECT_EQ(Portraits(window), c.slots);
        // Slot 0 is chosen even without portraits.
        EXPECT_EQ(Text(window, MERC_CHILD_INFO_TEXT), TextEncodeId(93734));
        FrameDestroy(window);
    }
}

TEST_F(GmMercenaryTest, TheSelectedSlotDecidesTheTextsAndWhichButtonsWork) {
    // Slot 1 stays filled throughout, so picking it gives the dismiss state: Apply works and the
    // chatter choice is hidden. Slot 0 is empty and allows making a mercenary unless another slot
    // already holds the current character, Ada Quill. The last case lacks one letter, so a
    // comparison that stopped at the shorter name would report a false match.
    Fill(1, u"Bren Hale");
    struct Case {
        const char16_t* otherCopy; // a filled slot 2 with this name, or none
        uint32_t slot;
        std::u16string info;
        bool chooser, apply;
    } const cases[] = {
        {nullptr, 1, TextEncode(8, TEXT_PARAM_LITERAL1, u"Bren Hale", 0u), false, true},
        {nullptr, 0, TextEncodeId(93734), true, false},
        {u"Ada Quill", 0, TextEncodeId(93733), false, false},
        {u"Ada Quil", 0, TextEncodeId(93734), true, false},
    };
    for (const Case& c : cases) {
        // Slot 2 outlives the window of the previous case, so it is emptied before it is filled
        // again.
        s_merc.heroes[2] = {};
        if (c.otherCopy)
            Fill(2, c.otherCopy);
        const uint32_t window = Open();
        Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, c.slot);
        EXPECT_EQ(Text(window, MERC_CHILD_INFO_TEXT), c.info) << c.slot;
        EXPECT_EQ(Shown(window, MERC_CHILD_SPINNER), c.chooser) << c.slot;
        EXPECT_EQ(Shown(window, MERC_CHILD_COST_TEXT), c.chooser) << c.slot;
        EXPECT_EQ(Enabled(window, MERC_CHILD_RANDOM), c.chooser) << c.slot;
        EXPECT_EQ(Enabled(window, MERC_CHILD_APPLY), c.apply) << c.slot;
        // "Random" is refused where it is disabled.
        Notify(window, MERC_CHILD_RANDOM, 6);
        // The notification is sent although the button may be disabled, so a count of 0 shows that
        // the window checks the state for itself.
        EXPECT_EQ(s_merc.created.size(), c.chooser ? 1u : 0u) << c.slot;
        s_merc.created.clear();
        FrameDestroy(window);
    }
}

TEST_F(GmMercenaryTest, TheChatterStepsAndWrapsBothWays) {
    const uint32_t window = Open();
    EXPECT_EQ(Text(window, MERC_CHILD_COST_TEXT), TextEncodeId(93735));
    // Notification 6 steps on and 7 steps back: the first 7 returns to the starting text, the
    // second wraps below it to the last one.
    Notify(window, MERC_CHILD_SPINNER, 6);
    EXPECT_EQ(Text(window, MERC_CHILD_COST_TEXT), TextEncodeId(93911));
    Notify(window, MERC_CHILD_SPINNER, 7);
    Notify(window, MERC_CHILD_SPINNER, 7);
    EXPECT_EQ(Text(window, MERC_CHILD_COST_TEXT), TextEncodeId(93751));
    Notify(window, MERC_CHILD_RANDOM, 6);
    // Hero 100 is slot 0. The choice reached by wrapping goes out as chatter 1, so the value sent
    // is not the option's position in the stepping order.
    EXPECT_EQ(s_merc.created, (std::vector<std::pair<uint32_t, uint32_t>>{{100, 1}}));
}

// The chatter spinner is the game's spin control: its lower arrow steps back, the upper one on.
TEST_F(GmMercenaryTest, TheChatterSpinnerIsTheGamesSpinControl) {
    GmMercenaryProcs real = gmmercenaryrostertest::s_testProcs;
    // Just the spinner is replaced; the other fakes stay, so the steps below come from the real
    // control's handling of keys.
    real.Spinner = UiCtlSpinProc;
    GmMercenaryInstall(&real);
    const uint32_t window = Open();
    const uint32_t spin = FrameGetChild(window, MERC_CHILD_SPINNER);
    ASSERT_NE(spin, 0u);
    EXPECT_TRUE(FrameTestStyles(spin, CTL_SCROLL_STYLE_ARROWS_ONLY));
    // KEY_DOWN has the effect of notification 6 and KEY_UP that of 7, so this repeats the walk
    // made with the bare spinner, including the wrap.
    const std::pair<uint32_t, uint32_t> steps[] = {
        {KEY_DOWN, 93911}, {KEY_UP, 93735}, {KEY_UP, 93751}};
    for (const auto& [key, text] : steps) {
        FrameMsgKey k{key, 0, 0};
        IFrameSend(IFrameFromId(spin), FRAME_MSG_KEY_DOWN, &k, nullptr);
        EXPECT_EQ(Text(window, MERC_CHILD_COST_TEXT), TextEncodeId(text)) << key;
    }
}

TEST_F(GmMercenaryTest, DismissingAsksForTheNameAndActsOnlyOnConfirmation) {
    Fill(1, u"Bren Hale");
    const uint32_t window = Open();
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 1);
    Notify(window, MERC_CHILD_APPLY, 6);
    const uint32_t dialog = FrameGetChild(window, MERC_CHILD_CONFIRM);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(Enabled(dialog, UICH_DELETE_CHILD_DELETE));
    // Cancelling dismisses nothing.
    Notify(dialog, UICH_DELETE_CHILD_CANCEL, 6);
    EXPECT_EQ(FrameGetChild(window, MERC_CHILD_CONFIRM), 0u);
    EXPECT_TRUE(s_merc.dismissed.empty());
    // Asking again has to work after a cancel, which needs the first dialog gone from its child
    // code.
    Notify(window, MERC_CHILD_APPLY, 6);
    const uint32_t again = FrameGetChild(window, MERC_CHILD_CONFIRM);
    ASSERT_NE(again, 0u);
    // Typing is skipped: the dialog's closing notification is sent directly, with the typed name
    // as its parameter. Hero 101 is slot 1.
    FrameNotifyParent(again, UICH_DLG_NOTIFY_DONE, const_cast<char16_t*>(u"Bren Hale"), nullptr);
    EXPECT_EQ(s_merc.dismissed, (std::vector<uint32_t>{101}));
}

TEST_F(GmMercenaryTest, AConfirmationDismissesOnlyTheMercenaryWhoseNameWasTyped) {
    Fill(1, u"Bren Hale");
    Fill(2, u"Cora Fenn");
    const uint32_t window = Open();
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 1);
    Notify(window, MERC_CHILD_APPLY, 6);
    const uint32_t dialog = FrameGetChild(window, MERC_CHILD_CONFIRM);
    ASSERT_NE(dialog, 0u);
    // The dialog leaves the picker usable: another slot is picked before the name is confirmed.
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 2);
    // Slot 2 with Cora Fenn is chosen by now, so the name Bren Hale no longer fits and neither
    // mercenary may go.
    FrameNotifyParent(dialog, UICH_DLG_NOTIFY_DONE, const_cast<char16_t*>(u"Bren Hale"), nullptr);
    EXPECT_TRUE(s_merc.dismissed.empty());
    // Confirmed for the slot now chosen, it goes.
    Notify(window, MERC_CHILD_APPLY, 6);
    const uint32_t again = FrameGetChild(window, MERC_CHILD_CONFIRM);
    ASSERT_NE(again, 0u);
    FrameNotifyParent(again, UICH_DLG_NOTIFY_DONE, const_cast<char16_t*>(u"Cora Fenn"), nullptr);
    EXPECT_EQ(s_merc.dismissed, (std::vector<uint32_t>{102}));
}

TEST_F(GmMercenaryTest, AServerNameThatFillsItsFieldIsReadWithinIt) {
    CharCliHeroData& h = s_merc.heroes[0];
    h.mercenary = 0x55;
    // Each unit is filled, leaving no terminator, so code that relied on one would read past the
    // field.
    for (auto& c : h.name)
        c = u'x';
    // The current character gets the same full-length name, so comparing the two names has to stop
    // at the end of the field as well.
    s_merc.charName = std::u16string((sizeof h.name / sizeof h.name[0]), u'x');
    const uint32_t window = Open();
    EXPECT_EQ(Text(window, MERC_CHILD_INFO_TEXT),
              TextEncode(8, TEXT_PARAM_LITERAL1, std::u16string((sizeof h.name / sizeof h.name[0]), u'x').c_str(), 0u));
    // A click past the available portraits is ignored.
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 7);
    // Three slots are available by default, so 7 is out of range here although it is below
    // MERC_SLOTS.
    EXPECT_EQ(Text(window, MERC_CHILD_INFO_TEXT),
              TextEncode(8, TEXT_PARAM_LITERAL1, std::u16string((sizeof h.name / sizeof h.name[0]), u'x').c_str(), 0u));
}

TEST_F(GmMercenaryTest, ThePreviewWearsTheMercenarysPartsOrTheCharactersLook) {
    Fill(1, u"Bren Hale", 0x1234);
    // A part keeps its id in the low 16 bits and its dye in the high 16: 0x00050011 is id 0x11
    // with dye 5. A dye of zero, as in 0x00000012, reaches the doll as encoding 43.
    s_merc.heroes[1].parts[0] = 0x00050011; // dye 5
    s_merc.heroes[1].parts[2] = 0x00000012; // no dye: 43
    // Colours are matched to parts by index, so this one belongs to part 0x12.
    s_merc.heroes[1].colors[2] = 9;
    const uint32_t window = Open();
    const uint32_t doll = FrameGetChild(FrameGetChild(window, MERC_CHILD_PREVIEW), 0);
    ASSERT_NE(doll, 0u);
    // Slot 0 is chosen on opening and is empty, so the preview shows the current character's
    // appearance.
    EXPECT_EQ(s_merc.dollAppearance[doll], 0x77u);
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 1);
    EXPECT_EQ(s_merc.dollAppearance[doll], 0x1234u);
    const auto& parts = s_merc.dollParts[doll];
    // Parts left at zero are skipped, and the new appearance cleared whatever was recorded before,
    // so two remain, in index order.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].id, 0x11u);
    EXPECT_EQ(parts[0].encoding, 5u);
    EXPECT_EQ(parts[1].id, 0x12u);
    EXPECT_EQ(parts[1].encoding, 43u);
    EXPECT_EQ(parts[1].color, 9u);
}

TEST_F(GmMercenaryTest, ThePickerMarksTheChosenPortraitAndFadesFilledOnesIn) {
    Fill(2, u"Bren Hale");
    const uint32_t window = Open();
    const uint32_t picker = FrameGetChild(window, MERC_CHILD_PICKER);
    const uint32_t empty = FrameGetChild(picker, 0), filled = FrameGetChild(picker, 2);
    ASSERT_NE(filled, 0u);
    // The first colour marks the chosen portrait and the second the others; the click on slot 2
    // further down swaps them.
    EXPECT_EQ(s_merc.dollBackdrop[empty], 0xFFF0D050u);
    EXPECT_EQ(s_merc.dollBackdrop[filled], 0xFF100060u);
    // A doll draws a backdrop only with the style that makes one (the real doll asserts so).
    for (const auto& [doll, colour] : s_merc.dollBackdrop)
        EXPECT_TRUE(FrameTestStyles(doll, DOLL_STYLE_BACKGROUND)) << doll;
    // A filled portrait starts fully transparent and fades in, while an empty one is opaque from
    // the start.
    EXPECT_EQ(s_merc.dollOpacity[filled], 0.0f);
    EXPECT_EQ(s_merc.dollOpacity[empty], 1.0f);
    FrameTimerAdvance(0.5f);
    EXPECT_GT(s_merc.dollOpacity[filled], 0.0f);
    EXPECT_LT(s_merc.dollOpacity[filled], 1.0f);
    // The two steps add up to 1.1, past the end of the fade, so the opacity has to stop at exactly
    // 1.
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(s_merc.dollOpacity[filled], 1.0f);
    Notify(window, MERC_CHILD_PICKER, MERC_PICKER_NOTIFY_CLICKED, 2);
    EXPECT_EQ(s_merc.dollBackdrop[empty], 0xFF100060u);
    EXPECT_EQ(s_merc.dollBackdrop[filled], 0xFFF0D050u);
    // A left press on a portrait picks its slot; another button does not.
    FrameMsgMouse right{FRAME_MOUSE_BUTTON_RIGHT, 0, 0, 0, 1, 0, 0};
    FrameNotifyParent(empty, DOLL_NOTIFY_MOUSE_DOWN, &right, nullptr);
    EXPECT_EQ(s_merc.dollBackdrop[filled], 0xFFF0D050u);
    FrameMsgMouse left{0, 0, 0, 0, 1, 0, 0};
    FrameNotifyParent(empty, DOLL_NOTIFY_MOUSE_DOWN, &left, nullptr);
    EXPECT_EQ(s_merc.dollBackdrop[empty], 0xFFF0D050u);
    // The text shows that the press travelled from the doll through the picker to the window,
    // which now describes the empty slot 0.
    EXPECT_EQ(Text(window, MERC_CHILD_INFO_TEXT), TextEncodeId(93734));
}
