/*
 * Shows one of several visibility settings as a drop-down button, where each setting is a two-bit
 * field of a shared mask. The TOGGLES table ties the field's values to states, and states in turn
 * select texts and pictures. Build picks the toggle from the create parameter, Fill offers its
 * states when the menu asks for them, and Choose sends the new bits out. The button follows in the
 * other direction: UI_MSG_CHAR_STATS_VIS brings the changed bits and the new mask to
 * OnMaskChanged. Mask, sending and art go through a replaceable table of procedures.
 */
#include "ui/game/items/inventory/invvisibilitystatus.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictldrop.h"
#include "ui/game/controls/gmctlpicturetoggle.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uitip.h"

#include <atomic>
#include <iterator>

namespace invvisibilitystatus {

// Pairs a value of the masked bits, left in place and not shifted down, with the state it stands
// for.
struct Row {
    uint32_t value;
    uint32_t state;
};
// The listed rows cover all four values of the two bits, so a valid toggle always finds its state.
// No state occurs twice within a toggle, which keeps the way back from state to value unambiguous.
// Row order is also the order of the menu entries.
struct Toggle {
    uint32_t bits;
    uint32_t title;
    Row rows[INV_VIS_ROWS];
};
// clang-format off
constexpr Toggle TOGGLES[INV_VIS_TOGGLES] = {
    {0x03, 810,   {{0x03, 0}, {0x01, 2}, {0x02, 5}, {0, 6}}},
    {0x0C, 811,   {{0x0C, 0}, {0x04, 2}, {0x08, 4}, {0, 3}}},
    {0x30, 89052, {{0x30, 1}, {0x10, 2}, {0x20, 4}, {0, 3}}},
    {0xC0, 89053, {{0xC0, 1}, {0x40, 2}, {0x80, 4}, {0, 3}}},
};
// clang-format on
constexpr uint32_t STATE_TEXTS[] = {812, 89054, 813, 816, 814, 815, 817};
// Used for a state beyond the end of STATE_TEXTS, which is indexed by state from 0 to 6.
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t LAST_DRAWN_STATE = 6;
constexpr uint32_t DROP_MSG_SET_STATE = UI_DROPMENU_MSG_BUTTON; // the button's icon value
constexpr float SIDE = 24;
constexpr uint32_t DROP_STYLES = FRAME_STYLE_FILL_PARENT | FRAME_STYLE_SIZE_PARENT;

struct VisStatus : CUiCtl {
    uint32_t frame = 0;
    // INV_VIS_TOGGLES marks a control without a toggle; Fill, Choose and OnMaskChanged test for it
    // before they index TOGGLES.
    uint32_t index = INV_VIS_TOGGLES;

    void OnCreate(void* const* record) override;
};

// Pictures come in pairs, the even one for off and the next for on. State 3 with on gives 6 + 1 =
// 7, and state 5 without it gives 4. Several states share a pair, such as 4 and 5.
uint32_t StateIconImpl(uint32_t state, bool on) {
    constexpr uint32_t ICONS[LAST_DRAWN_STATE + 1] = {0, 0, 2, 6, 4, 4, 6};
    return state <= LAST_DRAWN_STATE ? ICONS[state] + (on ? 1 : 0) : GM_PICTURE_NONE;
}

std::atomic<bool> s_missArt;
// The toggles' pictures in the archive, by INV_VIS_ART_*.
constexpr uint32_t VIS_ICONS_ART = 151865;
constexpr uint32_t VIS_BACKGROUND_ART = 151866;
constexpr uint32_t VIS_HIGHLIGHT_ART = 151867;
uint32_t ArtFile(uint32_t art) {
    constexpr uint32_t FILES[] = {VIS_ICONS_ART, VIS_BACKGROUND_ART, VIS_HIGHLIGHT_ART};
    if (art < std::size(FILES))
        return FILES[art];
    if (UpcallFirstMiss(&s_missArt))
        LogMsg(LOG_ERROR, "Visibility toggles: no art %u; none drawn", art);
    return 0;
}
constexpr InvVisProcs s_defaults = {
    .mask = CharCliGetStatsVisMask,
    .send = CharCliSendAttribIncrease,
    .artFile = ArtFile,
};
// constinit guarantees that the default table is in place before any dynamic initialisation runs.
constinit CUpcall<InvVisProcs> s_procs(&s_defaults);

const InvVisProcs& P() {
    return s_procs.Get();
}

// Translates the picture control's list order (background, icons, highlight) into art ids, whose
// order in ArtFile is different. An unknown list yields 0 without reaching the installed
// procedure.
uint32_t StatusArt(uint32_t list) {
    constexpr uint32_t ARTS[GM_PICTURE_LISTS] = {INV_VIS_ART_BACKGROUND, INV_VIS_ART_ICONS,
                                                 INV_VIS_ART_HIGHLIGHT};
    return list < GM_PICTURE_LISTS ? P().artFile(ARTS[list]) : 0;
}
GmPictureToggle s_status = {
    .lists = {},
    .descs = {{0, 7, 18, {24, 24}, {64, 32}, 2},
              {0, 7, 18, {24, 24}, {128, 64}, 8},
              {21, 14, 0x100000, {32, 32}, {32, 32}, 1}},
    .artFile = StatusArt,
    .iconImage = InvVisStateIcon,
    .side = SIDE,
};

// Carries a plain number through a pointer-typed message parameter; the result must not be
// dereferenced.
void* W(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The tip names the garment and the state it is in now.
class VisTip : public UiTipSource {
  public:
    // The index must be below INV_VIS_TOGGLES, because the methods use it unchecked. Build ensures
    // this by returning early on a bad one.
    explicit VisTip(uint32_t index) : m_index(index) {}
    const char16_t* GetText() override {
        // The mask is read on each call, so a refreshed tip shows the current state and not the
        // one at creation.
        const uint32_t state = InvVisState(m_index, P().mask());
        return TextEncode(TOGGLES[m_index].title, TEXT_PARAM_CODED1,
                          TextEncodeId(InvVisStateText(state)), 0);
    }
    // A change to another toggle's bits leaves this tip alone: with w[0] = 0x0C only toggle 1
    // refreshes.
    bool IsRefreshMsg(const FrameMsgHdr* hdr, void* p1, void*) override {
        const auto* w = static_cast<const uintptr_t*>(p1);
        return hdr->msgId == UI_MSG_CHAR_STATS_VIS && w && (w[0] & TOGGLES[m_index].bits);
    }
    void GetRefreshMsgs(CArray<uint32_t>* out) override { out->Add(UI_MSG_CHAR_STATS_VIS); }

  private:
    uint32_t m_index;
};
// base must stay the first member, since MakeVisTip casts the base pointer back to the whole
// record.
struct VisTipParam {
    UiTipSourceParam base;
    uint32_t index;
};
UiTipSource* MakeVisTip(const UiTipSourceParam* param) {
    return new VisTip(reinterpret_cast<const VisTipParam*>(param)->index);
}

uint32_t Drop(const VisStatus* v) {
    return FrameGetChild(v->frame, INV_VIS_CHILD_DROP);
}

void Build(VisStatus* v, void* createParam) {
    const uintptr_t index = reinterpret_cast<uintptr_t>(createParam);
    // Compared at full pointer width, before the cast to 32 bits could turn a large value into a
    // valid index.
    if (index >= INV_VIS_TOGGLES) {
        LogMsg(LOG_ERROR, "Visibility toggle: no toggle %u; it stays empty", uint32_t(index));
        return;
    }
    v->index = uint32_t(index);
    const uint32_t state = InvVisState(v->index, P().mask());
    UiDropMenuCreate create = {InvVisStatusDrawProc, W(state)};
    const uint32_t drop =
        FrameCreate(v->frame, DROP_STYLES, INV_VIS_CHILD_DROP, UiCtlDropMenuProc, &create, nullptr);
    FrameRegisterMsg(v->frame, UI_MSG_CHAR_STATS_VIS);
    uint32_t button = 0;
    if (drop)
        FrameSendMsg(drop, UI_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    if (button) {
        // The size passed with the tip is that of the whole VisTipParam, so it covers the index
        // behind the base.
        const VisTipParam tip = {{.factory = MakeVisTip}, v->index};
        FrameSetTooltip(button, 0, UiTipSourceProc, &tip, sizeof(tip));
    }
}

void Fill(const VisStatus* v) {
    const uint32_t drop = Drop(v);
    if (!drop || v->index >= INV_VIS_TOGGLES)
        return;
    for (const Row& row : TOGGLES[v->index].rows) {
        // The state serves as user data, to be handed to Choose on selection, and as the icon
        // parameter that InvVisStatusDrawProc draws from.
        UiDropMenuEntryRecord record = {
            .userData = row.state,
            .create = {.entryProc = nullptr,
                       .iconProc = InvVisStatusDrawProc,
                       .iconParam = W(row.state),
                       .text = TextEncodeId(InvVisStateText(row.state))}};
        FrameSendMsg(drop, UI_DROPMENU_MSG_ADD_ENTRY, &record, nullptr);
    }
}

// Picking the present state sends nothing. Otherwise the state is turned back into bits: state 4
// on toggle 1 gives value 0x08 and sends (0x08, 0x0C), the second word naming the bits concerned.
// The button is not set here; that waits for UI_MSG_CHAR_STATS_VIS.
void Choose(const VisStatus* v, uint32_t state) {
    if (v->index >= INV_VIS_TOGGLES || state == InvVisState(v->index, P().mask()))
        return;
    uint32_t value = 0;
    if (!InvVisValue(v->index, state, &value)) {
        LogMsg(LOG_ERROR, "Visibility toggle %u: no state %u", v->index, state);
        return;
    }
    const uint32_t bits = TOGGLES[v->index].bits;
    P().send(value & bits, bits);
}

// The payload needs two words: w[0] holds the changed bits and w[1] the new mask. The state is
// worked out from w[1], without asking the mask procedure.
void OnMaskChanged(const VisStatus* v, const uintptr_t* w) {
    if (!w || v->index >= INV_VIS_TOGGLES || !(w[0] & TOGGLES[v->index].bits))
        return;
    if (const uint32_t drop = Drop(v))
        FrameSendMsg(drop, DROP_MSG_SET_STATE, W(InvVisState(v->index, uint32_t(w[1]))), nullptr);
}

// With mask 0x48, toggle 1 keeps 0x48 & 0x0C = 0x08 and gives state 4, while toggle 3 keeps 0x40
// and gives state 2.
uint32_t InvVisStateImpl(uint32_t index, uint32_t mask) {
    if (index >= INV_VIS_TOGGLES)
        return INV_VIS_STATE_NONE;
    const Toggle& t = TOGGLES[index];
    for (const Row& row : t.rows)
        if ((mask & t.bits) == row.value)
            return row.state;
    return INV_VIS_STATE_NONE;
}

uint32_t InvVisBitsImpl(uint32_t index) {
    return index < INV_VIS_TOGGLES ? TOGGLES[index].bits : 0;
}

// On failure *value is left untouched, so callers must check the result first.
bool InvVisValueImpl(uint32_t index, uint32_t state, uint32_t* value) {
    if (index >= INV_VIS_TOGGLES)
        return false;
    for (const Row& row : TOGGLES[index].rows)
        if (row.state == state) {
            *value = row.value;
            return true;
        }
    return false;
}

uint32_t InvVisStateTextImpl(uint32_t state) {
    return state < std::size(STATE_TEXTS) ? STATE_TEXTS[state] : TEXT_NONE;
}

void InvVisInstallImpl(const InvVisProcs* procs) {
    s_procs.Install(procs);
}

// The button and the menu entries share the one s_status description; what differs between them is
// the state given as icon parameter.
int InvVisStatusDrawProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return GmPictureToggleProc(s_status, hdr, p1, p2);
}

void VisStatus::OnCreate(void* const* record) {
    // The frame must be stored before Build, which creates the drop menu under it. A null record
    // passes as index 0 and so selects the first toggle.
    frame = FrameId();
    Build(this, record ? record[0] : nullptr);
}

int InvVisibilityStatusProcImpl(const FrameMsgHdr* hdr, void* p1, void* p2) {
    VisStatus* v = GmCtlFind<VisStatus>(hdr);
    // While no VisStatus is found for the frame, everything goes to UiCtlProc, including messages
    // handled specially below.
    if (!v)
        return UiCtlProc<VisStatus>(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
        const auto* n = static_cast<const FrameNotify*>(p1);
        if (!n || n->code != INV_VIS_CHILD_DROP)
            return 0;
        if (n->notifyId == UI_DROPMENU_NOTIFY_FILL)
            Fill(v);
        else if (n->notifyId == UI_DROPMENU_NOTIFY_CHOSEN)
            Choose(v, UiDropMenuChosenData(n->param1));
        return 0;
    }
    case FRAME_MSG_MEASURE:
        // The control takes the size of its drop menu, or zero when Build made none.
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result) {
            const uint32_t drop = Drop(v);
            *m->result = drop ? FrameMeasure(drop, Coord2f{m->w, m->h}) : Coord2f{0, 0};
        }
        return 1;
    case UI_MSG_CHAR_STATS_VIS:
        OnMaskChanged(v, static_cast<const uintptr_t*>(p1));
        return 0;
    default:
        return UiCtlProc<VisStatus>(hdr, p1, p2);
    }
}

} // namespace invvisibilitystatus

uint32_t InvVisState(uint32_t index, uint32_t mask) {
    return invvisibilitystatus::InvVisStateImpl(index, mask);
}

uint32_t InvVisBits(uint32_t index) {
    return invvisibilitystatus::InvVisBitsImpl(index);
}

bool InvVisValue(uint32_t index, uint32_t state, uint32_t* value) {
    return invvisibilitystatus::InvVisValueImpl(index, state, value);
}

uint32_t InvVisStateText(uint32_t state) {
    return invvisibilitystatus::InvVisStateTextImpl(state);
}

// P() fetches the table at each use and nothing here caches its entries, so later calls go through
// whatever s_procs then holds.
void InvVisInstall(const InvVisProcs* procs) {
    invvisibilitystatus::InvVisInstallImpl(procs);
}

int InvVisStatusDrawProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invvisibilitystatus::InvVisStatusDrawProcImpl(hdr, p1, p2);
}

int InvVisibilityStatusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return invvisibilitystatus::InvVisibilityStatusProcImpl(hdr, p1, p2);
}

uint32_t InvVisStateIcon(uint32_t state, bool on) {
    return invvisibilitystatus::StateIconImpl(state, on);
}
