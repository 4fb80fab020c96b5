/*
 * Draws an amount of money as a row of numbers and coin pictures, and lets the player start
 * dragging gold from a coin. GmGoldProc builds the child texts and coins, then turns set-amount
 * messages and gold broadcasts into ShowAmount, or into RecolorGold when only the funds changed.
 * GoldRow both measures and places the row. GmGoldCoinProc runs the drag and its cursor and
 * reports the end to the display, which passes it on to its own parent. The displays share one
 * coin image list, made when the class is initialised, and a replaceable table of funds sources.
 */
#include "ui/game/items/gmgold.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "controls/ctldef.h"
#include "controls/ctlimage.h"
#include "controls/ctlmodelview.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "ui/game/items/gmgoldedit.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/inventory/invslot.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

namespace gmgold {

constexpr uint32_t SHOW_TEXT_STYLES = 0xA8300;
constexpr uint32_t SHOW_TEXT_EFFECTS = 16;
constexpr uint32_t SHOW_TEXT_NUMBER = 4;
constexpr uint32_t SHOW_TEXT_LABEL = 31685;
constexpr uint32_t SHOW_TIP_GOLD = 765;
constexpr uint32_t SHOW_TIP_PLAT = 766;
constexpr uint32_t SHOW_TIP_FLAGS = 0x2000;
constexpr uint32_t SHOW_IMAGE_PLAT = 0;
constexpr uint32_t SHOW_IMAGE_GOLD = 1;
constexpr float SHOW_COIN_MAX = 32.0f;
constexpr float SHOW_GAP = 4.0f;
constexpr unsigned SHOW_LAYER_COIN = 5;
constexpr uint32_t SHOW_DRAG_HELD = 0;
constexpr Coord2f SHOW_DRAG_SIZE = {32.0f, 32.0f};
// A display with one of these styles shows the player's own gold and follows it. The price styles
// below instead compare a given amount with those funds.
constexpr uint32_t SHOW_STYLES_FOLLOW = GM_GOLD_SHOW_CARRIED | GM_GOLD_SHOW_STORAGE;
constexpr uint32_t SHOW_STYLES_PRICE = GM_GOLD_SHOW_PRICE | GM_GOLD_SHOW_PRICE_WITH_STORAGE;

// State of one display. The children are not stored but looked up by code when needed, so a child
// that could not be created is simply skipped.
struct GmGold final : CUiCtl {
    void OnCreate(void* const*) override;
    void OnLayout(const FrameMsgRectChanged* r) override;

    // Kept so that a price can be coloured again when the funds change and no new amount arrives.
    uint32_t m_amount = 0;
    uint32_t m_frame = 0;
};

struct GmGoldCoin final : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnDestroy() override;

    bool m_dragging = false; // the coin's picture follows the cursor
    uint32_t m_frame = 0;
    uint32_t m_image = 0;
    // The coin's own duplicate of the handle, closed in OnDestroy, so it does not depend on how
    // long the creator keeps its handle.
    HANDLE m_imageList = nullptr;
    // The last cursor state chosen, kept beside the call that shows it so that
    // GM_GOLD_COIN_MSG_GET_CURSOR can report it.
    uint32_t m_cursor = GM_GOLD_CURSOR_SYSTEM;
};

// Held from class init to class term and lent to each coin at creation.
HANDLE s_showCoins = nullptr;

uint32_t ShowCarriedGold() {
    return ItemCliGetGold();
}
uint32_t ShowStorageGold() {
    return ItemCliGetStorageGold();
}
const GmGoldShowProcs s_goldShowDefaults = {
    .carriedGold = ShowCarriedGold,
    .storageGold = ShowStorageGold,
};
// Never null: GmGoldShowInstall falls back to the defaults, so callers use it without a check.
const GmGoldShowProcs* s_goldShowProcs = &s_goldShowDefaults;

// Packs a plain number into a message's pointer parameter; the receiver must cast it back and not
// dereference it.
void* GoldShowWord(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

// The price styles are exclusive; a display given both is read as a carried-gold price.
uint32_t GoldPriceStyles(uint32_t frameId, uint32_t styles) {
    // Compares with the full mask because a plain bit test would also match a single price style.
    // Only the returned word is corrected and the frame keeps both bits, so callers must use the
    // result and not the frame's raw styles.
    if ((styles & SHOW_STYLES_PRICE) == SHOW_STYLES_PRICE) {
        LogMsg(LOG_ERROR, "Gold display %u: both price styles; the carried gold is used", frameId);
        return styles & ~GM_GOLD_SHOW_PRICE_WITH_STORAGE;
    }
    return styles;
}

void SetGoldNumber(uint32_t frameId, uint32_t code, uint32_t number) {
    if (const uint32_t text = FrameGetChild(frameId, code))
        FrameSendMsg(
            text, CTLTEXT_MSG_SET_CODED_TEXT,
            const_cast<char16_t*>(TextEncode(SHOW_TEXT_NUMBER, TEXT_PARAM_NUM1, number, 0)),
            nullptr);
}

// Reads the funds afresh on each call and compares them with the stored amount, so it serves both
// a new amount and a change of funds. Displays without a price style keep the colour set at
// creation.
void RecolorGold(const GmGold* g, uint32_t styles) {
    if (!(styles & SHOW_STYLES_PRICE))
        return;
    uint32_t color = GmGoldPriceColor(styles, g->m_amount, s_goldShowProcs->carriedGold(),
                                      s_goldShowProcs->storageGold());
    for (uint32_t code :
         {GM_GOLD_SHOW_CHILD_GOLD, GM_GOLD_SHOW_CHILD_PLAT, GM_GOLD_SHOW_CHILD_LABEL})
        if (const uint32_t text = FrameGetChild(g->m_frame, code))
            FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, &color, nullptr);
}

// The one place that changes the shown amount. With P gold to a platinum, an amount of 2P + 5
// shows 2 and 5, and one of exactly P shows 1 and 0, since the gold number is always written.
void ShowAmount(GmGold* g, uint32_t styles, uint32_t amount) {
    // Stored before RecolorGold below, which compares the funds with this field and would
    // otherwise judge the previous amount.
    g->m_amount = amount;
    const GmGoldParts parts = GmGoldSplitAmount(styles, amount);
    // The platinum number and its coin are shown or hidden together. GoldRow leaves hidden
    // children out, so no hole stays in the row.
    for (uint32_t code : {GM_GOLD_SHOW_CHILD_PLAT, GM_GOLD_SHOW_CHILD_COIN_PLAT})
        if (const uint32_t child = FrameGetChild(g->m_frame, code))
            FrameShow(child, parts.platinumShown);
    if (parts.platinumShown)
        SetGoldNumber(g->m_frame, GM_GOLD_SHOW_CHILD_PLAT, parts.platinum);
    SetGoldNumber(g->m_frame, GM_GOLD_SHOW_CHILD_GOLD, parts.gold);
    RecolorGold(g, styles);
    // New digits or a platinum part that appears or vanishes change the row's width, so the
    // children must be placed again.
    FrameInvalidateLayout(g->m_frame);
}

uint32_t CreateGoldText(uint32_t frameId, uint32_t code) {
    const uint32_t text =
        FrameCreate(frameId, SHOW_TEXT_STYLES, code, CtlTextProc, nullptr, nullptr);
    if (!text)
        return 0;
    uint32_t color = GM_GOLD_COLOR_NORMAL;
    // The effects travel as a number inside the pointer, whereas the colour is passed by address.
    FrameSendMsg(text, CTLTEXT_MSG_SET_EFFECTS, GoldShowWord(SHOW_TEXT_EFFECTS), nullptr);
    FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, &color, nullptr);
    return text;
}

void CreateGoldCoin(uint32_t frameId, uint32_t styles, uint32_t code, uint32_t image,
                    uint32_t tip) {
    // Zero means the coin cannot be dragged, and the coin disables itself on seeing it. That is
    // the result for GM_GOLD_SHOW_NO_DRAG and for a display that follows neither carried nor
    // stored gold; carried wins if both are set.
    uint32_t coinStyles = 0;
    if (!(styles & GM_GOLD_SHOW_NO_DRAG)) {
        if (styles & GM_GOLD_SHOW_CARRIED)
            coinStyles = GM_GOLD_COIN_DRAGS_CARRIED;
        else if (styles & GM_GOLD_SHOW_STORAGE)
            coinStyles = GM_GOLD_COIN_DRAGS_STORAGE;
    }
    // This record lives on the stack, so the coin takes what it needs while being created: it
    // copies the image index and duplicates the list handle.
    GmGoldCoinCreate create = {image, s_showCoins};
    const uint32_t coin = FrameCreate(frameId, coinStyles, code, GmGoldCoinProc, &create, nullptr);
    if (!coin)
        return;
    CArray<char16_t> coded(16);
    TextBufferEncodeId(&coded, tip);
    // The tooltip data size is in bytes, hence the count multiplied by the character size.
    FrameSetTooltip(coin, SHOW_TIP_FLAGS, UiTipTextProc, coded.Ptr(),
                    coded.Count() * uint32_t(sizeof(char16_t)));
}

void GmGold::OnCreate(void* const*) {
    GmGold* g = this;
    g->m_frame = FrameId();
    // A mask of all ones fetches the complete style word.
    const uint32_t styles = GoldPriceStyles(m_frame, FrameTestStyles(m_frame, ~0u));
    // The platinum number and coin are created even when they may not be needed, because a later
    // amount can call for them. ShowAmount at the end decides whether they are visible.
    CreateGoldText(g->m_frame, GM_GOLD_SHOW_CHILD_PLAT);
    CreateGoldText(g->m_frame, GM_GOLD_SHOW_CHILD_GOLD);
    if (styles & GM_GOLD_SHOW_WHOLE)
        if (const uint32_t label = CreateGoldText(g->m_frame, GM_GOLD_SHOW_CHILD_LABEL))
            FrameSendMsg(label, CTLTEXT_MSG_SET_CODED_TEXT,
                         const_cast<char16_t*>(TextEncodeId(SHOW_TEXT_LABEL)), nullptr);
    CreateGoldCoin(g->m_frame, styles, GM_GOLD_SHOW_CHILD_COIN_PLAT, SHOW_IMAGE_PLAT,
                   SHOW_TIP_PLAT);
    CreateGoldCoin(g->m_frame, styles, GM_GOLD_SHOW_CHILD_COIN_GOLD, SHOW_IMAGE_GOLD,
                   SHOW_TIP_GOLD);
    // Carried gold takes precedence over storage when both styles are set. OnGoldNotice makes the
    // same choice, and the two must stay in step.
    if (styles & GM_GOLD_SHOW_CARRIED) {
        FrameRegisterMsg(g->m_frame, UI_MSG_ITEM_GOLD);
    } else if (styles & GM_GOLD_SHOW_STORAGE) {
        FrameRegisterMsg(g->m_frame, UI_MSG_ITEM_STORAGE_GOLD);
    }
    // A price needs notices about the funds it is compared with, even though they do not change
    // the number it shows.
    if (styles & SHOW_STYLES_PRICE)
        FrameRegisterMsg(g->m_frame, UI_MSG_ITEM_GOLD);
    if (styles & GM_GOLD_SHOW_PRICE_WITH_STORAGE)
        FrameRegisterMsg(g->m_frame, UI_MSG_ITEM_STORAGE_GOLD);
    // A display that only shows a price starts at 0 until GM_GOLD_SHOW_MSG_SET_AMOUNT arrives; no
    // funds are below 0, so it starts in the normal colour.
    uint32_t amount = 0;
    if (styles & GM_GOLD_SHOW_CARRIED)
        amount = s_goldShowProcs->carriedGold();
    else if (styles & GM_GOLD_SHOW_STORAGE)
        amount = s_goldShowProcs->storageGold();
    // Must come after the children exist, since it finds them by code and skips missing ones.
    ShowAmount(g, styles, amount);
}

// Word 0 of the notice is an inventory and word 1 its new amount. Notices without data or about an
// inventory other than the player's are ignored.
void OnGoldNotice(GmGold* g, uint32_t styles, uint32_t msg, const uintptr_t* w) {
    if (!w || w[0] != GmItem().playerInventory())
        return;
    const bool carried = msg == UI_MSG_ITEM_GOLD;
    // A storage notice sets the amount only if storage is the sole followed source. With both
    // styles set, the carried amount must not be overwritten by the stored one.
    const bool follows = carried ? (styles & GM_GOLD_SHOW_CARRIED)
                                 : (styles & SHOW_STYLES_FOLLOW) == GM_GOLD_SHOW_STORAGE;
    if (follows)
        ShowAmount(g, styles, uint32_t(w[1]));
    else
        RecolorGold(g, styles);
}

// Places the shown children left to right from x; returns the width used.
float GoldRow(uint32_t frameId, float x, float height, bool place) {
    // Coins are squares as tall as the row but no taller than 32: height 20 gives 20, height 50
    // gives 32.
    const float coin = height < SHOW_COIN_MAX ? height : SHOW_COIN_MAX;
    const uint32_t order[] = {GM_GOLD_SHOW_CHILD_LABEL, GM_GOLD_SHOW_CHILD_PLAT,
                              GM_GOLD_SHOW_CHILD_COIN_PLAT, GM_GOLD_SHOW_CHILD_GOLD,
                              GM_GOLD_SHOW_CHILD_COIN_GOLD};
    float used = 0;
    for (uint32_t code : order) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (!child || !FrameIsShown(child))
            continue;
        // The gap separates gold from whatever is shown before it and is dropped when gold comes
        // first. With a platinum text 10 wide, coins of 32 and a gold text 18 wide, the width runs
        // 10, 42, 46, 64, 96.
        if (code == GM_GOLD_SHOW_CHILD_GOLD && used > 0)
            used += SHOW_GAP;
        const bool isCoin =
            code == GM_GOLD_SHOW_CHILD_COIN_PLAT || code == GM_GOLD_SHOW_CHILD_COIN_GOLD;
        const Coord2f size = isCoin ? Coord2f{coin, coin} : FrameMeasure(child, Coord2f{0, 0});
        // Centred vertically, so a text 20 high in a row of 32 starts at 6. Measuring skips only
        // this call, which keeps the measured and the placed width equal.
        if (place)
            FrameSetRect(child, Coord2f{x + used, (height - size.y) / 2}, size);
        used += size.x;
    }
    return used;
}

Coord2f MeasureGold(uint32_t frameId, float height) {
    float textHeight = 0;
    for (uint32_t code :
         {GM_GOLD_SHOW_CHILD_GOLD, GM_GOLD_SHOW_CHILD_PLAT, GM_GOLD_SHOW_CHILD_LABEL}) {
        const uint32_t child = FrameGetChild(frameId, code);
        if (child && FrameIsShown(child)) {
            const float h = FrameMeasure(child, Coord2f{0, 0}).y;
            textHeight = h > textHeight ? h : textHeight;
        }
    }
    // A height of 0 or less sets no limit, so the coin gets its full 32.
    const float coin = height > 0 && height < SHOW_COIN_MAX ? height : SHOW_COIN_MAX;
    const float h = coin > textHeight ? coin : textHeight;
    // The width is computed for the final row height, not the requested one. A request of 20 with
    // text 24 high gives a row of 24, and its coins are then 24 wide as well.
    return Coord2f{GoldRow(frameId, 0, h, false), h};
}


// Also answers whether a drag is possible: 0 stands for an empty purse as well as for a coin
// without a drag style.
uint32_t CoinGold(uint32_t styles) {
    if (styles & GM_GOLD_COIN_DRAGS_CARRIED)
        return s_goldShowProcs->carriedGold();
    if (styles & GM_GOLD_COIN_DRAGS_STORAGE)
        return s_goldShowProcs->storageGold();
    return 0;
}

// The hand shows that the coin can be picked up; the slots' cursors are the game's.
void CoinCursor(GmGoldCoin* c, uint32_t styles) {
    c->m_cursor = CoinGold(styles) ? GM_GOLD_CURSOR_HAND : GM_GOLD_CURSOR_SYSTEM;
    InvSlotShowCursor(c->m_frame,
                      c->m_cursor == GM_GOLD_CURSOR_HAND ? INV_CURSOR_ITEM : INV_CURSOR_NONE);
}

void CoinDragStart(GmGoldCoin* c, uint32_t styles, const FrameMsgMouse* m) {
    uint32_t kind = 0;
    if (styles & GM_GOLD_COIN_DRAGS_CARRIED)
        kind = INV_DRAG_GOLD;
    else if (styles & GM_GOLD_COIN_DRAGS_STORAGE)
        kind = INV_DRAG_STORAGE_GOLD;
    if (!kind || !CoinGold(styles) || c->m_dragging)
        return; // nothing to drag, or a drag of this coin runs
    // The model may be null; the drag still runs, and only the close below is skipped.
    HANDLE model = CtlDragModelFromImage(c->m_imageList, c->m_image, SHOW_DRAG_SIZE);
    CtlDragModelOpen(model, SHOW_DRAG_SIZE, Coord2f{m->x, m->y});
    if (model)
        HandleClose(model); // the drag frame holds its own reference
    // Set before the drag starts, so that a finish message delivered inside FrameDragStart would
    // clear the flag and not be overwritten afterwards.
    c->m_dragging = true;
    // The drag carries only its kind, with no amount attached, and the gold and platinum coins of
    // one display start the same kind.
    FrameDragStart(c->m_frame, m->button, SHOW_DRAG_HELD, kind, nullptr, 0);
}

void GmGold::OnLayout(const FrameMsgRectChanged* r) {
    if (!r)
        return;
    // The first pass only measures, because right alignment needs the width before anything is
    // placed: a row of 96 in a client area of 200 starts at 104. A row wider than the area gets a
    // negative start and runs out on the left.
    const float width = GoldRow(m_frame, 0, r->clientSize.y, false);
    const float x = FrameTestStyles(m_frame, GM_GOLD_SHOW_LTR) ? 0 : r->clientSize.x - width;
    GoldRow(m_frame, x, r->clientSize.y, true);
}

void GmGoldCoin::OnCreate(void* const* record) {
    // Without a create record the coin has no image list, and the drawing code then leaves its
    // layer alone.
    const auto* create = record ? static_cast<const GmGoldCoinCreate*>(record[0]) : nullptr;
    GmGoldCoin* c = this;
    c->m_frame = FrameId();
    if (create) {
        c->m_image = create->image;
        c->m_imageList = create->imageList ? HandleDuplicate(create->imageList) : nullptr;
    }
    FrameSetMouseFlags(c->m_frame, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    const uint32_t styles = FrameTestStyles(m_frame, ~0u);
    if (styles & (GM_GOLD_COIN_DRAGS_CARRIED | GM_GOLD_COIN_DRAGS_STORAGE)) {
        // Either notice only prompts the coin to check its own source again, so both can be
        // registered whichever gold it drags.
        FrameRegisterMsg(c->m_frame, UI_MSG_ITEM_GOLD);
        FrameRegisterMsg(c->m_frame, UI_MSG_ITEM_STORAGE_GOLD);
        CoinCursor(c, styles);
    } else {
        FrameEnable(c->m_frame, false);
    }
}

void GmGoldCoin::OnDestroy() {
    // The frame may be destroyed in the middle of a drag, and the picture at the cursor would
    // otherwise stay behind.
    if (m_dragging)
        FrameDragFrameClose();
    if (m_imageList)
        HandleClose(m_imageList);
}

} // namespace gmgold

using namespace gmgold;

// In the whole style the amount is not divided and platinum is never shown, not even with the
// always-platinum style.
GmGoldParts GmGoldSplitAmount(uint32_t styles, uint32_t amount) {
    if (styles & GM_GOLD_SHOW_WHOLE)
        return GmGoldParts{false, 0, amount};
    return GmGoldParts{amount >= GM_GOLD_PER_PLATINUM || (styles & GM_GOLD_SHOW_ALWAYS_PLAT),
                       amount / GM_GOLD_PER_PLATINUM, amount % GM_GOLD_PER_PLATINUM};
}

uint32_t GmGoldPriceColor(uint32_t styles, uint32_t amount, uint32_t carried, uint32_t stored) {
    // Summed in 64 bits: 4,000,000,000 carried and 1,000,000,000 stored would wrap to 705,032,704
    // in 32 bits and make an affordable price look too high.
    uint64_t funds = carried;
    if (styles & GM_GOLD_SHOW_PRICE_WITH_STORAGE)
        funds += stored;
    else if (!(styles & GM_GOLD_SHOW_PRICE))
        return GM_GOLD_COLOR_NORMAL;
    // Funds that exactly match the price are enough.
    return funds < amount ? GM_GOLD_COLOR_SHORT : GM_GOLD_COLOR_NORMAL;
}

void GmGoldShowInstall(const GmGoldShowProcs* procs) {
    // Keeps the pointer and makes no copy, so the table must live until another one is installed.
    s_goldShowProcs = procs ? procs : &s_goldShowDefaults;
}

int GmGoldProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // Runs before any display of the class is created, so the handle is ready when
        // CreateGoldCoin lends it out.
        if (!s_showCoins)
            s_showCoins = GmGoldCoinImageList();
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        if (s_showCoins)
            HandleClose(s_showCoins);
        // Cleared so that a later class init makes a new list and does not reuse the closed
        // handle.
        s_showCoins = nullptr;
        return FrameCallBaseProc(hdr, p1, p2);
    default:
        break;
    }
    // No object is found until the control has been created, so creation itself goes through
    // UiCtlProc, which leads to OnCreate.
    GmGold* g = GmCtlFind<GmGold>(hdr);
    if (!g)
        return UiCtlProc<GmGold>(hdr, p1, p2);
    const uint32_t styles = GoldPriceStyles(hdr->frameId, hdr->styles);
    switch (hdr->msgId) {
    case GM_GOLD_SHOW_MSG_SET_AMOUNT:
        ShowAmount(g, styles, uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 0;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        OnGoldNotice(g, styles, hdr->msgId, static_cast<const uintptr_t*>(p1));
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        // Only the end of a drag from one of the two coins is passed on, with the coin's finish
        // data as its parameter. Other notifications go to the base handling.
        if (n && n->notifyId == GM_GOLD_COIN_NOTIFY_DRAG_DONE &&
            (n->code == GM_GOLD_SHOW_CHILD_COIN_GOLD || n->code == GM_GOLD_SHOW_CHILD_COIN_PLAT)) {
            FrameNotifyParent(g->m_frame, GM_GOLD_SHOW_NOTIFY_DRAG_DONE, n->param1, nullptr);
            return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        // Guards against a missing request or result, but the message counts as answered either
        // way.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1))
            if (m->result)
                *m->result = MeasureGold(g->m_frame, m->h);
        return 1;
    default:
        break;
    }
    return UiCtlProc<GmGold>(hdr, p1, p2);
}

int GmGoldCoinProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    GmGoldCoin* c = GmCtlFind<GmGoldCoin>(hdr);
    if (!c)
        return UiCtlProc<GmGoldCoin>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_UPDATE_CONTENT: {
        // The base handles the update first, then the coin is put on its own layer. That happens
        // only if bit 5, value 0x20, is set in the layer mask.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        const auto* u = static_cast<const FrameUpdateContentParams*>(p1);
        if (u && (u->layerMask & (1u << SHOW_LAYER_COIN)) && c->m_imageList)
            FrameSetLayerImage(c->m_frame, u->clientRect, c->m_imageList, c->m_image,
                               SHOW_LAYER_COIN, nullptr);
        return result;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* m = static_cast<const FrameMsgMouse*>(p1);
        // The second press of a double click does not start another drag.
        if (m && m->button == FRAME_MOUSE_BUTTON_LEFT && !m->doubleClick)
            CoinDragStart(c, hdr->styles, m);
        return 0;
    }
    case FRAME_MSG_DRAG_FINISH:
        CoinCursor(c, hdr->styles);
        if (c->m_dragging)
            FrameDragFrameClose();
        // Cleared before the parent is told, so that anything it sets off, such as a gold notice,
        // a new drag or the coin's destruction, finds no drag running and does not close the
        // picture a second time.
        c->m_dragging = false;
        FrameNotifyParent(c->m_frame, GM_GOLD_COIN_NOTIFY_DRAG_DONE, p1, nullptr);
        return 0;
    case FRAME_MSG_DRAG_MOVE:
        if (const auto* d = static_cast<const FrameMsgDrag*>(p1)) {
            // While dragging, the cursor tells whether the target under it accepts the gold; the
            // finish message returns it to the hand or the system cursor.
            c->m_cursor = d->accepted ? GM_GOLD_CURSOR_ACCEPTED : GM_GOLD_CURSOR_REFUSED;
            InvSlotShowCursor(c->m_frame, d->accepted ? INV_CURSOR_ACCEPTED : INV_CURSOR_REFUSED);
        }
        return 0;
    case GM_GOLD_COIN_MSG_GET_CURSOR:
        if (p2)
            *static_cast<uint32_t*>(p2) = c->m_cursor;
        return 0;
    case UI_MSG_ITEM_GOLD:
    case UI_MSG_ITEM_STORAGE_GOLD:
        // A change of gold during a drag must not replace the accepted or refused cursor. The
        // finish handler checks the funds again, so the change is not lost.
        if (!c->m_dragging)
            CoinCursor(c, hdr->styles);
        return 0;
    default:
        break;
    }
    return UiCtlProc<GmGoldCoin>(hdr, p1, p2);
}
