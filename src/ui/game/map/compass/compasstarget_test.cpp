#include "ui/game/map/compass/compasstarget.h"

#include "base/rtl/log.h"
#include "event/frame/frameapi.h"
#include "event/frame/frame_seams_test_util.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictledit_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
namespace compasstargettest {

std::map<uint32_t, std::vector<uint32_t>> s_tgLists; // by match mask
std::map<uint32_t, Coord2f> s_tgPos;
uint32_t s_tgSelected = 0, s_tgControlled = 0;
bool s_tgObserver = false, s_tgNorthUp = false;
bool s_tgHasQuest = false;
uint32_t s_tgQuestId = 0;
Coord2f s_tgQuestPoint{0, 0};
int s_tgSounds = 0;

const CompassTargetProcs s_tgProcs = {
    .enumAgents =
        [](uint32_t mask, CArray<uint32_t>* out) {
            for (uint32_t a : s_tgLists[mask])
                out->Add(a);
        },
    .agentPosition =
        [](uint32_t agent, Coord2f* out) {
            auto it = s_tgPos.find(agent);
            if (it == s_tgPos.end())
                return false;
            *out = it->second;
            return true;
        },
    .nameColor =
        [](uint32_t, uint32_t* color) {
            *color = 0xFF80C040u;
            return true;
        },
    .selectedTarget = [] { return s_tgSelected; },
    .controlledAgent = [] { return s_tgControlled; },
    .isObserver = [] { return s_tgObserver; },
    .prefFlag = [](uint32_t pref) { return pref == COMPASS_PREF_NORTH_UP && s_tgNorthUp; },
    .activeQuest =
        [](uint32_t* id, Coord2f* point) {
            *id = s_tgQuestId;
            *point = s_tgQuestPoint;
            return s_tgHasQuest;
        },
    .playSound = [](uint32_t) { ++s_tgSounds; },
};

int TgPlainProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

std::vector<std::u16string> s_tgLogged;
void TgCapture(uint32_t, const char16_t* text) {
    s_tgLogged.push_back(text);
}

uintptr_t TgFloatWord(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

class CompassTargetTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_tgLists.clear();
        s_tgPos.clear();
        s_tgSelected = s_tgControlled = 0;
        s_tgObserver = s_tgNorthUp = s_tgHasQuest = false;
        s_tgQuestId = 0;
        s_tgQuestPoint = Coord2f{0, 0};
        s_tgSounds = 0;
        CompassTargetInstall(&s_tgProcs);
        m_frame = Ctl(TgPlainProc, 0, 0, 0, 256, 282, nullptr, 13);
        m_view = CompassView{Rect2f{0, 0, 256, 256}, Coord2f{0, 0}, Coord2f{0, 1}, Coord2f{0, 1}};
    }
    void TearDown() override {
        FrameDestroy(m_frame);
        CompassTargetInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // Art for the models: a plain texture stands in for every file, so that the models are made.
    static void WithArt() {
        frametest::TestRenderer().grTextureLoad = [](const char16_t*, uint32_t) {
            return FrameHostRenderer()->grTextureCreateSolid(0xFFFFFFFFu);
        };
    }
    uint32_t m_frame = 0;
    CompassView m_view{};
};

} // namespace compasstargettest
} // namespace

using namespace compasstargettest;

TEST_F(CompassTargetTest, DotsFollowTheQueriesInOrderAndKeepTheRim) {
    s_tgLists[0x140900] = {3};    // query 2: dimmed
    s_tgLists[0x1F808] = {1, 2};  // query 5
    s_tgLists[0x5F900] = {3, 0};  // query 6: agent 3 again; agent 0 is nobody
    s_tgPos[1] = Coord2f{4500, 0}; // exactly on the rim
    s_tgPos[2] = Coord2f{4600, 0}; // beyond it
    s_tgPos[3] = Coord2f{0, 0};
    CCompassTarget t(m_frame, m_view.disc);
    t.Update(m_view, 0);
    struct Want {
        uint32_t agent, style;
        float x, y;
    } want[] = {{3, 1, 128, 128}, {1, 0, 232, 128}, {3, 0, 128, 128}};
    ASSERT_EQ(t.Dots().Count(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(t.Dots()[i].agent, want[i].agent) << i;
        EXPECT_EQ(t.Dots()[i].style, want[i].style) << i;
        EXPECT_NEAR(t.Dots()[i].pos.x, want[i].x, 1e-3f) << i;
        EXPECT_NEAR(t.Dots()[i].pos.y, want[i].y, 1e-3f) << i;
    }
    // The compass turned a quarter: east now points up.
    m_view.rotation = Coord2f{1, 0};
    t.Update(m_view, 0);
    ASSERT_EQ(t.Dots().Count(), 3u);
    EXPECT_NEAR(t.Dots()[1].pos.x, 128, 1e-3f);
    EXPECT_NEAR(t.Dots()[1].pos.y, 232, 1e-3f);
}

TEST_F(CompassTargetTest, NorthUpShowsThePlayerAsTheArrowInsteadOfADot) {
    s_tgControlled = 9;
    s_tgLists[0x5F900] = {9};
    s_tgPos[9] = Coord2f{0, 0};
    CCompassTarget t(m_frame, m_view.disc);
    t.Update(m_view, 0);
    EXPECT_EQ(t.Dots().Count(), 1u);
    EXPECT_FALSE(t.ArrowShown());
    s_tgNorthUp = true;
    t.Update(m_view, 0);
    EXPECT_EQ(t.Dots().Count(), 0u);
    ASSERT_TRUE(t.ArrowShown());
    EXPECT_NEAR(t.ArrowPos().x, 128, 1e-3f);
    EXPECT_NEAR(t.ArrowPos().y, 128, 1e-3f);
}

TEST_F(CompassTargetTest, TheCircleMarksTheTargetOrTheControlledAgentWhileObserving) {
    s_tgLists[0x5F900] = {3, 9};
    s_tgPos[3] = Coord2f{100, 0};
    s_tgPos[9] = Coord2f{0, 100};
    s_tgSelected = 3;
    s_tgControlled = 9;
    CCompassTarget t(m_frame, m_view.disc);
    t.Update(m_view, 0);
    EXPECT_EQ(t.Target(), 3u);
    EXPECT_TRUE(t.CircleShown());
    s_tgObserver = true;
    t.Update(m_view, 0);
    EXPECT_EQ(t.Target(), 9u);
    EXPECT_TRUE(t.CircleShown());
    s_tgSelected = 77; // nobody on the compass
    s_tgObserver = false;
    t.Update(m_view, 0);
    EXPECT_FALSE(t.CircleShown());
}

TEST_F(CompassTargetTest, AFarQuestPulsesOnTheRimAndANearOneFades) {
    CCompassTarget t(m_frame, m_view.disc);
    EXPECT_FALSE(t.QuestShown());
    t.SetQuestMarker(4, Coord2f{10000, 0}, false);
    t.Update(m_view, 0.1f);
    EXPECT_TRUE(t.QuestOnRim());
    EXPECT_EQ(t.QuestColor(), 0xFFFFFFFFu);
    const float dx = t.QuestPos().x - 128, dy = t.QuestPos().y - 128;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 0.40625f * 256, 1e-2f);
    EXPECT_NEAR(dx, 104, 1e-2f); // toward the quest point
    struct Case {
        float x;
        uint32_t alpha;
    } cases[] = {{500, 113}, {0, 0}, {1200, 255}, {2000, 255}};
    for (const Case& c : cases) {
        t.SetQuestMarker(4, Coord2f{c.x, 0}, false);
        t.Update(m_view, 0.1f);
        EXPECT_FALSE(t.QuestOnRim()) << c.x;
        EXPECT_EQ(t.QuestColor() >> 24, c.alpha) << c.x;
    }
    t.ClearQuestMarker();
    EXPECT_FALSE(t.QuestShown());
    EXPECT_FALSE(std::isfinite(t.QuestPoint().x));
}

TEST_F(CompassTargetTest, QuestMessagesSetAndClearTheMarkerWithItsFlash) {
    CCompassTarget t(m_frame, m_view.disc);
    const auto challenge = [](uint32_t id, float x, float y, uint32_t map) {
        return UiMsgChallenge{.id = id,
                              .x = TgFloatWord(x),
                              .y = TgFloatWord(y),
                              .plane = 0,
                              .extra = 0,
                              .map = map,
                              .flags = 0};
    };
    const UiMsgChallenge set = challenge(7, 300, 400, 44);
    EXPECT_TRUE(t.OnUiMessage(0x1000014e, &set));
    EXPECT_TRUE(t.QuestShown());
    EXPECT_EQ(t.QuestId(), 7u);
    EXPECT_EQ(t.QuestPoint().x, 300.0f);
    EXPECT_EQ(t.QuestPoint().y, 400.0f);
    EXPECT_NE(FrameGetChild(m_frame, COMPASS_QUEST_EFFECT_CHILD), 0u);
    EXPECT_EQ(s_tgSounds, 1);

    // While quest 7 is the active one, news about another quest changes nothing.
    s_tgHasQuest = true;
    s_tgQuestId = 7;
    const UiMsgChallenge other = challenge(8, 1, 2, 44);
    EXPECT_TRUE(t.OnUiMessage(0x1000014c, &other));
    EXPECT_EQ(t.QuestId(), 7u);
    const UiMsgChallengeRemoved removeOther = {.id = 8};
    t.OnUiMessage(UI_MSG_CHAR_CHALLENGE_REMOVED, &removeOther);
    EXPECT_TRUE(t.QuestShown());

    const UiMsgChallengeRemoved remove = {.id = 7};
    t.OnUiMessage(UI_MSG_CHAR_CHALLENGE_REMOVED, &remove);
    EXPECT_FALSE(t.QuestShown());
    EXPECT_EQ(FrameGetChild(m_frame, COMPASS_QUEST_EFFECT_CHILD), 0u);

    // A point without a position clears; abandoning clears; other messages are not taken.
    EXPECT_TRUE(t.OnUiMessage(0x1000014f, &set));
    const UiMsgChallenge nowhere = challenge(7, INFINITY, INFINITY, 0);
    t.OnUiMessage(0x1000014f, &nowhere);
    EXPECT_FALSE(t.QuestShown());
    t.OnUiMessage(0x1000014f, &set);
    t.OnUiMessage(0x1000014b, nullptr);
    EXPECT_FALSE(t.QuestShown());
    EXPECT_FALSE(t.OnUiMessage(0x1000014a, &set));
    EXPECT_TRUE(t.OnUiMessage(0x1000014e, nullptr)); // no payload: nothing done
}

TEST_F(CompassTargetTest, AnActiveQuestAtCreationIsShownWithoutAFlash) {
    s_tgHasQuest = true;
    s_tgQuestId = 5;
    s_tgQuestPoint = Coord2f{10, 20};
    CCompassTarget t(m_frame, m_view.disc);
    EXPECT_TRUE(t.QuestShown());
    EXPECT_EQ(t.QuestId(), 5u);
    EXPECT_EQ(s_tgSounds, 0);
    EXPECT_EQ(FrameGetChild(m_frame, COMPASS_QUEST_EFFECT_CHILD), 0u);
}

// Every dot sits in the one dot model, refilled by the update that finds it: no model per dot,
// and no content invalidation (the update runs inside the compass's content rebuild too).
TEST_F(CompassTargetTest, NewDotsFillTheOneDotModelInTheUpdateThatFindsThem) {
    WithArt();
    const FrameGrLog& log = FrameGrLogGet();
    m_view.disc = Rect2f{0, 26, 256, 282};
    CCompassTarget t(m_frame, m_view.disc);
    ASSERT_EQ(log.dynasetModels, 1u);
    s_tgLists[0x5F900] = {3};
    s_tgPos[3] = Coord2f{0, 0};
    uiskintest::s_invalidations = 0;
    t.Update(m_view, 0);
    EXPECT_EQ(log.lastDynasetVertexCount, 4u);
    EXPECT_EQ(log.lastDynasetIndexCount, 6u);

    // Two more come into range, from earlier queries: a dimmed dot and one of the right half.
    s_tgLists[0x140900] = {4};
    s_tgPos[4] = Coord2f{-2250, 0};
    s_tgLists[0x1F8D0] = {5};
    s_tgPos[5] = Coord2f{0, 2250};
    const unsigned fills = log.dynasetFills;
    t.Update(m_view, 0);
    EXPECT_EQ(log.dynasetFills, fills + 1);
    EXPECT_EQ(uiskintest::s_invalidations, 0);
    EXPECT_EQ(log.dynasetModels, 1u);
    EXPECT_EQ(log.dynasetRefusals, 0u);
    EXPECT_EQ(t.DotsDrawn(), 3u);
    const uint32_t dim = 0xFF406020u, full = 0xFF80C040u;
    const float v1 = 0.484375f;
    const FrameDynasetVertex want[12] = {
        {70, 160, 0, dim, 0, 0},       {82, 160, 0, dim, 0.5f, 0},   {70, 148, 0, dim, 0, v1},
        {82, 148, 0, dim, 0.5f, v1},   {122, 212, 0, full, 0.5f, 0}, {134, 212, 0, full, 1, 0},
        {122, 200, 0, full, 0.5f, v1}, {134, 200, 0, full, 1, v1},   {122, 160, 0, full, 0, 0},
        {134, 160, 0, full, 0.5f, 0},  {122, 148, 0, full, 0, v1},   {134, 148, 0, full, 0.5f, v1}};
    ASSERT_EQ(log.lastDynasetVertexCount, 12u);
    for (unsigned i = 0; i < 12; ++i) {
        const FrameDynasetVertex& got = log.lastDynasetVertices[i];
        EXPECT_NEAR(got.x, want[i].x, 1e-3f) << i;
        EXPECT_NEAR(got.y, want[i].y, 1e-3f) << i;
        EXPECT_EQ(got.z, 0.0f) << i;
        EXPECT_EQ(got.color, want[i].color) << i;
        EXPECT_EQ(got.u, want[i].u) << i;
        EXPECT_EQ(got.v, want[i].v) << i;
    }
    const uint16_t indices[18] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11};
    ASSERT_EQ(log.lastDynasetIndexCount, 18u);
    for (unsigned i = 0; i < 18; ++i)
        EXPECT_EQ(log.lastDynasetIndices[i], indices[i]) << i;
    EXPECT_NEAR(log.lastDynasetMin.x, 70, 1e-3f);
    EXPECT_NEAR(log.lastDynasetMin.y, 148, 1e-3f);
    EXPECT_NEAR(log.lastDynasetMax.x, 134, 1e-3f);
    EXPECT_NEAR(log.lastDynasetMax.y, 212, 1e-3f);

    // The content holds the same four models however many dots there are.
    ctltest::s_ctlLayerModels.clear();
    t.Draw(m_frame);
    EXPECT_EQ(ctltest::s_ctlLayerModels.size(), 4u);

    // Everyone gone: an empty fill, still no invalidation.
    s_tgLists.clear();
    t.Update(m_view, 0);
    EXPECT_EQ(log.lastDynasetVertexCount, 0u);
    EXPECT_EQ(log.lastDynasetIndexCount, 0u);
    EXPECT_EQ(uiskintest::s_invalidations, 0);
}

// More agents in range than the dot model's vertices can take: the first ones are drawn, the
// fill is never refused, and the cut is logged once while it lasts.
TEST_F(CompassTargetTest, MoreAgentsThanTheDotModelHoldsAreCutAndLoggedOnce) {
    WithArt();
    const FrameGrLog& log = FrameGrLogGet();
    constexpr unsigned most = FRAME_DYNASET_MAX_VERTICES / 4, found = most + 5;
    std::vector<uint32_t>& many = s_tgLists[0x801];
    for (uint32_t agent = 1; agent <= found; ++agent) {
        many.push_back(agent);
        s_tgPos[agent] = Coord2f{float(agent % 100), 0};
    }
    s_tgLogged.clear();
    LogAddHandler(TgCapture);
    CCompassTarget t(m_frame, m_view.disc);
    for (int round = 0; round < 2; ++round) {
        t.Update(m_view, 0);
        EXPECT_EQ(t.Dots().Count(), found);
        EXPECT_EQ(t.DotsDrawn(), most);
        EXPECT_EQ(log.lastDynasetVertexCount, 4 * most);
        EXPECT_EQ(log.lastDynasetIndexCount, 6 * most);
        EXPECT_EQ(log.lastDynasetIndices[0], 0u);
    }
    EXPECT_EQ(log.dynasetRefusals, 0u);
    many.resize(2);
    t.Update(m_view, 0);
    EXPECT_EQ(t.DotsDrawn(), 2u);
    LogRemoveHandler(TgCapture);
    unsigned cuts = 0;
    for (const std::u16string& line : s_tgLogged)
        cuts += line.find(u"agents in range") != std::u16string::npos;
    EXPECT_EQ(cuts, 1u);
}
