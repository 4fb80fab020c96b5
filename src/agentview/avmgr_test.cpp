/*
 * Registers test views with the manager, calls its free functions and compares what was recorded
 * as ordered lists of strings, so a changed order fails as well as a missing call. TakeCalls hands
 * over the record and empties it, so each comparison covers the calls since the last one. A
 * changed position is followed by ManagerUpdate, which files the view, before ranges or rectangles
 * are asked for. Handle ownership is checked by counting live objects. Camera, grid and congestion
 * come from static fakes or a replaced AvMgrProcs record.
 */
#include "agentview/avmgr.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "agent/agent.h"
#include "map/map.h"
#include "map/mapvis.h"
#include "agentview/avapi.h"
#include "agentview/avcharentry.h"
#include "agentview/avtrigger.h"
#include "agentview/avview_test_util.h"
#include "agentview/avviews.h"
#include "game/char/chcliview.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace IAgentView;
using avviewtest::AvViewTest;
using avviewtest::TakeCalls;
using avviewtest::TestView;
using Calls = std::vector<std::string>;

// Copied into a vector so that a result can be sorted and compared with a brace-written list.
std::vector<uint32_t> Ids(const CArray<uint32_t>& a) {
    return std::vector<uint32_t>(a.begin(), a.end());
}

// Counts objects, not handles: two handles on one object still count once, so the number falls
// only when the last reference has gone. The counter is static and shared by the tests, which
// expect it to start at zero.
struct Counted : CRefObject {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};
// Makes a new object on each call, so two results never share one. The key has to be the one
// ObjectOf passes.
HANDLE NewHandle() {
    return HandleCreate(new Counted, "HTest", HANDLE_KEY('t', 'e', 's', 't'), nullptr, nullptr);
}

// The table is indexed by id and slot 0 counts, so id 1000 needs 1001 entries. Removing the last
// view trims the empty slots behind the next one: with 3 and 7 registered, removing 7 leaves slots
// 0 to 3, a count of 4.
TEST_F(AvViewTest, TableGrowsToTheIdAndTrimsTrailingGaps) {
    TestView* far = Add(1000);
    EXPECT_EQ(ManagerGetTableCount(), 1001u);
    EXPECT_EQ(ManagerFindAgent(999), nullptr);
    EXPECT_EQ(ManagerFindAgent(1000), far);
    EXPECT_EQ(ManagerFindAgent(1001), nullptr);
    ManagerRemoveAgent(far);
    EXPECT_EQ(ManagerGetTableCount(), 0u);

    Add(3);
    TestView* seven = Add(7);
    ManagerRemoveAgent(seven);
    EXPECT_EQ(ManagerGetTableCount(), 4u);
    // The list reaches back to the start of the test and holds nothing for the registrations. For
    // each removal the selection lets go of the agent first and the view is destroyed last.
    EXPECT_EQ(TakeCalls(), (Calls{"select remove 1000 char", "queues 1000", "destroy 1000",
                                  "select remove 7 char", "queues 7", "destroy 7"}));
}

// AGENT_MAX_ID itself is already out of range. The count of 5 afterwards, slots 0 to 4, shows that
// the refused id did not grow the table.
TEST_F(AvViewTest, RegistrationRefusesWhatTheTableCannotHold) {
    TestView* first = Add(4);
    const struct {
        const char* name;
        uint32_t agent;
    } refused[] = {{"an agent that has a view", 4}, {"an id past the agent layer", AGENT_MAX_ID}};
    for (const auto& c : refused) {
        // Lives on the stack, which works only because a refused view is not taken: the manager
        // destroys the views it owns.
        TestView view(c.agent, AV_VIEW_TYPE_ITEM);
        EXPECT_FALSE(ManagerAddAgent(&view)) << c.name;
    }
    EXPECT_EQ(ManagerFindAgent(4), first);
    EXPECT_EQ(ManagerGetTableCount(), 5u);
    // A view that is not the registered one is not removed.
    TestView stranger(4, AV_VIEW_TYPE_CHAR);
    // Shares id 4 with the registered view, so a lookup by id alone would remove the wrong one;
    // the pointer has to match too.
    ManagerRemoveAgent(&stranger);
    EXPECT_EQ(ManagerFindAgent(4), first);
}

// Besides one view of each type, the cases try id 4, just past the end of the table, and id 0, an
// empty slot inside it.
TEST_F(AvViewTest, TypedFindersAnswerOnlyForTheirType) {
    Add(1, AV_VIEW_TYPE_CHAR);
    Add(2, AV_VIEW_TYPE_GADGET);
    Add(3, AV_VIEW_TYPE_ITEM);
    const struct {
        uint32_t agent;
        bool isChar, isGadget, isItem;
    } cases[] = {{1, true, false, false},
                 {2, false, true, false},
                 {3, false, false, true},
                 {4, false, false, false},
                 {0, false, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ManagerFindCharAgent(c.agent) != nullptr, c.isChar) << c.agent;
        EXPECT_EQ(ManagerFindGadgetAgent(c.agent) != nullptr, c.isGadget) << c.agent;
        EXPECT_EQ(ManagerFindItemAgent(c.agent) != nullptr, c.isItem) << c.agent;
    }
}

// Registered as 5, 2, 9 but updated as 2, 5, 9. Under congestion the agentless flush comes first,
// then the queues of the character views 2 and 9, and only then the updates; gadget 5 keeps its
// queue untouched.
TEST_F(AvViewTest, UpdateRunsInIdOrderAndFlushesOnCongestion) {
    Add(5, AV_VIEW_TYPE_GADGET);
    Add(2, AV_VIEW_TYPE_CHAR);
    Add(9, AV_VIEW_TYPE_CHAR);
    TakeCalls();
    ManagerUpdate(0.1f);
    EXPECT_EQ(TakeCalls(), (Calls{"update 2", "update 5", "update 9"}));
    avviewtest::FakeWorld::congested = true;
    ManagerUpdate(0.1f);
    EXPECT_EQ(TakeCalls(), (Calls{"flush agentless", "queues 2", "queues 9", "update 2", "update 5",
                                  "update 9"}));
    EXPECT_TRUE(svckit::LogCapture::Has("Sequence queue congestion"));
}

// Dropping a model empties the view's field at once but leaves the handle open until the next
// update, so the object outlives the drop for a while.
TEST_F(AvViewTest, DroppedModelsAreReleasedAtTheNextUpdate) {
    TestView* view = Add(3);
    view->m_model = NewHandle();
    ASSERT_EQ(Counted::alive, 1);
    view->DropModel();
    EXPECT_EQ(view->Model(), nullptr);
    EXPECT_EQ(Counted::alive, 1);
    ManagerUpdate(0.1f);
    EXPECT_EQ(Counted::alive, 0);
    view->DropModel(); // nothing to drop: logged, not fatal
    // Still waiting when the manager goes: ManagerDestroy has to close deferred handles itself, as
    // no further update will.
    ManagerDeferClose(NewHandle());
    ManagerDestroy();
    EXPECT_EQ(Counted::alive, 0);
    ManagerCreate();
}

// The gadget has the lowest id, yet both characters animate before it. The hero's two handles take
// indices 0 and 1 of the frame's list and the gadget's takes 2. These indices refer to the
// manager's own list, not to the caller's array, where the null already there shifts everything by
// one.
TEST_F(AvViewTest, CollectionAnimatesCharactersFirstAndKeepsTheHandles) {
    TestView* gadget = Add(1, AV_VIEW_TYPE_GADGET);
    TestView* hero = Add(4, AV_VIEW_TYPE_CHAR);
    TestView* idle = Add(6, AV_VIEW_TYPE_CHAR);
    gadget->m_draw = {NewHandle()};
    hero->m_draw = {NewHandle(), NewHandle()};
    TakeCalls();
    CArray<HANDLE> out;
    out.Add(nullptr); // what the caller had before
    // The result counts the handles added by this call, 3, while the caller's array grows to 4
    // because it is appended to, not cleared.
    EXPECT_EQ(ManagerCollectModels(0.1f, &out), 3u);
    ASSERT_EQ(out.Count(), 4u);
    // The characters may draw into textures: the back buffer is the target again after them.
    EXPECT_EQ(TakeCalls(), (Calls{"animate 4", "animate 6", "render target reset", "animate 1"}));
    EXPECT_EQ(hero->m_drawFirst, 0);
    EXPECT_EQ(hero->m_drawCount, 2);
    EXPECT_EQ(idle->m_drawCount, 0);
    EXPECT_EQ(gadget->m_drawFirst, 2);
    EXPECT_EQ(gadget->m_drawCount, 1);
    // The manager holds its own handles: the views' may go at once.
    for (TestView* v : {gadget, hero})
        for (HANDLE h : v->m_draw)
            HandleClose(h);
    EXPECT_EQ(Counted::alive, 3);
    gadget->m_draw.clear();
    hero->m_draw.clear();
    CArray<HANDLE> next;
    // Nothing is drawn now, so this collection lets go of the handles kept from the last one, and
    // the three objects die with them.
    EXPECT_EQ(ManagerCollectModels(0.1f, &next), 0u);
    EXPECT_EQ(Counted::alive, 0);
}

// Lets two different handles be compared by the object behind them.
CRefObject* ObjectOf(HANDLE h) {
    return HandleGetObject(h, HANDLE_KEY('t', 'e', 's', 't'));
}

// At namespace scope because the record holds plain function pointers, and a lambda converted to
// one cannot capture. The test owns these handles and closes them itself.
std::vector<HANDLE> s_mannequins;

TEST_F(AvViewTest, CollectionKeepsItsHandlesWhileTheSameObjectsAreDrawn) {
    AvMgrProcs procs = avviewtest::RECORDING_PROCS;
    procs.itemCollectMannequins = [](const Coord3f&, float, CArray<HANDLE>* out) {
        for (HANDLE h : s_mannequins)
            out->Add(h);
    };
    AvMgrInstall(&procs);
    TestView* hero = Add(4, AV_VIEW_TYPE_CHAR);
    TestView* gadget = Add(1, AV_VIEW_TYPE_GADGET);
    hero->m_draw = {NewHandle(), NewHandle()};
    gadget->m_draw = {NewHandle()};
    s_mannequins = {NewHandle()};
    // Starts from an empty array each time, so the result is just this frame's list. The handles
    // in it belong to the manager and must not be closed here.
    auto collect = [] {
        CArray<HANDLE> out;
        ManagerCollectModels(0.1f, &out);
        return std::vector<HANDLE>(out.begin(), out.end());
    };
    const std::vector<HANDLE> first = collect();
    // The expected order is characters, then the other views, then mannequins, whatever the ids
    // are.
    const std::vector<HANDLE> drawn = {hero->m_draw[0], hero->m_draw[1], gadget->m_draw[0],
                                       s_mannequins[0]};
    ASSERT_EQ(first.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_NE(first[i], drawn[i]) << i; // the manager's own handle
        EXPECT_EQ(ObjectOf(first[i]), ObjectOf(drawn[i])) << i;
    }
    // Nothing changed between the two calls, so the very same handle values must come back;
    // closing and duplicating them each frame could not promise that.
    EXPECT_EQ(collect(), first);

    // The hero draws its models the other way round; the gadget's handle goes and a handle on a
    // new object takes its place (its record, freed, may well be the one the new handle gets);
    // a mannequin is added.
    std::swap(hero->m_draw[0], hero->m_draw[1]);
    // Kept only to compare addresses. The manager's handle keeps the old object alive while the
    // new one is made, so the two cannot share an address. That gives six live objects: two of the
    // hero's, the old and the new gadget model, and two mannequins.
    CRefObject* const gone = ObjectOf(gadget->m_draw[0]);
    HandleClose(gadget->m_draw[0]);
    gadget->m_draw = {NewHandle()};
    s_mannequins.push_back(NewHandle());
    EXPECT_EQ(Counted::alive, 6); // the gadget's old object lives in the manager's list
    const std::vector<HANDLE> second = collect();
    const std::vector<HANDLE> now = {hero->m_draw[0], hero->m_draw[1], gadget->m_draw[0],
                                     s_mannequins[0], s_mannequins[1]};
    ASSERT_EQ(second.size(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_NE(second[i], now[i]) << i;
        EXPECT_EQ(ObjectOf(second[i]), ObjectOf(now[i])) << i;
        // Guards against matching by handle value alone: if the new handle reuses the freed
        // record, its value equals the old one while the object behind it is another.
        EXPECT_NE(ObjectOf(second[i]), gone) << i;
    }
    EXPECT_EQ(second[3], first[3]); // the mannequin drawn again keeps its handle
    EXPECT_EQ(Counted::alive, 5);   // the gadget's old object went with the last reference

    // Closes the handles of the views and the mannequins, then empties their lists so that the
    // next collection does not read closed handles. Five objects stay alive through the manager's
    // list until that collection replaces it.
    for (HANDLE h : now)
        HandleClose(h);
    hero->m_draw.clear();
    gadget->m_draw.clear();
    s_mannequins.clear();
    EXPECT_EQ(Counted::alive, 5);
    EXPECT_TRUE(collect().empty());
    EXPECT_EQ(Counted::alive, 0);
}

// A view out of range is still animated, only with the culled mark. Either range on its own is
// enough to put a view in range, and without a camera the cell bits do not help.
TEST_F(AvViewTest, ViewsOutsideTheCameraRangeAnimateCulled) {
    TestView* near = Add(1, AV_VIEW_TYPE_GADGET);
    TestView* far = Add(2, AV_VIEW_TYPE_GADGET);
    near->m_position = {100, 100, 0};
    far->m_position = {2800, 2800, 0};
    ManagerUpdate(0.1f); // files them where they now stand
    const struct {
        const char* name;
        bool camera;
        Coord3f eye;
        uint32_t cellBits;
        Calls calls;
    } cases[] = {
        {"eye by the near view", true, {0, 0, -500}, 0x1, {"animate 1", "animate 2"}},
        {"second range counts too", true, {0, 0, -500}, 0x2, {"animate 1", "animate 2"}},
        {"cells out of sight", true, {0, 0, -500}, 0, {"animate 1 culled", "animate 2 culled"}},
        {"no camera", false, {0, 0, 0}, 0x1, {"animate 1 culled", "animate 2 culled"}},
    };
    CArray<HANDLE> out;
    for (const auto& c : cases) {
        avviewtest::FakeWorld::haveCamera = c.camera;
        avviewtest::FakeWorld::eye = c.eye;
        avviewtest::FakeWorld::cellBits = c.cellBits;
        TakeCalls();
        ManagerCollectModels(0.1f, &out);
        EXPECT_EQ(TakeCalls(), c.calls) << c.name;
    }
}

// What a view's animation read is taken again after every animation, so the prefetch ahead of
// the next frame follows a model that moved or was replaced; a culled view reads nothing.
TEST_F(AvViewTest, ReadRangesAreTakenAfterEachAnimationAndDroppedWhenCulled) {
    TestView* view = Add(1, AV_VIEW_TYPE_CHAR);
    view->m_position = {100, 100, 0};
    ManagerUpdate(0.1f);
    // Only the addresses count; three separate objects are sure to have different ones.
    const int a = 0, b = 0, c = 0;
    // The cases share one view, so each has to replace what the previous left: the kept count goes
    // 2, 1, HOT_RANGES, 0. Ranges beyond HOT_RANGES are cut off, and the culled case ends empty
    // although the view still offers one.
    const struct {
        const char* name;
        uint32_t cellBits;
        std::vector<ModelHotRange> ranges;
        std::vector<const void*> taken;
    } cases[] = {
        {"in range", 0x1, {{&a, 4}, {&b, 4}}, {&a, &b}},
        {"the answer changed", 0x1, {{&c, 4}}, {&c}},
        {"more than the view keeps",
         0x1,
         std::vector<ModelHotRange>(CAgentView::HOT_RANGES + 3, {&a, 4}),
         std::vector<const void*>(CAgentView::HOT_RANGES, &a)},
        {"culled", 0, {{&a, 4}}, {}},
    };
    CArray<HANDLE> out;
    for (const auto& k : cases) {
        avviewtest::FakeWorld::eye = {0, 0, -500};
        avviewtest::FakeWorld::cellBits = k.cellBits;
        view->m_ranges = k.ranges;
        ManagerCollectModels(0.1f, &out);
        std::vector<const void*> taken;
        for (unsigned i = 0; i < view->m_hotCount; ++i)
            taken.push_back(view->m_hot[i].at);
        EXPECT_EQ(taken, k.taken) << k.name;
    }
}

// The visibility grid is read around the eye's chunk (grid chunk 12, four cells to a chunk):
// only the cell whose grid bit is set puts its views in range, and a water bit counts as well.
// The one grid bit that is set.
struct GridBit {
    // Static so that the captureless visBit function can read them, and outside the test because a
    // local class cannot have static data members.
    static inline uint32_t type = 0, column = 0, row = 0;
};

TEST_F(AvViewTest, RangeFollowsTheGridBitsAroundTheEyesChunk) {
    using Bit = GridBit;
    static AvMgrProcs procs; // the fixture's teardown still calls it
    procs = avviewtest::RECORDING_PROCS;
    // Answers at level 2 alone, so asking at another level would cull both views in every case.
    procs.visBit = [](uint32_t type, uint32_t level, uint32_t column, uint32_t row) {
        return level == 2 && type == Bit::type && column == Bit::column && row == Bit::row;
    };
    AvMgrInstall(&procs);
    // The map spans -3072..3072; cells are 768 units, rows count down from the top edge.
    TestView* first = Add(1, AV_VIEW_TYPE_GADGET);  // cell (1, 0)
    TestView* second = Add(2, AV_VIEW_TYPE_GADGET); // cell (5, 0)
    // The centre of its cell: x is -1920, and column 1 runs from -2304 to -1536. The second view
    // lies at 1152, in the middle of column 5.
    first->m_position = {-3072 + 768 + 384, 3072 - 384, 0};
    second->m_position = {-3072 + 5 * 768 + 384, 3072 - 384, 0};
    ManagerUpdate(0.1f);
    // A cell's grid column is 48 plus its distance from the first cell of the eye's chunk. With
    // the eye at x = 778, 3850 units from the left edge, the 3072-unit chunk is number 1 and
    // starts at cell 4, so cell 5 becomes 48 + 1 = 49 and cell 1 falls to 45.
    const struct {
        const char* name;
        Coord3f eye;
        uint32_t type, column, row;
        Calls calls;
    } cases[] = {
        // Eye in chunk (0, 0): cell 1 is grid column 48 + 1, cell 5 is 52 + 1.
        {"eye's chunk at the corner", {-3000, 3000, 0}, 0, 49, 48,
         {"animate 1", "animate 2 culled"}},
        {"the other cell's bit", {-3000, 3000, 0}, 0, 53, 48, {"animate 1 culled", "animate 2"}},
        {"water seen counts", {-3000, 3000, 0}, 1, 53, 48, {"animate 1 culled", "animate 2"}},
        // Eye in chunk (1, 0): the grid moves with it, so cell 5 is now column 49.
        {"eye one chunk on", {-3072 + 40 * 96 + 10, 3000, 0}, 0, 49, 48,
         {"animate 1 culled", "animate 2"}},
        {"a row the views are not in", {-3000, 3000, 0}, 0, 49, 49,
         {"animate 1 culled", "animate 2 culled"}},
        // An eye off the map is held at its edge.
        {"eye beyond the corner", {-90000, 90000, 0}, 0, 49, 48,
         {"animate 1", "animate 2 culled"}},
        {"eye not a number", {NAN, 3000, 0}, 0, 49, 48, {"animate 1 culled", "animate 2 culled"}},
    };
    CArray<HANDLE> out;
    // No update runs between the cases: the views stay filed where they are, and the range has to
    // follow the eye and the bit at each collection.
    for (const auto& c : cases) {
        avviewtest::FakeWorld::eye = c.eye;
        Bit::type = c.type;
        Bit::column = c.column;
        Bit::row = c.row;
        TakeCalls();
        ManagerCollectModels(0.1f, &out);
        EXPECT_EQ(TakeCalls(), c.calls) << c.name;
    }
}

// The default record reads the eye that the camera stored and the current map's grid; without
// a map no cell is seen.
TEST_F(AvViewTest, DefaultRangeReadsTheStoredEyeAndTheMapsGrid) {
    static AvMgrProcs procs; // the fixture's teardown still calls it
    procs = avviewtest::RECORDING_PROCS;
    AvMgrInstall(nullptr);
    // The default record was installed just above only to copy these two functions out of it; the
    // other calls go on being recorded.
    procs.cameraEye = AvMgr().cameraEye;
    procs.visBit = AvMgr().visBit;
    AvMgrInstall(&procs);
    TestView* view = Add(1, AV_VIEW_TYPE_GADGET);
    view->m_position = {100, 100, 0};
    ManagerUpdate(0.1f);
    AvSetCameraRay({50, 50, -500}, {100, 100, 0});
    Coord3f eye = {0, 0, 0};
    ASSERT_TRUE(AvMgr().cameraEye(&eye));
    EXPECT_EQ(eye.x, 50.0f);
    // The points differ only in z, from -500 to 0, so the distance is exactly 500.
    EXPECT_EQ(AvViewDistanceToCamera({50, 50, 0}), 500.0f);

    MapVisMarkAllVisible();
    CArray<HANDLE> out;
    TakeCalls();
    ManagerCollectModels(0.1f, &out);
    EXPECT_EQ(TakeCalls(), Calls{"animate 1"});
    // The stamp belongs to the collection just made; a view in range carries the same one.
    EXPECT_TRUE(view->InRange(ManagerRangeStamp()));

    // The grid outlives the map: a manager left over a destroyed map sees nothing.
    MapDestroy();
    ManagerCollectModels(0.1f, &out);
    EXPECT_EQ(TakeCalls(), Calls{"animate 1 culled"});
    ManagerDestroy();
    ManagerCreate(); // no map: no index at all
    // The earlier view was destroyed with its manager, so a new one is needed. Without an index it
    // must still be animated, as culled.
    view = Add(1, AV_VIEW_TYPE_GADGET);
    ManagerUpdate(0.1f);
    TakeCalls();
    ManagerCollectModels(0.1f, &out);
    EXPECT_EQ(TakeCalls(), Calls{"animate 1 culled"});
}

TEST_F(AvViewTest, EnumerationsMatchFlagsOncePerView) {
    TestView* a = Add(3, AV_VIEW_TYPE_GADGET);
    TestView* b = Add(8, AV_VIEW_TYPE_CHAR);
    TestView* c = Add(5, AV_VIEW_TYPE_CHAR);
    a->m_position = {0, 0, 0};
    // Lies 8 units short of the border at 768. Being filed in two cells must not list id 8 twice.
    b->m_position = {760, 0, 0}; // across a cell border: tagged in two cells
    c->m_position = {-2000, -2000, 0};
    for (TestView* v : {a, b, c})
        v->m_matchBits = 0x10000000;
    c->m_matchBits = 0x30000000;
    ManagerUpdate(0.1f);
    const struct {
        const char* name;
        Rect2f rect;
        uint32_t query;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"around the middle", {-800, -800, 800, 800}, 0x10000000, {3, 8}},
        {"everything", {-5000, -5000, 5000, 5000}, 0x20000000, {5}},
        {"off the map", {90000, 90000, 91000, 91000}, 0x10000000, {}},
        {"inside out", {800, 800, -800, -800}, 0x10000000, {}},
        {"not a number", {NAN, 0, 100, 100}, 0x10000000, {}},
    };
    for (const auto& k : cases) {
        CArray<uint32_t> out;
        ManagerEnumAgentsInRect(k.rect, k.query, &out);
        std::vector<uint32_t> ids = Ids(out);
        // Sorted because the order of a rectangle query is not part of the check.
        // ManagerEnumAgents below is compared unsorted: it must answer in id order, although 8 was
        // registered before 5.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, k.ids) << k.name;
    }
    CArray<uint32_t> all;
    ManagerEnumAgents(0x10000000, &all);
    EXPECT_EQ(Ids(all), (std::vector<uint32_t>{3, 5, 8}));
}

// The steps move a signed count through 1, 2, 1, 0, -1, 0, 1, and the manager is inactive only
// while it is above zero. A resume too many is therefore remembered and uses up the next suspend,
// which changes nothing. The selection is told only when the count goes from 0 to 1 or from 1 to
// 0.
TEST_F(AvViewTest, SuspensionsNestAndOnlyTheOutermostTouchesTheViews) {
    TestView* view = Add(2);
    const struct {
        const char* step;
        bool suspend, active, hidden;
        Calls calls;
    } steps[] = {
        {"first suspend", true, false, true, {"select suspend"}},
        {"nested suspend", true, false, true, {}},
        {"inner resume", false, false, true, {}},
        {"outer resume", false, true, false, {"select restore"}},
        {"resume without a suspension", false, true, false, {}},
        {"suspend back to zero", true, true, false, {}},
        {"real suspend", true, false, true, {"select suspend"}},
    };
    for (const auto& s : steps) {
        s.suspend ? ManagerSuspend() : ManagerResume();
        EXPECT_EQ(ManagerIsActive(), s.active) << s.step;
        EXPECT_EQ((view->Flags() & AV_VIEW_SUSPENDED) != 0, s.hidden) << s.step;
        EXPECT_EQ(TakeCalls(), s.calls) << s.step;
    }
    // A view made now starts hidden and is shown by the resume.
    TestView* late = Add(3);
    EXPECT_TRUE(late->Flags() & AV_VIEW_SUSPENDED);
    ManagerResume();
    EXPECT_FALSE(late->Flags() & AV_VIEW_SUSPENDED);
}

TEST_F(AvViewTest, HighlightQueriesMarkMatchingViews) {
    TestView* match = Add(1);
    TestView* other = Add(2);
    match->m_matchBits = 0x40000;
    ManagerSetHighlightA(0x40000);
    EXPECT_TRUE(match->Flags() & AV_VIEW_HIGHLIGHT_A);
    EXPECT_FALSE(other->Flags() & AV_VIEW_HIGHLIGHT_A);
    // The count of match calls shows that the repeated query returns without asking the views,
    // which the flags alone could not tell.
    const unsigned calls = match->m_matchCalls;
    ManagerSetHighlightA(0x40000); // the same query again touches nothing
    EXPECT_EQ(match->m_matchCalls, calls);
    ManagerSetHighlightB(0x40000);
    EXPECT_TRUE(match->Flags() & AV_VIEW_HIGHLIGHT_B);
    // New views are marked as they register.
    auto* late = new TestView(3, AV_VIEW_TYPE_CHAR);
    late->m_matchBits = 0x40000;
    ASSERT_TRUE(ManagerAddAgent(late));
    EXPECT_EQ(late->Flags() & (AV_VIEW_HIGHLIGHT_A | AV_VIEW_HIGHLIGHT_B),
              AV_VIEW_HIGHLIGHT_A | AV_VIEW_HIGHLIGHT_B);
    // A query of zero clears its own highlight and leaves the other one alone.
    ManagerSetHighlightA(0);
    EXPECT_FALSE(match->Flags() & AV_VIEW_HIGHLIGHT_A);
    EXPECT_TRUE(match->Flags() & AV_VIEW_HIGHLIGHT_B);
}

// The previous character is told that it lost control before the item views are refreshed, and
// that refresh runs on each change, even when nobody gains control. An id without a view ends as
// controlled agent 0, not as 50.
TEST_F(AvViewTest, ControlledAgentAndFollowedMarker) {
    Add(4);
    Add(6, AV_VIEW_TYPE_GADGET);
    ManagerSetControlledAgent(4);
    EXPECT_EQ(TakeCalls(), (Calls{"controlled 4 on", "item refresh"}));
    EXPECT_EQ(ManagerGetControlledAgent(), 4u);
    EXPECT_TRUE(ManagerIsSpectating()); // not the player's own character
    ManagerSetControlledAgent(6);       // a gadget is never told
    EXPECT_EQ(TakeCalls(), (Calls{"controlled 4 off", "item refresh"}));
    ManagerSetControlledAgent(50); // no view: still refreshed
    EXPECT_EQ(TakeCalls(), (Calls{"item refresh"}));
    EXPECT_EQ(ManagerGetControlledAgent(), 0u);
    // A marker that does not exist changes nothing.
    EXPECT_FALSE(ManagerFollowMarker(77));
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(ManagerGetFollowedMarker(), 0u);
}

std::vector<std::u16string> s_mgrErrors;
// A plain function, as the log takes a handler pointer, so the texts go to a static list. Other
// severities are left out, so that the count of one below means one error.
void CaptureMgrErrors(uint32_t severity, const char16_t* text) {
    if (severity == LOG_ERROR)
        s_mgrErrors.push_back(text);
}

TEST_F(AvViewTest, TheCharacterClientReachesTheControlledAgentAndMarker) {
    Add(4);
    const CharCliViewProcs& views = AvCharCliViews();
    views.setControlledAgent(4);
    EXPECT_EQ(TakeCalls(), (Calls{"controlled 4 on", "item refresh"}));
    EXPECT_EQ(ManagerGetControlledAgent(), 4u);
    // A marker the character client does not know is refused by the manager, not dropped.
    s_mgrErrors.clear();
    ASSERT_TRUE(LogAddHandler(CaptureMgrErrors));
    views.placeMarker(77);
    // Removed before the assertions: a failed ASSERT leaves the test at once and would keep the
    // handler installed.
    LogRemoveHandler(CaptureMgrErrors);
    ASSERT_EQ(s_mgrErrors.size(), 1u);
    EXPECT_NE(s_mgrErrors[0].find(u"marker 77"), std::u16string::npos);
    EXPECT_EQ(ManagerGetControlledAgent(), 4u);
}

// A view whose query match depends on whether it is the controlled agent.
class ControlledMatchView : public avviewtest::TestView {
  public:
    using TestView::TestView;
    // The answer depends on the manager's state and not on the view's own, so a highlight flag
    // goes stale unless the manager asks again after control changes.
    bool MatchFlags(uint32_t query, float* weight) override {
        *weight = 0;
        return (query & 0x20000) && ManagerGetControlledAgent() == AgentId();
    }
};

// Both queries are set once, before the loop, so only the change of control can move the flags.
// Going from 4 to 5 has to clear one view and mark the other; 50 has no view and leaves both
// unmarked.
TEST_F(AvViewTest, ChangingTheControlledAgentRefreshesBothHighlights) {
    auto* first = new ControlledMatchView(4, AV_VIEW_TYPE_CHAR);
    auto* second = new ControlledMatchView(5, AV_VIEW_TYPE_CHAR);
    ASSERT_TRUE(ManagerAddAgent(first));
    ASSERT_TRUE(ManagerAddAgent(second));
    ManagerSetHighlightA(0x20000);
    ManagerSetHighlightB(0x20000);
    const uint32_t both = AV_VIEW_HIGHLIGHT_A | AV_VIEW_HIGHLIGHT_B;
    const struct {
        uint32_t controlled, first, second;
    } steps[] = {{4, both, 0}, {5, 0, both}, {50, 0, 0}, {4, both, 0}};
    for (const auto& s : steps) {
        ManagerSetControlledAgent(s.controlled);
        EXPECT_EQ(first->Flags() & both, s.first) << s.controlled;
        EXPECT_EQ(second->Flags() & both, s.second) << s.controlled;
    }
}

TEST_F(AvViewTest, AlertCounterNeverGoesBelowZero) {
    const struct {
        int adds, releases;
        bool alert;
    } cases[] = {{0, 0, false}, {1, 0, true},  {2, 1, true},
                 {1, 1, false}, {0, 2, false}, {1, 3, false}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.adds; ++i)
            ManagerAlertAdd();
        for (int i = 0; i < c.releases; ++i)
            ManagerAlertRelease();
        EXPECT_EQ(ManagerIsAlert(), c.alert) << c.adds << " " << c.releases;
        // Takes back what a case left over, such as the one alert of two adds and one release, so
        // that the next case starts from zero.
        while (ManagerIsAlert())
            ManagerAlertRelease();
    }
    ManagerAlertAdd();
    // Called over a manager that still exists, with one alert pending; creation has to reset the
    // counter itself.
    ManagerCreate(); // a new map starts calm
    EXPECT_FALSE(ManagerIsAlert());
}

// The result tells whether the agent has a view. Agent 13 has none, so the call returns false and
// records nothing.
TEST_F(AvViewTest, TriggersGoToTheAgentsView) {
    Add(12);
    TakeCalls();
    EXPECT_TRUE(AvViews().deliverTrigger(12, nullptr));
    EXPECT_FALSE(AvViews().deliverTrigger(13, nullptr));
    EXPECT_EQ(TakeCalls(), (Calls{"event 12"}));
}

// Destruction takes the views in id order and puts each through the same steps as a single
// removal. Only the character is reported to the selection as one; the item's entry lacks the
// word.
TEST_F(AvViewTest, DestroyRemovesEveryViewAndNothingRegistersAfter) {
    Add(1);
    Add(2, AV_VIEW_TYPE_ITEM);
    TakeCalls();
    ManagerDestroy();
    EXPECT_EQ(TakeCalls(), (Calls{"select remove 1 char", "queues 1", "destroy 1",
                                  "select remove 2", "queues 2", "destroy 2"}));
    TestView view(3, AV_VIEW_TYPE_CHAR);
    EXPECT_FALSE(ManagerAddAgent(&view));
    EXPECT_EQ(ManagerFindAgent(1), nullptr);
    // Leaves a manager in place again, as the test found it.
    ManagerCreate();
}

} // namespace
