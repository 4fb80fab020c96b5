/*
 * Exercises the preference store through its public calls and checks values, change messages and
 * write-back times. A fixture installs a store record whose writers append a name to a list, and a
 * services record that answers from variables the tests set. A frame registered for the four
 * change messages records what the setters announce. Changes are made inside a step of an event
 * context whose clock the tests advance, so the moment of a delayed write can be counted in
 * milliseconds. PrefInit must come after the records are installed, because it already loads the
 * local profile and asks for the display through them.
 */
#include "pref/pref.h"
#include "pref/pref_local.h"

#include "os/survey.h"
#include "base/rtl/handle.h"
#include "event/event_test_util.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the stored-record seams were asked to write, in order: "acct", "char", "local".
std::vector<std::string> s_writes;
// The answers of the replaced services. They outlive a test, so SetUp puts them back to zero; a
// test that depends on one sets it before the call that reads it.
uint32_t s_homeTerritory;
uint32_t s_caps;
uint64_t s_memory;
uint32_t s_metrics[32];
int s_loads;

void SaveLocal() {
    s_writes.push_back("local");
}
// Only the account and the character are kept in server blobs, so a location other than the
// account is recorded as the character.
void SaveBlob(uint32_t location) {
    s_writes.push_back(location == PREF_LOCATION_ACCT ? "acct" : "char");
}
// Counts the loads and leaves the store as it is, so the defaults set by PrefInit can still be
// read afterwards.
void LoadLocal() {
    ++s_loads;
}
uint32_t HomeTerritory() {
    return s_homeTerritory;
}
// An id beyond the table answers 0 and does not read past its end.
uint32_t Metric(uint32_t metric) {
    return metric < 32 ? s_metrics[metric] : 0;
}
void Display(uint32_t* caps, uint64_t* memory) {
    *caps = s_caps;
    *memory = s_memory;
}

// A received change message.
struct Change {
    uint32_t msg;
    uint32_t pref;
    uint32_t value;           // enum, flag and value messages
    const PrefWindow* window; // window messages
    // Taken on arrival because `window` points into the store, where the next change to the same
    // window overwrites the record.
    PrefWindow windowCopy;    // the record as it was when announced
    // Leaves out both window members, so comparing whole lists proves nothing about a window's
    // contents; the window tests check the fields one by one.
    bool operator==(const Change& o) const {
        return msg == o.msg && pref == o.pref && value == o.value;
    }
};
std::vector<Change> s_changes;

// Runs while the setter is still announcing, so what it copies is the state at that moment. The
// order of `s_changes` is the order of the announcements.
int RecordProc(const FrameMsgHdr* hdr, void* p1, void*) {
    switch (hdr->msgId) {
    case UI_MSG_PREF_ENUM_CHANGED:
    case UI_MSG_PREF_FLAG_CHANGED:
    case UI_MSG_PREF_VALUE_CHANGED: {
        const auto* msg = static_cast<const PrefChangeMsg*>(p1);
        s_changes.push_back({hdr->msgId, msg->pref, msg->value, nullptr, {}});
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const auto* msg = static_cast<const PrefWindowChangeMsg*>(p1);
        s_changes.push_back({hdr->msgId, msg->pref, 0, msg->window, *msg->window});
        break;
    }
    }
    return 0;
}

// Work to run inside the context's next step.
std::vector<std::function<void()>> s_actions;

// Runs the queued work with the context active, as a real caller of the setters would be. Time has
// already advanced by the step's length when the actions run.
void OnRender(const EventHdr*, const void*) {
    // The list is taken out before it is run, so an action that queues another one does not
    // disturb this loop; the new one waits for the next step. The clear is needed because a
    // moved-from vector has no promised contents.
    auto actions = std::move(s_actions);
    s_actions.clear();
    for (auto& action : actions)
        action();
}
// The render handler can be registered only once the context exists, hence from its create step.
void OnCreate(const EventHdr*, const void*) {
    EventRegisterHandler(EVENT_RENDER, OnRender, 0);
}

// An empty reference-counted object; the frame system needs a device handle to start, and these
// tests draw nothing with it.
class TestDevice : public CRefObject {};

// Fixture for all tests here. SetUp leaves the preferences uninitialised, so a test either calls
// PrefInit itself, when it only reads or stores values, or calls Start when it needs messages or
// timers.
class PrefTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        s_writes.clear();
        s_changes.clear();
        s_actions.clear();
        s_homeTerritory = 0;
        s_caps = 0;
        s_memory = 0;
        std::memset(s_metrics, 0, sizeof s_metrics);
        s_loads = 0;
        FrameSeamsResetHost();
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
        FrameInit(m_device);
        // The store is global, so values and the initialised state of an earlier test are dropped
        // before new records go in.
        PrefResetForTest();
        // Static, so the record is still there after SetUp returns. It starts as a copy of the
        // defaults, which keeps the real decoders and mapping tables and replaces just the
        // procedures that would read or write stored data.
        static PrefStoreProcs s_store;
        s_store = *PrefDefaultStoreProcs();
        s_store.loadLocal = LoadLocal;
        s_store.saveLocal = SaveLocal;
        s_store.saveBlob = SaveBlob;
        PrefStoreProcsInstall(&s_store);
        // Members that are not replaced keep failing their calls. The record lives in the fixture
        // so that a test can assign more procedures after the install, as the language test does,
        // and have them used.
        m_services = *PrefNullServices();
        m_services.getHomeTerritory = HomeTerritory;
        m_services.deviceGetMetric = Metric;
        m_services.queryDisplay = Display;
        PrefServicesInstall(&m_services);
        m_frame = FrameCreate(0, 0, 0, RecordProc, nullptr, nullptr);
        for (uint32_t msg : {UI_MSG_PREF_ENUM_CHANGED, UI_MSG_PREF_FLAG_CHANGED,
                             UI_MSG_PREF_VALUE_CHANGED, UI_MSG_PREF_WINDOW_CHANGED})
            FrameRegisterMsg(m_frame, msg);
    }
    void TearDown() override {
        // Frames go first, while the device handle and the installed records still exist; the
        // records are put back to their defaults last, after the store has forgotten its values.
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
        PrefResetForTest();
        PrefStoreProcsInstall(nullptr);
        PrefServicesInstall(nullptr);
        EventTest::TearDown();
    }

    // An interactive context that has run its create step; the preferences initialised.
    void Start() {
        PrefInit();
        // Drops whatever was announced during initialisation, so that a test sees the messages of
        // its own calls alone.
        s_changes.clear();
        // Creating the context is not enough: the following Run performs the create step, which
        // registers the handler that Do relies on.
        EventContextCreate(OnCreate, 0, nullptr, nullptr);
        Run();
        ASSERT_EQ(EventContextCountForTest(), 1u);
    }
    // Runs `action` inside a step of the context `advanceMs` after the last one.
    void Do(std::function<void()> action, uint32_t advanceMs = 1) {
        s_actions.push_back(std::move(action));
        Run(advanceMs);
        // Proves that the action ran in this very step. Without it, an action that was left
        // waiting would let a test that expects no change pass for the wrong reason.
        ASSERT_TRUE(s_actions.empty());
    }
    // Steps the context until `ms` after the last step, 1 ms at a time; returns the step
    // (ms from now) at which the first new write was seen, or 0 when none was.
    uint32_t StepUntilWrite(uint32_t ms) {
        // Compares the length of the list, so two writes in one step count as a single event. The
        // function stops at that step and leaves the rest of `ms` unspent; a following call
        // continues from there.
        const size_t before = s_writes.size();
        for (uint32_t t = 1; t <= ms; ++t) {
            Run(1);
            if (s_writes.size() != before)
                return t;
        }
        return 0;
    }

    HANDLE m_device = nullptr;
    PrefServices m_services = {};
    uint32_t m_frame = 0;
};

// ---------------------------------------------------------------------------------------
// Definitions: defaults and clamps.

TEST_F(PrefTest, InitSetsTheDefaultsOfEveryKind) {
    PrefInit();
    EXPECT_EQ(s_loads, 1);
    PrefInit(); // later calls return at once
    EXPECT_EQ(s_loads, 1);

    // With no display the display defaults are reflections 0, terrain 1, shadows 1.
    const int32_t enums[PREF_ENUMS] = {0, 0, 0, 3, 1, 1, 0, 0};
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref)
        EXPECT_EQ(PrefGetEnum(pref), enums[pref]) << "enum " << pref;
    // Value and index differ: the default scale is the value 0, found at index 1, because index 0
    // holds -1.
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u);

    // The defaults of the two language values (ids 10 and 11) follow the machine that runs the
    // test, so the expected number has to be asked for here.
    const uint32_t lang = uint32_t(OsGetUserLanguage());
    // With no display the texture detail default is 2.
    const uint32_t values[PREF_VALUES] = {
        1, 0, 0, 18, 7,  18, 7,  50, 0, 1, lang, lang, 0,   0, 1024, 768, 2,   0, 2,   2, 0,
        0, 2, 0, 75, 75, 75, 75, 75, 0, 0, 0,    1024, 768, 0, 0,    75,  100, 2, 100, 0};
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref)
        EXPECT_EQ(PrefGetValue(pref), values[pref]) << "value " << pref;

    // Flags set to 1 by the reset procedures; every other flag is 0 (display default 0).
    const std::vector<uint32_t> on = {18, 21, 23, 24, 47, 50, 57, 58, 59, 61, 62, 63,
                                      64, 70, 79, 11, 12, 13, 14, 15, 16, 48, 19, 45,
                                      46, 65, 67, 68, 71, 72, 73, 74, 75, 76, 77};
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        // Searching the list for each id also checks the flags that are not in it: a default
        // switched on by mistake fails just like a missing one.
        const bool expectOn = std::find(on.begin(), on.end(), pref) != on.end();
        EXPECT_EQ(PrefGetFlag(pref), expectOn ? 1u : 0u) << "flag " << pref;
    }

    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref)
        EXPECT_EQ(PrefGetString(pref)[0], u'\0');

    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        PrefWindow window;
        PrefGetWindow(pref, &window);
        // Windows 0 to 50 start visible and placed by the form (1 + 2 = 3), the rest start hidden
        // (2). Later tests use 5 and 60 as one of each.
        EXPECT_EQ(window.flags, pref <= 50 ? 3u : 2u) << "window " << pref;
        EXPECT_EQ(window.left, 0.0f);
        EXPECT_EQ(window.top, 0.0f);
        EXPECT_TRUE(PrefIsWindowDefault(pref));
    }

    // The bindings are the default map, whatever its owner gives, and reach the keyboard.
    const uint32_t* keys = PrefGetKeyBindings();
    // An ASSERT, so that a null table ends the test before the loop below reads through it.
    ASSERT_NE(keys, nullptr);
    uint32_t defaults[KEYS];
    PrefGetDefaultKeyMap(defaults);
    uint32_t remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    for (uint32_t k = 0; k < KEYS; ++k) {
        EXPECT_EQ(keys[k], defaults[k]);
        EXPECT_EQ(remap[k], defaults[k]);
    }
    // Both filter flags are 0 and the home territory is 0, which reads as level 1.
    EXPECT_EQ(PrefGetChatFilterLevel(), 1u);
}

struct ClampCase {
    uint32_t pref;
    uint32_t value;
    uint32_t clamped;
};

// A value out of range goes to the lower bound, not to the nearer one: a field of view of 120
// becomes 50, although 100 is allowed. The clamp needs no PrefInit.
TEST_F(PrefTest, ClampValueSendsOutOfRangeValuesToTheLowerBound) {
    const ClampCase cases[] = {
        {36, 120, 50},         // CameraFov above its range
        {36, 49, 50},          //
        {36, 100, 100},        //
        {27, 101, 0},          // VolMusic above 100 becomes the lower bound
        {27, 100, 100},        //
        {37, 24, 25},          // CameraRotationSpeed
        {37, 176, 25},         //
        {8, 0x38000, 0x38000}, // FullscreenGamma
        {8, 0x38001, 0},       //
        {12, 0x10000, 0},      // LastDevice
        {14, 639, 640},        // ScreenSizeX: only a lower bound
        {14, 0xFFFFFFFF, 0xFFFFFFFF},
        {15, 100, 480},      // ScreenSizeY
        {32, 19, 20},        // WindowSizeX
        {30, 0x80000000, 0}, // WindowPosX
        {30, 0x7FFFFFFF, 0x7FFFFFFF},
        {21, 7, 0},                  // Territory
        {20, 8, 0},                  // StorageBagPage
        {40, 3, 0},                  // ClockMode
        {1, 0xFFFFFFFF, 0xFFFFFFFF}, // ids below 7 keep their value
        {13, 12345, 12345},          // no bound
        {39, 500, 500},              // VolMaster: a clamp without bounds
        {17, 99, 99},                // mapped: no bound
    };
    for (const ClampCase& c : cases)
        EXPECT_EQ(PrefClampValue(c.pref, c.value), c.clamped) << c.pref << " " << c.value;
}

// Accepts 17 besides 0 to 8, and refuses 9 although it lies in the range the clamp treats as
// known, so both parts of the language check can be told apart.
bool SupportsBelow9(uint32_t language) {
    return language < 9 || language == 17;
}
bool AudioBelow4(uint32_t language) {
    return language < 4;
}
uint32_t AudioFallback(uint32_t language) {
    return language == 2 ? 2 : 0;
}

// An unsupported language inside the range gives 0, while a number outside it is replaced by the
// user's language. With the procedures above, 9 gives 0 but 11 gives the user's language if that
// is supported.
TEST_F(PrefTest, LanguageClampsFallBackToTheUserLanguage) {
    m_services.langIsSupported = SupportsBelow9;
    m_services.langIsAudioLanguage = AudioBelow4;
    m_services.langGetAudioLanguage = AudioFallback;
    const uint32_t user = uint32_t(OsGetUserLanguage());
    // The user's language can itself be unsupported, and the result is then 0.
    const uint32_t userSupported = SupportsBelow9(user) ? user : 0;
    EXPECT_EQ(PrefClampLanguage(10, 3), 3u);
    EXPECT_EQ(PrefClampLanguage(10, 17), 17u);
    EXPECT_EQ(PrefClampLanguage(10, 9), 0u); // in 0..10 but not supported
    EXPECT_EQ(PrefClampLanguage(10, 11), userSupported);
    EXPECT_EQ(PrefClampLanguage(10, 0xFFFFFFFF), userSupported);
    EXPECT_EQ(PrefClampLanguageAudio(11, 3), 3u);
    // The audio fallback is asked for the user's language, not for the refused 4: it gives 2 when
    // the user's language is 2, otherwise 0.
    EXPECT_EQ(PrefClampLanguageAudio(11, 4), AudioFallback(user));
}

struct DisplayCase {
    bool useDevice;
    uint32_t caps;
    uint64_t memory;
    uint32_t a, b;
    PrefDisplayDefaults expected; // multi, post, reflections, shadows, terrain, textureLod
};

// Memory is rounded to whole megabytes before it is compared. Half a megabyte less than 16 MB
// counts as 16 and gives texture detail 1; one byte less than 8.5 MB counts as 8 and gives 2; 32
// MB gives 0.
TEST_F(PrefTest, DisplayDefaultsFollowCapsMemoryAndTheDeviceMetrics) {
    constexpr uint64_t MB = 1u << 20;
    const DisplayCase cases[] = {
        {false, 0, 0, 0, 0, {0, 0, 0, 1, 1, 2}},
        // The query path takes A = B = 1.
        {false, 0x808100, 64 * MB, 0, 0, {0, 1, 2, 2, 3, 0}},
        {false, 0x100, 32 * MB, 0, 0, {0, 0, 2, 1, 2, 0}},
        // Memory rounds to the nearest MB: 16 MB - 0.5 MB is 16.
        {false, 0x100, 16 * MB - MB / 2, 0, 0, {0, 0, 0, 1, 2, 1}},
        {false, 0, 8 * MB + MB / 2 - 1, 0, 0, {0, 0, 0, 1, 1, 2}},
        {true, 0x808100, 128 * MB, 2, 2, {1, 1, 3, 2, 3, 0}},
        {true, 0x808100, 128 * MB, 0, 0, {0, 0, 1, 1, 1, 0}},
        {true, 0x100, 33 * MB, 0, 1, {0, 0, 2, 2, 2, 0}},
        {true, 0x808000, 63 * MB, 2, 0, {1, 0, 0, 1, 1, 0}},
    };
    for (const DisplayCase& c : cases) {
        // The same caps and memory are offered through the display query and through the metrics,
        // so `useDevice` alone decides which path is taken.
        s_caps = c.caps;
        s_memory = c.memory;
        s_metrics[PREF_METRIC_CAPS] = c.caps;
        s_metrics[PREF_METRIC_VIDEO_MEMORY] = uint32_t(c.memory);
        s_metrics[PREF_METRIC_A] = c.a;
        s_metrics[PREF_METRIC_B] = c.b;
        PrefDisplayDefaults got;
        PrefGetDisplayDefaults(c.useDevice, &got);
        const auto& e = c.expected;
        // The label shows caps in decimal and cuts the memory to whole megabytes, so the row just
        // below 16 MB prints as 15.
        const std::string what = std::to_string(c.caps) + "/" + std::to_string(c.memory >> 20);
        EXPECT_EQ(got.multi, e.multi) << what;
        EXPECT_EQ(got.post, e.post) << what;
        EXPECT_EQ(got.reflections, e.reflections) << what;
        EXPECT_EQ(got.shadows, e.shadows) << what;
        EXPECT_EQ(got.terrain, e.terrain) << what;
        EXPECT_EQ(got.textureLod, e.textureLod) << what;
    }
}

TEST_F(PrefTest, LocalResetTakesTheDisplayDefaultsOfTheDefaultDisplay) {
    // Set before PrefInit, which queries the display during its local reset. This is the second
    // row of the table above: reflections 2, shadows 2, terrain 3, texture detail 0, and the post
    // value 1, which ends up in flag 44.
    s_caps = 0x808100;
    s_memory = 64u << 20;
    PrefInit();
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 2);
    EXPECT_EQ(PrefGetFlag(44), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE), 0); // multi is not used
}

TEST_F(PrefTest, MappedValuesKeepAStoredFormOnlyWhereItDiffers) {
    PrefInit();
    // Defaults: the first mapping rows.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    // The first mapping row of this value pairs client 1 with stored 0, so the two forms are
    // swapped; the view mode below has 2 in both.
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE), 2u);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_SKILL_LIST_VIEW_MODE), 2u);

    const uint32_t sort = PREF_VALUE_SKILL_LIST_SORT_METHOD;
    const uint32_t clientToStored[][2] = {{3, 7}, {4, 3}, {7, 6}, {2, 2}, {0, 0}, {5, 4}};
    // The forms overlap without agreeing: client 3 is stored as 7, while a stored 3 means client
    // 4. Passing one form where the other is expected gives a valid but different setting.
    for (const auto& row : clientToStored) {
        PrefStoreValue(sort, row[0], false);
        EXPECT_EQ(PrefGetValue(sort), row[0]);
        EXPECT_EQ(PrefGetValueStored(sort), row[1]) << row[0];
    }
    // Loading a stored form: known stored values map back, unknown ones give the first row.
    const uint32_t storedToClient[][2] = {{7, 3}, {3, 4}, {9, 0}, {6, 7}};
    // Runs the mapping backwards. Stored 9 is in no row and becomes client 0, the first row's
    // value, so an unknown number from the server still gives a usable setting.
    for (const auto& row : storedToClient) {
        PrefStoreValueFromStored(sort, row[0], false);
        EXPECT_EQ(PrefGetValue(sort), row[1]) << row[0];
    }
    PrefStoreValueFromStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1, false);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    EXPECT_EQ(PrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    // Unmapped values read the same in both forms; storing from a stored form keeps it.
    PrefStoreValueFromStored(36, 60, false);
    EXPECT_EQ(PrefGetValueStored(36), 60u);
    EXPECT_EQ(PrefGetValue(36), 60u);
}

TEST_F(PrefTest, WindowPositionsConvertBothWays) {
    struct Case {
        uint32_t windowFlags;
        uint32_t anchorFlags;
    };
    // The single-bit rows fix the anchor bit of each placement flag. The orders differ, so a shift
    // would not do: left goes from 0x4 to 0x2, but bottom from 0x8 to 0x10 and top from 0x20 to
    // 0x4. The visible bit has no anchor bit, so 0x1 gives 0.
    const Case cases[] = {
        {0x2, 0x1}, {0x4, 0x2}, {0x20, 0x4}, {0x10, 0x8}, {0x8, 0x10}, {0x3E, 0x1F}, {0x1, 0},
    };
    // Needed for the way back, which takes the visible bit from the window's stored record.
    PrefInit();
    for (const Case& c : cases) {
        const PrefWindow window = {c.windowFlags, 1.5f, 2.0f, 3.0f, 4.0f};
        FramePosition position;
        PrefGetWindowPosition(&window, &position);
        EXPECT_EQ(position.anchorFlags, c.anchorFlags) << c.windowFlags;
        EXPECT_EQ(position.left, 1.5f);
        EXPECT_EQ(position.bottom, 2.0f);
        EXPECT_EQ(position.right, 3.0f);
        EXPECT_EQ(position.top, 4.0f);

        // Back: placement bits and coordinates come from the position, visibility stays.
        PrefWindow back;
        PrefGetWindowForFrame(5, &position, &back); // window 5: visible by default
        // A position carries no visibility, so the bit comes from window 5 itself: 0x3E returns as
        // 0x3F here and as 0x3E for the hidden window 60.
        EXPECT_EQ(back.flags, (c.windowFlags & ~1u) | 1u) << c.windowFlags;
        EXPECT_EQ(back.top, 4.0f);
        PrefGetWindowForFrame(60, &position, &back); // window 60: hidden by default
        EXPECT_EQ(back.flags, c.windowFlags & ~1u) << c.windowFlags;
    }
}

TEST_F(PrefTest, WindowsCompareByRoundedCoordinates) {
    const PrefWindow a = {2, 1.4f, 0.0f, 10.0f, -3.0f};
    // Each pair rounds to the same whole number: 1.4 and 0.6 to 1, 0 and 0.4 to 0, 10 and 9.6 to
    // 10, -3 and -2.6 to -3. A left of 1.6 rounds to 2 and breaks the match.
    PrefWindow b = {2, 0.6f, 0.4f, 9.6f, -2.6f};
    EXPECT_TRUE(PrefWindowEqual(a, b));
    b.left = 1.6f;
    EXPECT_FALSE(PrefWindowEqual(a, b));
    // Copies the record so that the flags are the single difference.
    b = a;
    b.flags = 3;
    EXPECT_FALSE(PrefWindowEqual(a, b));
}

TEST_F(PrefTest, ChatFilterLevelFromTwoFlagsAndTheHomeTerritory) {
    Start();
    Do([] {
        // Level 3 reads back as 1: setting it switches both flags off, the same state as level 1.
        // Flag 3 alone means 0 and flag 2 alone means 2.
        const uint32_t expected[] = {0, 1, 2, 1};
        for (uint32_t level = 0; level < 4; ++level) {
            PrefSetChatFilterLevel(level);
            EXPECT_EQ(PrefGetChatFilterLevel(), expected[level]) << level;
            EXPECT_EQ(PrefGetFlag(2), level == 2 ? 1u : 0u);
            EXPECT_EQ(PrefGetFlag(3), level == 0 ? 1u : 0u);
        }
        // In home territory 5 or 6 the level is 3 whatever the setter left behind; with both flags
        // off it would be 1. The territory is read at each call, so no setter and no message is
        // involved.
        s_homeTerritory = 5;
        EXPECT_EQ(PrefGetChatFilterLevel(), 3u);
        s_homeTerritory = 6;
        EXPECT_EQ(PrefGetChatFilterLevel(), 3u);
    });
    // 0: flag 3 on; 1: flag 3 off; 2: flag 2 on; 3: flag 2 off.
    const std::vector<Change> expected = {{UI_MSG_PREF_FLAG_CHANGED, 3, 1, nullptr, {}},
                                          {UI_MSG_PREF_FLAG_CHANGED, 3, 0, nullptr, {}},
                                          {UI_MSG_PREF_FLAG_CHANGED, 2, 1, nullptr, {}},
                                          {UI_MSG_PREF_FLAG_CHANGED, 2, 0, nullptr, {}}};
    EXPECT_EQ(s_changes, expected);
}

// ---------------------------------------------------------------------------------------
// Change messages.

TEST_F(PrefTest, SettersAnnounceChangesToRegisteredFrames) {
    Start();
    Do([] {
        PrefSetEnum(PREF_ENUM_UI_SCALE, 2);  // index 3
        PrefSetEnum(PREF_ENUM_UI_SCALE, 2);  // unchanged: silent
        PrefSetEnum(PREF_ENUM_UI_SCALE, 42); // absent value: index 0
        PrefSetFlag(11, 2);                  // holds 1: nothing changes
        PrefSetFlag(0, 2);                   // holds 0: stores 2
        PrefSetValue(27, 75);                // unchanged, announced anyway
        PrefSetValue(27, 40);
        PrefSetValue(36, 120); // clamped, not strict: announces the stored value
        PrefSetString(PREF_STRING_EMAIL, u"a@b.c"); // strings are silent
    });
    // Six messages from nine calls. Enum messages carry the index, so scale 2 appears as 3. Flags
    // are compared as on or off, so 2 over a stored 1 is no change, yet 2 over 0 is stored and
    // announced as 2.
    const std::vector<Change> expected = {
        {UI_MSG_PREF_ENUM_CHANGED, 6, 3, nullptr, {}},
        {UI_MSG_PREF_ENUM_CHANGED, 6, 0, nullptr, {}},
        {UI_MSG_PREF_FLAG_CHANGED, 0, 2, nullptr, {}},
        {UI_MSG_PREF_VALUE_CHANGED, 27, 75, nullptr, {}},
        {UI_MSG_PREF_VALUE_CHANGED, 27, 40, nullptr, {}},
        {UI_MSG_PREF_VALUE_CHANGED, 36, 50, nullptr, {}},
    };
    EXPECT_EQ(s_changes, expected);
    EXPECT_EQ(PrefGetFlag(0), 2u);
    EXPECT_EQ(PrefGetFlag(11), 1u);
    // 42 is not among the scale's values, so index 0 was chosen, which holds -1.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetValue(36), 50u);
}

TEST_F(PrefTest, WindowChangesAnnounceThePointerToTheStoredRecord) {
    Start();
    Do([] {
        // 0x6 is form plus left, without the visible bit, so the later call that shows the window
        // is a real change, to 0x7.
        const PrefWindow moved = {0x6, 10.0f, 20.0f, 110.0f, 220.0f};
        PrefSetWindow(4, &moved);
        PrefSetWindow(4, &moved); // unchanged
        const PrefWindow nudged = {0x6, 10.2f, 20.0f, 110.0f, 220.0f};
        PrefSetWindow(4, &nudged); // equal after rounding
        PrefSetWindowVisible(4, true);
        PrefSetWindowVisible(4, true);
        PrefResetWindow(4);
    });
    // Six calls give three messages: the move, showing the window, and the reset. The repeats and
    // the nudge from 10.0 to 10.2, which rounds to the same 10, are silent. The size is asserted
    // first because the checks below index the list.
    ASSERT_EQ(s_changes.size(), 3u);
    for (const Change& change : s_changes) {
        EXPECT_EQ(change.msg, UI_MSG_PREF_WINDOW_CHANGED);
        EXPECT_EQ(change.pref, 4u);
    }
    EXPECT_EQ(s_changes[0].windowCopy.flags, 0x6u);
    EXPECT_EQ(s_changes[0].windowCopy.top, 220.0f);
    EXPECT_EQ(s_changes[1].windowCopy.flags, 0x7u);
    EXPECT_EQ(s_changes[2].windowCopy.flags, 0x3u);
    EXPECT_EQ(s_changes[2].windowCopy.left, 0.0f);
    PrefWindow stored;
    PrefGetWindow(4, &stored);
    // Read through the announced pointer long after the message, this matches the store's current
    // record; a receiver that needs the old state has to copy it.
    EXPECT_EQ(s_changes[2].window->flags, stored.flags);
    EXPECT_TRUE(PrefIsWindowDefault(4));
}

TEST_F(PrefTest, StringsCompareByTheirRowsCaseRule) {
    Start();
    Do([] {
        PrefSetString(PREF_STRING_EMAIL, u"Player@Example.com");
        PrefSetString(PREF_STRING_EMAIL, u"player@example.COM"); // case ignored: kept
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"Name");
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, u"NAME"); // case-sensitive
        // Longer than a buffer: cut to 255 units and terminated.
        std::u16string longText(400, u'x');
        PrefSetString(PREF_STRING_SLOT_ORDER, longText.c_str());
    });
    // The second spelling differed in case alone, which counts as no change for this string, so
    // the first one is kept.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"Player@Example.com");
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"NAME");
    // 400 units are cut to 255, which with the terminator fills the 256 of PREF_STRING_CHARS.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)).size(), 255u);
    EXPECT_TRUE(s_changes.empty());
}

TEST_F(PrefTest, KeyBindingsGoToTheFrameKeyboardAndTheAccount) {
    Start();
    uint32_t table[KEYS];
    for (uint32_t k = 0; k < KEYS; ++k)
        table[k] = k;
    std::swap(table[10], table[20]);
    // Capturing the table by reference works because Do runs the action before it returns.
    Do([&] { PrefSetKeyBindings(KEYS, table); });
    uint32_t remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(remap[10], 20u);
    EXPECT_EQ(remap[20], 10u);
    EXPECT_EQ(PrefGetKeyBindings()[10], 20u);
    // The bindings belong to the account and use the short delay of three seconds.
    EXPECT_EQ(StepUntilWrite(3000), 3000u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"acct"});
}

// ---------------------------------------------------------------------------------------
// Delayed write-back.

TEST_F(PrefTest, ManyChangesWriteTheLocationOnceThreeSecondsAfterTheFirst) {
    Start();
    // Ten changes spread over 2 s, the first at t = 0.
    for (uint32_t i = 0; i < 10; ++i)
        Do([i] { PrefSetValue(27, 10 + i); }, i ? 200 : 1);
    // t = 1800 now; the write comes at t = 3000 and only then.
    const uint32_t at = StepUntilWrite(2000);
    // The nine later changes come 200 ms apart, which makes 1800 ms, so `at` must be 1200. A timer
    // restarted by each change would fire at 4800 instead.
    EXPECT_EQ(1800 + at, 3000u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"local"});
    // Forty seconds exceeds even the 30-second delay of windows, so a second pending write would
    // show up here.
    EXPECT_EQ(StepUntilWrite(40000), 0u);
}

TEST_F(PrefTest, AFlagChangeShortensTheWindowsDelay) {
    Start();
    // A window change alone waits 30 s.
    Do([] { PrefSetWindowVisible(1, false); });
    EXPECT_EQ(StepUntilWrite(30000), 30000u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"acct"});

    // A window change, then 1 s later a flag change: written 3 s after the first.
    s_writes.clear();
    Do([] { PrefSetWindowVisible(1, true); });
    Do([] { PrefSetFlag(0, 1); }, 1000);
    // The shorter delay counts from the first unwritten change, not from the flag: the window
    // changed at 0 and the flag at 1000, so the write is due at 3000, 2000 ms from here.
    EXPECT_EQ(1000 + StepUntilWrite(30000), 3000u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"acct"});
    EXPECT_EQ(StepUntilWrite(40000), 0u);
}

TEST_F(PrefTest, EachLocationIsWrittenByItsOwnTimer) {
    Start();
    Do([] {
        PrefSetFlag(11, 0); // character
        PrefSetFlag(19, 0); // local
    });
    Do([] { PrefSetFlag(1, 1); }, 500); // account
    // Starts at 500 ms. The first call stops at 3000, where the character and the local write fall
    // in the same step; the second goes on to the account's write at 3500.
    StepUntilWrite(3000);
    StepUntilWrite(3000);
    EXPECT_EQ(s_writes, (std::vector<std::string>{"char", "local", "acct"}));
}

TEST_F(PrefTest, ResetServerPrefsDropsPendingServerWrites) {
    Start();
    Do([] {
        PrefSetFlag(0, 1);   // account
        PrefSetFlag(11, 0);  // character
        PrefSetValue(27, 5); // local
    });
    Do([] {
        // Dropping the pending writes matters as much as the reset: otherwise the timers already
        // armed would send the defaults over data that has just arrived.
        PrefResetServerPrefs();
        EXPECT_EQ(PrefGetFlag(0), 0u);
        EXPECT_EQ(PrefGetFlag(11), 1u);
        EXPECT_EQ(PrefGetValue(27), 5u); // local values are not reset
    });
    // The first wait ends with the local write, which the reset left pending; the second shows
    // that nothing follows for the account or the character.
    EXPECT_NE(StepUntilWrite(40000), 0u);
    EXPECT_EQ(StepUntilWrite(40000), 0u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"local"});
}

// Restarting the timers after a log-in keeps each pending write where it was due: not later,
// not twice, and nothing for a location without changes.
TEST_F(PrefTest, StartingTheFlushTimersKeepsPendingWritesDue) {
    Start();
    // Nothing has changed yet, so no timer may be armed.
    Do([] { PrefStartFlushTimers(); });
    EXPECT_EQ(StepUntilWrite(40000), 0u);
    Do([] { PrefSetFlag(0, 1); }); // account
    Do([] { PrefStartFlushTimers(); }, 1000);
    // The restart came 1000 ms after the change and the write is still due at 3000. Counting a
    // fresh delay from the restart would give 4000.
    EXPECT_EQ(1000 + StepUntilWrite(30000), 3000u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"acct"});
    EXPECT_EQ(StepUntilWrite(40000), 0u);
}

TEST_F(PrefTest, FlushOnQuitWritesOnlyUnwrittenLocalChanges) {
    Start();
    Do([] { PrefFlushLocalOnQuit(); });
    EXPECT_TRUE(s_writes.empty());
    Do([] {
        PrefSetFlag(0, 1); // account: not written at quit
        PrefFlushLocalOnQuit();
    });
    EXPECT_TRUE(s_writes.empty());
    Do([] {
        PrefSetValue(27, 5);
        PrefFlushLocalOnQuit();
    });
    // Only a few milliseconds have passed since the first change, so no timer has fired yet: this
    // write comes from the quit handler, and the account's change is still waiting.
    EXPECT_EQ(s_writes, std::vector<std::string>{"local"});
}

TEST_F(PrefTest, LoadingCharacterDataHidesWindow93WithoutMarkingItDirty) {
    Start();
    Do([] {
        // Window 93 is hidden by default, so it has to be shown first for the load to have
        // something to hide. Storing it without marking it dirty means that a later write could
        // come from the load alone.
        PrefWindow shown = {3, 0, 0, 0, 0};
        PrefStoreWindow(93, &shown, false);
        s_changes.clear();
        PrefLoadCharacterData(0, nullptr);
        EXPECT_FALSE(PrefGetWindowVisible(93));
    });
    ASSERT_EQ(s_changes.size(), 1u);
    // The hiding is announced like a change by the user, but must not send the record back to the
    // server.
    EXPECT_EQ(s_changes[0].pref, 93u);
    EXPECT_EQ(StepUntilWrite(40000), 0u);
}

// A replay writes no local file, but sends the servers' copies as the live run did (in a replay
// they reach no server): otherwise the replay waits for no answer where the live run waited.
TEST_F(PrefTest, DuringPlaybackOnlyTheServersCopiesAreSent) {
    Start();
    Do([] {
        EventContext* context = EventContextGetActive();
        // The flag is set and cleared within one step, before a timer can run. That no local write
        // follows is therefore decided while the calls are made, not when a timer fires.
        context->flags |= EVENT_CONTEXT_PLAYBACK;
        PrefSetValue(27, 5);
        PrefFlushLocalOnQuit();
        PrefSetFlag(0, 1);
        context->flags &= ~EVENT_CONTEXT_PLAYBACK;
    });
    EXPECT_EQ(PrefGetValue(27), 5u); // the change itself stands
    EXPECT_NE(StepUntilWrite(40000), 0u);
    EXPECT_EQ(StepUntilWrite(40000), 0u);
    EXPECT_EQ(s_writes, std::vector<std::string>{"acct"});
}

// ---------------------------------------------------------------------------------------
// Caller errors.

using PrefDeathTest = PrefTest;

// Death tests match their pattern against the standard error output of the dying process, so log
// lines have to be copied there to be seen. The cast to char suits ASCII text.
void LogToStderr(uint32_t, const char16_t* text) {
    for (; *text; ++text)
        std::fputc(char(*text), stderr);
    std::fputc('\n', stderr);
}

TEST_F(PrefDeathTest, CallsBeforeInitAndBeyondTheCountsFailTheirAssertions) {
    // Before PrefInit this reader returns null without failing an assertion, unlike the two calls
    // below it.
    EXPECT_EQ(PrefGetKeyBindings(), nullptr);
    EXPECT_DEATH(PrefGetFlag(0), "s_initialized");
    EXPECT_DEATH(PrefSetValue(0, 1), "s_initialized");
    // Each EXPECT_DEATH runs its statement in a child process, so the calls above left this
    // process untouched and it still needs its own initialisation.
    PrefInit();
    EXPECT_DEATH(PrefGetFlag(PREF_FLAGS), "pref < PREF_FLAGS");
    EXPECT_DEATH(PrefGetEnum(PREF_ENUMS), "pref < PREF_ENUMS");
    EXPECT_DEATH(PrefGetValue(PREF_VALUES), "pref < PREF_VALUES");
    EXPECT_DEATH(PrefGetString(PREF_STRINGS), "pref < PREF_STRINGS");
    EXPECT_DEATH(PrefSetWindowVisible(PREF_WINDOWS, true), "pref < PREF_WINDOWS");
    EXPECT_DEATH(PrefSetKeyBindings(KEYS - 1, PrefGetKeyBindings()), "count == KEYS");
    EXPECT_DEATH(PrefSetString(0, nullptr), "string");
    // No bytes with a non-null pointer is refused; `s_loads` serves merely as some valid address.
    // The bars are escaped because the text is a regular expression.
    EXPECT_DEATH(PrefLoadAccountData(0, &s_loads), "bytes \\|\\| !data");
}

TEST_F(PrefDeathTest, StrictValuesRefuseOutOfRangeInput) {
    Start();
    // In range: accepted.
    Do([] { PrefSetValue(27, 100); });
    EXPECT_EQ(PrefGetValue(27), 100u);
    // Value 27 is strict: 101 clamps to 0, which differs from the input, so the setter fails its
    // assertion. Value 36 is not strict and takes the clamped value instead. The whole Do is
    // inside the death test, since the setter runs in a context step.
    EXPECT_DEATH(Do([] { PrefSetValue(27, 101); }), "clampedValue == clientValue");
    // The error is logged before the assertion fails.
    LogAddHandler(LogToStderr);
    EXPECT_DEATH(Do([] { PrefSetValue(24, 300); }),
                 "Pref: Client value out of range \\(pref: 24, value: 300, clamped: 0\\)");
    LogRemoveHandler(LogToStderr);
    EXPECT_DEATH(Do([] { PrefSetValue(40, 3); }), "clampedValue == clientValue");
}

// With no owner installed, each service of another subsystem fails its call (nothing stored,
// no language supported, territory 0) and says so once, however often it is called.
TEST_F(PrefTest, ServicesWithoutAnOwnerFailAndSaySoOnce) {
    PrefServicesInstall(nullptr);
    EventLogCapture::lines.clear();
    const PrefServices& seams = PrefGetServices();
    const uint8_t blob[4] = {1, 2, 3, 4};
    // Two rounds, so that a service that logs at each call is caught by the count below.
    for (int call = 0; call < 2; ++call) {
        EXPECT_FALSE(seams.storeAuthData(sizeof blob, blob));
        seams.sendCharData(sizeof blob, blob);
        EXPECT_EQ(seams.getHomeTerritory(), 0u);
        EXPECT_EQ(seams.deviceGetMetric(PREF_METRIC_CAPS), 0u);
        EXPECT_FALSE(seams.langIsSupported(1));
        EXPECT_FALSE(seams.langIsAudioLanguage(1));
        EXPECT_EQ(seams.langGetAudioLanguage(3), 0u);
    }
    for (const char* service : {"account data store", "character data send", "home territory",
                                "device metric", "language table", "audio language table"}) {
        unsigned lines = 0;
        // The search includes the leading "no ", which keeps the names apart: a line about the
        // audio language table does not count for the language table, although it contains that
        // name.
        for (const std::string& line : EventLogCapture::lines)
            lines += line.find(std::string("no ") + service + " service") != std::string::npos;
        EXPECT_EQ(lines, 1u) << service;
    }
}

} // namespace
