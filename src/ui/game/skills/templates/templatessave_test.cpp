/*
 * Drives the save dialog through the messages a user's actions would cause, against the fake store
 * of the shared frame fixture. The helpers build a dialog, type into its name box and read back
 * the text and the selection. The tests cover finding names, storing with each kind of result,
 * equipment that arrives late and a source that leaves too early. The fake store records calls and
 * chat lines, and the tests compare these as text.
 */
#include "ui/game/skills/templates/templatessave.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "game/char/chcliapi.h"
#include "game/item/itinv.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace templatessavetest {

// Skill templates "Mine" (3) and "Fire\Deep" (5), and the folder "Fire" (7).
class TemplatesSaveTest : public templatesframestest::TemplatesFrameTest {
  protected:
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        StoreSkill(3, u"Mine", templatestest::WARRIOR);
        StoreSkill(5, u"Fire\\Deep", templatestest::WARRIOR);
        StoreDir(7, ACCOUNT_TEMPLATE_TYPE_SKILL, u"Fire");
        // A folder of the other kind: a skill dialog must not find "Gear" when it is typed.
        StoreDir(8, ACCOUNT_TEMPLATE_TYPE_EQUIP, u"Gear");
    }
    // With source 0 the dialog takes the skill data set here and is ready at once. With an agent
    // it ignores that data and captures the build itself.
    uint32_t Dialog(uint32_t kind, uint32_t source) {
        TemplatesSaveRequest create;
        std::memset(&create, 0, sizeof(create));
        create.kind = kind;
        create.agent = source;
        create.data.skill.profPrimary = templatestest::WARRIOR;
        return Ctl(TemplatesSaveProc, 0, 0, 0, 400, 400, &create);
    }
    static uint32_t Child(uint32_t dialog, uint32_t code) { return FrameGetChild(dialog, code); }
    static void Type(uint32_t dialog, const char16_t* text) {
        const uint32_t box = Child(dialog, TEMPLATES_SAVE_CHILD_NAME);
        FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
        // The dialog looks names up on the change notice, so the helper sends that notice itself
        // after setting the text.
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    static std::u16string Typed(uint32_t dialog) {
        char16_t text[300] = {};
        FrameSendMsg(Child(dialog, TEMPLATES_SAVE_CHILD_NAME), CTL_EDIT_MSG_GET_TEXT, W(300), text);
        return text;
    }
    static TemplatesListSelection Picked(uint32_t dialog) {
        return Selection(Child(dialog, TEMPLATES_SAVE_CHILD_LIST));
    }
};

TEST_F(TemplatesSaveTest, TypedNamesSelectTemplatesAndFolders) {
    const uint32_t dialog = Dialog(ACCOUNT_TEMPLATE_TYPE_SKILL, 0);
    const uint32_t save = Child(dialog, TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(FrameIsEnabled(save)); // no name yet
    // The odd case shows that the comparison ignores case: "mINE" finds "Mine", id 3.
    Type(dialog, u"mINE");
    EXPECT_EQ(Picked(dialog).id, 3u);
    EXPECT_TRUE(FrameIsEnabled(save));
    Type(dialog, u"Nothing like it");
    // A name without a match clears the selection but can still be saved, as a new template.
    EXPECT_EQ(Picked(dialog).id, 0u);
    EXPECT_TRUE(FrameIsEnabled(save));

    Type(dialog, u"fire\\");
    EXPECT_EQ(Picked(dialog).id, 7u);
    EXPECT_EQ(Picked(dialog).isTemplate, 0u);
    // The folder name moves from the box into the selection, which is why Open replaces Save
    // below.
    EXPECT_EQ(Typed(dialog), u"");
    EXPECT_FALSE(FrameIsShown(save));
    EXPECT_TRUE(FrameIsShown(Child(dialog, TEMPLATES_SAVE_CHILD_OPEN)));
    // Enter opens the folder.
    FrameNotifyParent(Child(dialog, TEMPLATES_SAVE_CHILD_NAME), CTL_EDIT_NOTIFY_ENTER, nullptr,
                      nullptr);
    EXPECT_EQ(Path(Child(dialog, TEMPLATES_SAVE_CHILD_LIST)), u"\\Fire\\");
    // An unknown folder changes nothing; ".." selects the way up.
    Type(dialog, u"Gear\\");
    EXPECT_EQ(Typed(dialog), u"Gear\\");
    Type(dialog, u"..\\");
    EXPECT_EQ(Picked(dialog).id, 0u);
    EXPECT_EQ(Picked(dialog).isTemplate, 0u);
    EXPECT_EQ(Typed(dialog), u"");
}

TEST_F(TemplatesSaveTest, SavingStoresUnderTheFolderShownAndTellsTheChat) {
    const struct {
        uint32_t error, text;
    } cases[] = {{ACCT_TEMPLATE_ERROR_NONE, 50529},
                 {ACCT_TEMPLATE_ERROR_NAME, 54104},
                 {ACCT_TEMPLATE_ERROR_FILE, 54103}};
    // Each round changes only the error the fake store reports. The text expected on the chat
    // follows from it, while the stored name and the closing of the dialog stay the same.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The fake store is shared between the rounds, so its records are cleared; otherwise the
        // chat would hold the lines of earlier rounds and the comparison with a single line would
        // fail.
        templatesframestest::s_store.calls.clear();
        templatesframestest::s_store.chat.clear();
        templatesframestest::s_store.saveError = c.error;
        const uint32_t dialog = Dialog(ACCOUNT_TEMPLATE_TYPE_SKILL, 0);
        // Selecting folder 7 and clicking Open moves the list into "Fire", so the name "New" has
        // to be stored as "Fire\New".
        Select(Child(dialog, TEMPLATES_SAVE_CHILD_LIST), 7, 0);
        FrameSendMsg(Child(dialog, TEMPLATES_SAVE_CHILD_OPEN), CTLBTN_MSG_CLICK, nullptr, nullptr);
        Type(dialog, u"New");
        FrameSendMsg(Child(dialog, TEMPLATES_SAVE_CHILD_SAVE), CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(templatesframestest::s_store.calls.back(), "save skill Fire\\New");
        const std::u16string told =
            TextEncode(c.text, TEXT_PARAM_CODED1, TemplatesGetTypeName(0, 0),
                       TEXT_PARAM_LITERAL1 + 1, u"Fire\\New", 0u);
        EXPECT_EQ(templatesframestest::s_store.chat, std::vector<std::u16string>{told});
        EXPECT_FALSE(FrameIsValid(dialog));
    }
}

TEST_F(TemplatesSaveTest, AnEquipmentCaptureWaitsForTheServersEquipmentList) {
    const uint32_t dialog = Dialog(ACCOUNT_TEMPLATE_TYPE_EQUIP, templatestest::HERO);
    const std::vector<std::string>& calls = templatesframestest::s_store.calls;
    // Opening the dialog must already have asked for the hero's equipment; the answer comes later
    // as a broadcast.
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "equip " + std::to_string(templatestest::INVENTORY_HERO)),
              calls.end());
    // A name is typed first, so that the missing build is the only reason left for Save to be
    // disabled.
    Type(dialog, u"Hero gear");
    const uint32_t save = Child(dialog, TEMPLATES_SAVE_CHILD_SAVE);
    EXPECT_FALSE(FrameIsEnabled(save));
    AccountTemplateDataEquip gear{};
    gear.count = 1;
    gear.items[0] = {2, 5, 0, {0, 0, 0}, 0};
    // The list is placed in the store before the broadcast, because the message names only the
    // inventory and not its items.
    templatesframestest::s_store.equips[templatestest::INVENTORY_HERO] = gear;
    // News about another inventory, the player's, must not complete the capture for the hero.
    UiMsgItemEquipSpec other = {templatestest::INVENTORY_PLAYER};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SPEC, &other, nullptr);
    EXPECT_FALSE(FrameIsEnabled(save));
    UiMsgItemEquipSpec hero = {templatestest::INVENTORY_HERO};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SPEC, &hero, nullptr);
    EXPECT_TRUE(FrameIsEnabled(save));
    FrameSendMsg(save, CTLBTN_MSG_CLICK, nullptr, nullptr);
    // The count of 1 in the recorded call shows that the list which arrived late is the one
    // stored.
    EXPECT_EQ(templatesframestest::s_store.calls.back(), "save equip Hero gear items 1");
}

TEST_F(TemplatesSaveTest, ASourceLeavingBeforeItsBuildIsKnownCannotBeSaved) {
    const uint32_t dialog = Dialog(ACCOUNT_TEMPLATE_TYPE_EQUIP, templatestest::HERO);
    Type(dialog, u"Hero gear");
    CharCliActiveHero gone{};
    gone.agent = templatestest::HERO;
    FrameBroadcastMsg(UI_MSG_CHAR_HERO_DEACTIVATE, &gone, nullptr);
    EXPECT_TRUE(Child(dialog, TEMPLATES_SAVE_CHILD_NOTICE));
    // The equipment is now available and is announced for the same inventory, so only the cleared
    // source can keep the dialog from taking it.
    templatesframestest::s_store.equips[templatestest::INVENTORY_HERO] = {};
    UiMsgItemEquipSpec hero = {templatestest::INVENTORY_HERO};
    FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SPEC, &hero, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(dialog, TEMPLATES_SAVE_CHILD_SAVE)));
    // A click sent straight to the disabled button must neither store nor close; the dialog closes
    // only together with a store.
    FrameSendMsg(Child(dialog, TEMPLATES_SAVE_CHILD_SAVE), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(FrameIsValid(dialog));
}

} // namespace templatessavetest
} // namespace
