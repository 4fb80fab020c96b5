/*
 * Checks the turning of window input into events, and the state the engine's queries read, at two
 * levels. The first fixture hands records straight to the translator on a context that nothing
 * runs, then reads the queue back. The second pushes window messages into a fake window and steps
 * a real context, whose handlers note what reaches them. Both copy each event into a plain value
 * and compare it with a written-out list, so order, ids and payload words are all checked. The
 * input state under test lives outside the fixtures, so each fixture resets it before and after a
 * test.
 */
#include "event/input.h"

#include "os/input_test_util.h"
#include "base/rtl/mem.h"
#include "event/event_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Owns copies of the payload, because the pointer a reader hands out leads into chunk memory that
// is wiped once the chunk has been read through.
struct Posted {
    uint32_t id;
    std::vector<uint32_t> words; // the payload as 32-bit words (floats by their bits)
    std::vector<uint8_t> bytes;
};

// Floats are compared by their bits, so an expected value must be exactly the float the code
// computes; nearly equal is a failure, and 0.0f differs from -0.0f.
uint32_t F(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The x position expected of a button pressed during relative mode, where the cursor has no place
// in the window.
const uint32_t INF = F(INFINITY);

// Only whole words go into words, so a tail that does not fill one is found in bytes alone: 42
// bytes give 10 words, and bytes 40 and 41 are left over. The word is copied out because data need
// not be aligned for a uint32_t.
Posted Make(uint32_t id, uint32_t bytes, const void* data) {
    Posted posted{id, {}, {}};
    if (bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        posted.bytes.assign(p, p + bytes);
        for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
            uint32_t word;
            std::memcpy(&word, p + at, 4);
            posted.words.push_back(word);
        }
    }
    return posted;
}

// Translation into a context that no scheduler runs: records in, queued events out.
class EventInputTranslateTest : public ::testing::Test {
  protected:
    // The resets come first because keys or buttons left held by an earlier test would change the
    // modifiers and button masks expected here.
    void SetUp() override {
        EventInputResetForTest();
        OsInputResetForTest();
        OsFakeWindow::Reset();
        OsInputSetWindowProcs(&s_osFakeWindowProcs);
        // With source mode on, a post that does not name its source is marked as source input; Run
        // expects that mark on every record it reads.
        m_context.queue.SetSourceMode(true);
    }
    void TearDown() override {
        EventInputResetForTest();
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
    }

    // Translates all the records before reading anything, then drains the queue, so the result
    // holds this call's events only. Held keys, held buttons and the window size do carry over to
    // the next Run of the same test, and several tests rely on that.
    std::vector<Posted> Run(std::initializer_list<OsInputRecord> records) {
        for (const OsInputRecord& record : records)
            EventInputTranslate(&m_context, &record);
        std::vector<Posted> out;
        CEventQueueReader reader;
        reader.BeginRead(&m_context.queue);
        EventQueueRecord record;
        while (reader.Next(&record)) {
            EXPECT_TRUE(record.source);
            // Copied before the next call of Next, which may recycle the chunk that record.data
            // points into.
            out.push_back(Make(record.id, record.bytes, record.data));
        }
        reader.EndRead();
        return out;
    }

    // The arguments stand in the order of the record's fields: type, x, y, code, flag, data. A
    // block given as data belongs to the translator from then on, which frees it.
    static OsInputRecord R(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t code = 0,
                           uint32_t flag = 0, void* data = nullptr) {
        return OsInputRecord{type, x, y, code, flag, data};
    }

    EventContext m_context;
};

// Compares ids and words but not bytes, which is why the expected lists leave the third member
// empty. The size check must come first since the loop indexes both lists; when it fails it leaves
// this helper only, and the calling test goes on.
void ExpectEvents(const std::vector<Posted>& got, const std::vector<Posted>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << "event " << i;
        EXPECT_EQ(got[i].words, want[i].words) << "event " << i << " id " << got[i].id;
    }
}

// Nineteen records give fifteen events: the device change, the activation with code 1, the timer
// and the unknown type 99 post nothing. Values are also normalised on the way: the application
// character 0x10061 arrives as 0x61, an activation code of 5 arrives as 1, and the window's x of
// -8 keeps its two's complement bits.
TEST_F(EventInputTranslateTest, SimpleRecordsBecomeEvents) {
    ExpectEvents(Run({
                     R(OS_INPUT_CHAR, 0, 0, 0x4E2D, 0x4000),
                     R(OS_INPUT_DEVICE_CHANGE, 0, 0, 1),
                     R(OS_INPUT_APP_8000),
                     R(OS_INPUT_APP_8001),
                     R(OS_INPUT_IME_CANDIDATES_CLOSE),
                     R(OS_INPUT_APP_CHAR, 0, 0, 0x10061, 0),
                     R(OS_INPUT_IME_LANGUAGE, 1, 0, 0x30001, 3),
                     R(OS_INPUT_IME_READING_CLOSE),
                     R(OS_INPUT_IME_SELECTION, 4, 0, 1, 3),
                     R(OS_INPUT_FOCUS_LOST),
                     R(OS_INPUT_MOUSE_LEAVE),
                     R(OS_INPUT_WINDOW_MOVE, -8, 30),
                     R(OS_INPUT_ACTIVATE_APP, 0, 0, 5),
                     R(OS_INPUT_ACTIVATE_APP, 0, 0, 0),
                     R(OS_INPUT_ACTIVATE, 0, 0, 1),
                     R(OS_INPUT_FOCUS_GAINED),
                     R(OS_INPUT_WINDOW_SIZE, 640, 480),
                     R(OS_INPUT_TIMER),
                     R(99),
                 }),
                 {
                     {EVENT_CHAR, {0x4E2D, 0x4000, 0}, {}},
                     {EVENT_APP_8000, {}, {}},
                     {EVENT_APP_8001, {}, {}},
                     {EVENT_IME_CANDIDATES_CLOSE, {}, {}},
                     {EVENT_APP_CHAR, {0x61, 0, 0}, {}},
                     {EVENT_IME_LANGUAGE, {1, 0x30001, 3}, {}},
                     {EVENT_IME_READING_CLOSE, {}, {}},
                     {EVENT_IME_SELECTION, {4, 1, 3}, {}},
                     {EVENT_FOCUS_LOST, {}, {}},
                     {EVENT_MOUSE_LEAVE, {}, {}},
                     {EVENT_WINDOW_MOVE, {uint32_t(-8), 30}, {}},
                     {EVENT_ACTIVATE_APP, {1}, {}},
                     {EVENT_ACTIVATE_APP, {0}, {}},
                     {EVENT_FOCUS_GAINED, {}, {}},
                     {EVENT_WINDOW_SIZE, {640, 480}, {}},
                 });
    // The getters give the code and flag of the language record, not its x of 1. Setting values by
    // hand replaces both, taken from the second and third fields of the payload.
    EXPECT_EQ(EventGetImeValue1(), 0x30001u);
    EXPECT_EQ(EventGetImeValue2(), 3u);
    const EventImePayload values = {0, 7, 2};
    EventSetImeValues(&values);
    EXPECT_EQ(EventGetImeValue1(), 7u);
    EXPECT_EQ(EventGetImeValue2(), 2u);
}

// An event's modifiers are those after its own key is applied: Shift going down already carries
// the Shift bit, and Ctrl going up no longer carries Ctrl. A repeated down is still posted, with
// its flag. The second Run starts with Shift and A still held from the first, so deactivation
// releases those two as well as right Ctrl, which sets no modifier bit. The later up of A then
// finds nothing held and is dropped.
TEST_F(EventInputTranslateTest, KeysCarryModifiersAndHeldState) {
    ExpectEvents(
        Run({
            R(OS_INPUT_KEY_DOWN, 0, 0, KEY_SHIFT, 0), R(OS_INPUT_KEY_DOWN, 0, 0, KEY_CTRL, 0),
            R(OS_INPUT_KEY_DOWN, 0, 0, KEY_A, 0), R(OS_INPUT_KEY_DOWN, 0, 0, KEY_A, 0x4000),
            R(OS_INPUT_CHAR, 0, 0, 'A', 0), R(OS_INPUT_KEY_UP, 0, 0, KEY_CTRL, 0x4000),
            R(OS_INPUT_KEY_UP, 0, 0, KEY_F1, 0x4000), // never down: ignored
            R(OS_INPUT_KEY_DOWN, 0, 0, KEYS, 0),      // not a key: ignored
        }),
        {
            {EVENT_KEY_DOWN, {KEY_SHIFT, 0, EVENT_MOD_SHIFT}, {}},
            {EVENT_KEY_DOWN, {KEY_CTRL, 0, EVENT_MOD_SHIFT | EVENT_MOD_CTRL}, {}},
            {EVENT_KEY_DOWN, {KEY_A, 0, EVENT_MOD_SHIFT | EVENT_MOD_CTRL}, {}},
            {EVENT_KEY_DOWN, {KEY_A, 0x4000, EVENT_MOD_SHIFT | EVENT_MOD_CTRL}, {}},
            {EVENT_CHAR, {'A', 0, EVENT_MOD_SHIFT | EVENT_MOD_CTRL}, {}},
            {EVENT_KEY_UP, {KEY_CTRL, 0x4000, EVENT_MOD_SHIFT}, {}},
        });
    // Deactivation releases every held key in ascending order with no flag or modifiers,
    // and forgets them.
    ExpectEvents(Run({
                     R(OS_INPUT_KEY_DOWN, 0, 0, KEY_RIGHT_CTRL, 0),
                     R(OS_INPUT_ACTIVATE, 0, 0, 0),
                     R(OS_INPUT_KEY_UP, 0, 0, KEY_A, 0x4000),
                     R(OS_INPUT_CHAR, 0, 0, 'b', 0),
                 }),
                 {
                     {EVENT_KEY_DOWN, {KEY_RIGHT_CTRL, 0, EVENT_MOD_SHIFT}, {}},
                     {EVENT_KEY_UP, {KEY_SHIFT, 0, 0}, {}},
                     {EVENT_KEY_UP, {KEY_A, 0, 0}, {}},
                     {EVENT_KEY_UP, {KEY_RIGHT_CTRL, 0, 0}, {}},
                     {EVENT_CHAR, {'b', 0, 0}, {}},
                 });
}

// This key is the exception to the rule that an up without a down is ignored. The missing down is
// made up with flag 0 and comes first, while the up keeps its own flag, so handlers still see a
// full press.
TEST_F(EventInputTranslateTest, PrintScreenUpAloneGivesDownAndUp) {
    ExpectEvents(Run({R(OS_INPUT_KEY_UP, 0, 0, KEY_PRINT_SCREEN, 0x4000)}),
                 {
                     {EVENT_KEY_DOWN, {KEY_PRINT_SCREEN, 0, 0}, {}},
                     {EVENT_KEY_UP, {KEY_PRINT_SCREEN, 0x4000, 0}, {}},
                 });
}

// x is divided by the width, and y becomes (height - 1 - y) / height: with a height of 100, row 49
// gives 0.5, row 99 gives 0 and row 0 gives 0.99. The fifth word is the mask of held buttons after
// the event: left down gives 1, right added gives 5, left released gives 4. That 4 is still there
// in the second Run, where a window of size 0 must not lead to a division by it.
TEST_F(EventInputTranslateTest, MousePositionsAreWindowUnitsWithYUp) {
    ExpectEvents(
        Run({
            R(OS_INPUT_WINDOW_SIZE, 200, 100), R(OS_INPUT_MOUSE_MOVE, 50, 49),
            R(OS_INPUT_MOUSE_MOVE, 50, 49), // same place: nothing
            R(OS_INPUT_MOUSE_DOWN, 0, 99, 0, 1),
            R(OS_INPUT_MOUSE_DOWN, 10, 10, 0, 0), // already held: nothing
            R(OS_INPUT_MOUSE_DOWN, 100, 0, 2, 0), R(OS_INPUT_MOUSE_WHEEL, 150, 74, uint32_t(-120)),
            R(OS_INPUT_MOUSE_UP, 200, 24, 0), R(OS_INPUT_MOUSE_UP, 1, 1, 0), // not held: nothing
            R(OS_INPUT_MOUSE_DOWN, 0, 0, BUTTONS), // not a button: nothing
        }),
        {
            {EVENT_WINDOW_SIZE, {200, 100}, {}},
            {EVENT_MOUSE_MOVE, {5, 0, F(0.25f), F(0.5f), 0, 0}, {}},
            {EVENT_MOUSE_DOWN, {0, 1, F(0.0f), F(0.0f), 1, 0}, {}},
            {EVENT_MOUSE_DOWN, {2, 0, F(0.5f), F(0.99f), 5, 0}, {}},
            {EVENT_MOUSE_WHEEL, {uint32_t(-120), 0, F(0.75f), F(0.25f), 5, 0}, {}},
            {EVENT_MOUSE_UP, {0, 0, F(1.0f), F(0.75f), 4, 0}, {}},
        });
    // A window of size 0 gives positions of 0.
    ExpectEvents(Run({
                     R(OS_INPUT_WINDOW_SIZE, 0, 0),
                     R(OS_INPUT_MOUSE_MOVE, 30, 40),
                 }),
                 {
                     {EVENT_WINDOW_SIZE, {0, 0}, {}},
                     {EVENT_MOUSE_MOVE, {5, 0, F(0.0f), F(0.0f), 4, 0}, {}},
                 });
}

// The buttons go down as 2 then 0 but are released as 0 then 2. Both releases carry the last known
// position, 0.4 and 0.5, and a mask of 0: even the first one shows no button held, though the
// release of button 2 is still to come. Modifiers are kept, unlike on deactivation.
TEST_F(EventInputTranslateTest, LostCaptureReleasesEveryHeldButtonLowestFirst) {
    ExpectEvents(
        Run({
            R(OS_INPUT_WINDOW_SIZE, 100, 100), R(OS_INPUT_KEY_DOWN, 0, 0, KEY_ALT),
            R(OS_INPUT_MOUSE_DOWN, 20, 74, 2), R(OS_INPUT_MOUSE_DOWN, 40, 49, 0),
            R(OS_INPUT_CAPTURE_LOST), R(OS_INPUT_MOUSE_UP, 40, 49, 0), // no longer held: nothing
        }),
        {
            {EVENT_WINDOW_SIZE, {100, 100}, {}},
            {EVENT_KEY_DOWN, {KEY_ALT, 0, EVENT_MOD_ALT}, {}},
            {EVENT_MOUSE_DOWN, {2, 0, F(0.2f), F(0.25f), 4, EVENT_MOD_ALT}, {}},
            {EVENT_MOUSE_DOWN, {0, 0, F(0.4f), F(0.5f), 5, EVENT_MOD_ALT}, {}},
            {EVENT_MOUSE_UP, {0, 0, F(0.4f), F(0.5f), 0, EVENT_MOD_ALT}, {}},
            {EVENT_MOUSE_UP, {2, 0, F(0.4f), F(0.5f), 0, EVENT_MOD_ALT}, {}},
        });
}

// Builds a record's data block: the head words, then dataBytes bytes of fill. It has to come from
// MemAlloc because the translator frees it; the test must not free or reuse it after Run.
void* Block(std::initializer_list<uint32_t> head, uint32_t dataBytes, uint8_t fill) {
    const size_t headBytes = head.size() * 4;
    auto* block = static_cast<uint8_t*>(MemAlloc(headBytes + dataBytes, 0, MEM_HERE));
    std::memcpy(block, head.begin(), headBytes);
    std::memset(block + headBytes, fill, dataBytes);
    return block;
}

// The last words of each head count the data behind it, and the event must carry exactly that
// much. The distinct fill bytes show that the tail was copied and not just the head.
TEST_F(EventInputTranslateTest, InputMethodBlocksAreCopiedAndFreed) {
    const std::vector<Posted> got = Run({
        R(OS_INPUT_IME_CANDIDATES, 0, 0, 0, 0, Block({1, 12, 1, 3, 0, 9, 2, 10}, 10, 0xAB)),
        R(OS_INPUT_IME_CANDIDATES_OPEN, 0, 0, 0, 0, Block({0, 1, 1, 0, 0, 9, 1, 2}, 2, 0xCD)),
        R(OS_INPUT_IME_READING, 0, 0, 0, 0, Block({1, 2, 0xFFFFFFFF, 8}, 8, 0x11)),
        R(OS_INPUT_IME_COMPOSITION, 0, 0, 0, 0, Block({0, 2, 2, 1, 0, 1, 6, 12}, 18, 0x22)),
        R(OS_INPUT_IME_COMPOSITION), // no block: nothing
    });
    // The checks below index got, so a wrong count has to stop the test here.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].id, uint32_t(EVENT_IME_CANDIDATES));
    // Eight head words make 32 bytes and the last of them counts 10 more, so byte 41 is the final
    // one.
    ASSERT_EQ(got[0].bytes.size(), 42u);
    EXPECT_EQ(got[0].words[1], 12u);
    EXPECT_EQ(got[0].bytes[41], 0xAB);
    EXPECT_EQ(got[1].id, uint32_t(EVENT_IME_CANDIDATES_OPEN));
    EXPECT_EQ(got[1].bytes.size(), 34u);
    EXPECT_EQ(got[2].id, uint32_t(EVENT_IME_READING));
    // This head is only four words: 16 bytes plus the 8 counted by its last word.
    ASSERT_EQ(got[2].bytes.size(), 24u);
    EXPECT_EQ(got[2].words[2], 0xFFFFFFFFu);
    EXPECT_EQ(got[2].bytes[23], 0x11);
    // The composition: its 32-byte head, the data byte count, then text and runs.
    EXPECT_EQ(got[3].id, uint32_t(EVENT_IME_COMPOSITION));
    // The extra word sits at byte 32 and holds 6 + 12 = 18, the sum of the two counts before it.
    // The data therefore starts at byte 36 and ends at byte 53.
    ASSERT_EQ(got[3].bytes.size(), 36u + 18u);
    EXPECT_EQ(got[3].words[6], 6u);
    EXPECT_EQ(got[3].words[7], 12u);
    EXPECT_EQ(got[3].words[8], 18u);
    EXPECT_EQ(got[3].bytes[36], 0x22);
    EXPECT_EQ(got[3].bytes[53], 0x22);
}

// Each head claims more data than its block has, and each refusal logs one line. In the
// composition the two counts, 0xFFFFFFF0 and 0x20, add up to 0x10 in 32 bits, which is just the 16
// bytes present, so only a wider sum notices the lie. The character at the end shows that
// translation goes on after a refusal.
TEST_F(EventInputTranslateTest, BlocksThatCannotHoldTheirCountsAreDropped) {
    // The captured lines are static and may hold those of an earlier test, which would spoil the
    // count of 3.
    EventLogCapture::lines.clear();
    LogAddHandler(EventLogCapture::Proc);
    const std::vector<Posted> got = Run({
        R(OS_INPUT_IME_CANDIDATES, 0, 0, 0, 0, Block({1, 12, 1, 3, 0, 9, 2, 1000}, 10, 0)),
        R(OS_INPUT_IME_READING, 0, 0, 0, 0, Block({1, 2, 0, 0x7FFFFFFF}, 8, 0)),
        R(OS_INPUT_IME_COMPOSITION, 0, 0, 0, 0, Block({0, 0, 0, 0, 0, 0, 0xFFFFFFF0, 0x20}, 16, 0)),
        R(OS_INPUT_CHAR, 0, 0, 'z'),
    });
    // Removed before the assertions, since a failing ASSERT_EQ returns at once and would leave the
    // handler installed for later tests.
    LogRemoveHandler(EventLogCapture::Proc);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, uint32_t(EVENT_CHAR));
    EXPECT_EQ(EventLogCapture::lines.size(), 3u);
}

// Feeds events straight to the update hook with no translation, so it covers only the state that
// the queries read.
TEST_F(EventInputTranslateTest, DispatchTimeStateFollowsDispatchedEvents) {
    const EventKeyPayload shift = {KEY_SHIFT, 0, EVENT_MOD_SHIFT};
    const EventKeyPayload z = {KEY_A + 25, 0, EVENT_MOD_SHIFT};
    EventInputUpdateState(&m_context, EVENT_KEY_DOWN, sizeof(shift), &shift);
    EventInputUpdateState(&m_context, EVENT_KEY_DOWN, sizeof(z), &z);
    EXPECT_TRUE(EventIsKeyDown(KEY_SHIFT));
    EXPECT_TRUE(EventIsKeyDown(KEY_A + 25));
    EXPECT_FALSE(EventIsKeyDown(KEY_A));
    const EventKeyPayload zUp = {KEY_A + 25, 0, 0};
    EventInputUpdateState(&m_context, EVENT_KEY_UP, sizeof(zUp), &zUp);
    EXPECT_FALSE(EventIsKeyDown(KEY_A + 25));
    EXPECT_TRUE(EventIsKeyDown(KEY_SHIFT));

    const EventMousePayload down = {2, 0, 0.5f, 0.25f, 4, 0};
    EventInputUpdateState(&m_context, EVENT_MOUSE_DOWN, sizeof(down), &down);
    EXPECT_TRUE(EventIsButtonDown(2));
    EXPECT_FALSE(EventIsButtonDown(0));
    // Relative moves do not touch it, nor do short payloads.
    const EventMousePayload relative = {5, 0, 0.1f, 0.1f, 0, 0};
    // This payload has a button mask of 0; if it were applied, button 2 would no longer count as
    // held.
    EventInputUpdateState(&m_context, EVENT_MOUSE_MOVE_RELATIVE, sizeof(relative), &relative);
    // Eight bytes are less than a mouse payload, so the release must be ignored rather than read
    // past its end.
    EventInputUpdateState(&m_context, EVENT_MOUSE_UP, 8, &relative);
    EXPECT_TRUE(EventIsButtonDown(2));

    const EventWindowSizePayload size = {800, 600};
    EventInputUpdateState(&m_context, EVENT_WINDOW_SIZE, sizeof(size), &size);
    uint32_t width = 0, height = 0;
    EventGetWindowSize(&width, &height);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);

    // No Caps Lock event has been dispatched, so the toggle can only come from the window procs'
    // key state.
    OsFakeWindow::keyState[OS_VK_CAPITAL] = 1;
    EXPECT_TRUE(EventGetKeyToggle(KEY_CAPS_LOCK));
}

// KEYS and BUTTONS are the first values out of range. The death tests run the call in a child
// process and match its error output, so the text of the assertion is part of what is checked.
TEST_F(EventInputTranslateTest, BadQueriesAssert) {
    EXPECT_DEATH(EventIsKeyDown(KEYS), "key < KEYS");
    EXPECT_DEATH(EventIsButtonDown(BUTTONS), "button < BUTTONS");
    EXPECT_DEATH(EventGetKeyToggle(KEYS), "key < KEYS");
}

// --- A scripted window through a running interactive context --------------------------

std::vector<Posted> s_seen;
// What the Shift query answered while each character was being handled, in order.
std::vector<bool> s_shiftAtChar;

// The key query has to be made inside the handler: by the time Run returns, later events have
// moved the state on.
void Record(const EventHdr* hdr, const void* data) {
    s_seen.push_back(Make(hdr->id, hdr->bytes, data));
    if (hdr->id == EVENT_CHAR)
        s_shiftAtChar.push_back(EventIsKeyDown(KEY_SHIFT));
}

// As the frame system does for a drag: the left button starts relative mode.
void BeginRelativeOnLeft(const EventHdr* hdr, const void* data) {
    EventMousePayload mouse;
    std::memcpy(&mouse, data, sizeof(mouse));
    if (mouse.button == 0)
        EventBeginRelativeMouse(0);
    // Only the press is noted here. The event saying that relative mode began is posted by the
    // window side and is seen in the next step.
    Record(hdr, data);
}

// Runs on the context's create event, so the handlers are registered before any window message is
// pumped. Only ids registered here reach s_seen. Mouse presses get a handler of their own, which
// calls Record itself.
void CreateHandler(const EventHdr*, const void*) {
    for (uint32_t id :
         {EVENT_CHAR, EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_MOUSE_MOVE, EVENT_MOUSE_MOVE_RELATIVE,
          EVENT_MOUSE_UP, EVENT_MOUSE_RELATIVE, EVENT_WINDOW_SIZE, EVENT_FOCUS_GAINED})
        EventRegisterHandler(id, Record, 0);
    EventRegisterHandler(EVENT_MOUSE_DOWN, BeginRelativeOnLeft, 0);
    EventRegisterHandler(EVENT_CLOSE, Record, 0);
}

// Adds the fake window and the input hooks to the base fixture, so that a step of the scheduler
// pumps the scripted messages, translates them and dispatches the events.
class EventInputContextTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        EventInputResetForTest();
        OsInputResetForTest();
        OsFakeWindow::Reset();
        OsInputSetWindowProcs(&s_osFakeWindowProcs);
        // Static, so that the record outlives SetUp: the install is given a pointer to it. It
        // starts zeroed because the fill sets only the two input hooks.
        static const EventHooks s_hooks = [] {
            EventHooks hooks = {};
            EventInputFillHooks(&hooks);
            return hooks;
        }();
        EventHooksInstall(&s_hooks);
        s_seen.clear();
        s_shiftAtChar.clear();
    }
    // The base is torn down while the fake window procs are still in place; they go last.
    void TearDown() override {
        EventTest::TearDown();
        EventInputResetForTest();
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
    }
};

// Covers the whole path in three steps: ordinary input up to a left press that starts relative
// mode, input during that mode up to its end, and the quit message. Each step pushes its messages
// and then runs once.
TEST_F(EventInputContextTest, ScriptedWindowDrivesTheContext) {
    EventContextCreate(CreateHandler, 0, nullptr, nullptr);
    Run(); // the create event
    ASSERT_EQ(EventContextCountForTest(), 1u);

    using W = OsFakeWindow;
    // The size has to come before the mouse messages, as their positions are scaled by it: (100,
    // 99) in 400 by 200 gives 100 / 400 = 0.25 and (199 - 99) / 200 = 0.5.
    W::Push(OS_WM_SIZE, 0, OsWinMakePoint(400, 200));
    W::Push(OS_WM_SETFOCUS, 0, 0);
    W::PushKey(OS_WM_KEYDOWN, OS_VK_SHIFT, 0x2A);
    W::Push(OS_WM_CHAR, 'Q', 1);
    W::PushKey(OS_WM_KEYUP, OS_VK_SHIFT, 0x2A);
    W::Push(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(100, 99));
    W::Push(OS_WM_LBUTTONDOWN, 0, OsWinMakePoint(100, 99));
    Run(16);
    EXPECT_TRUE(W::script.empty());
    // The left press was handled within this step, so the mode is already on, the mouse captured
    // and the cursor not shown again yet.
    EXPECT_TRUE(OsInputIsRelativeForTest());
    EXPECT_EQ(W::captures, 1);
    EXPECT_EQ(W::shown, 0);
    EXPECT_EQ(OsInputQueueBytesForTest(), 0u);
    EXPECT_TRUE(EventIsButtonDown(0));
    EXPECT_FALSE(EventIsKeyDown(KEY_SHIFT));
    ExpectEvents(s_seen, {
                             {EVENT_WINDOW_SIZE, {400, 200}, {}},
                             {EVENT_FOCUS_GAINED, {}, {}},
                             {EVENT_KEY_DOWN, {KEY_SHIFT, 0, EVENT_MOD_SHIFT}, {}},
                             {EVENT_CHAR, {'Q', 0, EVENT_MOD_SHIFT}, {}},
                             {EVENT_KEY_UP, {KEY_SHIFT, 0x4000, 0}, {}},
                             {EVENT_MOUSE_MOVE, {5, 0, F(0.25f), F(0.5f), 0, 0}, {}},
                             {EVENT_MOUSE_DOWN, {0, 0, F(0.25f), F(0.5f), 1, 0}, {}},
                         });
    // Shift is up by the end of the step, yet it was down when the character was handled. The
    // state moves with each dispatched event, not once for the whole pump.
    EXPECT_EQ(s_shiftAtChar, std::vector<bool>{true});
    s_seen.clear();

    // Relative mode: moves are distances from the clip centre (400, 300); a second button
    // has no position; releasing it keeps the stored one; the left button ends the mode.
    W::Push(OS_WM_MOUSEMOVE, 0, OsWinMakePoint(440, 280));
    W::Push(OS_WM_MOUSEWHEEL, 120u << 16, OsWinMakePoint(10, 10)); // no event in this mode
    W::Push(OS_WM_RBUTTONDOWN, 0, OsWinMakePoint(5, 5));
    // Its position is used as usual: 100 / 400 = 0.25 and (199 - 149) / 200 = 0.25. The left
    // release at (7, 7) then repeats these values instead of its own, because the mode is still on
    // when it arrives.
    W::Push(OS_WM_RBUTTONUP, 0, OsWinMakePoint(100, 149));
    W::Push(OS_WM_LBUTTONUP, 0, OsWinMakePoint(7, 7));
    Run(16);
    ExpectEvents(s_seen, {
                             {EVENT_MOUSE_RELATIVE, {EVENT_RELATIVE_BEGAN}, {}},
                             {EVENT_MOUSE_MOVE_RELATIVE, {5, 0, F(0.1f), F(0.1f), 1, 0}, {}},
                             {EVENT_MOUSE_DOWN, {2, 0, INF, F(0.5f), 5, 0}, {}},
                             {EVENT_MOUSE_UP, {2, 0, F(0.25f), F(0.25f), 1, 0}, {}},
                             {EVENT_MOUSE_RELATIVE, {EVENT_RELATIVE_ENDED}, {}},
                             {EVENT_MOUSE_UP, {0, 0, F(0.25f), F(0.25f), 0, 0}, {}},
                         });
    // The end of the mode undoes its start once: one release of the capture and one showing of the
    // cursor.
    EXPECT_FALSE(OsInputIsRelativeForTest());
    EXPECT_EQ(W::shown, 1);
    EXPECT_EQ(W::releases, 1);
    s_seen.clear();

    // The window's quit message closes the context.
    W::Push(OS_WM_QUIT, 0, 0, 0);
    Run(16);
    // Exactly one event, so s_seen[0] exists and nothing else was dispatched along with the close.
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].id, uint32_t(EVENT_CLOSE));
    EXPECT_EQ(EventContextCountForTest(), 0u);
}

} // namespace
