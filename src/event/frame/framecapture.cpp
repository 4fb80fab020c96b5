#include "event/frame/framecapture.h"

#include "os/path.h"
#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/rtl/ioretry.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"

#include <atomic>
#include <cerrno>
// The system's calls directly: the file layer's FileWrite reports no failure, and a capture that
// could not be written (a full disk) must say so.
// Written with POSIX calls: the file layer's FileWrite reports no failure, and a screenshot
// that was not written must say so.
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr unsigned CAPTURE_PIXELS = FRAME_CAPTURE_WIDTH * FRAME_CAPTURE_HEIGHT;
constexpr unsigned CAPTURE_MODE = 1;
constexpr unsigned MODE_METRIC_WIDTH = 10;
constexpr unsigned MODE_METRIC_HEIGHT = 11;
constexpr unsigned BMP_HEADER_BYTES = 54;

struct FrameCapture {
    uint32_t* captureBits = nullptr; // ARGB 8888, top row first
    uint8_t* bufferBits = nullptr;   // RGB 888 (B, G, R bytes), top row first
    uint32_t counter = 0;
    char16_t folder[PATH_MAX_CHARS] = {};
};
FrameCapture s_capture;

// The folder "Capture" in the user's data folder, whether or not it exists. The data folder is
// not created here: a user without one has nothing to capture into.
bool CaptureFolder(char16_t* dest, unsigned destChars) {
    char native[PATH_NATIVE_BYTES];
    if (!OsGetUserFolderNative(PATH_FOLDER_DATA, native, sizeof native, false))
        return false;
    char16_t data[PATH_MAX_CHARS];
    const unsigned chars = OsNarrowToWide(data, native, PATH_MAX_CHARS);
    if (!chars || chars + 1 >= PATH_MAX_CHARS)
        return false;
    return PathMake(dest, destChars, data, u"Capture", nullptr);
}

bool WriteAll(int fd, const uint8_t* data, uint32_t bytes) {
    return IoRetryTransfer(bytes, [&](uint32_t done) -> int64_t {
               return write(fd, data + done, bytes - done);
           }).done == bytes;
}

} // namespace

bool FrameWriteBmp24(const char16_t* path, const uint8_t* rgb, unsigned width, unsigned height) {
    ASSERTMSG(path && rgb, "path && rgb");
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint64_t imageBytes = uint64_t(rowBytes) * height;
    if (!width || !height || imageBytes + BMP_HEADER_BYTES > 0x7FFFFFFF)
        return false;
    uint8_t header[BMP_HEADER_BYTES] = {'B', 'M'};
    ByteStoreLe32(header + 2, uint32_t(imageBytes) + BMP_HEADER_BYTES); // file size
    ByteStoreLe32(header + 10, BMP_HEADER_BYTES);                       // pixel offset
    ByteStoreLe32(header + 14, 40);                                     // info header size
    ByteStoreLe32(header + 18, width);
    ByteStoreLe32(header + 22, height); // positive: the bottom row comes first
    header[26] = 1;                     // planes
    header[28] = 24;                    // bits per pixel
    ByteStoreLe32(header + 34, uint32_t(imageBytes));
    ByteStoreLe32(header + 38, 2835); // 72 dpi
    ByteStoreLe32(header + 42, 2835);

    char native[PATH_NATIVE_BYTES];
    if (!OsPathToNative(native, path, sizeof native))
        return false;
    const int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, header, sizeof header);
    uint8_t* row = static_cast<uint8_t*>(MemAlloc(rowBytes, MEM_FLAG_ZERO, MEM_HERE));
    for (unsigned y = height; ok && y-- > 0;) {
        std::memcpy(row, rgb + size_t(y) * width * 3, size_t(width) * 3);
        ok = WriteAll(fd, row, rowBytes);
    }
    MemFree(row);
    if (close(fd) != 0)
        ok = false;
    return ok;
}

namespace {

std::atomic<bool> s_noCaptureRenderer{false};

void NoCaptureRenderer() {
    if (UpcallFirstMiss(&s_noCaptureRenderer))
        LogMissingService("Screen capture: no renderer");
}
void NoModeMetric(HANDLE, unsigned, unsigned, uint32_t) {
    NoCaptureRenderer();
}
void NoSelectMode(HANDLE, unsigned) {
    NoCaptureRenderer();
}
bool NoReadBackBuffer(HANDLE, uint32_t*, unsigned, unsigned) {
    NoCaptureRenderer();
    return false;
}

constexpr FrameCaptureRenderer s_nullCaptureRenderer = {
    .setModeMetric = NoModeMetric,
    .selectMode = NoSelectMode,
    .readBackBuffer = NoReadBackBuffer,
};
constinit CUpcall<FrameCaptureRenderer> s_captureRenderer(&s_nullCaptureRenderer);

} // namespace

void FrameCaptureInstallRenderer(const FrameCaptureRenderer* renderer) {
    s_captureRenderer.Install(renderer);
    if (!renderer)
        s_noCaptureRenderer.store(false, std::memory_order_relaxed);
}

void IFrameCaptureSetUp(HANDLE device) {
    FrameShowCursor(0);
    char16_t folder[PATH_MAX_CHARS];
    if (!CaptureFolder(folder, PATH_MAX_CHARS))
        return;
    CArray<PathFoundFile> found(1);
    PathFindFiles(&found, folder, PATH_FIND_FOLDERS);
    if (!found.Count())
        return;
    const FrameCaptureRenderer& renderer = s_captureRenderer.Get();
    renderer.setModeMetric(device, CAPTURE_MODE, MODE_METRIC_WIDTH, FRAME_CAPTURE_WIDTH);
    renderer.setModeMetric(device, CAPTURE_MODE, MODE_METRIC_HEIGHT, FRAME_CAPTURE_HEIGHT);
    renderer.selectMode(device, CAPTURE_MODE);
    ASSERTMSG(!s_capture.captureBits, "!s_captureBits");
    s_capture.captureBits = static_cast<uint32_t*>(
        MemAlloc(CAPTURE_PIXELS * sizeof(uint32_t), MEM_FLAG_ZERO, MEM_HERE));
    ASSERTMSG(!s_capture.bufferBits, "!s_bufferBits");
    s_capture.bufferBits = static_cast<uint8_t*>(MemAlloc(CAPTURE_PIXELS * 3, 0, MEM_HERE));
    StrCopy(s_capture.folder, folder, PATH_MAX_CHARS);
    // Numbering restarts with every program start.
    s_capture.counter = 0;
}

void IFrameCaptureFrame() {
    if (!s_capture.captureBits)
        return;
    char16_t name[16];
    StrPrintf(name, 16, u"%08u.bmp", s_capture.counter);
    ++s_capture.counter;
    char16_t path[PATH_MAX_CHARS];
    const bool named = PathMake(path, PATH_MAX_CHARS, s_capture.folder, name, nullptr);

    // A frame that could not be read is not written: a file of stale pixels would pass for it.
    if (!s_captureRenderer.Get().readBackBuffer(EventGrGetDevice(), s_capture.captureBits,
                                                FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT)) {
        LogMsg(LOG_ERROR, "Screen capture %u not read", s_capture.counter - 1);
        return;
    }
    ASSERTMSG(s_capture.bufferBits, "s_bufferBits");
    const uint32_t* src = s_capture.captureBits;
    uint8_t* dst = s_capture.bufferBits;
    for (unsigned i = 0; i < CAPTURE_PIXELS; ++i, dst += 3) {
        const uint32_t argb = src[i];
        dst[0] = uint8_t(argb);
        dst[1] = uint8_t(argb >> 8);
        dst[2] = uint8_t(argb >> 16);
    }
    // A file that cannot be written is skipped; the next frame tries again.
    if (!named ||
        !FrameWriteBmp24(path, s_capture.bufferBits, FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT))
        LogMsg(LOG_ERROR, "Screen capture %u not written", s_capture.counter - 1);
}

void IFrameCaptureEnd() {
    if (!s_capture.captureBits)
        return;
    MemFree(s_capture.captureBits);
    ASSERTMSG(s_capture.bufferBits, "s_bufferBits");
    MemFree(s_capture.bufferBits);
    s_capture.captureBits = nullptr;
    s_capture.bufferBits = nullptr;
}

bool IFrameCaptureIsOn() {
    return s_capture.captureBits != nullptr;
}

uint32_t IFrameCaptureCounter() {
    return s_capture.counter;
}

void FrameCaptureInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.preparePlaybackCapture = IFrameCaptureSetUp;
    seams.captureFrame = IFrameCaptureFrame;
}
