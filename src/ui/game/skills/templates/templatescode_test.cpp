/*
 * Runs the code dialog in real frames on top of the template frame fixture. Each test creates the
 * dialog from a link record, then reads its button states and code box or clicks a button. The
 * results are compared with what the fake store and world recorded, and with the chat and save
 * messages that a screen frame caught. Expected codes come from the account encoder itself, so the
 * tests hold whatever the code format is.
 */
#include "ui/game/skills/templates/templatescode.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "game/item/itinv.h"
#include "game/party/pycliparty.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/chat/gmchatlog.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"
#include "ui/game/skills/templates/templatesstoragemenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace templatescodetest {

// These outlive a single test, so SetUp empties them before the screen can catch anything.
std::vector<std::u16string> s_inserted;
std::vector<uint32_t> s_saveKinds;
// Copies the text and the kind out of the message instead of keeping its pointer, since the
// sender's record need not outlive the call. The two caught messages end here with 0; the rest go
// on to the base proc.
int CodeScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_MSG_CHAT_INSERT_TEXT) {
        s_inserted.push_back(static_cast<const UiMsgChatInsertText*>(p1)->text);
        return 0;
    }
    if (hdr->msgId == UI_MSG_TEMPLATES_SAVE) {
        s_saveKinds.push_back(static_cast<const TemplatesSaveRequest*>(p1)->kind);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The returned string is copied from the array up to its terminator before the array is destroyed.
std::u16string SkillCode(const AccountTemplateDataSkill& data) {
    CArray<char16_t> code;
    AccountCliTemplateSkillToCode(data, &code);
    return code.Ptr();
}

class TemplatesCodeTest : public templatesframestest::TemplatesFrameTest {
  protected:
    // The base SetUp has to come first: it resets the fake world and store and prepares the frame
    // system in which the screen is then created.
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        s_inserted.clear();
        s_saveKinds.clear();
        const uint32_t screen = Ctl(CodeScreenProc, 0, 0, 0, 10, 10, nullptr, 20);
        FrameRegisterMsg(screen, UI_MSG_CHAT_INSERT_TEXT);
        FrameRegisterMsg(screen, UI_MSG_TEMPLATES_SAVE);
        m_build.profPrimary = templatestest::WARRIOR;
        m_build.skill[0] = 1; // a warrior's skill in the fake constants
    }
    // The create record is a local that is gone when this returns, so the dialog can use it only
    // while it is being created.
    uint32_t Dialog(uint32_t agent, uint32_t kind, const char16_t* code, const char16_t* name) {
        const UiMsgTemplateLink create = {agent, kind, code, name};
        return Ctl(TemplatesCodeProc, 0, 0, 0, 500, 400, &create);
    }
    static uint32_t Child(uint32_t dialog, uint32_t code) { return FrameGetChild(dialog, code); }
    // The buffer has one unit more than the dialog's reading limit and starts zeroed, so the
    // result is a terminated, empty string even if the box writes nothing.
    static std::u16string Text(uint32_t dialog, uint32_t box) {
        char16_t text[TEMPLATES_CODE_CHARS + 1] = {};
        FrameSendMsg(Child(dialog, box), CTL_EDIT_MSG_GET_TEXT, W(TEMPLATES_CODE_CHARS + 1), text);
        return text;
    }
    // Setting the text is followed by an explicit change notice to the dialog, so that it reacts
    // as it would to a player typing.
    static void Type(uint32_t dialog, uint32_t box, const char16_t* text) {
        FrameSendMsg(Child(dialog, box), CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text),
                     nullptr);
        FrameNotifyParent(Child(dialog, box), CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // The order is load, save, link, the same as in the expected lists of the tests.
    static std::vector<bool> Buttons(uint32_t dialog) {
        return {FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_LOAD)),
                FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_SAVE)),
                FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_LINK))};
    }
    // Zeroed for each test, as the test library makes a new fixture object every time; SetUp then
    // adds a profession and one skill.
    AccountTemplateDataSkill m_build{};
};

TEST_F(TemplatesCodeTest, AGivenCodeDecidesTheButtons) {
    const std::u16string code = SkillCode(m_build);
    struct Case {
        const char* what;
        const char16_t* code;
        const char16_t* name;
        bool partyLocked;
        std::vector<bool> buttons; // load, save, link
    } cases[] = {
        {"a valid code with a name", code.c_str(), u"Mine", false, {true, true, true}},
        {"no name: no link", code.c_str(), nullptr, false, {true, true, false}},
        {"the party is locked", code.c_str(), u"Mine", true, {false, true, true}},
        {"not a code", u"!!not a code!!", u"Mine", false, {false, false, false}},
        {"an empty code", u"", u"Mine", false, {false, false, false}},
        {"no code", nullptr, u"Mine", false, {false, false, false}},
    };
    // The lock is set before the dialog exists, so the buttons show what it reads at creation.
    // Destroying the dialog at the end keeps one case from reaching the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        templatesframestest::s_store.partyLocked = c.partyLocked;
        const uint32_t dialog = Dialog(0, ACCOUNT_TEMPLATE_TYPE_SKILL, c.code, c.name);
        EXPECT_EQ(Buttons(dialog), c.buttons);
        FrameDestroy(dialog);
    }
    // A kind that is not one (a chat link is outside input) is read as a skill code.
    const uint32_t odd = Dialog(0, 7, code.c_str(), u"Mine");
    // The last case left the party unlocked, which is why load is expected to be enabled here.
    EXPECT_EQ(Buttons(odd), (std::vector<bool>{true, true, true}));
    FrameDestroy(odd);
    // Typing a name enables the link.
    templatesframestest::s_store.partyLocked = false;
    // Created without a name, the dialog starts with its link button disabled, as the table's
    // second case shows.
    const uint32_t dialog = Dialog(0, ACCOUNT_TEMPLATE_TYPE_SKILL, code.c_str(), nullptr);
    Type(dialog, TEMPLATES_CODE_CHILD_NAME, u"Typed");
    EXPECT_EQ(Buttons(dialog), (std::vector<bool>{true, true, true}));
    // The party locking its membership disables loading without closing.
    templatesframestest::s_store.partyLocked = true;
    // The message carries no data, so the flag has to be changed first for the dialog to find the
    // new state when it asks the store.
    FrameBroadcastMsg(UI_MSG_PARTY_LOCK, nullptr, nullptr);
    EXPECT_EQ(Buttons(dialog), (std::vector<bool>{false, true, true}));
}

TEST_F(TemplatesCodeTest, AnAgentsSkillBuildIsCapturedAtOnce) {
    // The skill bar is filled before the dialog is made because a skill build is read during
    // creation, with no later message to wait for.
    templatestest::s_world.bar[0] = 1;
    const uint32_t dialog =
        Dialog(templatestest::PLAYER, ACCOUNT_TEMPLATE_TYPE_SKILL, nullptr, nullptr);
    AccountTemplateDataSkill captured{};
    TemplatesGetSkillData(templatestest::PLAYER, &captured);
    EXPECT_EQ(Text(dialog, TEMPLATES_CODE_CHILD_CODE), SkillCode(captured));
    EXPECT_TRUE(FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_SAVE)));
    FrameSendMsg(Child(dialog, TEMPLATES_CODE_CHILD_SAVE), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_saveKinds, std::vector<uint32_t>{ACCOUNT_TEMPLATE_TYPE_SKILL});
    FrameSendMsg(Child(dialog, TEMPLATES_CODE_CHILD_LOAD), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Checks only that loading sent something, not what it sent.
    EXPECT_FALSE(templatestest::s_world.sent.empty());
}

TEST_F(TemplatesCodeTest, ALinkPostsTheOrdinaryVersionsOfTheSkills) {
    // Skill 45 becomes a PvP version whose linked skill is 1. A pasted build with 45 in its first
    // slot must therefore be posted with 1 there.
    ConstSkillData pvp{};
    pvp.flags = TEMPLATES_SKILLFLAG_PVP_VERSION;
    pvp.linkedSkill = 1;
    templatestest::s_world.skills[45] = pvp;
    AccountTemplateDataSkill pasted = m_build;
    pasted.skill[0] = 45;
    const std::u16string code = SkillCode(pasted);
    const uint32_t dialog = Dialog(0, ACCOUNT_TEMPLATE_TYPE_SKILL, code.c_str(), u"Mine");
    FrameSendMsg(Child(dialog, TEMPLATES_CODE_CHILD_LINK), CTLBTN_MSG_CLICK, nullptr, nullptr);
    AccountTemplateDataSkill plain = pasted;
    plain.skill[0] = 1;
    // The posted text is the name and the code in brackets with a semicolon between them. The code
    // is encoded anew from the replaced skills, so it is not the pasted one.
    EXPECT_EQ(s_inserted, std::vector<std::u16string>{u"[Mine;" + SkillCode(plain) + u"]"});
}

TEST_F(TemplatesCodeTest, AnEquipmentCaptureWaitsForTheServersEquipmentList) {
    // What may happen while the dialog waits: none of it is a code of the player's.
    const struct {
        const char* what;
        void (*meanwhile)(uint32_t dialog);
    } cases[] = {
        {"nothing", [](uint32_t) {}},
        {"the party lock changes",
         [](uint32_t) { FrameBroadcastMsg(UI_MSG_PARTY_LOCK, nullptr, nullptr); }},
        {"a name is typed", [](uint32_t d) { Type(d, TEMPLATES_CODE_CHILD_NAME, u"Gear"); }},
    };
    AccountTemplateDataEquip gear{};
    gear.count = 1;
    gear.items[0] = {2, 5, 0, {0, 0, 0}, 0};
    CArray<char16_t> code;
    AccountCliTemplateEquipToCode(gear, &code);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both are emptied for each case: an old request in the log would satisfy the search
        // below, and an old list would be there before the reply.
        templatesframestest::s_store.calls.clear();
        templatesframestest::s_store.equips.clear();
        const uint32_t dialog =
            Dialog(templatestest::HERO, ACCOUNT_TEMPLATE_TYPE_EQUIP, nullptr, nullptr);
        const std::vector<std::string>& calls = templatesframestest::s_store.calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(),
                            "equip " + std::to_string(templatestest::INVENTORY_HERO)),
                  calls.end());
        c.meanwhile(dialog);
        // The box stays empty and saving stays disabled in each case, since neither a lock change
        // nor a typed name may pass for the awaited list.
        EXPECT_EQ(Text(dialog, TEMPLATES_CODE_CHILD_CODE), u"");
        EXPECT_FALSE(FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_SAVE)));
        // The list goes into the store before the broadcast, because the message names only the
        // inventory and the dialog fetches the items from the store.
        templatesframestest::s_store.equips[templatestest::INVENTORY_HERO] = gear;
        UiMsgItemEquipSpec hero = {templatestest::INVENTORY_HERO};
        FrameBroadcastMsg(UI_MSG_ITEM_EQUIP_SPEC, &hero, nullptr);
        EXPECT_EQ(Text(dialog, TEMPLATES_CODE_CHILD_CODE), std::u16string(code.Ptr()));
        EXPECT_TRUE(FrameIsEnabled(Child(dialog, TEMPLATES_CODE_CHILD_SAVE)));
        FrameDestroy(dialog);
    }
}

} // namespace templatescodetest
} // namespace
