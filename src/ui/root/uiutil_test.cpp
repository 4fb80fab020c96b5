#include "ui/root/uiutil.h"

#include "os/osinput.h"
#include "base/util/url.h"
#include "event/frame/frame.h"
#include "event/frame/frameinput.h"
#include "const/constkey.h"
#include "ui/root/ui_test_util.h"
#include "ui/root/uistate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace uiutil_test {

struct UtilRec {
    static inline std::vector<std::string> urls;
    static inline std::vector<uint32_t> soundFlags;
    static inline std::map<uint32_t, std::array<uint32_t, 2>> icons;
    static inline bool variant = false;
    static inline uint32_t territory = 0, home = 0;
    static inline int32_t clientLanguage = 0;
    static inline uint32_t missionType = 0;
    static inline std::map<uint32_t, uint32_t> available;

    static HANDLE Play(const char16_t*, uint32_t flags) {
        soundFlags.push_back(flags);
        return reinterpret_cast<HANDLE>(uintptr_t(0x5D));
    }
    static bool Icons(uint32_t skill, uint32_t out[2]) {
        auto it = icons.find(skill);
        if (it == icons.end())
            return false;
        out[0] = it->second[0];
        out[1] = it->second[1];
        return true;
    }
    static bool Variant() { return variant; }
    static uint32_t Territory() { return territory; }
    static uint32_t Home() { return home; }
    static int32_t ClientLanguage() { return clientLanguage; }
    static bool MissionType(uint32_t mission, uint32_t* type) {
        *type = missionType;
        return mission != 5; // mission 5 is unknown
    }
    static uint32_t Available(uint32_t feature) { return available[feature]; }
    static uint32_t FeatureText(uint32_t feature) { return 70000 + feature; }
    static int Listener(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == UI_MSG_OPEN_URL)
            urls.push_back(static_cast<const UiMsgUrl*>(p1)->url);
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

constexpr UiUtilProcs s_rec = {
    .SndPlay = UtilRec::Play,
    .ConstSkillGetIcons = UtilRec::Icons,
    .MissionCliIsTerritoryVariant = UtilRec::Variant,
    .GcGetTerritory = UtilRec::Territory,
    .GcGetHomeTerritory = UtilRec::Home,
    .MissionCliGetLanguage = UtilRec::ClientLanguage,
    .ConstMissionGetType = UtilRec::MissionType,
    .AccountCliFeatureGetAvailable = UtilRec::Available,
    .ConstAccountGetFeatureText = UtilRec::FeatureText,
};

class UiUtilTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UtilRec::urls.clear();
        UtilRec::soundFlags.clear();
        UtilRec::icons.clear();
        UtilRec::variant = false;
        UtilRec::territory = UtilRec::home = 0;
        UtilRec::clientLanguage = 0;
        UtilRec::missionType = 0;
        UtilRec::available.clear();
        UiUtilInstall(&s_rec);
        m_listener = FrameCreate(0, 0, 77, UtilRec::Listener, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_OPEN_URL);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        UiUtilInstall(nullptr);
        UiTest::TearDown();
    }
    uint32_t m_listener = 0;
};

// Every form of address reaches the root's confirmation as 8-bit text.
TEST_F(UiUtilTest, WebPagesGoToTheRootAsUtf8) {
    UrlSetLanguage(0); // the text language sets it at start-up
    UiLaunchUrlString("https://example.org/a?b=c");
    UiLaunchUrlWide(u"https://example.org/\u00e9t\u00e9");
    UiLaunchUrl(URL_IDS - 1);
    char last[UI_URL_CHARS];
    UrlBuildDefault(URL_IDS - 1, sizeof last, last);
    ASSERT_NE(last[0], 0);
    EXPECT_EQ(UtilRec::urls,
              (std::vector<std::string>{"https://example.org/a?b=c",
                                        "https://example.org/\xc3\xa9t\xc3\xa9", last}));
}

// The Game frame's and the error boxes' web pages take the same road; an id that names no page
// is refused with an error.
TEST_F(UiUtilTest, GameServiceWebPagesGoToTheRoot) {
    UrlSetLanguage(0);
    UiGameSvcInstall(nullptr);
    struct Case {
        uint32_t page;
        bool opened;
    };
    const Case cases[] = {{48, true}, {1, true}, {0, false}, {URL_IDS, false}};
    for (const Case& c : cases) {
        UtilRec::urls.clear();
        EXPECT_EQ(UiGameSvc().UiLaunchWebPage(c.page), c.opened) << c.page;
        std::vector<std::string> want;
        if (c.opened) {
            char url[UI_URL_CHARS];
            UrlBuildDefault(c.page, sizeof url, url);
            want.push_back(url);
        }
        EXPECT_EQ(UtilRec::urls, want) << c.page;
    }
}

TEST_F(UiUtilTest, SoundsSkillIconsAndRegionNames) {
    EXPECT_EQ(UiPlaySound(u"click", true), reinterpret_cast<HANDLE>(uintptr_t(0x5D)));
    UiPlaySound(u"click", false);
    EXPECT_EQ(UtilRec::soundFlags, (std::vector<uint32_t>{0x2062, 0x2042}));

    UtilRec::icons = {{1, {100, 200}}, {2, {300, 0}}};
    struct IconCase {
        uint32_t skill;
        bool variant;
        uint32_t file;
    };
    const IconCase icons[] = {{1, false, 100}, {1, true, 200}, {2, true, 300}, {3, false, 0}};
    for (const IconCase& c : icons) {
        UtilRec::variant = c.variant;
        EXPECT_EQ(UiSkillGetIconFile(c.skill), c.file) << c.skill << " " << c.variant;
    }

    const std::pair<int32_t, uint32_t> regions[] = {
        {0, 2576}, {1, 2580}, {2, 2578},  {3, 2581},   {4, 2579},
        {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298},
    };
    for (const auto& [territory, text] : regions)
        EXPECT_EQ(UiTerritoryGetTextId(territory), text) << territory;
}

// The stored district when it still makes sense; else the current or home territory and the
// client's language as the territory offers it; missions of international districts move
// there for players of the default group.
TEST_F(UiUtilTest, PreferredDistrictFallsBackStepByStep) {
    struct Case {
        uint32_t storedTerritory, storedLanguage;
        uint32_t current, home;
        int32_t client;
        uint32_t mission, type;
        int32_t territory;
        uint32_t language;
    };
    const uint32_t INTL = uint32_t(-2);
    const Case cases[] = {
        {2, 3, 0, 0, 0, 1, 0, 2, 3},
        {7, 0, 2, 0, 0, 1, 0, 2, 0},             // beyond the last territory: the current one
        {7, 0, 9, 4, 0, 1, 0, 4, 0},             // and then the home territory
        {INTL, 0, 3, 3, 0, 1, 0, -2, 0},         // the international territory stays
        {uint32_t(-16), 0, 3, 3, 0, 1, 0, 3, 0}, // below it names none: the current one
        {uint32_t(-3), 0, uint32_t(-9), 1, 0, 1, 0, 1, 0}, // and then the home territory
        {2, 6, 0, 0, 4, 1, 0, 2, 4},  // no districts in 6 there: the client's language
        {2, 11, 0, 0, 6, 1, 0, 2, 0}, // nor in the client's: what the territory offers
        {0, 3, 0, 0, 2, 1, 0, 0, 0},
        {2, 3, 0, 0, 0, 1, 19, -2, 0}, // international districts for the default group
        {2, 3, 0, 5, 0, 1, 19, 2, 3},  // but not for other groups
        {2, 3, 0, 0, 0, 5, 19, 2, 3},  // an unknown mission keeps its district
    };
    for (const Case& c : cases) {
        PrefStoreValue(4, c.storedTerritory, false);
        PrefStoreValue(3, c.storedLanguage, false);
        UtilRec::territory = c.current;
        UtilRec::home = c.home;
        UtilRec::clientLanguage = c.client;
        UtilRec::missionType = c.type;
        int32_t territory = 99;
        uint32_t language = 99;
        UiGetPreferredDistrict(c.mission, &territory, &language);
        EXPECT_EQ(territory, c.territory) << c.storedTerritory << "/" << c.storedLanguage;
        EXPECT_EQ(language, c.language) << c.storedTerritory << "/" << c.storedLanguage;
    }
}

// The nearer edge of the parent wins, the centre when it is nearer than both; equal distances
// choose left and bottom (y grows upward, so y = 0 is the parent's bottom edge).
TEST_F(UiUtilTest, AnchorFlagsFollowTheNearestEdgeOrTheCentre) {
    struct Case {
        Coord2f position, size;
        bool noCentre;
        uint32_t flags;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, false, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{90, 90}, {10, 10}, false, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP},
        {{45, 45}, {10, 10}, false, 0},
        {{45, 45}, {10, 10}, true, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM},
        {{40, 85}, {10, 10}, false, FRAME_ANCHOR_TOP},
        {{52, 10}, {10, 10}, true, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM},
        {{-5, 0}, {10, 100}, false, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM}, // fills the height
        {{95, 0}, {10, 10}, false, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM}, // past the right edge
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCalcAnchorFlags(c.position, c.size, {100, 100}, c.noCentre), c.flags)
            << c.position.x << "," << c.position.y << " " << c.noCentre;
}

TEST_F(UiUtilTest, AccountFeaturesByUnlockKind) {
    UtilRec::available = {{5, 1}, {36, 2}, {4, 3}, {2, 4}, {44, 5}, {3, 6}, {45, 7}, {1, 100}};
    const uint32_t owned[] = {1, 2, 3, 9, 13};
    const uint32_t texts[] = {70005, 70036, 70004, 70002, 70003};
    for (uint32_t kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind) {
        EXPECT_EQ(UiAccountFeatureGetOwned(kind), owned[kind]) << kind;
        EXPECT_EQ(UiAccountFeatureGetTextId(kind), texts[kind]) << kind;
    }
    const std::pair<uint32_t, uint32_t> kinds[] = {{2, 3}, {44, 3}, {3, 4}, {45, 4}, {4, 2},
                                                   {5, 0}, {36, 1}, {0, 5}, {1, 5},  {46, 5}};
    for (const auto& [feature, kind] : kinds)
        EXPECT_EQ(UiAccountFeatureGetKind(feature), kind) << feature;
}

// Key texts are coded texts: they need the interactive context's text slot.
using UiUtilKeyTextTest = UiInteractiveTest;

// A control key shows the first OS key bound to it; unbound, itself or nothing as asked.
TEST_F(UiUtilKeyTextTest, ControlKeyTextNamesTheFirstBoundKey) {
    uint32_t saved[KEYS];
    FrameGetKeyRemapTable(KEYS, saved);
    uint32_t table[KEYS];
    for (uint32_t k = 0; k < KEYS; ++k)
        table[k] = k;
    table[KEY_A + 6] = 160;
    FrameSetKeyRemapTable(KEYS, table);
    const auto text = [](const char16_t* coded) {
        return coded ? std::u16string(coded) : std::u16string(u"(none)");
    };
    struct Case {
        uint32_t controlKey;
        bool unboundShowsKey;
        uint32_t shownKey; // 0: none
    };
    const Case cases[] = {
        {160, false, KEY_A + 6},
        {160, true, KEY_A + 6},
        {129, true, 129},
        {129, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(UiControlKeyText(c.controlKey, c.unboundShowsKey)),
                  text(c.shownKey ? ConstKeyGetText(c.shownKey) : nullptr))
            << c.controlKey << " " << c.unboundShowsKey;
    EXPECT_NE(text(ConstKeyGetText(KEY_A + 6)), text(ConstKeyGetText(129)));
    FrameSetKeyRemapTable(KEYS, saved);
}

using UiUtilDeathTest = UiUtilTest;

TEST_F(UiUtilDeathTest, CallerErrorsAreFatal) {
    EXPECT_DEATH(UiLaunchUrl(URL_IDS), "URL_IDS");
    EXPECT_DEATH(UiLaunchUrl(URL_ID_NONE), "URL_ID_NONE");
    EXPECT_DEATH(UiLaunchUrlString(""), "url");
    EXPECT_DEATH(UiLaunchUrlWide(nullptr), "url");
    EXPECT_DEATH(UiAccountFeatureGetOwned(UI_ACCOUNT_FEATURE_KINDS), "No valid case");
    int32_t territory;
    uint32_t language;
    EXPECT_DEATH(UiGetPreferredDistrict(877, &territory, &language), "MISSIONS");
}

} // namespace uiutil_test
