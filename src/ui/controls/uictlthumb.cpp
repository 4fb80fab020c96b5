/*
 * Shows a mission's picture in a square control made of an image child and an optional caption
 * child. A mission id, given at creation or by MISSIONTHUMB_MSG_SET, goes through Show, which
 * turns it into a file id, then a texture, then a material that is sent to the image child. A
 * missing file ends in a solid colour instead of an empty picture. The mission table and the
 * downloader are reached through one replaceable set of procedures shared by all thumbnails.
 */
#include "ui/controls/uictlthumb.h"

#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "text/coded.h"
#include "const/const.h"
#include "net/download/download.h"
#include "ui/controls/uictlbtn.h"
#include "ui/controls/uictlinstance.h"

namespace {
namespace uictlthumb {

constexpr UiMissionThumbProcs s_defaults = {
    .missionGet = ConstMissionGet,
    .downloadRequestFiles = DownloadRequestFiles,
};
constinit CUpcall<UiMissionThumbProcs> s_procs(&s_defaults);

constexpr uint32_t CHILD_PICTURE = 0;
constexpr uint32_t CHILD_CAPTION = 1;
constexpr uint32_t PICTURE_STYLES = 0x80;
constexpr int32_t PICTURE_DEPTH = 1;
constexpr uint32_t CAPTION_STYLES = 0xA4080;
constexpr uint32_t CAPTION_TEXT = 691;
constexpr uint32_t CAPTION_TEXT_STYLE = 8;
constexpr uint32_t CAPTION_COLOR = 0xFFE6E6E6;
constexpr uint32_t DEFAULT_PICTURE = 164483;
constexpr uint32_t DOWNLOAD_FLAGS = 16;
constexpr uint32_t PICTURE_TEX_OP = 7;
constexpr uint32_t PICTURE_TEX_FLAGS = 0x192;
constexpr uint32_t PICTURE_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t MISSING_COLOR = 0xFFFF00FF;
constexpr float PICTURE_SIZE = 256;

// The picture's file id: the default one for mission 0, else the one in the mission's record
// (0 for a mission without a picture or one the tables do not know).
uint32_t PictureFile(uint32_t mission) {
    if (mission == 0)
        return DEFAULT_PICTURE;
    const ConstMissionClientData* record = s_procs.Get().missionGet(mission);
    if (!record) {
        LogMsg(LOG_ERROR, "Mission thumbnail: no record for mission %u", mission);
        return 0;
    }
    return record->mapFile;
}

// A material of the picture file, or of one colour when there is no file.
HANDLE PictureMaterial(uint32_t fileId) {
    // The caller owns the returned material and must release it. The result is null only when no
    // texture or no material could be made.
    const FrameRendererProcs& gr = FrameRendererGet();
    HANDLE texture = nullptr;
    if (fileId) {
        // The file is requested before the load below tries its path.
        s_procs.Get().downloadRequestFiles(1, &fileId, DOWNLOAD_FLAGS);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        texture = gr.grTextureLoad(path, 0);
        if (!texture)
            LogMsg(LOG_ERROR, "Mission thumbnail: picture %u cannot be loaded", fileId);
    }
    // Reached both for file id 0 and for a file that did not load, so either case shows the same
    // solid colour.
    if (!texture)
        texture = gr.grTextureCreateSolid(MISSING_COLOR);
    if (!texture)
        return nullptr;
    const uint32_t flags = fileId ? PICTURE_TEX_FLAGS : 0;
    HANDLE material =
        gr.grMaterialCreate(texture, PICTURE_TEX_OP, flags, PICTURE_MATERIAL_FLAGS, 0);
    // The texture is released whether or not the material was made, so neither outcome leaks this
    // reference.
    gr.grTextureRelease(texture);
    return material;
}

// Keeps no fields: the children are found by their codes when needed, and the mission id is not
// remembered after Show.
class CMissionThumb : public CUiCtl {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t id = FrameId();
        const auto* mission = static_cast<const uint32_t*>(record[0]);
        const uint32_t picture =
            FrameCreate(id, PICTURE_STYLES, CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
        FrameSetLayer(picture, PICTURE_DEPTH);
        // The border is a class added to the picture frame, not a child of its own, so it follows
        // the picture's rectangle.
        if (!FrameTestStyles(id, MISSIONTHUMB_STYLE_NO_BORDER))
            FrameAddClass(picture, UiCtlBorderProc, UI_BORDER_OVERLAY);
        if (!FrameTestStyles(id, MISSIONTHUMB_STYLE_NO_CAPTION)) {
            const uint32_t caption =
                FrameCreate(id, CAPTION_STYLES, CHILD_CAPTION, CtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(caption, CAPTION_TEXT_STYLE);
            CtlTextSetColor(caption, &CAPTION_COLOR);
            CtlTextSetCodedText(caption, TextEncodeId(CAPTION_TEXT));
        }
        // This must come after the picture child is created, because Show looks that child up. A
        // null pointer or MISSIONS leaves the picture empty, while 0 is a real request for the
        // default one.
        if (mission && *mission != MISSIONS)
            Show(*mission);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        // An offer of 300 x 80 gives 80 x 80.
        const float side = MathMin(m->w, m->h);
        *m->result = Coord2f{side, side};
    }

    void Show(uint32_t mission) {
        const uint32_t picture = FrameGetChild(FrameId(), CHILD_PICTURE);
        if (!picture)
            return;
        HANDLE material = PictureMaterial(PictureFile(mission));
        // Without a material the child keeps whatever image it had.
        if (!material)
            return;
        CtlImgImage image{material, Coord2f{1, 1}, Coord2f{0, 0},
                          Coord2f{PICTURE_SIZE, PICTURE_SIZE}};
        FrameSendMsg(picture, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
        FrameRendererGet().grMaterialRelease(material);
    }
};

} // namespace uictlthumb
} // namespace

int UiMissionThumbProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictlthumb;
    // The instance is used only once the frame's param slot is filled; before that the message
    // takes the ordinary route below. Here p1 carries the id itself, whereas the create parameter
    // points to one.
    if (hdr->msgId == MISSIONTHUMB_MSG_SET && hdr->param && *hdr->param) {
        static_cast<CMissionThumb*>(CUiCtl::GetInstance(hdr))
            ->Show(uint32_t(reinterpret_cast<uintptr_t>(p1)));
        return 1;
    }
    return UiCtlProc<CMissionThumb>(hdr, p1, p2);
}

void UiMissionThumbInstall(const UiMissionThumbProcs* procs) {
    uictlthumb::s_procs.Install(procs);
}
