/*
 * Runs the choice of an offer, its texts and its pictures as plain functions over tables of
 * expected results, then drives the panel itself as a live control. The account is faked by s_a,
 * s_b and s_values: the plain tests pass masks directly and read values through Value, while the
 * panel tests reach all three through the procs their fixture installs. A panel test sets this
 * state before it creates the panel, because the offer's texts are expected right after creation.
 * What the panel tells its parent is read back from the shared list of control notes.
 */
#include "ui/account/acctoffer.h"

#include "base/rtl/array.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <string>

namespace {
namespace acctoffertest {

// Bit 17 of access mask B. It takes part in the choice of the offer and also changes what flags
// 0x180 show.
constexpr uint64_t CAMPAIGN = 0x20000;
// Bit 33 of access mask B, so the constant has to be built in 64 bits.
constexpr uint64_t BONUS = 0x2ull << 32;
// Bits 7 to 13 of access mask B, all of which the table wants held. The case with 0x3F00 lacks
// just bit 7 (0x80) and falls back to offer 31, as if nothing were held.
constexpr uint64_t B_ALL = 0x3F80;

// Kept at namespace scope because Value and the fixture's procs are plain function pointers and
// cannot capture anything.
std::map<uint16_t, uint16_t> s_values;
uint64_t s_a = 0, s_b = 0;

// An id that is not in the map reads 0. The lookup uses find, so reading does not add entries.
uint16_t Value(uint16_t id) {
    const auto it = s_values.find(id);
    return it == s_values.end() ? 0 : it->second;
}

TEST(AcctOfferChoose, FirstRowThatHoldsGivesTheOffer) {
    struct Case {
        const char* label;
        uint64_t a, b;
        std::map<uint16_t, uint16_t> values;
        uint32_t offer;
    };
    // Most cases add one holding to an earlier one, so the expected offer moves down the table row
    // by row. Value 91 shows a threshold: at 1 the offer is still 87, at 2 it gives way to 61. The
    // last case lacks both A 2 and A 4 and expects 14, not 7, which fixes the order of those two
    // rows.
    const Case cases[] = {
        {"nothing held", 0, 0, {}, 31},
        {"one of B's bits missing", 0x7, 0x3F00 | CAMPAIGN, {}, 31},
        {"lacks A 4", 0x3, B_ALL, {}, 14},
        {"lacks A 2", 0x5, B_ALL, {}, 7},
        {"lacks the campaign", 0x7, B_ALL, {}, 17},
        {"everything", 0x7, B_ALL | CAMPAIGN, {}, 87},
        {"91 below 2", 0x7, B_ALL | CAMPAIGN, {{91, 1}}, 87},
        {"91 at 2", 0x7, B_ALL | CAMPAIGN, {{91, 2}}, 61},
        {"90 too", 0x7, B_ALL | CAMPAIGN, {{91, 2}, {90, 2}}, 62},
        {"93 too", 0x7, B_ALL | CAMPAIGN, {{91, 2}, {90, 2}, {93, 1}}, 19},
        {"1 at 5", 0x7, B_ALL | CAMPAIGN, {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 56},
        {"bonus held", 0x7, B_ALL | CAMPAIGN | BONUS, {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 49},
        {"18 held", 0x7, B_ALL | CAMPAIGN | BONUS, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {18, 1}},
         50},
        {"15 held", 0x7, B_ALL | CAMPAIGN | BONUS, {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {15, 1}},
         51},
        {"15 and 17", 0x7, B_ALL | CAMPAIGN | BONUS,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {15, 1}, {17, 1}}, 52},
        {"15, 17, 18", 0x7, B_ALL | CAMPAIGN | BONUS,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {15, 1}, {17, 1}, {18, 1}}, 53},
        {"all held", 0x7, B_ALL | CAMPAIGN | BONUS,
         {{91, 2}, {90, 2}, {93, 1}, {1, 5}, {15, 1}, {17, 1}, {18, 1}, {32, 1}}, ACCT_OFFER_NONE},
        {"only A 1, 29 held", 0x1, B_ALL | CAMPAIGN | BONUS, {}, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the whole map, so no value of the case before leaks into this one.
        s_values = c.values;
        EXPECT_EQ(AcctOfferChoose(AcctOfferAccount{c.a, c.b, Value}), c.offer);
    }
    // Without a way to read values every value reads 0.
    EXPECT_EQ(AcctOfferChoose(AcctOfferAccount{0x7, B_ALL | CAMPAIGN, nullptr}), 87u);
}

TEST(AcctOfferTexts, ByOfferAndByFlags) {
    struct OfferCase {
        uint32_t offer, text1, text2;
        bool storeName, swapped;
    };
    // The last two entries expect the same text, 33141: no offer at all and offer 74, which has no
    // texts of its own here.
    const OfferCase offers[] = {
        {7, 81805, 0, true, false},     {14, 81805, 0, true, false},
        {19, 82394, 82397, false, false}, {51, 82393, 82396, false, false},
        {65, 88927, 88925, false, false}, {87, 82397, 94065, false, true},
        {94, 97696, 0, false, false},   {ACCT_OFFER_NONE, 33141, 0, false, false},
        {74, 33141, 0, false, false},
    };
    for (const OfferCase& c : offers) {
        SCOPED_TRACE(c.offer);
        const AcctOfferTexts t = AcctOfferTextsOf(c.offer);
        EXPECT_EQ(t.text1, c.text1);
        EXPECT_EQ(t.text2, c.text2);
        EXPECT_EQ(t.storeName, c.storeName);
        EXPECT_EQ(t.swapped, c.swapped);
    }
    struct FlagCase {
        uint32_t flags;
        uint64_t b;
        bool matched;
        uint32_t c, bText, d, e;
    };
    // With 0x180 the campaign bit turns text 92305 into 92301, but with 0x100 alone it changes
    // nothing, so 0x80 is needed too. Where d is 1 and e is 2, text b goes to child 1 and text c
    // to child 2. The last case shows that a nonzero flag word can still match nothing.
    const FlagCase flags[] = {
        {0, 0, false, 0, 0, 2, 1},
        {0x4 | 0x20, 0, true, 78771, 78769, 2, 1},
        {0x20 | 0x8, 0, true, 90032, 1, 2, 1},
        {0x180, 0, true, 92305, 1, 2, 1},
        {0x180, CAMPAIGN, true, 92301, 1, 2, 1},
        {0x100, CAMPAIGN, true, 92305, 1, 2, 1},
        {0x800, 0, true, 88094, 94065, 1, 2},
        {0x2000, 0, true, 88094, 88093, 1, 2},
        {0x8000, 0, true, 94706, 94707, 1, 2},
        {0x20000, 0, true, 96311, 1, 2, 1},
        {0x1000000, 0, false, 0, 0, 2, 1},
    };
    for (const FlagCase& c : flags) {
        // The hex setting stays on in the stream, so both the flags and the mask print in hex.
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.b);
        const AcctOfferFlagTexts t = AcctOfferFlagTextsOf(c.flags, c.b);
        EXPECT_EQ(t.matched, c.matched);
        // Without a match the texts and children carry no meaning, so the table's fillers for them
        // are not compared.
        if (!c.matched)
            continue;
        EXPECT_EQ(t.c, c.c);
        EXPECT_EQ(t.b, c.bText);
        EXPECT_EQ(t.d, c.d);
        EXPECT_EQ(t.e, c.e);
    }
}

TEST(AcctOfferPictures, ByFlagsThenByOffer) {
    struct Case {
        uint32_t flags;
        uint64_t b;
        uint32_t file;
    };
    // Flags 0 expect file 0, which tells the panel to use the offer's own picture. For 0x180 the
    // campaign bit again decides between two files.
    const Case cases[] = {
        {0, 0, 0},
        {0x4, 0, 347724},
        {0x180, 0, 353692},
        {0x180, CAMPAIGN, 368342},
        {0x800, 0, 369091},
        {0x1000, 0, 354845},
        {0x2000, 0, 350610},
        {0x10000, 0, 369573},
        {0x20000, 0, 371690},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcctOfferFlagPicture(c.flags, c.b), c.file) << std::hex << c.flags;
    struct OfferCase {
        uint32_t offer, file;
        float border;
    };
    // Some files can be reached both ways: offer 66 has the picture of flags 0x180, offer 69 that
    // of 0x1000 and offer 91 that of 0x20000.
    const OfferCase offers[] = {
        {7, 344374, 48},  {52, 344380, 48}, {66, 353692, 48}, {69, 354845, 6},
        {83, 365006, 48}, {91, 371690, 6},  {ACCT_OFFER_NONE, 344384, 20},
    };
    for (const OfferCase& c : offers) {
        EXPECT_EQ(AcctOfferPicture(c.offer), c.file) << c.offer;
        EXPECT_EQ(AcctOfferBorder(c.offer), c.border) << c.offer;
    }
}

// Puts a faked account behind the panel for each test and takes it away afterwards.
class AcctOfferTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // The plain tests and earlier panel tests write the same variables, so each test starts
        // again from an account that holds nothing.
        s_values.clear();
        s_a = s_b = 0;
        // Static, so the record outlives SetUp whether or not the installer copies it.
        static const AcctOfferProcs procs{
            .GcGetAccountAccessA = [](uint32_t) { return s_a; },
            .GcGetAccountAccessB = [](uint32_t) { return s_b; },
            .GcGetAccountValue = Value,
        };
        AcctOfferInstall(&procs);
    }
    void TearDown() override {
        // Puts the default procs back, so later tests do not read this file's variables.
        AcctOfferInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The 9 is the panel's child code under the test's parent; Clicks counts notes by that same
    // number, so the two must change together.
    uint32_t Panel() { return Ctl(AcctOfferProc, 0, 0, 0, 256, 256, nullptr, 9); }
    // Gives the child's text in coded form, to be compared with TextEncodeId. A null text becomes
    // an empty string.
    static std::u16string Text(uint32_t panel, uint32_t code) {
        CArray<char16_t> out;
        CtlTextGetCodedText(FrameGetChild(panel, code), &out);
        return out.Ptr() ? std::u16string(out.Ptr()) : std::u16string();
    }
    static std::vector<uint32_t> Files(uint32_t panel) {
        std::vector<uint32_t> files;
        for (const uiskintest::Art& art : DrawArt(panel, 1, 256, 256))
            files.push_back(art.fileId);
        return files;
    }
    // Adds one for each note that has both the panel's code and the click id. The list is shared
    // and keeps growing, so callers clear it before the click they want to count.
    static unsigned Clicks() {
        unsigned n = 0;
        for (const auto& note : ctltest::s_ctlNotes)
            n += note.code == 9 && note.id == ACCT_OFFER_NOTIFY_CLICK;
        return n;
    }
};

// The panel shows the chosen offer's texts at once and its picture once the flags came; the
// flags then pick texts and picture of their own.
TEST_F(AcctOfferTest, TextsAndPictureFollowOfferThenFlags) {
    s_a = 0x7;
    s_b = B_ALL; // offer 17
    const uint32_t panel = Panel();
    EXPECT_EQ(Text(panel, ACCT_OFFER_CHILD_TEXT1), std::u16string(TextEncodeId(82399)));
    EXPECT_EQ(Text(panel, ACCT_OFFER_CHILD_TEXT2), u"");
    EXPECT_TRUE(Files(panel).empty());
    EXPECT_EQ(FrameMeasure(panel, Coord2f{500, 500}).x, 160.0f);
    // Flags of 0 still count as an answer: the picture appears, taken from offer 17 itself, and
    // the texts stay. The number travels inside the pointer parameter.
    FrameSendMsg(panel, ACCT_OFFER_MSG_SET_FLAGS, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
    EXPECT_EQ(Files(panel), std::vector<uint32_t>{344378});
    EXPECT_EQ(Text(panel, ACCT_OFFER_CHILD_TEXT1), std::u16string(TextEncodeId(82399)));
    // For 0x800 d is 1 and e is 2, so text b (94065) lands in child 1 and text c (88094) in child
    // 2, and the picture changes with them.
    FrameSendMsg(panel, ACCT_OFFER_MSG_SET_FLAGS, reinterpret_cast<void*>(uintptr_t(0x800)),
                 nullptr);
    EXPECT_EQ(Files(panel), std::vector<uint32_t>{369091});
    EXPECT_EQ(Text(panel, ACCT_OFFER_CHILD_TEXT2), std::u16string(TextEncodeId(88094)));
    EXPECT_EQ(Text(panel, ACCT_OFFER_CHILD_TEXT1), std::u16string(TextEncodeId(94065)));
    const Coord2f size = FrameMeasure(panel, Coord2f{500, 500});
    EXPECT_EQ(size.x, 244.0f);
    EXPECT_EQ(size.y, 256.0f);
}

TEST_F(AcctOfferTest, LeftClickOrTheButtonAsksForTheStore) {
    const uint32_t panel = Panel();
    struct Case {
        uint32_t button;
        unsigned clicks;
    };
    // Mouse button 0 notifies the parent once; buttons 1 and 2 must not notify it at all.
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        ctltest::s_ctlNotes.clear();
        FrameMsgMouse m{c.button, 0, 10, 10, 1, 0, 0};
        Deliver(panel, FRAME_MSG_MOUSE_DOWN, &m, nullptr);
        EXPECT_EQ(Clicks(), c.clicks) << c.button;
    }
    ctltest::s_ctlNotes.clear();
    // Plays the button's own click by sending its notification to the panel, which has to pass it
    // on as its own.
    FrameNotifyParent(FrameGetChild(panel, ACCT_OFFER_CHILD_BUTTON), CTLBTN_NOTIFY_CLICK, nullptr,
                      nullptr);
    EXPECT_EQ(Clicks(), 1u);
}

// Offers with their texts at the top take them in order (49-53 the other way round); the others
// stack them upward from just above the button.
TEST_F(AcctOfferTest, TextsStackByOffer) {
    struct Case {
        uint64_t a, b;
        std::map<uint16_t, uint16_t> values;
        uint32_t offer;
        bool top, firstAbove;
    };
    // The offer number just labels the case in the trace. The expected order follows from the
    // masks and values, which are set before the panel is created.
    const Case cases[] = {
        {0x7, B_ALL | CAMPAIGN, {{91, 1}, {1, 0}}, 87, false, false},
        {0x7, B_ALL | CAMPAIGN | BONUS, {{91, 2}, {90, 2}, {93, 1}, {1, 5}}, 49, true, false},
        {0x7, B_ALL | CAMPAIGN, {{91, 2}, {90, 2}, {93, 1}}, 19, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offer);
        s_a = c.a;
        s_b = c.b;
        s_values = c.values;
        const uint32_t panel = Panel();
        // The rectangles are read right below, so the layout has to run first.
        FrameLayoutRun();
        // Turns position and size into edges. Heights grow upward here: the button sits at 0, and
        // a text is above another when its y0 reaches the other's y1.
        auto box = [panel](uint32_t code) {
            Coord2f pos{0, 0}, size{0, 0}, parent{0, 0};
            uint32_t anchors = 0;
            FrameGetRect(FrameGetChild(panel, code), &pos, &size, &parent, &anchors);
            return Rect2f{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
        };
        const Rect2f button = box(ACCT_OFFER_CHILD_BUTTON);
        const Rect2f text1 = box(ACCT_OFFER_CHILD_TEXT1);
        const Rect2f text2 = box(ACCT_OFFER_CHILD_TEXT2);
        EXPECT_EQ(button.y0, 0.0f);
        // An empty box could pass the order checks below by accident, so both texts must have a
        // height first.
        ASSERT_GT(text1.y1 - text1.y0, 0.0f);
        ASSERT_GT(text2.y1 - text2.y0, 0.0f);
        if (c.firstAbove)
            EXPECT_GE(text1.y0, text2.y1);
        else
            EXPECT_GE(text2.y0, text1.y1);
        // Texts at the top reach the panel's top less half a line; the others sit on the button.
        const float lowest = MathMin(text1.y0, text2.y0);
        // Twenty units above the button tell the two ways of stacking apart: texts stacked from
        // the button begin below that mark, texts at the top end above it.
        if (c.top)
            EXPECT_GT(lowest, button.y1 + 20);
        else
            EXPECT_LT(lowest, button.y1 + 20);
        // Each case creates its own panel under the same code, so the old one goes first.
        FrameDestroy(panel);
    }
}

} // namespace acctoffertest
} // namespace
