/*
 * Checks the bar arithmetic and the sort order of title tracks directly, and the faction and title
 * pages through frames that draw their data from a fake world. The fixture empties that shared
 * world and installs the fake services, but leaves creating the page to each test, so a test fills
 * the world first and makes the page afterwards. To imitate a change in the game, a test alters
 * the world and then broadcasts the notice by hand. The results are read back from the page's
 * frame list, in shown order.
 */
#include "ui/game/character/attributes/attribtitles.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"

#include <map>
#include <vector>

namespace {
namespace attribtitlestest {

// The data behind the fake services below. They look it up at each call, so a test can alter it
// while a page exists.
struct PageWorld {
    uint32_t stats[15] = {};
    uint32_t world = 0;
    std::map<uint32_t, CharCliTitleProgress> tracks;
    std::map<uint32_t, CharCliTitle> titles;
    uint32_t playerTitle = 0;
    std::vector<int32_t> requests; // track shown, -1 hidden
};
PageWorld s_page;

// The lambdas capture nothing, because they have to convert to plain function pointers; that is
// why the world is one shared object. Names, texts and icon materials are null here, so the rows
// are built without them.
const AttribPageProcs s_pageTestProcs = {
    .GetStat = [](uint32_t stat) { return stat < 15 ? s_page.stats[stat] : 0u; },
    .FactionMax = [](uint32_t) { return 100u; },
    .FactionName = [](uint32_t faction) { return 10 + faction; },
    .MapWorld = [] { return s_page.world; },
    .TitleEnum = [](uint32_t* index) -> int32_t {
        // The cursor is the lowest track that may still be returned, and lower_bound skips the
        // gaps. With tracks 3 and 5, a cursor of 0 gives 3 and becomes 4, then gives 5 and becomes
        // 6, then gives -1.
        auto it = s_page.tracks.lower_bound(*index);
        if (it == s_page.tracks.end())
            return -1;
        *index = it->first + 1;
        return int32_t(it->first);
    },
    .TitleProgress = [](uint32_t track) -> const CharCliTitleProgress* {
        // Looked up with find, since operator[] would add an empty track for an unknown index and
        // the enumeration would then return it.
        auto it = s_page.tracks.find(track);
        return it == s_page.tracks.end() ? nullptr : &it->second;
    },
    .Title = [](uint32_t index) -> const CharCliTitle* {
        auto it = s_page.titles.find(index);
        return it == s_page.titles.end() ? nullptr : &it->second;
    },
    .TrackName = [](uint32_t) -> const char16_t* { return nullptr; },
    .TrackDesc = [](uint32_t) -> const char16_t* { return nullptr; },
    .TitleText = [](uint32_t, uint32_t, bool) -> const char16_t* { return nullptr; },
    .TitleFormat = [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
    .PlayerId = [] { return 4u; },
    .PlayerTitle = [](uint32_t) { return s_page.playerTitle; },
    .PlayerGender = [](uint32_t) { return 0u; },
    .TitleDisplay = [](uint32_t track) { s_page.requests.push_back(int32_t(track)); },
    .TitleHide = [] { s_page.requests.push_back(-1); },
    .IconMaterial = [](uint32_t) -> HANDLE { return nullptr; },
};

// flags, points, tier, tierStart, nextPoints, firstShownTier, titleLevel
AttribTitleTrack Track(uint32_t flags, uint32_t points, uint32_t tierStart, int32_t next,
                       uint32_t level) {
    // The tier is fixed at 1 and the first shown tier at 0, as the bar and order cases don't vary
    // them.
    return AttribTitleTrack{flags, points, 1, tierStart, next, 0, level};
}

class AttribPageTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_page = PageWorld{};
        AttribPageInstall(&s_pageTestProcs);
    }
    void TearDown() override {
        // The page goes while the fake services are still installed. A test that destroys its page
        // itself must set m_page back to 0, or it would be destroyed twice.
        if (m_page)
            FrameDestroy(m_page);
        AttribPageInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    uint32_t List() const { return CtlViewGetPage(FrameGetChild(m_page, ATTRIB_PAGE_CHILD_VIEW)); }
    // Walks the list by item code, asking each time for the item after the last one. The loop ends
    // on a frame of 0 and not on a code of 0, because 0 is the code of a real faction row.
    std::vector<uint32_t> Shown() const {
        std::vector<uint32_t> codes;
        uint32_t frame = 0, code = 0;
        CtlFrameListGetRelatedShownItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame) {
            codes.push_back(code);
            CtlFrameListGetRelatedShownItem(List(), CTL_FRAMELIST_REL_NEXT, code, &frame, &code);
        }
        return codes;
    }
    uint32_t m_page = 0;
};

} // namespace attribtitlestest
} // namespace

using namespace attribtitlestest;

// A normal track's bar runs from the start of its tier to the next one: 150 points between 100 and
// 300 give 50 of 200. The maximum is expected to be at least 1, even at the highest tier or for an
// empty span.
TEST(AttribTitleLook, Bars) {
    struct Case {
        AttribTitleTrack t;
        uint32_t max, value;
    } cases[] = {
        {Track(1, 1234, 0, 2000, 1), 1000, 1000}, // tenths: capped
        {Track(1, 400, 0, 2000, 1), 1000, 400},
        {Track(0, 50, 0, -1, 3), 1, 1}, // highest tier: full
        {Track(0, 150, 100, 300, 1), 200, 50},
        {Track(0, 50, 100, 300, 1), 200, 0},    // points below the tier: no wrap
        {Track(0, 900, 100, 300, 1), 200, 200}, // beyond the next tier: clamped
        {Track(0, 5, 100, 100, 1), 1, 0},       // an empty span
    };
    for (const Case& c : cases) {
        const AttribTitleBar b = AttribTitleBarOf(c.t);
        EXPECT_EQ(b.max, c.max) << c.t.points;
        EXPECT_EQ(b.value, c.value) << c.t.points;
    }
}

TEST(AttribTitleLook, Order) {
    // The values pull against the expected order, so that a wrong rule shows: the reached track
    // has only a level 1 title, and the tenths track has the highest level and the most points but
    // still comes after the normal ones.
    const AttribTitleTrack reached = Track(0, 10, 0, -1, 1);
    const AttribTitleTrack high = Track(0, 10, 0, 100, 3);
    const AttribTitleTrack lowFar = Track(0, 90, 0, 100, 1);
    const AttribTitleTrack lowNear = Track(0, 10, 0, 100, 1);
    const AttribTitleTrack tenths = Track(1, 900, 0, 2000, 5);
    const AttribTitleTrack untitled = Track(0, 99, 0, 100, 0);
    // In the order the page shows them.
    const std::vector<AttribTitleTrack> order = {reached, high, lowFar, lowNear, tenths, untitled};
    // Each pair is compared both ways round, 30 comparisons for 6 tracks, so an answer of true in
    // both directions fails too.
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = 0; j < order.size(); ++j)
            if (i != j) {
                EXPECT_EQ(AttribTitleGoesBefore(order[i], order[j]), j < i) << i << " vs " << j;
            }
}

// Faction 2 has a row in every case. The other three appear together, when the world is 2 or when
// statistic 2 or 6 is non-zero; statistic 5 alone doesn't bring them.
TEST_F(AttribPageTest, FactionRowsShowByWorldAndStanding) {
    struct Case {
        uint32_t world, stat;
        std::vector<uint32_t> shown;
    } cases[] = {
        {0, 0, {2}}, {2, 0, {2, 0, 1, 3}}, {0, 2, {2, 0, 1, 3}}, {0, 6, {2, 0, 1, 3}}, {0, 5, {2}},
    };
    for (const Case& c : cases) {
        s_page = PageWorld{};
        s_page.world = c.world;
        // A statistic of 0 in a case means that none is set.
        if (c.stat)
            s_page.stats[c.stat] = 1;
        m_page = Ctl(AttribFactionPageProc, 0, 10, 10, 300, 300);
        EXPECT_EQ(Shown(), c.shown) << c.world << "/" << c.stat;
        // A lone row is first and last: it has no divider.
        if (c.shown.size() == 1) {
            const uint32_t row = CtlFrameListGetItemFrameId(List(), 2);
            EXPECT_EQ(FrameGetChild(row, ATTRIB_FACTION_CHILD_DIVIDER), 0u);
        }
        // Destroyed here so that the next case starts with a new page, and cleared so that
        // TearDown leaves it alone.
        FrameDestroy(m_page);
        m_page = 0;
    }
    // The world still holds the last case, so this page starts with faction 2 alone. The notice
    // for statistic 4 has to add the other rows.
    m_page = Ctl(AttribFactionPageProc, 0, 10, 10, 300, 300);
    s_page.stats[4] = 3;
    FrameBroadcastMsg(0x10000066, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{2, 0, 1, 3}));
    // Row 2 had no divider while it stood alone and must gain one now that rows follow it.
    EXPECT_NE(FrameGetChild(CtlFrameListGetItemFrameId(List(), 2), ATTRIB_FACTION_CHILD_DIVIDER),
              0u);
    EXPECT_EQ(FrameGetChild(CtlFrameListGetItemFrameId(List(), 3), ATTRIB_FACTION_CHILD_DIVIDER),
              0u);
    // Rows stand one below the other, each at least as high as the icon.
    FrameLayoutRun();
    const Rect2f first = CtlFrameListGetItemRect(List(), 2);
    const Rect2f second = CtlFrameListGetItemRect(List(), 0);
    EXPECT_GE(first.y1 - first.y0, 32.0f);
    EXPECT_GE(second.y1 - second.y0, 32.0f);
    EXPECT_NE(first.y0, second.y0);
}

TEST_F(AttribPageTest, TitleBoxesChooseTheShownTitle) {
    // record: flags, points, tier, tierStart, nextTier, nextPoints, -, firstShownTier
    s_page.tracks[3] = CharCliTitleProgress{{0, 50, 7, 0, 8, 100, 0, 0}, nullptr, nullptr};
    // Tier 9 is below the first shown tier, 12, so the box has to stay hidden although title 9 has
    // a level.
    s_page.tracks[5] = CharCliTitleProgress{{0, 10, 9, 0, 10, 100, 0, 12}, nullptr, nullptr};
    s_page.titles[7] = CharCliTitle{0, 2, nullptr};
    s_page.titles[9] = CharCliTitle{0, 1, nullptr};
    // Title 7 belongs to the current tier of track 3, which is why box 3 starts checked.
    s_page.playerTitle = 7;
    m_page = Ctl(AttribTitlePageProc, 0, 10, 10, 300, 300);
    const uint32_t box3 =
        FrameGetChild(CtlFrameListGetItemFrameId(List(), 3), ATTRIB_TITLE_CHILD_BOX);
    const uint32_t box5 =
        FrameGetChild(CtlFrameListGetItemFrameId(List(), 5), ATTRIB_TITLE_CHILD_BOX);
    uint32_t checked = 0;
    FrameSendMsg(box3, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_FALSE(FrameIsShown(box5)) << "a tier below the first shown one";

    // A click on the box of the title being shown asks to hide it, recorded as -1.
    FrameSendMsg(box3, CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Track 3 now stands at tier 9 while the player still shows title 7. The next click is
    // expected to request track 3, with no notice sent in between.
    s_page.tracks[3].record[2] = 9;
    s_page.titles[9].level = 1;
    FrameSendMsg(box3, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_page.requests, (std::vector<int32_t>{-1, 3}));

    // A track that gains points gets a row; an unknown one does not.
    s_page.tracks[1] = CharCliTitleProgress{{0, 0, 0, 0, 1, -1u, 0, 0}, nullptr, nullptr};
    FrameBroadcastMsg(0x10000065, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    // Neither 200 nor ~0u is a track of the fake world. As a signed number ~0u is -1, the value
    // that ends the enumeration.
    FrameBroadcastMsg(0x10000065, reinterpret_cast<void*>(uintptr_t(200)), nullptr);
    FrameBroadcastMsg(0x10000065, reinterpret_cast<void*>(uintptr_t(~0u)), nullptr);
    EXPECT_NE(CtlFrameListGetItemFrameId(List(), 1), 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(List(), 200), 0u);
}

TEST_F(AttribPageTest, TitleRowsStandInSortOrderAndMoveWhenTheyChange) {
    // record: flags, points, tier, tierStart, nextTier, nextPoints, -, firstShownTier
    s_page.tracks[1] = CharCliTitleProgress{{0, 10, 11, 0, 12, -1u, 0, 0}, nullptr, nullptr};
    // This track has 90 points against track 3's 10 but a title of level 0, so it starts last.
    s_page.tracks[2] = CharCliTitleProgress{{0, 90, 21, 0, 22, 100, 0, 0}, nullptr, nullptr};
    s_page.tracks[3] = CharCliTitleProgress{{0, 10, 31, 0, 32, 100, 0, 0}, nullptr, nullptr};
    s_page.tracks[4] = CharCliTitleProgress{{1, 900, 41, 0, 42, 2000, 0, 0}, nullptr, nullptr};
    s_page.titles[11] = CharCliTitle{0, 1, nullptr};
    s_page.titles[21] = CharCliTitle{0, 0, nullptr}; // no title yet
    s_page.titles[31] = CharCliTitle{0, 3, nullptr};
    s_page.titles[41] = CharCliTitle{1, 5, nullptr};
    m_page = Ctl(AttribTitlePageProc, 0, 10, 10, 300, 300);
    // The highest tier reached first, then normal, tenths and untitled tracks.
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{1, 3, 4, 2}));
    // Track 2 earns a title above track 3's: its notice moves its row.
    s_page.titles[21].level = 4;
    FrameBroadcastMsg(0x10000065, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{1, 2, 3, 4}));
    const uint32_t first = CtlFrameListGetItemFrameId(List(), 1);
    // Track 4 was third before the move and is last after it, so its row has to lose its divider
    // although the notice named track 2.
    const uint32_t last = CtlFrameListGetItemFrameId(List(), 4);
    EXPECT_NE(FrameGetChild(first, ATTRIB_TITLE_CHILD_DIVIDER), 0u);
    EXPECT_EQ(FrameGetChild(last, ATTRIB_TITLE_CHILD_DIVIDER), 0u) << "the last row has none";
}
