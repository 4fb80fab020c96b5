#include "agentview/avcharview.h"
#include "agentview/avapi.h"

#include "map/map.h"
#include "text/coded.h"
#include "agentview/avchar_test_util.h"
#include "agentview/avtrigger.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "game/mission/mscli_local.h"

#include <cmath>
#include <cstring>

namespace {

using namespace IAgentView;
using avviewtest::AvViewTest;
using Calls = std::vector<std::string>;

// ---- decisions ----

TEST(AvCharDecision, NameColour) {
    const uint32_t TEAM = AV_CHAR_MISSION_TEAM_MAP;
    const struct {
        const char* name;
        AvCharColourInput in;
        uint32_t colour;
    } cases[] = {
        {"ally", {false, 1, false, false, MISSION_MAP_GAME, 0, 0, 0, 0}, 0xFF00FF00},
        {"enemy", {false, 3, false, false, MISSION_MAP_GAME, 0, 0, 0, 0}, 0xFFFF0000},
        {"allegiance 6", {false, 6, false, false, MISSION_MAP_GAME, 0, 0, 0, 0}, 0xFFA0FF00},
        {"dead enemy", {true, 3, false, false, MISSION_MAP_GAME, 0, 0, 0, 0}, 0xFFA0A0A0},
        {"team colour",
         {false, 3, false, false, MISSION_MAP_GAME, TEAM, 0xFF804020, 2, 0},
         0xFF804020},
        {"dead team colour dims",
         {true, 3, false, false, MISSION_MAP_GAME, TEAM, 0xFF804020, 2, 0},
         0xFF603018},
        {"teamless enemy among teams",
         {false, 3, false, false, MISSION_MAP_GAME, TEAM, 0, 2, 0},
         0xFFA0A0A0},
        {"teamless enemy, one team",
         {false, 3, false, false, MISSION_MAP_GAME, TEAM, 0, 1, 0},
         0xFFFF0000},
        {"team colour outside a team map",
         {false, 1, false, false, MISSION_MAP_GAME, 0, 0xFF804020, 0, 0},
         0xFF00FF00},
        {"own player in an outpost",
         {false, 1, true, true, MISSION_MAP_OUTPOST, 0, 0, 0, 0},
         0xFF40FF40},
        {"other player, linked 1",
         {false, 1, true, false, MISSION_MAP_OUTPOST, 0, 0, 0, 1},
         0xFF9BBEFF},
        {"other player, linked 2",
         {true, 1, true, false, MISSION_MAP_OUTPOST, 0, 0, 0, 2},
         0xFF6060FF},
        {"NPC in an outpost",
         {false, 1, false, false, MISSION_MAP_OUTPOST, 0, 0, 0, 0},
         0xFF00FF00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharNameColour(c.in), c.colour) << c.name;
}

TEST(AvCharDecision, MatchFlags) {
    const struct {
        const char* name;
        AvCharMatchInput in;
        uint32_t query;
        bool match;
        float weight;
    } cases[] = {
        {"unselectable class", {AV_CHAR_CLASS_UNSELECTABLE, true, 0, 1, 0}, 0x100, false, 0},
        {"player query", {0, true, 0, 9, 0}, 0x100, true, 0},
        {"hero query", {AV_CHAR_CLASS_HERO, false, 0, 9, 0}, 0x20, true, 0},
        {"NPC marker query", {0, false, AV_CHAR_NPC_MARKER, 9, 0}, 0x4, true, 0},
        {"marker query without marker", {0, false, 0, 1, 0}, 0x4, false, 0},
        {"allegiance 1 needs 0x1", {0, false, 0, 1, 0}, 0x1, true, 0},
        {"allegiance 3 needs 0x8", {0, false, 0, 3, 0}, 0x1, false, 0},
        {"allegiance 3 with 0x8", {0, false, 0, 3, 0}, 0x8, true, 0},
        {"allegiance 6 with 0x80", {0, false, 0, 6, 0}, 0x80, true, 0},
        {"allegiance outside 1..6", {0, false, 0, 7, 0}, 0xFF, false, 0},
        {"dead, class not lootable", {0, false, AV_CHAR_DEAD, 1, 0}, 0x1, false, 0},
        {"dead lootable", {AV_CHAR_CLASS_LOOTABLE_DEAD, false, AV_CHAR_DEAD, 1, 0}, 0x1, true, 0},
        {"dead refused by its allegiance bit",
         {AV_CHAR_CLASS_LOOTABLE_DEAD, false, AV_CHAR_DEAD, 2, 0},
         0x2 | 0x1000,
         false,
         0},
        {"dead, another allegiance's bit",
         {AV_CHAR_CLASS_LOOTABLE_DEAD, false, AV_CHAR_DEAD, 2, 0},
         0x2 | 0x800,
         true,
         0},
        {"dead with status 0x4 and 0x20000",
         {AV_CHAR_CLASS_LOOTABLE_DEAD, false, AV_CHAR_DEAD, 1, 0x4},
         0x1 | 0x20000,
         false,
         0},
        {"dead weight",
         {AV_CHAR_CLASS_LOOTABLE_DEAD, false, AV_CHAR_DEAD, 1, 0},
         0x1 | 0x4000000,
         true,
         1},
        {"alive refused by its allegiance bit", {0, false, 0, 4, 0}, 0x10 | 0x200000, false, 0},
        {"alive, another allegiance's bit", {0, false, 0, 4, 0}, 0x10 | 0x40000, true, 0},
        {"controlled refused", {0, true, AV_CHAR_CONTROLLED, 1, 0}, 0x100 | 0x2000000, false, 0},
        {"allegiance 6 weight", {0, false, 0, 6, 0}, 0x80 | 0x8000000, true, 1},
    };
    for (const auto& c : cases) {
        float weight = -1;
        EXPECT_EQ(AvCharMatch(c.in, c.query, &weight), c.match) << c.name;
        if (c.match) {
            EXPECT_EQ(weight, c.weight) << c.name;
        }
    }
}

TEST(AvCharDecision, WaterDepth) {
    const struct {
        float below;
        uint32_t flags;
    } cases[] = {
        {0, 0},
        {-5, 0},
        {0.5f, AV_CHAR_IN_WATER},
        {24, AV_CHAR_IN_WATER},
        {24.01f, AV_CHAR_IN_WATER | AV_CHAR_DEEP},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharWaterFlags(100, 100 + c.below), c.flags) << c.below;
}

TEST(AvCharDecision, WaterGhostsByEnvironment) {
    const struct {
        uint32_t kind, splash, ripple;
    } cases[] = {{0, 0, 0}, {1, 43043, 42631}, {2, 74047, 74046}, {3, 0, 143790}, {9, 0, 0}};
    for (const auto& c : cases) {
        const AvCharWaterGhosts g = AvCharWaterGhostFiles(c.kind);
        EXPECT_EQ(g.splash, c.splash) << c.kind;
        EXPECT_EQ(g.ripple, c.ripple) << c.kind;
    }
}

TEST(AvCharDecision, HealthBarFollowsInSteps) {
    const struct {
        float shown, f;
        bool rebuilt;
        float after;
    } cases[] = {
        {0.5f, 0.504f, false, 0.5f},
        {0.5f, 0.506f, true, 0.506f},
        {0.003f, 0, true, 0},
        {0.997f, 1, true, 1},
        {1, 1, false, 1},
        {0.5f, -3, true, 0},
        {0.5f, 7, true, 1},
        {0.5f, NAN, false, 0.5f},
    };
    for (const auto& c : cases) {
        float shown = c.shown;
        EXPECT_EQ(AvCharBarFollow(c.f, &shown), c.rebuilt) << c.shown << " -> " << c.f;
        EXPECT_FLOAT_EQ(shown, c.after) << c.shown << " -> " << c.f;
    }
}

TEST(AvCharDecision, FadeStopsAtTheTarget) {
    EXPECT_FLOAT_EQ(AvCharFadeStep(1, -2, 0, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(AvCharFadeStep(0.5f, -2, 0, 0.3f), 0);
    EXPECT_FLOAT_EQ(AvCharFadeStep(0, 4, 1, 0.1f), 0.4f);
    EXPECT_FLOAT_EQ(AvCharFadeStep(0.8f, 4, 1, 0.1f), 1);
    // A rate that points away snaps to the target rather than drifting forever.
    EXPECT_FLOAT_EQ(AvCharFadeStep(0.8f, -1, 1, 0.1f), 1);
}

TEST(AvCharDecision, DimKeepsAlpha) {
    EXPECT_EQ(AvCharDimColour(0x80FF8004), 0x80BF6003u);
}

// ---- views ----

struct Rec {
    static inline Calls calls;
    static inline bool takeTriggers = false;
    static inline uint32_t movement = CHAR_ANIMATION_NONE;
};

std::string Action(const CCharView* v, const ActionChar* a) {
    return "start " + std::to_string(v->m_agentId) + " " + std::to_string(a->code);
}

constexpr AvCharProcs RECORDING = [] {
    AvCharProcs p = avchartest::QUIET_PROCS;
    p.createArt = [] { return true; };
    p.createBar = [](CCharView*) { return true; };
    p.rebuildBar = [](CCharView* v) {
        Rec::calls.push_back("bar " + std::to_string(v->m_agentId));
    };
    p.applyColours = [](CCharView*) { Rec::calls.push_back("colours"); };
    p.movementChoice = [](CCharView*) { return Rec::movement; };
    p.playResting = [](CCharView*) { Rec::calls.push_back("rest"); };
    p.playAnimation = [](CCharView*, uint32_t a) {
        Rec::calls.push_back("play " + std::to_string(a));
    };
    p.carryOutDeath = [](CCharView*) { Rec::calls.push_back("death"); };
    p.removeLinks = [](CCharView*, uint32_t kinds) {
        Rec::calls.push_back("unlink " + std::to_string(kinds));
    };
    p.enterWater = [](CCharView* v, uint32_t splash, uint32_t ripple, uint32_t sequence) {
        Rec::calls.push_back("enter " + std::to_string(v->m_agentId) + " " +
                             std::to_string(splash) + " " + std::to_string(ripple) + " " +
                             std::to_string(sequence));
    };
    p.leaveWater = [](CCharView* v) {
        Rec::calls.push_back("leave " + std::to_string(v->m_agentId));
    };
    p.spawnGhost = [](CCharView*, uint32_t file) {
        Rec::calls.push_back("ghost " + std::to_string(file));
    };
    p.spawnDancer = [](CCharView*, uint32_t file, uint32_t) {
        Rec::calls.push_back("dancer " + std::to_string(file));
    };
    p.linkProp = [](CCharView*, uint32_t kind, uint32_t file) {
        Rec::calls.push_back("prop " + std::to_string(kind) + " " + std::to_string(file));
    };
    p.playEmote = [](CCharView* v, uint32_t anim, uint32_t seq, uint32_t) {
        Rec::calls.push_back("emote " + std::to_string(anim) + " " + std::to_string(seq));
        v->m_animation = int32_t(anim);
        return true;
    };
    p.startAction = [](CCharView* v, const ActionChar* a) { Rec::calls.push_back(Action(v, a)); };
    p.onTrigger = [](CCharView*, CTrigger* t) {
        Rec::calls.push_back("trigger " + std::to_string(t->m_type));
        return Rec::takeTriggers;
    };
    p.linkObject = [](CCharView*, uint32_t, uint32_t, uint32_t, float) { return true; };
    return p;
}();

class AvCharTest : public avchartest::AvCharModuleTest {
  protected:
    const AvCharProcs* Procs() const override { return &RECORDING; }
    void SetUp() override {
        Rec::calls.clear();
        Rec::takeTriggers = false;
        Rec::movement = CHAR_ANIMATION_NONE;
        AvCharModuleTest::SetUp();
    }
    static CCharView* AddChar(uint32_t agent, uint8_t allegiance = 1, uint32_t player = 0) {
        CCharView* view = AvCharModuleTest::AddChar(agent, allegiance, player);
        Rec::calls.clear(); // what the construction played
        return view;
    }
    static Calls Take() {
        Calls out;
        out.swap(Rec::calls);
        return out;
    }
    static void Step(float dt) { AvTriggerUpdate(dt); }
};

TEST_F(AvCharTest, PickVolumeFollowsDeath) {
    CCharView* view = AddChar(5);
    view->m_position = {0, 0, 0};
    view->m_bounds[1][0] = 10;
    view->m_bounds[1][1] = 100;
    const struct {
        float height; // above the feet
        bool dead, hit;
    } cases[] = {{50, false, true},
                 {10, false, false},
                 {90, false, false},
                 {10, true, true},
                 {50, true, false}};
    for (const auto& c : cases) {
        view->m_charFlags = c.dead ? uint32_t(AV_CHAR_DEAD) : 0u;
        float distance = 1000;
        EXPECT_EQ(view->IntersectRay({-50, 0, -c.height}, {1, 0, 0}, &distance), c.hit)
            << c.height << (c.dead ? " dead" : "");
    }
    view->m_charFlags = 0;
    view->m_opacity = 0;
    float distance = 1000;
    EXPECT_FALSE(view->IntersectRay({-50, 0, -50}, {1, 0, 0}, &distance));
}

TEST_F(AvCharTest, OnlyTheControlledCharacterSplashes) {
    CCharView* walker = AddChar(5);
    CCharView* player = AddChar(6);
    player->SetControlled(true);
    // Without a map loaded the water lies at no particular altitude: go far below it.
    const float deep = MapGetWaterAltitude() + 100;
    for (CCharView* v : {walker, player})
        v->m_position.z = deep;
    walker->Update(0);
    player->Update(0);
    EXPECT_TRUE(walker->m_charFlags & AV_CHAR_DEEP);
    const Calls entered = Take();
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].rfind("enter 6 ", 0), 0u);
    EXPECT_NE(entered[0].find(std::to_string(0xC45A93E0u)), std::string::npos) << "at rest";
    walker->m_position.z = player->m_position.z = MapGetWaterAltitude() - 1;
    walker->Update(0);
    player->Update(0);
    EXPECT_EQ(Take(), (Calls{"leave 5", "leave 6"}));
}

TEST_F(AvCharTest, OpacityFades) {
    CCharView* view = AddChar(5);
    view->SetOpacity(0.5f, 0);
    EXPECT_EQ(view->m_fade, 0.5f);
    EXPECT_EQ(view->m_opacityLimit, 127);
    view->SetOpacity(1, 0);
    view->SetOpacity(0, 500);
    for (int i = 0; i < 5; ++i)
        view->Update(0.1f);
    EXPECT_EQ(view->m_opacityLimit, 0);
    view->Update(0.1f);
    EXPECT_EQ(view->m_fade, 0.0f);
    EXPECT_TRUE(view->Flags() & AV_VIEW_KEEP_OPACITY);
}

TEST_F(AvCharTest, HealthBarRebuildsOnlyWhenShown) {
    CCharView* view = AddChar(5);
    CharBar& bar = view->m_dataVisible.m_bars[AV_CHAR_STAT_HEALTH];
    view->Update(0);
    EXPECT_EQ(Take(), Calls{}) << "full health, not highlighted";
    bar.value1 = 0.5f;
    view->Update(0);
    bar.value2 = 0.498f; // below the step
    view->Update(0);
    bar.value1 = bar.value2 = 1;
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"bar 5"}) << "back to full: hidden, not rebuilt";
    EXPECT_EQ(view->m_overheadBar.shown, 0.5f);
    view->m_viewFlags |= AV_VIEW_HOVERED;
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"bar 5"}) << "hovered: shown full";
    EXPECT_EQ(view->m_overheadBar.shown, 1.0f);
}

TEST_F(AvCharTest, NamesOfTheDead) {
    CCharView* npc = AddChar(5);
    CCharView* player = AddChar(6, 1, 3);
    const std::u16string npcName = CharCliAgentGetName(5);
    const std::u16string playerName = CharCliAgentGetName(6);
    EXPECT_EQ(npc->GetName(), npcName);
    npc->m_charFlags |= AV_CHAR_DEAD;
    player->m_charFlags |= AV_CHAR_DEAD;
    EXPECT_NE(npc->GetName(), npcName);
    // Text 2027 with the name as its nested string.
    const std::u16string deadName = TextEncode(2027, TEXT_PARAM_CODED1, npcName.c_str(), 0);
    EXPECT_EQ(npc->GetName(), deadName);
    EXPECT_EQ(player->GetName(), playerName);
}

// In an outpost a guild of the own alliance is named with the alliance's text once it is past
// its invitation; elsewhere every tag reads the same.
TEST_F(AvCharTest, GuildTagTextFollowsTheAlliance) {
    MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
    svckit::Bytes guid(16);
    for (uint32_t guild : {4u, 5u, 6u}) {
        svckit::Msg record(0x123);
        guid[0] = uint8_t(guild);
        record.U(guild).Blob(guid).Str(u"Guild").Str(u"TAG").U(40);
        for (uint32_t v : {1u, 2u, 3u, 4u, 5u, 6u, 7u})
            record.U(v);
        record.U(1).U(0).U(0);
        ASSERT_TRUE(svckit::Inject(record));
        // 4 a member, 5 only invited, 6 not in the alliance at all.
        if (guild != 6) {
            svckit::Msg alliance(0x119);
            alliance.U(guild).Blob(guid).U(guild == 4 ? 2 : 1).U(0);
            ASSERT_TRUE(svckit::Inject(alliance));
        }
    }
    CCharView* player = AddChar(6, 1, 3);
    const std::u16string name = CharCliAgentGetName(6);
    const struct {
        uint32_t guild, text;
    } cases[] = {{4, 32577}, {5, 2067}, {6, 2067}};
    for (const auto& c : cases) {
        player->m_dataVisible.m_guild = uint16_t(c.guild);
        const std::u16string expected = TextEncode(c.text, TEXT_PARAM_CODED1, name.c_str(),
                                                   TEXT_PARAM_LITERAL1 + 1, u"TAG", 0);
        EXPECT_EQ(player->GetName(), expected) << "guild " << c.guild;
    }
    // Outside an outpost the alliance reads like any other guild.
    MissionCliGetContext()->map = MISSION_MAP_GAME;
    player->m_dataVisible.m_guild = 4;
    EXPECT_EQ(std::u16string(player->GetName()),
              std::u16string(TextEncode(2067, TEXT_PARAM_CODED1, name.c_str(),
                                        TEXT_PARAM_LITERAL1 + 1, u"TAG", 0)));
}

TEST_F(AvCharTest, TeamColourShownReappliesOnlyOnChange) {
    CCharView* view = AddChar(5);
    view->SetTeamColourShown(true);
    view->SetTeamColourShown(false);
    view->SetTeamColourShown(false);
    view->SetTeamColourShown(true);
    EXPECT_EQ(Take(), (Calls{"colours", "colours"}));
}

TEST_F(AvCharTest, PartyMarkCountsWhileAlert) {
    // Outside a game map every player is marked.
    CCharView* player = AddChar(5, 1, 3);
    CCharView* npc = AddChar(6);
    EXPECT_TRUE(player->m_charFlags & AV_CHAR_PARTY_MARK);
    EXPECT_FALSE(npc->m_charFlags & AV_CHAR_PARTY_MARK);
    AvCharQueueAction(player, AV_CHAR_ACTION_HIT);
    AvCharQueueStep(player); // parks: alert stance
    EXPECT_TRUE(ManagerIsAlert());
    ManagerRemoveAgent(player);
    EXPECT_FALSE(ManagerIsAlert());
}

// The party client's changes refresh the marks of one view or of all; an agent without a view
// is no error.
TEST_F(AvCharTest, PartyChangesRefreshTheMarks) {
    CCharView* player = AddChar(5, 1, 3);
    CCharView* other = AddChar(7, 1, 4);
    player->m_charFlags &= ~AV_CHAR_PARTY_MARK;
    other->m_charFlags &= ~AV_CHAR_PARTY_MARK;
    AvUpdatePartyMembership(5);
    AvUpdatePartyMembership(99);
    EXPECT_TRUE(player->m_charFlags & AV_CHAR_PARTY_MARK);
    EXPECT_FALSE(other->m_charFlags & AV_CHAR_PARTY_MARK);
    AvUpdateAllPartyMembership();
    EXPECT_TRUE(other->m_charFlags & AV_CHAR_PARTY_MARK);
}

TEST_F(AvCharTest, BobPhaseWraps) {
    AvCharPreDraw(0.5f);
    EXPECT_FLOAT_EQ(AvCharGetBobPhase(), 4.0f);
    AvCharPreDraw(0.5f);
    EXPECT_NEAR(AvCharGetBobPhase(), 8.0f - 6.2831853f, 1e-5);
    AvCharPreDraw(NAN);
    EXPECT_EQ(AvCharGetBobPhase(), 0.0f);
}

TEST_F(AvCharTest, DestroyedViewKeepsAPartyMembersRecord) {
    for (const bool player : {false, true}) {
        const uint32_t agent = player ? 7 : 8;
        CCharView* view = AddChar(agent, 1, player ? 4 : 0);
        view->m_data->m_level = 20;
        AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
        AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
        ManagerRemoveAgent(view); // flushes first
        EXPECT_EQ(AvCharDataGetLevel(agent), player ? 20u : uint32_t(AV_CHAR_LEVEL_UNKNOWN));
    }
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, DestroyedViewTakesItsTriggersAndReleasesCallbacks) {
    auto* view = new CCharView(9, AV_VIEW_TYPE_CHAR, 0x20000001, 1, 0);
    const unsigned before = AvTriggerGetQueuedCount();
    view->m_triggerList.LinkTail(AvTriggerCreate(1, 5, 0, nullptr, 9));
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    AvCharQueueDispatch(view); // parks on a second trigger and sets its alert timeout
    EXPECT_EQ(AvTriggerGetQueuedCount(), before + 3);
    static int ran;
    ran = 0;
    AvCharRunDeferred([] { ++ran; });
    delete view;
    EXPECT_EQ(ran, 1) << "the callback waited only for the view's actions";
    EXPECT_EQ(AvTriggerGetQueuedCount(), before);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

// ---- the action queue ----

TEST_F(AvCharTest, EffectsAttachToTheNewestMarkedAction) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    ActionChar* newest = AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    EXPECT_EQ(AvCharFindAttachTarget(), newest);
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK_STOP); // leaves the marker
    EXPECT_EQ(AvCharFindAttachTarget(), newest);
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    EXPECT_EQ(AvCharGetAttachMarker().agent, 0u);
    EXPECT_EQ(AvCharFindAttachTarget(), nullptr);
    AvCharQueueImpact(44, 1);
    EXPECT_EQ(AvCharGetAttachMarker().code, uint32_t(AV_CHAR_ACTION_PROJECTILE_IMPACT));
    EXPECT_EQ(AvCharGetAttachMarker().agent, 0u);
}

TEST_F(AvCharTest, HitsBehindAnAttackLandTogether) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_HIT);
    AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"start 5 3"});
    EXPECT_TRUE(view->m_state & AV_CHAR_STATE_WAITING);
    EXPECT_EQ(ListCountNodes(view->m_actionSidelineQueue), 2u);
    EXPECT_EQ(avchartest::TriggerKinds(view), (std::vector<uint32_t>{8, 1}))
        << "one pre-hit trigger for both";
    view->Update(0);
    EXPECT_EQ(Take(), Calls{}) << "the emote waits for the hit";
    Step(0); // the trigger is due
    EXPECT_EQ(Take(), (Calls{"trigger 8", "unlink 1", "start 5 0", "unlink 1", "start 5 17"}));
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"emote 12 0"});
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, AWaitEndsAfterSixSeconds) {
    Rec::takeTriggers = true; // the timing module holds the hit
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
    view->Update(0);
    Step(5.5f);
    view->Update(0);
    EXPECT_EQ(Take(), (Calls{"trigger 8", "trigger 1"})) << "the hit, and the alert's end";
    Step(1);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"emote 12 0"});
    EXPECT_TRUE(svckit::LogCapture::Has("ActionChar queue congestion"));
}

TEST_F(AvCharTest, ALaggingViewFiresItsTriggersEarly) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
    // A trigger far in the future, then a queue that has waited 3 seconds.
    CTrigger* later = AvTriggerCreate(8, 100, 0, nullptr, 5);
    view->m_triggerList.LinkTail(later);
    Step(3);
    view->Update(0);
    EXPECT_EQ(Take(), (Calls{"trigger 8", "emote 12 0"}));
    EXPECT_EQ(view->m_triggerList.Head(), nullptr);
}

TEST_F(AvCharTest, DeferredCallbacksWaitForEarlierActions) {
    static int ran;
    ran = 0;
    AvCharRunDeferred([] { ++ran; });
    EXPECT_EQ(ran, 1) << "nothing queued: at once";
    CCharView* a = AddChar(5);
    CCharView* b = AddChar(6);
    AvCharQueueAction(a, AV_CHAR_ACTION_HIT);
    AvCharRunDeferred([] { ++ran; });
    AvCharQueueAction(b, AV_CHAR_ACTION_EMOTE);
    b->Update(0);
    EXPECT_EQ(ran, 1) << "a's hit is still in the sequence";
    a->Update(0);
    Step(0);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, AnImpactLeavesTheSequenceWhenItParks) {
    static int ran;
    ran = 0;
    AvCharQueueImpact(44, 1);
    AvCharRunDeferred([] { ++ran; });
    CCharView* agentless = AvCharGetAgentless();
    AvCharQueueDispatch(agentless);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ListCountNodes(agentless->m_actionSidelineQueue), 1u);
    AvCharCompleteImpact(45); // another projectile
    EXPECT_EQ(ListCountNodes(agentless->m_actionSidelineQueue), 1u);
    AvCharCompleteImpact(44);
    EXPECT_EQ(agentless->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_EQ(Take(), Calls{"start 0 12"});
}

TEST_F(AvCharTest, AnImpactBehindAWaitingHitKeepsItsPlace) {
    static int ran;
    ran = 0;
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    ActionChar* impact = AvCharQueueAction(view, AV_CHAR_ACTION_PROJECTILE_IMPACT, 44, 1);
    AvCharRunDeferred([] { ++ran; });
    AvCharQueueDispatch(view);
    EXPECT_EQ(view->m_actionQueue.Head(), impact) << "the impact waits for the hit";
    EXPECT_EQ(ListCountNodes(view->m_actionSidelineQueue), 1u);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 3u);
    EXPECT_EQ(ran, 0);
    Step(0); // the hit lands
    EXPECT_EQ(Take(), (Calls{"trigger 8", "unlink 1", "start 5 0"}));
    view->Update(0);
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), impact);
    EXPECT_EQ(ran, 1) << "callbacks behind an impact run once it parks";
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, EquippingGoesToTheItemModuleOnly) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_EQUIP, 1, 300);
    AvCharQueueAction(view, AV_CHAR_ACTION_UNEQUIP, 1);
    AvCharQueueDispatch(view);
    EXPECT_EQ(Take(), (Calls{"start 5 9", "start 5 27"}));
    EXPECT_EQ(view->m_triggerList.Head(), nullptr) << "nothing is picked up";
    Step(0);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, CastTimeGoesToTheNextActivationOnly) {
    CCharView* a = AddChar(5);
    CCharView* b = AddChar(6);
    float seconds = 0.05f;
    uint32_t bits;
    std::memcpy(&bits, &seconds, sizeof(bits));
    AvCharQueueAction(a, AV_CHAR_ACTION_SET_CAST_TIME, bits);
    ActionChar* first = AvCharQueueAction(b, AV_CHAR_ACTION_SKILL_ACTIVATE, 0, 12);
    AvCharQueueDispatch(a);
    EXPECT_EQ(AvCharGetPendingActivation(), 0.05f);
    // Look at the words as the handler sees them.
    static uintptr_t seen[2];
    static int n;
    n = 0;
    AvCharProcs procs = RECORDING;
    procs.startAction = [](CCharView*, const ActionChar* act) { seen[n++ % 2] = act->w[2]; };
    AvCharInstall(&procs);
    (void)first;
    AvCharQueueDispatch(b);
    AvCharQueueAction(b, AV_CHAR_ACTION_SKILL_ACTIVATE, 0, 12);
    AvCharQueueDispatch(b);
    AvCharInstall(&RECORDING);
    EXPECT_EQ(seen[0], bits);
    float own;
    const auto ownBits = uint32_t(seen[1]);
    std::memcpy(&own, &ownBits, sizeof(own));
    EXPECT_EQ(own, 0.0f) << "the skill's own activation (no skill table here)";
}

TEST_F(AvCharTest, AQuickCastsResultLandsWhenTheCastEnds) {
    CCharView* view = AddChar(5);
    float seconds = 0.05f;
    uint32_t bits;
    std::memcpy(&bits, &seconds, sizeof(bits));
    AvCharQueueAction(view, AV_CHAR_ACTION_SET_CAST_TIME, bits);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ACTIVATE, 0, 12);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_RESULT);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{"start 5 25"});
    Step(0.04f);
    EXPECT_EQ(Take(), Calls{});
    Step(0.02f);
    EXPECT_EQ(Take(), (Calls{"trigger 6", "start 5 22"}));
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, StoppingAnAttackOrACast) {
    const struct {
        const char* name;
        uint32_t code;
        int32_t animation;
        uint32_t state, charFlags, movement;
        Calls calls;
    } cases[] = {
        {"attack stop mid-attack",
         2,
         42,
         0,
         0,
         CHAR_ANIMATION_NONE,
         {"unlink 1", "start 5 2", "rest"}},
        {"attack stop, walking", 2, 35, 0, 0, 4, {"unlink 1", "start 5 2", "play 4"}},
        {"attack stop, dead", 2, 44, 0, AV_CHAR_DEAD, 4, {"unlink 1", "start 5 2", "play 61"}},
        {"attack stop, other animation", 2, 45, 0, 0, 4, {"unlink 1", "start 5 2"}},
        {"skill stop in the skill animation",
         19,
         45,
         0,
         0,
         4,
         {"unlink 1", "start 5 19", "play 4", "ghost 22223"}},
        {"skill stop, other animation", 19, 42, 0, 0, 4, {"unlink 1", "start 5 19", "ghost 22223"}},
        {"interrupt while casting",
         23,
         48,
         AV_CHAR_STATE_CASTING,
         0,
         CHAR_ANIMATION_NONE,
         {"start 5 23", "rest", "ghost 22223"}},
        {"interrupt, not casting", 23, 48, 0, 0, 4, {"start 5 23", "ghost 22223"}},
    };
    for (const auto& c : cases) {
        CCharView* view = AddChar(5);
        view->m_animation = c.animation;
        view->m_state = c.state;
        view->m_charFlags |= c.charFlags;
        view->m_skillId = 77;
        Rec::movement = c.movement;
        AvCharQueueAction(view, c.code);
        AvCharQueueDispatch(view);
        EXPECT_EQ(Take(), c.calls) << c.name;
        EXPECT_EQ(view->m_skillId, 0) << c.name;
        EXPECT_EQ(AvCharGetPendingActivation(), INFINITY) << c.name;
        ManagerRemoveAgent(view);
    }
}

TEST_F(AvCharTest, EmotesGiveWayToWeightierAnimations) {
    CCharView* view = AddChar(5);
    int32_t weightier = -1;
    for (uint32_t a = 0; a < CHAR_ANIMATIONS && weightier < 0; ++a)
        if (AvCharAnimGet(a).priority > AvCharAnimGet(12).priority)
            weightier = int32_t(a);
    ASSERT_GE(weightier, 0);
    for (const int32_t current : {int32_t(CHAR_ANIMATION_NONE), weightier}) {
        view->m_animation = current;
        AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE, 0x99, 0, 2);
        AvCharQueueDispatch(view);
    }
    EXPECT_EQ(Take(), Calls{"emote 12 153"});
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
}

TEST_F(AvCharTest, GesturesAndSequenceGhosts) {
    CCharView* view = AddChar(5);
    const struct {
        uint32_t code;
        uintptr_t w1, w2;
        Calls calls;
    } cases[] = {
        // A class without a record gestures as "any other" profession: 0x3730E023.
        {6, 0, 0, {"emote 12 925949987"}},
        {6, 0, 2, {"emote 12 925949987", "ghost 352174"}},
        {7, 0x55, 9, {"emote 12 85", "ghost 151825"}},
        {8, 0x55, 0, {"emote 12 85"}},
        {8, 0x55, 40, {"emote 12 85", "ghost 344825"}},
    };
    for (const auto& c : cases) {
        AvCharQueueAction(view, c.code, c.w1, c.w2);
        AvCharQueueDispatch(view);
        EXPECT_EQ(Take(), c.calls) << c.code << " " << c.w2;
    }
}

TEST_F(AvCharTest, SkillsNameTheSkillBeingUsed) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ATTACK, 6, 0, 0x10123); // 16 bits kept
    AvCharQueueDispatch(view);
    EXPECT_EQ(view->m_skillId, 0x123);
    AvCharQueueAction(view, AV_CHAR_ACTION_SKILL_ACTIVATE, 6, 0x456);
    AvCharQueueDispatch(view);
    EXPECT_EQ(view->m_skillId, 0x456);
    AvCharQueueAction(view, AV_CHAR_ACTION_REFRESH_LOOK); // no composite: nothing to refresh
    AvCharQueueDispatch(view);
    EXPECT_EQ(Take(), (Calls{"start 5 21", "start 5 25"}));
}

TEST_F(AvCharTest, PickingUpBendsAndTakesTheItemsAtTheMarker) {
    CCharView* view = AddChar(5);
    int32_t weightier = -1;
    for (uint32_t a = 0; a < CHAR_ANIMATIONS && weightier < 0; ++a)
        if (AvCharAnimGet(a).priority > AvCharAnimGet(33).priority)
            weightier = int32_t(a);
    ASSERT_GE(weightier, 0);
    view->m_animScale = 0; // no model, no marker: at once, and no division by zero
    for (const int32_t current : {int32_t(CHAR_ANIMATION_NONE), weightier}) {
        view->m_animation = current;
        AvCharQueueAction(view, AV_CHAR_ACTION_PICK_UP);
        AvCharQueueDispatch(view);
    }
    EXPECT_EQ(Take(), Calls{"play 33"});
    Step(0);
    EXPECT_EQ(Take(), (Calls{"trigger 16", "trigger 16"}));
}

TEST_F(AvCharTest, HeavyFlagGoesToTheNextAttack) {
    CCharView* a = AddChar(5);
    AvCharSetNextAttackHeavy();
    ActionChar* heavy = AvCharQueueAction(a, AV_CHAR_ACTION_SKILL_ATTACK, 6, 0, 9);
    ActionChar* plain = AvCharQueueAction(a, AV_CHAR_ACTION_ATTACK, 6);
    EXPECT_EQ(heavy->w[3], 1u);
    EXPECT_EQ(plain->w[3], 0u);
    EXPECT_FALSE(AvCharGetPendingHeavy());
}

TEST_F(AvCharTest, AttackWithoutIntervalIsDropped) {
    CCharView* view = AddChar(5);
    view->m_attackInterval = 0;
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    view->Update(0);
    EXPECT_EQ(Take(), Calls{});
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
}

TEST_F(AvCharTest, CongestionNeedsAnOldHeadAndARunningClock) {
    CCharView* view = AddChar(5);
    EXPECT_FALSE(AvCharIsCongested());
    Step(26);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    Step(5.5f);
    EXPECT_TRUE(AvCharIsCongested());
    AvCharQueueFlush(view);
    EXPECT_FALSE(AvCharIsCongested());
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    EXPECT_FALSE(AvCharIsCongested()) << "a fresh head";
}

TEST_F(AvCharTest, FlushCompletesEverything) {
    CCharView* view = AddChar(5);
    AvCharQueueAction(view, AV_CHAR_ACTION_ATTACK, 6);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT);
    AvCharQueueAction(view, AV_CHAR_ACTION_HIT_SECOND);
    AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
    view->ProcessQueues();
    EXPECT_EQ(Take(), (Calls{"start 5 3", "trigger 8", "unlink 1", "start 5 0", "trigger 7",
                             "start 5 1", "trigger 1", "emote 12 0"}));
    EXPECT_EQ(view->m_actionQueue.Head(), nullptr);
    EXPECT_EQ(view->m_actionSidelineQueue.Head(), nullptr);
    EXPECT_FALSE(view->m_state & AV_CHAR_STATE_WAITING);
    EXPECT_EQ(AvCharActionGetSequenceCount(), 0u);
}

TEST_F(AvCharTest, DyingIsCarriedOutBeforeTheQueue) {
    CCharView* view = AddChar(5);
    view->m_charFlags |= AV_CHAR_DYING;
    AvCharQueueAction(view, AV_CHAR_ACTION_EMOTE);
    view->Update(0);
    view->Update(0);
    EXPECT_EQ(Take(), (Calls{"death", "emote 12 0"}));
}

} // namespace

namespace {

TEST(AvCharActionTables, GesturesAndGhosts) {
    const struct {
        uint32_t profession;
        bool variant;
        uint32_t sequence;
    } gestures[] = {{1, true, 0x3730E013},  {1, false, 0x3730E023},  {3, false, 0x51A96BA6},
                    {9, true, 0xD18C4B39},  {10, false, 0xD559E6F2}, {0, true, 0x3730E023},
                    {11, false, 0x3730E023}};
    for (const auto& c : gestures)
        EXPECT_EQ(AvCharGestureSequence(c.profession, c.variant), c.sequence) << c.profession;

    const struct {
        uint32_t code, value, file;
    } ghosts[] = {
        {7, 0, 143808}, {7, 5, 143808}, {7, 6, 143811},  {7, 15, 345363}, {7, 0xFFFFFFFF, 345363},
        {8, 0, 0},      {8, 1, 344776}, {8, 12, 344825}, {8, 99, 344825}, {6, 0, 0},
        {6, 1, 352171}, {6, 7, 352174}, {5, 1, 0},
    };
    for (const auto& c : ghosts)
        EXPECT_EQ(AvCharActionGhostFile(c.code, c.value), c.file) << c.code << " " << c.value;
}

TEST(AvCharActionTables, EmoteProps) {
    EXPECT_EQ(AvCharProfessionProp(1), 144781u);
    EXPECT_EQ(AvCharProfessionProp(10), 275021u);
    EXPECT_EQ(AvCharProfessionProp(0), 144780u);
    EXPECT_EQ(AvCharDanceProp(9), 272500u);
    EXPECT_EQ(AvCharDanceProp(10), 272495u);
    EXPECT_EQ(AvCharDanceProp(7), 0u);
    EXPECT_EQ(AvCharDancerFile(7, false), 193187u);
    EXPECT_EQ(AvCharDancerFile(7, true), 193192u);
    EXPECT_EQ(AvCharDancerFile(8, false), 193193u);
    EXPECT_EQ(AvCharDancerFile(8, true), 193194u);
    EXPECT_EQ(AvCharDancerFile(9, true), 0u);
}

TEST(AvCharActionTables, CastAnimations) {
    const struct {
        float seconds;
        uint32_t flags, type;
        bool self;
        uint32_t leadIn, cast;
    } cases[] = {
        {0.5f, 0, 0, true, 36, 52},       {0.667f, 0, 0, false, 37, 52},
        {1.0f, 0, 0, true, 36, 50},       {1.5f, 0, 0, false, 37, 51},
        {2.0f, 0, 0, true, 36, 48},       {2.0f, 0, 0, false, 37, 49},
        {2.0f, 0x100, 22, false, 38, 46}, {0.2f, 0x100, 5, true, 39, 47},
    };
    for (const auto& c : cases) {
        const AvCharCastAnimations a = AvCharChooseCast(c.seconds, c.flags, c.type, c.self);
        EXPECT_EQ(a.leadIn, c.leadIn) << c.seconds;
        EXPECT_EQ(a.cast, c.cast) << c.seconds;
    }
}

} // namespace

namespace {

TEST(AvCharActionTables, EmotePlans) {
    const uint32_t DANCE = AV_CHAR_SEQ_DANCE, PROP_DANCE = AV_CHAR_SEQ_DANCE_PROP;
    const uint32_t S = 0x1234;
    const struct {
        const char* name;
        AvCharEmoteInput in;
        bool play;
        uint32_t anim, sequence, dancer, danceProp, professionProp, setFlags;
        bool endDancer;
    } cases[] = {
        {"plain", {S, 0, 0, 1, 1, false, false, 0}, true, 12, S, 0, 0, 0, 0, false},
        {"looping",
         {S, 0x10, 0, 1, 1, false, false, 0},
         true,
         13,
         S,
         0,
         0,
         0,
         AV_CHAR_APPLY_PLAY_FLAGS,
         false},
        {"continue the current loop",
         {S, 0x18, S, 1, 1, false, false, 0},
         false,
         13,
         0,
         0,
         0,
         0,
         0,
         false},
        {"continue another loop keeps the dancer",
         {S, 0x18, 7, 1, 1, false, false, AV_CHAR_DANCER},
         true,
         13,
         S,
         0,
         0,
         0,
         0,
         false},
        {"a new emote ends the dancer",
         {S, 0, 0, 1, 1, false, false, AV_CHAR_DANCER},
         true,
         12,
         S,
         0,
         0,
         0,
         0,
         true},
        {"dance with a dancer",
         {DANCE, 0x2, 0, 7, 7, true, false, 0},
         true,
         12,
         DANCE,
         193192,
         0,
         0,
         AV_CHAR_DANCER,
         false},
        {"dance, transformed",
         {DANCE, 0x2, 0, 8, 8, false, true, 0},
         true,
         12,
         PROP_DANCE,
         0,
         0,
         0,
         0,
         false},
        {"dance, other profession",
         {DANCE, 0x2, 0, 3, 3, false, false, 0},
         true,
         12,
         PROP_DANCE,
         0,
         0,
         0,
         0,
         false},
        {"dance prop",
         {S, 0x4, 0, 9, 9, false, false, 0},
         true,
         12,
         S,
         0,
         272500,
         0,
         AV_CHAR_EMOTE_PROPS,
         false},
        {"dance prop already linked",
         {S, 0x4, 0, 10, 10, false, false, AV_CHAR_EMOTE_PROPS},
         true,
         12,
         PROP_DANCE,
         0,
         0,
         0,
         0,
         false},
        {"profession prop",
         {S, 0x1, 0, 6, 6, false, false, 0},
         true,
         12,
         S,
         0,
         0,
         175338,
         AV_CHAR_EMOTE_PROPS,
         false},
        {"no profession prop for the dance",
         {DANCE, 0x1, 0, 6, 6, false, false, 0},
         true,
         12,
         PROP_DANCE,
         0,
         0,
         0,
         0,
         false},
    };
    for (const auto& c : cases) {
        const AvCharEmotePlan p = AvCharPlanEmote(c.in);
        EXPECT_EQ(p.play, c.play) << c.name;
        if (!c.play)
            continue;
        EXPECT_EQ(p.animation, c.anim) << c.name;
        EXPECT_EQ(p.sequence, c.sequence) << c.name;
        EXPECT_EQ(p.dancerFile, c.dancer) << c.name;
        EXPECT_EQ(p.danceProp, c.danceProp) << c.name;
        EXPECT_EQ(p.professionProp, c.professionProp) << c.name;
        EXPECT_EQ(p.setCharFlags, c.setFlags) << c.name;
        EXPECT_EQ(p.endDancer, c.endDancer) << c.name;
    }
}

} // namespace
