/*
 * Drives the account name page through its frames, with the game's services replaced by functions
 * that read and write static test data. Each test fills that data first and then builds a page,
 * since the page takes its names from the installed functions. The helpers find rows by name,
 * click them, press buttons and type into the confirmation dialog. What the page sends or writes
 * to chat lands in two vectors that the tests compare, and server answers are imitated by
 * broadcasting vendor messages.
 */
#include "ui/game/items/vendor/vnacctnameset.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctledit.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "net/cli/gcaccount.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace vnacctnamesettest {

struct AcctChar {
    uint32_t status;
    std::u16string name;
};
// The test data is static because VnAcctNameProcs holds plain function pointers, so the lambdas
// assigned to it cannot capture a fixture.
std::vector<AcctChar> s_acctChars;
const char16_t* s_ownChar = u"Ada";
std::u16string s_currentAcct;
CharCliAccountName s_accountName;
std::vector<std::u16string> s_nameSets, s_acctChat;

const VnAcctNameProcs s_acctProcs = {
    .character =
        [](uint32_t index, GcCharacter* entry) {
            *entry = GcCharacter{};
            // The entry is already zeroed here, so a call past the end leaves no data from an
            // earlier character behind.
            if (index >= s_acctChars.size())
                return false;
            entry->status = s_acctChars[index].status;
            const std::u16string& n = s_acctChars[index].name;
            // Copies at most the field's size and adds no terminator. A shorter name ends at the
            // zeros written above, while one that fills the field has no end mark, which is the
            // case the 26-letter name in the listing test relies on.
            std::copy_n(n.begin(), std::min<size_t>(n.size(), GC_CHAR_NAME_CHARS), entry->name);
            return true;
        },
    .ownName = [] { return s_ownChar; },
    .accountName = []() -> const CharCliAccountName* {
        // The pointer is taken anew on each call because assigning to s_currentAcct may move its
        // buffer.
        s_accountName.name = s_currentAcct.c_str();
        return &s_accountName;
    },
    .sendNameSet =
        [](uint32_t kind, const char16_t* name) {
            EXPECT_EQ(kind, 0u);
            s_nameSets.push_back(name);
        },
    .displayCoded =
        [](uint32_t channel, const char16_t* coded) {
            EXPECT_EQ(channel, 10u);
            s_acctChat.push_back(coded);
        },
};

class VnAcctNameTest : public vnpagetest::VnPageTest {
  protected:
    // The statics outlive a test, so each one is reset here. The functions are installed before
    // any page exists, so no page reaches the real services.
    void SetUp() override {
        VnPageTest::SetUp();
        s_acctChars.clear();
        s_ownChar = u"Ada";
        s_currentAcct.clear();
        s_nameSets.clear();
        s_acctChat.clear();
        VnAcctNameInstall(&s_acctProcs);
    }
    // Undoes SetUp in reverse: the default services come back before the base fixture is torn
    // down.
    void TearDown() override {
        VnAcctNameInstall(nullptr);
        VnPageTest::TearDown();
    }
    // Builds a 600 by 400 page from a name-set offer. The descriptor is a local that ends with
    // this call, so it serves the page during creation only.
    uint32_t Page() {
        const VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_ACCT_NAME_SET, 44, 0, 1);
        return Ctl(AcctNamePageProc, 0, 0, 0, 600, 400, &desc, 4);
    }
    // The list child is a scrolling view, and the rows are children of its content frame, so the
    // row helpers must step through the view first.
    static uint32_t List(uint32_t page) {
        return VnViewContent(FrameGetChild(page, VN_ACCT_NAME_CHILD_LIST));
    }
    // The buffer has one character more than the longest name and starts zeroed, so even a
    // 20-character name comes back terminated.
    static std::u16string RowName(uint32_t row) {
        char16_t name[VN_ACCT_NAME_CHARS + 1] = {};
        FrameSendMsg(row, VN_ACCT_NAME_ROW_MSG_GET_NAME, nullptr, name);
        return name;
    }
    // The rows in shown order, each name with a "*" when it carries the current mark.
    static std::vector<std::u16string> Rows(uint32_t page) {
        std::vector<std::u16string> rows;
        const uint32_t list = List(page);
        for (uint32_t r = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); r;
             r = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, r))
            rows.push_back(RowName(r) +
                           (FrameGetChild(r, VN_ACCT_NAME_ROW_CHILD_CURRENT) ? u"*" : u""));
        return rows;
    }
    // Returns 0 when no row has the name. Click turns that into a test failure instead of
    // delivering a mouse message to frame 0.
    static uint32_t Row(uint32_t page, const std::u16string& name) {
        const uint32_t list = List(page);
        for (uint32_t r = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); r;
             r = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, r))
            if (RowName(r) == name)
                return r;
        return 0;
    }
    static void Click(uint32_t page, const std::u16string& name, bool twice = false) {
        const uint32_t row = Row(page, name);
        ASSERT_NE(row, 0u) << std::string(name.begin(), name.end());
        // The second field tells a double click (1) from a single one (0); the rest of the message
        // is the same for both.
        FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, twice ? 1u : 0u, 0, 0, 1, 0, 0};
        Deliver(row, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
    }
    static void Press(uint32_t frame, uint32_t code) {
        FrameSendMsg(FrameGetChild(frame, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static uint32_t Dialog(uint32_t page) { return FrameGetChild(page, VN_ACCT_NAME_CHILD_CONFIRM); }
    // Sets the text first and then sends the change notification to the edit's parent, the dialog,
    // so that whatever handles it finds the new text in place.
    static void TypeInDialog(uint32_t page, const char16_t* text) {
        const uint32_t edit = FrameGetChild(Dialog(page), VN_ACCT_CONFIRM_CHILD_EDIT);
        ASSERT_NE(edit, 0u);
        CtlEditSetText(edit, text);
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
};

} // namespace vnacctnamesettest
} // namespace

using namespace vnacctnamesettest;

// Checks the rows against a table: deleted characters are dropped, the own character is added if
// absent and not repeated if present, and the result is sorted. In the first case four characters
// give three rows, because Gone has a nonzero status, and Mia carries the mark.
TEST_F(VnAcctNameTest, ListsEachNameOnceSortedWithTheOwnAndTheCurrentMarked) {
    struct Case {
        std::vector<AcctChar> characters;
        const char16_t* own;
        std::u16string current;
        std::vector<std::u16string> rows;
    };
    const Case cases[] = {
        // The own character among the listed ones; a deleted one is left out.
        {{{0, u"Zed"}, {0, u"Ada"}, {3600, u"Gone"}, {0, u"Mia"}}, u"Ada", u"Mia",
         {u"Ada", u"Mia*", u"Zed"}},
        // No list at all: the own character still gets its row.
        {{}, u"Ada", u"", {u"Ada"}},
        // Own character missing from the list.
        {{{0, u"Zed"}}, u"Bob", u"Bob", {u"Bob*", u"Zed"}},
        // A name filling the whole field carries no terminator; it is read to 20 characters.
        {{{0, u"Abcdefghijklmnopqrstuvwxyz"}}, u"Abcdefghijklmnopqrst", u"",
         {u"Abcdefghijklmnopqrst"}},
    };
    for (const Case& c : cases) {
        // The data must be in place before Page() runs, because the rows are compared right after
        // creation with no message in between.
        s_acctChars = c.characters;
        s_ownChar = c.own;
        s_currentAcct = c.current;
        const uint32_t page = Page();
        EXPECT_EQ(Rows(page), c.rows);
        // Each case gets a fresh page, so no rows or selection carry over to the next one.
        FrameDestroy(page);
    }
}

// Walks one page through its whole cycle: the choice is blocked on the current name, opened by
// another row, blocked again while the dialog is up and while the answer is pending, then reopened
// by a refusal and by a cancel.
TEST_F(VnAcctNameTest, TheCurrentNameCannotBeChosenAndOthersAreConfirmedByTyping) {
    s_acctChars = {{0, u"Ada"}, {0, u"Mia"}};
    s_currentAcct = u"Ada";
    const uint32_t page = Page();
    // The first row is selected: the current name.
    EXPECT_FALSE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE));
    Click(page, u"Mia");
    ASSERT_TRUE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE));
    Press(page, VN_ACCT_NAME_CHILD_CHOOSE);
    ASSERT_NE(Dialog(page), 0u);
    EXPECT_FALSE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE)) << "while confirming";
    EXPECT_FALSE(Enabled(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK)) << "nothing typed yet";
    // One wrong letter, a missing letter, an extra letter and no text at all: each must keep OK
    // disabled, so neither a prefix nor a longer text counts as a match.
    for (const char16_t* wrong : {u"Mie", u"Mi", u"Miaa", u""}) {
        TypeInDialog(page, wrong);
        EXPECT_FALSE(Enabled(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK))
            << std::string(wrong, wrong + std::char_traits<char16_t>::length(wrong));
    }
    TypeInDialog(page, u"Mia");
    ASSERT_TRUE(Enabled(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK));
    Press(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK);
    EXPECT_EQ(Dialog(page), 0u);
    EXPECT_EQ(s_nameSets, std::vector<std::u16string>{u"Mia"});
    EXPECT_FALSE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE)) << "awaiting the answer";

    // Refused with code 2: its own text, and the player may choose again.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_ACCT_NAME_SET, 2});
    EXPECT_NE(FrameGetChild(page, VN_ACCT_NAME_CHILD_MSGBOX), 0u);
    EXPECT_TRUE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE));

    // Cancelling closes the dialog and sends nothing.
    Press(page, VN_ACCT_NAME_CHILD_CHOOSE);
    Press(Dialog(page), VN_ACCT_CONFIRM_CHILD_CANCEL);
    EXPECT_EQ(Dialog(page), 0u);
    // The one entry is Mia from the confirmation above; a cancel that sent the name would make it
    // two.
    EXPECT_EQ(s_nameSets.size(), 1u);
    EXPECT_TRUE(Enabled(page, VN_ACCT_NAME_CHILD_CHOOSE));
}

TEST_F(VnAcctNameTest, DoubleClickChoosesAndSuccessWritesTheChatLineAndCloses) {
    s_acctChars = {{0, u"Ada"}, {0, u"Mia"}};
    const uint32_t page = Page();
    Click(page, u"Mia");
    // The single click before this one selects the row, as a real double click would, and the
    // second message then opens the dialog without the choose button.
    Click(page, u"Mia", true);
    ASSERT_NE(Dialog(page), 0u);
    TypeInDialog(page, u"Mia");
    Press(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK);
    ASSERT_EQ(s_nameSets.size(), 1u);
    // Clears the notes gathered while clicking and typing, so the count below covers just what the
    // answers cause.
    ctltest::s_ctlNotes.clear();
    // The answer to another kind of transaction must not be taken for this one, even while a name
    // is pending.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_BUY});
    EXPECT_TRUE(s_acctChat.empty());
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_ACCT_NAME_SET});
    EXPECT_EQ(s_acctChat, std::vector<std::u16string>{TextEncode(58769, TEXT_PARAM_LITERAL1, u"Mia", 0)});
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
    // A second answer is not awaited.
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_ACCT_NAME_SET});
    EXPECT_EQ(s_acctChat.size(), 1u);
}

// Guards the upper limit of VN_ACCT_NAME_CHARS: a name of exactly 20 characters must pass whole
// through the row, the edit, the comparison and the sending.
TEST_F(VnAcctNameTest, ATwentyCharacterNameCanBeTypedInFull) {
    const std::u16string longName = u"Abcdefghijklmnopqrst"; // 20 characters
    s_acctChars = {{0, u"Ada"}, {0, longName}};
    s_currentAcct = u"Ada";
    const uint32_t page = Page();
    Click(page, longName);
    Press(page, VN_ACCT_NAME_CHILD_CHOOSE);
    ASSERT_NE(Dialog(page), 0u);
    TypeInDialog(page, longName.c_str());
    const uint32_t edit = FrameGetChild(Dialog(page), VN_ACCT_CONFIRM_CHILD_EDIT);
    // The buffer is larger than the name, so a shortened result can come only from the edit and
    // not from this read.
    char16_t typed[32] = {};
    CtlEditGetText(edit, 32, typed);
    EXPECT_EQ(std::u16string(typed), longName) << "the edit keeps every character";
    ASSERT_TRUE(Enabled(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK));
    Press(Dialog(page), VN_ACCT_CONFIRM_CHILD_OK);
    EXPECT_EQ(s_nameSets, std::vector<std::u16string>{longName});
}
