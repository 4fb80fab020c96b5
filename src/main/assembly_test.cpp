// The program's assembly, run in this process as main() runs it, without a display.
#include "main/assembly.h"
#include "main/client.h"
#include "main/seams_agent.h"
#include "main/seams_clients.h"
#include "main/seams_composite.h"
#include "main/seams_const.h"
#include "main/seams_gr.h"
#include "main/seams_ui.h"
#include "main/seams_views.h"
#include "main/seams_world.h"

#include "os/osinput.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "controls/ctlmarkuptok.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "gr/convreg.h"
#include "gr/grdevice.h"
#include "gr/gr_test_util.h"
#include "gr/model_test_util.h"
#include "map/map.h"
#include "map/sound/mapsound.h"
#include "sound/sndenv.h"
#include "dx9/dx9bind.h"
#include "dx9/dx9buffer.h"
#include "dx9/dx9enum.h"
#include "dx9/dx9perfhud.h"
#include "text/font.h"
#include "net/msg/msgchannel.h"
#include "net/proto/protoauth.h"
#include "net/proto/protoconn.h"
#include "net/proto/protoitem.h"
#include "net/proto/protoreg.h"
#include "platform/d3d9/d3d9check.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/window.h"
#include "game/char/chcliapi.h"
#include "game/char/chclipeer.h"
#include "game/char/chcliview.h"
#include "game/cinematic/cicliapi.h"
#include "composite/compapi.h"
#include "composite/composite_test_util.h"
#include "composite/data/compdata.h"
#include "net/download/download.h"
#include "game/gadget/gdcliapi.h"
#include "game/item/itcli.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcgame.h"
#include "agentview/avapi.h"
#include "game/party/pycliparty.h"
#include "game/account/acctcli.h"
#include "game/chat/chat.h"
#include "game/comm/commcli.h"
#include "game/guild/gucliapi.h"
#include "game/mission/mscliaccess.h"
#include "model/mdlsound.h"
#include "ui/char/create/crpages.h"
#include "ui/char/uicharselect.h"
#include "ui/loading/ldframe.h"
#include "ui/root/uigmapi.h"
#include "ui/root/uiservices.h"
#include "pref/pref.h"
#include "pref/pref_local.h"
#include "const/const.h"
#include "const/constfile.h"
#include "game/svc/svcconst.h"
#include "game/svc/svcworld.h"
#include "tests/composite/compdata_writer.h"
#include "tests/const/const_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class AssemblyTest : public testing::Test {
  protected:
    void SetUp() override { AssemblyStart(); }
};

// After the assembly, every message set is on its channel: the client services' and the agent
// layer's on the game channel from the start, the connection-control and authentication sets
// once the create handler has started the transaction layer. Every image converter key listed
// for the image library is in its registry.
TEST_F(AssemblyTest, EveryMessageSetAndConverterKeyIsRegisteredAfterStartUp) {
    ASSERT_TRUE(AssemblyIsStarted());
    unsigned count = 0;
    const ProtoSetProc* sets = ProtoServiceSets(&count);
    EXPECT_EQ(count, 10u);
    for (unsigned i = 0; i < count; ++i)
        EXPECT_TRUE(ProtoIsRegistered(MSG_CHANNEL_GAME, sets[i]())) << "service set " << i;
    EXPECT_TRUE(ProtoIsRegistered(MSG_CHANNEL_GAME, AgentMsgGetMsgSet()));

    GcAuthRegister();
    GcGameRegister();
    EXPECT_TRUE(ProtoIsRegistered(MSG_CHANNEL_GAME, ProtoConnGetMsgSet()));
    EXPECT_TRUE(ProtoIsRegistered(MSG_CHANNEL_AUTH, ProtoAuthGetMsgSet()));
    for (unsigned i = 0; i < count; ++i)
        EXPECT_TRUE(ProtoIsRegistered(MSG_CHANNEL_GAME, sets[i]())) << "service set " << i;

    for (uint32_t registry :
         {uint32_t(CONV_REG_BLT), uint32_t(CONV_REG_ADJUST), uint32_t(CONV_REG_FLIP),
          uint32_t(CONV_REG_MIP), uint32_t(CONV_REG_ALPHA_SPLIT), uint32_t(CONV_REG_CLOTH)}) {
        unsigned keys = 0;
        const ConvKey* table = ConvGetKeyTable(registry, &keys);
        for (unsigned i = 0; i < keys; ++i)
            EXPECT_NE(ConvFind(registry, table[i]), nullptr) << registry << " key " << i;
    }
    EXPECT_NE(GrServicesGet()[GR_SERVICE_MATERIAL_CONST_FIND], nullptr);
    EXPECT_NE(GrServicesGet()[GR_SERVICE_PROGRAM_GET_INFO_VERTEX], nullptr);
    // The engine modules' tables: the markup control's tokens.
    EXPECT_TRUE(CtlMarkupTokensReady());
    // The back end is the renderer's driver layer.
    EXPECT_NE(GrDdiGetEntry(GR_INTERFACE_D3D9), nullptr);
}

// The performance overlay writes its text with the built-in font, in the interactive context
// that draws.
TEST_F(AssemblyTest, PerformanceOverlayTextUsesTheBuiltInFont) {
    const DxPerfTextProc text = DxPerfGetTextRenderer();
    ASSERT_NE(text, nullptr);
    const char16_t* lines[2] = {u"100", u"Legend"};
    std::vector<uint8_t> coverage(128 * 32, 0);
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    EXPECT_TRUE(text(lines, 2, coverage.data(), 32));
    HGrFont font = GrFontCreateDefault();
    const bool glyphs = GrFontLayout(font, u"100", 3, 0, UINT64_MAX).width > 0;
    HandleClose(font);
    PropContextSet(saved);
    PropContextDestroy(context);
    if (!glyphs)
        GTEST_SKIP() << "the built-in font has no glyphs in this build";
    // Each line stays in its own band of 16 rows.
    auto inked = [&](uint32_t firstRow) {
        for (uint32_t i = firstRow * 128; i < (firstRow + 16) * 128; ++i)
            if (coverage[i])
                return true;
        return false;
    };
    EXPECT_TRUE(inked(0));
    EXPECT_TRUE(inked(16));
}

// The clients' calls into the agent views and the map, and the map's calls into the sound
// system, are the assembly's records once it has started, not the lower layers' failing ones.
TEST_F(AssemblyTest, ClientsReachTheViewsMapAndSound) {
    EXPECT_EQ(&CharCliViews(), MainCharCliViews());
    EXPECT_EQ(&CinematicCliWorld(), MainCinematicWorld());
    EXPECT_EQ(&GadgetCliWorld(), MainGadgetWorld());
    EXPECT_EQ(&SvcWorld(), MainSvcWorld());
    EXPECT_EQ(&MapSoundProcs(), MainMapSound());
    EXPECT_EQ(&SndMapGetProcs(), MainSndMap());
}

// The services whose owners are built reach them: the party client's views, character client
// and tournaments, the account client's unlock names, the chat's lookups, the communication
// client's player names, the models' sounds, the chapter access of the character screens and
// the loading screen's download figures.
TEST_F(AssemblyTest, ClientServicesReachTheirOwners) {
    EXPECT_EQ(&PartyCliGetProcs(), MainPartyProcs());
    EXPECT_EQ(PartyCliGetProcs().playerGetAgent, CharCliPlayerGetAgent);
    EXPECT_EQ(PartyCliGetProcs().avUpdateMembership, AvUpdatePartyMembership);
    EXPECT_EQ(&AccountCliGetItemProcs(), MainAccountItemProcs());
    EXPECT_EQ(&ChatGetProcs(), MainChatProcs());
    EXPECT_EQ(ChatGetProcs().ownName, GuildCliGetOwnName);
    EXPECT_FALSE(ChatGetProcs().isInOwnParty(u"Nobody"));
    EXPECT_FALSE(ChatGetProcs().isTradePartner(u"Nobody"));
    EXPECT_EQ(CommCliGetNameResolver(), CharCliPlayerGetCharName);
    EXPECT_EQ(ModelGetSoundInterface(), MainModelSound());
    EXPECT_FALSE(ModelGetSoundInterface()->SetPosition(nullptr, {1, 2, 3}));

    EXPECT_EQ(UiCharSelectDefaults().MissionCliGetChapterAccess, MissionCliGetChapterAccess);
    EXPECT_EQ(UiCharSelectDefaults().MissionCliGetPvpChapterAccess, MissionCliGetPvpChapterAccess);
    EXPECT_EQ(CrPagesDefaults().ChapterAccess, MissionCliGetChapterAccess);
    EXPECT_EQ(UiPeerNull().MissionCliResetChapterAccess, MissionCliResetChapterAccess);
    EXPECT_EQ(LdFrameSvc().DownloadFlushStats, DownloadFlushStats);
}

// The preferences reach the language table, where the null implementation refuses every
// language.
TEST_F(AssemblyTest, PreferencesCallTheBuiltServices) {
    const PrefServices& seams = PrefGetServices();
    EXPECT_TRUE(seams.langIsSupported(0));
    EXPECT_FALSE(seams.langIsSupported(7));
    EXPECT_TRUE(seams.langIsAudioLanguage(7));
    EXPECT_FALSE(seams.langIsAudioLanguage(6));
    // The value preferences take their mapping tables from the game interface.
    EXPECT_EQ(PrefGetStoreProcs().getMappingTable, UiGetPrefValueMapping);
    const PrefMapping* table = nullptr;
    unsigned count = 0;
    PrefGetMappingTable(0, &table, &count);
    EXPECT_NE(table, nullptr);
    EXPECT_GT(count, 0u);
}

// The display defaults read the renderer: the current device's metrics, none without a device
// or for a metric the device does not have, and the default display's capabilities. The
// character blob goes out as the character client's message.
class AssemblyDeviceTest : public grtest::GrTest {
  protected:
    void SetUp() override {
        AssemblyStart();
        GrTest::SetUp();
    }
};
TEST_F(AssemblyDeviceTest, PreferencesReadTheRendererAndSendTheCharacterBlob) {
    const PrefServices& seams = PrefGetServices();
    ASSERT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(seams.deviceGetMetric(PREF_METRIC_CAPS), 0u);
    uint32_t caps = 1, memory32 = 1;
    const bool shown = GrDeviceQueryDisplay(0, 0, 0, nullptr, &caps, &memory32);
    uint32_t seamCaps = 7;
    uint64_t seamMemory = 7;
    seams.queryDisplay(&seamCaps, &seamMemory);
    EXPECT_EQ(seamCaps, shown ? caps : 0u);
    EXPECT_EQ(seamMemory, shown ? uint64_t(memory32) : 0u);

    HGrDevice device = Create();
    ASSERT_TRUE(device);
    for (uint32_t metric : {uint32_t(PREF_METRIC_CAPS), uint32_t(PREF_METRIC_A),
                            uint32_t(PREF_METRIC_B), uint32_t(PREF_METRIC_VIDEO_MEMORY),
                            uint32_t(GR_METRIC_WIDTH)})
        EXPECT_EQ(seams.deviceGetMetric(metric), GrDeviceGetMetric(device, metric)) << metric;
    EXPECT_EQ(seams.deviceGetMetric(GR_METRICS), 0u);
    EXPECT_EQ(seams.deviceGetMetric(0xFFFFFFFF), 0u);
    Close(device);
    EXPECT_EQ(seams.deviceGetMetric(GR_METRIC_WIDTH), 0u);

    EXPECT_EQ(seams.sendCharData, &CharCliPrefSendData);
}

// The back end skins geosets and sorts their triangles with the renderer's own numbers: a
// submodel's group transforms, and per group a depth row that follows the group's world slot.
class AssemblyModelTest : public grtest::ModelTest {
  protected:
    void SetUp() override {
        AssemblyStart();
        ModelTest::SetUp();
    }
};
TEST_F(AssemblyModelTest, BackEndSkinsAndSortsWithTheRenderersTransforms) {
    Create(); // snapshots need a device
    HGrModel model =
        Placed({Groups({{10, 0, 0, 0}, {10, 0, 0, 1}}, {1, 1}, {0, 1})}, {Material(0, 2)});
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{50, 0, 0});
    GrModelSetWorldTransform(model, 1);
    GrTransformPop(GR_TRANSFORM_WORLD);
    CIGrModel* obj = Obj(model);
    IGrModelCombinerUpdate(obj);
    const DxModelServices& services = DxBufferGetModelServices();

    const GrMatrix* groups = services.submodelTransforms(obj->m_id, 0);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups[0].m[0][3], 0);
    EXPECT_EQ(groups[1].m[0][3], 50);

    const Coord4f* rows = services.depthPlanes(obj->m_frustum->m_id, obj->m_id, 0);
    ASSERT_NE(rows, nullptr);
    auto depth = [&](uint32_t group, float x) {
        const Coord4f& r = rows[group];
        return r.x * x + r.w;
    };
    // The rows are the core's, one per group, and the moved group measures differently.
    unsigned count = 0;
    EXPECT_EQ(rows, DdiTransformGetDepthRows(obj->m_frustum->m_id, obj->m_id, 0, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_NE(depth(1, 10), depth(0, 10));
}

// The display defaults are read before the window system starts: the back end answers them
// from its adapter survey and is left unloaded, so that the first device picks its drawing
// object for the window system it then finds.
TEST_F(AssemblyTest, DisplayDefaultsLeaveTheBackEndUnloaded) {
    ASSERT_EQ(DxBindRefCount(), 0u);
    uint32_t caps = 7;
    uint64_t memory = 7;
    PrefGetServices().queryDisplay(&caps, &memory);
    EXPECT_EQ(DxEnumCount(), 0u);
    EXPECT_EQ(DxBindRefCount(), 0u);
    // What the back end reports for its first adapter, asked directly.
    uint32_t directCaps = 0, directMemory = 0;
    ASSERT_TRUE(GrDeviceQueryDisplay(0, 0, 0, nullptr, &directCaps, &directMemory));
    EXPECT_EQ(caps, directCaps);
    EXPECT_EQ(memory, uint64_t(directMemory));
    DxBindUnload();
}

// What waited for the game constants: the default key bindings, the embedded texts and the
// download layer's manifests (empty while no constant file is loaded).
TEST_F(AssemblyTest, ConstantTablesServeThePreferencesAndTheDownloadLayer) {
    uint32_t keys[KEYS];
    PrefGetServices().getDefaultKeyMap(keys);
    EXPECT_EQ(keys[KEY_ALT], 137u);
    EXPECT_EQ(keys[KEY_SPACE], 128u);
    EXPECT_EQ(keys[KEY_PAD_0], uint32_t(KEY_PAD_0));
    EXPECT_STREQ(MainConst().ConstTxtEmbGetText(13), "OK");
    uint32_t count = 7;
    EXPECT_EQ(DownloadConst().manifestGet(0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DownloadConst().programFileId(), 0u);
    EXPECT_STREQ(DownloadConst().getText(16), "Downloading...");
    // The services scan the skills the file holds, not the table's capacity.
    EXPECT_EQ(SvcConst().skillCount(), 0u);
    const consttest::Bytes file = consttest::SampleConstFile();
    ASSERT_TRUE(ConstLoad(file.data(), uint32_t(file.size())));
    EXPECT_EQ(SvcConst().skillCount(), ConstTableCount(CONST_TABLE_SKILL));
    EXPECT_GT(SvcConst().skillCount(), 0u);
    ConstUnload();
}

// The close handler's agent step reaches the built agent layer: an agent the server created in
// the interactive context is gone afterwards.
TEST_F(AssemblyTest, CloseHandlerDestroysTheContextsAgents) {
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    AgentRegisterDef(1, [](uint32_t, uint32_t, uint32_t, AgentNotifyFunc* notify, uintptr_t*,
                           float radii[3], uint32_t[3]) {
        *notify = [](const AgentNotify*) {};
        radii[0] = 0;
    });
    AgentSetWorldRect(AgentRect{0, 0, 6144, 6144});
    AgentMsgCreate create{};
    create.id = AGENT_MSG_CREATE;
    create.agentId = 7;
    create.def = 1;
    create.position[0] = 100;
    create.position[1] = 200;
    create.direction[0] = 1;
    create.maxSpeed = 100;
    create.moveSpeed = 1;
    create.radius = 20;
    create.teamRadius = 10;
    ASSERT_TRUE(
        AGENT_MSG_RECV_DEFS[AGENT_MSG_CREATE - AGENT_MSG_TIME_ADVANCE].dispatch(&create, 0));
    ASSERT_TRUE(AgentIsValid(7));
    MainAgentDefaults().AgentClearContext(1);
    EXPECT_FALSE(AgentIsValid(7));
    PropContextSet(saved);
    PropContextDestroy(context);
}

// The character client asks the item client about items: an item the server announced in the
// interactive context has its type and quantity there; an unknown one has none.
TEST_F(AssemblyTest, CharacterClientReadsItemsFromTheItemClient) {
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const MsgDef* general = nullptr;
    for (const MsgDef& def : PROTO_ITEM_RECV_DEFS)
        if (def.cmds[0] == 0x162)
            general = &def;
    ASSERT_NE(general, nullptr);
    // id, then item 12, file 0x100, type 5 and the rest 0, each in a four-byte slot.
    const uint32_t record[10] = {0x162, 12, 0x100, 5, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(general->dispatch(record, 0));
    uint32_t type = 0;
    EXPECT_TRUE(CharCliPeers().itemGetType(12, &type));
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(CharCliPeers().itemGetQuantity(12), 1u);
    EXPECT_FALSE(CharCliPeers().itemGetType(13, &type));
    EXPECT_EQ(CharCliPeers().itemGetQuantity(13), 0u);
    PropContextSet(saved);
    PropContextDestroy(context);
}

// The character client's other peers: the party client keeps the allies it names, the
// mission client knows no team before a game map, and the server's character preferences
// reach the preferences, an empty list as no data.
TEST_F(AssemblyTest, CharacterClientReachesThePartyMissionAndPreferences) {
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(134116992000000000ull, 100000); // as the event layer sets it
    PrefInit();
    const CharCliPeerProcs& peers = CharCliPeers();
    peers.partyAddAlly(5, 77);
    const uint32_t* ally = PartyCliGetAlly(5, 0);
    ASSERT_NE(ally, nullptr);
    EXPECT_EQ(*ally, 77u);
    peers.partyRemoveAlly(5, 77);
    EXPECT_EQ(PartyCliGetAlly(5, 0), nullptr);
    EXPECT_EQ(peers.missionGetTeamParty(3, 0), 0u);
    const uint8_t none[1] = {0};
    peers.prefLoadCharacterData(0, none);
    PrefResetForTest();
    PropContextSet(saved);
    PropContextDestroy(context);
}

// The item client's market asks for the data files of an item composite: the composite
// catalogue's list, cut to the room the caller has; an unknown composite has none.
TEST_F(AssemblyTest, ItemClientAsksTheCompositesForTheirFiles) {
    comptest::ScratchArchive archive;
    archive.Open();
    comptest::ScratchArchive::Write(COMPOSITE_DATA_FILE_ID, comptest::SmallCompData());
    MainCompositeDefaults().CompositePreloadData();
    const ItemCliViewProcs& views = ItemCliGetViewProcs();
    for (uint32_t composite : {1u, 2u, 99u}) {
        CArray<uint32_t> expected(8);
        CompositeGetManifestFiles(1, &composite, &expected);
        uint32_t ids[16] = {};
        const uint32_t count = views.compositeGetManifestFiles(composite, 16, ids);
        ASSERT_EQ(count, expected.Count()) << composite;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(ids[i], expected[i]) << composite << " file " << i;
        if (expected.Count() > 1) {
            uint32_t cut[1] = {};
            EXPECT_EQ(views.compositeGetManifestFiles(composite, 1, cut), 1u);
            EXPECT_EQ(cut[0], expected[0]);
        }
    }
    uint32_t none[1] = {};
    EXPECT_EQ(views.compositeGetManifestFiles(1, 0, none), 0u);
    MainCompositeDefaults().CompositeTerm();
    CompositeDataUnload();
    archive.Close();
}

// The checking device keeps no call log in the program, which never reads one: a log of every
// call would grow for as long as a program without GL ran. The calls are still counted.
TEST_F(AssemblyTest, CheckingDeviceKeepsNoCallLogInTheProgram) {
    ID9Object* d3d = D9Create();
    ASSERT_NE(d3d, nullptr);
    const uint32_t logged = D9CheckLogCount();
    const uint32_t calls = D9CheckCallCount(D9_CALL_GET_ADAPTER_IDENTIFIER);
    D9AdapterIdentifier id = {};
    for (int i = 0; i < 3; ++i)
        d3d->GetAdapterIdentifier(0, &id);
    EXPECT_EQ(D9CheckCallCount(D9_CALL_GET_ADAPTER_IDENTIFIER), calls + 3);
    EXPECT_EQ(D9CheckLogCount(), logged);
    d3d->Release();
}

// The UI start brings up the window system, chooses a mode for a renderer device on the back
// end and starts the frame system on it, headless too; its shutdown takes all of it down again.
TEST_F(AssemblyTest, UiStartRunsTheFrameSystemOnARendererDevice) {
    // The UI start runs in the interactive context, text slot and all, with its clock set as
    // the event layer sets it (the fonts read it).
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeContextSet(130000000000000000ull, 1000);
    // Start-up has read the preferences by then: they choose the display mode.
    PrefInit();
    // The UI applies the record's map settings; the map tests expect their defaults.
    uint32_t mapPrefs[4] = {};
    for (uint32_t pref = 1; pref <= 3; ++pref)
        mapPrefs[pref] = MapGetPref(pref);
    const MainUiProcs& ui = MainUiDefaults();
    ClientStartParams params;
    std::memset(&params, 0, sizeof params);
    ASSERT_TRUE(ui.UiStartup(nullptr, &params));
    EXPECT_TRUE(FrameIsInitialized());
    EXPECT_TRUE(GrDeviceIsCreated());
    EXPECT_NE(MainUiDeviceWindow(), 0u);
    // The drawing device shows its pictures in that window through the installed host (the
    // default one shows nothing and fails).
    const D9GlHost* host = D9GlGetHost();
    ASSERT_NE(host, nullptr);
    const uint8_t pixels[2 * 2 * 3] = {};
    EXPECT_TRUE(host->present(MainUiDeviceWindow(), pixels, 2, 2, 6));
    EXPECT_FALSE(host->present(MainUiDeviceWindow() + 1000, pixels, 2, 2, 6));
    // Activation follows the device's mode: a window here, so focus events decide.
    EXPECT_EQ(MainGrDefaults().GrDeviceGetMode(), uint32_t(GR_MODE_WINDOWED));
    if (WndGetBackend() == WND_BACKEND_HEADLESS) {
        // Nothing shows the window: it reports an empty size, so that no frame is drawn.
        bool stowed = false;
        WndMsg msg;
        while (WndPeekMessage(&msg) && WndGetMessage(&msg))
            stowed |= msg.window == MainUiDeviceWindow() && msg.message == WND_MSG_SIZE &&
                      msg.wParam == WND_SIZE_MINIMIZED && msg.lParam == 0;
        EXPECT_TRUE(stowed);
    }
    ui.UiShutdown();
    EXPECT_FALSE(FrameIsInitialized());
    // The frame system's own reference goes when the event context ends; there is none here.
    ASSERT_NE(EventGrGetDevice(), nullptr);
    EventGrRelease();
    EXPECT_FALSE(GrDeviceIsCreated());
    EXPECT_EQ(MainUiDeviceWindow(), 0u);
    EXPECT_EQ(MainGrDefaults().GrDeviceGetMode(), uint32_t(GR_MODE_NONE));
    PrefResetForTest();
    for (uint32_t pref = 1; pref <= 3; ++pref)
        MapSetPref(pref, mapPrefs[pref]);
    PropContextSet(saved);
    PropContextDestroy(context);
}

} // namespace
