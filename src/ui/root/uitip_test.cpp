/*
 * Creates fixed and live tips as real frames and checks their measured width, their text and the
 * lifetime of the live tip's content object. Live tips are built through MakeSource, whose
 * TestSource reports reads, refresh questions and its own deletion to the global s_log. The log
 * outlives the source, so a test can still read it after the tip has gone. SetUp clears it, and
 * the tests change its text before broadcasting a message to see whether the tip reads it again.
 */
#include "ui/root/uitip.h"

#include "base/rtl/array.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametooltip.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictltip.h"

#include <string>
#include <vector>

namespace {
namespace uitiptest {

constexpr uint32_t MSG_REFRESH = 0x10000300;
constexpr uint32_t MSG_OTHER = 0x10000301;
constexpr uint32_t MSG_UNREGISTERED = 0x10000302;

// What the test's content objects did, shared with the test.
struct SourceLog {
    std::u16string text = u"first";
    int reads = 0;
    int deleted = 0;
    std::vector<uint32_t> asked; // messages offered to IsRefreshMsg
    const void* factoryParam = nullptr;
};
SourceLog s_log;

// Refreshes on MSG_REFRESH with a non-null p1 only; registers MSG_REFRESH and MSG_OTHER.
class TestSource : public UiTipSource {
  public:
    // The tip deletes its source through a UiTipSource pointer, so this count also relies on the
    // base class's virtual destructor.
    ~TestSource() override { ++s_log.deleted; }
    const char16_t* GetText() override {
        ++s_log.reads;
        return s_log.text.c_str();
    }
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        // The tip offers its source the frame system's own messages too, once the source exists.
        // Logging just those from FRAME_MSG_EX up keeps the expected lists down to the messages
        // the tests broadcast.
        if (hdr->msgId >= FRAME_MSG_EX)
            s_log.asked.push_back(hdr->msgId);
        return hdr->msgId == MSG_REFRESH && p1;
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override {
        out->Add(MSG_REFRESH);
        out->Add(MSG_OTHER);
    }
};

// A window's own record, starting with the tip's.
struct WindowTipParam {
    // Has to stay the first member, because MakeSource casts the UiTipSourceParam pointer back to
    // the whole record.
    UiTipSourceParam base;
    uint32_t itemId;
};
UiTipSource* MakeSource(const UiTipSourceParam* param) {
    s_log.factoryParam = param;
    // Reading a field behind the base shows that the complete record arrived, not just the part
    // the tip itself knows.
    EXPECT_EQ(reinterpret_cast<const WindowTipParam*>(param)->itemId, 77u);
    return new TestSource;
}

class UiTipTest : public uiskintest::UiCtlSkinTest {
  protected:
    void SetUp() override {
        UiCtlSkinTest::SetUp();
        CtlMarkupTokensInit();
        s_log = SourceLog{};
    }
    void TearDown() override {
        // Takes down a tip that is still active, for instance after a failed assertion, while the
        // fixture's frame system is still up.
        IFrameTipActivate(nullptr);
        UiCtlSkinTest::TearDown();
    }
    static std::u16string Text(uint32_t tipId) {
        CArray<char16_t> out(16);
        // Child code 0 is the text child that both tips create.
        CtlTextMlGetCodedText(FrameGetChild(tipId, 0), &out);
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    uint32_t LiveTip(uint32_t styles = 0) {
        return Ctl(UiTipSourceProc, styles, 0, 0, 100, 50, &m_param, ++m_code);
    }
    WindowTipParam m_param{{.factory = MakeSource}, 77};
    uint32_t m_code = 0;
};

} // namespace uitiptest
} // namespace

using namespace uitiptest;

TEST_F(UiTipTest, TextIsMeasuredUpToTheWidthItsStyleAllows) {
    // 10 units a character, 12 a line; the panel adds 7 on each side.
    const std::u16string longText = [] {
        // Makes 500 characters, or 5000 units on one line, so even the widest style has to wrap.
        std::u16string s;
        for (int i = 0; i < 100; ++i)
            s += u"abcd ";
        return s;
    }();
    struct Case {
        uint32_t styles;
        const char16_t* text;
        float available; // 0: unbounded
        float widest;    // of the text, inside the panel
    };
    // With both style bits set the narrow limit wins, because the tip tests that bit first. In the
    // row with 314 available, the panel takes 14 and leaves 300, which is below the 600 of the
    // wide style.
    const Case cases[] = {
        {UI_TIP_STYLE_NARROW, longText.c_str(), 0, 200},
        {0, longText.c_str(), 0, 400},
        {UI_TIP_STYLE_WIDE, longText.c_str(), 0, 600},
        {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, longText.c_str(), 0, 200},
        // Less room than the style allows.
        {UI_TIP_STYLE_WIDE, longText.c_str(), 314, 300},
        {UI_TIP_STYLE_NARROW, u"short", 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.styles << " " << c.available);
        const uint32_t id = Ctl(UiTipTextProc, c.styles, 0, 0, 100, 50, c.text, ++m_code);
        const Coord2f size = FrameMeasure(id, Coord2f{c.available, 0});
        EXPECT_LE(size.x - 14, c.widest);
        // A word with its space is 5 characters, or 50 units, so a wrapped line falls short of the
        // limit by less than that. For "short" the bounds only require a width above 0 and up to
        // 50.
        EXPECT_GT(size.x - 14, c.widest - 50); // the words fill the lines
        EXPECT_GE(size.y - 18, 12);
    }
}

TEST_F(UiTipTest, FixedTipShowsItsTextOnThePanel) {
    const uint32_t id = Ctl(UiTipTextProc, 0, 0, 0, 100, 50, u"<c=@ItemBasic>Sword</c>", 1);
    EXPECT_TRUE(FrameHasClass(id, UiCtlTipProc));
    EXPECT_EQ(Text(id), u"<c=@ItemBasic>Sword</c>");
    const uint32_t text = FrameGetChild(id, 0);
    // No mouse flags on the text child means the pointer reaches the tip frame behind it.
    EXPECT_EQ(FrameGetMouseFlags(text), 0u);
    EXPECT_EQ(FrameTestStyles(text, ~0u), 0x280u);
    // The panel's border.
    EXPECT_EQ(DrawArt(id, 0x2, 100, 50),
              (std::vector<uiskintest::Art>{{143005, Rect2f{0, 0, 100, 50}, 1}}));
}

TEST_F(UiTipTest, LiveTipRefreshesOnlyWhenItsSourceSaysSo) {
    const uint32_t id = LiveTip();
    EXPECT_EQ(Text(id), u"first");
    // Creation reads the text exactly once. The text child's creation notice also reaches the tip,
    // but there is no source yet to ask.
    EXPECT_EQ(s_log.reads, 1);
    struct Step {
        uint32_t msgId;
        void* p1;
        bool refreshed;
    };
    int flag = 1;
    // Covers the two gates in turn: a message must be registered to reach the tip at all, and then
    // IsRefreshMsg must accept it.
    const Step steps[] = {
        {MSG_REFRESH, &flag, true},
        {MSG_REFRESH, nullptr, false}, // the source declines
        {MSG_OTHER, &flag, false},     // registered, but not a refresh
        {MSG_UNREGISTERED, &flag, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.msgId << " " << s.p1);
        // A new text for each step ("text a", "text b" and so on) makes a stale tip
        // distinguishable from a refreshed one.
        s_log.text = u"text " + std::u16string(1, char16_t(u'a' + n++));
        const int reads = s_log.reads;
        const std::u16string before = Text(id);
        FrameBroadcastMsg(s.msgId, s.p1, nullptr);
        EXPECT_EQ(s_log.reads, reads + (s.refreshed ? 1 : 0));
        EXPECT_EQ(Text(id), s.refreshed ? s_log.text : before);
    }
    // Only the registered messages reached the tip.
    EXPECT_EQ(s_log.asked, (std::vector<uint32_t>{MSG_REFRESH, MSG_REFRESH, MSG_OTHER}));
    EXPECT_EQ(s_log.deleted, 0);
    FrameDestroy(id);
    // Destroying the frame runs the tip's OnDestroy, which deletes the source, so the count shows
    // one deletion and no second one.
    EXPECT_EQ(s_log.deleted, 1);
}

TEST_F(UiTipTest, HoveredFrameShowsItsLiveTipUntilThePointerLeaves) {
    const uint32_t owner = Ctl(ctltest::CtlTestParentProc, 0, 100, 100, 50, 20, nullptr, 1);
    // The size passed along has to cover the whole WindowTipParam, since MakeSource reads itemId
    // from the copy.
    IFrameTipSet(IFrameFromId(owner), UI_TIP_STYLE_NARROW, UiTipSourceProc, &m_param,
                 sizeof m_param);
    IFrameTipActivate(IFrameFromId(owner));
    const uint32_t tip = IFrameTipFrameId();
    ASSERT_NE(tip, 0u);
    // The factory saw the frame system's copy of the record.
    EXPECT_NE(s_log.factoryParam, nullptr);
    // A different address from m_param proves the copy, so a source should not expect to find the
    // window's own record behind the pointer.
    EXPECT_NE(s_log.factoryParam, static_cast<const void*>(&m_param));
    EXPECT_EQ(Text(tip), u"first");
    s_log.text = u"second";
    int flag = 1;
    FrameBroadcastMsg(MSG_REFRESH, &flag, nullptr);
    EXPECT_EQ(Text(tip), u"second");
    // 200 is the narrow text limit and 14 the panel's two sides, so the style given to
    // IFrameTipSet reached the tip.
    EXPECT_LE(FrameMeasure(tip, Coord2f{0, 0}).x, 200 + 14);
    IFrameTipActivate(nullptr);
    EXPECT_FALSE(FrameIsValid(tip));
    EXPECT_EQ(s_log.deleted, 1);
    // Messages after the tip went reach no source.
    FrameBroadcastMsg(MSG_REFRESH, &flag, nullptr);
    // The single entry is the refresh sent while the tip was up; the later broadcast added none.
    EXPECT_EQ(s_log.asked.size(), 1u);
}

using UiTipDeathTest = UiTipTest;

TEST_F(UiTipDeathTest, MissingCreateParameterOrFactoryIsAProgrammingError) {
    EXPECT_DEATH(Ctl(UiTipTextProc, 0, 0, 0, 100, 50, nullptr, 1), "msg.createParam");
    EXPECT_DEATH(Ctl(UiTipSourceProc, 0, 0, 0, 100, 50, nullptr, 1), "msg.createParam");
    // The parameter itself is present here, so creation gets past the first assertion and stops at
    // the factory check, before anything is called.
    const UiTipSourceParam noFactory{.factory = nullptr};
    EXPECT_DEATH(Ctl(UiTipSourceProc, 0, 0, 0, 100, 50, &noFactory, 1), "createParam.factory");
    // A second create on a class entry that already holds a tip.
    const uint32_t id = LiveTip();
    // Any nonzero word marks the class entry as taken. It is no real object, which works because
    // TipProc does not fetch the instance for a create message.
    uintptr_t word = 1;
    void* record[1] = {&m_param};
    const FrameMsgHdr hdr{id, FRAME_MSG_CREATE, &word, 0, 0, 0};
    EXPECT_DEATH(UiTipSourceProc(&hdr, record, nullptr), "!\\*hdr\\.param");
}
