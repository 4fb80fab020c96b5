/*
 * Checks the two pure rule functions against tables and the whole control through its frames and
 * messages. The fixture replaces the home territory with a variable, creates the control and adds
 * a class to its edit box that records the marks sent to it. Tests then set a text or a selection,
 * send the child's notification by hand and read back the lines, images, summary, marks and owner
 * notifications. The territory must be set before the control is created, because the modes are
 * read during creation.
 */
#include "ui/char/uinameentry.h"

#include "base/rtl/array.h"
#include "controls/ctldropdown.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <string>
#include <vector>

namespace {
namespace uinameentrytest {

// Read by the installed procs; Creator sets it just before it makes a control.
uint32_t s_territory = 0;
std::vector<uint32_t> s_marks;

// Records the marks the control hands its edit box.
int MarksProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_EDIT_MSG_SET_HIGHLIGHTS && p1) {
        const auto& h = *static_cast<const CtlEditHighlights*>(p1);
        s_marks.assign(h.values, h.values + h.count);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Turns coded text into a string that compares by content; null becomes an empty string.
std::u16string Coded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

class UiNameEntryTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The lambda captures nothing, so it converts to the plain function pointer the table
        // needs, and it reads s_territory anew at each call.
        static const UiNameEntryProcs procs{.GcGetHomeTerritory = [] { return s_territory; }};
        UiNameEntryInstall(&procs);
        s_territory = 0;
        s_marks.clear();
    }
    void TearDown() override {
        // Puts the default back, so the fake territory does not outlive the test.
        UiNameEntryInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The final 70 is the control's code, by which Changes finds its notifications. The recording
    // class is added after creation, so the marks of the first check are not in s_marks.
    uint32_t Creator(uint32_t type, uint32_t territory) {
        s_territory = territory;
        const uint32_t id = Ctl(UiNameCreatorProc, 0, 0, 0, 400, 400, &type, 70);
        if (const uint32_t edit = FrameGetChild(id, NAMECREATOR_CHILD_EDIT))
            FrameAddClass(edit, MarksProc, 0);
        return id;
    }
    static uint32_t Child(uint32_t id, uint32_t code) { return FrameGetChild(id, code); }
    // The codes of the shown rule lines in sibling order.
    static std::vector<uint32_t> ShownLines(uint32_t id) {
        std::vector<uint32_t> codes;
        for (uint32_t c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c)) {
            const uint32_t code = FrameGetCode(c);
            if (code >= NAMECREATOR_CHILD_RULES && code < CHILD_RULES_CHECK_TERM &&
                FrameIsShown(c))
                codes.push_back(code);
        }
        return codes;
    }
    static std::vector<uint32_t> Modes(uint32_t id) {
        const uint32_t list = Child(id, NAMECREATOR_CHILD_MODE);
        std::vector<uint32_t> modes;
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            modes.push_back(CtlDropListGetItemData(list, int32_t(i)));
        return modes;
    }
    // Starts from 99, so a query that is left unanswered cannot pass for 0 or 1.
    static uint32_t Ask(uint32_t id, uint32_t msg) {
        uint32_t value = 99;
        FrameSendMsg(id, msg, nullptr, &value);
        return value;
    }
    // Clears the notes first, so that Changes afterwards counts what this one edit caused.
    static void Type(uint32_t id, const char16_t* text) {
        ctltest::s_ctlNotes.clear();
        // The edit tells its parent of what the player types.
        const uint32_t edit = Child(id, NAMECREATOR_CHILD_EDIT);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // Counts the notes that come from the control itself; those of its children have another code
    // or id.
    static unsigned Changes() {
        unsigned n = 0;
        for (const auto& note : ctltest::s_ctlNotes)
            n += note.code == 70 && note.id == NAMECREATOR_NOTIFY_CHANGED;
        return n;
    }
    // Child 1 of a rule line is its text, and child 0, read by LineImage, its image.
    static std::u16string LineText(uint32_t id, uint32_t check) {
        CArray<char16_t> out;
        CtlTextGetCodedText(FrameGetChild(Child(id, NAMECREATOR_CHILD_RULES + check), 1), &out);
        return Coded(out.Ptr());
    }
    static uint32_t LineImage(uint32_t id, uint32_t check) {
        return CtlImageListGetImageIndex(
            FrameGetChild(Child(id, NAMECREATOR_CHILD_RULES + check), 0));
    }
    static std::u16string Summary(uint32_t id) {
        CArray<char16_t> out;
        CtlTextMlGetCodedText(Child(id, NAMECREATOR_CHILD_SUMMARY), &out);
        return Coded(out.Ptr());
    }
};

TEST(UiNameRules, FlagsGiveTheirLinesInTableOrder) {
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> checks;
    };
    // 119 sets six bits but gives five checks, because the last row covers two flags. 0x20 alone
    // shows that one of those flags is enough, and 0 gives no lines. Check 2 comes last although
    // its number is lower than 3, 4 and 5.
    const Case cases[] = {
        {119, {0, 1, 3, 5, 2}}, {59, {0, 1, 4, 2}}, {23, {0, 1, 3, 2}},
        {115, {0, 1, 5, 2}},    {0x20, {2}},        {0, {}},
    };
    for (const Case& c : cases) {
        uint32_t checks[RULE_CHECKS] = {};
        const uint32_t n = UiNameRuleChecks(c.flags, checks);
        EXPECT_EQ(std::vector<uint32_t>(checks, checks + n), c.checks) << c.flags;
    }
}

TEST(UiNameRules, TextIdsByCheckModeAndType) {
    struct Case {
        uint32_t check, type, mode;
        uint32_t failed, met;
    };
    // The two rows for check 2 with a guild tag show the special case: mode 4 has its own pair,
    // 1203 and 1204, while mode 3 uses the common table. In the last row mode 5 equals NAME_MODES,
    // so met and failed give the same id.
    const Case cases[] = {
        {0, NAME_CREATOR_CHARACTER, 2, 1179, 1180},
        {1, NAME_CREATOR_GUILD, 0, 1181, 1182},
        {3, NAME_CREATOR_CHARACTER, 0, 18430, 18431},
        {3, NAME_CREATOR_CHARACTER, 1, 1185, 1186},
        {3, NAME_CREATOR_CHARACTER, 4, 1189, 1190},
        {4, NAME_CREATOR_GUILD, 2, 1191, 1192},
        {5, NAME_CREATOR_GUILD_TAG, 3, 1205, 1206},
        {2, NAME_CREATOR_CHARACTER, 4, 1201, 1202},
        {2, NAME_CREATOR_GUILD_TAG, 4, 1203, 1204},
        {2, NAME_CREATOR_GUILD_TAG, 3, 1199, 1200},
        {0, NAME_CREATOR_CHARACTER, 5, 3, 3}, // the mode is not set yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UiNameRuleTextId(c.check, c.type, c.mode, false), c.failed)
            << c.check << " " << c.type << " " << c.mode;
        EXPECT_EQ(UiNameRuleTextId(c.check, c.type, c.mode, true), c.met)
            << c.check << " " << c.type << " " << c.mode;
    }
}

// The home territory decides the naming conventions offered; one convention hides the
// chooser and its label, a hint shows for every convention but the first and never for tags.
TEST_F(UiNameEntryTest, TerritoryChoosesTheConventions) {
    struct Case {
        uint32_t type, territory;
        std::vector<uint32_t> modes;
        bool chooser, hint;
        std::vector<uint32_t> lines;
    };
    // Line codes are 5 plus the check, so 5, 6, 8, 7 means checks 0, 1, 3, 2. The guild row shows
    // that chooser and hint are independent: its single mode 2 hides the chooser but has a hint,
    // while mode 0, first in territory 5, has none.
    const Case cases[] = {
        {NAME_CREATOR_CHARACTER, 1, {4, 2}, true, true, {5, 6, 8, 7}},
        {NAME_CREATOR_GUILD_TAG, 1, {4}, false, false, {5, 6, 10, 7}},
        {NAME_CREATOR_GUILD, 0, {2}, false, true, {5, 6, 9, 7}},
        {NAME_CREATOR_CHARACTER, 5, {0, 2}, true, false, {5, 6, 8, 10, 7}},
        {NAME_CREATOR_CHARACTER, 77, {2}, false, true, {5, 6, 9, 7}}, // unknown reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " in " << c.territory);
        const uint32_t id = Creator(c.type, c.territory);
        EXPECT_EQ(Modes(id), c.modes);
        EXPECT_EQ(CtlDropListGetSelection(Child(id, NAMECREATOR_CHILD_MODE)), 0);
        EXPECT_EQ(FrameIsShown(Child(id, NAMECREATOR_CHILD_MODE)), c.chooser);
        EXPECT_EQ(FrameIsShown(Child(id, NAMECREATOR_CHILD_MODE_LABEL)), c.chooser);
        EXPECT_EQ(FrameIsShown(Child(id, NAMECREATOR_CHILD_HINT)), c.hint);
        EXPECT_EQ(ShownLines(id), c.lines);
        FrameDestroy(id);
    }
}

// Lines of rules the new convention lacks are hidden, not destroyed, and those it needs come
// back in table order; the owner hears of the change.
TEST_F(UiNameEntryTest, SwitchingTheConventionRebuildsTheLines) {
    const uint32_t id = Creator(NAME_CREATOR_CHARACTER, 1);
    ASSERT_EQ(ShownLines(id), (std::vector<uint32_t>{5, 6, 8, 7}));
    const uint32_t list = Child(id, NAMECREATOR_CHILD_MODE);
    // Kept to prove that the same frame is hidden and later shown again; a destroyed and rebuilt
    // line could have another id.
    const uint32_t native = Child(id, 8);
    ctltest::s_ctlNotes.clear();
    // Item 1 is mode 2 here, as the list holds modes 4 and 2. The notification is sent by hand,
    // since that is what OnNotify acts on.
    CtlDropListSetSelection(list, 1);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    EXPECT_EQ(ShownLines(id), (std::vector<uint32_t>{5, 6, 9, 7}));
    EXPECT_EQ(Child(id, 8), native);
    EXPECT_FALSE(FrameIsShown(native));
    // The lines now speak of the English convention.
    EXPECT_EQ(LineText(id, 2), Coded(TextEncode(UiNameRuleTextId(2, 0, 2, LineImage(id, 2) == 1),
                                                TEXT_PARAM_NUM1, UINT32_MAX, 0)));
    EXPECT_EQ(LineText(id, 4), Coded(TextEncode(UiNameRuleTextId(4, 0, 2, LineImage(id, 4) == 1),
                                                TEXT_PARAM_NUM1, UINT32_MAX, 0)));
    // One switch gives one notification, although lines, hint and verdict were all redone.
    EXPECT_EQ(Changes(), 1u);
    // On the way back check 3 has to land between 1 and 2 again, which works because the shown
    // lines are moved to the end in table order.
    CtlDropListSetSelection(list, 0);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, nullptr, nullptr);
    EXPECT_EQ(ShownLines(id), (std::vector<uint32_t>{5, 6, 8, 7}));
    EXPECT_EQ(Child(id, 8), native);
    EXPECT_EQ(LineText(id, 3), Coded(TextEncode(UiNameRuleTextId(3, 0, 4, LineImage(id, 3) == 1),
                                                TEXT_PARAM_NUM1, UINT32_MAX, 0)));
}

// English names: 3 to 19 characters for a character. The lines, the summary, the validity
// and the marked characters follow the text.
TEST_F(UiNameEntryTest, TypingChecksTheName) {
    const uint32_t id = Creator(NAME_CREATOR_CHARACTER, 0);
    const std::u16string tooLong(40, u'a');
    struct Case {
        std::u16string text;
        bool valid, maxMet, minMet;
        std::u16string summary;
        std::vector<uint32_t> marks;
    };
    // The check rejects what lies past the 19th character; the characters past the 32 it can
    // take are marked all the same.
    std::vector<uint32_t> longMarks(40, 1);
    for (size_t i = 0; i < 19; ++i)
        longMarks[i] = 0;
    // The vacant number is the limit less the length: 19 - 0 = 19 and 19 - 2 = 17. "Ab" stays
    // under the maximum but misses the minimum of 3. The 40 letters meet the minimum and fail the
    // maximum, so the summary turns to too long.
    const Case cases[] = {
        {u"", false, true, false, Coded(TextEncode(1171, TEXT_PARAM_NUM1, 19u, 0)), {}},
        {u"Ab", false, true, false, Coded(TextEncode(1171, TEXT_PARAM_NUM1, 17u, 0)), {0, 0}},
        {tooLong, false, false, true, Coded(TextEncodeId(1173)), longMarks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // Filled with a value no mark has, so the empty text passes only if an empty set of marks
        // was really sent.
        s_marks.assign(1, 99);
        Type(id, c.text.c_str());
        EXPECT_EQ(Changes(), 1u);
        EXPECT_EQ(Ask(id, NAMECREATOR_MSG_IS_VALID), c.valid ? 1u : 0u);
        // For the long text this is 40: the length comes from the edit box, not from the 32
        // characters that were checked.
        EXPECT_EQ(Ask(id, NAMECREATOR_MSG_GET_TEXT_LENGTH), c.text.size());
        EXPECT_EQ(LineImage(id, 0), c.maxMet ? 1u : 3u);
        EXPECT_EQ(LineImage(id, 1), c.minMet ? 1u : 3u);
        EXPECT_EQ(LineText(id, 0),
                  Coded(TextEncode(c.maxMet ? 1180 : 1179, TEXT_PARAM_NUM1, 19u, 0)));
        EXPECT_EQ(LineText(id, 1),
                  Coded(TextEncode(c.minMet ? 1182 : 1181, TEXT_PARAM_NUM1, 3u, 0)));
        EXPECT_EQ(Summary(id), c.summary);
        EXPECT_EQ(s_marks, c.marks);
    }
    char16_t buffer[8] = {};
    Type(id, u"Abc");
    // The count of 8 travels in the pointer parameter and is the size of the buffer; "Abc" and its
    // terminator need 4 of it.
    FrameSendMsg(id, NAMECREATOR_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t(8)), buffer);
    EXPECT_EQ(std::u16string(buffer), u"Abc");
}

TEST_F(UiNameEntryTest, GuildTagsTakeTwoToFourCharacters) {
    // Nothing is typed here, so the lines show the check that creation itself runs on the empty
    // tag: maximum met with 4, minimum failed with 2.
    for (const uint32_t territory : {0u, 1u, 3u, 4u, 5u}) {
        const uint32_t id = Creator(NAME_CREATOR_GUILD_TAG, territory);
        const uint32_t mode = Modes(id).at(0);
        // The empty tag is not too long but too short.
        EXPECT_EQ(LineText(id, 0),
                  Coded(TextEncode(UiNameRuleTextId(0, NAME_CREATOR_GUILD_TAG, mode, true),
                                   TEXT_PARAM_NUM1, 4u, 0)))
            << territory;
        EXPECT_EQ(LineText(id, 1),
                  Coded(TextEncode(UiNameRuleTextId(1, NAME_CREATOR_GUILD_TAG, mode, false),
                                   TEXT_PARAM_NUM1, 2u, 0)))
            << territory;
        FrameDestroy(id);
    }
}

TEST_F(UiNameEntryTest, FocusGoesToTheEditAndEnableReachesEveryChild) {
    const uint32_t id = Creator(NAME_CREATOR_CHARACTER, 1);
    FrameSetFocus(id);
    EXPECT_TRUE(FrameHasFocus(Child(id, NAMECREATOR_CHILD_EDIT)));
    FrameEnable(id, false);
    for (const uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        EXPECT_FALSE(FrameIsEnabled(Child(id, code))) << code;
    FrameEnable(id, true);
    EXPECT_TRUE(FrameIsEnabled(Child(id, NAMECREATOR_CHILD_EDIT)));
}

TEST_F(UiNameEntryTest, LayoutStacksTheChildrenDownward) {
    const uint32_t id = Creator(NAME_CREATOR_CHARACTER, 1);
    // The rectangles read below exist only after a layout run.
    FrameLayoutRun();
    const Coord2f size = FrameMeasure(id, Coord2f{400, 1000});
    EXPECT_GT(size.y, 0);
    // Top to bottom: label, chooser, edit, summary, hint, then the lines in sibling order.
    std::vector<uint32_t> order = {3, 0, 1, 4, 2};
    for (const uint32_t code : ShownLines(id))
        order.push_back(code);
    // y grows upward, so going down the control each top edge may be no higher than the one
    // before. The start value lies above the whole layout, and 0.01 allows for rounding.
    float last = 1e9f;
    for (const uint32_t code : order) {
        const Rect2f r = FrameGetOuterRect(Child(id, code));
        EXPECT_LE(r.y1, last + 0.01f) << code;
        last = r.y1;
    }
    const Rect2f edit = FrameGetOuterRect(Child(id, NAMECREATOR_CHILD_EDIT));
    // The edit keeps its fixed width although the control is 400 wide.
    EXPECT_FLOAT_EQ(edit.x1 - edit.x0, 250);
}

} // namespace uinameentrytest
} // namespace
