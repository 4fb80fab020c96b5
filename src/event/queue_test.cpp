/*
 * Checks an event queue that stores variable-size records in chunks, by posting records and
 * reading them back. Payloads come from a repeatable byte pattern, and a helper drains the queue
 * into owned copies for comparison. Reading follows one protocol: begin, take records until none
 * is left, end. The cases cover chunk sizing, order, reuse and clearing of chunks, partial reads,
 * closing, source marking, the exact record bytes and posts from several threads.
 */
#include "event/event_test_util.h"

#include <cstring>
#include <thread>

namespace {

// Each byte is the seed plus 7 times its index, modulo 256: seed 1 gives 1, 8, 15. As 7 is odd,
// the values repeat only after 256 bytes, so a payload read from a slightly wrong offset does not
// compare equal.
std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> data(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = uint8_t(seed + i * 7);
    return data;
}

// An owned copy of one record, valid after the reader has released or cleared the chunk it came
// from.
struct Read {
    uint32_t id;
    bool source;
    std::vector<uint8_t> data;
};

// Runs one complete read. The payload is copied inside the loop because record.data points into
// the queue's own chunk, whose contents do not outlive the read.
std::vector<Read> ReadAll(CEventQueue* queue) {
    std::vector<Read> out;
    CEventQueueReader reader;
    reader.BeginRead(queue);
    EventQueueRecord record;
    while (reader.Next(&record)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(record.data) & 3, 0u);
        // An empty payload must come back as a null pointer and a non-empty one must not. The copy
        // below then builds an empty vector from a null range of length 0.
        EXPECT_EQ(record.data == nullptr, record.bytes == 0);
        const auto* bytes = static_cast<const uint8_t*>(record.data);
        out.push_back(
            {record.id, record.source, std::vector<uint8_t>(bytes, bytes + record.bytes)});
    }
    reader.EndRead();
    return out;
}

// One record of each size: where it lands and the chunk it takes.
struct SizeCase {
    uint32_t bytes;
    // Size of the second piece, which is stored directly behind the first as part of the same
    // payload.
    uint32_t bytes2;
    bool accepted;
    uint32_t chunkSize;    // data size of the chunk that holds it
    uint32_t pendingBytes; // header + payload, padded to 4
};

class EventQueueSizeTest : public EventTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EventQueueSizeTest, StoresOneRecordInAChunkOfTheRightSize) {
    const SizeCase& c = GetParam();
    CEventQueue queue;
    const std::vector<uint8_t> a = Pattern(c.bytes, 1);
    const std::vector<uint8_t> b = Pattern(c.bytes2, 99);
    // The last argument marks the record as a source event without switching the queue's source
    // mode.
    EXPECT_EQ(queue.Post(EVENT_APP_MSG, c.bytes, a.data(), c.bytes2, b.data(), true), c.accepted);
    // A refused record expects 0 here: the size check comes before any chunk is taken.
    EXPECT_EQ(queue.TailChunkSize(), c.chunkSize);
    EXPECT_EQ(queue.PendingBytes(), c.pendingBytes);
    if (!c.accepted) {
        ASSERT_EQ(EventLogCapture::lines.size(), 1u);
        EXPECT_NE(EventLogCapture::lines[0].find("exceeds 65535"), std::string::npos);
        // Nothing was stored and the queue still works.
        EXPECT_TRUE(queue.IsEmpty());
        EXPECT_TRUE(queue.Post(EVENT_CHAR, 4, "abcd"));
        const std::vector<Read> after = ReadAll(&queue);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].id, uint32_t(EVENT_CHAR));
        return;
    }
    const std::vector<Read> records = ReadAll(&queue);
    ASSERT_EQ(records.size(), 1u);
    // The reader sees one joined payload; where the first piece ended is not kept.
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(records[0].data, expected);
    EXPECT_TRUE(records[0].source);
}

// The pending size is 4 + payload, rounded up to 4: for {3, 2}, 4 + 5 = 9 becomes 12. Up to 8192
// the standard chunk serves; above that the chunk is rounded up to 1024. For 65535, 65539 becomes
// 65540 and the chunk 65 * 1024 = 66560. The limit applies to the sum of both pieces, so 60000 +
// 5536 is refused although each piece alone would fit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EventQueueSizeTest,
    ::testing::Values(SizeCase{0, 0, true, 8192, 4}, SizeCase{1, 0, true, 8192, 8},
                      SizeCase{3, 2, true, 8192, 12}, SizeCase{4, 0, true, 8192, 8},
                      SizeCase{8188, 0, true, 8192, 8192}, // fills a chunk exactly
                      SizeCase{8189, 0, true, 9216, 8196}, // rounded up to 1 KB
                      SizeCase{20000, 0, true, 20480, 20004},
                      SizeCase{65535, 0, true, 66560, 65540}, // the largest record
                      SizeCase{60000, 5535, true, 66560, 65540},
                      SizeCase{65536, 0, false, 0, 0}, // would wrap the 16-bit size
                      SizeCase{60000, 5536, false, 0, 0}));

TEST_F(EventTest, QueueKeepsOrderAcrossChunksAndReusesThem) {
    CEventQueue queue;
    // 104 bytes a record: 78 fit one chunk.
    for (uint32_t i = 0; i < 100; ++i) {
        // The index is the seed, so every record differs and a swapped pair would show.
        const std::vector<uint8_t> data = Pattern(100, uint8_t(i));
        ASSERT_TRUE(queue.Post(EVENT_KEY_DOWN, 100, data.data()));
    }
    // 78 * 104 = 8112 leaves 80 bytes, too few for another record, so the remaining 22 go into a
    // second chunk. The total is 100 * 104 = 10400.
    EXPECT_EQ(queue.ActiveChunkCount(), 2u);
    EXPECT_EQ(queue.PendingBytes(), 10400u);
    const std::vector<Read> records = ReadAll(&queue);
    ASSERT_EQ(records.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(records[i].data, Pattern(100, uint8_t(i))) << i;
    // Both chunks were emptied and kept; the next post reuses one.
    EXPECT_EQ(queue.ActiveChunkCount(), 0u);
    EXPECT_EQ(queue.FreeChunkCount(), 2u);
    EXPECT_TRUE(queue.Post(EVENT_CHAR, 0, nullptr));
    EXPECT_EQ(queue.FreeChunkCount(), 1u);
    // A reader that starts while records are queued trims the free list.
    CEventQueueReader reader;
    reader.BeginRead(&queue);
    EXPECT_EQ(queue.FreeChunkCount(), 0u);
    reader.EndRead();
}

// A payload can hold a connection's key-exchange seed: once read, it is gone from the chunks
// kept for reuse, whether its chunk was read through during the read or at its end, and a
// record posted meanwhile is still delivered whole.
TEST_F(EventTest, ReadPayloadsDoNotStayInReusedChunks) {
    CEventQueue queue;
    const std::vector<uint8_t> secret = Pattern(20, 0xC0);
    // Both patterns step by 7, so the filler itself also contains the secret's 20 bytes, first at
    // index 27 (3 + 27 * 7 = 192 = 0xC0). The searches below therefore need the payload cleared
    // throughout, not just at offset 100.
    std::vector<uint8_t> large = Pattern(6000, 3);
    std::copy(secret.begin(), secret.end(), large.begin() + 100);
    // The first fills most of a chunk, the second starts the next one.
    ASSERT_TRUE(queue.Post(EVENT_APP_MSG, uint32_t(large.size()), large.data()));
    // Each record takes 6004 bytes, and two would need 12008, more than one 8192-byte chunk.
    ASSERT_TRUE(queue.Post(EVENT_APP_MSG, uint32_t(large.size()), large.data()));
    const uint32_t kept = 7;
    CEventQueueReader reader;
    reader.BeginRead(&queue);
    EventQueueRecord record;
    ASSERT_TRUE(reader.Next(&record));
    ASSERT_TRUE(reader.Next(&record)); // the first chunk read through
    // Moving on to the second record releases the first chunk while the read is still open, so it
    // must already be cleared here.
    EXPECT_EQ(queue.FreeChunkCount(), 1u);
    EXPECT_FALSE(queue.FreeChunksHoldForTest(secret.data(), uint32_t(secret.size())));
    ASSERT_TRUE(queue.Post(EVENT_CHAR, sizeof kept, &kept));
    reader.EndRead(); // the second at the end of the read
    EXPECT_EQ(queue.FreeChunkCount(), 1u);
    EXPECT_FALSE(queue.FreeChunksHoldForTest(secret.data(), uint32_t(secret.size())));
    const std::vector<Read> rest = ReadAll(&queue);
    ASSERT_EQ(rest.size(), 1u);
    // The four bytes of 7 in little-endian order.
    EXPECT_EQ(rest[0].data, std::vector<uint8_t>({7, 0, 0, 0}));
    EXPECT_FALSE(queue.FreeChunksHoldForTest(secret.data(), uint32_t(secret.size())));
}

TEST_F(EventTest, QueueReaderTakesOnlyWhatWasQueuedAndKeepsUnreadRecordsFirst) {
    CEventQueue queue;
    for (uint32_t i = 0; i < 3; ++i)
        queue.Post(EVENT_CHAR, 4, &i);
    CEventQueueReader reader;
    reader.BeginRead(&queue);
    EventQueueRecord record;
    ASSERT_TRUE(reader.Next(&record));
    uint32_t value;
    std::memcpy(&value, record.data, 4);
    EXPECT_EQ(value, 0u);
    // Unget steps back over a 4-byte record.
    reader.Unget(record.bytes);
    ASSERT_TRUE(reader.Next(&record));
    std::memcpy(&value, record.data, 4);
    EXPECT_EQ(value, 0u);
    // Posted during the read: not seen by it.
    const uint32_t late = 100;
    queue.Post(EVENT_CHAR, 4, &late);
    ASSERT_TRUE(reader.Next(&record));
    std::memcpy(&value, record.data, 4);
    EXPECT_EQ(value, 1u);
    reader.EndRead(); // record 2 not read
    const std::vector<Read> rest = ReadAll(&queue);
    // The unread record 2 comes before the late one, so ending a read early does not disturb the
    // posting order.
    ASSERT_EQ(rest.size(), 2u);
    std::memcpy(&value, rest[0].data.data(), 4);
    EXPECT_EQ(value, 2u);
    std::memcpy(&value, rest[1].data.data(), 4);
    EXPECT_EQ(value, 100u);
}

TEST_F(EventTest, QueueClosesOnCloseEventAndStillDeliversIt) {
    CEventQueue queue;
    EXPECT_TRUE(queue.Post(EVENT_CHAR, 0, nullptr));
    EXPECT_TRUE(queue.Post(EVENT_CLOSE, 0, nullptr));
    // Closing takes effect when the close event is posted, not when it is read; the records
    // already queued stay readable.
    EXPECT_TRUE(queue.IsClosed());
    EXPECT_FALSE(queue.Post(EVENT_CLOSE, 0, nullptr));
    EXPECT_FALSE(queue.Post(EVENT_CHAR, 0, nullptr));
    const uint32_t size = 0;
    const void* piece = nullptr;
    // Posting in pieces must be refused by the closed queue too, not only the plain post.
    EXPECT_FALSE(queue.PostPieces(0, 1, 1, &size, &piece));
    const std::vector<Read> records = ReadAll(&queue);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, uint32_t(EVENT_CLOSE));
}

TEST_F(EventTest, QueueSourceModeMarksRecords) {
    CEventQueue queue;
    queue.Post(EVENT_CHAR, 0, nullptr);
    queue.SetSourceMode(true);
    queue.Post(EVENT_CHAR, 0, nullptr);
    queue.SetSourceMode(false);
    const uint32_t size = 0;
    const void* piece = nullptr;
    // This call has no source argument, so the mark can only come from the queue's mode, which is
    // off again.
    queue.PostPieces(0, 1, 1, &size, &piece);
    const std::vector<Read> records = ReadAll(&queue);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].source);
    // The mark is fixed at posting: the mode is already off when this record is read.
    EXPECT_TRUE(records[1].source);
    EXPECT_FALSE(records[2].source);
}

TEST_F(EventTest, AppMessageRecordHasKnownBytes) {
    CEventQueue queue;
    queue.SetSourceMode(true);
    const uint32_t sizes[2] = {3, 2};
    const void* pieces[2] = {"abc", "de"};
    ASSERT_TRUE(queue.PostPieces(1, 0x1234, 2, sizes, pieces));
    // {35 | source, 17} {code, postInPlayback, 5} "abcde", padded to 24 bytes.
    EXPECT_EQ(queue.PendingBytes(), 24u);
    CEventQueueReader reader;
    reader.BeginRead(&queue);
    EventQueueRecord record;
    ASSERT_TRUE(reader.Next(&record));
    // The header is two little-endian 16-bit values: 35 with the top bit set is 0x8023, stored as
    // 0x23, 0x80, then the size 17. That size is three 32-bit fields plus 5 characters. These 4 +
    // 17 = 21 bytes are compared; the 3 padding bytes are not.
    const uint8_t expected[] = {0x23, 0x80, 17, 0, 0x34, 0x12, 0,   0,   1,   0,  0,
                                0,    5,    0,  0, 0,    'a',  'b', 'c', 'd', 'e'};
    // The record header lies directly before the payload the reader hands out.
    const uint8_t* raw = static_cast<const uint8_t*>(record.data) - 4;
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + sizeof(expected)),
              std::vector<uint8_t>(expected, expected + sizeof(expected)));
    EXPECT_EQ(record.id, uint32_t(EVENT_APP_MSG));
    EXPECT_EQ(record.bytes, 17u);
    EXPECT_TRUE(record.source);
    reader.EndRead();
}

TEST_F(EventTest, QueueAcceptsPostsFromManyThreadsWhileDraining) {
    CEventQueue queue;
    constexpr uint32_t THREADS = 4;
    constexpr uint32_t POSTS = 5000;
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < THREADS; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // writers run.
        writers.emplace_back([&queue, t] {
            for (uint32_t i = 0; i < POSTS; ++i) {
                // Sizes vary so that records straddle chunk ends.
                uint32_t data[8] = {t, i, t ^ i, 0, 0, 0, 0, 0};
                // Sizes run from 12 to 28 bytes, within the 32-byte array, and the reader can
                // recompute each from the index in the payload.
                queue.Post(EVENT_APP_MSG, 12 + (i % 5) * 4, data, 0, nullptr, false);
            }
        });
    }
    // The next index expected from each writer. Order is required only within one thread; records
    // of different threads may interleave freely.
    uint32_t next[THREADS] = {};
    uint32_t received = 0;
    // The loop ends on the count, not on an empty queue, because a read may find nothing while
    // writers are still posting.
    while (received < THREADS * POSTS) {
        CEventQueueReader reader;
        reader.BeginRead(&queue);
        EventQueueRecord record;
        while (reader.Next(&record)) {
            uint32_t data[3];
            std::memcpy(data, record.data, 12);
            ASSERT_LT(data[0], THREADS);
            ASSERT_EQ(data[1], next[data[0]]) << "thread " << data[0];
            ASSERT_EQ(record.bytes, 12 + (data[1] % 5) * 4);
            // The xor of the first two words exposes a payload that was torn or mixed with another
            // writer's.
            ASSERT_EQ(data[2], data[0] ^ data[1]);
            ++next[data[0]];
            ++received;
        }
        reader.EndRead();
        std::this_thread::yield();
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
