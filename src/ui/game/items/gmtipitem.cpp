/*
 * Implements a family of tooltip windows that differ in what they describe: an item, a pair, a
 * stack, an unlock or an element, among others. Each public procedure fixes a kind at compile time
 * and shares one handler. Creation reads the parameter, makes the text children and then composes
 * their texts; a later item change composes the affected texts again. Measuring and layout walk
 * the same children with the same gaps, so they must be changed together. Game data is fetched
 * through a replaceable table, s_tipProcs.
 */
#include "ui/game/items/gmtipitem.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/account/acctcli.h"
#include "agentview/avapi.h"
#include "const/const.h"
#include "game/item/itcli.h"
#include "game/item/itname.h"
#include "ui/controls/uictltip.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>

namespace {
namespace gmtipitem {

constexpr uint32_t TEXT_STYLES = 0x300;
constexpr uint32_t STACK_STYLES = 0;
constexpr uint32_t TITLE_TEXT_STYLE = 7;
constexpr uint32_t PLACEMENT = 0x114;
constexpr uint32_t EDGE_TOP = 0x10;
// The space between a title and its description. The larger breaks, before a second pair or a
// stack line, are derived from the text height instead.
constexpr float GAP = 5;
// Stands in for a text that is null or empty.
constexpr uint32_t TEXT_EMPTY = 1;
constexpr uint32_t TEXT_STACKS = 1060;
constexpr uint32_t TEXT_STACK_SIZE = 1061;
constexpr uint32_t TEXT_ELEMENT = 2457;
constexpr uint32_t TEXT_ELEMENT_ALT = 2458;
constexpr uint32_t ELEMENT_FLAG_ALT = 0x1;

// The kind decides the shape of the create parameter, which children exist, how they are composed
// and whether item changes matter.
enum Kind : uint32_t { TIP_ITEM, TIP_PVP, TIP_UNLOCK, TIP_KIND, TIP_STACK, TIP_PAIR, TIP_ELEMENT };

// Holds the state shared by all kinds, so the helpers below can work on a plain Tip without being
// templates. The protected destructor keeps outside code from deleting one through a Tip pointer.
struct Tip : CUiCtl {
    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;

    // Kept because the free functions reach the children through it. It is set in OnCreate, before
    // anything else there runs.
    uint32_t frameId = 0;
    Kind kind = TIP_ITEM;
    // Stays 0 when no parameter was given. An item change never matches 0, so such a tooltip is
    // not composed later either.
    uint32_t first = 0;  // item, kind, unlock or element
    uint32_t second = 0; // second item, composition value or stack size
    uint32_t flags = 0;

  protected:
    ~Tip() = default;
};

// One class per kind: the kind is known before the create parameter is read.
template <Kind K> struct KindTip final : Tip {
    // Assigned in the body because a constructor's initializer list cannot name a member of the
    // base class.
    KindTip() { kind = K; }
};

// Gives the table below a function with exactly the signature of its GetLevel field.
uint32_t AgentLevel(uint32_t agent) {
    return AvGetLevel(agent);
}
// Designated initializers must follow the declaration order of GmTipItemProcs, so a new field goes
// to the same position in both.
const GmTipItemProcs s_tipDefaults = {
    .GetTooltipText = ItemCliGetTooltipText,
    .GetPvpItemName = ItemCliGetPvpItemName,
    .UnlockGet = AccountCliUnlockGet,
    .GetElementName = ItemCliGetElementName,
    .GetElement = ConstItemGetElement,
    .GetQuantity = ItemCliGetQuantity,
    .GetName = ItemCliGetName,
    .GetItemInventory = ItemCliGetItemInventory,
    .InventoryGetAgent = GmInventoryGetAgent,
    .IsAgentKnown = AvIsAgentKnown,
    .GetLevel = AgentLevel,
};
// Never null, since GmTipItemSetProcs falls back to the defaults, so callers use it unchecked.
const GmTipItemProcs* s_tipProcs = &s_tipDefaults;
// One flag for every kind and for both error messages in ReadParam: after the first report of
// either, the other is silent too.
std::atomic<bool> s_missParam;

// A child that does not exist is skipped, so composing works even when creating a text failed.
void SetText(uint32_t frameId, uint32_t code, const char16_t* coded) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        CtlTextMlSetCodedText(child, coded && coded[0] ? coded : TextEncodeId(TEXT_EMPTY));
}

void SetTexts(uint32_t frameId, uint32_t titleCode, uint32_t descCode, const char16_t* title,
              const char16_t* desc) {
    SetText(frameId, titleCode, title);
    SetText(frameId, descCode, desc);
}

// The level of the agent whose inventory holds the item; 0 when none is known.
uint32_t CarrierLevel(uint32_t itemId) {
    // The lookup goes from item to inventory to agent. The level is asked only of an agent that is
    // nonzero and known; otherwise 0 is passed on as the composition value.
    const uint32_t agent = s_tipProcs->InventoryGetAgent(s_tipProcs->GetItemInventory(itemId));
    return agent && s_tipProcs->IsAgentKnown(agent) ? s_tipProcs->GetLevel(agent) : 0;
}

void ComposeItem(const Tip& t, uint32_t itemId, uint32_t quantity, uint32_t value,
                 uint32_t titleCode, uint32_t descCode) {
    const char16_t* title = nullptr;
    const char16_t* desc = nullptr;
    // On failure both pointers are cleared, as the call may have filled one of them. Both lines
    // then show the empty text rather than half a result.
    if (!s_tipProcs->GetTooltipText(itemId, t.flags, quantity, value, &title, &desc))
        title = desc = nullptr;
    SetTexts(t.frameId, titleCode, descCode, title, desc);
}

void ComposeStackLine(const Tip& t) {
    // The composed name lives in scratch space that the next encoding may reuse.
    CArray<char16_t> name(32);
    if (const char16_t* composed = s_tipProcs->GetName(t.first, t.flags, 0))
        TextBufferAppendCoded(&name, composed);
    // A null name, or one that appended nothing, leaves the buffer empty and is passed as null,
    // which the stack line replaces with the empty text.
    SetText(t.frameId, GM_TIP_ITEM_CHILD_DESC2,
            GmTipItemStackLine(name.Count() ? name.Ptr() : nullptr,
                               s_tipProcs->GetQuantity(t.first), t.second));
}

// Composes the texts that show itemId (every text when itemId is 0).
void Compose(const Tip& t, uint32_t itemId) {
    const char16_t* title = nullptr;
    const char16_t* desc = nullptr;
    const bool all = itemId == 0;
    switch (t.kind) {
    case TIP_ITEM: {
        const uint32_t level =
            FrameTestStyles(t.frameId, GM_TIP_ITEM_STYLE_CARRIER_LEVEL) ? CarrierLevel(t.first) : 0;
        ComposeItem(t, t.first, 0, level, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC);
        return;
    }
    case TIP_KIND:
        ComposeItem(t, t.first, t.second, 0, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC);
        return;
    case TIP_STACK:
        ComposeItem(t, t.first, 0, 0, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC);
        ComposeStackLine(t);
        return;
    case TIP_PAIR:
        // Two separate tests rather than an else, so a pair made of the same item twice has both
        // halves refreshed.
        if (all || itemId == t.first)
            ComposeItem(t, t.first, 0, 0, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC);
        if (all || itemId == t.second)
            ComposeItem(t, t.second, 0, 0, GM_TIP_ITEM_CHILD_TITLE2, GM_TIP_ITEM_CHILD_DESC2);
        return;
    case TIP_PVP:
        if (!s_tipProcs->GetPvpItemName(t.first, t.flags, &title, &desc))
            title = desc = nullptr;
        break;
    case TIP_UNLOCK: {
        uintptr_t value = 0;
        // The unlock's value is an integer that holds a pointer to the description. It is assigned
        // to desc only on success, so on failure clearing the title is enough.
        if (s_tipProcs->UnlockGet(t.first, t.flags, &title, &value))
            desc = reinterpret_cast<const char16_t*>(value);
        else
            title = nullptr;
        break;
    }
    case TIP_ELEMENT: {
        // An element without a record gets the ordinary description, since the flag is read only
        // after the null check.
        const ConstItemElement* element = s_tipProcs->GetElement(t.first);
        title = s_tipProcs->GetElementName(t.first);
        desc = TextEncodeId(element && (element->flags & ELEMENT_FLAG_ALT) ? TEXT_ELEMENT_ALT
                                                                           : TEXT_ELEMENT);
        break;
    }
    }
    SetTexts(t.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC, title, desc);
}

// If creation fails the tooltip goes on without this text: setting, measuring and placing each
// check for the child again.
void CreateText(uint32_t frameId, uint32_t code, uint32_t styles, bool title) {
    const uint32_t id = FrameCreate(frameId, styles, code, CtlTextMlProc, nullptr, nullptr);
    if (!id)
        return;
    FrameSetMouseFlags(id, 0, ~0u);
    if (title)
        FrameSetTextStyle(id, TITLE_TEXT_STYLE);
}

// Reads the create parameter into the record; false (logged once) when it is missing or names
// no item, and the tooltip then stays empty.
bool ReadParam(Tip* t, const void* param) {
    // Must come before the null check: the pointer is the element id itself, so a null pointer is
    // element 0 and no error.
    if (t->kind == TIP_ELEMENT) {
        t->first = uint32_t(reinterpret_cast<uintptr_t>(param));
        return true;
    }
    if (!param) {
        if (UpcallFirstMiss(&s_missParam))
            LogMsg(LOG_ERROR, "Item tooltip: made without its item; it stays empty");
        return false;
    }
    // The parameter is read as 32-bit words, either {first, flags} or {first, second, flags}. A
    // pair given as {10, 11, 255} yields first 10, second 11 and flags 255. With the two-word form
    // w[2] lies past the end, so the kind must be checked before it is read.
    const auto* w = static_cast<const uint32_t*>(param);
    t->first = w[0];
    const bool three = t->kind == TIP_KIND || t->kind == TIP_STACK || t->kind == TIP_PAIR;
    t->second = three ? w[1] : 0;
    t->flags = three ? w[2] : w[1];
    // The ids of PvP entries and unlocks may be 0, while item ids may not. A second value of 0 is
    // refused for stacks and pairs but accepted for TIP_KIND.
    const bool isItem = t->kind != TIP_PVP && t->kind != TIP_UNLOCK;
    const bool bad = (isItem && !t->first) || (t->kind == TIP_STACK && !t->second) ||
                     (t->kind == TIP_PAIR && !t->second);
    if (bad) {
        if (UpcallFirstMiss(&s_missParam))
            LogMsg(LOG_ERROR, "Item tooltip: no item or stack size (%u, %u); it stays empty",
                   t->first, t->second);
        return false;
    }
    return true;
}

// The children have to exist before Compose, because SetText looks them up by code and would drop
// the text otherwise. The pair and the stack both use the DESC2 child, for a second description
// and for the stack line.
void Create(Tip* t) {
    const uint32_t frameId = t->frameId;
    CreateText(frameId, GM_TIP_ITEM_CHILD_TITLE, TEXT_STYLES, true);
    CreateText(frameId, GM_TIP_ITEM_CHILD_DESC, TEXT_STYLES, false);
    if (t->kind == TIP_PAIR) {
        CreateText(frameId, GM_TIP_ITEM_CHILD_TITLE2, TEXT_STYLES, true);
        CreateText(frameId, GM_TIP_ITEM_CHILD_DESC2, TEXT_STYLES, false);
    } else if (t->kind == TIP_STACK) {
        CreateText(frameId, GM_TIP_ITEM_CHILD_DESC2, STACK_STYLES, false);
    }
    Compose(*t, 0);
    // An element tooltip holds an element id in first, which could equal the number of an
    // unrelated item, so it does not listen for item changes.
    if (t->kind != TIP_ELEMENT)
        FrameRegisterMsg(frameId, UI_MSG_ITEM_CHANGED);
}

// A missing child takes no room.
Coord2f Measure(uint32_t frameId, uint32_t code, Coord2f available) {
    const uint32_t child = FrameGetChild(frameId, code);
    return child ? FrameMeasure(child, available) : Coord2f{0, 0};
}

// A title above its description, at most w wide.
Coord2f MeasurePair(uint32_t frameId, uint32_t titleCode, uint32_t descCode, float w, float h) {
    const Coord2f title = Measure(frameId, titleCode, {w, h});
    float width = std::min(std::max(0.0f, title.x), w);
    float height = std::min(title.y, h);
    const Coord2f desc = Measure(frameId, descCode, {w, h - height});
    if (desc.y != 0)
        height = std::min(height + GAP, h);
    width = std::min(std::max(width, desc.x), w);
    height = std::min(height + desc.y, h);
    return {width, height};
}

// The vertical steps here mirror Layout: half a text line separates the two pairs, a whole line
// precedes the stack line. With a text height of 12, an upper part of 59 and a stack line of 14,
// the stack tooltip is 59 + 12 + 14 = 85 high, if h allows it.
Coord2f MeasureTip(const Tip& t, float availW, float h) {
    const float w = std::min(availW, GM_TIP_ITEM_MAX_WIDTH);
    Coord2f size =
        MeasurePair(t.frameId, GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_DESC, w, h);
    const float line = FrameGetTextHeight(t.frameId);
    if (t.kind == TIP_PAIR) {
        // The second pair gets the height the first one left, held at 0 so that it is never
        // measured against a negative height.
        const Coord2f second = MeasurePair(t.frameId, GM_TIP_ITEM_CHILD_TITLE2,
                                           GM_TIP_ITEM_CHILD_DESC2, w, std::max(h - size.y, 0.0f));
        return {std::max(size.x, second.x), size.y + line * 0.5f + second.y};
    }
    if (t.kind == TIP_STACK) {
        size.y = std::min(size.y + line, h);
        const Coord2f stack = Measure(t.frameId, GM_TIP_ITEM_CHILD_DESC2, {w, h - size.y});
        size.x = std::min(std::max(size.x, stack.x), w);
        size.y = std::min(size.y + stack.y, h);
    }
    return size;
}

void Place(uint32_t frameId, uint32_t code, Rect2f* m) {
    if (const uint32_t child = FrameGetChild(frameId, code))
        FrameLayoutInMargins(child, PLACEMENT, m, nullptr);
}

// Works from top to bottom on one rectangle that is handed from text to text, so the order of the
// calls is the order on screen. A changed gap here needs the same change in MeasurePair or
// MeasureTip.
void Layout(const Tip& t, Coord2f size) {
    Rect2f m{0, 0, size.x, size.y};
    Place(t.frameId, GM_TIP_ITEM_CHILD_TITLE, &m);
    FrameMarginsShrink(GAP, EDGE_TOP, &m);
    Place(t.frameId, GM_TIP_ITEM_CHILD_DESC, &m);
    const float line = FrameGetTextHeight(t.frameId);
    if (t.kind == TIP_PAIR) {
        FrameMarginsShrink(line * 0.5f, EDGE_TOP, &m);
        Place(t.frameId, GM_TIP_ITEM_CHILD_TITLE2, &m);
        FrameMarginsShrink(GAP, EDGE_TOP, &m);
        Place(t.frameId, GM_TIP_ITEM_CHILD_DESC2, &m);
    } else if (t.kind == TIP_STACK) {
        FrameMarginsShrink(line, EDGE_TOP, &m);
        Place(t.frameId, GM_TIP_ITEM_CHILD_DESC2, &m);
    }
}

void Tip::OnCreate(void* const* record) {
    frameId = FrameId();
    // A missing record counts as a missing parameter. When ReadParam refuses, no children are made
    // and the tooltip measures them as empty.
    if (ReadParam(this, record ? record[0] : nullptr))
        Create(this);
}

void Tip::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        Layout(*this, m->clientSize);
}

// Measuring is answered here once the object exists. An item change is handled and then still
// passed on to the common control procedure, which also receives whatever this switch does not
// take.
template <Kind K> int TipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_MEASURE:
        if (const Tip* t = GmCtlFind<Tip>(hdr); t && p1) {
            const auto& m = *static_cast<const FrameMsgMeasure*>(p1);
            *m.result = MeasureTip(*t, m.w, m.h);
            return 1;
        }
        break;
    case UI_MSG_ITEM_CHANGED:
        if (const Tip* t = GmCtlFind<Tip>(hdr); t && t->kind != TIP_ELEMENT) {
            const uint32_t item = uint32_t(reinterpret_cast<uintptr_t>(p1));
            const bool pairItem = t->kind == TIP_PAIR && item == t->second;
            // Item 0 must be filtered out, because Compose takes 0 as the request to compose every
            // text.
            if (item && (item == t->first || pairItem))
                Compose(*t, item);
        }
        break;
    default:
        break;
    }
    return UiCtlProc<KindTip<K>>(hdr, p1, p2);
}

} // namespace gmtipitem
} // namespace

const char16_t* GmTipItemStackLine(const char16_t* name, uint32_t quantity, uint32_t stackSize) {
    using namespace gmtipitem;
    const char16_t* shown = name && name[0] ? name : TextEncodeId(TEXT_EMPTY);
    // The stack size is tested first to avoid a division by zero. Only full stacks count: 7 items
    // in stacks of 5 report 1 stack and the remainder is dropped, while 4 items fall through to
    // the line that gives just the stack size.
    if (stackSize && quantity / stackSize >= 1)
        return TextEncode(TEXT_STACKS, TEXT_PARAM_CODED1, shown, TEXT_PARAM_NUM1,
                          quantity / stackSize, TEXT_PARAM_NUM1 + 1, stackSize, 0);
    return TextEncode(TEXT_STACK_SIZE, TEXT_PARAM_CODED1, shown, TEXT_PARAM_NUM1, stackSize, 0);
}

void GmTipItemSetProcs(const GmTipItemProcs* procs) {
    using namespace gmtipitem;
    // The table is not copied, so it must stay alive until another one is installed or null
    // restores the defaults.
    s_tipProcs = procs ? procs : &s_tipDefaults;
}

// These wrappers give each kind an ordinary function with external linkage, as the template itself
// is local to this source file.
int GmTipItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_ITEM>(hdr, p1, p2);
}
int GmTipItemPvpProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_PVP>(hdr, p1, p2);
}
int GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_UNLOCK>(hdr, p1, p2);
}
int GmTipItemKindProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_KIND>(hdr, p1, p2);
}
int GmTipItemStackProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_STACK>(hdr, p1, p2);
}
int GmTipItemPairProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_PAIR>(hdr, p1, p2);
}
int GmTipItemElementProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return gmtipitem::TipProc<gmtipitem::TIP_ELEMENT>(hdr, p1, p2);
}
