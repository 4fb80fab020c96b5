/*
 * Runs a window in which the player drops dyes into places, sees their mix on a character doll and
 * sends the mix request for an item. Window, place and preview are separate frame procedures with
 * their own records, joined by messages down and notifications up. A changed place notifies the
 * window, which recomputes the mix, sends it to the preview and then updates the warning and the
 * apply button; a changed preview item updates only the last two. A mix is a word of up to four
 * colour ids, four bits each, with 0 for an unused position. The free functions near the end
 * compute on such words. Colour and player lookups go through a replaceable table of procedures.
 */
#include "ui/game/items/gmdye.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "const/const.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"
#include "ui/root/uiutil.h"

namespace gmdye {

constexpr uint32_t BUTTON_STYLES = 0x20000;
constexpr uint32_t PREVIEW_STYLES = DOLL_STYLE_BACKGROUND | 0x40;
constexpr uint32_t TEXT_APPLY = 56283, TEXT_CANCEL = 24, TEXT_EMPTY = 1, TEXT_NAME_GAP = 9;
constexpr uint32_t WARNING_COLOR = 0xFFFC423B;
constexpr Coord2u MAX_SIZE{400, 600};
constexpr uint32_t MIX_SOUND_FILE = 91632;
constexpr uint32_t ITEM_FLAG_KEEPS_COLOR = 0x20000000;
// The mask keeps exactly MIX_NIBBLES colour ids of NIBBLE_BITS bits each, so these values have to
// change together.
constexpr uint32_t NIBBLE_BITS = 4, NIBBLE = 0xF, MIX_MASK = 0xFFFF, MIX_NIBBLES = 4;
constexpr uint32_t GREY = 0xFF808080;

constexpr uint32_t PLACE_DISPLAY = 0x400, PLACE_DISPLAY_DROP = 0x800;
constexpr uint32_t PLACE_MOUSE_FLAGS = 0x19, PREVIEW_MOUSE_FLAGS = 0x9;
constexpr uint32_t DRAG_IMAGE_STYLE = 10;
constexpr Coord2f DRAG_SIZE{52, 64}, DRAG_HOT{26, 32};
constexpr uint32_t DRAG_MODE_HELD = 0;
constexpr uint32_t ANSWER_TAKE = 3;
constexpr uint32_t TIP_PLACEMENT = 12, TIP_VALUE = 3;
constexpr Coord2f TIP_OFFSET{-20, -20};

// NO_SLOT equals the slot count, so the one range check in ShowItem rejects it along with any
// other slot outside the table.
constexpr uint32_t EQUIP_SLOT_COUNT = 9, NO_SLOT = 9;
// Indexed by equip slot. Slots 7 and 8 reuse the framings of slots 2 and 4.
constexpr uint32_t FRAMING_OF_SLOT[EQUIP_SLOT_COUNT] = {7, 8, 9, 10, 11, 12, 13, 9, 11};

bool ColorRgb(uint32_t colorId, uint8_t rgb[3]) {
    const ConstItemColor5* color = ConstItemGetColorMaterial(colorId, 0);
    if (!color)
        return false;
    // The converter's bytes are read as blue, green, red and reversed, because GmDyeBackdrop packs
    // the first byte of its average as red.
    uint8_t bgr[3];
    ConstItemColorToRgb(*color, bgr);
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
    return true;
}
uint32_t ColorComponents(uint32_t dyeItemId) {
    // Starting from 0 means that a lookup which writes nothing yields a dye without colours.
    uint32_t components = 0;
    ItemCliGetColorComponents(dyeItemId, &components);
    return components;
}

const GmDyeProcs s_defaults = {
    .colorComponents = ColorComponents,
    .colorRgb = ColorRgb,
    .colorName = ConstItemGetColor,
    .playerAppearance = GmDollPlayerAppearance,
    .equippedItem = ItemCliGetEquippedItem,
    .visMask = CharCliGetStatsVisMask,
    .playSoundFile = UiPlaySoundFile,
};
// Constant initialization makes the defaults available before any dynamic initializer runs.
constinit CUpcall<GmDyeProcs> s_procs(&s_defaults);
const GmDyeProcs& P() {
    return s_procs.Get();
}

void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
// The reverse of W for values carried in a message's pointer parameters. Only the low 32 bits are
// kept.
uint32_t U(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Counts positions up to the highest non-zero nibble, so a zero between two colours counts too:
// 0x23 gives 2, 0x203 gives 3 and 0 gives 0.
uint32_t NibbleCount(uint32_t word) {
    uint32_t n = 0;
    for (; word; word >>= NIBBLE_BITS)
        ++n;
    return n;
}

// A dye item the places may hold: a known item of the dye type.
bool IsDye(uint32_t itemId) {
    const ItemData* data = itemId ? GmItem().data(itemId) : nullptr;
    return data && data->type == GM_ITEM_TYPE_DYE;
}

// ---- The window ----

struct Dye final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    // Derived from m_dyeId by SendMix and read by UpdateWarning, so SendMix has to run first after
    // a dye changes.
    uint32_t m_mix = 0;
    // The window's own copy of what each place holds, with 0 for an empty place. It has to follow
    // every change a place shows.
    uint32_t m_dyeId[GM_DYE_PLACES] = {};
    // The item last reported by the preview, or 0 when there is nothing to dye.
    uint32_t m_itemId = 0;
};

uint32_t Child(const Dye* d, uint32_t code) {
    return FrameGetChild(d->m_frame, code);
}

// Dyes are added in place order, so the first place ends up in the highest nibbles: places holding
// colours 2 and 3 give 0x23.
void SendMix(Dye* d) {
    uint32_t mix = 0;
    for (uint32_t dye : d->m_dyeId)
        if (dye)
            mix = GmDyeMixAdd(mix, P().colorComponents(dye));
    d->m_mix = mix;
    if (const uint32_t preview = Child(d, GM_DYE_CHILD_PREVIEW))
        FrameSendMsg(preview, GM_DYE_PREVIEW_MSG_MIX, W(mix), nullptr);
}

// Shows one warning at a time and enables the apply button only when there is none. The text is
// set even without a warning, so that an old one disappears.
void UpdateWarning(const Dye* d) {
    uint32_t components[GM_DYE_PLACES] = {};
    for (uint32_t i = 0; i < GM_DYE_PLACES; ++i)
        components[i] = d->m_dyeId[i] ? P().colorComponents(d->m_dyeId[i]) : 0;
    const uint32_t warning = GmDyeWarning(components, d->m_mix, d->m_itemId);
    if (const uint32_t text = Child(d, GM_DYE_CHILD_WARNING))
        CtlTextSetCodedText(text, TextEncodeId(warning ? warning : TEXT_EMPTY));
    if (const uint32_t apply = Child(d, GM_DYE_CHILD_APPLY))
        FrameEnable(apply, warning == GM_DYE_WARNING_NONE);
}

void PlaceChange(Dye* d, uint32_t place, uint32_t dye) {
    // Past this test the changed place cannot hold the new dye itself, so every match in the loop
    // below is another place.
    if (dye == d->m_dyeId[place])
        return;
    if (dye) {
        // A stack of q dyes fills at most q places, the new one counted.
        const uint32_t q = GmItem().quantity(dye);
        // The count starts at the new dye. With a stack of 2 and that dye in places 0 and 1,
        // dropping it into place 2 keeps place 0, because 1 is below 2, and empties place 1,
        // because the counter has reached 2.
        uint32_t counter = 1;
        for (uint32_t i = 0; i < GM_DYE_PLACES; ++i) {
            if (d->m_dyeId[i] != dye)
                continue;
            if (counter >= q) {
                d->m_dyeId[i] = 0;
                // The place empties itself without notifying back, so this function is not entered
                // again and the mix is computed once, after the loop.
                if (const uint32_t other = Child(d, GM_DYE_CHILD_PLACE1 + i))
                    FrameSendMsg(other, GM_DYE_PLACE_MSG_EMPTY, nullptr, nullptr);
            }
            ++counter;
        }
    }
    d->m_dyeId[place] = dye;
    SendMix(d);
    UpdateWarning(d);
}

// Returns false when the window is gone.
bool Apply(Dye* d) {
    // Empty places are left out, so the request gets a dense list in place order.
    uint32_t list[GM_DYE_PLACES] = {};
    uint32_t count = 0;
    for (uint32_t dye : d->m_dyeId)
        if (dye)
            list[count++] = dye;
    if (!d->m_itemId || !count) { // Apply is disabled then; a stray press sends nothing
        LogMsg(LOG_ERROR, "Dye: apply with item %u and %u dyes refused", d->m_itemId, count);
        return true;
    }
    if (!GmItem().mixDye(d->m_itemId, count, list))
        LogMsg(LOG_ERROR, "Dye: the mix request for item %u was not sent", d->m_itemId);
    P().playSoundFile(MIX_SOUND_FILE);
    // The record goes with its frame, so d must not be used after this call.
    FrameDestroy(d->m_frame);
    return false;
}

// The code names the child that speaks and the notifyId says what happened. Two branches can
// destroy the window, so nothing may use d after the chain.
void OnNotify(Dye* d, const FrameNotify* n) {
    if (!n)
        return;
    if (n->code == GM_DYE_CHILD_APPLY && n->notifyId == CTLBTN_NOTIFY_CLICK) {
        Apply(d);
    } else if (n->code == GM_DYE_CHILD_CANCEL && n->notifyId == CTLBTN_NOTIFY_CLICK) {
        FrameDestroy(d->m_frame);
    } else if (n->code == GM_DYE_CHILD_PREVIEW && n->notifyId == GM_DYE_PREVIEW_NOTIFY_ITEM) {
        // The preview also reports 0 when its item has left the bag. The mix does not depend on
        // the item, so only the warning is redone.
        d->m_itemId = U(n->param1);
        UpdateWarning(d);
    } else if (n->code >= GM_DYE_CHILD_PLACE1 && n->code < GM_DYE_CHILD_PLACE1 + GM_DYE_PLACES &&
               n->notifyId == GM_DYE_PLACE_NOTIFY_DYE) {
        PlaceChange(d, n->code - GM_DYE_CHILD_PLACE1, U(n->param1));
    }
}

void Build(Dye* d, const GmDyeCreate* create) {
    d->m_frame = d->FrameId();
    const uint32_t f = d->m_frame;
    // Ids are 32-bit: a wider word names no item.
    const uint32_t dyeWord =
        create && create->dyeItemId <= UINT32_MAX ? uint32_t(create->dyeItemId) : 0;
    const uint32_t itemWord = create && create->itemId <= UINT32_MAX ? uint32_t(create->itemId) : 0;
    const uint32_t dye = IsDye(dyeWord) ? dyeWord : 0;
    // The preview applies the same test to the id it is given, so the window and the doll start
    // with the same item.
    d->m_itemId = GmDyeCanDye(itemWord) ? itemWord : 0;
    const uint32_t buttons[][2] = {{GM_DYE_CHILD_APPLY, TEXT_APPLY},
                                   {GM_DYE_CHILD_CANCEL, TEXT_CANCEL}};
    for (const auto& b : buttons)
        FrameCreate(f, BUTTON_STYLES, b[0], UiCtlBtnProc, const_cast<char16_t*>(TextEncodeId(b[1])),
                    nullptr);
    for (uint32_t i = 0; i < GM_DYE_PLACES; ++i)
        FrameCreate(f, 0, GM_DYE_CHILD_PLACE1 + i, GmDyeSlotProc, W(i == 0 ? dye : 0), nullptr);
    // A place does not notify its parent while it is created, so the window has to record the
    // first dye itself.
    d->m_dyeId[0] = dye;
    FrameCreate(f, PREVIEW_STYLES, GM_DYE_CHILD_PREVIEW, GmDyePreviewProc, W(d->m_itemId), nullptr);
    if (const uint32_t text =
            FrameCreate(f, 0, GM_DYE_CHILD_WARNING, CtlTextProc, nullptr, nullptr))
        CtlTextSetColor(text, &WARNING_COLOR);
    FrameApplyForm(f, u"GmView-Dye");
    FrameSetMaxSize(f, MAX_SIZE);
    // The preview exists by now and gets its first mix and backdrop here. UpdateWarning comes
    // second because it reads the mix stored by this call.
    SendMix(d);
    UpdateWarning(d);
}

void Dye::OnCreate(void* const* record) {
    Build(this, static_cast<const GmDyeCreate*>(record ? record[0] : nullptr));
}

// ---- A dye place ----

struct Place final : CUiCtl {
    void OnCreate(void* const* record) override;
    // The engine ends a running drag only after this record is gone.
    void OnDestroy() override;

    uint32_t m_frame = 0;
    // The whole style word is kept here because each change sends all of it; the drop highlight is
    // one bit that comes and goes.
    uint32_t m_display = PLACE_DISPLAY;
    uint32_t m_dye = 0;
    bool m_dragging = false; // a drag out of this place is running; its image is ours to close
};

void PlaceShow(const Place* p) {
    const GmCtlItemImageItem item = {0, p->m_dye, 0};
    // The item is a local, so the receiver has to take what it needs before the send returns.
    FrameSendMsg(p->m_frame, GM_CTL_ITEM_MSG_SET_ITEM, const_cast<GmCtlItemImageItem*>(&item),
                 nullptr);
    FrameSendMsg(p->m_frame, GM_CTL_ITEM_MSG_SET_STYLE, W(p->m_display), nullptr);
    if (!p->m_dye) {
        FrameClearTooltip(p->m_frame);
        return;
    }
    // The names of the dye's colours, lowest first.
    const char16_t* names = nullptr;
    // The gap goes in only between names: components 0x32 give the name of colour 2, the gap, then
    // the name of colour 3.
    for (uint32_t v = P().colorComponents(p->m_dye); v; v >>= NIBBLE_BITS) {
        if (names)
            names = TextEncodeAppendId(names, TEXT_NAME_GAP);
        names = names ? TextEncodeAppendId(names, P().colorName(v & NIBBLE))
                      : TextEncodeId(P().colorName(v & NIBBLE));
    }
    // A dye without colour components leaves no names, so a tooltip from an earlier dye has to go.
    if (!names) {
        FrameClearTooltip(p->m_frame);
        return;
    }
    // The size is in bytes and includes the terminating zero.
    const size_t bytes = (StrLen(names) + 1) * sizeof(char16_t);
    FrameSetTooltip(p->m_frame, 0, UiTipTextProc, names, uint32_t(bytes));
    FrameSetTooltipPlacement(p->m_frame, TIP_PLACEMENT, TIP_VALUE, TIP_OFFSET);
}

// Notify is true for changes the window does not know of yet, and false when the window itself
// ordered the place emptied.
void PlaceSet(Place* p, uint32_t dye, bool notify) {
    p->m_dye = dye;
    PlaceShow(p);
    if (notify)
        FrameNotifyParent(p->m_frame, GM_DYE_PLACE_NOTIFY_DYE, W(dye), nullptr);
}

// Only the drop bit changes: 0x400 becomes 0xC00 with the highlight and 0x400 again without it.
void PlaceDisplay(Place* p, bool dropHighlight) {
    p->m_display =
        dropHighlight ? (p->m_display | PLACE_DISPLAY_DROP) : (p->m_display & ~PLACE_DISPLAY_DROP);
    FrameSendMsg(p->m_frame, GM_CTL_ITEM_MSG_SET_STYLE, W(p->m_display), nullptr);
}

// The kind and item of a drag that carries an item record.
bool DragItem(const FrameMsgDrag* m, uint32_t* kind, uint32_t* item) {
    const auto* data = static_cast<const InvItemDrag*>(m->data);
    *kind = m->dragFlags;
    *item = data ? data->itemId : 0;
    // Both outputs are set even when the answer is false, with an item of 0.
    return data != nullptr;
}

// An unsuitable drag returns early and leaves the answer as it was. A dye without colour
// components is refused too, since it would fill a place and add nothing to the mix.
void PlaceDragOver(Place* p, const FrameMsgDrag* m) {
    uint32_t kind = 0, item = 0;
    if (!DragItem(m, &kind, &item) || (kind != INV_DRAG_ITEM && kind != GM_DYE_DRAG_PLACE))
        return;
    if (!IsDye(item) || !P().colorComponents(item))
        return;
    if (m->acceptedOut)
        *m->acceptedOut = ANSWER_TAKE;
    PlaceDisplay(p, true);
}

void PlaceDrop(Place* p, const FrameMsgDrag* m) {
    uint32_t kind = 0, item = 0;
    // The highlight goes before the checks, so a refused drop clears it as well.
    PlaceDisplay(p, false);
    if (!DragItem(m, &kind, &item) || (kind != INV_DRAG_ITEM && kind != GM_DYE_DRAG_PLACE) ||
        !IsDye(item) || !P().colorComponents(item))
        return;
    // The notification leads to PlaceChange, which may empty another place if the stack is too
    // small for both.
    PlaceSet(p, item, true);
}

void PlaceDragStart(Place* p, const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !p->m_dye || FrameIsDragging())
        return;
    // The image and the drag record take the dye id here, before the place is emptied at the end
    // of this function.
    const GmCtlItemImageCreate create = {DRAG_IMAGE_STYLE, 0, p->m_dye, 0};
    FrameDragFrameCreate(0, GmCtlItemImageProc, const_cast<GmCtlItemImageCreate*>(&create),
                         DRAG_SIZE, DRAG_HOT);
    // The place kind lets other places take the dye, while the preview, which accepts only
    // inventory drags, ignores it.
    const InvItemDrag drag = {GM_DYE_DRAG_PLACE, p->m_dye};
    FrameDragStart(p->m_frame, m->button, DRAG_MODE_HELD, GM_DYE_DRAG_PLACE, &drag, sizeof(drag));
    p->m_dragging = true;
    // The place empties as soon as the drag starts. Moving a dye to another place thus leaves no
    // second copy behind, and a drop that no place takes removes the dye from the mix.
    PlaceSet(p, 0, true);
}

// The end of a drag out of the place, taken or not: the image under the cursor goes.
void PlaceDragEnd(Place* p) {
    // Both the finish message and the destruction of the place lead here, so the flag makes sure
    // the image is closed once per drag.
    if (!p->m_dragging)
        return;
    p->m_dragging = false;
    FrameDragFrameClose();
}

// ---- The preview ----

struct Preview final : CUiCtl {
    void OnCreate(void* const* record) override;

    uint32_t m_frame = 0;
    uint32_t m_mix = 0;
    uint32_t m_item = 0;
};

void Dress(const Preview* v) {
    const uint32_t inventory = GmItem().playerInventory();
    const uint32_t vis = P().visMask();
    // The slot of the previewed item is left out of the worn equipment, because ShowItem fills it.
    // NO_SLOT matches none of the slots, so without an item nothing is left out.
    uint32_t skip = NO_SLOT;
    if (v->m_item)
        if (const ItemData* data = GmItem().data(v->m_item))
            skip = GmItem().typeEquipSlot(data->type);
    GmDollDressFromInventory(v->m_frame, inventory, vis, skip, P().equippedItem);
}

void ShowItem(const Preview* v) {
    if (!v->m_item)
        return;
    const ItemData* data = GmItem().data(v->m_item);
    const uint32_t slot = data ? GmItem().typeEquipSlot(data->type) : NO_SLOT;
    // This check has to come before the table lookup. It also catches an item without data, whose
    // slot was set to NO_SLOT.
    if (slot >= EQUIP_SLOT_COUNT) {
        LogMsg(LOG_ERROR, "Dye: item %u has no equip slot (%u); not shown", v->m_item, slot);
        return;
    }
    const uint32_t framing = FRAMING_OF_SLOT[slot];
    // The mix travels with the item as its colour, so the item has to be sent again each time the
    // mix changes.
    const GmDollEquipParam equip = {v->m_item, slot, v->m_mix};
    FrameSendMsg(v->m_frame, DOLL_MSG_SET_EQUIP_SLOT, const_cast<GmDollEquipParam*>(&equip),
                 nullptr);
    // The control and the framing message carry the same framing: an item for slot 2 uses 9 in
    // both.
    const GmDollControlParam control = {1, 1, framing};
    FrameSendMsg(v->m_frame, DOLL_MSG_SET_CONTROL, const_cast<GmDollControlParam*>(&control),
                 nullptr);
    const GmDollFramingParam frame = {framing, 0};
    FrameSendMsg(v->m_frame, DOLL_MSG_SET_FRAMING, const_cast<GmDollFramingParam*>(&frame),
                 nullptr);
}

void PreviewSetItem(Preview* v, uint32_t item) {
    v->m_item = item;
    // Dressing comes after the item is stored, since the item decides the skipped slot, and before
    // ShowItem, which puts the item into that slot. The slot of a previous item gets its worn
    // equipment back this way.
    Dress(v);
    ShowItem(v);
    FrameNotifyParent(v->m_frame, GM_DYE_PREVIEW_NOTIFY_ITEM, W(item), nullptr);
}

void PreviewMix(Preview* v, uint32_t mix) {
    v->m_mix = mix;
    ShowItem(v);
    // The backdrop follows the mix even when there is no item to show.
    const GmDollColorParam color = {GmDyeBackdrop(mix), 0};
    FrameSendMsg(v->m_frame, DOLL_MSG_SET_BACKGROUND_COLOR, const_cast<GmDollColorParam*>(&color),
                 nullptr);
}

void Place::OnCreate(void* const* record) {
    m_frame = FrameId();
    const uint32_t dye = U(record ? record[0] : nullptr);
    // An id that is not a dye leaves the place empty.
    m_dye = IsDye(dye) ? dye : 0;
    // The image class has to be there before PlaceShow, which sends the item and style to it.
    FrameAddClass(m_frame, GmCtlItemImageProc, 0);
    PlaceShow(this);
    FrameSetMouseFlags(m_frame, PLACE_MOUSE_FLAGS, 0);
    FrameRegisterMsg(m_frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
}
void Place::OnDestroy() {
    PlaceDragEnd(this);
}

void Preview::OnCreate(void* const* record) {
    m_frame = FrameId();
    const uint32_t item = U(record ? record[0] : nullptr);
    m_item = GmDyeCanDye(item) ? item : 0;
    FrameAddClass(m_frame, UiCtlBorderProc, UI_BORDER_OVERLAY);
    // The doll class has to be added before the appearance, equipment and item messages below,
    // which are meant for it.
    FrameAddClass(m_frame, GmDollProc, 0);
    FrameSendMsg(m_frame, DOLL_MSG_SET_APPEARANCE, W(P().playerAppearance()), nullptr);
    Dress(this);
    ShowItem(this);
    FrameSetMouseFlags(m_frame, PREVIEW_MOUSE_FLAGS, 0);
    FrameRegisterMsg(m_frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
}
// An item of 0 matches nothing, so an empty place or preview ignores removals.
bool RemovedItemIs(const void* p1, uint32_t item) {
    const auto* n = static_cast<const UiMsgItemInBag*>(p1);
    return n && item && n->item == item;
}

} // namespace gmdye

// Each nibble taken from the low end pushes the mix up, which reverses the order: adding 0x21 to
// mix 0x3 gives 0x31, then 0x312.
uint32_t GmDyeMixAdd(uint32_t mix, uint32_t components) {
    for (; components; components >>= gmdye::NIBBLE_BITS)
        mix = (mix << gmdye::NIBBLE_BITS) + (components & gmdye::NIBBLE);
    // Past four colours the earliest ones fall off the top: 0x1234 with 5 added gives 0x2345.
    return mix & gmdye::MIX_MASK;
}

// Each colour id owns two bits of the result, which makes it independent of order: 0x23 and 0x32
// both give 16 + 64 = 80. The highest id, 15, uses the top two bits.
uint32_t GmDyeColorCounts(uint32_t word) {
    uint32_t counts = 0;
    for (; word; word >>= gmdye::NIBBLE_BITS)
        counts += 1u << (2 * (word & gmdye::NIBBLE));
    return counts;
}

// The first warning that applies wins, so the later checks can rely on a non-zero item and mix.
uint32_t GmDyeWarning(const uint32_t components[GM_DYE_PLACES], uint32_t mix, uint32_t itemId) {
    if (!itemId)
        return GM_DYE_WARNING_NO_ITEM;
    if (!mix)
        return GM_DYE_WARNING_NO_DYE;
    // Dyes of one colour and dyes of several may not be combined. An empty place has a count of 0
    // and sets neither flag.
    bool single = false, several = false;
    for (uint32_t i = 0; i < GM_DYE_PLACES; ++i) {
        const uint32_t n = gmdye::NibbleCount(components[i]);
        single |= n == 1;
        several |= n > 1;
    }
    if (single && several)
        return GM_DYE_WARNING_MIXED_KINDS;
    // A mix above one nibble holds at least two colours; a single colour skips this check.
    if (mix > gmdye::NIBBLE) {
        // Neighbouring nibbles are compared and a high nibble of 0 is passed over as unused. So
        // 0x0022 counts as one colour, while 0x0032 does not because 3 differs from 2.
        bool oneColor = true;
        for (uint32_t i = 0; i + 1 < gmdye::MIX_NIBBLES; ++i) {
            const uint32_t low = (mix >> (gmdye::NIBBLE_BITS * i)) & gmdye::NIBBLE;
            const uint32_t high = (mix >> (gmdye::NIBBLE_BITS * (i + 1))) & gmdye::NIBBLE;
            if (high != low && high != 0)
                oneColor = false;
        }
        if (oneColor)
            return GM_DYE_WARNING_ONE_COLOR;
    }
    const ItemData* data = GmItem().data(itemId);
    // Comparing counts instead of words means that the same colours in another order still match
    // the item's present dye. Only items with this flag are held to the rule.
    if (data && (data->flags & gmdye::ITEM_FLAG_KEEPS_COLOR) &&
        GmDyeColorCounts(data->dye) == GmDyeColorCounts(mix))
        return GM_DYE_WARNING_SAME_COLOR;
    return GM_DYE_WARNING_NONE;
}

uint32_t GmDyeBackdrop(uint32_t mix) {
    uint8_t rgb[gmdye::MIX_NIBBLES * 3] = {};
    unsigned count = 0;
    // The count moves on only after a successful lookup, so a colour that is not found leaves no
    // gap in the array and does not darken the average.
    for (uint32_t v = mix; v && count < gmdye::MIX_NIBBLES; v >>= gmdye::NIBBLE_BITS)
        if (gmdye::P().colorRgb(v & gmdye::NIBBLE, &rgb[3 * count]))
            ++count;
    // Without any known colour the function returns here, so the average is not asked for zero
    // entries.
    if (!count)
        return gmdye::GREY;
    uint8_t out[3];
    ColorAverage(count, rgb, out);
    // The top byte makes the colour opaque: averages 0x12, 0x34 and 0x56 give 0xFF123456.
    return 0xFF000000u | (uint32_t(out[0]) << 16) | (uint32_t(out[1]) << 8) | out[2];
}

void GmDyeInstall(const GmDyeProcs* procs) {
    gmdye::s_procs.Install(procs);
}

int GmDyeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Notifications are used up here and do not reach the common handler; one that arrives without
    // a window record is dropped.
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        if (gmdye::Dye* d = GmCtlFind<gmdye::Dye>(hdr))
            gmdye::OnNotify(d, static_cast<const FrameNotify*>(p1));
        return 0;
    }
    return UiCtlProc<gmdye::Dye>(hdr, p1, p2);
}

int GmDyeSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    gmdye::Place* p = GmCtlFind<gmdye::Place>(hdr);
    // Until a record exists, every message goes to the common handler, creation included.
    if (!p)
        return UiCtlProc<gmdye::Place>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        gmdye::PlaceDragStart(p, static_cast<const FrameMsgMouse*>(p1));
        return 0;
    case FRAME_MSG_DRAG_FINISH:
        gmdye::PlaceDragEnd(p);
        return 0;
    case FRAME_MSG_DRAG_OVER:
        if (p1)
            gmdye::PlaceDragOver(p, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    // Takes back the highlight set by the last drag-over message.
    case FRAME_MSG_DRAG_TARGET:
        gmdye::PlaceDisplay(p, false);
        return 0;
    case FRAME_MSG_DROP:
        if (p1)
            gmdye::PlaceDrop(p, static_cast<const FrameMsgDrag*>(p1));
        return 0;
    case GM_DYE_PLACE_MSG_EMPTY:
        // The window has already cleared its own copy, so the place stays silent.
        gmdye::PlaceSet(p, 0, false);
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        // Here the window does not know yet, so the place notifies it and the mix loses the dye.
        if (gmdye::RemovedItemIs(p1, p->m_dye))
            gmdye::PlaceSet(p, 0, true);
        return 0;
    default:
        break;
    }
    return UiCtlProc<gmdye::Place>(hdr, p1, p2);
}

int GmDyePreviewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    gmdye::Preview* v = GmCtlFind<gmdye::Preview>(hdr);
    if (!v)
        return UiCtlProc<gmdye::Preview>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_DYE_PREVIEW_MSG_MIX:
        gmdye::PreviewMix(v, gmdye::U(p1));
        return 0;
    case FRAME_MSG_DRAG_OVER:
        if (const auto* m = static_cast<const FrameMsgDrag*>(p1)) {
            uint32_t kind = 0, item = 0;
            // Only inventory drags count, so a dye pulled out of a place is not taken for an item
            // to preview.
            if (gmdye::DragItem(m, &kind, &item) && kind == INV_DRAG_ITEM && GmDyeCanDye(item) &&
                m->acceptedOut)
                *m->acceptedOut = gmdye::ANSWER_TAKE;
        }
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* m = static_cast<const FrameMsgDrag*>(p1)) {
            uint32_t kind = 0, item = 0;
            if (gmdye::DragItem(m, &kind, &item) && kind == INV_DRAG_ITEM && GmDyeCanDye(item))
                gmdye::PreviewSetItem(v, item);
        }
        return 0;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        // Setting 0 puts the worn equipment back on the doll and tells the window, which then
        // warns that there is no item.
        if (gmdye::RemovedItemIs(p1, v->m_item))
            gmdye::PreviewSetItem(v, 0);
        return 0;
    default:
        break;
    }
    return UiCtlProc<gmdye::Preview>(hdr, p1, p2);
}
