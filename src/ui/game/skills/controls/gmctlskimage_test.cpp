#include "ui/game/skills/controls/gmctlskimage.h"

#include "base/rtl/handle.h"
#include "base/util/file.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"
#include "event/frame/frameapi.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"
#include "const/const.h"
#include "game/item/itinv.h"
#include "gr/texop.h"
#include "ui/controls/materialcheck_test_util.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/skills/controls/gmctlskeffects.h"
#include "ui/game/skills/controls/gmctlskmarks.h"
#include "ui/game/skills/controls/gmctltexcache.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace gmctlskimagetest {

// Builds a record by position: type, flags, profession, combo state, requirement bits, weapon
// bits. All other fields stay zero, so SkillRec(14, 0, 0, 0, 0x2) differs from a plain type 14
// skill only in its requirement.
ConstSkillData SkillRec(uint32_t type, uint32_t flags = 0, uint8_t profession = 0,
                        uint8_t combo = 0, uint32_t requirement = 0, uint32_t weapons = 0) {
    ConstSkillData s = {};
    s.type = type;
    s.flags = flags;
    s.profession = profession;
    s.comboState = combo;
    s.requirement = requirement;
    s.attackCompat = weapons;
    return s;
}

// The world the requirement marks are worked out from.
struct IconWorld {
    // An id missing from this map has no record, which is how the tests get the "no record" path.
    std::map<uint32_t, ConstSkillData> skills;
    // The requirement cases ask for agent 10 to be the player's own; 11 then stands for somebody
    // else.
    uint32_t controlled = 10;
    uint32_t target = 20;
    bool targetValid = true;
    uint32_t allegiance = 3;
    uint32_t statusKind = 0;
    uint32_t agentFlags = 0;
    bool observer = false;
    // Item messages are matched against this inventory number, so a test that sends one must use
    // 30 to be heard and another number to be ignored.
    uint32_t inventory = 30;
    bool hasWeapon = true;
    uint32_t weaponType = 2;
    std::vector<uint32_t> missing; // icon files not in the archive
};
// Global because the service table holds plain function pointers: its lambdas can't capture a
// fixture. Tests change it in place, and the next service call sees the change without any
// message.
IconWorld s_iconWorld;

// Nearly every entry reads the world at call time, so the table is installed once and the world
// varied underneath it.
const GmCtlSkillImageProcs s_imageTestProcs = {
    .SkillGet = [](uint32_t skill) -> const ConstSkillData* {
        // The pointer handed out leads into the map. Adding other skills leaves it valid, but
        // replacing the whole world, as the requirement table does for each case, ends it.
        const auto it = s_iconWorld.skills.find(skill);
        return it == s_iconWorld.skills.end() ? nullptr : &it->second;
    },
    .IconFile = [](uint32_t skill) { return skill ? 500 + skill : 0; },
    .FileInArchive =
        [](uint32_t fileId) {
            // The icon file of a skill is 500 plus its id, so putting 501 in this list makes skill
            // 1's icon absent while skill 2's, 502, is still found.
            for (uint32_t m : s_iconWorld.missing)
                if (m == fileId)
                    return false;
            return true;
        },
    .DeviceCaps = [] { return 0x8000u; },
    .ControlledAgent = [] { return s_iconWorld.controlled; },
    .Target = [] { return s_iconWorld.target; },
    .Validate = [](uint32_t) { return s_iconWorld.targetValid; },
    .Allegiance = [](uint32_t) { return s_iconWorld.allegiance; },
    .StatusKind = [](uint32_t) { return s_iconWorld.statusKind; },
    .AgentFlags = [](uint32_t) { return s_iconWorld.agentFlags; },
    .Observer = [] { return s_iconWorld.observer; },
    .AgentInventory = [](uint32_t agent) { return agent ? s_iconWorld.inventory : 0u; },
    .WeaponType =
        [](uint32_t, uint32_t* type) {
            *type = s_iconWorld.weaponType;
            // The type is written even when the slot is reported empty, so a caller has to go by
            // the return value and not by the number.
            return s_iconWorld.hasWeapon;
        },
};

// The key marks the handles made here; the object behind them carries no pixels, since the cache
// tests look only at presence and reference counts.
constexpr uint32_t ICON_TEST_KEY = HANDLE_KEY('s', 'k', 'i', 'c');
class IconTestTexture : public CRefObject {};
const GmCtlTextureCacheProcs s_iconTestCacheProcs = {
    .Load = [](uint32_t) -> HGrTexture {
        // A new object for each load, so two files never share a handle.
        return HandleCreate(new IconTestTexture, "HGrTexture", ICON_TEST_KEY, nullptr, nullptr);
    },
    .Convert = [](HGrTexture loaded, const GmCtlTextureConversion&) { return loaded; },
};

// Gives each test a fresh world with three skills and an icon cache that loads stub textures.
// Skill 1 is a plain type 4 with a combo state, skill 2 has the flag and profession that pick the
// last border cell, and skill 3 is the one whose requirements can fail.
class SkillImageTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        // Reset first, as the world is global and the previous test may have left a hexed target
        // or an empty hand in it.
        s_iconWorld = IconWorld{};
        s_iconWorld.skills[1] = SkillRec(4, 0, 0, 1);
        s_iconWorld.skills[2] = SkillRec(6, 0x4, 10);
        s_iconWorld.skills[3] = SkillRec(14, 0, 0, 0, 0x2, 0x1); // needs a hexed target and an axe
        // Installed ahead of the base set-up and taken out after the base tear-down, so whatever
        // the base does with frames meets the stubs and never the real services.
        GmCtlSkillImageInstall(&s_imageTestProcs);
        SkillImageCacheSetProcs(&s_iconTestCacheProcs);
        UiCtlTextTest::SetUp();
    }
    void TearDown() override {
        // The base goes first here, the reverse of SetUp, while the stub services and texture
        // loader are still installed.
        UiCtlTextTest::TearDown();
        GmCtlSkillImageInstall(nullptr);
        SkillImageCacheSetProcs(nullptr);
    }
    // The code is the icon's child code. A test with two icons alive at once gives each its own,
    // such as 5 and 6.
    uint32_t Icon(uint32_t styles = 0, uint32_t code = 5) {
        return Ctl(SkillImageProc, styles, 0, 0, 56, 56, nullptr, code);
    }
    // For messages whose p1 is the value itself: an id, a key or a bool. The value keeps its full
    // pointer width, which the out-of-range test relies on.
    static void Send(uint32_t id, uint32_t msg, uintptr_t value) {
        FrameSendMsg(id, msg, reinterpret_cast<void*>(value), nullptr);
    }
    // For messages whose p1 points at figures to read. The const is cast away only because the
    // frame call takes a plain void pointer.
    static void SendPtr(uint32_t id, uint32_t msg, const void* p) {
        FrameSendMsg(id, msg, const_cast<void*>(p), nullptr);
    }
    // Presence and visibility are separate questions: some overlays are destroyed when blocked,
    // others stay as hidden children. A test has to pick the right one of these two helpers.
    static bool Has(uint32_t id, uint32_t child) { return FrameGetChild(id, child) != 0; }
    static bool Shown(uint32_t id, uint32_t child) {
        return FrameIsShown(FrameGetChild(id, child));
    }
};

// Passes time to every frame by an update broadcast. This moves the recharge clock and the
// adrenaline decay; the capture flourish runs on the draw-begin message instead.
void TickIcons(float seconds) {
    FrameMsgUpdate u = {seconds, seconds};
    IFrameBroadcast(FRAME_MSG_UPDATE, &u, nullptr);
}

} // namespace gmctlskimagetest
} // namespace

using namespace gmctlskimagetest;

TEST(GmCtlSkillImage, BorderCellAndTypeColourByType) {
    // In each pair flag 0x4 moves the cell up by one and leaves the colour alone: type 4 gives
    // cell 4 without it and 5 with it. Profession 10 overrides the type 6 cells, 2 and 3, with 10
    // and 11. Without type frames, type and profession no longer count, and only the flag chooses
    // between cells 8 and 9.
    struct Case {
        ConstSkillData skill;
        bool typeFrames;
        uint32_t cell, color;
    } cases[] = {
        {SkillRec(4), true, 4, 0xFFE93DB5},         {SkillRec(4, 0x4), true, 5, 0xFFE93DB5},
        {SkillRec(6), true, 2, 0xFFA8D438},         {SkillRec(6, 0x4), true, 3, 0xFFA8D438},
        {SkillRec(6, 0, 10), true, 10, 0xFFBE9F49}, {SkillRec(6, 0x4, 10), true, 11, 0xFFBE9F49},
        {SkillRec(8), true, 0, 0xFFDFB13E},         {SkillRec(8, 0x4), true, 1, 0xFFDFB13E},
        {SkillRec(14), true, 6, 0xFF4E9C49},        {SkillRec(14, 0x4), true, 7, 0xFF4E9C49},
        {SkillRec(4), false, 8, 0xFFC3C1BB},        {SkillRec(6, 0x4, 10), false, 9, 0xFFC3C1BB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmCtlSkillImageBorderCell(&c.skill, c.typeFrames), c.cell)
            << c.skill.type << " " << c.skill.flags;
        EXPECT_EQ(GmCtlSkillImageTypeColor(&c.skill, c.typeFrames), c.color)
            << c.skill.type << " " << c.skill.flags;
    }
    // No skill takes the plain cell 8 but white as its colour, not the grey 0xFFC3C1BB that a real
    // skill gets without type frames.
    EXPECT_EQ(GmCtlSkillImageBorderCell(nullptr, true), 8u);
    EXPECT_EQ(GmCtlSkillImageTypeColor(nullptr, true), 0xFFFFFFFFu);
}

TEST(GmCtlSkillImage, BorderCellsMapInsideTheirSquareOfTheSheet) {
    // The order is {u0, v0, u1, v1}. The sheet is 256 wide and a cell 56, and each edge is pulled
    // in by half a texel, 1/512, so filtering doesn't blend in the neighbouring cell.
    float uv[4];
    GmCtlSkillImageCellUv(0, uv); // origin (0, 56)
    EXPECT_FLOAT_EQ(uv[0], 1.0f / 512);
    // v0 is the larger number because it belongs to the quad's lower edge: the cell spans rows 56
    // to 112, so v0 is 112/256 less half a texel and v1, checked last, is 56/256 plus half a
    // texel.
    EXPECT_FLOAT_EQ(uv[1], 112.0f / 256 - 1.0f / 512);
    EXPECT_FLOAT_EQ(uv[2], 56.0f / 256 - 1.0f / 512);
    EXPECT_FLOAT_EQ(uv[3], 56.0f / 256 + 1.0f / 512);
    GmCtlSkillImageCellUv(11, uv); // origin (168, 112)
    EXPECT_FLOAT_EQ(uv[0], 168.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(uv[3], 112.0f / 256 + 1.0f / 512);
    float plain[4];
    GmCtlSkillImageCellUv(8, plain);
    GmCtlSkillImageCellUv(12, uv); // out of range: the plain border
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uv[i], plain[i]);
}

TEST(GmCtlSkillImage, OverlaysGiveWayToWhatBlocksThem) {
    // Inputs read unavailable, recharge, usePending, adrenaline, requirementsFailed, readyGlow;
    // results read recharge, usePending, adrenaline, readyGlow. In the third row the clock hides
    // the pending animation, and a pending animation that is itself hidden no longer suppresses
    // the adrenaline fill. In the fourth, with no clock, the pending animation shows and the fill
    // gives way. The last row shows that failed requirements alone are enough to stop the glow.
    struct Case {
        GmCtlSkillOverlayState in;
        GmCtlSkillOverlayShown out;
    } cases[] = {
        {{false, false, false, false, false, true}, {false, false, false, true}},
        {{true, true, true, true, false, true}, {false, false, false, false}},
        {{false, true, true, true, false, true}, {true, false, true, false}},
        {{false, false, true, true, false, false}, {false, true, false, false}},
        {{false, false, false, true, false, true}, {false, false, true, false}},
        {{false, false, false, false, true, true}, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const GmCtlSkillOverlayShown s = GmCtlSkillImageOverlays(c.in);
        EXPECT_EQ(s.recharge, c.out.recharge);
        EXPECT_EQ(s.usePending, c.out.usePending);
        EXPECT_EQ(s.adrenaline, c.out.adrenaline);
        EXPECT_EQ(s.readyGlow, c.out.readyGlow);
    }
}

TEST(GmCtlSkillImage, RequirementsFollowTargetAndWeapon) {
    // This is a plain test without the fixture, so it installs the services itself and puts the
    // defaults back at its end.
    GmCtlSkillImageInstall(&s_imageTestProcs);
    struct Case {
        // The wanted marks read provided, required, weapon, failed, where 6 and 9 mean no link and
        // no weapon mark. A required link is the index of the lowest requirement bit: 0x2 gives 1,
        // and 0x11 gives 0. What a skill provides doesn't depend on the agent, but requirements
        // are only marked for the controlled agent, 10.
        const char* what;
        ConstSkillData skill;
        // Null keeps the default world: target 20 valid with no status, and weapon type 2 in the
        // hand.
        void (*world)(IconWorld*);
        uint32_t agent;
        // Turning the warning off clears the failed word but keeps an unmet link on show, so 0x2
        // gives {6, 1, 9, 0}. A wrong weapon is different: its mark goes altogether.
        bool warn;
        GmCtlSkillRequirements want;
    } cases[] = {
        {"combo 3 provides 0", SkillRec(14, 0, 0, 3), nullptr, 0, true, {0, 6, 9, 0}},
        {"type 25 provides 5", SkillRec(25), nullptr, 0, true, {5, 6, 9, 0}},
        {"type 6 provides 3", SkillRec(6), nullptr, 10, true, {3, 6, 9, 0}},
        {"hex needed and met",
         SkillRec(14, 0, 0, 0, 0x2),
         [](IconWorld* w) { w->statusKind = 1; },
         10,
         true,
         {6, 6, 9, 0}},
        {"hex needed, not met", SkillRec(14, 0, 0, 0, 0x2), nullptr, 10, true, {6, 1, 9, 1}},
        {"not met, no warning", SkillRec(14, 0, 0, 0, 0x2), nullptr, 10, false, {6, 1, 9, 0}},
        {"first bit wins", SkillRec(14, 0, 0, 0, 0x11), nullptr, 10, true, {6, 0, 9, 1}},
        {"friendly target meets nothing",
         SkillRec(14, 0, 0, 0, 0x1),
         [](IconWorld* w) { w->allegiance = 1, w->statusKind = 3; },
         10,
         true,
         {6, 0, 9, 1}},
        {"flag 0x800 meets 0x10",
         SkillRec(14, 0, 0, 0, 0x10),
         [](IconWorld* w) { w->agentFlags = 0x800; },
         10,
         true,
         {6, 6, 9, 0}},
        {"another agent's bar", SkillRec(14, 0, 0, 0, 0x2), nullptr, 11, true, {6, 6, 9, 0}},
        {"axe held", SkillRec(14, 0, 0, 0, 0, 0x1), nullptr, 10, true, {6, 6, 9, 0}},
        {"sword for an axe skill",
         SkillRec(14, 0, 0, 0, 0, 0x1),
         [](IconWorld* w) { w->weaponType = 27; },
         10,
         true,
         {6, 6, 0, 1}},
        {"no weapon at all",
         SkillRec(14, 0, 0, 0, 0, 0x2),
         [](IconWorld* w) { w->hasWeapon = false; },
         10,
         true,
         {6, 6, 1, 1}},
        {"observers get no weapon warning",
         SkillRec(14, 0, 0, 0, 0, 0x2),
         [](IconWorld* w) { w->hasWeapon = false, w->observer = true; },
         10,
         true,
         {6, 6, 9, 0}},
        {"any melee weapon",
         SkillRec(14, 0, 0, 0, 0, 0xB9),
         [](IconWorld* w) { w->weaponType = 35; },
         10,
         true,
         {6, 6, 9, 0}},
        {"ranged skill with a sword",
         SkillRec(14, 0, 0, 0, 0, 0x46),
         [](IconWorld* w) { w->weaponType = 27; },
         10,
         true,
         {6, 6, 5, 1}},
        {"no warning hides the weapon",
         SkillRec(14, 0, 0, 0, 0, 0x2),
         [](IconWorld* w) { w->hasWeapon = false; },
         10,
         false,
         {6, 6, 9, 0}},
    };
    for (const Case& c : cases) {
        // Starts every case from the defaults, so a weapon or status set by one case can't carry
        // over into the next. It also empties the skill map, leaving 7 as the only id with a
        // record.
        s_iconWorld = IconWorld{};
        s_iconWorld.skills[7] = c.skill;
        if (c.world)
            c.world(&s_iconWorld);
        const GmCtlSkillRequirements got = GmCtlSkillImageRequirements(7, c.agent, c.warn);
        EXPECT_EQ(got.provided, c.want.provided) << c.what;
        EXPECT_EQ(got.required, c.want.required) << c.what;
        EXPECT_EQ(got.weapon, c.want.weapon) << c.what;
        EXPECT_EQ(got.failed, c.want.failed) << c.what;
    }
    // No skill, an id out of range or one without a record shows nothing.
    for (uint32_t skill : {0u, 99u, SKILLS, 0xFFFFFFFFu})
        EXPECT_EQ(GmCtlSkillImageRequirements(skill, 10, true),
                  (GmCtlSkillRequirements{6, 6, 9, 0}))
            << skill;
    // The service table outlives this test, so the real one has to be back before other tests run.
    GmCtlSkillImageInstall(nullptr);
}

TEST_F(SkillImageTest, HoldsOneIconReferenceForItsSkill) {
    const uint32_t id = Icon(GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    // Making the icon brought the cache into being; the pointer is kept to ask about counts
    // directly.
    GmCtlTextureCache* cache = SkillImageCacheGet();
    ASSERT_NE(cache, nullptr);
    // With no skill set, the empty icon is the one in use.
    EXPECT_EQ(cache->References(GM_CTL_SKILL_EMPTY_ICON), 1u);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1);
    // 501 is 500 plus skill id 1, the file number the stub service gives.
    EXPECT_EQ(cache->References(501), 1u);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1); // the same skill again changes nothing
    EXPECT_EQ(cache->References(501), 1u);
    // Out of range: refused, the skill stays.
    for (uintptr_t bad : {uintptr_t(SKILLS), uintptr_t(0x100000000ull), ~uintptr_t(0)})
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, bad);
    // One of the refused values, 0x100000000, would become 0, meaning no skill, if it were cut to
    // 32 bits. The count staying at 1 shows the range is checked on the full width.
    EXPECT_EQ(cache->References(501), 1u);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 2);
    // A change of skill has to give up the old icon as well as take the new one; otherwise the
    // cache could never trim it.
    EXPECT_EQ(cache->References(501), 0u);
    EXPECT_EQ(cache->References(502), 1u);
    FrameLayoutRun();
    GmCtlSkillImageModel model = {};
    FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &model);
    EXPECT_EQ(model.x1, 1.0f);
    // The model belongs to the caller and may be null, so it is released only when there is one.
    if (model.model)
        FrameRendererGet().modelRelease(model.model);
    FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, nullptr); // refused, logged
    FrameDestroy(id);
    // The cache pointer is used after the icon is destroyed, so the test depends on the cache
    // outliving the frame that first needed it.
    EXPECT_EQ(cache->References(502), 0u);
    // Trim keeps what is still held.
    SkillImageCacheTrim(0);
    // A trim to zero drops 502, which nobody holds any more, but not the empty icon: that one is
    // still referenced although the icon frame is gone.
    EXPECT_TRUE(cache->Has(GM_CTL_SKILL_EMPTY_ICON));
    EXPECT_FALSE(cache->Has(502));
}

TEST_F(SkillImageTest, CacheOperationsWithoutTheCacheAreRefused) {
    // No icon has been made in this test, so nobody holds the cache. The calls that follow must
    // neither crash nor bring it into being.
    EXPECT_EQ(SkillImageCacheGet(), nullptr);
    SkillImageCacheRelease();
    SkillImageCacheTrim(GM_CTL_SKILL_ICONS_KEPT);
    const uint32_t files[2] = {7, 8};
    SkillImageAddIcons(2, files);
    EXPECT_EQ(SkillImageCacheGet(), nullptr);
    // Taking a reference is what creates the cache; preloading alone did not.
    SkillImageCacheAddRef();
    SkillImageAddIcons(2, nullptr); // a count without a list
    SkillImageAddIcons(2, files);
    ASSERT_NE(SkillImageCacheGet(), nullptr);
    EXPECT_TRUE(SkillImageCacheGet()->Has(8));
    EXPECT_EQ(SkillImageCacheGet()->References(8), 0u); // preloaded, not held
    // The last release destroys the cache together with its preloaded, unreferenced icons.
    SkillImageCacheRelease();
    EXPECT_EQ(SkillImageCacheGet(), nullptr);

    // The UI state machine holds, fills and trims this cache.
    UiGameSvcInstall(nullptr);
    // These calls go through the UI service table but act on the same cache that the direct
    // functions show, which is why SkillImageCacheGet can check them.
    UiGameSvc().SkillImageCacheAddRef();
    ASSERT_NE(SkillImageCacheGet(), nullptr);
    UiGameSvc().UiSkillImageAddIcons(2, files);
    EXPECT_TRUE(SkillImageCacheGet()->Has(7));
    // Nothing references file 7, so a trim to zero removes it.
    UiGameSvc().SkillImageCacheTrim(0);
    EXPECT_FALSE(SkillImageCacheGet()->Has(7));
    UiGameSvc().SkillImageCacheRelease();
    EXPECT_EQ(SkillImageCacheGet(), nullptr);
}

TEST_F(SkillImageTest, AdrenalineDurationAndKeyChildrenComeAndGo) {
    const uint32_t id = Icon();
    // The fill child exists only while the skill is still short of its cost: 3 of 5 makes it, and
    // 5 of 5 or a cost of 0 takes it away.
    const uint32_t partial[2] = {3, 5}, full[2] = {5, 5}, none[2] = {0, 0};
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, partial);
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_ADRENALINE));
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, full);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_ADRENALINE));
    // Puts the child back first, so that the null message has something to remove.
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, partial);
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, nullptr); // null reads as {0, 0}
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_ADRENALINE));
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, none);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_ADRENALINE));
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, nullptr); // refused, logged

    // Remaining and total seconds. A remaining time of 0 counts as over even though the total is
    // still 10.
    const float running[2] = {5, 10}, over[2] = {0, 10};
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, running);
    ASSERT_TRUE(Has(id, GM_CTL_SKILL_CHILD_DURATION));
    // The duration overlay isn't a single frame: it carries a bar as a child of its own.
    EXPECT_NE(FrameGetChild(FrameGetChild(id, GM_CTL_SKILL_CHILD_DURATION),
                            GM_CTL_SKILL_DURATION_CHILD_BAR),
              0u);
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, over);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_DURATION));
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, running);
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, nullptr);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_DURATION));

    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, 49);
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_KEY_LABEL));
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, 500); // refused: the label stays
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_KEY_LABEL));
    FrameLayoutRun();
    // GM_CTL_SKILL_KEYS, one past the last key, is the only number beyond the keys that is
    // accepted, and it means no label. The 500 sent before was refused without touching the label.
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_KEY, GM_CTL_SKILL_KEYS);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_KEY_LABEL));

    // Plain on/off children: an existing child is kept, zero takes it away.
    const struct {
        uint32_t msg, child;
    } toggles[] = {{GM_CTL_SKILL_IMAGE_MSG_SET_HOTKEY_FLAG, GM_CTL_SKILL_CHILD_HOTKEY_FLAG},
                   {GM_CTL_SKILL_IMAGE_MSG_SET_SELECTED, GM_CTL_SKILL_CHILD_SELECTED},
                   {GM_CTL_SKILL_IMAGE_MSG_SET_HOVER, GM_CTL_SKILL_CHILD_HOVER},
                   {GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_HOTKEY, GM_CTL_SKILL_CHILD_ACTIVE_HOTKEY},
                   {GM_CTL_SKILL_IMAGE_MSG_SET_DROP_TARGET, GM_CTL_SKILL_CHILD_DROP_TARGET}};
    for (const auto& t : toggles) {
        Send(id, t.msg, 1);
        const uint32_t child = FrameGetChild(id, t.child);
        EXPECT_NE(child, 0u) << t.msg;
        Send(id, t.msg, 1);
        // The same frame id after a second "on" shows that the child was kept and not destroyed
        // and made again.
        EXPECT_EQ(FrameGetChild(id, t.child), child) << t.msg;
        Send(id, t.msg, 0);
        EXPECT_FALSE(Has(id, t.child)) << t.msg;
    }
    FrameDestroy(id);
}

TEST_F(SkillImageTest, ReadyGlowShowsOnlyWhenNothingBlocksIt) {
    const uint32_t id = Icon();
    // The glow request is remembered by the icon. The child comes and goes below as blockers do,
    // without this message being sent again.
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW, 1);
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_READY));
    // Four seconds left of eight; the ticks further down are counted against the four.
    const float recharge[2] = {4, 8};
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, recharge);
    // The glow is destroyed when blocked, so Has is the right check here; the clock and the
    // pending animation are only hidden and need Shown.
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_READY));
    EXPECT_TRUE(Shown(id, GM_CTL_SKILL_CHILD_RECHARGE));
    // The unavailable veil hides the clock and the pending animation but keeps them.
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING, 1);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE, 1);
    EXPECT_FALSE(Shown(id, GM_CTL_SKILL_CHILD_RECHARGE));
    EXPECT_FALSE(Shown(id, GM_CTL_SKILL_CHILD_USE_PENDING));
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_UNAVAILABLE, 0);
    EXPECT_TRUE(Shown(id, GM_CTL_SKILL_CHILD_RECHARGE));
    EXPECT_FALSE(Shown(id, GM_CTL_SKILL_CHILD_USE_PENDING)); // the clock comes first
    // Cleared before the clock ends, because a use still pending would keep the glow away
    // afterwards.
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_USE_PENDING, 0);
    // The clock runs out: it goes and the glow comes back.
    TickIcons(2.0f);
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_RECHARGE));
    // 2.0 and 2.5 seconds make 4.5, past the 4 that remained, so the icon removes the clock on
    // this tick.
    TickIcons(2.5f);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_RECHARGE));
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_READY));
    // A null recharge removes the clock at once.
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, recharge);
    SendPtr(id, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, nullptr);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_RECHARGE));
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_READY));
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW, 0);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_READY));
    FrameDestroy(id);
}

TEST_F(SkillImageTest, FailedRequirementsFollowTheTargetAndBlockTheGlow) {
    // Two icons with the same skill and agent, one with the warning style and one without, so that
    // any difference between them comes from the style.
    const uint32_t warn = Icon(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, 5);
    const uint32_t plain = Icon(0, 6);
    s_iconWorld.hasWeapon = true;
    s_iconWorld.weaponType = 2; // an axe: the weapon is right
    for (uint32_t id : {warn, plain}) {
        // The glow is asked for before the skill is set, so the checks below show that setting the
        // skill re-evaluates the glow.
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_READY_GLOW, 1);
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, 10);
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 3);
    }
    // No hex on the target: the warning icon marks it failed and drops its glow.
    auto failed = [](uint32_t id) {
        // The requirement child writes its failed word through p1, not p2; starting from 0 means
        // an unanswered message reads as not failed.
        uint32_t word = 0;
        FrameSendMsg(FrameGetChild(id, GM_CTL_SKILL_CHILD_REQUIREMENTS),
                     GM_CTL_SKILL_REQ_MSG_GET_FAILED, &word, nullptr);
        return word;
    };
    ASSERT_TRUE(Has(warn, GM_CTL_SKILL_CHILD_REQUIREMENTS));
    EXPECT_EQ(failed(warn), 1u);
    EXPECT_FALSE(Has(warn, GM_CTL_SKILL_CHILD_READY));
    // Without the warning style the required link still shows, never failed.
    ASSERT_TRUE(Has(plain, GM_CTL_SKILL_CHILD_REQUIREMENTS));
    EXPECT_EQ(failed(plain), 0u);
    // With nothing counted as failed, the required link on show doesn't block this icon's glow.
    EXPECT_TRUE(Has(plain, GM_CTL_SKILL_CHILD_READY));
    // The target gets hexed: only the warning icon listens, and its marks go.
    s_iconWorld.statusKind = 1;
    // The broadcast carries no data: the icon learns of the hex by asking the services again, so
    // the world has to be changed before it is sent.
    FrameBroadcastMsg(UI_MSG_AGENT_TARGET_CHANGED, nullptr, nullptr);
    // The link is now met and the axe fits, so there is no mark left to show and the child is
    // removed, not just emptied.
    EXPECT_FALSE(Has(warn, GM_CTL_SKILL_CHILD_REQUIREMENTS));
    EXPECT_TRUE(Has(warn, GM_CTL_SKILL_CHILD_READY));
    // The axe leaves the hand: an item message for another inventory changes nothing, one for
    // the agent's equip slot 0 does.
    s_iconWorld.hasWeapon = false;
    // The hand is already empty when the first message goes out. The marks staying away after it
    // therefore shows that the icon filtered the message, and not that there was nothing to find.
    UiMsgItemUnequipped other = {31, 1, 0}, ours = {30, 1, 0};
    FrameBroadcastMsg(UI_MSG_ITEM_UNEQUIPPED, &other, nullptr);
    EXPECT_FALSE(Has(warn, GM_CTL_SKILL_CHILD_REQUIREMENTS));
    FrameBroadcastMsg(UI_MSG_ITEM_UNEQUIPPED, &ours, nullptr);
    ASSERT_TRUE(Has(warn, GM_CTL_SKILL_CHILD_REQUIREMENTS));
    // The hex is still on the target, so this failure comes from the weapon alone.
    EXPECT_EQ(failed(warn), 1u);
    FrameDestroy(warn);
    FrameDestroy(plain);
}

TEST_F(SkillImageTest, TheCaptureFlourishPlaysThreeSecondsAndGoes) {
    const uint32_t id = Icon();
    // The flourish is played on an icon that has a skill set.
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_CAPTURE, 0);
    ASSERT_TRUE(Has(id, GM_CTL_SKILL_CHILD_CAPTURE));
    float elapsed = 1.0f;
    for (int i = 0; i < 3; ++i) {
        // This animation advances on draw-begin, with the elapsed seconds passed by pointer. After
        // the third round exactly 3.0 seconds have gone and the child must still be there.
        IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
        Draw(id, 0x3FF, 56, 56);
        EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_CAPTURE)) << i;
    }
    // A hundredth of a second past the three is enough to end it, and the child removes itself
    // without another message.
    elapsed = 0.01f;
    IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_CAPTURE));
    FrameDestroy(id);
}

TEST_F(SkillImageTest, IconNotYetInTheArchiveGetsTheLoader) {
    // Skill 1's icon file is 501; it is marked as missing before the icon asks for it.
    s_iconWorld.missing = {501};
    const uint32_t id = Icon();
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1);
    Draw(id, 0x3FF, 56, 56);
    // Checked after a draw, with the skill already set.
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_LOADING));
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 2); // a new skill drops the old loader
    // Checked before drawing again: the loader goes with the skill change itself. The draw that
    // follows confirms that 502, which is in the archive, doesn't bring it back.
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_LOADING));
    Draw(id, 0x3FF, 56, 56);
    EXPECT_FALSE(Has(id, GM_CTL_SKILL_CHILD_LOADING));
    Send(id, GM_CTL_SKILL_IMAGE_MSG_CAPTURE, 0);
    EXPECT_TRUE(Has(id, GM_CTL_SKILL_CHILD_CAPTURE));
    FrameDestroy(id);
}

namespace {
namespace gmctlskimagetest {

// The quads an overlay draws, with the texture part each shows.
struct IconQuad {
    // In the icon's own pixels with y growing upwards: y0 = 0 is the bottom edge.
    Rect2f rect;
    Coord2f uvOrigin, uvSize;
};
// These records are global because the renderer hooks are captureless lambdas, and SetUp clears
// them for each test.
std::vector<IconQuad> s_iconQuads;
uint32_t s_iconTint = 0;
std::vector<std::pair<uint32_t, uint32_t>> s_iconLoads; // {file id, texture flags}
// Position and size are unequal and not zero, so a check can tell the image's real texture part
// from a default or a swapped pair.
constexpr Coord2f ICON_TEST_IMAGE_POS = {0.25f, 0.5f}, ICON_TEST_IMAGE_SIZE = {0.25f, 0.2f};

// Records the quads and serves every image list image at one known texture part.
class SkillOverlayDrawTest : public SkillImageTest {
  protected:
    void SetUp() override {
        // The base set-up runs first, so the entries saved and replaced next are the ones that it
        // leaves in place.
        SkillImageTest::SetUp();
        s_iconQuads.clear();
        s_iconTint = 0;
        s_iconLoads.clear();
        FrameSeams& seams = FrameSeamsGet();
        // Each entry is kept twice: in a member for TearDown to restore, and in a static for the
        // replacement lambda, which can't reach the fixture, to forward to.
        m_quad = seams.modelQuad;
        m_image = seams.imageListGetImage;
        s_hostQuadForIcon = seams.modelQuad;
        s_hostImageForIcon = seams.imageListGetImage;
        seams.modelQuad = [](const Rect2f& rect, HANDLE material, Coord2f origin, Coord2f size,
                             uint32_t color) {
            s_iconQuads.push_back({rect, origin, size});
            // Still passes the quad on, so drawing goes its usual way while being recorded.
            return s_hostQuadForIcon(rect, material, origin, size, color);
        };
        seams.imageListGetImage = [](HANDLE list, uint32_t image, Coord2f* dims, Coord2f* pos) {
            // The real call is made for its material; its size and position are then overwritten,
            // so the expected texture parts don't depend on how the image list packs its images.
            HANDLE material = s_hostImageForIcon(list, image, dims, pos);
            *dims = ICON_TEST_IMAGE_SIZE;
            *pos = ICON_TEST_IMAGE_POS;
            return material;
        };
        FrameRendererProcs& gr = frametest::TestRenderer();
        m_load = gr.grTextureLoad;
        m_color = gr.modelSetColor;
        gr.grTextureLoad = [](const char16_t* path, uint32_t flags) {
            // Turns the path back into the archive file id, so tests can compare ids, and keeps
            // the flags beside it.
            s_iconLoads.push_back({ExtractArchiveFileId(path, nullptr), flags});
            return FrameHostRenderer()->grTextureCreateSolid(0xFF808080);
        };
        // Keeps only the last tint and doesn't set it on the model, so a test should read it
        // straight after the draw it cares about.
        gr.modelSetColor = [](FrameModel*, uint32_t color) { s_iconTint = color; };
    }
    // The swapped entries go back before the base tears down, undoing SetUp in reverse order.
    void TearDown() override {
        FrameSeams& seams = FrameSeamsGet();
        seams.modelQuad = m_quad;
        seams.imageListGetImage = m_image;
        frametest::TestRenderer().grTextureLoad = m_load;
        frametest::TestRenderer().modelSetColor = m_color;
        SkillImageTest::TearDown();
    }
    static std::vector<IconQuad> DrawQuads(uint32_t id) {
        // Cleared on each call, so the result holds this draw's quads and none from an earlier
        // one.
        s_iconQuads.clear();
        Draw(id, 1, 56, 56);
        return s_iconQuads;
    }
    // Only the height of the texture part varies between overlays. The origin and width must be
    // the full image's, because a fill takes its texture from the image's top row downwards.
    static void ExpectQuad(const IconQuad& q, const Rect2f& rect, float uvHeight) {
        EXPECT_EQ(q.rect.x0, rect.x0);
        EXPECT_EQ(q.rect.y0, rect.y0);
        EXPECT_EQ(q.rect.x1, rect.x1);
        EXPECT_EQ(q.rect.y1, rect.y1);
        EXPECT_EQ(q.uvOrigin, ICON_TEST_IMAGE_POS); // the image's top row
        EXPECT_EQ(q.uvSize, (Coord2f{ICON_TEST_IMAGE_SIZE.x, uvHeight}));
    }

  private:
    static inline decltype(FrameSeams::modelQuad) s_hostQuadForIcon = nullptr;
    static inline decltype(FrameSeams::imageListGetImage) s_hostImageForIcon = nullptr;
    decltype(FrameSeams::modelQuad) m_quad = nullptr;
    decltype(FrameSeams::imageListGetImage) m_image = nullptr;
    decltype(FrameRendererProcs::grTextureLoad) m_load = nullptr;
    decltype(FrameRendererProcs::modelSetColor) m_color = nullptr;
};

} // namespace gmctlskimagetest
} // namespace

TEST_F(SkillOverlayDrawTest, AdrenalineFillRisesUnderTheImageTopRow) {
    // The overlay is made on its own here, not under an icon, so the recorded quads can only be
    // its own.
    const uint32_t fill = Ctl(SkillAdrenalineProc, 0, 0, 0, 56, 56, nullptr, 5);
    float quarter = 0.25f;
    FrameSendMsg(fill, GM_CTL_SKILL_ADRENALINE_MSG_SET_FRACTION, &quarter, nullptr);
    // The top quarter of the image fills the lower quarter; its top row the rest.
    std::vector<IconQuad> quads = DrawQuads(fill);
    ASSERT_EQ(quads.size(), 2u);
    // The order of the two quads doesn't matter, so the lower one is found by its bottom edge. At
    // a quarter the split is 56 * 0.25 = 14: the lower quad shows a texture height of 0.2 * 0.25 =
    // 0.05, and the upper one has height 0, the top row stretched from 14 to 56.
    const bool lowerFirst = quads[0].rect.y0 == 0.0f;
    ExpectQuad(quads[lowerFirst ? 0 : 1], Rect2f{0, 0, 56, 14}, ICON_TEST_IMAGE_SIZE.y * 0.25f);
    ExpectQuad(quads[lowerFirst ? 1 : 0], Rect2f{0, 14, 56, 56}, 0.0f);
    // Full: the whole image, no top-row band.
    float full = 1.0f;
    FrameSendMsg(fill, GM_CTL_SKILL_ADRENALINE_MSG_SET_FRACTION, &full, nullptr);
    quads = DrawQuads(fill);
    ASSERT_EQ(quads.size(), 1u);
    ExpectQuad(quads[0], Rect2f{0, 0, 56, 56}, ICON_TEST_IMAGE_SIZE.y);
    // Run down and hidden: only the top row over the whole icon.
    float decay = 0.5f;
    FrameSendMsg(fill, GM_CTL_SKILL_ADRENALINE_MSG_SET_DECAY, &decay, nullptr);
    TickIcons(1.0f);
    quads = DrawQuads(fill);
    ASSERT_EQ(quads.size(), 1u);
    ExpectQuad(quads[0], Rect2f{0, 0, 56, 56}, 0.0f);
    FrameDestroy(fill);
}

TEST_F(SkillOverlayDrawTest, UnavailableVeilIsItsOwnImageAtHalfOpacity) {
    const uint32_t veil = Ctl(SkillUnavailableProc, 0, 0, 0, 56, 56, nullptr, 5);
    // Creating the overlay loads the texture, before anything is drawn.
    ASSERT_EQ(s_iconLoads.size(), 1u); // copied once into the class's image
    EXPECT_EQ(s_iconLoads[0],
              (std::pair<uint32_t, uint32_t>{GM_CTL_SKILL_UNAVAILABLE_TEXTURE, 16}));
    const std::vector<IconQuad> quads = DrawQuads(veil);
    ASSERT_EQ(quads.size(), 1u);
    ExpectQuad(quads[0], Rect2f{0, 0, 56, 56}, ICON_TEST_IMAGE_SIZE.y);
    EXPECT_EQ(s_iconTint, GM_CTL_SKILL_UNAVAILABLE_TINT);
    FrameDestroy(veil);
}

namespace {
namespace gmctlskimagetest {
// Quad models by their references: each made model is a slot of its own.
int s_modelRefs[8] = {};
unsigned s_modelsMade = 0;
} // namespace gmctlskimagetest
} // namespace

TEST_F(SkillImageTest, EachModelAskedForIsTheCallersOwn) {
    FrameRendererProcs& gr = frametest::TestRenderer();
    struct Restore {
        FrameRendererProcs& procs;
        // A copy of the whole table, put back by the destructor. That covers an early return from
        // a failed ASSERT as well, which a restoring line at the end would miss.
        const FrameRendererProcs saved;
        ~Restore() { procs = saved; }
    } restore{gr, gr};
    s_modelsMade = 0;
    for (int& r : s_modelRefs)
        r = 0;
    gr.grModelCreate = [](const FrameModelVertex*, unsigned, const uint16_t*, unsigned, HANDLE,
                          uint32_t, uint32_t) -> FrameModel* {
        // Stops at the eighth model, so the counter can't run past the array of slots; a null
        // model is an answer the icon has to accept anyway.
        if (s_modelsMade >= 8)
            return nullptr;
        // A new model starts with one reference, belonging to whoever asked for it.
        s_modelRefs[s_modelsMade] = 1;
        return reinterpret_cast<FrameModel*>(&s_modelRefs[s_modelsMade++]);
    };
    gr.modelAddRef = [](FrameModel* m) { ++*reinterpret_cast<int*>(m); };
    gr.modelRelease = [](FrameModel* m) { --*reinterpret_cast<int*>(m); };
    const uint32_t id = Icon();
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1);
    GmCtlSkillImageModel a = {}, b = {};
    FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &a);
    FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &b);
    ASSERT_NE(a.model, nullptr);
    ASSERT_NE(b.model, nullptr);
    EXPECT_NE(a.model, b.model); // one caller's placing or tint never reaches another's
    EXPECT_EQ((Rect2f{a.x0, a.y0, a.x1, a.y1}), (Rect2f{0, 0, 1.0f, 1.0f}));
    FrameRendererGet().modelRelease(a.model);
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, 1); // the icon changes under b
    // Exactly one reference means that the caller alone holds b: the icon kept no share in it and
    // released nothing of the caller's while rebuilding its own.
    EXPECT_EQ(*reinterpret_cast<int*>(b.model), 1);      // b is still whole
    FrameRendererGet().modelRelease(b.model);
    FrameDestroy(id);
    // Every model made, the icon's own included, must be back at 0. A positive count is a leak and
    // a negative one a double release.
    for (unsigned i = 0; i < s_modelsMade; ++i)
        EXPECT_EQ(s_modelRefs[i], 0) << i;
}

// The icon (and, desaturated, the grey over it) blends with an operation the renderer knows and
// the layer flags beside it: a flag word in the operation's place was refused, so no icon showed.
TEST_F(SkillImageTest, IconMaterialsBlendTheirLayers) {
    struct Call {
        std::vector<uint32_t> ops, flags;
        uint32_t materialFlags;
        bool operator==(const Call&) const = default;
    };
    // Static so that the captureless hook can reach it. It then also survives a repeated run of
    // the test, hence the clear that follows.
    static std::vector<Call> s_calls;
    s_calls.clear();
    FrameRendererProcs& gr = frametest::TestRenderer();
    struct Restore {
        FrameRendererProcs& procs;
        const FrameRendererProcs saved;
        ~Restore() { procs = saved; }
    } restore{gr, gr};
    gr.grMaterialCreateLayers = [](unsigned count, const HANDLE*, const uint32_t* ops,
                                   const uint32_t* flags, uint32_t materialFlags,
                                   uint32_t) -> HANDLE {
        // Copies the operations and flags by value, since the arrays passed in need not outlive
        // the call.
        s_calls.push_back({std::vector<uint32_t>(ops, ops + count),
                           std::vector<uint32_t>(flags, flags + count), materialFlags});
        // No material is ever made, so the icon also has to get through a failed creation; the
        // model asked for below may then be null.
        return nullptr;
    };
    const uint32_t id = Icon();
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1);
    // Drops the calls made while the skill was being set, so that only those from the desaturated
    // change onwards are judged.
    s_calls.clear();
    Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, 1);
    FrameLayoutRun();
    GmCtlSkillImageModel model = {};
    FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &model);
    if (model.model)
        FrameRendererGet().modelRelease(model.model);
    // Without this check the loop below would pass if no material had been asked for at all.
    ASSERT_FALSE(s_calls.empty());
    for (const Call& c : s_calls) {
        EXPECT_EQ(c.materialFlags, 994u);
        for (size_t i = 0; i < c.ops.size(); ++i) {
            EXPECT_EQ(c.ops[i], 7u) << i;
            EXPECT_EQ(c.flags[i], 0x19Au) << i;
        }
    }
    FrameDestroy(id);
}

TEST(GmCtlSkillRecharge, RunsOutAfterItsRemainingTime) {
    GmCtlRechargeClock clock;
    // 3 of 8 seconds are left, so the covered part starts at 0.375 and not at 1.
    GmCtlRechargeSet(&clock, 3.0f, 8.0f);
    EXPECT_FLOAT_EQ(GmCtlRechargeCovered(clock), 3.0f / 8.0f);
    EXPECT_FALSE(GmCtlRechargeAdvance(&clock, 2.0f));
    // After 2.0 seconds 1.0 is left, so a step of 1.5 overshoots the end: the clock reports that
    // it has ended, and the covered part stops at 0 instead of going negative.
    EXPECT_TRUE(GmCtlRechargeAdvance(&clock, 1.5f));
    EXPECT_EQ(GmCtlRechargeCovered(clock), 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    GmCtlRechargeSet(&clock, inf, inf); // never ends
    EXPECT_FALSE(GmCtlRechargeAdvance(&clock, 1e9f));
    GmCtlRechargeSet(&clock, 1.0f, std::numeric_limits<float>::quiet_NaN());
    // Even a step of no time reports the end, so a bad total can't leave a clock standing on the
    // icon for ever.
    EXPECT_TRUE(GmCtlRechargeAdvance(&clock, 0.0f)); // no total: over at once
}

// The icon's materials, plain and desaturated, are ones the renderer takes (an op out of its
// range left every icon of the skill bar unpainted).
TEST_F(SkillImageTest, IconMaterialsAreOnesTheRendererTakes) {
    // Made before the icon, so that materials created along with it are counted too.
    uitest::MaterialCheck check;
    const uint32_t id = Icon();
    for (uintptr_t desaturated : {0, 1}) {
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, desaturated);
        // The skill changes from 1 to 2 along with the grey state, because sending the same skill
        // twice would change nothing.
        Send(id, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 1 + desaturated);
        FrameLayoutRun();
        GmCtlSkillImageModel model = {};
        FrameSendMsg(id, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &model);
        if (model.model)
            FrameRendererGet().modelRelease(model.model);
    }
    FrameDestroy(id);
    // At least one material for each of the two states. This keeps the empty fault list from
    // passing merely because nothing was made.
    EXPECT_GE(check.made, 2u);
    // Compared with an empty list and not by its size, so a failure prints the faults themselves.
    EXPECT_EQ(check.faults, std::vector<std::string>{});
}
