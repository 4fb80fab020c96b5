/*
 * Drives the scene's screens through frame messages and notifies, as the windows would send them,
 * and checks what comes out: calls to the fake character and file procedures in s_log, service
 * calls in s_svc, messages heard by a listener frame, and notes passed up to the parent. The
 * fixture adds the listener and two recording services to the shared scene fixture. Tests set
 * s_summaries before adding characters, since a character's first stored byte picks its summary,
 * and s_files decides whether it is dressed at once. Many checks compare just the log lines added
 * after a mark.
 */
#include "ui/root/uipregamescreens.h"

#include "gr/light.h"
#include "gr/xform.h"
#include "game/char/chcliapi.h"
#include "composite/data/compdata.h"
#include "net/cli/gcaccount.h"
#include "ui/root/uipregame_test_util.h"
#include "ui/root/uiroot.h"
#include "tests/composite/compdata_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace uipregamescreens_test {

using namespace pregametest;

std::vector<std::pair<uint32_t, uintptr_t>> s_broadcasts; // {message, first payload word}
std::vector<std::string> s_svc;

// UI_MSG_PREGAME_RETURN is the lowest of the three messages listened for, so lower-numbered
// messages to this frame are left out. The payload can be read as UiMsgLeaveGame because the other
// two are broadcast with a null one and record 0.
int ListenerProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId >= UI_MSG_PREGAME_RETURN)
        s_broadcasts.push_back(
            {hdr->msgId, p1 ? static_cast<const UiMsgLeaveGame*>(p1)->leaving : 0});
    return 0;
}

// Two fields make up the word: field 3 is the profession Equip reads, and field 4 decides in the
// scene's AddCharacter whether the appearance is shown, with 3 and above giving 0.
uint32_t Appearance(uint32_t field4, uint32_t profession) {
    return CharCliAppearanceMake(4, field4) | CharCliAppearanceMake(3, profession);
}

class PregameScreensTest : public PregameSceneTest {
  protected:
    void SetUp() override {
        PregameSceneTest::SetUp();
        s_broadcasts.clear();
        s_svc.clear();
        // The table starts as a copy of the current one and replaces two entries, so the rest
        // keeps its behaviour. As a member it lasts until TearDown installs null in its place.
        m_svc = UiGameSvc();
        m_svc.GcLogout = [] { s_svc.push_back("logout"); };
        m_svc.ChatLogClear = [] { s_svc.push_back("chat clear"); };
        UiGameSvcInstall(&m_svc);
        m_listener = FrameCreate(m_parent, 0, 99, ListenerProc, nullptr, nullptr);
        for (uint32_t msg : {UI_MSG_PREGAME_RETURN, UI_MSG_PREGAME_CHAR_SELECT_OPENED,
                             UI_MSG_PREGAME_LOGIN_OPENED})
            FrameRegisterMsg(m_listener, msg);
    }
    void TearDown() override {
        // The base fixture goes first, while the recording services are still installed, so
        // whatever it tears down can still call them.
        PregameSceneTest::TearDown();
        UiGameSvcInstall(nullptr);
        CompositeDataUnload();
    }
    static uint32_t State(uint32_t id) {
        uint32_t state = 99;
        FrameSendMsg(id, PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static void Notify(uint32_t id, uint32_t code, uint32_t notifyId, const void* p1) {
        // The scene picks its branch by the code and notify number, so a notify can be sent even
        // for a child that has no frame.
        FrameNotify n{FrameGetChild(id, code), code, notifyId, const_cast<void*>(p1), nullptr};
        Send(id, FRAME_MSG_NOTIFY, &n);
    }
    // A character of the account with its summary's table index as its first stored byte.
    void AddCharacter(uint32_t id, const char16_t* name, unsigned preview, uint8_t summary,
                      uint32_t bytes = 1) {
        GcCharacter& c = m_characters.emplace_back();
        memset(&c, 0, sizeof c);
        for (unsigned i = 0; name[i] && i < GC_CHAR_NAME_CHARS; ++i)
            c.name[i] = name[i];
        // The length is what the record claims, not what is filled in; a claim of 200 is how the
        // oversized case is made.
        c.dataBytes = bytes;
        c.data[0] = summary;
        const PregameCharAdded added{&c, Preview(preview)};
        Notify(id, PREGAME_CHILD_CHAR_SELECT, 7, &added);
    }
    static std::vector<std::string> LogSince(size_t from) {
        return std::vector<std::string>(s_log.begin() + long(from), s_log.end());
    }
    UiGameSvcProcs m_svc{};
    uint32_t m_listener = 0;
    std::deque<GcCharacter> m_characters;
};

TEST_F(PregameScreensTest, ScreensFollowThePlayersWayThroughThem) {
    // The scene starts with character select already open, which is why one opening broadcast has
    // been heard and characters can be added at once.
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(s->cameraMode, PREGAME_CAMERA_CHAR_SELECT);
    EXPECT_EQ(s_broadcasts, (std::vector<std::pair<uint32_t, uintptr_t>>{
                                {UI_MSG_PREGAME_CHAR_SELECT_OPENED, 0}}));
    s_summaries = {PregameCharSummary{}};
    AddCharacter(id, u"Ann", 10, 0);
    AddCharacter(id, u"Bob", 11, 0);
    // Creating in slot 1: the preparation page, the log-in camera, no character shown.
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 8, reinterpret_cast<void*>(uintptr_t(1)));
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_EQ(s->createSlot, 1u);
    EXPECT_EQ(s->cameraMode, PREGAME_CAMERA_LOGIN);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(id, PREGAME_CHILD_CHAR_SELECT)));
    // Back: character select shows its own selection again.
    s_charSelectSelected = 0;
    // The way back asks character select for its selection. It answers 0, which is below the two
    // slots, so slot 0 is selected and its preview 10 becomes current.
    Notify(id, PREGAME_CHILD_PREPARE, 6, nullptr);
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(s->selectedSlot, 0u);
    EXPECT_EQ(s->cameraMode, PREGAME_CAMERA_CHAR_SELECT);
    EXPECT_EQ(s_log.back(), "current 10");
    // Log out: every preview goes, the account is logged out, the log-in screen opens.
    s_broadcasts.clear();
    const size_t mark = s_log.size();
    // Notify 11 runs ReturnToLogin. The previews are released in slot order, and the chat log is
    // cleared before the log-out.
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 11, nullptr);
    EXPECT_EQ(State(id), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{"release 10", "release 11"}));
    EXPECT_TRUE(s->slots.empty());
    EXPECT_EQ(s->selectedSlot, PREGAME_NONE);
    EXPECT_EQ(s_svc, (std::vector<std::string>{"chat clear", "logout"}));
    EXPECT_EQ(s->cameraMode, PREGAME_CAMERA_LOGIN);
    EXPECT_EQ(s_broadcasts,
              (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_MSG_PREGAME_LOGIN_OPENED, 0}}));
    FrameSendMsg(id, PREGAME_MSG_LOGGED_IN, nullptr, nullptr);
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_FALSE(FrameIsEnabledTree(FrameGetChild(id, PREGAME_CHILD_LOGIN)));
}

TEST_F(PregameScreensTest, CharactersWearTheirItemsOrTheirChaptersOutfitUntilTheFilesArrive) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    PregameCharSummary present;
    present.appearance = Appearance(1, 2);
    // Entry 5 is an item whose file is 5005. Entry 150 is a costume that is linked and not
    // applied, and 190 is headgear; neither asks for a file here, so 5005 alone decides whether
    // Ann and Bob are dressed at once.
    present.entries = {{5, 0, 0}, {150, 0, 0}, {190, 0, 0}};
    PregameCharSummary shown = present;
    shown.display = 1;
    PregameCharSummary waiting;
    waiting.appearance = Appearance(3, 2); // a value 4 of 3 or more shows the plain appearance
    waiting.chapter = 3;
    waiting.entries = {{7, 0, 0}};
    s_summaries = {present, shown, waiting};
    // File 5007 is held back, so the third character falls to the default set. Its summary names
    // chapter 3, so the profession is not asked for one.
    s_files = {5005};
    const std::string plain = std::to_string(Appearance(1, 2));
    struct Case {
        const char16_t* name;
        unsigned preview;
        uint8_t summary;
        uint32_t bytes;
        std::vector<std::string> log;
    } cases[] = {
        // Costumes and headgear are left off unless the summary shows them.
        {u"Ann",
         10,
         0,
         1,
         {"addref 10", "sequence 10 list 1: 1 from 8985fc38", "appearance 10 " + plain,
          "download 5005 flags 16", "apply 10 5"}},
        {u"Bob",
         11,
         1,
         1,
         {"addref 11", "sequence 11 list 1: 1 from 8985fc38", "appearance 11 " + plain,
          "download 5005 flags 16", "apply 11 5", "link 11 150"}},
        {u"Cid",
         12,
         2,
         1,
         {"addref 12", "sequence 12 list 1: 1 from 8985fc38", "appearance 12 0",
          "download 5007 flags 16", "default set 12 chapter 3 of 14"}},
        // A summary that does not decode, or claims more bytes than the record holds: plain
        // and undressed.
        {u"Dee",
         13,
         0xFF,
         1,
         {"addref 13", "sequence 13 list 1: 1 from 8985fc38", "appearance 13 0"}},
        {u"Eve",
         14,
         0,
         200,
         {"addref 14", "sequence 14 list 1: 1 from 8985fc38", "appearance 14 0"}},
    };
    for (const Case& c : cases) {
        const size_t mark = s_log.size();
        AddCharacter(id, c.name, c.preview, c.summary, c.bytes);
        EXPECT_EQ(LogSince(mark), c.log) << c.preview;
    }
    // An empty place for a new character.
    const PregameCharAdded empty{nullptr, nullptr};
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 7, &empty);
    ASSERT_EQ(s->slots.size(), 6u);
    EXPECT_EQ(s->slots[5].preview, nullptr);
    ASSERT_EQ(s->deferred.size(), 1u);
    // The timer looks again each second until the files are there.
    FrameMsgTimer timer{PREGAME_TIMER_DEFERRED, 1.0f};
    size_t mark = s_log.size();
    Send(id, FRAME_MSG_TIMER, &timer);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{});
    EXPECT_EQ(s->deferred.size(), 1u);
    s_files.push_back(5007);
    // Now the default set is cleared before entry 7 is applied. The mark is not moved for the
    // third tick, so a count of two still means that nothing was added.
    Send(id, FRAME_MSG_TIMER, &timer);
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{"clear items 12", "apply 12 7"}));
    EXPECT_TRUE(s->deferred.empty());
    Send(id, FRAME_MSG_TIMER, &timer); // nothing left: nothing happens
    EXPECT_EQ(LogSince(mark).size(), 2u);
}

// By default the equipment asks the composite catalogue itself: its item composites are
// downloaded and worn, and a costume of the character's profession is also linked.
TEST_F(PregameScreensTest, EquipmentAsksTheCompositeCatalogueByDefault) {
    // Installing null brings back the default table, from which the four composite lookups are
    // then taken. The rest comes from the recording fake, so calls on models still show in the
    // log.
    PregamePeerInstall(nullptr);
    static PregamePeerProcs peer;
    peer = s_peer;
    peer.CompositeIsItem = PregamePeer().CompositeIsItem;
    peer.CompositeGetManifestFiles = PregamePeer().CompositeGetManifestFiles;
    peer.CompositeGetType = PregamePeer().CompositeGetType;
    peer.CompositeIsOfTypeAndProfession = PregamePeer().CompositeIsOfTypeAndProfession;
    PregamePeerInstall(&peer);
    comptest::CompDataWriter writer{1};
    writer.Record(0, 0, 0, {});
    // Each of these records gets a type, a profession and one file: a chest piece of type 15 and a
    // costume of type 17 for profession 2, a costume for profession 1, and a type 3 record for the
    // torso.
    const uint32_t chest = writer.Record(15, 2, 0, {{0, 1600}});
    const uint32_t costume = writer.Record(17, 2, 0, {{0, 1700}});
    const uint32_t otherCostume = writer.Record(17, 1, 0, {{0, 1710}});
    const uint32_t torso = writer.Record(3, 2, 0, {{0, 1800}}); // not an item
    const comptest::Bytes data = writer.Build();
    ASSERT_TRUE(CompositeDataParse(data.data(), uint32_t(data.size())));
    const uint32_t id = Scene();
    PregameCharSummary summary;
    summary.appearance = Appearance(1, 2);
    // A nonzero display is needed here; with 0 both costumes would be skipped before they could be
    // applied or linked.
    summary.display = 1;
    summary.entries = {{chest, 0, 0}, {torso, 0, 0}, {costume, 0, 0}, {otherCostume, 0, 0}};
    s_summaries = {summary};
    // File 1800, the torso's, is not in the archive. If the torso counted as an item, the file
    // would be requested and the character would wait in the default set.
    s_files = {1600, 1700, 1710};
    const size_t mark = s_log.size();
    AddCharacter(id, u"Ann", 10, 0);
    const std::string c = std::to_string(costume), o = std::to_string(otherCostume);
    // The torso leaves no line. Both costumes are applied as items, but the one for profession 1
    // is not linked, since the character's profession is 2.
    EXPECT_EQ(LogSince(mark),
              (std::vector<std::string>{
                  "addref 10", "sequence 10 list 1: 1 from 8985fc38",
                  "appearance 10 " + std::to_string(Appearance(1, 2)),
                  "download 1600 1700 1710 flags 16", "apply 10 " + std::to_string(chest),
                  "apply 10 " + c, "link 10 " + c, "apply 10 " + o}));
}

TEST_F(PregameScreensTest, SlotsFollowRenamesRemovalsAndSelectionByName) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    s_summaries = {PregameCharSummary{}};
    AddCharacter(id, u"Ann", 10, 0);
    AddCharacter(id, u"Bob", 11, 0);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 15, u"Bob");
    EXPECT_EQ(s->selectedSlot, 1u);
    // Renaming changes the name in slot 1 and not its place: Bob is then unknown, which clears the
    // selection, and Cid finds slot 1.
    const PregameCharRename rename{u"Bob", u"Cid"};
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 13, &rename);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 15, u"Bob"); // no such name now
    EXPECT_EQ(s->selectedSlot, PREGAME_NONE);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 15, u"Cid");
    EXPECT_EQ(s->selectedSlot, 1u);
    size_t mark = s_log.size();
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 10, u"Zed"); // ignored
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 10, u"Cid");
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{"release 11"});
    EXPECT_EQ(s->slots.size(), 2u); // the slot stays, empty
    EXPECT_EQ(s->selectedSlot, PREGAME_NONE);
    mark = s_log.size();
    // Notify 9 clears the list itself. Slot 1 is empty by now, so preview 10 is the one release
    // left.
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 9, nullptr);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{"release 10"});
    EXPECT_TRUE(s->slots.empty());
}

TEST_F(PregameScreensTest, CreationDrivesANewPreviewInTheFirstFreeSlot) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    s_summaries = {PregameCharSummary{}};
    s_heights = {{80, 60, 90}};
    // Nothing is being created yet.
    const size_t before = s_log.size();
    EXPECT_EQ(FrameSendMsg(id, PREGAME_MSG_SET_CREATE_APPEARANCE, nullptr, nullptr), 0);
    EXPECT_EQ(FrameSendMsg(id, PREGAME_MSG_SET_CREATE_ITEM, nullptr, nullptr), 0);
    EXPECT_EQ(s_log.size(), before);
    // A starting value of 5 shows that the query writes 0 itself when no figure exists.
    float height = 5;
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, 0.0f);

    AddCharacter(id, u"Ann", 10, 0);
    const PregameCharAdded empty{nullptr, nullptr};
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 7, &empty);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 8, nullptr); // slot 0, which holds Ann
    size_t mark = s_log.size();
    // Slot 0 was asked for but is taken, so CreateBegin looks for the first slot without a preview
    // and settles on 1. The new preview logs as 0, which is its own number and not a slot.
    FrameSendMsg(id, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
    EXPECT_EQ(LogSince(mark), (std::vector<std::string>{"new 0", "current 0",
                                                        "sequence 0 list 1: 1 from 8985fc38"}));
    uint32_t slot = 9;
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &height);
    EXPECT_EQ(height, 80.0f);
    mark = s_log.size();
    FrameSendMsg(id, PREGAME_MSG_SET_CREATE_APPEARANCE, reinterpret_cast<void*>(uintptr_t(7)),
                 nullptr);
    FrameSendMsg(id, PREGAME_MSG_SET_CREATE_ITEM, reinterpret_cast<void*>(uintptr_t(5)),
                 reinterpret_cast<void*>(uintptr_t(2)));
    // The appearance call is followed by the scale set on the scene's own model, taken from the
    // preview; the item call passes both message parameters on as numbers.
    EXPECT_EQ(LogSince(mark),
              (std::vector<std::string>{"appearance 0 7", "stand scale 1.500000", "item 0 5 2"}));
    FrameSendMsg(id, PREGAME_MSG_SHOW_CREATE_MODEL, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(s->selectedSlot, 1u);
    mark = s_log.size();
    // Ending releases the new preview and empties slot 1, while Ann in slot 0 keeps hers. The
    // preparation page still exists, so it is shown again in place of character select.
    FrameSendMsg(id, PREGAME_MSG_CREATE_ENDED, nullptr, nullptr);
    EXPECT_EQ(LogSince(mark), std::vector<std::string>{"release 0"});
    FrameSendMsg(id, PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, PREGAME_NONE);
    EXPECT_EQ(s->selectedSlot, PREGAME_NONE);
    EXPECT_EQ(s->slots[1].preview, nullptr);
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_CREATE_PREPARE); // the page is back
    // A slot that does not exist starts nothing.
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 8, reinterpret_cast<void*>(uintptr_t(7)));
    EXPECT_EQ(s->createSlot, 0u);
}

// The creation pages after the sex page look the same whether its click changed the sex (a new
// figure was made) or kept it. Every model's pose leaves its own placement as the world matrix:
// the sex page's card figures are the last posed when the click keeps the sex, the new figure
// when it changes it; the scene's light and camera must not follow that leftover matrix.
TEST_F(PregameScreensTest, ASexClickThatKeepsTheSexLeavesTheSceneAsOneThatChangesIt) {
    // The key light's position is read from a real light object here, so the real lights go in
    // first and each scene is taken down through DestroyWithRealLights.
    InstallRealLights();
    static PregamePeerProcs peer;
    peer = s_peer;
    // Acts like a pose that leaves a turned world matrix behind. The turn is 0.5 plus the
    // appearance, so the matrix tells which figure was posed last.
    peer.CharModelSetAppearance = [](UiCharModel*, uint32_t appearance) {
        GrTransformIdentity(GR_TRANSFORM_WORLD); // the new figure's first pose
        GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f + float(appearance), Coord3f{0, 0, 1});
    };
    PregamePeerInstall(&peer);
    s_heights = {{70, 60, 75}};

    struct Look {
        Coord3f key;
        float offset[2], distance, fov, pitch;
    };
    // Goes through a creation in a fresh scene. When the sex is kept, the last matrix is the card
    // figure's turn of 2.0; when it changes, the second appearance call leaves 0.5 + 1 = 1.5. The
    // two runs thus reach the close camera with different matrices, and an equal look shows that
    // neither light nor camera followed them.
    const auto create = [&](bool sexChanged) {
        const uint32_t id = Scene();
        CPregameScene* s = PregameScene();
        s_summaries = {PregameCharSummary{}};
        const PregameCharAdded empty{nullptr, nullptr};
        Notify(id, PREGAME_CHILD_CHAR_SELECT, 7, &empty);
        Notify(id, PREGAME_CHILD_CHAR_SELECT, 8, nullptr);
        FrameSendMsg(id, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
        const uintptr_t chosen = 1, other = 0;
        FrameSendMsg(id, PREGAME_MSG_SET_CREATE_APPEARANCE,
                     reinterpret_cast<void*>(sexChanged ? other : chosen), nullptr);
        GrTransformIdentity(GR_TRANSFORM_WORLD); // the sex cards' last figure
        GrTransformRotate(GR_TRANSFORM_WORLD, 2.0f, Coord3f{0, 0, 1});
        if (sexChanged)
            FrameSendMsg(id, PREGAME_MSG_SET_CREATE_APPEARANCE, reinterpret_cast<void*>(chosen),
                         nullptr);
        FrameSendMsg(id, PREGAME_MSG_SHOW_CREATE_MODEL, reinterpret_cast<void*>(uintptr_t(1)),
                     nullptr);
        Mode(id, PREGAME_CAMERA_CREATE_CLOSE);
        // Ten ticks of 0.1 make one second, the same for both runs, so the camera values are
        // compared at the same moment.
        for (int frame = 0; frame < 10; ++frame)
            Tick(id, 0.1f);
        const Look look{IGrLightFromHandle(s->keyLight)->m_position,
                        {s->offset.value[0], s->offset.value[1]},
                        s->distance.value[0],
                        s->fov.value[0],
                        s->pitch.value[0]};
        DestroyWithRealLights(id);
        return look;
    };
    const Look kept = create(false), changed = create(true);
    // Puts the shared world matrix back, so the last run's turn does not reach what follows.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_NEAR(kept.key.x, changed.key.x, 1e-5);
    EXPECT_NEAR(kept.key.y, changed.key.y, 1e-5);
    EXPECT_NEAR(kept.key.z, changed.key.z, 1e-5);
    EXPECT_EQ(kept.offset[0], changed.offset[0]);
    EXPECT_EQ(kept.offset[1], changed.offset[1]);
    EXPECT_EQ(kept.distance, changed.distance);
    EXPECT_EQ(kept.fov, changed.fov);
    EXPECT_EQ(kept.pitch, changed.pitch);
}

TEST_F(PregameScreensTest, HidingTheScreensKeepsTheSelectionForTheirReturn) {
    const uint32_t id = Scene();
    CPregameScene* s = PregameScene();
    s_summaries = {PregameCharSummary{}};
    AddCharacter(id, u"Ann", 10, 0);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 15, u"Ann");
    // A null first parameter reads as 0 and hides. The selection moves to savedSelection and comes
    // back with the 1 below.
    FrameSendMsg(id, PREGAME_MSG_SHOW_SCREEN, nullptr, nullptr);
    EXPECT_EQ(s->selectedSlot, PREGAME_NONE);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(id, PREGAME_CHILD_CHAR_SELECT)));
    FrameSendMsg(id, PREGAME_MSG_SHOW_SCREEN, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    EXPECT_EQ(s->selectedSlot, 0u);
    FrameSendMsg(id, PREGAME_MSG_CHAR_SELECT_73, nullptr, nullptr);
    EXPECT_EQ(s_log.back(), "char select 73");
}

TEST_F(PregameScreensTest, OnlyAFlaggedReturnRequestSendsTheSceneBackToLogIn) {
    const uint32_t id = Scene();
    s_broadcasts.clear();
    Send(id, UI_MSG_TRAVEL_CANCELLED, nullptr);
    // The request goes out with a zero flag, which the scene itself does not follow.
    EXPECT_EQ(s_broadcasts,
              (std::vector<std::pair<uint32_t, uintptr_t>>{{UI_MSG_PREGAME_RETURN, 0}}));
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_SELECT);
    Send(id, UI_MSG_PREGAME_RETURN, nullptr); // no payload: nothing
    EXPECT_EQ(State(id), UI_STATE_PREGAME_CHAR_SELECT);
    s_summaries = {PregameCharSummary{}};
    AddCharacter(id, u"Ann", 10, 0);
    Notify(id, PREGAME_CHILD_CHAR_SELECT, 8, nullptr);
    ASSERT_EQ(State(id), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    UiMsgLeaveGame flagged = {.leaving = 1, .keepLogin = 0};
    // The preparation page is open over the hidden character select here, and both have to go
    // before the log-in state can be reported.
    Send(id, UI_MSG_PREGAME_RETURN, &flagged);
    EXPECT_EQ(State(id), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(FrameGetChild(id, PREGAME_CHILD_PREPARE), 0u);
    // Auto log-in fills the log-in screen with the second word only there.
    UiPregameAutoLogin stored = {u"a@b.c", u"pw", u"Kit"};
    // Filling works while the log-in screen is the open one; after the log-in, character select is
    // open and the same message is refused with 0.
    EXPECT_EQ(FrameSendMsg(id, PREGAME_MSG_AUTO_LOGIN, &stored, nullptr), 1);
    EXPECT_EQ(s_log.back(), "autofill pw");
    FrameSendMsg(id, PREGAME_MSG_LOGGED_IN, nullptr, nullptr);
    EXPECT_EQ(FrameSendMsg(id, PREGAME_MSG_AUTO_LOGIN, &stored, nullptr), 0);
}

TEST_F(PregameScreensTest, TheFinishedLogInReachesTheGameFrameAsItsAccount) {
    const uint32_t id = Scene();
    GcLoginResult result{};
    // Sixteen different bytes, 1 to 16, make a shifted or shortened key show up in the comparison.
    for (uint32_t i = 0; i < 16; ++i)
        result.characterId[i] = uint8_t(i + 1);
    const char16_t email[] = u"me@example.com";
    memcpy(result.accountName, email, sizeof email);
    result.homeTerritory = 2;
    // The log-in frame's parameter: a word holding its result's address.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&result);
    ctltest::s_ctlNotes.clear();
    // The address of the word is passed, not the result's, because ForwardLoggedIn reads the
    // result's address out of it.
    Notify(id, PREGAME_CHILD_LOGIN, 6, &address);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].id, uint32_t(PREGAME_NOTIFY_LOGGED_IN));
    const auto* account = reinterpret_cast<const UiAccountLogin*>(ctltest::s_ctlNotes[0].p1);
    ASSERT_NE(account, nullptr);
    uint32_t key[4];
    memcpy(key, result.characterId, sizeof key);
    EXPECT_EQ(memcmp(account->key, key, sizeof key), 0);
    EXPECT_EQ(std::u16string(account->email), email);
    EXPECT_EQ(account->homeTerritory, 2);
    EXPECT_EQ(account->region[0], 0u);
    // A name that fills its field has no terminator: the account's e-mail is that name alone,
    // not the character name after it.
    for (char16_t& ch : result.accountName)
        ch = u'x';
    for (char16_t& ch : result.characterName)
        ch = u'y';
    ctltest::s_ctlNotes.clear();
    Notify(id, PREGAME_CHILD_LOGIN, 6, &address);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    // The account is a member of the scene, so the pointer in the note can still be read after the
    // notify has returned.
    account = reinterpret_cast<const UiAccountLogin*>(ctltest::s_ctlNotes[0].p1);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(std::u16string(account->email), std::u16string(GC_ACCOUNT_NAME_CHARS, u'x'));
    // Without its result the Game frame hears of the log-in with nothing to read.
    ctltest::s_ctlNotes.clear();
    Notify(id, PREGAME_CHILD_LOGIN, 6, nullptr);
    ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u);
    EXPECT_EQ(ctltest::s_ctlNotes[0].p1, 0u);
}

TEST_F(PregameScreensTest, ChildrensNotificationsReachTheGameFrameRenumbered) {
    const uint32_t id = Scene();
    // Just the address of this record matters: it shows whether the parameter was passed on or
    // replaced by null.
    int record = 0;
    struct Case {
        uint32_t code, notify, forwarded;
        bool keepsParam;
    } cases[] = {
        {PREGAME_CHILD_LOGIN, 7, 6, true},
        {PREGAME_CHILD_LOGIN, 8, 9, false},        {PREGAME_CHILD_CHAR_SELECT, 6, 7, false},
        {PREGAME_CHILD_CHAR_SELECT, 12, 10, true}, {PREGAME_CHILD_CHAR_SELECT, 14, 12, true},
        {PREGAME_CHILD_CHAR_SELECT, 16, 13, true}, {PREGAME_CHILD_PREPARE, 7, 14, true},
    };
    for (const Case& c : cases) {
        ctltest::s_ctlNotes.clear();
        Notify(id, c.code, c.notify, &record);
        ASSERT_EQ(ctltest::s_ctlNotes.size(), 1u) << c.code << " " << c.notify;
        EXPECT_EQ(ctltest::s_ctlNotes[0].code, UI_GAME_CHILD_PREGAME);
        EXPECT_EQ(ctltest::s_ctlNotes[0].id, c.forwarded) << c.code << " " << c.notify;
        EXPECT_EQ(ctltest::s_ctlNotes[0].p1,
                  c.keepsParam ? reinterpret_cast<uintptr_t>(&record) : 0u);
    }
    ctltest::s_ctlNotes.clear();
    Notify(id, PREGAME_CHILD_DNSTAT, 6, &record); // not a screen
    EXPECT_TRUE(ctltest::s_ctlNotes.empty());
}

} // namespace uipregamescreens_test
