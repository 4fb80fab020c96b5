/*
 * Runs two item windows: one where the player chooses what to salvage from an item, and one that
 * asks to confirm an upgrade. The salvage window keeps a Salvage object per frame: Build fills it
 * and the list, the list's notifications go to Select, and the buttons lead to a request and
 * usually to Close. Its list entries are small controls with their own Entry state. The upgrade
 * window keeps no state beyond its child frames. Game data, requests and the message box are
 * reached through one replaceable function table, read through P().
 */
#include "ui/game/items/inventory/invsalvage.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlbutton.h"
#include "controls/ctlframelist.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "ui/controls/uictlbtn.h"
#include "ui/game/items/controls/uictlitemimage.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/gmtipitem.h"
#include "ui/game/items/inventory/invtypes.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"
#include "ui/root/uistate.h"

#include <atomic>

namespace invsalvage {

constexpr uint32_t TEXT_CANCEL = 24, TEXT_SALVAGE = 38526, TEXT_UPGRADE = 39909;
constexpr uint32_t TEXT_PROMPT_MULTIPLE = 50580, TEXT_PROMPT_COMPONENTS = 38527,
                   TEXT_PROMPT_MATERIALS = 51162;
constexpr uint32_t TEXT_INFO_MATERIALS = 52136, TEXT_INFO_COMPONENT = 38528;
constexpr uint32_t TEXT_CONFIRM = 44177, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t TEXT_NO_ITEM = 44176, TEXT_UPGRADE_QUESTION = 52391;
constexpr uint32_t CANCEL_STYLES = 0x20000, BUTTON_STYLES = 0x20300, INFO_STYLES = 0x300;
constexpr uint32_t LIST_STYLES = 0x18300, ENTRY_STYLES = 512, BOX_STYLES = 0x254030;
constexpr uint32_t MSG_BOX_BUTTON_A = 78, MSG_BOX_BUTTON_B = 76;
// FLAG_NO_MATERIALS holds two bits, 0x1000 and 0x0100. Build tests the mask as a whole, so either
// one is enough to withhold the materials entry.
constexpr uint32_t FLAG_NO_MATERIALS = 0x1100, FLAG_PLACEHOLDER = 0x80000;
constexpr uint32_t TOOL_KIND_EXPERT = 6;
constexpr uint32_t TITLE_A = 45, TITLE_B = 46;
constexpr uint32_t NAME_FLAGS_ALL = 255, NAME_FLAGS_PLAIN = 1, NAME_FLAGS_TARGET = 65,
                   DESC_FLAGS = 69, TIP_FLAGS = 255;
constexpr uint32_t EQUIP_SLOT_ARMOR_FIRST = 2, EQUIP_SLOT_ARMOR_LAST = 8;
constexpr uint32_t ENTRY_NAME_FLAGS = 1;
constexpr uint32_t RESULT_NAME_TEXT_STYLE = 7;
// The windows' layout: buttons side by side along the bottom, at least this wide; the texts
// above the choices, half a text line apart.
constexpr float BUTTON_MIN_WIDTH = 100;
constexpr Coord2f WARNING_SIZE = {32, 32};
constexpr Coord2f ENTRY_PICTURE = {39, 48}, RESULT_PICTURE = {52, 64};
constexpr float ENTRY_GAP = 4;
constexpr unsigned ENTRY_SELECTION_LAYER = 0;

std::atomic<bool> s_missTitles, s_missBox;

// The table used unless another is installed. In a table, titleTier and entryTexts may be null and
// are checked before use; messageBox must be set but may return null; the other entries are called
// unchecked.
const InvSalvageProcs s_defaults = {
    .quantity = [](uint32_t item) { return GmItem().quantity(item); },
    .flags =
        [](uint32_t item, uint32_t* flags) {
            const ItemData* data = GmItem().data(item);
            if (!data)
                return false;
            *flags = data->flags;
            return true;
        },
    .formula = ItemCliGetFormula,
    .toolKind = ItemCliGetModifier606,
    .equipSlot = [](uint32_t item) { return GmItem().equipSlot(item); },
    .heldByHero =
        [](uint32_t item) { return GmItem().heroOfInventory(GmItem().itemInventory(item)) != 0; },
    .name = [](uint32_t item, uint32_t flags) { return ItemCliGetName(item, flags, 0); },
    .description = [](uint32_t item,
                      uint32_t flags) { return ItemCliGetDescription(item, flags, 0); },
    .titleTier = InvSalvagePlayerTitleTier,
    .salvageMaterials = ItemCliSendMsg81,
    .extract = ItemCliSendMsg82,
    .cancel = ItemCliSendMsg7F,
    .decline = ItemCliSendMsg88,
    .accept = ItemCliSendMsg89,
    .messageBox = [] { return UiScreens().messageBox; },
    .entryTexts =
        [](uint32_t item, const char16_t** name, const char16_t** description) {
            return ItemCliGetTooltipTextSimple(item, ENTRY_NAME_FLAGS, 0, name, description);
        },
};
constinit CUpcall<InvSalvageProcs> s_procs(&s_defaults);

const InvSalvageProcs& P() {
    return s_procs.Get();
}
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// A name for nesting in a coded text; one that is not a coded text is left out.
const char16_t* Name(uint32_t item, uint32_t flags) {
    // Item 0 gives null without a call to the service, so callers may pass an absent item. On null
    // they fall back to a text without the name, so nothing invalid gets nested in a coded text.
    const char16_t* name = item ? P().name(item, flags) : nullptr;
    return name && TextValidateCoded(name) ? name : nullptr;
}

void SetText(uint32_t text, const char16_t* coded) {
    if (text && coded)
        CtlTextSetCodedText(text, coded);
}

// State of one salvage window. A zero in component means nothing can be taken at that index, and
// the index doubles as the list entry's code and as the argument of extract. selected starts at
// the materials entry, which stays the choice when there is no component.
struct Salvage : CUiCtl {
    uint32_t frameId = 0;
    uint32_t item = 0;
    uint32_t component[INV_SALVAGE_COMPONENTS] = {};
    uint32_t selected = INV_SALVAGE_ENTRY_MATERIALS;
    // Fixed when the window is built: whether the stack held more than one then. OnDestroy relies
    // on it even if the stack has shrunk since.
    bool multiple = false;
    uint32_t toolId = 0;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// Places a row of buttons from the right end of the bottom edge, each at least the minimum
// width; returns the row's height.
float ButtonRow(uint32_t frame, std::initializer_list<uint32_t> rightToLeft, Rect2f* row) {
    float tallest = 0;
    // Each placed button takes its room out of row, so the next one lands to its left. A code
    // without a child is skipped, and with none at all the height is 0. The layout call fills
    // outDims.
    for (uint32_t code : rightToLeft)
        if (const uint32_t button = FrameGetChild(frame, code)) {
            FrameMarginsParams params = {};
            params.inputMask = 0x4; // at least the minimum width
            params.inputDims = Coord2f{BUTTON_MIN_WIDTH, 0};
            FrameLayoutInMargins(button, 0x89, row, &params);
            tallest = MathMax(tallest, params.outDims.y);
        }
    return tallest;
}

// A fixed size frame placed with the flags.
void PlaceFixed(uint32_t frame, uint32_t flags, Coord2f size, Rect2f* margins) {
    FrameMarginsParams params = {};
    params.inputMask = 0x1 | 0x8;
    params.inputDims = size;
    FrameLayoutInMargins(frame, flags, margins, &params);
}

uint32_t Child(const Salvage* s, uint32_t code) {
    return FrameGetChild(s->frameId, code);
}

// Without the service every title counts as tier 0, so the selection still works and the titles
// take nothing off the chance.
uint32_t TitleTier(uint32_t title) {
    if (!P().titleTier) {
        if (UpcallFirstMiss(&s_missTitles))
            LogMissingService("Salvage: title progress is not known; no tiers counted");
        return 0;
    }
    return P().titleTier(title);
}

void Select(Salvage* s, uint32_t e) {
    // Refuses a code past the materials entry and a component index that holds nothing, so
    // selected stays an index that OnSalvagePressed can send as it is.
    if (e > INV_SALVAGE_ENTRY_MATERIALS || (e < INV_SALVAGE_COMPONENTS && s->component[e] == 0))
        return;
    s->selected = e;
    const uint32_t info = Child(s, INV_SALVAGE_CHILD_INFO);
    // The warning belongs to the materials choice alone. OnLayout gives it room only while it is
    // shown, hence the layout invalidation at the end.
    if (const uint32_t warning = Child(s, INV_SALVAGE_CHILD_WARNING))
        FrameShow(warning, e == INV_SALVAGE_ENTRY_MATERIALS);
    if (e == INV_SALVAGE_ENTRY_MATERIALS) {
        SetText(info, TextEncodeId(TEXT_INFO_MATERIALS));
    } else {
        // Title tiers lower the number shown: tiers 4 and 5 give 50 - 3 * 9 = 23.
        const uint32_t p =
            InvSalvageChance(P().toolKind(s->toolId), TitleTier(TITLE_A), TitleTier(TITLE_B));
        const char16_t* name = Name(s->item, NAME_FLAGS_PLAIN);
        SetText(info, name ? TextEncode(TEXT_INFO_COMPONENT, TEXT_PARAM_NUM1, p, TEXT_PARAM_CODED1,
                                        name, 0)
                           : TextEncode(TEXT_INFO_COMPONENT, TEXT_PARAM_NUM1, p, 0));
    }
    FrameInvalidateLayout(s->frameId);
}

void Close(Salvage* s) {
    FrameDestroy(s->frameId);
}

// Asks before materials are salvaged from an item that still has components. OnSalvagePressed has
// disabled the window by now, so both ways of failing to show the box must enable it again, or its
// buttons would stay dead. The answer arrives later in OnNotify under the box's child code.
void Ask(Salvage* s) {
    const FrameProc box = P().messageBox();
    if (!box) {
        if (UpcallFirstMiss(&s_missBox))
            LogMissingService("Salvage: no message box to confirm with; nothing salvaged");
        FrameEnable(s->frameId, true);
        return;
    }
    const uint32_t dlg = FrameCreate(s->frameId, BOX_STYLES, INV_SALVAGE_CHILD_BOX, box,
                                     const_cast<char16_t*>(TextEncodeId(TEXT_CONFIRM)), nullptr);
    if (!dlg) {
        FrameEnable(s->frameId, true);
        return;
    }
    FrameSendMsg(dlg, MSG_BOX_BUTTON_A, const_cast<char16_t*>(TextEncodeId(TEXT_YES)), nullptr);
    FrameSendMsg(dlg, MSG_BOX_BUTTON_B, const_cast<char16_t*>(TextEncodeId(TEXT_NO)), nullptr);
}

bool AnyComponent(const Salvage* s) {
    return s->component[0] || s->component[1] || s->component[2];
}

void SalvageMaterials(Salvage* s) {
    P().salvageMaterials();
    // With more of the stack left the window stays for the next one.
    if (P().quantity(s->item) <= 1)
        Close(s);
}

void OnSalvagePressed(Salvage* s) {
    // Disabled first, so that a second press cannot send another request while the box is open or
    // the window is closing.
    FrameEnable(s->frameId, false);
    if (s->selected == INV_SALVAGE_ENTRY_MATERIALS) {
        if (AnyComponent(s))
            Ask(s);
        else
            SalvageMaterials(s);
        return;
    }
    P().extract(s->selected);
    Close(s);
}

void Build(Salvage* s, const InvSalvageCreate* c) {
    const uint32_t frame = s->frameId;
    // A zeroed record is used when the choices are absent, so the rest runs without null checks
    // and adds no component entries.
    static const InvSalvageCreate s_none = {};
    if (!c) {
        // Nothing to choose from: only cancelling is left.
        LogMsg(LOG_ERROR, "Salvage: opened without the salvage's choices");
        c = &s_none;
    }
    s->item = c->target;
    s->toolId = c->kit;
    s->multiple = P().quantity(c->target) > 1;
    for (uint32_t i = 0; i < INV_SALVAGE_COMPONENTS; ++i)
        s->component[i] = c->component[i];

    uint32_t flags = 0;
    const bool known = P().flags(s->item, &flags);
    const uint32_t slot = P().equipSlot(s->item);
    // An armor item, slots 2 to 8, in a hero's inventory gets no info text. The hero lookup is
    // made only for those slots. Later code copes with the absent child: Select passes 0 to
    // SetText, which ignores it, and OnLayout skips it.
    if (!(slot >= EQUIP_SLOT_ARMOR_FIRST && slot <= EQUIP_SLOT_ARMOR_LAST &&
          P().heldByHero(s->item)))
        FrameCreate(frame, INFO_STYLES, INV_SALVAGE_CHILD_INFO, CtlTextProc, nullptr, u"TxtInfo");
    FrameCreate(frame, CANCEL_STYLES, INV_SALVAGE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
    FrameCreate(frame, BUTTON_STYLES, INV_SALVAGE_CHILD_SALVAGE, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_SALVAGE)), u"BtnSalvage");
    if (const uint32_t warning =
            FrameCreate(frame, 0, INV_SALVAGE_CHILD_WARNING, CtlImgProc, nullptr, u"ImgWarning"))
        FrameShow(warning, false);
    const uint32_t list =
        FrameCreate(frame, LIST_STYLES, INV_SALVAGE_CHILD_LIST, CtlFrameListProc, nullptr, u"List");
    if (list)
        FrameAddClass(list, CtlFrameListSelectProc, 0);
    bool first = true;
    // Component entries come first, each under its own index. The first filled one becomes the
    // choice: with components {0, 812, 940}, entries 1 and 2 are added and selected is 1.
    for (uint32_t i = 0; i < INV_SALVAGE_COMPONENTS; ++i)
        if (s->component[i]) {
            if (list)
                CtlFrameListAddItem(list, ENTRY_STYLES, i, InvSalvageEntryProc, W(s->component[i]));
            if (first)
                s->selected = i;
            first = false;
        }
    // The materials entry is offered only when the flags are known and allow it, the formula is
    // not ITEM_FORMULAS, and the tool is not of kind 6. It carries an item id only for items with
    // FLAG_PLACEHOLDER. Entry::OnCreate shows the placeholder text either way, but with an id the
    // entry also gets the item's tooltip.
    if (known && !(flags & FLAG_NO_MATERIALS) && P().formula(s->item) != ITEM_FORMULAS &&
        P().toolKind(s->toolId) != TOOL_KIND_EXPERT && list)
        CtlFrameListAddItem(list, ENTRY_STYLES, INV_SALVAGE_ENTRY_MATERIALS, InvSalvageEntryProc,
                            W((flags & FLAG_PLACEHOLDER) ? s->item : 0));

    // A stack takes precedence over components in choosing the prompt: three of an item with a
    // component still get TEXT_PROMPT_MULTIPLE.
    const uint32_t promptId = s->multiple       ? TEXT_PROMPT_MULTIPLE
                              : AnyComponent(s) ? TEXT_PROMPT_COMPONENTS
                                                : TEXT_PROMPT_MATERIALS;
    const char16_t* name = Name(s->item, NAME_FLAGS_ALL);
    if (const uint32_t prompt =
            FrameCreate(frame, 0, INV_SALVAGE_CHILD_PROMPT, CtlTextProc, nullptr, u"TxtPrompt"))
        SetText(prompt,
                name ? TextEncode(promptId, TEXT_PARAM_CODED1, name, 0) : TextEncodeId(promptId));
    // The default choice may have no entry, for instance when materials were refused above and
    // there is no component, so the entry's existence is checked before it is selected.
    if (list && CtlFrameListGetItemFrameId(list, s->selected))
        CtlFrameListSetSelection(list, s->selected);
    FrameRegisterMsg(frame, UI_MSG_ITEM_REMOVED_FROM_BAG);
}

void OnNotify(Salvage* s, const FrameNotify& n) {
    switch (n.code) {
    case INV_SALVAGE_CHILD_LIST:
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED)
            Select(s, uint32_t(reinterpret_cast<uintptr_t>(n.param1)));
        break;
    case INV_SALVAGE_CHILD_SALVAGE:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK)
            OnSalvagePressed(s);
        break;
    case INV_SALVAGE_CHILD_CANCEL:
        if (n.notifyId == CTLBTN_NOTIFY_CLICK) {
            P().cancel();
            Close(s);
        }
        break;
    case INV_SALVAGE_CHILD_BOX:
        if (n.notifyId == INV_SALVAGE_BOX_NOTIFY_YES) {
            P().salvageMaterials();
            Close(s);
        } else if (n.notifyId == INV_SALVAGE_BOX_NOTIFY_NO) {
            FrameEnable(s->frameId, true);
        }
        break;
    default:
        break;
    }
}

void Salvage::OnCreate(void* const* record) {
    frameId = FrameId();
    // record[0] points to the choices here, while an Entry receives its item id as the pointer's
    // own value.
    Build(this, record ? static_cast<const InvSalvageCreate*>(record[0]) : nullptr);
}
// A single item's salvage ends here: the game screen forgets it.
void Salvage::OnDestroy() {
    if (!multiple) {
        InvSalvageMsg forget = {0, 0};
        FrameBroadcastMsg(UI_MSG_INV_SALVAGE, &forget, nullptr);
    }
}

// The texts on top, the buttons along the bottom with the warning at their left, the choices
// between.
void Salvage::OnLayout(const FrameMsgRectChanged* m) {
    // Written as negated comparisons, so that a NaN size is turned away along with zero and
    // negative ones.
    if (!m || !(m->clientSize.x > 0) || !(m->clientSize.y > 0))
        return;
    const float gap = FrameGetTextHeight(frameId) / 2;
    Rect2f margins{0, 0, m->clientSize.x, m->clientSize.y};
    // The button row is laid out in a copy, so placing the buttons and the warning does not narrow
    // the area for the texts; that area loses only the row's height and a gap, below.
    Rect2f row = margins;
    float bottom =
        ButtonRow(frameId, {INV_SALVAGE_CHILD_CANCEL, INV_SALVAGE_CHILD_SALVAGE}, &row);
    if (const uint32_t warning = Child(this, INV_SALVAGE_CHILD_WARNING); warning &&
                                                                          FrameIsShown(warning)) {
        // The warning takes what the buttons left of the row. With buttons 24 high it raises
        // bottom to 32, and a text height of 16 then reserves 32 + 8 = 40 at the bottom.
        PlaceFixed(warning, 0x85, WARNING_SIZE, &row);
        bottom = MathMax(bottom, WARNING_SIZE.y);
    }
    FrameMarginsShrink(bottom + gap, FRAME_MARGINS_BOTTOM, &margins);
    for (uint32_t code : {INV_SALVAGE_CHILD_PROMPT, INV_SALVAGE_CHILD_INFO})
        if (const uint32_t text = Child(this, code)) {
            FrameLayoutInMargins(text, 0x114, &margins, nullptr);
            FrameMarginsShrink(gap, FRAME_MARGINS_TOP, &margins);
        }
    if (const uint32_t list = Child(this, INV_SALVAGE_CHILD_LIST))
        FrameLayoutInMargins(list, 0x60, &margins, nullptr);
}

int SalvageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // There is no state object until UiCtlProc has handled creation, so messages before that go to
    // it directly.
    Salvage* s = GmCtlFind<Salvage>(hdr);
    if (!s)
        return UiCtlProc<Salvage>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_CLOSE:
        // Leaving is a cancel; the window never closes without telling the server.
        if (const uint32_t cancel = Child(s, INV_SALVAGE_CHILD_CANCEL))
            FrameSendMsg(cancel, CTLBTN_MSG_CLICK, nullptr, nullptr);
        return 1;
    case UI_MSG_ITEM_REMOVED_FROM_BAG:
        // The tool leaving the bag ends the window without a cancel request. A toolId of 0 means
        // no tool is known, so it must not match an item 0.
        if (const auto* n = static_cast<const UiMsgItemInBag*>(p1);
            n && s->toolId && n->item == s->toolId)
            Close(s);
        return 0;
    case FRAME_MSG_NOTIFY:
        if (p1)
            OnNotify(s, *static_cast<const FrameNotify*>(p1));
        return 0;
    default:
        return UiCtlProc<Salvage>(hdr, p1, p2);
    }
}

// A choice: the item's picture at the left, its name and description beside it; the
// materials entry without an item shows the placeholder text.
struct Entry : CUiCtl {
    uint32_t frameId = 0;
    uint32_t item = 0;
    bool selected = false;

    void OnCreate(void* const* record) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
    void OnUpdateContent(const FrameUpdateContentParams* p) override;
};

void Entry::OnCreate(void* const* record) {
    frameId = FrameId();
    item = uint32_t(reinterpret_cast<uintptr_t>(record ? record[0] : nullptr));
    uint32_t flags = 0;
    // Three cases show the placeholder text: no item, flags that cannot be read, and
    // FLAG_PLACEHOLDER set. Only the first goes without a tooltip, as that depends on item alone.
    const bool placeholder = !item || !P().flags(item, &flags) || (flags & FLAG_PLACEHOLDER);
    const char16_t* name = nullptr;
    const char16_t* desc = nullptr;
    if (!placeholder) {
        // When the combined lookup is absent or fails, the plain name is used and the description
        // is dropped, even if the failed call wrote to desc.
        if (!P().entryTexts || !P().entryTexts(item, &name, &desc)) {
            name = Name(item, NAME_FLAGS_PLAIN);
            desc = nullptr;
        }
        // Texts from entryTexts have not passed through Name, so they are validated here. An empty
        // description is dropped too, so no child is created for it.
        if (name && !TextValidateCoded(name))
            name = nullptr;
        if (desc && (!*desc || !TextValidateCoded(desc)))
            desc = nullptr;
        const GmCtlItemImageCreate image = {0, 0, item, GM_CTL_ITEM_TYPE_ITEM};
        if (const uint32_t picture =
                FrameCreate(frameId, 0, INV_SALVAGE_ENTRY_CHILD_IMAGE, GmCtlItemImageProc,
                            const_cast<GmCtlItemImageCreate*>(&image), nullptr))
            FrameSetMouseFlags(picture, 0, ~0u);
    }
    if (const uint32_t text =
            FrameCreate(frameId, 0, INV_SALVAGE_ENTRY_CHILD_NAME, CtlTextProc, nullptr, nullptr))
        SetText(text, name ? name : TextEncodeId(TEXT_NO_ITEM));
    if (desc)
        if (const uint32_t text = FrameCreate(frameId, 0, INV_SALVAGE_ENTRY_CHILD_DESC,
                                              CtlTextMlProc, nullptr, nullptr)) {
            CtlTextMlSetCodedText(text, desc);
            FrameSetMouseFlags(text, 0, ~0u);
        }
    if (item) {
        const GmTipItemCreate tip = {item, TIP_FLAGS};
        FrameSetTooltip(frameId, 0, GmTipItemProc, &tip, sizeof(tip));
    }
}

void Entry::OnLayout(const FrameMsgRectChanged* m) {
    if (!m || !(m->clientSize.x > 0) || !(m->clientSize.y > 0))
        return;
    Rect2f margins{0, 0, m->clientSize.x, m->clientSize.y};
    FrameMarginsShrink(ENTRY_GAP, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
    if (const uint32_t picture = FrameGetChild(frameId, INV_SALVAGE_ENTRY_CHILD_IMAGE)) {
        PlaceFixed(picture, 0x86, ENTRY_PICTURE, &margins);
        FrameMarginsShrink(ENTRY_GAP, FRAME_MARGINS_LEFT, &margins);
    }
    for (uint32_t code : {INV_SALVAGE_ENTRY_CHILD_NAME, INV_SALVAGE_ENTRY_CHILD_DESC})
        if (const uint32_t text = FrameGetChild(frameId, code))
            FrameLayoutInMargins(text, 0x114, &margins, nullptr);
}

void Entry::OnUpdateContent(const FrameUpdateContentParams* p) {
    if (p && (p->layerMask & (1u << ENTRY_SELECTION_LAYER)) && selected)
        UiArtSetSelectionFrame(frameId, p->clientRect, ENTRY_SELECTION_LAYER, true, false,
                               nullptr);
}

// Gives the size the entry needs at width w, using the same gaps as OnLayout. For w = 200 with a
// picture, side is 39 + 4 = 43 and the texts get 200 - 43 - 8 = 149; the height is that of both
// texts together, but at least 48. Without a picture the texts get 192. A width too small for the
// gaps gives the texts room 0 instead of a negative one.
Coord2f MeasureEntry(const Entry& e, float w) {
    float textH = 0, textW = 0;
    const bool picture = FrameGetChild(e.frameId, INV_SALVAGE_ENTRY_CHILD_IMAGE) != 0;
    const float side = picture ? ENTRY_PICTURE.x + ENTRY_GAP : 0;
    for (uint32_t code : {INV_SALVAGE_ENTRY_CHILD_NAME, INV_SALVAGE_ENTRY_CHILD_DESC})
        if (const uint32_t text = FrameGetChild(e.frameId, code)) {
            const float room = MathMax(w - side - 2 * ENTRY_GAP, 0.0f);
            const Coord2f size = FrameMeasure(text, Coord2f{room, 0});
            textH += size.y;
            textW = MathMax(textW, size.x);
        }
    return Coord2f{side + textW + 2 * ENTRY_GAP,
                   MathMax(textH, picture ? ENTRY_PICTURE.y : 0.0f)};
}

int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    Entry* e = GmCtlFind<Entry>(hdr);
    if (!e)
        return UiCtlProc<Entry>(hdr, p1, p2);
    switch (hdr->msgId) {
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        // Repeated messages change nothing, so the entry is redrawn only when its state flips.
        if (e->selected != (hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT)) {
            e->selected = !e->selected;
            FrameInvalidateContent(e->frameId);
        }
        return 0;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            *m->result = MeasureEntry(*e, m->w);
            return 1;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Entry>(hdr, p1, p2);
}

// Builds the window from a record that may be null: the question then stands without names, the
// picture gets item 0, and the name and description stay unset.
void BuildUpgrade(uint32_t frame, const InvUpgradeCreate* c) {
    const char16_t* upgrade = c ? Name(c->upgrade, NAME_FLAGS_PLAIN) : nullptr;
    const char16_t* target = c ? Name(c->target, NAME_FLAGS_TARGET) : nullptr;
    if (const uint32_t q =
            FrameCreate(frame, 0, INV_UPGRADE_CHILD_QUESTION, CtlTextProc, nullptr, u"Question"))
        SetText(q, upgrade && target ? TextEncode(TEXT_UPGRADE_QUESTION, TEXT_PARAM_CODED1, upgrade,
                                                  TEXT_PARAM_CODED1 + 1, target, 0)
                                     : TextEncodeId(TEXT_UPGRADE_QUESTION));
    const uint32_t result = c ? c->result : 0;
    const GmCtlItemImageCreate image = {0, 0, result, GM_CTL_ITEM_TYPE_ITEM};
    FrameCreate(frame, 0, INV_UPGRADE_CHILD_IMAGE, GmCtlItemImageProc,
                const_cast<GmCtlItemImageCreate*>(&image), u"ImgItem");
    if (const uint32_t n =
            FrameCreate(frame, 0, INV_UPGRADE_CHILD_NAME, CtlTextProc, nullptr, u"TxtName")) {
        FrameSetTextStyle(n, RESULT_NAME_TEXT_STYLE);
        SetText(n, Name(result, NAME_FLAGS_TARGET));
    }
    if (const uint32_t d = FrameCreate(frame, 0, INV_UPGRADE_CHILD_DESCRIPTION, CtlTextProc,
                                       nullptr, u"TxtDesc")) {
        const char16_t* desc = result ? P().description(result, DESC_FLAGS) : nullptr;
        SetText(d, desc && TextValidateCoded(desc) ? desc : nullptr);
    }
    FrameCreate(frame, BUTTON_STYLES, INV_UPGRADE_CHILD_CANCEL, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_CANCEL)), u"BtnCancel");
    FrameCreate(frame, BUTTON_STYLES, INV_UPGRADE_CHILD_APPLY, UiCtlBtnProc,
                const_cast<char16_t*>(TextEncodeId(TEXT_UPGRADE)), u"BtnApply");
}

// The question on top, the buttons along the bottom, the result's picture at the left between
// them with its name and description beside it.
void LayoutUpgrade(uint32_t frame, Coord2f size) {
    if (!(size.x > 0) || !(size.y > 0))
        return;
    const float gap = FrameGetTextHeight(frame) / 2;
    Rect2f margins{0, 0, size.x, size.y};
    Rect2f row = margins;
    const float bottom =
        ButtonRow(frame, {INV_UPGRADE_CHILD_CANCEL, INV_UPGRADE_CHILD_APPLY}, &row);
    FrameMarginsShrink(bottom + gap, FRAME_MARGINS_BOTTOM, &margins);
    if (const uint32_t question = FrameGetChild(frame, INV_UPGRADE_CHILD_QUESTION)) {
        FrameLayoutInMargins(question, 0x114, &margins, nullptr);
        FrameMarginsShrink(gap, FRAME_MARGINS_TOP, &margins);
    }
    if (const uint32_t picture = FrameGetChild(frame, INV_UPGRADE_CHILD_IMAGE)) {
        PlaceFixed(picture, 0x94, RESULT_PICTURE, &margins);
        FrameMarginsShrink(gap, FRAME_MARGINS_LEFT, &margins);
    }
    if (const uint32_t name = FrameGetChild(frame, INV_UPGRADE_CHILD_NAME))
        FrameLayoutInMargins(name, 0x114, &margins, nullptr);
    if (const uint32_t desc = FrameGetChild(frame, INV_UPGRADE_CHILD_DESCRIPTION))
        FrameLayoutInMargins(desc, 0x60, &margins, nullptr);
}

int UpgradeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* r = static_cast<const FrameMsgRectChanged*>(p1))
            LayoutUpgrade(frame, r->clientSize);
        break;
    case FRAME_MSG_CREATE:
        BuildUpgrade(frame,
                     static_cast<const InvUpgradeCreate*>(p1 ? *static_cast<void**>(p1) : nullptr));
        break;
    case FRAME_MSG_CLOSE:
        // The decline hangs on the close message, so Cancel goes through FrameClose, while Apply
        // sends its own answer and destroys the frame directly.
        P().decline();
        break;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->notifyId == CTLBTN_NOTIFY_CLICK) {
            if (n->code == INV_UPGRADE_CHILD_CANCEL) {
                FrameClose(frame);
            } else if (n->code == INV_UPGRADE_CHILD_APPLY) {
                P().accept();
                FrameDestroy(frame);
            }
            // Returns at once because the frame may be gone by now; clicks from other children end
            // here too.
            return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace invsalvage

uint32_t InvSalvageChance(uint32_t toolKind, uint32_t tier45, uint32_t tier46) {
    if (toolKind == invsalvage::TOOL_KIND_EXPERT)
        return 0;
    // Summed in 64 bits so that large tiers cannot wrap. Each tier takes off 3: 16 in all leave 2,
    // and 17 give 51, which is cut to 0 instead of going below it.
    const uint64_t fall = 3ull * (uint64_t(tier45) + tier46);
    return fall >= 50 ? 0 : uint32_t(50 - fall);
}

// Default for titleTier. The level is found in two steps: the title's progress names a tier in
// record[2], and that tier's own record holds the level. No progress, a zero in record[1] or an
// unknown tier counts as 0, which takes nothing off in InvSalvageChance.
uint32_t InvSalvagePlayerTitleTier(uint32_t title) {
    const CharCliTitleProgress* progress = CharCliTitleProgressGet(title);
    if (!progress || !progress->record[1])
        return 0;
    const CharCliTitle* tier = CharCliTitleGet(progress->record[2]);
    return tier ? tier->level : 0;
}

void InvSalvageInstall(const InvSalvageProcs* procs) {
    invsalvage::s_procs.Install(procs);
}

int InvSalvageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invsalvage::SalvageProc(hdr, p1, p2);
}

int InvSalvageEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invsalvage::EntryProc(hdr, p1, p2);
}

int InvUpgradeProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invsalvage::UpgradeProc(hdr, p1, p2);
}
