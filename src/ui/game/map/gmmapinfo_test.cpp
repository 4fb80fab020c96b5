/*
 * Tests the travel panel and its callout. The callout geometry is checked as a plain function; the
 * panel is opened as a real frame over a small table of mission records and stubbed services.
 * Tests then deliver the notifications its children would send and compare the reported
 * destination, the coded description, the notes left with the parent and the art drawn. The
 * records, the holder and the recorded districts are shared statics, so the fixture resets them
 * before each test.
 */
#include "ui/game/map/gmmapinfo.h"

#include "controls/ctlframelist.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "const/const.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictldistrict.h"
#include "ui/controls/uictledit_test_util.h"
#include "ui/game/map/gmmaphelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {
namespace gmmapinfotest {

// Indexed by mission id. The stubbed query returns pointers into this array, so a test can edit a
// record under an open panel and see it at the next refresh.
ConstMissionClientData s_records[7];
std::vector<UiDistrict> s_districts; // what the chooser was told

// Records the district and still passes the message on, so the frame behaves as a plain control.
int StubDistrict(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == UI_DISTRICT_MSG_SET && p1)
        s_districts.push_back(*static_cast<const UiDistrict*>(p1));
    return FrameCallBaseProc(hdr, p1, p2);
}
// Territory and language are derived from the mission so that a stale value shows: mission 5 gives
// 2 and 15, mission 6 gives 0 and 16. The null holder entries exercise the panel's check for them.
const GmMapInfoProcs s_procs = {
    .preferredDistrict =
        [](uint32_t mission, int32_t* territory, uint32_t* language) {
            *territory = int32_t(mission % 3);
            *language = 10 + mission;
        },
    .districtProc = StubDistrict,
    .thumbProc = FrameCallBaseProc,
    .findHolder = nullptr,
    .factionName = nullptr,
};

GuildCliLocationHolder s_holder{};
// An empty guild name stands for no holder, so resetting s_holder is enough to clear it.
const GuildCliLocationHolder* FindHolder(uint32_t mission) {
    return mission == 1 && s_holder.guildName[0] ? &s_holder : nullptr;
}
uint32_t FactionName(uint32_t faction) {
    return 900 + faction;
}
const GmMapInfoProcs s_procsWithHolders = {
    .preferredDistrict = s_procs.preferredDistrict,
    .districtProc = StubDistrict,
    .thumbProc = FrameCallBaseProc,
    .findHolder = FindHolder,
    .factionName = FactionName,
};

class GmMapInfoTest : public uiskintest::UiCtlTextTest {
  protected:
    // Starts from the current query table and replaces one entry, so the others keep their
    // functions. Tests override more entries where they need them.
    void SetUp() override {
        UiCtlTextTest::SetUp();
        for (auto& r : s_records)
            r = ConstMissionClientData{};
        s_records[1].mapType = 5;
        s_records[2].mapType = 4; // a guild hall
        m_query = GmMapQuery();
        m_query.ConstMissionGet = [](uint32_t m) -> const ConstMissionClientData* {
            return m < 7 ? &s_records[m] : nullptr;
        };
        GmMapQueryInstall(&m_query);
        GmMapInfoInstall(&s_procs);
        s_districts.clear();
        s_holder = GuildCliLocationHolder{};
    }
    // A test may already have closed the panel, hence the validity check. The panel goes before
    // the stub tables are taken away, since it calls through them.
    void TearDown() override {
        if (m_panel && FrameIsValid(m_panel))
            FrameDestroy(m_panel);
        GmMapQueryInstall(nullptr);
        GmMapInfoInstall(nullptr);
        UiCtlTextTest::TearDown();
    }
    // The last argument, 5, is the panel's code in its parent; it comes back as the first value of
    // a recorded note.
    void Open(uint32_t mission) {
        GmMapInfoCreate c{mission, 10, 20};
        m_panel = Ctl(GmMapInfoProc, 0, 100, 100, 300, 200, &c, 5);
    }
    // Starts from -9 in each field, so a message left unanswered cannot pass for a real
    // destination.
    GmMapTravelDestination Destination() {
        GmMapTravelDestination d{-9, -9, -9, -9};
        FrameSendMsg(m_panel, GM_MAP_INFO_MSG_GET_DESTINATION, &d, nullptr);
        return d;
    }
    // Delivers what the child with this code would send, without simulating input on it.
    void Notify(uint32_t code, uint32_t id, void* p1) {
        FrameNotify n{FrameGetChild(m_panel, code), code, id, p1, nullptr};
        Deliver(m_panel, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    std::u16string Description() {
        CArray<char16_t> coded{64};
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_DESC)),
                              &coded);
        return std::u16string(coded.Ptr(), coded.Count());
    }
    GmMapQueryProcs m_query{};
    uint32_t m_panel = 0;
};

} // namespace gmmapinfotest
} // namespace

using namespace gmmapinfotest;

// For the first case, x 50 is not below the middle, so the near corner is at x 96, and y -20 puts
// it at y 4. Only y is out of range, which leaves the single triangle 0, 2, 1.
TEST(GmMapCallout, TrianglesReachTheInnerRectangle) {
    const Rect2f content{0, 0, 100, 50}; // inner rectangle: x 5..96, y 4..53
    struct Case {
        Coord2f anchor;
        std::vector<uint16_t> indices;
        Coord2f near; // vertex 1
    } cases[] = {
        {{50, -20}, {0, 2, 1}, {96, 4}},           // straight below: the whole near edge
        {{-20, 25}, {0, 1, 3}, {5, 53}},           // straight left (the middle counts high)
        {{-20, -20}, {0, 2, 1, 0, 1, 3}, {5, 4}},  // beyond a corner: both
        {{150, 80}, {0, 2, 1, 0, 1, 3}, {96, 53}}, // beyond the far corner
        {{40, 20}, {}, {5, 4}},                    // inside: none
    };
    for (const Case& c : cases) {
        Coord2f v[4];
        uint16_t idx[6];
        const uint32_t n = GmMapCallout(c.anchor, content, v, idx);
        EXPECT_EQ(std::vector<uint16_t>(idx, idx + n), c.indices) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(v[0].x, c.anchor.x);
        EXPECT_FLOAT_EQ(v[1].x, c.near.x) << c.anchor.x << "," << c.anchor.y;
        EXPECT_FLOAT_EQ(v[1].y, c.near.y) << c.anchor.x << "," << c.anchor.y;
    }
}

// Mission 1 starts with territory 1 % 3 = 1, language 10 + 1 = 11 and instance 0. The chooser's
// notification must replace these three values and leave the mission.
TEST_F(GmMapInfoTest, DestinationFollowsTheChoices) {
    Open(1);
    EXPECT_NE(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_DISTRICT), 0u);
    EXPECT_EQ(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_PORTS), 0u);
    GmMapTravelDestination d = Destination();
    EXPECT_EQ(d.mission, 1);
    EXPECT_EQ(d.district, 0);
    EXPECT_EQ(d.territory, 1);
    EXPECT_EQ(d.language, 11);
    ASSERT_FALSE(s_districts.empty());
    EXPECT_EQ(s_districts.back(), (UiDistrict{1, 1, 11, 0}));
    UiDistrict chosen{1, 2, 4, 3};
    Notify(GM_MAP_INFO_CHILD_DISTRICT, 6, &chosen);
    d = Destination();
    EXPECT_EQ(d.territory, 2);
    EXPECT_EQ(d.language, 4);
    EXPECT_EQ(d.district, 3);
    // Travel goes to the parent; cancel closes the panel.
    ctltest::s_ctlNotes.clear();
    Notify(GM_MAP_INFO_CHILD_TRAVEL, 6, nullptr);
    const std::vector<ctltest::CtlNote> want = {{5, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0}};
    EXPECT_EQ(ctltest::s_ctlNotes, want);
    Notify(GM_MAP_INFO_CHILD_CANCEL, 6, nullptr);
    // Accepts a frame already gone as well as one still being destroyed.
    EXPECT_FALSE(FrameIsValid(m_panel) && !FrameIsDestroying(m_panel));
}

// Neither case has the usual controls filled, yet both report a destination: SetMission stores the
// mission before Refresh looks for its record.
TEST_F(GmMapInfoTest, GuildHallAndUnknownMissions) {
    Open(2);
    EXPECT_EQ(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_DISTRICT), 0u);
    EXPECT_EQ(Destination().mission, 2);
    EXPECT_EQ(Destination().district, 0);
    // TearDown destroys only the last panel opened, so the first is closed here.
    FrameDestroy(m_panel);
    // A location without a record opens an empty panel instead of failing.
    Open(MISSIONS + 1);
    EXPECT_EQ(Destination().mission, int32_t(MISSIONS + 1));
}

// Opens with no holder lookup at all, then supplies one and refreshes. The name fills its field,
// so the panel's own copy has to supply the terminator.
TEST_F(GmMapInfoTest, FrontierDescriptionNamesTheHolder) {
    s_records[1].factionThreshold = 3;
    Open(1);
    EXPECT_EQ(Description().find(u"IW"), std::u16string::npos);
    // The holder arrives with the guild list. Its name fills the whole array, unterminated.
    GuildCliLocationHolder holder{};
    holder.side = 1;
    holder.amount = 42;
    for (char16_t& c : holder.guildName)
        c = u'W';
    holder.tag[0] = u'I';
    holder.tag[1] = u'W';
    // The panel reads the installed table at each refresh, so the one already open picks up the
    // new lookup.
    GmMapInfoInstall(&s_procsWithHolders);
    s_holder = holder;
    Deliver(m_panel, UI_MSG_GUILD_LIST, nullptr, nullptr);
    const std::u16string desc = Description();
    const std::u16string name(GUILD_NAME_CHARS, u'W');
    EXPECT_NE(desc.find(name), std::u16string::npos);
    EXPECT_EQ(desc.find(name + u"IW"), std::u16string::npos); // the tag is not read as the name
    EXPECT_NE(desc.find(u"IW"), std::u16string::npos);
    // Without a faction threshold no holder is asked for.
    s_records[1].factionThreshold = 0;
    Deliver(m_panel, UI_MSG_GUILD_LIST, nullptr, nullptr);
    EXPECT_EQ(Description().find(u"IW"), std::u16string::npos);
}

// Covers the port list from filling to travel: the port on the location's own world is left out,
// and the selected port, not the location, becomes the destination.
TEST_F(GmMapInfoTest, PortsOfOtherWorldsChooseTheDestination) {
    // Location 3 (world 1) is reached through the ports of chapters 2, 1 and 0: missions 4
    // (world 1, its own), 5 (world 2) and 6 (world 3).
    s_records[3] = ConstMissionClientData{};
    s_records[3].world = 1;
    s_records[3].mapType = 5;
    s_records[3].missionFlags = 0x10000;
    for (uint32_t m : {4u, 5u, 6u}) {
        s_records[m] = ConstMissionClientData{};
        s_records[m].world = m - 3;
    }
    m_query.MissionCliIsObserver = [] { return 0u; };
    m_query.CharCliIsPvpCharacter = [] { return 0u; };
    m_query.MissionCliGetChapterAccess = [] { return 0x6u; };
    m_query.ConstMissionGetChapterData = [](uint32_t chapter) -> const ConstMissionChapterData* {
        static ConstMissionChapterData chapters[3] = {{6, {}, 0, 0, nullptr},
                                                      {5, {}, 0, 0, nullptr},
                                                      {4, {}, 0, 0, nullptr}};
        return chapter < 3 ? &chapters[chapter] : nullptr;
    };
    m_query.CharCliGetMissionMapBits = [](uint32_t* words) -> const uint32_t* {
        // Bits 4, 5 and 6 are set, one for each of the three port missions: 0x10 + 0x20 + 0x40 =
        // 0x70.
        static const uint32_t bits = 0x70;
        *words = 1;
        return &bits;
    };
    GmMapQueryInstall(&m_query);
    Open(3);
    const uint32_t list = CtlViewGetPage(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_PORTS));
    ASSERT_NE(list, 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 4), 0u); // the location's own world
    EXPECT_NE(CtlFrameListGetItemFrameId(list, 6), 0u);
    GmMapTravelDestination d = Destination();
    // Nothing was selected by hand: the panel takes the list's own first selection, and territory
    // and language follow from mission 5.
    EXPECT_EQ(d.mission, 5); // the first port of another world
    EXPECT_EQ(d.territory, 2);
    EXPECT_EQ(d.language, 15);
    // A district choice, then another port: the district starts again from 0.
    UiDistrict chosen{5, 1, 4, 3};
    Notify(GM_MAP_INFO_CHILD_DISTRICT, 6, &chosen);
    EXPECT_EQ(Destination().district, 3);
    // The list reports the change to the panel itself, which runs SetMission for port 6.
    CtlFrameListSetSelection(list, 6);
    d = Destination();
    EXPECT_EQ(d.mission, 6);
    EXPECT_EQ(d.district, 0);
    EXPECT_EQ(d.territory, 0);
    EXPECT_EQ(d.language, 16);
    // A single click on a port only chooses it; a double click travels.
    ctltest::s_ctlNotes.clear();
    // Both clicks are sent but one note is expected, so the single click must have produced none.
    // The item's mouse notification, id 8, travels inside the list's notification, id 6.
    for (uint32_t doubleClick : {0u, 1u}) {
        FrameMsgMouse mouse{};
        mouse.doubleClick = doubleClick;
        FrameNotify item{CtlFrameListGetItemFrameId(list, 6), 6, 8, &mouse, nullptr};
        Notify(GM_MAP_INFO_CHILD_PORTS, 6, &item);
    }
    const std::vector<ctltest::CtlNote> want = {{5, GM_MAP_INFO_NOTIFY_TRAVEL, 0, 0}};
    EXPECT_EQ(ctltest::s_ctlNotes, want);
}

// Compares the whole coded description, so the order of its parts and breaks is checked along with
// their presence.
TEST_F(GmMapInfoTest, FrontierLocationNamesItsHolderAndShowsItsTabard) {
    GmMapInfoInstall(&s_procsWithHolders);
    s_records[1].factionThreshold = 5;
    s_records[1].description = 4321;
    s_holder = GuildCliLocationHolder{};
    // Stops at the terminator, so the result can be compared for equality with the expected
    // string.
    auto description = [&] {
        CArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPage(FrameGetChild(m_panel, GM_MAP_INFO_CHILD_DESC)),
                              &coded);
        return std::u16string(coded.Ptr());
    };
    const uint32_t tabardCode = GM_MAP_INFO_CHILD_TABARD;
    Open(1);
    std::u16string want = TextEncodeId(693);
    want = TextEncodeAppendId(want.c_str(), 7);
    want = TextEncodeAppendId(want.c_str(), 4321);
    EXPECT_EQ(description(), want);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_panel, tabardCode)));
    // A holder of faction 1, its name filling the whole field.
    for (char16_t& c : s_holder.guildName)
        c = u'G';
    // Copies no terminator; the rest of the tag is still zero from the reset above.
    std::u16string(u"TAG").copy(s_holder.tag, GUILD_TAG_COPY_CHARS);
    s_holder.side = 1;
    s_holder.amount = 12;
    // A broadcast, unlike a direct delivery, depends on the panel having registered for this
    // message.
    FrameBroadcastMsg(UI_MSG_GUILD_LIST, nullptr, nullptr);
    const std::u16string name(GUILD_NAME_CHARS, u'G');
    const std::u16string named =
        TextEncode(510, TEXT_PARAM_LITERAL1, name.c_str(), TEXT_PARAM_LITERAL1 + 1u, u"TAG", 0u);
    const std::u16string faction = TextEncodeId(901);
    want = TextEncode(692, TEXT_PARAM_CODED1, named.c_str(), 0u);
    want = TextEncodeAppendId(want.c_str(), 2);
    want = TextEncodeAppend(want.c_str(), 694, TEXT_PARAM_CODED1 + 1u, faction.c_str(),
                            TEXT_PARAM_NUM1, 12u, 0u);
    want = TextEncodeAppendId(want.c_str(), 7);
    want = TextEncodeAppendId(want.c_str(), 4321);
    EXPECT_EQ(description(), want);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_panel, tabardCode)));
    // A faction the table does not know reads as the other faction.
    s_holder.side = 7;
    FrameBroadcastMsg(UI_MSG_GUILD_LIST, nullptr, nullptr);
    EXPECT_NE(description().find(TextEncodeId(3)), std::u16string::npos);
}

// No holder is set, so the tabard is hidden, but its insets and content can still be tested
// directly.
TEST_F(GmMapInfoTest, TheHoldersTabardStandsOnItsFramedGround) {
    Open(1);
    const uint32_t tabard = FrameGetChild(m_panel, GM_MAP_INFO_CHILD_TABARD);
    ASSERT_NE(tabard, 0u);
    // Inset from the ground's border: 8 left, right and below, 5 above.
    uiskintest::ExpectInsets(FrameGetClientInsets(tabard), FrameInsets{8, 8, 8, 5});
    uiskintest::s_art.clear();
    // The outer rectangle is the 40 by 60 client area grown by the insets: 0 - 8 = -8, 40 + 8 = 48
    // and 60 + 5 = 65. The pieces of the ground together must span exactly this.
    FrameUpdateContentParams p{1, Coord2f{40, 60}, Rect2f{0, 0, 40, 60}, Rect2f{-8, -8, 48, 65}};
    FrameSendContent(tabard, &p);
    ASSERT_FALSE(uiskintest::s_art.empty());
    EXPECT_EQ(uiskintest::s_art.front().fileId, 175175u);
    EXPECT_EQ(uiskintest::s_art.front().layer, 7u);
    // The ground covers the whole frame, around the tabard's insets.
    Rect2f ground = uiskintest::s_art.front().rect;
    // A piece's corners may come in either order, so both are compared on each axis.
    for (const uiskintest::Art& a : uiskintest::s_art) {
        ground.x0 = std::min(ground.x0, std::min(a.rect.x0, a.rect.x1));
        ground.x1 = std::max(ground.x1, std::max(a.rect.x0, a.rect.x1));
        ground.y0 = std::min(ground.y0, std::min(a.rect.y0, a.rect.y1));
        ground.y1 = std::max(ground.y1, std::max(a.rect.y0, a.rect.y1));
    }
    EXPECT_FLOAT_EQ(ground.x0, -8);
    EXPECT_FLOAT_EQ(ground.x1, 48);
    EXPECT_FLOAT_EQ(ground.y0, -8);
    EXPECT_FLOAT_EQ(ground.y1, 65);
    // A build of the other layers leaves the ground alone.
    uiskintest::s_art.clear();
    p.layerMask = 2;
    FrameSendContent(tabard, &p);
    EXPECT_TRUE(uiskintest::s_art.empty());
}
