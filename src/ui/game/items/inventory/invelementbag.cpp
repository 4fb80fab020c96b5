#include "ui/game/items/inventory/invelementbag.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invbag.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/items/inventory/invtypes.h"

#include <atomic>

namespace invelementbag {

constexpr uint32_t ELEMENT_FLAG_NO_CELL = 0x2;
constexpr uint32_t MOUSE_FLAG_DROP = 8;
constexpr uint32_t TEXT_COUNT = 4;
constexpr uint32_t COUNT_STYLES = 0x28000;
constexpr uint32_t COLUMNS = 3;
constexpr float WIDTH = 208, ROW = 20, PAD = 4, CELL_W = 60, CELL_H = 16;
constexpr float COLUMN_X[COLUMNS] = {4, 74, 144};
constexpr uint32_t NO_MATERIAL = ITEM_ELEMENTS;
constexpr uint32_t WORD_ITEM = INV_MSG_WORD_ITEM, WORD_BAG = INV_MSG_WORD_BAG,
                   WORD_CELL = INV_MSG_WORD_CELL;

const InvElementBagProcs s_defaults = {
    .material = ItemCliGetModifier592,
    .element = ConstItemGetElement,
    .bagCells = ItemCliGetBagInfo,
    .quantity = [](uint32_t item) { return GmItem().quantity(item); },
};
constinit CUpcall<InvElementBagProcs> s_procs(&s_defaults);
std::atomic<bool> s_badCell;

const InvElementBagProcs& P() {
    return s_procs.Get();
}
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

struct ElementBag {
    uint32_t frameId = 0;
    uint32_t bagSlot = 0;
    uint32_t slotItem[ITEM_ELEMENTS] = {}; // by material
    uint32_t cells = 0;
    uint32_t hover = NO_MATERIAL;
};

struct ElementSlot {
    uint32_t frameId = 0;
    uint32_t material = NO_MATERIAL;
    uint32_t item = 0;
    bool highlight = false;
};

uint32_t CellFrame(const ElementBag* b, uint32_t material) {
    const uint32_t cell = InvElementBagCellOf(material);
    return cell < ITEM_ELEMENTS ? FrameGetChild(b->frameId, cell + 1) : 0;
}

void GiveItem(const ElementBag* b, uint32_t material) {
    if (const uint32_t cell = CellFrame(b, material))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_ITEM, W(b->slotItem[material]), nullptr);
}

void ReadBag(ElementBag* b) {
    uint32_t ids[ITEM_ELEMENTS] = {};
    const uint32_t count = P().bagCells(int32_t(b->bagSlot), ids, ITEM_ELEMENTS);
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
        b->slotItem[m] = m < count ? ids[m] : 0;
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
        GiveItem(b, m);
}

void Highlight(ElementBag* b, uint32_t material) {
    if (material == b->hover)
        return;
    if (const uint32_t old = CellFrame(b, b->hover))
        FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, W(0), nullptr);
    b->hover = material;
    if (const uint32_t cell = CellFrame(b, material))
        FrameSendMsg(cell, INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT, W(1), nullptr);
}

void Build(const FrameMsgHdr* hdr, uint32_t bagSlot) {
    auto* b = new ElementBag;
    b->frameId = hdr->frameId;
    b->bagSlot = bagSlot;
    *hdr->param = reinterpret_cast<uintptr_t>(b);
    FrameSetMouseFlags(b->frameId, MOUSE_FLAG_DROP, 0);
    for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m) {
        const uint32_t cell = InvElementBagCellOf(m);
        if (cell >= ITEM_ELEMENTS)
            continue;
        if (FrameGetChild(b->frameId, cell + 1)) {
            if (UpcallFirstMiss(&s_badCell))
                LogMsg(LOG_ERROR, "Material storage: two materials share cell %u", cell);
            continue;
        }
        FrameCreate(b->frameId, 0, cell + 1, InvElementSlotProc, W(m), nullptr);
        ++b->cells;
    }
    ReadBag(b);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_BAG_COMPACTED);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_ADDED_TO_BAG);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_REMOVED_FROM_BAG);
    FrameRegisterMsg(b->frameId, UI_MSG_ITEM_CHANGED);
}

bool MineNotice(const ElementBag* b, const uintptr_t* w, uint32_t bagWord) {
    return w && w[INV_MSG_WORD_INVENTORY] == GmItem().playerInventory() && w[bagWord] == b->bagSlot;
}

void OnBagNotice(ElementBag* b, uint32_t msg, const uintptr_t* w) {
    switch (msg) {
    case UI_MSG_ITEM_BAG_COMPACTED:
        if (MineNotice(b, w, 1))
            ReadBag(b);
        break;
    case UI_MSG_ITEM_ADDED_TO_BAG:
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        if (!MineNotice(b, w, WORD_BAG))
            break;
        if (w[WORD_CELL] >= ITEM_ELEMENTS) {
            LogMsg(LOG_ERROR, "Material storage: notice for cell %u ignored",
                   unsigned(w[WORD_CELL]));
            break;
        }
        b->slotItem[w[WORD_CELL]] = msg == UI_MSG_ITEM_ADDED_TO_BAG ? uint32_t(w[WORD_ITEM]) : 0;
        GiveItem(b, uint32_t(w[WORD_CELL]));
        break;
    default:
        break;
    }
}

void MoveHere(ElementBag* b, const InvSlotMove* move) {
    Highlight(b, NO_MATERIAL);
    if (!move || !move->itemId)
        return;
    const uint32_t m = InvElementBagMaterial(move->itemId);
    if (m >= ITEM_ELEMENTS) {
        LogMsg(LOG_ERROR, "Material storage: item %u has no material; not moved", move->itemId);
        return;
    }
    InvBagRequestMove(move->itemId, b->bagSlot, m, move->askQuantity != 0);
}

int BagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    auto* b = hdr->param ? reinterpret_cast<ElementBag*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (!b)
            Build(hdr,
                  uint32_t(reinterpret_cast<uintptr_t>(p1 ? *static_cast<void**>(p1) : nullptr)));
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_DESTROY:
        delete b;
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    if (!b)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case UI_MSG_ITEM_CHANGED: // p1: the item
        for (uint32_t m = 0; m < ITEM_ELEMENTS; ++m)
            if (b->slotItem[m] && b->slotItem[m] == uint32_t(reinterpret_cast<uintptr_t>(p1)))
                GiveItem(b, m);
        return 0;
    case UI_MSG_ITEM_BAG_COMPACTED:
    case UI_MSG_ITEM_ADDED_TO_BAG:
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        OnBagNotice(b, hdr->msgId, static_cast<const uintptr_t*>(p1));
        return 0;
    case FRAME_MSG_DRAG_OVER:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1); d && d->acceptedOut) {
            const uint32_t item = InvDropMove(d).itemId;
            const uint32_t m = item ? InvElementBagMaterial(item) : NO_MATERIAL;
            *d->acceptedOut = m < ITEM_ELEMENTS ? INV_ANSWER_MOVE : INV_ANSWER_REFUSE;
            Highlight(b, m);
        }
        return 0;
    case FRAME_MSG_DRAG_TARGET:
        if (!p1)
            Highlight(b, NO_MATERIAL);
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            const InvSlotMove move = InvDropMove(d);
            MoveHere(b, &move);
        }
        return 0;
    case INV_BAG_MSG_MOVE_HERE:
        MoveHere(b, static_cast<const InvSlotMove*>(p1));
        return 0;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->notifyId == INV_ELEMENT_SLOT_NOTIFY_DROP)
            MoveHere(b, static_cast<const InvSlotMove*>(n->param1));
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = InvElementBagMeasure(b->cells);
            return 1;
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* r = static_cast<const FrameMsgRectChanged*>(p1)) {
            for (uint32_t cell = 0; cell < ITEM_ELEMENTS; ++cell)
                if (const uint32_t c = FrameGetChild(b->frameId, cell + 1)) {
                    const float x = COLUMN_X[cell % COLUMNS];
                    const float y = r->clientSize.y - ROW * float(cell / COLUMNS + 1);
                    FrameSetRect(c, Coord2f{x, y}, Coord2f{x + CELL_W, y + CELL_H});
                }
        }
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void ShowCount(const ElementSlot* s) {
    const uint32_t text = FrameGetChild(s->frameId, INV_ELEMENT_SLOT_CHILD_COUNT);
    if (!text)
        return;
    const uint32_t count = s->item ? P().quantity(s->item) : 0;
    CtlTextSetCodedText(text, TextEncode(TEXT_COUNT, TEXT_PARAM_NUM1, count, 0));
    const uint32_t color = s->highlight ? INV_ELEMENT_COLOR_HIGHLIGHT
                           : s->item    ? INV_ELEMENT_COLOR_STORED
                                        : INV_ELEMENT_COLOR_EMPTY;
    CtlTextSetColor(text, &color);
}

int SlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    auto* s = hdr->param ? reinterpret_cast<ElementSlot*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        if (!s) {
            s = new ElementSlot;
            s->frameId = hdr->frameId;
            s->material =
                uint32_t(reinterpret_cast<uintptr_t>(p1 ? *static_cast<void**>(p1) : nullptr));
            *hdr->param = reinterpret_cast<uintptr_t>(s);
            FrameCreate(s->frameId, COUNT_STYLES, INV_ELEMENT_SLOT_CHILD_COUNT, CtlTextProc,
                        nullptr, nullptr);
            FrameSetMouseFlags(s->frameId, MOUSE_FLAG_DROP, 0);
            ShowCount(s);
        }
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_DESTROY:
        delete s;
        *hdr->param = 0;
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    if (!s)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT:
        s->highlight = p1 != nullptr;
        ShowCount(s);
        return 0;
    case INV_ELEMENT_SLOT_MSG_SET_ITEM:
        s->item = uint32_t(reinterpret_cast<uintptr_t>(p1));
        ShowCount(s);
        return 0;
    case FRAME_MSG_DROP:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            const InvSlotMove move = InvDropMove(d);
            FrameNotifyParent(s->frameId, INV_ELEMENT_SLOT_NOTIFY_DROP,
                              const_cast<InvSlotMove*>(&move), nullptr);
        }
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace invelementbag

void InvElementBagInstall(const InvElementBagProcs* procs) {
    invelementbag::s_procs.Install(procs);
}

InvSlotMove InvDropMove(const FrameMsgDrag* d) {
    InvSlotMove move = {0, 0};
    if (!d || d->dragFlags != INV_DRAG_ITEM || !d->data)
        return move;
    const auto* drag = static_cast<const InvItemDrag*>(d->data);
    move.itemId = drag->kind == INV_DRAG_ITEM ? drag->itemId : 0;
    move.askQuantity = (d->modifiers & INV_SLOT_MODIFIER_ASK_QUANTITY) ? 1u : 0u;
    return move;
}

uint32_t InvElementBagCellOf(uint32_t material) {
    if (material >= ITEM_ELEMENTS)
        return ITEM_ELEMENTS;
    const ConstItemElement* e = invelementbag::P().element(material);
    if (!e || (e->flags & invelementbag::ELEMENT_FLAG_NO_CELL) || e->storageSlot >= ITEM_ELEMENTS)
        return ITEM_ELEMENTS;
    return e->storageSlot;
}

uint32_t InvElementBagMaterial(uint32_t itemId) {
    const uint32_t m = itemId ? invelementbag::P().material(itemId) : ITEM_ELEMENTS;
    return InvElementBagCellOf(m) < ITEM_ELEMENTS ? m : ITEM_ELEMENTS;
}

Coord2f InvElementBagMeasure(uint32_t cells) {
    using namespace invelementbag;
    const uint32_t rows = (cells + COLUMNS - 1) / COLUMNS;
    return Coord2f{WIDTH, ROW * float(rows) + PAD};
}

int InvElementBagProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invelementbag::BagProc(hdr, p1, p2);
}

int InvElementSlotProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invelementbag::SlotProc(hdr, p1, p2);
}
