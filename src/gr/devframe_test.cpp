/*
 * Drives one windowed device through the calls that make up a frame and compares what reaches the
 * recording layer with the expected records. Device calls append records to queues; a flush hands
 * them to the layer as one entry of m_layer.calls, which keeps the device id and the records in
 * order. A test plays the back end through m_layer.answers, the result per record type, and
 * m_layer.onRecord, a callback per record. The fake clock, the renderer hooks and the frame-time
 * smoothing live outside the device, so a test sets what it uses before it ends a frame.
 */
#include "gr/devframe.h"

#include "base/rtl/osprocs_test_util.h"
#include "base/rtl/time.h"
#include "gr/device_local.h"
#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace grtest;

// Time in 100-ns units. It sits at namespace scope so that the replacement clock below can be a
// lambda without captures.
uint64_t s_fileTime = 0;

// Gives each test a device whose first settings have already gone out and an empty record log, so
// the records a test counts come from its own calls.
class FrameTest : public GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        // The smoothing is shared by the whole process; without the reset, the average and carry
        // left by an earlier test would change the graph values here.
        IGrDeviceResetFrameTimeSmoothing();
        s_fileTime = 0;
        // The clock is replaced before the device is made, so the device does not see real time at
        // any point of its life.
        BaseOsTestChange(&BaseOsProcs::fileTime, [] { return s_fileTime; });
        m_device = Create();
        // A new device has no mode and all of its dirty bits set. Choosing a mode and validating
        // sends that first full SETTINGS record now; otherwise it would turn up in the first frame
        // of each test.
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceValidate(m_device);
        m_layer.calls.clear();
    }
    void TearDown() override {
        // The base teardown runs first, while the fake clock is still in place; the real
        // procedures return afterwards.
        GrTest::TearDown();
        BaseOsTestRestore();
    }
    HGrDevice m_device = nullptr;
};

TEST_F(FrameTest, AFrameIsClearEndFramePresent) {
    const uint32_t id = IdOf(m_device, GR_KEY_DEVICE);
    const uint32_t color = 0xFF102030;
    GrDeviceClear(m_device, 3, &color);
    EXPECT_TRUE(m_layer.calls.empty()); // queued only
    GrDeviceEndFrame(m_device);
    // The clear waits in its queue until the end of the frame, so all three records travel in a
    // single flush.
    ASSERT_EQ(m_layer.calls.size(), 1u);
    EXPECT_EQ(m_layer.calls[0].Types(),
              (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
    const auto& clear = m_layer.calls[0].records[0].As<DdiCmdClear>();
    // 16 bytes: the 8-byte head (size and type), then flags and colour with 4 bytes each.
    EXPECT_EQ(clear.head.bytes, 16u);
    EXPECT_EQ(clear.flags, 3u);
    EXPECT_EQ(clear.color, 0xFF102030u);
    // Word counts 32-bit words from the start of the record. Words 0 and 1 are the head, so
    // Word(2) is the first field, here the reset flag of END_FRAME.
    EXPECT_EQ(m_layer.calls[0].records[2].Word(2), 0u); // no reset

    m_layer.calls.clear();
    const uint32_t frames = GrDeviceGetFrameCount(m_device);
    // A refused present shows two rules at once: the layer's answer comes back unchanged, and the
    // frame count still goes up by one.
    m_layer.answers[DDI_CMD_PRESENT] = DDI_ERR_NO_DEVICE;
    EXPECT_EQ(GrDevicePresent(m_device), uint32_t(DDI_ERR_NO_DEVICE));
    ASSERT_EQ(m_layer.calls.size(), 1u);
    EXPECT_EQ(m_layer.calls[0].deviceId, id);
    EXPECT_EQ(m_layer.calls[0].Types(), std::vector<uint32_t>{DDI_CMD_PRESENT});
    // Present has no fields, so its record is the bare 8-byte head.
    EXPECT_EQ(m_layer.calls[0].records[0].bytes.size(), 8u);
    EXPECT_EQ(GrDeviceGetFrameCount(m_device), frames + 1);
}

TEST_F(FrameTest, AnEmptyFrameStillSendsItsSettingsAndEndFrame) {
    // Changing a metric of the current mode marks its settings bit. Nothing is drawn afterwards,
    // so the end of the frame has to send the pending settings by itself.
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VSYNC, 1);
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(m_layer.AllTypes(),
              (std::vector<uint32_t>{DDI_CMD_SETTINGS, DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
    // Only the bit of the vsync metric is set, because SetUp already sent the full set.
    EXPECT_EQ(m_layer.OfType(DDI_CMD_SETTINGS)[0].Word(2), 0x800u);
}

TEST_F(FrameTest, EndFrameRunsThePerFrameWorkInOrder) {
    // The hooks are plain function pointers, so their lambdas cannot capture and the log has to be
    // static. It is cleared because a static outlives one run of the test.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    GrDeviceHooks& h = GrDeviceHooksGet();
    h.releaseRenderQueue = [](uint32_t) { s_calls.push_back("queue"); };
    h.lightResetSubFrame = [](uint32_t) { s_calls.push_back("lightMarks"); };
    h.fontEndFrame = [] {
        // The frame counter is read inside the hook and added to the name. "fontEnd0" followed by
        // "texMod1" therefore proves that the counters moved on between these two hooks.
        s_calls.push_back("fontEnd" + std::to_string(GrPerfGetCounter(GR_COUNTER_FRAMES, 4)));
    };
    h.lightFrameStats = [] { s_calls.push_back("lightStats"); };
    h.textureResetModificationCount = [] {
        s_calls.push_back("texMod" + std::to_string(GrPerfGetCounter(GR_COUNTER_FRAMES, 4)));
    };
    h.materialFrameUpdate = [] { s_calls.push_back("material"); };
    h.textureFrameUpdate = [] { s_calls.push_back("texture"); };
    h.textureCubeFrameUpdate = [] { s_calls.push_back("cube"); };
    // The argument is the flag for freeing every page. A normal end of frame passes 0, giving
    // "trim0"; the destruction of the last device passes 1.
    h.fontPageCacheTrim = [](uint32_t all) { s_calls.push_back("trim" + std::to_string(all)); };
    h.textureFlushDirtyRects = [] { s_calls.push_back("dirtyRects"); };
    GrDeviceEndFrame(m_device);
    // The counters' frame end falls between the light statistics and the texture reset.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"dirtyRects", "queue", "lightMarks", "fontEnd0",
                                                 "lightStats", "texMod1", "material", "texture",
                                                 "cube", "trim0"}));
}

TEST_F(FrameTest, StateSetOutsideAFrameIsMarkedForTheNextSettings) {
    const uint32_t fogColor = 0x00808080;
    GrDeviceSetFog(m_device, &fogColor, 10.0f, 100.0f);
    GrDeviceSetHaze(m_device, 50.0f, 60.0f);
    GrDeviceSetViewport(m_device, Rect2f{0.0f, 0.0f, 0.5f, 1.0f});
    const Coord4f planes[2] = {{1, 0, 0, 5}, {0, 1, 0, 6}};
    GrDeviceSetClipPlanes(m_device, 2, planes);
    EXPECT_TRUE(m_layer.calls.empty());
    const uint32_t black = 0;
    GrDeviceClear(m_device, 1, &black);
    // The settings go first, in the flush that carries the state commands; the clear stays
    // queued.
    ASSERT_EQ(m_layer.calls.size(), 1u);
    // The records keep the order of the calls, and SETTINGS comes last in the flush because it is
    // queued after them when the clear opens the frame.
    EXPECT_EQ(m_layer.calls[0].Types(),
              (std::vector<uint32_t>{DDI_CMD_FOG, DDI_CMD_HAZE, DDI_CMD_VIEWPORT,
                                     DDI_CMD_CLIP_PLANES, DDI_CMD_SETTINGS}));
    const auto& recs = m_layer.calls[0].records;
    const auto& fog = recs[0].As<DdiCmdFog>();
    EXPECT_EQ(fog.color, fogColor);
    EXPECT_EQ(fog.start, 10.0f);
    EXPECT_EQ(fog.end, 100.0f);
    // The flag is fixed when the record is queued. No frame was open at that time, so it stays 0
    // even though the record leaves during the opening of one.
    EXPECT_EQ(fog.inFrame, 0u);
    const auto& haze = recs[1].As<DdiCmdHaze>();
    EXPECT_EQ(haze.start, 50.0f);
    EXPECT_EQ(haze.end, 60.0f);
    const auto& vp = recs[2].As<DdiCmdViewport>();
    EXPECT_EQ(vp.x1, 0.5f);
    EXPECT_EQ(vp.inFrame, 0u);
    const Record& clip = recs[3];
    // 16 bytes of head, in-frame flag and plane count, then two planes of four floats, 16 bytes
    // each.
    ASSERT_EQ(clip.bytes.size(), 16u + 32u);
    EXPECT_EQ(clip.Word(2), 0u);
    EXPECT_EQ(clip.Word(3), 2u);
    float w;
    // Byte 44 is the fourth float of the second plane: 16 for the fixed part, 16 for the first
    // plane, 12 for three floats. That plane is {0, 1, 0, 6}, hence 6.
    std::memcpy(&w, clip.bytes.data() + 16 + 16 + 12, 4);
    EXPECT_EQ(w, 6.0f);
    // Haze adds no bit beyond these three, although it was set as well.
    EXPECT_EQ(recs[4].Word(2), uint32_t(GR_DIRTY_FOG | GR_DIRTY_VIEWPORT | GR_DIRTY_CLIP_PLANES));

    // Inside the frame the same commands carry 1 and mark nothing.
    GrDeviceSetFog(m_device, &fogColor, 1.0f, 2.0f);
    // Zero planes with a null pointer is a valid call; its record has the fixed 16 bytes and no
    // plane data.
    GrDeviceSetClipPlanes(m_device, 0, nullptr);
    m_layer.calls.clear();
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(m_layer.OfType(DDI_CMD_FOG).at(0).As<DdiCmdFog>().inFrame, 1u);
    EXPECT_EQ(m_layer.OfType(DDI_CMD_CLIP_PLANES).at(0).bytes.size(), 16u);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_SETTINGS).empty());
}

TEST_F(FrameTest, PoppingFogResendsTheOuterLevel) {
    const uint32_t outer = 0x112233, inner = 0x445566;
    GrDeviceSetFog(m_device, &outer, 1.0f, 2.0f);
    GrDeviceSetHaze(m_device, 3.0f, 4.0f);
    GrDevicePushFog(m_device);
    GrDeviceSetFog(m_device, &inner, 5.0f, 6.0f);
    GrDeviceSetHaze(m_device, 7.0f, 8.0f);
    GrDevicePopFog(m_device);
    GrDeviceFlushQueues(m_device);
    const auto fogs = m_layer.OfType(DDI_CMD_FOG);
    const auto hazes = m_layer.OfType(DDI_CMD_HAZE);
    // Three of each: the outer values, the inner values, and the outer ones again from the pop.
    // The push queues nothing, or there would be four.
    ASSERT_EQ(fogs.size(), 3u);
    ASSERT_EQ(hazes.size(), 3u);
    EXPECT_EQ(fogs[2].As<DdiCmdFog>().color, outer);
    EXPECT_EQ(fogs[2].As<DdiCmdFog>().start, 1.0f);
    EXPECT_EQ(fogs[2].As<DdiCmdFog>().end, 2.0f);
    EXPECT_EQ(hazes[2].As<DdiCmdHaze>().start, 3.0f);
    EXPECT_EQ(hazes[2].As<DdiCmdHaze>().end, 4.0f);
    // One push and one pop leave only the base level, which must not be popped.
    EXPECT_DEATH(GrDevicePopFog(m_device), "m_count");
}

TEST_F(FrameTest, BadViewportsAreFatal) {
    // Each rectangle breaks exactly one rule, and the text at the same index names it. The third
    // has x1 = 0.4 left of x0 = 0.5, while its other edges are in range.
    const Rect2f bad[] = {{-0.1f, 0, 1, 1},   {0, -0.1f, 1, 1}, {0.5f, 0, 0.4f, 1},
                          {0, 0.5f, 1, 0.4f}, {0, 0, 1.1f, 1},  {0, 0, 1, 1.1f}};
    const char* texts[] = {"viewport.x0 >= 0",           "viewport.y0 >= 0",
                           "viewport.x1 >= viewport.x0", "viewport.y1 >= viewport.y0",
                           "viewport.x1 <= 1",           "viewport.y1 <= 1"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_DEATH(GrDeviceSetViewport(m_device, bad[i]), texts[i]);
}

TEST_F(FrameTest, BackToTheBackBufferClosesTheSubFrame) {
    static int s_released = 0;
    s_released = 0;
    GrDeviceHooksGet().releaseRenderQueue = [](uint32_t) { ++s_released; };
    HANDLE texture = CreateTestTexture();
    const uint32_t textureId = IdOf(texture, GR_KEY_TEXTURE);
    GrDeviceSetRenderTarget(m_device, texture, false);
    // The clear opens a sub-frame on the texture. A null colour is accepted.
    GrDeviceClear(m_device, 1, nullptr);
    // Moving to another texture target while a sub-frame is open is fatal. The parentheses are
    // escaped because the expected text is a regular expression.
    EXPECT_DEATH(GrDeviceSetRenderTarget(m_device, texture, true), "!ptr->InSubFrame\\(\\)");
    const int before = s_released;
    // Going back to the back buffer is the exception: it is allowed with a sub-frame open and
    // closes it, which releases the render queue.
    GrDeviceSetRenderTarget(m_device, nullptr, true);
    EXPECT_GT(s_released, before); // the texture pass's models are unpinned
    const auto targets = m_layer.OfType(DDI_CMD_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].As<DdiCmdRenderTarget>().textureId, textureId);
    EXPECT_EQ(targets[0].As<DdiCmdRenderTarget>().useDepthBuffer, 0u);
    // The back buffer has no texture, so the record carries the invalid id in its place.
    EXPECT_EQ(targets[1].As<DdiCmdRenderTarget>().textureId, DDI_INVALID_ID);
    EXPECT_EQ(targets[1].As<DdiCmdRenderTarget>().useDepthBuffer, 1u);
    // The frame stays open: the next clear opens a new sub-frame without new settings.
    m_layer.calls.clear();
    GrDeviceClear(m_device, 1, nullptr);
    GrDeviceEndFrame(m_device);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_SETTINGS).empty());
    // A null texture means the back buffer, which has to be used with its depth buffer; only a
    // texture target may go without one.
    EXPECT_DEATH(GrDeviceSetRenderTarget(m_device, nullptr, false),
                 "texture \\|\\| useDepthBuffer");
    // The device held the texture while it was the target.
    HandleClose(texture);
}

TEST_F(FrameTest, TheCursorImageIsPreparedHeldAndSentWithTheNextFlush) {
    static CIGrIdObject* s_prepared = nullptr;
    s_prepared = nullptr;
    GrDeviceHooksGet().texturePrepare = [](CIGrIdObject* t) { s_prepared = t; };
    HANDLE texture = CreateTestTexture();
    auto* object = static_cast<CIGrIdObject*>(HandleGetObject(texture, GR_KEY_TEXTURE));
    GrDeviceSetCursor(m_device, texture, Coord2i{3, 4});
    // The preparation happens within the set call, whereas the cursor record is still waiting in a
    // queue.
    EXPECT_EQ(s_prepared, object);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_CURSOR).empty());
    // The caller may close its handle at once. The device's own reference keeps the texture alive,
    // so its id is still valid when the record goes out.
    HandleClose(texture);
    EXPECT_EQ(object->GetRefCount(), 1); // the device's reference
    GrDeviceFlushQueues(m_device);
    const auto& cursor = m_layer.OfType(DDI_CMD_CURSOR).at(0).As<DdiCmdCursor>();
    EXPECT_EQ(cursor.head.bytes, 20u);
    EXPECT_EQ(cursor.textureId, object->m_id);
    EXPECT_EQ(cursor.hotX, 3);
    EXPECT_EQ(cursor.hotY, 4);
    GrDeviceSetCursor(m_device, nullptr, Coord2i{0, 0});
    GrDeviceFlushQueues(m_device);
    // Index 1, because the log was not cleared and still holds the first cursor record. A null
    // texture is sent as the invalid id.
    EXPECT_EQ(m_layer.OfType(DDI_CMD_CURSOR).at(1).As<DdiCmdCursor>().textureId, DDI_INVALID_ID);
}

TEST_F(FrameTest, CopyToTextureAnswersTheFlush) {
    HANDLE texture = CreateTestTexture();
    // The copy is flushed within the call, so the result reports whether the layer accepted it.
    EXPECT_TRUE(GrDeviceCopyToTexture(m_device, texture));
    m_layer.answers[DDI_CMD_COPY_TO_TEXTURE] = DDI_ERR_NO_DEVICE;
    EXPECT_FALSE(GrDeviceCopyToTexture(m_device, texture));
    EXPECT_EQ(m_layer.OfType(DDI_CMD_COPY_TO_TEXTURE).at(0).Word(2), IdOf(texture, GR_KEY_TEXTURE));
    GrDeviceClear(m_device, 1, nullptr);
    EXPECT_DEATH(GrDeviceCopyToTexture(m_device, texture), "!ptr->InSubFrame\\(\\)");
    GrDeviceFlush(m_device);
    EXPECT_DEATH(GrDeviceCopyToTexture(m_device, nullptr), "texturePtr");
    HandleClose(texture);
}

TEST_F(FrameTest, ReadBackFillsTheCallersImage) {
    // What the fake back end offers as its back buffer. Null bits mean that there is none; the
    // pitch is in bytes.
    struct Source {
        const void* bits;
        uint32_t format;
        uint32_t size[2];
        uint32_t pitch;
    };
    static Source s_source;
    // Plays the back end: it passes the destination from the record and its own source to the
    // callback in the record. The pixels are moved by that callback, not by this lambda.
    m_layer.onRecord = [](uint32_t, const DdiCmdHead* r) {
        if (r->type != DDI_CMD_READ_BACK_BUFFER)
            return;
        const auto* cmd = reinterpret_cast<const DdiCmdReadBackBuffer*>(r);
        const uint32_t destSize[2] = {cmd->width, cmd->height};
        cmd->callback(cmd->bits, cmd->format, destSize, s_source.bits, s_source.format,
                      s_source.size, s_source.pitch);
    };
    // No back buffer: the whole requested image is zero.
    std::vector<uint32_t> image(4 * 3, 0xAAAAAAAA);
    s_source = Source{nullptr, 0, {0, 0}, 0};
    const Coord2u size{4, 3};
    GrDeviceClear(m_device, 1, nullptr);
    EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, 0, &size, image.data()));
    EXPECT_EQ(image, std::vector<uint32_t>(12, 0));
    // The read-back closed the open sub-frame first (its clear went out before it).
    EXPECT_EQ(m_layer.AllTypes(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_READ_BACK_BUFFER}));

    // A 3 x 2 source with a padded pitch: the smaller rectangle is copied, the rest kept.
    const uint32_t source[2][4] = {{1, 2, 3, 0xDEAD}, {4, 5, 6, 0xDEAD}};
    s_source = Source{source, 0, {3, 2}, 16};
    std::fill(image.begin(), image.end(), 9u);
    EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, 0, &size, image.data()));
    // The copied area is the smaller of both sizes, 3 x 2 out of 4 x 3. The fourth column and the
    // third row keep their 9.
    EXPECT_EQ(image, (std::vector<uint32_t>{1, 2, 3, 9, 4, 5, 6, 9, 9, 9, 9, 9}));

    // A 16-bit destination with no back buffer is zeroed within its own size.
    std::vector<uint16_t> small(4 * 3 + 4, 0x7777);
    s_source = Source{nullptr, 0, {0, 0}, 0};
    EXPECT_TRUE(GrDeviceReadBackBuffer(m_device, 5, &size, small.data()));
    for (size_t i = 0; i < small.size(); ++i)
        EXPECT_EQ(small[i], i < 12 ? 0 : 0x7777) << i;

    // Nothing read: the caller is told so rather than left with stale pixels, both when the
    // back end skips the read and still answers success (a lost device) and when it fails.
    m_layer.onRecord = nullptr;
    // With no onRecord the callback is never run. Success thus depends on the callback as well as
    // on the answer: DDI_OK alone still gives false and leaves the image as it was.
    for (uint32_t answer : {uint32_t(DDI_OK), uint32_t(DDI_ERR_NO_DEVICE)}) {
        m_layer.answers[DDI_CMD_READ_BACK_BUFFER] = answer;
        std::fill(image.begin(), image.end(), 9u);
        EXPECT_FALSE(GrDeviceReadBackBuffer(m_device, 0, &size, image.data())) << answer;
        EXPECT_EQ(image, std::vector<uint32_t>(12, 9u)) << answer;
    }

    EXPECT_DEATH(GrDeviceReadBackBuffer(m_device, 15, &size, image.data()),
                 "!\\(flags & IMG_FMT_COMPRESSED\\)");
    EXPECT_DEATH(GrDeviceReadBackBuffer(m_device, 0, &size, nullptr), "bits");
}

TEST_F(FrameTest, ADeviceResetGoesOutWithTheNextEndFrame) {
    const uint32_t id = IdOf(m_device, GR_KEY_DEVICE);
    // The back end reports the reset while it handles the clear, which means the device is called
    // back in the middle of its own flush.
    m_layer.onRecord = [id](uint32_t, const DdiCmdHead* r) {
        if (r->type == DDI_CMD_CLEAR)
            IGrDeviceNotifyReset(id);
    };
    m_layer.answers[DDI_CMD_CLEAR] = DDI_ERR_DEVICE_LOST;
    GrDeviceClear(m_device, 1, nullptr);
    EXPECT_TRUE(GrDeviceFlush(m_device)); // a lost device does not fail the flush
    m_layer.onRecord = nullptr;
    GrDeviceEndFrame(m_device);
    GrDeviceEndFrame(m_device);
    const auto ends = m_layer.OfType(DDI_CMD_END_FRAME);
    ASSERT_EQ(ends.size(), 2u);
    // The first end of frame carries the reset and uses it up; the second reports none.
    EXPECT_EQ(ends[0].Word(2), 1u);
    EXPECT_EQ(ends[1].Word(2), 0u);
}

TEST_F(FrameTest, TheFrameTimeGraphSmoothsShortFramesAndPassesHitches) {
    // Each end of frame hands the graph {ms, smoothed ms}.
    auto frameValues = [&](uint64_t advance) {
        // The clock moves before the frame ends, so the advance is the length of that frame. The
        // log is emptied first to leave exactly one graph record to read.
        s_fileTime += advance;
        m_layer.calls.clear();
        GrDeviceEndFrame(m_device);
        const auto graphs = m_layer.OfType(DDI_CMD_PERF_GRAPH);
        EXPECT_EQ(graphs.size(), 1u);
        const auto& cmd = graphs[0].As<DdiCmdPerfGraph>();
        // The values are copied into the pair because cmd refers into graphs, which ends with the
        // lambda.
        return std::pair<float, float>(cmd.values[0], cmd.values[1]);
    };
    s_fileTime = 5000000; // 0.5 s since the device's clock start of 0: a hitch
    auto v = frameValues(0);
    EXPECT_EQ(v.first, 500.0f);
    EXPECT_EQ(v.second, 0.5f * 1000.0f);

    // Known answers: the smoothing starts at 30 ms and moves an eighth of the way; what it
    // leaves behind is carried, and a hitch shows whole with the carry added.
    struct Step {
        uint64_t advance; // 100-ns units
        float ms;
        float shown;
    };
    // The carry is the sum of real minus shown time: 20 - 28.75 = -8.75, then 16 - 26.0625 =
    // -10.0625 more, which makes the -18.8125 added to the hitch.
    const Step steps[] = {
        {200000, 20.0f, 28.75f},      // 30 + (20 - 30) / 8; carries -8.75
        {160000, 16.0f, 26.0625f},    // 28.75 + (16 - 28.75) / 8 - 8.75 / 8
        {3000000, 300.0f, 281.1875f}, // 300 - 18.8125 carried
        {170000, 17.0f, 25.886719f},  // the carry is gone
    };
    // The average that is kept leaves out the carry's share. The second step shows 26.0625 but
    // keeps 27.15625, the hitch does not touch it, and the last step gives 27.15625 + (17 -
    // 27.15625) / 8 = 25.886719.
    for (const Step& step : steps) {
        v = frameValues(step.advance);
        EXPECT_EQ(v.first, step.ms);
        EXPECT_NEAR(v.second, step.shown, 1e-3f) << step.ms;
    }
    // The smoothing is process-wide: its reset starts over at 30 ms.
    IGrDeviceResetFrameTimeSmoothing();
    // The same 20 ms as in the first step gives the same 28.75, so neither the average nor the
    // carry survived the reset.
    v = frameValues(200000);
    EXPECT_NEAR(v.second, 28.75f, 1e-3f);
    // The graph the device draws is its own, titled for it.
    const uint32_t graphId = m_layer.OfType(DDI_CMD_PERF_GRAPH)[0].As<DdiCmdPerfGraph>().graphId;
    const char16_t* title = nullptr;
    // The outputs start with values that differ from the expected ones, so an output left
    // unwritten fails the checks.
    unsigned series = 0, toggles = 9;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const uint32_t* colors = nullptr;
    float lo = -1, hi = -1;
    uint32_t mask = 0;
    IGrPerfGraphGetInfo(graphId, &title, &series, &names, &colors, &lo, &hi, &toggles, &toggleNames,
                        &mask);
    EXPECT_EQ(std::u16string(title), u"Frame Time (ms)");
    ASSERT_EQ(series, 2u);
    EXPECT_EQ(std::u16string(names[0]), u"Time");
    EXPECT_EQ(std::u16string(names[1]), u"Smooth time");
    EXPECT_EQ(colors[0], 0xFF4040FFu);
    EXPECT_EQ(colors[1], 0xFFFFFF00u);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 100.0f);
    EXPECT_EQ(toggles, 0u);
}

} // namespace
