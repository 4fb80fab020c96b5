#include "ui/char/chardelete.h"

#include "text/coded.h"
#include "ui/char/chardelete_test_util.h"

namespace {
namespace chardeletetest {

using chardlgtest::s_told;
using chardlgtest::Told;

class CharDeleteTest : public chardlgtest::CharDlgTest {};

TEST_F(CharDeleteTest, OpensWithTheNameAskedForAndDeleteDisabled) {
    Open(UiChDeleteProc, u"Bob Smith");
    EXPECT_EQ(CodedText(Child(UICH_DELETE_CHILD_MESSAGE)),
              std::u16string(TextEncode(469, TEXT_PARAM_LITERAL1, u"Bob Smith", 0)));
    EXPECT_FALSE(Enabled(UICH_DELETE_CHILD_DELETE));
    EXPECT_TRUE(Enabled(UICH_DELETE_CHILD_CANCEL));
    EXPECT_EQ(FrameGetFocus(), Child(UICH_DELETE_CHILD_EDIT));
}

// Blanks around and between the words and the letters' case are forgiven; anything else is
// not, and a later change takes Delete away again.
TEST_F(CharDeleteTest, DeleteFollowsWhetherTheTypedNameIsTheName) {
    Open(UiChDeleteProc, u"Bob Smith");
    struct Case {
        const char16_t* typed;
        bool enabled;
    };
    const Case cases[] = {
        {u"Bob Smith", true},  {u"  Bob   Smith ", true}, {u"bob\tsmith", true},
        {u"Bob Smit", false},  {u"BobSmith", false},      {u"Bob Smith X", false},
        {u"", false},          {u"B", false},             {u"Bob Smith", true},
        {u"Bob  Smithy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.typed).size());
        TypeInto(Child(UICH_DELETE_CHILD_EDIT), c.typed);
        EXPECT_EQ(Enabled(UICH_DELETE_CHILD_DELETE), c.enabled);
    }
    // A long entry is read whole, not cut to the name's length.
    std::u16string longer = u"Bob Smith" + std::u16string(300, u' ') + u"x";
    TypeInto(Child(UICH_DELETE_CHILD_EDIT), longer.c_str());
    EXPECT_FALSE(Enabled(UICH_DELETE_CHILD_DELETE));
}

// Each button answers once and closes the dialog, also when the host destroys it first.
TEST_F(CharDeleteTest, ButtonsAnswerTheHostAndClose) {
    struct Case {
        uint32_t button;
        bool hostDestroys;
        Told told;
    };
    const Case cases[] = {
        {UICH_DELETE_CHILD_DELETE, false, {UICH_DLG_NOTIFY_DONE, u"Bob Smith", u""}},
        {UICH_DELETE_CHILD_DELETE, true, {UICH_DLG_NOTIFY_DONE, u"Bob Smith", u""}},
        {UICH_DELETE_CHILD_CANCEL, false, {UICH_DLG_NOTIFY_CANCEL, u"", u""}},
        {UICH_DELETE_CHILD_CANCEL, true, {UICH_DLG_NOTIFY_CANCEL, u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.hostDestroys);
        s_told.clear();
        chardlgtest::s_destroyOnAnswer = c.hostDestroys;
        const uint32_t dlg = Open(UiChDeleteProc, u"Bob Smith");
        TypeInto(Child(UICH_DELETE_CHILD_EDIT), u"bob smith");
        Click(c.button);
        ASSERT_EQ(s_told.size(), 1u);
        EXPECT_EQ(s_told[0], c.told);
        EXPECT_FALSE(Alive(dlg));
    }
}

TEST_F(CharDeleteTest, MessageAndEditAboveCancelThenDeleteAlongTheBottom) {
    Open(UiChDeleteProc, u"Bob Smith");
    FrameLayoutRun();
    const Rect2f message = Box(UICH_DELETE_CHILD_MESSAGE);
    const Rect2f edit = Box(UICH_DELETE_CHILD_EDIT);
    const Rect2f del = Box(UICH_DELETE_CHILD_DELETE);
    const Rect2f cancel = Box(UICH_DELETE_CHILD_CANCEL);
    EXPECT_GE(message.y0, edit.y1);
    EXPECT_GE(edit.y0, MathMax(del.y1, cancel.y1));
    EXPECT_EQ(del.y0, cancel.y0);
    EXPECT_GE(del.x0, cancel.x1);
    EXPECT_GE(del.x1 - del.x0, 120.0f);
    EXPECT_GE(cancel.x1 - cancel.x0, 120.0f);
    // The edit takes the whole width.
    EXPECT_EQ(edit.x1 - edit.x0, 450.0f);
    // Measured at the message width of 300 (at least the two buttons side by side).
    const Coord2f size = FrameMeasure(m_dlg, Coord2f{1000, 1000});
    EXPECT_GE(size.x, 240.0f);
    EXPECT_LE(size.x, 300.0f);
    EXPECT_GT(size.y, 0.0f);
}

} // namespace chardeletetest
} // namespace
