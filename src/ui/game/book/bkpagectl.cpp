/*
 * Supplies the parts that book pages are built from: pictures, page backgrounds, state buttons,
 * styled text, a text view with its own scroll bar, and the handling of item drags. A frame
 * procedure here answers a few messages itself and passes the rest to its base control, or keeps
 * state per frame in a CUiCtl class. Callers send small numbers to these frames as pointer values
 * made by BookWord. The image lists for state buttons and scroll arrows are shared by their whole
 * class, loaded at class init and released at class term. CBookDragSource begins a drag and
 * BookDragOutMsg ends it.
 */
#include "ui/game/book/bkpagectl.h"

#include "base/rtl/err.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/util/file.h"
#include "controls/ctlbutton.h"
#include "controls/ctlimage.h"
#include "controls/ctlmarkupctl.h"
#include "controls/ctlscroll.h"
#include "controls/ctltext.h"
#include "controls/ctlview.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/framecursor.h"
#include "event/frame/frameimagelist.h"
#include "event/frame/frameinput.h"
#include "ui/controls/uictlart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/game/book/bkart.h"
#include "ui/game/book/bkcontext.h"
#include "ui/game/book/bkctl.h"
#include "ui/game/screen/gmctlbase.h"
#include "ui/game/items/inventory/invtypes.h"

namespace bkpagectl {

constexpr uint32_t PICTURE_IMAGE_STYLES = 0x380, PICTURE_CHILD_IMAGE = 0;
constexpr Coord2f ICON_SIZE = {64, 64}, PAGE_PICTURE_SIZE = {240, 330};
// The picture fills only the top left 240 by 330 of a 256 by 512 texture, which is 0.9375 by
// 0.6445 of it.
constexpr Coord2f PAGE_PICTURE_UV = {240.0f / 256, 330.0f / 512};
constexpr float PAGE_WIDTH = 256, PAGE_HEIGHT = 450;
constexpr unsigned LAYER_BACKGROUND = 0, LAYER_CORNER = 1, LAYER_STATE_BUTTON = 0;
constexpr float CORNER_SIZE = 64, CORNER_Y = 2, CORNER_MIRROR_LEFT = -4;
constexpr uint32_t TEXT_STYLE_BODY = 12, TEXT_STYLE_TITLE = 13, TEXT_STYLE_SMALL = 14;
// Five kinds with three images each make the 15 images. The 256 by 64 art has room for 16 cells of
// 32 by 32, so one is left over.
constexpr uint32_t STATE_ART = 329741, STATE_IMAGES = 15, STATE_KINDS = 5;
constexpr Coord2u STATE_IMAGE_DIMS = {32, 32}, STATE_ART_DIMS = {256, 64};
constexpr uint32_t IMAGE_TEX_OP = 7, IMAGE_FLAGS = 7;
constexpr float STATE_GROW_LOW = 5, STATE_GROW_HIGH = 6;

constexpr uint32_t CURSOR_ACCEPTED = 9075, CURSOR_REFUSED_ART = 8957, CURSOR_REFUSED_FILE = 89820;
constexpr int DRAG_ACCEPT = 3;
// Compared with a squared distance, so a drag begins at 3 units of travel and no square root is
// needed.
constexpr float DRAG_DISTANCE_SQ = 9;

constexpr uint32_t SCROLL_ARROWS = 329770, SCROLL_THUMB = 329771, SCROLL_TRACK = 329772;
constexpr uint32_t SCROLL_IMAGES = 4;
constexpr Coord2u SCROLL_IMAGE_DIMS = {16, 16}, SCROLL_ART_DIMS = {64, 16};
constexpr float SCROLL_SIZE = 16;

// One list serves all state buttons. It stays null when the art fails to load, and the drawing
// code has to allow for that.
HANDLE s_stateImages = nullptr;
HANDLE s_btnImage = nullptr;

// ---- Picture frame ----

void ShowPicture(uint32_t frame, const BookPicture* pic) {
    const uint32_t image = FrameGetChild(frame, PICTURE_CHILD_IMAGE);
    if (!image || !pic)
        return;
    const bool dimmed = pic->dimmed != 0;
    HANDLE material = pic->source == BOOK_PICTURE_SOURCE_ARCHIVE
                          ? BookArtMaterialFromFile(pic->fileId, dimmed)
                          : BookArtMaterialFromUi(pic->fileId, dimmed);
    // These defaults, a zero size and the whole texture, stand for a size mode that is neither
    // icon nor page.
    Coord2f size = {0, 0}, uv = {1, 1};
    if (pic->sizeMode == BOOK_PICTURE_SIZE_ICON)
        size = ICON_SIZE;
    else if (pic->sizeMode == BOOK_PICTURE_SIZE_PAGE)
        size = PAGE_PICTURE_SIZE, uv = PAGE_PICTURE_UV;
    const float natural[2] = {size.x, size.y}, uvSize[2] = {uv.x, uv.y}, uvPos[2] = {0, 0};
    // Called even when the material is null, so that the picture of the page before does not stay
    // on screen.
    CtlImgSetImage(image, material, natural, uvSize, uvPos);
    if (material)
        HandleClose(material);
    else
        LogMsg(LOG_ERROR, "Book: picture %u could not be loaded; the page shows none", pic->fileId);
    // The frame measures itself by its image, so a new picture can change the layout.
    FrameInvalidateLayout(frame);
}

// ---- Page background ----

class CPageBg : public CUiCtl {
  public:
    // Has an effect only on a left page of a book that is not of type 1.
    uint32_t m_noPicture = 0;
    // Until a side is set the background draws nothing.
    uint32_t m_side = BOOK_SIDE_NONE;

    // Writes one of the two fields above and repaints only when its value changes, so repeated
    // messages with the same value cost nothing.
    void Set(uint32_t* field, uint32_t value) {
        if (*field == value)
            return;
        *field = value;
        FrameInvalidateContent(FrameId());
    }
    // Takes the background out of mouse handling, with the same call that StyledText makes for its
    // noMouse flag.
    void OnCreate(void* const*) override { FrameSetMouseFlags(FrameId(), 0, ~0u); }
    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p || m_side == BOOK_SIDE_NONE)
            return;
        // The book type is tested first, so a book of type 1 uses one art for both sides. For the
        // others the right side has a single art, and only the left one depends on whether there
        // is a picture.
        const uint32_t art = BookGetContext().bookType == 1 ? BOOK_ART_MODEL_PAGE
                             : m_side == BOOK_SIDE_RIGHT    ? BOOK_ART_RIGHT_PAGE
                             : m_noPicture                  ? BOOK_ART_LEFT_PLAIN
                                                            : BOOK_ART_LEFT_PICTURE;
        HANDLE material = BookArtGetMaterial(art);
        if (!material)
            return;
        const Coord2u dims = BookArtGetDims(art);
        // The scale selects the page's 256 by 450 part of the texture. With a 512 by 512 texture
        // that would be 0.5 by 0.8789.
        FrameSetLayerModel(FrameId(), p->clientRect, material,
                           Coord2f{PAGE_WIDTH / float(dims.x), PAGE_HEIGHT / float(dims.y)},
                           Coord2f{0, 0}, LAYER_BACKGROUND, nullptr);
        HandleClose(material);
    }
    // Follows the same order as the choice of art. With no side set and another book type, the
    // insets stay as they were passed in.
    void OnGetClientInsets(FrameInsets* in) override {
        if (!in)
            return;
        if (BookGetContext().bookType == 1)
            *in = FrameInsets{8, 24, 16, 12};
        else if (m_side == BOOK_SIDE_RIGHT)
            *in = FrameInsets{8, 24, 20, 20};
        else if (m_side == BOOK_SIDE_LEFT)
            *in = FrameInsets{20, 24, 8, 12};
    }
    void OnMeasure(const FrameMsgMeasure* m) override {
        BookMeasureAs(m, Coord2f{PAGE_WIDTH, PAGE_HEIGHT});
    }
};

// ---- Small state button ----

class CStateButton : public CUiCtl {
  public:
    // In the automatic state the image follows the mouse and the enabled flag. An explicit state
    // overrides both.
    uint32_t m_state = BOOK_STATE_AUTO;
    uint32_t m_kind = BOOK_STATE_KIND_NONE;

    void OnUpdateContent(const FrameUpdateContentParams* p) override {
        if (!p || !s_stateImages)
            return;
        const uint32_t frame = FrameId();
        const uint32_t st = FrameGetState(frame);
        // The pushed state is kept by the base button, so it has to be asked for by message; the
        // frame state gives only disabled and mouse over.
        const bool pushed = FrameSendMsg(frame, CTLBTN_MSG_GET_PUSHED, nullptr, nullptr) != 0;
        const uint32_t image = BookStateButtonImage(m_state, m_kind, st & FRAME_STATE_DISABLED,
                                                    pushed, st & FRAME_STATE_MOUSE_OVER);
        if (image == BOOK_STATE_NO_IMAGE)
            return;
        // The image reaches beyond the client area by 5 on the low sides and 6 on the high ones,
        // 11 in all. A client 21 wide would be drawn 32 wide, the width of one image.
        const Rect2f r = {p->clientRect.x0 - STATE_GROW_LOW, p->clientRect.y0 - STATE_GROW_LOW,
                          p->clientRect.x1 + STATE_GROW_HIGH, p->clientRect.y1 + STATE_GROW_HIGH};
        FrameSetLayerImage(frame, r, s_stateImages, image, LAYER_STATE_BUTTON, nullptr);
    }
    // This and the next three handlers only ask for a repaint. The image is chosen while drawing,
    // so without them the face would keep its old look after a change.
    void OnEnable(bool) override { FrameInvalidateContent(FrameId()); }
    void OnMouseOver(bool) override { FrameInvalidateContent(FrameId()); }
    void OnMouseDown(const FrameMsgMouse*) override { FrameInvalidateContent(FrameId()); }
    void OnMouseUp(const FrameMsgMouse*) override { FrameInvalidateContent(FrameId()); }
    void OnMeasure(const FrameMsgMeasure* m) override {
        BookMeasureAs(m, Coord2f{BOOK_STATE_BTN_SIZE, BOOK_STATE_BTN_SIZE});
    }
};

// Shared body of the text procedures below: it names the base control, applies a text style at
// creation and leaves everything else to the base.
int StyledText(FrameProc base, uint32_t style, bool noMouse, const FrameMsgHdr* hdr, void* p1,
               void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = base;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base runs first so that the text control is set up before the style is applied. Its
        // result is handed back unchanged.
        const int result = FrameCallBaseProc(hdr, p1, p2);
        FrameSetTextStyle(hdr->frameId, style);
        if (noMouse)
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        return result;
    }
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

} // namespace bkpagectl

// The page's flag decides which loader ShowPicture will use for the file id: the UI one when set,
// else the archive one.
BookPicture BookPagePicture(const BookPageDef& def, uint32_t sizeMode, bool dimmed) {
    const uint32_t source = def.flags & BOOK_PAGE_FLAG_UI_TEXTURE ? BOOK_PICTURE_SOURCE_UI
                                                                  : BOOK_PICTURE_SOURCE_ARCHIVE;
    return BookPicture{source, def.fileId, sizeMode, dimmed ? 1u : 0u};
}

// Images lie in groups of three per kind, in the order normal, mouse over, then disabled or
// pushed. Kind 2 while pushed gives 2 + 3 * 2 = 8. Disabled and pushed win over the mouse.
uint32_t BookStateButtonImage(uint32_t state, uint32_t kind, bool disabled, bool pushed,
                              bool mouseOver) {
    if (state == BOOK_STATE_AUTO)
        state = disabled || pushed ? 2 : mouseOver ? 1 : 0;
    if (state > 2 || kind >= bkpagectl::STATE_KINDS)
        return BOOK_STATE_NO_IMAGE;
    const uint32_t image = state + 3 * kind;
    // With five kinds the highest image is 2 + 3 * 4 = 14, so this test matters only if the
    // constants stop agreeing.
    return image < bkpagectl::STATE_IMAGES ? image : BOOK_STATE_NO_IMAGE;
}

// A thin frame around one image child, which is stretched over the client area and also supplies
// the measured size.
int BookPictureProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const uint32_t frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(frame, bkpagectl::PICTURE_IMAGE_STYLES, bkpagectl::PICTURE_CHILD_IMAGE,
                    CtlImgProc, nullptr, nullptr);
        break;
    case BOOK_PICTURE_MSG_SET:
        bkpagectl::ShowPicture(frame, static_cast<const BookPicture*>(p1));
        return 0;
    case FRAME_MSG_RECT_CHANGED:
        if (const auto* m = static_cast<const FrameMsgRectChanged*>(p1))
            if (const uint32_t image = FrameGetChild(frame, bkpagectl::PICTURE_CHILD_IMAGE))
                FrameSetRect(image, Coord2f{0, 0}, m->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        if (const auto* m = static_cast<const FrameMsgMeasure*>(p1); m && m->result)
            if (const uint32_t image = FrameGetChild(frame, bkpagectl::PICTURE_CHILD_IMAGE))
                *m->result = FrameMeasure(image, Coord2f{m->w, m->h});
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Takes the two setter messages before the class dispatch. When the frame has no CPageBg object
// the value is dropped, yet the message still counts as handled.
int BookPageBgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bkpagectl::CPageBg;
    if (hdr->msgId == BOOK_PAGE_BG_MSG_NO_PICTURE || hdr->msgId == BOOK_PAGE_BG_MSG_SIDE) {
        if (CPageBg* bg = GmCtlFind<CPageBg>(hdr)) {
            // Both values are normalised before Set compares them: a flag of 1 or 5 becomes 1, so
            // neither causes a needless repaint, and a side out of range becomes BOOK_SIDE_NONE.
            const uint32_t v = uint32_t(BookWordOf(p1));
            if (hdr->msgId == BOOK_PAGE_BG_MSG_NO_PICTURE)
                bg->Set(&bg->m_noPicture, v ? 1 : 0);
            else
                bg->Set(&bg->m_side, v < BOOK_SIDE_NONE ? v : uint32_t(BOOK_SIDE_NONE));
        }
        return 0;
    }
    return UiCtlProc<CPageBg>(hdr, p1, p2);
}

int BookStateButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using bkpagectl::CStateButton;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // A second init without a term in between would overwrite the list and lose its handle.
        ASSERTMSG(!bkpagectl::s_stateImages, "!bkpagectl::s_stateImages");
        bkpagectl::s_stateImages = UiCtlArtImageList(
            FRAME_GR_FORMAT_ARGB8888, bkpagectl::IMAGE_TEX_OP, bkpagectl::IMAGE_FLAGS,
            bkpagectl::STATE_IMAGE_DIMS, bkpagectl::STATE_ART_DIMS, bkpagectl::STATE_ART,
            bkpagectl::STATE_IMAGES);
        // A failed load is not fatal: the buttons still work, and their drawing code returns
        // early.
        if (!bkpagectl::s_stateImages)
            LogMsg(LOG_ERROR, "Book: state button art %u could not be loaded; buttons are bare",
                   bkpagectl::STATE_ART);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        bkpagectl::s_stateImages = HandleCloseSafe(bkpagectl::s_stateImages);
        return 0;
    case FRAME_MSG_BUILD_ELEMENT:
    case FRAME_MSG_GET_INSETS:
        return 0; // the button draws its whole face itself
    case BOOK_STATE_BTN_MSG_STATE:
    case BOOK_STATE_BTN_MSG_KIND:
        // The two messages share this code and differ only in the field they write. The value is
        // stored as it comes, since BookStateButtonImage does the range check when drawing.
        if (CStateButton* b = GmCtlFind<CStateButton>(hdr)) {
            (hdr->msgId == BOOK_STATE_BTN_MSG_STATE ? b->m_state : b->m_kind) =
                uint32_t(BookWordOf(p1));
            FrameInvalidateContent(hdr->frameId);
        }
        return 0;
    default:
        return UiCtlProc<CStateButton>(hdr, p1, p2);
    }
}

int BookTitleTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkpagectl::StyledText(CtlTextProc, bkpagectl::TEXT_STYLE_TITLE, false, hdr, p1, p2);
}

int BookSmallTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkpagectl::StyledText(CtlTextProc, bkpagectl::TEXT_STYLE_SMALL, false, hdr, p1, p2);
}

// The only one of the four text procedures on the multi-line control, and the only one that gives
// up the mouse.
int BookBodyTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkpagectl::StyledText(CtlTextMlProc, bkpagectl::TEXT_STYLE_BODY, true, hdr, p1, p2);
}

int BookEntryTextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return bkpagectl::StyledText(CtlTextProc, bkpagectl::TEXT_STYLE_BODY, false, hdr, p1, p2);
}

int BookTextViewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlViewProc;
        return 0;
    // The base view asks which class to use for its scroll bar. The answer goes out through the
    // second parameter, and the 1 marks the question as answered.
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        if (p2)
            *static_cast<FrameProc*>(p2) = BookScrollProc;
        return 1;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}

// Decrease is 0 and increase is 1, and pressing adds 2, so a pressed increase arrow is image 3.
// Pressing one arrow leaves the other unchanged. An element other than the increase arrow counts
// as the decrease one.
uint32_t BookScrollArrowImage(uint32_t element, int32_t pressed) {
    if (element == CTL_SCROLL_ELEMENT_INC_ARROW)
        return pressed == CTL_SCROLL_ELEMENT_INC_ARROW ? 3 : 1;
    return pressed == CTL_SCROLL_ELEMENT_DEC_ARROW ? 2 : 0;
}

int BookScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace bkpagectl;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE_CLASS:
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = CtlScrollProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        // Like the state images, the list is loaded once for the class, and a second load would
        // lose the first handle.
        ASSERTMSG(!s_btnImage, "!s_btnImage");
        s_btnImage =
            UiCtlArtImageList(FRAME_GR_FORMAT_ARGB8888, IMAGE_TEX_OP, IMAGE_FLAGS,
                              SCROLL_IMAGE_DIMS, SCROLL_ART_DIMS, SCROLL_ARROWS, SCROLL_IMAGES);
        if (!s_btnImage)
            LogMsg(LOG_ERROR, "Book: scroll arrows %u could not be loaded; drawn bare",
                   SCROLL_ARROWS);
        return 0;
    case FRAME_MSG_CLASS_TERM:
        s_btnImage = HandleCloseSafe(s_btnImage);
        return 0;
    case CTL_SCROLL_MSG_GET_METRICS:
        if (p1)
            *static_cast<CtlScrollMetrics*>(p1) = CtlScrollMetrics{SCROLL_SIZE, SCROLL_SIZE};
        return 1;
    case FRAME_MSG_BUILD_ELEMENT: {
        const auto* e = static_cast<const FrameMsgBuildElement*>(p1);
        if (!e)
            break;
        if (e->element == CTL_SCROLL_ELEMENT_INC_ARROW ||
            e->element == CTL_SCROLL_ELEMENT_DEC_ARROW) {
            // Starts as none, so an arrow is drawn unpressed if the query writes nothing.
            int32_t pressed = CTL_SCROLL_ELEMENT_NONE;
            FrameSendMsg(hdr->frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &pressed);
            // Without the images nothing is drawn, but the element is still reported as built, so
            // the message does not go on to the base.
            if (s_btnImage)
                FrameSetLayerImage(hdr->frameId, e->rect, s_btnImage,
                                   BookScrollArrowImage(e->element, pressed), e->layer,
                                   e->outModel);
            return 1;
        }
        if (e->element == CTL_SCROLL_ELEMENT_PAGE_INC) {
            UiCtlArtPlain(hdr->frameId, e->rect, SCROLL_THUMB, SCROLL_IMAGE_DIMS, UI_ART_TEX,
                          e->layer);
            return 1;
        }
        if (e->element == CTL_SCROLL_ELEMENT_PAGE_DEC) {
            UiCtlArtGrid(hdr->frameId, e->rect, SCROLL_TRACK, SCROLL_IMAGE_DIMS, UI_ART_TEX,
                         e->layer);
            return 1;
        }
        // Elements not matched above are left to the base scroll bar.
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void BookDrawCorner(uint32_t frame, bool mirrored, const Rect2f& rect) {
    HANDLE material = BookArtGetMaterial(BOOK_ART_CORNER);
    if (!material)
        return;
    using namespace bkpagectl;
    // On a page from 0 to 256 the corner spans 192 to 256, or -4 to 60 when mirrored. Vertically
    // it runs from 2 to 66 below the top in both cases.
    const float x0 = mirrored ? rect.x0 + CORNER_MIRROR_LEFT : rect.x1 - CORNER_SIZE;
    const Rect2f r = {x0, rect.y0 + CORNER_Y, x0 + CORNER_SIZE, rect.y0 + CORNER_Y + CORNER_SIZE};
    // Mirrored, the art runs from right to left.
    FrameSetLayerModel(frame, r, material, Coord2f{mirrored ? -1.0f : 1.0f, 1},
                       Coord2f{mirrored ? 1.0f : 0, 0}, LAYER_CORNER, nullptr);
    HandleClose(material);
}

// Carries a number in a message parameter. The result is not an address and must not be
// dereferenced; zero becomes a null pointer.
void* BookWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

uintptr_t BookWordOf(const void* param) {
    return reinterpret_cast<uintptr_t>(param);
}

// Returns true only when the visibility really changed, so a caller can tell whether there is
// anything to lay out again. A missing child counts as no change.
bool BookShowChild(uint32_t parent, uint32_t code, bool show) {
    const uint32_t child = FrameGetChild(parent, code);
    if (!child || FrameIsShown(child) == show)
        return false;
    FrameShow(child, show);
    return true;
}

// Null and empty text both hide the child. The old text stays in it, unseen, until new text is
// set.
void BookSetTextOrHide(uint32_t parent, uint32_t code, const char16_t* coded) {
    const uint32_t child = FrameGetChild(parent, code);
    if (!child)
        return;
    const bool has = coded && *coded;
    if (has)
        CtlTextSetCodedText(child, coded);
    FrameShow(child, has);
}

// Works like BookSetTextOrHide, but the text goes to the page inside the view while the view
// itself is shown or hidden.
void BookSetBodyOrHide(uint32_t parent, uint32_t code, const char16_t* coded) {
    const uint32_t view = FrameGetChild(parent, code);
    if (!view)
        return;
    const bool has = coded && *coded;
    if (has) {
        if (const uint32_t body = CtlViewGetPage(view))
            CtlTextMlSetCodedText(body, coded);
    }
    FrameShow(view, has);
}

// Writes the item only when it returns true. The flag test must come before the cast, because it
// is what tells that the data is an InvItemDrag.
bool BookDragItem(const FrameMsgDrag* m, uint32_t* item) {
    if (!m || m->dragFlags != INV_DRAG_ITEM || !m->data)
        return false;
    *item = static_cast<const InvItemDrag*>(m->data)->itemId;
    return true;
}

// An accepted target takes one cursor and returns. A refused one sets two things, the cursor art
// and then the cursor file, with the same path buffer used for both.
void BookDragFeedback(uint32_t frame, bool accepted) {
    char16_t path[FILE_ID_PATH_CHARS];
    if (accepted) {
        FileIdToPath(bkpagectl::CURSOR_ACCEPTED, path);
        FrameSetCursorEx(frame, path, Coord2i{0, 0});
        return;
    }
    FileIdToPath(bkpagectl::CURSOR_REFUSED_ART, path);
    FrameSetCursorEx(frame, path, Coord2i{0, 0});
    FileIdToPath(bkpagectl::CURSOR_REFUSED_FILE, path);
    FrameSetCursorFile(frame, path);
}

// Returns true for the two drag messages it handles, so the caller knows to stop there. The
// dropped flag is cleared on entry and set only when this source's own drag ends on a target that
// accepted it.
bool BookDragOutMsg(const FrameMsgHdr* hdr, const void* p1, uint32_t dragType, bool* dragging,
                    bool* dropped) {
    const auto* m = static_cast<const FrameMsgDrag*>(p1);
    *dropped = false;
    if (hdr->msgId == FRAME_MSG_DRAG_MOVE) {
        // A move with another drag type is still consumed but does not touch the cursor.
        if (m && m->dragFlags == dragType)
            BookDragFeedback(hdr->frameId, m->accepted != 0);
        return true;
    }
    if (hdr->msgId != FRAME_MSG_DRAG_FINISH)
        return false;
    // Only the source that began the drag cleans up. Clearing the flag also keeps OnDestroy from
    // closing the drag frame a second time.
    if (*dragging) {
        *dragging = false;
        *dropped = m && m->accepted;
        FrameDragFrameClose();
        FrameClearCursor(hdr->frameId);
    }
    return true;
}

// A press only arms the source and notes where it happened. The drag itself begins in OnMouseMove,
// so a plain click does not start one.
void CBookDragSource::OnMouseDown(const FrameMsgMouse* m) {
    if (!m || m->button != FRAME_MOUSE_BUTTON_LEFT || !CanDrag())
        return;
    m_pressX = m->x, m_pressY = m->y;
    m_armed = true;
}

// Disarms on the left button only; releasing another button leaves a pending drag armed.
void CBookDragSource::OnMouseUp(const FrameMsgMouse* m) {
    if (m && m->button == FRAME_MOUSE_BUTTON_LEFT)
        m_armed = false;
}

void CBookDragSource::OnMouseMove(const FrameMsgMouse* m) {
    if (!m || !m_armed || FrameIsDragging())
        return;
    const float dx = m->x - m_pressX, dy = m->y - m_pressY;
    // A move of 2 and 2 gives 8 and is too short, while 3 and 0 gives 9 and starts the drag.
    // CanDrag is asked again because things may have changed since the press.
    if (dx * dx + dy * dy < bkpagectl::DRAG_DISTANCE_SQ || !CanDrag())
        return;
    // Both flags are set before StartDrag, so whatever it sets off already sees the drag as
    // running.
    m_armed = false;
    m_dragging = true;
    StartDrag();
}

// A source that goes away in the middle of a drag can no longer handle the finish message, so the
// drag frame is closed here.
void CBookDragSource::OnDestroy() {
    if (!m_dragging)
        return;
    m_dragging = false;
    FrameDragFrameClose();
}

// The answer goes back through a pointer in the message, which may be null.
void BookDragAccept(const FrameMsgDrag* m) {
    if (m && m->acceptedOut)
        *m->acceptedOut = bkpagectl::DRAG_ACCEPT;
}

// Returns 0 when the frame could not be created, and sets the layer only on a real child.
uint32_t BookChild(uint32_t parent, uint32_t styles, uint32_t code, FrameProc proc, void* param,
                   int32_t layer) {
    const uint32_t child = FrameCreate(parent, styles, code, proc, param, nullptr);
    if (child)
        FrameSetLayer(child, layer);
    return child;
}
