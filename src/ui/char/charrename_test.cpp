/*
 * Runs the required and the paid rename dialog through the same cases, driven by the KINDS table,
 * and checks what they send, show and answer. The account service and the error box are replaced
 * by functions that write into s_calls, while answers to the host are read from s_told of the
 * shared dialog fixture. A usual test opens a dialog with OpenKind, types with FillIn, presses
 * with Submit and plays the server's answer with Complete. OpenKind has to come first, because the
 * other helpers look up child codes and the result code through m_kind. Tests that loop over kinds
 * clear the recorders themselves, as SetUp runs once per test and not once per round.
 */
#include "ui/char/charrename.h"

#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/dialog/dlgmsg.h"
#include "text/coded.h"
#include "net/cli/gcrequest.h"
#include "ui/account/msgdlgbtn.h"
#include "ui/char/chardelete_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlscroll.h"
#include "ui/char/uinameentry.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace charrenametest {

using chardlgtest::s_told;
using chardlgtest::Told;

// What the replaced services saw, and the account numbers they hand out. The defaults leave three
// paid renames, so a test that does not set credits can press Rename in the paid dialog.
struct Calls {
    std::vector<std::string> calls;
    std::u16string oldName, newName;
    uint16_t bought = 3;
    uint32_t used = 0;
    uint32_t errorCode = 0, errorKind = 0, errorValue = 0;
};
Calls s_calls;

// The entries are plain function pointers, so the lambdas cannot capture and write to the global
// s_calls instead. The record is static and stays valid however long the dialogs hold its address.
const UiChRenameProcs& Recording() {
    static const UiChRenameProcs procs{
        .GcRenameCharacter =
            [](const char16_t* o, const char16_t* n) {
                s_calls.calls.push_back("rename");
                s_calls.oldName = o;
                s_calls.newName = n;
            },
        .GcPaidRenameCharacter =
            [](const char16_t* o, const char16_t* n) {
                s_calls.calls.push_back("paid");
                s_calls.oldName = o;
                s_calls.newName = n;
            },
        .GcGetAccountValue = [](uint16_t id) -> uint16_t {
            // Another id answers 0, so a paid dialog that read the wrong account value would see
            // no credits, keep Rename disabled and fail the tests.
            return id == UICH_ACCOUNT_VALUE_RENAMES ? s_calls.bought : 0;
        },
        .GcGetAccountCount = [] { return s_calls.used; },
        .GcIncAccountCount = [] { s_calls.calls.push_back("inc"); },
        .ErrorShow = [](uint32_t, uint32_t code, uint32_t kind, const void* record) -> uint32_t {
            s_calls.calls.push_back("error");
            s_calls.errorCode = code;
            s_calls.errorKind = kind;
            // The first four bytes of the record are kept as the error value, matching Result,
            // where the error comes first.
            memcpy(&s_calls.errorValue, record, sizeof s_calls.errorValue);
            return 0;
        },
    };
    return procs;
}

// The completion as the account service posts it: error, new name, old name.
struct Result {
    // The new name precedes the old one here, the reverse of the argument order of the request
    // functions. Swapping the two fields would make each completion look foreign to the dialog.
    uint32_t error;
    char16_t newName[GC_CHAR_NAME_CHARS];
    char16_t oldName[GC_CHAR_NAME_CHARS];
};

// The parts in which the two dialogs differ for a test: where the new name is typed, which app
// message carries the result, and which entry the request leaves in s_calls.calls.
struct Kind {
    const char* label;
    FrameProc proc;
    uint32_t nameChild;
    uint32_t resultCode;
    const char* call;
};
const Kind KINDS[] = {
    {"rename", UiChRenameProc, UICH_RENAME_CHILD_NAME, GC_APP_MSG_RENAMED, "rename"},
    {"paid", UiChPaidRenameProc, UICH_PAID_CHILD_NAME, GC_APP_MSG_PAID_RENAME, "paid"},
};

class CharRenameTest : public chardlgtest::CharDlgTest {
  protected:
    // The recording functions go in before a dialog is opened, so no request reaches the real
    // account service. The name entry gets a fixed home territory of 0, which keeps its name rules
    // independent of an account.
    void SetUp() override {
        CharDlgTest::SetUp();
        s_calls = Calls{};
        chardlgtest::s_toldRenamed = true;
        UiChRenameInstall(&Recording());
        static const UiNameEntryProcs names{.GcGetHomeTerritory = [] { return 0u; }};
        UiNameEntryInstall(&names);
    }
    // Undoes SetUp in reverse, so tests that run later in the same process do not inherit the
    // recorders.
    void TearDown() override {
        UiNameEntryInstall(nullptr);
        UiChRenameInstall(nullptr);
        CharDlgTest::TearDown();
    }
    // The dialog is created with "Old Name" as the character's name; Complete and the expectations
    // rely on that spelling.
    uint32_t OpenKind(const Kind& kind) {
        m_kind = &kind;
        return Open(kind.proc, u"Old Name");
    }
    void TypeNewName(const char16_t* name) {
        // The edit is a grandchild of the dialog: the name entry is the child, and the text goes
        // into its own edit.
        TypeInto(FrameGetChild(Child(m_kind->nameChild), NAMECREATOR_CHILD_EDIT), name);
    }
    // Everything the dialog asks before Rename: the retyped old name for the paid one.
    void FillIn(const char16_t* newName) {
        // Typed in lower case while the dialog was opened with "Old Name", so each paid case also
        // depends on the comparison ignoring case.
        if (m_kind->proc == UiChPaidRenameProc)
            TypeInto(Child(UICH_PAID_CHILD_CONFIRM_EDIT), u"old name");
        TypeNewName(newName);
    }
    // Rename pressed (and the paid rename confirmed: the box answers Yes and closes).
    void Submit() {
        Click(UICH_RENAME_CHILD_RENAME);
        if (m_kind->proc != UiChPaidRenameProc)
            return;
        const uint32_t box = Child(UICH_PAID_CHILD_CONFIRM_BOX);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // without a request having been sent.
        ASSERT_NE(box, 0u);
        FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        // The Yes was sent straight to the dialog and not through the box's button, so the box is
        // removed by hand as a real answer would remove it.
        FrameDestroy(box);
    }
    // Delivers a completion directly to the dialog. The buffer is a full Result whatever bytes
    // says, so a small value announces a cut record without the test itself reading past its
    // memory.
    void Complete(uint32_t error, const char16_t* oldName = u"Old Name",
                  const char16_t* newName = u"New Name", uint32_t bytes = sizeof(Result)) {
        Result r{};
        r.error = error;
        // u16string::copy writes no terminator. It comes from the zeroed record, as at most
        // GC_CHAR_NAME_CHARS - 1 characters are copied and the last one stays 0.
        std::u16string(oldName).copy(r.oldName, GC_CHAR_NAME_CHARS - 1);
        std::u16string(newName).copy(r.newName, GC_CHAR_NAME_CHARS - 1);
        FrameMsgAppMsg msg{m_kind->resultCode, 0, bytes, &r};
        IFrameSend(IFrameFromId(m_dlg), FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    uint32_t Image(uint32_t code) const { return CtlImageListGetImageIndex(Child(code)); }

    const Kind* m_kind = nullptr;
};

// In the paid dialog FillIn also retypes the old name and credits are left, so the new name alone
// decides whether Rename is enabled.
TEST_F(CharRenameTest, RenameNeedsAValidNameOtherThanTheOld) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.label);
        OpenKind(kind);
        struct Case {
            const char16_t* typed;
            bool enabled;
        };
        // One dialog takes these in turn, so Rename must switch off and on again as the text
        // changes. The last entry has to be a valid name: the checks after the loop expect Rename
        // to return when the dialog is enabled again.
        const Case cases[] = {
            {u"New Name", true}, {u"Old Name", false}, {u"Ab", false}, {u"", false},
            {u"Other Name", true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::u16string(c.typed).size());
            FillIn(c.typed);
            EXPECT_EQ(Enabled(UICH_RENAME_CHILD_RENAME), c.enabled);
            EXPECT_TRUE(Enabled(UICH_RENAME_CHILD_CANCEL));
        }
        // A disabled dialog offers neither button; enabled again, both come back.
        FrameEnable(m_dlg, false);
        EXPECT_FALSE(Enabled(UICH_RENAME_CHILD_RENAME));
        EXPECT_FALSE(Enabled(UICH_RENAME_CHILD_CANCEL));
        EXPECT_FALSE(FrameIsEnabled(Child(kind.nameChild)));
        FrameEnable(m_dlg, true);
        EXPECT_TRUE(Enabled(UICH_RENAME_CHILD_RENAME));
        EXPECT_TRUE(FrameIsEnabled(Child(kind.nameChild)));
        FrameDestroy(m_dlg);
    }
}

TEST_F(CharRenameTest, RenameSendsOnceAndWaitsUnderTheOverlay) {
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.label);
        // Without this the second kind would still see the first kind's call and the exact
        // comparison below would fail.
        s_calls = Calls{};
        OpenKind(kind);
        FillIn(u"New Name");
        Submit();
        EXPECT_EQ(s_calls.calls, std::vector<std::string>{kind.call});
        EXPECT_EQ(s_calls.oldName, u"Old Name");
        EXPECT_EQ(s_calls.newName, u"New Name");
        // The whole dialog is disabled while the request runs, and the wait overlay is its child.
        EXPECT_FALSE(FrameIsEnabled(m_dlg));
        EXPECT_NE(Child(UICH_RENAME_CHILD_WAIT), 0u);
        // A second press while the first runs sends nothing.
        FrameNotifyParent(Child(UICH_RENAME_CHILD_RENAME), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        // The paid dialog answers a press with its question before it sends, so the call count
        // alone would not reveal a second box.
        if (kind.proc == UiChPaidRenameProc) {
            EXPECT_EQ(Child(UICH_PAID_CHILD_CONFIRM_BOX), 0u);
        }
        EXPECT_EQ(s_calls.calls.size(), 1u);
        FrameDestroy(m_dlg);
    }
}

// Whatever the result, the overlay goes and the dialog comes back; only success closes it and
// (for the paid rename) counts the credit, only a refusal shows the error box.
TEST_F(CharRenameTest, CompletionEndsTheWait) {
    struct Case {
        uint32_t error;
        bool told, open, box;
    };
    // Error 0 closes the dialog and tells the host. Error 1 ends the wait silently, with neither
    // box nor notification. The two others stand for refusals, which bring up the error box and
    // leave the dialog open for another try.
    const Case cases[] = {
        {0, true, false, false},
        {1, false, true, false},
        {7, false, true, true},
        {2003, false, true, true},
    };
    for (const Kind& kind : KINDS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.label << " " << c.error);
            s_calls = Calls{};
            s_told.clear();
            const uint32_t dlg = OpenKind(kind);
            FillIn(u"New Name");
            Submit();
            Complete(c.error);
            // The order counts too: the request comes first, then the credit or the error box. A
            // credit counted before the server agreed would fail here.
            std::vector<std::string> calls{kind.call};
            if (c.error == 0 && kind.proc == UiChPaidRenameProc)
                calls.push_back("inc");
            if (c.box)
                calls.push_back("error");
            EXPECT_EQ(s_calls.calls, calls);
            if (c.box) {
                EXPECT_EQ(s_calls.errorCode, UICH_RENAME_CHILD_ERROR);
                // The box is told which request failed by the app message code, so the two dialogs
                // report different kinds for the same error value.
                EXPECT_EQ(s_calls.errorKind, kind.resultCode);
                EXPECT_EQ(s_calls.errorValue, c.error);
            }
            if (c.told) {
                ASSERT_EQ(s_told.size(), 1u);
                EXPECT_EQ(s_told[0], (Told{UICH_DLG_NOTIFY_DONE, u"Old Name", u"New Name"}));
            } else {
                EXPECT_TRUE(s_told.empty());
            }
            EXPECT_EQ(Alive(dlg), c.open);
            if (c.open) {
                EXPECT_TRUE(FrameIsEnabled(dlg));
                EXPECT_EQ(Child(UICH_RENAME_CHILD_WAIT), 0u);
                FrameDestroy(dlg);
            }
        }
    }
}

// A completion that is not this dialog's, or too short to read, never closes it by mistake.
TEST_F(CharRenameTest, ForeignOrBrokenCompletionsAreNotTakenAsSuccess) {
    struct Case {
        const char* label;
        bool send;
        const char16_t* oldName;
        const char16_t* newName;
        uint32_t bytes;
        bool waiting; // the request still runs afterwards
    };
    // A completion with a foreign name leaves the request waiting for its own answer. A cut one
    // ends the wait, but as a failure. With no request running, even a full matching record
    // changes nothing.
    const Case cases[] = {
        {"none asked", false, u"Old Name", u"New Name", sizeof(Result), false},
        {"other old", true, u"Someone", u"New Name", sizeof(Result), true},
        {"other new", true, u"Old Name", u"Other Name", sizeof(Result), true},
        {"short", true, u"Old Name", u"New Name", 40, false},
        {"empty", true, u"Old Name", u"New Name", 0, false},
    };
    for (const Kind& kind : KINDS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.label << " " << c.label);
            s_told.clear();
            s_calls = Calls{};
            const uint32_t dlg = OpenKind(kind);
            FillIn(u"New Name");
            if (c.send)
                Submit();
            // Each case reports error 0, so a dialog that looked at the error alone would close
            // and tell the host.
            Complete(0, c.oldName, c.newName, c.bytes);
            EXPECT_TRUE(Alive(dlg));
            EXPECT_TRUE(s_told.empty());
            EXPECT_EQ(Child(UICH_RENAME_CHILD_WAIT) != 0, c.waiting);
            EXPECT_EQ(FrameIsEnabled(dlg), !c.waiting);
            // Only the credit is ruled out here. Whether a cut record brings up the error box is
            // left open.
            for (const std::string& call : s_calls.calls)
                EXPECT_NE(call, "inc");
            FrameDestroy(dlg);
        }
    }
}

TEST_F(CharRenameTest, CancelAnswersTheHostAndCloses) {
    for (const Kind& kind : KINDS) {
        // The host may destroy the dialog from inside the notification or leave that to the
        // dialog. Both must end with it gone, so the dialog may not rely on still existing once it
        // has notified.
        for (const bool hostDestroys : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind.label << " " << hostDestroys);
            s_told.clear();
            chardlgtest::s_destroyOnAnswer = hostDestroys;
            const uint32_t dlg = OpenKind(kind);
            Click(UICH_RENAME_CHILD_CANCEL);
            EXPECT_EQ(s_told, (std::vector<Told>{{UICH_DLG_NOTIFY_CANCEL, u"", u""}}));
            EXPECT_FALSE(Alive(dlg));
        }
    }
}

TEST_F(CharRenameTest, RenameDialogAsksForTheNewNameOfTheOld) {
    OpenKind(KINDS[0]);
    EXPECT_EQ(CodedText(Child(UICH_RENAME_CHILD_MESSAGE)),
              std::u16string(TextEncode(446, TEXT_PARAM_LITERAL1, u"Old Name", 0)));
    EXPECT_EQ(FrameGetFocus(), FrameGetChild(Child(UICH_RENAME_CHILD_NAME), NAMECREATOR_CHILD_EDIT));
    // The boxes below are meaningful only after a layout pass.
    FrameLayoutRun();
    const Rect2f message = Box(UICH_RENAME_CHILD_MESSAGE);
    const Rect2f name = Box(UICH_RENAME_CHILD_NAME);
    const Rect2f rename = Box(UICH_RENAME_CHILD_RENAME);
    const Rect2f cancel = Box(UICH_RENAME_CHILD_CANCEL);
    // Message, name entry and buttons must stack along y without overlap, the message at the
    // largest y. Rename lies beyond Cancel in x.
    EXPECT_GE(message.y0, name.y1);
    EXPECT_GE(name.y0, rename.y1);
    EXPECT_GE(rename.x0, cancel.x1);
    EXPECT_GE(rename.x1 - rename.x0, 100.0f);
    // Even when offered 2000 units, the dialog may ask for at most 450 in width.
    EXPECT_LE(FrameMeasure(m_dlg, Coord2f{2000, 2000}).x, 450.0f);
}

TEST_F(CharRenameTest, PaidRenameShowsTheCreditsLeft) {
    struct Case {
        uint16_t bought;
        uint32_t used, left;
        bool renameable;
    };
    // 1 bought and 1 used is the edge where Rename goes off. With 0 bought and 4 used, a plain
    // unsigned subtraction would wrap to 4294967292, so the result must stop at 0. 65535 is the
    // largest value the 16-bit account value can hold.
    const Case cases[] = {
        {3, 1, 2, true}, {1, 0, 1, true}, {1, 1, 0, false}, {0, 4, 0, false}, {65535, 0, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bought << " " << c.used);
        EXPECT_EQ(UiChPaidRenamesLeft(c.bought, c.used), c.left);
        // The counts are set before the dialog opens, so its first message and mark already show
        // them.
        s_calls.bought = c.bought;
        s_calls.used = c.used;
        OpenKind(KINDS[1]);
        CArray<char16_t> message;
        CtlTextMlGetCodedText(Child(UICH_PAID_CHILD_MESSAGE), &message);
        EXPECT_EQ(std::u16string(message.Ptr()),
                  std::u16string(TextEncode(87530, TEXT_PARAM_LITERAL1, u"Old Name",
                                            TEXT_PARAM_NUM1, c.left, 0)));
        EXPECT_EQ(Image(UICH_PAID_CHILD_CREDITS_MARK), c.left ? UICH_MARK_GOOD : UICH_MARK_BAD);
        EXPECT_EQ(CodedText(Child(UICH_PAID_CHILD_CREDITS_TEXT)),
                  std::u16string(TextEncodeId(c.left ? 87734 : 87733)));
        FillIn(u"New Name");
        // Both names are valid by now, so the credits alone decide.
        EXPECT_EQ(Enabled(UICH_RENAME_CHILD_RENAME), c.renameable);
        FrameDestroy(m_dlg);
    }
}

// The retyped old name is checked as the delete dialog checks a name, and the mark follows.
TEST_F(CharRenameTest, PaidRenameNeedsTheOldNameRetyped) {
    OpenKind(KINDS[1]);
    EXPECT_EQ(FrameGetFocus(), Child(UICH_PAID_CHILD_CONFIRM_EDIT));
    // The new name is typed first, so afterwards Rename depends on the retyped old name alone.
    TypeNewName(u"New Name");
    struct Case {
        const char16_t* typed;
        bool match;
    };
    // Case, outer spaces and repeated inner spaces do not matter, but a missing letter does. "Old
    // Name" returns after a mismatch to show that the mark recovers, and the last entry shows that
    // retyping the new name does not count.
    const Case cases[] = {
        {u"", false}, {u"Old Name", true}, {u" old   NAME ", true}, {u"Old Nam", false},
        {u"Old Name", true}, {u"New Name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.typed).size());
        TypeInto(Child(UICH_PAID_CHILD_CONFIRM_EDIT), c.typed);
        EXPECT_EQ(Image(UICH_PAID_CHILD_MATCH_MARK), c.match ? UICH_MARK_GOOD : UICH_MARK_BAD);
        EXPECT_EQ(CodedText(Child(UICH_PAID_CHILD_MATCH_TEXT)),
                  std::u16string(TextEncodeId(c.match ? 87736 : 87735)));
        EXPECT_EQ(Enabled(UICH_RENAME_CHILD_RENAME), c.match);
    }
}

// Rename asks first in a game message box; only its Yes spends the credit.
TEST_F(CharRenameTest, PaidRenameAsksBeforeSending) {
    OpenKind(KINDS[1]);
    FillIn(u"New Name");
    Click(UICH_RENAME_CHILD_RENAME);
    const uint32_t box = Child(UICH_PAID_CHILD_CONFIRM_BOX);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(s_calls.calls.empty());
    EXPECT_TRUE(FrameHasClass(box, DlgMsgButtonProc));
    // The box's buttons and text view are the game's.
    for (const uint32_t code : {DLG_MSG_CHILD_NO, DLG_MSG_CHILD_YES})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), UiCtlBtnProc)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), UiCtlViewProc));
    // No answer leaves it unsent; a second press opens no second box.
    Click(UICH_RENAME_CHILD_RENAME);
    EXPECT_EQ(Child(UICH_PAID_CHILD_CONFIRM_BOX), box);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    EXPECT_TRUE(s_calls.calls.empty());
    // The No above came without closing the box, so the same box can still answer Yes. The exact
    // list of one "paid" then proves that neither the second press nor the No sent anything.
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(s_calls.calls, std::vector<std::string>{"paid"});
}

} // namespace charrenametest
} // namespace
