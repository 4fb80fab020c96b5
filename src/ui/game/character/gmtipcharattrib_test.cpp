/*
 * Tests the attribute tooltip's text and its frame against a small fake world. Most tests change
 * the world, build the text for some section styles and compare it with coded text put together by
 * the helpers here. The last one creates a real tooltip frame and broadcasts notices to see which
 * of them make it read the world again. Comparison is by exact coded string, so the helpers must
 * list their parameters in the same order as the tooltip code does.
 */
#include "ui/game/character/gmtipcharattrib.h"

#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictledit_test_util.h"

#include <initializer_list>
#include <map>
#include <string>

namespace {
namespace gmtipattribtest {

// NAME and DESCRIPTION follow from ATTRIB by the fakes below: 9000 + 7 and 9100 + 7.
constexpr uint32_t AGENT = 33, ATTRIB = 7, NAME = 9007, DESCRIPTION = 9107;

struct World {
    std::map<uint32_t, CharCliAttribEntry> entries; // by attribute, of AGENT
    uint32_t avail = 0;
    uint32_t map = MISSION_MAP_OUTPOST, mapFlag = 0;
};
World s_world;

const GmTipCharAttribProcs s_fake = {
    .Entry = [](uint32_t agent, uint32_t attrib) -> const CharCliAttribEntry* {
        // find is used because operator[] would add an empty entry, and a missing attribute must
        // give null. The pointer leads into the map itself, so a test's later edits show at the
        // next read.
        auto it = s_world.entries.find(attrib);
        return agent == AGENT && it != s_world.entries.end() ? &it->second : nullptr;
    },
    .PointsAvail = [](uint32_t) { return s_world.avail; },
    .Map = [] { return s_world.map; },
    .MapFlag = [] { return s_world.mapFlag; },
    .Name = [](uint32_t attrib) { return 9000 + attrib; },
    .Description = [](uint32_t attrib) { return 9100 + attrib; },
};

std::u16string S(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}
std::u16string Id(uint32_t id) {
    return S(TextEncodeId(id));
}
const std::u16string& Name() {
    static const std::u16string name = Id(NAME);
    return name;
}
// Coded texts appended one to the other, as the text buffer joins them.
std::u16string Cat(std::initializer_list<std::u16string> parts) {
    std::u16string out;
    for (const std::u16string& p : parts)
        out = out.empty() ? p : S(TextConcatCoded(out.c_str(), p.c_str()));
    return out;
}
std::u16string Value(uint32_t text, uint32_t level, uint32_t value) {
    return S(TextEncode(text, TEXT_PARAM_NUM1, level, TEXT_PARAM_NUM1 + 1u, value,
                        TEXT_PARAM_CODED1, Name().c_str(), 0u));
}
std::u16string Step(uint32_t text, uint32_t points, uint32_t from, uint32_t to) {
    return S(TextEncode(text, TEXT_PARAM_NUM1, points, TEXT_PARAM_NUM1 + 1u, from,
                        TEXT_PARAM_NUM1 + 2u, to, TEXT_PARAM_CODED1, Name().c_str(), 0u));
}
// Here the name comes before the number, unlike in Value and Step.
std::u16string Short(uint32_t missing) {
    return S(TextEncode(712, TEXT_PARAM_CODED1, Name().c_str(), TEXT_PARAM_NUM1, missing, 0u));
}

class GmTipCharAttribTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        // A fresh world is an outpost with map flag 0, where lowering carries no warning.
        s_world = World{};
        // Level 5 bought, 7 shown, 3 points back on lowering, 4 to raise.
        s_world.entries[ATTRIB] = CharCliAttribEntry{ATTRIB, 5, 7, 3, 4};
        s_world.avail = 10;
        GmTipCharAttribInstall(&s_fake);
    }
    void TearDown() override {
        GmTipCharAttribInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    static std::u16string Build(uint32_t styles, uint32_t agent = AGENT) {
        CArray<char16_t> out;
        GmTipCharAttribBuild(styles, agent, ATTRIB, &out);
        return out.Count() ? S(out.Ptr()) : std::u16string();
    }
    static std::u16string Shown(uint32_t tip) {
        CArray<char16_t> text;
        CtlTextMlGetCodedText(FrameGetChild(tip, GM_TIP_ATTRIB_CHILD_TEXT), &text);
        return text.Count() ? S(text.Ptr()) : std::u16string();
    }
};

TEST_F(GmTipCharAttribTest, StylesChooseTheSectionsWithBreaksOnlyBetweenThem) {
    constexpr uint32_t V = GM_TIP_ATTRIB_STYLE_VALUE, L = GM_TIP_ATTRIB_STYLE_LOWER,
                       R = GM_TIP_ATTRIB_STYLE_RAISE;
    // The numbers come from SetUp's entry: lowering gives back 3 points and goes from 5 to 4,
    // raising costs 4 and goes from 5 to 6. With 10 points in an outpost neither note is added.
    const std::u16string value = Value(708, 5, 7), lower = Step(709, 3, 5, 4),
                         raise = Step(711, 4, 5, 6);
    struct Case {
        uint32_t styles;
        std::u16string text;
    } cases[] = {
        {0, Cat({Name(), Id(2), Id(DESCRIPTION)})},
        {V, value},
        {R, raise},
        {V | R, Cat({value, Id(2), Id(2), raise})},
        {V | L | R, Cat({value, Id(2), Id(2), lower, Id(2), Id(2), raise})},
        {L | R, Cat({lower, Id(2), Id(2), raise})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build(c.styles), c.text) << std::hex << c.styles;
    // An agent without the attribute can only be told what it is.
    EXPECT_EQ(Build(V, AGENT + 1), Cat({Name(), Id(2), Id(DESCRIPTION)}));
}

TEST_F(GmTipCharAttribTest, ValueBelowZeroShowsAsZero) {
    struct Case {
        uint32_t level;
        int32_t value;
        std::u16string text;
    } cases[] = {
        {5, 5, Value(707, 5, 5)},
        {5, -2, Value(708, 5, 0)},
        {0, -2, Value(707, 0, 0)},
    };
    for (const Case& c : cases) {
        s_world.entries[ATTRIB].baseValue = c.level;
        // The field is unsigned, so -2 goes in as its wrapped value and the tooltip has to read it
        // back as signed. In the last row it becomes 0, equal to the level, which picks text 707.
        s_world.entries[ATTRIB].value = uint32_t(c.value);
        EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_VALUE), c.text) << c.value;
    }
}

TEST_F(GmTipCharAttribTest, LoweringAndRaisingAddTheirNotes) {
    // Lowering outside an outpost, where the map keeps no refund, warns of the loss.
    s_world.map = MISSION_MAP_GAME;
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_LOWER), Cat({Step(709, 3, 5, 4), Id(710)}));
    s_world.mapFlag = 1;
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_LOWER), Step(709, 3, 5, 4));
    // Raising names the missing points only when there are too few.
    s_world.avail = 1;
    // A cost of 4 with 1 point leaves 3 missing. With exactly 4 points, just below, the note must
    // be gone.
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_RAISE), Cat({Step(711, 4, 5, 6), Short(3)}));
    s_world.avail = 4;
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_RAISE), Step(711, 4, 5, 6));
    // An attribute that can't be raised has no price.
    s_world.entries[ATTRIB].nextCost = -1;
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_RAISE), u"");
}

TEST_F(GmTipCharAttribTest, NothingToLowerAtLevelZero) {
    s_world.map = MISSION_MAP_GAME;
    s_world.entries[ATTRIB] = CharCliAttribEntry{ATTRIB, 0, 0, 0, 1};
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_LOWER), u"");
    // The raising section then stands alone, without breaks before it.
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_LOWER | GM_TIP_ATTRIB_STYLE_RAISE), Step(711, 1, 0, 1));
    // One level bought can be given back, down to 0.
    s_world.entries[ATTRIB].baseValue = 1;
    // The map is still outside an outpost with flag 0, so the loss warning follows even though the
    // refund is 0.
    EXPECT_EQ(Build(GM_TIP_ATTRIB_STYLE_LOWER), Cat({Step(709, 0, 1, 0), Id(710)}));
}

TEST_F(GmTipCharAttribTest, TooltipFollowsItsOwnAgentAndAttribute) {
    const GmTipCharAttribParam p{AGENT, ATTRIB};
    const uint32_t tip =
        Ctl(GmTipCharAttribProc, GM_TIP_ATTRIB_STYLE_VALUE, 10, 10, 300, 100, &p, 5);
    ASSERT_NE(tip, 0u);
    EXPECT_EQ(Shown(tip), Value(708, 5, 7));
    // Changed without a notice, so the tooltip goes on showing 7. The next two broadcasts are for
    // attribute 8 and for another agent; had either caused a rebuild, the 9 would show.
    s_world.entries[ATTRIB].value = 9;
    CharCliAttribEntry other{ATTRIB + 1, 1, 1, 0, 0};
    // The notices are laid out by hand as two pointer-sized words, the agent and then the entry's
    // address.
    uintptr_t otherEntry[2] = {AGENT, reinterpret_cast<uintptr_t>(&other)};
    FrameBroadcastMsg(0x10000030, otherEntry, nullptr);
    uintptr_t otherAgent[2] = {AGENT + 1, 0};
    FrameBroadcastMsg(0x1000002e, otherAgent, nullptr);
    EXPECT_EQ(Shown(tip), Value(708, 5, 7));
    uintptr_t own[2] = {AGENT, reinterpret_cast<uintptr_t>(&s_world.entries[ATTRIB])};
    FrameBroadcastMsg(0x10000030, own, nullptr);
    EXPECT_EQ(Shown(tip), Value(708, 5, 9));
    s_world.entries[ATTRIB].value = 5;
    // This notice is matched by agent alone, so the entry word in own plays no part in it.
    FrameBroadcastMsg(0x1000002e, own, nullptr);
    EXPECT_EQ(Shown(tip), Value(707, 5, 5));
    // Offered 1000, the tooltip must still keep to its own limit of 400.
    EXPECT_LE(FrameMeasure(tip, Coord2f{1000, 1000}).x, 400.0f);
}

} // namespace gmtipattribtest
} // namespace
