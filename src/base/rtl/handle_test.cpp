/*
 * Runs the handle functions against a small counted object and watches three things: the object's
 * reference count, the number of objects destroyed and the record statistics. The tests built on
 * the fixture start from a zeroed destruction count and an empty log of procedure calls, and end
 * by comparing the records in use with the count taken at the start. Misuse is checked with death
 * tests, whose statement runs in a child process, so the parent's handles stay open and still have
 * to be closed there. The chunk tests measure from the current statistics, because records are
 * shared by the whole process.
 */
#include "base/rtl/handle.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t KEY_FILE = HANDLE_KEY('f', 'i', 'l', 'e');
// The leading NUL leaves the high byte zero, so the key is 0x00636D64; it is still a nonzero key
// and matches exactly.
constexpr uint32_t KEY_CMD = HANDLE_KEY('\0', 'c', 'm', 'd');

// Atomic because the thread test shares one object among its threads, and the last release may
// come from any of them.
std::atomic<int> s_destroyed;

class TestObject : public CRefObject {
  public:
    explicit TestObject(int value = 0) : m_value(value) {}
    ~TestObject() override { s_destroyed.fetch_add(1, std::memory_order_relaxed); }
    int m_value;
};

// Duplicating logs {old, new} and closing logs {rec, null}. It is global because the procedures
// are plain function pointers and cannot capture, and it has no lock, so the thread test passes
// null procedures.
std::vector<std::pair<HANDLE, HANDLE>> s_procCalls;

class HandleTest : public testing::Test {
  protected:
    void SetUp() override {
        s_destroyed = 0;
        s_procCalls.clear();
        // Records left in use by earlier tests must not count here, so TearDown compares with this
        // snapshot and not with zero. A handle that a test forgets to close fails that same test.
        m_before = HandleGetStats();
    }
    void TearDown() override { EXPECT_EQ(HandleGetStats().allocCount, m_before.allocCount); }
    HandleStats m_before{};
};

} // namespace

TEST(HandleKeyTest, PacksTheFirstCharacterHigh) {
    EXPECT_EQ(KEY_FILE, 0x66696C65u);
    EXPECT_EQ(KEY_CMD, 0x00636D64u);
    EXPECT_EQ(HANDLE_KEY('m', 'd', 'l', ' '), 0x6D646C20u);
}

TEST_F(HandleTest, AccessKeys) {
    // Zero is a wildcard on the record's side alone: a record with key 0 accepts KEY_FILE, but
    // asking a KEY_FILE record with key 0 is refused.
    struct Case {
        uint32_t recordKey;
        uint32_t askedKey;
        bool accepted;
    } cases[] = {
        {0, 0, true},         {0, KEY_FILE, true}, // a record with key 0 accepts any key
        {0, KEY_CMD, true},   {KEY_FILE, KEY_FILE, true}, {KEY_FILE, KEY_CMD, false},
        {KEY_FILE, 0, false}, {KEY_CMD, KEY_FILE, false},
    };
    for (const Case& c : cases) {
        // The object starts with no references and HandleCreate adds the first, so the handle
        // becomes the sole owner and the test never deletes the object.
        auto* object = new TestObject(7);
        HANDLE h = HandleCreate(object, "HTest", c.recordKey, nullptr, nullptr);
        if (c.accepted) {
            EXPECT_EQ(HandleGetObjectT<TestObject>(h, c.askedKey), object);
        } else {
            // The expected text is a regular expression, hence the escaped parentheses. The keys
            // print as lowercase hex without padding: asking with 0 for a KEY_FILE record gives
            // "accessKey (0x0) != rec->accessKey (0x66696c65)".
            char want[128];
            std::snprintf(
                want, sizeof want,
                "accessKey \\(0x%x\\) != rec->accessKey \\(0x%x\\),  recObject \\(0x%zx\\)",
                c.askedKey, c.recordKey, reinterpret_cast<uintptr_t>(object));
            EXPECT_EXIT(HandleGetObject(h, c.askedKey), testing::ExitedWithCode(1), want);
        }
        // Needed after the refused cases too: the fatal check ended the child process, while the
        // parent's handle is still open.
        HandleClose(h);
    }
    EXPECT_EQ(s_destroyed, int(std::size(cases)));
}

TEST_F(HandleTest, NullHandles) {
    EXPECT_EQ(HandleGetObject(nullptr, KEY_FILE), nullptr);
    EXPECT_EQ(HandleCloseSafe(nullptr), nullptr);
    // Plain close, duplicate and create take null as a caller's error and exit, unlike the two
    // calls above, which pass null through.
    EXPECT_EXIT(HandleClose(nullptr), testing::ExitedWithCode(1), "handle");
    EXPECT_EXIT(HandleDuplicate(nullptr), testing::ExitedWithCode(1), "handle");
    EXPECT_EXIT(HandleCreate(nullptr, "HTest", 0, nullptr, nullptr), testing::ExitedWithCode(1),
                "object");
}

TEST_F(HandleTest, SharedObjectLivesUntilTheLastHandleCloses) {
    auto* object = new TestObject;
    // The count runs 1 on creation, 2 after the duplicate, 3 with the separate handle, then 2, 1
    // and 0 as the three are closed.
    HANDLE first = HandleCreate(
        object, "HTest", KEY_FILE,
        [](HANDLE rec) {
            s_procCalls.push_back({rec, nullptr});
        },
        [](HANDLE oldRec, HANDLE newRec) {
            s_procCalls.push_back({oldRec, newRec});
        });
    EXPECT_EQ(object->GetRefCount(), 1);
    HANDLE second = HandleDuplicate(first);
    ASSERT_NE(second, first);
    EXPECT_EQ(object->GetRefCount(), 2);
    EXPECT_EQ(second->typeName, first->typeName);
    EXPECT_EQ(second->accessKey, KEY_FILE);
    EXPECT_EQ(HandleGetObject(second, KEY_FILE), object);
    EXPECT_TRUE(HandleSameTarget(second, first));
    // Same object, type name and key, but null procedures, so it cannot stand for the first
    // handle. Closing it also logs nothing, which keeps it out of the expected calls below.
    HANDLE other = HandleCreate(object, "HTest", KEY_FILE, nullptr, nullptr);
    EXPECT_FALSE(HandleSameTarget(other, first)) << "other procedures";
    EXPECT_FALSE(HandleSameTarget(nullptr, first));
    HandleClose(other);

    HandleClose(first);
    EXPECT_EQ(s_destroyed, 0);
    // Reading the object is still valid here because the second handle holds the remaining
    // reference.
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(HandleCloseSafe(second), nullptr);
    EXPECT_EQ(s_destroyed, 1);

    // The closed handles serve here as plain addresses; their records are not read.
    const std::vector<std::pair<HANDLE, HANDLE>> want = {
        {first, second}, {first, nullptr}, {second, nullptr}};
    EXPECT_EQ(s_procCalls, want);
}

TEST_F(HandleTest, ClosedHandleFailsItsCheck) {
    HANDLE other = HandleCreate(new TestObject, "HTest", 0, nullptr, nullptr);
    HANDLE stale = HandleCreate(new TestObject, "HTest", KEY_FILE, nullptr, nullptr);
    HandleClose(stale);
    // Closing resets the record but keeps its memory, so these fields can still be read through
    // the stale handle.
    EXPECT_EQ(stale->object, nullptr);
    EXPECT_EQ(stale->accessKey, HANDLE_KEY_FREE);
    // The pattern names the object check, not the key mismatch, so the null object must be caught
    // before the keys are compared.
    EXPECT_EXIT(HandleGetObject(stale, KEY_FILE), testing::ExitedWithCode(1), "rec->object");
    EXPECT_EXIT(HandleClose(stale), testing::ExitedWithCode(1), "rec->object");
    EXPECT_EXIT(HandleDuplicate(stale), testing::ExitedWithCode(1), "rec->object");

    // With every handle closed the records stay readable, so the stale handle still fails its
    // check rather than reading freed memory.
    HandleClose(other);
    EXPECT_EXIT(HandleGetObject(stale, KEY_FILE), testing::ExitedWithCode(1), "rec->object");
    // This record was made with key 0, which accepted any key while open; once closed it fails all
    // the same.
    EXPECT_EXIT(HandleGetObject(other, 0), testing::ExitedWithCode(1), "rec->object");
}

TEST_F(HandleTest, ClosedRecordWaitsUntilTheSupplyRunsDry) {
    auto* object = new TestObject;
    HANDLE keep = HandleCreate(object, "HTest", 0, nullptr, nullptr);
    // Use up every free record, up to the first record of a new chunk.
    std::vector<HANDLE> handles;
    const uint32_t chunks = HandleGetStats().chunkCount;
    // The chunk count rises when a request finds no free record, so the loop stops with exactly
    // one record taken from the new chunk.
    while (HandleGetStats().chunkCount == chunks)
        handles.push_back(HandleDuplicate(keep));
    HANDLE const newest = handles.back();
    HANDLE const closed = handles.front();
    handles.erase(handles.begin());
    HandleClose(closed);

    // The new chunk hands out its records from the last one down, and only then the closed one.
    for (int i = 1; i < 256; ++i) {
        // 255 records remain in the chunk of 256, and they come out at falling addresses, from
        // newest - 1 to newest - 255.
        handles.push_back(HandleDuplicate(keep));
        ASSERT_EQ(handles.back(), newest - i);
    }
    // The chunk is now used up, so the record closed earlier is reused before a further chunk is
    // allocated. Waiting this long keeps a stale handle failing its check for as long as possible.
    handles.push_back(HandleDuplicate(keep));
    EXPECT_EQ(handles.back(), closed);
    EXPECT_EQ(HandleGetStats().chunkCount, chunks + 1);

    for (HANDLE h : handles)
        HandleClose(h);
    HandleClose(keep);
    EXPECT_EQ(s_destroyed, 1);
}

TEST_F(HandleTest, ChunksGrowOnDemandAndStay) {
    auto* object = new TestObject;
    HANDLE keep = HandleCreate(object, "HTest", 0, nullptr, nullptr);
    const HandleStats stats = HandleGetStats();
    // Taken after the first handle was made, so its record is already counted: one chunk with one
    // record in use leaves 255 free.
    const uint32_t free = stats.chunkCount * 256 - stats.allocCount;
    std::vector<HANDLE> handles;
    for (uint32_t i = 0; i < free; ++i)
        handles.push_back(HandleDuplicate(keep));
    EXPECT_EQ(HandleGetStats().chunkCount, stats.chunkCount);
    // 257 more: one new chunk is not enough.
    for (int i = 0; i < 257; ++i)
        handles.push_back(HandleDuplicate(keep));
    EXPECT_EQ(HandleGetStats().chunkCount, stats.chunkCount + 2);
    // A set drops duplicates, so equal sizes prove that no record was handed out twice.
    EXPECT_EQ(std::set<HANDLE>(handles.begin(), handles.end()).size(), handles.size());
    EXPECT_EQ(object->GetRefCount(), int32_t(handles.size() + 1));

    for (HANDLE h : handles)
        HandleClose(h);
    HandleClose(keep);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(HandleGetStats().allocCount, m_before.allocCount);
    // Closing returns records for reuse but does not give chunks back.
    EXPECT_EQ(HandleGetStats().chunkCount, stats.chunkCount + 2);
}

TEST_F(HandleTest, ReferenceCountsHoldAcrossThreads) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 2000;
    auto* object = new TestObject(42);
    HANDLE root = HandleCreate(object, "HTest", KEY_FILE, nullptr, nullptr);
    // Holds the threads until all eight have arrived, so that their rounds overlap.
    std::latch start(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < ROUNDS; ++i) {
                // Each round takes three references and drops the same three, while the root
                // handle keeps the object alive throughout. The count must therefore return to 1
                // after the joins; a lost update would leave another value or destroy the object
                // early.
                HANDLE a = HandleDuplicate(root);
                HANDLE b = HandleCreate(object, "HTest", 0, nullptr, nullptr);
                object->AddRef();
                if (HandleGetObjectT<TestObject>(a, KEY_FILE)->m_value != 42 ||
                    HandleGetObjectT<TestObject>(b, KEY_CMD)->m_value != 42)
                    ADD_FAILURE();
                object->Release();
                HandleClose(b);
                HandleClose(a);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(s_destroyed, 0);
    HandleClose(root);
    EXPECT_EQ(s_destroyed, 1);
}

TEST(HandleDeathTest, ReferenceMisuseIsFatal) {
    // Releasing an object that never had a reference trips the check on the count before the
    // decrement.
    EXPECT_EXIT(
        {
            auto* object = new TestObject;
            object->Release();
        },
        testing::ExitedWithCode(1), "prevCount");
    // The object leaves its scope with one reference outstanding, so its destructor asserts.
    EXPECT_EXIT(
        {
            TestObject object;
            object.AddRef();
        },
        testing::ExitedWithCode(1), "!m_refCount");
}
