/*
 * Drives the creation context against a fake service table that records messages and broadcasts
 * instead of passing them on. The fixture installs the table and points s_rec at its own record,
 * so the fakes work only between SetUp and TearDown. Each test also plays the server:
 * SetProfession answers a profession request and OnItemAdded answers a dye. The clock moves only
 * when a test adds to now, and held requests go out on a later OnTick, so the order of clock step,
 * answer and tick decides what is sent.
 */
#include "ui/char/create/crcontext.h"

#include "tests/model/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace crcontext_test {

struct Sent {
    uint32_t kind; // 0 profession, 1 colour
    // For a profession, a is the campaign and b the profession; for a colour, a is the equipment
    // slot (not the creation slot) and b the dye.
    uint32_t a;
    uint32_t b;
    bool operator==(const Sent&) const = default;
};

struct Rec {
    uint32_t now = 1000;
    uint32_t random = 0;
    std::vector<Sent> sent;
    std::vector<std::pair<uint32_t, uintptr_t>> broadcasts;
    uint32_t equipSlotOf[16] = {};
    uint32_t hairFlags = 1;
};
// The table holds plain function pointers, which can't carry the fixture, so the fakes find the
// running test's record here. It is null between tests.
Rec* s_rec = nullptr;

uint32_t Now() {
    return s_rec->now;
}
uint32_t Random() {
    // Draws count up from 0, so each run gives the same appearances and dyes.
    return s_rec->random++;
}
void PrefFlag(uint32_t, uint32_t) {}
void Gender(uint32_t) {}
void Snd(int32_t, int32_t) {}
void Broadcast(uint32_t msg, void* p1, void*) {
    s_rec->broadcasts.push_back({msg, reinterpret_cast<uintptr_t>(p1)});
}
void SendProfession(uint32_t campaign, uint32_t profession) {
    s_rec->sent.push_back({0, campaign, profession});
}
bool SendColor(uint32_t slot, uint32_t color) {
    s_rec->sent.push_back({1, slot, color});
    return true;
}
uint32_t EquipSlotOf(uint32_t item) {
    // Entries start at 0, which is itself a real equipment slot, so a test must fill in an item's
    // entry before announcing that item. Numbers from 16 up report 9, no slot.
    return item < 16 ? s_rec->equipSlotOf[item] : 9;
}
uint32_t Equipped(uint32_t) {
    return 0;
}
void IconFree(uint32_t) {}
uint32_t Dye(uint32_t index) {
    // Four dyes, 10 to 13, then the 0 that marks the end of the list.
    return index < 4 ? 10 + index : 0;
}
// Professions 1..4 belong to every campaign (chapter 1), 5..6 to campaign 2, the rest to 3.
uint32_t Chapter(uint32_t profession) {
    return profession <= 4 ? 1 : profession <= 6 ? 2 : 3;
}
uint32_t Four(uint32_t, uint32_t, uint32_t) {
    return 4;
}
uint32_t HairFlags(uint32_t) {
    // One value serves every hair colour, so setting it to 0 withdraws them all at once.
    return s_rec->hairFlags;
}
uint32_t SkinFlags(uint32_t index) {
    return index == 2; // only the third skin is offered at random
}
uint32_t Count(uint32_t, uint32_t race, uint32_t, uint32_t) {
    return 3 + race; // faces per race: 3, 4, 5
}
uint32_t Map(uint32_t choice, uint32_t race, uint32_t) {
    // Race 1 choice 3 gives 13, which still fits a four-bit field of the packed word. Race 2
    // choice 2 gives 22, which Make would cut to 6, so race 2 values are checked unpacked.
    return choice + 10 * race;
}
uint32_t MapType(uint32_t choice, uint32_t race, uint32_t, uint32_t) {
    return choice + 10 * race;
}
// Eight four-bit fields.
uint32_t Make(uint32_t property, uint32_t value) {
    // Property must stay within 0 to 7: 8 would shift a 32-bit value by 32, which C++ leaves
    // undefined.
    return (value & 15) << (4 * property);
}
uint32_t Get(uint32_t property, uint32_t packed) {
    return (packed >> (4 * property)) & 15;
}

// Designated initialisers must follow the member order of the struct, and an entry left out would
// be a null pointer.
constexpr CrContextSvcProcs s_procs = {
    .TimeGetClockMs = Now,
    .RandomUnsigned = Random,
    .PrefSetFlag = PrefFlag,
    .TextSetGender = Gender,
    .SndSetStateVariables = Snd,
    .FrameBroadcastMsg = Broadcast,
    .CharCreateSend = SendProfession,
    .ItemSetEquipColor = SendColor,
    .ItemGetEquipSlot = EquipSlotOf,
    .ItemGetEquipped = Equipped,
    .UiIconFree = IconFree,
    .ItemColorGetChoice = Dye,
    .ProfessionChapter = Chapter,
    .FaceCount = Four,
    .HairStyleCount = Four,
    .HairColorCount = Four,
    .SkinColorCount = Four,
    .HairColorFlags = HairFlags,
    .SkinColorFlags = SkinFlags,
    .AppearanceCount = Count,
    .MapAppearance = Map,
    .MapAppearanceType = MapType,
    .MapAppearanceKind = Map,
    .AppearanceMake = Make,
    .AppearanceGet = Get,
};

class CrContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The record and the table must be in place before Init, which picks the starting dye
        // through them. Broadcasts are cleared last so that tests count only their own.
        s_rec = &m_rec;
        CrContextSvcInstall(&s_procs);
        m_ctx.Init(77);
        m_ctx.SetPve();
        m_rec.broadcasts.clear();
    }
    void TearDown() override {
        // The real services go back before s_rec is cleared, so the fakes are not left installed
        // with a null record.
        CrContextSvcInstall(nullptr);
        s_rec = nullptr;
    }
    // Inside the fixture's tests this hides the free Count that feeds the table.
    size_t Count(uint32_t msg) const {
        size_t n = 0;
        for (const auto& b : m_rec.broadcasts)
            n += b.first == msg;
        return n;
    }
    // A fresh context whose profession the server already confirmed.
    void Init(uint32_t profession) {
        m_ctx.Init(77);
        m_ctx.SetPve();
        m_ctx.SetProfession(profession);
        // Drops whatever the setup itself sent, so sent[0] is the first message of the step under
        // test. The clock and item slots are kept.
        m_rec.sent.clear();
        m_rec.broadcasts.clear();
    }
    // The server answers the outstanding profession request.
    void Confirm(uint32_t profession) { m_ctx.SetProfession(profession); }

    Rec m_rec;
    CCharCreateContext m_ctx;
};

TEST_F(CrContextTest, InitStartsInChapterWithProfessionOneAndOneDye) {
    EXPECT_EQ(m_ctx.GetState(), uint32_t(CREATE_STATE_CHAPTER));
    EXPECT_EQ(m_ctx.GetProfession(), 1u);
    EXPECT_EQ(m_ctx.GetCampaign(), 0u);
    EXPECT_EQ(m_ctx.GetSceneFrame(), 77u);
    EXPECT_FALSE(m_ctx.IsPvp());
    // Only the range is checked, because the exact dye depends on how many random draws came
    // before it.
    const uint32_t dye = m_ctx.GetSlotColor(0);
    EXPECT_GE(dye, 10u);
    EXPECT_LE(dye, 13u);
    for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot)
        EXPECT_EQ(m_ctx.GetSlotColor(slot), dye);
    m_ctx.SetPvp();
    EXPECT_TRUE(m_ctx.IsPvp());
}

TEST_F(CrContextTest, SlotMapTable) {
    // Creation slots 0 to 6 map to real equipment slots, which are the seven that get dyes. Slots
    // 7 and 8 have none, and 9 is already past the end.
    const uint32_t expect[] = {4, 2, 3, 6, 5, 0, 1, 9, 9, 9};
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(CCharCreateContext::SlotEquipSlot(slot), expect[slot]) << slot;
}

TEST_F(CrContextTest, StatesOutOfRangeAreRefused) {
    // 6 is both the number of states and CREATE_STATE_NONE, so a page can't set the context back
    // to no state.
    for (uint32_t state : {6u, 7u, 0xFFFFFFFFu}) {
        m_ctx.SetState(state);
        EXPECT_EQ(m_ctx.GetState(), uint32_t(CREATE_STATE_CHAPTER));
    }
    EXPECT_EQ(Count(CR_MSG_STATE), 0u);
    m_ctx.SetState(CREATE_STATE_NAME);
    m_ctx.SetState(CREATE_STATE_NAME);
    EXPECT_EQ(Count(CR_MSG_STATE), 1u);
}

TEST_F(CrContextTest, CampaignSwitchKeepsOrResetsProfession) {
    struct Case {
        uint32_t profession, campaign, expectSent;
    };
    const Case cases[] = {
        {3, 2, 3}, // profession of campaign 1 is kept anywhere
        {5, 2, 5}, // own campaign kept
        {5, 3, 1}, // another campaign's profession falls back to 1
        {8, 3, 8},
    };
    for (const Case& c : cases) {
        Init(c.profession);
        m_ctx.SetCampaign(c.campaign);
        // All eight messages leave inside SetCampaign, without a tick, unlike dyes chosen through
        // SetSlotColor.
        ASSERT_EQ(m_rec.sent.size(), 1u + 7u) << c.profession; // profession + seven dyes
        EXPECT_EQ(m_rec.sent[0], (Sent{0, c.campaign, c.expectSent}));
        EXPECT_EQ(m_ctx.GetCampaignIndex(), c.campaign - 1);
        EXPECT_EQ(m_ctx.GetProperty(CHAR_APPEARANCE_RACE), c.campaign - 1);
        EXPECT_EQ(Count(CR_MSG_CAMPAIGN), 1u);
    }
    for (uint32_t bad : {0u, 4u, 100u}) {
        m_rec.sent.clear();
        m_ctx.SetCampaign(bad);
        EXPECT_TRUE(m_rec.sent.empty());
    }
}

TEST_F(CrContextTest, QuickProfessionClicksSendOnlyTheLastOnceIdleAndSpaced) {
    m_ctx.SetCampaign(1);
    m_rec.sent.clear();
    for (uint32_t p : {2u, 3u, 4u})
        m_ctx.RequestProfession(p);
    m_rec.now += 100;
    m_ctx.OnTick(); // the campaign's request is still outstanding
    EXPECT_TRUE(m_rec.sent.empty());
    Confirm(1);
    m_ctx.OnTick(); // last click was 100 ms ago: sent now
    ASSERT_FALSE(m_rec.sent.empty());
    EXPECT_EQ(m_rec.sent[0], (Sent{0, 1, 4}));
    // The pending profession clears when it is sent, not when the server confirms it.
    EXPECT_EQ(m_ctx.GetPendingProfession(), CREATE_PROFESSION_NONE);

    Confirm(4);
    m_rec.sent.clear();
    m_rec.now += 10;
    m_ctx.RequestProfession(2); // within 50 ms of the last send
    EXPECT_TRUE(m_rec.sent.empty());
    m_ctx.OnTick();
    EXPECT_TRUE(m_rec.sent.empty());
    // The clock is now 1160: 60 ms after the send and 50 ms after the click, so the delay has
    // passed counted from either.
    m_rec.now += CREATE_PROFESSION_DELAY_MS;
    m_ctx.OnTick();
    ASSERT_FALSE(m_rec.sent.empty());
    EXPECT_EQ(m_rec.sent[0], (Sent{0, 1, 2}));
}

TEST_F(CrContextTest, DeferredColoursGoOneAtATimeLowestFirstSpaced) {
    m_ctx.SetCampaign(1); // request outstanding
    m_rec.sent.clear();
    // Slot 3 is set before slot 1 so that sending slot 1 first proves the order goes by slot
    // number, not by time of request.
    m_ctx.SetSlotColor(3, 99);
    m_ctx.SetSlotColor(1, 98);
    m_ctx.SetSlotColor(2, m_ctx.GetSlotColor(2)); // same colour: nothing
    EXPECT_TRUE(m_ctx.IsSlotBusy(1));
    EXPECT_TRUE(m_ctx.IsSlotBusy(3));
    // The campaign switch sent a dye for this slot too, yet it isn't busy: those dyes are not
    // tracked as requests in flight.
    EXPECT_FALSE(m_ctx.IsSlotBusy(2));
    Confirm(1);
    m_ctx.OnTick();
    EXPECT_TRUE(m_rec.sent.empty()) << "colour within 500 ms";
    m_rec.now += CREATE_COLOR_DELAY_MS;
    m_ctx.OnTick();
    ASSERT_EQ(m_rec.sent.size(), 1u);
    EXPECT_EQ(m_rec.sent[0], (Sent{1, 2, 98})); // slot 1 is the torso, equipment slot 2
    // A dye is answered by the recoloured item arriving. The context looks up the item's equipment
    // slot, 2, and frees creation slot 1.
    m_rec.equipSlotOf[5] = 2;
    m_ctx.OnItemAdded(5);
    EXPECT_FALSE(m_ctx.IsSlotBusy(1));
    // The first dye left at 1500, so the tick at 1999 must hold the next one and the tick at 2000
    // must send it.
    m_rec.now += CREATE_COLOR_DELAY_MS - 1;
    m_ctx.OnTick();
    EXPECT_EQ(m_rec.sent.size(), 1u);
    m_rec.now += 1;
    m_ctx.OnTick();
    ASSERT_EQ(m_rec.sent.size(), 2u);
    EXPECT_EQ(m_rec.sent[1], (Sent{1, 6, 99}));
}

TEST_F(CrContextTest, NothingIsSentAfterCreation) {
    m_ctx.SetCampaign(1);
    // With the request answered and the clock moved well past both delays, only the created flag
    // can explain the silence.
    Confirm(1);
    m_ctx.SetCreated();
    m_rec.sent.clear();
    m_rec.now += 10000;
    m_ctx.RequestProfession(3);
    m_ctx.SetSlotColor(0, 42);
    m_ctx.SetCampaign(2);
    for (int i = 0; i < 3; ++i) {
        m_rec.now += 1000;
        m_ctx.OnTick();
    }
    EXPECT_TRUE(m_rec.sent.empty());
}

TEST_F(CrContextTest, ReadyFollowsNameAndRequests) {
    m_ctx.SetNameValid(true);
    EXPECT_TRUE(m_ctx.IsReady());
    m_ctx.SetCampaign(1);
    EXPECT_FALSE(m_ctx.IsReady());
    m_ctx.SetSlotColor(0, 50); // deferred
    Confirm(1);
    EXPECT_FALSE(m_ctx.IsReady()) << "a deferred colour keeps Create off";
    m_rec.now += CREATE_COLOR_DELAY_MS;
    m_ctx.OnTick();
    EXPECT_FALSE(m_ctx.IsReady());
    // Equipment slot 4 is creation slot 0, the one dyed above.
    m_rec.equipSlotOf[6] = 4;
    m_ctx.OnItemAdded(6);
    EXPECT_TRUE(m_ctx.IsReady());
    // Every change of readiness was broadcast once, and nothing more.
    EXPECT_EQ(Count(CR_MSG_READY), 3u);
    m_ctx.SetNameValid(false);
    EXPECT_FALSE(m_ctx.IsReady());
    EXPECT_EQ(Count(CR_MSG_READY), 4u);
}

TEST_F(CrContextTest, PickersEditTheWordOfTheirCampaignSexAndProfession) {
    m_ctx.SetCampaign(2);
    Confirm(1);
    const uint32_t before = m_ctx.GetAppearance();
    m_ctx.SetProperty(CHAR_APPEARANCE_HAIR_COLOR, 3); // race 1: value 13 of four bits = 13
    EXPECT_EQ(m_ctx.GetProperty(CHAR_APPEARANCE_HAIR_COLOR), 13u);
    EXPECT_EQ(Count(CR_MSG_APPEARANCE), 2u); // the profession confirmation, then the hair
    const uint32_t edited = m_ctx.GetAppearance();
    // Each sex has its own word, so switching away and back must bring the edited one back
    // unchanged.
    m_ctx.SetSex(!m_ctx.GetSex());
    EXPECT_EQ(Count(CR_MSG_SEX), 1u);
    m_ctx.SetSex(!m_ctx.GetSex());
    EXPECT_EQ(m_ctx.GetAppearance(), edited);
    // Holds only if the hair colour wasn't 13 already, which the repeatable draws keep steady
    // between runs.
    EXPECT_NE(edited, before);
    for (uint32_t refused : {uint32_t(CHAR_APPEARANCE_PROFESSION), uint32_t(CHAR_APPEARANCE_SEX),
                             uint32_t(CHAR_APPEARANCE_RACE), 8u}) {
        m_ctx.SetProperty(refused, 1);
        EXPECT_EQ(m_ctx.GetAppearance(), edited);
    }
}

TEST_F(CrContextTest, ChoiceAndValueTranslateBothWays) {
    m_ctx.SetCampaign(3); // race 2: faces of races 0 and 1 (3 + 4) come first
    // Faces are numbered through the races in turn, so race 2 starts at 7 and choice 1 is 8. Going
    // back, the value finds its own race whatever the current campaign: 4 less race 0's 3 faces is
    // 1.
    EXPECT_EQ(m_ctx.ChoiceToValue(CHAR_APPEARANCE_FACE, 1), 8u);
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_FACE, 8), 1u);
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_FACE, 4), 1u); // a race-1 value
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_FACE, 2), 2u);
    // A value that belongs to no choice comes back unchanged.
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_FACE, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(m_ctx.ChoiceToValue(CHAR_APPEARANCE_SKIN_COLOR, 2), 22u);
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_SKIN_COLOR, 22), 2u);
    EXPECT_EQ(m_ctx.ValueToChoice(CHAR_APPEARANCE_SKIN_COLOR, 99), 99u); // no match
    EXPECT_EQ(m_ctx.ChoiceCount(CHAR_APPEARANCE_HEIGHT), 0u);
}

TEST_F(CrContextTest, RandomAppearanceIsZeroWhenAListIsEmpty) {
    EXPECT_NE(m_ctx.MakeRandomAppearance(0, 1, 0), 0u);
    // SkinFlags offers only index 2, which race 0 maps to 2.
    EXPECT_EQ(Get(CHAR_APPEARANCE_SKIN_COLOR, m_ctx.MakeRandomAppearance(0, 1, 0)), 2u);
    // With no hair colour on offer the whole word is 0, not just its hair field.
    m_rec.hairFlags = 0;
    EXPECT_EQ(m_ctx.MakeRandomAppearance(0, 1, 0), 0u);
}

// The creation pages run before the game gives the player an inventory: their slots hold no
// item, and the item client is not asked for the inventory it does not have yet.
TEST(CrContextDefaultsTest, SlotsAreEmptyWithoutAPlayerInventory) {
    // A plain TEST has no fixture to set the table, so it asks for the real services itself.
    CrContextSvcInstall(nullptr);
    // The capture must exist before the slots are read, since any line logged counts as a failure.
    mdltest::LogCapture log;
    CCharCreateContext ctx;
    for (uint32_t slot = 0; slot < CREATE_SLOTS; ++slot)
        EXPECT_EQ(ctx.GetSlotItem(slot), 0u) << slot;
    for (const std::u16string& line : log.Lines())
        ADD_FAILURE() << std::string(line.begin(), line.end());
}

} // namespace crcontext_test
