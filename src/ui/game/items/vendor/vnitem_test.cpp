/*
 * Tests the clamping rules as plain functions, and the entry and the editor as real frames with
 * messages delivered to them. The fixture installs a table of fake item services that answer from
 * global sets and record each text lookup, so a test can check both what is shown and how often
 * the service was asked. Notifications to the parent are read from the recorded control notes. Two
 * tests put the default services back, to cover the real spin control and items the item service
 * does not know.
 */
#include "ui/game/items/vendor/vnitem.h"

#include "os/osinput.h"
#include "controls/ctledit.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlscroll.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametooltip.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/skills/uiicon.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
namespace vnitemtest {

// The arguments of one text lookup. The defaulted comparison covers all three, so a test can
// compare whole sequences of lookups.
struct Asked {
    uint32_t item, flags, quantity;
    bool operator==(const Asked&) const = default;
};
// Filled by the fake lookup. Tests clear it between steps, so an expected list proves the number
// and order of the lookups since then.
std::vector<Asked> s_asked;
// Steer the fake item tests; an item in none of them has no flag 4, is not equipped and is not
// marked.
std::set<uint32_t> s_flag4, s_equipped, s_marked;

// The text controls take coded text, so a plain string has to be encoded as a literal first. The
// callers copy the result into a string at once.
const char16_t* Literal(const std::u16string& text) {
    return TextEncode(1, TEXT_PARAM_LITERAL1, text.c_str(), 0);
}
// Builds the item and the flags into the text, so the shown name reveals which lookup made it. For
// item 7, flags 0x4D (77, remainder 25) give "name 7 z", 0x4F gives "name 7 b" and 0x14D gives
// "name 7 v". Only the last digit of the item counts.
std::u16string NameText(uint32_t item, uint32_t flags) {
    return Literal(u"name " + std::u16string(1, char16_t(u'0' + item % 10)) + u" " +
                   std::u16string(1, char16_t(u'a' + flags % 26)));
}
// Leaves out the item, so a description shows only which flags it was looked up with.
std::u16string DescText(uint32_t flags) {
    return Literal(u"desc " + std::u16string(1, char16_t(u'a' + flags % 26)));
}

// Slot 9 is the answer for an item that is not equipped. The null spinProc makes editors without a
// spinner, so tests send its notifications themselves through Spin.
const VnItemProcs s_vnTestProcs = {
    .ItemTestFlag4 = [](uint32_t item) { return s_flag4.count(item) != 0; },
    .ItemGetEquipSlot = [](uint32_t item) { return s_equipped.count(item) ? 2u : 9u; },
    .ItemGetMark = [](uint32_t item) { return s_marked.count(item) != 0; },
    .GetTooltipTextSimple =
        [](uint32_t item, uint32_t flags, uint32_t quantity, const char16_t** name,
           const char16_t** desc) {
            s_asked.push_back({item, flags, quantity});
            // Static because the caller receives bare pointers into these strings, which must
            // outlive the call. The next lookup overwrites them.
            static std::u16string n, d;
            n = NameText(item, flags);
            d = DescText(flags);
            *name = n.c_str();
            *desc = d.c_str();
            return true;
        },
    .spinProc = nullptr,
};

// Answers the image child's lookups with nothing or fixed values, so an entry can be built without
// item data, files or textures.
constexpr GmCtlItemImageProcs s_imageProcs = {
    .ItemCliGetData = [](uint32_t) -> const ItemData* { return nullptr; },
    .ItemCliGetQuantity = [](uint32_t) { return 1u; },
    .PvpGetItem = [](uint32_t) -> const ConstItemPvpItem* { return nullptr; },
    .PvpGetUnlock = [](uint32_t) -> const ConstItemPvpUnlock* { return nullptr; },
    .CompositeGetItemGeometry = [](uint32_t id) { return id; },
    .ArchiveFileExists = [](uint32_t) { return false; },
    .PrefGetFlag = [](uint32_t) { return 0u; },
    .IconGet = [](uint32_t, uint32_t, uint32_t) -> HANDLE { return nullptr; },
    .TextureClose = [](HANDLE) {},
    .tooltips = {nullptr, nullptr, nullptr},
    .tooltipCounted = nullptr,
};

// A page's entry that names its items with other flags.
class CAdjustedEntry : public CVnItem {
  public:
    // Neither base flag value contains 0x100, so the result always differs from the base and a
    // detail entry has to look up its texts twice.
    uint32_t GetShowFlags(uint32_t flags) override { return flags | 0x100; }
};
// The template needs the derived class, so that the control is created as CAdjustedEntry and its
// override is reached.
int AdjustedEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnItemProcOf<CAdjustedEntry>(hdr, p1, p2);
}

class VnItemTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // These containers are global and would otherwise carry answers and records over from the
        // test before.
        s_asked.clear();
        s_flag4.clear();
        s_equipped.clear();
        s_marked.clear();
        ctltest::s_ctlNotes.clear();
        // Has to come before any control is created: an entry looks up its texts, and an editor
        // its spinner, during creation.
        VnItemSetProcs(&s_vnTestProcs);
        GmCtlItemImageInstall(&s_imageProcs);
    }
    void TearDown() override {
        GmCtlItemImageInstall(nullptr);
        // Null puts the default services back, so the fakes do not reach later tests.
        VnItemSetProcs(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The entry reads the item id from the first word of the create record. The code is raised
    // before each use, so every control in a test gets its own.
    uint32_t Entry(uint32_t item, uint32_t styles = 0, FrameProc proc = VnItemProc) {
        const uint32_t create[1] = {item};
        return Ctl(proc, styles, 0, 0, 300, 40, create, ++m_code);
    }
    uint32_t Editor(const VnQuantityCreate* create) {
        return Ctl(VnQuantityProc, 0, 0, 0, 200, 30, create, ++m_code);
    }
    // Reads back the coded text a child holds, or an empty string if there is none.
    static std::u16string Coded(uint32_t id, uint32_t code) {
        CArray<char16_t> text(32);
        CtlTextMlGetCodedText(FrameGetChild(id, code), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string EditText(uint32_t editor) {
        char16_t text[16] = {};
        CtlEditGetText(FrameGetChild(editor, VN_QUANTITY_CHILD_EDIT), 16, text);
        return text;
    }
    // The user types text: the edit reports the change.
    static void Type(uint32_t editor, const char16_t* text) {
        // Outside ShowValue the editor's writing flag is down, so the notification sent here is
        // treated as typing.
        const uint32_t edit = FrameGetChild(editor, VN_QUANTITY_CHILD_EDIT);
        CtlEditSetText(edit, text);
        EditNotify(editor, CTL_EDIT_NOTIFY_CHANGE);
    }
    // Sends the editor the notification its edit box would send, without real keyboard input.
    static void EditNotify(uint32_t editor, uint32_t notifyId) {
        const uint32_t edit = FrameGetChild(editor, VN_QUANTITY_CHILD_EDIT);
        FrameNotify n{edit, VN_QUANTITY_CHILD_EDIT, notifyId, nullptr, nullptr};
        Deliver(editor, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    static void Spin(uint32_t editor, uint32_t notifyId) {
        // The frame id can be 0 because the editor looks only at the code and the notification id
        // of a spinner's message.
        FrameNotify n{0, VN_QUANTITY_CHILD_SPINNER, notifyId, nullptr, nullptr};
        Deliver(editor, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    // Returns the values reported to the parent and empties the record, so each call covers only
    // what happened since the last one.
    static std::vector<uintptr_t> ValueNotes() {
        std::vector<uintptr_t> values;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            if (n.id == VN_QUANTITY_NOTIFY_VALUE)
                values.push_back(n.p1);
        ctltest::s_ctlNotes.clear();
        return values;
    }
    uint32_t m_code = 10;
};

} // namespace vnitemtest
} // namespace

using namespace vnitemtest;

// In the last clamp case the value equals the maximum and so is not above it; it is rounded down
// to a multiple of 7, and 4294967295 becomes 4294967292.
TEST(VnQuantityRules, ClampKeepsTheValueBetweenStepAndMaximum) {
    struct Case {
        uint32_t step, maximum, value, want;
    } cases[] = {
        {5, 12, 14, 12}, // the maximum wins over the step
        {5, 12, 3, 5},   {5, 12, 9, 5},  {5, 12, 10, 10}, {1, 100, 7, 7},
        {1, 0, 0, 0},    {1, 0, 1, 0},   {1, 0, 7, 0},    // maximum 0: always 0
        {5, 3, 1, 3},    {5, 3, 4, 3},   // a step above the maximum: the maximum
        {0, 10, 7, 7},   {0, 10, 0, 1},  // a step of 0 counts as 1
        {7, UINT32_MAX, UINT32_MAX, UINT32_MAX - UINT32_MAX % 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnQuantityClamp(c.step, c.maximum, c.value), c.want)
            << c.step << " " << c.maximum << " " << c.value;
    // The steps are only proposals: 0 lies below the step, and the clamp would raise it to 5
    // again.
    EXPECT_EQ(VnQuantityStepDown(5, 5), 0u);
    EXPECT_EQ(VnQuantityStepDown(5, 3), 5u); // would wrap: the step
    EXPECT_EQ(VnQuantityStepUp(5, 40, 10), 15u);
    EXPECT_EQ(VnQuantityStepUp(5, 40, UINT32_MAX - 2), 40u); // would overflow: the maximum
}

TEST_F(VnItemTest, EditorStartsClampedAndSettersDoNotNotify) {
    // 9 is rounded down to 5, the multiple of the step below it.
    const VnQuantityCreate create = {5, 12, 9};
    const uint32_t editor = Editor(&create);
    EXPECT_EQ(VnQuantityGetValue(editor), 5u);
    EXPECT_EQ(EditText(editor), u"5");
    // To an editor this is a new value: 14 is above the maximum and becomes 12, although 12 is no
    // multiple of 5.
    CtlSendMsg73(editor, 14);
    EXPECT_EQ(VnQuantityGetValue(editor), 12u);
    EXPECT_EQ(EditText(editor), u"12");
    // To an editor this is a new maximum. At 0 it wins over the step, so the value drops from 12
    // to 0.
    CtlSendMsg72(editor, 0);
    EXPECT_EQ(VnQuantityGetValue(editor), 0u);
    EXPECT_EQ(EditText(editor), u"0");
    // Both messages changed the value, yet neither may notify the parent, which hears only of the
    // user's changes.
    EXPECT_TRUE(ValueNotes().empty());

    // Without a create parameter the value is 1.
    EXPECT_EQ(VnQuantityGetValue(Editor(nullptr)), 1u);
    EXPECT_EQ(EditText(Editor(nullptr)), u"1");
}

TEST_F(VnItemTest, TypingSetsTheValueAndLeavesTheTextUntilTheFocusGoes) {
    const VnQuantityCreate create = {1, 100, 1};
    const uint32_t editor = Editor(&create);
    // Parsed as 7 and reported at once, while the box keeps the leading zeros until the blur
    // below.
    Type(editor, u"007");
    EXPECT_EQ(VnQuantityGetValue(editor), 7u);
    EXPECT_EQ(EditText(editor), u"007");
    EXPECT_EQ(ValueNotes(), (std::vector<uintptr_t>{7}));
    EditNotify(editor, CTL_EDIT_NOTIFY_BLUR);
    EXPECT_EQ(EditText(editor), u"7");

    // Each case starts from the value the one before it left. The empty text parses to 0 and is
    // raised to 1, a change from 7; "x" gives 1 again and sends nothing. "250" is cut to 100, and
    // "9999999999", too large for 32 bits, ends at the same 100.
    struct Case {
        const char16_t* typed;
        uint32_t value;
    } cases[] = {
        {u"", 1}, {u"x", 1}, {u"250", 100}, {u"9999999999", 100}, {u"42", 42}, {u"42", 42},
    };
    // The value left by the typing above, against which the first case is compared.
    uint32_t last = 7;
    for (const Case& c : cases) {
        Type(editor, c.typed);
        EXPECT_EQ(VnQuantityGetValue(editor), c.value) << c.value;
        const std::vector<uintptr_t> notes = ValueNotes();
        EXPECT_EQ(notes.size(), c.value != last ? 1u : 0u);
        last = c.value;
    }
}

TEST_F(VnItemTest, ArrowsStepWithinTheRange) {
    const VnQuantityCreate create = {5, 12, 5};
    const uint32_t editor = Editor(&create);
    // Proposes 0, which the clamp raises to 5 again, so nothing changes and no notification
    // follows.
    Spin(editor, VN_QUANTITY_SPIN_DOWN); // at the step: stays
    EXPECT_EQ(VnQuantityGetValue(editor), 5u);
    EXPECT_TRUE(ValueNotes().empty());
    Spin(editor, VN_QUANTITY_SPIN_UP);
    Spin(editor, VN_QUANTITY_SPIN_UP); // 15 is above the maximum
    EXPECT_EQ(VnQuantityGetValue(editor), 12u);
    EXPECT_EQ(EditText(editor), u"12");
    // Only the two upward steps are reported: 5 to 10, then the proposed 15 cut to 12.
    EXPECT_EQ(ValueNotes(), (std::vector<uintptr_t>{10, 12}));
}

// The arrows are by default the game's spin control: its arrow keys step the value as its
// arrows would.
TEST_F(VnItemTest, ArrowsAreTheGamesSpinControl) {
    // Must precede the creation of the editor, which reads the spinner's procedure only then; the
    // fixture's table has none.
    VnItemSetProcs(nullptr);
    const VnQuantityCreate create = {5, 12, 5};
    const uint32_t editor = Editor(&create);
    const uint32_t spin = FrameGetChild(editor, VN_QUANTITY_CHILD_SPINNER);
    ASSERT_NE(spin, 0u);
    EXPECT_TRUE(FrameTestStyles(spin, CTL_SCROLL_STYLE_ARROWS_ONLY));
    // Down from 12 proposes 7, which is rounded to 5, so the way back skips the 10 passed on the
    // way up.
    for (uint32_t key : {KEY_UP, KEY_UP, KEY_DOWN}) {
        FrameMsgKey k{key, 0, 0};
        IFrameSend(IFrameFromId(spin), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    EXPECT_EQ(VnQuantityGetValue(editor), 5u);
    EXPECT_EQ(ValueNotes(), (std::vector<uintptr_t>{10, 12, 5}));
}

TEST_F(VnItemTest, EditorEndsTheEntryOnItsFinishingKeys) {
    const uint32_t editor = Editor(nullptr);
    const uint32_t edit = FrameGetChild(editor, VN_QUANTITY_CHILD_EDIT);
    for (uint32_t notifyId : {CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ESCAPE, CTL_EDIT_NOTIFY_TAB}) {
        // Each key has dropped the focus by the end of its round, so it is set again; the
        // assertion makes sure there is a focus to lose.
        FrameSetFocus(edit);
        ASSERT_EQ(FrameGetFocus(), edit);
        EditNotify(editor, notifyId);
        EXPECT_NE(FrameGetFocus(), edit) << notifyId;
    }
}

TEST_F(VnItemTest, EntryNamesItsItemWithTheQuantityFlags) {
    const uint32_t entry = Entry(7);
    EXPECT_EQ(VnItemGetItemId(entry), 7u);
    EXPECT_EQ(Coded(entry, VN_ITEM_CHILD_NAME), NameText(7, 0x4D));
    EXPECT_EQ(FrameGetChild(entry, VN_ITEM_CHILD_DESC), 0u);
    // Creating the entry with an item costs exactly one lookup, since without a description there
    // is no second text to fetch.
    EXPECT_EQ(s_asked, (std::vector<Asked>{{7, 0x4D, 0}}));
    s_asked.clear();
    // The first quantity switches the flags from 0x4D to 0x4F; the same message sent again must
    // not cause a lookup.
    FrameSendMsg(entry, VN_ITEM_MSG_SET_QUANTITY, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_EQ(Coded(entry, VN_ITEM_CHILD_NAME), NameText(7, 0x4F));
    FrameSendMsg(entry, VN_ITEM_MSG_SET_QUANTITY, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
    EXPECT_EQ(s_asked, (std::vector<Asked>{{7, 0x4F, 3}})); // unchanged: not asked again

    // Changes of other items leave it alone; its own item is read again.
    s_asked.clear();
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(8)), nullptr);
    EXPECT_TRUE(s_asked.empty());
    FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(7)), nullptr);
    EXPECT_EQ(s_asked, (std::vector<Asked>{{7, 0x4F, 3}}));

    // A new item through message 75; forgetting it leaves no item.
    const uint32_t record[1] = {9};
    FrameSendMsg(entry, VN_ITEM_MSG_SET_ITEM, const_cast<uint32_t*>(record), nullptr);
    EXPECT_EQ(VnItemGetItemId(entry), 9u);
    // Still 0x4F: the quantity of 3 belongs to the entry and outlasts the change of item.
    EXPECT_EQ(Coded(entry, VN_ITEM_CHILD_NAME), NameText(9, 0x4F));
    // To an entry, message 72 means forgetting its item.
    CtlSendMsg72NoData(entry);
    // Starts at 1 so that the 0 read below must have been written by the entry.
    uint32_t info = 1;
    VnItemGetItemInfo(entry, &info);
    EXPECT_EQ(info, 0u);
}

TEST_F(VnItemTest, DetailDescriptionUsesTheUnadjustedFlags) {
    const uint32_t plain = Entry(7, VN_ITEM_STYLE_DETAIL);
    EXPECT_EQ(Coded(plain, VN_ITEM_CHILD_DESC), DescText(0x4D));
    // Drops the lookup made by the plain entry, so the list below belongs to the adjusted one
    // alone.
    s_asked.clear();
    const uint32_t adjusted = Entry(7, VN_ITEM_STYLE_DETAIL, AdjustedEntryProc);
    EXPECT_EQ(Coded(adjusted, VN_ITEM_CHILD_NAME), NameText(7, 0x14D));
    EXPECT_EQ(Coded(adjusted, VN_ITEM_CHILD_DESC), DescText(0x4D));
    // The name is looked up first with the adjusted flags, then the description with the base
    // flags.
    EXPECT_EQ(s_asked, (std::vector<Asked>{{7, 0x14D, 0}, {7, 0x4D, 0}}));
    // An entry without an item shows the empty texts.
    const uint32_t empty = Entry(0, VN_ITEM_STYLE_DETAIL);
    EXPECT_EQ(VnItemGetItemId(empty), 0u);
}

TEST_F(VnItemTest, ImageStyleMarksEquippedOrMarkedItemsWithFlag4) {
    // Item 1 is equipped and item 2 marked, both with flag 4; item 3 has the flag alone. Items 4
    // and 5 are equipped or marked but lack the flag, so they keep the plain style, as does item
    // 0.
    s_flag4 = {1, 2, 3};
    s_equipped = {1, 4};
    s_marked = {2, 5};
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 66}, {2, 66}, {3, 2}, {4, 2}, {5, 2},
                                                   {0, 2}};
    for (const auto& [item, style] : cases)
        EXPECT_EQ(VnItemImageStyle(item), style) << item;
}

TEST_F(VnItemTest, LeftClicksOverTheEntryNotifyTheList) {
    const uint32_t entry = Entry(7);
    // Button 0 is the left one. The last two cases, a press not over the entry and one with
    // another button, must send nothing.
    struct Case {
        uint32_t button, doubleClick, over;
        std::vector<uint32_t> notes;
    } cases[] = {
        {0, 0, 1, {VN_ITEM_NOTIFY_CLICK}},
        {0, 1, 1, {VN_ITEM_NOTIFY_DOUBLE_CLICK}},
        {0, 0, 0, {}},
        {1, 0, 1, {}},
    };
    for (const Case& c : cases) {
        ctltest::s_ctlNotes.clear();
        FrameMsgMouse m{c.button, c.doubleClick, 5, 5, c.over, 1, 0};
        Deliver(entry, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        std::vector<uint32_t> notes;
        for (const ctltest::CtlNote& n : ctltest::s_ctlNotes)
            notes.push_back(n.id);
        EXPECT_EQ(notes, c.notes) << c.button << " " << c.doubleClick << " " << c.over;
    }
}

TEST_F(VnItemTest, SelectionAndHoverReachTheHighlightExceptInTheDetailForm) {
    constexpr uint32_t ART_HIGHLIGHTED = 122679, ART_SELECTED = 122681, ART_BOTH = 122683;
    // Gives the file id of the first piece of art the highlight draws, or 0 if it draws nothing.
    auto art = [](uint32_t entry) {
        const auto drawn = DrawArt(FrameGetChild(entry, VN_ITEM_CHILD_SELECTION), 1, 300, 40);
        return drawn.empty() ? 0u : drawn.front().fileId;
    };
    const uint32_t entry = Entry(7);
    const uint32_t over = 1;
    // Hover and selection are separate states. The steps pass through hover alone, both, selection
    // alone and neither, so losing one must leave the other in place.
    Deliver(entry, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(over)), nullptr);
    EXPECT_EQ(art(entry), ART_HIGHLIGHTED);
    FrameSendMsg(entry, VN_ITEM_MSG_SELECTED, nullptr, nullptr);
    EXPECT_EQ(art(entry), ART_BOTH);
    Deliver(entry, FRAME_MSG_MOUSE_OVER, nullptr, nullptr);
    EXPECT_EQ(art(entry), ART_SELECTED);
    FrameSendMsg(entry, VN_ITEM_MSG_UNSELECTED, nullptr, nullptr);
    EXPECT_EQ(art(entry), 0u);

    const uint32_t detail = Entry(7, VN_ITEM_STYLE_DETAIL);
    // The detail form does not pass the hover on to its highlight, so nothing is drawn.
    Deliver(detail, FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(over)), nullptr);
    EXPECT_EQ(art(detail), 0u);
}

TEST_F(VnItemTest, TooltipShowsTheItemOnTheSideAwayFromTheScreenEdge) {
    // The entry is 300 wide on a screen 1024 wide: its centre is 150 right of its left edge.
    struct Case {
        // Half the screen is 512. The centres are 150, 512 and 550, so the second case tests the
        // boundary itself, which belongs to the left half.
        float x;
        uint32_t anchor, align;
    } cases[] = {
        {0, 5, 10},   // left half: the tooltip hangs to the right
        {362, 5, 10}, // centred: still the left half
        {400, 3, 12}, // right half: the tooltip hangs to the left
    };
    for (const Case& c : cases) {
        const uint32_t create[1] = {7};
        const uint32_t entry = Ctl(VnItemProc, 0, c.x, 0, 300, 40, create, ++m_code);
        const FrameTipRecord* tip = IFrameTipRecord(IFrameFromId(entry));
        ASSERT_NE(tip, nullptr) << c.x;
        EXPECT_EQ(tip->proc, GmTipItemProc);
        ASSERT_EQ(tip->createBytes, sizeof(GmTipItemCreate));
        // The tooltip's create record is read as words: the item id, then the parts to show.
        const auto* words = static_cast<const uint32_t*>(tip->createParam);
        EXPECT_EQ(words[0], 7u);
        EXPECT_EQ(words[1], GM_TIP_ITEM_ALL_PARTS);
        EXPECT_EQ(tip->anchorFlags, c.anchor) << c.x;
        EXPECT_EQ(tip->alignFlags, c.align) << c.x;
    }
    // Moved across the middle, it places the tooltip again.
    const uint32_t create[1] = {7};
    const uint32_t entry = Ctl(VnItemProc, 0, 0, 0, 300, 40, create, ++m_code);
    // Moves the centre from 150 to 600, into the right half. The layout runs before the new
    // placement is checked.
    FrameSetRect(entry, Coord2f{450, 0}, Coord2f{300, 40});
    FrameLayoutRun();
    EXPECT_EQ(IFrameTipRecord(IFrameFromId(entry))->anchorFlags, 3u);
    // The detail form has no tooltip.
    const FrameTipRecord* detail = IFrameTipRecord(IFrameFromId(Entry(7, VN_ITEM_STYLE_DETAIL)));
    // Having no tooltip record and having one without a procedure both count as no tooltip.
    EXPECT_TRUE(!detail || !detail->proc);
}

// Item ids and quantities reach an entry from the server's lists: an id the item service does
// not know is only looked up (never used as an index), and the entry shows empty texts.
TEST_F(VnItemTest, UnknownItemFromTheServerShowsAnEmptyEntry) {
    VnItemSetProcs(nullptr); // the item service itself, which holds no such item
    // The same encoded text that SetMl puts in place of a missing one.
    const std::u16string empty = TextEncodeId(1);
    // The ids cover all bits set, only the top bit set and an ordinary number.
    for (const uint32_t item : {0xFFFFFFFFu, 0x80000000u, 12345u}) {
        const uint32_t entry = Entry(item, VN_ITEM_STYLE_DETAIL);
        EXPECT_EQ(VnItemGetItemId(entry), item);
        EXPECT_EQ(VnItemImageStyle(item), 2u);
        // The largest quantity forces another lookup of the unknown item. The two broadcasts below
        // carry its id, so the entry acts on them instead of ignoring them.
        FrameSendMsg(entry, VN_ITEM_MSG_SET_QUANTITY, reinterpret_cast<void*>(uintptr_t(~0u)),
                     nullptr);
        FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(item)), nullptr);
        FrameBroadcastMsg(UI_MSG_ICON_RELEASED, reinterpret_cast<void*>(uintptr_t(item)), nullptr);
        EXPECT_EQ(Coded(entry, VN_ITEM_CHILD_NAME), empty) << item;
        EXPECT_EQ(Coded(entry, VN_ITEM_CHILD_DESC), empty) << item;
    }
}
