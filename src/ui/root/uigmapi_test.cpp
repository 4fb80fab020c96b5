#include "ui/root/uigmapi.h"

#include "const/const.h"
#include "ui/game/skills/gmskill.h"
#include "ui/root/ui_test_util.h"
#include "tests/const/const_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using UiGmApiTest = UiTest;

// The camera setters forward to the game screen's camera; the rotation speed has a floor.
TEST_F(UiGmApiTest, CameraSettersForwardWithAFloorOnTheSpeed) {
    struct Case {
        float speed;
        const char* call;
    };
    const Case cases[] = {
        {1.5f, "GmCamSetRotationSpeed(1500)"},
        {0.001f, "GmCamSetRotationSpeed(1)"},
        {0.0f, "GmCamSetRotationSpeed(1)"},
        {-2.0f, "GmCamSetRotationSpeed(1)"},
    };
    for (const Case& c : cases) {
        UiRec::calls.clear();
        UiSetCameraRotationSpeed(c.speed);
        EXPECT_EQ(UiRec::calls, std::vector<std::string>{c.call}) << c.speed;
    }
    UiRec::calls.clear();
    UiSetCameraFov(60);
    EXPECT_EQ(UiRec::calls, std::vector<std::string>{"GmCamSetFovDegrees(60)"});
}

// Without a map the ground is at 0: the target is 80 above it and the eye 400 back along the
// direction, raised by the fixed pitch.
TEST_F(UiGmApiTest, EyeLooksAtThePointFromTheDirection) {
    Coord3f eye = {}, target = {};
    UiCameraEyeFromPoint(Coord2f{100, 200}, 0.0f, &eye, &target);
    EXPECT_FLOAT_EQ(target.x, 100);
    EXPECT_FLOAT_EQ(target.y, 200);
    EXPECT_FLOAT_EQ(target.z, -80);
    EXPECT_FLOAT_EQ(eye.x, 100 - 400 * std::cos(0.224f));
    EXPECT_NEAR(eye.y, 200, 1e-4);
    EXPECT_FLOAT_EQ(eye.z, -80 - 400 * std::sin(0.224f));

    UiCameraEyeFromPoint(Coord2f{0, 0}, 1.5707964f, &eye, &target);
    EXPECT_NEAR(eye.x, 0, 1e-3);
    EXPECT_FLOAT_EQ(eye.y, -400 * std::cos(0.224f));
}

TEST_F(UiGmApiTest, ValueMappingsOfTheFourMappedPreferences) {
    struct Case {
        uint32_t pref;
        unsigned count;
        int32_t firstClient, firstStored;
    };
    const Case cases[] = {{0, 2, 1, 0}, {16, 3, 2, 2}, {17, 8, 0, 0}, {18, 3, 2, 2}, {5, 0, 0, 0}};
    for (const Case& c : cases) {
        const PrefMapping* pairs = reinterpret_cast<const PrefMapping*>(1);
        unsigned count = 99;
        UiGetPrefValueMapping(c.pref, &pairs, &count);
        EXPECT_EQ(count, c.count) << c.pref;
        if (!c.count) {
            EXPECT_EQ(pairs, nullptr);
            continue;
        }
        EXPECT_EQ(pairs[0].client, c.firstClient) << c.pref;
        EXPECT_EQ(pairs[0].stored, c.firstStored) << c.pref;
    }
    const PrefMapping* sort = nullptr;
    unsigned count = 0;
    UiGetPrefValueMapping(17, &sort, &count);
    ASSERT_EQ(count, 8u);
    EXPECT_EQ(sort[3].stored, 7); // the fourth sort method is stored as 7
}

namespace uigmapitest {

// The character's bit sets and the mission records the location kind reads.
struct MapLocationWorld {
    std::vector<uint32_t> bitsA, bitsC, unlock;
    uint32_t testAB = 0;
    std::map<uint32_t, ConstMissionClientData> records;
};
MapLocationWorld s_world;

const uint32_t* Bits(const std::vector<uint32_t>& set, uint32_t* words) {
    *words = uint32_t(set.size());
    return set.empty() ? nullptr : set.data();
}
std::vector<uint32_t> WithIds(uint32_t words, std::initializer_list<uint32_t> ids) {
    std::vector<uint32_t> set(words);
    for (uint32_t id : ids)
        set[id / 32] |= 1u << (id % 32);
    return set;
}

const UiMapLocationProcs s_worldProcs = {
    .missionGet = [](uint32_t map) -> const ConstMissionClientData* {
        auto at = s_world.records.find(map);
        return at == s_world.records.end() ? nullptr : &at->second;
    },
    .missionBitsA = [](uint32_t* words) { return Bits(s_world.bitsA, words); },
    .missionBitsC = [](uint32_t* words) { return Bits(s_world.bitsC, words); },
    .missionTestBitsAB = [](uint32_t) { return s_world.testAB; },
    .unlockBits = [](uint32_t* words) { return Bits(s_world.unlock, words); },
};

ConstMissionClientData Record(uint32_t world, uint32_t flags, uint32_t unlock, uint32_t kind) {
    ConstMissionClientData r = {};
    r.world = world;
    r.missionFlags = flags;
    r.challenge = unlock;
    r.mapType = kind;
    return r;
}

// A map of the two late worlds that needs an unlock shows as locked until the character has
// been there or holds its unlock; the gate map opens with its three missions in either set.
// Ids beyond a set's words are not set, whatever the record or the server says.
TEST(UiMapLocationKind, LockedUntilUnlocked) {
    UiMapLocationInstall(&s_worldProcs);
    struct Case {
        const char* what;
        uint32_t map;
        ConstMissionClientData record;
        std::vector<uint32_t> bitsA, bitsC, unlock;
        uint32_t testAB;
        uint32_t want;
    };
    const std::vector<uint32_t> none;
    const Case cases[] = {
        {"gate, nothing done", 38, {}, none, none, none, 0, 10},
        {"gate, all three", 38, {}, WithIds(4, {116, 117}), WithIds(4, {118}), none, 0, 5},
        {"gate, two of three", 38, {}, WithIds(4, {116, 117}), none, none, 0, 10},
        {"gate, short sets", 38, {}, std::vector<uint32_t>(3, ~0u), none, none, 0, 10},
        {"locked", 7, Record(4, 0x100, 500, 3), none, none, none, 0, 10},
        {"world 5 locked", 7, Record(5, 0x300, 500, 3), none, none, none, 0, 10},
        {"been there", 7, Record(4, 0x100, 500, 3), none, none, none, 2, 3},
        {"unlocked", 7, Record(4, 0x100, 500, 3), none, none, WithIds(16, {500}), 0, 3},
        {"no unlock asked", 7, Record(4, 0x100, 1440, 3), none, none, none, 0, 3},
        {"other world", 7, Record(3, 0x100, 500, 3), none, none, none, 0, 3},
        {"no unlock flag", 7, Record(4, 0x200, 500, 3), none, none, none, 0, 3},
        {"unlock beyond the set", 7, Record(4, 0x100, 0xfffffff0u, 3), none, none,
         WithIds(16, {500}), 0, 10},
        {"no record", 9, {}, none, none, none, 0, 0},
    };
    for (const Case& c : cases) {
        s_world = {};
        s_world.bitsA = c.bitsA;
        s_world.bitsC = c.bitsC;
        s_world.unlock = c.unlock;
        s_world.testAB = c.testAB;
        if (c.map != 9)
            s_world.records[c.map] = c.record;
        EXPECT_EQ(UiGetMapLocationKind(c.map), c.want) << c.what;
    }
    UiMapLocationInstall(nullptr);
}

using UiSkillDescriptionTest = ConstSampleLoaded<UiInteractiveTest>;

// A skill of a title describes levels 0 to 15, any other 0 to 12, with the caller's concise
// choice; an unknown skill gives the missing text.
TEST_F(UiSkillDescriptionTest, LevelsFollowTheTitleTrack) {
    struct Case {
        uint32_t skill;
        bool concise;
        uint32_t top;
    } cases[] = {{1, false, 12}, {1, true, 12}, {7, false, 15}, {8, true, 15}};
    for (const Case& c : cases) {
        const std::u16string want = GmSkillFormatDescription(c.skill, 0, c.top, c.concise);
        EXPECT_EQ(std::u16string(UiGetSkillDescription(c.skill, c.concise)), want) << c.skill;
    }
    // The title skill's range reaches past 12 (its numbers differ).
    const std::u16string title = UiGetSkillDescription(7, false);
    EXPECT_NE(title, std::u16string(GmSkillFormatDescription(7, 0, 12, false)));
    EXPECT_EQ(std::u16string(UiGetSkillDescription(SKILLS + 5, false)),
              std::u16string(TextEncodeId(GM_SKILL_TEXT_MISSING)));
}

} // namespace uigmapitest
} // namespace
