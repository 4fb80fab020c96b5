/*
 * Checks the stylist window and its helper functions against fakes for the character's look,
 * credits, inventory, random numbers and sound. The first test calls the helpers directly; the
 * others open the window under the fixture's parent frame, feed it notifications, clicks or timer
 * messages, and read back pickers, cost text, apply button and doll preview. The fakes work on
 * namespace-level state that SetUp resets, so a test that needs another look, credit or random
 * sequence must set it before the step that reads it.
 */
#include "ui/game/character/gmhairstyle.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlslider.h"
#include "controls/ctlview.h"
#include "controls/dialog/dlgmsg.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/account/msgdlgbtn_test_util.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmdoll_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace gmhairstyletest {

// Profession 1, sex 0: 24 faces, 24 hair colours, 26 hair styles, 22 skin colours.
constexpr uint32_t PROFESSION = 1;
constexpr uint32_t HELM_SLOT = 4, HOOD_SLOT = 7;

// Packs a look slot by slot with the fixed test profession. The arguments run face, hair colour,
// hair style, skin, sex, height, which is not the slot order: skin goes to slot 7 and height to
// slot 5. A negative height such as -8 passes through an unsigned cast.
uint32_t Look(uint32_t face, uint32_t hairColor, uint32_t hairStyle, uint32_t skin, uint32_t sex,
              int32_t height) {
    return CharCliAppearanceMake(0, face) | CharCliAppearanceMake(1, hairColor) |
           CharCliAppearanceMake(2, hairStyle) | CharCliAppearanceMake(3, PROFESSION) |
           CharCliAppearanceMake(5, uint32_t(height)) | CharCliAppearanceMake(6, sex) |
           CharCliAppearanceMake(7, skin);
}

const uint32_t LOOK = Look(3, 5, 2, 4, 0, 0);

// The fakes below are lambdas without captures, so what they read and record has to live at
// namespace scope.
uint32_t s_look = 0;
std::map<uint32_t, uint32_t> s_credits;
uint32_t s_gameMaster = 0;
std::vector<uint32_t> s_random, s_sent, s_sounds;

// A feature missing from the credits counts as 0. The lookup asks count first because operator[]
// would add the key to the map.
const GmStylistProcs s_procs = {
    .playerAppearance = [] { return s_look; },
    .featureAvailable =
        [](uint32_t feature) { return s_credits.count(feature) ? s_credits[feature] : 0u; },
    .isGameMaster = [] { return s_gameMaster; },
    .random =
        [] {
            if (s_random.empty())
                return 0u;
            // The value is copied before the erase, which invalidates references to the front
            // element.
            const uint32_t v = s_random.front();
            s_random.erase(s_random.begin());
            return v;
        },
    .sendChoice = [](uint32_t value) { s_sent.push_back(value); },
    .playSoundFile = [](uint32_t file) { s_sounds.push_back(file); },
    .playerInventory = [] { return 9u; },
    .equippedItem =
        [](uint32_t inventory, uint32_t slot, uint32_t* state) {
            *state = inventory == 9 ? 1 : 0;
            return 100 + slot;
        },
    .visMask = [] { return 0x20u; }, // the head costume shown, the body costume not
    .typeEquipSlot =
        [](uint32_t type) { return type == 45   ? HELM_SLOT
                                   : type == 16 ? HOOD_SLOT
                                                : 9u; },
};

class GmStylistTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    // The recorder is set before the recording doll procs are installed, and both sets of fakes
    // are in place before a test can open the window. The starting credits are one for a look and
    // none for a sex change.
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        dolltest::s_rec = &m_rec;
        GmDollSysInstall(&dolltest::Recording());
        GmStylistInstall(&s_procs);
        s_look = LOOK;
        s_credits = {{GM_STYLIST_FEATURE_LOOK, 1}};
        s_gameMaster = 0;
        s_random.clear();
        s_sent.clear();
        s_sounds.clear();
    }
    // The frames go first, while the fakes are still installed, so a call made as the window
    // closes still meets the fakes and a valid recorder.
    void TearDown() override {
        FrameDestroy(m_parent);
        GmStylistInstall(nullptr);
        GmDollSysInstall(nullptr);
        dolltest::s_rec = nullptr;
        UiCtlTextSkinTest::TearDown();
    }
    uint32_t Open() {
        m_window = FrameCreate(m_parent, 0, 33, GmStylistProc, nullptr, nullptr);
        return m_window;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_window, code); }
    GmStylistPickerInfo Picker(uint32_t code) const {
        GmStylistPickerInfo info{};
        FrameSendMsg(Child(code), GM_STYLIST_PICKER_MSG_GET_INFO, &info, nullptr);
        return info;
    }
    // A picker's or the slider's notification as the window receives it.
    void Choose(uint32_t code, uint32_t notify, uint32_t value) {
        // The value travels as a pointer-sized integer and not as an address, so the receiver has
        // to cast it back.
        FrameNotify n = {Child(code), code, notify, reinterpret_cast<void*>(uintptr_t(value)),
                         nullptr};
        Deliver(m_window, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    void Click(uint32_t code) { FrameSendMsg(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr); }
    bool CostShown() const { return FrameIsShown(Child(GM_STYLIST_CHILD_COST)); }
    std::u16string Cost() const {
        CArray<char16_t> text;
        CtlTextMlGetCodedText(Child(GM_STYLIST_CHILD_COST), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    bool ApplyEnabled() const { return FrameIsEnabled(Child(GM_STYLIST_CHILD_APPLY)); }
    // A preview without a doll view fails the test here, yet the zeroed view is still returned,
    // because EXPECT_TRUE doesn't stop the test.
    GmDollView Preview() const {
        GmDollView v{};
        EXPECT_TRUE(GmDollGetView(Child(GM_STYLIST_CHILD_PREVIEW), &v));
        return v;
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    dolltest::Rec m_rec;
    uint32_t m_window = 0;
};

TEST(GmStylistRules, SettersWrapComposeAndPortraitsFollowTheirTables) {
    // {value, largest, result}
    const uint32_t clamps[][3] = {{5, 23, 5},   {23, 23, 23},         {24, 23, 0},
                                  {25, 23, 23}, {0xFFFFFFFF, 23, 23}, {0, 15, 0}};
    // One past the largest wraps to 0, while anything further out gives the largest. Stepping
    // therefore works at both ends: 23 + 1 becomes 0, and 0 - 1, which is 0xFFFFFFFF unsigned,
    // becomes 23.
    for (const auto& c : clamps)
        EXPECT_EQ(GmStylistClamp(c[0], c[1]), c[2]) << c[0] << " " << c[1];

    const uint32_t keep = GM_STYLIST_KEEP;
    EXPECT_EQ(GmStylistCompose(LOOK, keep, keep, keep, keep, keep, false), LOOK);
    // These are the largest values that still count: 63 for the hair style, 31 for the other three
    // features and 15 for the size. The height is the size index minus 8, so 15 gives 7.
    EXPECT_EQ(GmStylistCompose(LOOK, 63, 31, 31, 31, 15, false), Look(31, 31, 63, 31, 0, 7));
    // Out-of-range choices leave their slots alone; size index 0 is the lowest height.
    EXPECT_EQ(GmStylistCompose(LOOK, 64, 32, 32, 32, 16, false), LOOK);
    // The last argument flips the sex and doesn't set it: 0 becomes 1 here, and 1 becomes 0 on the
    // next line, where size index 8 is height 0.
    EXPECT_EQ(GmStylistCompose(LOOK, keep, keep, keep, keep, 0, true), Look(3, 5, 2, 4, 1, -8));
    EXPECT_EQ(GmStylistCompose(Look(3, 5, 2, 4, 1, 0), keep, keep, keep, keep, 8, true), LOOK);

    // {profession, sex, hair style, portrait's hair style}
    const uint32_t portraits[][4] = {{4, 0, 19, 15}, {3, 0, 17, 3}, {3, 1, 4, 3}, {3, 1, 0, 0},
                                     {1, 1, 20, 10}, {9, 0, 3, 2},  {9, 1, 3, 3}, {5, 0, 19, 19}};
    for (const auto& c : portraits) {
        const uint32_t base = CharCliAppearanceMake(3, c[0]) | CharCliAppearanceMake(6, c[1]) |
                              CharCliAppearanceMake(2, c[2]);
        EXPECT_EQ(GmStylistPortraitHairStyle(base), c[3]) << c[0] << " " << c[1] << " " << c[2];
    }

    // A range holds the largest index and not the count, so 24 faces give 23 and 26 hair styles
    // give 25.
    const GmStylistRanges r = GmStylistGetRanges(PROFESSION, 0);
    EXPECT_EQ(r.face, 23u);
    EXPECT_EQ(r.hairColor, 23u);
    EXPECT_EQ(r.hairStyle, 25u);
    EXPECT_EQ(r.skinColor, 21u);
    EXPECT_EQ(GmStylistGetRanges(PROFESSION, 1).hairStyle, 28u);
    // A look without a profession offers nothing.
    EXPECT_EQ(GmStylistGetRanges(0, 0).hairColor, GM_STYLIST_KEEP);
}

TEST_F(GmStylistTest, OpensOnTheCharactersLookWithNothingToApply) {
    Open();
    // kind is the number of the appearance slot that the picker edits, which is why skin colour
    // has 7.
    const struct {
        uint32_t code, kind, selected, largest;
    } pickers[] = {{GM_STYLIST_CHILD_HAIR_STYLE, 2, 2, 25},
                   {GM_STYLIST_CHILD_HAIR_COLOR, 1, 5, 23},
                   {GM_STYLIST_CHILD_FACE, 0, 3, 23},
                   {GM_STYLIST_CHILD_SKIN_COLOR, 7, 4, 21}};
    for (const auto& p : pickers) {
        const GmStylistPickerInfo info = Picker(p.code);
        EXPECT_EQ(info.kind, p.kind) << p.code;
        EXPECT_EQ(info.selected, p.selected) << p.code;
        EXPECT_EQ(info.largest, p.largest) << p.code;
        EXPECT_EQ(info.base, LOOK) << p.code;
    }
    // Height 0 sits at slider position 8, the position being the height plus 8.
    EXPECT_EQ(CtlSliderGetValue(Child(GM_STYLIST_CHILD_SIZE)), 8);
    CArray<char16_t> info;
    CtlTextMlGetCodedText(Child(GM_STYLIST_CHILD_INFO), &info);
    ASSERT_TRUE(info.Count());
    EXPECT_EQ(std::u16string(info.Ptr()),
              std::u16string(TextEncode(87540, TEXT_PARAM_NUM1, 1, TEXT_PARAM_NUM1 + 1, 0, 0)));
    EXPECT_FALSE(CostShown());
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Preview().appearance, LOOK);
    EXPECT_EQ(Preview().items[0], 100u);
    EXPECT_EQ(Preview().items[HELM_SLOT], 0u); // headgear hidden until the box is ticked
    EXPECT_EQ(Preview().items[HOOD_SLOT], 0u);
    EXPECT_EQ(Preview().items[8], 0u); // the body costume is not shown
}

TEST_F(GmStylistTest, ChoicesWrapAndChangesShowTheCost) {
    Open();
    // 24 is one past the largest colour, 23, so the pick wraps to 0. That differs from the own
    // colour, 5, which brings up the cost and enables the apply button.
    Choose(GM_STYLIST_CHILD_HAIR_COLOR, GM_STYLIST_NOTIFY_CHOSEN, 24);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).selected, 0u);
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(Cost(), Coded(87541));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(Preview().appearance, Look(3, 0, 2, 4, 0, 0));
    Choose(GM_STYLIST_CHILD_HAIR_COLOR, GM_STYLIST_NOTIFY_CHOSEN, 0xFFFFFFFF);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).selected, 23u);
    // Back to the own colour: nothing left to apply.
    Choose(GM_STYLIST_CHILD_HAIR_COLOR, GM_STYLIST_NOTIFY_CHOSEN, 5);
    EXPECT_FALSE(CostShown());
    EXPECT_FALSE(ApplyEnabled());
    // The size: a slider position outside its range is no size.
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_CHANGED, 40);
    EXPECT_FALSE(ApplyEnabled());
    // Position 0 is a real choice, height -8, and must not be taken for no choice.
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_CHANGED, 0);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(Preview().appearance, Look(3, 5, 2, 4, 0, -8));
}

TEST_F(GmStylistTest, TheGenderBoxAloneIsAChangeAndRangesFollowTheSex) {
    Open();
    // Flipping the sex is a change even with all features kept. The cost is text 87542 although
    // the character holds a look credit, since that credit doesn't pay for a sex change.
    Click(GM_STYLIST_CHILD_GENDER);
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(Cost(), Coded(87542));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_STYLE).largest, 28u);
    EXPECT_EQ(Preview().appearance, Look(3, 5, 2, 4, 1, 0));
    Click(GM_STYLIST_CHILD_GENDER);
    EXPECT_FALSE(CostShown());
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_STYLE).largest, 25u);

    // A style only the other sex has is clamped when the box is unticked.
    Click(GM_STYLIST_CHILD_GENDER);
    Choose(GM_STYLIST_CHILD_HAIR_STYLE, GM_STYLIST_NOTIFY_CHOSEN, 28);
    Click(GM_STYLIST_CHILD_GENDER);
    // 28 is more than one past 25, so it lands on 25; by the same clamp rule 26 would wrap to 0.
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_STYLE).selected, 25u);
}

TEST_F(GmStylistTest, ApplyAsksOrRefusesByCredit) {
    // Each row pairs the credits held with a face change or a sex change. asks means a question
    // dialog comes up; otherwise a plain message refuses. costText is 87542 for a sex change, or
    // when only the sex credit is there to pay for a look.
    const struct {
        std::map<uint32_t, uint32_t> credits;
        uint32_t gameMaster;
        bool sexChange;
        bool asks;
        uint32_t costText;
    } cases[] = {
        {{{GM_STYLIST_FEATURE_LOOK, 1}}, 0, false, true, 87541},
        {{{GM_STYLIST_FEATURE_LOOK, 1}}, 0, true, false, 87542},
        {{{GM_STYLIST_FEATURE_SEX, 1}}, 0, false, true, 87542}, // the second kind pays
        {{}, 0, false, false, 87541},
        {{}, 1, true, true, 87542}, // a game master is always asked
    };
    for (const auto& c : cases) {
        s_credits = c.credits;
        s_gameMaster = c.gameMaster;
        Open();
        if (c.sexChange)
            Click(GM_STYLIST_CHILD_GENDER);
        else
            Choose(GM_STYLIST_CHILD_FACE, GM_STYLIST_NOTIFY_CHOSEN, 7);
        EXPECT_EQ(Cost(), Coded(c.costText));
        Click(GM_STYLIST_CHILD_APPLY);
        const uint32_t box = Child(GM_STYLIST_CHILD_CONFIRM);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_YES) != 0, c.asks);
        EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_OK) != 0, !c.asks);
        EXPECT_TRUE(c.asks ? IsGameQuestion(box) : IsGameMessageDialog(box));
        // The dialog is a child of the window and goes with it, so the next row starts with a new
        // window under the same code.
        FrameDestroy(m_window);
    }
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(GmStylistTest, AConfirmedLookIsSentAndTheWindowCloses) {
    Open();
    Choose(GM_STYLIST_CHILD_FACE, GM_STYLIST_NOTIFY_CHOSEN, 7);
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_RELEASED, 10);
    Click(GM_STYLIST_CHILD_GENDER);
    // Without a sex credit this first press brings the refusing message. The second press finds
    // the new credit and must put the question in its place under the same child code, or there
    // would be no NO button to click below.
    Click(GM_STYLIST_CHILD_APPLY);
    s_credits[GM_STYLIST_FEATURE_SEX] = 1;
    Click(GM_STYLIST_CHILD_APPLY); // asked again now that a credit arrived: one dialog only
    const uint32_t box = Child(GM_STYLIST_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // The other button closes the dialog and sends nothing.
    FrameSendMsg(FrameGetChild(box, DLG_MSG_CHILD_NO), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_NE(FrameGetChild(m_parent, 33), 0u);
    Click(GM_STYLIST_CHILD_APPLY);
    FrameSendMsg(FrameGetChild(Child(GM_STYLIST_CHILD_CONFIRM), DLG_MSG_CHILD_YES),
                 CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_sent, std::vector<uint32_t>{Look(7, 5, 2, 4, 1, 2)});
    EXPECT_EQ(s_sounds, std::vector<uint32_t>{144759});
    // Looked up through the parent, because m_window no longer names a live frame.
    EXPECT_EQ(FrameGetChild(m_parent, 33), 0u);
}

TEST_F(GmStylistTest, RandomPicksEveryChoiceButTheSize) {
    Open();
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_CHANGED, 3);
    // Face, hair colour, hair style, skin colour, each modulo its count over all chapters
    // (24, 32, 27, 23): a pick past the last choice clamps, or wraps when one past it.
    s_random = {24 + 6, 32 + 30, 27 + 26, 23 + 1};
    // The queued numbers come down to face 6, hair colour 30, hair style 26 and skin colour 1.
    // Colour 30 is well past 23 and becomes 23; style 26 is just one past 25 and becomes 0.
    Click(GM_STYLIST_CHILD_RANDOM);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_FACE).selected, 6u);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).selected, 23u);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_STYLE).selected, 0u);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_SKIN_COLOR).selected, 1u);
    EXPECT_EQ(CtlSliderGetValue(Child(GM_STYLIST_CHILD_SIZE)), 3);
}

TEST_F(GmStylistTest, ALookWithoutChoicesOpensAndRandomKeepsIt) {
    s_look = 0; // no summary: no profession
    Open();
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_FACE).largest, GM_STYLIST_KEEP);
    s_random = {5, 5, 5, 5};
    Click(GM_STYLIST_CHILD_RANDOM);
    // All four queued numbers are still there: the button draws none when there is nothing to
    // choose from.
    EXPECT_EQ(s_random.size(), 4u);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(GmStylistTest, PreviewFadesInExceptForTheSizeAndShowsHeadgearOnRequest) {
    Open();
    const uint32_t preview = Child(GM_STYLIST_CHILD_PREVIEW);
    // The framed background is drawn over the doll and takes none of its room.
    EXPECT_TRUE(FrameHasClass(preview, UiCtlBorderProc));
    const FrameInsets insets = FrameGetClientInsets(preview);
    EXPECT_EQ(insets.left + insets.bottom + insets.right + insets.top, 0.0f);
    const FrameMsgTimer half = {0, 0.5f}, rest = {0, 2.0f};
    Deliver(preview, FRAME_MSG_TIMER, const_cast<FrameMsgTimer*>(&half), nullptr);
    // Half of the fade is 255 * 0.5 = 127.5, cut to 127. The next tick overshoots the fade and
    // must stop at 255.
    EXPECT_EQ(m_rec.opacity, 127u);
    Deliver(preview, FRAME_MSG_TIMER, const_cast<FrameMsgTimer*>(&rest), nullptr);
    EXPECT_EQ(m_rec.opacity, 255u);
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_CHANGED, 12);
    EXPECT_EQ(m_rec.opacity, 255u);
    EXPECT_EQ(Preview().appearance, Look(3, 5, 2, 4, 0, 4));
    Choose(GM_STYLIST_CHILD_SKIN_COLOR, GM_STYLIST_NOTIFY_CHOSEN, 9);
    EXPECT_EQ(m_rec.opacity, 0u);

    Click(GM_STYLIST_CHILD_HELM);
    // The ticked box adds both headgear slots; the second click empties them again and leaves the
    // other items alone.
    EXPECT_EQ(Preview().items[HELM_SLOT], 100u + HELM_SLOT);
    EXPECT_EQ(Preview().items[HOOD_SLOT], 100u + HOOD_SLOT);
    Click(GM_STYLIST_CHILD_HELM);
    EXPECT_EQ(Preview().items[HELM_SLOT], 0u);
    EXPECT_EQ(Preview().items[0], 100u);
    // Back to the own look: the helm box is no change.
    Choose(GM_STYLIST_CHILD_SKIN_COLOR, GM_STYLIST_NOTIFY_CHOSEN, 4);
    Choose(GM_STYLIST_CHILD_SIZE, CTL_SLIDER_NOTIFY_CHANGED, 8);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(GmStylistTest, PickersOfferPortraitsAndReportAPressedOption) {
    // Style 21 is one whose portraits are shown with another style, 3, so the checks can tell the
    // portrait's style from the own one.
    s_look = Look(3, 5, 21, 4, 0, 0);
    Open();
    const uint32_t picker = Child(GM_STYLIST_CHILD_HAIR_COLOR);
    const uint32_t view = FrameGetChild(picker, 0);
    ASSERT_NE(view, 0u);
    const uint32_t list = CtlViewGetPage(view);
    // Hair-colour portraits of this look show style 3 in each colour.
    for (uint32_t i : {0u, 5u, 23u}) {
        GmDollView v{};
        ASSERT_TRUE(GmDollGetView(CtlFrameListGetItemFrameId(list, i), &v)) << i;
        EXPECT_EQ(v.appearance, Look(3, i, 3, 4, 0, 0)) << i;
    }
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 24), 0u);
    // A left press on option 9 chooses it; another button does nothing.
    const uint32_t option = CtlFrameListGetItemFrameId(list, 9);
    FrameMsgMouse m{};
    m.button = FRAME_MOUSE_BUTTON_RIGHT;
    Deliver(option, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).selected, 5u);
    m.button = FRAME_MOUSE_BUTTON_LEFT;
    // The press goes to the option's own frame, so this covers the way from option to picker to
    // window and preview.
    Deliver(option, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).selected, 9u);
    // The preview keeps the own style 21; only the portraits swap it for 3.
    EXPECT_EQ(Preview().appearance, Look(3, 9, 21, 4, 0, 0));
    // A largest index beyond what a picker can name makes no options.
    FrameSendMsg(picker, GM_STYLIST_PICKER_MSG_LARGEST, reinterpret_cast<void*>(uintptr_t(500)),
                 nullptr);
    EXPECT_EQ(Picker(GM_STYLIST_CHILD_HAIR_COLOR).largest, GM_STYLIST_KEEP);
    // The options made earlier must be gone too, or a press could still choose an index that the
    // picker no longer offers.
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

} // namespace gmhairstyletest
} // namespace
