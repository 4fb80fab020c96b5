/*
 * Runs the observer game list: a scrolling view with one category control per category in use, and
 * a card for the selected game. Games come in by message, are sent to the category
 * ObGameCategoryOf names, and that category is created with its first game and removed with its
 * last. Events travel the other way, from entry to category to this control, which keeps the one
 * selected key, updates the card and tells its parent. Selecting the first game on request uses
 * the same path, with a flag that holds back the notification to the parent.
 */
#include "ui/game/pvp/observe/obgamelist.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "controls/ctlframelist.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "ui/controls/uictlscroll.h"
#include "ui/game/party/ptsearch.h"
#include "ui/game/party/ptsearchparts.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/root/uiart.h"

namespace obgamelist {

constexpr uint32_t VIEW_STYLES = 0x20000, CONTENT_STYLES = CTL_FRAMELIST_STYLE_FIT_WIDTH;
constexpr uint32_t CARD_STYLES = 0x300;

void* Word(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}
uint32_t WordOf(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Categories stand in ascending number; codes are category numbers, so no two tie.
int SortCategories(uint32_t itemA, uint32_t itemB) {
    // Returning 1 puts itemA after itemB, so 13 goes behind 1 whatever the order in which they
    // were added.
    return FrameGetCode(itemB) < FrameGetCode(itemA) ? 1 : 0;
}

class GameList final : public CUiCtl {
  public:
    void OnCreate(void* const*) override;
    int OnClassMsg(uint32_t msgId, void* p1, void* p2);
    void OnNotify(const FrameNotify* n) override;
    void OnLayout(const FrameMsgRectChanged* m) override {
        if (m)
            Arrange(m->clientSize);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        // Takes the whole size on offer. Because this runs after the base classes, it replaces the
        // result they stored.
        if (m && m->result)
            *m->result = Coord2f{m->w, m->h};
    }
    // Looked up anew on each use and not cached. It can be 0, so callers test it before sending
    // anything.
    uint32_t Categories() const {
        return PtSearchViewList(FrameGetChild(FrameId(), OB_LIST_CHILD_VIEW));
    }

  private:
    uint32_t Card() const { return FrameGetChild(FrameId(), OB_LIST_CHILD_CARD); }
    void Add(const ObserveGame& game);
    void Remove(uint32_t key);
    void Select(uint32_t category, uint32_t key);
    void OnItemNotify(const FrameNotify& inner);
    void Arrange(Coord2f size);

    // Key of the selected game, 0 for none. The categories hold the visible selection; this copy
    // lets Remove and the first-game request compare without asking them.
    uint32_t m_selected = 0;
    bool m_quiet = false; // selecting without telling the parent
};

void GameList::OnCreate(void* const*) {
    const uint32_t f = FrameId();
    // The view builds its content list from this description while it is being created, which is
    // why Categories() can be used right below.
    CtlViewContent content = {CONTENT_STYLES, CtlFrameListSelectProc, nullptr};
    if (const uint32_t view =
            FrameCreate(f, VIEW_STYLES, OB_LIST_CHILD_VIEW, UiCtlViewProc, &content, nullptr))
        FrameAddClass(view, UiArtPanelProc, 0);
    if (const uint32_t list = Categories())
        CtlFrameListSetSortHandler(list, SortCategories);
    FrameCreate(f, CARD_STYLES, OB_LIST_CHILD_CARD, ObGameCardProc, nullptr, nullptr);
}

void GameList::Add(const ObserveGame& game) {
    const uint32_t list = Categories();
    if (!list)
        return;
    const uint32_t category = ObGameCategoryOf(game);
    // The category number is the item code in the outer list, so this lookup tells whether the
    // category exists.
    uint32_t frame = CtlFrameListGetItemFrameId(list, category);
    if (!frame) {
        // The name is made from the first game alone. Sub-types 30 and 40 both fall into category
        // 12, and whichever arrives first names it for as long as it stays. The buffer and the
        // create record are locals; the category takes what it needs while AddItem runs.
        CArray<char16_t> name(32);
        ObGameCategoryName(category, game, &name);
        ObCategoryCreate create{category, name.Ptr()};
        frame = CtlFrameListAddItem(list, 0, category, ObGameCategoryProc, &create);
    }
    if (frame)
        FrameSendMsg(frame, OB_CATEGORY_MSG_ADD, const_cast<ObserveGame*>(&game), nullptr);
}

void GameList::Remove(uint32_t key) {
    const uint32_t list = Categories();
    if (!list || !key)
        return;
    // Categories that became empty are noted during the walk and removed after it, so that the
    // list is not changed while PtSearchForEachItem is going through it.
    CArray<uint32_t> empty;
    PtSearchForEachItem(list, [&](uint32_t frame, uint32_t code) {
        // The key alone doesn't tell the category, so all of them are asked; those without the
        // game ignore the message.
        FrameSendMsg(frame, OB_CATEGORY_MSG_REMOVE, Word(key), nullptr);
        bool isEmpty = false;
        FrameSendMsg(frame, OB_CATEGORY_MSG_IS_EMPTY, nullptr, &isEmpty);
        if (isEmpty)
            empty.Add(code);
    });
    for (uint32_t i = 0; i < empty.Count(); ++i)
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, Word(empty[i]), nullptr);
    // Removing a game that isn't selected leaves card and selection alone, and the parent hears
    // nothing.
    if (key != m_selected)
        return;
    // Losing the selected game is a change of selection the parent must learn of, so it is
    // notified with key 0. The field is reset first, so a handler that asks again finds no stale
    // key.
    m_selected = 0;
    CtlFrameListClearSelection(list);
    if (const uint32_t card = Card())
        FrameSendMsg(card, OB_CARD_MSG_SHOW, nullptr, nullptr);
    FrameNotifyParent(FrameId(), OB_LIST_NOTIFY_SELECTED, nullptr, nullptr);
}

// Makes a key the selection: it updates the field, the outer list and the card before it notifies
// the parent. After a click the category has already asked the outer list to select it; a call
// from OB_LIST_MSG_SELECT_FIRST relies on the selection made here.
void GameList::Select(uint32_t category, uint32_t key) {
    m_selected = key;
    if (const uint32_t list = Categories()) {
        if (key && CtlFrameListGetItemFrameId(list, category))
            CtlFrameListSetSelection(list, category);
        else if (!key)
            CtlFrameListClearSelection(list);
    }
    if (const uint32_t card = Card())
        FrameSendMsg(card, OB_CARD_MSG_SHOW, Word(key), nullptr);
    if (!m_quiet)
        FrameNotifyParent(FrameId(), OB_LIST_NOTIFY_SELECTED, Word(key), nullptr);
}

void GameList::OnItemNotify(const FrameNotify& inner) {
    switch (inner.notifyId) {
    case OB_CATEGORY_NOTIFY_ACTIVATE:
        FrameNotifyParent(FrameId(), OB_LIST_NOTIFY_ACTIVATE, nullptr, nullptr);
        break;
    case OB_CATEGORY_NOTIFY_TOGGLED:
        // The category's height has changed, so the layout is redone. The new state goes up
        // unchanged in param1.
        FrameInvalidateLayout(FrameId());
        FrameNotifyParent(FrameId(), OB_LIST_NOTIFY_TOGGLED, inner.param1, nullptr);
        break;
    case OB_CATEGORY_NOTIFY_RENAMED:
        if (const uint32_t list = Categories())
            FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM, Word(inner.code), nullptr);
        break;
    case OB_CATEGORY_NOTIFY_SELECTED:
        // The code of the inner notification is the category number, its param1 the game key.
        Select(inner.code, WordOf(inner.param1));
        break;
    default:
        break;
    }
}

int GameList::OnClassMsg(uint32_t msgId, void* p1, void* p2) {
    const uint32_t list = Categories();
    switch (msgId) {
    case OB_LIST_MSG_ADD:
        if (p1)
            Add(*static_cast<const ObserveGame*>(p1));
        return 1;
    // Unlike Remove, this sends no notification; the sender knows that the selection is gone.
    case OB_LIST_MSG_CLEAR:
        if (list)
            FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        m_selected = 0;
        if (const uint32_t card = Card())
            FrameSendMsg(card, OB_CARD_MSG_SHOW, nullptr, nullptr);
        return 1;
    case OB_LIST_MSG_COLLECT: {
        ASSERTMSG(p2, "gameKeys");
        // The selector and the array pass through unchanged. Categories are walked in list order,
        // so the keys come out by ascending category and, within one, with the latest game first.
        if (list)
            PtSearchForEachItem(list, [&](uint32_t frame, uint32_t) {
                FrameSendMsg(frame, OB_CATEGORY_MSG_COLLECT, p1, p2);
            });
        return 1;
    }
    case OB_LIST_MSG_REMOVE:
        Remove(WordOf(p1));
        return 1;
    case OB_LIST_MSG_SELECT_FIRST: {
        uint32_t frame = 0, code = 0;
        if (list)
            CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        if (frame) {
            uint32_t key = 0;
            // The category's selection comes back through OnItemNotify into Select during this
            // send, and the flag keeps that call from notifying the parent. It is cleared right
            // after, so that later clicks are reported again.
            m_quiet = true;
            FrameSendMsg(frame, OB_CATEGORY_MSG_SELECT_FIRST, nullptr, &key);
            m_quiet = false;
            // A category already showing its first game says nothing; take it all the same.
            if (key && key != m_selected) {
                m_quiet = true;
                Select(code, key);
                m_quiet = false;
            }
        }
        // Reports the field and not the key found: when no category is shown, an earlier selection
        // stays and is returned.
        if (p2)
            *static_cast<uint32_t*>(p2) = m_selected;
        return 1;
    }
    default:
        return 0;
    }
}

// The card is shown if it needs no more than half the height. In a list 600 high, a card of 300 is
// shown, while one of 301 is hidden and the view has the room to itself. The card is laid out
// before the view because both are placed using the same rect.
void GameList::Arrange(Coord2f size) {
    Rect2f rect{0, 0, size.x, size.y};
    if (const uint32_t card = Card()) {
        const Coord2f want = FrameMeasure(card, size);
        const bool fits = want.y <= size.y / 2;
        FrameShow(card, fits);
        if (fits) {
            FrameMarginsParams height{0x2, Coord2f{0, want.y}, {}, {}};
            FrameLayoutInMargins(card, 0x121, &rect, &height);
        }
    }
    if (const uint32_t view = FrameGetChild(FrameId(), OB_LIST_CHILD_VIEW))
        FrameLayoutInMargins(view, 0x60, &rect, nullptr);
}

void GameList::OnNotify(const FrameNotify* n) {
    // A category's notification arrives wrapped: the outer list reports an item event under the
    // view's code, and param1 points to what the category itself sent.
    if (n && n->code == OB_LIST_CHILD_VIEW && n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && n->param1)
        OnItemNotify(*static_cast<const FrameNotify*>(n->param1));
}

} // namespace obgamelist

int ObGameListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using obgamelist::GameList;
    if (hdr->msgId >= FRAME_MSG_EX && hdr->param && *hdr->param &&
        GmCtlFind<GameList>(hdr)->OnClassMsg(hdr->msgId, p1, p2))
        return 1;
    // Measuring takes its own route so that OnMeasured runs after the base classes and has the
    // last word.
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<GameList>(hdr, p1, p2);
    return UiCtlProc<GameList>(hdr, p1, p2);
}

uint32_t ObGameListCategories(uint32_t list) {
    // Child codes start at 0 in other controls too, so the class is checked before child 0 is
    // taken for the view.
    if (!list || !FrameHasClass(list, ObGameListProc))
        return 0;
    return PtSearchViewList(FrameGetChild(list, OB_LIST_CHILD_VIEW));
}

uint32_t ObGameListCategory(uint32_t list, uint32_t category) {
    const uint32_t categories = ObGameListCategories(list);
    // 0 stands both for a missing category and for a frame that is not a game list.
    return categories ? CtlFrameListGetItemFrameId(categories, category) : 0;
}
