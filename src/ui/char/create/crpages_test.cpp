/*
 * Tests the character creation pages by building them as frames over recorded services, so no
 * renderer, server or real preview is needed. A test sets the state that the fakes answer with,
 * creates a page on the fixture's context, and delivers card notifications or draw messages to it
 * by hand. The results are read back from the context, from the recorded calls and from the notes
 * sent to the parent. The fakes reach their state through two file-level pointers, which are valid
 * only between a fixture's SetUp and TearDown. Materials and targets are real counted handles, so
 * TearDown can detect one that was not closed.
 */
#include "ui/char/create/crpages.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "gr/texop.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/char/uicarousel.h"
#include "ui/char/uicarousel_test_util.h"
#include "ui/controls/uictl_test_util.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace crpagestest {

using ctltest::CtlNote;
using ctltest::s_ctlNotes;

// What the general page services answer and what they were asked. A test may change the answers
// before it creates a page, and clears the lists when only later calls matter.
struct Rec {
    uint32_t access = 0;
    uint32_t pvpAccess = 0;
    // Milliseconds handed out by the context's clock. Each read adds 1000 first, so the first read
    // gives 101000 and no two reads in a test are equal.
    uint32_t now = 100000;
    std::vector<uint32_t> sent;                       // professions sent to the server
    std::vector<std::pair<uint32_t, bool>> materials; // {art, grey}
    // Pushed in the same call as materials, so both lists have the same order until a test clears
    // one of them.
    std::vector<uint32_t> stageFlags;                 // of each card's layer
    std::vector<uint32_t> sounds;
};
// The service records hold plain function pointers, so their lambdas cannot capture anything and
// reach the current test's state through this pointer.
Rec* s_rec = nullptr;
// Declared ahead because Recording() needs it, while its body needs Counted and s_sex, which come
// later.
HANDLE Made(const char* type);

// The table is built once and shared by the tests; what varies between them lives behind s_rec.
// Titles and names are distinct numbers per input, for example 2003 for the name of profession 3
// and 3003 for its alternative.
const CrPagesProcs& Recording() {
    static const CrPagesProcs procs = {
        .ChapterAccess = [] { return s_rec->access; },
        .PvpChapterAccess = [] { return s_rec->pvpAccess; },
        .CardMaterial = [](uint32_t art, uint32_t, bool grey, uint32_t stage) -> HANDLE {
            // Recorded before the handle is made, so the list shows the order in which the page
            // asks for its card pictures.
            s_rec->materials.push_back({art, grey});
            s_rec->stageFlags.push_back(stage);
            return Made("picture");
        },
        .ImageMaterial = [](uint32_t) -> HANDLE { return nullptr; },
        .PlaySound = [](uint32_t id) { s_rec->sounds.push_back(id); },
        .ChapterTitle = [](uint32_t c) { return 1000 + c; },
        .ProfessionName = [](uint32_t p) { return 2000 + p; },
        .ProfessionNameAlt = [](uint32_t p) { return 3000 + p; },
        .Language = [] { return 0u; },
    };
    return procs;
}

// The sex page's previews over a recorded device: handles are real, so that a leaked or doubly
// closed material shows.
struct SexRec {
    bool supported = true;
    uint32_t frames = 1;
    bool live = true;
    // Compared with materialsMade, so a limit of 1 lets the first material through and refuses the
    // second. The default of 99 is far above what a test here makes.
    uint32_t refuseMaterialAfter = 99; // target materials made before the device refuses one
    int lightRefs = 0;
    // Also the source of preview ids: creating one returns the raised count. Ids are therefore 1
    // and 2 for the first page of a test, and would repeat if a preview were released before
    // another is created.
    int previewsOpen = 0;
    int objectsOpen = 0;
    uint32_t targetsMade = 0, materialsMade = 0;
    // A flat list with three entries per dressing: the first preview's values sit at 0 to 2 and
    // the second's at 3 to 5.
    std::vector<uint32_t> dressed; // appearance, campaign, colour per preview
    // Link point position by preview. A preview without an entry reports no point at all, which is
    // how a test makes one that has no anchor yet.
    std::map<UiCharModel*, Coord3f> anchors;
    struct Card {
        HANDLE target;
        uint32_t count;
        bool drawn;
        Coord3f eye;
    };
    std::vector<Card> cards;
    // PreviewModels stores its arguments here and the next RenderCard copies them into its Card.
    // This pairs them correctly only while the page finishes one card before it starts the next.
    bool lastDrawn = false;
    Coord3f lastEye{};
    std::vector<std::string> faceMaterials; // what the card select was given, in order
};
SexRec* s_sex = nullptr;

// Object behind the handles given to the pages. The count rises on construction and falls on
// destruction, so a handle left open keeps objectsOpen above 0. The destructor uses s_sex, which
// must still be set when the last handle closes.
struct Counted : CRefObject {
    explicit Counted(const char* what) : what(what) { ++s_sex->objectsOpen; }
    ~Counted() override { --s_sex->objectsOpen; }
    const char* what;
};
HANDLE Made(const char* what) {
    return HandleCreate(new Counted(what), "HTest", 0, nullptr, nullptr);
}
// The cast is unchecked, so this may be given only null or a handle from Made().
std::string WhatOf(HANDLE h) {
    return h ? static_cast<Counted*>(HandleGetObject(h, 0))->what : "none";
}
// Turns a small number into a preview pointer that serves purely as an identity. It must not be
// dereferenced, as no object lies behind it.
UiCharModel* PreviewId(uintptr_t n) {
    return reinterpret_cast<UiCharModel*>(n);
}

const CrSexProcs& SexRecording() {
    static const CrSexProcs procs = {
        .TargetsSupported = [] { return s_sex->supported; },
        .TargetCreate =
            [] {
                ++s_sex->targetsMade;
                return Made("target");
            },
        .TargetMaterial = [](HANDLE) -> HANDLE {
            // Tested before the counter rises: with a limit of 0 the first call already fails, and
            // a refused call does not count as made.
            if (s_sex->materialsMade >= s_sex->refuseMaterialAfter)
                return nullptr;
            ++s_sex->materialsMade;
            return Made("target material");
        },
        .TargetsDone = [] { return true; },
        .FrameCount = [] { return s_sex->frames; },
        .TargetsLive = [](uint32_t, const HANDLE*) { return s_sex->live; },
        .BackgroundModel = [](HANDLE) { return Made("background"); },
        .PreviewCreate = [] { return PreviewId(++s_sex->previewsOpen); },
        .PreviewRelease = [](UiCharModel*) { --s_sex->previewsOpen; },
        .PreviewDress =
            [](UiCharModel*, uint32_t appearance, uint32_t campaign, uint32_t color) {
                s_sex->dressed.insert(s_sex->dressed.end(), {appearance, campaign, color});
            },
        .PreviewLinkPoints =
            [](UiCharModel* preview, uint32_t key, CArray<Coord3f>* positions) {
                EXPECT_EQ(key, 36543u);
                // With no entry the array stays as it was given, so the page sees a preview
                // without an anchor.
                if (auto it = s_sex->anchors.find(preview); it != s_sex->anchors.end())
                    positions->Add(it->second);
            },
        .LightAddRef = [] { ++s_sex->lightRefs; },
        .LightRelease = [] { --s_sex->lightRefs; },
        .PreviewModels =
            [](UiCharModel*, const Coord3f& eye, const Coord3f&, bool drawn, float,
               CArray<HANDLE>* models) {
                s_sex->lastDrawn = drawn;
                s_sex->lastEye = eye;
                // The comma joins both additions into one statement, so the condition governs the
                // two of them. The handles 1 and 2 are mere numbers that the recorded RenderCard
                // does not touch.
                if (drawn) // a body and a weapon
                    models->Add(reinterpret_cast<HANDLE>(uintptr_t(1))),
                        models->Add(reinterpret_cast<HANDLE>(uintptr_t(2)));
            },
        .RenderCard =
            [](HANDLE target, uint32_t count, const HANDLE*) {
                s_sex->cards.push_back({target, count, s_sex->lastDrawn, s_sex->lastEye});
            },
    };
    return procs;
}

// Fixture for the pages: installs the recorders, prepares a PvE context and offers helpers that
// act as the card select would. Leaks are checked after each test, so a test need not close its
// page itself.
class CrPagesTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        // Set before anything else because the functions installed below dereference both pointers
        // whenever they are called.
        s_rec = &m_rec;
        s_sex = &m_sex;
        m_contextProcs.TimeGetClockMs = [] { return s_rec->now += 1000; };
        m_contextProcs.CharCreateSend = [](uint32_t, uint32_t profession) {
            s_rec->sent.push_back(profession);
        };
        // Professions 1..6 belong to every campaign, 7 and 8 to the second, 9 and 10 to the third.
        m_contextProcs.ProfessionChapter = [](uint32_t profession) {
            // 0 stands for a profession that belongs to no single campaign. Campaign 2 is thus
            // offered 1 to 6 plus 7 and 8, and campaign 3 is offered 1 to 6 plus 9 and 10.
            return profession <= 6 ? 0u : profession <= 8 ? 2u : 3u;
        };
        CrPageTest::SetUp();
        CrSexInstall(&SexRecording());
        CrPagesInstall(&Recording());
        // Static, so that the address passed to the install stays valid after SetUp returns.
        static const UiCardSelectGfxProcs s_gfx = carouseltest::QuietGfx();
        UiCardSelectGfxInstall(&s_gfx);
        m_context.Init(0);
        m_context.SetPve();
    }
    void TearDown() override {
        // Runs before the counts are checked and while the recorders are still installed, so that
        // whatever it closes is released through them and counted.
        CrPageTest::TearDown();
        UiCardSelectGfxInstall(nullptr);
        CrPagesInstall(nullptr);
        CrSexInstall(nullptr);
        EXPECT_EQ(m_sex.objectsOpen, 0) << "a target, material or model left open";
        EXPECT_EQ(m_sex.lightRefs, 0);
        EXPECT_EQ(m_sex.previewsOpen, 0);
        // Cleared last, since closing a handle or releasing a preview or the light writes through
        // s_sex.
        s_rec = nullptr;
        s_sex = nullptr;
    }
    uint32_t Page(FrameProc proc) { return Ctl(proc, 0, 0, 0, 800, 600, &m_context, 3); }
    // Delivers the selection note straight to the page without going through the card select. The
    // index may therefore lie past the last card, which the tests use to check the page's own
    // bounds.
    static void Choose(uint32_t page, uint32_t index, bool activate) {
        UiCardSelectNote note{activate ? 1u : 0u, index};
        FrameNotify n{FrameGetChild(page, CR_PAGE_CHILD_CARDS), CR_PAGE_CHILD_CARDS,
                      CARDSELECT_NOTIFY_SELECT, &note, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    static uint32_t Selected(uint32_t page) {
        // A start value that matches no card, so a message left unanswered fails the comparison
        // instead of passing as card 0.
        uint32_t selected = 77;
        FrameSendMsg(FrameGetChild(page, CR_PAGE_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTED, nullptr,
                     &selected);
        return selected;
    }
    // The server confirms whatever was asked, so that the next request goes out at once.
    void Confirm() {
        // Calling back() on an empty vector is undefined, and a context that has asked for nothing
        // has nothing to confirm.
        if (!m_rec.sent.empty())
            m_context.SetProfession(m_rec.sent.back());
    }
    // Counts over all notes recorded so far, not just those since the last call, so an expected
    // value of 1 after a further choice means that choice added none.
    size_t NextNotes() const {
        size_t n = 0;
        for (const CtlNote& note : s_ctlNotes)
            n += note.id == CR_PAGE_NOTIFY_NEXT;
        return n;
    }

    Rec m_rec;
    SexRec m_sex;
};

// Access is a bit mask in which bit n stands for campaign n: 0b0110 holds campaigns 1 and 2, so
// their cards are not grey, the third is, and campaign 2 is chosen. With no bit set all three are
// grey and campaign 1 is still selected.
TEST_F(CrPagesTest, ChapterPageChoosesTheHighestHeldCampaign) {
    struct Case {
        uint32_t access;
        uint32_t campaign;
        std::vector<std::pair<uint32_t, bool>> materials;
    };
    const Case cases[] = {
        {0, 1, {{164429, true}, {164431, true}, {205456, true}}},
        {0b0110, 2, {{164429, false}, {164431, false}, {205456, true}}},
        {0b1110, 3, {{164429, false}, {164431, false}, {205456, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        m_rec.access = c.access;
        m_rec.materials.clear();
        const uint32_t page = Page(CrChapterProc);
        EXPECT_EQ(m_context.GetCampaign(), c.campaign);
        EXPECT_EQ(Selected(page), c.campaign - 1);
        EXPECT_EQ(m_rec.materials, c.materials);
        FrameDestroy(page);
    }
}

TEST_F(CrPagesTest, ChapterPageSetsTheChosenCampaignAndOffersTheAdvertisementOfALockedOne) {
    m_rec.access = 0b1110;
    const uint32_t page = Page(CrChapterProc);
    Choose(page, 0, false);
    EXPECT_EQ(m_context.GetCampaign(), 1u);
    EXPECT_EQ(NextNotes(), 0u);
    Choose(page, 1, true);
    EXPECT_EQ(m_context.GetCampaign(), 2u);
    EXPECT_EQ(NextNotes(), 1u);
    Choose(page, 5, true); // past the cards: nothing
    EXPECT_EQ(m_context.GetCampaign(), 2u);

    // This notification carries the number 2 itself in its data pointer, whereas a selection
    // passes the address of a note.
    FrameNotify locked{FrameGetChild(page, CR_PAGE_CHILD_CARDS), CR_PAGE_CHILD_CARDS,
                       CARDSELECT_NOTIFY_DISABLED, reinterpret_cast<void*>(uintptr_t(2)), nullptr};
    Deliver(page, FRAME_MSG_NOTIFY, &locked, nullptr);
    const uint32_t ad = FrameGetChild(page, CR_CHAPTER_CHILD_AD);
    ASSERT_NE(ad, 0u);
    FrameNotify ok{FrameGetChild(ad, CR_AD_CHILD_OK), CR_AD_CHILD_OK, CTLBTN_NOTIFY_CLICK, nullptr,
                   nullptr};
    Deliver(ad, FRAME_MSG_NOTIFY, &ok, nullptr);
    // The advertisement is looked up again only after a layout pass, so a removal that waits for
    // that pass is accepted too.
    FrameLayoutRun();
    EXPECT_EQ(FrameGetChild(page, CR_CHAPTER_CHILD_AD), 0u);
}

TEST_F(CrPagesTest, ProfessionPageOffersTheCampaignsProfessions) {
    struct Case {
        uint32_t campaign;
        std::vector<uint32_t> offered;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.campaign);
        m_context.SetCampaign(c.campaign);
        Confirm();
        const uint32_t page = Page(CrProfessionProc);
        EXPECT_EQ(Selected(page), 0u); // profession 1's card
        // Drops requests caused by the campaign change and by building the page, leaving just
        // those of the choices below.
        m_rec.sent.clear();
        for (uint32_t i = 0; i <= c.offered.size(); ++i) { // one past the last sends nothing
            Choose(page, i, false);
            Confirm();
        }
        EXPECT_EQ(m_rec.sent, c.offered);
        FrameDestroy(page);
    }
}

TEST_F(CrPagesTest, ProfessionPageRebuildsOnCampaignAndAdvancesOnActivate) {
    m_context.SetCampaign(1);
    Confirm();
    const uint32_t page = Page(CrProfessionProc);
    m_context.SetCampaign(3); // the cards follow the campaign
    Confirm();
    m_rec.sent.clear();
    // Campaign 3 offers 1 to 6, 9 and 10, so index 7 is profession 10. Under campaign 1 there are
    // six cards and the same index would send nothing, which proves that the list was rebuilt.
    Choose(page, 7, true);
    EXPECT_EQ(m_rec.sent, std::vector<uint32_t>{10});
    EXPECT_EQ(NextNotes(), 1u);
}

TEST_F(CrPagesTest, SexPageSelectsTheContextsSexAndSetsTheChosenOne) {
    m_context.SetSex(1);
    const uint32_t page = Page(CrSexProc);
    EXPECT_EQ(Selected(page), 1u);
    // The pictures are requested even though the recorded device supports targets, because they
    // then serve as the background drawn into each target.
    EXPECT_EQ(m_rec.materials,
              (std::vector<std::pair<uint32_t, bool>>{{164467, false}, {164465, false}}));
    Choose(page, 0, false);
    EXPECT_EQ(m_context.GetSex(), 0u);
    EXPECT_EQ(NextNotes(), 0u);
    Choose(page, 1, true);
    EXPECT_EQ(m_context.GetSex(), 1u);
    EXPECT_EQ(NextNotes(), 1u);
    Choose(page, 2, true); // no third card
    EXPECT_EQ(m_context.GetSex(), 1u);
    EXPECT_EQ(NextNotes(), 1u);
}

// Every card page's picture layer passes the renderer's check of stage flags, which ends the
// program when it fails.
TEST_F(CrPagesTest, CardLayersTakeStageFlagsTheRendererAccepts) {
    // Bit 1 alone holds campaign 1, so the campaign page builds both normal and grey layers and
    // the flags of both kinds are checked.
    m_rec.access = 2;
    for (FrameProc proc : {CrChapterProc, CrProfessionProc, CrSexProc}) {
        m_rec.stageFlags.clear();
        const uint32_t page = Page(proc);
        // Without this an empty list would skip the loop below and the test would pass with
        // nothing checked.
        ASSERT_FALSE(m_rec.stageFlags.empty());
        for (uint32_t flags : m_rec.stageFlags)
            EXPECT_EQ(IGrTexFlagsFault(1, &flags), nullptr) << std::hex << flags;
        FrameDestroy(page);
    }
}

// Adds a record of the materials that reach the card faces, both at creation and on a later
// change. One list takes both, so an exact comparison also shows that no face was given a material
// and then another.
class CrSexPageTest : public CrPagesTest {
  protected:
    void SetUp() override {
        CrPagesTest::SetUp();
        m_gfx = carouseltest::QuietGfx();
        m_gfx.CreateFace = [](const Rect2f&, HANDLE material, const Rect2f&) {
            s_sex->faceMaterials.push_back(WhatOf(material));
            return carouseltest::Fake();
        };
        m_gfx.SetFaceMaterial = [](HANDLE, HANDLE material) {
            s_sex->faceMaterials.push_back(WhatOf(material));
        };
        UiCardSelectGfxInstall(&m_gfx);
    }
    static void DrawBegin(uint32_t page, float elapsed = 0.016f) {
        Deliver(page, FRAME_MSG_DRAW_BEGIN, &elapsed, nullptr);
    }

    UiCardSelectGfxProcs m_gfx{};
};

TEST_F(CrSexPageTest, CardsShowTheLivePreviewsWhereTheDeviceDrawsIntoTextures) {
    const uint32_t page = Page(CrSexProc);
    EXPECT_EQ(m_sex.lightRefs, 1);
    ASSERT_EQ(m_sex.targetsMade, 2u);
    // Each card shows its target, not the picture (the picture stays the target's background).
    EXPECT_EQ(m_sex.faceMaterials,
              (std::vector<std::string>{"target material", "target material"}));
    // Each preview wears its own sex's look in the campaign's starter outfit (campaign 1 while
    // none is chosen).
    ASSERT_EQ(m_sex.dressed.size(), 6u);
    // Index 0 is the first preview's appearance and index 3 the second's, as each dressing records
    // three values.
    EXPECT_EQ(m_sex.dressed[0], m_context.GetSexAppearance(0));
    EXPECT_EQ(m_sex.dressed[3], m_context.GetSexAppearance(1));
    EXPECT_EQ(m_sex.dressed[1], 1u);
    EXPECT_EQ(m_sex.dressed[2], m_context.GetSlotColor(0));

    // The first preview has its anchor, the second has none: only its background is drawn.
    m_sex.anchors[PreviewId(1)] = Coord3f{10, 20, 30};
    DrawBegin(page);
    ASSERT_EQ(m_sex.cards.size(), 2u);
    EXPECT_TRUE(m_sex.cards[0].drawn);
    EXPECT_EQ(m_sex.cards[0].count, 3u); // two models and the background
    // The anchor's y of 20 plus the camera's offset gives 87.06707, which shows that the eye
    // follows the link point.
    EXPECT_FLOAT_EQ(m_sex.cards[0].eye.y, 20 + 67.06707f);
    EXPECT_FALSE(m_sex.cards[1].drawn);
    EXPECT_EQ(m_sex.cards[1].count, 1u);
    EXPECT_NE(m_sex.cards[0].target, m_sex.cards[1].target);

    // A hidden page draws nothing.
    FrameShow(page, false);
    DrawBegin(page);
    EXPECT_EQ(m_sex.cards.size(), 2u);
}

TEST_F(CrSexPageTest, CardsKeepTheirPicturesWithoutTextureTargets) {
    struct Case {
        const char* what;
        bool supported;
        uint32_t refuseAfter;
    } cases[] = {
        {"no render targets", false, 99},
        {"the first material refused", true, 0},
        {"the second material refused", true, 1},
    };
    for (const Case& c : cases) {
        m_sex.supported = c.supported;
        m_sex.refuseMaterialAfter = c.refuseAfter;
        // The limit is compared with the running total, so without this reset the materials of an
        // earlier case would count against the next one.
        m_sex.materialsMade = 0;
        m_sex.faceMaterials.clear();
        m_sex.cards.clear();
        m_rec.materials.clear();
        const uint32_t page = Page(CrSexProc);
        // Both cards fall back together: when just the second material is refused, the first card
        // shows its picture as well.
        EXPECT_EQ(m_sex.faceMaterials, (std::vector<std::string>{"picture", "picture"})) << c.what;
        EXPECT_EQ(m_rec.materials,
                  (std::vector<std::pair<uint32_t, bool>>{{164467, false}, {164465, false}}))
            << c.what;
        DrawBegin(page);
        EXPECT_TRUE(m_sex.cards.empty()) << c.what;
        FrameDestroy(page);
        // Checked per case, since a refusal after the first success leaves a finished target and
        // material that must be closed too.
        EXPECT_EQ(m_sex.objectsOpen, 0) << c.what;
    }
}

TEST_F(CrSexPageTest, TargetsLostWithTheDeviceAreMadeAgain) {
    const uint32_t page = Page(CrSexProc);
    m_sex.faceMaterials.clear();
    // A new frame whose targets still draw keeps them.
    m_sex.frames = 2;
    DrawBegin(page);
    EXPECT_EQ(m_sex.targetsMade, 2u);
    EXPECT_TRUE(m_sex.faceMaterials.empty());
    // After a reset both are made again and the cards take the new materials.
    m_sex.frames = 3;
    m_sex.live = false;
    m_sex.cards.clear();
    DrawBegin(page);
    // Two from building the page and two replacements. The leak check at the end also covers the
    // lost pair, which must be closed when replaced.
    EXPECT_EQ(m_sex.targetsMade, 4u);
    EXPECT_EQ(m_sex.faceMaterials,
              (std::vector<std::string>{"target material", "target material"}));
    // The draw that finds the loss also renders both new targets, so the cards do not wait for
    // another frame.
    EXPECT_EQ(m_sex.cards.size(), 2u);
}

TEST_F(CrSexPageTest, ANewProfessionDressesThePreviewsAgain) {
    m_context.SetPvp();
    m_context.SetCampaign(2);
    Page(CrSexProc);
    // Removes the dressing done while the page was built; the six values expected next come from
    // the profession change alone, three for each of two previews.
    m_sex.dressed.clear();
    m_context.SetProfession(3);
    ASSERT_EQ(m_sex.dressed.size(), 6u);
    EXPECT_EQ(m_sex.dressed[1], m_context.GetCampaignIndex() + 1); // a PvP character's campaign
    EXPECT_EQ(m_sex.dressed[0], m_context.GetSexAppearance(0));
}

// For the anchor (1, 2, 3) the eye is at (1, 69.06707, 4.401402) and looks at (1, 2, 3.700701).
// The view thus runs almost wholly along y, x stays on the anchor, and the target has half the
// eye's offset in z.
TEST(CrSexCameraTest, LooksDownAtTheAnchorFromAbove) {
    Coord3f eye, at;
    CrSexCamera(Coord3f{1, 2, 3}, &eye, &at);
    EXPECT_FLOAT_EQ(eye.x, 1);
    EXPECT_FLOAT_EQ(eye.y, 2 + 67.06707f);
    EXPECT_FLOAT_EQ(eye.z, 3 + 1.401402f);
    EXPECT_FLOAT_EQ(at.x, 1);
    EXPECT_FLOAT_EQ(at.y, 2);
    EXPECT_FLOAT_EQ(at.z, 3 + 0.700701f);
}

TEST_F(CrPagesTest, HelpPageSitsOnThePanelBackground) {
    const uint32_t page = Page(CrCameraHelpProc);
    // Cleared after creation so that front() below is the first picture of this content pass;
    // whatever else the page draws comes after it.
    uiskintest::s_art.clear();
    FrameUpdateContentParams p{0x1, Coord2f{200, 100}, Rect2f{0, 0, 200, 100},
                               Rect2f{0, 0, 200, 100}};
    FrameSendContent(page, &p);
    ASSERT_FALSE(uiskintest::s_art.empty());
    EXPECT_EQ(uiskintest::s_art.front().fileId, 164437u);
}

// Checks the tables at both ends, 1 and 10, and just outside them, where 0 and 11 must give 0
// instead of reading past the table.
TEST(CrProfessionTables, NameShownLanguagesAndPictures) {
    for (uint32_t language = 0; language < 12; ++language)
        EXPECT_EQ(CrProfessionNameShown(language),
                  language == 1 || language == 6 || language == 7 || language == 8)
            << language;
    EXPECT_EQ(CrProfessionArt(1), 164455u);
    EXPECT_EQ(CrProfessionArt(10), 205462u);
    EXPECT_EQ(CrProfessionDescription(9), 31546u);
    EXPECT_EQ(CrProfessionArt(11), 0u);
    EXPECT_EQ(CrProfessionDescription(0), 0u);
}

} // namespace crpagestest
} // namespace
