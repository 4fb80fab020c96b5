/*
 * Runs the window that copies the current character into mercenary slots and dismisses such
 * copies. The Roster control builds the child frames and owns the selected slot, the chatter
 * choice and the slot count; it tells the picker and the preview by message what to show. The
 * picker reports clicks back by notification, and SelectSlot then updates the texts, the buttons
 * and both views. Slot contents are read from the hero data each time they are needed, through
 * replaceable procs, and changes go out through Create and Dismiss.
 */
#include "ui/game/agents/gmmercenaryroster.h"

#include "game/account/acctcli.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frame.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "const/constchar.h"
#include "game/item/itcli.h"
#include "game/mission/mscliapi.h"
#include "ui/char/chardelete.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlspin.h"
#include "ui/game/items/gmdoll.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/screen/gmctlbase.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

namespace gmmercenaryroster {

constexpr uint32_t TEXT_APPLY = 93651, TEXT_CANCEL = 24, TEXT_RANDOM = 93650,
                   TEXT_SPINNER = 93650, TEXT_LITERAL = 8, TEXT_ALREADY_COPIED = 93733,
                   TEXT_EMPTY_SLOT = 93734;
// The position in this table is the chatter number that Create sends, so the entries must keep
// their order. Sorting them by text id would move the last two and pair texts with the wrong
// numbers.
constexpr uint32_t CHATTER_TEXTS[MERC_CHATTER_OPTIONS] = {
    93735, 93751, 93767, 93783, 93799, 93815, 93831, 93847, 93863, 93879, 93927, 93943, 93895, 93911};
constexpr uint32_t FEATURE_FIRST = 119, FEATURE_LAST = 121;
constexpr uint32_t BUTTON_STYLES = 0x20000, PREVIEW_STYLES = 0x1040, SPINNER_STYLES = 0x8000;
constexpr uint32_t CONFIRM_STYLES = 0x30, CONFIRM_CLASS_FLAGS = 0;
constexpr uint32_t SPINNER_MSG_RANGE = 79;
constexpr int32_t SPINNER_RANGE[2] = {0, 10};
constexpr uint32_t SPINNER_NOTIFY_DOWN = 6, SPINNER_NOTIFY_UP = 7;
constexpr uint32_t NOTIFY_ACTIVATE = 6;
constexpr uint32_t UI_MSG_ITEM_CHANGED_A = 0x100000ED, UI_MSG_ITEM_CHANGED_B = 0x100000F0;
constexpr uint32_t PICKER_BACKDROP = 0xFF100060, PICKER_SELECTED = 0xFFF0D050,
                   PREVIEW_BACKDROP = 0xFF808080;
constexpr uint32_t MISSING_DYE = 43;
constexpr float PORTRAIT_SIZE = 84, FADE_SECONDS = 1, FADE_TICK = 0.01666f;
constexpr uint32_t FIRST_ARMOUR_SLOT = 2, BODY_COSTUME_SLOT = 7,
                   HAT_COSTUME_SLOT = 8;
constexpr uint32_t SHOWS_BODY_COSTUME = 0x10, SHOWS_HAT_COSTUME = 0x40;
constexpr uint32_t HERO_PARTS = 5;
// Counted in characters, not bytes, and taken from the field so that the bound in SlotName follows
// its size.
constexpr size_t HERO_NAME_CHARS = sizeof(CharCliHeroData::name) / sizeof(char16_t);

// ---- The services ----

const char16_t* MercCharName() {
    return CharCliPlayerGetCharName(MissionCliGetPlayerId());
}
void MercCreate(uint32_t hero, uint32_t chatter) {
    CharCliMercenarySendSet(hero, chatter);
}
uint32_t MercPlayerAppearance() {
    return CharCliAgentGetComposite(CharCliAgentGetControlled());
}
bool MercPlayerEquipped(uint32_t slot, uint32_t* item, uint32_t* dye) {
    uint32_t state = 0;
    *item = ItemCliGetEquippedItem(GmAgentGetInventory(CharCliAgentGetControlled()), slot, &state);
    *dye = 0;
    return *item != 0;
}
const GmMercenaryProcs s_mercDefaults = {
    .SlotHero = ConstCharGetMercenaryHero,
    .HeroData = CharCliHeroGetData,
    .FeatureCount = AccountCliFeatureGetCount,
    .CharName = MercCharName,
    .Create = MercCreate,
    .Dismiss = CharCliMercenarySendAdd,
    .PlayerAppearance = MercPlayerAppearance,
    .PlayerEquipped = MercPlayerEquipped,
    .VisMask = CharCliGetStatsVisMask,
    .Spinner = UiCtlSpinProc,
    .Doll = GmDollProc,
};
constinit CUpcall<GmMercenaryProcs> s_mercProcs(&s_mercDefaults);
std::atomic<bool> s_mercSpinnerMiss;
const GmMercenaryProcs& MercSvc() {
    return s_mercProcs.Get();
}

// ---- Slots ----

const CharCliHeroData* SlotData(uint32_t slot) {
    // Null covers both a slot out of range and a hero without data, so callers need one check. The
    // range test comes first to keep a bad slot from reaching SlotHero.
    if (slot >= MERC_SLOTS)
        return nullptr;
    const uint32_t hero = MercSvc().SlotHero(slot);
    return MercSvc().HeroData(hero);
}
bool SlotFilled(uint32_t slot) {
    const CharCliHeroData* d = SlotData(slot);
    return d && d->mercenary != 0;
}
// The name the server stored: bounded, whatever the record holds.
std::u16string SlotName(uint32_t slot) {
    const CharCliHeroData* d = SlotData(slot);
    if (!d)
        return {};
    // Stops at the terminator or at the field's capacity, so a name that fills the field without a
    // terminator is read whole and not past its end.
    size_t n = 0;
    while (n < HERO_NAME_CHARS && d->name[n])
        ++n;
    return std::u16string(d->name, n);
}

// Carries a number in a pointer-sized message parameter. Receivers cast it back and must not
// dereference it.
void* Word(uint32_t value) {
    return reinterpret_cast<void*>(uintptr_t(value));
}
// The portraits and the preview show a backdrop: their dolls need the style that makes one.
constexpr uint32_t MERC_DOLL_STYLES = DOLL_STYLE_BACKGROUND | 0x40;

void SendBackdrop(uint32_t doll, uint32_t color) {
    const GmDollColorParam p{color, 1};
    FrameSendMsg(doll, DOLL_MSG_SET_BACKGROUND_COLOR, const_cast<GmDollColorParam*>(&p), nullptr);
}

// Dresses a doll as a slot's mercenary or, for an empty slot, as the current character.
void DressDoll(uint32_t doll, uint32_t slot) {
    const GmMercenaryProcs& p = MercSvc();
    if (const CharCliHeroData* d = SlotData(slot); d && d->mercenary) {
        FrameSendMsg(doll, DOLL_MSG_SET_APPEARANCE, Word(d->mercenary), nullptr);
        for (uint32_t i = 0; i < HERO_PARTS; ++i) {
            const uint32_t word = d->parts[i];
            // The low half is the component and the high half the dye. 0x00050123 gives component
            // 0x123 with dye 5, 0x00000123 gives the same component with MISSING_DYE, and a zero
            // low half means no part.
            if (!(word & 0xFFFF))
                continue;
            const uint32_t dye = word >> 16 ? word >> 16 : MISSING_DYE;
            const GmDollComponentParam c{word & 0xFFFF, dye, d->colors[i]};
            FrameSendMsg(doll, DOLL_MSG_SET_COMPONENT, const_cast<GmDollComponentParam*>(&c),
                         nullptr);
        }
        return;
    }
    FrameSendMsg(doll, DOLL_MSG_SET_APPEARANCE, Word(p.PlayerAppearance()), nullptr);
    const uint32_t vis = p.VisMask();
    for (uint32_t s = FIRST_ARMOUR_SLOT; s <= HAT_COSTUME_SLOT; ++s) {
        // Slots 2 to 6 are tried whatever the mask holds; slots 7 and 8 need their bit. A mask of
        // 0x10 shows the body costume and hides the hat costume.
        if ((s == BODY_COSTUME_SLOT && !(vis & SHOWS_BODY_COSTUME)) ||
            (s == HAT_COSTUME_SLOT && !(vis & SHOWS_HAT_COSTUME)))
            continue;
        uint32_t item = 0, dye = 0;
        if (!p.PlayerEquipped(s, &item, &dye))
            continue;
        const GmDollEquipParam e{item, s, dye};
        FrameSendMsg(doll, DOLL_MSG_SET_EQUIP_SLOT, const_cast<GmDollEquipParam*>(&e), nullptr);
    }
}

// ---- Fading dolls ----

struct Fade {
    float seconds = FADE_SECONDS; // done
};
// Restarting during a fade begins again at 0, and the pending timer is replaced rather than
// doubled.
void FadeStart(uint32_t frameId, Fade* f) {
    f->seconds = 0;
    FrameKillTimer(frameId, MERC_FADE_TIMER);
    FrameSetTimer(frameId, MERC_FADE_TIMER, FADE_TICK);
}
// One tick of the timer (late ticks count their whole time): the opacity now, and whether the
// fade goes on.
float FadeTick(uint32_t frameId, Fade* f, float elapsed, bool* more) {
    // Negative time counts as 0 and the sum is capped. At 0.9 seconds a tick of 0.3 gives 1, so
    // the opacity ends at exactly 1 and no further timer is set.
    f->seconds = std::min(f->seconds + std::max(elapsed, 0.0f), FADE_SECONDS);
    *more = f->seconds < FADE_SECONDS;
    FrameKillTimer(frameId, MERC_FADE_TIMER);
    if (*more)
        FrameSetTimer(frameId, MERC_FADE_TIMER, FADE_TICK);
    return f->seconds / FADE_SECONDS;
}
void SendOpacity(uint32_t doll, float opacity) {
    FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
}

// ---- The slot picker ----

struct Picker final : CUiCtl {
    void OnCreate(void* const*) override { FrameApplyForm(FrameId(), u"GmView-StylistOptions"); }

    // The portraits are the child frames with codes from 0 to count - 1; the code is the slot
    // number.
    uint32_t count = 0;
    int32_t selected = -1;
    Fade fade;
};

void PickerMark(uint32_t frameId, uint32_t slot, bool selected) {
    if (const uint32_t doll = FrameGetChild(frameId, slot))
        SendBackdrop(doll, selected ? PICKER_SELECTED : PICKER_BACKDROP);
}
// Filled slots start invisible and fade in on the timer; empty ones are set to full opacity at
// once, because the timer handler passes over them.
void PickerRefresh(uint32_t frameId, Picker* p) {
    for (uint32_t slot = 0; slot < p->count; ++slot) {
        const uint32_t doll = FrameGetChild(frameId, slot);
        if (!doll)
            continue;
        DressDoll(doll, slot);
        SendOpacity(doll, SlotFilled(slot) ? 0.0f : 1.0f);
    }
    FadeStart(frameId, &p->fade);
}
// Changes just the difference: going from 5 to 3 destroys portraits 3 and 4, going from 3 to 5
// creates them. New dolls have a backdrop but no appearance until a refresh dresses them.
void PickerSetCount(uint32_t frameId, Picker* p, uint32_t count) {
    count = std::min(count, MERC_SLOTS);
    for (uint32_t slot = count; slot < p->count; ++slot)
        if (const uint32_t doll = FrameGetChild(frameId, slot))
            FrameDestroy(doll);
    for (uint32_t slot = p->count; slot < count; ++slot)
        if (const uint32_t doll =
                FrameCreate(frameId, MERC_DOLL_STYLES, slot, MercSvc().Doll, nullptr, nullptr))
            SendBackdrop(doll, PICKER_BACKDROP);
    p->count = count;
    // The selection may lie on a portrait that was just destroyed; PickerMark then finds no child
    // and does nothing.
    if (p->selected >= 0)
        PickerMark(frameId, uint32_t(p->selected), true);
    FrameInvalidateLayout(frameId);
}

// ---- The window ----

struct Roster final : CUiCtl {
    void OnCreate(void* const*) override;

    int32_t selected = -1;
    // Index into CHATTER_TEXTS. ShowChatter does not check it, so whoever changes it must keep it
    // below MERC_CHATTER_OPTIONS.
    uint32_t chatter = 0;
    // Read once in Build; slots gained while the window is open do not appear until it is built
    // again.
    uint32_t available = 0;
};

// Gives 0 for a child that was not created, such as the spinner without a spin control; the
// helpers below skip that case.
uint32_t Child(uint32_t frameId, uint32_t code) {
    return FrameGetChild(frameId, code);
}
void ShowChild(uint32_t frameId, uint32_t code, bool shown) {
    if (const uint32_t c = Child(frameId, code))
        FrameShow(c, shown);
}
void EnableChild(uint32_t frameId, uint32_t code, bool enabled) {
    if (const uint32_t c = Child(frameId, code))
        FrameEnable(c, enabled);
}
void SetText(uint32_t frameId, uint32_t code, const char16_t* coded) {
    if (const uint32_t c = Child(frameId, code))
        CtlTextMlSetCodedText(c, coded);
}
void ShowChatter(uint32_t frameId, const Roster& r) {
    SetText(frameId, MERC_CHILD_COST_TEXT, TextEncodeId(CHATTER_TEXTS[r.chatter]));
}

// Whether the current character already has a copy in one of the available slots.
bool CharacterCopied(const Roster& r) {
    // Copies are recognised by name alone, with an exact comparison. Without a name for the
    // character no copy can be found and the result is false.
    const char16_t* own = MercSvc().CharName();
    if (!own || !own[0])
        return false;
    for (uint32_t slot = 0; slot < r.available; ++slot)
        if (SlotFilled(slot) && SlotName(slot) == own)
            return true;
    return false;
}

// Leaves the window in one of three states. A filled slot shows its name and enables APPLY, an
// empty one offers the chatter choice and RANDOM, and an empty one for a character already copied
// shows a notice with both buttons off.
void SelectSlot(uint32_t frameId, Roster* r, uint32_t slot) {
    r->selected = int32_t(slot);
    if (const uint32_t preview = Child(frameId, MERC_CHILD_PREVIEW))
        FrameSendMsg(preview, MERC_PREVIEW_MSG_SHOW, Word(slot), nullptr);
    if (const uint32_t picker = Child(frameId, MERC_CHILD_PICKER))
        FrameSendMsg(picker, MERC_PICKER_MSG_SELECT, Word(slot), nullptr);
    bool chooser = false;
    // APPLY leads to dismissal and RANDOM to creation, so a filled slot enables the first and an
    // empty one at most the second.
    if (SlotFilled(slot)) {
        const std::u16string name = SlotName(slot);
        SetText(frameId, MERC_CHILD_INFO_TEXT,
                TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL1, name.c_str(), 0u));
        EnableChild(frameId, MERC_CHILD_APPLY, true);
    } else {
        chooser = !CharacterCopied(*r);
        SetText(frameId, MERC_CHILD_INFO_TEXT,
                TextEncodeId(chooser ? TEXT_EMPTY_SLOT : TEXT_ALREADY_COPIED));
        EnableChild(frameId, MERC_CHILD_APPLY, false);
    }
    ShowChild(frameId, MERC_CHILD_SPINNER, chooser);
    ShowChild(frameId, MERC_CHILD_COST_TEXT, chooser);
    EnableChild(frameId, MERC_CHILD_RANDOM, chooser);
    // Layout leaves out hidden children, so showing or hiding the chooser moves the others.
    FrameInvalidateLayout(frameId);
}

// After a change to the selected slot the preview and picker read it again.
void Reselect(uint32_t frameId, Roster* r) {
    // The cast needs a selection of 0 or more; both callers have passed SelectedHero by then.
    const uint32_t slot = uint32_t(r->selected);
    if (const uint32_t picker = Child(frameId, MERC_CHILD_PICKER))
        FrameSendMsg(picker, MERC_PICKER_MSG_REFRESH, Word(slot), nullptr);
    SelectSlot(frameId, r, slot);
}

// The hero id is written as soon as the slot is in range, even if the result is then false, so use
// it only after a true result.
bool SelectedHero(const Roster& r, uint32_t* hero) {
    if (r.selected < 0 || uint32_t(r.selected) >= MERC_SLOTS)
        return false;
    *hero = MercSvc().SlotHero(uint32_t(r.selected));
    return MercSvc().HeroData(*hero) != nullptr;
}

void OpenConfirm(uint32_t frameId, Roster* r) {
    // One dialog at a time: an open one blocks a second, even if another slot has been selected
    // since.
    if (Child(frameId, MERC_CHILD_CONFIRM) || r->selected < 0 || !SlotFilled(uint32_t(r->selected)))
        return;
    const std::u16string name = SlotName(uint32_t(r->selected));
    if (name.empty()) {
        LogMsg(LOG_ERROR, "Mercenary roster: slot %d has no name to confirm", r->selected);
        return;
    }
    // The dialog gets the address of this pointer inside record. Name, pointer and record are
    // locals, so they are valid only until this function returns.
    const char16_t* text = name.c_str();
    void* record[1] = {&text};
    const uint32_t dialog =
        FrameCreate(frameId, CONFIRM_STYLES, MERC_CHILD_CONFIRM, UiChNameConfirmProc, record, nullptr);
    if (dialog)
        FrameAddClass(dialog, UiCtlDlgProc, CONFIRM_CLASS_FLAGS);
}

// The dialog stays open while the player may pick another slot: only the mercenary whose name
// was typed is dismissed.
void Dismiss(uint32_t frameId, Roster* r, const char16_t* confirmed) {
    // Example: the dialog opens for slot 0, the player then selects slot 1 and confirms slot 0's
    // name. That name is compared with slot 1's, differs, and nothing is sent.
    uint32_t hero = 0;
    if (!SelectedHero(*r, &hero))
        return;
    if (!confirmed || !SlotFilled(uint32_t(r->selected)) ||
        SlotName(uint32_t(r->selected)) != confirmed) {
        LogMsg(LOG_ERROR, "Mercenary roster: the confirmed name is not slot %d's; nothing dismissed",
               r->selected);
        return;
    }
    MercSvc().Dismiss(hero);
    Reselect(frameId, r);
}

// The slot, copy and chatter conditions are tested again here, independently of whether RANDOM is
// enabled.
void CreateMercenary(uint32_t frameId, Roster* r) {
    uint32_t hero = 0;
    // Only an empty slot, for a character without a copy, with a chatter choice.
    if (!SelectedHero(*r, &hero) || SlotFilled(uint32_t(r->selected)) || CharacterCopied(*r) ||
        r->chatter >= MERC_CHATTER_OPTIONS)
        return;
    MercSvc().Create(hero, r->chatter);
    Reselect(frameId, r);
}

void StepChatter(uint32_t frameId, Roster* r, int32_t step) {
    // Adding the option count keeps the left side of % from going negative. With 14 options,
    // stepping down from 0 gives 13 % 14 = 13, and stepping up from 13 gives 28 % 14 = 0.
    r->chatter = uint32_t((int32_t(r->chatter) + step + int32_t(MERC_CHATTER_OPTIONS)) %
                          int32_t(MERC_CHATTER_OPTIONS));
    ShowChatter(frameId, *r);
}

uint32_t MakeButton(uint32_t frameId, uint32_t code, uint32_t text, const char16_t* name) {
    return FrameCreate(frameId, BUTTON_STYLES, code, UiCtlBtnProc,
                       const_cast<char16_t*>(TextEncodeId(text)), name);
}
uint32_t MakeText(uint32_t frameId, uint32_t code, const char16_t* name) {
    return FrameCreate(frameId, 0, code, CtlTextMlProc, nullptr, name);
}

void Build(uint32_t frameId, Roster* r) {
    const GmMercenaryProcs& p = MercSvc();
    MakeButton(frameId, MERC_CHILD_APPLY, TEXT_APPLY, u"Apply");
    MakeButton(frameId, MERC_CHILD_CANCEL, TEXT_CANCEL, u"Cancel");
    MakeButton(frameId, MERC_CHILD_RANDOM, TEXT_RANDOM, u"Random");
    FrameCreate(frameId, PREVIEW_STYLES, MERC_CHILD_PREVIEW, GmMercenaryPreviewProc, nullptr,
                u"Preview");
    // The spin control may be null; the window then still opens, with the chatter staying at 0.
    if (p.Spinner) {
        if (const uint32_t spinner =
                FrameCreate(frameId, SPINNER_STYLES, MERC_CHILD_SPINNER, p.Spinner,
                            const_cast<char16_t*>(TextEncodeId(TEXT_SPINNER)), u"SpinnerChatter"))
            FrameSendMsg(spinner, SPINNER_MSG_RANGE, const_cast<int32_t*>(SPINNER_RANGE), nullptr);
    } else if (UpcallFirstMiss(&s_mercSpinnerMiss)) {
        LogMissingService("Mercenary roster: no spin control; the chatter cannot be stepped");
    }
    MakeText(frameId, MERC_CHILD_COST_TEXT, u"CostText");
    MakeText(frameId, MERC_CHILD_INFO_TEXT, u"InfoText");
    FrameCreate(frameId, 0, MERC_CHILD_PICKER, GmMercenaryPickerProc, nullptr, u"RosterPicker");
    FrameApplyForm(frameId, u"GmView-MercenaryRoster");

    r->selected = -1;
    r->chatter = 0;
    r->available = GmMercenaryAvailableSlots();
    // The picker needs its count before SelectSlot below, because it turns a slot at or above its
    // count into no selection.
    if (const uint32_t picker = Child(frameId, MERC_CHILD_PICKER))
        FrameSendMsg(picker, MERC_PICKER_MSG_SET_COUNT, Word(r->available), nullptr);
    SelectSlot(frameId, r, 0);
    ShowChatter(frameId, *r);
    // The portraits were created undressed; this last message dresses them and starts their fade.
    if (const uint32_t picker = Child(frameId, MERC_CHILD_PICKER))
        FrameSendMsg(picker, MERC_PICKER_MSG_REFRESH_ALL, nullptr, nullptr);
}

void OnNotify(uint32_t frameId, Roster* r, const FrameNotify& n) {
    switch (n.code) {
    case MERC_CHILD_APPLY:
        if (n.notifyId == NOTIFY_ACTIVATE)
            OpenConfirm(frameId, r);
        break;
    case MERC_CHILD_CONFIRM:
        if (n.notifyId == UICH_DLG_NOTIFY_DONE)
            Dismiss(frameId, r, static_cast<const char16_t*>(n.param1));
        break;
    case MERC_CHILD_RANDOM:
        if (n.notifyId == NOTIFY_ACTIVATE)
            CreateMercenary(frameId, r);
        break;
    case MERC_CHILD_CANCEL:
        // Destroys the window from inside its own notification. Nothing after this may use frameId
        // or r; the window procedure returns directly.
        if (n.notifyId == NOTIFY_ACTIVATE)
            FrameDestroy(frameId);
        break;
    case MERC_CHILD_SPINNER:
        // The chatter moves by the direction of the notice; the spinner's own value is not read.
        if (n.notifyId == SPINNER_NOTIFY_DOWN)
            StepChatter(frameId, r, -1);
        else if (n.notifyId == SPINNER_NOTIFY_UP)
            StepChatter(frameId, r, 1);
        break;
    case MERC_CHILD_PICKER: {
        const uint32_t slot = uint32_t(reinterpret_cast<uintptr_t>(n.param1));
        if (n.notifyId == MERC_PICKER_NOTIFY_CLICKED && slot < r->available)
            SelectSlot(frameId, r, slot);
        break;
    }
    default:
        break;
    }
}

// The picker across the top, the preview below on the left, the texts and the chatter choice
// beside it and the buttons along the bottom.
void Layout(uint32_t frameId, Coord2f size) {
    // Heights count upwards from the bottom edge, so top is the upper limit still free. In a frame
    // 400 high a picker of 84 is placed at 316, and top becomes 316.
    float top = size.y;
    if (const uint32_t picker = Child(frameId, MERC_CHILD_PICKER)) {
        const float h = std::min(FrameMeasure(picker, Coord2f{size.x, 0}).y, top);
        FrameSetRect(picker, Coord2f{0, top - h}, Coord2f{size.x, h});
        top -= h;
    }
    float buttons = 0, x = size.x;
    // Placed from the right edge leftwards in this order, CANCEL outermost. With a width of 500
    // and buttons of 80, 100 and 90 they start at 420, 320 and 230. The tallest one sets the
    // height of the bottom strip.
    for (uint32_t code : {MERC_CHILD_CANCEL, MERC_CHILD_APPLY, MERC_CHILD_RANDOM}) {
        const uint32_t b = Child(frameId, code);
        if (!b)
            continue;
        const Coord2f d = FrameMeasure(b, Coord2f{size.x, 0});
        x -= d.x;
        FrameSetRect(b, Coord2f{std::max(x, 0.0f), 0}, d);
        buttons = std::max(buttons, d.y);
    }
    const float body = std::max(top - buttons, 0.0f);
    const float half = size.x / 2;
    if (const uint32_t preview = Child(frameId, MERC_CHILD_PREVIEW))
        FrameSetRect(preview, Coord2f{0, buttons}, Coord2f{half, body});
    float y = top;
    for (uint32_t code : {MERC_CHILD_INFO_TEXT, MERC_CHILD_SPINNER, MERC_CHILD_COST_TEXT}) {
        const uint32_t c = Child(frameId, code);
        // Hidden children take no room, so the next one moves up into their place.
        if (!c || !FrameIsShown(c))
            continue;
        const float h = std::min(FrameMeasure(c, Coord2f{size.x - half, 0}).y, y);
        FrameSetRect(c, Coord2f{half, y - h}, Coord2f{size.x - half, h});
        y -= h;
    }
    if (const uint32_t dialog = Child(frameId, MERC_CHILD_CONFIRM)) {
        const Coord2f d = FrameMeasure(dialog, Coord2f{size.x, size.y});
        FrameSetRect(dialog, Coord2f{(size.x - d.x) / 2, (size.y - d.y) / 2}, d);
    }
}

} // namespace gmmercenaryroster

using namespace gmmercenaryroster;

void GmMercenaryInstall(const GmMercenaryProcs* procs) {
    s_mercProcs.Install(procs);
}

uint32_t GmMercenaryAvailableSlots() {
    // Summed in 64 bits so that three 32-bit counts cannot wrap round; the clamp comes before the
    // narrowing.
    uint64_t total = 0;
    for (uint32_t f = FEATURE_FIRST; f <= FEATURE_LAST; ++f)
        total += MercSvc().FeatureCount(f);
    return uint32_t(std::min<uint64_t>(total, MERC_SLOTS));
}

void Roster::OnCreate(void* const*) {
    Build(FrameId(), this);
}

int GmMercenaryRosterProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    Roster* r = GmCtlFind<Roster>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        if (r && p1)
            OnNotify(frameId, r, *static_cast<const FrameNotify*>(p1));
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            gmmercenaryroster::Layout(frameId, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        // Goes on to UiCtlProc after the layout, whereas a notification ends above with 0.
        break;
    default:
        break;
    }
    return UiCtlProc<Roster>(hdr, p1, p2);
}

int GmMercenaryPickerProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    Picker* p = GmCtlFind<Picker>(hdr);
    // Meaningful for the messages that pass a number; for the others p1 is a pointer and this
    // value goes unused.
    const uint32_t value = uint32_t(reinterpret_cast<uintptr_t>(p1));
    switch (hdr->msgId) {
    case MERC_PICKER_MSG_SET_COUNT:
        if (p)
            PickerSetCount(frameId, p, value);
        return 1;
    case MERC_PICKER_MSG_SELECT:
        if (p) {
            // The old portrait loses its mark before the selection changes, otherwise two would
            // stay marked.
            if (p->selected >= 0)
                PickerMark(frameId, uint32_t(p->selected), false);
            p->selected = value < p->count ? int32_t(value) : -1;
            if (p->selected >= 0)
                PickerMark(frameId, value, true);
        }
        return 1;
    // Both messages refresh the whole row; the slot sent with the first is not used.
    case MERC_PICKER_MSG_REFRESH:
    case MERC_PICKER_MSG_REFRESH_ALL:
        if (p)
            PickerRefresh(frameId, p);
        return 1;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1);
            p && t && t->code == MERC_FADE_TIMER) {
            bool more = false;
            const float opacity = FadeTick(frameId, &p->fade, t->elapsed, &more);
            for (uint32_t slot = 0; slot < p->count; ++slot)
                if (const uint32_t doll = FrameGetChild(frameId, slot); doll && SlotFilled(slot))
                    SendOpacity(doll, opacity);
            return 1;
        }
        break;
    case FRAME_MSG_NOTIFY:
        // A left press on a portrait picks its slot.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            p && n && n->notifyId == DOLL_NOTIFY_MOUSE_DOWN && n->code < p->count) {
            const auto* m = static_cast<const FrameMsgMouse*>(n->param1);
            if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
                FrameNotifyParent(frameId, MERC_PICKER_NOTIFY_CLICKED, Word(n->code), nullptr);
        }
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (p && p1) {
            const Coord2f size = static_cast<const FrameMsgRectChanged*>(p1)->clientSize;
            // One row against the upper edge: slot 2 starts at x = 2 * 84 = 168 and y = height -
            // 84.
            for (uint32_t slot = 0; slot < p->count; ++slot)
                if (const uint32_t doll = FrameGetChild(frameId, slot))
                    FrameSetRect(doll, Coord2f{float(slot) * gmmercenaryroster::PORTRAIT_SIZE, size.y - gmmercenaryroster::PORTRAIT_SIZE},
                                 Coord2f{gmmercenaryroster::PORTRAIT_SIZE, gmmercenaryroster::PORTRAIT_SIZE});
        }
        break;
    case FRAME_MSG_MEASURE:
        // Three portraits ask for 252 by 84 and none for 0 by 0, so the window's Layout gives an
        // empty picker no strip.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); p && m && m->result) {
            *m->result = Coord2f{float(p->count) * gmmercenaryroster::PORTRAIT_SIZE, p->count ? gmmercenaryroster::PORTRAIT_SIZE : 0};
            return 0;
        }
        break;
    default:
        break;
    }
    return UiCtlProc<Picker>(hdr, p1, p2);
}

// The preview: a doll filling the frame, dressed for one slot.
constexpr uint32_t PREVIEW_CHILD_DOLL = 0;

struct Preview final : CUiCtl {
    void OnCreate(void* const*) override {
        const uint32_t frameId = FrameId();
        if (const uint32_t d = FrameCreate(frameId, MERC_DOLL_STYLES, PREVIEW_CHILD_DOLL,
                                           MercSvc().Doll, nullptr, nullptr))
            SendBackdrop(d, PREVIEW_BACKDROP);
        // Registered so that the preview of an empty slot, which shows the current character, is
        // dressed again when these messages arrive.
        FrameRegisterMsg(frameId, UI_MSG_ITEM_CHANGED_A);
        FrameRegisterMsg(frameId, UI_MSG_ITEM_CHANGED_B);
    }

    uint32_t slot = 0;
    Fade fade;
};

int GmMercenaryPreviewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frameId = hdr->frameId;
    Preview* v = GmCtlFind<Preview>(hdr);
    // Class-wide messages come without a frame.
    const uint32_t doll = frameId ? FrameGetChild(frameId, PREVIEW_CHILD_DOLL) : 0;
    switch (hdr->msgId) {
    case MERC_PREVIEW_MSG_SHOW:
    case UI_MSG_ITEM_CHANGED_A:
    case UI_MSG_ITEM_CHANGED_B:
        if (v && doll) {
            // The parameter is read as a slot only for the show message; the item messages redress
            // the slot shown last.
            if (hdr->msgId == MERC_PREVIEW_MSG_SHOW)
                v->slot = uint32_t(reinterpret_cast<uintptr_t>(p1));
            DressDoll(doll, v->slot);
            // Hidden first, so the newly dressed doll fades in from 0.
            SendOpacity(doll, 0);
            FadeStart(frameId, &v->fade);
        }
        return hdr->msgId == MERC_PREVIEW_MSG_SHOW ? 1 : 0;
    case FRAME_MSG_TIMER:
        if (const auto* t = static_cast<const FrameMsgTimer*>(p1);
            v && t && t->code == MERC_FADE_TIMER) {
            bool more = false;
            const float opacity = FadeTick(frameId, &v->fade, t->elapsed, &more);
            if (doll)
                SendOpacity(doll, opacity);
            return 1;
        }
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (doll && p1)
            FrameSetRect(doll, Coord2f{0, 0}, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return UiCtlProc<Preview>(hdr, p1, p2);
}
