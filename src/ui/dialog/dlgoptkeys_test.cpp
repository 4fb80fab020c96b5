/*
 * Drives the key-binding page through real frames: a test stores a table in the preferences, opens
 * the page on it, sends key presses, clicks and selections to its children, then checks the
 * controls and the table stored afterwards. The fixture owns the page and wraps these steps.
 * Expected tables are built from an unbound table plus a few bindings, so a comparison covers the
 * whole table and also catches a change to an unrelated key.
 */
#include "ui/dialog/dlgoptkeys.h"

#include "base/rtl/array.h"
#include "const/constkey.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctllist.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"
#include "os/osinput.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/dialog/dlg_test_util.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr uint32_t CMD_A = CONST_KEY_FIRST; // selected when the page opens
// Both offsets must stay below CONST_KEYS, or the codes would not be commands in the list.
constexpr uint32_t CMD_B = CONST_KEY_FIRST + 5;
constexpr uint32_t CMD_C = CONST_KEY_FIRST + 40;

using Table = std::array<uint32_t, KEYS>;

// Every key unbound, then a few bindings.
Table Unbound(std::initializer_list<std::pair<uint32_t, uint32_t>> bindings) {
    Table t;
    for (uint32_t k = 0; k < KEYS; ++k)
        t[k] = k;
    // Applied in order, so the later of two entries for the same key wins.
    for (const auto& [key, command] : bindings)
        t[key] = command;
    return t;
}

Table Defaults() {
    Table t;
    std::copy_n(ConstKeyGetDefaultMap(), KEYS, t.begin());
    return t;
}

// Reads the bindings back from the preferences, so a comparison shows what the page committed and
// not just what it displays. The preferences must hold a table at this point.
Table Stored() {
    Table t;
    std::copy_n(PrefGetKeyBindings(), KEYS, t.begin());
    return t;
}

std::u16string Coded(uint32_t label) {
    CArray<char16_t> text;
    CtlTextGetCodedText(label, &text);
    // An empty array becomes an empty string without its pointer being read.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

// What label 7 shows for a key that produces the given text.
std::u16string Does(const char16_t* what) {
    CArray<char16_t> text;
    // The text ids are written out here because the page's own constants are local to its source
    // file; they must match TEXT_KEY_DOES and TEXT_KEY_UNBOUND there.
    TextBufferEncode(&text, 164, TEXT_PARAM_CODED1, what, 0);
    return text.Ptr();
}
std::u16string DoesNothing() {
    // The buffer must live until Does has copied its text into the result.
    CArray<char16_t> unbound;
    return Does(TextBufferEncodeId(&unbound, 165));
}

// Open has to come before the other helpers, since they look up children of m_page.
class DlgOptKeysTest : public DlgTest {
  protected:
    void TearDown() override {
        // Some tests destroy the page themselves and leave its id in m_page, hence the validity
        // check.
        if (m_page && FrameIsValid(m_page))
            FrameDestroy(m_page);
        DlgTest::TearDown();
    }
    void Open(const Table& table) {
        // Stored before the page is created, because the page copies the table once while it is
        // being built.
        PrefStoreKeyBindings(table.data(), false);
        m_page = FrameCreate(m_parent, 0, 3, DlgOptKeysProc, nullptr, nullptr);
        ASSERT_NE(m_page, 0u);
        // The page places its children on a size change, so it gets a size and a layout pass as it
        // would in a window.
        FrameSetRect(m_page, {0, 0}, {600, 400});
        FrameLayoutRun();
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_page, code); }
    bool Enabled(uint32_t code) const { return FrameIsEnabled(Child(code)); }
    void Click(uint32_t code) { FrameSendMsg(Child(code), CTLBTN_MSG_CLICK, nullptr, nullptr); }
    void Select(uint32_t command) {
        CtlFrameListSetSelection(CtlViewGetPage(Child(DLG_OPT_KEYS_COMMANDS)), command);
    }
    uint32_t Selected() const {
        uint32_t code = 0;
        return CtlFrameListGetSelection(CtlViewGetPage(Child(DLG_OPT_KEYS_COMMANDS)), &code) ? code
                                                                                             : 0;
    }
    // Returns what the field's procedure returned; a value other than 0 means it took the key.
    int Press(uint32_t key) {
        FrameMsgKey msg{key, 0, 0};
        return Deliver(Child(DLG_OPT_KEYS_CAPTURE), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    // The decoded key name arriving in the field.
    void Decoded(const char16_t* text) {
        FrameMsgTextDecoded msg{0, text};
        Deliver(Child(DLG_OPT_KEYS_CAPTURE), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
    uint32_t FieldLength() const { return CtlEditGetTextLength(Child(DLG_OPT_KEYS_CAPTURE)); }
    // The key codes listed for the selected command, in list order.
    std::vector<uint32_t> Listed() const {
        const uint32_t list = Child(DLG_OPT_KEYS_BOUND);
        uint32_t rows = 0;
        FrameSendMsg(list, CTL_LIST_MSG_GET_ROW_COUNT, &rows, nullptr);
        std::vector<uint32_t> keys;
        for (uint32_t i = 0; i < rows; ++i) {
            CtlListItem item{};
            item.fieldMask = CtlListItem::FIELD_VALUE;
            item.index = int32_t(i);
            FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
            keys.push_back(item.value);
        }
        return keys;
    }
    // Changes the list's own selection, which is what the page asks for when a key is removed.
    void SelectRow(int32_t row) {
        FrameSendMsg(Child(DLG_OPT_KEYS_BOUND), CTL_LIST_MSG_SET_SELECTION,
                     reinterpret_cast<void*>(intptr_t(row)), nullptr);
    }
    std::u16string Captured() const { return Coded(Child(DLG_OPT_KEYS_CAPTURED)); }
    uint32_t m_page = 0;
};

TEST_F(DlgOptKeysTest, OpensOnTheFirstCommandWithItsKeys) {
    // The bindings are given out of key order on purpose: the expected list below is sorted
    // because the page scans the table by key code.
    Open(Unbound({{KEY_A + 3, CMD_A}, {KEY_F1, CMD_A}, {KEY_A, CMD_B}}));
    for (uint32_t code = DLG_OPT_KEYS_HEADER; code <= DLG_OPT_KEYS_UNDO; ++code)
        EXPECT_NE(Child(code), 0u) << code;
    EXPECT_EQ(Selected(), CMD_A);
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{KEY_F1, KEY_A + 3})); // in key order
    EXPECT_EQ(Coded(Child(DLG_OPT_KEYS_COMMAND_NAME)), ConstKeyGetName(CMD_A));
    EXPECT_EQ(Captured(), TextEncodeId(1));
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_ASSIGN));
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_REMOVE));
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_DEFAULTS)); // the table differs from the defaults
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_UNDO));
    // Every command is listed once.
    uint32_t items = 0, frame = 0, code = 0;
    const uint32_t list = CtlViewGetPage(Child(DLG_OPT_KEYS_COMMANDS));
    // Walks the list from item to item by code; a frame of 0 marks the end.
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
    while (frame) {
        ++items;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
    }
    EXPECT_EQ(items, CONST_KEYS);

    // Goes through the list's selection notice, which makes the page swap both the name and the
    // keys.
    Select(CMD_B);
    EXPECT_EQ(Listed(), std::vector<uint32_t>{KEY_A});
    EXPECT_EQ(Coded(Child(DLG_OPT_KEYS_COMMAND_NAME)), ConstKeyGetName(CMD_B));
}

// Opening on the built-in table leaves nothing to restore, and nothing has been edited yet.
TEST_F(DlgOptKeysTest, DefaultTableLeavesRestoreDisabled) {
    Open(Defaults());
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_UNDO));
}

TEST_F(DlgOptKeysTest, CapturedKeyShowsWhatItDoesAndWhetherItCanBeAssigned) {
    struct Case {
        const char* what;
        uint32_t key;
        bool taken;  // the field takes the key down
        bool assign; // assign enabled afterwards
        std::u16string label;
    };
    // CMD_A is selected on opening, so KEY_A is already bound to the selected command and KEY_A +
    // 1 to another one.
    const Table table = Unbound({{KEY_A, CMD_A}, {KEY_A + 1, CMD_B}});
    const Case cases[] = {
        {"unbound key", KEY_A + 2, true, true, DoesNothing()},
        {"bound to another command", KEY_A + 1, true, true, Does(ConstKeyGetText(CMD_B))},
        {"bound to this command", KEY_A, true, false, Does(ConstKeyGetText(CMD_A))},
        {"backspace in an empty field", KEY_BACKSPACE, true, true, DoesNothing()},
        {"escape in an empty field", KEY_ESCAPE, true, true, DoesNothing()},
        {"function key", KEY_F1 + 4, true, true, DoesNothing()},
    };
    // A fresh page for each case keeps the field empty, which Backspace and Escape need in order
    // to be captured as keys.
    for (const Case& c : cases) {
        Open(table);
        EXPECT_EQ(Press(c.key) != 0, c.taken) << c.what;
        EXPECT_EQ(Enabled(DLG_OPT_KEYS_ASSIGN), c.assign) << c.what;
        EXPECT_EQ(Captured(), c.label) << c.what;
        // Removed before the next Open creates a page with the same parent and child code.
        FrameDestroy(m_page);
    }
}

TEST_F(DlgOptKeysTest, TheKeyThatTriggersNothingIsNeverCaptured) {
    Open(Unbound({}));
    Press(KEY_A);
    // The field swallows this key without telling the page, so KEY_A stays the captured key and is
    // the one assigned below.
    Press(KEY_UNKNOWN);
    // Still the earlier key.
    EXPECT_EQ(Captured(), DoesNothing());
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_ASSIGN));
    Click(DLG_OPT_KEYS_ASSIGN);
    EXPECT_EQ(Stored()[KEY_UNKNOWN], uint32_t(KEY_UNKNOWN));
    EXPECT_EQ(Stored()[KEY_A], CMD_A);
}

TEST_F(DlgOptKeysTest, BackspaceEmptiesAFieldThatHoldsAKey) {
    Open(Unbound({}));
    Press(KEY_A);
    // Puts a name in the field; without it Backspace would be captured as a key instead of
    // clearing.
    Decoded(u"A");
    ASSERT_EQ(FieldLength(), 1u);
    Press(KEY_BACKSPACE);
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_EQ(Captured(), TextEncodeId(1));
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_ASSIGN));
    // Typed characters never reach the field.
    FrameMsgChar ch{};
    ch.character = u'x';
    Deliver(Child(DLG_OPT_KEYS_CAPTURE), FRAME_MSG_CHAR, &ch, nullptr);
    EXPECT_EQ(FieldLength(), 0u);
}

TEST_F(DlgOptKeysTest, AssigningMovesAKeyFromItsCommandAndCommits) {
    const Table open = Unbound({{KEY_A, CMD_A}, {KEY_A + 1, CMD_B}});
    Open(open);
    // This key belongs to CMD_B while CMD_A is selected, so assigning it has to take it from one
    // command and give it to the other.
    Press(KEY_A + 1);
    Decoded(u"B");
    Click(DLG_OPT_KEYS_ASSIGN);
    EXPECT_EQ(Listed(), (std::vector<uint32_t>{KEY_A, KEY_A + 1}));
    // Comparing the whole table shows that the one entry changed and the others did not.
    EXPECT_EQ(Stored(), Unbound({{KEY_A, CMD_A}, {KEY_A + 1, CMD_A}}));
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_ASSIGN));
    EXPECT_EQ(Captured(), TextEncodeId(1));
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_UNDO));
    // The list is rebuilt from the table, so the former owner no longer shows the key.
    Select(CMD_B);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(DlgOptKeysTest, RemovingUnbindsTheSelectedKey) {
    Open(Unbound({{KEY_A, CMD_A}, {KEY_A + 1, CMD_A}}));
    Click(DLG_OPT_KEYS_REMOVE); // no row selected: nothing changes
    EXPECT_EQ(Stored(), Unbound({{KEY_A, CMD_A}, {KEY_A + 1, CMD_A}}));
    // The list's own selection notice enables the button, its loss disables it.
    const uint32_t list = Child(DLG_OPT_KEYS_BOUND);
    // The notices are raised by hand to test the button's reaction alone; the list's real
    // selection is set further down.
    FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void*>(intptr_t(0)),
                      nullptr);
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_REMOVE));
    FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void*>(intptr_t(-1)),
                      nullptr);
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_REMOVE));
    // Both steps are needed: the selection tells the page which row to remove, and the notice
    // enables the button.
    SelectRow(1);
    FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTION, reinterpret_cast<void*>(intptr_t(1)),
                      nullptr);
    Click(DLG_OPT_KEYS_REMOVE);
    EXPECT_EQ(Listed(), std::vector<uint32_t>{KEY_A});
    EXPECT_EQ(Stored(), Unbound({{KEY_A, CMD_A}}));
    // Captured again, the key must be reported as unbound, which shows that its entry went back to
    // its own code.
    Press(KEY_A + 1);
    EXPECT_EQ(Captured(), DoesNothing());
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_UNDO));
}

TEST_F(DlgOptKeysTest, RestoreAndUndoCommitWholeTables) {
    struct Case {
        const char* what;
        Table open;
        bool undoEnabled;
    };
    const Table changed = Unbound({{KEY_A, CMD_C}});
    const Case cases[] = {
        {"from a changed table", changed, true},
        {"from the defaults", Defaults(), false},
    };
    for (const Case& c : cases) {
        Open(c.open);
        // The page disables this button when the table already equals the defaults, so it is
        // enabled by hand to let the second case click it too.
        FrameEnable(Child(DLG_OPT_KEYS_DEFAULTS), true);
        Click(DLG_OPT_KEYS_DEFAULTS);
        EXPECT_EQ(Stored(), Defaults()) << c.what;
        EXPECT_FALSE(Enabled(DLG_OPT_KEYS_DEFAULTS)) << c.what;
        // Undo compares with the table at opening: restoring the defaults on a page that opened
        // with them leaves no difference.
        EXPECT_EQ(Enabled(DLG_OPT_KEYS_UNDO), c.undoEnabled) << c.what;
        FrameDestroy(m_page);
    }
    // Undo after several changes returns exactly the table of the opening.
    Open(changed);
    Click(DLG_OPT_KEYS_DEFAULTS);
    // Adds a single assignment on top of the restored defaults, so Undo has to go back past both
    // changes.
    Press(KEY_A + 7);
    Click(DLG_OPT_KEYS_ASSIGN);
    ASSERT_NE(Stored(), changed);
    Click(DLG_OPT_KEYS_UNDO);
    EXPECT_EQ(Stored(), changed);
    EXPECT_FALSE(Enabled(DLG_OPT_KEYS_UNDO));
    EXPECT_TRUE(Enabled(DLG_OPT_KEYS_DEFAULTS));
    Select(CMD_C);
    EXPECT_EQ(Listed(), std::vector<uint32_t>{KEY_A});
}

TEST_F(DlgOptKeysTest, AKeyParkedByTheDefaultsIsListedNowhereButCanBeAssigned) {
    const Table defaults = Defaults();
    // KEYS is no valid key code, so it serves as "not found yet".
    uint32_t parked = KEYS;
    for (uint32_t k = 0; k < KEYS && parked == KEYS; ++k)
        if (k != KEY_UNKNOWN && defaults[k] == KEY_UNKNOWN)
            parked = k;
    // The test needs at least one such key in the default table.
    ASSERT_NE(parked, uint32_t(KEYS));
    Open(defaults);
    for (uint32_t c = CONST_KEY_FIRST; c < CONST_KEY_TERM; ++c) {
        Select(c);
        const std::vector<uint32_t> keys = Listed();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), parked), 0) << c;
    }
    Select(CMD_B);
    Press(parked);
    // The entry differs from the key's own code, so the page names what it produces and does not
    // call it unbound.
    EXPECT_EQ(Captured(), Does(ConstKeyGetText(KEY_UNKNOWN)));
    Click(DLG_OPT_KEYS_ASSIGN);
    EXPECT_EQ(Stored()[parked], CMD_B);
}

// Such codes equal neither a command nor the key itself, so the page shows them as they are and
// still offers Assign.
TEST_F(DlgOptKeysTest, StoredCodesOutsideEveryRangeAreShownAndReplaced) {
    Table hostile = Unbound({});
    hostile[KEY_A] = 0xFFFFFFFFu;
    hostile[KEY_A + 1] = 5000;
    Open(hostile);
    // The cast gives both list elements the same type, which the braced list in a range loop
    // requires.
    for (uint32_t key : {uint32_t(KEY_A), uint32_t(KEY_A + 1)}) {
        Press(key);
        EXPECT_TRUE(Enabled(DLG_OPT_KEYS_ASSIGN)) << key;
        Click(DLG_OPT_KEYS_ASSIGN);
        EXPECT_EQ(Stored()[key], CMD_A) << key;
    }
}

} // namespace
