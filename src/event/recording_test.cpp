#include "event/recording.h"

#include "base/rtl/bytes.h"
#include "base/rtl/prop.h"
#include "base/util/exefile.h"
#include "event/event_test_util.h"
#include "event/input.h"
#include "os/osinput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Seen {
    uint32_t id;
    uint32_t mode;
    Bytes data;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> s_seen;
EventContext* s_context;
uint32_t s_renderValue;

std::string TempPath(const char* name) {
    return testing::TempDir() + "qv_recording_" + std::to_string(getpid()) + "_" + name;
}
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void PutU32(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}
Bytes Header(uint32_t buildId = GetBuildId()) {
    Bytes bytes = {'r', 't', 'v', 'e'};
    PutU32(&bytes, buildId);
    return bytes;
}

void Note(const EventHdr* hdr, const void* data) {
    const auto* p = static_cast<const uint8_t*>(data);
    s_seen.push_back({hdr->id, hdr->mode, Bytes(p, p + (data ? hdr->bytes : 0))});
    if (hdr->id == EVENT_RENDER)
        static_cast<uint32_t*>(hdr->result)[0] = s_renderValue;
}
void Create(const EventHdr* hdr, const void* data) {
    Note(hdr, data);
    s_context = EventContextGetActive();
    for (uint32_t id : {EVENT_UPDATE, EVENT_RENDER, EVENT_KEY_DOWN, EVENT_APP_MSG, EVENT_CLOSE,
                        EVENT_REPLAY_MISMATCH})
        EventRegisterHandler(id, Note, 0);
}
// Keeps a recording to a few records.
void CreateSmall(const EventHdr* hdr, const void* data) {
    Create(hdr, data);
    EventGetContext()->recorder.limit = 40;
}

// A password field has the focus from the start.
void CreateSecret(const EventHdr* hdr, const void* data) {
    Create(hdr, data);
    EventRegisterHandler(EVENT_CHAR, Note, 0);
    EventRegisterHandler(EVENT_KEY_UP, Note, 0);
    EventSetSecretInput(true);
}

// The password field gives the focus up when Enter is pressed (the form is sent).
void LeaveSecretOnEnter(const EventHdr*, const void* data) {
    if (data && ByteLoadLe32(static_cast<const uint8_t*>(data)) == KEY_ENTER)
        EventSetSecretInput(false);
}
void CreateSecretUntilEnter(const EventHdr* hdr, const void* data) {
    CreateSecret(hdr, data);
    EventRegisterHandler(EVENT_KEY_DOWN, LeaveSecretOnEnter, 0);
}

class EventRecordingTest : public EventTest {
  protected:
    void SetUp() override {
        EventTest::SetUp();
        static const EventHooks s_hooks = [] {
            EventHooks hooks = {};
            EventRecordingFillHooks(&hooks);
            return hooks;
        }();
        EventHooksInstall(&s_hooks);
        s_seen.clear();
        s_context = nullptr;
        s_renderValue = 0;
    }
    void TearDown() override {
        for (const std::string& path : m_paths)
            std::remove(path.c_str());
        EventTest::TearDown();
    }
    std::string Path(const char* name) {
        m_paths.push_back(TempPath(name));
        return m_paths.back();
    }
    // Runs steps until every context has ended.
    static void RunToEnd() {
        for (int i = 0; i < 50 && EventContextCountForTest(); ++i)
            Run(1);
        ASSERT_EQ(EventContextCountForTest(), 0u);
    }
    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const Seen& seen : s_seen)
            ids.push_back(seen.id);
        return ids;
    }

    // A live context with input, application messages and a completed request, recorded to
    // `path`; returns what its handlers saw.
    std::vector<Seen> RecordScript(const std::string& path, EventHandler create = Create) {
        const std::u16string name = Wide(path);
        EventContextCreate(create, 3, "abc", name.c_str());
        Run(); // the create event
        const EventKeyPayload key = {65, 0, 4};
        s_context->queue.Post(EVENT_KEY_DOWN, sizeof key, &key);
        EXPECT_TRUE(EventContextPost(s_context, 0, 0x8001, "hello", 5));
        s_renderValue = 11;
        Run(16);
        EventContextSignal(s_context, 37);
        EXPECT_TRUE(EventContextPost(s_context, 0, 0x8002, "", 0));
        s_renderValue = 12;
        Run(17);
        Run(18);
        EventRequestQuit();
        Run(1);
        EXPECT_EQ(EventContextCountForTest(), 0u);
        EventResetForTest(); // the end of the interactive context asked to quit
        std::vector<Seen> seen = std::move(s_seen);
        s_seen.clear();
        return seen;
    }

    struct Typed {
        uint32_t id;
        uint32_t word; // key or character
    };
    using KeyRecords = std::vector<std::pair<uint32_t, uint32_t>>;
    // Types the events into the live context, then closes it, which writes its recording.
    template <size_t N>
    static void TypeAndClose(const Typed (&typed)[N]) {
        for (const Typed& t : typed) {
            const uint32_t payload[3] = {t.word, 0, 0};
            s_context->queue.Post(t.id, sizeof payload, payload);
        }
        Run(1);
        EventRequestQuit();
        Run(5);
        ASSERT_EQ(EventContextCountForTest(), 0u);
    }
    // The key and character records of the recording at `path`, in order.
    static KeyRecords RecordedKeys(const std::string& path) {
        const Bytes log = ReadAll(path);
        const uint8_t* pos = log.data();
        uint32_t buildId = 0, id = 0, bytes = 0;
        KeyRecords kept;
        EXPECT_TRUE(EventLogCheckHeader(&pos, log.data() + log.size(), &buildId));
        while (const void* p =
                   EventLogParseRecord(&pos, log.data() + log.size(), &id, &bytes, nullptr))
            if (id == EVENT_CHAR || id == EVENT_KEY_DOWN || id == EVENT_KEY_UP)
                kept.push_back({id, ByteLoadLe32(static_cast<const uint8_t*>(p))});
        return kept;
    }

    std::vector<std::string> m_paths;
};

TEST_F(EventRecordingTest, ReplayDispatchesTheRecordedEventsFrameByFrame) {
    const std::string path = Path("script.rtve");
    const std::vector<Seen> live = RecordScript(path);
    ASSERT_EQ(live.size(), 11u);

    s_renderValue = 11;
    EventContextCreatePlayback(Create, Wide(path).c_str());
    EXPECT_TRUE(s_seen.empty()); // no create event of its own
    Run(1);                      // reads the log
    EXPECT_TRUE(s_seen.empty());
    Run(1); // through the first recorded frame
    EXPECT_EQ(Ids(), std::vector<uint32_t>({EVENT_CONTEXT_CREATE, EVENT_UPDATE, EVENT_KEY_DOWN,
                                            EVENT_APP_MSG, EVENT_RENDER}));
    ASSERT_NE(s_context, nullptr);
    s_renderValue = 12;
    Run(1); // stops at the request that has not completed here yet
    EXPECT_EQ(s_seen.size(), 6u);
    EXPECT_EQ(s_seen.back().id, uint32_t(EVENT_UPDATE));
    Run(1000); // asleep: nothing is due
    Run(1000);
    EXPECT_EQ(s_seen.size(), 6u);
    EventContextSignal(s_context, 36); // another request does not wake it
    Run(0);
    EXPECT_EQ(s_seen.size(), 6u);
    EventContextSignal(s_context, 37);
    Run(0);
    EXPECT_EQ(s_seen.size(), 8u);
    RunToEnd();

    // The same events with the same payloads, marked replayed; the last close is the
    // playback's own, made when the log ran out.
    ASSERT_EQ(s_seen.size(), live.size());
    for (size_t i = 0; i + 1 < live.size(); ++i) {
        EXPECT_EQ(s_seen[i].id, live[i].id) << i;
        EXPECT_EQ(s_seen[i].data, live[i].data) << i;
        EXPECT_EQ(live[i].mode, uint32_t(EVENT_MODE_SOURCE)) << i;
        EXPECT_EQ(s_seen[i].mode, uint32_t(EVENT_MODE_SOURCE | EVENT_MODE_REPLAYED)) << i;
    }
    EXPECT_EQ(s_seen.back().id, uint32_t(EVENT_CLOSE));
    EXPECT_EQ(s_seen.back().mode, 0u);
}

TEST_F(EventRecordingTest, RequestSignalledBeforeTheReplayReachesItDoesNotStopIt) {
    const std::string path = Path("early.rtve");
    const std::vector<Seen> live = RecordScript(path);
    s_renderValue = 11;
    EventContextCreatePlayback(Create, Wide(path).c_str());
    Run(1);
    Run(1); // the first frame
    ASSERT_NE(s_context, nullptr);
    s_renderValue = 12;
    EventContextSignal(s_context, 37);
    Run(1); // not stopped at the request
    EXPECT_EQ(s_seen.size(), 8u);
    RunToEnd();
    EXPECT_EQ(s_seen.size(), live.size());
}

int s_waitingSteps;
void WorkWhileWaiting() {
    // The awaited work completes in the second waiting step (a download written by the
    // archive writer that these steps run).
    if (++s_waitingSteps == 2)
        EventContextSignal(s_context, 37);
}

// A replay that reaches a request before its completion runs the waiting work in every step
// until the completion comes, and then goes on; it runs none while nothing is awaited.
TEST_F(EventRecordingTest, AWaitingReplayRunsTheWorkTheCompletionNeeds) {
    const std::string path = Path("waiting.rtve");
    const std::vector<Seen> live = RecordScript(path);
    static constexpr EventReplayProcs procs = {.whileWaiting = WorkWhileWaiting};
    EventReplayInstall(&procs);
    s_waitingSteps = 0;
    s_renderValue = 11;
    EventContextCreatePlayback(Create, Wide(path).c_str());
    Run(1);
    Run(1); // the first frame
    EXPECT_EQ(s_waitingSteps, 0);
    ASSERT_NE(s_context, nullptr);
    s_renderValue = 12;
    Run(1); // waits: the work runs once
    EXPECT_EQ(s_waitingSteps, 1);
    EXPECT_EQ(s_seen.size(), 6u);
    Run(1); // the work completes the request
    Run(0);
    RunToEnd();
    EXPECT_EQ(s_waitingSteps, 2);
    EXPECT_EQ(s_seen.size(), live.size());
    EventReplayInstall(nullptr);
}

// A completion that never comes (a damaged log names a request the replay never makes) ends the
// replay at its deadline with a log line; it waited for ever.
TEST_F(EventRecordingTest, AReplayWaitingForACompletionThatNeverComesEndsAtItsDeadline) {
    const std::string path = Path("never.rtve");
    RecordScript(path);
    s_renderValue = 11;
    EventContextCreatePlayback(Create, Wide(path).c_str());
    Run(1);
    Run(1); // the first frame
    ASSERT_NE(s_context, nullptr);
    s_renderValue = 12;
    Run(1); // waits for request 37
    EventLogCapture::lines.clear();
    Run(EVENT_REPLAY_WAIT_LIMIT - 1000);
    EXPECT_EQ(EventContextCountForTest(), 1u); // still within its time
    Run(1000);
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(s_seen.back().id, uint32_t(EVENT_CLOSE));
    const auto& lines = EventLogCapture::lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Event log: request 37 did not complete within 120 seconds") !=
               std::string::npos;
    }));
}

TEST_F(EventRecordingTest, DifferentRenderResultDispatchesAMismatch) {
    const std::string path = Path("mismatch.rtve");
    RecordScript(path);
    s_renderValue = 99;
    EventContextCreatePlayback(Create, Wide(path).c_str());
    Run(1);
    Run(1);
    ASSERT_NE(s_context, nullptr);
    EventContextSignal(s_context, 37);
    RunToEnd();
    std::vector<Seen> mismatches;
    for (const Seen& seen : s_seen)
        if (seen.id == EVENT_REPLAY_MISMATCH)
            mismatches.push_back(seen);
    ASSERT_EQ(mismatches.size(), 3u);
    const uint32_t first[4] = {11, 0, 99, 0}; // recorded pair, then the replay's
    EXPECT_EQ(mismatches[0].data, Bytes(reinterpret_cast<const uint8_t*>(first),
                                        reinterpret_cast<const uint8_t*>(first + 4)));
    EXPECT_EQ(mismatches[0].mode, uint32_t(EVENT_MODE_SOURCE | EVENT_MODE_REPLAYED));
}

TEST_F(EventRecordingTest, RecordedLogHasKnownBytes) {
    const std::string path = Path("known.rtve");
    EventContextCreate(Create, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    EventRequestQuit();
    Run(5); // CLOSE
    ASSERT_EQ(EventContextCountForTest(), 0u);
    const Bytes log = ReadAll(path);
    ASSERT_EQ(log.size(), 8u + 19u + 1u);
    Bytes expected = Header();
    expected.insert(expected.end(), {0x84, 16, 0}); // source CREATE, variable: u16 size
    expected.insert(expected.end(), log.begin() + 11, log.begin() + 19); // file time
    PutU32(&expected, EventFakeOs::ms - 5);                              // start time
    PutU32(&expected, 0);                                                // no create data
    expected.push_back(0x86);                                            // source CLOSE
    EXPECT_EQ(log, expected);
    // It holds the recorded connections' keys: the user's alone.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A recording written over an older, longer file readable by others takes the file to its user
// alone before it writes, and leaves none of the older bytes behind.
TEST_F(EventRecordingTest, ARecordingOverAnOlderFileIsTheUsersAloneAndHoldsOnlyItsRecords) {
    const std::string path = Path("older.rtve");
    {
        std::ofstream older(path, std::ios::binary);
        older << std::string(4096, 'x');
    }
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EventContextCreate(Create, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    EventRequestQuit();
    Run(5); // CLOSE
    ASSERT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(ReadAll(path).size(), 8u + 19u + 1u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The game sees what is typed into a password field; the recording keeps '*' for each
// character and the '*' key for each key that types one (a field takes characters only while
// it holds a pressed key), and every key that moves between fields or confirms as it is, so
// that a replay goes the same way.
TEST_F(EventRecordingTest, ASecretBeingTypedIsNeverRecorded) {
    const std::string path = Path("secret.rtve");
    EventContextCreate(CreateSecret, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    const Typed typed[] = {
        {EVENT_KEY_DOWN, KEY_SHIFT}, {EVENT_KEY_DOWN, KEY_A + 18}, {EVENT_CHAR, u'S'},
        {EVENT_KEY_UP, KEY_A + 18},  {EVENT_KEY_UP, KEY_SHIFT},    {EVENT_KEY_DOWN, KEY_0 + 7},
        {EVENT_CHAR, u'7'},          {EVENT_KEY_DOWN, KEY_PAD_0},  {EVENT_CHAR, 0x10000 | u'0'},
        {EVENT_KEY_DOWN, KEY_SPACE}, {EVENT_KEY_DOWN, KEY_ENTER},  {EVENT_CHAR, u'\r'},
        {EVENT_KEY_DOWN, KEY_TAB},
    };
    TypeAndClose(typed);

    KeyRecords live;
    for (const Seen& seen : s_seen)
        if (seen.id == EVENT_CHAR || seen.id == EVENT_KEY_DOWN)
            live.push_back({seen.id, ByteLoadLe32(seen.data.data())});
    EXPECT_EQ(live, (KeyRecords{
                        {EVENT_KEY_DOWN, KEY_SHIFT},
                        {EVENT_KEY_DOWN, KEY_A + 18},
                        {EVENT_CHAR, u'S'},
                        {EVENT_KEY_DOWN, KEY_0 + 7},
                        {EVENT_CHAR, u'7'},
                        {EVENT_KEY_DOWN, KEY_PAD_0},
                        {EVENT_CHAR, 0x10000 | u'0'},
                        {EVENT_KEY_DOWN, KEY_SPACE},
                        {EVENT_KEY_DOWN, KEY_ENTER},
                        {EVENT_CHAR, u'\r'},
                        {EVENT_KEY_DOWN, KEY_TAB},
                    }));

    EXPECT_EQ(RecordedKeys(path), (KeyRecords{
                        {EVENT_KEY_DOWN, KEY_SHIFT},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_UP, KEY_PAD_STAR},
                        {EVENT_KEY_UP, KEY_SHIFT},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, 0x10000 | u'*'},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_KEY_DOWN, KEY_ENTER},
                        {EVENT_CHAR, u'\r'},
                        {EVENT_KEY_DOWN, KEY_TAB},
                    }));
}

// A key still held when the field gives the focus up is released later: that release must not
// name the key either. Keys pressed after the secret ended are kept; an unknown key code is
// left out while the secret is typed, and kept after it.
TEST_F(EventRecordingTest, AKeyOfTheSecretReleasedAfterTheFieldWasLeftIsNotRecorded) {
    const std::string path = Path("secret-held.rtve");
    EventContextCreate(CreateSecretUntilEnter, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    const uint32_t x = KEY_A + 23, y = KEY_A + 24, odd = 0xFFFFFFFF;
    const Typed typed[] = {
        {EVENT_KEY_DOWN, x},         {EVENT_CHAR, u'x'},        {EVENT_KEY_DOWN, odd},
        {EVENT_KEY_DOWN, KEY_ENTER}, {EVENT_KEY_UP, x},         {EVENT_KEY_UP, KEY_ENTER},
        {EVENT_KEY_DOWN, y},         {EVENT_CHAR, u'y'},        {EVENT_KEY_UP, y},
        {EVENT_KEY_UP, odd},
    };
    TypeAndClose(typed);

    EXPECT_EQ(RecordedKeys(path), (KeyRecords{
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_DOWN, KEY_ENTER},
                        {EVENT_KEY_UP, KEY_PAD_STAR},
                        {EVENT_KEY_UP, KEY_ENTER},
                        {EVENT_KEY_DOWN, y},
                        {EVENT_CHAR, u'y'},
                        {EVENT_KEY_UP, y},
                        {EVENT_KEY_UP, odd},
                    }));
}

// A key of the secret still held when the field gives the focus up repeats into the next
// field: its repeats stay the '*' key like its press and release, so that a replay holds no
// key of its own down for ever; the characters of the next field are recorded as they are.
TEST_F(EventRecordingTest, AKeyOfTheSecretRepeatingAfterTheFieldWasLeftStaysTheStarKey) {
    const std::string path = Path("secret-repeat-out.rtve");
    EventContextCreate(CreateSecretUntilEnter, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    const uint32_t x = KEY_A + 23;
    const Typed typed[] = {
        {EVENT_KEY_DOWN, x}, {EVENT_CHAR, u'x'}, {EVENT_KEY_DOWN, KEY_ENTER}, {EVENT_KEY_DOWN, x},
        {EVENT_CHAR, u'x'},  {EVENT_KEY_UP, x},  {EVENT_KEY_UP, KEY_ENTER},   {EVENT_KEY_DOWN, x},
        {EVENT_KEY_UP, x},
    };
    TypeAndClose(typed);

    EXPECT_EQ(RecordedKeys(path), (KeyRecords{
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_DOWN, KEY_ENTER},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'x'},
                        {EVENT_KEY_UP, KEY_PAD_STAR},
                        {EVENT_KEY_UP, KEY_ENTER},
                        {EVENT_KEY_DOWN, x},
                        {EVENT_KEY_UP, x},
                    }));
}

// The password field takes the focus on Tab.
void EnterSecretOnTab(const EventHdr*, const void* data) {
    if (data && ByteLoadLe32(static_cast<const uint8_t*>(data)) == KEY_TAB)
        EventSetSecretInput(true);
}
void CreateSecretFromTab(const EventHdr* hdr, const void* data) {
    Create(hdr, data);
    EventRegisterHandler(EVENT_KEY_DOWN, EnterSecretOnTab, 0);
}

// A key of the field before (its press recorded) released once the password field has the
// focus is recorded as itself: a replay that never saw it come up would hold it for ever, and
// the next press of it would type nothing.
TEST_F(EventRecordingTest, AKeyPressedBeforeTheSecretIsReleasedAsItself) {
    const std::string path = Path("secret-after.rtve");
    EventContextCreate(CreateSecretFromTab, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    const uint32_t e = KEY_A + 4, x = KEY_A + 23;
    const Typed typed[] = {
        {EVENT_KEY_DOWN, e}, {EVENT_CHAR, u'e'}, {EVENT_KEY_DOWN, KEY_TAB}, {EVENT_KEY_UP, e},
        {EVENT_KEY_DOWN, x}, {EVENT_CHAR, u'x'}, {EVENT_KEY_UP, x},         {EVENT_KEY_UP, KEY_TAB},
    };
    TypeAndClose(typed);

    EXPECT_EQ(RecordedKeys(path), (KeyRecords{
                        {EVENT_KEY_DOWN, e},
                        {EVENT_CHAR, u'e'},
                        {EVENT_KEY_DOWN, KEY_TAB},
                        {EVENT_KEY_UP, e},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_UP, KEY_PAD_STAR},
                        {EVENT_KEY_UP, KEY_TAB},
                    }));
}

// A key held from before the password field took the focus repeats into it: its repeats are
// left out (as the '*' key they would strand its press, as itself they would name it), its
// characters are recorded as '*', and its release as itself ends its press in a replay.
TEST_F(EventRecordingTest, AKeyHeldIntoTheSecretRepeatsUnrecordedAndIsReleasedAsItself) {
    const std::string path = Path("secret-repeat.rtve");
    EventContextCreate(CreateSecretFromTab, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    const uint32_t e = KEY_A + 4;
    const Typed typed[] = {
        {EVENT_KEY_DOWN, e}, {EVENT_CHAR, u'e'}, {EVENT_KEY_DOWN, KEY_TAB}, {EVENT_KEY_DOWN, e},
        {EVENT_CHAR, u'e'},  {EVENT_KEY_UP, e},  {EVENT_KEY_UP, KEY_TAB},   {EVENT_KEY_DOWN, e},
        {EVENT_KEY_UP, e},
    };
    TypeAndClose(typed);

    EXPECT_EQ(RecordedKeys(path), (KeyRecords{
                        {EVENT_KEY_DOWN, e},
                        {EVENT_CHAR, u'e'},
                        {EVENT_KEY_DOWN, KEY_TAB},
                        {EVENT_CHAR, u'*'},
                        {EVENT_KEY_UP, e},
                        {EVENT_KEY_UP, KEY_TAB},
                        {EVENT_KEY_DOWN, KEY_PAD_STAR},
                        {EVENT_KEY_UP, KEY_PAD_STAR},
                    }));
}

TEST_F(EventRecordingTest, RecorderWritesRecordsBackToBack) {
    EventLogRecorder recorder;
    recorder.limit = EVENT_RECORD_LIMIT;
    const uint32_t ms = 0x01020304;
    const EventAppMsgPayload empty = {0x8000, 0, 0};
    ASSERT_TRUE(EventLogAppend(&recorder, EVENT_UPDATE, 4, &ms, true));
    ASSERT_TRUE(EventLogAppend(&recorder, EVENT_APP_MSG, sizeof empty, &empty, false));
    ASSERT_TRUE(EventLogAppend(&recorder, 23, 0, nullptr, false)); // variable, size 0
    ASSERT_TRUE(EventLogAppend(&recorder, EVENT_CLOSE, 0, nullptr, true));
    const std::string path = Path("back.rtve");
    ASSERT_TRUE(EventLogWriteFile(&recorder, Wide(path).c_str()));
    Bytes expected = Header();
    expected.insert(expected.end(), {0x81, 4, 3, 2, 1});
    expected.insert(expected.end(), {0x23, 12, 0, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    expected.insert(expected.end(), {23, 0, 0});
    expected.push_back(0x86);
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(recorder.used, expected.size() - 8);

    // A record larger than a chunk gets a chunk of its own, rounded to 1 KB.
    Bytes big(9000, 7);
    ASSERT_TRUE(EventLogAppend(&recorder, 15, uint32_t(big.size()), big.data(), false));
    ASSERT_NE(recorder.chunks.Tail(), nullptr);
    EXPECT_EQ(recorder.chunks.Tail()->dataSize, 9216u);
    EXPECT_EQ(recorder.chunks.Tail()->used, 9003u);
    // Past the limit nothing is stored.
    recorder.limit = recorder.used + 4;
    EXPECT_FALSE(EventLogAppend(&recorder, EVENT_UPDATE, 4, &ms, true));
    EXPECT_TRUE(EventLogAppend(&recorder, EVENT_CLOSE, 0, nullptr, true));
    EventLogFree(&recorder);
    EXPECT_EQ(recorder.used, 0u);
    EXPECT_EQ(recorder.chunks.Head(), nullptr);
}

// Disk procedures that fail on the chosen call, for the write-file result.
int s_failWrite = -1; // the write call (from 0) that fails
bool s_failSync = false;
int s_writes = 0;
bool FailingWrite(uintptr_t file, uint64_t offset, const void* data, uint32_t bytes) {
    if (s_writes++ == s_failWrite)
        return false;
    return ExePosixDiskProcs().write(file, offset, data, bytes);
}
bool FailingSync(uintptr_t file) {
    return !s_failSync && ExePosixDiskProcs().sync(file);
}

TEST_F(EventRecordingTest, WriteFileReportsFailedWritesAndFlushes) {
    EventLogRecorder recorder;
    recorder.limit = EVENT_RECORD_LIMIT;
    const uint32_t ms = 0x01020304;
    ASSERT_TRUE(EventLogAppend(&recorder, EVENT_UPDATE, 4, &ms, true));
    ExeDiskProcs procs = ExePosixDiskProcs();
    procs.write = FailingWrite;
    procs.sync = FailingSync;
    ExeDiskInstall(&procs);
    struct Case {
        int failWrite;
        bool failSync;
        bool result;
    };
    const Case cases[] = {
        {-1, false, true}, {0, false, false}, {1, false, false}, {-1, true, false}};
    const std::string path = Path("fail.rtve");
    for (const Case& c : cases) {
        s_failWrite = c.failWrite;
        s_failSync = c.failSync;
        s_writes = 0;
        EXPECT_EQ(EventLogWriteFile(&recorder, Wide(path).c_str()), c.result)
            << c.failWrite << " " << c.failSync;
    }
    ExeDiskInstall(nullptr);
    // A folder that does not exist cannot be written to.
    EXPECT_FALSE(EventLogWriteFile(&recorder, Wide(Path("none/x.rtve")).c_str()));
    // The writes of the last case reached the file: the header and the record.
    Bytes expected = Header();
    expected.insert(expected.end(), {0x81, 4, 3, 2, 1});
    EXPECT_EQ(ReadAll(path), expected);
    EventLogFree(&recorder);
    ASSERT_TRUE(EventLogWriteFile(&recorder, Wide(path).c_str()));
    EXPECT_EQ(ReadAll(path), Header());
}

TEST_F(EventRecordingTest, RecordingPastItsLimitIsDroppedWhole) {
    const std::string path = Path("limit.rtve");
    std::remove(path.c_str());
    EventContextCreate(CreateSmall, 0, nullptr, Wide(path).c_str());
    for (int i = 0; i < 6; ++i)
        Run(1);
    ASSERT_NE(s_context, nullptr);
    EXPECT_EQ(s_context->recordFile[0], 0); // recording stopped for good
    EXPECT_EQ(s_context->recorder.used, 0u);
    EventRequestQuit();
    Run(1);
    EXPECT_FALSE(std::ifstream(path).good());
    // The log says so, naming the file.
    const auto& lines = EventLogCapture::lines;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.find("Event log: nothing is recorded into '" + path +
                                                 "'") != std::string::npos;
                            }),
              1);
}

// A link at the recording's name is replaced by a new file, and what it points at is left as
// it was; a recording that cannot be written says so in the log.
TEST_F(EventRecordingTest, ARecordingIsANewFileAndSaysWhenItCannotBeWritten) {
    const std::string target = Path("target.txt");
    const std::string path = Path("linked.rtve");
    WriteAll(target, Bytes{'k', 'e', 'e', 'p'});
    std::remove(path.c_str());
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    EventContextCreate(Create, 0, nullptr, Wide(path).c_str());
    Run(); // CREATE
    EventRequestQuit();
    Run(5); // CLOSE
    ASSERT_EQ(EventContextCountForTest(), 0u);
    EXPECT_EQ(ReadAll(target), (Bytes{'k', 'e', 'e', 'p'}));
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadAll(path).size(), 8u + 19u + 1u);

    EventResetForTest();
    EventLogCapture::lines.clear();
    const std::string nowhere = Path("none/x.rtve");
    EventContextCreate(Create, 0, nullptr, Wide(nowhere).c_str());
    Run();
    EventRequestQuit();
    Run(5);
    ASSERT_EQ(EventContextCountForTest(), 0u);
    const auto& lines = EventLogCapture::lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("Event log: the recording could not be written to '" + nowhere + "'") !=
               std::string::npos;
    }));
}

TEST_F(EventRecordingTest, HeaderOnlyLogReplaysNothing) {
    const std::string path = Path("empty.rtve");
    WriteAll(path, Header());
    EventContextCreatePlayback(Create, Wide(path).c_str());
    Run(1); // the reader reads nothing and is released
    EXPECT_EQ(EventContextCountForTest(), 1u);
    EXPECT_EQ(s_context, nullptr); // the create handler never runs
    Run(1);                        // closes
    EXPECT_EQ(EventContextCountForTest(), 0u);
    EXPECT_TRUE(s_seen.empty());
    EXPECT_TRUE(EventLogCapture::lines.empty());
}

TEST_F(EventRecordingTest, DamagedLogReplaysTheRecordsBeforeTheDamage) {
    Bytes good = Header();
    const EventCreatePayload create = {1, 2, 0};
    good.push_back(0x84);
    good.insert(good.end(), {16, 0});
    const auto* p = reinterpret_cast<const uint8_t*>(&create);
    good.insert(good.end(), p, p + sizeof create);
    good.insert(good.end(), {0x81, 9, 0, 0, 0});                    // UPDATE 9 ms
    good.insert(good.end(), {0x23, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0}); // APP_MSG, 0x23 bytes...
    good.insert(good.end(), {0, 0, 0, 0});                          // ... count 0
    const struct {
        const char* name;
        Bytes tail;
        bool invalid; // logged as invalid, not only cut short
    } cases[] = {
        {"cut payload", {0x81, 9, 0}, false},
        {"cut size", {0x84, 16}, false},
        {"bad id", {42, 0x81, 9, 0, 0, 0}, true},
        {"bad id with source bit", {0xFF}, true},
        {"count beyond the record", {0x23, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}, true},
        {"create shorter than its header", {0x84, 4, 0, 1, 2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_seen.clear();
        EventLogCapture::lines.clear();
        const std::string path = Path("damaged.rtve");
        Bytes log = good;
        log.insert(log.end(), c.tail.begin(), c.tail.end());
        WriteAll(path, log);
        EventContextCreatePlayback(Create, Wide(path).c_str());
        RunToEnd();
        EXPECT_EQ(Ids(), std::vector<uint32_t>(
                             {EVENT_CONTEXT_CREATE, EVENT_UPDATE, EVENT_APP_MSG, EVENT_CLOSE}));
        const auto& lines = EventLogCapture::lines;
        const std::string cut =
            "Event log file cut short: " + std::to_string(c.tail.size()) + " bytes not replayed";
        const auto count = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(text) != std::string::npos;
            });
        };
        EXPECT_EQ(count(cut), 1);
        EXPECT_EQ(count("Event log file invalid") != 0, c.invalid);
        EventResetForTest();
    }
}

// Records a context cannot take from a log are skipped with a log line; the replay goes on.
TEST_F(EventRecordingTest, OutOfPlaceCreateRecordsAreSkipped) {
    const auto create = [](uint64_t fileTime) {
        const EventCreatePayload payload = {fileTime, 2, 0};
        Bytes record = {0x84, 16, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(&payload);
        record.insert(record.end(), p, p + sizeof payload);
        return record;
    };
    const Bytes update = {0x81, 9, 0, 0, 0};
    const Bytes appMsg = {0x23, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<Bytes> records;
        std::vector<uint32_t> seen;
        const char* logged;
    } cases[] = {
        {"a second create", {create(1), create(5), update},
         {EVENT_CONTEXT_CREATE, EVENT_UPDATE, EVENT_CLOSE}, "a second create"},
        {"an update before the create", {update, create(1), appMsg},
         {EVENT_CONTEXT_CREATE, EVENT_APP_MSG, EVENT_CLOSE}, "an event before the create"},
        {"a create without a start time", {create(0), update, appMsg}, {}, "a create without"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh event layer and clock for each log.
        TearDown();
        SetUp();
        const std::string path = Path("misplaced.rtve");
        Bytes log = Header();
        for (const Bytes& r : c.records)
            log.insert(log.end(), r.begin(), r.end());
        WriteAll(path, log);
        EventContextCreatePlayback(Create, Wide(path).c_str());
        RunToEnd();
        EXPECT_EQ(Ids(), c.seen);
        const auto& lines = EventLogCapture::lines;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(c.logged) != std::string::npos;
        }));
    }
}

TEST_F(EventRecordingTest, ParsingNeverReadsPastTheEnd) {
    // Every prefix of a log parses into whole records only.
    const Bytes records = {0x81, 1, 0, 0, 0, 0x0F, 3, 0, 'a', 'b', 'c', 0x06, 0x0F, 0, 0};
    for (size_t n = 0; n <= records.size(); ++n) {
        const uint8_t* pos = records.data();
        const uint8_t* term = pos + n;
        std::vector<uint32_t> ids;
        uint32_t id = 0, bytes = 0;
        bool source = false;
        while (const void* payload = EventLogParseRecord(&pos, term, &id, &bytes, &source)) {
            ASSERT_LE(static_cast<const uint8_t*>(payload) + bytes, term);
            ids.push_back(id);
        }
        const size_t whole = n >= 15 ? 4 : n >= 12 ? 3 : n >= 11 ? 2 : n >= 5 ? 1 : 0;
        EXPECT_EQ(ids.size(), whole) << n;
    }

    uint32_t buildId = 0;
    const Bytes header = Header(77);
    for (size_t n = 0; n < 8; ++n) {
        const uint8_t* pos = header.data();
        EXPECT_FALSE(EventLogCheckHeader(&pos, pos + n, &buildId)) << n;
    }
    Bytes wrong = header;
    wrong[3] = 'f';
    const uint8_t* pos = wrong.data();
    EXPECT_FALSE(EventLogCheckHeader(&pos, pos + 8, &buildId));
    pos = header.data();
    ASSERT_TRUE(EventLogCheckHeader(&pos, pos + 8, &buildId));
    EXPECT_EQ(buildId, 77u);
    EXPECT_EQ(pos, header.data() + 8);
}

TEST(EventRecordingHooks, InputAndRecordingFillOneRecordInEitherOrder) {
    for (int order = 0; order < 2; ++order) {
        EventHooks hooks = {};
        if (order) {
            EventRecordingFillHooks(&hooks);
            EventInputFillHooks(&hooks);
        } else {
            EventInputFillHooks(&hooks);
            EventRecordingFillHooks(&hooks);
        }
        EXPECT_NE(hooks.pumpInput, nullptr);
        EXPECT_NE(hooks.inputState, nullptr);
        EXPECT_NE(hooks.record, nullptr);
        EXPECT_NE(hooks.writeRecording, nullptr);
        EXPECT_NE(hooks.playbackOpen, nullptr);
        EXPECT_NE(hooks.playbackDestroy, nullptr);
        EXPECT_NE(hooks.replay, nullptr);
    }
}

// A log is outside data: one that cannot be replayed is refused with a clear line, and the
// playback ends at once without running its create handler.
TEST_F(EventRecordingTest, UnreadableLogsAreRefusedAndThePlaybackEnds) {
    const std::string missing = Path("missing.rtve");
    std::remove(missing.c_str());
    const struct {
        const char* name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"missing.rtve", {}, "Failed to open playback file '" + missing + "'"},
        {"short.rtve", {'r', 't', 'v', 'e', 0, 0, 0}, "Invalid playback file '"},
        {"magic.rtve", {'r', 't', 'v', 'x', 0, 0, 0, 0}, "Invalid playback file '"},
        {"build.rtve", Header(GetBuildId() + 1), "Incorrect build id for playback file '"},
    };
    for (const auto& c : cases) {
        const std::string path = c.name == std::string("missing.rtve") ? missing : Path(c.name);
        if (path != missing)
            WriteAll(path, c.bytes);
        EventLogCapture::lines.clear();
        s_seen.clear();
        EventContextCreatePlayback(Create, Wide(path).c_str());
        RunToEnd();
        EXPECT_TRUE(s_seen.empty()) << c.name << ": nothing replayed, no create";
        ASSERT_EQ(EventLogCapture::lines.size(), 1u) << c.name;
        EXPECT_EQ(EventLogCapture::lines[0].rfind(c.message, 0), 0u)
            << c.name << ": " << EventLogCapture::lines[0];
        EXPECT_NE(EventLogCapture::lines[0].find(path), std::string::npos) << c.name;
    }
    EXPECT_NE(EventLogCapture::lines[0].find("found " + std::to_string(GetBuildId() + 1) +
                                             ", expected " + std::to_string(GetBuildId())),
              std::string::npos);
}

} // namespace
