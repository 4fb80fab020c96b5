/*
 * Checks the template list at two levels. The first group calls the pure rules directly: entry
 * codes, order, path moves and text colours. The second builds the list frame over a test store,
 * drives it with the list's own messages, store broadcasts and mouse presses, and reads back its
 * codes, path and selection. The frame tests share s_store and s_world, so a test changes the
 * store or the world first and then sends the message that makes the list look again.
 */
#include "ui/game/skills/templates/templateslist.h"

#include "event/frame/frame_local.h"
#include "ui/game/skills/templates/templatesframes_test_util.h"
#include "ui/game/skills/templates/templateswait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace templateslisttest {

TEST(TemplatesListTest, EntryCodesCarryTheKindInBitZero) {
    EXPECT_EQ(TemplatesListEntryCode(0, false), 0u); // ".."
    // 7 * 2 = 14 for the folder and 14 + 1 = 15 for the template, so a folder and a template with
    // the same id never share a code.
    EXPECT_EQ(TemplatesListEntryCode(7, false), 14u);
    EXPECT_EQ(TemplatesListEntryCode(7, true), 15u);
    EXPECT_TRUE(TemplatesListCodeIsTemplate(15));
    EXPECT_FALSE(TemplatesListCodeIsTemplate(14));
    EXPECT_EQ(TemplatesListCodeId(15), 7u);
}

// Cuts each UTF-16 unit down to one char, which keeps only ASCII names intact; the names used here
// are ASCII. The input must end with a null.
std::string Narrow(const char16_t* s) {
    std::string out;
    while (*s)
        out += char(*s++);
    return out;
}

TEST(TemplatesListTest, OrderPutsFoldersFirstAndUnusableTemplatesLast) {
    // The fields are folder, parent, unusable, name. "build 10" stands before "build 9" to show
    // that numbers compare by value, and the unusable "Another" would come before "build 9" if the
    // name counted more than usability.
    const std::vector<TemplatesListSortKey> keys = {
        {false, false, true, u"Broken"},   {false, false, false, u"build 10"},
        {true, false, false, u"\\pvp 10"}, {false, false, false, u"build 9"},
        {true, true, false, u".."},        {true, false, false, u"\\pvp 9"},
        {false, false, true, u"Another"},  {false, false, false, u"zed"},
    };
    std::vector<TemplatesListSortKey> sorted = keys;
    // TemplatesListSortAfter(a, b) says that b goes before a, while std::stable_sort asks whether
    // a goes before b, so the arguments are swapped.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return TemplatesListSortAfter(b, a); });
    std::vector<std::string> names;
    for (const auto& k : sorted)
        names.push_back(Narrow(k.sortName));
    EXPECT_EQ(names, (std::vector<std::string>{"..", "\\pvp 9", "\\pvp 10", "build 9", "build 10",
                                               "zed", "Another", "Broken"}));
    // An entry must not sort after itself: the standard sorts need a strict order, and a
    // comparison that is true for equal entries breaks that requirement.
    for (const auto& a : keys)
        EXPECT_FALSE(TemplatesListSortAfter(a, a)) << Narrow(a.sortName);
}

TEST(TemplatesListTest, MovesIntoAndOutOfFolders) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\";
    EXPECT_TRUE(TemplatesListPathIsRoot(path));
    // At the root there is nowhere to go, so the move reports false and the next step still starts
    // from a single backslash.
    EXPECT_FALSE(TemplatesListPathUp(path));
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"\\pvp"));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    // The name is the folder's full relative name and replaces the path instead of being appended:
    // from "\pvp\" this gives "\pvp\monks\", not "\pvp\pvp\monks\".
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"\\pvp\\monks"));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\monks\\");
    EXPECT_TRUE(TemplatesListPathUp(path));
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    EXPECT_TRUE(TemplatesListPathUp(path));
    EXPECT_TRUE(TemplatesListPathIsRoot(path));
}

TEST(TemplatesListTest, RefusesFolderNamesThatDoNotFitAndRepairsMalformedPaths) {
    char16_t path[TEMPLATES_LIST_PATH_CHARS] = u"\\pvp\\";
    // 259 characters: the closing backslash makes 260 and the null 261, one more than the buffer
    // holds.
    std::u16string longName(TEMPLATES_LIST_PATH_CHARS - 1, u'a');
    longName[0] = u'\\';
    EXPECT_FALSE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, longName.c_str()));
    EXPECT_FALSE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u""));
    // Covers both refusals above, the name that is too long and the empty one: neither may leave a
    // half-written path.
    EXPECT_EQ(std::u16string(path), u"\\pvp\\");
    // One character less is the longest name that fits: 258 + the backslash + the null = 260.
    longName.pop_back();
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, longName.c_str()));
    EXPECT_EQ(std::u16string(path).size(), TEMPLATES_LIST_PATH_CHARS - 1);
    // A name without its leading backslash still makes a well-formed path.
    ASSERT_TRUE(TemplatesListPathInto(path, TEMPLATES_LIST_PATH_CHARS, u"mine"));
    EXPECT_EQ(std::u16string(path), u"\\mine\\");

    // A path without any backslash is reset to the root. The result is true here, unlike at the
    // root itself, because the path did change.
    char16_t bad[TEMPLATES_LIST_PATH_CHARS] = u"no slashes";
    EXPECT_TRUE(TemplatesListPathUp(bad));
    EXPECT_TRUE(TemplatesListPathIsRoot(bad));
}

TEST(TemplatesListTest, UnusableTemplatesAreGreyed) {
    struct Case {
        bool selected, unusable;
        uint32_t color;
    };
    const Case cases[] = {
        {false, false, 0xFFF0F0F0},
        {true, false, 0xFFFFEAB8},
        {false, true, 0xFFA0A0A0},
        {true, true, 0xFFB4B4B4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesListEntryTextColor(c.selected, c.unusable), c.color)
            << c.selected << c.unusable;
}

} // namespace templateslisttest
} // namespace

namespace {
namespace templateslistframetest {

using CodeList = std::vector<uint32_t>;
constexpr uint32_t SKILL = ACCOUNT_TEMPLATE_TYPE_SKILL;

// A store of skill templates: folders "Fire" (7), "Fire\Old" (8), "fire 10" (9) and "fire 9"
// (10), and an equipment folder (11); templates "B" (3, a monk's), "a" (4), "Fire\In" (5).
class TemplatesListFrameTest : public templatesframestest::TemplatesFrameTest {
  protected:
    // Folder 9 is "fire 10" and folder 10 is "fire 9", so id order and natural name order disagree
    // and the expected lists can tell them apart.
    void SetUp() override {
        TemplatesFrameTest::SetUp();
        StoreDir(7, SKILL, u"Fire");
        StoreDir(8, SKILL, u"Fire\\Old");
        StoreDir(9, SKILL, u"fire 10");
        StoreDir(10, SKILL, u"fire 9");
        StoreDir(11, ACCOUNT_TEMPLATE_TYPE_EQUIP, u"Gear");
        StoreSkill(3, u"B", templatestest::MONK);
        StoreSkill(4, u"a", templatestest::WARRIOR);
        StoreSkill(5, u"Fire\\In", templatestest::WARRIOR);
    }
    // Sends the target before the kind, the same order the load dialog uses, so the target is
    // already known when the kind's entries are made. Target 0 means no character.
    uint32_t List(uint32_t kind = SKILL, uint32_t target = 0) {
        const uint32_t list = Ctl(TemplatesListProc, 0, 0, 0, 300, 300);
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, W(target), nullptr);
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, W(kind), nullptr);
        return list;
    }
    // Dir(0) is the ".." entry, which the expected lists hold only below the root.
    static uint32_t Dir(uint32_t id) { return TemplatesListEntryCode(id, false); }
    static uint32_t Tpl(uint32_t id) { return TemplatesListEntryCode(id, true); }
};

TEST_F(TemplatesListFrameTest, FillsFoldersFirstThenUsableTemplatesAndMovesBetweenFolders) {
    const uint32_t list = List(SKILL, templatestest::PLAYER);
    // Exactly one unload followed by one load: the target message that List sends first must not
    // touch the store.
    EXPECT_EQ(templatesframestest::s_store.calls, (std::vector<std::string>{"unload 0", "load 0"}));
    // At the root: no "..", folders in natural order, the monk's template after the usable one.
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(4), Tpl(3)}));
    EXPECT_EQ(Path(list), u"\\");
    TemplatesListSelection none = Selection(list);
    // "Nothing selected" is id 0 with isTemplate 1. Id 0 with isTemplate 0 is the ".." entry, so
    // code that reads a selection must look at both fields.
    EXPECT_EQ(none.id, 0u);
    EXPECT_EQ(none.isTemplate, 1u);
    Select(list, 0, 0); // ".." does not exist at the root
    EXPECT_EQ(Selection(list).id, 0u);

    Select(list, 7, 0);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
    EXPECT_EQ(Path(list), u"\\Fire\\");
    EXPECT_EQ(Codes(list), (CodeList{Dir(0), Dir(8), Tpl(5)}));
    // A template selected: opening does nothing.
    Select(list, 5, 1);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
    EXPECT_EQ(Path(list), u"\\Fire\\");
    // Inside a folder the parent entry exists and can be selected; opening it moves up one level.
    Select(list, 0, 0);
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_OPEN, nullptr, nullptr);
    EXPECT_EQ(Path(list), u"\\");
}

TEST_F(TemplatesListFrameTest, FollowsTheStoreAndTheTarget) {
    const uint32_t list = List(SKILL, 0);
    // Without a target every template is usable: plain name order ("B" before "a").
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(3), Tpl(4)}));
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, W(templatestest::PLAYER), nullptr);
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(4), Tpl(3)}));
    // The list is not told about the new profession. Going to the hero and back gives it a
    // different target each time, so the templates are judged again for the player.
    templatestest::s_world.primary[templatestest::PLAYER] = templatestest::MONK;
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, W(templatestest::HERO), nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, W(templatestest::PLAYER), nullptr);
    // The player is now a monk, so "B" (3) is usable and the warrior's "a" (4) drops behind it,
    // the reverse of the order before.
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(3), Tpl(4)}));

    // A template saved in another folder still shows (the notice names no folder), among the
    // usable ones by its name; a removed one goes, and a reload keeps the selection.
    Select(list, 3, 1);
    // This only fills the store; the list learns of template 6 from the broadcast, so the store
    // has to be changed first.
    StoreSkill(6, u"Fire\\New", templatestest::MONK);
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_ADDED, W(6), nullptr);
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(3), Tpl(6), Tpl(4)}));
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATE_REMOVED, W(4), nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_RELOAD, nullptr, nullptr);
    EXPECT_EQ(Selection(list).id, 3u);
    // The equipment kind lists only its own folders.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, W(ACCOUNT_TEMPLATE_TYPE_EQUIP), nullptr);
    EXPECT_EQ(Codes(list), (CodeList{Dir(11)}));
    // The number of kinds serves as "no kind", which leaves the list empty.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, W(ACCOUNT_TEMPLATE_TYPES), nullptr);
    EXPECT_EQ(Codes(list), CodeList{});
}

// Each entry re-sorts itself as soon as its usability changes: every entry still gets the
// new target, however far the first ones move.
TEST_F(TemplatesListFrameTest, ANewTargetReachesEveryEntryWhileTheyReSort) {
    // With "B" (3), "C" (6) and "a" (4) in that order, 3 turns unusable and drops behind 4, which
    // moves 6 into its place. A walk by position would then step over 6.
    StoreSkill(6, u"C", templatestest::MONK);
    const uint32_t list = List(SKILL, 0);
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(3), Tpl(6), Tpl(4)}));
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, W(templatestest::PLAYER), nullptr);
    EXPECT_EQ(Codes(list), (CodeList{Dir(7), Dir(10), Dir(9), Tpl(4), Tpl(3), Tpl(6)}));
    // Asks the entries themselves too, since the order shows only the outcome of their sorting.
    for (const uint32_t id : {3u, 6u}) {
        bool unusable = false;
        FrameSendMsg(CtlFrameListGetItemFrameId(Entries(list), Tpl(id)),
                     TEMPLATES_ENTRY_MSG_GET_VALUE, &unusable, nullptr);
        EXPECT_TRUE(unusable) << id;
    }
}

TEST_F(TemplatesListFrameTest, AWaitPanelCoversTheListUntilTheStoreIsRead) {
    templatesframestest::s_store.ready[SKILL] = false;
    const uint32_t list = List(SKILL, 0);
    EXPECT_TRUE(FrameGetChild(list, TEMPLATES_LIST_CHILD_WAIT));
    EXPECT_EQ(Codes(list), CodeList{});
    // Another kind's store says nothing to this list.
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATES_LOADED, W(ACCOUNT_TEMPLATE_TYPE_EQUIP), nullptr);
    EXPECT_EQ(Codes(list), CodeList{});
    // The store must be ready before the notice goes out, because the notice is what makes the
    // list read it.
    templatesframestest::s_store.ready[SKILL] = true;
    FrameBroadcastMsg(UI_MSG_ACCOUNT_TEMPLATES_LOADED, W(SKILL), nullptr);
    // Three folders and two templates: folder 8 and template 5 lie inside "Fire", and folder 11
    // belongs to the equipment kind.
    EXPECT_EQ(Codes(list).size(), 5u);
}

// Records what the list tells its dialog.
std::vector<std::string> s_listHeard;
// Keeps notifications from FRAME_NOTIFY_EX up and passes everything else to the base procedure.
// For a selection, param1 points to a struct, so its fields are copied into the text at once as
// "id/isTemplate"; for the others param1 is itself the number.
int ListParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX) {
        const auto* n = static_cast<const FrameNotify*>(p1);
        std::string line = "notify " + std::to_string(n->notifyId);
        if (n->notifyId == TEMPLATES_LIST_NOTIFY_SELECTED) {
            const auto* s = static_cast<const TemplatesListSelection*>(n->param1);
            line += " " + std::to_string(s->id) + "/" + std::to_string(s->isTemplate);
        } else {
            line += " " + std::to_string(reinterpret_cast<uintptr_t>(n->param1));
        }
        s_listHeard.push_back(line);
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

TEST_F(TemplatesListFrameTest, DoubleClicksOpenFoldersAndActivateTemplates) {
    // The record is a global and outlives a test, so it is emptied before use.
    s_listHeard.clear();
    const uint32_t parent = Ctl(ListParentProc, 0, 0, 0, 400, 400, nullptr, 3);
    const uint32_t list = FrameCreate(parent, 0, 1, TemplatesListProc, nullptr, nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_KIND, W(SKILL), nullptr);
    // Presses the mouse on the entry's own frame, found by its code, so the entry must be in the
    // current list.
    auto click = [&](uint32_t code, bool twice) {
        FrameMsgMouse mouse{};
        mouse.button = FRAME_MOUSE_BUTTON_LEFT;
        mouse.doubleClick = twice ? 1 : 0;
        IFrameSend(IFrameFromId(CtlFrameListGetItemFrameId(Entries(list), code)),
                   FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    };
    click(Tpl(4), false);
    click(Tpl(4), true);
    click(Dir(7), true);
    // The first press selects template 4. The double-click sends the entry code, 4 * 2 + 1 = 9,
    // not the id, and does not repeat the selection. The double-click on folder 7 first reports
    // template 4 as deselected, then the folder as selected, and last a 0 for the move.
    EXPECT_EQ(s_listHeard, (std::vector<std::string>{"notify 8 4/1", "notify 7 9", "notify 6 4",
                                                     "notify 8 7/0", "notify 6 0"}));
    EXPECT_EQ(Path(list), u"\\Fire\\");
}

} // namespace templateslistframetest
} // namespace
