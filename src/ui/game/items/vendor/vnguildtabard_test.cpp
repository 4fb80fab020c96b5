/*
 * Drives the guild tabard page and its pickers by clicks, notifications and broadcasts, with the
 * game services, the doll and the art replaced by fakes. The fakes answer from the s_tb globals
 * and record into them: a test sets guild, rank, tabard and random draws, acts on the page, then
 * checks the designs sent, the messages the doll got and the images drawn. The fixture resets that
 * state and installs the fakes before a page is made, and puts the defaults back afterwards. The
 * pattern steps and the arrow images are checked by calling their functions directly, without a
 * page.
 */
#include "ui/game/items/vendor/vnguildtabard.h"

#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlslider.h"
#include "event/frame/frameapi.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/agents/gmagentdoll.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/items/vendor/vendor.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnpage_test_util.h"

#include <deque>
#include <map>
#include <vector>

namespace {
namespace vnguildtabardtest {

using vnpagetest::s_world;

// The odd count makes the two rows of the emblem strip uneven (2 and 3), and 5 is the first emblem
// index out of range. The fee is also the gold SetUp hands out, so a page opens with exactly
// enough.
constexpr uint32_t TABARD_EMBLEMS = 5, TABARD_FEE = 100;

// One call of sendTabard. The design is copied, so it can be compared after the page has moved on.
struct TabardSent {
    uint32_t fee;
    GuildTabard design;
};
// One message the doll received. Agent and framing messages fill value and leave tabard zeroed; a
// tabard message has value 0.
struct TabardDollMsg {
    uint32_t msg;
    uintptr_t value;      // agent or framing kind
    GuildTabard tabard{}; // of a tabard message
};

// The guild id the page is told, 0 for none. SetUp makes it 12, so a test of the guildless page
// has to clear it before calling Page.
uint32_t s_tbGuild = 0;
// 5 counts as the leader and 4 as an officer, as the accept test's cases show.
int32_t s_tbRank = 5;
bool s_tbHasTabard = false;
GuildTabard s_tbTabard{};
std::vector<TabardSent> s_tbSent;
std::vector<TabardDollMsg> s_tbDoll;
// Draws are handed out front first, in the order the pickers ask: six for the colours, one for the
// emblem, two for the pattern. A test that scripts none gets 0 for every draw.
std::deque<uint32_t> s_tbRandom;

// Takes the place of the agent doll and records the three messages the page steers it with. The
// rest goes to the base procedure, so the frame still behaves as a normal child.
int TabardDollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case AGENT_DOLL_MSG_SET_AGENT:
        s_tbDoll.push_back({hdr->msgId, reinterpret_cast<uintptr_t>(p1)});
        return 1;
    case AGENT_DOLL_MSG_SET_FRAMING:
        s_tbDoll.push_back({hdr->msgId, static_cast<const GmDollFramingParam*>(p1)->kind});
        return 1;
    case AGENT_DOLL_MSG_SET_TABARD:
        // The tabard is copied out of the parameter, because the pointer need not outlive the
        // message.
        s_tbDoll.push_back({hdr->msgId, 0, *static_cast<const GuildTabard*>(p1)});
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// The lambdas read the globals at the time of the call, so a test can change guild, rank or tabard
// while a page is open and then broadcast the matching message.
const VnGuildTabardProcs s_tbProcs = {
    .ownGuildId = [] { return s_tbGuild; },
    .ownGuildTabard = []() -> const GuildTabard* { return s_tbHasTabard ? &s_tbTabard : nullptr; },
    .ownRank = [] { return s_tbRank; },
    .controlledAgent = [] { return 77u; },
    .sendTabard =
        [](uint32_t fee, const GuildTabard& t) {
            s_tbSent.push_back({fee, t});
        },
    .random =
        [] {
            // An exhausted queue answers 0 instead of calling front() on an empty deque, which
            // would be undefined.
            if (s_tbRandom.empty())
                return 0u;
            // Copied before the pop, which destroys the element front() refers to.
            const uint32_t v = s_tbRandom.front();
            s_tbRandom.pop_front();
            return v;
        },
    .validEmblemCount = [] { return TABARD_EMBLEMS; },
    .dollProc = TabardDollProc,
};

// Lets the colour grid run without art: image lists and textures are null, drawing does nothing,
// and every colour lookup succeeds with a neutral adjustment.
const GmCtlColorPickProcs s_tbColorProcs = {
    .GuildColor =
        [](uint32_t, ColorAdjust* a) {
            *a = COLOR_ADJUST_NEUTRAL;
            return true;
        },
    .ItemColor =
        [](uint32_t, ColorAdjust* a) {
            *a = COLOR_ADJUST_NEUTRAL;
            return true;
        },
    .FrameImagesCreate = []() -> HANDLE { return nullptr; },
    .ColorImagesCreate = []() -> HANDLE { return nullptr; },
    .NewImage = [](HANDLE) { return 0u; },
    .MaskTexture = [](HANDLE) -> HANDLE { return nullptr; },
    .TintedTexture = [](HANDLE, const ColorAdjust&) -> HANDLE { return nullptr; },
    .UpdateImage = [](HANDLE, uint32_t, HANDLE) {},
    .ShowImage = [](uint32_t, const Rect2f&, HANDLE, uint32_t, unsigned) {},
    .HandleClose = [](HANDLE) {},
};

// What the emblem items drew: an image of the frame art (material 0) or an emblem.
struct EmblemDrawn {
    uint32_t frame, image;
    uintptr_t material;
    unsigned layer;
    bool operator==(const EmblemDrawn&) const = default;
};
std::vector<EmblemDrawn> s_tbDrawn;
// emblemMaterial adds one and releaseMaterial takes one away, so a count above 0 is a leak and one
// below 0 a double release. Releasing null would show up as key 0 at -1.
std::map<uintptr_t, int> s_tbMaterials; // material -> references held
constexpr uint32_t TABARD_EMBLEM_WITHOUT_ART = 3;
// The frame image list is the dummy handle 1, since null would mean that the art is missing.
// Emblem materials are 100 plus the emblem, so a recorded draw tells which emblem it was and
// cannot be mistaken for a frame image, whose material is 0.
const VnTabardEmblemArtProcs s_tbArt = {
    .frameImages = [] { return reinterpret_cast<HANDLE>(uintptr_t(1)); },
    .emblemMaterial = [](uint32_t emblem) -> HANDLE {
        // Returns before the count, so this emblem leaves no entry in s_tbMaterials.
        if (emblem == TABARD_EMBLEM_WITHOUT_ART)
            return nullptr;
        ++s_tbMaterials[100 + emblem];
        return reinterpret_cast<HANDLE>(uintptr_t(100 + emblem));
    },
    .showImage =
        [](uint32_t frame, const Rect2f&, HANDLE, uint32_t image, unsigned layer) {
            s_tbDrawn.push_back({frame, image, 0, layer});
        },
    .showMaterial =
        [](uint32_t frame, const Rect2f&, HANDLE material, unsigned layer) {
            s_tbDrawn.push_back({frame, 0, reinterpret_cast<uintptr_t>(material), layer});
        },
    .closeImages = [](HANDLE) {},
    .releaseMaterial =
        [](HANDLE material) { --s_tbMaterials[reinterpret_cast<uintptr_t>(material)]; },
};

// Builds a design's colour word. Hue comes first and brightness second: TabardColor(3, 15) is hue
// 3 at full brightness.
uint32_t TabardColor(uint32_t hue, uint32_t brightness) {
    return ConstColorGuildPack(ConstGuildColor{hue, brightness});
}

// Opens pages over the fakes and gives the tests short ways to click, to read the design back from
// the pickers and to find what the doll was last shown. By default the player leads guild 12, has
// the exact fee and the guild has no tabard, so a page starts from a random design.
class VnGuildTabardTest : public vnpagetest::VnPageTest {
  protected:
    // The base fixture is set up first, because s_world is its state and the gold is written on
    // top of it. The fakes go in before any page exists, as a page talks to them while it is being
    // created.
    void SetUp() override {
        VnPageTest::SetUp();
        s_tbGuild = 12;
        s_tbRank = 5;
        s_tbHasTabard = false;
        s_tbTabard = {};
        s_tbSent.clear();
        s_tbDoll.clear();
        s_tbRandom.clear();
        s_world.gold = TABARD_FEE;
        s_tbDrawn.clear();
        s_tbMaterials.clear();
        VnGuildTabardInstall(&s_tbProcs);
        GmCtlColorPickInstall(&s_tbColorProcs);
        VnTabardEmblemArtInstall(&s_tbArt);
    }
    // Passing null puts each set of defaults back, so no later test runs on these fakes. The base
    // fixture goes last, the reverse of SetUp.
    void TearDown() override {
        VnTabardEmblemArtInstall(nullptr);
        GmCtlColorPickInstall(nullptr);
        VnGuildTabardInstall(nullptr);
        VnPageTest::TearDown();
    }
    // The descriptor is a local, so the page can read it only while it is being created; the fee
    // checked later in s_tbSent has to be kept by the page itself.
    uint32_t Page() {
        const VendorServiceDesc desc =
            CharTransactionNotice(CHAR_TRANSACTION_GUILD_TABARD, 44, TABARD_FEE, 1);
        return Ctl(GuildTabardPageProc, 0, 0, 0, 700, 500, &desc, 4);
    }
    // Sends the click to the button itself, so a disabled button gets it too. The accept test
    // relies on this to see that nothing is sent.
    static void Click(uint32_t frame, uint32_t code) {
        FrameSendMsg(FrameGetChild(frame, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    static uint32_t Picker(uint32_t page, uint32_t code) { return FrameGetChild(page, code); }
    // The design as the pickers hold it.
    static GuildTabard Design(uint32_t page) {
        // Starts from zeros and lets the three pickers fill in their own words in turn. A word
        // that no picker writes would stay 0 and show up in the comparison.
        GuildTabard t{};
        for (uint32_t code : {VN_TABARD_CHILD_COLOR_PICKER, VN_TABARD_CHILD_EMBLEM_PICKER,
                              VN_TABARD_CHILD_PATTERN_PICKER})
            FrameSendMsg(Picker(page, code), VN_TABARD_PICKER_MSG_WRITE, nullptr, &t);
        return t;
    }
    // Searches from the newest message back, skipping agent and framing messages. Without any
    // tabard message it fails the test and returns a zeroed design.
    static GuildTabard LastShown() {
        for (auto it = s_tbDoll.rbegin(); it != s_tbDoll.rend(); ++it)
            if (it->msg == AGENT_DOLL_MSG_SET_TABARD)
                return it->tabard;
        ADD_FAILURE() << "no design shown";
        return {};
    }
    // Asks every emblem item rather than the picker, and returns a list, so that no selection or
    // two at once fails the comparison as well as a wrong one.
    static std::vector<uint32_t> SelectedEmblems(uint32_t page) {
        const uint32_t list =
            VnViewContent(FrameGetChild(Picker(page, VN_TABARD_CHILD_EMBLEM_PICKER),
                                        VN_TABARD_EMBLEM_CHILD_STRIP));
        std::vector<uint32_t> out;
        for (uint32_t e = 0; e < TABARD_EMBLEMS; ++e)
            if (FrameSendMsg(CtlFrameListGetItemFrameId(list, e),
                             VN_TABARD_EMBLEM_ITEM_MSG_IS_SELECTED, nullptr, nullptr))
                out.push_back(e);
        return out;
    }
};

// Compares all seven words, including GUILD_TABARD_EXTRA, which has no control of its own on the
// page.
bool SameDesign(const GuildTabard& a, const GuildTabard& b) {
    for (uint32_t i = 0; i < GUILD_TABARD_WORDS; ++i)
        if (a.values[i] != b.values[i])
            return false;
    return true;
}

} // namespace vnguildtabardtest
} // namespace

using namespace vnguildtabardtest;

TEST_F(VnGuildTabardTest, TheGuildsDesignOpensAndIsBoughtOnlyOnceChanged) {
    s_tbHasTabard = true;
    // The words differ from one another so that a swapped pair would be noticed. The extra word 9
    // has to come back through the pickers, because Design starts from zeros.
    s_tbTabard = {{TabardColor(3, 4), TabardColor(5, 6), TabardColor(7, 8), 2, 30, 4, 9}};
    const uint32_t page = Page();
    ASSERT_EQ(s_tbDoll.size(), 3u);
    EXPECT_EQ(s_tbDoll[0].msg, AGENT_DOLL_MSG_SET_AGENT);
    EXPECT_EQ(s_tbDoll[0].value, 77u);
    EXPECT_EQ(s_tbDoll[1].msg, AGENT_DOLL_MSG_SET_FRAMING);
    EXPECT_EQ(s_tbDoll[1].value, VN_TABARD_FRAMING_FULL);
    EXPECT_TRUE(SameDesign(LastShown(), s_tbTabard));
    EXPECT_TRUE(SameDesign(Design(page), s_tbTabard)) << "every picker starts from the guild's design";
    EXPECT_FALSE(Enabled(page, VN_TABARD_CHILD_ACCEPT)) << "nothing changed yet";

    // Pattern 30 steps to 31, the last of its pair, so the pair stays 2 and one word changes.
    Click(Picker(page, VN_TABARD_CHILD_PATTERN_PICKER), VN_TABARD_PATTERN_CHILD_RIGHT);
    GuildTabard expected = s_tbTabard;
    expected.values[GUILD_TABARD_PATTERN] = 31;
    EXPECT_TRUE(SameDesign(LastShown(), expected));
    ASSERT_TRUE(Enabled(page, VN_TABARD_CHILD_ACCEPT));
    Click(page, VN_TABARD_CHILD_ACCEPT);
    ASSERT_EQ(s_tbSent.size(), 1u);
    EXPECT_EQ(s_tbSent[0].fee, TABARD_FEE);
    EXPECT_TRUE(SameDesign(s_tbSent[0].design, expected));
    EXPECT_FALSE(Enabled(page, VN_TABARD_CHILD_ACCEPT)) << "awaiting the answer";

    // A refusal keeps the design for another try; its box leaves the help text alone.
    Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_TABARD, 3});
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_MSGBOX), 0u);
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_HELP), 0u);
    EXPECT_TRUE(Enabled(page, VN_TABARD_CHILD_ACCEPT));
    // The refusal ended the pending purchase, so a success notice now must not close the page.
    // After the second click the same broadcast answers a real request and the page asks to exit.
    ctltest::s_ctlNotes.clear();
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_TABARD});
    EXPECT_TRUE(ctltest::s_ctlNotes.empty()) << "nothing was issued";
    Click(page, VN_TABARD_CHILD_ACCEPT);
    Broadcast(UI_MSG_CHAR_VENDOR_VALUE, {CHAR_TRANSACTION_GUILD_TABARD});
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
}

TEST_F(VnGuildTabardTest, AcceptNeedsTheLeaderAndTheFee) {
    struct Case {
        const char* what;
        int32_t rank;
        uint32_t gold;
        bool on;
    } const cases[] = {
        {"leader with the fee", 5, TABARD_FEE, true},
        {"officer", 4, TABARD_FEE, false},
        {"one short", 5, TABARD_FEE - 1, false},
    };
    // No guild tabard is set, so the design is random and counts as a change. Accept then depends
    // on rank and gold alone.
    const uint32_t page = Page();
    for (const Case& c : cases) {
        // The globals are changed before the broadcasts, so the page finds the new values whether
        // it asks the services or reads the message.
        s_tbRank = c.rank;
        s_world.gold = c.gold;
        Broadcast(UI_MSG_GUILD_OWN_RANK, {uintptr_t(c.rank)});
        Broadcast(UI_MSG_ITEM_GOLD, {5, c.gold});
        EXPECT_EQ(Enabled(page, VN_TABARD_CHILD_ACCEPT), c.on) << c.what;
        Click(page, VN_TABARD_CHILD_ACCEPT);
        EXPECT_EQ(s_tbSent.size(), c.on ? 1u : 0u) << c.what;
        // The click left the page awaiting an answer, which also disables accept. The refusal
        // clears that, so the next cases are off because of rank or gold and not because of a
        // pending purchase.
        if (c.on)
            Broadcast(UI_MSG_CHAR_VENDOR_NOTICE, {CHAR_TRANSACTION_GUILD_TABARD, 3});
        s_tbSent.clear();
    }
}

TEST_F(VnGuildTabardTest, WithoutATabardTheDesignIsRandomAndTheEmblemNeverRepeats) {
    // Colours: brightness then hue for background, emblem, pattern; then the emblem; then pair
    // and pattern.
    s_tbRandom = {0x11, 0x12, 0x23, 0x24, 0x35, 0x36, 7, 10, 33};
    const uint32_t page = Page();
    const GuildTabard expected = {
        {TabardColor(2, 1), TabardColor(6, 5), TabardColor(4, 3), 1, 1, 7 % TABARD_EMBLEMS, 0}};
    EXPECT_TRUE(SameDesign(Design(page), expected));
    EXPECT_TRUE(SameDesign(LastShown(), expected));
    EXPECT_TRUE(Enabled(page, VN_TABARD_CHILD_ACCEPT));
    EXPECT_EQ(SelectedEmblems(page), std::vector<uint32_t>{2});

    // Drawing the emblem already chosen takes the next one, wrapping at the end.
    for (uint32_t draw : {2u, 3u, 4u}) {
        const uint32_t before = Design(page).values[GUILD_TABARD_EMBLEM];
        // Adding a multiple of 5 leaves the emblem unchanged after the reduction, so the draw hits
        // the one already chosen. The rounds go 2 to 3, 3 to 4 and then 4 to 0, which is the wrap.
        s_tbRandom = {0, 0, 0, 0, 0, 0, before + draw * TABARD_EMBLEMS, 0, 0};
        Click(page, VN_TABARD_CHILD_RANDOM);
        const uint32_t after = Design(page).values[GUILD_TABARD_EMBLEM];
        EXPECT_EQ(after, (before + 1) % TABARD_EMBLEMS) << draw;
        EXPECT_EQ(SelectedEmblems(page), std::vector<uint32_t>{after});
    }
}

TEST_F(VnGuildTabardTest, PatternStepsWrapAcrossPairs) {
    struct Case {
        VnTabardStep step;
        uint32_t pair, pattern, wantPair, wantPattern;
    } const cases[] = {
        {VN_TABARD_STEP_BACK, 0, 0, 8, 31},         {VN_TABARD_STEP_FORWARD, 8, 31, 0, 0},
        {VN_TABARD_STEP_BACK, 3, 5, 3, 4},          {VN_TABARD_STEP_FORWARD, 3, 5, 3, 6},
        {VN_TABARD_STEP_PAIR_BACK, 0, 7, 8, 7},     {VN_TABARD_STEP_PAIR_FORWARD, 8, 7, 0, 7},
        {VN_TABARD_STEP_FORWARD, 2, 31, 3, 0},      {VN_TABARD_STEP_BACK, 2, 0, 1, 31},
    };
    for (const Case& c : cases) {
        uint32_t pair = c.pair, pattern = c.pattern;
        // With 9 pairs of 32 patterns, a single step carries into the neighbouring pair: back from
        // 0/0 gives 8/31, forward from 2/31 gives 3/0. A pair step keeps the pattern, so 0/7 goes
        // back to 8/7.
        VnTabardPatternStep(c.step, 9, 32, &pair, &pattern);
        EXPECT_EQ(pair, c.wantPair) << c.step << " " << c.pair << " " << c.pattern;
        EXPECT_EQ(pattern, c.wantPattern) << c.step << " " << c.pair << " " << c.pattern;
    }
}

TEST_F(VnGuildTabardTest, AGuildDesignOutOfRangeStartsTheChoicesAtTheFirst) {
    s_tbHasTabard = true;
    // Background, pair, pattern, emblem and extra are out of range, the emblem by just one.
    // Cutting 0x1FF to a byte would give 0xFF, so the 0 expected below shows that the word is
    // replaced and not truncated.
    s_tbTabard = {{0x1FF, TabardColor(1, 1), TabardColor(2, 2), 40, 999, TABARD_EMBLEMS, 0x300}};
    const uint32_t page = Page();
    const GuildTabard d = Design(page);
    EXPECT_EQ(d.values[GUILD_TABARD_BACKGROUND_COLOR], 0u);
    EXPECT_EQ(d.values[GUILD_TABARD_PATTERN_PAIR], 0u);
    EXPECT_EQ(d.values[GUILD_TABARD_PATTERN], 0u);
    EXPECT_EQ(d.values[GUILD_TABARD_EMBLEM], 0u);
    EXPECT_EQ(d.values[GUILD_TABARD_EXTRA], 0u);
    EXPECT_EQ(SelectedEmblems(page), std::vector<uint32_t>{0});
    // Stepping stays inside the choices.
    Click(Picker(page, VN_TABARD_CHILD_PATTERN_PICKER), VN_TABARD_PATTERN_CHILD_LEFT);
    EXPECT_EQ(Design(page).values[GUILD_TABARD_PATTERN_PAIR], 8u);
    EXPECT_EQ(Design(page).values[GUILD_TABARD_PATTERN], 31u);
}

TEST_F(VnGuildTabardTest, ColourPartsEditTheirOwnWords) {
    s_tbHasTabard = true;
    // The words are in the order background, pattern, emblem, while the picker's parts run
    // background, emblem, pattern. Six different numbers expose any mix-up of the two orders.
    s_tbTabard = {{TabardColor(1, 2), TabardColor(3, 4), TabardColor(5, 6), 0, 0, 0, 0}};
    const uint32_t page = Page();
    const uint32_t colors = Picker(page, VN_TABARD_CHILD_COLOR_PICKER);
    const uint32_t slider = FrameGetChild(colors, VN_TABARD_COLOR_CHILD_BRIGHTNESS);
    EXPECT_EQ(CtlSliderGetValue(slider), 6) << "the emblem part is current at first";
    Click(colors, VN_TABARD_COLOR_CHILD_BACKGROUND);
    EXPECT_EQ(CtlSliderGetValue(slider), 2);
    FrameNotifyParent(FrameGetChild(colors, VN_TABARD_COLOR_CHILD_GRID),
                      GM_CTL_COLOR_PICK_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t(9)),
                      nullptr);
    EXPECT_EQ(LastShown().values[GUILD_TABARD_BACKGROUND_COLOR], TabardColor(9, 2));
    Click(colors, VN_TABARD_COLOR_CHILD_PATTERN);
    // The value is set before the notification, because the picker reads it back from the slider
    // when it is told of a change.
    CtlSliderSetValue(slider, 15);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, nullptr, nullptr);
    const GuildTabard shown = LastShown();
    EXPECT_EQ(shown.values[GUILD_TABARD_PATTERN_COLOR], TabardColor(3, 15));
    EXPECT_EQ(shown.values[GUILD_TABARD_EMBLEM_COLOR], TabardColor(5, 6));
    // A hue outside the grid changes nothing.
    FrameNotifyParent(FrameGetChild(colors, VN_TABARD_COLOR_CHILD_GRID),
                      GM_CTL_COLOR_PICK_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t(16)),
                      nullptr);
    EXPECT_EQ(Design(page).values[GUILD_TABARD_PATTERN_COLOR], TabardColor(3, 15));
}

TEST_F(VnGuildTabardTest, JoiningAndLeavingAGuildSwitchesTheMode) {
    s_tbGuild = 0;
    const uint32_t page = Page();
    EXPECT_EQ(FrameGetChild(page, VN_TABARD_CHILD_ACCEPT), 0u);
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_CANCEL), 0u);
    s_tbGuild = 12;
    // The guild id is already 12 when the message arrives, so the page finds a guild and builds
    // the full set of children. The second broadcast finds the mode unchanged.
    Broadcast(UI_MSG_GUILD_INFO, {0});
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_ACCEPT), 0u);
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_DOLL), 0u);
    Broadcast(UI_MSG_GUILD_INFO, {0});
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_DOLL), 0u) << "the full page stays";
    // Any size the window is given lays out without harm.
    for (const Coord2f size : {Coord2f{1, 1}, Coord2f{40, 600}, Coord2f{600, 30}}) {
        // Sizes smaller than the buttons and gaps leave no room for some children; the layout has
        // to cope with rectangles that have shrunk to nothing.
        FrameSetRect(page, Coord2f{0, 0}, size);
        FrameLayoutRun();
    }
    s_tbGuild = 0;
    Broadcast(UI_MSG_GUILD_RESET, {});
    EXPECT_EQ(FrameGetChild(page, VN_TABARD_CHILD_DOLL), 0u);
    EXPECT_NE(FrameGetChild(page, VN_TABARD_CHILD_HELP), 0u);
    ctltest::s_ctlNotes.clear();
    Click(page, VN_TABARD_CHILD_CANCEL);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, VENDOR_PAGE_NOTIFY_EXIT);
}

TEST_F(VnGuildTabardTest, ZoomAlternatesCloseAndFullFramings) {
    const uint32_t page = Page();
    std::vector<uintptr_t> framings;
    for (int i = 0; i < 3; ++i) {
        // Cleared before each click, so the size check proves that one click sends the doll a
        // single message. The page opens on the full framing, hence close comes first.
        s_tbDoll.clear();
        Click(page, VN_TABARD_CHILD_ZOOM);
        ASSERT_EQ(s_tbDoll.size(), 1u);
        framings.push_back(s_tbDoll[0].value);
    }
    EXPECT_EQ(framings, (std::vector<uintptr_t>{VN_TABARD_FRAMING_CLOSE, VN_TABARD_FRAMING_FULL,
                                               VN_TABARD_FRAMING_CLOSE}));
}

TEST_F(VnGuildTabardTest, TheEmblemStripHasTwoRowsTheSecondTakingTheOddOne) {
    const uint32_t page = Page();
    const uint32_t list = VnViewContent(FrameGetChild(
        Picker(page, VN_TABARD_CHILD_EMBLEM_PICKER), VN_TABARD_EMBLEM_CHILD_STRIP));
    ASSERT_NE(list, 0u);
    const float side = float(VN_TABARD_EMBLEM_ITEM_SIZE);
    // Five items of 64 in rows of 2 and 3 need 192 by 128, well inside the 1000 offered.
    const Coord2f strip = FrameMeasure(list, Coord2f{1000, 1000});
    EXPECT_EQ(strip.x, 3 * side) << "the wider row";
    EXPECT_EQ(strip.y, 2 * side);
    FrameSetRect(list, Coord2f{0, 0}, strip);
    FrameLayoutRun();
    std::map<float, std::vector<float>> rows; // y -> x of the items in that row
    for (uint32_t e = 0; e < TABARD_EMBLEMS; ++e) {
        // Starts outside the strip, so a position that was not filled in would form a third row
        // and fail the count.
        Coord2f pos{-1, -1}, size{0, 0};
        FrameGetRect(CtlFrameListGetItemFrameId(list, e), &pos, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, side) << e;
        // Pushed in emblem order without sorting, so the comparison also checks that x grows with
        // the index inside a row. The upper row is at y 64, since y grows upwards.
        rows[pos.y].push_back(pos.x);
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[side], (std::vector<float>{0, side})) << "the upper row";
    EXPECT_EQ(rows[0], (std::vector<float>{0, side, 2 * side})) << "the lower row";
}

TEST_F(VnGuildTabardTest, EmblemsSitOnTheirCellsAndTheSelectedOneIsFramed) {
    const uint32_t page = Page(); // draws 0 for everything: emblem 0 is taken, so 1
    const uint32_t list = VnViewContent(FrameGetChild(
        Picker(page, VN_TABARD_CHILD_EMBLEM_PICKER), VN_TABARD_EMBLEM_CHILD_STRIP));
    ASSERT_EQ(SelectedEmblems(page), std::vector<uint32_t>{1});
    const float side = float(VN_TABARD_EMBLEM_ITEM_SIZE);
    for (uint32_t e : {0u, 1u, TABARD_EMBLEM_WITHOUT_ART}) {
        const uint32_t item = CtlFrameListGetItemFrameId(list, e);
        s_tbDrawn.clear();
        Draw(item, ~0u, side, side);
        // The cell is on layer 0 and the emblem on layer 1. The selection puts its back on 2 and
        // pushes the rim from 2 to 3. An emblem without art leaves layer 1 empty and the rim stays
        // on 2.
        std::vector<EmblemDrawn> want = {{item, 2, 0, 0}};
        if (e != TABARD_EMBLEM_WITHOUT_ART)
            want.push_back({item, 0, 100 + e, 1});
        if (e == 1) {
            want.push_back({item, 1, 0, 2});
            want.push_back({item, 0, 0, 3});
        } else {
            want.push_back({item, 0, 0, 2});
        }
        EXPECT_EQ(s_tbDrawn, want) << e;
    }
    // A click on an emblem puts it on the doll.
    FrameNotifyParent(CtlFrameListGetItemFrameId(list, 4), VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICK,
                      nullptr, nullptr);
    EXPECT_EQ(LastShown().values[GUILD_TABARD_EMBLEM], 4u);
    EXPECT_EQ(SelectedEmblems(page), std::vector<uint32_t>{4});
    // Destroying the page must release every material its items loaded, so the counts are checked
    // after it. Four entries remain in the map, one for each emblem that has art.
    FrameDestroy(page);
    for (const auto& [material, refs] : s_tbMaterials)
        EXPECT_EQ(refs, 0) << material;
    EXPECT_EQ(s_tbMaterials.size(), TABARD_EMBLEMS - 1);
}

TEST_F(VnGuildTabardTest, ArrowArtTakesItsImageFromTheFirstClassFlagSet) {
    struct Case {
        uint32_t flags, image;
    } const cases[] = {
        {VN_ARROW_LEFT_LARGE, 0},
        {0, 2}, // the plain left arrow
        {VN_ARROW_RIGHT, 4},
        {VN_ARROW_RIGHT_LARGE, 6},
        {VN_ARROW_ZOOM, 8},
        {VN_ARROW_LEFT_LARGE | VN_ARROW_ZOOM, 0},
        {VN_ARROW_RIGHT | VN_ARROW_RIGHT_LARGE, 4},
        {VN_ARROW_RIGHT_LARGE | VN_ARROW_ZOOM, 6},
        {0x10, 2},
    };
    // The flags are tried in the order left large, right, right large, zoom, and the first one set
    // wins: 2 and 4 together give image 4. With none of them set, as in 0 or 0x10, it is the plain
    // left arrow's image 2.
    for (const Case& c : cases)
        EXPECT_EQ(VnArrowButtonImage(c.flags), c.image) << c.flags;
}
