/*
 * Drives the damage monitor control through a faked set of services and checks what its entries
 * show. Hits go in as broadcast agent-number messages and time passes as draw-begin broadcasts.
 * The results are read back from the entry frames under the list child. The services and the two
 * replaced frame seams share the static variables below, so SetUp must reset them and TearDown
 * must put the host's seams back. Helpers create and size a monitor by entry count, and each test
 * then works as a sequence of hits, ticks and reads.
 */
#include "ui/game/hud/gmdmgmonitor.h"

#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "agentview/aveffect.h"
#include "const/const.h"
#include "ui/controls/uictl_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {
namespace gmdmgtest {

bool s_dead = false, s_observing = false;
bool s_land = true; // fades land at once
std::vector<uint32_t> s_guide;
// A map keeps its nodes in place when others are added, so the pointers handed out by the fake
// skill lookup stay valid while more skills are asked for.
std::map<uint32_t, ConstSkillData> s_skills;
std::map<Frame*, float> s_opacity;
struct Fade {
    uint32_t frame;
    float source, target, seconds;
};
std::vector<Fade> s_fades;

// The lambdas capture nothing, because they must convert to plain function pointers. That is why
// the state they use lives in the statics above.
const GmDmgMonitorProcs s_fake = {
    .controlledDead = [] { return s_dead; },
    .observing = [] { return s_observing; },
    .helpGuideFindSkill = [](uint32_t skill) { s_guide.push_back(skill); },
    .skill = [](uint32_t skill) -> const ConstSkillData* {
        // The first lookup of a skill creates its record. The name id is 1000 plus the skill, so
        // skill 7 is expected to show text 1007.
        ConstSkillData& d = s_skills[skill];
        d.id = skill;
        d.name = 1000 + skill;
        return &d;
    },
    .skillImageProc = nullptr,
};

struct Entry {
    uint32_t frame;
    int32_t damage;
    uint32_t skill;
    uint32_t hits;
};

class GmDmgMonitorTest : public uiskintest::UiCtlTextSkinTest {
  protected:
    void SetUp() override {
        UiCtlTextSkinTest::SetUp();
        s_dead = s_observing = false;
        s_land = true;
        s_guide.clear();
        s_opacity.clear();
        s_fades.clear();
        GmDmgMonitorInstall(&s_fake);
        // The host's seams are saved before they are replaced, so that TearDown can restore them
        // for tests that run later in the same process.
        m_hostFade = FrameSeamsGet().contentFade;
        m_hostGet = FrameSeamsGet().contentGetOpacity;
        // A fade lands at once unless asked not to: the tests look at where it goes.
        FrameSeamsGet().contentFade = [](Frame* f, float s, float t, float sec, uint32_t) {
            s_fades.push_back(Fade{IFrameGetId(f), s, t, sec});
            if (s_land)
                s_opacity[f] = t;
        };
        // A frame that has not been faded reads as fully opaque. With s_land false a fade leaves
        // the stored value alone, which looks like a fade that has only just begun.
        FrameSeamsGet().contentGetOpacity = [](Frame* f) {
            return s_opacity.count(f) ? s_opacity[f] : 1.0f;
        };
    }
    void TearDown() override {
        FrameSeamsGet().contentFade = m_hostFade;
        FrameSeamsGet().contentGetOpacity = m_hostGet;
        GmDmgMonitorInstall(nullptr);
        UiCtlTextSkinTest::TearDown();
    }
    // A monitor with room for the given number of entries.
    uint32_t Monitor(uint32_t entries) {
        // The monitor starts with no height because the entry height depends on its text height,
        // which can be read only once the frame exists.
        const uint32_t m = Ctl(GmDmgMonitorProc, 0, 0, 0, 300, 0);
        // One entry is the 32 unit icon plus a margin of half a text line.
        m_entryHeight = FrameGetTextHeight(m) / 2 + 32;
        Resize(m, entries);
        return m;
    }
    void Resize(uint32_t m, uint32_t entries) {
        // The one extra unit keeps rounding from leaving the height a fraction short of the wanted
        // number of entries.
        FrameSetRect(m, Coord2f{0, 0}, Coord2f{300, m_entryHeight * float(entries) + 1});
        FrameLayoutRun();
    }
    static void Hit(int32_t amount, uint32_t skill) {
        // The cast to uint32_t first keeps a negative amount from being sign-extended over the
        // upper half of a 64-bit word.
        const uintptr_t words[] = {uint32_t(amount), skill};
        FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, const_cast<uintptr_t*>(words), nullptr);
    }
    // Frames of at most half a second, as the frame system's draw-begin broadcast brings them.
    static void Tick(float seconds) {
        // Tick(2) sends four frames of 0.5 and Tick(0.1f) sends one of 0.1. Zero or less sends
        // none.
        while (seconds > 0) {
            float dt = seconds > 0.5f ? 0.5f : seconds;
            seconds -= dt;
            IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &dt, nullptr);
        }
    }
    // Entries come back in the list's child order, which the tests rely on when they index the
    // result.
    static std::vector<Entry> Entries(uint32_t m) {
        std::vector<Entry> out;
        const uint32_t list = FrameGetChild(m, GM_DMG_CHILD_LIST);
        for (uint32_t e = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); e;
             e = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, e)) {
            GmDmgEntryDamage d{};
            FrameSendMsg(e, GM_DMG_ENTRY_MSG_GET_DAMAGE, nullptr, &d);
            out.push_back(Entry{e, d.damage, d.skill, GmDmgEntryHits(e)});
        }
        return out;
    }
    static std::u16string Coded(uint32_t entry, uint32_t child) {
        CArray<char16_t> text(32);
        CtlTextGetCodedText(FrameGetChild(entry, child), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    float m_entryHeight = 0;
    decltype(FrameSeams::contentFade) m_hostFade = nullptr;
    decltype(FrameSeams::contentGetOpacity) m_hostGet = nullptr;
};

TEST_F(GmDmgMonitorTest, HitsOfOneSkillAddUpInOneEntry) {
    const uint32_t m = Monitor(3);
    Hit(10, 7);
    Hit(10, 0); // no skill: nothing changes
    ASSERT_EQ(Entries(m).size(), 1u);
    // The frame id is kept over the next hits: finding the same counter shown later proves that
    // the entry was reused, not rebuilt.
    const uint32_t counter = FrameGetChild(Entries(m)[0].frame, GM_DMG_ENTRY_CHILD_COUNTER);
    EXPECT_FALSE(FrameIsShown(counter)); // one hit: no counter
    Tick(1);
    Hit(20, 7);
    Hit(30, 7);
    const std::vector<Entry> e = Entries(m);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].damage, 60);
    EXPECT_EQ(e[0].skill, 7u);
    EXPECT_EQ(e[0].hits, 3u);
    EXPECT_TRUE(FrameIsShown(counter));
    EXPECT_EQ(Coded(e[0].frame, GM_DMG_ENTRY_CHILD_COUNTER),
              std::u16string(TextEncode(GM_DMG_TEXT_HITS, TEXT_PARAM_NUM1, 3u, 0)));
    EXPECT_EQ(Coded(e[0].frame, GM_DMG_ENTRY_CHILD_NAME), std::u16string(TextEncodeId(1007)));
    float age = -1;
    FrameSendMsg(e[0].frame, GM_DMG_ENTRY_MSG_GET_AGE, nullptr, &age);
    EXPECT_EQ(age, 0.0f); // a hit starts the age again
    EXPECT_EQ(s_guide, (std::vector<uint32_t>{7, 7, 7}));
}

TEST_F(GmDmgMonitorTest, SumsNeverWrap) {
    const uint32_t m = Monitor(1);
    // Two hits of this size add up to twice the maximum less 10, far beyond int32_t, so the sum
    // has to stop at the maximum.
    const int32_t big = std::numeric_limits<int32_t>::max() - 5;
    Hit(big, 4);
    Hit(big, 4);
    ASSERT_EQ(Entries(m).size(), 1u);
    EXPECT_EQ(Entries(m)[0].damage, std::numeric_limits<int32_t>::max());
}

TEST_F(GmDmgMonitorTest, ANewSkillTakesRoomThenAFreeEntryThenTheOldest) {
    const uint32_t m = Monitor(2);
    Hit(5, 1);
    Tick(2);
    Hit(6, 2);
    Tick(1);
    // Skill 2 was last hit at 2 seconds and skill 1 is now hit at 3, so skill 3 must replace the
    // second entry and leave the first with 5 + 1 = 6.
    Hit(1, 1); // skill 1 hit again: skill 2, the second entry, is now the one hit longest ago
    Hit(7, 3);
    std::vector<Entry> e = Entries(m);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].skill, 1u);
    EXPECT_EQ(e[0].damage, 6);
    EXPECT_EQ(e[0].hits, 2u);
    EXPECT_EQ(e[1].skill, 3u);
    EXPECT_EQ(e[1].damage, 7);
    EXPECT_EQ(e[1].hits, 1u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(e[1].frame, GM_DMG_ENTRY_CHILD_COUNTER)));
    // Once the entry of skill 1 has faded out it is free and the next skill takes it.
    Tick(GM_DMG_FADE_AFTER - 0.5f);
    Hit(1, 3); // keeps skill 3 young
    // Skill 1 is now half a second past the fade limit while skill 3 is only one second old. The
    // faked fade lands at once, so the first entry is already free.
    Tick(1);
    e = Entries(m);
    EXPECT_EQ(e[0].skill, 0u);
    EXPECT_EQ(e[1].skill, 3u);
    Hit(9, 8);
    e = Entries(m);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].skill, 8u);
    EXPECT_EQ(e[0].damage, 9);
    EXPECT_EQ(e[1].skill, 3u);
}

TEST_F(GmDmgMonitorTest, EntriesFadeUnlessThePlayerIsDead) {
    struct Case {
        bool dead, observing, hovered, fades;
    } cases[] = {
        {false, false, false, true},
        {true, false, false, false},
        {true, true, false, true}, // observers see entries fade all the same
        {false, false, true, false}, // held while the mouse is over the icon
    };
    for (const Case& c : cases) {
        s_dead = c.dead;
        s_observing = c.observing;
        s_fades.clear();
        const uint32_t m = Monitor(2);
        Hit(3, 5);
        const uint32_t entry = Entries(m)[0].frame;
        const uint32_t icon = FrameGetChild(entry, GM_DMG_ENTRY_CHILD_ICON);
        // The icon's rectangle is needed to aim the mouse, and it is settled only after a layout
        // run.
        FrameLayoutRun();
        const Rect2f r = FrameGetOuterRect(icon);
        if (c.hovered)
            Move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        else
            Move(700, 500);
        ASSERT_EQ(FrameIsMouseOver(icon), c.hovered);
        s_fades.clear(); // the set's fade-in
        // The ticks stop just short of the limit, then cross it, then run once more. The last one
        // shows that a fade under way is not started again.
        Tick(GM_DMG_FADE_AFTER - 0.05f);
        EXPECT_TRUE(s_fades.empty()) << c.dead << c.observing << c.hovered;
        Tick(0.1f);
        Tick(0.1f);
        if (c.fades) {
            ASSERT_EQ(s_fades.size(), 1u); // started once
            EXPECT_EQ(s_fades[0].frame, entry);
            EXPECT_EQ(s_fades[0].source, 1.0f);
            EXPECT_EQ(s_fades[0].target, 0.0f);
            EXPECT_EQ(s_fades[0].seconds, GM_DMG_FADE_SECONDS);
            EXPECT_EQ(Entries(m)[0].skill, 0u);
        } else {
            EXPECT_TRUE(s_fades.empty());
            EXPECT_EQ(Entries(m)[0].skill, 5u);
        }
        // The monitor has to go before the next case, or it would also receive that case's
        // broadcast hits and add its own fades to s_fades.
        FrameDestroy(m);
    }
}

TEST_F(GmDmgMonitorTest, AHitBringsAFadingEntryBack) {
    const uint32_t m = Monitor(1);
    Hit(3, 5);
    s_land = false; // the fade-out has just begun
    Tick(GM_DMG_FADE_AFTER + 0.1f);
    // The first fade is the entry's fade-in from the hit, the second its fade-out.
    ASSERT_EQ(s_fades.size(), 2u);
    EXPECT_EQ(s_fades[1].target, 0.0f);
    s_fades.clear();
    Hit(4, 5);
    ASSERT_EQ(s_fades.size(), 1u);
    // The fade-in landed at 1 and the fade-out did not land, so the opacity the monitor reads back
    // is still 1.
    EXPECT_EQ(s_fades[0].source, 1.0f);
    EXPECT_EQ(s_fades[0].target, 1.0f);
    // The total goes on from before the fade, 3 + 4 = 7, since the entry had not yet been
    // released.
    EXPECT_EQ(Entries(m)[0].damage, 7);
    Tick(1);
    EXPECT_EQ(Entries(m)[0].skill, 5u);
}

TEST_F(GmDmgMonitorTest, ShrinkingRemovesEntriesFromTheEnd) {
    const uint32_t m = Monitor(3);
    for (uint32_t skill = 1; skill <= 3; ++skill)
        Hit(1, skill);
    ASSERT_EQ(Entries(m).size(), 3u);
    // Room for one entry is left, so skills 2 and 3 go although they were hit later than skill 1.
    Resize(m, 1);
    std::vector<Entry> e = Entries(m);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].skill, 1u);
    // A monitor too low for any entry keeps none and takes no hit.
    FrameSetRect(m, Coord2f{0, 0}, Coord2f{300, 2});
    FrameLayoutRun();
    EXPECT_TRUE(Entries(m).empty());
    Hit(1, 6);
    EXPECT_TRUE(Entries(m).empty());
}

TEST_F(GmDmgMonitorTest, EntryLaysOutIconCounterAndNameByItsWidthAndSide) {
    struct Case {
        float x, width;
        // In the mirrored case the icon sits against the right edge: 200 - 32 = 168.
        float iconX; // from the entry's left edge
        bool nameShown;
    } cases[] = {
        {0, 300, 0, true},
        {0, 120, 0, false}, // no room for the name
        {600, 200, 200 - 32, true}, // far right on the screen: mirrored
    };
    for (const Case& c : cases) {
        const uint32_t m = Ctl(GmDmgMonitorProc, 0, c.x, 0, c.width, 100);
        Hit(1, 2);
        const uint32_t entry = Entries(m)[0].frame;
        FrameLayoutRun();
        const uint32_t icon = FrameGetChild(entry, GM_DMG_ENTRY_CHILD_ICON);
        const Rect2f e = FrameGetOuterRect(entry), i = FrameGetOuterRect(icon);
        EXPECT_EQ(i.x0 - e.x0, c.iconX) << c.x << " " << c.width;
        EXPECT_EQ(i.x1 - i.x0, 32.0f);
        // The icon at the top (y grows upwards); the counter centred in the room above the
        // bottom margin of half a line.
        EXPECT_FLOAT_EQ(i.y1, e.y1) << c.x << " " << c.width;
        const float half = FrameGetTextHeight(entry) / 2;
        const Rect2f n = FrameGetOuterRect(FrameGetChild(entry, GM_DMG_ENTRY_CHILD_COUNTER));
        // Both sides are twice a centre: the counter's on the left, and on the right that of the
        // span from half a line above the entry's bottom to its top.
        EXPECT_FLOAT_EQ(n.y0 + n.y1, e.y0 + half + e.y1) << c.x << " " << c.width;
        EXPECT_TRUE(FrameHasTooltip(icon));
        EXPECT_EQ(FrameGetMouseFlags(icon), uint32_t(FRAME_MOUSE_HOVER)); // for its tooltip only
        const uint32_t name = FrameGetChild(entry, GM_DMG_ENTRY_CHILD_NAME);
        EXPECT_EQ(FrameIsShown(name), c.nameShown) << c.x << " " << c.width;
        if (c.nameShown) { // the name and the icon on opposite sides
            const Rect2f n = FrameGetOuterRect(name);
            EXPECT_TRUE(c.iconX == 0 ? n.x0 > i.x1 : n.x1 < i.x0) << c.x;
        }
        FrameDestroy(m);
    }
}

} // namespace gmdmgtest
} // namespace
