/*
 * Draws one row of the feat board: an icon or a place number, the score, the entry's text and a
 * faint stripe behind alternate rows. OnCreate builds the children from the entry and keeps just
 * its place, which later decides the icon size, the text style and the stripe. Where the entry has
 * a detail, the row hangs FeatDetailProc on itself as a tooltip and turns it to the other side as
 * the row moves. FeatEntryProc makes the icon images and the stripe material at class init and
 * closes them at class term.
 */
#include "ui/game/feat/featboard.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "gr/prim.h"
#include "text/coded.h"
#include "game/mission/mscliclock.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"

#include <algorithm>

namespace featentry {

// One image for each of the places 0 to 2; a later place shows its number instead.
constexpr uint32_t ICON_ART_FILE = 193161, ICON_IMAGES = 3;
constexpr Coord2u ICON_DIMS{32, 32}, ICON_ART_DIMS{128, 32};
constexpr uint32_t ICON_FORMAT = 17, ICON_TEX_OP = 7, ICON_FLAGS = 0;
constexpr uint32_t TEXT_STYLES = 0x84300;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t TEXT_PLACE = 27505, TEXT_NUMBER = 4;
constexpr uint32_t STRIPE_COLOR = 0x20FFFFFF, STRIPE_MATERIAL_FLAGS = 0x3E0,
                   STRIPE_TEXTURE_FLAGS = 0x12;
constexpr unsigned STRIPE_LAYER = 0;
constexpr FrameInsets INSETS = {20, 4, 20, 4};
// The icon or number is laid out in the first 40 units, the score from 44 to 134, and the text
// starts at 44 + 90 + 4 = 138.
constexpr float ICON_COLUMN = 40, PLACE_COLUMN = 44, SCORE_WIDTH = 90, GAP = 4;
constexpr float FIRST_ICON = 32, OTHER_ICON = 24;
constexpr uint32_t MEASURE_STYLE = 9;
constexpr uint32_t ROOT_FRAME = 1;
constexpr uint32_t TIP_RIGHT_FLAGS = 2, TIP_RIGHT_VALUE = 4, TIP_LEFT_FLAGS = 4, TIP_LEFT_VALUE = 2;

HANDLE s_iconImageList = nullptr;
// Either shared handle may be null; the rows test before use and then go without icon or stripe.
HANDLE s_stripe = nullptr;

// The place is zero-based: 0 takes style 8, 1 and 2 take style 7, later ones style 0. The break
// after 2 matches ICON_IMAGES, so the rows with an icon are also the ones with a special style.
uint32_t TextStyleOf(uint32_t place) {
    return place == 0 ? 8 : place <= 2 ? 7 : 0;
}

class CFeatEntry final : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* e = static_cast<const MissionFeatureEntry*>(record[0]);
        ASSERTMSG(e, "msg.createParam");
        // The entry pointer is not kept; what is needed from it later must be copied here.
        m_place = e->index;
        const uint32_t f = FrameId();
        // Icon and place number exclude each other and share the first column.
        if (m_place < ICON_IMAGES) {
            const uint32_t icon =
                FrameCreate(f, 0, FEAT_ENTRY_CHILD_ICON, CtlImageListProc, nullptr, nullptr);
            if (icon && s_iconImageList)
                CtlImageListSetImage(icon, s_iconImageList, m_place);
        } else {
            Text(FEAT_ENTRY_CHILD_PLACE, TextEncode(TEXT_PLACE, TEXT_PARAM_NUM1, m_place + 1, 0u));
        }
        Text(FEAT_ENTRY_CHILD_SCORE, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM1, e->value2, 0u));
        // The entry's text is the server's: shown only when it is a whole coded string.
        if (e->text && TextValidateCoded(e->text)) {
            Text(FEAT_ENTRY_CHILD_TEXT, e->text);
        } else {
            LogMsg(LOG_ERROR, "Feat board: entry at place %u has a broken text", unsigned(m_place));
            Text(FEAT_ENTRY_CHILD_TEXT, u"");
        }
        if (e->value) {
            // These values let the detail look the entry up for itself when it is created, so no
            // pointer to the entry goes into the tip. An entry whose value is 0 gets no tip.
            const FeatDetailParam tip{e->group, e->key, e->index};
            FrameSetTooltip(f, 0, FeatDetailProc, &tip, sizeof tip);
        }
    }

    void OnGetClientInsets(FrameInsets* insets) override {
        if (insets)
            *insets = INSETS;
    }

    void OnUpdateContent(const FrameUpdateContentParams* c) override {
        // Places 0, 2, 4 and so on are striped; odd ones return here. The layer mask is tested
        // first so that an update of other layers leaves the stripe alone.
        if (!c || !(c->layerMask & (1u << STRIPE_LAYER)) || (m_place & 1) || !s_stripe)
            return;
        FrameSetLayerModel(FrameId(), c->clientRect, s_stripe, Coord2f{1, 1}, Coord2f{0, 0},
                           STRIPE_LAYER, nullptr);
    }

    void OnMoved(const FrameMsgMoved*) override {
        // Both rects are on the screen: the tip opens toward the wider side of the root.
        const Rect2f rect = FrameGetOuterRect(FrameId());
        const Rect2f root = FrameGetOuterRect(ROOT_FRAME);
        // The centres are compared: in a root from 0 to 1000, a row from 600 to 900 has its centre
        // at 750, beyond 500, and takes the TIP_RIGHT values. A tie takes the TIP_LEFT ones.
        if ((rect.x0 + rect.x1) / 2 > (root.x0 + root.x1) / 2)
            FrameSetTooltipPlacement(FrameId(), TIP_RIGHT_FLAGS, TIP_RIGHT_VALUE, Coord2f{0, 0});
        else
            FrameSetTooltipPlacement(FrameId(), TIP_LEFT_FLAGS, TIP_LEFT_VALUE, Coord2f{0, 0});
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const Coord2f size = m->clientSize;
        if (const uint32_t icon = Child(FEAT_ENTRY_CHILD_ICON)) {
            // Centred in the 40 wide column: the first place's icon of 32 starts at x 4, the
            // others of 24 at x 8.
            const float side = m_place == 0 ? FIRST_ICON : OTHER_ICON;
            FrameSetRect(icon, Coord2f{(ICON_COLUMN - side) / 2, (size.y - side) / 2},
                         Coord2f{side, side});
        }
        if (const uint32_t place = Child(FEAT_ENTRY_CHILD_PLACE))
            Centred(place, 0, ICON_COLUMN, size.y);
        if (const uint32_t score = Child(FEAT_ENTRY_CHILD_SCORE))
            Centred(score, PLACE_COLUMN, SCORE_WIDTH, size.y);
        // In a row narrower than 138 the text's width is cut to 0 rather than going negative.
        const float textX = PLACE_COLUMN + SCORE_WIDTH + GAP;
        if (const uint32_t text = Child(FEAT_ENTRY_CHILD_TEXT))
            Centred(text, textX, std::max(size.x - textX, 0.0f), size.y);
    }

    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        // The height of this style is the floor, so a row with small or missing children does not
        // collapse.
        float h = FrameGetTextStyleHeight(MEASURE_STYLE);
        float textW = 0;
        // Walks the child codes as one unbroken range from PLACE to ICON. A new child whose code
        // lies outside it would not count towards the height.
        for (uint32_t code = FEAT_ENTRY_CHILD_PLACE; code <= FEAT_ENTRY_CHILD_ICON; ++code) {
            const uint32_t child = Child(code);
            if (!child)
                continue;
            const Coord2f s = FrameMeasure(child, Coord2f{0, 0});
            // The icon counts with the side OnLayout gives it, not with its own measured size.
            if (code == FEAT_ENTRY_CHILD_ICON)
                h = std::max(h, m_place == 0 ? FIRST_ICON : OTHER_ICON);
            else
                h = std::max(h, s.y);
            if (code == FEAT_ENTRY_CHILD_TEXT)
                textW = s.x;
        }
        *m->result = Coord2f{PLACE_COLUMN + SCORE_WIDTH + GAP + textW, h};
    }

  private:
    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }

    // Must run after m_place is set, since the style is taken from it. A text that cannot be
    // created is left out, and layout and measuring skip the missing child.
    void Text(uint32_t code, const char16_t* coded) {
        const uint32_t t = FrameCreate(FrameId(), TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
        if (!t)
            return;
        CtlTextSetCodedText(t, coded);
        CtlTextSetColor(t, &TEXT_COLOR);
        FrameSetTextStyle(t, TextStyleOf(m_place));
    }

    // Centres vertically only; x and w are used as given. The child is measured at width w and its
    // height cut to the row: in a row of 24, a child 16 high gets y = 4, and one 40 high becomes
    // 24 at y = 0.
    static void Centred(uint32_t child, float x, float w, float height) {
        const float h = std::min(FrameMeasure(child, Coord2f{w, 0}).y, height);
        FrameSetRect(child, Coord2f{x, (height - h) / 2}, Coord2f{w, h});
    }

    uint32_t m_place = 0;
};

} // namespace featentry

int FeatEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace featentry;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The handles are shared by the rows, so init must run once before term; a second init
        // would drop those already held.
        ASSERTMSG(!s_iconImageList, "!s_iconImageList");
        s_iconImageList = UiCtlArtImageList(ICON_FORMAT, ICON_TEX_OP, ICON_FLAGS, ICON_DIMS,
                                            ICON_ART_DIMS, ICON_ART_FILE, ICON_IMAGES);
        s_stripe = GrMaterialCreateSolidColorEx(&STRIPE_COLOR, STRIPE_MATERIAL_FLAGS,
                                                STRIPE_TEXTURE_FLAGS);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_iconImageList = HandleCloseSafe(s_iconImageList);
        s_stripe = HandleCloseSafe(s_stripe);
        return 0;
    default:
        break;
    }
    return UiCtlProc<CFeatEntry>(hdr, p1, p2);
}
