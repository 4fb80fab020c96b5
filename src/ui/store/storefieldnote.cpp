/*
 * Shows a store field note, an icon beside a text. StoreFieldNoteProc creates one image list when
 * the class starts and closes it when the class ends, and the notes share it through s_images. The
 * text comes from the creation record, while STORE_NOTE_MSG_SET switches the icon between missing
 * and met. Arrange serves both to measure the pair and to place it.
 */
#include "ui/store/storefieldnote.h"

#include "base/util/file.h"
#include "controls/ctlimage.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameimagelist.h"
#include "text/coded.h"
#include "ui/store/storearrange.h"

#include <algorithm>
#include <cstdint>

namespace storefieldnote {

constexpr uint32_t ART = 157942;
constexpr uint32_t IMAGES = 4;
constexpr uint32_t PLACE_ICON =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_WIDTH;
constexpr uint32_t PLACE_TEXT = FRAME_MARGINS_CENTER | FRAME_MARGINS_LEFT;

HANDLE s_images;

class CFieldNote : public CStoreArranged {
  public:
    void OnCreate(void* const* record) override {
        const uint32_t f = FrameId();
        // The record's first pointer carries a text id as a number, not an address; without a
        // record the id is 0.
        const uint32_t text = record ? uint32_t(reinterpret_cast<uintptr_t>(*record)) : 0;
        CtlImageListImage image{s_images, STORE_NOTE_IMAGE_MISSING};
        FrameCreate(f, 0, STORE_NOTE_CHILD_ICON, CtlImageListProc, s_images ? &image : nullptr,
                    nullptr);
        FrameCreate(f, 0, STORE_NOTE_CHILD_TEXT, CtlTextProc,
                    const_cast<char16_t*>(TextEncodeId(text)), nullptr);
    }
    // Without the art there is no list to pick from, and the icon stays empty.
    void Set(bool missing) {
        const uint32_t icon = FrameGetChild(FrameId(), STORE_NOTE_CHILD_ICON);
        if (icon && s_images)
            CtlImageListSetImage(icon, s_images,
                                 missing ? STORE_NOTE_IMAGE_MISSING : STORE_NOTE_IMAGE_MET);
    }

  private:
    void Arrange(Rect2f* m, Coord2f* measured) override {
        const uint32_t f = FrameId();
        const uint32_t icon = FrameGetChild(f, STORE_NOTE_CHILD_ICON);
        const uint32_t text = FrameGetChild(f, STORE_NOTE_CHILD_TEXT);
        const float gap = FrameGetTextHeight(f) / 2;
        const Coord2f iconSize =
            icon ? FrameMeasure(icon, Coord2f{m->x1 - m->x0, 0}) : Coord2f{0, 0};
        // At a width of 100, an icon 32 wide and a gap of 8 leave 60. A width of 30 would give
        // -10, hence the clamp.
        const float room = std::max(0.0f, m->x1 - m->x0 - iconSize.x - gap);
        const Coord2f textSize = text ? FrameMeasure(text, Coord2f{room, 0}) : Coord2f{0, 0};
        if (measured) {
            measured->x = iconSize.x + textSize.x + gap;
            measured->y = std::max(iconSize.y, textSize.y);
            return;
        }
        // The order matters: placing the icon takes its width off m, the gap comes off next, and
        // the text gets what remains.
        if (icon)
            FrameLayoutInMargins(icon, PLACE_ICON, m, nullptr);
        FrameMarginsShrink(gap, FRAME_MARGINS_LEFT, m);
        if (text)
            FrameLayoutInMargins(text, PLACE_TEXT, m, nullptr);
    }
};

} // namespace storefieldnote

// The class keeps ownership and closes the list on FRAME_MSG_CLASS_TERM, so callers must not close
// the handle or use it after that.
HANDLE StoreFieldNoteImages() {
    return storefieldnote::s_images;
}

int StoreFieldNoteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace storefieldnote;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // One list for every field note; a second start of the class keeps it.
        if (!s_images) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ART, path);
            s_images =
                FrameImageListCreate(0, 0, 0, Coord2u{32, 32}, Coord2u{64, 64}, path, IMAGES);
        }
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CLASS_TERM:
        s_images = HandleCloseSafe(s_images);
        return FrameCallBaseProc(hdr, p1, p2);
    case STORE_NOTE_MSG_SET:
        // Without an instance the message is ignored, since there is no note to update.
        if (hdr->param && *hdr->param)
            static_cast<CFieldNote*>(CUiCtl::GetInstance(hdr))
                ->Set(reinterpret_cast<uintptr_t>(p1) != 0);
        return 0;
    default:
        return UiCtlProc<CFieldNote>(hdr, p1, p2);
    }
}
