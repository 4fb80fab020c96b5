// The pieces that the book's pages are made of: the picture frame for page and item pictures,
// the page background that every page derives from, the page-corner decoration, the small
// state button of the contents and the styled texts.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"

#include <cstdint>

struct BookPageDef;

enum : uint32_t {
    BOOK_PICTURE_MSG_SET = 70,        // param1: const BookPicture*
    BOOK_PAGE_BG_MSG_NO_PICTURE = 70, // param1: nonzero when the left page shows no picture
    BOOK_PAGE_BG_MSG_SIDE = 71,       // param1: BookPageSide
    BOOK_STATE_BTN_MSG_STATE = 81,
    BOOK_STATE_BTN_MSG_KIND = 82,
};

enum BookPictureSource : uint32_t {
    BOOK_PICTURE_SOURCE_UI = 0,      // an interface texture by id
    BOOK_PICTURE_SOURCE_ARCHIVE = 1, // an archive texture by file id
};
enum BookPictureSize : uint32_t {
    BOOK_PICTURE_SIZE_ICON = 0, // 64 x 64
    BOOK_PICTURE_SIZE_PAGE = 1, // 240 x 330
};
struct BookPicture {
    uint32_t source;
    uint32_t fileId;
    uint32_t sizeMode;
    uint32_t dimmed;
};
// The picture of a page definition: its source from flag bit 0, the size given.
BookPicture BookPagePicture(const BookPageDef& def, uint32_t sizeMode, bool dimmed);

enum BookPageSide : uint32_t {
    BOOK_SIDE_LEFT = 0,
    BOOK_SIDE_RIGHT = 1,
    BOOK_SIDE_NONE = 2,
};

enum : uint32_t {
    BOOK_STATE_AUTO = 3, // from the button's own state
    BOOK_STATE_KIND_NONE = 5,
    BOOK_STATE_NO_IMAGE = 0xFFFFFFFFu,
};
constexpr float BOOK_STATE_BTN_SIZE = 22;
// The image a small state button shows; BOOK_STATE_NO_IMAGE beyond the art.
uint32_t BookStateButtonImage(uint32_t state, uint32_t kind, bool disabled, bool pushed,
                              bool mouseOver);

int BookPictureProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookPageBgProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookStateButtonProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookTitleTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookSmallTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookBodyTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookEntryTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int BookTextViewProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The scroll bar of the book's text views.
int BookScrollProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The arrow image of the book scroll bar for an element while another (or none) is held.
uint32_t BookScrollArrowImage(uint32_t element, int32_t pressed);

// The procedure of a page class T: its object on the page background.
template <class T> int BookPageClassProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1)
            static_cast<FrameBaseQuery*>(p1)->baseProc = BookPageBgProc;
        return 0;
    }
    return UiCtlProc<T>(hdr, p1, p2);
}

// A frame that starts a drag once the left button, pressed where the frame allows it, has
// moved 3 pixels.
class CBookDragSource : public CUiCtl {
  public:
    bool m_dragging = false;

    void OnMouseDown(const FrameMsgMouse* m) override;
    void OnMouseUp(const FrameMsgMouse* m) override;
    void OnMouseMove(const FrameMsgMouse* m) override;
    // The engine ends a running drag only after the source is gone, too late for the drag
    // frame: it goes with the source.
    void OnDestroy() override;

  protected:
    ~CBookDragSource() = default;
    // Whether a press or a drag may start now; StartDrag begins it.
    virtual bool CanDrag() = 0;
    virtual void StartDrag() = 0;

  private:
    float m_pressX = 0, m_pressY = 0;
    bool m_armed = false;
};

// The messages of a drag out of a book frame: the cursor while it moves, the drag frame
// closed when it ends. True when the message was one of them; *dropped tells that the drag
// ended on a frame that took it.
bool BookDragOutMsg(const FrameMsgHdr* hdr, const void* p1, uint32_t dragType, bool* dragging,
                    bool* dropped);

// Draws the corner decoration on layer 1 of a page; mirrored on left pages.
void BookDrawCorner(uint32_t frame, bool mirrored, const Rect2f& rect);

// Small helpers the pages share.
void* BookWord(uintptr_t value);
uintptr_t BookWordOf(const void* param);
// Shows or hides a child; true when its visibility changed.
bool BookShowChild(uint32_t parent, uint32_t code, bool show);
// Sets a text control's coded text, or hides it for an empty one.
void BookSetTextOrHide(uint32_t parent, uint32_t code, const char16_t* coded);
// Sets a book text view's markup content, or hides the view for an empty text.
void BookSetBodyOrHide(uint32_t parent, uint32_t code, const char16_t* coded);
// Drags: the item of an inventory item drag, and the cursor of a drag out of a book.
struct FrameMsgDrag;
bool BookDragItem(const FrameMsgDrag* m, uint32_t* item);
void BookDragFeedback(uint32_t frame, bool accepted);
// Answers a drag-over query.
void BookDragAccept(const FrameMsgDrag* m);
// Creates a child at a layer; 0 on failure.
uint32_t BookChild(uint32_t parent, uint32_t styles, uint32_t code, FrameProc proc, void* param,
                   int32_t layer);
