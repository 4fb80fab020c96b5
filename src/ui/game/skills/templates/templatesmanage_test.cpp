/*
 * Runs the manager, its pages and the rename dialog on top of a fake store that records calls and
 * chat lines. The tests select entries and click buttons as a user would, then compare the
 * recorded calls, the chat text and the state of the frames. Removal announcements are broadcast
 * by the tests, which lets them arrive after a deletion, while a dialog is open, or in the middle
 * of a rename.
 */
#include "ui/game/skills/templates/templatesmanage.h"

#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlpage.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace templatesmanagetest {

// Skill templates "Mine" (3) and "Fire\Deep" (5), the folder "Fire" (7), and an equipment
// template "Gear" (6).
class TemplatesManageTest : public templatesframestest::TemplatesFrameTest {
  protected:
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        StoreSkill(3, u"Mine", templatestest::WARRIOR);
        // Lies inside the folder, so it is not listed until "Fire" is opened; the rename test
        // depends on that.
        StoreSkill(5, u"Fire\\Deep", templatestest::WARRIOR);
        StoreDir(7, ACCOUNT_TEMPLATE_TYPE_SKILL, u"Fire");
        // An empty record is enough here: the equipment tab is only opened and closed, and the
        // template is not read for its content.
        templatestest::s_world.storedEquips[6] = {};
        templatesframestest::s_store.paths[6] = u"Gear";
    }
    uint32_t Manager(uint32_t initialKind) {
        const TemplatesManageRequest create = {.kind = initialKind};
        return Ctl(TemplatesManageProc, 0, 0, 0, 500, 400, &create);
    }
    // Pages are looked up by kind, the same number ManageBuild gives them as their code.
    static uint32_t Page(uint32_t manager, uint32_t kind) {
        return CtlPageGetPageFrame(FrameGetChild(manager, TEMPLATES_MANAGE_CHILD_TABS),
                                   int32_t(kind));
    }
    static uint32_t Child(uint32_t frame, uint32_t code) { return FrameGetChild(frame, code); }
    static void Click(uint32_t button) { FrameSendMsg(button, CTLBTN_MSG_CLICK, nullptr, nullptr); }
};

TEST_F(TemplatesManageTest, TheManagerOpensOnItsKindsTab) {
    // The first row passes the value for no kind, which has to open the skill tab just as the
    // second does.
    const struct {
        uint32_t initial;
        bool skillShown;
    } cases[] = {{ACCOUNT_TEMPLATE_TYPES, true},
                 {ACCOUNT_TEMPLATE_TYPE_SKILL, true},
                 {ACCOUNT_TEMPLATE_TYPE_EQUIP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        const uint32_t manager = Manager(c.initial);
        EXPECT_EQ(FrameIsShown(Page(manager, ACCOUNT_TEMPLATE_TYPE_SKILL)), c.skillShown);
        EXPECT_EQ(FrameIsShown(Page(manager, ACCOUNT_TEMPLATE_TYPE_EQUIP)), !c.skillShown);
        FrameDestroy(manager);
    }
    const uint32_t manager = Manager(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    // The click has to climb from the page through the tab control before the manager destroys
    // itself.
    Click(Child(Page(manager, ACCOUNT_TEMPLATE_TYPE_EQUIP), TEMPLATES_PAGE_CHILD_CLOSE));
    EXPECT_FALSE(FrameIsValid(manager));
}

TEST_F(TemplatesManageTest, DeletingTellsTheChatAndTheButtonsFollowTheSelection) {
    const uint32_t manager = Manager(ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t page = Page(manager, ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t list = Child(page, TEMPLATES_PAGE_CHILD_LIST);
    const uint32_t del = Child(page, TEMPLATES_PAGE_CHILD_DELETE);
    const uint32_t rename = Child(page, TEMPLATES_PAGE_CHILD_RENAME);
    // A folder first: Open takes Delete's place and Rename is disabled.
    Select(list, 7, 0);
    EXPECT_FALSE(FrameIsShown(del));
    EXPECT_TRUE(FrameIsShown(Child(page, TEMPLATES_PAGE_CHILD_OPEN)));
    EXPECT_FALSE(FrameIsEnabled(rename));
    Select(list, 3, 1);
    EXPECT_TRUE(FrameIsEnabled(del));
    Click(del);
    EXPECT_EQ(templatesframestest::s_store.calls.back(), "remove 3");
    // The whole encoded line is compared, so a wrong text id, kind or name would show up here.
    const std::u16string told = TextEncode(54102, TEXT_PARAM_CODED1, TemplatesGetTypeName(0, 0),
                                           TEXT_PARAM_LITERAL1 + 1, u"Mine", 0u);
    EXPECT_EQ(templatesframestest::s_store.chat, std::vector<std::u16string>{told});
    // The store announces the removal: the entry goes and nothing is selected.
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(3), nullptr);
    // Only the folder is left at the top level; "Fire\Deep" still exists but is listed inside it.
    EXPECT_EQ(Codes(list), std::vector<uint32_t>{TemplatesListEntryCode(7, false)});
    EXPECT_FALSE(FrameIsEnabled(del));
    EXPECT_TRUE(FrameIsEnabled(rename)); // enabled, but it does nothing without a template
    Click(rename);
    EXPECT_FALSE(Child(page, TEMPLATES_PAGE_CHILD_RENAME_DIALOG));
}

TEST_F(TemplatesManageTest, RenamingMovesTheTemplateIntoTheFolderShown) {
    const uint32_t manager = Manager(ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t page = Page(manager, ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t list = Child(page, TEMPLATES_PAGE_CHILD_LIST);
    // The folder must be opened before template 5 can be selected, and the folder shown is the one
    // the new name goes into.
    Select(list, 7, 0);
    Click(Child(page, TEMPLATES_PAGE_CHILD_OPEN));
    Select(list, 5, 1);
    Click(Child(page, TEMPLATES_PAGE_CHILD_RENAME));
    const uint32_t dialog = Child(page, TEMPLATES_PAGE_CHILD_RENAME_DIALOG);
    ASSERT_TRUE(dialog);
    const uint32_t button = Child(dialog, TEMPLATES_RENAME_CHILD_RENAME);
    EXPECT_FALSE(FrameIsEnabled(button));
    const uint32_t box = Child(dialog, TEMPLATES_RENAME_CHILD_NAME);
    FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u"Newer"), nullptr);
    // The change notification is sent by hand after the text is set, because the dialog looks at
    // the box only when told of a change.
    FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(button));
    Click(button);
    // The folder is put in front of the typed name, without a leading backslash.
    EXPECT_EQ(templatesframestest::s_store.calls.back(), "rename 5 Fire\\Newer");
    // The old name appears without its folder, as the store gives it, while the new one is the
    // whole relative path that was asked for.
    const std::u16string told =
        TextEncode(63269, TEXT_PARAM_CODED1, TemplatesGetTypeName(0, 0), TEXT_PARAM_LITERAL1 + 1,
                   u"Deep", TEXT_PARAM_LITERAL1 + 2, u"Fire\\Newer", 0u);
    EXPECT_EQ(templatesframestest::s_store.chat, std::vector<std::u16string>{told});
    EXPECT_FALSE(Child(page, TEMPLATES_PAGE_CHILD_RENAME_DIALOG));
}

// Opens the rename dialog on the skill page for template 3 ("Mine") with a new name typed.
uint32_t OpenRenameOnMine(uint32_t manager) {
    const uint32_t page = CtlPageGetPageFrame(FrameGetChild(manager, TEMPLATES_MANAGE_CHILD_TABS),
                                              int32_t(ACCOUNT_TEMPLATE_TYPE_SKILL));
    TemplatesListSelection select = {3, 1};
    FrameSendMsg(FrameGetChild(page, TEMPLATES_PAGE_CHILD_LIST), TEMPLATES_LIST_MSG_SELECT, &select,
                 nullptr);
    FrameSendMsg(FrameGetChild(page, TEMPLATES_PAGE_CHILD_RENAME), CTLBTN_MSG_CLICK, nullptr,
                 nullptr);
    const uint32_t dialog = FrameGetChild(page, TEMPLATES_PAGE_CHILD_RENAME_DIALOG);
    // Without a dialog there is no box, and 0 is returned; the callers assert on that.
    if (const uint32_t box = FrameGetChild(dialog, TEMPLATES_RENAME_CHILD_NAME)) {
        FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u"Other"), nullptr);
        FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    return dialog;
}

// The store frees the id of a deleted template (and of every template when it is re-read) and
// hands it to the next one: the dialog must never rename by it afterwards.
TEST_F(TemplatesManageTest, ARenameDialogClosesWhenItsTemplateIsRemoved) {
    const uint32_t manager = Manager(ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t dialog = OpenRenameOnMine(manager);
    ASSERT_TRUE(dialog);
    // Proves the dialog was ready to rename, so that the missing rename call at the end is due to
    // the removal.
    ASSERT_TRUE(FrameIsEnabled(Child(dialog, TEMPLATES_RENAME_CHILD_RENAME)));
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(5), nullptr);
    ASSERT_TRUE(FrameIsValid(dialog)); // another template
    // The store has already dropped the template when it announces the removal, so the dialog
    // cannot ask for its name any more.
    templatesframestest::s_store.paths.erase(3);
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(3), nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    // rfind from position 0 matches only at the start of the string, so this finds any recorded
    // call that begins with "rename".
    for (const std::string& call : templatesframestest::s_store.calls)
        EXPECT_EQ(call.rfind("rename", 0), std::string::npos) << call;
}

// The store announces the old template's removal in the middle of a successful rename.
TEST_F(TemplatesManageTest, ARenameReportsAndClosesThoughTheStoreRemovesTheOldTemplateMeanwhile) {
    static TemplatesStoreProcs announcing; // installed past this scope until TearDown
    // Copies the fake so that only rename differs; the other calls are still recorded as before.
    announcing = templatesframestest::s_storeFake;
    // Captures nothing, since it has to convert to a plain function pointer; the fake is reached
    // through its global.
    announcing.rename = [](uint32_t id, const char16_t* name, uint32_t* error) {
        templatesframestest::s_storeFake.rename(id, name, error);
        // Erased before the broadcast, so the old name in the expected chat line can only come
        // from a read made before the rename.
        templatesframestest::s_store.paths.erase(id);
        FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(id), nullptr);
    };
    TemplatesStoreInstall(&announcing);
    const uint32_t manager = Manager(ACCOUNT_TEMPLATE_TYPE_SKILL);
    const uint32_t dialog = OpenRenameOnMine(manager);
    ASSERT_TRUE(dialog);
    Click(Child(dialog, TEMPLATES_RENAME_CHILD_RENAME));
    EXPECT_EQ(templatesframestest::s_store.calls.back(), "rename 3 Other");
    const std::u16string told =
        TextEncode(63269, TEXT_PARAM_CODED1, TemplatesGetTypeName(0, 0), TEXT_PARAM_LITERAL1 + 1,
                   u"Mine", TEXT_PARAM_LITERAL1 + 2, u"Other", 0u);
    EXPECT_EQ(templatesframestest::s_store.chat, std::vector<std::u16string>{told});
    // The dialog outlived the announcement long enough to report, and closed by itself afterwards.
    EXPECT_FALSE(FrameIsValid(dialog));
    // Puts the plain fake back, so the store no longer points at the local copy.
    TemplatesStoreInstall(&templatesframestest::s_storeFake);
}

} // namespace templatesmanagetest
} // namespace
