/*
 * Sorts observable games into numbered categories and runs the control that shows one category, a
 * header above a frame list of game entries. The free functions at the end map a game to its
 * category number, coded name and collapse preference. The list of categories drives the control
 * by messages, and the control answers through the message parameters and sends its own events up
 * with FrameNotifyParent. The expanded state has no field of its own: the shown state of the inner
 * list holds it while the frame lives, and the preference flag keeps it for the next time.
 */
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "const/consttext.h"
#include "controls/ctlframelist.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "ui/controls/uictlsmall.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/pvp/observe/obgamelist.h"
#include "ui/game/screen/gmctlbase.h"

namespace obgamecategory {

constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_SPECIAL_EVENTS = 2663, TEXT_NUMBERED_EVENT = 2670;
constexpr uint32_t CATEGORY_SPECIAL = 0, CATEGORY_UNNAMED_EVENT = 10, CATEGORY_LAST_EVENT = 12;
constexpr uint32_t CATEGORY_LATE_TYPES = 13;
constexpr uint32_t PREF_CATEGORIES = 9; // categories 0..8
constexpr uint32_t HEADER_STYLES = 0x300, LIST_STYLES = 0x300;
// Types 1..9 by category.
constexpr uint32_t TYPE_CATEGORY[10] = {0, 7, 3, 4, 5, 8, 9, 6, 2, 1};

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

uint32_t MinutesOf(uint32_t key) {
    ObserveGame game;
    if (ObSvc().findGame(key, &game))
        return game.minutesRunning;
    LogMsg(LOG_ERROR, "Observe: game %u is listed but gone from the observe list", key);
    // A game that is gone counts as 0 minutes, so SortGames places it among the newest.
    return 0;
}

// The game that started last stands first.
int SortGames(uint32_t itemA, uint32_t itemB) {
    // Returning 1 puts itemA after itemB: with A running 5 minutes and B running 2, 2 < 5 gives 1
    // and B comes first. Item codes are game keys, so a game should be known to ObSvc before it is
    // added to the list.
    return MinutesOf(FrameGetCode(itemB)) < MinutesOf(FrameGetCode(itemA)) ? 1 : 0;
}

class Category final : public CGmStackCtl {
  public:
    void OnCreate(void* const* record) override {
        const auto* create = record ? static_cast<const ObCategoryCreate*>(record[0]) : nullptr;
        // Without a create record the category keeps OB_CATEGORY_NONE, which has no preference, so
        // it starts expanded and its state is not saved.
        if (create) {
            m_category = create->category;
            // GameList::Add passes a name from a local buffer that dies when it returns, so the
            // text is taken into m_name here.
            if (create->name)
                TextBufferAppendCoded(&m_name, create->name);
        }
        if (!m_name.Count())
            TextBufferEncodeId(&m_name, TEXT_NONE);
        const uint32_t f = FrameId();
        const uint32_t header = FrameCreate(f, HEADER_STYLES, OB_CATEGORY_CHILD_HEADER,
                                            UiCtlGroupHeaderProc, m_name.Ptr(), nullptr);
        const uint32_t list = FrameCreate(f, LIST_STYLES, OB_CATEGORY_CHILD_LIST,
                                          CtlFrameListSelectProc, nullptr, nullptr);
        // Clicks go through to the entries.
        FrameSetMouseFlags(f, 0, ~0u);
        // The flag means collapsed, hence the negation: a set flag gives expanded = false. A
        // category without a preference starts expanded.
        const uint32_t pref = ObGameCategoryPref(m_category);
        const bool expanded = !pref || !ObSvc().prefGetFlag(pref);
        if (header)
            FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, Word(expanded ? 1 : 0), nullptr);
        if (list) {
            FrameSetMouseFlags(list, 0, ~0u);
            CtlFrameListSetSortHandler(list, SortGames);
            FrameShow(list, expanded);
        }
    }
    int OnClassMsg(uint32_t msgId, void* p1, void* p2);
    void OnNotify(const FrameNotify* n) override;

  private:
    // Serves both passes: with place false the placer gets &used and the result is the size
    // needed, with place true it gets null and the returned size stays 0, 0. The header is placed
    // before the list so that it stands above it.
    Coord2f Arrange(Coord2f size, bool place) override {
        Coord2f used{0, 0};
        CPtSearchPlacer p(FrameId(), size, place ? nullptr : &used);
        p.Place(OB_CATEGORY_CHILD_HEADER, 0x130);
        p.Place(OB_CATEGORY_CHILD_LIST, 0x160);
        return used;
    }
    uint32_t List() const { return FrameGetChild(FrameId(), OB_CATEGORY_CHILD_LIST); }
    // Reads the state from the inner list itself, so it follows whatever OnCreate or Toggle last
    // passed to FrameShow. A missing list counts as collapsed.
    bool Expanded() const {
        const uint32_t list = List();
        return list && FrameIsShown(list);
    }
    void Toggle(bool expanded);
    void OnListNotify(const FrameNotify& n);

    uint32_t m_category = OB_CATEGORY_NONE;
    CArray<char16_t> m_name;
};

// Returns 1 for each message it knows, even when it refuses the request or has no list, and 0 lets
// ObGameCategoryProc pass the message on. A sender therefore can't tell from the result whether a
// game was added.
int Category::OnClassMsg(uint32_t msgId, void* p1, void* p2) {
    const uint32_t list = List();
    switch (msgId) {
    case OB_CATEGORY_MSG_CLEAR_SELECTION:
        if (list)
            CtlFrameListClearSelection(list);
        return 1;
    case OB_CATEGORY_MSG_ADD: {
        const auto* game = static_cast<const ObserveGame*>(p1);
        if (!game || !list)
            return 1;
        // Key 0 stands for "no game" in the selection messages, so it can't be listed. A key
        // already present keeps its entry as it is; the new data is not copied into it.
        if (!game->gameKey || CtlFrameListGetItemFrameId(list, game->gameKey)) {
            LogMsg(LOG_ERROR, "Observe: game %u is not listed twice or as 0", game->gameKey);
            return 1;
        }
        CtlFrameListAddItem(list, 0, game->gameKey, ObGameEntryProc,
                            const_cast<ObserveGame*>(game));
        return 1;
    }
    case OB_CATEGORY_MSG_COLLECT: {
        auto* keys = static_cast<CArray<uint32_t>*>(p2);
        const uint32_t selector = WordOf(p1);
        // OB_COLLECT_ALL is compared as a value of its own, not as a combination of bits.
        const bool wanted = selector == OB_COLLECT_ALL ||
                            (selector == OB_COLLECT_COLLAPSED && !Expanded()) ||
                            (selector == OB_COLLECT_EXPANDED && Expanded());
        // Keys are appended and the array is not cleared, because the list of categories hands the
        // same array to one category after another.
        if (keys && list && wanted)
            PtSearchForEachItem(list, [keys](uint32_t, uint32_t code) { keys->Add(code); });
        return 1;
    }
    case OB_CATEGORY_MSG_IS_EMPTY:
        ASSERTMSG(p2, "isEmpty");
        *static_cast<bool*>(p2) = !list || CtlFrameListIsEmpty(list);
        return 1;
    case OB_CATEGORY_MSG_NAME: {
        ASSERTMSG(p2, "name");
        auto* out = static_cast<CArray<char16_t>*>(p2);
        out->Clear();
        TextBufferAppendCoded(out, m_name.Ptr());
        return 1;
    }
    case OB_CATEGORY_MSG_SELECTED: {
        ASSERTMSG(p2, "selectedGameKey");
        uint32_t code = 0;
        *static_cast<uint32_t*>(p2) = list && CtlFrameListGetSelection(list, &code) ? code : 0;
        return 1;
    }
    // An unknown key is passed over without a log line: GameList::Remove sends the key to every
    // category, and those that don't hold it have nothing to do.
    case OB_CATEGORY_MSG_REMOVE: {
        const uint32_t key = WordOf(p1);
        if (list && key && CtlFrameListGetItemFrameId(list, key))
            FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(key), nullptr);
        return 1;
    }
    case OB_CATEGORY_MSG_SELECT_FIRST: {
        // A frame still 0 after the lookup means there is no item to select; p2 then receives 0.
        uint32_t frame = 0, code = 0;
        if (list)
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        if (frame)
            CtlFrameListSetSelection(list, code);
        if (p2)
            *static_cast<uint32_t*>(p2) = frame ? code : 0;
        return 1;
    }
    default:
        return 0;
    }
}

// Applies a new state in a fixed order: preference, header, list, layout, then the parent. The
// notification goes last so that a parent asking with OB_CATEGORY_MSG_COLLECT already sees the new
// state. The flag is the inverse of expanded, so opening category 1 writes 0.
void Category::Toggle(bool expanded) {
    if (const uint32_t pref = ObGameCategoryPref(m_category))
        ObSvc().prefSetFlag(pref, expanded ? 0 : 1);
    if (const uint32_t header = FrameGetChild(FrameId(), OB_CATEGORY_CHILD_HEADER))
        FrameSendMsg(header, UI_GROUP_HEADER_MSG_SET_OPEN, Word(expanded ? 1 : 0), nullptr);
    if (const uint32_t list = List())
        FrameShow(list, expanded);
    FrameInvalidateLayout(FrameId());
    FrameUpdateSize(FrameId());
    FrameNotifyParent(FrameId(), OB_CATEGORY_NOTIFY_TOGGLED, Word(expanded ? 1 : 0), nullptr);
}

void Category::OnListNotify(const FrameNotify& n) {
    switch (n.notifyId) {
    case CTL_FRAMELIST_NOTIFY_SELECTED: {
        // The key and the frame id are taken into locals before the first notification, since its
        // handler may destroy this frame. The check below keeps a second notification from being
        // sent for a frame that is gone.
        const uint32_t key = WordOf(n.param1);
        const uint32_t f = FrameId();
        // The outer list selects this category first; that clears the selection elsewhere.
        FrameNotifyParent(f, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
        if (FrameIsValid(f) && !FrameIsDestroying(f))
            FrameNotifyParent(f, OB_CATEGORY_NOTIFY_SELECTED, Word(key), nullptr);
        break;
    }
    case CTL_FRAMELIST_NOTIFY_ITEM: {
        // The list wraps what an entry sent in param1. Just the activation is handed up from here;
        // a selection arrives through CTL_FRAMELIST_NOTIFY_SELECTED instead.
        const auto* inner = static_cast<const FrameNotify*>(n.param1);
        if (inner && inner->notifyId == OB_CATEGORY_NOTIFY_ACTIVATE)
            FrameNotifyParent(FrameId(), OB_CATEGORY_NOTIFY_ACTIVATE, nullptr, nullptr);
        break;
    }
    default:
        break;
    }
}

void Category::OnNotify(const FrameNotify* n) {
    if (!n)
        return;
    // The code of the notification tells which child sent it.
    if (n->code == OB_CATEGORY_CHILD_LIST) {
        OnListNotify(*n);
    } else if (n->code == OB_CATEGORY_CHILD_HEADER) {
        if (n->notifyId == UI_GROUP_HEADER_NOTIFY_OPEN)
            Toggle(n->param1 != nullptr);
        else if (n->notifyId == UI_GROUP_HEADER_NOTIFY_NAME_DECODED && !n->param1)
            FrameNotifyParent(FrameId(), OB_CATEGORY_NOTIFY_RENAMED, nullptr, nullptr);
    }
}

} // namespace obgamecategory

uint32_t ObGameCategoryOf(const ObserveGame& game) {
    using namespace obgamecategory;
    if (game.type == 0) {
        if (game.subType >= 1 && game.subType <= 24)
            return CATEGORY_SPECIAL;
        if (game.subType == 0)
            return CATEGORY_UNNAMED_EVENT;
        // Sub-type 0 and 1..24 have returned by now, so 25 gives 35 and is capped to 12. The sum
        // is unsigned and can wrap: 0xFFFFFFF7 + 10 is 1, which still lies within the category
        // range.
        const uint32_t sum = game.subType + 10;
        return sum < CATEGORY_LAST_EVENT ? sum : CATEGORY_LAST_EVENT;
    }
    // The index is the type and the value the category, so type 1 gives 7 and type 9 gives 1. Slot
    // 0 is not read, because type 0 was handled above.
    if (game.type < 10)
        return TYPE_CATEGORY[game.type];
    return CATEGORY_LATE_TYPES;
}

void ObGameCategoryName(uint32_t category, const ObserveGame& game, CArray<char16_t>* out) {
    using namespace obgamecategory;
    out->Clear();
    if (category == CATEGORY_SPECIAL) {
        TextBufferEncodeId(out, TEXT_SPECIAL_EVENTS);
    } else if (category >= CATEGORY_UNNAMED_EVENT && category <= CATEGORY_LAST_EVENT) {
        // These categories take their name from the sub-type. One without a name, such as 30, gets
        // the numbered text with 30 filled in.
        const uint32_t id = ConstObserveGetTypeName(game.subType);
        if (id == TEXT_NONE)
            TextBufferEncode(out, TEXT_NUMBERED_EVENT, TEXT_PARAM_NUM1, game.subType, 0u);
        else
            TextBufferEncodeId(out, id);
    } else {
        // The name table has a row per mapped category; a later type reads as no name.
        TextBufferEncodeId(out, ConstObserveGetCategoryName(game.type));
    }
}

uint32_t ObGameCategoryPref(uint32_t category) {
    using namespace obgamecategory;
    // Categories 0..8 map to consecutive flags. The rest, OB_CATEGORY_NONE included, give 0, which
    // callers take as "nothing to read or save".
    return category < PREF_CATEGORIES ? OB_PREF_CATEGORY_FIRST + category : 0;
}

int ObGameCategoryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgamecategory::Category;
    // The control's own messages need the object, so they are skipped while the frame's slot is
    // null. What OnClassMsg doesn't handle goes on to the base procedure.
    if (hdr->msgId >= FRAME_MSG_EX && hdr->param && *hdr->param) {
        if (GmCtlFind<Category>(hdr)->OnClassMsg(hdr->msgId, p1, p2))
            return 1;
    }
    return UiCtlProc<Category>(hdr, p1, p2);
}
