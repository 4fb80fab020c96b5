/*
 * Runs the loading screen shown while a mission is entered: a picture behind, and a progress bar,
 * status texts, mission name and server address in front. LdFrameProc routes frame messages to the
 * handlers, which share the single state block s_ld, so one screen can exist at a time. Creation
 * builds the child frames and starts download tracking; each update then polls the download
 * figures, checks for a stall and refreshes the texts. Clock, download, mission and art calls go
 * through a replaceable table reached by LdSvc. The pure helpers near the end turn figures and
 * sizes into texts and rectangles without touching s_ld.
 */
#include "ui/loading/ldframe.h"

#include "os/clock.h"
#include "os/netaddr.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctlprogress.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "gr/devframe.h"
#include "gr/grdevice.h"
#include "img/imgfmt.h"
#include "gr/material.h"
#include "gr/teximage.h"
#include "gr/texture.h"
#include "gr/texturefile.h"
#include "gr/xform.h"
#include "map/map.h"
#include "mapdraw/maprender.h"
#include "text/coded.h"
#include "const/const.h"
#include "net/download/download.h"
#include "game/mission/msclitravel.h"
#include "ui/controls/uictlprogress.h"
#include "ui/root/uiart.h"
#include "ui/root/uiservices.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

enum : uint32_t {
    FLAG_PROGRESS_BUILT = 1,
    FLAG_FINISHING = 2,
    LD_MODE_FULLSCREEN = 0,
    LD_MODE_WINDOWED = 2,
    METRIC_PACING = 3,
    METRIC_CAPS = 19,
    CAPS_READ_BACK = 0x80000,
    PACING_LOADING = 60,
    // The mission with this number is shown with its region art even when a snapshot is asked for.
    MISSION_NO_SNAPSHOT = 855,
    LD_TEXT_EMPTY = 1,
    TEXT_CONNECTING = 680,
    TEXT_DOWNLOADING_KB = 681,
    TEXT_DOWNLOADING_MB = 682,
    TEXT_EXPANDING = 683,
    TEXT_FINISHED = 684,
    TEXT_FAILED = 685,
    TEXT_FILES_LEFT = 686,
    FILE_BANNER = 205453,
    FILE_DEFAULT_ART = 134761,
    ART_TEXTURE_FLAGS = 16,
    STYLE_SERVER_IP = 0,
    STYLE_MISSION = 0x24000,
    STYLE_PROGRESS = 0x2100,
    STYLE_STATUS = 0x80100,
    STYLE_SIZE = 0x8100,
    STYLE_BANNER = 0x100,
    STYLE_PICTURE = 0x2080,
    COLOR_SERVER_IP = 0xff7f7f7f,
    COLOR_MISSION = 0xffffffff,
    TEXT_STYLE_SERVER_IP = 2,
    TEXT_STYLE_MISSION = 8,
    TEXT_EFFECTS_STATUS = 8,
    PROGRESS_SKIN = 1,
    // New figures reach the controls at most once in this many milliseconds, however often the
    // frame is updated.
    FIGURE_INTERVAL_MS = 100,
    ADDRESS_CHARS = 32,
    // Marks a file count that is not known; LdFrameSizeText answers it with the empty text rather
    // than a number.
    FILES_UNKNOWN = 0xFFFFFFFFu,
};
constexpr int32_t LAYER_PICTURE = -1;
constexpr int32_t LAYER_PROGRESS = 1;
constexpr int32_t LAYER_SERVER_IP = 2;
constexpr float LD_SNAPSHOT_FOV = 1.308997f;
constexpr float LD_SNAPSHOT_FAR = 48000.0f;
constexpr uint32_t LD_SNAPSHOT_TEXTURE_FLAGS = 48;
constexpr uint32_t LD_METRIC_WIDTH = 10;
constexpr uint32_t LD_METRIC_HEIGHT = 11;
constexpr float FADE_SECONDS = 1.5f;
constexpr uint32_t FADE_FLAGS = 1;
// The banner's height for 768 lines, as a single-precision factor.
constexpr float BANNER_HEIGHT_FACTOR = 0.13020833f;

// Indexed by region number minus one, so the order matters: region 1 takes 134767 and region 26
// takes 369352. LdFrameRegionArt covers region 0 and numbers past the end with the default art.
constexpr uint32_t s_regionArt[] = {
    134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516,
    164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969, 283975,
    283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};
static_assert(std::size(s_regionArt) == 26);

// One loading screen at a time.
struct LdModule {
    // Non-zero while a screen exists; creation expects to find zero and destruction sets zero
    // again.
    uint32_t count;
    uint32_t frame;
    uint32_t mission;
    uint32_t flags;
    // The pacing metric read before the loading value replaced it; destruction writes it back.
    uint32_t savedPacing;
    // The stamp of the last figures shown. Figures that still carry it are not drawn again.
    uint32_t lastStamp;
    uint32_t lastUpdate;
    // False until the first try at the address, so that the first read happens whatever value
    // addressStamp holds.
    bool addressAsked;
    uint32_t addressStamp;
    // The figures that count as progress (the rate alone does not) and when they last moved.
    uint32_t progress[4];
    // Clock time of the last change in the figures, or of the last stall notice if that came
    // later.
    uint32_t lastProgress;
};
LdModule s_ld;

// ---- Services ----

void LdDefGetStats(LdDownloadStats* s) {
    DownloadGetStats(&s->stamp, &s->percent, &s->state, &s->bytes, &s->rate, &s->filesLeft);
}
uint32_t LdDefMissionName(uint32_t mission) {
    // The range check comes before the lookup, because MISSIONS itself is stored as the mission
    // number when none is known. The result is then 0, which LdBuildProgress takes as no name.
    const ConstMissionClientData* data = mission < MISSIONS ? ConstMissionGet(mission) : nullptr;
    return data ? data->name : 0;
}
uint32_t LdDefMissionRegion(uint32_t mission) {
    // An unknown mission gives region 0, which LdFrameRegionArt turns into the default art.
    const ConstMissionClientData* data = mission < MISSIONS ? ConstMissionGet(mission) : nullptr;
    return data ? data->region : 0;
}
// The server the mission client keeps for the game being entered.
bool LdDefServerAddress(char16_t* text, size_t chars) {
    uint8_t server[sizeof(NetAddr)];
    MissionCliGetGameInfo(server);
    return LdFrameAddressText(server, text, chars);
}
// The picture's material takes its own reference to the texture. A material the device cannot
// draw is dropped: the screen then shows no picture.
HANDLE LdPictureMaterial(HGrTexture texture) {
    // One pass blending over the screen, one stage of the texture.
    const uint32_t bufferOp = 7, stageCount = 1, stageArgs = LD_PICTURE_STAGE.args,
                   colorOp = LD_PICTURE_STAGE.colorOp, alphaOp = LD_PICTURE_STAGE.alphaOp,
                   texFlags = LD_PICTURE_STAGE.texFlags;
    HGrMaterial material =
        GrMaterialCreatePasses(1, &bufferOp, &stageCount, 1, &stageArgs, &texture, &colorOp,
                               &alphaOp, &texFlags, nullptr, nullptr, 992, 0);
    // The caller's texture handle is used up here whether or not a material was made, so callers
    // must not close or use it afterwards.
    HandleClose(texture);
    if (material && !GrDeviceValidateMaterial(nullptr, material)) {
        LogMsg(LOG_ERROR, "Loading screen: the picture's material does not validate");
        HandleClose(material);
        return nullptr;
    }
    return material;
}

HANDLE LdDefArtMaterial(uint32_t fileId, uint32_t textureFlags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, textureFlags);
    return texture ? LdPictureMaterial(texture) : nullptr;
}

// The map seen from the mission's start, rendered once and read back into a texture.
bool LdDefSnapshot(LdPicture* picture) {
    if (!MapIsCreated()) {
        LogMsg(LOG_ERROR, "Loading screen: a snapshot without a map; the region art is shown");
        return false;
    }
    // The image is sized from the device metrics. A zero side is refused before the aspect ratio
    // below divides by it, and before anything has been allocated or suspended.
    const Coord2u size = {UiSys().GrDeviceGetMetric(nullptr, LD_METRIC_WIDTH),
                          UiSys().GrDeviceGetMetric(nullptr, LD_METRIC_HEIGHT)};
    if (!size.x || !size.y || !UiSys().GrDeviceIsCreated())
        return false;
    float eye[3], target[3];
    // Up is negative z in map space.
    const float up[3] = {0, 0, -1};
    MapGetMissionStartInfo(eye, target);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, LD_SNAPSHOT_FOV, LD_SNAPSHOT_FAR,
                           float(size.x) / float(size.y), GR_PERSPECTIVE_DIAGONAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{eye[0], eye[1], eye[2]},
                      Coord3f{target[0], target[1], target[2]}, Coord3f{up[0], up[1], up[2]});
    // There is no return between here and AvResumeViews. An early exit added in this stretch would
    // have to resume the views and free the images itself.
    UiPeer().AvSuspendViews();
    MapRenderSnapshot(eye, target, up, 0);
    uint8_t** screen = GrImageAlloc(GR_FORMAT_ARGB8888, size, 1, nullptr);
    HGrTexture texture = nullptr;
    if (GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, &size, screen[0])) {
        // The texture gets power-of-two sides of at most 1024, so the image is stretched to fit: a
        // 1280 x 720 screen is scaled to 1024 x 1024. The picture keeps the screen's own size
        // below, which restores the proportions when it is drawn.
        const Coord2u dims = {LdFramePowerOfTwo(size.x), LdFramePowerOfTwo(size.y)};
        uint8_t** scaled = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        GrImageScale(scaled[0], nullptr, GR_FORMAT_ARGB8888, dims, screen[0], nullptr,
                     GR_FORMAT_ARGB8888, size, 0);
        texture = GrTextureCreate(scaled, GR_FORMAT_ARGB8888, dims, 1, LD_SNAPSHOT_TEXTURE_FLAGS);
        GrImageFree(scaled);
    }
    GrImageFree(screen);
    UiPeer().AvResumeViews();
    // Covers both a failed read-back and a failed texture creation; LdSetPicture then falls back
    // to the region art.
    if (!texture)
        return false;
    *picture = {LdPictureMaterial(texture), {0, 0}, {1, 1}, {float(size.x), float(size.y)}};
    return picture->material != nullptr;
}

constexpr LdFrameProcs s_ldDefaults = {
    .ClockMs = TimeGetMs,
    .DownloadCancelAll = DownloadCancelAll,
    .DownloadGetPendingBytes = [] { DownloadGetPendingBytes(); },
    .DownloadTrack = DownloadTrack,
    // Tracking leaves loading-screen mode and the archive's directory is written again.
    .DownloadFlushStats = DownloadFlushStats,
    .DownloadArchiveStep = [] { DownloadArchiveStep(); },
    .DownloadGetStats = LdDefGetStats,
    .ServerAddress = LdDefServerAddress,
    .ServerAddressStamp = MissionCliResumeFileStamp,
    .MissionName = LdDefMissionName,
    .MissionRegion = LdDefMissionRegion,
    .Snapshot = LdDefSnapshot,
    .ArtMaterial = LdDefArtMaterial,
    .DrawBar = UiArtSetLoadingBar,
};
// constinit makes the table ready before any dynamic initialiser runs, so start-up order cannot
// expose an empty one.
constinit CUpcall<LdFrameProcs> s_ldProcs(&s_ldDefaults);

const LdFrameProcs& LdSvc() {
    // The table is looked up at each call instead of being kept, so an installed replacement also
    // serves a screen that is already open.
    return s_ldProcs.Get();
}

// ---- Children ----

uint32_t LdMakeText(uint32_t frame, uint32_t code, uint32_t styles, const char16_t* coded,
                    const char16_t* name) {
    return FrameCreate(frame, styles, code, CtlTextProc, const_cast<char16_t*>(coded), name);
}

// Encodes the text id with its numbers and hands the result to the text control. The parameter ids
// run upward from TEXT_PARAM_NUM1 in the order of params, so that order must match the slots in
// the text; a paramCount of 3 or more sends three numbers.
void LdSetCoded(uint32_t child, const LdStatusText& text) {
    CArray<char16_t> coded;
    switch (text.paramCount) {
    case 0:
        TextBufferEncodeId(&coded, text.text);
        break;
    case 1:
        TextBufferEncode(&coded, text.text, TEXT_PARAM_NUM1, text.params[0], 0);
        break;
    case 2:
        TextBufferEncode(&coded, text.text, TEXT_PARAM_NUM1, text.params[0], TEXT_PARAM_NUM1 + 1,
                         text.params[1], 0);
        break;
    default:
        TextBufferEncode(&coded, text.text, TEXT_PARAM_NUM1, text.params[0], TEXT_PARAM_NUM1 + 1,
                         text.params[1], TEXT_PARAM_NUM1 + 2, text.params[2], 0);
        break;
    }
    CtlTextSetCodedText(child, coded.Ptr());
}

// The art may be missing or broken: the picture then stays empty.
void LdApplyPicture(uint32_t child, const LdPicture& picture) {
    if (!picture.material) {
        LogMsg(LOG_ERROR, "Loading screen: no picture material; the picture stays empty");
        return;
    }
    const float size[2] = {picture.size.x, picture.size.y};
    const float uvSize[2] = {picture.uvSize.x, picture.uvSize.y};
    const float uvPos[2] = {picture.uvPos.x, picture.uvPos.y};
    CtlImgSetImage(child, picture.material, size, uvSize, uvPos);
    // This function gives up the caller's reference to the material, so the handle in the picture
    // must not be used after the call.
    HandleClose(picture.material);
}

void LdSetPicture(uint32_t frame, bool snapshot) {
    // The old picture goes first, since the new child takes the same child code.
    if (const uint32_t old = FrameGetChild(frame, LD_CHILD_PICTURE))
        FrameDestroy(old);
    const uint32_t child =
        FrameCreate(frame, STYLE_PICTURE, LD_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
    if (!child)
        return;
    FrameSetLayer(child, LAYER_PICTURE);
    FrameSetHideWithUi(child, true);
    LdPicture picture{};
    // Without read-back support in the device the rendered map could not be fetched, so the
    // snapshot is not even tried.
    const bool readBack = (UiSys().GrDeviceGetMetric(nullptr, METRIC_CAPS) & CAPS_READ_BACK) != 0;
    // The snapshot call stands last so that the costly render starts only when the cheap tests
    // pass. If one of them fails, or the snapshot itself does, picture is overwritten whole with
    // the region art. s_ld.mission must already be set when this runs.
    if (!(s_ld.mission != MISSION_NO_SNAPSHOT && snapshot && readBack &&
          LdSvc().Snapshot(&picture))) {
        const uint32_t art = LdFrameRegionArt(LdSvc().MissionRegion(s_ld.mission));
        picture = LdFrameArtPicture(LdSvc().ArtMaterial(art, ART_TEXTURE_FLAGS));
    }
    LdApplyPicture(child, picture);
}

void LdBuildProgress(uint32_t frame) {
    // A mission the tables do not know shows no name.
    CArray<char16_t> name;
    const uint32_t nameText = LdSvc().MissionName(s_ld.mission);
    if (nameText)
        TextBufferEncodeId(&name, nameText);
    if (const uint32_t mission = LdMakeText(frame, LD_CHILD_MISSION, STYLE_MISSION,
                                            nameText ? name.Ptr() : nullptr, u"Mission")) {
        FrameSetLayer(mission, LAYER_PROGRESS);
        FrameSetTextStyle(mission, TEXT_STYLE_MISSION);
        const uint32_t color = COLOR_MISSION;
        CtlTextSetColor(mission, &color);
    }
    if (const uint32_t bar = FrameCreate(frame, STYLE_PROGRESS, LD_CHILD_PROGRESS,
                                         UiCtlProgressActionProc, nullptr, nullptr)) {
        FrameSetLayer(bar, LAYER_PROGRESS);
        FrameSendMsg(bar, UI_PROGRESS_ACTION_MSG_SET_SKIN, reinterpret_cast<void*>(PROGRESS_SKIN),
                     nullptr);
    }
    // Both texts start with the connecting message; the first accepted figures in LdOnUpdate
    // replace them.
    const char16_t* connecting = TextEncodeId(TEXT_CONNECTING);
    for (const auto& [code, styles] : {std::pair{uint32_t(LD_CHILD_STATUS), uint32_t(STYLE_STATUS)},
                                       std::pair{uint32_t(LD_CHILD_SIZE), uint32_t(STYLE_SIZE)}}) {
        if (const uint32_t text = LdMakeText(frame, code, styles, connecting, nullptr)) {
            FrameSetLayer(text, LAYER_PROGRESS);
            CtlTextSetEffects(text, TEXT_EFFECTS_STATUS);
        }
    }
    FrameCreate(frame, 0, LD_CHILD_BAR, LdFrameBarProc, nullptr, nullptr);
    if (const uint32_t banner =
            FrameCreate(frame, STYLE_BANNER, LD_CHILD_BANNER, CtlImgProc, nullptr, nullptr)) {
        // A zero size is passed for the banner; LdFrameLayout gives its frame a rectangle from the
        // screen size.
        LdPicture picture = {LdSvc().ArtMaterial(FILE_BANNER, 0), {0, 0}, {1, 1}, {0, 0}};
        LdApplyPicture(banner, picture);
    }
    FrameApplyForm(frame, u"Loading");
}

// ---- Messages ----

void LdOnCreate(uint32_t frame, const LdFrameParams* params) {
    ASSERTMSG(!s_ld.count++, "!count++");
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    // Must be read before the two calls below overwrite it, or LdOnDestroy would restore the
    // loading value.
    s_ld.savedPacing = UiSys().GrDeviceGetModeMetric(nullptr, LD_MODE_WINDOWED, METRIC_PACING);
    UiSys().GrDeviceSetModeMetric(nullptr, LD_MODE_FULLSCREEN, METRIC_PACING, PACING_LOADING);
    UiSys().GrDeviceSetModeMetric(nullptr, LD_MODE_WINDOWED, METRIC_PACING, PACING_LOADING);
    if (const uint32_t ip =
            LdMakeText(frame, LD_CHILD_SERVER_IP, STYLE_SERVER_IP, nullptr, u"ServerIp")) {
        FrameSetLayer(ip, LAYER_SERVER_IP);
        const uint32_t color = COLOR_SERVER_IP;
        CtlTextSetColor(ip, &color);
        FrameSetTextStyle(ip, TEXT_STYLE_SERVER_IP);
        // Stays hidden until LdOnUpdate has an address to show. Being shown also tells LdOnUpdate
        // that no further read is needed.
        FrameShow(ip, false);
    }
    // A screen asked for without its parameters shows no mission and takes no snapshot.
    const LdFrameParams p = params ? *params : LdFrameParams{MISSIONS, 0, 0};
    s_ld.frame = frame;
    s_ld.flags = FLAG_PROGRESS_BUILT;
    // Every number out of range becomes MISSIONS, the one value the name and region lookups treat
    // as unknown.
    s_ld.mission = p.mission < MISSIONS ? uint32_t(p.mission) : MISSIONS;
    s_ld.addressAsked = false;
    LdSetPicture(frame, p.snapshot != 0);
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    // Earlier downloads are cancelled before DownloadTrack starts following the new one below; the
    // other way round, the cancel would come after tracking had begun.
    LdSvc().DownloadCancelAll();
    LdSvc().DownloadGetPendingBytes();
    s_ld.lastStamp = 0;
    // The first figures show at once.
    s_ld.lastUpdate = LdSvc().ClockMs() - FIGURE_INTERVAL_MS;
    s_ld.lastProgress = LdSvc().ClockMs();
    // All bits set is a pattern real figures are not expected to match, so the first poll counts
    // as progress and starts the stall clock afresh.
    memset(s_ld.progress, 0xFF, sizeof(s_ld.progress));
    LdSvc().DownloadTrack(uint32_t(p.trackingId), 1);
    LdBuildProgress(frame);
}

void LdOnDestroy(uint32_t frame) {
    ASSERTMSG(s_ld.count && s_ld.frame == frame, "!--count");
    s_ld.count = 0;
    UiSys().GrDeviceSetModeMetric(nullptr, LD_MODE_FULLSCREEN, METRIC_PACING, s_ld.savedPacing);
    UiSys().GrDeviceSetModeMetric(nullptr, LD_MODE_WINDOWED, METRIC_PACING, s_ld.savedPacing);
    // Ends what DownloadTrack began in LdOnCreate, so each screen that starts tracking also closes
    // it.
    LdSvc().DownloadFlushStats();
    FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
    s_ld.frame = 0;
}

void LdOnFinish(uint32_t frame) {
    // Set before the fade starts: from here LdOnUpdate returns at once, so texts and bar stay as
    // they are while the screen fades out, and no stall is reported.
    s_ld.flags |= FLAG_FINISHING;
    if (s_ld.flags & FLAG_PROGRESS_BUILT)
        FrameFadeOpacity(frame, 1.0f, 0.0f, FADE_SECONDS, FADE_FLAGS);
}

// A map the server never sends would hold the screen for ever: once nothing has moved for a
// while the Game frame hears of it (and again after each further while), and leaves.
bool LdStalled(uint32_t frame, const LdDownloadStats& stats, uint32_t now) {
    const uint32_t progress[] = {stats.percent, stats.state, stats.bytes, stats.filesLeft};
    static_assert(sizeof(progress) == sizeof(s_ld.progress));
    if (memcmp(progress, s_ld.progress, sizeof(progress)) != 0) {
        memcpy(s_ld.progress, progress, sizeof(progress));
        s_ld.lastProgress = now;
        return false;
    }
    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps past
    // zero.
    if (now - s_ld.lastProgress < UI_LOADING_STALL_MS)
        return false;
    // Restarting the wait before the notice spaces repeated notices a full interval apart. It also
    // leaves s_ld untouched after the parent has been told, when the screen may already be gone.
    s_ld.lastProgress = now;
    LogMsg(LOG_ERROR, "Loading: nothing has moved for %u s", UI_LOADING_STALL_MS / 1000);
    FrameNotifyParent(frame, UI_LOADING_NOTIFY_STALLED, nullptr, nullptr);
    return true;
}

void LdOnUpdate(uint32_t frame) {
    if (s_ld.flags & FLAG_FINISHING)
        return;
    if (!(s_ld.flags & FLAG_PROGRESS_BUILT)) {
        LdSvc().DownloadArchiveStep();
        return;
    }
    const uint32_t ip = FrameGetChild(frame, LD_CHILD_SERVER_IP);
    // The address is read from a file: once, and again only after the file changed.
    const uint32_t addressStamp = LdSvc().ServerAddressStamp();
    if (ip && !FrameIsShown(ip) && (!s_ld.addressAsked || addressStamp != s_ld.addressStamp)) {
        // Noted before the read, so a read that finds no address is not repeated at each update
        // but waits for a new stamp.
        s_ld.addressAsked = true;
        s_ld.addressStamp = addressStamp;
        char16_t address[ADDRESS_CHARS] = {};
        if (LdSvc().ServerAddress(address, ADDRESS_CHARS)) {
            address[ADDRESS_CHARS - 1] = 0;
            CtlTextSetText(ip, address);
            FrameShow(ip, true);
        }
    }
    LdDownloadStats stats{};
    LdSvc().DownloadGetStats(&stats);
    const uint32_t now = LdSvc().ClockMs();
    // The Game frame may take the screen down on the notice.
    if (LdStalled(frame, stats, now))
        return;
    // The signed difference works across a clock wrap. A screen created at clock 40 stores
    // lastUpdate as 40 - 100, which wraps to 4294967236; an update at 40 then sees exactly 100 and
    // passes.
    if (int32_t(now - s_ld.lastUpdate) < int32_t(FIGURE_INTERVAL_MS) ||
        stats.stamp == s_ld.lastStamp)
        return;
    s_ld.lastStamp = stats.stamp;
    s_ld.lastUpdate = now;
    // Percentages above 100 are held at 100 before they reach the bar.
    if (const uint32_t bar = FrameGetChild(frame, LD_CHILD_PROGRESS))
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURR,
                     reinterpret_cast<void*>(uintptr_t(stats.percent > 100 ? 100 : stats.percent)),
                     nullptr);
    LdStatusText status{};
    const bool known = LdFrameStatusText(stats.state, stats.bytes, stats.rate, &status);
    ASSERTMSG(known, "No valid case for switch variable 'progress'");
    if (const uint32_t child = FrameGetChild(frame, LD_CHILD_STATUS))
        LdSetCoded(child, status);
    if (const uint32_t child = FrameGetChild(frame, LD_CHILD_SIZE))
        LdSetCoded(child, LdFrameSizeText(stats.filesLeft));
}

Coord2f LdMeasured(uint32_t frame, uint32_t code, Coord2f available) {
    const uint32_t child = FrameGetChild(frame, code);
    // A child that does not exist measures as zero, so the layout can go on without it.
    return child ? FrameMeasure(child, available) : Coord2f{0, 0};
}

void LdPlace(uint32_t frame, uint32_t code, const Rect2f& r) {
    // Turns the corner form of the rectangle into the position and size that FrameSetRect takes.
    if (const uint32_t child = FrameGetChild(frame, code))
        FrameSetRect(child, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
}

void LdFrameLayout(uint32_t frame, Coord2f screen) {
    // Everything is measured before anything is placed, because the places of the two texts depend
    // on the bar's size. The bar is offered 80 percent of the screen's width.
    const Coord2f bar = LdMeasured(frame, LD_CHILD_PROGRESS, {screen.x * 0.8f, screen.y});
    const Coord2f status = LdMeasured(frame, LD_CHILD_STATUS, screen);
    const Coord2f size = LdMeasured(frame, LD_CHILD_SIZE, screen);
    const LdLayout layout = LdFrameLayoutRects(screen, bar, status, size);
    LdPlace(frame, LD_CHILD_PROGRESS, layout.bar);
    LdPlace(frame, LD_CHILD_STATUS, layout.status);
    LdPlace(frame, LD_CHILD_SIZE, layout.size);
    // The file count gives way to the status text when the two would overlap on their shared line.
    if (const uint32_t child = FrameGetChild(frame, LD_CHILD_SIZE))
        FrameShow(child, layout.sizeShown);
    LdPlace(frame, LD_CHILD_BANNER, layout.banner);
}

} // namespace

const LdFrameProcs& LdFrameSvc() {
    return LdSvc();
}
void LdFrameInstall(const LdFrameProcs* procs) {
    s_ldProcs.Install(procs);
}

// Chooses the text and its numbers for a download state. States 0 and 2 to 5 are known; state 1
// and those above 5 return false and leave *out zeroed.
bool LdFrameStatusText(uint32_t state, uint32_t bytes, uint32_t rate, LdStatusText* out) {
    *out = {};
    switch (state) {
    case 0:
        out->text = TEXT_CONNECTING;
        return true;
    case 2: {
        // Bytes are cut down to whole units of 1024 while the rate is rounded to the nearest. With
        // 1572864 bytes and a rate of 51200, k is 1536 and t is 50; k is not below 1000, so the
        // numbers sent are 1, 5 and 50, the 5 being the digit after the decimal point.
        const uint32_t k = bytes >> 10;
        // In 64 bits: a rate near 2^32 must not wrap to a small one.
        const uint32_t t = uint32_t((uint64_t(rate) + 512) >> 10);
        if (k < 1000)
            *out = {TEXT_DOWNLOADING_KB, 2, {k, t, 0}};
        else
            *out = {TEXT_DOWNLOADING_MB, 3, {k / 1000, (k / 100) % 10, t}};
        return true;
    }
    case 3:
        out->text = TEXT_EXPANDING;
        return true;
    case 4:
        out->text = TEXT_FINISHED;
        return true;
    case 5:
        out->text = TEXT_FAILED;
        return true;
    default:
        return false;
    }
}

LdStatusText LdFrameSizeText(uint32_t filesLeft) {
    if (filesLeft == FILES_UNKNOWN)
        return {LD_TEXT_EMPTY, 0, {}};
    return {TEXT_FILES_LEFT, 1, {filesLeft, 0, 0}};
}

uint32_t LdFrameRegionArt(uint32_t region) {
    // Regions count from 1, so the lower test also keeps region 0 from wrapping to a huge index.
    return region >= 1 && region <= std::size(s_regionArt) ? s_regionArt[region - 1]
                                                           : FILE_DEFAULT_ART;
}

LdPicture LdFrameArtPicture(HANDLE material) {
    // A 1024 x 768 picture on a 1024 x 512 texture, sampled at texel centres.
    const Coord2f pos = {0.5f / 1024, 0.5f / 512};
    const Coord2f end = {1 - 1.0f / 1024, 1 - 1.0f / 512};
    // The third member is an extent, not an end point, hence the subtraction of pos.
    return {material, pos, {end.x - pos.x, end.y - pos.y}, {1024, 768}};
}

// Gives the smallest power of two not below side, capped at 1024: 600 gives 1024, 512 stays 512,
// 1920 gives 1024 and 0 gives 1.
uint32_t LdFramePowerOfTwo(uint32_t side) {
    uint32_t p = 1;
    while (p < side && p < 1024)
        p <<= 1;
    return p;
}

LdLayout LdFrameLayoutRects(Coord2f screen, Coord2f barSize, Coord2f statusSize, Coord2f sizeSize) {
    LdLayout l{};
    // The bar is centred across the screen, one forty-eighth of the height from the top. On 1024 x
    // 768 with a bar of 800 x 20, x0 is 112 and y0 is 16, and the texts start at 40, four below
    // the bar.
    const float x0 = (screen.x - barSize.x) / 2;
    const float y0 = screen.y / 48;
    l.bar = {x0, y0, x0 + barSize.x, y0 + barSize.y};
    const float below = l.bar.y1 + 4;
    l.status = {x0, below, x0 + statusSize.x, below + statusSize.y};
    // Right-aligned with the bar, while the status text is left-aligned with it.
    l.size = {l.bar.x1 - sizeSize.x, below, l.bar.x1, below + sizeSize.y};
    // Hidden once the status text reaches past the left edge of the count. With the bar from 112
    // to 912 and a count 200 wide, that edge is 712, so a status of up to 600 still leaves the
    // count shown.
    l.sizeShown = !(statusSize.x + x0 > l.bar.x1 - sizeSize.x);
    l.banner = {0, 0, screen.x, screen.y * BANNER_HEIGHT_FACTOR};
    return l;
}

void LdFrameResetForTest() {
    // Clears the bookkeeping only; it destroys no frame and does not put the pacing back.
    s_ld = {};
}

int LdFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    if (!frame)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // At creation p1 points to a pointer to the parameters, so it is followed once; either
        // level may be null, and LdOnCreate handles the missing parameters.
        LdOnCreate(frame, p1 ? *static_cast<const LdFrameParams* const*>(p1) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        LdOnDestroy(frame);
        break;
    case LD_MSG_FINISH:
        LdOnFinish(frame);
        // Answered here with 1; unlike the other messages it is not passed on to the base
        // procedure.
        return 1;
    case FRAME_MSG_UPDATE:
        LdOnUpdate(frame);
        break;
    case FRAME_MSG_RECT_CHANGED:
        if (p1)
            LdFrameLayout(frame, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int LdFrameBarProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->frameId) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        } else if (hdr->msgId == FRAME_MSG_UPDATE_CONTENT) {
            Coord2f size{};
            FrameGetRect(hdr->frameId, nullptr, &size, nullptr, nullptr);
            // The frame's current size is read at each redraw, so the bar art follows a resize
            // without any stored state.
            LdSvc().DrawBar(hdr->frameId, size, 0);
        }
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

bool LdFrameAddressText(const uint8_t server[24], char16_t* text, size_t chars) {
    if (!text || !chars)
        return false;
    // The text is emptied first, so a false result from the tests below still leaves the caller a
    // terminated string.
    text[0] = 0;
    uint8_t any = 0;
    for (size_t i = 0; i < sizeof(NetAddr); ++i)
        any |= server[i];
    // An address whose bytes are all zero means none is known yet.
    if (!any)
        return false;
    NetAddr addr;
    // Copied instead of cast, since a byte array need not have the alignment NetAddr requires.
    memcpy(&addr, server, sizeof(addr));
    NetAddrToString(&addr, text, chars, NETADDR_FORMAT_HOST);
    return text[0] != 0;
}
