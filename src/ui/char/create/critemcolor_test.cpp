#include "ui/char/create/critemcolor.h"

#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictl_test_util.h"
#include "ui/char/create/crcontext.h"
#include "ui/char/create/crcontext_test_util.h"
#include "ui/game/controls/uictlcolorpick.h"
#include "ui/game/items/controls/uictlitemimage.h"

#include <map>
#include <string>
#include <vector>

namespace {
namespace critemcolortest {

struct Rec {
    std::map<uint32_t, uint32_t> category;           // item -> category
    std::map<uint32_t, uint32_t> equipped;           // equipment slot -> item
    std::vector<std::pair<uint32_t, uint32_t>> dyed; // {equipment slot, colour} sent
    std::map<uint32_t, int32_t> selected;            // picker frame -> index selected
    std::map<uint32_t, uint32_t> icons;              // icon frame -> item shown
    uint32_t dyeCount = 4;
    uint32_t now = 100000;
};
Rec* s_rec = nullptr;

int FakeIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == GM_CTL_ITEM_MSG_SET_ITEM && p1 && s_rec)
        s_rec->icons[hdr->frameId] = static_cast<const GmCtlItemImageItem*>(p1)->itemId;
    return FrameCallBaseProc(hdr, p1, p2);
}
int FakePickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE && s_rec) {
        // The create message carries the address of the create parameter, hence the two levels of
        // pointer.
        const auto* create = *static_cast<const GmCtlColorPickCreate* const*>(p1);
        EXPECT_EQ(create->count, s_rec->dyeCount);
        s_rec->selected[hdr->frameId] = create->selected;
    } else if (hdr->msgId == GM_CTL_COLOR_PICK_MSG_SELECT && s_rec) {
        // The selected index travels in the pointer value itself, not behind it.
        s_rec->selected[hdr->frameId] = int32_t(reinterpret_cast<uintptr_t>(p1));
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Dye choice i is 10 + i.
const CrItemColorProcs& Recording() {
    static const CrItemColorProcs procs = {
        .DyeChoice = [](uint32_t i) { return i < s_rec->dyeCount ? 10 + i : 0u; },
        .ItemCategory =
            [](uint32_t item) {
                const auto it = s_rec->category.find(item);
                return it == s_rec->category.end() ? 0u : it->second;
            },
        .PlaySound = [](uint32_t) {},
        .itemImageProc = FakeIconProc,
        .colorPickProc = FakePickerProc,
    };
    return procs;
}

// Items are numbered 100 * n + their equipment slot; the head is equipment slot 4.
constexpr uint32_t HEAD = 104, TORSO = 102;

class CrItemColorTest : public crtest::CrPageTest {
  protected:
    void SetUp() override {
        // Set first, because the lambdas below follow the pointer without a null check and may run
        // as soon as the context or a frame does.
        s_rec = &m_rec;
        // Each reading moves the clock on by a second, so two requests in a row do not carry the
        // same time.
        m_contextProcs.TimeGetClockMs = [] { return s_rec->now += 1000; };
        m_contextProcs.ItemSetEquipColor = [](uint32_t equip, uint32_t color) {
            s_rec->dyed.push_back({equip, color});
            return true;
        };
        m_contextProcs.ItemGetEquipped = [](uint32_t equip) {
            const auto it = s_rec->equipped.find(equip);
            return it == s_rec->equipped.end() ? 0u : it->second;
        };
        m_contextProcs.ItemColorGetChoice = [](uint32_t i) {
            return i < s_rec->dyeCount ? 10 + i : 0u;
        };
        m_contextProcs.RandomUnsigned = [] { return 1u; };
        CrPageTest::SetUp();
        CrItemColorInstall(&Recording());
        // Filled before the context and the group are made: the first test expects the icons right
        // after creation, with no item event in between.
        m_rec.equipped = {{4, HEAD}, {2, TORSO}};
        m_context.Init(0);
        m_context.SetPve();
        m_context.SetState(CREATE_STATE_BODY);
        m_group = Ctl(CrItemColorProc, 0, 0, 0, 800, 600, &m_context, 5);
    }
    void TearDown() override {
        // The frames and the context go first, while their services and the record can still be
        // reached.
        CrPageTest::TearDown();
        CrItemColorInstall(nullptr);
        s_rec = nullptr;
    }
    uint32_t RowChild(uint32_t slot, uint32_t code) const {
        return FrameGetChild(FrameGetChild(m_group, slot), code);
    }
    // Plays the picker's part: it builds the notification the picker would send and hands it to
    // the row, so the row's own path to the group and the context is tested.
    void Pick(uint32_t slot, uint32_t index) {
        const uint32_t row = FrameGetChild(m_group, slot);
        FrameNotify n{RowChild(slot, CR_COLOR_ROW_CHILD_PICKER), CR_COLOR_ROW_CHILD_PICKER,
                      GM_CTL_COLOR_PICK_NOTIFY_PICKED, reinterpret_cast<void*>(uintptr_t(index)),
                      nullptr};
        Deliver(row, FRAME_MSG_NOTIFY, &n, nullptr);
    }

    Rec m_rec;
    uint32_t m_group = 0;
};

TEST_F(CrItemColorTest, RowsShowTheSlotsItemsAndColours) {
    // The random dye of every slot is choice 1 of 4 (colour 11).
    for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot) {
        SCOPED_TRACE(slot);
        // A picker that was not made would read as 0 from the map, so the expected 1 also proves
        // that each row has its picker.
        EXPECT_EQ(m_rec.selected[RowChild(slot, CR_COLOR_ROW_CHILD_PICKER)], 1);
    }
    EXPECT_EQ(m_rec.icons[RowChild(0, CR_COLOR_ROW_CHILD_ICON)], HEAD);
    EXPECT_EQ(m_rec.icons[RowChild(1, CR_COLOR_ROW_CHILD_ICON)], TORSO);
    EXPECT_NE(RowChild(0, CR_COLOR_ROW_CHILD_HELM), 0u); // only the head row has the switch
    EXPECT_EQ(RowChild(1, CR_COLOR_ROW_CHILD_HELM), 0u);
}

TEST_F(CrItemColorTest, PickingADyeAsksForItAndTheHeadsDyeShowsTheHelm) {
    // Choice 3 is colour 13, and creation slot 1 is equipment slot 2; dyeing the torso must leave
    // the helm switch alone.
    Pick(1, 3);
    EXPECT_EQ(m_context.GetSlotColor(1), 13u);
    ASSERT_FALSE(m_rec.dyed.empty());
    EXPECT_EQ(m_rec.dyed.back(), (std::pair<uint32_t, uint32_t>{2, 13}));
    EXPECT_FALSE(m_context.TestOption(CR_OPTION_SHOW_HELM));
    Pick(0, 2);
    EXPECT_EQ(m_context.GetSlotColor(0), 12u);
    EXPECT_TRUE(m_context.TestOption(CR_OPTION_SHOW_HELM));
    uint32_t checked = 0;
    FrameSendMsg(RowChild(0, CR_COLOR_ROW_CHILD_HELM), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    // The switch turns the helm off again; a picked index past the dyes does nothing.
    const uint32_t head = FrameGetChild(m_group, 0);
    FrameNotify off{RowChild(0, CR_COLOR_ROW_CHILD_HELM), CR_COLOR_ROW_CHILD_HELM,
                    CTLBTN_NOTIFY_UNCHECKED, nullptr, nullptr};
    Deliver(head, FRAME_MSG_NOTIFY, &off, nullptr);
    EXPECT_FALSE(m_context.TestOption(CR_OPTION_SHOW_HELM));
    // Only choices 0 to 3 exist, so index 9 is ignored and slot 2 keeps its first colour, 11.
    Pick(2, 9);
    EXPECT_EQ(m_context.GetSlotColor(2), 11u);
}

// The category with a picker comes last, so the case also shows that a hidden picker returns when
// an ordinary head item replaces a hat.
TEST_F(CrItemColorTest, AHatOnTheHeadRowHidesItsDyes) {
    struct Case {
        uint32_t category;
        bool picker;
    };
    for (const Case& c : {Case{6, false}, Case{9, false}, Case{2, true}}) {
        SCOPED_TRACE(c.category);
        // 204 is 100 * 2 + 4, so by the numbering above it belongs to the head's equipment slot.
        const uint32_t hat = 204;
        m_rec.category[hat] = c.category;
        m_rec.equipped[4] = hat;
        m_context.OnItemAdded(hat);
        EXPECT_EQ(m_rec.icons[RowChild(0, CR_COLOR_ROW_CHILD_ICON)], hat);
        EXPECT_EQ(FrameIsShown(RowChild(0, CR_COLOR_ROW_CHILD_PICKER)), c.picker);
    }
}

TEST_F(CrItemColorTest, HoveredRowComesForwardOnce) {
    struct Fade {
        uint32_t frame;
        float from, to;
        bool operator==(const Fade&) const = default;
    };
    // Static so that the captureless lambda below can reach it; cleared because it outlives a
    // single run of the test.
    static std::vector<Fade> s_fades;
    s_fades.clear();
    FrameSeams& seams = FrameSeamsGet();
    const auto host = seams.contentFade;
    seams.contentFade = [](Frame* frame, float from, float to, float, uint32_t) {
        s_fades.push_back({IFrameGetId(frame), from, to});
    };
    const auto hover = [](uint32_t frame) {
        IFrameBroadcast(FRAME_MSG_HOVER_FRAME, reinterpret_cast<void*>(uintptr_t(frame)), nullptr);
    };
    hover(RowChild(2, CR_COLOR_ROW_CHILD_ICON));
    std::vector<Fade> want;
    // Five fades are expected in slot order: row 2 goes from 0.1 to 1 and the other four from 1 to
    // 0.1.
    for (uint32_t slot = 0; slot < CR_COLOR_ROWS; ++slot)
        want.push_back(
            {FrameGetChild(m_group, slot), slot == 2 ? 0.1f : 1.0f, slot == 2 ? 1.0f : 0.1f});
    EXPECT_EQ(s_fades, want);
    hover(RowChild(2, CR_COLOR_ROW_CHILD_PICKER)); // the same row
    hover(m_parent);                               // outside every row
    EXPECT_EQ(s_fades.size(), want.size());
    // The seam is shared by the whole process, so the former function must go back before the next
    // test.
    seams.contentFade = host;
}

TEST(CrItemColorTables, FormsAndMainRowByProfession) {
    for (uint32_t profession = 1; profession <= 10; ++profession) {
        SCOPED_TRACE(profession);
        // Professions 6 and 9 take the forms without a helm dye, yet only 6 moves the main row to
        // the torso; 9 keeps row 0.
        const bool noHelm = profession == 6 || profession == 9;
        EXPECT_EQ(std::u16string(CrItemColorGroupForm(profession)),
                  noHelm ? u"CharCreate-ItemColorGroupNoHelmColor" : u"CharCreate-ItemColorGroup");
        EXPECT_EQ(std::u16string(CrItemColorRowForm(0, profession)),
                  noHelm ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead");
        EXPECT_EQ(std::u16string(CrItemColorRowForm(3, profession)), u"CharCreate-ItemColorPick");
        EXPECT_EQ(CrItemColorMainRow(profession), profession == 6 ? 1u : 0u);
    }
}

} // namespace critemcolortest
} // namespace
