/*
 * Edits an amount of gold in a platinum and a gold field, each with a coin icon and spin buttons.
 * Typing, spinning and messages change one GmGoldAmount, which holds the value between its minimum
 * and maximum; a real change then refreshes the fields and notifies the parent. With a deposit,
 * withdraw or carried style the maximum comes from the funds, first at creation and again on gold
 * notices, which arrive once GM_GOLD_MSG_LISTEN has turned them on. The coin images are shared by
 * the editors from class init to class term.
 */
#include "ui/game/items/gmgoldedit.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctldef.h"
#include "controls/ctledit.h"
#include "controls/ctlimage.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/item/itcli.h"
#include "ui/controls/uictledit.h"
#include "ui/controls/uictlspin.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>

namespace gmgoldedit {

constexpr uint32_t EDIT_STYLES = 0x800000;
constexpr uint32_t GOLD_CHARS = 4; // 0..999
// 0..4294967: every platinum figure of an amount fits, the largest included, so none is cut.
constexpr uint32_t PLAT_CHARS = 8;
// Seven digits leave room in the PLAT_CHARS buffers. With 100 gold to a platinum the largest
// figure would be 42949672, and the build would stop here.
static_assert(UINT32_MAX / GM_GOLD_PER_PLATINUM <= 9999999);
constexpr uint32_t SPIN_STYLES = 0x8000;
constexpr uint32_t SPIN_MSG_SETTING = 79;
constexpr uint32_t ICON_MOUSE_FLAGS = 16;
constexpr uint32_t TOOLTIP_FLAGS = 0x2000;
constexpr uint32_t TEXT_TIP_GOLD = 765;
constexpr uint32_t TEXT_TIP_PLAT = 766;
constexpr uint32_t FILE_COINS = 122674;
constexpr uint32_t IMAGE_PLAT = 0;
constexpr uint32_t IMAGE_GOLD = 1;
constexpr uint32_t STYLES_MONEY =
    GM_GOLD_STYLE_DEPOSIT | GM_GOLD_STYLE_WITHDRAW | GM_GOLD_STYLE_CARRIED;
// More digits than any field holds: the typed number is refused rather than wrapped.
constexpr uint64_t TYPED_TOO_LARGE = uint64_t(1) << 40;

struct Editor : CUiCtl {
    uint32_t frameId = 0;
    GmGoldAmount amount;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnEnable(bool on) override;
    void OnNotify(const FrameNotify* n) override;
};

HANDLE s_coins = nullptr;

std::atomic<bool> s_missSpin;

uint32_t CarriedGold() {
    return ItemCliGetGold();
}
uint32_t StorageGold() {
    return ItemCliGetStorageGold();
}
const GmGoldEditProcs s_goldEditDefaults = {
    .carriedGold = CarriedGold,
    .storageGold = StorageGold,
    .spinProc = UiCtlSpinProc,
};
const GmGoldEditProcs* s_goldEditProcs = &s_goldEditDefaults;

void* GoldWord(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}
uint32_t GoldWordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// The leading decimal digits of a text; a number too large for any field stays too large.
uint64_t ParseTyped(const char16_t* text) {
    uint64_t n = 0;
    // An empty text, or one that starts with another character, counts as 0; "12a" counts as 12.
    for (const char16_t* c = text; *c >= u'0' && *c <= u'9'; ++c) {
        n = n * 10 + uint64_t(*c - u'0');
        // Checked at each digit, so a long text cannot overflow n, and the cap times 1000, about
        // 1.1e15, still fits 64 bits in GmGoldAmount::Type.
        if (n >= TYPED_TOO_LARGE)
            return TYPED_TOO_LARGE;
    }
    return n;
}

// The edit's user data remembers the number last written, so a field whose number is unchanged is
// not rewritten while the player types. force writes regardless: for the first text, and after a
// refused entry, when the text differs although the number does not. chars may be at most
// PLAT_CHARS, which the buffer is sized for.
void ShowNumber(uint32_t edit, uint32_t number, uint32_t chars, bool force) {
    if (!edit || (!force && FrameGetUserData(edit) == number))
        return;
    char16_t text[PLAT_CHARS + 1];
    StrPrintf(text, chars + 1, u"%u", number);
    CtlEditSetText(edit, text);
    FrameSetUserData(edit, number);
}

void RefreshGold(const Editor* e, bool force) {
    ShowNumber(FrameGetChild(e->frameId, GM_GOLD_CHILD_EDIT_PLAT),
               e->amount.value / GM_GOLD_PER_PLATINUM, PLAT_CHARS, force);
    ShowNumber(FrameGetChild(e->frameId, GM_GOLD_CHILD_EDIT_GOLD),
               e->amount.value % GM_GOLD_PER_PLATINUM, GOLD_CHARS, force);
}

// Expects the new value to be in the amount already. The fields are refreshed before the parent
// hears of it, and a call without a change sends nothing.
void GoldChanged(const Editor* e, bool changed) {
    if (!changed)
        return;
    RefreshGold(e, false);
    FrameNotifyParent(e->frameId, GM_GOLD_NOTIFY_VALUE, GoldWord(e->amount.value), nullptr);
}

// Derives the maximum from the funds by the first matching style: deposit, then withdraw, then
// carried. Without one the maximum set by message stands.
void RecomputeMaximum(Editor* e) {
    const uint32_t styles = FrameTestStyles(e->frameId, STYLES_MONEY);
    uint32_t maximum;
    if (styles & GM_GOLD_STYLE_DEPOSIT)
        maximum =
            GmGoldDepositLimit(s_goldEditProcs->carriedGold(), s_goldEditProcs->storageGold());
    else if (styles & GM_GOLD_STYLE_WITHDRAW)
        maximum =
            GmGoldWithdrawLimit(s_goldEditProcs->carriedGold(), s_goldEditProcs->storageGold());
    else if (styles & GM_GOLD_STYLE_CARRIED)
        maximum = s_goldEditProcs->carriedGold();
    else
        return;
    if (maximum == e->amount.maximum)
        return;
    e->amount.maximum = maximum;
    // Set with the old value clamps it to the new maximum: 800 under a maximum that drops to 500
    // becomes 500, and the parent hears the value before the maximum.
    const bool changed = e->amount.Set(e->amount.value);
    RefreshGold(e, false);
    if (changed)
        FrameNotifyParent(e->frameId, GM_GOLD_NOTIFY_VALUE, GoldWord(e->amount.value), nullptr);
    FrameNotifyParent(e->frameId, GM_GOLD_NOTIFY_MAXIMUM, GoldWord(maximum), nullptr);
    // Clamp lets the minimum win, so the value now stands at the minimum, above what the funds
    // allow, and the parent gets a notification of its own for that.
    if (maximum < e->amount.minimum)
        FrameNotifyParent(e->frameId, GM_GOLD_NOTIFY_BELOW_MINIMUM, nullptr, nullptr);
}

// Registers and unregisters the same set, chosen by style. A carried editor leaves out the storage
// notice, since its maximum does not depend on it.
void ListenGold(uint32_t frameId, bool on) {
    const uint32_t styles = FrameTestStyles(frameId, STYLES_MONEY);
    if (!styles)
        return;
    auto set = [&](uint32_t msg) {
        on ? FrameRegisterMsg(frameId, msg) : FrameUnregisterMsg(frameId, msg);
    };
    set(UI_MSG_GOLD_CARRIED_CHANGED);
    if (styles & (GM_GOLD_STYLE_DEPOSIT | GM_GOLD_STYLE_WITHDRAW))
        set(UI_MSG_GOLD_STORAGE_CHANGED);
}

void CreateIcon(uint32_t frameId, uint32_t code, uint32_t image, uint32_t tip,
                const char16_t* name) {
    CtlImageListImage icon = {s_coins, image};
    const uint32_t id =
        FrameCreate(frameId, 0, code, CtlImageListProc, s_coins ? &icon : nullptr, name);
    if (!id)
        return;
    FrameSetMouseFlags(id, ICON_MOUSE_FLAGS, 0);
    CArray<char16_t> coded(16);
    TextBufferEncodeId(&coded, tip);
    FrameSetTooltip(id, TOOLTIP_FLAGS, UiTipTextProc, coded.Ptr(),
                    coded.Count() * uint32_t(sizeof(char16_t)));
}

void CreateSpin(uint32_t frameId, uint32_t code, const char16_t* name) {
    if (!s_goldEditProcs->spinProc) {
        if (UpcallFirstMiss(&s_missSpin))
            LogMissingService("Gold editor: no spin control; the spin buttons are left out");
        return;
    }
    const uint32_t id =
        FrameCreate(frameId, SPIN_STYLES, code, s_goldEditProcs->spinProc, nullptr, name);
    uint32_t setting[2] = {0, 1};
    if (id)
        FrameSendMsg(id, SPIN_MSG_SETTING, setting, nullptr);
}

void CreateGoldEdit(Editor* e) {
    const uint32_t frame = e->frameId;
    const uint32_t gold = FrameCreate(frame, EDIT_STYLES, GM_GOLD_CHILD_EDIT_GOLD, UiCtlEditProc,
                                      nullptr, u"EditGold");
    if (gold)
        FrameSendMsg(gold, CTL_EDIT_MSG_SET_MAX_CHARS, GoldWord(GOLD_CHARS), nullptr);
    const uint32_t plat = FrameCreate(frame, EDIT_STYLES, GM_GOLD_CHILD_EDIT_PLAT, UiCtlEditProc,
                                      nullptr, u"EditPlat");
    if (plat)
        FrameSendMsg(plat, CTL_EDIT_MSG_SET_MAX_CHARS, GoldWord(PLAT_CHARS), nullptr);
    CreateIcon(frame, GM_GOLD_CHILD_ICON_GOLD, IMAGE_GOLD, TEXT_TIP_GOLD, u"IconGold");
    CreateIcon(frame, GM_GOLD_CHILD_ICON_PLAT, IMAGE_PLAT, TEXT_TIP_PLAT, u"IconPlat");
    CreateSpin(frame, GM_GOLD_CHILD_SPIN_GOLD, u"SpinGold");
    CreateSpin(frame, GM_GOLD_CHILD_SPIN_PLAT, u"SpinPlat");
    FrameApplyForm(frame, u"GmGoldEdit");
    // The fields must exist and hold a first text before the funds are read, because
    // RecomputeMaximum can rewrite them and notify the parent while the editor is still being
    // created.
    RefreshGold(e, true);
    RecomputeMaximum(e);
}

void OnGoldNotify(Editor* e, const FrameNotify* n) {
    if (!n)
        return;
    switch (n->code) {
    case GM_GOLD_CHILD_EDIT_GOLD:
    case GM_GOLD_CHILD_EDIT_PLAT:
        if (n->notifyId == CTL_EDIT_NOTIFY_CHANGE) {
            char16_t text[PLAT_CHARS + 2];
            CtlEditGetText(n->frameId, PLAT_CHARS + 2, text);
            bool refused = false;
            const bool changed =
                e->amount.Type(n->code == GM_GOLD_CHILD_EDIT_PLAT, ParseTyped(text), &refused);
            if (refused)
                RefreshGold(e, true); // the field shows the old number again
            GoldChanged(e, changed);
        } else if (n->notifyId == CTL_EDIT_NOTIFY_ENTER || n->notifyId == CTL_EDIT_NOTIFY_ESCAPE) {
            // Digits were applied at each change, so Enter has nothing left to commit and Escape
            // brings nothing back.
            FrameSetFocus(0);
        }
        break;
    case GM_GOLD_CHILD_SPIN_GOLD:
    case GM_GOLD_CHILD_SPIN_PLAT:
        if (n->notifyId == GM_GOLD_SPIN_DOWN || n->notifyId == GM_GOLD_SPIN_UP)
            GoldChanged(
                e, e->amount.Spin(n->code == GM_GOLD_CHILD_SPIN_PLAT ? GM_GOLD_PER_PLATINUM : 1,
                                  n->notifyId == GM_GOLD_SPIN_UP));
        break;
    default:
        break;
    }
}

void Editor::OnCreate(void* const*) {
    frameId = FrameId();
    CreateGoldEdit(this);
}
void Editor::OnDestroy() {
    ListenGold(frameId, false);
}
// A field that loses its window's input keeps no focus.
void Editor::OnEnable(bool on) {
    if (on)
        return;
    const uint32_t focus = FrameGetFocus();
    if (focus && (focus == FrameGetChild(frameId, GM_GOLD_CHILD_EDIT_GOLD) ||
                  focus == FrameGetChild(frameId, GM_GOLD_CHILD_EDIT_PLAT)))
        FrameSetFocus(0);
}
void Editor::OnNotify(const FrameNotify* n) {
    OnGoldNotify(this, n);
}

} // namespace gmgoldedit

using namespace gmgoldedit;

// The minimum is applied last and so wins when the limits cross: 5 with minimum 10 and maximum 3
// gives 10.
uint32_t GmGoldAmount::Clamp(uint32_t v) const {
    const uint32_t below = v < maximum ? v : maximum;
    return below > minimum ? below : minimum;
}

bool GmGoldAmount::Set(uint32_t v) {
    const uint32_t next = Clamp(v);
    const bool changed = next != value;
    value = next;
    return changed;
}

// Replaces one part and keeps the other. With a value of 2500, platinum 7 gives 7500; gold 1234
// gives 1234 + 2000 = 3234, so a large gold figure carries into platinum. A result out of range is
// refused, not clamped, and the value stays.
bool GmGoldAmount::Type(bool platinum, uint64_t typed, bool* refused) {
    const uint64_t candidate =
        platinum ? typed * GM_GOLD_PER_PLATINUM + value % GM_GOLD_PER_PLATINUM
                 : typed + uint64_t(value / GM_GOLD_PER_PLATINUM) * GM_GOLD_PER_PLATINUM;
    *refused = candidate < minimum || candidate > maximum;
    if (*refused)
        return false;
    const bool changed = candidate != value;
    value = uint32_t(candidate);
    return changed;
}

// Going up, a sum that would pass 32 bits becomes the maximum. Going down, 500 less a platinum
// step stays 500 instead of falling to the minimum.
bool GmGoldAmount::Spin(uint32_t step, bool up) {
    uint32_t next;
    if (up)
        next = value > UINT32_MAX - step ? maximum : value + step;
    else if (value < step)
        return false; // no wrap below zero
    else
        next = value - step;
    return Set(next);
}

uint32_t GmGoldDepositLimit(uint32_t carried, uint32_t stored) {
    // Catches a full or overfull storage first; the unsigned subtraction below would wrap.
    if (stored >= GM_GOLD_STORAGE_MAX)
        return 0;
    const uint32_t room = GM_GOLD_STORAGE_MAX - stored;
    return carried < room ? carried : room;
}

uint32_t GmGoldWithdrawLimit(uint32_t carried, uint32_t stored) {
    if (carried >= GM_GOLD_CARRY_MAX)
        return 0;
    const uint32_t room = GM_GOLD_CARRY_MAX - carried;
    return stored < room ? stored : room;
}

uint32_t GmGoldMaxDeposit() {
    return GmGoldDepositLimit(s_goldEditProcs->carriedGold(), s_goldEditProcs->storageGold());
}
uint32_t GmGoldMaxWithdraw() {
    return GmGoldWithdrawLimit(s_goldEditProcs->carriedGold(), s_goldEditProcs->storageGold());
}

// Makes a new list at each call; whoever calls it owns the handle, as the editor class does until
// class term.
HANDLE GmGoldCoinImageList() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_COINS, path);
    return FrameImageListCreate(0, 0, 0, Coord2u{32, 32}, Coord2u{64, 32}, path, 2);
}

// Keeps the pointer and not a copy, so the table must outlive its use. Editors already made pick
// up new funds at their next recompute, but keep the spins they were created with.
void GmGoldEditSetProcs(const GmGoldEditProcs* procs) {
    s_goldEditProcs = procs ? procs : &s_goldEditDefaults;
}

int GmGoldEditProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        if (!s_coins)
            s_coins = GmGoldCoinImageList();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        if (s_coins)
            HandleClose(s_coins);
        s_coins = nullptr;
        return 0;
    default:
        break;
    }
    Editor* e = GmCtlFind<Editor>(hdr);
    if (!e)
        return UiCtlProc<Editor>(hdr, p1, p2);
    switch (hdr->msgId) {
    case GM_GOLD_MSG_LISTEN:
        ListenGold(hdr->frameId, p1 != nullptr);
        return 0;
    case GM_GOLD_MSG_GET_VALUE:
        if (p2)
            *static_cast<uint32_t*>(p2) = e->amount.value;
        return 0;
    case GM_GOLD_MSG_GET_MAXIMUM:
        if (p2)
            *static_cast<uint32_t*>(p2) = e->amount.maximum;
        return 0;
    case GM_GOLD_MSG_SET_VALUE:
        GoldChanged(e, e->amount.Set(GoldWordOf(p1)));
        return 0;
    case GM_GOLD_MSG_SET_TO_MAXIMUM:
        GoldChanged(e, e->amount.Set(e->amount.maximum));
        return 0;
    case GM_GOLD_MSG_SET_MAXIMUM:
        // The limit is stored first, then the value is clamped to it. The parent hears of a
        // changed value and not of the new maximum, and under a money style the next recompute
        // replaces this one.
        e->amount.maximum = GoldWordOf(p1);
        GoldChanged(e, e->amount.Set(e->amount.value));
        return 0;
    case GM_GOLD_MSG_SET_MINIMUM:
        e->amount.minimum = GoldWordOf(p1);
        GoldChanged(e, e->amount.Set(e->amount.value));
        return 0;
    case UI_MSG_GOLD_CARRIED_CHANGED:
    case UI_MSG_GOLD_STORAGE_CHANGED:
        // The notice's own amount is not read; the funds are asked again, so the procs must answer
        // with the new gold by the time it is sent.
        RecomputeMaximum(e);
        return 0;
    default:
        return UiCtlProc<Editor>(hdr, p1, p2);
    }
}
