/*
 * Shows the guild tabard emblems as a two-row strip that scrolls sideways and keeps one of them
 * chosen. The picker makes one item per valid emblem inside a view. An item reports a click
 * upward, the picker sends select messages to the old and the new item and then tells its own
 * parent that the choice changed. Items draw themselves in layers, from frame images shared by
 * their class and a material of their own. Art calls go through a replaceable table, and what a
 * table created is given back through that same table.
 */
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "event/frame/frame_seams.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "gr/texjob.h"
#include "gr/texturefile.h"
#include "const/constchar.h"
#include "const/consttext.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/guild/gucliapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/items/vendor/vninventory.h"
#include "ui/game/items/vendor/vnguildtabard.h"
#include "ui/game/items/vendor/vnguildtabardpicker.h"

#include <algorithm>
#include <cstdint>

namespace {
namespace vnguildtabardemblem {

constexpr uint32_t VIEW_STYLES = 0xA000;
constexpr uint32_t SCROLL_TIMER = 1;
constexpr float SCROLL_WAIT_SECONDS = 0.1f;
// Lies below the first emblem number, so Item() finds no frame for it and Write() stores 0 in its
// place.
constexpr int32_t NO_EMBLEM = -1;

// ---- Emblem art ----

constexpr uint32_t FRAME_ART = 61201, FRAME_IMAGES = 3;
constexpr uint32_t FRAME_FORMAT = 19, FRAME_TEX_OP = 7, FRAME_FLAGS = 0;
constexpr uint32_t EMBLEM_TEXTURE_FLAGS = 80, EMBLEM_TEX_OP = 7, EMBLEM_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t IMAGE_CELL = 2, IMAGE_SELECTED_BACK = 1, IMAGE_RIM = 0;
constexpr uint32_t WHITE = 15; // colour id and brightness of the emblem's tint

// Cuts the sheet into 64 x 64 cells. A 256 x 64 sheet has room for four, of which the three
// counted by FRAME_IMAGES are used.
HANDLE FrameImages() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FRAME_ART, path);
    return FrameImageListCreate(FRAME_FORMAT, FRAME_TEX_OP, FRAME_FLAGS, Coord2u{64, 64},
                                Coord2u{256, 64}, path, FRAME_IMAGES);
}
// Returns a material that the caller hands back through releaseMaterial, or null when the emblem
// has no file or its texture could not be created. The item then draws its frame without an
// emblem.
HANDLE EmblemMaterial(uint32_t emblem) {
    const uint32_t file = ConstGuildGetEmblemFile(emblem);
    if (!file) {
        LogMsg(LOG_ERROR, "Tabard emblems: emblem %u has no art", emblem);
        return nullptr;
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(file, path);
    HANDLE texture = GrTextureCreateFromFile(path, EMBLEM_TEXTURE_FLAGS);
    if (!texture)
        return nullptr;
    GrTextureRemoveLevel(texture, false);
    ColorAdjust tint = COLOR_ADJUST_NEUTRAL;
    // A failed colour lookup leaves the texture unadjusted, and the material is still made.
    if (ConstColorGuildGet(ConstGuildColor{WHITE, WHITE}, &tint))
        GrTextureAdjustColor(texture, tint.offset, tint.scale, tint.hue, tint.saturation,
                             tint.lightness);
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE material = gr.grMaterialCreate(texture, EMBLEM_TEX_OP, 0, EMBLEM_MATERIAL_FLAGS, 0);
    // Ends this function's hold on the texture whether or not a material came back, since just the
    // material handle is passed on.
    gr.grTextureRelease(texture);
    return material;
}
void ShowImage(uint32_t frameId, const Rect2f& rect, HANDLE list, uint32_t image,
               unsigned layer) {
    FrameSetLayerImage(frameId, rect, list, image, layer, nullptr);
}
void ShowMaterial(uint32_t frameId, const Rect2f& rect, HANDLE material, unsigned layer) {
    FrameSetLayerModel(frameId, rect, material, Coord2f{1, 1}, Coord2f{0, 0}, layer, nullptr);
}
// Drops what HandleCloseSafe returns, so the caller has to clear its own copy of the handle, as
// the class term does.
void CloseImages(HANDLE list) {
    HandleCloseSafe(list);
}
void ReleaseMaterial(HANDLE material) {
    if (material)
        FrameRendererGet().grMaterialRelease(material);
}
const VnTabardEmblemArtProcs s_artDefaults = {
    .frameImages = FrameImages,
    .emblemMaterial = EmblemMaterial,
    .showImage = ShowImage,
    .showMaterial = ShowMaterial,
    .closeImages = CloseImages,
    .releaseMaterial = ReleaseMaterial,
};
// Read when an item is created and when the class is initialised. Replacing it leaves existing
// items on the table they started with.
const VnTabardEmblemArtProcs* s_art = &s_artDefaults;
// The frame images every item shares, from the class's init to its term, and the services
// that made them (they close them too).
HANDLE s_frameImages = nullptr;
// Kept apart from s_art because another table may be installed between init and term.
const VnTabardEmblemArtProcs* s_frameImagesMaker = nullptr;

// Two rows along the top: the first half of the items (fractions dropped), then the rest one
// item height lower. All items are as large as the first.
Coord2f ItemSize(const CArray<uint32_t>& items) {
    return items.Count() ? FrameMeasure(items[0], Coord2f{0, 0}) : Coord2f{0, 0};
}
// The y of a rect counts up from the strip's lower edge, so the first row has the larger value.
// With 7 items of 10 x 10 in a strip 20 high, firstRow is 3: items 0 to 2 stand at y 10 and items
// 3 to 6 at y 0, where item 5 gets column 2 and x 20.
void ArrangeStrip(const CArray<uint32_t>& items, Coord2f size) {
    const Coord2f item = ItemSize(items);
    const uint32_t firstRow = items.Count() / 2;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        const bool second = i >= firstRow;
        const uint32_t column = second ? i - firstRow : i;
        const float top = size.y - (second ? 2 : 1) * item.y;
        FrameSetRect(items[i], Coord2f{float(column) * item.x, top}, item);
    }
}
// Has to agree with ArrangeStrip on the split. For 7 items the rows hold 3 and 4, so the strip is
// 4 items wide. A single item falls into the second row and still takes two rows of height, while
// an empty strip measures zero.
void MeasureStrip(const CArray<uint32_t>& items, FrameMsgMeasure* msg) {
    if (!msg || !msg->result)
        return;
    const Coord2f item = ItemSize(items);
    const uint32_t n = items.Count();
    const uint32_t wider = std::max(n / 2, n - n / 2);
    *msg->result = Coord2f{float(wider) * item.x, n ? 2 * item.y : 0};
}

// The chosen emblem is kept as a number that is also the item's code in the list, so notices,
// lookups and the design's emblem value share one numbering from 0.
class CTabardEmblemPicker : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* current = record ? static_cast<const GuildTabard*>(record[0]) : nullptr;
        const uint32_t frame = FrameId();
        CtlViewContent content = {0, CtlFrameListProc, nullptr};
        const uint32_t view = FrameCreate(frame, VIEW_STYLES, VN_TABARD_EMBLEM_CHILD_STRIP,
                                          UiCtlViewProc, &content, u"Emblems");
        const uint32_t list = VnViewContent(view);
        if (list) {
            FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER,
                         reinterpret_cast<void*>(&ArrangeStrip), nullptr);
            CtlFrameListSetMeasureHandler(list, MeasureStrip);
            const uint32_t count = Count();
            // The number travels as the pointer word itself, and the item reads it back from
            // record[0], so no storage has to outlive the call.
            for (uint32_t e = 0; e < count; ++e)
                CtlFrameListAddItem(list, 0, e, TabardEmblemItemProc,
                                    reinterpret_cast<void*>(uintptr_t(e)));
        }
        // The first emblem stands chosen until the design names another.
        GuildTabard t{};
        if (current)
            VnGuildTabardSanitize(*current, &t);
        // Comes after the items exist, because Select() sends its message to the item's frame and
        // does not repeat it for an emblem already chosen.
        Select(int32_t(t.values[GUILD_TABARD_EMBLEM]));
        // Scrolling is put off to a timer, since a view that has not been laid out reports a
        // scroll size of 0.
        FrameSetTimer(frame, SCROLL_TIMER, SCROLL_WAIT_SECONDS);
    }

    // The list passes an item's notice on inside its own: param1 points at the item's record,
    // whose code is the emblem number. A click on the emblem already chosen changes no item but
    // still notifies the parent.
    void OnNotify(const FrameNotify* n) override {
        if (!n || n->code != VN_TABARD_EMBLEM_CHILD_STRIP ||
            n->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !n->param1)
            return;
        const auto* item = static_cast<const FrameNotify*>(n->param1);
        if (item->notifyId != VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICK || item->code >= Count())
            return;
        Select(int32_t(item->code));
        FrameNotifyParent(FrameId(), VN_TABARD_PICKER_NOTIFY_CHANGED, nullptr, nullptr);
    }

    // Sets the timer again until the view reports a size, then scrolls once and lets the timer
    // rest.
    void OnScrollTimer() {
        const uint32_t view = FrameGetChild(FrameId(), VN_TABARD_EMBLEM_CHILD_STRIP);
        if (!view)
            return;
        // Until the view has been laid out there is nothing to scroll.
        if (CtlViewGetHorzScrollData(view).size == 0)
            FrameSetTimer(FrameId(), SCROLL_TIMER, SCROLL_WAIT_SECONDS);
        else
            ScrollToSelected();
    }

    // Moves on to the next emblem when the draw hits the current one, so the choice changes
    // whenever there are at least two. With 10 emblems, emblem 9 chosen and a draw of 29, 29 % 10
    // is 9 and the step wraps to 0. The parent gets no notice from here.
    void Randomize() {
        const uint32_t count = Count();
        if (!count)
            return;
        uint32_t e = VnGuildTabardGetProcs().random() % count;
        if (int32_t(e) == m_selected)
            e = (e + 1) % count;
        Select(int32_t(e));
        ScrollToSelected();
    }

    // Sets the emblem value alone and leaves the rest of the design as it was. The shared picker
    // handler has already refused a null t.
    void Write(GuildTabard* t) const {
        t->values[GUILD_TABARD_EMBLEM] = m_selected >= 0 ? uint32_t(m_selected) : 0;
    }

    // Works on a sanitized copy, so the raw number from the message does not reach Select() or the
    // list lookup.
    void Read(const GuildTabard& in) {
        GuildTabard t{};
        VnGuildTabardSanitize(in, &t);
        Select(int32_t(t.values[GUILD_TABARD_EMBLEM]));
        ScrollToSelected();
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m || m->clientSize.x <= 0 || m->clientSize.y <= 0)
            return;
        Rect2f r{0, 0, m->clientSize.x, m->clientSize.y};
        if (const uint32_t view = FrameGetChild(FrameId(), VN_TABARD_EMBLEM_CHILD_STRIP))
            FrameLayoutInMargins(view, 0x60, &r, nullptr);
    }
    // The width is taken as offered, since the view scrolls sideways; the height is the strip's.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        const uint32_t list = List();
        const Coord2f strip = list ? FrameMeasure(list, Coord2f{m->w, m->h}) : Coord2f{0, 0};
        *m->result = Coord2f{m->w, strip.y};
    }

  private:
    static uint32_t Count() { return VnGuildTabardGetProcs().validEmblemCount(); }
    uint32_t List() const {
        return VnViewContent(FrameGetChild(FrameId(), VN_TABARD_EMBLEM_CHILD_STRIP));
    }
    // Gives 0 for NO_EMBLEM and for a missing list, which lets Select() skip the message.
    uint32_t Item(int32_t e) const {
        const uint32_t list = List();
        return list && e >= 0 ? CtlFrameListGetItemFrameId(list, uint32_t(e)) : 0;
    }

    // The old item gets a null p1 and the new one 1, which TabardEmblemItemProc turns into off and
    // on. The first call finds no old item because m_selected starts at NO_EMBLEM. The number is
    // stored even when the item has no frame.
    void Select(int32_t e) {
        if (e == m_selected)
            return;
        if (const uint32_t old = Item(m_selected))
            FrameSendMsg(old, VN_TABARD_EMBLEM_ITEM_MSG_SELECT, nullptr, nullptr);
        if (const uint32_t item = Item(e))
            FrameSendMsg(item, VN_TABARD_EMBLEM_ITEM_MSG_SELECT,
                         reinterpret_cast<void*>(uintptr_t(1)), nullptr);
        m_selected = e;
    }

    // Adds the item's present offset in the view to the scroll position. With the position at 128
    // and the item 192 right of the view's left edge, the requested position is 320, which puts
    // the item at that edge. A negative offset scrolls back in the same way.
    void ScrollToSelected() {
        const uint32_t view = FrameGetChild(FrameId(), VN_TABARD_EMBLEM_CHILD_STRIP);
        const uint32_t list = List();
        if (!view || !list || m_selected == NO_EMBLEM || !Item(m_selected))
            return;
        const Rect2f rect = CtlFrameListGetItemRect(list, uint32_t(m_selected));
        const Coord2f left = FrameConvertPoint(list, Coord2f{rect.x0, rect.y0}, view);
        CtlViewSetHorzScrollPos(view, CtlViewGetHorzScrollData(view).pos + int32_t(left.x));
    }

    int32_t m_selected = NO_EMBLEM;
};

// An item does not select itself. It reports a left press to the picker, and its look changes when
// the picker's select message comes back through SetSelected().
class CTabardEmblemItem : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        m_emblem = record ? uint32_t(reinterpret_cast<uintptr_t>(record[0])) : 0;
        // Kept per item so that the material is released by the table that made it, even after
        // another one was installed.
        m_art = s_art;
        m_material = m_art->emblemMaterial(m_emblem);
    }
    void OnDestroy() override {
        if (m_material)
            m_art->releaseMaterial(m_material);
        m_material = nullptr;
    }
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
            FrameNotifyParent(FrameId(), VN_TABARD_EMBLEM_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (m && m->result)
            *m->result = Coord2f{float(VN_TABARD_EMBLEM_ITEM_SIZE),
                                 float(VN_TABARD_EMBLEM_ITEM_SIZE)};
    }
    // The cell, the emblem on it, and when selected the selection's back and the rim above.
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p)
            return;
        const uint32_t frame = FrameId();
        const Rect2f rect = p->clientRect;
        // Without the shared images the emblem is still drawn, just with no cell, back or rim.
        if (s_frameImages)
            m_art->showImage(frame, rect, s_frameImages, IMAGE_CELL, 0);
        if (m_material)
            m_art->showMaterial(frame, rect, m_material, 1);
        if (!s_frameImages)
            return;
        if (m_selected)
            m_art->showImage(frame, rect, s_frameImages, IMAGE_SELECTED_BACK, 2);
        // The rim moves up to layer 3 when selected, because the selection's back then takes layer
        // 2.
        m_art->showImage(frame, rect, s_frameImages, IMAGE_RIM, m_selected ? 3 : 2);
    }
    // An unchanged state returns early, so repeated select messages cause no redraw.
    void SetSelected(bool on) {
        if (on == m_selected)
            return;
        m_selected = on;
        FrameInvalidateContent(FrameId());
    }
    bool Selected() const { return m_selected; }

  private:
    const VnTabardEmblemArtProcs* m_art = nullptr;
    HANDLE m_material = nullptr;
    uint32_t m_emblem = 0;
    bool m_selected = false;
};

} // namespace vnguildtabardemblem
} // namespace

// Timer messages are taken here because the handler shared by the pickers has no case for them.
// One that arrives before the instance exists is ignored.
int TabardEmblemPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using vnguildtabardemblem::CTabardEmblemPicker;
    if (hdr->msgId == FRAME_MSG_TIMER) {
        if (hdr->param && *hdr->param)
            static_cast<CTabardEmblemPicker*>(CUiCtl::GetInstance(hdr))->OnScrollTimer();
        return 1;
    }
    return VnTabardPickerProc<CTabardEmblemPicker>(hdr, p1, p2);
}

// The class messages touch shared state alone and so need no instance; self is null when there is
// none, and the select messages check for that.
int TabardEmblemItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using vnguildtabardemblem::CTabardEmblemItem;
    auto* self = hdr->param && *hdr->param
                     ? static_cast<CTabardEmblemItem*>(CUiCtl::GetInstance(hdr))
                     : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (!vnguildtabardemblem::s_frameImages) {
            vnguildtabardemblem::s_frameImagesMaker = vnguildtabardemblem::s_art;
            vnguildtabardemblem::s_frameImages = vnguildtabardemblem::s_art->frameImages();
        }
        return 0;
    case FRAME_MSG_CLASS_TERM:
        if (vnguildtabardemblem::s_frameImages && vnguildtabardemblem::s_frameImagesMaker)
            vnguildtabardemblem::s_frameImagesMaker->closeImages(
                vnguildtabardemblem::s_frameImages);
        vnguildtabardemblem::s_frameImages = nullptr;
        vnguildtabardemblem::s_frameImagesMaker = nullptr;
        return 0;
    case VN_TABARD_EMBLEM_ITEM_MSG_SELECT:
        if (self)
            self->SetSelected(p1 != nullptr);
        return 1;
    case VN_TABARD_EMBLEM_ITEM_MSG_IS_SELECTED:
        return self && self->Selected() ? 1 : 0;
    default:
        return UiCtlProc<CTabardEmblemItem>(hdr, p1, p2);
    }
}

// Keeps the pointer, so the table has to stay alive while it is installed, while an item made with
// it exists and while images it loaded are open. Null brings the built-in table back.
void VnTabardEmblemArtInstall(const VnTabardEmblemArtProcs* procs) {
    vnguildtabardemblem::s_art = procs ? procs : &vnguildtabardemblem::s_artDefaults;
}
