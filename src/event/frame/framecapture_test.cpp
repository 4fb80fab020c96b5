/*
 * Runs the frame capture as the program does, through FrameInit, IFrameCaptureFrame and
 * FrameShutdown, and checks the bitmaps it leaves in a temporary data folder. The fixture points
 * XDG_DATA_HOME at that folder, but creating "Capture" is left to the tests, since its presence
 * switches the capture on. A fake renderer fills the back buffer with a pattern made from position
 * and frame number and logs its calls in s_mode, so file contents can be traced back to a screen
 * pixel and a frame.
 */
#include "event/frame/framecapture.h"

#include "os/os_test_util.h"
#include "base/rtl/bytes.h"
#include "event/frame/frame_test_util.h"
#include "event/frame/frameapi.h"

using namespace frametest;

namespace {

// Net count of cursor calls: a show adds 1, a hide subtracts 1, so a single hide leaves -1.
int s_cursorShows;

// What the renderer was asked: the device, the last mode metric set, the selected mode (-1
// none), reads.
struct ModeLog {
    HANDLE device = nullptr;
    // Each call overwrites the last one. The set-up sends the width metric before the height, so
    // the height is what remains here.
    unsigned mode = 0, metric = 0;
    uint32_t value = 0;
    int selected = -1;
    unsigned reads = 0;
};
ModeLog s_mode;

class FrameCaptureTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("XDG_DATA_HOME");
        m_oldData = old ? old : "";
        m_hadData = old != nullptr;
        setenv("XDG_DATA_HOME", m_temp.Path().c_str(), 1);
        // The capture looks the data folder up without creating it, so the fixture has to make it.
        mkdir((m_temp.Path() + "/Quillvane").c_str(), 0755);
        FrameSeamsResetHost();
        FrameCaptureInstall();
        FrameSeams& seams = FrameSeamsGet();
        // The flag is read when the seam is called, so a test can still change it after SetUp, as
        // long as it does so before FrameInit.
        seams.isPlayback = [] { return s_playback; };
        s_cursorShows = 0;
        seams.cursorShow = [](uint32_t show) { s_cursorShows += show ? 1 : -1; };
        s_frame = 0;
        s_mode = {};
        FrameCaptureInstallRenderer(&s_renderer);
        m_device = HandleCreate(new TestDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'),
                                nullptr, nullptr);
    }
    void TearDown() override {
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(m_device);
        FrameSeamsResetHost();
        // Null also rearms the log-once flag, so a missing renderer is reported again later.
        FrameCaptureInstallRenderer(nullptr);
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string Folder() const { return m_temp.Path() + "/Quillvane/Capture"; }
    void MakeFolder() { mkdir(Folder().c_str(), 0755); }

    // SetUp does not reset this, so each test sets it before FrameInit.
    static inline bool s_playback = true;
    static inline unsigned s_frame = 0;
    // A back buffer whose pixel (x, y) is 0xFF000000 | x << 8 | y, top row first.
    static constexpr FrameCaptureRenderer s_renderer = {
        .setModeMetric =
            [](HANDLE device, unsigned mode, unsigned metric, uint32_t value) {
                s_mode.device = device;
                s_mode.mode = mode;
                s_mode.metric = metric;
                s_mode.value = value;
            },
        .selectMode =
            [](HANDLE device, unsigned mode) {
                EXPECT_EQ(device, s_mode.device);
                s_mode.selected = int(mode);
            },
        .readBackBuffer =
            [](HANDLE, uint32_t* argb, unsigned w, unsigned h) {
                ++s_mode.reads;
                for (unsigned y = 0; y < h; ++y)
                    for (unsigned x = 0; x < w; ++x)
                        argb[y * w + x] =
                            0xFF000000u | (x & 0xFF) << 8 | (y & 0xFF) | 0x10000u * s_frame;
                // The frame number went into the red byte. It counts from 0 like the file numbers,
                // so file 3 holds red 3.
                ++s_frame;
                return true;
            },
    };
    OsTempFolder m_temp;
    std::string m_oldData;
    bool m_hadData = false;
    HANDLE m_device = nullptr;
};

} // namespace

TEST_F(FrameCaptureTest, PlaybackWithoutFolderOnlyHidesTheCursor) {
    s_playback = true;
    FrameInit(m_device);
    EXPECT_EQ(s_cursorShows, -1);
    EXPECT_FALSE(IFrameCaptureIsOn());
    EXPECT_EQ(s_mode.selected, -1);
    // With the capture off this returns before it reaches the renderer.
    IFrameCaptureFrame();
    EXPECT_EQ(s_mode.reads, 0u);
}

TEST_F(FrameCaptureTest, NormalRunsNeverCapture) {
    MakeFolder();
    s_playback = false;
    FrameInit(m_device);
    EXPECT_EQ(s_cursorShows, 0);
    EXPECT_FALSE(IFrameCaptureIsOn());
    IFrameCaptureFrame();
    EXPECT_FALSE(OsFileExists(Folder() + "/00000000.bmp"));
}

TEST_F(FrameCaptureTest, EveryCapturedFrameIsANumberedBitmap) {
    MakeFolder();
    s_playback = true;
    FrameInit(m_device);
    ASSERT_TRUE(IFrameCaptureIsOn());
    // The mode is fixed on the device being started, before the event layer holds it.
    EXPECT_EQ(s_mode.device, m_device);
    EXPECT_EQ(s_mode.selected, 1);
    EXPECT_EQ(s_mode.mode, 1u);
    // Metric 11 with value 480 is the height, the second of the two metrics sent.
    EXPECT_EQ(s_mode.metric, 11u);
    EXPECT_EQ(s_mode.value, 480u);
    for (int i = 0; i < 10; ++i)
        IFrameCaptureFrame();
    EXPECT_EQ(IFrameCaptureCounter(), 10u);
    EXPECT_TRUE(OsFileExists(Folder() + "/00000009.bmp"));
    EXPECT_FALSE(OsFileExists(Folder() + "/00000010.bmp"));

    const std::string bmp = OsReadFile(Folder() + "/00000003.bmp");
    // A row is 640 * 3 = 1920 bytes, already a multiple of 4, so no padding adds to the size.
    ASSERT_EQ(bmp.size(), 54u + 640 * 480 * 3);
    const auto* b = reinterpret_cast<const uint8_t*>(bmp.data());
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(ByteLoadLe32(b + 2), 54u + 640 * 480 * 3);
    EXPECT_EQ(ByteLoadLe32(b + 10), 54u);
    EXPECT_EQ(ByteLoadLe32(b + 14), 40u);
    EXPECT_EQ(ByteLoadLe32(b + 18), 640u);
    EXPECT_EQ(ByteLoadLe32(b + 22), 480u);
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    // The file's first row is the screen's bottom row (y 479); bytes are B, G, R.
    auto pixel = [&](unsigned x, unsigned fileRow) {
        const uint8_t* p = b + 54 + (size_t(fileRow) * 640 + x) * 3;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // 479 & 0xFF is 223, the blue byte; x is 0, so green is 0.
    EXPECT_EQ(pixel(0, 0), 0x030000u | (479 & 0xFF));
    EXPECT_EQ(pixel(5, 479), 0x030500u);
    // File row 100 is screen row 479 - 100 = 379. The low bytes of 300 and 379 are 44 and 123,
    // giving 0x032C7B.
    EXPECT_EQ(pixel(300, 100), 0x030000u | (300 & 0xFF) << 8 | (379 & 0xFF));

    FrameShutdown();
    EXPECT_FALSE(IFrameCaptureIsOn());
}

TEST_F(FrameCaptureTest, ANewStartNumbersFromZero) {
    MakeFolder();
    s_playback = true;
    FrameInit(m_device);
    IFrameCaptureFrame();
    IFrameCaptureFrame();
    // The shutdown frees the images and clears their pointers, which the next set-up asserts are
    // null.
    FrameShutdown();
    EventGrRelease();
    FrameInit(m_device);
    // IFrameCaptureEnd leaves the counter at 2; it is the second set-up that zeroes it.
    EXPECT_EQ(IFrameCaptureCounter(), 0u);
}

// Without a renderer behind the capture nothing can be read: no file is written (a file of
// stale pixels would pass for the frame), while the numbering goes on.
TEST_F(FrameCaptureTest, WithoutARendererNoFrameIsWritten) {
    MakeFolder();
    s_playback = true;
    FrameCaptureInstallRenderer(nullptr);
    FrameInit(m_device);
    // The folder alone turns the capture on; the null renderer only makes the reads fail.
    ASSERT_TRUE(IFrameCaptureIsOn());
    IFrameCaptureFrame();
    IFrameCaptureFrame();
    EXPECT_FALSE(OsFileExists(Folder() + "/00000000.bmp"));
    EXPECT_FALSE(OsFileExists(Folder() + "/00000001.bmp"));
    // The counter is raised before the read, so failed frames use up their numbers.
    EXPECT_EQ(IFrameCaptureCounter(), 2u);
}
