/*
 * Frame procedures for the parts that book frames share: an image button, two page shades and a
 * holder for one exchangeable content frame. The button's two image lists are loaded at class
 * init, used by all its frames and closed at class term. The holder replaces its content on
 * request, passes private messages down to it and its notifications up. Messages that a procedure
 * does not answer itself go on to its base procedure.
 */
#include "ui/game/book/bkctl.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "controls/ctlbutton.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameimagelist.h"
#include "ui/controls/uictlart.h"
#include "ui/game/book/bkart.h"

namespace bkctl {

constexpr uint32_t ART_CLOSE = 329767, ART_CONTENTS = 332772, BUTTON_IMAGES = 3;
// The art is one image wide; three images of 36 rows take 108 of its 128.
constexpr Coord2u BUTTON_IMAGE_DIMS = {64, 36}, BUTTON_ART_DIMS = {64, 128};
constexpr uint32_t IMAGE_TEX_OP = 7, IMAGE_FLAGS = 7;
constexpr unsigned LAYER_FACE = 0, LAYER_SHADE = 0;
// The limits of what the holder passes on: messages from 70 up go down to the content, and
// notifications from 6 up go to the parent.
constexpr uint32_t FIRST_PRIVATE_MSG = 70, FIRST_FORWARDED_NOTIFY = 6;

HANDLE s_imgListClose = nullptr;
HANDLE s_imgListToc = nullptr;
// One entry per shade procedure, 0 for A and 1 for B. The state belongs to the procedure, so
// frames of the same shade share it.
uint32_t s_shadeMirror[2] = {0, 0};

HANDLE ButtonImages(uint32_t fileId) {
    HANDLE list = UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, IMAGE_TEX_OP, IMAGE_FLAGS,
                                    BUTTON_IMAGE_DIMS, BUTTON_ART_DIMS, fileId, BUTTON_IMAGES);
    if (!list)
        LogMsg(LOG_ERROR, "Book: button art %u could not be loaded; the button is bare", fileId);
    return list;
}

void DrawButton(uint32_t frame, const FrameUpdateContentParams* p) {
    const HANDLE list =
        FrameTestStyles(frame, BOOK_BUTTON_STYLE_CLOSE) ? s_imgListClose : s_imgListToc;
    // If the art could not be loaded the list is null, and the button stays blank but still works
    // as a button.
    if (!list || !p)
        return;
    const uint32_t state = FrameGetState(frame);
    // BookButtonProc has no case for this message, so the question falls through to CtlBtnProc,
    // which answers it.
    const bool pushed = FrameSendMsg(frame, CTLBTN_MSG_GET_PUSHED, nullptr, nullptr) != 0;
    FrameSetLayerImage(
        frame, p->clientRect, list,
        BookButtonImage(state & FRAME_STATE_DISABLED, pushed, state & FRAME_STATE_MOUSE_OVER),
        LAYER_FACE, nullptr);
}

int ShadeProc(unsigned kind, uint32_t art, const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case BOOK_SHADE_MSG_MIRROR: {
        const uint32_t mirror = p1 ? 1 : 0;
        // Repeating the current direction causes no redraw.
        if (mirror != s_shadeMirror[kind]) {
            s_shadeMirror[kind] = mirror;
            FrameInvalidateContent(hdr->frameId);
        }
        return 0;
    }
    case FRAME_MSG_UPDATE_CONTENT: {
        const auto* p = static_cast<const FrameUpdateContentParams*>(p1);
        HANDLE material = BookArtGetMaterial(art);
        if (!p || !material)
            return 0;
        // Mirrored, the art runs from right to left.
        const bool mirrored = s_shadeMirror[kind] != 0;
        // Scale -1 with offset 1 maps the left edge from 0 to 1 and the right edge from 1 to 0;
        // unmirrored, scale 1 and offset 0 leave both as they are.
        FrameSetLayerModel(hdr->frameId, p->clientRect, material,
                           Coord2f{mirrored ? -1.0f : 1.0f, 1}, Coord2f{mirrored ? 1.0f : 0, 0},
                           LAYER_SHADE, nullptr);
        HandleClose(material);
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

} // namespace bkctl

// For use in a measure case: writes a fixed size into the result, and does nothing if the message
// or its result pointer is null.
void BookMeasureAs(const void* measure, Coord2f size) {
    if (const auto* m = static_cast<const FrameMsgMeasure*>(measure); m && m->result)
        *m->result = size;
}

// Image 0 is the plain face, 1 the face under the mouse, and 2 serves for both pushed and
// disabled. The first test wins, so a disabled button under the mouse still shows 2.
uint32_t BookButtonImage(bool disabled, bool pushed, bool mouseOver) {
    return disabled || pushed ? 2 : mouseOver ? 1 : 0;
}

int BookButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    // Naming CtlBtnProc as the base is what gives this frame its click behaviour, through
    // FrameCallBaseProc at the end.
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // Both lists must be null here, or their handles would be overwritten and lost.
        ASSERTMSG(!bkctl::s_imgListClose && !bkctl::s_imgListToc, "!bkctl::s_imgListClose");
        bkctl::s_imgListClose = bkctl::ButtonImages(bkctl::ART_CLOSE);
        bkctl::s_imgListToc = bkctl::ButtonImages(bkctl::ART_CONTENTS);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        // The result is stored back so that the assertion holds if the class is set up again.
        bkctl::s_imgListClose = HandleCloseSafe(bkctl::s_imgListClose);
        bkctl::s_imgListToc = HandleCloseSafe(bkctl::s_imgListToc);
        return 0;
    case FRAME_MSG_UPDATE_CONTENT:
        bkctl::DrawButton(hdr->frameId, static_cast<const FrameUpdateContentParams*>(p1));
        return 0;
    case FRAME_MSG_BUILD_ELEMENT:
    case FRAME_MSG_GET_INSETS:
        return 0; // the button draws its whole face itself
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_UP:
        // These messages can change which image applies. The break matters: the base must still
        // see them to track the button's state.
        FrameInvalidateContent(hdr->frameId);
        break;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, Coord2f{BOOK_BUTTON_WIDTH, BOOK_BUTTON_HEIGHT});
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

int BookShadeAProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkctl::ShadeProc(0, BOOK_ART_SHADE_A, hdr, p1, p2);
}

int BookShadeBProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkctl::ShadeProc(1, BOOK_ART_SHADE_B, hdr, p1, p2);
}

// A parent can treat the holder as if it were the page inside: it sends its messages to the holder
// and gets the page's notifications from it, whichever content is in place.
int BookPageHolderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t holder = hdr->frameId;
    switch (hdr->msgId) {
    case BOOK_HOLDER_MSG_SET_CONTENT: {
        // The old content goes first, because the new one takes the same child code. A request
        // without a procedure therefore just empties the holder.
        if (const uint32_t old = FrameGetChild(holder, BOOK_HOLDER_CHILD_CONTENT))
            FrameDestroy(old);
        const auto* c = static_cast<const BookHolderContent*>(p1);
        if (c && c->proc)
            FrameCreate(holder, c->styles, BOOK_HOLDER_CHILD_CONTENT, c->proc, c->createParam,
                        nullptr);
        FrameInvalidateLayout(holder);
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        // The notification is sent again in the holder's own name. Lower ids stop here, and so
        // does anything from another child.
        if (const auto* n = static_cast<const FrameNotify*>(p1);
            n && n->code == BOOK_HOLDER_CHILD_CONTENT &&
            n->notifyId >= bkctl::FIRST_FORWARDED_NOTIFY)
            FrameNotifyParent(holder, n->notifyId, n->param1, n->param2);
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        // The content gets the full fixed size whatever rectangle the holder was given.
        if (const uint32_t c = FrameGetChild(holder, BOOK_HOLDER_CHILD_CONTENT))
            FrameSetRect(c, Coord2f{0, 0}, Coord2f{BOOK_HOLDER_WIDTH, BOOK_HOLDER_HEIGHT});
        break;
    case FRAME_MSG_MEASURE:
        BookMeasureAs(p1, Coord2f{BOOK_HOLDER_WIDTH, BOOK_HOLDER_HEIGHT});
        return 0;
    default:
        // The upper bound keeps the holder's own message out of the forwarded range. The content's
        // answer is returned to the sender, or 0 when the holder is empty.
        if (hdr->msgId >= bkctl::FIRST_PRIVATE_MSG && hdr->msgId < BOOK_HOLDER_MSG_SET_CONTENT) {
            const uint32_t c = FrameGetChild(holder, BOOK_HOLDER_CHILD_CONTENT);
            return c ? FrameSendMsg(c, hdr->msgId, p1, p2) : 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
