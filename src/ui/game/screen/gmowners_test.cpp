// The game windows' defaults reach the services that own their calls: the requests go out on
// the wire as the server reads them, and the queries answer from the services' own state.
#include "agentview/avapi.h"
#include "agentview/avcharview.h"
#include "game/char/chcli_test_util.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscli_local.h"
#include "game/mission/msclitourn.h"
#include "ui/game/pvp/autotourn/atntourn.h"
#include "ui/game/map/compass/compasstarget.h"
#include "ui/game/agents/gmagentselection.h"
#include "ui/game/camera/gmcamctl.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/hud/gmlabel.h"
#include "ui/game/skills/gmtipskill.h"
#include "ui/game/map/gmmaphelpers.h"
#include "ui/game/items/vendor/vnguildaddservice.h"
#include "ui/root/uiav_test_util.h"
#include "ui/root/uistate.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

namespace {
namespace gmownerstest {

using svckit::Msg;
using svckit::SendRecorder;

constexpr uint32_t SELF = 70;
constexpr uint32_t VIEWED = 5;

class GmOwnersTest : public chclitest::CharCliFixture {
  protected:
    void SetUp() override {
        CharCliFixture::SetUp();
        VnGuildServiceInstall(nullptr);
        AtnSvcInstall(nullptr);
        GmAgentSelectionInstall(nullptr);
        CompassTargetInstall(nullptr);
        GmCamCtlInstall(nullptr);
        GmInputInstall(nullptr);
        GmLabelInstall(nullptr);
        GmMapQueryInstall(nullptr);
        GmTipSkillInstall(nullptr);
    }
    void TearDown() override {
        uiavtest::StopAgentViews();
        CharCliFixture::TearDown();
    }
    // The player's own living character, so that requests of a living character go out.
    static void Live() {
        MissionCliGetContext()->playerId = 2;
        CreateAgent(SELF, CHAR_CLASS_PLAYER_BASE + 2, 100, 100);
        ASSERT_NE(CharCliGetControlledChar(), nullptr);
    }
    // A player's character view of the agent views themselves.
    static IAgentView::CCharView* PlayerView() {
        UiGameSvc().AvInitArt();
        EXPECT_TRUE(AvCreatePlayerView(VIEWED, CHAR_CLASS_PLAYER_BASE + 1, 4));
        return AvGetCharView(VIEWED);
    }
    static void Inject(const Msg& m) { ASSERT_TRUE(svckit::Inject(m)) << std::hex << m.Id(); }
};

} // namespace gmownerstest
} // namespace

using namespace gmownerstest;

// Prices reach 100,000 gold and service numbers stay below 15: the gold must travel in the
// request's 32-bit field and the service in its byte, or the server reads a cut price.
TEST_F(GmOwnersTest, AGuildServicePurchaseSendsTheGoldInTheWideField) {
    Live();
    const struct { uint32_t service, price; } cases[] = {{1, 1000}, {3, 100000}, {14, 10000}};
    for (const auto& c : cases) {
        SendRecorder::sent.clear();
        VnGuildServiceSvc().sendAddService(c.service, c.price);
        const std::vector<svckit::Sent> sent = SendRecorder::Of(0x3b);
        ASSERT_EQ(sent.size(), 1u) << c.service;
        ASSERT_GE(sent[0].fields.size(), 2u);
        EXPECT_EQ(sent[0].fields[0].u, c.price) << c.service;
        EXPECT_EQ(sent[0].fields[1].u, c.service) << c.service;
    }
}

TEST_F(GmOwnersTest, TheTournamentListReadsTheRegistrationsOfTheMissionService) {
    EXPECT_EQ(AtnSvc().ownInstance(5), 0u);
    Inject(Msg(0x17b).U(5).U(2).U(1).Str(u"Us"));
    EXPECT_EQ(AtnSvc().ownInstance(5), 2u);
    EXPECT_EQ(AtnSvc().ownInstance(6), 0u); // registered elsewhere only
    Inject(Msg(0x17c).U(5).U(0));
    EXPECT_EQ(AtnSvc().ownInstance(5), 0u);
}

TEST_F(GmOwnersTest, TargetFrameAndCompassTakeTheViewsNameColour) {
    IAgentView::CCharView* view = PlayerView();
    ASSERT_NE(view, nullptr);
    const uint32_t expected = view->GetNameColour(false);
    EXPECT_NE(expected, 0u);
    uint32_t colour = 0;
    ASSERT_TRUE(GmAgentSelectionSvc().nameColor(VIEWED, &colour));
    EXPECT_EQ(colour, expected);
    colour = 0;
    ASSERT_TRUE(CompassTarget().nameColor(VIEWED, &colour));
    EXPECT_EQ(colour, expected);
    ASSERT_TRUE(AvGetNameColor(&colour, VIEWED, 1));
    EXPECT_EQ(colour, view->GetNameColour(true));
    // An agent without a character view has no colour, and the compass draws no dot for it.
    colour = 7;
    EXPECT_FALSE(CompassTarget().nameColor(99, &colour));
    EXPECT_EQ(colour, 0u);
    EXPECT_FALSE(GmAgentSelectionSvc().nameColor(0, &colour));
}

TEST_F(GmOwnersTest, TheCameraReadsTheViewsFacingAndStatus) {
    IAgentView::CCharView* view = PlayerView();
    ASSERT_NE(view, nullptr);
    view->m_facing = float(M_PI / 2);
    view->m_dataVisible.m_status = CHAR_STATUS_DEAD;
    const GmCamCtlProcs& cam = GmCamCtlSvc();
    Coord2f facing{0, 0};
    ASSERT_TRUE(cam.AvGetFacingVector(VIEWED, &facing));
    EXPECT_NEAR(facing.x, 0.0f, 1e-6f);
    EXPECT_NEAR(facing.y, 1.0f, 1e-6f);
    EXPECT_TRUE(cam.AvGetStatus(VIEWED) & CHAR_STATUS_DEAD);
    view->m_dataVisible.m_status = 0;
    EXPECT_FALSE(cam.AvGetStatus(VIEWED) & CHAR_STATUS_DEAD);
    // No view: nothing found, and a direction that is still a unit vector.
    EXPECT_FALSE(cam.AvGetFacingVector(99, &facing));
    EXPECT_EQ(facing.x, 1.0f);
    EXPECT_EQ(facing.y, 0.0f);
}

TEST_F(GmOwnersTest, GameInputReachesTheCharacterAndTheViews) {
    Live();
    const GmInputProcs& input = GmInputSvc();
    // The cancel key's game action goes to the server; the pending-command cancel drops a
    // carried bundle, and this character carries none.
    SendRecorder::sent.clear();
    input.SendCancelAction();
    input.CancelCommand();
    EXPECT_EQ(SendRecorder::Ids(), (std::vector<uint32_t>{0x2f}));
    // The character is not a player-versus-player one; its pet is found by its owner among
    // another owner's.
    EXPECT_FALSE(input.IsPvpCharacter());
    EXPECT_EQ(input.PetOfOwner(SELF), 0u);
    for (const auto& [pet, owner] : {std::pair{50u, 40u}, std::pair{51u, SELF}}) {
        chclitest::Record add(0xb3);
        add.U32(pet).U32(owner).Str(u"Rex", 32).U32(1).U32(2).U32(0);
        Deliver(add);
    }
    EXPECT_EQ(input.PetOfOwner(SELF), 51u);
    EXPECT_EQ(input.PetOfOwner(40), 50u);
    EXPECT_EQ(input.PetOfOwner(41), 0u);
    IAgentView::CCharView* view = PlayerView();
    ASSERT_NE(view, nullptr);
    view->m_dataVisible.m_status = CHAR_STATUS_DEAD;
    EXPECT_EQ(input.AvGetAgentState(VIEWED) & CHAR_STATUS_DEAD, CHAR_STATUS_DEAD);
}

TEST_F(GmOwnersTest, MapLabelsAndFrontiersReadTheGuildsLocationHolders) {
    // Mission 10 held by "Holder" [HOLD]; the tabard's seven words are all 0.
    Msg holder = Msg(0x11d).U(10).U(1).U(0).U(9).Str(u"Holder").Str(u"HOLD");
    for (int i = 0; i < 7; ++i)
        holder.U(0);
    Inject(holder);
    Inject(Msg(0x11e).U(5).U(3));
    const char16_t *name = nullptr, *tag = nullptr;
    ASSERT_TRUE(GmLabelSvc().FindHolder(10, &name, &tag));
    EXPECT_EQ(std::u16string(name), u"Holder");
    EXPECT_EQ(std::u16string(tag), u"HOLD");
    EXPECT_FALSE(GmLabelSvc().FindHolder(11, &name, &tag));
    uint32_t front = 0;
    ASSERT_TRUE(GmMapQuery().GuildCliGetEventCount(&front));
    EXPECT_EQ(front, GuildCliGetHolderLevel());
    EXPECT_EQ(front, 3u);
}

// Sample skills: 3 uses attribute 2, 1 attribute 0, 7 gives its level by title 5.
TEST_F(GmOwnersTest, TheSkillTooltipReadsTheAgentsAttributeLevel) {
    const consttest::Bytes file = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    constexpr uint32_t HERO = 90;
    chclitest::Record create(0x38);
    create.U32(HERO).U32(30).U32(30);
    Deliver(create);
    chclitest::Record one(0x3c);
    one.U32(HERO).U32(2).U32(5).U32(7);
    Deliver(one);
    const GmTipSkillProcs& tip = GmTipSkillSvc();
    uint32_t level = 99;
    EXPECT_TRUE(tip.SkillLevel(3, HERO, &level));
    EXPECT_EQ(level, 7u); // the level with bonuses
    EXPECT_TRUE(tip.SkillLevel(1, HERO, &level));
    EXPECT_EQ(level, 0u);
    // An agent whose attributes the service does not keep uses the skill at level 0, and so
    // does an agent other than the controlled one for a title's skill.
    level = 99;
    EXPECT_TRUE(tip.SkillLevel(3, HERO + 1, &level));
    EXPECT_EQ(level, 0u);
    level = 99;
    EXPECT_TRUE(tip.SkillLevel(7, HERO, &level));
    EXPECT_EQ(level, 0u);
    // A tooltip without an agent shows the level range.
    EXPECT_FALSE(tip.SkillLevel(3, 0, &level));
    ConstUnload();
}
