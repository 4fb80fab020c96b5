/*
 * Drives the pet window through real frame messages while a table of fake services stands in for
 * the game. The fixture resets one shared World, gives it a pet in mode 1 and two hostile agents,
 * and installs the table before a test opens a window. Tests then press buttons or broadcast
 * notices, and check the recorded commands in order along with the image indices the buttons draw.
 * A separate test checks the layout arithmetic without any window.
 */
#include "ui/game/agents/gmpetcommander.h"

#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "agentview/avselect.h"
#include "game/char/chcliapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/game/agents/gmagentcommander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace gmpetcommandertest {

constexpr uint32_t PET = 300;

using Call = std::tuple<std::string, uint32_t, uint32_t>;

struct World {
    std::map<uint32_t, CharCliPetData> pets;
    std::set<uint32_t> hostile;
    uint32_t target = 0;
    // Mode and target commands share one list, so the tests also pin their relative order.
    std::vector<Call> calls;
    // Holds what the window sends through the service table; the tests' own FrameBroadcastMsg
    // calls are not recorded here.
    std::vector<std::pair<uint32_t, uint32_t>> sent; // {msg, first word}
};
World s_w;

const GmCommanderProcs s_procs = {
    .inGameMap = [] { return true; },
    .controlledAgent = [] { return 1u; },
    .currentTarget = [] { return s_w.target; },
    .hostileCharacter = [](uint32_t a) { return s_w.hostile.count(a) != 0; },
    .characterName = [](uint32_t) -> const char16_t* { return nullptr; },
    .heroByAgent = [](uint32_t) -> const CharCliActiveHero* { return nullptr; },
    .petGet = [](uint32_t a) -> const CharCliPetData* {
        // Uses find rather than operator[], which would insert a record and make an unknown pet
        // look known.
        auto it = s_w.pets.find(a);
        return it == s_w.pets.end() ? nullptr : &it->second;
    },
    .pendingCommand = [](uint32_t) { return 0u; },
    .itemName = [](uint32_t) -> const char16_t* { return nullptr; },
    .professionText = [](uint32_t) -> const char16_t* { return nullptr; },
    .setAiMode =
        [](uint32_t a, uint32_t m) {
            s_w.calls.push_back({"mode", a, m});
        },
    .setTarget =
        [](uint32_t a, uint32_t t) {
            s_w.calls.push_back({"target", a, t});
        },
    .cancelCommand = [](uint32_t) {},
    .controlledCancelCommand = [] {},
    .broadcast =
        [](uint32_t msg, void* data) {
            // This message carries a GmCommanderQuery and has to be told apart first, as the code
            // below reads the payload as UiMsgPetCommanderShown.
            if (msg == UI_MSG_PET_COMMANDER_NUMBER) {
                const auto* q = static_cast<const GmCommanderQuery*>(data);
                *q->answer = 4;
                s_w.sent.push_back({msg, uint32_t(q->agentId)});
                return;
            }
            s_w.sent.push_back(
                {msg, uint32_t(static_cast<const UiMsgPetCommanderShown*>(data)->pet)});
        },
    .skillBarProc = nullptr,
};

class GmPetCommanderTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_w = World{};
        CharCliPetData pet = {};
        pet.agent = PET;
        // Mode 1 is the one the release checks expect to see sent back.
        pet.aiMode = 1;
        s_w.pets[PET] = pet;
        // Tests use 70 as a target that is not hostile, so it must stay out of this set.
        s_w.hostile = {50, 60};
        GmCommanderInstall(&s_procs);
    }
    void TearDown() override {
        GmCommanderInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    uint32_t Window(uint32_t pet = PET) {
        return Ctl(GmPetCommanderProc, 0x20, 10, 10, 200, 60,
                   reinterpret_cast<void*>(uintptr_t(pet)), 48);
    }
    static void Press(uint32_t window, uint32_t mode) {
        // The press goes straight to the button's frame and takes effect even while the button is
        // disabled, which the release checks without a target rely on.
        FrameMsgMouse down{0, 0, 5, 5, 1, 1, 0};
        IFrameSend(IFrameFromId(FrameGetChild(window, PET_COMMANDER_CHILD_MODE0 + mode)),
                   FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    }
    // The image each mode button draws.
    static std::vector<uint32_t> Images(uint32_t window) {
        std::vector<uint32_t> images;
        for (uint32_t m = 0; m < CHAR_AI_MODES; ++m) {
            // Cleared for each button so that the first entry is that button's own image. The
            // value 99 marks a button that drew nothing, as real indices run from 0 to 5.
            uiskintest::s_images.clear();
            Draw(FrameGetChild(window, PET_COMMANDER_CHILD_MODE0 + m), ~0u, 32, 32);
            images.push_back(uiskintest::s_images.empty() ? 99 : uiskintest::s_images.front());
        }
        return images;
    }
    static void PetMsg(uint32_t msg, uint32_t value) {
        // Same layout the window reads: the pet first, then the mode or target.
        uintptr_t words[2] = {PET, value};
        FrameBroadcastMsg(msg, words, nullptr);
    }
};

TEST_F(GmPetCommanderTest, ModeZeroAttacksTheTargetAndReleasesThePetToItsMode) {
    const uint32_t w = Window();
    // Creating the window asks for the title number first and announces the opening last.
    EXPECT_EQ(s_w.sent.front(), std::make_pair(uint32_t(UI_MSG_PET_COMMANDER_NUMBER), PET));
    EXPECT_EQ(s_w.sent.back(), std::make_pair(uint32_t(UI_MSG_PET_COMMANDER_OPENED), PET));
    uint32_t pet = 0;
    FrameSendMsg(w, PET_COMMANDER_MSG_AGENT, nullptr, &pet);
    EXPECT_EQ(pet, PET);

    // No target: the pet is released and keeps its mode.
    Press(w, 0);
    // A hostile target: attacked in mode 0; the same target again releases the pet.
    s_w.target = 50;
    Press(w, 0);
    // Indices are 2 * mode plus 1 when selected: button 0 gives 1, the others 2 and 4.
    EXPECT_EQ(Images(w), (std::vector<uint32_t>{1, 2, 4})); // mode 0 draws selected
    PetMsg(UI_MSG_CHAR_PET_AI_MODE, 2);                     // ignored while it attacks
    Press(w, 0);
    // The other buttons set their mode and release the target.
    Press(w, 2);
    // Each press records a target and then a mode. The third pair restores mode 1, which shows
    // that the reported mode 2 was not stored during the attack.
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{"target", PET, 0},
                                            {"mode", PET, 1},
                                            {"target", PET, 50},
                                            {"mode", PET, 0},
                                            {"target", PET, 0},
                                            {"mode", PET, 1},
                                            {"target", PET, 0},
                                            {"mode", PET, 2}}));
    // The fake service only records the mode and sends no notice back, so the window still holds
    // mode 1 and draws button 1 selected as 3.
    EXPECT_EQ(Images(w), (std::vector<uint32_t>{0, 3, 4}));
}

TEST_F(GmPetCommanderTest, ServerChangesFollowTheirPetOnly) {
    const uint32_t w = Window();
    PetMsg(UI_MSG_CHAR_PET_AI_MODE, 2);
    // Mode 2 is now selected, giving 2 * 2 + 1 = 5 for the last button.
    EXPECT_EQ(Images(w), (std::vector<uint32_t>{0, 2, 5}));
    PetMsg(UI_MSG_CHAR_PET_TARGET, 60);
    // A commanded target overrides the look: button 0 is drawn selected although the pet's own
    // mode is still 2.
    EXPECT_EQ(Images(w), (std::vector<uint32_t>{1, 2, 4}));
    // Target 0 would release the pet if the window failed to compare the id.
    uintptr_t other[2] = {PET + 1, 0};
    FrameBroadcastMsg(UI_MSG_CHAR_PET_TARGET, other, nullptr);
    EXPECT_EQ(Images(w), (std::vector<uint32_t>{1, 2, 4}));

    uint32_t open = 0;
    GmCommanderQuery query = {PET, &open};
    FrameBroadcastMsg(UI_MSG_PET_COMMANDER_QUERY, &query, nullptr);
    EXPECT_EQ(open, 1u);

    // Another pet's removal leaves the window; its own closes it.
    FrameBroadcastMsg(UI_MSG_CHAR_PET_REMOVE, reinterpret_cast<void*>(uintptr_t(PET + 1)), nullptr);
    EXPECT_TRUE(FrameIsValid(w));
    // Dropping the notices from creation leaves only the closing one to compare.
    s_w.sent.clear();
    FrameBroadcastMsg(UI_MSG_CHAR_PET_REMOVE, reinterpret_cast<void*>(uintptr_t(PET)), nullptr);
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_EQ(s_w.sent, (std::vector<std::pair<uint32_t, uint32_t>>{
                            {UI_MSG_PET_COMMANDER_CLOSED, PET}}));
}

TEST_F(GmPetCommanderTest, AttackButtonIsEnabledOnlyForAHostileOrCommandedTarget) {
    const uint32_t w = Window();
    const uint32_t attack = FrameGetChild(w, PET_COMMANDER_CHILD_MODE0);
    // Changing the fake target notifies nobody, so each change needs this broadcast before the
    // button is checked.
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(attack));
    s_w.target = 70; // not hostile
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(attack));
    s_w.target = 50;
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(attack));
    PetMsg(UI_MSG_CHAR_PET_TARGET, 60);
    // With no current target left, only the commanded 60 can keep the button enabled.
    s_w.target = 0;
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(attack));
}

// The attack button follows the pet's commanded target as well as the current target, and a
// current target that is no hostile character is never attacked: the press releases the pet.
TEST_F(GmPetCommanderTest, TheAttackButtonFollowsTheCommandedTargetAndSparesFriends) {
    const uint32_t w = Window();
    const uint32_t attack = FrameGetChild(w, PET_COMMANDER_CHILD_MODE0);
    s_w.target = 70; // not hostile
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(attack));
    PetMsg(UI_MSG_CHAR_PET_TARGET, 60); // the pet attacks: the button can release it
    EXPECT_TRUE(FrameIsEnabled(attack));
    Press(w, 0);
    // Agent 70 is not hostile and counts as no target, so the press releases the pet to mode 1
    // instead of attacking.
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{"target", PET, 0}, {"mode", PET, 1}}));
    EXPECT_FALSE(FrameIsEnabled(attack)); // released, and the target is not hostile
    PetMsg(UI_MSG_CHAR_PET_TARGET, 60);
    PetMsg(UI_MSG_CHAR_PET_TARGET, 0); // the server releases it
    EXPECT_FALSE(FrameIsEnabled(attack));
}

TEST_F(GmPetCommanderTest, AWindowForAnUnknownPetSendsNoModeItDoesNotKnow) {
    // Agent 305 has no record, so the window never learns a mode, yet it still answers its buttons
    // with that id.
    const uint32_t w = Window(PET + 5);
    Press(w, 0); // released with no mode to keep: the target goes, no mode is invented
    EXPECT_EQ(s_w.calls, (std::vector<Call>{{"target", PET + 5, 0}}));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(w, PET_COMMANDER_CHILD_MODE0)));
}

TEST(GmPetCommanderLayoutTest, DollButtonsAndBar) {
    // Doll right edge 3 + 60 = 63, first button at 63 + 2 = 65, button top edge 60 - 2 = 58, side
    // 60 - 22 = 38.
    const GmPetCommanderLayout l = GmPetCommanderPlace(200, 60);
    EXPECT_FLOAT_EQ(l.doll.x0, 3);
    EXPECT_FLOAT_EQ(l.doll.x1, 63);
    EXPECT_FLOAT_EQ(l.modes[0].x0, 65);
    EXPECT_FLOAT_EQ(l.modes[0].y1, 58);
    EXPECT_FLOAT_EQ(l.modes[0].x1 - l.modes[0].x0, 38);
    EXPECT_FLOAT_EQ(l.modes[1].x0, l.modes[0].x1);
    EXPECT_FLOAT_EQ(l.health.y1, 58 - 38 - 2);
    EXPECT_FLOAT_EQ(l.health.x1, 200);
    // Height 10 is below the shrink of 22, so the side clamps to 0; the bar top is then 8 - 0 - 2
    // = 6.
    const GmPetCommanderLayout tiny = GmPetCommanderPlace(5, 10);
    EXPECT_GE(tiny.modes[0].x1 - tiny.modes[0].x0, 0);
    EXPECT_GE(tiny.health.y1, 0);
}

} // namespace gmpetcommandertest
