/*
 * Shows one feat board entry in detail: a medal at the left, a map line and a summary line beside
 * it, and below them the entry's names, flowed over as many rows as the width needs.
 * FeatDetailProc opens the shared medal images at class init, closes them at class term and passes
 * other messages on to the control. OnCreate looks the entry up and creates the children; later
 * messages measure and place them. Measuring and layout both go through Arrange, so the height
 * asked for and the places given come from the same arithmetic.
 */
#include "ui/game/feat/featboard.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/mission/mscliclock.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlprogress.h"

#include <algorithm>

namespace featdetail {

constexpr uint32_t MEDAL_ART_FILE = 193163, MEDAL_IMAGES = 4;
constexpr Coord2u MEDAL_DIMS{64, 96}, MEDAL_ART_DIMS{256, 128};
constexpr uint32_t MEDAL_FORMAT = 2, MEDAL_TEX_OP = 7, MEDAL_FLAGS = 0;
constexpr uint32_t NAME_STYLES = 0x80000, LINE_STYLES = 0x80300;
constexpr uint32_t MAP_TEXT_STYLE = 8, SUMMARY_TEXT_STYLE = 7;
constexpr uint32_t TEXT_LITERAL = 8, TEXT_PLACE = 27505, TEXT_SUMMARY = 34034;
constexpr FrameInsets NAME_INSETS = {2, 4, 2, 4};
// BULLET_STEP is the bullet's 7 plus 2 of space after it. With NAME_GAP before the bullet, two
// names on one row stand 2 + 9 = 11 apart.
constexpr float MEDAL_GAP = 4, LINE_GAP = 2, NAME_GAP = 2, BULLET_SIZE = 7, BULLET_STEP = 9;
constexpr float MIN_TEXT_WIDTH = 224, EXTRA_WIDTH = 68, MIN_HEIGHT = 96;

// Shared by the details of this class. It may be null if the art could not be made; OnCreate then
// leaves the medal without an image.
HANDLE s_medalImageList = nullptr;

// A name text keeps a little space around its words.
int NameInsetsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        if (p2)
            *static_cast<FrameInsets*>(p2) = NAME_INSETS;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CFeatDetail final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* p = static_cast<const FeatDetailParam*>(record[0]);
        ASSERTMSG(p, "msg.createParam");
        // The parameter holds just the lookup values, so the entry is fetched anew here. When it
        // is not found the control stays without children and measures to its minimum width, 224 +
        // 68 = 292.
        const MissionFeatureEntry* e = FeatBoardP().GetFeature(p->feat, p->category, p->place);
        if (!e)
            return;
        const uint32_t f = FrameId();
        // Capped because Arrange keeps the widths in an array of FEAT_NAMES slots and
        // FeatDetailFlowNames stops at the same limit.
        m_names = std::min(e->count, FEAT_NAMES);
        for (uint32_t i = 0; i < m_names; ++i) {
            const uint32_t name = FrameCreate(f, NAME_STYLES, FEAT_DETAIL_CHILD_NAME_FIRST + i,
                                              CtlTextProc, nullptr, nullptr);
            // A name that could not be created still counts in m_names; Size answers zero for it,
            // so the later names keep their codes and positions.
            if (!name)
                continue;
            FrameAddClass(name, NameInsetsProc, 0);
            CtlTextSetCodedText(name, TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1,
                                                 e->items[i] ? e->items[i] : u"", 0u));
            // Bullet i - 1 stands between names i - 1 and i, so three names have bullets 0 and 1.
            // Arrange relies on this numbering.
            if (i > 0)
                if (const uint32_t bullet =
                        FrameCreate(f, 0, FEAT_DETAIL_CHILD_BULLET_FIRST + i - 1, UiCtlBulletProc,
                                    nullptr, nullptr))
                    FrameSendMsg(bullet, UI_BULLET_MSG_SET_STATE,
                                 reinterpret_cast<void*>(uintptr_t(1)), nullptr);
        }
        // The index is zero-based and the last image serves the places beyond it: index 2 shows
        // image 2, index 7 shows image 3.
        if (const uint32_t medal =
                FrameCreate(f, 0, FEAT_DETAIL_CHILD_MEDAL, CtlImageListProc, nullptr, nullptr))
            if (s_medalImageList)
                CtlImageListSetImage(medal, s_medalImageList, std::min(e->index, MEDAL_IMAGES - 1));
        Line(FEAT_DETAIL_CHILD_MAP, MAP_TEXT_STYLE, TextEncodeId(FeatBoardP().MapText()));
        // Both buffers hold coded strings that are nested in the summary, so they must live until
        // TextEncode below has read them.
        CArray<char16_t> category, place;
        TextBufferEncodeId(&category, FeatCategoryTabText(p->category));
        TextBufferEncode(&place, TEXT_PLACE, TEXT_PARAM_NUM1, e->index + 1, 0u);
        Line(FEAT_DETAIL_CHILD_SUMMARY, SUMMARY_TEXT_STYLE,
             TextEncode(TEXT_SUMMARY, TEXT_PARAM_CODED1, category.Ptr(), TEXT_PARAM_CODED1 + 1u,
                        place.Ptr(), TEXT_PARAM_NUM1, e->value2, 0u));
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize, true);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // The names do not widen the detail; they wrap within the width that the two lines, or the
        // minimum, give.
        const float textWidth = std::max(
            {Size(FEAT_DETAIL_CHILD_MAP).x, MIN_TEXT_WIDTH, Size(FEAT_DETAIL_CHILD_SUMMARY).x});
        // EXTRA_WIDTH equals the medal width 64 plus MEDAL_GAP 4, the left margin Arrange keeps
        // free. Change them together. The zero height passed below is harmless because size.y
        // matters only when placing.
        const float w = textWidth + EXTRA_WIDTH;
        *m->result = Coord2f{w, std::max(Arrange(Coord2f{w, 0}, false), MIN_HEIGHT)};
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // A missing child measures as zero, so callers can add sizes up without testing for it first.
    Coord2f Size(uint32_t code) const {
        const uint32_t c = Child(code);
        return c ? FrameMeasure(c, Coord2f{0, 0}) : Coord2f{0, 0};
    }

    void Line(uint32_t code, uint32_t style, const char16_t* coded) {
        const uint32_t t = FrameCreate(FrameId(), LINE_STYLES, code, CtlTextProc, nullptr, nullptr);
        if (!t)
            return;
        FrameSetTextStyle(t, style);
        CtlTextSetCodedText(t, coded);
    }

    // Places the children in a client area of size (y grows upwards) and answers the height
    // they take from the top.
    float Arrange(Coord2f size, bool place) {
        const Coord2f medal = Size(FEAT_DETAIL_CHILD_MEDAL);
        const float left = medal.x + MEDAL_GAP;
        // The medal hangs from the top edge: in a client area 120 high, a medal 96 high gets y =
        // 24.
        if (place)
            if (const uint32_t c = Child(FEAT_DETAIL_CHILD_MEDAL))
                FrameSetRect(c, Coord2f{0, size.y - medal.y}, medal);
        float top = 0;
        for (uint32_t code : {FEAT_DETAIL_CHILD_MAP, FEAT_DETAIL_CHILD_SUMMARY}) {
            const uint32_t c = Child(code);
            if (!c)
                continue;
            const Coord2f s = Size(code);
            // The gap goes between lines, so a missing map line leaves none above the summary.
            if (top > 0)
                top += LINE_GAP;
            if (place)
                FrameSetRect(c, Coord2f{left, size.y - top - s.y}, s);
            top += s.y;
        }
        // One text line of the frame's own style separates the names from the lines above.
        top += FrameGetTextHeight(FrameId());
        float widths[FEAT_NAMES] = {};
        float nameHeight = 0;
        for (uint32_t i = 0; i < m_names; ++i) {
            const Coord2f s = Size(FEAT_DETAIL_CHILD_NAME_FIRST + i);
            widths[i] = s.x;
            // The rows share the height of the tallest name, so a row's position follows from its
            // number alone.
            nameHeight = std::max(nameHeight, s.y);
        }
        FeatNameFlow flow{};
        // In an area narrower than the medal the width is cut to 0, and each name then falls on
        // its own row.
        FeatDetailFlowNames(widths, m_names, std::max(size.x - left, 0.0f), &flow);
        if (place)
            for (uint32_t i = 0; i < m_names; ++i) {
                // Rows count downwards while y grows upwards. With size.y 200, top 40 and names 20
                // high, row 0 lies at y = 140 and row 1 at y = 120.
                const float y = size.y - top - float(flow.line[i] + 1) * nameHeight;
                if (const uint32_t name = Child(FEAT_DETAIL_CHILD_NAME_FIRST + i))
                    FrameSetRect(name, Coord2f{left + flow.x[i], y},
                                 Coord2f{widths[i], nameHeight});
                if (i == 0)
                    continue;
                const uint32_t bullet = Child(FEAT_DETAIL_CHILD_BULLET_FIRST + i - 1);
                if (!bullet)
                    continue;
                // A bullet whose next name wrapped is hidden, so no row ends in one. The flag is
                // set on each layout because a new width can bring it back.
                FrameShow(bullet, flow.bulletShown[i]);
                // Centred on the name before it, one higher.
                const uint32_t before = flow.line[i - 1];
                const float prevY = size.y - top - float(before + 1) * nameHeight;
                FrameSetRect(
                    bullet,
                    Coord2f{left + flow.bulletX[i], prevY + (nameHeight - BULLET_SIZE) / 2 + 1},
                    Coord2f{BULLET_SIZE, BULLET_SIZE});
            }
        // The medal sets the least height: top 50 with two rows of 20 gives 90, which a medal 96
        // high raises to 96.
        return std::max(top + float(m_names ? flow.lines : 0) * nameHeight, medal.y);
    }

    // Set once in OnCreate; stays 0 when the entry was not found.
    uint32_t m_names = 0;
};

} // namespace featdetail

// Greedy flow, free of frame calls: a name stays on the row if the gap, the bullet and the name
// fit, otherwise it opens a new row at x 0. Widths 100, 80, 60 in a width of 200: the second ends
// at 102 + 9 + 80 = 191 and stays at x 111; the third would end at 193 + 9 + 60 = 262 and wraps,
// giving two rows. A name wider than the width still gets a row and sticks out.
void FeatDetailFlowNames(const float* widths, uint32_t count, float width, FeatNameFlow* out) {
    using namespace featdetail;
    *out = FeatNameFlow{};
    count = std::min(count, FEAT_NAMES);
    if (!count)
        return;
    out->lines = 1;
    float right = widths[0];
    for (uint32_t i = 1; i < count; ++i) {
        const float bullet = right + NAME_GAP;
        if (bullet + BULLET_STEP + widths[i] <= width) {
            out->x[i] = bullet + BULLET_STEP;
            out->line[i] = out->line[i - 1];
            out->bulletX[i] = bullet;
            out->bulletShown[i] = true;
        } else {
            out->x[i] = 0;
            // The old count is the new row's zero-based number, so it is read before it is raised.
            out->line[i] = out->lines++;
            out->bulletX[i] = bullet;
            out->bulletShown[i] = false;
        }
        right = out->x[i] + widths[i];
    }
}

int FeatDetailProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace featdetail;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // Init must come once before term; a second init would lose the handle already held.
        ASSERTMSG(!s_medalImageList, "!s_medalImageList");
        s_medalImageList = UiCtlArtImageList(MEDAL_FORMAT, MEDAL_TEX_OP, MEDAL_FLAGS, MEDAL_DIMS,
                                             MEDAL_ART_DIMS, MEDAL_ART_FILE, MEDAL_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_medalImageList = HandleCloseSafe(s_medalImageList);
        return 0;
    default:
        break;
    }
    return UiCtlProc<CFeatDetail>(hdr, p1, p2);
}
