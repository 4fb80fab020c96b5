/*
 * Checks the command record walk and the device's three queues. The walk tests build raw byte
 * buffers and follow them with DdiCmdNext, with no device involved. The queue tests put settings
 * records into a device's queues, flush them, and read what arrived from m_layer, the fixture's
 * driver layer. Each record carries a mark in its dirty field, and that mark shows which record
 * arrived, in which call and in what position.
 */
#include "gr/grcmd.h"

#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace grtest;

// Appends a record of `bytes` bytes with the given type and extra words to a buffer.
void Put(std::vector<uint8_t>* buffer, uint32_t bytes, uint32_t type,
         std::vector<uint32_t> words = {}) {
    // The record goes at the old end of the buffer. It needs at least 8 bytes for the two head
    // words, plus 4 for each extra word, or the copies below would write past the buffer.
    const size_t at = buffer->size();
    buffer->resize(at + bytes);
    std::memcpy(buffer->data() + at, &bytes, 4);
    std::memcpy(buffer->data() + at + 4, &type, 4);
    for (size_t i = 0; i < words.size(); ++i)
        std::memcpy(buffer->data() + at + 8 + 4 * i, &words[i], 4);
}

std::vector<uint32_t> Walk(const std::vector<uint8_t>& buffer) {
    std::vector<uint32_t> types;
    uint32_t left = uint32_t(buffer.size());
    for (auto* r = reinterpret_cast<const DdiCmdHead*>(buffer.data()); r; r = DdiCmdNext(r, &left))
        types.push_back(r->type);
    return types;
}

TEST(DdiCmdTest, AWalkSkipsADrawBatchByItsBatchSize) {
    std::vector<uint8_t> buffer;
    Put(&buffer, 16, DDI_CMD_CLEAR);
    // The second extra word is the batch size, 80: this record's 16 bytes, the material's 16 and
    // the geoset's 48. The batch starts at offset 16, so the walk goes on at offset 96, where the
    // settings record lies, and the two inner records never show up in the result.
    Put(&buffer, 16, DDI_CMD_DRAW_BATCH, {0xFF000000, 16 + 16 + 48});
    Put(&buffer, 16, DDI_CMD_SET_MATERIAL);
    Put(&buffer, 48, DDI_CMD_DRAW_GEOSET);
    Put(&buffer, 12, DDI_CMD_SETTINGS);
    EXPECT_EQ(Walk(buffer),
              (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_DRAW_BATCH, DDI_CMD_SETTINGS}));
    // The walk ends at the record that reaches the end, whatever bytes it claims beyond.
    std::vector<uint8_t> shortRun;
    Put(&shortRun, 12, DDI_CMD_SETTINGS);
    Put(&shortRun, 8, DDI_CMD_PRESENT);
    EXPECT_EQ(Walk(shortRun), (std::vector<uint32_t>{DDI_CMD_SETTINGS, DDI_CMD_PRESENT}));
}

TEST(DdiCmdDeathTest, ARecordShorterThanItsHeadStopsTheWalk) {
    std::vector<uint8_t> buffer;
    Put(&buffer, 16, DDI_CMD_CLEAR);
    Put(&buffer, 16, DDI_CMD_CLEAR);
    std::memset(buffer.data(), 0, 4); // size 0 would never move on
    uint32_t left = uint32_t(buffer.size());
    // The expected text is a regular expression, so the parentheses of sizeof are escaped.
    EXPECT_DEATH(DdiCmdNext(reinterpret_cast<const DdiCmdHead*>(buffer.data()), &left),
                 "size >= sizeof\\(DdiCmdHead\\)");
}

using QueueTest = GrTest;

// Twelve bytes hold the two head words and dirty, which is why the tests find the mark at Word(2).
// The allocation fills in the size, while the type is left to the caller.
void QueueSettings(uint32_t deviceId, uint32_t queue, uint32_t mark) {
    auto* cmd = static_cast<DdiCmdSettings*>(IGrDeviceQueueAlloc(deviceId, queue, 12));
    EXPECT_EQ(cmd->head.bytes, 12u);
    cmd->head.type = DDI_CMD_SETTINGS;
    cmd->dirty = mark;
}

// A flush with nothing queued returns true without reaching the layer.
TEST_F(QueueTest, EmptyQueuesCallNothing) {
    HGrDevice device = Create();
    EXPECT_TRUE(GrDeviceFlushQueues(device));
    EXPECT_TRUE(m_layer.calls.empty());
}

TEST_F(QueueTest, QueuesAreHandedOverInTheOrderZeroOneTwoOneCallEach) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    QueueSettings(id, 2, 20);
    QueueSettings(id, 1, 10);
    QueueSettings(id, 2, 21);
    QueueSettings(id, 0, 0);
    EXPECT_TRUE(GrDeviceFlushQueues(device));
    ASSERT_EQ(m_layer.calls.size(), 3u);
    // Queues 0 and 1 hold one record each, so the second number in their rows is filler that the
    // inner loop does not read.
    const uint32_t expected[3][2] = {{0, 0}, {10, 0}, {20, 21}};
    for (unsigned q = 0; q < 3; ++q) {
        EXPECT_EQ(m_layer.calls[q].deviceId, id);
        const auto& records = m_layer.calls[q].records;
        ASSERT_EQ(records.size(), q == 2 ? 2u : 1u);
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].Word(2), expected[q][i]);
    }
    m_layer.calls.clear();
    EXPECT_TRUE(GrDeviceFlushQueues(device)); // emptied, not resent
    EXPECT_TRUE(m_layer.calls.empty());
}

TEST_F(QueueTest, ARecordAimedAtTheQueueBeingFlushedGoesToTheNextQueue) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    // While queue 0 is handed over, a record for queue 0 lands in queue 1 (same flush); while
    // queue 2 is, a record for queue 2 lands in queue 0 (next flush).
    m_layer.onRecord = [&](uint32_t, const DdiCmdHead* r) {
        auto* settings = reinterpret_cast<const DdiCmdSettings*>(r);
        if (r->type != DDI_CMD_SETTINGS)
            return;
        if (settings->dirty == 100)
            QueueSettings(id, 0, 101);
        if (settings->dirty == 200)
            QueueSettings(id, 2, 201);
    };
    // In the first flush 100 puts 101 into queue 1 and 200 puts 201 into queue 0, which has
    // already been handed over. The second flush therefore makes a single call, with 201.
    QueueSettings(id, 0, 100);
    QueueSettings(id, 2, 200);
    GrDeviceFlushQueues(device);
    ASSERT_EQ(m_layer.calls.size(), 3u);
    EXPECT_EQ(m_layer.calls[1].records.at(0).Word(2), 101u);
    EXPECT_EQ(m_layer.calls[2].records.size(), 1u); // 201 did not join its own queue
    m_layer.calls.clear();
    GrDeviceFlushQueues(device);
    ASSERT_EQ(m_layer.calls.size(), 1u);
    EXPECT_EQ(m_layer.calls[0].records.at(0).Word(2), 201u);
}

TEST_F(QueueTest, AFailureInAnyQueueFailsTheFlush) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    struct Case {
        // The marks run from 0 to 2, so 3 matches no record and the layer accepts everything.
        uint32_t failingQueue; // 3: none
        std::vector<uint32_t> queues;
        bool result;
    };
    const Case cases[] = {
        // A failure before the last non-empty queue is no longer hidden by its success.
        {0, {0, 2}, false}, {1, {1, 2}, false}, {0, {0, 1, 2}, false}, {2, {0, 2}, false},
        {0, {0}, false},    {1, {0, 1}, false}, {3, {0, 1, 2}, true},  {3, {1}, true},
    };
    for (const Case& c : cases) {
        // Each record carries its queue number; the layer refuses the failing queue's.
        for (uint32_t q : c.queues)
            QueueSettings(id, q, q);
        // The answer depends on the record's mark, so one queue can fail while the others in the
        // same flush succeed.
        m_layer.answer = [&](const DdiCmdHead* r) {
            return reinterpret_cast<const DdiCmdSettings*>(r)->dirty == c.failingQueue
                       ? uint32_t(DDI_ERR_UNSUPPORTED)
                       : uint32_t(DDI_OK);
        };
        EXPECT_EQ(GrDeviceFlushQueues(device), c.result)
            << "failing queue " << c.failingQueue << ", " << c.queues.size() << " queues";
    }
}

TEST_F(QueueTest, DeviceLostAndSkippedDrawingCountAsSuccess) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    for (uint32_t answer : {uint32_t(DDI_ERR_DEVICE_LOST), uint32_t(DDI_ERR_SKIPPED)}) {
        m_layer.answers[DDI_CMD_SETTINGS] = answer;
        QueueSettings(id, 2, 1);
        EXPECT_TRUE(GrDeviceFlushQueues(device));
    }
}

TEST_F(QueueTest, MisuseIsFatal) {
    HGrDevice device = Create();
    const uint32_t id = IdOf(device, GR_KEY_DEVICE);
    // The valid queues are 0 to 2, so 3 is the first number out of range.
    EXPECT_DEATH(IGrDeviceQueueAlloc(id, 3, 12), "type < GR_QUEUES");
    EXPECT_DEATH(IGrDeviceQueueAlloc(id + 100, 0, 12), "ptr");
    m_layer.onRecord = [&](uint32_t, const DdiCmdHead*) { GrDeviceFlushQueues(device); };
    // A death test runs its statement in a child process, so this record is still queued in the
    // parent afterwards. The hook has to go before the parent flushes, or that flush would call
    // itself and end the test program too.
    QueueSettings(id, 2, 1);
    EXPECT_DEATH(GrDeviceFlushQueues(device), "m_queueFlushing == GR_QUEUES");
    m_layer.onRecord = nullptr;
    GrDeviceFlushQueues(device);
}

} // namespace
