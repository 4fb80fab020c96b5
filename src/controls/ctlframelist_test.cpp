/*
 * Exercises the frame list through real frames: each test builds a list under one parent, adds
 * items of known height and sort key, and reads back positions, child order or a log. The items
 * and the parent share one global log. Items write to it when they are selected or deselected, and
 * the parent when the list notifies it, so a test can compare the exact order of both sides. The
 * log has to be cleared after the set-up calls and before the step being checked. The last test
 * destroys the list from inside its own callbacks.
 */
#include "controls/ctlframelist.h"

#include "base/rtl/array.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput_test_util.h"

#include <string>
#include <vector>

namespace ctlframelist_test {

// An item whose height is its create parameter; it logs the selection messages it gets.
std::vector<std::string> s_flLog;
// The frame's own parameter holds only the height, which leaves the user data free for the sort
// key that the sort handler reads. The width is 15 whatever space is offered, so a result of 15
// can only come from the item.
int HeightItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The low 16 bits give the height, the rest the sort key.
        const uintptr_t word = reinterpret_cast<uintptr_t>(*static_cast<void**>(p1));
        *hdr->param = word & 0xFFFF;
        FrameSetUserData(hdr->frameId, word >> 16);
        return 0;
    }
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure*>(p1)->result = Coord2f{15, float(*hdr->param)};
        return 1;
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        s_flLog.push_back("sel " + std::to_string(FrameGetCode(hdr->frameId)));
        return 1;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
        s_flLog.push_back("desel " + std::to_string(FrameGetCode(hdr->frameId)));
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// The item notification is tested first because its param1 points to the item's own notify record,
// which is logged as "item 2 9" (code, then id). In the other notifications param1 is the item
// code itself, logged as "notify 8 4".
int FlParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            const auto& item = *static_cast<const FrameNotify*>(n.param1);
            s_flLog.push_back("item " + std::to_string(item.code) + " " +
                              std::to_string(item.notifyId));
        } else if (n.notifyId >= FRAME_NOTIFY_EX) {
            s_flLog.push_back("notify " + std::to_string(n.notifyId) + " " +
                              std::to_string(reinterpret_cast<uintptr_t>(n.param1)));
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Items are keyed by their user data.
int ByKey(uint32_t a, uint32_t b) {
    // Strictly greater, so equal keys return 0 in both directions. The stable order of equal items
    // depends on that.
    return FrameGetUserData(a) > FrameGetUserData(b);
}
int NeverBefore(uint32_t, uint32_t) {
    return 0;
}

// Fixture of all the tests. Its lists are 50 wide and 100 high with y growing upwards, so the
// first item of height 10 has its lower edge at 90.
class CtlFrameListTest : public inputtest::InputTest {
  protected:
    void SetUp() override {
        InputTest::SetUp();
        // The log is global and would otherwise carry entries over from the previous test.
        s_flLog.clear();
        m_parent = FrameCreate(0, 0, 1, FlParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, Coord2f{0, 0}, Coord2f{800, 600});
    }
    uint32_t List(uint32_t styles = 0, FrameProc proc = CtlFrameListProc) {
        const uint32_t list = FrameCreate(m_parent, styles, 3, proc, nullptr, nullptr);
        FrameSetRect(list, Coord2f{0, 0}, Coord2f{50, 100});
        return list;
    }
    // Packs both numbers into the create parameter: height 10 with key 5 becomes 0x5000A. The
    // height must stay below 65536 or it would spill into the key.
    static uint32_t Add(uint32_t list, uint32_t code, uintptr_t height, uintptr_t key = 0) {
        return CtlFrameListAddItem(list, 0, code, HeightItemProc,
                                   reinterpret_cast<void*>(height | key << 16));
    }
    // The child order of the list frame is the item order, so walking the children from the first
    // until 0 shows the result of a sort or move without a layout run.
    static std::vector<uint32_t> Codes(uint32_t list) {
        std::vector<uint32_t> codes;
        for (uint32_t c = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); c;
             c = FrameGetRelative(list, FRAME_REL_NEXT_CHILD, c))
            codes.push_back(FrameGetCode(c));
        return codes;
    }
    static Coord2f Pos(uint32_t item) {
        Coord2f pos{-1, -1};
        FrameGetRect(item, &pos, nullptr, nullptr, nullptr);
        return pos;
    }
    uint32_t m_parent = 0;
};

// With heights 10, 20 and 30 the lower edges are 100-10=90, 90-20=70 and 70-30=40. Once the middle
// item is hidden the third rises to 90-30=60, or stays at 40 when hidden items keep their place.
// The measured height follows the same rule: 10+30=40 against 60.
TEST_F(CtlFrameListTest, ItemsStackFromTheTopAndHiddenOnesLeaveAGapOnlyWhenKept) {
    for (uint32_t styles : {0u, uint32_t(CTL_FRAMELIST_STYLE_KEEP_HIDDEN)}) {
        const uint32_t list = List(styles);
        const uint32_t a = Add(list, 1, 10), b = Add(list, 2, 20), c = Add(list, 3, 30);
        FrameLayoutRun();
        EXPECT_FLOAT_EQ(Pos(a).y, 90);
        EXPECT_FLOAT_EQ(Pos(b).y, 70);
        EXPECT_FLOAT_EQ(Pos(c).y, 40);
        Coord2f size{0, 0};
        FrameGetRect(b, nullptr, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(size.x, 50);
        CtlFrameListShowItem(list, 2, false);
        FrameLayoutRun();
        EXPECT_FALSE(CtlFrameListIsItemShown(list, 2));
        EXPECT_FLOAT_EQ(Pos(c).y, styles ? 40 : 60) << styles;
        Coord2f measured = FrameMeasure(list, Coord2f{70, 0});
        EXPECT_FLOAT_EQ(measured.y, styles ? 60 : 40);
        // Without the fit style the list takes the offered width of 70; with it, further down, the
        // 15 of its item.
        EXPECT_FLOAT_EQ(measured.x, 70);
        // Both rounds use the same child code under the same parent, so the first list goes before
        // the second is made.
        FrameDestroy(list);
    }
    const uint32_t fit = List(CTL_FRAMELIST_STYLE_FIT_WIDTH);
    Add(fit, 1, 10);
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(FrameMeasure(fit, Coord2f{70, 0}).x, 15);
    const Rect2f r = CtlFrameListGetItemRect(fit, 1);
    EXPECT_FLOAT_EQ(r.y1 - r.y0, 10);
}

// Covers the ways an item gets its place: added without a handler, sorted when a handler is set,
// inserted by key, resorted after a key change, and moved by hand.
TEST_F(CtlFrameListTest, SortHandlerPlacesNewItemsAndSortsStably) {
    const uint32_t list = List();
    const uintptr_t keys[] = {5, 2, 8, 5, 1, 9, 5};
    for (uint32_t i = 0; i < 7; ++i)
        Add(list, 10 + i, 10, keys[i]);
    EXPECT_EQ(Codes(list), std::vector<uint32_t>({10, 11, 12, 13, 14, 15, 16}));
    // Setting the handler sorts the items already there; no separate sort call is made before the
    // order is checked.
    CtlFrameListSetSortHandler(list, ByKey);
    // A stable merge sort: the three 5s keep their order.
    EXPECT_EQ(Codes(list), std::vector<uint32_t>({14, 11, 10, 13, 16, 12, 15}));
    // A new item equal to the first goes to the front; others to their sorted place.
    Add(list, 20, 10, 1);
    // Key 6 lands behind the three 5s and before the 8.
    Add(list, 21, 10, 6);
    // Key 9 equals that of the last item and goes behind it, unlike the tie with the first item.
    Add(list, 22, 10, 9);
    EXPECT_EQ(Codes(list), std::vector<uint32_t>({20, 14, 11, 10, 13, 16, 21, 12, 15, 22}));
    // A changed key moves one item.
    FrameSetUserData(FrameGetChild(list, 20), 7);
    // Changing the key does not move the item by itself; this message does. Key 7 takes item 20
    // from the front to between item 21 (6) and item 12 (8).
    FrameSendMsg(list, CTL_FRAMELIST_MSG_RESORT_ITEM, reinterpret_cast<void*>(20), nullptr);
    EXPECT_EQ(Codes(list), std::vector<uint32_t>({14, 11, 10, 13, 16, 21, 20, 12, 15, 22}));

    // A handler that never orders keeps a full sort unchanged but sends new items first.
    const uint32_t plain = List();
    for (uint32_t i = 0; i < 3; ++i)
        Add(plain, 30 + i, 10);
    CtlFrameListSetSortHandler(plain, NeverBefore);
    CtlFrameListSort(plain);
    EXPECT_EQ(Codes(plain), std::vector<uint32_t>({30, 31, 32}));
    Add(plain, 33, 10);
    EXPECT_EQ(Codes(plain), std::vector<uint32_t>({33, 30, 31, 32}));
    // The first move puts 33 right behind 31, giving 30, 31, 33, 32. The second takes 30 to the
    // end, where the sibling code plays no part.
    CtlFrameListMoveItem(plain, 33, CTL_FRAMELIST_REL_NEXT, 31);
    CtlFrameListMoveItem(plain, 30, CTL_FRAMELIST_REL_LAST, 0);
    EXPECT_EQ(Codes(plain), std::vector<uint32_t>({31, 33, 32, 30}));
}

TEST_F(CtlFrameListTest, RelatedItemsSkipHiddenOnesInTheirDirection) {
    const uint32_t list = List();
    for (uint32_t code = 1; code <= 4; ++code)
        Add(list, code, 10);
    CtlFrameListShowItem(list, 2, false);
    CtlFrameListShowItem(list, 4, false);
    // For each relation, the expected code among all items and among the shown ones, with 0 for no
    // such item. Items 2 and 4 are hidden, so the next shown item after 1 is 3, and after 3 there
    // is none.
    struct Case {
        uint32_t relation, sibling;
        uint32_t any, shown;
    };
    const Case cases[] = {
        {CTL_FRAMELIST_REL_NEXT, 1, 2, 3}, {CTL_FRAMELIST_REL_NEXT, 3, 4, 0},
        {CTL_FRAMELIST_REL_PREV, 3, 2, 1}, {CTL_FRAMELIST_REL_FIRST, 0, 1, 1},
        {CTL_FRAMELIST_REL_LAST, 0, 4, 3},
    };
    for (const Case& c : cases) {
        // Starts from 99, which is no expected answer, so an output that was not written fails the
        // check, also where 0 is expected.
        uint32_t frame = 99, code = 99;
        CtlFrameListGetRelatedItem(list, c.relation, c.sibling, &frame, &code);
        EXPECT_EQ(code, c.any) << c.relation << " " << c.sibling;
        EXPECT_EQ(frame, FrameGetChild(list, c.any));
        CtlFrameListGetRelatedShownItem(list, c.relation, c.sibling, &frame, &code);
        EXPECT_EQ(code, c.shown) << c.relation << " " << c.sibling;
        EXPECT_EQ(frame, c.shown ? FrameGetChild(list, c.shown) : 0u);
    }
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    FrameSendMsg(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

// A change of selection runs in a fixed order: the old item is told, then the parent, then the new
// item, then the parent again. The log comparisons pin that order.
TEST_F(CtlFrameListTest, SelectionMovesToANeighbourOrIsCleared) {
    const uint32_t styles = CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR | CTL_FRAMELIST_STYLE_AUTO_SELECT;
    const uint32_t list = List(styles, CtlFrameListSelectProc);
    for (uint32_t code = 1; code <= 4; ++code)
        Add(list, code, 10);
    uint32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(code, 1u) << "the first item of an empty list is selected";
    s_flLog.clear();
    CtlFrameListSetSelection(list, 4);
    // Item 4 has no next item, so the selection goes back to 3. The removed item still logs its
    // own deselection, which shows that it is alive at that point.
    FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(4), nullptr);
    EXPECT_EQ(s_flLog, (std::vector<std::string>{"desel 1", "notify 7 1", "sel 4", "notify 8 4",
                                                 "desel 4", "notify 7 4", "sel 3", "notify 8 3"}));
    CtlFrameListShowItem(list, 2, false);
    s_flLog.clear();
    CtlFrameListShowItem(list, 3, false); // next: none; previous shown: 1
    EXPECT_EQ(s_flLog, (std::vector<std::string>{"desel 3", "notify 7 3", "sel 1", "notify 8 1"}));

    // Item notifications: 7 asks for the selection, 6 gives it up, others go to the parent.
    const uint32_t plain = List(0, CtlFrameListSelectProc);
    Add(plain, 1, 10);
    Add(plain, 2, 10);
    s_flLog.clear();
    FrameNotifyParent(FrameGetChild(plain, 2), CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    // Item 1 is not the selected one, so its release changes nothing and leaves no log entry.
    FrameNotifyParent(FrameGetChild(plain, 1), CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
    FrameNotifyParent(FrameGetChild(plain, 2), 9, nullptr, nullptr);
    // This list lacks the neighbour style, so the release leaves it without a selection instead of
    // moving on to item 1.
    FrameNotifyParent(FrameGetChild(plain, 2), CTL_FRAMELIST_ITEM_NOTIFY_RELEASE, nullptr, nullptr);
    EXPECT_EQ(s_flLog, (std::vector<std::string>{"sel 2", "notify 8 2", "item 2 9", "desel 2",
                                                 "notify 7 2"}));
    EXPECT_FALSE(CtlFrameListGetSelection(plain, &code));
}

// Lays the items out side by side; measures them as one row.
void SideBySide(const CArray<uint32_t>& items, Coord2f size) {
    // The index counts positions in the array passed in, not item codes: the second item stands at
    // x = 20.
    for (unsigned i = 0; i < items.Count(); ++i)
        FrameSetRect(items[i], Coord2f{20.0f * float(i), 0}, Coord2f{20, size.y});
}
void OneRow(const CArray<uint32_t>& items, FrameMsgMeasure* m) {
    *m->result = Coord2f{20.0f * float(items.Count()), 7};
}

TEST_F(CtlFrameListTest, HandlersReplaceTheDefaultArrangementAndMeasure) {
    const uint32_t list = List();
    const uint32_t a = Add(list, 1, 10), b = Add(list, 2, 10);
    FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_ARRANGE_HANDLER, reinterpret_cast<void*>(SideBySide),
                 nullptr);
    CtlFrameListSetMeasureHandler(list, OneRow);
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(Pos(a).x, 0);
    EXPECT_FLOAT_EQ(Pos(b).x, 20);
    EXPECT_FLOAT_EQ(Pos(b).y, 0);
    // Two items give 2 * 20 = 40 by 7. The offered width of 100 has no effect, since the handler
    // alone sets the result.
    const Coord2f m = FrameMeasure(list, Coord2f{100, 0});
    EXPECT_FLOAT_EQ(m.x, 40);
    EXPECT_FLOAT_EQ(m.y, 7);
    CtlFrameListShowItem(list, 1, false);
    EXPECT_FLOAT_EQ(FrameMeasure(list, Coord2f{100, 0}).x, 20) << "hidden items are left out";
}

using CtlFrameListDeathTest = CtlFrameListTest;

// Each death statement runs in a child process, so the list here stays intact for the next one.
// The strings match part of the failed assertion's text.
TEST_F(CtlFrameListDeathTest, MissingItemsAndBadRelationsAreFatal) {
    const uint32_t list = List(0, CtlFrameListSelectProc);
    Add(list, 1, 10);
    CtlFrameListShowItem(list, 1, false);
    EXPECT_DEATH(CtlFrameListSetSelection(list, 1), "FrameIsShown");
    EXPECT_DEATH(
        FrameSendMsg(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, reinterpret_cast<void*>(5), nullptr),
        "itemFrameId");
    EXPECT_DEATH(CtlFrameListGetRelatedItem(list, 7, 0, nullptr, nullptr), "msg.relation");
}

// The list goes while it tells of a selection change: destroyed by its parent on a
// notification, or by the item it selects.
constexpr uint32_t FL_NO_NOTIFY = ~0u;
// Id of the notification on which the parent destroys the sender. It is global, so a test that
// arms it must also disarm it.
uint32_t s_flDestroyOnNotify = FL_NO_NOTIFY;
// Destroys the sending list while that list is still inside its notification call, so the list
// must not touch its own state once the call returns.
int DestroyingParentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotify*>(p1)->notifyId == s_flDestroyOnNotify)
        FrameDestroy(static_cast<const FrameNotify*>(p1)->frameId);
    return FrameCallBaseProc(hdr, p1, p2);
}
// Destroys the list, and this item with it, in the middle of the select message. It returns at
// once because its own frame is going away too. Item 1 behaves normally so that it can be selected
// first.
int DestroyingItemProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT && FrameGetCode(hdr->frameId) == 2) {
        FrameDestroy(FrameGetParent(hdr->frameId));
        return 1;
    }
    return HeightItemProc(hdr, p1, p2);
}

TEST_F(CtlFrameListTest, ListDestroyedWhileItsSelectionChangesStopsThere) {
    struct Case {
        const char* what;
        uint32_t destroyOnNotify;
        FrameProc item;
    } cases[] = {
        {"parent on the deselection", CTL_FRAMELIST_NOTIFY_DESELECTED, HeightItemProc},
        {"parent on the selection", CTL_FRAMELIST_NOTIFY_SELECTED, HeightItemProc},
        {"the selected item", FL_NO_NOTIFY, DestroyingItemProc},
    };
    for (const Case& c : cases) {
        s_flDestroyOnNotify = FL_NO_NOTIFY;
        const uint32_t parent = FrameCreate(m_parent, 0, 9, DestroyingParentProc, nullptr, nullptr);
        const uint32_t list = FrameCreate(parent, 0, 3, CtlFrameListSelectProc, nullptr, nullptr);
        for (uint32_t code = 1; code <= 2; ++code)
            CtlFrameListAddItem(list, 0, code, c.item, reinterpret_cast<void*>(uintptr_t(10)));
        // Item 1 is selected while the trigger is disarmed, so that the change to item 2 passes
        // through both a deselection and a selection.
        CtlFrameListSetSelection(list, 1);
        s_flDestroyOnNotify = c.destroyOnNotify;
        CtlFrameListSetSelection(list, 2);
        // Either state will do: the frame may be gone already, or still be marked as being
        // destroyed.
        EXPECT_FALSE(FrameIsValid(list) && !FrameIsDestroying(list)) << c.what;
        s_flDestroyOnNotify = FL_NO_NOTIFY;
        FrameDestroy(parent);
    }
}

} // namespace ctlframelist_test
