/*
 * Drives the validation-error dialog as the player and the server would, and checks what it tells
 * its parent and which services it calls. Open puts the dialog under a host that records
 * notifications in s_heard, Notify speaks for one of its children, and Result broadcasts the
 * answer to a mail request. Service calls are recorded in s_act. Both records pile up, so a test
 * that checks several cases clears them before each one.
 */
#include "ui/account/actdlgvalidationerror.h"

#include "controls/ctlbutton.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "net/cli/gcaccount.h"
#include "ui/account/act_test_util.h"
#include "ui/account/actdlglogin.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
namespace actdlgvalidationerrortest {

using acttest::s_act;
using acttest::s_heard;

class ActValidTest : public acttest::ActTest {
  protected:
    // The 14 bytes are the six characters of the name and its terminator, two bytes each. The
    // create parameter points at fixture members, which outlive the dialog. The layout run gives
    // the children their rectangles before a test reads them.
    uint32_t Open() {
        memcpy(m_result.accountName, u"me@x.y", 14);
        m_accepted = ActLoginAccepted{&m_result, GC_MAIL_VALIDATION_RETURNED};
        m_host = Ctl(acttest::HearingProc, 0, 0, 0, 600, 600);
        m_dlg = FrameCreate(m_host, 0, 14, ActDlgValidationErrorProc, &m_accepted, nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{400, 300});
        FrameLayoutRun();
        return m_dlg;
    }
    uint32_t Child(uint32_t code) const { return FrameGetChild(m_dlg, code); }
    void Notify(uint32_t code, uint32_t id) {
        FrameNotifyParent(Child(code), id, nullptr, nullptr);
    }
    // A byte count below four plays an answer too short to hold the error word. The data pointer
    // refers to this call's own parameter, so it is good only during the broadcast.
    void Result(uint32_t error, uint32_t bytes = sizeof(uint32_t)) {
        FrameMsgAppMsg msg{17, 0, bytes, &error};
        IFrameBroadcast(FRAME_MSG_APP_MSG, &msg, nullptr);
    }
    std::vector<uint32_t> Heard() const {
        std::vector<uint32_t> ids;
        for (const auto& h : s_heard)
            ids.push_back(h.id);
        return ids;
    }
    // Counts matching entries in the whole call record, so without a clear the number covers every
    // request since the test began.
    size_t Resent() const {
        size_t n = 0;
        for (const auto& c : s_act.calls)
            n += c == "GcResendValidation";
        return n;
    }

    GcLoginResult m_result{};
    ActLoginAccepted m_accepted{};
    uint32_t m_host = 0, m_dlg = 0;
};

TEST_F(ActValidTest, TitleNamesTheAccountAndTheChoicesReachTheParent) {
    Open();
    CArray<char16_t> title;
    CtlTextGetCodedText(Child(ACT_VALID_CHILD_TITLE), &title);
    EXPECT_EQ(std::u16string(title.Ptr()),
              std::u16string(TextEncode(334, TEXT_PARAM_LITERAL1, u"me@x.y", 0u)));
    // The change link answers to the anchor click and to notification 6 alike, while the continue
    // link answers to the anchor click alone, hence its empty second row.
    const struct {
        uint32_t child, notify;
        std::vector<uint32_t> heard;
    } cases[] = {
        {ACT_VALID_CHILD_CHANGE, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, {ACT_VALID_NOTIFY_CHANGE}},
        {ACT_VALID_CHILD_CHANGE, 6, {ACT_VALID_NOTIFY_CHANGE}},
        {ACT_VALID_CHILD_CONTINUE, CTL_TEXTML_NOTIFY_ANCHOR_CLICK, {ACT_VALID_NOTIFY_CONTINUE}},
        {ACT_VALID_CHILD_CONTINUE, 6, {}},
        {ACT_VALID_CHILD_LOGOUT, CTLBTN_NOTIFY_CLICK, {ACT_VALID_NOTIFY_LOGOUT}},
    };
    for (const auto& c : cases) {
        s_heard.clear();
        Notify(c.child, c.notify);
        EXPECT_EQ(Heard(), c.heard) << c.child << " " << c.notify;
    }
    EXPECT_EQ(Resent(), 0u);
}

// The result's name fills its field without a terminator at the full 64 characters: the title
// names all of them.
TEST_F(ActValidTest, TheTitleNamesAnAccountOfTheFullLength) {
    // 57 letters and the seven characters of the ending make exactly 64, so the copy below leaves
    // no room for a terminator.
    const std::u16string full = std::u16string(57, u'a') + u"@x.yzab";
    Open();
    // The first dialog was made with the short name, so it is replaced by one created after the
    // long name is in place.
    FrameDestroy(m_dlg);
    memcpy(m_result.accountName, full.data(), sizeof m_result.accountName);
    m_dlg = FrameCreate(m_host, 0, 14, ActDlgValidationErrorProc, &m_accepted, nullptr);
    CArray<char16_t> title;
    CtlTextGetCodedText(Child(ACT_VALID_CHILD_TITLE), &title);
    EXPECT_EQ(std::u16string(title.Ptr()),
              std::u16string(TextEncode(334, TEXT_PARAM_LITERAL1, full.c_str(), 0u)));
}

TEST_F(ActValidTest, TheValidationMailAndItsResults) {
    // Only a sent mail notifies the parent, and the dialog then stays disabled. A refusal keeps it
    // disabled under the error box. Cancelling, or an answer of two bytes, gives the dialog back
    // without a word to the parent.
    const struct {
        const char* name;
        uint32_t error, bytes;
        std::vector<uint32_t> heard;
        bool enabled, errorBox;
    } cases[] = {
        {"sent", 0, 4, {ACT_VALID_NOTIFY_MAIL_SENT}, false, false},
        {"cancelled", 1, 4, {}, true, false},
        {"refused", 9, 4, {}, false, true},
        {"no word", 0, 2, {}, true, false},
    };
    for (const auto& c : cases) {
        s_act.calls.clear();
        s_heard.clear();
        Open();
        Notify(ACT_VALID_CHILD_RESEND, CTL_TEXTML_NOTIFY_ANCHOR_CLICK);
        EXPECT_EQ(Resent(), 1u) << c.name;
        EXPECT_FALSE(FrameIsEnabled(m_dlg)) << c.name;
        EXPECT_NE(Child(ACT_VALID_CHILD_WAIT), 0u) << c.name;
        Result(c.error, c.bytes);
        EXPECT_EQ(Child(ACT_VALID_CHILD_WAIT), 0u) << c.name;
        EXPECT_EQ(Heard(), c.heard) << c.name;
        EXPECT_EQ(FrameIsEnabled(m_dlg), c.enabled) << c.name;
        EXPECT_EQ(Child(ACT_VALID_CHILD_ERROR) != 0, c.errorBox) << c.name;
        // A second result, unasked for, changes nothing.
        s_heard.clear();
        Result(0);
        EXPECT_TRUE(s_heard.empty()) << c.name;
        // Takes the dialog down with its host, so the next case opens from nothing.
        FrameDestroy(m_host);
    }
}

TEST_F(ActValidTest, TheErrorBoxRetriesOrGivesTheDialogBack) {
    Open();
    Notify(ACT_VALID_CHILD_RESEND, CTL_TEXTML_NOTIFY_ANCHOR_CLICK);
    Result(9);
    ASSERT_NE(Child(ACT_VALID_CHILD_ERROR), 0u);
    // Notification 7 from the error box sends the mail again, which makes two requests.
    // Notification 6, further down, only closes the matter, so the count stays at two.
    Notify(ACT_VALID_CHILD_ERROR, 7);
    EXPECT_EQ(Resent(), 2u);
    EXPECT_NE(Child(ACT_VALID_CHILD_WAIT), 0u);
    Result(9);
    Notify(ACT_VALID_CHILD_ERROR, 6);
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
    EXPECT_EQ(Resent(), 2u);
}

TEST_F(ActValidTest, CancellingTheWaitCancelsTheRequest) {
    Open();
    Notify(ACT_VALID_CHILD_RESEND, CTL_TEXTML_NOTIFY_ANCHOR_CLICK);
    const uint32_t wait = Child(ACT_VALID_CHILD_WAIT);
    ASSERT_NE(wait, 0u);
    Notify(ACT_VALID_CHILD_WAIT, 7);
    EXPECT_EQ(s_act.cancelKind, 4u);
    // The wait box is disabled but still there: the dialog comes back only when the cancelled
    // result, error 1, arrives.
    EXPECT_FALSE(FrameIsEnabled(wait));
    Result(1);
    EXPECT_TRUE(FrameIsEnabled(m_dlg));
}

TEST_F(ActValidTest, PartsStackFromTheTopAndTheButtonSitsLowerRight) {
    Open();
    // Heights grow upwards from the bottom. Starting one text line above the 300 high dialog makes
    // the first check read as a top edge at or below 300.
    float above = 300 + FrameGetTextHeight(m_dlg); // the title touches the top
    for (uint32_t code = ACT_VALID_CHILD_TITLE; code <= ACT_VALID_CHILD_CONTINUE; ++code) {
        Coord2f pos{}, size{};
        FrameGetRect(Child(code), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 400.0f) << code;
        // Each part ends at least a text line below the one above it.
        EXPECT_LE(pos.y + size.y, above - FrameGetTextHeight(m_dlg) + 0.01f) << code;
        above = pos.y;
    }
    Coord2f pos{}, size{};
    FrameGetRect(Child(ACT_VALID_CHILD_LOGOUT), &pos, &size, nullptr, nullptr);
    // A right edge at 400 and a bottom at 0 put the button in the lower right corner.
    EXPECT_EQ(pos.x + size.x, 400.0f);
    EXPECT_EQ(pos.y, 0.0f);
}

} // namespace actdlgvalidationerrortest
} // namespace
