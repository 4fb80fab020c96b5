// Mission score boxes, the score summary banner and the score history's line: hostile box
// messages (as the server's words arrive after the mission and character services decode them)
// to one box container and one banner per run, with layout passes, moves and timer ticks between
// them, and lines built from fuzzed score samples and scroll positions. Text words point to
// fuzzed, terminated buffers or are null.
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"
#include "fuzz_input.h"
#include "game/mission/msnteam.h"
#include "ui/game/pvp/score/scorebox.h"
#include "ui/game/pvp/score/scorehistory.h"
#include "ui/game/pvp/score/scoresummary.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// The first call builds a frame system, device, text and property context that serve the whole
// process, while each run creates its own two frames and destroys them at the end. Input bytes are
// consumed strictly in order: placement and the banner's first teams, then up to 16 steps, each
// picking its operation by a byte modulo 6. Layout runs after every step, so one change is laid
// out before the next arrives. The clock lives outside the runs and carries over from one input to
// the next.
class ScoreBoxFuzzDevice : public CRefObject {};
class ScoreBoxFuzzMaterial : public CRefObject {};

HANDLE s_scoreBoxFuzzDevice;
PropContext* s_scoreBoxFuzzContext;
// The value GetScore returns whatever its argument; only the timer step changes it.
uint32_t s_scoreBoxFuzzMs;

int ScoreBoxFuzzPulse(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

const ScoreBoxProcs s_scoreBoxFuzzProcs = {
    .GetScore = [](uint32_t) { return s_scoreBoxFuzzMs; },
    // A material for every icon the boxes show, so icons are made and laid out too.
    .IconMaterial = [](uint32_t, uint32_t) -> HANDLE {
        // Each call makes a new object, so every handle needs its own ReleaseMaterial.
        return HandleCreate(new ScoreBoxFuzzMaterial, "HGrMaterial", HANDLE_KEY('g', 'r', 'm', 't'),
                            nullptr, nullptr);
    },
    .ReleaseMaterial = [](HANDLE material) { HandleClose(material); },
    .pulseProc = ScoreBoxFuzzPulse,
};

// Runs at exit. The procs are uninstalled first, the context stops being current before it is
// destroyed, and the device handle is closed only after the frame system is down.
void ScoreBoxFuzzShutdown() {
    ScoreBoxInstall(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(s_scoreBoxFuzzContext);
    FrameShutdown();
    if (EventGrGetDevice())
        EventGrRelease();
    HandleClose(s_scoreBoxFuzzDevice);
    FrameSeamsResetHost();
}

// A text: null, an empty text, a valid coded text or fuzzed units, kept in `slot`.
const char16_t* TextOf(qvfuzz::Input* in, std::u16string* slot) {
    switch (in->U8() % 4) {
    case 0:
        return nullptr;
    case 1:
        // Still yields a pointer to a terminator, which callers can tell apart from null.
        slot->clear();
        break;
    case 2:
        *slot = TextEncodeId(in->U16());
        break;
    default: {
        slot->clear();
        // At most 129 units are read. A zero unit is dropped but still counts, so the text never
        // holds an early terminator.
        for (uint32_t n = in->U8() % 130; n > 0 && in->Left() > 0; --n)
            if (const char16_t ch = char16_t(in->U16()))
                slot->push_back(ch);
        break;
    }
    }
    // The pointer holds only until `slot` is next changed or destroyed.
    return slot->c_str();
}

// An odd flag byte adds a high half. Shifting by 31 and then 1 avoids an undefined shift by 32
// where uintptr_t has 32 bits; with 64 bits, a high half of 1 gives 0x100000000.
uintptr_t Word(qvfuzz::Input* in) {
    const uint32_t low = in->U32();
    return (in->U8() & 1) ? (uintptr_t(in->U32()) << 31 << 1) | low : low;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        FrameSeamsResetHost();
        FrameSystemInstall();
        s_scoreBoxFuzzDevice = HandleCreate(new ScoreBoxFuzzDevice, "HGrDevice",
                                            HANDLE_KEY('g', 'r', 'd', 'v'), nullptr, nullptr);
        FrameInit(s_scoreBoxFuzzDevice);
        TextRegister();
        s_scoreBoxFuzzContext = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_scoreBoxFuzzContext);
        ScoreBoxInstall(&s_scoreBoxFuzzProcs);
        std::atexit(ScoreBoxFuzzShutdown);
        return true;
    }();
    (void)s_ready;
    qvfuzz::Input in(data, size);
    const uint32_t container = FrameCreate(0, 0, 1, ScoreBoxContainerProc, nullptr, nullptr);
    FrameSetRect(container, Coord2f{float(in.U16() % 1024), float(in.U16() % 768)},
                 Coord2f{float(in.U16() % 600), float(in.U16() % 600)});
    // Slots 0 and 1 serve both the banner's first teams and later box records, so a record step
    // rewrites the texts the banner was created with.
    std::u16string texts[4];
    // Braces fix left-to-right evaluation, so the same input always fills the same fields.
    ScoreSummaryTeams first{Word(&in), TextOf(&in, &texts[0]), Word(&in), TextOf(&in, &texts[1]),
                            Word(&in)};
    const uint32_t banner = FrameCreate(0, 0, 2, ScoreSummaryProc, &first, nullptr);
    FrameSetRect(banner, Coord2f{0, 0}, Coord2f{float(in.U16() % 800), 80});
    for (unsigned n = 0; n < 16 && in.Left() > 0; ++n) {
        switch (in.U8() % 6) {
        case 0: {
            ScoreBoxRecord r{};
            r.flags = Word(&in);
            r.timerLimit = Word(&in);
            r.caption = TextOf(&in, &texts[0]);
            r.captionColor = Word(&in);
            r.label = TextOf(&in, &texts[1]);
            r.labelColor = Word(&in);
            r.icon = Word(&in) % 40;
            r.iconColor = Word(&in);
            // The first word is 0 to 8; a byte divisible by 8 sends a null record.
            uintptr_t words[] = {Word(&in) % 9,
                                 (in.U8() % 8) ? reinterpret_cast<uintptr_t>(&r) : 0};
            FrameBroadcastMsg(UI_MSG_MISSION_SRV1AC, words, nullptr);
            break;
        }
        case 1: {
            uintptr_t words[] = {Word(&in)};
            FrameBroadcastMsg(UI_MSG_MISSION_SRV1AD, words, nullptr);
            break;
        }
        case 2:
            FrameSetRect(container, Coord2f{float(in.U16() % 1024), float(in.U16() % 768)},
                         Coord2f{float(in.U16() % 600), float(in.U16() % 600)});
            break;
        case 3:
            // The clock may jump either way, independently of the half second the timers advance.
            s_scoreBoxFuzzMs = in.U32();
            FrameTimerAdvance(0.5f);
            break;
        case 4: {
            ScoreSummaryTeams t{Word(&in), TextOf(&in, &texts[2]), Word(&in),
                                TextOf(&in, &texts[3]), Word(&in)};
            FrameSendMsg(banner, SCORE_SUMMARY_MSG_SET, &t, nullptr);
            break;
        }
        case 5: {
            std::vector<uint32_t> samples(in.U16() % 4096);
            for (uint32_t& v : samples)
                v = (in.U8() & 1) ? in.U32() : in.U8();
            const uint32_t scroll = in.U32();
            // A byte with its low three bits clear, such as 8, gives a NaN width; 9 gives a finite
            // one.
            const float width = (in.U8() & 7) ? float(in.U16())
                                              : std::numeric_limits<float>::quiet_NaN();
            // The signed cast allows negative heights: 0xFFFF becomes -1.
            const float height = float(int16_t(in.U16()));
            ScoreHistoryRibbon ribbon;
            ScoreHistoryBuildRibbon(samples.data(), uint32_t(samples.size()), scroll, width,
                                    height, &ribbon);
            // Every index must name an existing vertex; an empty ribbon passes.
            for (const uint16_t i : ribbon.indices)
                if (i >= ribbon.vertices.size())
                    std::abort();
            break;
        }
        default:
            break;
        }
        FrameLayoutRun();
    }
    FrameDestroy(banner);
    FrameDestroy(container);
    // One more layout pass with both frames destroyed, while the texts are still alive.
    FrameLayoutRun();
    return 0;
}
