// Compass drawings and pings as other players send them: hostile sender, id, knot count and
// knots, replayed into one canvas over several updates, with the local pen mixed in.
#include "fuzz_input.h"
#include "game/char/chclinote.h"
#include "ui/game/map/compass/compasscanvas.h"
#include "ui/game/map/compass/compassint.h"
#include "ui/game/map/compass/compassint_test_util.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

uint32_t s_drawFuzzClock = 1;

CompassIntProcs DrawFuzzProcs() {
    CompassIntProcs p = CompassIntQuietProcs();
    p.clockMs = [] { return s_drawFuzzClock; };
    return p;
}
const CompassIntProcs s_drawFuzzProcs = DrawFuzzProcs();
constexpr uint32_t DRAW_FUZZ_FRAME = 1;
constexpr CompassView DRAW_FUZZ_VIEW{Rect2f{0, 20, 200, 220}, Coord2f{0, 0}, Coord2f{0, 1},
                                     Coord2f{0, 1}};

void DrawFuzzShutdown() {
    CompassCanvasRelease(DRAW_FUZZ_FRAME);
    CompassIntSetProcs(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        CompassIntSetProcs(&s_drawFuzzProcs);
        std::atexit(DrawFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    CompassCanvasRelease(DRAW_FUZZ_FRAME);
    CompassCanvasUpdate(DRAW_FUZZ_FRAME, DRAW_FUZZ_VIEW);
    CCompassCanvas* canvas = CompassCanvasOf(DRAW_FUZZ_FRAME, false);
    qvfuzz::Input input(data, size);
    while (input.Left()) {
        const uint32_t steer = input.U8();
        if (steer & 0x80) {
            // The local pen at a fuzzed frame point.
            const Coord2f point{float(int32_t(input.U16()) - 100), float(int32_t(input.U16()) - 100)};
            if ((steer & 3) == 0)
                canvas->BeginDrawing(point);
            else if ((steer & 3) == 1)
                canvas->ContinueDrawing(point);
            else
                canvas->EndDrawing(point);
        } else if (steer & 0x40) {
            const uintptr_t ping[2] = {input.U32(), input.U32()};
            CompassCanvasNotify(DRAW_FUZZ_FRAME, UI_MSG_CHAR_COMPASS_PING, ping, nullptr);
        } else {
            const uint32_t sender = input.U32(), id = input.U8();
            const uint32_t count = input.U8();
            int32_t knots[2 * 40] = {};
            for (uint32_t i = 0; i < 2 * 40 && input.Left(); ++i)
                knots[i] = int32_t(input.U32());
            const UiMsgCharCompassDrawing drawing{sender, id, count, knots};
            // A count past the 16 a batch holds is refused before any knot is read.
            CompassCanvasNotify(DRAW_FUZZ_FRAME, UI_MSG_CHAR_COMPASS_DRAWING, &drawing, nullptr);
        }
        s_drawFuzzClock += steer & 0x3F;
        canvas->Update(DRAW_FUZZ_VIEW);
    }
    return 0;
}
