#include "ui/char/create/crpages.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "gr/texop.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/char/uicarousel.h"
#include "ui/char/uicarousel_test_util.h"

#include <vector>

namespace {
namespace crpagestest {

using ctltest::CtlNote;
using ctltest::s_ctlNotes;

struct Rec {
    uint32_t access = 0;
    uint32_t pvpAccess = 0;
    uint32_t now = 100000;
    std::vector<uint32_t> sent;                       // professions sent to the server
    std::vector<std::pair<uint32_t, bool>> materials; // {art, grey}
    std::vector<uint32_t> stageFlags;                 // of each card's layer
    std::vector<uint32_t> sounds;
};
Rec* s_rec = nullptr;

const CrPagesProcs& Recording() {
    static const CrPagesProcs procs = {
        .ChapterAccess = [] { return s_rec->access; },
        .PvpChapterAccess = [] { return s_rec->pvpAccess; },
        .CardMaterial = [](uint32_t art, uint32_t, bool grey, uint32_t stage) -> HANDLE {
            s_rec->materials.push_back({art, grey});
            s_rec->stageFlags.push_back(stage);
            return nullptr;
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

class CrPagesTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        s_rec = &m_rec;
        m_contextProcs.TimeGetClockMs = [] { return s_rec->now += 1000; };
        m_contextProcs.CharCreateSend = [](uint32_t, uint32_t profession) {
            s_rec->sent.push_back(profession);
        };
        // Professions 1..6 belong to every campaign, 7 and 8 to the second, 9 and 10 to the third.
        m_contextProcs.ProfessionChapter = [](uint32_t profession) {
            return profession <= 6 ? 0u : profession <= 8 ? 2u : 3u;
        };
        CrPageTest::SetUp();
        CrPagesInstall(&Recording());
        static const UiCardSelectGfxProcs s_gfx = carouseltest::QuietGfx();
        UiCardSelectGfxInstall(&s_gfx);
        m_context.Init(0);
        m_context.SetPve();
    }
    void TearDown() override {
        CrPageTest::TearDown();
        UiCardSelectGfxInstall(nullptr);
        CrPagesInstall(nullptr);
        s_rec = nullptr;
    }
    uint32_t Page(FrameProc proc) { return Ctl(proc, 0, 0, 0, 800, 600, &m_context, 3); }
    static void Choose(uint32_t page, uint32_t index, bool activate) {
        UiCardSelectNote note{activate ? 1u : 0u, index};
        FrameNotify n{FrameGetChild(page, CR_PAGE_CHILD_CARDS), CR_PAGE_CHILD_CARDS,
                      CARDSELECT_NOTIFY_SELECT, &note, nullptr};
        Deliver(page, FRAME_MSG_NOTIFY, &n, nullptr);
    }
    static uint32_t Selected(uint32_t page) {
        uint32_t selected = 77;
        FrameSendMsg(FrameGetChild(page, CR_PAGE_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTED, nullptr,
                     &selected);
        return selected;
    }
    // The server confirms whatever was asked, so that the next request goes out at once.
    void Confirm() {
        if (!m_rec.sent.empty())
            m_context.SetProfession(m_rec.sent.back());
    }
    size_t NextNotes() const {
        size_t n = 0;
        for (const CtlNote& note : s_ctlNotes)
            n += note.id == CR_PAGE_NOTIFY_NEXT;
        return n;
    }

    Rec m_rec;
};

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

    FrameNotify locked{FrameGetChild(page, CR_PAGE_CHILD_CARDS), CR_PAGE_CHILD_CARDS,
                       CARDSELECT_NOTIFY_DISABLED, reinterpret_cast<void*>(uintptr_t(2)), nullptr};
    Deliver(page, FRAME_MSG_NOTIFY, &locked, nullptr);
    const uint32_t ad = FrameGetChild(page, CR_CHAPTER_CHILD_AD);
    ASSERT_NE(ad, 0u);
    FrameNotify ok{FrameGetChild(ad, CR_AD_CHILD_OK), CR_AD_CHILD_OK, CTLBTN_NOTIFY_CLICK, nullptr,
                   nullptr};
    Deliver(ad, FRAME_MSG_NOTIFY, &ok, nullptr);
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
    Choose(page, 7, true);
    EXPECT_EQ(m_rec.sent, std::vector<uint32_t>{10});
    EXPECT_EQ(NextNotes(), 1u);
}

TEST_F(CrPagesTest, SexPageSelectsTheContextsSexAndSetsTheChosenOne) {
    m_context.SetSex(1);
    const uint32_t page = Page(CrSexProc);
    EXPECT_EQ(Selected(page), 1u);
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
    m_rec.access = 2;
    for (FrameProc proc : {CrChapterProc, CrProfessionProc, CrSexProc}) {
        m_rec.stageFlags.clear();
        const uint32_t page = Page(proc);
        ASSERT_FALSE(m_rec.stageFlags.empty());
        for (uint32_t flags : m_rec.stageFlags)
            EXPECT_EQ(IGrTexFlagsFault(1, &flags), nullptr) << std::hex << flags;
        FrameDestroy(page);
    }
}

TEST_F(CrPagesTest, HelpPageSitsOnThePanelBackground) {
    const uint32_t page = Page(CrCameraHelpProc);
    uiskintest::s_art.clear();
    FrameUpdateContentParams p{0x1, Coord2f{200, 100}, Rect2f{0, 0, 200, 100},
                               Rect2f{0, 0, 200, 100}};
    FrameSendContent(page, &p);
    ASSERT_FALSE(uiskintest::s_art.empty());
    EXPECT_EQ(uiskintest::s_art.front().fileId, 164437u);
}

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
