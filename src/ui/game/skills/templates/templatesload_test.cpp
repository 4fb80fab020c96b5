/*
 * Drives the load dialog through its child frames and judges it by what the world and the chat
 * recorded and by whether its frame still exists. Each test opens a dialog for the player or a
 * hero and picks a list entry by id. It then reads the button states or sends the notification a
 * double-click would give.
 */
#include "ui/game/skills/templates/templatesload.h"

#include "controls/ctlbutton.h"
#include "game/char/chcliapi.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace templatesloadtest {

// A warrior's build (3), a monk's (4), a file that holds no template (99) and a folder (7).
class TemplatesLoadTest : public templatesframestest::TemplatesFrameTest {
  protected:
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        StoreSkill(3, u"Warrior build", templatestest::WARRIOR);
        StoreSkill(4, u"Monk build", templatestest::MONK);
        // Id 99 has a path but an empty record, so it can be selected while there is nothing in it
        // to load.
        templatestest::s_world.storedSkills[99] = {};
        templatesframestest::s_store.paths[99] = u"Broken";
        StoreDir(7, ACCOUNT_TEMPLATE_TYPE_SKILL, u"Fire");
    }
    uint32_t Dialog(uint32_t target) {
        // The request is a local, so the pointer is good only until Ctl returns: the dialog has to
        // take what it needs while it is created.
        const TemplatesLoadRequest create = {.kind = ACCOUNT_TEMPLATE_TYPE_SKILL, .agent = target};
        return Ctl(TemplatesLoadProc, 0, 0, 0, 400, 400, &create);
    }
    static uint32_t Child(uint32_t dialog, uint32_t code) { return FrameGetChild(dialog, code); }
    static void Pick(uint32_t dialog, uint32_t id, uint32_t isTemplate) {
        Select(Child(dialog, TEMPLATES_LOAD_CHILD_LIST), id, isTemplate);
    }
};

TEST_F(TemplatesLoadTest, TheLoadButtonFollowsTheSelectionAndTheChecks) {
    struct Case {
        const char* what;
        uint32_t id, isTemplate;
        bool partyLocked;
        // A folder swaps Load for Open; the other rows keep Load shown. The tooltip is expected
        // only for the wrong profession, not for a locked party.
        bool loadShown, loadEnabled, tip, openShown;
    } cases[] = {
        {"nothing selected", 0, 1, false, true, false, false, false},
        {"a build the warrior can take", 3, 1, false, true, true, false, false},
        {"another profession's build", 4, 1, false, true, false, true, false},
        {"the party is locked", 3, 1, true, true, false, false, false},
        {"a file without a template", 99, 1, false, true, false, false, false},
        {"a folder", 7, 0, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        templatesframestest::s_store.partyLocked = c.partyLocked;
        const uint32_t dialog = Dialog(templatestest::PLAYER);
        Pick(dialog, c.id, c.isTemplate);
        const uint32_t load = Child(dialog, TEMPLATES_LOAD_CHILD_LOAD);
        EXPECT_EQ(FrameIsShown(load), c.loadShown);
        EXPECT_EQ(FrameIsEnabled(load), c.loadEnabled);
        EXPECT_EQ(FrameHasTooltip(load), c.tip);
        EXPECT_EQ(FrameIsShown(Child(dialog, TEMPLATES_LOAD_CHILD_OPEN)), c.openShown);
        FrameDestroy(dialog);
    }
}

TEST_F(TemplatesLoadTest, LoadingAppliesTheBuildTellsTheChatAndCloses) {
    const uint32_t dialog = Dialog(templatestest::PLAYER);
    const uint32_t list = Child(dialog, TEMPLATES_LOAD_CHILD_LIST);
    // A double-click on a build the character cannot take does nothing.
    Pick(dialog, 4, 1);
    // Sent in the list's name with the entry's code, so the activation reaches the dialog without
    // going through the disabled Load button.
    FrameNotifyParent(list, TEMPLATES_LIST_NOTIFY_ACTIVATED, W(TemplatesListEntryCode(4, true)),
                      nullptr);
    EXPECT_TRUE(templatestest::s_world.sent.empty());
    EXPECT_TRUE(templatesframestest::s_store.chat.empty());
    ASSERT_TRUE(FrameIsValid(dialog));

    Pick(dialog, 3, 1);
    FrameNotifyParent(list, TEMPLATES_LIST_NOTIFY_ACTIVATED, W(TemplatesListEntryCode(3, true)),
                      nullptr);
    // The order counts: the attributes go out first, then the bar with 103 in its first slot and 0
    // in the other seven.
    EXPECT_EQ(templatestest::s_world.sent,
              (std::vector<std::string>{"attribs 1  / ", "bar 1 103,0,0,0,0,0,0,0"}));
    // The added offsets number the parameters: 0 is the encoded text 901, 1 the name of the kind,
    // 2 the literal template name.
    const std::u16string told =
        TextEncode(50524, TEXT_PARAM_CODED1, TextEncodeId(901), TEXT_PARAM_CODED1 + 1,
                   TemplatesGetTypeName(0, ACCOUNT_TEMPLATE_TYPE_SKILL), TEXT_PARAM_LITERAL1 + 2,
                   u"Warrior build", 0u);
    EXPECT_EQ(templatesframestest::s_store.chat, std::vector<std::u16string>{told});
    EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(TemplatesLoadTest, AHeroLeavingLeavesTheDialogWithANoticeAndNothingToLoad) {
    const uint32_t dialog = Dialog(templatestest::HERO);
    Pick(dialog, 3, 1);
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, TEMPLATES_LOAD_CHILD_LOAD)));
    // Agent 77 is not the dialog's hero, so its leaving must bring up no notice.
    CharCliActiveHero other{};
    other.agent = 77;
    FrameBroadcastMsg(UI_MSG_CHAR_HERO_DEACTIVATE, &other, nullptr);
    EXPECT_FALSE(Child(dialog, TEMPLATES_LOAD_CHILD_NOTICE));
    CharCliActiveHero gone{};
    gone.agent = templatestest::HERO;
    FrameBroadcastMsg(UI_MSG_CHAR_HERO_DEACTIVATE, &gone, nullptr);
    EXPECT_TRUE(Child(dialog, TEMPLATES_LOAD_CHILD_NOTICE));
    EXPECT_FALSE(FrameIsEnabled(Child(dialog, TEMPLATES_LOAD_CHILD_LOAD)));
    // The click goes straight to the disabled button: even so, nothing may be sent for a hero who
    // is gone.
    FrameSendMsg(Child(dialog, TEMPLATES_LOAD_CHILD_LOAD), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(templatestest::s_world.sent.empty());
}

} // namespace templatesloadtest
} // namespace
