/*
 * Checks that either button stores its choice, tells the parent and removes the dialog, that other
 * notices do nothing, and that the parts stack in the intended order. ParentProc hosts the dialog,
 * records its notifications in s_heard and can destroy it from inside one. Open resets the flags
 * and both records before it creates the frames, so it can be called repeatedly within one test.
 */
#include "ui/account/actdlgconciseskilltextoffer.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "ui/account/act_test_util.h"

#include <string>
#include <vector>

namespace {
namespace actdlgconciseskilltextoffertest {

using acttest::s_act;
using acttest::s_heard;

// Selects the harder case, in which the dialog is gone by the time its own notify call returns.
bool s_destroyOnNotify = false;

int ParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Lower notice numbers are left out, so that the tests can expect exactly one entry for
        // each choice.
        if (n.notifyId >= FRAME_NOTIFY_EX) {
            s_heard.push_back({n.notifyId, u""});
            if (s_destroyOnNotify)
                FrameDestroy(n.frameId);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class ActConciseTest : public acttest::ActTest {
  protected:
    void SetUp() override {
        ActTest::SetUp();
        s_destroyOnNotify = false;
    }
    // The text flag starts at 7, which neither button stores. The call record is cleared before
    // the dialog is created, so a preference written during creation would also be noticed.
    uint32_t Open() {
        s_act.flags[ACT_PREF_FLAG_CONCISE_OFFER] = 1;
        s_act.flags[ACT_PREF_FLAG_CONCISE_TEXT] = 7;
        s_act.calls.clear();
        s_heard.clear();
        m_host = Ctl(ParentProc, 0, 0, 0, 800, 600);
        m_dlg = FrameCreate(m_host, 0, 7, ActDlgConciseSkillTextOfferProc, nullptr, nullptr);
        FrameSetRect(m_dlg, Coord2f{0, 0}, Coord2f{500, 500});
        FrameLayoutRun();
        return m_dlg;
    }

    uint32_t m_host = 0, m_dlg = 0;
};

// Each button runs twice, with a parent that leaves the dialog alone and with one that destroys it
// during the notification.
TEST_F(ActConciseTest, EachChoiceWithdrawsTheOfferAndStoresItself) {
    const struct {
        uint32_t button;
        uint32_t stored, notify;
        bool parentDestroys;
    } cases[] = {
        {ACT_CONCISE_CHILD_CONCISE, 1, ACT_CONCISE_NOTIFY_CONCISE, false},
        {ACT_CONCISE_CHILD_FULL, 0, ACT_CONCISE_NOTIFY_FULL, false},
        {ACT_CONCISE_CHILD_CONCISE, 1, ACT_CONCISE_NOTIFY_CONCISE, true},
        {ACT_CONCISE_CHILD_FULL, 0, ACT_CONCISE_NOTIFY_FULL, true},
    };
    for (const auto& c : cases) {
        Open();
        EXPECT_EQ(FrameTestStyles(m_dlg, 0x30), 0x30u);
        for (uint32_t code = ACT_CONCISE_CHILD_CONCISE; code <= ACT_CONCISE_CHILD_FULL_TEXT; ++code)
            EXPECT_NE(FrameGetChild(m_dlg, code), 0u) << code;
        s_destroyOnNotify = c.parentDestroys;
        FrameNotifyParent(FrameGetChild(m_dlg, c.button), CTLBTN_NOTIFY_CLICK, nullptr, nullptr);
        // Comparing the whole list proves the order and that no third preference was written.
        EXPECT_EQ(s_act.calls,
                  (std::vector<std::string>{"PrefSetFlag 37 0",
                                            "PrefSetFlag 50 " + std::to_string(c.stored)}))
            << c.button;
        ASSERT_EQ(s_heard.size(), 1u);
        EXPECT_EQ(s_heard[0].id, c.notify);
        // Holds in all four rows: either the parent destroyed the dialog or the dialog destroyed
        // itself.
        EXPECT_FALSE(FrameIsValid(m_dlg)) << c.button;
        FrameDestroy(m_host);
    }
}

// The two notices are each half right: the first comes from a choice button but is no click, the
// second is a click but comes from the explanation.
TEST_F(ActConciseTest, OtherNoticesChooseNothing) {
    Open();
    FrameNotifyParent(FrameGetChild(m_dlg, ACT_CONCISE_CHILD_CONCISE), CTLBTN_NOTIFY_CHECKED,
                      nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(m_dlg, ACT_CONCISE_CHILD_EXPLAIN), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_TRUE(s_act.calls.empty());
    EXPECT_TRUE(FrameIsValid(m_dlg));
    // The dialog asks for room for its five parts and six text lines.
    EXPECT_GT(FrameMeasure(m_dlg, Coord2f{0, 0}).y, 6 * FrameGetTextHeight(m_dlg));
}

TEST_F(ActConciseTest, PartsStackFromTheTopWithTheFullExampleFirst) {
    Open();
    const float line = FrameGetTextHeight(m_dlg);
    // From the top: each part, the text lines above it and whether it takes the whole width
    // (that of the explanation, which tops the client area).
    const struct {
        // The gap below the part that precedes it in the stack, so these numbers are the dialog's
        // own gaps moved down by one part.
        uint32_t code;
        float linesAbove;
        bool fullWidth;
    } parts[] = {
        {ACT_CONCISE_CHILD_FULL_TEXT, 2, true},
        {ACT_CONCISE_CHILD_FULL, 1, false},
        {ACT_CONCISE_CHILD_CONCISE_TEXT, 2, true},
        {ACT_CONCISE_CHILD_CONCISE, 1, false},
    };
    Coord2f pos{}, size{};
    FrameGetRect(FrameGetChild(m_dlg, ACT_CONCISE_CHILD_EXPLAIN), &pos, &size, nullptr, nullptr);
    const float width = size.x;
    float above = pos.y;
    for (const auto& p : parts) {
        FrameGetRect(FrameGetChild(m_dlg, p.code), &pos, &size, nullptr, nullptr);
        // Heights grow upwards, so a part's top edge is pos.y + size.y and above is the bottom
        // edge of the previous part. With lines of 16 and a bottom edge at 400, two lines of gap
        // put the next top at 368.
        EXPECT_FLOAT_EQ(pos.y + size.y, above - p.linesAbove * line) << p.code;
        EXPECT_GT(size.y, 0.0f) << p.code;
        if (p.fullWidth)
            EXPECT_EQ(size.x, width) << p.code;
        else
            EXPECT_LT(size.x, width) << p.code;
        above = pos.y;
    }
}

} // namespace actdlgconciseskilltextoffertest
} // namespace
