/*
 * Drives the agent doll frame with the messages and broadcasts it answers to, and checks what it
 * asks of its inner doll view. `Fake` replaces the frame's services with answers taken from a
 * `World` that each test sets up, while `DollSpy` sits on the real doll, logs its messages in the
 * order sent and passes them on. Most tests therefore create the frame, fill the world, switch the
 * agent and compare the log. The world must be in place before the frame calls a service, because
 * the fakes reach it through `s_world` without a null check. Overlay art is checked separately by
 * drawing it.
 */
#include "ui/game/agents/gmagentdoll.h"

#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "composite/compplayer.h"
#include "game/guild/gucliapi.h"
#include "game/item/itinv.h"
#include "game/mission/mscliapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/gmdoll_test_util.h"
#include "ui/game/items/inventory/invtypes.h"

#include <map>
#include <vector>

namespace {
namespace gmagentdolltest {

using namespace dolltest;

// `PET`, `OTHER` and `VIEWED` have no inventory constant: the fake inventory lookup answers 0 for
// them. Agent and inventory ids differ, so passing one for the other shows up in the log.
constexpr uint32_t PLAYER = 10, HERO = 20, NPC = 30, PET = 40, OTHER = 50, VIEWED = 60;
constexpr uint32_t PLAYER_INV = 1, HERO_INV = 2, NPC_INV = 3;
// The two items differ in the use kind the fake reports, 0x4 for `ARMOUR` and 0x1 for `SWORD`; the
// drop test rests on that difference.
constexpr uint32_t ARMOUR = 500, SWORD = 600;

// One logged doll message. The equality operator lets a test compare a whole log, order included,
// with a literal list.
struct DollMsg {
    uint32_t msg;
    std::vector<uint32_t> words; // the value, or the record's words
    bool operator==(const DollMsg&) const = default;
};

// What the fakes answer from and the spies write to. It is a member of the fixture, so each test
// starts with these defaults: an outpost map, nothing equipped and no gold.
struct World {
    uint32_t heroId = 7;
    uint32_t visMask = 0;
    uint32_t mapKind = MISSION_MAP_OUTPOST;
    uint32_t missionFlags = 0;
    uint32_t gold = 0;
    // A slot missing from the map reads as item 0 with state 0, so a test lists just the filled
    // slots.
    std::map<uint32_t, std::map<uint32_t, uint32_t>> equipped; // inventory -> slot -> item
    // Two words are appended per creation call, so one hero gives {11, 12} and a second call
    // without a clear would give four entries.
    std::vector<uint32_t> monsters;                            // model words asked for
    std::vector<DollMsg> doll;
    std::vector<std::vector<uintptr_t>> uses; // item use broadcasts
    // Kept as a plain number so that it can still be looked up among the live references after the
    // handle is closed.
    uintptr_t viewCopy = 0;                   // the copy of a view's body handed out
};
// The fakes are lambdas without captures, as plain function pointers require, so they reach the
// running test's world through this pointer.
World* s_world = nullptr;

const GmAgentDollProcs& Fake() {
    // Static, so the address handed to `GmAgentDollInstall` stays valid from one test to the next.
    static const GmAgentDollProcs procs = {
        .ControlledAgent = [] { return PLAYER; },
        .AgentInventory = [](uint32_t agent) -> uint32_t {
            return agent == PLAYER ? PLAYER_INV
                   : agent == HERO ? HERO_INV
                   : agent == NPC  ? NPC_INV
                                   : 0;
        },
        .EquippedItem = [](uint32_t inventory, uint32_t slot, uint32_t* state) -> uint32_t {
            // Indexing adds an empty entry for an unknown inventory, which then reads as having
            // nothing equipped.
            const auto& inv = s_world->equipped[inventory];
            const auto it = inv.find(slot);
            *state = it != inv.end();
            return it != inv.end() ? it->second : 0;
        },
        .AgentComposite = [](uint32_t agent) -> uint32_t { return agent == NPC ? 0x321 : 0; },
        .AgentCompositePart = [](uint32_t, uint32_t part) -> uint32_t {
            // Part 1 carries a value in both halves: 0x0123 low and 5 high. Part 3 has a high half
            // but a zero low half, to show that such a part sends no component. The other parts
            // are 0.
            return part == 1 ? 0x00050123 : part == 3 ? 0x70000 : 0;
        },
        .AgentCompositeColor = [](uint32_t, uint32_t part) { return part + 100; },
        .HeroLook =
            [](uint32_t agent, uint32_t* hero, uint32_t words[2]) {
                // The output words stay untouched on a refusal, so the caller may read them only
                // after true.
                if (agent != HERO)
                    return false;
                *hero = s_world->heroId;
                words[0] = 11;
                words[1] = 12;
                return true;
            },
        .IsHero = [](uint32_t agent) { return agent == HERO; },
        .PetLook =
            [](uint32_t agent, uint32_t words[2]) {
                if (agent != PET)
                    return false;
                words[0] = 21;
                words[1] = 22;
                return true;
            },
        .CreateMonster =
            [](uint32_t a, uint32_t b) {
                s_world->monsters.insert(s_world->monsters.end(), {a, b});
                return NewHandle(0);
            },
        .ViewComposite = [](uint32_t agent) -> HComposite {
            if (agent != VIEWED)
                return nullptr;
            HANDLE h = NewHandle(0);
            s_world->viewCopy = reinterpret_cast<uintptr_t>(h);
            return h;
        },
        .HandleClose = [](HANDLE h) { s_rec->refs.erase(reinterpret_cast<uintptr_t>(h)); },
        .PlayerAppearance = [] { return 0xABCDu; },
        .OwnGuildTabard = []() -> const GuildTabard* { return nullptr; },
        .VisMask = [] { return s_world->visMask; },
        .MapKind = [] { return s_world->mapKind; },
        .MissionFlags = [] { return s_world->missionFlags; },
        .AgentName = [](uint32_t) -> const char16_t* { return u"Name"; },
        .ItemCanUse = [](uint32_t) { return true; },
        .ItemUseKind = [](uint32_t item) -> uint32_t { return item == ARMOUR ? 0x4 : 0x1; },
        .GoldMaxWithdraw = [] { return s_world->gold; },
    };
    return procs;
}

// Logs the inner doll's messages, then lets the real doll handle them, so tests can also ask the
// view for its resulting state. The range stops short of `DOLL_MSG_EX`, where the agent frame's
// own messages begin.
int DollSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (s_world && hdr->msgId >= FRAME_MSG_EX && hdr->msgId < DOLL_MSG_EX) {
        DollMsg m{hdr->msgId, {}};
        const auto* w = static_cast<const uint32_t*>(p1);
        switch (hdr->msgId) {
        case DOLL_MSG_SET_EQUIP_SLOT:
        // The message number decides how `p1` is read. These two point to a record of three words,
        // such as {SWORD, 0, 0} for an item in slot 0.
        case DOLL_MSG_SET_COMPONENT:
            m.words.assign(w, w + 3);
            break;
        case DOLL_MSG_SET_FLAGS:
        case DOLL_MSG_SET_FRAMING:
        case DOLL_MSG_SET_BACKGROUND_COLOR:
            m.words.assign(w, w + 2);
            break;
        case DOLL_MSG_SET_COMPOSITE:
        case DOLL_MSG_SET_COMPOSITE_TIGHT:
        case DOLL_MSG_SET_TABARD:
            // Handles and tabard pointers differ from run to run, so only null or not null is
            // kept.
            m.words = {p1 ? 1u : 0u};
            break;
        default:
            // The remaining messages carry their value in the pointer itself; reading through it
            // here would be wrong.
            m.words = {uint32_t(reinterpret_cast<uintptr_t>(p1))};
            break;
        }
        s_world->doll.push_back(m);
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Notes item and agent of each use request; a broadcast without a record is passed on unlogged.
int UseSpy(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (s_world && hdr->msgId == UI_MSG_INV_ITEM_USE && p1) {
        const auto* m = static_cast<const InvItemUseMsg*>(p1);
        s_world->uses.push_back({m->itemId, m->agentId});
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class GmAgentDollTest : public DollTest {
  protected:
    // The world pointer is set before the fakes go in, so no fake can run against a null world.
    void SetUp() override {
        DollTest::SetUp();
        s_world = &m_world;
        GmAgentDollInstall(&Fake());
    }
    // The base teardown runs first, while the fakes and the world are still in place, so a service
    // call it sets off still gets an answer. Null then restores the default services for later
    // tests.
    void TearDown() override {
        DollTest::TearDown();
        GmAgentDollInstall(nullptr);
        s_world = nullptr;
    }
    uint32_t Frame(uint32_t styles = 0) {
        m_frame = Ctl(GmAgentDollProc, styles, 0, 0, 200, 300);
        m_doll = FrameGetChild(m_frame, AGENT_DOLL_CHILD_DOLL);
        // The spy joins after creation, so messages the frame sends to the doll while being built
        // are not in the log.
        FrameAddClass(m_doll, DollSpy, 0);
        return m_frame;
    }
    void Send(uint32_t msg, const void* p1) const {
        FrameSendMsg(m_frame, msg, const_cast<void*>(p1), nullptr);
    }
    // Empties the log first, so afterwards it holds just what this switch of agent caused. An
    // empty log thus means that the switch sent the doll nothing.
    void SetAgent(uint32_t agent) {
        m_world.doll.clear();
        FrameSendMsg(m_frame, AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t(agent)),
                     nullptr);
    }
    // The logged messages of one kind, in the order sent.
    std::vector<DollMsg> Of(uint32_t msg) const {
        std::vector<DollMsg> out;
        for (const DollMsg& m : m_world.doll)
            if (m.msg == msg)
                out.push_back(m);
        return out;
    }
    int DragOver(uint32_t kind, uint32_t item) const {
        InvItemDrag drag{kind, item};
        // Starts at -1 so that a frame that leaves the answer unwritten is not mistaken for one
        // that refused or accepted.
        int answer = -1;
        FrameMsgDrag d{0, 0, kind, &drag, 0, &answer, 0, 0};
        IFrameSend(IFrameFromId(m_frame), FRAME_MSG_DRAG_OVER, &d, nullptr);
        return answer;
    }
    // Drops with the answer already set to `INV_ANSWER_USE`, as if the drag had been accepted. A
    // refusal must then come from the frame's own check at the drop.
    void Drop(uint32_t item) const {
        InvItemDrag drag{INV_DRAG_ITEM, item};
        FrameMsgDrag d{0, 0, INV_DRAG_ITEM, &drag, INV_ANSWER_USE, nullptr, 0, 0};
        IFrameSend(IFrameFromId(m_frame), FRAME_MSG_DROP, &d, nullptr);
    }

    World m_world;
    uint32_t m_frame = 0, m_doll = 0;
};

TEST(GmAgentDollVisFlags, MapKindAndMaskDecide) {
    struct Case {
        uint32_t mask, map, missionFlags, want;
    };
    // The mask works in pairs of bits. In an outpost the upper bit of a pair shows its part: 0x0A
    // is 00 00 10 10, so the two low parts show and the two high ones, the costumes, are hidden.
    // 0x55 has just the lower bits, which hides all four in an outpost but none on a game map.
    // There, mission flag 0x40000 hides the costumes unless 0x40000000 is set too. The last two
    // rows show that other map kinds hide nothing, even with mask 0.
    const Case cases[] = {
        {0x0A, MISSION_MAP_OUTPOST, 0, DOLL_FLAG_HIDE_COSTUME1 | DOLL_FLAG_HIDE_COSTUME2},
        {0xAA, MISSION_MAP_OUTPOST, 0, 0},
        {0x55, MISSION_MAP_OUTPOST, 0, 0xF},
        {0x55, MISSION_MAP_GAME, 0, 0},
        {0x55, MISSION_MAP_GAME, 0x40000, DOLL_FLAG_HIDE_COSTUME1 | DOLL_FLAG_HIDE_COSTUME2},
        {0x55, MISSION_MAP_GAME, 0x40040000, 0},
        {0x55, MISSION_MAP_OUTPOST, 0x40000, 0xF},
        {0, 2, 0x40000, 0},
        {0, 0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmAgentDollVisFlags(c.mask, c.map, c.missionFlags), c.want)
            << std::hex << c.mask << " " << c.map << " " << c.missionFlags;
}

// Fixes the full message order for a new player agent, then checks that later item notices change
// single slots.
TEST_F(GmAgentDollTest, PlayerIsDressedFromItsInventoryOnce) {
    Frame(AGENT_DOLL_STYLE_NAME_TIP);
    EXPECT_FALSE(FrameIsVisible(m_doll)) << "no agent, no doll";
    m_world.equipped[PLAYER_INV] = {{0, SWORD}, {2, ARMOUR}};
    m_world.visMask = 0x0A;
    SetAgent(PLAYER);
    EXPECT_TRUE(FrameIsVisible(m_doll));
    EXPECT_TRUE(FrameHasTooltip(m_doll));
    std::vector<DollMsg> want;
    // All slots are emptied before the new look is set, so nothing worn by the previous agent is
    // left on the doll.
    for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
        want.push_back({DOLL_MSG_SET_EQUIP_SLOT, {0, slot, 0}});
    // The player is built from an appearance word, so the outside composite is cleared first. The
    // tabard is null because the fake guild has none.
    want.push_back({DOLL_MSG_SET_COMPOSITE, {0}});
    want.push_back({DOLL_MSG_SET_APPEARANCE, {0xABCD}});
    want.push_back({DOLL_MSG_SET_TABARD, {0}});
    // Mask 0x0A in an outpost leaves both costumes hidden, 0xC; the first word selects all flags
    // for writing.
    want.push_back({DOLL_MSG_SET_FLAGS, {0xFFFFFFFF, 0xC}});
    // Every slot is sent again from the inventory, with item 0 for the empty ones.
    for (uint32_t slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
        want.push_back({DOLL_MSG_SET_EQUIP_SLOT,
                        {slot == 0   ? SWORD
                         : slot == 2 ? ARMOUR
                                     : 0,
                         slot, 0}});
    EXPECT_EQ(m_world.doll, want);
    SetAgent(PLAYER);
    EXPECT_TRUE(m_world.doll.empty()) << "the same agent again rebuilds nothing";

    // Item notices for the shown inventory only, and only for real slots.
    UiMsgItemSlotState other = {HERO_INV, SWORD, 1, 1}, own = {PLAYER_INV, SWORD, 1, 1},
                       bad = {PLAYER_INV, SWORD, 9, 1};
    UiMsgItemUnequipped off = {PLAYER_INV, ARMOUR, 2};
    // Neither of the first two notices may reach the doll: one names the hero's inventory, the
    // other slot 9, one past the last slot, 8.
    FrameBroadcastMsg(UI_MSG_ITEM_SLOT_STATE, &other, nullptr);
    FrameBroadcastMsg(UI_MSG_ITEM_SLOT_STATE, &bad, nullptr);
    FrameBroadcastMsg(UI_MSG_ITEM_SLOT_STATE, &own, nullptr);
    FrameBroadcastMsg(UI_MSG_ITEM_UNEQUIPPED, &off, nullptr);
    EXPECT_EQ(m_world.doll, (std::vector<DollMsg>{{DOLL_MSG_SET_EQUIP_SLOT, {SWORD, 1, 0}},
                                                  {DOLL_MSG_SET_EQUIP_SLOT, {0, 2, 0}}}));

    // Agent 0 hides the doll and its tip and leaves the doll's look alone.
    SetAgent(0);
    EXPECT_FALSE(FrameIsVisible(m_doll));
    EXPECT_FALSE(FrameHasTooltip(m_doll));
    EXPECT_TRUE(m_world.doll.empty());
}

TEST_F(GmAgentDollTest, LooksOfHeroesPetsAndCharactersWithTheirOwnComposite) {
    Frame();
    m_world.equipped[NPC_INV] = {{0, SWORD}, {2, ARMOUR}};
    SetAgent(NPC);
    EXPECT_EQ(Of(DOLL_MSG_SET_APPEARANCE),
              (std::vector<DollMsg>{{DOLL_MSG_SET_APPEARANCE, {0x321}}}));
    // The word 0x00050123 is split into 0x123 and 5, and the colour for part 1 is 1 + 100 = 101.
    // Part 3 sends nothing, as its low half is 0.
    EXPECT_EQ(Of(DOLL_MSG_SET_COMPONENT),
              (std::vector<DollMsg>{{DOLL_MSG_SET_COMPONENT, {0x123, 5, 101}}}));
    // Nine empty slots, then its weapons only.
    const auto slots = Of(DOLL_MSG_SET_EQUIP_SLOT);
    // The two extra messages are slots 0 and 1. The armour in slot 2 is left out, since this
    // character's look comes from its own composite parts.
    ASSERT_EQ(slots.size(), DOLL_EQUIP_SLOTS + 2);
    EXPECT_EQ(slots[DOLL_EQUIP_SLOTS].words, (std::vector<uint32_t>{SWORD, 0, 0}));
    EXPECT_EQ(slots.back().words, (std::vector<uint32_t>{0, 1, 0}));

    struct Case {
        uint32_t agent, heroId, msg;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {HERO, 7, DOLL_MSG_SET_COMPOSITE, {11, 12}},
        {HERO, AGENT_DOLL_TIGHT_HERO, DOLL_MSG_SET_COMPOSITE_TIGHT, {11, 12}},
        {PET, 0, DOLL_MSG_SET_COMPOSITE, {21, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent + c.heroId);
        // Going through agent 0 makes the second hero case a real change; the same agent id twice
        // in a row would be skipped.
        SetAgent(0);
        m_world.heroId = c.heroId;
        m_world.monsters.clear();
        SetAgent(c.agent);
        EXPECT_EQ(m_world.monsters, c.words);
        // Exactly one message of this kind, with a composite in it: no clearing message of the
        // same kind comes along with it.
        EXPECT_EQ(Of(c.msg), (std::vector<DollMsg>{{c.msg, {1}}}));
        GmDollView v{};
        ASSERT_TRUE(GmDollGetView(m_doll, &v));
        EXPECT_TRUE(v.outsideComposite);
    }
    // An agent with no view keeps the doll as it was.
    SetAgent(OTHER);
    EXPECT_TRUE(Of(DOLL_MSG_SET_COMPOSITE).empty());
    GmDollView v{};
    ASSERT_TRUE(GmDollGetView(m_doll, &v));
    EXPECT_TRUE(v.outsideComposite);
    // Set by the hero with id 16, it outlasts the pet's plain composite message that followed.
    EXPECT_TRUE(v.tight) << "tight mode stays once set";

    // One known by its view alone gets a copy of the view's body; the doll keeps its own
    // reference and the copy's is closed.
    SetAgent(VIEWED);
    EXPECT_EQ(Of(DOLL_MSG_SET_COMPOSITE), (std::vector<DollMsg>{{DOLL_MSG_SET_COMPOSITE, {1}}}));
    // Without this check, a copy that was never made would leave 0 here and the next line would
    // pass for nothing.
    ASSERT_NE(m_world.viewCopy, 0u);
    EXPECT_EQ(s_rec->refs.count(m_world.viewCopy), 0u);
}

TEST_F(GmAgentDollTest, NoticesRefreshOnlyWhatConcernsTheShownAgent) {
    Frame();
    CharCliHeroData ownRecord{}, otherRecord{};
    ownRecord.agent = PLAYER;
    otherRecord.agent = HERO;
    const uintptr_t visNotice[] = {1, 0xAA};
    struct Case {
        uint32_t agent, msg;
        void* p1;
        std::vector<uint32_t> want; // the doll messages that follow
    };
    // A notice counts when its agent, in `p1` itself or in the record, is the one shown. A null
    // hero record is ignored, guild notices do nothing without an agent, and the visibility notice
    // does nothing for a hero.
    const Case cases[] = {
        {PLAYER, UI_MSG_AGENT_CHAR_CREATED, reinterpret_cast<void*>(uintptr_t(PLAYER)),
         {DOLL_MSG_SET_COMPOSITE, DOLL_MSG_SET_APPEARANCE}},
        {PLAYER, UI_MSG_AGENT_CHAR_CREATED, reinterpret_cast<void*>(uintptr_t(NPC)), {}},
        {PLAYER, UI_MSG_CHAR_HERO_VALUE, &ownRecord,
         {DOLL_MSG_SET_COMPOSITE, DOLL_MSG_SET_APPEARANCE}},
        {PLAYER, UI_MSG_CHAR_HERO_VALUE, &otherRecord, {}},
        {PLAYER, UI_MSG_CHAR_HERO_VALUE, nullptr, {}},
        {PLAYER, UI_MSG_GUILD_INFO, nullptr, {DOLL_MSG_SET_TABARD}},
        {PLAYER, UI_MSG_GUILD_RESET, nullptr, {DOLL_MSG_SET_TABARD}},
        {PLAYER, UI_MSG_GUILD_SRV137, nullptr, {DOLL_MSG_SET_TABARD}},
        {PLAYER, UI_MSG_CHAR_STATS_VIS, const_cast<uintptr_t*>(visNotice), {DOLL_MSG_SET_FLAGS}},
        {HERO, UI_MSG_CHAR_STATS_VIS, const_cast<uintptr_t*>(visNotice), {}},
        {0, UI_MSG_GUILD_INFO, nullptr, {}},
    };
    for (const Case& c : cases) {
        // Rows with the same agent in a row do not rebuild the doll. The log is cleared after the
        // switch, so only the broadcast's effects are compared.
        SetAgent(c.agent);
        m_world.doll.clear();
        FrameBroadcastMsg(c.msg, c.p1, nullptr);
        std::vector<uint32_t> got;
        for (const DollMsg& m : m_world.doll)
            got.push_back(m.msg);
        EXPECT_EQ(got, c.want) << std::hex << c.msg << " " << c.agent;
    }
}

TEST_F(GmAgentDollTest, TabardOverrideShowsTheCapeAndNoCostumes) {
    Frame();
    m_world.visMask = 0; // every part hidden in an outpost
    SetAgent(PLAYER);
    EXPECT_EQ(Of(DOLL_MSG_SET_FLAGS).back().words, (std::vector<uint32_t>{0xFFFFFFFF, 0xF}));
    m_world.doll.clear();
    GuildTabard tabard{};
    Send(AGENT_DOLL_MSG_SET_TABARD, &tabard);
    // The override clears bit 0, so 0xF becomes 0xE: the cape shows although the mask hides it,
    // and the costumes stay hidden.
    EXPECT_EQ(m_world.doll, (std::vector<DollMsg>{{DOLL_MSG_SET_TABARD, {1}},
                                                  {DOLL_MSG_SET_FLAGS, {0xFFFFFFFF, 0xE}}}));
    m_world.doll.clear();
    Send(AGENT_DOLL_MSG_SET_TABARD, nullptr);
    // Null ends the override: the tabard falls back to the own guild's, which is null here, and
    // the cape follows the mask again.
    EXPECT_EQ(m_world.doll, (std::vector<DollMsg>{{DOLL_MSG_SET_TABARD, {0}},
                                                  {DOLL_MSG_SET_FLAGS, {0xFFFFFFFF, 0xF}}}));
    // The visibility notice refreshes the flags of the player only.
    m_world.doll.clear();
    m_world.visMask = 0xAA;
    const uintptr_t notice[] = {1, 0xAA};
    FrameBroadcastMsg(UI_MSG_CHAR_STATS_VIS, const_cast<uintptr_t*>(notice), nullptr);
    EXPECT_EQ(m_world.doll, (std::vector<DollMsg>{{DOLL_MSG_SET_FLAGS, {0xFFFFFFFF, 0}}}));
}

TEST_F(GmAgentDollTest, ItemsDroppedAreUsedOnTheAgentButHeroesRefuseArmour) {
    Frame();
    // Uses go out as a broadcast, so a separate frame has to register for the message to catch
    // them.
    const uint32_t use = FrameCreate(m_parent, 0, 7, UseSpy, nullptr, nullptr);
    FrameRegisterMsg(use, UI_MSG_INV_ITEM_USE);
    EXPECT_EQ(DragOver(INV_DRAG_ITEM, SWORD), INV_ANSWER_REFUSE) << "no agent";
    struct Case {
        uint32_t agent, kind, item;
        int answer;
    };
    // An accepted drag needs an agent with an inventory, the plain item kind and an item other
    // than 0. Heroes also refuse use kind 0x4, which is why the same armour passes for the player.
    const Case cases[] = {
        {PLAYER, INV_DRAG_ITEM, ARMOUR, INV_ANSWER_USE},
        {HERO, INV_DRAG_ITEM, ARMOUR, INV_ANSWER_REFUSE},
        {HERO, INV_DRAG_ITEM, SWORD, INV_ANSWER_USE},
        {PET, INV_DRAG_ITEM, SWORD, INV_ANSWER_REFUSE}, // no inventory
        {PLAYER, INV_DRAG_BAG_ITEM, SWORD, INV_ANSWER_REFUSE},
        {PLAYER, INV_DRAG_ITEM, 0, INV_ANSWER_REFUSE},
    };
    for (const Case& c : cases) {
        SetAgent(c.agent);
        EXPECT_EQ(DragOver(c.kind, c.item), c.answer) << c.agent << " " << c.item;
    }
    // Gold from storage: only onto the player, and only with something to take out.
    SetAgent(PLAYER);
    EXPECT_EQ(DragOver(INV_DRAG_STORAGE_GOLD, 0), INV_ANSWER_REFUSE);
    m_world.gold = 10;
    EXPECT_EQ(DragOver(INV_DRAG_STORAGE_GOLD, 0), INV_ANSWER_WINDOW);
    SetAgent(HERO);
    EXPECT_EQ(DragOver(INV_DRAG_STORAGE_GOLD, 0), INV_ANSWER_REFUSE);

    Drop(ARMOUR); // refused for a hero
    Drop(SWORD);
    // The hero from the gold check above is still shown. Just the sword arrives, so the drop tests
    // the item again instead of relying on the answer it is given.
    EXPECT_EQ(m_world.uses, (std::vector<std::vector<uintptr_t>>{{SWORD, HERO}}));
}

TEST_F(GmAgentDollTest, ForwardsFramingBackgroundAndNotifications) {
    Frame(AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    EXPECT_TRUE(FrameTestStyles(m_doll, DOLL_STYLE_BACKGROUND | DOLL_STYLE_FIT_HEIGHT));
    const GmDollColorParam color{0xFF102030, 1};
    Send(AGENT_DOLL_MSG_SET_BACKGROUND_COLOR, &color);
    // With no agent shown, the colour is followed by a plain appearance with profession 1 and all
    // parts hidden, so the background can show without a body.
    EXPECT_EQ(m_world.doll,
              (std::vector<DollMsg>{{DOLL_MSG_SET_BACKGROUND_COLOR, {0xFF102030, 1}},
                                    {DOLL_MSG_SET_APPEARANCE,
                                     {CharCliAppearanceMake(COMPOSITE_APPEARANCE_PROFESSION, 1)}},
                                    {DOLL_MSG_SET_HIDDEN_PARTS, {DOLL_HIDE_ALL_PARTS}}}));
    struct Case {
        GmDollFramingParam framing;
        uint32_t hidden;
    };
    // The hidden mask is the inverse of the shown parts: bits 0 to 3 give 0xF, bit 7 gives 0x80,
    // and ~0x8F is 0xFFFFFF70. It takes both kind 3 and the immediate flag; with either one
    // different, nothing is hidden.
    const Case cases[] = {{{3, 1}, 0xFFFFFF70}, {{3, 0}, 0}, {{2, 1}, 0}};
    for (const Case& c : cases) {
        m_world.doll.clear();
        Send(AGENT_DOLL_MSG_SET_FRAMING, &c.framing);
        EXPECT_EQ(m_world.doll, (std::vector<DollMsg>{
                                    {DOLL_MSG_SET_FRAMING, {c.framing.kind, c.framing.immediate}},
                                    {DOLL_MSG_SET_HIDDEN_PARTS, {c.hidden}}}));
    }
    // The doll's mouse notices come out as the frame's own.
    ctltest::s_ctlNotes.clear();
    FrameMsgMouse down{0, 0, 5, 5, 1, 1, 0};
    IFrameSend(IFrameFromId(m_doll), FRAME_MSG_MOUSE_DOWN, &down, nullptr);
    IFrameSend(IFrameFromId(m_doll), FRAME_MSG_MOUSE_OVER, reinterpret_cast<void*>(uintptr_t(1)),
               nullptr);
    // An assert, because the checks below index both entries. The mouse-down one compares
    // addresses: the parent gets the doll's own record, not a copy.
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 2u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, AGENT_DOLL_NOTIFY_MOUSE_DOWN);
    EXPECT_EQ(ctltest::s_ctlNotes[0].p1, reinterpret_cast<uintptr_t>(&down));
    EXPECT_EQ(ctltest::s_ctlNotes[1].id, AGENT_DOLL_NOTIFY_MOUSE_OVER);
    EXPECT_EQ(ctltest::s_ctlNotes[1].p1, 1u);
}

TEST_F(GmAgentDollTest, TheInnerDollsMessagesSentToTheFrameChangeNothing) {
    Frame();
    SetAgent(PLAYER);
    m_world.doll.clear();
    // A record big enough for any of the inner doll's messages.
    const uintptr_t record[8] = {5, 1, 0xFFFFFFFF, 0, 0, 0, 0, 0};
    // These numbers belong to the inner doll; the frame's own start at `DOLL_MSG_EX`. A window
    // that sends one to the frame by mistake must not change the doll behind the frame's back.
    for (uint32_t msg = FRAME_MSG_EX; msg < DOLL_MSG_EX; ++msg)
        Send(msg, record);
    EXPECT_TRUE(m_world.doll.empty()) << "nothing reaches the inner doll";
    EXPECT_TRUE(FrameIsVisible(m_doll));
    // A different agent is needed here, as the player again would send nothing in any case.
    SetAgent(HERO);
    EXPECT_FALSE(m_world.doll.empty()) << "the frame still works";
}

TEST_F(GmAgentDollTest, OverlayRedrawsOnlyOnChange) {
    Frame();
    EXPECT_EQ(FrameGetChild(m_frame, AGENT_DOLL_CHILD_OVERLAY), 0u);
    FrameSendMsg(m_frame, AGENT_DOLL_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(1)),
                 nullptr);
    const uint32_t overlay = FrameGetChild(m_frame, AGENT_DOLL_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(GmAgentDollOverlayBits(overlay), AGENT_DOLL_OVERLAY_SELECTED);
    // The two bits are independent: selected alone is 0x2, hover makes it 0x3, and clearing
    // selected leaves 0x1.
    FrameSendMsg(m_frame, AGENT_DOLL_MSG_SET_HOVER, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    FrameSendMsg(m_frame, AGENT_DOLL_MSG_SET_SELECTED, nullptr, nullptr);
    EXPECT_EQ(GmAgentDollOverlayBits(overlay), AGENT_DOLL_OVERLAY_HOVER);
    EXPECT_EQ(FrameGetChild(m_frame, AGENT_DOLL_CHILD_OVERLAY), overlay) << "made once";
}

TEST_F(GmAgentDollTest, TheFrameArtStyleAddsAnInertFrameOverTheDoll) {
    Frame();
    EXPECT_EQ(FrameGetChild(m_frame, AGENT_DOLL_CHILD_ART), 0u);
    // Styles are given at creation, so a second frame is built to test the art.
    FrameDestroy(m_frame);
    Frame(AGENT_DOLL_STYLE_FRAME_ART);
    const uint32_t art = FrameGetChild(m_frame, AGENT_DOLL_CHILD_ART);
    ASSERT_NE(art, 0u);
    EXPECT_TRUE(FrameHasClass(art, UiCtlBorderProc));
    // Drawn over the doll, it neither shrinks the art's room nor takes the pointer.
    const FrameInsets in = FrameGetClientInsets(art);
    EXPECT_EQ(in.left + in.bottom + in.right + in.top, 0.0f);
    EXPECT_EQ(FrameGetMouseFlags(art), 0u);
}

// Needs no agent or fake services: the overlay depends just on the hover and selected messages,
// and this base fixture supplies the drawing.
class GmAgentDollOverlayTest : public uiskintest::UiCtlSkinTest {};

TEST_F(GmAgentDollOverlayTest, SelectionAndHoverArtAroundTheContent) {
    const uint32_t frame = Ctl(GmAgentDollProc, 0, 0, 0, 100, 120);
    FrameSendMsg(frame, AGENT_DOLL_MSG_SET_SELECTED, reinterpret_cast<void*>(uintptr_t(1)),
                 nullptr);
    const uint32_t overlay = FrameGetChild(frame, AGENT_DOLL_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    // Bits 0 and 5 ask for the two layers the overlay draws on: 1 | 0x20 = 0x21.
    const uint32_t layers = 1u | 1u << 5;
    struct Case {
        uint32_t msg;
        uintptr_t on;
        std::vector<uint32_t> files; // the art drawn, one entry per layer
    };
    // The steps build on each other. Selection stays on while hover is added, then each goes off
    // in turn until nothing is drawn.
    const Case cases[] = {
        {AGENT_DOLL_MSG_SET_SELECTED, 1, {257163}},
        {AGENT_DOLL_MSG_SET_HOVER, 1, {257163, 265544}},
        {AGENT_DOLL_MSG_SET_SELECTED, 0, {265544}},
        {AGENT_DOLL_MSG_SET_HOVER, 0, {}},
    };
    for (const Case& c : cases) {
        FrameSendMsg(frame, c.msg, reinterpret_cast<void*>(c.on), nullptr);
        std::vector<uint32_t> files;
        // One file may be drawn as several pieces, so neighbours with the same id are folded into
        // one entry.
        for (const uiskintest::Art& art : DrawArt(overlay, layers, 100, 120)) {
            if (files.empty() || files.back() != art.fileId)
                files.push_back(art.fileId);
            EXPECT_EQ(art.layer, art.fileId == 257163 ? 0u : 5u);
            // The art may reach up to 4 units past the 100 wide content on either side, hence -4
            // and 104.
            EXPECT_GE(art.rect.x0, -4.0f);
            EXPECT_LE(art.rect.x1, 104.0f);
        }
        EXPECT_EQ(files, c.files) << c.msg << " " << c.on;
    }
}

} // namespace gmagentdolltest
} // namespace
