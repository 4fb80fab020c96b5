/*
 * Offers the player's heroes in a drop list and asks for the chosen one to be added to the party.
 * The frame owns one child, the list, which is filled from the hero pool and shown only while
 * there is room for another hero. Choosing an item only sends a request; the list changes later,
 * when hero or party messages arrive and cause a refill, a fresh check of the room, or both. While
 * the list is hidden the frame measures to no height.
 */
#include "ui/game/party/ptaddhero.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctldropdown.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "game/char/chcliapi.h"
#include "const/const.h"
#include "ui/controls/uictllist.h"
#include "ui/game/agents/gmprofessiontext.h"
#include "ui/game/party/ptentrysvc.h"
#include "ui/game/party/ptutil.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ptaddhero {

constexpr uint32_t LIST_STYLES = 0x2300;
constexpr float DROP_WIDTH = 150;
constexpr float LEFT_MARGIN = 20;
constexpr uint32_t MISSION_FLAG_NO_HEROES = 0x4000000;
constexpr uint32_t HERO_FLAG_DISABLED = 0x1;
constexpr uint32_t PROFESSION_FIRST = 1;
constexpr uint32_t PROFESSION_LAST = 10;

// These change the active heroes or the pool, so the room must be checked again as well as the
// items.
constexpr uint32_t REFILL_AND_SHOW[] = {UI_MSG_CHAR_HERO_ACTIVATE, UI_MSG_CHAR_HERO_DATA_ADD,
                                        UI_MSG_CHAR_HERO_DEACTIVATE};
// These change which heroes may be listed but not how many are active, so the list's visibility is
// left alone.
constexpr uint32_t REFILL_ONLY[] = {UI_MSG_CHAR_HERO_DISABLE, UI_MSG_CHAR_HERO_ENABLE};

bool Listed(const uint32_t* begin, const uint32_t* end, uint32_t msg) {
    return std::find(begin, end, msg) != end;
}

uint32_t List(uint32_t frame) {
    return FrameGetChild(frame, ADD_HERO_CHILD_LIST);
}

// The item text: the profession text and the hero's own name, or the constant hero's name.
void ItemText(const CharCliHeroData& data, CArray<char16_t>* text) {
    CArray<char16_t> profession(16), name(16);
    TextBufferAppendCoded(&profession,
                          GmFormatProfessionText(data.value1, data.value2, data.level));
    // The pool's name field is fixed-width and need not end in a 0.
    char16_t own[std::extent_v<decltype(CharCliHeroData::name)> + 1] = {};
    std::copy(std::begin(data.name), std::end(data.name), own);
    if (own[0])
        TextBufferEncode(text, PT_ADD_HERO_TEXT_ITEM, TEXT_PARAM_CODED1, profession.Ptr(),
                         TEXT_PARAM_LITERAL1 + 1u, own, 0u);
    else
        TextBufferEncode(text, PT_ADD_HERO_TEXT_ITEM, TEXT_PARAM_CODED1, profession.Ptr(),
                         TEXT_PARAM_CODED1 + 1u,
                         TextBufferEncodeId(&name, PtEntrySvc().heroNameText(data.hero)), 0u);
}

// Rebuilds the whole list and puts the selection back on the prompt, so a refill drops the choice
// shown before.
void Fill(uint32_t frame) {
    const uint32_t list = List(frame);
    if (!list)
        return;
    const PtEntryProcs& svc = PtEntrySvc();
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // The prompt has item data 0, which Chosen treats as no hero.
    CtlDropListAddItem(list, TextEncodeId(PT_ADD_HERO_TEXT_PROMPT), 0);
    CtlDropListSetSelection(list, 0);
    // Heroes out in the world come after all others.
    std::vector<const CharCliHeroData*> last;
    CArray<char16_t> text(48);
    // One pass over the pool for each profession groups the items by value1; heroes with a value
    // outside 1 to 10 are not listed. With A of profession 2, B of profession 1 who is out, and C
    // of profession 3, the order is prompt, A, C, B.
    for (uint32_t profession = PROFESSION_FIRST; profession <= PROFESSION_LAST; ++profession) {
        for (uint32_t i = 0;; ++i) {
            const CharCliHeroData* data = svc.heroPoolAt(i);
            // The pool has no count; the first null marks its end.
            if (!data)
                break;
            if (data->value1 != profession || (data->flags & HERO_FLAG_DISABLED) || !data->hero)
                continue;
            if (svc.heroRecord(data->hero)) {
                // Only the pointer is kept, which relies on the pool not changing before the loop
                // below.
                last.push_back(data);
                continue;
            }
            text.Clear();
            ItemText(*data, &text);
            CtlDropListAddItem(list, text.Ptr(), data->hero);
        }
    }
    for (const CharCliHeroData* data : last) {
        text.Clear();
        ItemText(*data, &text);
        CtlDropListAddItem(list, text.Ptr(), data->hero);
    }
}

// Room in the party and in the player's active heroes.
void UpdateShown(uint32_t frame) {
    const uint32_t list = List(frame);
    if (!list)
        return;
    const PtEntryProcs& svc = PtEntrySvc();
    // The lower of the service's limit and the constant counts. With a limit of 7 and 7 heroes
    // active the list is hidden even if the party has a free place.
    const uint32_t maxActive = std::min(svc.heroMaxActive(), PT_ADD_HERO_MAX_ACTIVE);
    const bool shown =
        PtPartySize(0) < PtSvc().maxPartySize() && svc.activeHeroCount() < maxActive;
    // Party messages come often without changing the outcome; stopping here avoids needless layout
    // work.
    if (FrameIsShown(list) == shown)
        return;
    FrameShow(list, shown);
    // Measure depends on whether the list is shown, so the frame's size must be worked out anew
    // after the change.
    FrameUpdateSize(frame);
    FrameInvalidateLayout(frame);
}

void Create(uint32_t frame) {
    const uint32_t list = FrameCreate(frame, LIST_STYLES, ADD_HERO_CHILD_LIST, UiCtlDropListProc,
                                      nullptr, nullptr);
    if (list) {
        const float width = DROP_WIDTH;
        CtlDropListSetMaxHeight(list, &width);
    }
    // The list has to exist by now, since Fill and UpdateShown look it up as a child and do
    // nothing without it.
    Fill(frame);
    UpdateShown(frame);
    for (uint32_t msg : REFILL_AND_SHOW)
        FrameRegisterMsg(frame, msg);
    for (uint32_t msg : REFILL_ONLY)
        FrameRegisterMsg(frame, msg);
    PtRegisterPartyMessages(frame);
}

// Must mirror the registrations in Create; a message added there needs its counterpart here.
void Destroy(uint32_t frame) {
    for (uint32_t msg : REFILL_AND_SHOW)
        FrameUnregisterMsg(frame, msg);
    for (uint32_t msg : REFILL_ONLY)
        FrameUnregisterMsg(frame, msg);
    PtUnregisterPartyMessages(frame);
}

void Chosen(uint32_t frame, int32_t index) {
    const uint32_t list = List(frame);
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    if (!list || index < 0 || uint32_t(index) >= CtlDropListGetCount(list))
        return;
    if (const uint32_t hero = CtlDropListGetItemData(list, index))
        PtEntrySvc().requestAddHero(hero);
}

Coord2f Measure(uint32_t frame, float w) {
    const uint32_t list = List(frame);
    if (!list || !FrameIsShown(list))
        return Coord2f{w, 0};
    // The list gets the width right of the margin, never below 0: a width of 300 leaves 280, a
    // width of 10 leaves 0.
    const float inner = std::max(w - LEFT_MARGIN, 0.0f);
    return Coord2f{w, FrameMeasure(list, Coord2f{inner, 0}).y};
}

void Arrange(uint32_t frame, Coord2f size) {
    if (const uint32_t list = List(frame))
        FrameSetRect(list, Coord2f{LEFT_MARGIN, 0},
                     Coord2f{std::max(size.x - LEFT_MARGIN, 0.0f), size.y});
}

} // namespace ptaddhero

using namespace ptaddhero;

// Tells whether a player's entry should carry this list: only the local player's, in an outpost
// whose mission allows heroes, and with at least one hero in the pool. Player 0 is refused even if
// the own id is 0.
bool PtAddHeroListWanted(uint32_t player) {
    const PtSvcProcs& svc = PtSvc();
    return player && player == svc.ownPlayerId() && svc.mapKind() == PT_MAP_OUTPOST &&
           !(svc.missionFlags() & MISSION_FLAG_NO_HEROES) && PtEntrySvc().heroPoolAt(0);
}

int PtAddHeroListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The base procedure handles the creation first, before the child list is added to the
        // frame.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        Create(frame);
        return result;
    }
    case FRAME_MSG_DESTROY:
        Destroy(frame);
        break;
    case FRAME_MSG_NOTIFY:
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == ADD_HERO_CHILD_LIST && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION)
            Chosen(frame, CtlDropListSelectionOf(n->param1));
        break;
    case FRAME_MSG_RECT_CHANGED:
    case FRAME_MSG_MEASURE: {
        // A layout message that the helper does not handle falls through to the base procedure.
        if (PtLayoutMsg(hdr, p1, Arrange, Measure))
            return 1;
        break;
    }
    default:
        if (Listed(std::begin(REFILL_AND_SHOW), std::end(REFILL_AND_SHOW), hdr->msgId)) {
            Fill(frame);
            UpdateShown(frame);
            return 0;
        }
        if (Listed(std::begin(REFILL_ONLY), std::end(REFILL_ONLY), hdr->msgId)) {
            Fill(frame);
            return 0;
        }
        if (PtIsPartyMessage(hdr->msgId)) {
            // The first word names the party, and 0 is the one whose size UpdateShown checks;
            // messages about other parties are ignored.
            if (p1 && *static_cast<const uintptr_t*>(p1) == 0)
                UpdateShown(frame);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
