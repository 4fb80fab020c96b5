#include "ui/char/create/crdoll.h"

#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/charcreate.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/root/uipregame.h"

#include <map>
#include <set>
#include <vector>

namespace {
namespace crdolltest {

struct SceneMsg {
    uint32_t msg;
    uintptr_t p1, p2;
    bool operator==(const SceneMsg&) const = default;
};

struct Rec {
    std::map<uint32_t, uint32_t> equipped; // equipment slot -> item
    std::set<uint32_t> notReady;           // items whose files are missing
    std::set<uint32_t> invalid;            // items the item client does not know
    std::vector<SceneMsg> scene;
    // Keeps the last item sent for each slot. Reading a slot that got no message gives 0 as well,
    // the same as an empty one.
    std::map<uint32_t, uintptr_t> shown; // equipment slot -> item on the scene
    int advances = 0;
    int pending = 0; // the root's answer to the pending query
    int readyAsks = 0; // times the item files were looked for
};
Rec* s_rec = nullptr;

// Stands for two listeners: it records the scene messages, whose ids are taken as one run from
// first to last, and it answers the pending question as the root would. Everything still goes on
// to the base handler.
int FakeSceneProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (s_rec && hdr->msgId >= PREGAME_MSG_SET_CREATE_APPEARANCE &&
        hdr->msgId <= PREGAME_MSG_SHOW_CREATE_MODEL) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p1), b = reinterpret_cast<uintptr_t>(p2);
        s_rec->scene.push_back({hdr->msgId, a, b});
        if (hdr->msgId == PREGAME_MSG_SET_CREATE_ITEM)
            s_rec->shown[uint32_t(b)] = a;
    }
    if (hdr->msgId == UI_MSG_CHAR_CREATE_PENDING && p1 && s_rec)
        static_cast<UiMsgQuestion*>(p1)->answer = s_rec->pending;
    return FrameCallBaseProc(hdr, p1, p2);
}

const CrDollProcs& Recording() {
    static const CrDollProcs procs = {
        .ItemFilesReady =
            [](uint32_t item) {
                ++s_rec->readyAsks;
                return !s_rec->notReady.count(item);
            },
        .ItemValidate = [](uint32_t item) { return !s_rec->invalid.count(item); },
        .CompositeUpdate = [] {},
        .ModelAdvanceTime = [](float) { ++s_rec->advances; },
        .TextureModificationLimit = [](bool) {},
    };
    return procs;
}

// Items are numbered 100 * n + their equipment slot.
constexpr uint32_t WEAPON = 100, TORSO = 102, HEAD = 104;

class CrDollTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        s_rec = &m_rec;
        m_contextProcs.ItemGetEquipped = [](uint32_t equip) {
            const auto it = s_rec->equipped.find(equip);
            return it == s_rec->equipped.end() ? 0u : it->second;
        };
        CrPageTest::SetUp();
        CrDollInstall(&Recording());
        m_scene = FrameCreate(m_parent, 0, 5, FakeSceneProc, nullptr, nullptr);
        FrameRegisterMsg(m_scene, UI_MSG_CHAR_CREATE_PENDING);
        m_rec.equipped = {{0, WEAPON}, {2, TORSO}, {4, HEAD}};
        m_context.Init(m_scene);
        m_context.SetPve();
    }
    // The base destroys the frames first. The doll still calls its services while it goes, so the
    // recording table and the record are taken away only afterwards.
    void TearDown() override {
        CrPageTest::TearDown();
        CrDollInstall(nullptr);
        s_rec = nullptr;
    }
    // The doll dresses the scene while it is being created, so files meant to be missing have to
    // be named before this call.
    uint32_t Doll() { return m_doll = Ctl(CrDollProc, 0, 0, 0, 800, 600, &m_context, 4); }
    uint32_t Listed() const {
        uint32_t listed = 0;
        FrameSendMsg(FrameGetChild(m_doll, CR_DOLL_CHILD_DOWNLOAD), CR_DOWNLOAD_MSG_GET_LISTED,
                     nullptr, &listed);
        return listed;
    }
    // Each call stands for half a second, half of an indicator's move.
    static void DrawBegin() {
        float elapsed = 0.5f;
        IFrameBroadcast(FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    }

    Rec m_rec;
    uint32_t m_scene = 0, m_doll = 0;
};

TEST_F(CrDollTest, WeaponsAndHelmShowOnlyInTheBodyState) {
    Doll();
    // The word is sent ahead of the items, so it must be the first message recorded.
    ASSERT_FALSE(m_rec.scene.empty());
    EXPECT_EQ(m_rec.scene.front(),
              (SceneMsg{PREGAME_MSG_SET_CREATE_APPEARANCE, m_context.GetAppearance(), 0}));
    struct Case {
        uint32_t state;
        bool helm;
        uintptr_t weapon, torso, head;
    };
    const Case cases[] = {
        {CREATE_STATE_CHAPTER, false, 0, TORSO, 0},
        {CREATE_STATE_APPEARANCE, true, 0, TORSO, 0},
        {CREATE_STATE_BODY, false, WEAPON, TORSO, 0},
        {CREATE_STATE_BODY, true, WEAPON, TORSO, HEAD},
        {CREATE_STATE_NAME, true, 0, TORSO, 0},
    };
    // One doll goes through all the cases, so the changes are tested too: between the third and
    // fourth the state stays the same and the helm option alone brings the head back.
    for (const Case& c : cases) {
        // Puts both values into one number for the failure text; state 2 with the helm on reads
        // 21.
        SCOPED_TRACE(c.state * 10 + c.helm);
        m_context.SetState(c.state);
        if (c.helm)
            m_context.SetOption(CR_OPTION_SHOW_HELM);
        else
            m_context.ClearOption(CR_OPTION_SHOW_HELM);
        EXPECT_EQ(m_rec.shown[0], c.weapon);
        EXPECT_EQ(m_rec.shown[2], c.torso);
        EXPECT_EQ(m_rec.shown[4], c.head);
    }
}

TEST_F(CrDollTest, ItemWaitsForItsFilesWithAnIndicator) {
    m_rec.notReady = {TORSO, WEAPON};
    Doll();
    EXPECT_EQ(m_rec.shown[2], 0u);
    EXPECT_EQ(Listed(), 1u << 2); // weapons have no indicator
    const uint32_t download = FrameGetChild(m_doll, CR_DOLL_CHILD_DOWNLOAD);
    EXPECT_NE(FrameGetChild(download, 2 + 1), 0u); // the torso's image
    EXPECT_EQ(FrameGetChild(download, 0 + 1), 0u);
    // Nothing moves while the new character's selection is pending.
    m_rec.notReady.clear();
    // The files are there by now, so the pending question alone holds the torso back.
    m_rec.pending = 1;
    DrawBegin();
    EXPECT_EQ(m_rec.shown[2], 0u);
    EXPECT_EQ(m_rec.advances, 0);
    m_rec.pending = 0;
    DrawBegin();
    EXPECT_EQ(m_rec.shown[2], TORSO);
    EXPECT_EQ(Listed(), 0u);
    // The earlier draw left before the models advanced, so this one is the first to count.
    EXPECT_EQ(m_rec.advances, 1);
}

TEST_F(CrDollTest, IndicatorsLineUpAndCloseRanksWhenOneArrives) {
    constexpr uint32_t LEGS = 103;
    m_rec.equipped[3] = LEGS;
    m_rec.notReady = {TORSO, LEGS};
    Doll();
    const uint32_t download = FrameGetChild(m_doll, CR_DOLL_CHILD_DOWNLOAD);
    const auto x = [&](uint32_t equip) {
        Coord2f pos, size, parent;
        FrameGetRect(FrameGetChild(download, equip + 1), &pos, &size, &parent, nullptr);
        return pos.x;
    };
    DrawBegin();
    DrawBegin(); // two half seconds: both are in place
    FrameLayoutRun();
    const float first = x(2);
    EXPECT_GT(first, 0.0f);
    // The torso was listed first. One place further on is 28: an image of 24 and a gap of 4.
    EXPECT_FLOAT_EQ(x(3), first + 28);
    m_rec.notReady = {LEGS};
    DrawBegin(); // the torso arrives; the legs start to move
    EXPECT_EQ(Listed(), 1u << 3);
    // The draw before only set the new target, with progress at 0. This one brings it to 0.5, so
    // the legs have covered 14 of the 28.
    DrawBegin();
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(x(3), first + 14); // half way
    DrawBegin();
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(x(3), first);
}

TEST_F(CrDollTest, NothingIsFetchedOrShownWhileTheNewCharacterIsChosen) {
    Doll();
    EXPECT_EQ(m_rec.shown[2], TORSO);
    m_rec.pending = 1;
    // Making the doll has asked for the files already; only later questions matter here.
    m_rec.readyAsks = 0;
    m_context.SetState(CREATE_STATE_NAME); // every slot is applied again
    EXPECT_EQ(m_rec.readyAsks, 0);
    EXPECT_EQ(m_rec.shown[2], 0u);
    // The helm is listed although this state would hide it, because the wait is decided before the
    // hiding. The weapon waits as well, without an indicator.
    EXPECT_EQ(Listed(), 1u << 2 | 1u << 4); // torso and helm wait; weapons have no indicator
    m_rec.pending = 0;
    DrawBegin();
    EXPECT_EQ(m_rec.shown[2], TORSO);
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(CrDollTest, UnknownItemIsShownEmpty) {
    m_rec.invalid = {TORSO};
    Doll();
    EXPECT_EQ(m_rec.shown[2], 0u);
    // Its files count as present, so the item never waits; it is turned down by the validation.
    EXPECT_EQ(Listed(), 0u);
}

TEST_F(CrDollTest, NewSexUndressesEverySlotBeforeTheNewLook) {
    Doll();
    m_rec.scene.clear();
    // Flips between 0 and 1, so the look changes whichever sex the context starts with.
    m_context.SetSex(m_context.GetSex() ^ 1);
    // Nine emptied slots and the appearance word come first; the items of the new look follow.
    ASSERT_GE(m_rec.scene.size(), 10u);
    for (uint32_t equip = 0; equip < CR_DOLL_EQUIP_SLOTS; ++equip)
        EXPECT_EQ(m_rec.scene[equip], (SceneMsg{PREGAME_MSG_SET_CREATE_ITEM, 0, equip}));
    EXPECT_EQ(m_rec.scene[9],
              (SceneMsg{PREGAME_MSG_SET_CREATE_APPEARANCE, m_context.GetAppearance(), 0}));
    EXPECT_EQ(m_rec.shown[2], TORSO);
    // A plain appearance edit only sends the word.
    m_rec.scene.clear();
    // Sex, profession and campaign index stay as they are, so no slot may be emptied or dressed
    // again.
    m_context.SetProperty(CHAR_APPEARANCE_FACE, 1);
    for (const SceneMsg& m : m_rec.scene)
        EXPECT_EQ(m.msg, uint32_t(PREGAME_MSG_SET_CREATE_APPEARANCE));
}

} // namespace crdolltest
} // namespace
