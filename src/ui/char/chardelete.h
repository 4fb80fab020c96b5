// The dialogs of the character-select screen that act on the selected character. The delete
// dialog asks the player to type the character's name before Delete is enabled; the select
// screen sends the deletion itself. Also the pieces the rename dialogs share with it: the
// typed-name test and a top-down placer of a dialog's children.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstdint>

// Notifications of the character dialogs to their parent.
enum : uint32_t {
    UICH_DLG_NOTIFY_DONE = 6,   // delete: p1 the name; renames: p1 a UiChRenamed
    UICH_DLG_NOTIFY_CANCEL = 7,
};

// Child codes of the delete dialog.
enum : uint32_t {
    UICH_DELETE_CHILD_MESSAGE = 0,
    UICH_DELETE_CHILD_EDIT = 1,
    UICH_DELETE_CHILD_DELETE = 2,
    UICH_DELETE_CHILD_CANCEL = 3,
};

// Create parameter of the character dialogs: points to a record whose first word points to
// the selected character's name.
int UiChDeleteProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The delete dialog's name check for other things (a mercenary's dismissal): its own message,
// the same children, codes and notifications.
int UiChNameConfirmProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Whether an edit box's text, trimmed and with its runs of blanks collapsed, is the name.
bool UiChEditMatchesName(uint32_t edit, const char16_t* name);

// Lays a dialog's children out from the top of a rectangle down, or (with `used`) measures
// what they take. Placement flags are the frame system's margins flags.
class CUiChPlacer {
  public:
    CUiChPlacer(uint32_t frame, Coord2f size, Coord2f* used);
    // A child of the dialog; a minimum width above 0 widens it to at least that.
    void Place(uint32_t code, uint32_t flags, float minWidth = 0);
    // Space below what was placed, in text lines of the dialog.
    void Lines(float lines);
    // A text indented beside its mark, both from the current top.
    void Beside(uint32_t mark, uint32_t text, float indent);
    // Buttons along the bottom from the right, first code rightmost; what is left above them
    // shrinks by the tallest.
    void BottomRow(const uint32_t* codes, uint32_t count, uint32_t flags, float minWidth);

  private:
    void In(Rect2f* rect, Coord2f* used, uint32_t code, uint32_t flags, float minWidth,
            Coord2f* dims);
    uint32_t m_frame;
    Rect2f m_rect;
    Coord2f* m_used;
    float m_line;
};
