/*
 * Drives the account panel through frames, with a table of recording callbacks standing in for the
 * account services. Each test sets the account data in a shared record, opens the panel under a
 * host frame, and then speaks to it as its children or the transaction layer would, by
 * notifications and a broadcast result. What comes back is read from the panel's children, from
 * the record and from the list of notifications the host heard. The callbacks read the record when
 * they are called, so account data has to be set before the panel opens. Loops that open several
 * panels clear the lists they compare and destroy the host themselves.
 */
#include "ui/account/actedit.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "net/cli/gcrequest.h"
#include "ui/account/act_test_util.h"
#include "ui/account/acteditlists.h"
#include "ui/root/uistate.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace actedittest {

using acttest::s_heard;

// The first three groups of fields are answers for the panel to read; the vectors collect the
// calls it makes, in order. Keeping both in one struct lets SetUp reset everything with one
// assignment.
struct EditState {
    uint32_t kind = 0;
    uint64_t accessA = 0, accessB = 0;
    std::u16string accountName;
    std::vector<std::u16string> resets;
    std::vector<uint32_t> urls, cancels;
};
// The callbacks capture nothing, so this file-wide object is how they share data with the tests.
EditState s_edit;

// The table is a function-local static, so the pointer handed to ActEditServicesInstall stays
// valid from one test to the next.
const ActEditProcs& Recording() {
    static const ActEditProcs procs = {
        .GcGetAccountInfoWord = [] { return s_edit.kind; },
        .GcGetHomeTerritory = [] { return 0u; },
        .GcGetAccountAccessA = [](uint32_t) { return s_edit.accessA; },
        .GcGetAccountAccessB = [](uint32_t) { return s_edit.accessB; },
        .GcGetAccountValue = [](uint16_t) { return uint16_t(0); },
        .GcGetAccountName =
            [](char16_t* buffer, uint32_t count) {
                // The bound leaves room for the terminator: with a count of 4 and a six-character
                // name, three characters are copied and the zero goes to index 3. Writing i + 1 <
                // count instead of i < count - 1 also keeps a count of 0 from wrapping.
                uint32_t i = 0;
                for (; i + 1 < count && i < s_edit.accountName.size(); ++i)
                    buffer[i] = s_edit.accountName[i];
                // With a count of 0 there is no room even for the terminator, so nothing is
                // written.
                if (count)
                    buffer[i] = 0;
            },
        .GcRequestPasswordReset =
            [](const char16_t* address) { s_edit.resets.push_back(address ? address : u"(null)"); },
        .GcCancelRequests = [](uint32_t kind) { s_edit.cancels.push_back(kind); },
        .UiLaunchUrl = [](uint32_t url) { s_edit.urls.push_back(url); },
    };
    return procs;
}

class ActEditTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        s_edit = EditState{};
        ActEditServicesInstall(&Recording());
    }
    // Undoes SetUp in reverse: the services go before the base fixture takes down what it set up.
    void TearDown() override {
        ActEditServicesInstall(nullptr);
        ActTest::TearDown();
    }
    // The kind is stored before FrameCreate, so a query made while the panel is being created
    // already gets it. The handles of an earlier panel are simply overwritten, so a test that
    // opens a second one destroys m_host first.
    uint32_t Open(uint32_t styles, uint32_t kind) {
        s_edit.kind = kind;
        m_host = Ctl(acttest::HearingProc, 0, 0, 0, 800, 600);
        m_panel = FrameCreate(m_host, styles, 2, ActEditProc, nullptr, nullptr);
        FrameSetRect(m_panel, Coord2f{0, 0}, Coord2f{800, 600});
        FrameLayoutRun();
        return m_panel;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_panel, code); }
    // A child that doesn't exist counts as not shown, so EXPECT_FALSE(Shown(code)) holds both for
    // a hidden child and for one never created. Enabled works the same way.
    bool Shown(uint32_t code) const { return Child(code) && FrameIsShown(Child(code)); }
    bool Enabled(uint32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    // Sends the notification in the child's name without looking at whether the child is enabled,
    // so a click on a disabled button is still sent. A missing child ends only this helper: the
    // ASSERT returns from Notify and the calling test goes on.
    void Notify(uint32_t code, uint32_t id) const {
        ASSERT_NE(Child(code), 0u) << code;
        FrameNotifyParent(Child(code), id, nullptr, nullptr);
    }
    void Click(uint32_t code) const { Notify(code, CTLBTN_NOTIFY_CLICK); }
    // Compares coded text, the encoded id, and not the displayed words. Count is tested first so
    // that no string is built from the pointer of an empty array.
    bool TitleIs(uint32_t text) const {
        CArray<char16_t> coded;
        CtlTextGetCodedText(Child(ACT_EDIT_CHILD_TITLE), &coded);
        return coded.Count() && std::u16string(coded.Ptr()) == TextEncodeId(text);
    }
    // The size travels apart from the data, so a test can announce fewer bytes than the struct
    // really has. The message only points at the data, which has to live until the broadcast
    // returns.
    void Result(const void* data, uint32_t bytes) {
        FrameMsgAppMsg msg{GC_APP_MSG_PASSWORD_RESET, 0, bytes, data};
        IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    // Keeps the order of arrival and any repeats, so comparing the whole vector also catches a
    // notification too many.
    std::vector<uint32_t> HeardIds() const {
        std::vector<uint32_t> ids;
        for (const auto& h : s_heard)
            ids.push_back(h.id);
        return ids;
    }

    uint32_t m_host = 0, m_panel = 0;
};

TEST_F(ActEditTest, TheStateMachineMakesThisPanel) {
    EXPECT_EQ(UiScreens().accountEdit, ActEditProc);
}

// The last two rows pair a style with kind 0, which alone gives the standard page: their other
// titles show that the style decides. The hidden lists matter as much as the shown ones, since
// they tell the pages apart.
TEST_F(ActEditTest, OpensOnThePageOfTheAccountKind) {
    const struct {
        const char* name;
        uint32_t styles, kind, title;
        std::vector<uint32_t> shown, hidden;
    } cases[] = {
        {"standard", 0, 0, 149,
         {ACT_EDIT_CHILD_ACCOUNT_NAME, ACT_EDIT_CHILD_PASSWORD, ACT_EDIT_CHILD_ADDRESS,
          ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_CANCEL},
         {ACT_EDIT_CHILD_CONTENT, ACT_EDIT_CHILD_WEB_NOTE, ACT_EDIT_CHILD_PREV}},
        {"play", 0, 8, 153, {ACT_EDIT_CHILD_PASSWORD, ACT_EDIT_CHILD_PLAY_EXPLAIN},
         {ACT_EDIT_CHILD_ACCOUNT_NAME, ACT_EDIT_CHILD_CONTENT}},
        {"coin", 0, 9, 151, {ACT_EDIT_CHILD_BORDER}, {ACT_EDIT_CHILD_ACCOUNT_NAME}},
        {"billed", 0, 10, 47370, {ACT_EDIT_CHILD_CONTENT, ACT_EDIT_CHILD_CANCEL},
         {ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_PASSWORD}},
        {"attention", 0x4000, 0, 154, {ACT_EDIT_CHILD_CONTENT, ACT_EDIT_CHILD_CANCEL},
         {ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_PREV}},
        {"reset", 0x2000, 0, 339, {ACT_EDIT_CHILD_WEB_NOTE, ACT_EDIT_CHILD_RESET},
         {ACT_EDIT_CHILD_NEXT, ACT_EDIT_CHILD_PASSWORD}},
    };
    for (const auto& c : cases) {
        Open(c.styles, c.kind);
        EXPECT_TRUE(FrameTestStyles(m_panel, 0x80)) << c.name;
        EXPECT_TRUE(TitleIs(c.title)) << c.name;
        for (uint32_t code : c.shown)
            EXPECT_TRUE(Shown(code)) << c.name << " " << code;
        for (uint32_t code : c.hidden)
            EXPECT_FALSE(Shown(code)) << c.name << " " << code;
        // Leaves no earlier panel standing when the next row opens its own.
        FrameDestroy(m_host);
    }
}

// An overview button only chooses where Next leads; Next does the opening. For kind 0 the first
// state is ACT_EDIT_STATE_DEFAULT, where ActEditOverviewNext gives the password button page 3,
// while for kind 8 it gives ACT_EDIT_NO_STATE.
TEST_F(ActEditTest, OverviewButtonThenNextOpensTheWebSiteAndStays) {
    Open(0, 0);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_NEXT));
    Click(ACT_EDIT_CHILD_PASSWORD);
    EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
    Click(ACT_EDIT_CHILD_NEXT);
    // The second click shows that the link survives the first: two launches, and the same title
    // and buttons afterwards.
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(s_edit.urls, (std::vector<uint32_t>{17, 17}));
    EXPECT_TRUE(TitleIs(149));
    EXPECT_TRUE(Shown(ACT_EDIT_CHILD_PASSWORD));
    EXPECT_FALSE(Shown(ACT_EDIT_CHILD_PREV));
    FrameDestroy(m_host);

    // Where the button has no page, Next stays without one.
    s_edit.urls.clear();
    Open(0, 8);
    Click(ACT_EDIT_CHILD_PASSWORD);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_NEXT));
    // Notify bypasses the disabled state, so this tests the panel's handling of the click and not
    // just the look of the button.
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_TRUE(s_edit.urls.empty());
}

TEST_F(ActEditTest, TheWebNoteLeadsToItsWebPages) {
    Open(0x2000, 0);
    // Id 10 replaces the Reset button with Next while the title stays the same.
    Notify(ACT_EDIT_CHILD_WEB_NOTE, 10);
    EXPECT_TRUE(TitleIs(339));
    EXPECT_TRUE(Shown(ACT_EDIT_CHILD_NEXT));
    EXPECT_FALSE(Shown(ACT_EDIT_CHILD_RESET));
    // An ASSERT, because the click below would be sent even if Next were disabled.
    ASSERT_TRUE(Enabled(ACT_EDIT_CHILD_NEXT));
    Click(ACT_EDIT_CHILD_NEXT);
    EXPECT_EQ(s_edit.urls, std::vector<uint32_t>{17});
    // 7 takes the page away again: back on the reset page, with nothing next.
    Notify(ACT_EDIT_CHILD_WEB_NOTE, 7);
    EXPECT_TRUE(Shown(ACT_EDIT_CHILD_RESET));
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_RESET));
    // Nothing has been heard up to here, so the close notification below can only come from id 8.
    EXPECT_TRUE(s_heard.empty());
    Notify(ACT_EDIT_CHILD_WEB_NOTE, 8);
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>{ACT_EDIT_NOTIFY_CLOSE});
}

TEST_F(ActEditTest, CancelClosesOnceAndThePanelGoes) {
    Open(0, 0);
    Click(ACT_EDIT_CHILD_CANCEL);
    // The panel is still there after the first click, only disabled, so a second one can arrive
    // and must not send another close.
    Click(ACT_EDIT_CHILD_CANCEL);
    EXPECT_EQ(HeardIds(), std::vector<uint32_t>{ACT_EDIT_NOTIFY_CLOSE});
    EXPECT_FALSE(FrameIsEnabled(m_panel));
    FrameLayoutRun();
    // Closing takes time: the panel goes only after a layout run and content ticks, the last of
    // which adds no time.
    IFrameContentTick(0.3f);
    IFrameContentTick(0);
    EXPECT_FALSE(FrameIsValid(m_panel));
}

TEST_F(ActEditTest, ResetAsksForTheAccountOfTheLogIn) {
    s_edit.accountName = u"me@x.y";
    Open(0x2000, 0);
    Click(ACT_EDIT_CHILD_RESET);
    ASSERT_EQ(s_edit.resets, std::vector<std::u16string>{u"me@x.y"});
    EXPECT_NE(Child(ACT_EDIT_CHILD_WAIT), 0u);
    EXPECT_FALSE(Enabled(ACT_EDIT_CHILD_CANCEL));
    // One request at a time.
    Click(ACT_EDIT_CHILD_RESET);
    EXPECT_EQ(s_edit.resets.size(), 1u);
    // The wait's cancel cancels requests of the reset's kind.
    Notify(ACT_EDIT_CHILD_WAIT, 7);
    EXPECT_EQ(s_edit.cancels, std::vector<uint32_t>{4});
}

// Each row is one way a reset can end, and in all of them the wait goes and Cancel works again.
// The "short" row announces 3 bytes, less than an error word, although the data says error 0: a
// reader that ignored the size would show the done box.
TEST_F(ActEditTest, TheResetsResult) {
    const struct {
        const char* name;
        uint32_t error, bytes;
        bool done, errorBox, web;
    } cases[] = {
        {"sent", 0, sizeof(ActEditResetResult), true, false, false},
        {"on the web", 84, sizeof(ActEditResetResult), false, false, true},
        {"cancelled", 1, sizeof(ActEditResetResult), false, false, false},
        {"refused", 7, sizeof(ActEditResetResult), false, true, false},
        {"short", 0, 3, false, false, false},
    };
    for (const auto& c : cases) {
        s_edit.urls.clear();
        s_heard.clear();
        Open(0x2000, 0);
        Click(ACT_EDIT_CHILD_RESET);
        ActEditResetResult result{};
        result.error = c.error;
        // 14 bytes are six characters and the terminator, two bytes each.
        memcpy(result.address, u"me@x.y", 14);
        Result(&result, c.bytes);
        EXPECT_EQ(Child(ACT_EDIT_CHILD_WAIT), 0u) << c.name;
        EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_CANCEL)) << c.name;
        EXPECT_EQ(Child(ACT_EDIT_CHILD_RESET_DONE) != 0, c.done) << c.name;
        EXPECT_EQ(Child(ACT_EDIT_CHILD_ERROR) != 0, c.errorBox) << c.name;
        EXPECT_EQ(s_edit.urls, c.web ? std::vector<uint32_t>{17} : std::vector<uint32_t>{})
            << c.name;
        EXPECT_EQ(Shown(ACT_EDIT_CHILD_RESET), !c.web) << c.name;
        // A second result, with no request pending, changes nothing.
        Result(&result, c.bytes);
        EXPECT_EQ(s_edit.urls.size(), c.web ? 1u : 0u) << c.name;
        if (c.done) {
            // The same id 6 closes the panel when it comes from the done box, but from the error
            // box it only removes that box.
            Notify(ACT_EDIT_CHILD_RESET_DONE, 6);
            EXPECT_EQ(HeardIds(), std::vector<uint32_t>{ACT_EDIT_NOTIFY_CLOSE});
        }
        if (c.errorBox) {
            Notify(ACT_EDIT_CHILD_ERROR, 6);
            EXPECT_EQ(Child(ACT_EDIT_CHILD_ERROR), 0u);
            EXPECT_TRUE(Enabled(ACT_EDIT_CHILD_CANCEL));
        }
        FrameDestroy(m_host);
    }
}

TEST_F(ActEditTest, ContentPageListsAndLinks) {
    const struct {
        const char* name;
        uint32_t kind, linkChild;
        std::vector<uint32_t> heard, urls;
    } cases[] = {
        {"store", 0, ACT_EDIT_CONTENT_STORE, {ACT_EDIT_NOTIFY_STORE}, {}},
        {"billing", 10, ACT_EDIT_CONTENT_BILLING, {}, {31}},
    };
    // Both rows open on the content page because of the style; the kind only decides which link
    // stands there.
    for (const auto& c : cases) {
        s_heard.clear();
        s_edit.urls.clear();
        s_edit.accessA = 0x5; // chapters 1 and 3
        Open(0x4000, c.kind);
        const uint32_t content = Child(ACT_EDIT_CHILD_CONTENT);
        ASSERT_NE(content, 0u) << c.name;
        const uint32_t major = FrameGetChild(content, ACT_EDIT_CONTENT_LIST_MAJOR);
        const uint32_t minor = FrameGetChild(content, ACT_EDIT_CONTENT_LIST_MINOR);
        EXPECT_NE(CtlFrameListGetItemFrameId(major, 1), 0u) << c.name;
        EXPECT_EQ(CtlFrameListGetItemFrameId(major, 2), 0u) << c.name;
        EXPECT_NE(CtlFrameListGetItemFrameId(minor, 0), 0u) << c.name; // "nothing more"
        EXPECT_EQ(CtlFrameListGetItemFrameId(minor, 1), 0u) << c.name;
        const uint32_t other = c.linkChild == ACT_EDIT_CONTENT_STORE ? ACT_EDIT_CONTENT_BILLING
                                                                     : ACT_EDIT_CONTENT_STORE;
        // The other link must not exist at all; being hidden would not be enough.
        EXPECT_EQ(FrameGetChild(content, other), 0u) << c.name;
        const uint32_t link = FrameGetChild(content, c.linkChild);
        ASSERT_NE(link, 0u) << c.name;
        FrameNotifyParent(link, 7, nullptr, nullptr);
        // Both lists are compared in full, so each row also shows that its link doesn't do the
        // other one's job.
        EXPECT_EQ(HeardIds(), c.heard) << c.name;
        EXPECT_EQ(s_edit.urls, c.urls) << c.name;
        FrameDestroy(m_host);
    }
}

} // namespace actedittest
} // namespace
