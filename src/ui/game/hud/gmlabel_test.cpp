/*
 * Drives the caption label through its public show functions and checks its texts, styles, layout
 * and timing. Fake services answer from one static world, and the frame system's fade hook is
 * swapped for a recorder, so a fade is seen as a logged entry with its frame, range and seconds
 * and not as a changing opacity. A test sets the world, shows a label, finds it as a child of the
 * screen and advances the frame timer step by step. Rounds clear the log before they look for new
 * fades, and most destroy their label so that the next lookup cannot find it.
 */
#include "ui/game/hud/gmlabel.h"

#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/root/uigmapi.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
namespace gmlabeltest {

// One recorded fade. The equality compares the floats exactly, which works because the expected
// values are whole numbers passed through unchanged.
struct LabelFade {
    uint32_t frame;
    float source, target, seconds;
    bool operator==(const LabelFade&) const = default;
};
std::vector<LabelFade> s_labelFades;

struct LabelWorld {
    uint32_t mission = 7;
    uint32_t mapKind = 0;
    uint32_t mapType = 0;
    uint32_t guildWord = 0;
    uint32_t hallGuild = 0;
    bool holder = false;
};
LabelWorld s_labelWorld;
// Lives outside the fake because MissionGet hands out its address.
ConstMissionClientData s_labelRecord;

const GmLabelProcs s_labelTestProcs = {
    .MissionId = [] { return s_labelWorld.mission; },
    .MapKind = [] { return s_labelWorld.mapKind; },
    .MapType = [](uint32_t) { return s_labelWorld.mapType; },
    .MissionGet = [](uint32_t) -> const ConstMissionClientData* {
        // Rebuilt on each call, so a test may change guildWord between two shows.
        s_labelRecord = {};
        s_labelRecord.name = 4321;
        s_labelRecord.factionThreshold = s_labelWorld.guildWord;
        return &s_labelRecord;
    },
    .HallGuildId = [] { return s_labelWorld.hallGuild; },
    .GuildName = [](uint32_t guild) -> const char16_t* {
        // Guild 5 is the only one known here; any other id behaves as a guild whose name cannot be
        // found.
        return guild == 5 ? u"Wardens" : nullptr;
    },
    .GuildTag = [](uint32_t guild) -> const char16_t* { return guild == 5 ? u"WRD" : nullptr; },
    .FindHolder =
        [](uint32_t, const char16_t** name, const char16_t** tag) {
            *name = u"Holders";
            *tag = u"HLD";
            // The name and tag are written even when the answer is false, so code that ignored the
            // result would show the Holders guild.
            return s_labelWorld.holder;
        },
};

// Returns an empty string for a child without text, so it can be compared without a null check.
std::u16string LabelCoded(uint32_t child) {
    CArray<char16_t> text(32);
    CtlTextGetCodedText(child, &text);
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

class GmLabelTest : public uiskintest::UiCtlTextTest {
  protected:
    void SetUp() override {
        UiCtlTextTest::SetUp();
        s_labelFades.clear();
        s_labelWorld = LabelWorld{};
        GmLabelInstall(&s_labelTestProcs);
        FrameSeams& seams = FrameSeamsGet();
        // Kept so that TearDown can put it back; the seams are shared with tests outside this
        // fixture.
        m_hostFade = seams.contentFade;
        // Only records. As no real fade runs, the opacities stay where the label set them.
        seams.contentFade = [](Frame* f, float source, float target, float seconds, uint32_t) {
            s_labelFades.push_back(LabelFade{IFrameGetId(f), source, target, seconds});
        };
        m_screen = Ctl(ctltest::CtlTestParentProc, 0, 0, 0, 800, 600, nullptr, 50);
    }
    void TearDown() override {
        // The screen goes first, while the fakes are still installed, and takes its labels along.
        // Their destroy messages take them off the static list of live labels, so the next test
        // starts with none.
        FrameDestroy(m_screen);
        GmLabelInstall(nullptr);
        FrameSeamsGet().contentFade = m_hostFade;
        UiCtlTextTest::TearDown();
    }
    // The label made by the last show, or 0.
    uint32_t Shown(uint32_t code = 0) const { return FrameGetChild(m_screen, code); }
    bool Faded(const LabelFade& f) const {
        return std::find(s_labelFades.begin(), s_labelFades.end(), f) != s_labelFades.end();
    }
    uint32_t m_screen = 0;
    void (*m_hostFade)(Frame*, float, float, float, uint32_t) = nullptr;
};

} // namespace gmlabeltest
} // namespace

using namespace gmlabeltest;

TEST_F(GmLabelTest, CaptionFadesInHoldsAndFadesOut) {
    // The time a caption asks for and the hold it should get: 2.6 rounds to 3, while 0, -3 and NaN
    // fall back to 4.
    struct Case {
        float seconds;
        float hold;
    } const cases[] = {{0, 4}, {2.6f, 3}, {-3, 4}, {NAN, 4}, {10, 10}};
    for (const Case& c : cases) {
        std::u16string title = TextEncodeId(700), second = TextEncodeId(701);
        const GmCineLabel caption{title.c_str(), second.c_str(), 0, c.seconds, 0xFF102030};
        GmLabelShow(m_screen, 3, &caption);
        const uint32_t label = Shown(3);
        ASSERT_NE(label, 0u);
        const uint32_t t = FrameGetChild(label, GM_LABEL_CHILD_TITLE);
        const uint32_t u = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
        ASSERT_TRUE(t && u);
        EXPECT_EQ(LabelCoded(t), title);
        EXPECT_EQ(LabelCoded(u), second);
        EXPECT_FLOAT_EQ(FrameGetOpacity(t), 0);
        s_labelFades.clear();
        // A caption has no delay, so the smallest step is enough to fire the title's timer.
        FrameTimerAdvance(0.01f);
        EXPECT_TRUE(Faded({t, 0, 1, 2})) << c.seconds;
        // The clock now stands at 1.01 s, just past the second by which the other line trails the
        // title.
        FrameTimerAdvance(1);
        EXPECT_TRUE(Faded({u, 0, 1, 2})) << c.seconds;
        // Brings the clock to 0.09 s before the hold is over: for a hold of 4 that is 0.01 + 1 +
        // 2.9 = 3.91 s. The next step of 0.2 ends at 4.11 s, past the fade-out.
        FrameTimerAdvance(c.hold - 1.1f);
        EXPECT_FALSE(Faded({label, 1, 0, 2})) << c.seconds;
        FrameTimerAdvance(0.2f);
        EXPECT_TRUE(Faded({label, 1, 0, 2})) << c.seconds;
        FrameDestroy(label);
        // Destroying the frame must also take it off the list of live labels.
        EXPECT_EQ(GmLabelCount(), 0u);
    }
}

TEST_F(GmLabelTest, ANewLabelFadesTheOldOnesOut) {
    std::u16string title = TextEncodeId(700);
    const GmCineLabel caption{title.c_str(), nullptr, 0, 0, 0};
    GmLabelShow(m_screen, 0, &caption);
    const uint32_t first = Shown();
    FrameTimerAdvance(0.5f);
    // Drops the first label's own title fade, so that what follows comes from the second show.
    s_labelFades.clear();
    GmLabelShow(m_screen, 0, &caption);
    // One second, the time for fading all labels, and not the two seconds of a caption's own fade.
    EXPECT_TRUE(Faded({first, 1, 0, 1}));
    EXPECT_TRUE(FrameIsValid(first)); // faded, not removed
    EXPECT_EQ(GmLabelCount(), 1u);
    // The old label's own timeline is over: it never fades in or out again.
    s_labelFades.clear();
    // Longer than a whole default caption of 4 seconds hold and 2 seconds fade, so any timer left
    // on the old label would have fired.
    FrameTimerAdvance(10);
    for (const LabelFade& f : s_labelFades)
        EXPECT_NE(f.frame, first);
    // A cinematic's start fades every label and forgets them.
    GmLabelFadeAll();
    EXPECT_EQ(GmLabelCount(), 0u);
}

TEST_F(GmLabelTest, BadCaptionsShowNothingOrDropTheirSecondLine) {
    const char16_t broken[] = {0x8101, 0};     // an opening of a sequence that never ends
    std::u16string title = TextEncodeId(700), second = TextEncodeId(701);
    const GmCineLabel none{nullptr, second.c_str(), 1, 0, 0};
    const GmCineLabel badTitle{broken, nullptr, 1, 0, 0};
    // A missing title, a broken title and a missing caption are each refused before a frame is
    // made.
    GmLabelShow(m_screen, 0, &none);
    GmLabelShow(m_screen, 0, &badTitle);
    GmLabelShow(m_screen, 0, nullptr);
    EXPECT_EQ(Shown(), 0u);
    // An empty second line still makes a child, but in the plain style 9 although its flag asks
    // for 8. Broken and null lines make no child at all.
    struct Case {
        const char16_t* second;
        uint32_t flag;
        bool shown;
        uint32_t style;
    } const cases[] = {
        {second.c_str(), 1, true, 8}, {second.c_str(), 0, true, 9}, {u"", 1, true, 9},
        {broken, 1, false, 0},        {nullptr, 1, false, 0},
    };
    for (const Case& c : cases) {
        const GmCineLabel caption{title.c_str(), c.second, c.flag, 0, 0};
        GmLabelShow(m_screen, 0, &caption);
        const uint32_t label = Shown();
        ASSERT_NE(label, 0u);
        const uint32_t u = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
        EXPECT_EQ(u != 0, c.shown);
        if (u) {
            EXPECT_EQ(FrameGetTextStyle(u), c.style);
        }
        FrameDestroy(label);
    }
}

TEST_F(GmLabelTest, TitleStandsAboveTheSecondLineAroundTheMiddle) {
    std::u16string title = TextEncodeId(700), second = TextEncodeId(701);
    const GmCineLabel caption{title.c_str(), second.c_str(), 1, 0, 0};
    GmLabelShow(m_screen, 0, &caption);
    // The rectangles below are only settled once a layout pass has run.
    FrameLayoutRun();
    const uint32_t label = Shown();
    Coord2f tp, ts, up, us, size;
    FrameGetRect(label, nullptr, &size, nullptr, nullptr);
    FrameGetRect(FrameGetChild(label, GM_LABEL_CHILD_TITLE), &tp, &ts, nullptr, nullptr);
    FrameGetRect(FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE), &up, &us, nullptr, nullptr);
    // Rules out lines that measure nothing, with which the position checks would say little.
    ASSERT_GT(ts.y, 0);
    // The block of both lines and the gap of 12 is centred. The second line lies at the lower y,
    // and the title follows above it.
    EXPECT_FLOAT_EQ(up.y, size.y / 2 - (ts.y + us.y + 12) / 2);
    EXPECT_FLOAT_EQ(tp.y, up.y + us.y + 12);
    EXPECT_FLOAT_EQ(tp.x, (size.x - ts.x) / 2);
    EXPECT_FLOAT_EQ(up.x, (size.x - us.x) / 2);
}

TEST_F(GmLabelTest, MapNameLabelFollowsTheMapType) {
    // Each case gives the current mission, map kind, map type and hall guild, then whether a label
    // appears and which line and style it has. Kind 1 with type 0 shows nothing, while kind 1 with
    // type 2 does, because that type is labelled outside outposts too.
    struct Case {
        uint32_t mission, kind, type, hall;
        bool label;
        uint32_t line; // 0 for none
        uint32_t style;
    } const cases[] = {
        {7, 0, 0, 0, true, 819, 9},      {7, 1, 0, 0, false, 0, 0},
        {7, 1, 2, 0, true, 23681, 9},    {7, 3, 14, 0, true, 23681, 9},
        {7, 1, 18, 0, true, 71287, 9},   {7, 0, 12, 0, true, 23682, 9},
        {7, 0, 19, 0, true, 77605, 9},   {7, 0, 3, 0, true, 0, 9},
        {7, 0, 500, 0, true, 0, 9},      {646, 0, 0, 0, false, 0, 0},
        {7, 0, 4, 5, true, 510, 8},      {7, 0, 4, 0, true, 0, 9}, // an unknown hall's guild
    };
    for (const Case& c : cases) {
        s_labelWorld.mission = c.mission;
        s_labelWorld.mapKind = c.kind;
        s_labelWorld.mapType = c.type;
        s_labelWorld.hallGuild = c.hall;
        GmLabelShowMapName(m_screen);
        const uint32_t label = Shown();
        // The lookup is sound only because each round destroys its label; one left over would pass
        // for a label in a case that expects none.
        EXPECT_EQ(label != 0, c.label) << c.type;
        if (!label)
            continue;
        EXPECT_EQ(LabelCoded(FrameGetChild(label, GM_LABEL_CHILD_TITLE)),
                  std::u16string(TextEncodeId(4321)));
        const uint32_t u = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
        // A label without a second line must have no child for it, as for type 3, type 500 and the
        // hall whose guild is not known.
        EXPECT_EQ(u != 0, c.line != 0) << c.type;
        if (u) {
            EXPECT_EQ(FrameGetTextStyle(u), c.style) << c.type;
            if (c.line == 510) {
                EXPECT_EQ(LabelCoded(u), std::u16string(TextEncode(510, TEXT_PARAM_LITERAL1, u"Wardens",
                                                              TEXT_PARAM_LITERAL1 + 1, u"WRD", 0)));
            } else {
                EXPECT_EQ(LabelCoded(u), std::u16string(TextEncodeId(c.line))) << c.type;
            }
        }
        // The map's label waits 3 seconds and holds 6.
        s_labelFades.clear();
        // Steps to 2.9 s and then 3.1 s, on either side of the title's start.
        FrameTimerAdvance(2.9f);
        EXPECT_TRUE(s_labelFades.empty());
        FrameTimerAdvance(0.2f);
        EXPECT_TRUE(Faded({FrameGetChild(label, GM_LABEL_CHILD_TITLE), 0, 1, 2}));
        FrameDestroy(label);
    }
}

TEST_F(GmLabelTest, AHeldLocationNamesItsGuild) {
    s_labelWorld.mapType = 0;
    // Becomes the record's factionThreshold; any value but 0 makes the label ask for the holder.
    s_labelWorld.guildWord = 1;
    s_labelWorld.holder = true;
    GmLabelShowMapName(m_screen);
    const uint32_t u = FrameGetChild(Shown(), GM_LABEL_CHILD_SUBTITLE);
    ASSERT_NE(u, 0u);
    std::u16string guild = TextEncode(510, TEXT_PARAM_LITERAL1, u"Holders",
                                      TEXT_PARAM_LITERAL1 + 1, u"HLD", 0);
    std::u16string line = TextEncodeId(819);
    // The map's usual line is not lost: it is the first coded parameter of the held-by text, and
    // the guild's text is the second.
    EXPECT_EQ(LabelCoded(u), std::u16string(TextEncode(33061, TEXT_PARAM_CODED1, line.c_str(),
                                                  TEXT_PARAM_CODED1 + 1, guild.c_str(), 0)));
    EXPECT_EQ(FrameGetTextStyle(u), 8u);
    // Without the record's word the holder is not asked for.
    FrameDestroy(Shown());
    // The holder fake would still answer true, so only the zero threshold can keep the guild out
    // of the line.
    s_labelWorld.guildWord = 0;
    GmLabelShowMapName(m_screen);
    EXPECT_EQ(LabelCoded(FrameGetChild(Shown(), GM_LABEL_CHILD_SUBTITLE)),
              std::u16string(TextEncodeId(819)));
}

TEST_F(GmLabelTest, TheMissionServicesWordsMakeACaption) {
    std::u16string title = TextEncodeId(700), second = TextEncodeId(701);
    const float seconds = 2.6f;
    uint32_t bits = 0;
    // Copies the bit pattern, since the notice carries its float seconds in an integer field.
    memcpy(&bits, &seconds, sizeof(bits));
    const UiMsgMissionFloatText notice = {.text = title.c_str(),
                                          .text2 = second.c_str(),
                                          .kind = 1,
                                          .seconds = bits,
                                          .color = 0xFF405060};
    GmLabelShowFloatText(m_screen, 0, &notice);
    const uint32_t label = Shown();
    ASSERT_NE(label, 0u);
    EXPECT_EQ(LabelCoded(FrameGetChild(label, GM_LABEL_CHILD_TITLE)), title);
    const uint32_t u = FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE);
    EXPECT_EQ(LabelCoded(u), second);
    EXPECT_EQ(FrameGetTextStyle(u), 8u);
    uint32_t color = 0;
    // Reads the colour back from the text control, which shows that it went from the notice
    // through the caption to the line.
    FrameSendMsg(u, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF405060u);
    // Held 3 seconds (2.6 rounded) after the title began.
    s_labelFades.clear();
    FrameTimerAdvance(0.01f);
    // Together with the small step before it this makes 2.91 s; the next step ends at 3.11 s, past
    // the hold of 3.
    FrameTimerAdvance(2.9f);
    EXPECT_FALSE(Faded({label, 1, 0, 2}));
    FrameTimerAdvance(0.2f);
    EXPECT_TRUE(Faded({label, 1, 0, 2}));
    // Kind 0, as the mission service posts its captions: the second line keeps the plain style.
    UiMsgMissionFloatText plain = notice;
    plain.kind = 0;
    // Uses child code 2 because the first label still stands at code 0: it has been faded but not
    // destroyed.
    GmLabelShowFloatText(m_screen, 2, &plain);
    ASSERT_NE(Shown(2), 0u);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(Shown(2), GM_LABEL_CHILD_SUBTITLE)), 9u);
    GmLabelShowFloatText(m_screen, 1, nullptr);
    EXPECT_EQ(Shown(1), 0u);
}

// The label reads a map's kind as the map windows do: a late map the character has not unlocked
// is locked, and then gets no label outside an outpost; once unlocked its record's type shows.
TEST_F(GmLabelTest, LockedMapsGetNoLabelOutsideAnOutpost) {
    // Static, because the service table holds plain function pointers and lambdas without captures
    // can reach only static data.
    static ConstMissionClientData s_late;
    static uint32_t s_unlock[1];
    static const UiMapLocationProcs location = {
        .missionGet = [](uint32_t) -> const ConstMissionClientData* { return &s_late; },
        .missionBitsA = [](uint32_t* words) -> const uint32_t* { return *words = 0, nullptr; },
        .missionBitsC = [](uint32_t* words) -> const uint32_t* { return *words = 0, nullptr; },
        .missionTestBitsAB = [](uint32_t) { return 0u; },
        .unlockBits = [](uint32_t* words) -> const uint32_t* { return *words = 1, s_unlock; },
    };
    // Puts the defaults back for a moment so that the real MapType can be read from them. It then
    // goes into a copy of the fakes, and the lock rule runs against the record below.
    GmLabelInstall(nullptr);
    // Static so that the table is still there when TearDown, which runs after this body has ended,
    // removes it.
    static GmLabelProcs procs;
    procs = s_labelTestProcs;
    procs.MapType = GmLabelSvc().MapType;
    GmLabelInstall(&procs);
    UiMapLocationInstall(&location);
    s_late = {};
    s_late.world = 4;
    s_late.missionFlags = 0x100;
    // The number of the unlock bit: the loop sets 1 << 5 in the first unlock word to open this
    // map.
    s_late.challenge = 5;
    s_late.mapType = 2;
    // Not an outpost, so only the map type can earn a label: type 2 when unlocked, and none while
    // locked.
    s_labelWorld.mapKind = 1;
    // The locked round has to come first. It leaves no frame behind, whereas a label from the
    // unlocked round would still be found at code 0.
    for (const bool unlocked : {false, true}) {
        s_unlock[0] = unlocked ? 1u << 5 : 0;
        GmLabelShowMapName(m_screen);
        const uint32_t label = Shown();
        EXPECT_EQ(label != 0, unlocked);
        if (label) {
            EXPECT_EQ(LabelCoded(FrameGetChild(label, GM_LABEL_CHILD_SUBTITLE)),
                      std::u16string(TextEncodeId(23681)));
        }
    }
    // TearDown resets the label's services but not the map location's, so the test does that
    // itself.
    UiMapLocationInstall(nullptr);
}
