/*
 * Runs one row of a hero list: a highlight frame with a name text and a price text above it. On
 * creation the raw hero record becomes a VnHeroDef, which the row keeps; later messages change the
 * highlight, the name's colour, the unlocked flag and the price text. EntryProc passes the row's
 * own message numbers to OnMsg and leaves the rest to UiCtlProc. The row does not select itself: a
 * press only notifies the parent, and the look changes when a select or deselect message arrives.
 * Game services are reached through the replaceable table that VnUnlockHero() returns.
 */
#include "ui/game/items/vendor/vnunlockheroentry.h"

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/upcall.h"
#include "controls/ctlframelist.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "composite/compapi.h"
#include "const/const.h"
#include "const/consttext.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/controls/gmctlselection.h"
#include "ui/game/items/vendor/vnrewardpoints.h"

#include <algorithm>
#include <string>

namespace {
namespace vnunlockheroentry {

constexpr uint32_t NAME_STYLES = 0x20300, PRICE_STYLES = 0x80300, TEXT_EFFECTS = 64;
constexpr uint32_t TEXT_NAME = 56262, TEXT_PRICE = 4, TEXT_UNLOCKED = 1076;
constexpr uint32_t COLOR_GREY = 0xFFA0A0A0, COLOR_TEXT = 0xFFF0F0F0, COLOR_RED = 0xFFFC423B,
                   COLOR_SELECTED = 0xFFFFEAB8;
constexpr float INSET_X = 4, INSET_Y = 3, NAME_GAP = 4, HEIGHT_EXTRA = 6;

// The price is written only on success, so a caller that ignores the result has to zero the struct
// first, as OnCreate does.
bool HeroInfo(uint32_t hero, VnHeroInfo* out) {
    const ConstHeroClientData* record = ConstHeroGet(hero);
    if (!record || !ConstHeroGetTexts(hero, &out->name, &out->description))
        return false;
    out->price = record->vendorValue;
    return true;
}
// The range test guards the table lookup; a profession outside it gives text id 0.
uint32_t ProfessionName(uint32_t profession) {
    return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : 0;
}
HComposite CreateMonster(uint32_t word1, uint32_t word2) {
    return CompositeCreateMonster(word1, word2, Coord3f{0, 0, 0}, nullptr, nullptr);
}
void CloseHandle(HANDLE handle) {
    HandleCloseSafe(handle);
}
const VnUnlockHeroProcs s_defaults = {
    .heroInfo = HeroInfo,
    .professionName = ProfessionName,
    .sendChoice = CharCliNpcSendChoice,
    .createMonster = CreateMonster,
    .closeHandle = CloseHandle,
};
// Constant-initialised, so the table is usable even from other files' static initialisers.
constinit CUpcall<VnUnlockHeroProcs> s_procs(&s_defaults);

void* W(uint32_t v) {
    return reinterpret_cast<void*>(uintptr_t(v));
}

class CHeroEntry : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* data = record ? static_cast<const CharCliHeroData*>(record[0]) : nullptr;
        // A null record stops the test before it is dereferenced. VnUnlockHeroDefOf writes m_def
        // only on success, so a rejected record leaves it all zero and the row is still built.
        if (!data || !VnUnlockHeroDefOf(*data, &m_def))
            LogMsg(LOG_ERROR, "Vendor hero entry: no hero record; shown empty");
        const uint32_t f = FrameId();
        if (const uint32_t h = FrameCreate(f, 0, VN_HERO_ENTRY_CHILD_HIGHLIGHT,
                                           SelectionHighlightProc, nullptr, nullptr))
            FrameSetLayer(h, -1); // below the texts
        if (const uint32_t name = FrameCreate(f, NAME_STYLES, VN_HERO_ENTRY_CHILD_NAME, CtlTextProc,
                                              nullptr, nullptr)) {
            VnHeroInfo info{};
            VnUnlockHero().heroInfo(m_def.hero, &info);
            // Both strings are named locals because TextEncode takes raw pointers into them; they
            // must live until the combined text is made.
            const std::u16string heroName = TextEncodeId(info.name);
            const std::u16string profession =
                TextEncodeId(VnUnlockHero().professionName(m_def.profession));
            CtlTextSetCodedText(name, TextEncode(TEXT_NAME, TEXT_PARAM_CODED1, heroName.c_str(),
                                                 TEXT_PARAM_CODED1 + 1, profession.c_str(), 0));
            CtlTextSetEffects(name, TEXT_EFFECTS);
            CtlTextSetColor(name, &COLOR_TEXT);
        }
        if (const uint32_t price = FrameCreate(f, PRICE_STYLES, VN_HERO_ENTRY_CHILD_PRICE,
                                               CtlTextProc, nullptr, nullptr))
            CtlTextSetEffects(price, TEXT_EFFECTS);
        // Has to follow the creation of the price child, which ShowPrice finds by its code.
        ShowPrice();
        FrameRegisterMsg(f, UI_MSG_CHAR_STAT_CHANGED);
    }

    // Other buttons are ignored. A message marked as a double click sends DOUBLE in place of
    // PRESS, not both.
    void OnMouseDown(const FrameMsgMouse* m) override {
        if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT)
            return;
        FrameNotifyParent(FrameId(),
                          m->doubleClick ? VN_HERO_ENTRY_NOTIFY_DOUBLE : VN_HERO_ENTRY_NOTIFY_PRESS,
                          nullptr, nullptr);
    }
    void OnMouseOver(bool over) override {
        if (const uint32_t h = FrameGetChild(FrameId(), VN_HERO_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(h, GM_SELECTION_MSG_SET_HIGHLIGHTED, W(over ? 1 : 0), nullptr);
    }

    // The price is placed first, at its measured size, and the name gets what is left. In a 200 by
    // 30 row with a 50 by 20 price, the price sits at x 146, y 5, and the name runs from x 4 with
    // width 138 and height 24.
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (!m)
            return;
        const uint32_t f = FrameId();
        const Coord2f s = m->clientSize;
        if (const uint32_t h = FrameGetChild(f, VN_HERO_ENTRY_CHILD_HIGHLIGHT))
            FrameSetRect(h, Coord2f{0, 1}, Coord2f{s.x, std::max(0.0f, s.y - 2)});
        const float inner = std::max(0.0f, s.y - 2 * INSET_Y);
        float right = s.x - INSET_X;
        if (const uint32_t price = FrameGetChild(f, VN_HERO_ENTRY_CHILD_PRICE)) {
            const Coord2f p = FrameMeasure(price, Coord2f{s.x, inner});
            // A price wider than the row is held at the left inset; the name's width then comes
            // out as 0 instead of negative.
            right = std::max(INSET_X, right - p.x);
            FrameSetRect(price, Coord2f{right, (s.y - p.y) / 2}, p);
            right -= NAME_GAP;
        }
        if (const uint32_t name = FrameGetChild(f, VN_HERO_ENTRY_CHILD_NAME))
            FrameSetRect(name, Coord2f{INSET_X, INSET_Y},
                         Coord2f{std::max(0.0f, right - INSET_X), inner});
    }
    // The row is twice the height of the name text plus HEIGHT_EXTRA: a name 14 high gives 34. The
    // extra equals the two vertical insets, so OnLayout has 28 left for the name.
    void OnMeasure(const FrameMsgMeasure* m) override {
        if (!m || !m->result)
            return;
        float line = 0;
        if (const uint32_t name = FrameGetChild(FrameId(), VN_HERO_ENTRY_CHILD_NAME))
            line = FrameMeasure(name, Coord2f{m->w, 0}).y;
        *m->result = Coord2f{m->w, 2 * line + HEIGHT_EXTRA};
    }

    // EntryProc lists the same message numbers; a case added only here would not be reached.
    void OnMsg(uint32_t msg, void* p1) {
        switch (msg) {
        case VN_HERO_ENTRY_MSG_SELECT:
        case VN_HERO_ENTRY_MSG_DESELECT: {
            const bool on = msg == VN_HERO_ENTRY_MSG_SELECT;
            if (const uint32_t h = FrameGetChild(FrameId(), VN_HERO_ENTRY_CHILD_HIGHLIGHT))
                FrameSendMsg(h, GM_SELECTION_MSG_SET_SELECTED, W(on ? 1 : 0), nullptr);
            if (const uint32_t name = FrameGetChild(FrameId(), VN_HERO_ENTRY_CHILD_NAME))
                CtlTextSetColor(name, on ? &COLOR_SELECTED : &COLOR_TEXT);
            return;
        }
        case VN_HERO_ENTRY_MSG_GET_DEF:
            // The caller gets a copy, so a later unlock does not show in a definition fetched
            // earlier.
            if (auto* out = static_cast<VnHeroDef*>(p1))
                *out = m_def;
            return;
        case VN_HERO_ENTRY_MSG_UNLOCKED:
            m_def.flags |= VN_HERO_FLAG_UNLOCKED;
            ShowPrice();
            return;
        case UI_MSG_CHAR_STAT_CHANGED:
            // p1 carries the stat's number itself, not a pointer to it.
            if (uintptr_t(p1) == VN_REWARD_POINTS_STAT)
                ShowPrice();
            return;
        default:
            return;
        }
    }

  private:
    void ShowPrice() {
        const uint32_t price = FrameGetChild(FrameId(), VN_HERO_ENTRY_CHILD_PRICE);
        if (!price)
            return;
        const bool unlocked = (m_def.flags & VN_HERO_FLAG_UNLOCKED) != 0;
        CtlTextSetCodedText(price, unlocked
                                       ? TextEncodeId(TEXT_UNLOCKED)
                                       : TextEncode(TEXT_PRICE, TEXT_PARAM_NUM1, m_def.price, 0));
        const uint32_t color = VnUnlockHeroPriceColor(unlocked, m_def.price);
        CtlTextSetColor(price, &color);
    }

    // All zero until a valid record is accepted; after that only the unlocked flag changes, and
    // nothing clears it.
    VnHeroDef m_def{};
};

// The row's messages need a living object, so the create message and an empty instance slot go to
// UiCtlProc instead. The cast below relies on UiCtlProc being given the same class.
int EntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param) {
        switch (hdr->msgId) {
        case VN_HERO_ENTRY_MSG_SELECT:
        case VN_HERO_ENTRY_MSG_DESELECT:
        case VN_HERO_ENTRY_MSG_GET_DEF:
        case VN_HERO_ENTRY_MSG_UNLOCKED:
        case UI_MSG_CHAR_STAT_CHANGED:
            static_cast<CHeroEntry*>(CUiCtl::GetInstance(hdr))->OnMsg(hdr->msgId, p1);
            return 0;
        default:
            break;
        }
    }
    return UiCtlProc<CHeroEntry>(hdr, p1, p2);
}

} // namespace vnunlockheroentry
} // namespace

void VnUnlockHeroInstall(const VnUnlockHeroProcs* procs) {
    vnunlockheroentry::s_procs.Install(procs);
}
const VnUnlockHeroProcs& VnUnlockHero() {
    return vnunlockheroentry::s_procs.Get();
}

bool VnUnlockHeroDefOf(const CharCliHeroData& record, VnHeroDef* out) {
    VnHeroInfo info{};
    // Id 0 is no hero (the constant table's record 0 is empty); ids past the table are none.
    if (record.hero == 0 || record.hero >= HEROES || !VnUnlockHero().heroInfo(record.hero, &info))
        return false;
    // The record's fourth word is the profession.
    uint32_t words[2];
    // The initialiser below follows the field order of VnHeroDef, where appearance2 precedes
    // appearance1, hence words[1] before words[0]. Only the unlocked bit of the flags survives:
    // 0x7 becomes 0x2.
    CharCliHeroGetModelWords(record, words);
    *out = {record.hero, record.value1, words[1],
            words[0],    info.price,    record.flags & VN_HERO_FLAG_UNLOCKED};
    return true;
}

// The balance is read afresh on each call for a locked hero. A balance equal to the price is
// enough: 500 against 500 gives the normal colour, 499 gives red.
uint32_t VnUnlockHeroPriceColor(bool unlocked, uint32_t price) {
    namespace e = vnunlockheroentry;
    if (unlocked)
        return e::COLOR_GREY;
    return VnUnlockGetProcs().rewardPoints() < price ? e::COLOR_RED : e::COLOR_TEXT;
}

int VnUnlockHeroEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return vnunlockheroentry::EntryProc(hdr, p1, p2);
}
