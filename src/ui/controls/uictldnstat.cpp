/*
 * Shows download activity and connection figures in a small indicator, and the time in a clock.
 * UiDnStatUpdate decides on each frame update whether download tracking runs and whether the
 * picture shows; CDnStat applies that result and rebuilds its tooltip with UiDnStatBuildTooltip.
 * The enabled and tracking flags are shared by all indicators, while idle time and last figure
 * belong to each one. CClock refreshes its text from a timer that it sets again on every tick.
 * Outside data comes through two procedure tables, which the Install functions can replace.
 */
#include "ui/controls/uictldnstat.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "const/constkey.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "game/mission/mscliapi.h"
#include "game/mission/msclitravel.h"
#include "gr/perf.h"
#include "net/cli/gcgame.h"
#include "net/download/download.h"
#include "os/netaddr.h"
#include "os/systime.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictlinstance.h"
#include "ui/root/uitip.h"

#include <atomic>

namespace {

// Tracking, the batch flag and progress go to the download layer.
uint32_t DnStatProgress() {
    uint32_t bytes = 0;
    return DownloadGetProgress(&bytes);
}
constexpr UiDnStatProcs s_defaults = {
    .isBatching = DownloadIsBatching,
    .track = DownloadTrack,
    .flushStats = DownloadFlushStats,
    .getProgress = DnStatProgress,
};
// constinit guarantees initialisation before any dynamic initialiser runs, so the table can be
// used from the start.
constinit CUpcall<UiDnStatProcs> s_procs(&s_defaults);

bool s_enabled;
bool s_tracking;

// Ends tracking for all indicators together. Both callers check s_tracking first, so the
// statistics are flushed once for each period of tracking.
void StopTracking() {
    s_tracking = false;
    s_procs.Get().flushStats();
}

} // namespace

void UiDnStatInstall(const UiDnStatProcs* procs) {
    s_procs.Install(procs);
}

const UiDnStatProcs& UiDnStatSvc() {
    return s_procs.Get();
}

// Enabling only permits tracking; the next UiDnStatUpdate that finds a batch running starts it.
// Disabling stops it at once, and a visible indicator learns of it at its next update, where show
// stays false.
void UiDnStatEnable(uint32_t on) {
    s_enabled = on != 0;
    if (!s_enabled && s_tracking)
        StopTracking();
}

bool UiDnStatIsEnabled() {
    return s_enabled;
}

bool UiDnStatIsTracking() {
    return s_tracking;
}

// Clears the flags without flushing statistics and leaves the installed procedure tables in place.
void UiDnStatResetForTest() {
    s_enabled = s_tracking = false;
}

// Advances one indicator by elapsed seconds and reports what changed. While disabled, or with
// neither tracking nor a batch, show stays false and a visible indicator is told to hide.
// Otherwise it stays visible while a batch runs, when the figure has just moved, or until
// UI_DNSTAT_IDLE_SECONDS have passed since the last movement.
UiDnStatStep UiDnStatUpdate(UiDnStat* state, float elapsed) {
    state->idle += elapsed;
    bool show = false;
    bool changed = false;
    uint32_t figure = state->figure;
    if (s_enabled) {
        const UiDnStatProcs& procs = s_procs.Get();
        const bool batching = procs.isBatching();
        if (s_tracking || batching) {
            if (!s_tracking) {
                // Tracking starts with a fresh idle period, so the indicator doesn't vanish at
                // once if the batch ends before any progress is seen.
                state->idle = 0;
                s_tracking = true;
                procs.track(0, 0);
            }
            figure = procs.getProgress();
            changed = figure != state->figure;
            show = changed || state->idle <= UI_DNSTAT_IDLE_SECONDS || batching;
        }
    }
    // Must be built before the state is updated below, because showChanged compares with the old
    // value of shown.
    UiDnStatStep step = {show != state->shown, changed};
    if (step.showChanged) {
        state->shown = show;
        // Tracking ends only on the step from shown to hidden. If UiDnStatEnable has already
        // stopped it, s_tracking is false and no second flush happens.
        if (!show && s_tracking)
            StopTracking();
    }
    if (changed) {
        // Measures the idle time from this latest movement of the figure.
        state->idle = 0;
        state->figure = figure;
    }
    return step;
}

uint32_t UiDnStatIconState(uint32_t latestPing, uint32_t averagePing) {
    // Both pings at zero count as no measurement. A zero latest ping with a non-zero average still
    // gives icon 0.
    if (!latestPing && !averagePing)
        return UI_DNSTAT_NO_ICON;
    // The average plays no part here. 249 gives icon 0, 250 and 749 give 1, and 750 gives 2.
    return latestPing < 250 ? 0 : latestPing < 750 ? 1 : 2;
}

UiDnStatFigureText UiDnStatFigure(uint32_t bytes) {
    // The limit is 1000 x 1024, so the smaller unit never shows more than three digits: 1023999 >>
    // 10 is 999.
    if (bytes < 1024000)
        return {47336, bytes >> 10, 0};
    // Whole units and one decimal digit, both rounded down. 1536000 gives 1 and 15 % 10 = 5, and
    // 1024000 gives 1 and 0.
    return {47337, bytes / 1024000, bytes / 102400 % 10};
}

namespace uictldnstat {

// ---- What the tooltip and the clock read ----

// The mission client's game server; a first byte of 0 is none.
bool MissionServerAddress(NetAddr* out) {
    MissionCliGetServerAddress(out);
    return *reinterpret_cast<const uint8_t*>(out) != 0;
}
constexpr uint32_t PERF_COUNTER_FRAME_RATE = 4;
constexpr uint32_t PERF_PERIOD = 3;
uint32_t FrameRate() {
    return GrPerfGetCounter(PERF_COUNTER_FRAME_RATE, PERF_PERIOD);
}
constexpr UiDnStatInfoProcs s_infoDefaults = {
    .getPing = GcGetPing,
    .getFrameRate = FrameRate,
    .getServerAddress = MissionServerAddress,
    .getLocalTime = TimeGetClockFileTime,
    .getServerTime = MissionCliGetServerTime,
    .getTimeFormatFlags = OsGetTimeFormatFlags,
};
constinit CUpcall<UiDnStatInfoProcs> s_info(&s_infoDefaults);

// ---- Tooltip ----

enum : uint32_t {
    TEXT_SEPARATOR = 2,
    TEXT_FIGURE = 8,
    TEXT_FRAME_RATE = 47357,
    TEXT_PING = 47339,
    TEXT_SERVER = 47338,
    TEXT_KILOBYTES = 47336,
};
constexpr uint32_t ADDRESS_CHARS = 32;

// Goes before each block of the tooltip except the first, so a block that is left out leaves no
// stray gap.
void Separator(CArray<char16_t>* out) {
    TextBufferAppendId(out, TEXT_SEPARATOR);
    TextBufferAppendId(out, TEXT_SEPARATOR);
}

// Lays a child out over the whole client rect of a rect-changed message.
void PlaceChild(uint32_t frame, uint32_t code, uint32_t placement, const void* rectChanged) {
    const auto* r = static_cast<const FrameMsgRectChanged*>(rectChanged);
    // A null message also ends up as child 0, so the return below guards r as well as a missing
    // child.
    const uint32_t child = r ? FrameGetChild(frame, code) : 0;
    if (!child)
        return;
    Rect2f rect{0, 0, r->clientSize.x, r->clientSize.y};
    FrameLayoutInMargins(child, placement, &rect, nullptr);
}

// ---- Indicator ----

constexpr uint32_t TIMER_INFO = 0;
constexpr float INFO_PERIOD = 1.0f;
constexpr uint32_t MOUSE_SET = 0x10, MOUSE_CLEAR = 0x28;
constexpr uint32_t PICTURE_STYLES = 0x100;
constexpr uint32_t PICTURE_TEX_OP = 7;
constexpr uint32_t PICTURE_TEX_FLAGS = 384;
constexpr uint32_t PICTURE_MATERIAL_FLAGS = 0x3E0;
constexpr float ICON_SIZE = 16.0f;
constexpr uint32_t ICON_COUNT = 4;
// Four icons of 16 side by side; this width, ICON_SIZE and ICON_COUNT must agree.
constexpr uint32_t ICON_ART_WIDTH = 64;
constexpr unsigned ICON_LAYER = 0;
constexpr uint32_t PLACE_CENTRE = 2;
constexpr uint32_t TOOLTIP_PLACEMENT_FLAGS = 3;
constexpr uint32_t TOOLTIP_PLACEMENT_VALUE = 12;

HANDLE s_icons; // shared by every indicator, from the first use of the class to the end

// Builds the material for the indicator's picture. The caller owns the result and must release it;
// null means that the texture could not be loaded.
HANDLE PictureMaterial() {
    const FrameRendererProcs& gr = FrameRendererGet();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_DNSTAT_PICTURE_FILE, path);
    HANDLE texture = gr.grTextureLoad(path, 0);
    if (!texture) {
        // Every indicator would fail alike: say it once.
        static std::atomic<bool> s_logged;
        if (UpcallFirstMiss(&s_logged))
            LogMsg(LOG_ERROR, "UiDnStat: picture %u cannot be loaded", UI_DNSTAT_PICTURE_FILE);
        return nullptr;
    }
    HANDLE material =
        gr.grMaterialCreate(texture, PICTURE_TEX_OP, PICTURE_TEX_FLAGS, PICTURE_MATERIAL_FLAGS, 0);
    // The texture is needed only to create the material, so this reference is given up whether or
    // not that worked.
    gr.grTextureRelease(texture);
    return material;
}

// The indicator frame: a ping icon drawn on its own layer, and a child picture that is visible
// during downloads. Frame updates drive the picture through Advance, and a one-second timer
// refreshes the pings and the tooltip.
class CDnStat final : public CUiCtl {
  public:
    static void OnClassInit() {
        // Keeps an existing list, so a repeated class init doesn't lose its handle.
        if (s_icons)
            return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(UI_DNSTAT_ICON_FILE, path);
        s_icons =
            FrameImageListCreate(FRAME_GR_FORMAT_ARGB8888, PICTURE_TEX_OP, 0,
                                 Coord2u{uint32_t(ICON_SIZE), uint32_t(ICON_SIZE)},
                                 Coord2u{ICON_ART_WIDTH, uint32_t(ICON_SIZE)}, path, ICON_COUNT);
    }
    static void OnClassTerm() {
        if (s_icons)
            HandleClose(s_icons);
        // Null makes OnUpdateContent skip drawing and lets a later class init load the icons
        // again.
        s_icons = nullptr;
    }

    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        FrameSetMouseFlags(frame, MOUSE_SET, MOUSE_CLEAR);
        // Infinity stands for no activity so far, and adding elapsed time leaves it infinite. If
        // tracking is already running for another indicator, this one stays hidden until a batch
        // runs or the figure moves.
        m_state.idle = std::numeric_limits<float>::infinity();
        // Taking the present figure as the baseline keeps earlier progress from counting as a
        // change on the first update.
        m_state.figure = s_procs.Get().getProgress();
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
        if (const uint32_t picture = FrameCreate(frame, PICTURE_STYLES, UI_DNSTAT_CHILD_PICTURE,
                                                 CtlImgProc, nullptr, nullptr)) {
            if (HANDLE material = PictureMaterial()) {
                CtlImgImage image{material, Coord2f{1, 1}, Coord2f{0, 0},
                                  Coord2f{ICON_SIZE, ICON_SIZE}};
                FrameSendMsg(picture, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
                // Releases the reference from PictureMaterial, once the picture has handled the
                // message.
                FrameRendererGet().grMaterialRelease(material);
            }
            // Starts hidden; Advance shows it when UiDnStatUpdate reports a change.
            FrameShow(picture, false);
        }
        FrameSetTimer(frame, TIMER_INFO, INFO_PERIOD);
        // Both pings are still 0 here, so the first tooltip has no ping line and no icon is chosen
        // until the timer has read them.
        RebuildTooltip();
    }

    void OnUpdateContent(const FrameUpdateContentParams* u) override {
        // UI_DNSTAT_NO_ICON is not an index into the list, so nothing may be drawn for it.
        if (u && m_icon < UI_DNSTAT_NO_ICON && s_icons && (u->layerMask & (1u << ICON_LAYER)))
            FrameSetLayerImage(FrameId(), u->clientRect, s_icons, m_icon, ICON_LAYER, nullptr);
    }
    void OnLayout(const FrameMsgRectChanged* m) override {
        PlaceChild(FrameId(), UI_DNSTAT_CHILD_PICTURE, PLACE_CENTRE, m);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        // Replaces whatever size the lower classes arrived at; the indicator always measures 16 x
        // 16.
        if (m)
            *m->result = Coord2f{ICON_SIZE, ICON_SIZE};
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (t && t->code == TIMER_INFO) {
            // The timer is set again on each tick, which keeps the readings coming once a second.
            FrameSetTimer(FrameId(), TIMER_INFO, INFO_PERIOD);
            s_info.Get().getPing(&m_latestPing, &m_averagePing);
            RebuildTooltip();
        }
    }
    void OnUpdate(const FrameMsgUpdate* u) override {
        if (u)
            Advance(u->elapsed);
    }

  private:
    void Advance(float elapsed) {
        const UiDnStatStep step = UiDnStatUpdate(&m_state, elapsed);
        if (step.showChanged)
            if (const uint32_t picture = FrameGetChild(FrameId(), UI_DNSTAT_CHILD_PICTURE))
                FrameShow(picture, m_state.shown);
        // A new figure goes into the tooltip at once instead of waiting for the next timer tick.
        if (step.figureChanged)
            RebuildTooltip();
    }

    // Collects the current readings and sets both tooltip and icon. The icon comes from the same
    // call that writes the text, so the two always rest on the same pings.
    void RebuildTooltip() {
        const UiDnStatInfoProcs& info = s_info.Get();
        NetAddr server{};
        const bool hasServer = info.getServerAddress(&server);
        CArray<char16_t> text;
        const uint32_t icon =
            UiDnStatBuildTooltip(info.getFrameRate(), m_latestPing, m_averagePing,
                                 hasServer ? &server : nullptr, m_state.figure, &text);
        const uint32_t frame = FrameId();
        // This runs every second and on each new figure, so the content is redrawn only when the
        // icon differs.
        if (icon != m_icon) {
            m_icon = icon;
            FrameInvalidateContent(frame);
        }
        if (!text.Count()) {
            FrameClearTooltip(frame);
            return;
        }
        // The length is given in bytes, hence the multiplication by the character size.
        FrameSetTooltip(frame, 0, UiTipTextProc, text.Ptr(),
                        uint32_t(text.Count() * sizeof(char16_t)));
        FrameSetTooltipPlacement(frame, TOOLTIP_PLACEMENT_FLAGS, TOOLTIP_PLACEMENT_VALUE,
                                 Coord2f{0, 0});
    }

    UiDnStat m_state;
    uint32_t m_latestPing = 0, m_averagePing = 0;
    uint32_t m_icon = UI_DNSTAT_NO_ICON;
};

// ---- Clock ----

constexpr uint32_t TIMER_CLOCK = 0;
constexpr float CLOCK_PERIOD = 1.0f;
constexpr uint32_t CLOCK_TEXT_STYLES = 0xA4000;
constexpr uint32_t CLOCK_TEXT_STYLE = 11;
constexpr uint32_t CLOCK_TEXT_EFFECTS = 24;
constexpr uint32_t CLOCK_PLACEMENT = 98;

// A clock made of a single text child. It has no handler for the preference message it registers
// for; UiClockProc picks that up and brings the next tick forward.
class CClock final : public CUiCtl {
  public:
    void OnCreate(void* const*) override {
        const uint32_t frame = FrameId();
        if (const uint32_t text = FrameCreate(frame, CLOCK_TEXT_STYLES, UI_CLOCK_CHILD_TEXT,
                                              CtlTextProc, nullptr, nullptr)) {
            FrameSetTextStyle(text, CLOCK_TEXT_STYLE);
            CtlTextSetEffects(text, CLOCK_TEXT_EFFECTS);
        }
        FrameSetMouseFlags(frame, 0, ~0u);
        FrameRegisterMsg(frame, UI_MSG_PREF_VALUE_CHANGED);
        FrameSetTimer(frame, TIMER_CLOCK, CLOCK_PERIOD);
    }

    void OnLayout(const FrameMsgRectChanged* m) override {
        PlaceChild(FrameId(), UI_CLOCK_CHILD_TEXT, CLOCK_PLACEMENT, m);
    }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* m) {
        // Answers with the width and height from the message itself, in place of the size the
        // lower classes measured.
        if (m)
            *m->result = Coord2f{m->w, m->h};
    }
    void OnTimer(const FrameMsgTimer* t) override {
        if (t && t->code == TIMER_CLOCK)
            Tick();
    }

  private:
    void Tick() {
        // Set first, so the clock keeps ticking even when the text child is missing and the
        // function returns early. It also restores the normal period after UiClockProc has asked
        // for an immediate tick.
        FrameSetTimer(FrameId(), TIMER_CLOCK, CLOCK_PERIOD);
        const UiDnStatInfoProcs& info = s_info.Get();
        uint32_t flags = info.getTimeFormatFlags();
        uint64_t time = 0;
        bool show = true;
        switch (PrefGetValue(PREF_VALUE_CLOCK_MODE)) {
        case UI_CLOCK_MODE_LOCAL:
            time = info.getLocalTime();
            break;
        case UI_CLOCK_MODE_SERVER:
            time = info.getServerTime();
            // Server time is formatted as UTC, while the local clock time is passed on without
            // this flag.
            flags |= CONST_TIME_UTC;
            break;
        default:
            // Any other mode hides the text. The code below still sets it, with time 0, but it
            // isn't visible.
            show = false;
            break;
        }
        const uint32_t text = FrameGetChild(FrameId(), UI_CLOCK_CHILD_TEXT);
        if (!text)
            return;
        FrameShow(text, show);
        CtlTextSetCodedText(text, ConstTimeGetClockText(time, flags));
    }
};

} // namespace uictldnstat

using namespace uictldnstat;

void UiDnStatInfoInstall(const UiDnStatInfoProcs* procs) {
    s_info.Install(procs);
}
const UiDnStatInfoProcs& UiDnStatInfo() {
    return s_info.Get();
}

// Replaces the contents of out with up to four blocks: frame rate, pings, server address and
// download figure. Only the frame rate is always there. Returns the icon that fits the pings, or
// UI_DNSTAT_NO_ICON when there is no measurement, in which case the ping block is left out too.
uint32_t UiDnStatBuildTooltip(uint32_t frameRate, uint32_t latestPing, uint32_t averagePing,
                              const NetAddr* server, uint32_t figure, CArray<char16_t>* out) {
    out->Clear();
    TextBufferEncode(out, TEXT_FRAME_RATE, TEXT_PARAM_NUM1, frameRate, 0);
    const uint32_t icon = UiDnStatIconState(latestPing, averagePing);
    if (icon != UI_DNSTAT_NO_ICON) {
        Separator(out);
        TextBufferAppend(out, TEXT_PING, TEXT_PARAM_NUM1, latestPing, TEXT_PARAM_NUM1 + 1,
                         averagePing, 0);
    }
    // Accepts null as well as an address whose first byte is 0; both mean no server.
    if (server && reinterpret_cast<const uint8_t*>(server)[0]) {
        char16_t address[ADDRESS_CHARS];
        NetAddrToString(server, address, ADDRESS_CHARS, 0);
        Separator(out);
        TextBufferAppend(out, TEXT_SERVER, TEXT_PARAM_LITERAL1, address, 0);
    }
    if (figure) {
        const UiDnStatFigureText f = UiDnStatFigure(figure);
        CArray<char16_t> amount;
        // The smaller unit takes one number and the larger one two. A figure of 1536000 is encoded
        // with text 47337 and the numbers 1 and 5. TEXT_KILOBYTES must stay equal to the first id
        // in UiDnStatFigure, or the second number would be lost or added wrongly.
        if (f.textId == TEXT_KILOBYTES)
            TextBufferEncode(&amount, f.textId, TEXT_PARAM_NUM1, f.param1, 0);
        else
            TextBufferEncode(&amount, f.textId, TEXT_PARAM_NUM1, f.param1, TEXT_PARAM_NUM1 + 1,
                             f.param2, 0);
        Separator(out);
        // The amount is itself coded text and goes in as a parameter of the surrounding text, so
        // it has to be complete before this call.
        TextBufferAppend(out, TEXT_FIGURE, TEXT_PARAM_CODED1, amount.Ptr(), 0);
    }
    return icon;
}

// Class init and term concern the shared icons and not a single indicator, so they are answered
// here and don't reach UiCtlProc. Measuring takes its own route because OnMeasured must run after
// the lower classes, or they would overwrite its size.
int UiDnStatProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        CDnStat::OnClassInit();
        return 0;
    case FRAME_MSG_CLASS_TERM:
        CDnStat::OnClassTerm();
        return 0;
    case FRAME_MSG_MEASURE:
        return UiCtlMeasureAfterBase<CDnStat>(hdr, param1, param2);
    default:
        return UiCtlProc<CDnStat>(hdr, param1, param2);
    }
}

// The clock without the reaction to a changed preference; UiClockProc adds that and then continues
// here.
int UiClockBaseProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<CClock>(hdr, param1, param2);
    return UiCtlProc<CClock>(hdr, param1, param2);
}

// When the clock mode changes, the clock's own timer is set to zero delay, so the new mode shows
// without waiting up to a second for the next tick. The message still goes on to the base
// procedure.
int UiClockProc(const FrameMsgHdr* hdr, void* param1, void* param2) {
    if (hdr->msgId == UI_MSG_PREF_VALUE_CHANGED && param1 &&
        static_cast<const PrefChangeMsg*>(param1)->pref == PREF_VALUE_CLOCK_MODE && hdr->frameId)
        FrameSetTimer(hdr->frameId, TIMER_CLOCK, 0.0f);
    return UiClockBaseProc(hdr, param1, param2);
}
