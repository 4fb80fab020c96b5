/*
 * Tests the unlock card through its frame procedure, with the game services replaced by stubs. The
 * fixture resets s_unlock and installs the stub table; the stubs record their arguments, chat
 * lines and live handles there. Tests build a GmUnlockRecord, pass it to Enqueue, then inspect the
 * child frames and advance the timer by hand. Teardown puts the default table back and checks that
 * the pictures left no handle open.
 */
#include "ui/game/hud/gmunlockblurb.h"

#include "controls/ctlmarkupctl.h"
#include "gr/prim.h"
#include "ui/controls/uictlthumb.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/hud/gmqueueitem_test_util.h"

#include <string>
#include <vector>

using namespace gmqueueitemtest;

namespace {
namespace gmunlockblurbtest {

// Global state, because the stubs are plain function pointers and their lambdas cannot capture
// anything.
struct UnlockWorld {
    std::vector<std::u16string> chat;
    std::vector<uint32_t> dollMsgs;
    // Raised when a stub makes a handle and lowered by Release, so 0 at the end means each one was
    // given back.
    int composites = 0, materials = 0; // alive
    // What the lookup stubs return; false plays a hero, mission or skill the game does not know.
    bool known = true;
    std::vector<uint32_t> asked; // the ids and words the services were asked about, in order
};
UnlockWorld s_unlock;

// Stands in for all three picture controls. It notes the messages from FRAME_MSG_EX up and leaves
// the rest to the base procedure, so the child frames exist without the real controls' data.
int UnlockStubProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId >= FRAME_MSG_EX)
        s_unlock.dollMsgs.push_back(hdr->msgId);
    return FrameCallBaseProc(hdr, p1, p2);
}

// Each text has its own id, 701 to 706, so a name shown as a description or taken from the wrong
// kind fails the comparison.
const GmUnlockBlurbProcs s_unlockTestProcs = {
    .HeroTexts =
        [](uint32_t hero, uint32_t* name, uint32_t* description) {
            s_unlock.asked.push_back(hero);
            *name = 701;
            *description = 702;
            // The ids are filled in even when this returns false, so code that ignored the result
            // would show a name and be caught.
            return s_unlock.known;
        },
    .MissionTexts =
        [](uint32_t mission, uint32_t* name, uint32_t* description) {
            s_unlock.asked.push_back(mission);
            *name = 703;
            *description = 704;
            return s_unlock.known;
        },
    .SkillName =
        [](uint32_t skill, uint32_t* name) {
            s_unlock.asked.push_back(skill);
            *name = 705;
            return s_unlock.known;
        },
    .SkillDescription =
        [](uint32_t skill) -> const char16_t* {
            s_unlock.asked.push_back(skill);
            return TextEncodeId(706);
        },
    .HeroComposite = [](uint32_t first, uint32_t second) -> HANDLE {
        s_unlock.asked.insert(s_unlock.asked.end(), {first, second});
        ++s_unlock.composites;
        // A made-up handle that must never be used as a real one; Release recognises a composite
        // by this value.
        return reinterpret_cast<HANDLE>(uintptr_t(0x20));
    },
    .ItemMaterial = [](uint32_t file) -> HANDLE {
        s_unlock.asked.push_back(file);
        ++s_unlock.materials;
        const uint32_t white = 0xFFFFFFFF;
        // A real material, because the card passes it to a real image control; Release therefore
        // has to close it.
        return GrMaterialCreateSolidColorEx(&white, 0, 0);
    },
    .Release =
        [](HANDLE h) {
            if (reinterpret_cast<uintptr_t>(h) == 0x20) {
                --s_unlock.composites;
            } else {
                --s_unlock.materials;
                HandleClose(h);
            }
        },
    .DisplayCoded =
        [](uint32_t channel, const char16_t* coded) {
            // Written as a number because the channel constant is private to the card's source
            // file.
            EXPECT_EQ(channel, 10u);
            s_unlock.chat.push_back(coded);
        },
    .doll = UnlockStubProc,
    .missionIcon = UnlockStubProc,
    .skillIcon = UnlockStubProc,
};

// Puts the stub table around each test, on top of the queue setup of GmQueueItemTest.
class GmUnlockTest : public GmQueueItemTest {
  protected:
    void SetUp() override {
        GmQueueItemTest::SetUp();
        // A fresh world per test, so calls and counts of an earlier one cannot leak in.
        s_unlock = UnlockWorld{};
        GmUnlockBlurbInstall(&s_unlockTestProcs);
    }
    void TearDown() override {
        GmUnlockBlurbInstall(nullptr);
        GmQueueItemTest::TearDown();
        // The card releases its handles while it is being created, so both counts must be back at
        // 0 here, whichever test ran.
        EXPECT_EQ(s_unlock.composites, 0);
        EXPECT_EQ(s_unlock.materials, 0);
    }
    static std::u16string Coded(uint32_t blurb, uint32_t code) {
        const uint32_t child = FrameGetChild(blurb, code);
        if (!child)
            return u"<none>";
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(child, &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
};

} // namespace gmunlockblurbtest
} // namespace

using namespace gmunlockblurbtest;

TEST_F(GmUnlockTest, EachKindShowsItsHeaderNamePictureAndChatLine) {
    // Kept in local strings because the item holds bare pointers to them, and they have to outlive
    // each use of it.
    std::u16string itemName = TextEncodeId(720), itemText = TextEncodeId(721);
    // value3 has a value of its own so that passing it on by mistake would show: the expected list
    // holds only 7, 100 and 200.
    const UiMsgAcctFlagSet hero = {.flag = 7, .value1 = 100, .value2 = 200, .value3 = 300};
    const UiMsgAcctUnlockAdded item = {.unlock = 3,
                                       .name = itemName.c_str(),
                                       .description = reinterpret_cast<uintptr_t>(itemText.c_str()),
                                       .fileId = 555};
    const UiMsgAcctUnlockSet mission = {.id = 40, .value = 1};
    const UiMsgAcctSkillUnlocked skill = {.skill = 250, .zero = 0};
    struct Case {
        uint32_t type;
        const void* data;
        uint32_t header, chat;
        std::u16string name, description;
        uint32_t picture;
        // What the services are asked: the hero's texts then its model's two words; the item's
        // picture file; the mission's texts; the skill's name and description.
        std::vector<uint32_t> asked;
    } const cases[] = {
        {0, &hero, 55785, 55786, TextEncodeId(701), TextEncodeId(702), GM_UNLOCK_CHILD_HERO,
         {7, 100, 200}},
        {1, &item, 1154, 1157, itemName, itemText, GM_UNLOCK_CHILD_ITEM, {555}},
        {2, &mission, 1155, 1158, TextEncodeId(703), TextEncodeId(704), GM_UNLOCK_CHILD_MISSION,
         {40}},
        {3, &skill, 1156, 1159, TextEncodeId(705), TextEncodeId(706), GM_UNLOCK_CHILD_SKILL,
         {250, 250}},
    };
    for (const Case& c : cases) {
        // Chat and questions are cleared per case, since each case compares the whole list.
        s_unlock.chat.clear();
        s_unlock.asked.clear();
        // Filled through `data`, the untyped member of the union, so one loop can serve all four
        // kinds.
        const GmUnlockRecord record{.type = c.type, .data = c.data};
        const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &record);
        ASSERT_NE(blurb, 0u);
        EXPECT_EQ(Coded(blurb, GM_UNLOCK_CHILD_HEADER), std::u16string(TextEncodeId(c.header)));
        EXPECT_EQ(Coded(blurb, GM_UNLOCK_CHILD_NAME), c.name) << c.type;
        EXPECT_EQ(Coded(blurb, GM_UNLOCK_CHILD_DESCRIPTION), c.description) << c.type;
        EXPECT_NE(FrameGetChild(blurb, c.picture), 0u) << c.type;
        // Compares order and count as well as values. The hero's texts come before its model words
        // because the picture is made last.
        EXPECT_EQ(s_unlock.asked, c.asked) << c.type;
        EXPECT_EQ(FrameGetUserData(FrameGetChild(blurb, GM_UNLOCK_CHILD_NAME)), c.type);
        // Shown at once (the queue is empty): the chat names what was unlocked.
        EXPECT_TRUE(FadedIn(blurb)) << c.type;
        // Exactly one line: the card is echoed when it shows, not when it is created and again
        // when shown.
        ASSERT_EQ(s_unlock.chat.size(), 1u);
        EXPECT_EQ(s_unlock.chat[0], std::u16string(TextEncode(c.chat, TEXT_PARAM_CODED1,
                                                              c.name.c_str(), 0)));
        // Empties the queue, so the next case is again shown at once and not left waiting behind
        // this card.
        FrameDestroy(blurb);
    }
}

// A mission's picture is the mission thumbnail, without a caption, showing that mission.
TEST_F(GmUnlockTest, AMissionShowsItsThumbnail) {
    // Static so that the stub lambda, which captures nothing, can reach it; cleared first because
    // it keeps its contents if the test runs again in the same process.
    static std::vector<uint32_t> asked;
    asked.clear();
    const UiMissionThumbProcs thumbs = {
        .missionGet = [](uint32_t mission) -> const ConstMissionClientData* {
            asked.push_back(mission);
            // No record is needed: the test looks only at which mission the thumbnail asks for.
            return nullptr;
        },
        .downloadRequestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 1u; },
    };
    UiMissionThumbInstall(&thumbs);
    // A copy of the stub table with just the mission icon made real, so the other services stay
    // stubbed.
    GmUnlockBlurbProcs real = s_unlockTestProcs;
    real.missionIcon = UiMissionThumbProc;
    GmUnlockBlurbInstall(&real);
    const UiMsgAcctUnlockSet mission = {.id = 40, .value = 1};
    const GmUnlockRecord record{.type = GM_UNLOCK_MISSION, .mission = &mission};
    const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &record);
    ASSERT_NE(blurb, 0u);
    const uint32_t thumb = FrameGetChild(blurb, GM_UNLOCK_CHILD_MISSION);
    ASSERT_NE(thumb, 0u);
    EXPECT_TRUE(FrameTestStyles(thumb, MISSIONTHUMB_STYLE_NO_CAPTION));
    // One question, for mission 40, shows that the id passed by address reached the control
    // intact.
    EXPECT_EQ(asked, (std::vector<uint32_t>{40}));
    FrameDestroy(blurb);
    // The fixture restores only the blurb's own table, so the thumbnail's has to be put back here,
    // after the card that used it is gone.
    UiMissionThumbInstall(nullptr);
}

TEST_F(GmUnlockTest, AnItemWithoutDescriptionStaysSevenSeconds) {
    std::u16string itemName = TextEncodeId(720);
    const UiMsgAcctUnlockAdded item = {
        .unlock = 3, .name = itemName.c_str(), .description = 0, .fileId = 555};
    const GmUnlockRecord record{.type = GM_UNLOCK_ITEM, .item = &item};
    const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &record);
    EXPECT_EQ(FrameGetChild(blurb, GM_UNLOCK_CHILD_DESCRIPTION), 0u);
    EXPECT_TRUE(FadedIn(blurb));
    FrameTimerAdvance(6.9f);
    EXPECT_FALSE(FadedOut(blurb));
    FrameTimerAdvance(0.2f);
    EXPECT_TRUE(FadedOut(blurb));
    // No active card is left, so the queue is free for the next one.
    EXPECT_EQ(UiFrameQueueGetActive(), 0u);
}

TEST_F(GmUnlockTest, AShortDescriptionStillShowsSixSecondsAndAClickDismisses) {
    const UiMsgAcctSkillUnlocked skill = {.skill = 250, .zero = 0};
    const GmUnlockRecord record{.type = GM_UNLOCK_SKILL, .skill = &skill};
    const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &record);
    CArray<char16_t> text(32);
    CtlTextMlGetDecodedText(FrameGetChild(blurb, GM_UNLOCK_CHILD_DESCRIPTION), &text);
    // The expected stay: the reading time of the decoded text, raised to 6 when shorter. With 6
    // the two checks fall at 6.95 and 7.05 seconds, either side of the timer's 7.
    const float seconds = std::max(GmTextDisplaySeconds(text.Ptr()), 6.0f);
    FrameTimerAdvance(seconds + 1 - 0.05f);
    EXPECT_FALSE(FadedOut(blurb));
    FrameTimerAdvance(0.1f);
    EXPECT_TRUE(FadedOut(blurb));
    const uint32_t second = Enqueue(GmUnlockBlurbProc, &record);
    // The zeroed message has to count as a left click, so this relies on FRAME_MOUSE_BUTTON_LEFT
    // being the zero value.
    FrameMsgMouse mouse{};
    Deliver(second, FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_FALSE(FrameIsValid(second));
}

// Three unusable records go in first, and the card after them must still show: the refused ones
// may not hold a turn.
TEST_F(GmUnlockTest, BrokenUnlocksNeverBlockTheQueue) {
    // A text that TextValidateCoded refuses, which UnlockCoded turns into no name.
    const char16_t broken[] = {0x8101, 0};
    const UiMsgAcctUnlockAdded item = {
        .unlock = 3, .name = broken, .description = 0, .fileId = 555};
    const UiMsgAcctSkillUnlocked skill = {.skill = 250, .zero = 0};
    const GmUnlockRecord noData{.type = GM_UNLOCK_ITEM, .item = nullptr};
    // 4 is the first kind out of range; the data is valid, so only the check of the type can
    // refuse it.
    const GmUnlockRecord badType{.type = 4, .skill = &skill};
    const GmUnlockRecord badName{.type = GM_UNLOCK_ITEM, .item = &item};
    for (const GmUnlockRecord* r : {&noData, &badType}) {
        const uint32_t blurb = Enqueue(GmUnlockBlurbProc, r);
        EXPECT_FALSE(FadedIn(blurb));
    }
    // A null record has to be refused like the others, without being read.
    Enqueue(GmUnlockBlurbProc, nullptr);
    // A name that is not a coded text is left out; the blurb still shows, echoing nothing.
    const uint32_t shown = Enqueue(GmUnlockBlurbProc, &badName);
    EXPECT_TRUE(FadedIn(shown));
    EXPECT_EQ(FrameGetChild(shown, GM_UNLOCK_CHILD_NAME), 0u);
    // The chat line is built from the name child, so a card without one stays silent.
    EXPECT_TRUE(s_unlock.chat.empty());
    // An unknown skill shows its header and no name.
    s_unlock.known = false;
    const GmUnlockRecord unknown{.type = GM_UNLOCK_SKILL, .skill = &skill};
    // The card before it is still up, so this one only waits. Its children are made at creation,
    // which is enough to check them.
    const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &unknown);
    EXPECT_EQ(FrameGetChild(blurb, GM_UNLOCK_CHILD_NAME), 0u);
}

// Compares the real child rectangles with the layout rules and then the measured size with the
// same sums. An item is used because its picture is narrower than it is high, so swapped sides
// would show.
TEST_F(GmUnlockTest, ThePictureStandsLeftOfTheTextsThatStackFromTheTop) {
    std::u16string itemName = TextEncodeId(720), itemText = TextEncodeId(721);
    const UiMsgAcctUnlockAdded item = {.unlock = 3,
                                       .name = itemName.c_str(),
                                       .description = reinterpret_cast<uintptr_t>(itemText.c_str()),
                                       .fileId = 555};
    const GmUnlockRecord record{.type = GM_UNLOCK_ITEM, .item = &item};
    const uint32_t blurb = Enqueue(GmUnlockBlurbProc, &record);
    ASSERT_NE(blurb, 0u);
    Coord2f outer;
    FrameGetRect(blurb, nullptr, &outer, nullptr, nullptr);
    const FrameInsets in = FrameGetClientInsets(blurb);
    // Child rectangles are relative to the client area, so the border insets are taken off the
    // outer size first.
    const Coord2f client{outer.x - in.left - in.right, outer.y - in.top - in.bottom};
    // The checks below assume the picture fits; a lower client would put its lower edge below 0.
    ASSERT_GE(client.y, 64);
    // Turns position and size into edges; y1 is the upper edge, as y grows upwards.
    const auto rect = [&](uint32_t code) {
        Coord2f pos, size;
        FrameGetRect(FrameGetChild(blurb, code), &pos, &size, nullptr, nullptr);
        return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    };
    // The item picture: 52 x 64 in the high-y left corner, 8 pixels clear of the texts.
    const Rect2f picture = rect(GM_UNLOCK_CHILD_ITEM);
    EXPECT_FLOAT_EQ(picture.x0, 0);
    EXPECT_FLOAT_EQ(picture.y1, client.y);
    EXPECT_FLOAT_EQ(picture.x1 - picture.x0, 52);
    EXPECT_FLOAT_EQ(picture.y1 - picture.y0, 64);
    const Rect2f header = rect(GM_UNLOCK_CHILD_HEADER), name = rect(GM_UNLOCK_CHILD_NAME),
                 text = rect(GM_UNLOCK_CHILD_DESCRIPTION);
    for (const Rect2f& r : {header, name, text}) {
        // 60 is the picture's 52 plus the gap of 8, and all three texts reach the right edge of
        // the client.
        EXPECT_FLOAT_EQ(r.x0, 60);
        EXPECT_FLOAT_EQ(r.x1, client.x);
    }
    // Header on top, 2 pixels, the name, a line of the blurb's font, the description below.
    EXPECT_FLOAT_EQ(header.y1, client.y);
    EXPECT_FLOAT_EQ(name.y1, header.y0 - 2);
    EXPECT_FLOAT_EQ(text.y1, name.y0 - FrameGetTextHeight(blurb));
    // The description fills the rest of the card down to the bottom, whatever height its own text
    // needs.
    EXPECT_FLOAT_EQ(text.y0, 0);
    // Measured: the texts' height with both gaps, beside the picture and its gap.
    const Coord2f m = FrameMeasure(blurb, Coord2f{300, 0});
    const Coord2f headerM =
        FrameMeasure(FrameGetChild(blurb, GM_UNLOCK_CHILD_HEADER), Coord2f{300, 0});
    const Coord2f nameM = FrameMeasure(FrameGetChild(blurb, GM_UNLOCK_CHILD_NAME), Coord2f{300, 0});
    // Repeats the card's rule for the wrapping width of the description: the wider title, but at
    // least 200.
    const float width = std::max({headerM.x, nameM.x, 200.0f});
    const Coord2f textM =
        FrameMeasure(FrameGetChild(blurb, GM_UNLOCK_CHILD_DESCRIPTION), Coord2f{width, 0});
    // The frame's measure adds the tip's border to the blurb's own.
    const float texts = headerM.y + nameM.y + 4 + textM.y + FrameGetTextHeight(blurb);
    // The picture's 64 counts only when the texts are lower than that.
    EXPECT_FLOAT_EQ(m.y - in.top - in.bottom, std::max(texts, 64.0f));
    // The widest text plus 60 for picture and gap; the 200 used for wrapping is not itself a
    // minimum width.
    EXPECT_FLOAT_EQ(m.x - in.left - in.right, std::max({headerM.x, nameM.x, textM.x}) + 60);
}
