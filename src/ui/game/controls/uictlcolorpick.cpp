/*
 * Shows a grid of colour swatches and reports which one is clicked. The picker makes one child
 * frame per colour and one list of colour images, tints a copy of a shared mask for each colour,
 * and sends the image lists to the swatches, which draw themselves from then on. A swatch is a
 * button underneath: its click comes back to the picker as a notification, which stores the index
 * and tells the owner. The frame art is shared by the class and must exist before a picker is
 * filled, as the mask is taken from it. Rendering and colour lookups go through a replaceable
 * service table.
 */
#include "ui/game/controls/uictlcolorpick.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "const/constchar.h"
#include "controls/ctlbutton.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "gr/texjob.h"
#include "gr/texture.h"
#include "spatial/spring.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlsmall.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace uictlcolorpick {

constexpr uint32_t FORMAT_DXT3 = 17;
constexpr uint32_t IMAGE_TEX_OP = 7;
constexpr Coord2u IMAGE_DIMS = {32, 32};
constexpr uint32_t ART_SWATCH_FRAMES = 175123;
constexpr Coord2u ART_SWATCH_DIMS = {128, 32};
constexpr uint32_t ART_SWATCH_IMAGES = 4;
constexpr uint32_t FRAME_IMAGE_NORMAL = 0, FRAME_IMAGE_HOT = 2, FRAME_IMAGE_MASK = 3;
constexpr uint32_t ITEM_COLOR_CLASS = 0x20000000;
constexpr uint32_t SWATCH_STYLES = 0x70000;
constexpr uint32_t SWATCH_CONTENT_MASK = 0x1;
constexpr uint32_t SWATCH_MSG_SET_IMAGES = 81;
constexpr uint32_t SWATCH_CHILD_MARKER = 0;
constexpr int32_t MARKER_LAYER = 2;
constexpr float SMOOTH_TIME = 0.075f;
constexpr float REST_SCALE = 0.85f;
constexpr unsigned LAYER_COLOR = 0, LAYER_FRAME = 1;

// ---- Services ----

bool ItemColor(uint32_t packed, ColorAdjust* result) {
    return ConstItemColorUnpack(packed, ITEM_COLOR_CLASS, 0, result);
}
HANDLE FrameImages() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_SWATCH_FRAMES, path);
    return FrameImageListCreate(FORMAT_DXT3, IMAGE_TEX_OP, 0, IMAGE_DIMS, ART_SWATCH_DIMS, path,
                                ART_SWATCH_IMAGES);
}
HANDLE ColorImages() {
    return FrameImageListCreateEmpty(FORMAT_DXT3, IMAGE_TEX_OP, 0, IMAGE_DIMS);
}
// The caller owns the returned texture and closes it. Size and position are filled in by the call
// but not used here.
HANDLE Mask(HANDLE frameImages) {
    Coord2f dims{0, 0}, pos{0, 0};
    return frameImages
               ? FrameImageListCopyImageToTexture(frameImages, FRAME_IMAGE_MASK, &dims, &pos)
               : nullptr;
}
// Tints a clone, because the same mask serves as the source for each colour of the set. The caller
// closes the clone.
HANDLE Tinted(HANDLE mask, const ColorAdjust& a) {
    HANDLE clone = GrTextureClone(mask);
    if (clone)
        GrTextureAdjustColor(clone, a.offset, a.scale, a.hue, a.saturation, a.lightness);
    return clone;
}
void Update(HANDLE list, uint32_t image, HANDLE texture) {
    FrameImageListUpdateImage(list, image, Coord2u{0, 0}, texture,
                              Rect2u{0, 0, IMAGE_DIMS.x, IMAGE_DIMS.y}, 0, 0);
}
void Show(uint32_t frameId, const Rect2f& rect, HANDLE list, uint32_t image, unsigned layer) {
    FrameSetLayerImage(frameId, rect, list, image, layer, nullptr);
}
constexpr GmCtlColorPickProcs s_defaults = {
    .GuildColor = ConstColorGuildGetPacked,
    .ItemColor = ItemColor,
    .FrameImagesCreate = FrameImages,
    .ColorImagesCreate = ColorImages,
    .NewImage = FrameImageListNewImage,
    .MaskTexture = Mask,
    .TintedTexture = Tinted,
    .UpdateImage = Update,
    .ShowImage = Show,
    .HandleClose = HandleClose,
};
constinit CUpcall<GmCtlColorPickProcs> s_procs(&s_defaults);
const GmCtlColorPickProcs& Svc() {
    return s_procs.Get();
}

// The swatch frame art shared by every picker, from the class's init to its term, and the
// services that made it (they release it too).
HANDLE s_frameImages = nullptr;
const GmCtlColorPickProcs* s_frameImagesMaker = nullptr;

// p1 of SWATCH_MSG_SET_IMAGES.
struct SwatchImages {
    // Both handles are borrowed: the class owns the frame art and the picker owns the colour
    // images, so a swatch closes neither.
    HANDLE frameImages;
    HANDLE colorImages;
    uint32_t noColor;
};

// ---- The swatch ----

bool Ask(uint32_t frameId, uint32_t msgId) {
    // Starts at 0, so a query that nobody answers reads as false.
    uint32_t answer = 0;
    FrameSendMsg(frameId, msgId, nullptr, &answer);
    return answer != 0;
}

class CColorSwatch : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t id = FrameId();
        // Copied at once, because the picker passes the address of a loop variable that is gone
        // after the create call.
        if (const auto* image = static_cast<const uint32_t*>(record[0]))
            m_colorImage = *image;
        m_spring.smoothTime = SMOOTH_TIME;
        // Value and target start equal, so a new swatch rests at 0.85 of its cell until a draw
        // sets another target.
        m_spring.value[0] = m_spring.target[0] = REST_SCALE;
        const uint32_t marker =
            FrameCreate(id, 0, SWATCH_CHILD_MARKER, UiCtlAnimSelectionProc, nullptr, nullptr);
        if (marker) {
            // Hidden until Draw finds the swatch ticked or pressed. Without mouse flags the marker
            // leaves clicks to the button it covers.
            FrameShow(marker, false);
            FrameSetLayer(marker, MARKER_LAYER);
            FrameSetMouseFlags(marker, 0, 0xFFFFFFFFu);
        }
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        // The marker covers the whole cell, whatever the current scale of the swatch.
        if (const uint32_t marker = FrameGetChild(FrameId(), SWATCH_CHILD_MARKER))
            FrameSetRect(marker, Coord2f{0, 0}, r->clientSize);
    }
    // Invalidates on each update, even when the spring is at rest. The draw that follows reads the
    // pointer, focus and tick state afresh and sets the next spring target.
    void OnUpdate(const FrameMsgUpdate* u) override {
        m_spring.Update(u->elapsed);
        FrameInvalidateContent(FrameId());
    }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (p->layerMask & SWATCH_CONTENT_MASK)
            Draw(p->size);
    }
    void SetImages(const SwatchImages& images) {
        m_frameImages = images.frameImages;
        m_colorImages = images.colorImages;
        m_noColor = images.noColor;
        FrameInvalidateContent(FrameId());
    }
    float Scale() const { return m_spring.value[0]; }

  private:
    // Uses the spring's present value for the size and only sets the target for later updates, so
    // a change of look shows first at the old size. A 40 unit swatch that is newly ticked is drawn
    // 34 wide, then grows towards 40.
    void Draw(Coord2f size) {
        const uint32_t id = FrameId();
        const bool ticked = Ask(id, CTLBTN_MSG_GET_CHECKED) || Ask(id, CTLBTN_MSG_GET_PUSHED);
        const bool hot = FrameIsMouseOver(id) || FrameHasFocus(id);
        const GmCtlColorSwatchLook look = GmCtlColorSwatchLookOf(ticked, hot);
        if (const uint32_t marker = FrameGetChild(id, SWATCH_CHILD_MARKER))
            FrameShow(marker, look.marker);
        FrameSetLayer(id, int32_t(look.swatchLayer));
        m_spring.target[0] = look.targetScale;
        const Rect2f rect = GmCtlColorSwatchRect(size, m_spring.value[0]);
        // Both lists are null until the picker has sent SetImages, and a draw before that shows no
        // image.
        if (m_frameImages)
            Svc().ShowImage(id, rect, m_frameImages, look.frameImage, LAYER_FRAME);
        if (!m_noColor && m_colorImages)
            Svc().ShowImage(id, rect, m_colorImages, m_colorImage, LAYER_COLOR);
    }

    HANDLE m_frameImages = nullptr;
    uint32_t m_colorImage = 0;
    HANDLE m_colorImages = nullptr;
    uint32_t m_noColor = 0;
    SpringDamper1 m_spring;
};

// ---- The picker ----

class CColorPick : public CUiCtl {
  public:
    // Leaves m_count at 0 when the create data is refused or the image list cannot be made. The
    // picker then has no swatches, places nothing in OnLayout and refuses each index in Select.
    void OnCreate(void* const* record) override {
        const auto* c = static_cast<const GmCtlColorPickCreate*>(record[0]);
        if (!c)
            return;
        if (c->count > GM_CTL_COLOR_PICK_MAX || (c->count && !c->colors)) {
            LogMsg(LOG_ERROR, "Colour picker: %u colours refused", c->count);
            return;
        }
        const GmCtlColorPickProcs& svc = Svc();
        m_guildColors = c->guildColors;
        m_noColorFirst = c->noColorFirst;
        m_rows = c->rows;
        m_colorImages = svc.ColorImagesCreate();
        if (!m_colorImages) {
            LogMsg(LOG_ERROR, "Colour picker: no colour images; no swatches");
            return;
        }
        m_count = c->count;
        for (uint32_t i = 0; i < m_count; ++i) {
            // MakeImages writes colour i into image i, while the swatch draws the number returned
            // here. The two agree as long as a new list numbers its images upwards from 0.
            const uint32_t image = svc.NewImage(m_colorImages);
            // The child id is the colour index, which is how the other methods find the swatch
            // again.
            FrameCreate(FrameId(), SWATCH_STYLES, i, GmCtlColorSwatchProc,
                        const_cast<uint32_t*>(&image), nullptr);
        }
        // Comes after the loop, since the swatches must exist to receive their images and the
        // initial tick.
        MakeImages(c->colors, c->selected);
    }
    // Closes the list this picker made. The shared frame art stays open for other pickers until
    // class term.
    void OnDestroy() override {
        if (m_colorImages)
            Svc().HandleClose(m_colorImages);
        m_colorImages = nullptr;
    }
    void OnNotify(const FrameNotify* n) override {
        // The code is taken as the swatch index, so one outside the set is ignored.
        if (n->notifyId != CTLBTN_NOTIFY_CLICK || n->code >= m_count)
            return;
        // Stored before the owner is told, so that an owner asking for the selection from its
        // handler gets the new index.
        m_selected = int32_t(n->code);
        FrameNotifyParent(FrameId(), GM_CTL_COLOR_PICK_NOTIFY_PICKED,
                          reinterpret_cast<void*>(uintptr_t(n->code)), nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* r) override {
        for (uint32_t i = 0; i < m_count; ++i) {
            const uint32_t swatch = FrameGetChild(FrameId(), i);
            const Rect2f cell = GmCtlColorPickCell(r->clientSize, m_count, m_rows, i);
            if (swatch)
                FrameSetRect(swatch, Coord2f{cell.x0, cell.y0},
                             Coord2f{cell.x1 - cell.x0, cell.y1 - cell.y0});
        }
    }

    int32_t Selected() const { return m_selected; }
    // Chooses a swatch by clicking it, so the button moves the tick and the owner is notified just
    // as for a click by the player.
    void Select(uint32_t index) {
        if (index >= m_count) {
            LogMsg(LOG_ERROR, "Colour picker: colour %u of %u", index, m_count);
            return;
        }
        if (const uint32_t swatch = FrameGetChild(FrameId(), index))
            FrameSendMsg(swatch, CTLBTN_MSG_CLICK, nullptr, nullptr);
        // Repeats what OnNotify stores, so the index is also kept when the click brings no
        // notification.
        m_selected = int32_t(index);
    }
    // Tints and hands out the images for a colour set, at creation and again for a new set. The
    // count stays as it was at creation: colors must hold m_count words, as the set message
    // carries no count of its own.
    void MakeImages(const uint32_t* colors, int32_t selected) {
        // One table is used for the whole pass, so each texture is closed by the services that
        // made it.
        const GmCtlColorPickProcs& svc = Svc();
        const uint32_t id = FrameId();
        if (m_count && !colors) {
            LogMsg(LOG_ERROR, "Colour picker: no colours given");
            return;
        }
        HANDLE mask = svc.MaskTexture(s_frameImages);
        if (mask == nullptr && m_count)
            LogMsg(LOG_ERROR, "Colour picker: no swatch mask; the colours stay as they were");
        // The old tick goes first, because the loop below only sets a tick. When the old and new
        // choice are the same swatch, it is cleared and set again.
        if (m_selected >= 0)
            if (const uint32_t old = FrameGetChild(id, uint32_t(m_selected)))
                FrameSendMsg(old, CTLBTN_MSG_SET_CHECKED, nullptr, nullptr);
        for (uint32_t i = 0; i < m_count; ++i) {
            const uint32_t swatch = FrameGetChild(id, i);
            if (!swatch)
                continue;
            ColorAdjust adjust = COLOR_ADJUST_NEUTRAL;
            const bool known = m_guildColors ? svc.GuildColor(colors[i], &adjust)
                                             : svc.ItemColor(colors[i], &adjust);
            // An unknown colour is logged but not skipped: its image is still tinted with whatever
            // adjust holds, which started out neutral.
            if (!known)
                LogMsg(LOG_ERROR, "Colour picker: colour %#x unknown", colors[i]);
            if (mask) {
                if (HANDLE tinted = svc.TintedTexture(mask, adjust)) {
                    svc.UpdateImage(m_colorImages, i, tinted);
                    // The clone is closed as soon as it is written into the list, so no more than
                    // one is open at a time.
                    svc.HandleClose(tinted);
                }
            }
            // Lives on the stack for the length of the send; the swatch copies the three values
            // out of it.
            SwatchImages images{s_frameImages, m_colorImages, m_noColorFirst && i == 0};
            FrameSendMsg(swatch, SWATCH_MSG_SET_IMAGES, &images, nullptr);
            if (int32_t(i) == selected)
                FrameSendMsg(swatch, CTLBTN_MSG_SET_CHECKED, reinterpret_cast<void*>(1), nullptr);
        }
        if (mask)
            svc.HandleClose(mask);
        // A choice outside the set becomes -1, in step with the loop above, which has ticked
        // nothing. With 2 colours, a choice of 5 gives -1.
        m_selected = selected >= 0 && uint32_t(selected) < m_count ? selected : -1;
    }

  private:
    int32_t m_selected = -1;
    // Zero until creation succeeds, and the bound for each index that comes in.
    uint32_t m_count = 0;
    HANDLE m_colorImages = nullptr;
    uint32_t m_noColorFirst = 0;
    uint32_t m_guildColors = 0;
    uint32_t m_rows = 0;
};

} // namespace uictlcolorpick
} // namespace

Rect2f GmCtlColorPickCell(Coord2f size, uint32_t count, uint32_t rows, uint32_t index) {
    if (!rows || !count || index >= count)
        return Rect2f{0, 0, 0, 0};
    // Rounds up, so that a short last row still fits: 7 colours in 2 rows give (7 + 1) / 2 = 4
    // columns.
    const uint32_t columns = (count + rows - 1) / rows;
    // Clamped at 0, so a negative size gives empty cells rather than inverted ones.
    const float cell = std::max(0.0f, std::min(size.x / float(columns), size.y / float(rows)));
    // Row by row from the top-left corner; frame y grows upward.
    const float x = float(index % columns) * cell;
    // The lower edge of the row, hence the added 1. In 100 by 100 with 7 colours in 2 rows the
    // cell is min(25, 50) = 25; index 6 is column 2 of the second row, so x is 50 and y is 100 -
    // 50 = 50. The space below the last row stays empty.
    const float y = size.y - float(index / columns + 1) * cell;
    return Rect2f{x, y, x + cell, y + cell};
}

// Ticked or pressed is tested first and wins over hot. Both raise the swatch to layer 1 at full
// size, and the marker tells them apart.
GmCtlColorSwatchLook GmCtlColorSwatchLookOf(bool tickedOrPressed, bool hotOrFocused) {
    using namespace uictlcolorpick;
    if (tickedOrPressed)
        return {FRAME_IMAGE_HOT, 1, 1.0f, true};
    if (hotOrFocused)
        return {FRAME_IMAGE_HOT, 1, 1.0f, false};
    return {FRAME_IMAGE_NORMAL, 0, REST_SCALE, false};
}

Rect2f GmCtlColorSwatchRect(Coord2f size, float scale) {
    const float w = size.x * scale, h = size.y * scale;
    // Only the left edge is truncated. A size of 31 at 0.85 is 26.35 wide, which leaves 4.65 over:
    // x0 is 2.325 cut to 2, while y0 stays 2.325.
    const float x0 = std::trunc((size.x - w) / 2), y0 = (size.y - h) / 2;
    return Rect2f{x0, y0, x0 + w, y0 + h};
}

// Destroy the existing pickers before a change of table, since OnDestroy closes their images
// through the table in force at that time.
void GmCtlColorPickInstall(const GmCtlColorPickProcs* procs) {
    uictlcolorpick::s_procs.Install(procs);
}

int GmCtlColorPickProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlcolorpick;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // An init while the art is already held keeps it, rather than making a second list and
        // losing the first handle.
        if (!s_frameImages) {
            s_frameImagesMaker = &Svc();
            s_frameImages = s_frameImagesMaker->FrameImagesCreate();
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        // Closed by the table that made it, even if another one has been installed since.
        if (s_frameImages)
            s_frameImagesMaker->HandleClose(s_frameImages);
        s_frameImages = nullptr;
        break;
    default:
        break;
    }
    // The picker's own messages need its object. Without one they go on to UiCtlProc like any
    // other message.
    if (hdr->param && *hdr->param) {
        auto* pick = static_cast<CColorPick*>(CUiCtl::GetInstance(hdr));
        switch (hdr->msgId) {
        case GM_CTL_COLOR_PICK_MSG_GET_SELECTED:
            // The index is the result of the message itself, with -1 for no selection; p2 is not
            // written.
            return pick->Selected();
        case GM_CTL_COLOR_PICK_MSG_SELECT:
            pick->Select(uint32_t(reinterpret_cast<uintptr_t>(p1)));
            return 1;
        case GM_CTL_COLOR_PICK_MSG_SET_COLORS:
            if (const auto* c = static_cast<const GmCtlColorPickColors*>(p1))
                pick->MakeImages(c->colors, c->selected);
            return 1;
        default:
            break;
        }
    }
    return UiCtlProc<CColorPick>(hdr, p1, p2);
}

// The swatch's classes are stacked: this one draws, GmCtlColorSwatchButtonProc below it silences
// the button's own face, and CtlBtnProc at the bottom supplies clicks and the ticked state.
int GmCtlColorSwatchProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlcolorpick;
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        auto* query = static_cast<FrameBaseQuery*>(p1);
        query->baseProc = GmCtlColorSwatchButtonProc;
        // The swatch's parameter is its image, not a caption for the button below it.
        query->baseCreateParam = nullptr;
        // Added to the styles already there, and skipped when the query carries none.
        if (query->styles)
            *query->styles |= SWATCH_STYLES;
        return 0;
    }
    if (hdr->msgId == SWATCH_MSG_SET_IMAGES && hdr->param && *hdr->param) {
        if (p1)
            static_cast<CColorSwatch*>(CUiCtl::GetInstance(hdr))
                ->SetImages(*static_cast<const SwatchImages*>(p1));
        return 1;
    }
    return UiCtlProc<CColorSwatch>(hdr, p1, p2);
}

int GmCtlColorSwatchButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS: {
        auto* query = static_cast<FrameBaseQuery*>(p1);
        query->baseProc = CtlBtnProc;
        if (query->styles)
            *query->styles |= uictlcolorpick::SWATCH_STYLES;
        return 0;
    }
    case FRAME_MSG_BUILD_ELEMENT:
    case FRAME_MSG_GET_INSETS:
        return 0; // the swatch draws the button's face itself
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}
