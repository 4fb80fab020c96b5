/*
 * Runs the map queries against a fake set of tables and services held in static members. The
 * fixture resets that state and installs the fake procedures before each of its tests and puts the
 * defaults back afterwards; a test then fills in records and service values and compares the
 * answers, mostly from a table of cases. One test goes further and feeds recorded footprints
 * through the map geometry, to check that they agree with the player's marker. The last test
 * stands outside the fixture and looks at the default procedures.
 */
#include "ui/game/map/gmmaphelpers.h"

#include "map/mappoint.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliapi.h"
#include "agentview/avfootprint.h"
#include "ui/game/map/gmmapgeom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace gmmaphelperstest {

// The tables and services the queries read.
struct MapWorld {
    // A std::map keeps its elements in place as it grows, so a reference returned by Add stays
    // valid while further missions are added; tests that hold two records at once depend on this.
    static inline std::map<uint32_t, ConstMissionClientData> missions;
    static inline ConstMissionChapterData chapters[CHAPTERS];
    static inline float mapRect[4];
    static inline uint32_t mapKind, world, observer, chapterAccess, pvp;
    static inline std::vector<uint32_t> mapBits;
    static inline bool questActive;
    static inline uint32_t questMap;
    static inline bool frontKnown;
    static inline uint32_t front;

    static void Reset() {
        missions.clear();
        for (uint32_t c = 0; c < CHAPTERS; ++c)
            chapters[c] = {};
        // A zeroed record would name mission 0 as its port, which is a valid id. MISSIONS marks
        // the chapter as having none until a test sets one.
        for (ConstMissionChapterData& c : chapters)
            c.portMission = MISSIONS;
        // 19200 by 9600 game units, which is 200 by 100 map units at 96 to one.
        const float rect[4] = {-9600, -4800, 9600, 4800};
        std::copy(rect, rect + 4, mapRect);
        mapKind = MISSION_MAP_GAME;
        world = 1;
        observer = chapterAccess = pvp = 0;
        mapBits.assign(28, 0); // 896 bits: every mission id
        questActive = false;
        questMap = MISSIONS;
        frontKnown = true;
        front = 0;
    }
    static ConstMissionClientData& Add(uint32_t id, uint32_t world) {
        // Adding an id again wipes its record, so a loop over cases can reuse one id without
        // fields leaking from the case before.
        ConstMissionClientData& m = missions[id];
        m = {};
        m.world = world;
        return m;
    }
    // Does not grow the vector, so the id must lie within its current size. Id 41 is bit 9 of word
    // 1.
    static void SetBit(uint32_t id) { mapBits[id / 32] |= 1u << (id % 32); }
};

// The table holds plain function pointers, to which only lambdas without captures convert. That is
// why the state they read has to be static. The designated initialisers must also keep the order
// in which the struct declares its members.
constexpr GmMapQueryProcs s_mapWorld = {
    .ConstMissionGet = [](uint32_t id) -> const ConstMissionClientData* {
        // find, not operator[], because indexing would create an empty record for an unknown id
        // and hide the null case.
        auto it = MapWorld::missions.find(id);
        return it == MapWorld::missions.end() ? nullptr : &it->second;
    },
    .ConstMissionGetChapterData = [](uint32_t c) -> const ConstMissionChapterData* {
        return c < CHAPTERS ? &MapWorld::chapters[c] : nullptr;
    },
    .MapGetRect = [](float r[4]) { std::copy(MapWorld::mapRect, MapWorld::mapRect + 4, r); },
    .MissionCliGetMap = [] { return MapWorld::mapKind; },
    .MissionCliGetWorld = [] { return MapWorld::world; },
    .MissionCliIsObserver = [] { return MapWorld::observer; },
    .MissionCliGetChapterAccess = [] { return MapWorld::chapterAccess; },
    .CharCliGetMissionMapBits = [](uint32_t* words) -> const uint32_t* {
        *words = uint32_t(MapWorld::mapBits.size());
        return MapWorld::mapBits.data();
    },
    .CharCliChallengeGetActive =
        [](uint32_t* id, AgentPoint*, uint32_t* map) {
            *id = 1;
            *map = MapWorld::questMap;
            // The outputs are written even when no quest is active, so only this return value
            // tells the caller whether they count.
            return MapWorld::questActive;
        },
    .CharCliIsPvpCharacter = [] { return MapWorld::pvp; },
    .GuildCliGetEventCount =
        [](uint32_t* count) {
            *count = MapWorld::front;
            return MapWorld::frontKnown;
        },
};

class GmMapQueryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MapWorld::Reset();
        GmMapQueryInstall(&s_mapWorld);
    }
    // The installed table is global to the process, so it has to be put back or later tests would
    // read the fake world.
    void TearDown() override { GmMapQueryInstall(nullptr); }
};

bool IsNowhere(const Coord2f& p) {
    // isinf accepts either sign, hence the extra comparisons with 0.
    return std::isinf(p.x) && std::isinf(p.y) && p.x > 0 && p.y > 0;
}

TEST_F(GmMapQueryTest, WorldToMapScalesByNinetySixAndFlipsY) {
    struct Case {
        Rect2u rect;
        Coord2f game, map;
    };
    // The third row tells a fixed scale from a stretched one: the bottom right game corner lands
    // at y = 200 + 9600/96 = 300, not on the rectangle's lower edge at 400. In the fourth, 48 game
    // units are half a map unit, moving x up and y down by 0.5 from the centre. Empty and inverted
    // rectangles give their own corner.
    const Case cases[] = {
        {{100, 200, 300, 400}, {-9600, 4800}, {100, 200}},
        {{100, 200, 300, 400}, {0, 0}, {200, 250}},
        {{100, 200, 300, 400}, {9600, -4800}, {300, 300}},
        {{100, 200, 300, 400}, {48, 48}, {200.5f, 249.5f}},
        {{100, 200, 100, 400}, {0, 0}, {100, 200}}, // empty across
        {{100, 200, 300, 200}, {0, 0}, {100, 200}}, // empty down
        {{300, 200, 100, 400}, {0, 0}, {300, 200}}, // inverted
    };
    for (const Case& c : cases) {
        const Coord2f out = GmMapWorldToMap(c.rect, c.game);
        EXPECT_FLOAT_EQ(out.x, c.map.x) << c.game.x << "," << c.game.y;
        EXPECT_FLOAT_EQ(out.y, c.map.y) << c.game.x << "," << c.game.y;
    }
}

// The trail the agent views record is drawn where the player walked: each footprint lies on
// the player's own marker, north up.
TEST_F(GmMapQueryTest, FootprintsLieWhereThePlayerWalked) {
    constexpr float C = AV_FOOTPRINT_GRID_CELL;
    // Static, so that the lambda below can read it without a capture and still convert to a
    // function pointer.
    static constexpr float GAME_RECT[4] = {0, 0, 2 * C, 3 * C};
    std::copy(GAME_RECT, GAME_RECT + 4, MapWorld::mapRect);
    AvFootprintMapProcs trailMap = {};
    trailMap.rect = [](float r[4]) {
        std::copy(GAME_RECT, GAME_RECT + 4, r);
        return true;
    };
    // trailMap is a local, so the installation must end before the test returns; the call with
    // null at the end does that. Freeing here and there keeps other tests' trails apart from this
    // one.
    AvFootprintInstall(&trailMap);
    AvFootprintFree();
    // The rectangle is the game area divided by 96, so that footprints, which are placed by grid
    // cell, and the marker, which is placed by the fixed scale, share one size.
    const Rect2u rect = {1000, 2000, 1000 + uint32_t(2 * C / 96), 2000 + uint32_t(3 * C / 96)};
    // One step lies in the top row of the left column, the other in the bottom row of the right
    // column. A missing y flip would therefore move both points far past the tolerance.
    const Coord2f steps[] = {{0.5f * C, 2.5f * C}, {1.25f * C, 0.25f * C}};
    for (const Coord2f& step : steps)
        AvFootprintTrackOwn(step.x, step.y);
    uint32_t size[2];
    const uint16_t* cells = AvGetFootprintGrid(size);
    ASSERT_NE(cells, nullptr);
    std::vector<Coord2f> points;
    GmMapFootprintPoints({size[0], size[1], cells, size[0] * size[1]}, rect, &points);
    ASSERT_EQ(points.size(), 2u);
    for (const Coord2f& step : steps) {
        const Coord2f marker = GmMapWorldToMap(rect, step);
        // A cell packs the position within it into a few bits, so a point comes back rounded and
        // is compared within a quarter of a map unit. Any order of points is accepted.
        const bool drawn = std::any_of(points.begin(), points.end(), [&](const Coord2f& p) {
            return std::fabs(p.x - marker.x) < 0.25f && std::fabs(p.y - marker.y) < 0.25f;
        });
        EXPECT_TRUE(drawn) << "no footprint at " << marker.x << "," << marker.y;
    }
    AvFootprintFree();
    AvFootprintInstall(nullptr);
}

TEST_F(GmMapQueryTest, RectangleFollowsTheMapKind) {
    const Rect2u outpost = {10, 20, 30, 40}, game = {50, 60, 70, 80}, none = {};
    struct Case {
        uint32_t mapKind;
        bool hasOutpost, hasGame;
        Rect2u expect;
    };
    // The rows cover both preferences, both fallbacks and the case without areas. MISSION_MAPS is
    // not a playable kind but still differs from the outpost, so it takes the game area.
    const Case cases[] = {
        {MISSION_MAP_OUTPOST, true, true, outpost}, {MISSION_MAP_GAME, true, true, game},
        {MISSION_MAP_OUTPOST, false, true, game},   {MISSION_MAP_GAME, true, false, outpost},
        {MISSION_MAP_GAME, false, false, none},     {MISSION_MAPS, true, true, game},
    };
    for (const Case& c : cases) {
        // Add clears both areas, so a case without an area really has four zeros there, which is
        // how the query recognises an absent one.
        ConstMissionClientData& m = MapWorld::Add(5, 1);
        if (c.hasOutpost)
            std::copy(&outpost.x0, &outpost.x0 + 4, m.outpostArea);
        if (c.hasGame)
            std::copy(&game.x0, &game.x0 + 4, m.gameArea);
        MapWorld::mapKind = c.mapKind;
        const Rect2u r = GmMapGetMissionRect(5);
        EXPECT_EQ(r.x0, c.expect.x0) << c.mapKind << c.hasOutpost << c.hasGame;
        EXPECT_EQ(r.y0, c.expect.y0);
        EXPECT_EQ(r.x1, c.expect.x1);
        EXPECT_EQ(r.y1, c.expect.y1);
    }
    // Outside the table or the id range there is no rectangle.
    for (uint32_t id : {6u, MISSIONS, 0xffffffffu}) {
        const Rect2u r = GmMapGetMissionRect(id);
        // The OR of the four words is 0 only if each of them is.
        EXPECT_EQ(r.x0 | r.y0 | r.x1 | r.y1, 0u) << id;
    }
}

TEST_F(GmMapQueryTest, MissionPointTakesThePositionThenTheRectangleCentre) {
    const Rect2u current = {0, 0, 100, 100};
    struct Case {
        const char* name;
        uint32_t world, iconX, iconY;
        Rect2u game;
        Rect2u currentRect;
        uint32_t mission;
        Coord2f expect; // x < 0: nowhere
    };
    // The centre of {10, 20, 31, 41} is (41/2, 61/2), cut to (20, 30) by integer division. In the
    // row at the top of the range, 0xfffffff0 + 0xfffffffe needs 33 bits: halved in 64 bits it
    // gives 0xfffffff7, while a wrapped 32-bit sum would give 0x7ffffff7.
    const Case cases[] = {
        {"position wins over rect", 1, 400, 500, {10, 20, 31, 41}, current, 5, {400, 465}},
        {"only x", 1, 400, 0, {}, current, 5, {400, -35}},
        {"y below the lift", 1, 0, 10, {}, current, 5, {0, -25}},
        {"rect centre truncates", 1, 0, 0, {10, 20, 31, 41}, current, 5, {20, 30}},
        {"rect at the top of the range",
         1,
         0,
         0,
         {0xfffffff0u, 0xfffffff0u, 0xfffffffeu, 0xfffffffeu},
         current,
         5,
         {float(0xfffffff7u), float(0xfffffff7u)}},
        {"nothing", 1, 0, 0, {}, current, 5, {-1, -1}},
        {"other world", 2, 400, 500, {}, current, 5, {-1, -1}},
        {"empty current rect", 1, 400, 500, {}, {0, 0, 0, 100}, 5, {-1, -1}},
        {"current rect upside down", 1, 400, 500, {}, {0, 100, 100, 50}, 5, {-1, -1}},
        {"no mission", 1, 400, 500, {}, current, MISSIONS, {-1, -1}},
        {"unknown mission", 1, 400, 500, {}, current, 6, {-1, -1}},
    };
    for (const Case& c : cases) {
        ConstMissionClientData& m = MapWorld::Add(5, c.world);
        m.iconX = c.iconX;
        m.iconY = c.iconY;
        std::copy(&c.game.x0, &c.game.x0 + 4, m.gameArea);
        const Coord2f p = GmMapGetMissionPoint(c.currentRect, c.mission);
        // A negative x can serve as the marker because table coordinates are unsigned and only y
        // is lowered by the label's lift; y alone does go negative in two rows.
        if (c.expect.x < 0) {
            EXPECT_TRUE(IsNowhere(p)) << c.name;
        } else {
            EXPECT_FLOAT_EQ(p.x, c.expect.x) << c.name;
            EXPECT_FLOAT_EQ(p.y, c.expect.y) << c.name;
        }
    }
}

TEST_F(GmMapQueryTest, LocationFlagsByKindDiscoveryAndQuest) {
    constexpr uint32_t T = GM_MAP_LOCATION_TRAVEL, I = GM_MAP_LOCATION_ICON,
                       N = GM_MAP_LOCATION_NAME;
    constexpr uint32_t KNOWN = GM_MISSION_FLAG_ALWAYS_KNOWN;
    struct Case {
        const char* name;
        uint32_t kind, flags;
        bool bit, position, quest;
        uint32_t expect;
    };
    // Each row changes what hides a location or what survives it. The quest rows show that only a
    // kind with a name candidate gains from being the quest's map: a hidden outpost keeps its
    // name, while kind 14 stays at 0 and kind 18 shows its icon alone.
    const Case cases[] = {
        {"outpost known by bit", 0, 0, true, true, false, T | I | N},
        {"outpost always known", 0, KNOWN, false, true, false, T | I | N},
        {"outpost undiscovered", 0, 0, false, true, false, 0},
        {"undiscovered quest map keeps its name", 0, 0, false, true, true, N},
        {"never shown", 0, KNOWN | GM_MISSION_FLAG_NEVER_SHOWN, true, true, false, 0},
        {"no position hides the icon kinds", 0, KNOWN, true, false, false, 0},
        {"no position, quest map", 0, KNOWN, true, false, true, N},
        {"kind 2 known", 2, KNOWN, false, true, false, N},
        {"kind 2 needs no position", 2, KNOWN, false, false, false, N},
        {"kind 2 undiscovered", 2, 0, false, true, false, 0},
        {"kind 2 undiscovered quest map", 2, 0, false, true, true, N},
        {"kind 14", 14, KNOWN, true, true, true, 0},
        {"kind 17", 17, KNOWN, true, true, false, I},
        {"kind 18", 18, 0, true, true, true, I},
        {"kind 17 without position", 17, KNOWN, true, false, false, 0},
    };
    for (const Case& c : cases) {
        // Needed in every round, since a discovery bit set for one case would otherwise make the
        // next undiscovered case pass as known.
        MapWorld::Reset();
        ConstMissionClientData& m = MapWorld::Add(40, 1);
        m.mapType = c.kind;
        m.missionFlags = c.flags;
        if (c.position)
            m.iconX = m.iconY = 300;
        if (c.bit)
            MapWorld::SetBit(40);
        MapWorld::questActive = c.quest;
        // Without a quest the map word names a neighbouring mission and questActive is false, so
        // neither could give mission 40 its name.
        MapWorld::questMap = c.quest ? 40 : 41;
        EXPECT_EQ(GmMapGetLocationFlags(40), c.expect) << c.name;
    }
}

TEST_F(GmMapQueryTest, LocationStandsForItsSuccessor) {
    ConstMissionClientData& stand = MapWorld::Add(40, 1);
    stand.missionFlags = GM_MISSION_FLAG_SUCCESSOR; // would be undiscovered on its own
    stand.linkedMission = 41;
    ConstMissionClientData& successor = MapWorld::Add(41, 1);
    successor.mapType = 17;
    successor.iconX = 1;
    MapWorld::SetBit(41);
    // Mission 40 has kind 0, no position and no discovery bit; the icon can only come from reading
    // all three from mission 41.
    EXPECT_EQ(GmMapGetLocationFlags(40), GM_MAP_LOCATION_ICON);
    // Word 1 covers ids 32 to 63, so this takes back the discovery of 41.
    MapWorld::mapBits[1] = 0;
    EXPECT_EQ(GmMapGetLocationFlags(40), 0u);

    // A successor that the table lacks or that is out of range shows nothing.
    for (uint32_t bad : {MISSIONS, 0xffffffffu, 42u}) {
        // 42 is the case of an id within range that has no record; the other two fail the range
        // check.
        stand.linkedMission = bad;
        EXPECT_EQ(GmMapGetLocationFlags(40), 0u) << bad;
    }
    // Ids past the character's bit set count as undiscovered.
    MapWorld::mapBits.resize(1);
    // The bit set now ends at id 31. The position rules out the other reason to hide the mission,
    // leaving the missing bit as the cause of the 0.
    MapWorld::Add(100, 1).iconX = 1;
    EXPECT_EQ(GmMapGetLocationFlags(100), 0u);
    EXPECT_EQ(GmMapGetLocationFlags(MISSIONS), 0u);
}

TEST_F(GmMapQueryTest, FactionOfAFrontierLocation) {
    struct Case {
        uint32_t world, fixed, threshold;
        bool frontKnown;
        uint32_t front, expect;
    };
    // In the second row the fixed faction 0 has to win, since a front of 0 under a threshold of
    // 500 would give B. The last row would give B as well if the query ignored that the front is
    // unknown.
    const Case cases[] = {
        {1, 0, 500, true, 0, GM_MAP_FACTION_NONE}, {2, 0, 500, true, 0, GM_MAP_FACTION_A},
        {2, 1, 0, true, 0, GM_MAP_FACTION_B},      {2, 4, 0, true, 0, GM_MAP_FACTION_NONE},
        {2, 4, 500, true, 499, GM_MAP_FACTION_B},  {2, 4, 500, true, 500, GM_MAP_FACTION_A},
        {2, 4, 500, true, 501, GM_MAP_FACTION_A},  {2, 4, 500, false, 0, GM_MAP_FACTION_NONE},
    };
    for (const Case& c : cases) {
        ConstMissionClientData& m = MapWorld::Add(7, c.world);
        m.faction = c.fixed;
        m.factionThreshold = c.threshold;
        MapWorld::frontKnown = c.frontKnown;
        MapWorld::front = c.front;
        EXPECT_EQ(GmMapGetLocationFaction(7), c.expect)
            << c.world << " " << c.fixed << " " << c.threshold << " " << c.front;
    }
    EXPECT_EQ(GmMapGetLocationFaction(MISSIONS), GM_MAP_FACTION_NONE);
    EXPECT_EQ(GmMapGetLocationFaction(8), GM_MAP_FACTION_NONE);
}

TEST_F(GmMapQueryTest, SmallAnswers) {
    EXPECT_EQ(GmMapFactionToColorId(0), 1u);
    EXPECT_EQ(GmMapFactionToColorId(1), 2u);
    EXPECT_EQ(GmMapFactionToColorId(4), 5u);
    EXPECT_EQ(GmMapFactionToColorId(2), 5u);

    EXPECT_EQ(GmMapGetQuestMission(), MISSIONS);
    MapWorld::questActive = true;
    MapWorld::questMap = 12;
    EXPECT_EQ(GmMapGetQuestMission(), 12u);
    MapWorld::questMap = 5000; // a quest that names no map of the table
    EXPECT_EQ(GmMapGetQuestMission(), MISSIONS);

    EXPECT_TRUE(GmMapShowsFootprints(MISSION_MAP_GAME, 0));
    // All other bits are set here, so the answer depends on this one flag alone.
    EXPECT_TRUE(GmMapShowsFootprints(MISSION_MAP_GAME, ~GM_MISSION_FLAG_NO_FOOTPRINTS));
    EXPECT_FALSE(GmMapShowsFootprints(MISSION_MAP_GAME, GM_MISSION_FLAG_NO_FOOTPRINTS));
    EXPECT_FALSE(GmMapShowsFootprints(MISSION_MAP_OUTPOST, 0));
}

TEST_F(GmMapQueryTest, PortListByChapterAccess) {
    // Chapter c's port is mission 100 + c, in world c.
    struct Case {
        const char* name;
        uint32_t access, pvp, observer, sourceWorld;
        std::vector<uint32_t> bits;
        bool bit857;
        uint32_t world857;
        std::vector<uint32_t> expect;
    };
    // In the first row the mask names chapters 3 and 1; 101 is dropped as undiscovered, 103 stays,
    // and 100 follows although its own bit is not set. Mission 857 needs both its discovery bit
    // and a listed port in its world. A PvP character in world 3 gets an empty list, which gives
    // 857 no world to match.
    const Case cases[] = {
        {"chapters 1 and 3, port 3 known", 0b1010, 0, 0, 1, {103}, false, 0, {103, 100}},
        {"all chapters, high first",
         0b111111,
         0,
         0,
         1,
         {101, 102, 105},
         false,
         0,
         {105, 102, 101, 100}},
        {"bit 0 is ignored", 0b0001, 0, 0, 1, {100}, false, 0, {}},
        {"no reachable port", 0b1010, 0, 0, 1, {}, false, 0, {}},
        {"access without the bit", 0b0100, 0, 0, 1, {103}, false, 0, {}},
        {"observing", 0b1010, 0, 1, 1, {103}, false, 0, {}},
        {"pvp outside world 3", 0b1010, 1, 0, 2, {103}, false, 0, {100}},
        {"pvp in world 3", 0b1010, 1, 0, 3, {103}, false, 0, {}},
        {"857 beside a listed world", 0b1010, 0, 0, 1, {103}, true, 3, {103, 100, 857}},
        {"857 beside chapter 0's world", 0b1010, 0, 0, 1, {103}, true, 0, {103, 100, 857}},
        {"857 unknown", 0b1010, 0, 0, 1, {103}, false, 3, {103, 100}},
        {"857 elsewhere", 0b1010, 0, 0, 1, {103}, true, 5, {103, 100}},
        {"pvp in world 3 with 857", 0, 1, 0, 3, {}, true, 3, {}},
        {"bad source world", 0b1010, 0, 0, WORLDS, {103}, true, 3, {}},
    };
    // Shared by all cases on purpose, so each call also has to clear what the one before it left.
    CArray<uint32_t> list;
    for (const Case& c : cases) {
        MapWorld::Reset();
        for (uint32_t ch = 0; ch < CHAPTERS; ++ch) {
            MapWorld::chapters[ch].portMission = 100 + ch;
            // Giving every port its own world lets a case choose, through world857 alone, which
            // listed port 857 can match.
            MapWorld::Add(100 + ch, ch);
        }
        MapWorld::chapterAccess = c.access;
        MapWorld::pvp = c.pvp;
        MapWorld::observer = c.observer;
        for (uint32_t b : c.bits)
            MapWorld::SetBit(b);
        MapWorld::Add(857, c.world857);
        if (c.bit857)
            MapWorld::SetBit(857);
        list.Add(999); // left over from an earlier call
        GmMapGetPortList(c.sourceWorld, &list);
        EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), c.expect) << c.name;
    }
}

TEST_F(GmMapQueryTest, PortListSkipsChaptersWithoutPorts) {
    MapWorld::chapters[3].portMission = 103;
    MapWorld::Add(103, 3);
    MapWorld::chapters[2].portMission = 0xffffffffu; // a table value out of range
    MapWorld::SetBit(103);
    // Chapters 1 to 3 are open. Chapter 1 still has the MISSIONS marker from Reset, chapter 2 a
    // wild id, and chapter 0 no port to add after 103, so one entry remains.
    MapWorld::chapterAccess = 0b1110;
    CArray<uint32_t> list;
    GmMapGetPortList(1, &list);
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), std::vector<uint32_t>{103});
}

// The front value is the guild service's location-holder level; without the service running
// it reads as 0, never as the caller's stale word.
TEST(GmMapQueryDefaults, GuildFrontIsTheGuildServicesHolderLevel) {
    // This test has no fixture, so it selects the defaults itself and does not rely on which test
    // ran before.
    GmMapQueryInstall(nullptr);
    // A nonzero start value shows that the default procedure really writes its output: an
    // untouched word would still read 7.
    uint32_t front = 7;
    EXPECT_TRUE(GmMapQuery().GuildCliGetEventCount(&front));
    EXPECT_EQ(front, GuildCliGetHolderLevel());
    EXPECT_EQ(front, 0u);
}

} // namespace gmmaphelperstest
