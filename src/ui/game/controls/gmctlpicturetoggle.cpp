/*
 * Runs a toggle control drawn from image lists, on top of UiCtlToggleProc. Class init loads the
 * lists into the shared GmPictureToggle, build-element messages draw parts from them, and class
 * term closes them, so that object must stay alive from init to term. Drawing and measuring are
 * answered here, while unhandled messages go on to the base procedure.
 */
#include "ui/game/controls/gmctlpicturetoggle.h"

#include "event/frame/frameapi.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlbtn.h"

namespace gmctlpicturetoggle {

enum : uint32_t {
    PART_BACK_ON = 1,
    PART_BACK_OFF = 2,
    PART_HIGHLIGHT = 3,
    PART_ICON_ON = 4,
    PART_ICON_OFF = 5,
};

} // namespace gmctlpicturetoggle

// False means there is nothing to draw. An icon part can return false after list and image were
// written, so test the result before using them.
bool GmPictureTogglePart(const GmPictureToggle& t, uint32_t part, uint32_t value, uint32_t* list,
                         uint32_t* image) {
    using namespace gmctlpicturetoggle;
    switch (part) {
    case PART_BACK_ON:
    case PART_BACK_OFF:
        *list = GM_PICTURE_LIST_BACKGROUND;
        *image = part == PART_BACK_ON ? 1 : 0;
        return true;
    case PART_HIGHLIGHT:
        *list = GM_PICTURE_LIST_HIGHLIGHT;
        *image = 0;
        return true;
    case PART_ICON_ON:
    case PART_ICON_OFF:
        *list = GM_PICTURE_LIST_ICON;
        *image = t.iconImage ? t.iconImage(value, part == PART_ICON_ON) : GM_PICTURE_NONE;
        return *image != GM_PICTURE_NONE;
    default:
        return false;
    }
}

int GmPictureToggleProc(GmPictureToggle& t, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        for (uint32_t i = 0; i < GM_PICTURE_LISTS; ++i) {
            const GmPictureListDesc& s = t.descs[i];
            const uint32_t file = t.artFile(i);
            // A filled slot is kept, so a repeated init does not overwrite an open handle. A file
            // of 0 leaves the slot null, and its parts are skipped when drawing.
            if (!t.lists[i] && file)
                t.lists[i] =
                    UiCtlArtImageList(s.format, s.texOp, s.flags, s.image, s.art, file, s.count);
        }
        break;
    case FRAME_MSG_CLASS_TERM:
        for (HANDLE& list : t.lists)
            list = HandleCloseSafe(list);
        break;
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = UiCtlToggleProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, p1, p2);
        // The base handles creation first, then gets the initial value. A null p1 or a zero value
        // sends nothing.
        if (void* value = p1 ? *static_cast<void**>(p1) : nullptr)
            FrameSendMsg(hdr->frameId, UI_TOGGLE_MSG_SET_VALUE, value, nullptr);
        return result;
    }
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto& e = *static_cast<const FrameMsgBuildElement*>(p1);
        // Cleared first so a part that is not drawn reports no model.
        if (e.outModel)
            *e.outModel = nullptr;
        uint32_t list = 0, image = 0;
        const bool drawn = t.partImage ? t.partImage(e.element, e.value,
                                                     FrameIsEnabled(hdr->frameId), &list, &image)
                                       : GmPictureTogglePart(t, e.element, e.value, &list, &image);
        // A custom partImage may return any list number, so the bound is checked before indexing.
        if (drawn && list < GM_PICTURE_LISTS && t.lists[list])
            FrameSetLayerImage(hdr->frameId, e.rect, t.lists[list], image, e.layer, e.outModel);
        return 1;
    }
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            *m->result = Coord2f{t.side, t.side};
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
