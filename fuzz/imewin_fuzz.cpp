// Input-method windows: hostile candidate and reading records (the input method's words and
// packed texts) shown by the candidate and reading windows, laid out, measured and drawn on
// the frame system's checking stand-ins. The first 48 bytes are the two records' words; the
// rest is the texts, whose byte count each record gives (cut to what is there, as the frame
// system's input part does).
#include "base/rtl/handle.h"
#include "controls/ctlime.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_local.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class ImeFuzzDevice : public CRefObject {};

uint32_t s_cand, s_reading;
HANDLE s_device;

void Start() {
    FrameSeamsResetHost();
    FrameSystemInstall();
    s_device = HandleCreate(new ImeFuzzDevice, "HGrDevice", HANDLE_KEY('g', 'r', 'd', 'v'), nullptr,
                            nullptr);
    FrameInit(s_device);
    std::atexit([] {
        FrameShutdown();
        if (EventGrGetDevice())
            EventGrRelease();
        HandleClose(s_device);
    });
    // Content is built by hand below, outside the content part's rebuild pass.
    FrameSeamsGet().contentAddModels = [](Frame*, unsigned, unsigned, FrameModel* const*) {};
    FrameSetScreenSize(1024, 768);
    s_cand = FrameCreate(0, 0, 1, CtlImeCandProc, nullptr, nullptr);
    s_reading = FrameCreate(0, 0, 2, CtlImeReadingProc, nullptr, nullptr);
    FrameSetRect(s_cand, Coord2f{10, 10}, Coord2f{400, 40});
    FrameSetRect(s_reading, Coord2f{10, 100}, Coord2f{200, 120});
}

void Draw(uint32_t frameId, Coord2f size) {
    FrameUpdateContentParams p{0xFFFFFFFFu, size, Rect2f{0, 0, size.x, size.y},
                               Rect2f{0, 0, size.x, size.y}};
    IFrameSend(IFrameFromId(frameId), FRAME_MSG_UPDATE_CONTENT, &p, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!s_cand)
        Start();
    qvfuzz::Input in(data, size);
    FrameMsgImeCandidates cand;
    for (uint32_t& word : cand.header)
        word = in.U32();
    FrameMsgImeReading reading;
    for (uint32_t& word : reading.header)
        word = in.U32();
    size_t got = 0;
    const uint8_t* texts = in.Rest(&got);
    if (cand.header[7] > got)
        cand.header[7] = uint32_t(got);
    if (reading.header[3] > got)
        reading.header[3] = uint32_t(got);
    cand.data = texts;
    reading.data = texts;
    FrameSendMsg(s_cand, CTL_IMECAND_MSG_SET_CANDIDATES, &cand, nullptr);
    FrameSendMsg(s_reading, CTL_IMEREADING_MSG_SET_READINGS, &reading, nullptr);
    FrameInvalidateLayout(s_cand);
    FrameInvalidateLayout(s_reading);
    FrameLayoutRun();
    FrameMeasure(s_cand, Coord2f{float(cand.header[0] % 1000), 40});
    FrameMeasure(s_reading, Coord2f{300, 300});
    Draw(s_cand, Coord2f{400, 40});
    Draw(s_reading, Coord2f{200, 120});
    return 0;
}
