/*
 * Implements a list control with columns as a frame procedure that stores, measures, draws,
 * scrolls, selects and hit-tests rows of cells. Proc keeps one List for each frame and turns
 * messages into calls on it. Changes mostly just clear cached measurements and invalidate layout
 * or content; Layout then settles the page size and the scroll bar, and BuildContent the visible
 * rows and cell positions. Hit tests read the positions of the last build, so a visibleRows of
 * zero means there are none to use. A notification to the parent can re-enter the list, or even
 * destroy it, before it returns.
 */
#include "controls/ctllist.h"

#include "os/osinput.h"
#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "controls/ctlcommon.h"
#include "controls/ctldef.h"
#include "controls/ctlscroll.h"
#include "controls/ctltext.h"
#include "event/frame/frame_seams.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "event/frame/frametext.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace {
namespace ctllist {

// Value of offsetResolved while a cell's decoded text has not arrived.
constexpr uint32_t UNRESOLVED = 0xFFFFFFFFu;
// Rounding allowance, so that rows which fill the height exactly still count as fitting.
constexpr float PAGE_SLACK = 0.00001f;
// A drawn row may overrun the height by this much: with a height of 50, rows that end at 50.2 are
// shown and rows that end at 50.3 are not.
constexpr float SHOW_SLACK = 0.25f;
constexpr unsigned CELL_LAYER = FRAME_TEXT_LAYER;
constexpr unsigned BAND_LAYER = 4;
constexpr uint32_t TEXT_SINGLE_LINE = 0x10;

uint32_t s_nextDecodeId; // one counter for every list

// The text array holds the coded string first and, once it has been decoded, the decoded string
// behind it from offsetResolved on. The size is a cache governed by measured, and pos is set when
// the content is built. The data and images blocks belong to the cell and are freed with it.
struct Cell {
    Coord2f pos{0, 0};
    Coord2f size{0, 0};
    float rowStep = 0;
    bool measured = false;
    CArray<FrameModel*> models{64};
    uint32_t state = 0;
    uint32_t value = 0;
    uint32_t textColor = 0, textEffects = 0;
    uint32_t fieldMask = 0;
    uint32_t decodeId = 0;
    CArray<char16_t> text{128};
    uint32_t offsetResolved = UNRESOLVED;
    uint32_t dataBytes = 0;
    uint8_t* data = nullptr;
    uint32_t imageCount = 0;
    uint32_t* images = nullptr;
};

struct Row {
    CArray<Cell*> cells{8};
};

// topRow counts data rows only, while selection and hot are indexes into rows, where a header is
// row 0. The widths are fractions of dims.x, and dims is the client size less borders, column
// spacing and a shown scroll bar. visibleRows includes the header when it was drawn.
struct List {
    Coord2f size{0, 0};
    Coord2f dims{0, 0};
    HANDLE imageList = nullptr;
    uint32_t pageRows = 1;
    int32_t topRow = 0;
    CArray<Row*> rows{16};
    float scrollWidth = 0;
    int32_t selection = -1;
    CtlListCellRef hot{-1, -1};
    uint32_t visibleRows = 0;
    bool headerShown = false; // the last content build found room for the header
    CArray<float> widths{64};
    uint32_t frameId = 0;
    bool ownerDraw = false;
    CArray<Cell*> drawn{64}; // the cells that hold models of the last content build
};

// Packs an integer into a message's pointer parameter; the receiver casts it back.
void* W(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

bool Styled(const List& l, uint32_t style) {
    return FrameTestStyles(l.frameId, style) != 0;
}
uint32_t HeaderRows(const List& l) {
    return Styled(l, CTL_LIST_STYLE_HEADER) ? 1 : 0;
}
int32_t Rows(const List& l) {
    return int32_t(l.rows.Count());
}
bool IsItem(const List& l, int32_t row) {
    return row >= 0 && row < Rows(l);
}
// With a header and a topRow of 3, the first data row on screen is row 4.
int32_t FirstShown(const List& l) {
    return l.topRow + int32_t(HeaderRows(l));
}
uint32_t ScrollBar(const List& l) {
    return FrameGetChild(l.frameId, CTL_LIST_CODE_SCROLL);
}
// The metrics are asked for by message on each call and not cached. The record starts zeroed, so
// whatever no handler fills in counts as zero.
CtlListMetrics Metrics(const List& l) {
    CtlListMetrics m{};
    FrameSendMsg(l.frameId, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    return m;
}
float ColumnWidth(const List& l, unsigned column) {
    return l.widths[column] * l.dims.x;
}
Cell* CellAt(const List& l, int32_t row, uint32_t column) {
    ASSERTMSG(IsItem(l, row), "IsItem(field)");
    ASSERTMSG(column < l.widths.Count(), "field.column < m_widths.Count()");
    const Row* r = l.rows[unsigned(row)];
    ASSERTMSG(column < r->cells.Count(), "ptr");
    return r->cells[column];
}
// The cell in the first column speaks for the whole row, and a row without cells counts as
// enabled.
bool RowDisabled(const List& l, int32_t row) {
    const Row* r = l.rows[unsigned(row)];
    return r->cells.Count() && (r->cells[0]->state & CTL_LIST_STATE_DISABLED);
}
// The field mask is that of the last record that set the cell, so it does not tell whether the
// cell holds a text.
bool HasText(const Cell& c) {
    return c.text.Count() != 0;
}
bool Resolved(const Cell& c) {
    return c.offsetResolved != UNRESOLVED;
}
// The pointer leads into the cell's text array, so it must not be kept across an append or a
// truncation.
const char16_t* Decoded(const Cell& c) {
    return Resolved(c) ? &c.text[c.offsetResolved] : u"";
}

void Redraw(const List& l) {
    FrameInvalidateContent(l.frameId);
}

// The rows changed: the size is evaluated again, and the page rows, the bar and the top row
// follow at the next layout even when the list keeps its size.
void Reevaluate(const List& l) {
    FrameUpdateSize(l.frameId);
    if (FrameIsValid(l.frameId))
        FrameInvalidateLayout(l.frameId);
}

void ReleaseModels(Cell* c) {
    for (FrameModel* m : c->models)
        FrameRendererGet().modelRelease(m);
    c->models.Clear();
}

// Cells are made by placement new in MemAlloc memory, so the destructor is run by hand before the
// block is freed.
void FreeCell(Cell* c) {
    ReleaseModels(c);
    MemFree(c->data);
    MemFree(c->images);
    c->~Cell();
    MemFree(c);
}

// Cells leave the drawn array before they are freed, because the next content build walks that
// array to release models. Going from the end keeps the indexes still to be checked valid after a
// removal. The caller has to take the row out of rows.
void FreeRow(List* l, Row* r) {
    for (Cell* c : r->cells) {
        for (unsigned i = l->drawn.Count(); i-- > 0;) {
            if (l->drawn[i] == c)
                l->drawn.RemoveAtUnordered(i);
        }
        FreeCell(c);
    }
    r->~Row();
    MemFree(r);
}

// Tolerates -1 and rows out of range, so a selection can be passed without a test.
void ForgetRow(List* l, int32_t row) {
    if (IsItem(*l, row)) {
        for (Cell* c : l->rows[unsigned(row)]->cells)
            c->measured = false;
    }
}
void ForgetAll(List* l) {
    for (int32_t r = 0; r < Rows(*l); ++r)
        ForgetRow(l, r);
}

void RequestDecode(List* l, Cell* c) {
    // The fresh id also retires earlier requests: OnDecoded looks cells up by id, so a late answer
    // for the previous text finds no match.
    c->decodeId = s_nextDecodeId++;
    c->offsetResolved = UNRESOLVED;
    // The decoded text may arrive at once, inside this call.
    FrameTextDecode(l->frameId, c->text.Ptr(), c->decodeId);
}

// ---- Measuring and drawing a cell ----

float ImageIndent(const List& l, const Cell& c) {
    // Each image is a square as high as a text line: 3 images at a text height of 12 indent the
    // text by 36.
    return l.imageList ? FrameGetTextHeight(l.frameId) * float(c.imageCount) : 0;
}
uint32_t TextFlags(const Cell& c) {
    return (c.state & CTL_LIST_STATE_SINGLE_LINE) ? TEXT_SINGLE_LINE : 0;
}

// An owner-drawn cell gets the size that the parent writes to out, or zero if nothing is written.
// An undecoded cell is 3 high, which leaves space for the line that DrawCell puts between 1 and 2.
// Decoded text is measured in the width the images leave and is at least one text line high, so an
// empty text still makes a full row.
Coord2f MeasureCell(List* l, int32_t row, uint32_t column, Coord2f avail) {
    Cell* c = l->rows[unsigned(row)]->cells[column];
    if (l->ownerDraw) {
        Coord2f out{0, 0};
        CtlListNotifyMeasureCell m{row, int32_t(column), avail.x, avail.y, &out};
        FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_MEASURE_CELL, &m, nullptr);
        return out;
    }
    if (!Resolved(*c))
        return Coord2f{0, 3};
    const float indent = ImageIndent(*l, *c);
    Coord2f s =
        FrameMeasureText(l->frameId, Decoded(*c),
                         Rect2f{0, 0, MathMax(avail.x - indent, 0.0f), avail.y}, TextFlags(*c));
    s.x += indent;
    s.y = MathMax(s.y, FrameGetTextHeight(l->frameId));
    return s;
}

// Models are built in the cell's own coordinates, starting at 0, 0; BuildContent moves them to the
// cell's position afterwards.
void DrawCell(List* l, int32_t row, uint32_t column, float height) {
    Cell* c = l->rows[unsigned(row)]->cells[column];
    const float width = ColumnWidth(*l, column);
    if (l->ownerDraw) {
        CtlListNotifyDrawCell d{row, int32_t(column), Rect2f{0, 0, width, height}, c->pos,
                                &c->models};
        FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_DRAW_CELL, &d, nullptr);
        return;
    }
    if (!Resolved(*c)) {
        FrameModel* line = nullptr;
        if (CtlBuildSolidQuad(l->frameId, Rect2f{0, 1, width, 2}, CELL_LAYER, 0xFF000000, &line))
            c->models.Add(line);
        return;
    }
    const float indent = ImageIndent(*l, *c);
    const Rect2f rect{indent, 0, width, height};
    // A cell with its own style is drawn directly in its colour and effects. The others send a
    // draw message to the list's own frame, which Proc answers with CtlListDrawTextDefault. Being
    // selected takes precedence over being disabled.
    if (c->fieldMask & CtlListItem::FIELD_STYLE) {
        CtlTextLayerText(l->frameId, Decoded(*c), CTL_TEXT_LENGTH_ALL, rect, TextFlags(*c),
                         CTL_TEXT_STYLE_FRAME, c->textEffects, c->textColor, nullptr, &c->models,
                         CELL_LAYER);
    } else {
        const uint32_t msg = row == l->selection ? CTL_LIST_MSG_DRAW_TEXT_SELECTED
                             : (c->state & CTL_LIST_STATE_DISABLED)
                                 ? CTL_LIST_MSG_DRAW_TEXT_DISABLED
                                 : CTL_LIST_MSG_DRAW_TEXT;
        FrameSendMsgText(l->frameId, msg, Decoded(*c), 0xFFFFFFFFu, rect, TextFlags(*c), 0, 0,
                         &c->models, 0);
    }
    if (!l->imageList)
        return;
    const float side = FrameGetTextHeight(l->frameId);
    for (uint32_t i = 0; i < c->imageCount; ++i) {
        const float x = side * float(i);
        // Only whole images are drawn: in a width of 50 with a side of 20, the third would end at
        // 60 and the loop stops after two.
        if (x + side > width)
            break;
        FrameModel* model = nullptr;
        FrameSetLayerImage(l->frameId, Rect2f{x, height - side, x + side, height}, l->imageList,
                           c->images[i], CELL_LAYER, &model);
        if (model)
            c->models.Add(model);
    }
}

// The row's height; every cell of the row takes it.
float RowHeight(List* l, int32_t row, const CtlListMetrics& m) {
    // Cells are measured only while their measured flag is clear, and page counting and content
    // building share the result. The offered size comes from the column widths and dims, so after
    // a change to those the rows must be forgotten before this is called.
    Row* r = l->rows[unsigned(row)];
    float h = 0;
    for (unsigned i = 0; i < r->cells.Count(); ++i) {
        Cell* c = r->cells[i];
        if (!c->measured) {
            c->size = MeasureCell(l, row, i, Coord2f{ColumnWidth(*l, i), l->dims.y});
            c->measured = true;
        }
        h = MathMax(h, c->size.y);
    }
    for (Cell* c : r->cells) {
        c->size.y = h;
        // The first row has no gap before it, so its step is the bare height. HitTest uses the
        // step to count the gap as part of the row.
        c->rowStep = h + (row > 0 ? m.rowSpacing : 0);
    }
    return h;
}

// ---- Scrolling ----

void SetBarPos(const List& l) {
    const uint32_t bar = ScrollBar(l);
    if (!bar)
        return;
    int32_t pos = l.topRow;
    // With the origin at the bottom the bar runs the other way: 10 rows, a page of 4 and a topRow
    // of 0 give position 6. The result is held at 0 when all rows fit.
    if (Styled(l, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        pos = std::max(0, Rows(l) - int32_t(l.pageRows) - l.topRow);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POS, W(pos), nullptr);
}

void SetBarRange(const List& l) {
    if (const uint32_t bar = ScrollBar(l)) {
        // The header does not scroll, so 10 rows including a header give the range 0 to 8; an
        // empty list gives 0 to 0.
        CtlScrollRange range{0, std::max(Rows(l) - int32_t(HeaderRows(l)) - 1, 0)};
        FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    }
}

// Clamps t to the rows that can stand at the top; always sets the bar's position.
void ScrollTo(List* l, int64_t t) {
    // The last page must stay full: 21 rows including a header, with a page of 5, allow a top row
    // of at most 15. The 64-bit arithmetic lets callers pass a target below zero or past the end
    // without overflow.
    const int64_t max = int64_t(Rows(*l)) - l->pageRows - HeaderRows(*l);
    const int32_t top = max < 0 ? 0 : int32_t(t < 0 ? 0 : (t > max ? max : t));
    if (top != l->topRow) {
        l->topRow = top;
        // The cell positions belong to the old top row, so hit tests find nothing until the
        // content has been built again.
        l->visibleRows = 0;
        Redraw(*l);
    }
    SetBarPos(*l);
}

// Counts upwards from the last row, because the page size sets how far the list can scroll, and
// that depends on how many of the final rows fit. With a height of 50, rows of 10 and a spacing of
// 2, four rows take 48 and a fifth would need 60, so the page is 4.
void ComputePageRows(List* l) {
    const CtlListMetrics m = Metrics(*l);
    const uint32_t header = HeaderRows(*l);
    float sum = header && Rows(*l) ? RowHeight(l, 0, m) : 0;
    const int32_t noSpacing = l->topRow + int32_t(header);
    uint32_t count = 0;
    for (int32_t r = Rows(*l) - 1; r >= int32_t(header); --r) {
        const float h = RowHeight(l, r, m) + (r == noSpacing ? 0 : m.rowSpacing);
        if (sum + h > l->dims.y + PAGE_SLACK)
            break;
        sum += h;
        ++count;
    }
    // A page has at least one row, even when the list is empty or its last row is taller than the
    // view.
    const uint32_t pageRows = count ? count : 1;
    if (pageRows != l->pageRows) {
        l->pageRows = pageRows;
        if (const uint32_t bar = ScrollBar(*l))
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_SIZE, W(pageRows), nullptr);
    }
}

// ---- Selection ----

void Select(List* l, int32_t row, bool notify) {
    if (Styled(*l, CTL_LIST_STYLE_NO_SELECT))
        return;
    ASSERTMSG(row == -1 || IsItem(*l, row), "index == (unsigned)-1 || IsItem(index)");
    if (row != l->selection) {
        ForgetRow(l, l->selection);
        // Asking for a disabled row clears the selection; it does not keep the old one.
        if (row >= 0 && RowDisabled(*l, row))
            row = -1;
        l->selection = row;
        // Scrolls just far enough. Without a header, a topRow of 0 and 5 visible rows, choosing
        // row 7 scrolls to 7 - 5 + 1 = 3, so rows 3 to 7 show. Before the first build there is no
        // visible range to compare with, and nothing scrolls.
        if (row >= 0 && l->visibleRows) {
            const int32_t header = int32_t(HeaderRows(*l));
            const int32_t first = FirstShown(*l);
            const int32_t last = l->topRow + int32_t(l->visibleRows) - 1;
            if (row < first)
                ScrollTo(l, row - header);
            else if (row >= last)
                ScrollTo(l, int64_t(row) - l->visibleRows + 1);
        }
        ForgetRow(l, row);
        Redraw(*l);
    }
    if (notify)
        FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_SELECTION, W(l->selection), nullptr);
}

// ---- Rows ----

void FillCell(Cell* c, const CtlListItem& item) {
    // The mask is replaced and not merged, while values whose bits are missing stay as they were.
    // DrawCell reads the style bit from this mask.
    c->fieldMask = item.fieldMask;
    if (item.fieldMask & CtlListItem::FIELD_STATE)
        c->state = item.state;
    if (item.fieldMask & CtlListItem::FIELD_VALUE)
        c->value = item.value;
    if (item.fieldMask & CtlListItem::FIELD_STYLE) {
        c->textColor = item.textColor;
        c->textEffects = item.textEffects;
    }
}

// The cell takes its own copies of the data, images and text. The sizes of the data and image
// blocks are fixed here, which is why SetItem refuses larger ones.
Cell* NewCell(const CtlListItem& item) {
    auto* c = new (MemAlloc(sizeof(Cell), MEM_FLAG_ZERO, MEM_HERE)) Cell{};
    FillCell(c, item);
    if (item.fieldMask & CtlListItem::FIELD_DATA) {
        ASSERTMSG(!item.dataBytes || item.data, "!dataBytes || data");
        c->dataBytes = item.dataBytes;
        c->data = static_cast<uint8_t*>(MemAlloc(item.dataBytes, 0, MEM_HERE));
        if (item.dataBytes)
            std::memcpy(c->data, item.data, item.dataBytes);
    }
    if (item.fieldMask & CtlListItem::FIELD_IMAGES) {
        ASSERTMSG(!item.imageCount || item.images, "!imageCount || images");
        c->imageCount = item.imageCount;
        c->images =
            static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * item.imageCount, 0, MEM_HERE));
        if (item.imageCount)
            std::memcpy(c->images, item.images, sizeof(uint32_t) * item.imageCount);
    }
    if (item.fieldMask & CtlListItem::FIELD_TEXT) {
        ASSERTMSG(item.text, "text");
        CtlTextAppend(&c->text, item.text);
    }
    return c;
}

// Expects one record for each column and writes the final row index and column back into the
// caller's records.
void InsertRow(List* l, CtlListItem* items) {
    const uint32_t header = HeaderRows(*l);
    int32_t at = Rows(*l);
    // A valid index inserts before that row; a negative one, one past the end or a missing index
    // bit appends.
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index >= 0 &&
        items[0].index < Rows(*l))
        at = items[0].index;
    ASSERTMSG(!(header && at == CTL_LIST_INDEX_HEADER) || !l->rows.Count(),
              "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    auto* row = new (MemAlloc(sizeof(Row), MEM_FLAG_ZERO, MEM_HERE)) Row{};
    l->rows.InsertAt(unsigned(at), row);
    const unsigned columns = l->widths.Count();
    for (unsigned i = 0; i < columns; ++i) {
        items[i].index = at;
        items[i].column = i;
        ASSERTMSG(row->cells.Count() < columns,
                  "m_rowArray[msg->index].Count() < m_widths.Count()");
        row->cells.Add(NewCell(items[i]));
    }
    l->hot = CtlListCellRef{-1, -1};
    // Keeps the same row selected: inserting at 2 turns a selection of 2 into 3. With no selection
    // the value is -1, which is below every insert position.
    if (l->selection >= at)
        ++l->selection;
    // Every cell is in place before any decoded text can arrive.
    for (Cell* c : row->cells) {
        if (c->fieldMask & CtlListItem::FIELD_TEXT)
            RequestDecode(l, c);
    }
    Reevaluate(*l);
    Redraw(*l);
    SetBarRange(*l);
    // In a bottom-origin list the bar position is derived from the row count, so it changes even
    // though topRow does not.
    if (Styled(*l, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        SetBarPos(*l);
}

// An index of -1 means the selected row. Anything else that is not a row is ignored, but the
// header must not be named.
void RemoveRow(List* l, int32_t index) {
    if (index == -1)
        index = l->selection;
    ASSERTMSG(!Styled(*l, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER,
              "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    if (!IsItem(*l, index) || !l->widths.Count())
        return;
    l->hot = CtlListCellRef{-1, -1};
    // The parent is told while the row is still stored, so it can read the item by this index.
    FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_ROW_REMOVING, W(index), nullptr);
    if (!FrameIsValid(l->frameId) || !IsItem(*l, index))
        return;
    FreeRow(l, l->rows[unsigned(index)]);
    l->rows.RemoveAt(unsigned(index));
    // The last page may have moved up by a row, so the current top row is clamped again.
    ScrollTo(l, l->topRow);
    if (l->selection > index) {
        --l->selection;
    } else if (l->selection == index) {
        // Clearing the selection first makes Select treat the replacement as a change, even when
        // it has the same index as the removed row.
        l->selection = -1;
        int32_t found = -1;
        // The search starts at the row that moved into the gap, goes towards the top and only then
        // towards the end. Removing row 4 of 5 starts at 3, while removing row 2 starts at the
        // former row 3. If every row is disabled, the parent is notified of -1.
        const int32_t start = std::min(index, Rows(*l) - 1);
        for (int32_t r = start; r >= 0 && found < 0; --r) {
            if (!RowDisabled(*l, r))
                found = r;
        }
        for (int32_t r = start + 1; r < Rows(*l) && found < 0; ++r) {
            if (!RowDisabled(*l, r))
                found = r;
        }
        Select(l, found, true);
    }
    l->visibleRows = 0;
    Reevaluate(*l);
    Redraw(*l);
    SetBarRange(*l);
    if (Styled(*l, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        SetBarPos(*l);
}

// Rows go one at a time from the end, each announced before it is freed, and a header stays. The
// selection is dropped without a selection notification.
void ClearRows(List* l) {
    const int32_t keep = int32_t(HeaderRows(*l));
    while (Rows(*l) > keep) {
        const int32_t last = Rows(*l) - 1;
        FrameNotifyParent(l->frameId, CTL_LIST_NOTIFY_ROW_REMOVING, W(last), nullptr);
        if (!FrameIsValid(l->frameId))
            return;
        // The parent may have added or removed rows while it was notified; in that case the last
        // row is worked out and announced again.
        if (Rows(*l) - 1 != last)
            continue;
        FreeRow(l, l->rows[unsigned(last)]);
        l->rows.RemoveAt(unsigned(last));
    }
    l->selection = -1;
    l->visibleRows = 0;
    l->hot = CtlListCellRef{-1, -1};
    l->topRow = 0;
    ForgetAll(l);
    FrameInvalidateLayout(l->frameId);
    Redraw(*l);
    FrameUpdateSize(l->frameId);
    SetBarRange(*l);
    ComputePageRows(l);
}

// The destination is the index that the row has after the move. The row itself is moved by
// pointer, so its cells, cached sizes and pending decode requests stay valid.
void MoveRow(List* l, const CtlListMoveRow& m) {
    ASSERTMSG(IsItem(*l, m.srcIndex), "IsItem(msg.srcIndex)");
    ASSERTMSG(IsItem(*l, m.dstIndex), "IsItem(msg.dstIndex)");
    if (Styled(*l, CTL_LIST_STYLE_HEADER)) {
        ASSERTMSG(m.srcIndex != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
        ASSERTMSG(m.dstIndex != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    }
    if (m.srcIndex == m.dstIndex)
        return;
    Row* row = l->rows[unsigned(m.srcIndex)];
    l->rows.RemoveAt(unsigned(m.srcIndex));
    l->rows.InsertAt(unsigned(m.dstIndex), row);
    // The selection follows its row. Moving row 1 to 3 turns a selection of 2 into 1, and moving
    // row 3 to 1 turns it into 3.
    int32_t& sel = l->selection;
    if (sel == m.srcIndex)
        sel = m.dstIndex;
    else if (m.srcIndex < m.dstIndex && sel > m.srcIndex && sel <= m.dstIndex)
        --sel;
    else if (m.dstIndex < m.srcIndex && sel >= m.dstIndex && sel < m.srcIndex)
        ++sel;
    l->hot = CtlListCellRef{-1, -1};
    Redraw(*l);
}

// A list with a single column ignores the column it is given.
uint32_t CellColumn(const List& l, uint32_t column) {
    return l.widths.Count() < 2 ? 0 : column;
}

// Changes only the fields named in the mask. Unlike GetItem, it needs a real row index and does
// not take -1 for the selection.
void SetItem(List* l, const CtlListItem& m) {
    if (!m.fieldMask)
        return;
    ASSERTMSG(m.index >= 0 && m.index < Rows(*l), "msg.index < m_rowArray.Count()");
    Cell* c = CellAt(*l, m.index, CellColumn(*l, m.column));
    // Images and data are copied into the blocks made by NewCell, which do not grow. A shorter
    // record overwrites the front and leaves the remaining entries and the stored count as they
    // are.
    ASSERTMSG(!(m.fieldMask & CtlListItem::FIELD_IMAGES) || m.imageCount <= c->imageCount,
              "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERTMSG(!(m.fieldMask & CtlListItem::FIELD_DATA) || m.dataBytes <= c->dataBytes,
              "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    FillCell(c, m);
    if (m.fieldMask & CtlListItem::FIELD_IMAGES) {
        ASSERTMSG(!m.imageCount || m.images, "images");
        if (m.imageCount)
            std::memcpy(c->images, m.images, sizeof(uint32_t) * m.imageCount);
    }
    if (m.fieldMask & CtlListItem::FIELD_DATA) {
        ASSERTMSG(!m.dataBytes || m.data, "data");
        if (m.dataBytes)
            std::memcpy(c->data, m.data, m.dataBytes);
    }
    c->measured = false;
    if (m.fieldMask & CtlListItem::FIELD_TEXT) {
        ASSERTMSG(m.text, "text");
        c->text.Clear();
        CtlTextAppend(&c->text, m.text);
        Reevaluate(*l);
        RequestDecode(l, c);
    }
    Redraw(*l);
}

void GetItem(const List& l, CtlListItem* m) {
    if (!m->fieldMask)
        return;
    // An index of -1 asks for the selected row. The index is written back, and it is -1 again if
    // there is no such row, in which case no other field is filled in.
    if (m->index == -1)
        m->index = l.selection;
    if (!IsItem(l, m->index)) {
        m->index = -1;
        return;
    }
    const Cell* c = CellAt(l, m->index, CellColumn(l, m->column));
    if (m->fieldMask & CtlListItem::FIELD_TEXT) {
        ASSERTMSG(m->text, "text");
        // Copies the decoded text, cut to leave space for the terminator: a textLength of 4 turns
        // "abcde" into "abc". A cell that is still undecoded gives an empty string, and a length
        // of 0 writes nothing.
        if (m->textLength) {
            const char16_t* src = Decoded(*c);
            uint32_t n = 0;
            for (; src[n] && n + 1 < m->textLength; ++n)
                m->text[n] = src[n];
            m->text[n] = 0;
        }
    }
    if (m->fieldMask & CtlListItem::FIELD_STATE)
        m->state = c->state;
    if (m->fieldMask & CtlListItem::FIELD_VALUE)
        m->value = c->value;
    if (m->fieldMask & CtlListItem::FIELD_STYLE) {
        m->textColor = c->textColor;
        m->textEffects = c->textEffects;
    }
    if (m->fieldMask & CtlListItem::FIELD_IMAGES) {
        // The count is the caller's capacity on the way in and the number copied on the way out;
        // dataBytes works the same way.
        m->imageCount = MathMin(m->imageCount, c->imageCount);
        if (m->imageCount) {
            ASSERTMSG(m->images, "images");
            std::memcpy(m->images, c->images, sizeof(uint32_t) * m->imageCount);
        }
    }
    if (m->fieldMask & CtlListItem::FIELD_DATA) {
        m->dataBytes = MathMin(m->dataBytes, c->dataBytes);
        if (m->dataBytes) {
            ASSERTMSG(m->data, "data");
            std::memcpy(m->data, c->data, m->dataBytes);
        }
    }
}

// Compares only the coded part, which ends at offsetResolved or at an earlier null. Both strings
// must end together, so "ab" does not match "abc".
bool CodedEqual(const Cell& c, const char16_t* text) {
    const unsigned coded = Resolved(c) ? c.offsetResolved : c.text.Count();
    unsigned i = 0;
    for (; i < coded && c.text[i] && text[i]; ++i) {
        if (c.text[i] != text[i])
            return false;
    }
    return (i == coded || !c.text[i]) && !text[i];
}

// Returns the first data row in which every field named in the mask matches, or -1. An empty mask
// therefore matches the first data row.
void FindRow(const List& l, CtlListItem* m) {
    m->index = -1;
    const uint32_t column = CellColumn(l, m->column);
    ASSERTMSG(column < l.widths.Count(), "column < m_widths.Count()");
    for (int32_t r = int32_t(HeaderRows(l)); r < Rows(l); ++r) {
        const Cell& c = *CellAt(l, r, column);
        const uint32_t mask = m->fieldMask;
        // The match is against the coded text, not the decoded one, yet a cell that is still
        // waiting for its decoded text is passed over.
        if ((mask & CtlListItem::FIELD_TEXT) &&
            (!Resolved(c) || !m->text || !CodedEqual(c, m->text)))
            continue;
        if ((mask & CtlListItem::FIELD_STATE) && c.state != m->state)
            continue;
        // Images and data match by prefix: a record with 2 images matches a cell with 5 whose
        // first two are equal, and a count of 0 matches any cell.
        if (mask & CtlListItem::FIELD_IMAGES) {
            if (m->imageCount > c.imageCount ||
                (m->imageCount &&
                 std::memcmp(c.images, m->images, sizeof(uint32_t) * m->imageCount)))
                continue;
        }
        if (mask & CtlListItem::FIELD_DATA) {
            if (m->dataBytes > c.dataBytes ||
                (m->dataBytes && std::memcmp(c.data, m->data, m->dataBytes)))
                continue;
        }
        if ((mask & CtlListItem::FIELD_VALUE) && c.value != m->value)
            continue;
        if ((mask & CtlListItem::FIELD_STYLE) &&
            (c.textColor != m->textColor || c.textEffects != m->textEffects))
            continue;
        m->index = r;
        return;
    }
}

// A negative row means all rows and a negative column means all columns. This clears cached sizes
// for the next build; it asks for new content but not for a new layout.
void Invalidate(List* l, CtlListCellRef ref) {
    const uint32_t columns = l->widths.Count();
    if (columns < 2)
        ref.column = 0;
    for (int32_t r = 0; r < Rows(*l); ++r) {
        if (ref.row >= 0 && r != ref.row)
            continue;
        Row* row = l->rows[unsigned(r)];
        for (unsigned i = 0; i < row->cells.Count(); ++i) {
            if (ref.column < 0 || unsigned(ref.column) == i)
                row->cells[i]->measured = false;
        }
    }
    Redraw(*l);
}

void OnDecoded(List* l, const FrameMsgTextDecoded& d) {
    // From the end: a new row's texts are asked for as it is added, usually last.
    for (unsigned r = l->rows.Count(); r-- > 0;) {
        for (Cell* c : l->rows[r]->cells) {
            // The text test is needed because a cell without text keeps the id 0, which is also
            // the first id given out. An answer whose id matches no cell is dropped.
            if (!HasText(*c) || c->decodeId != d.value)
                continue;
            ASSERTMSG(c->offsetResolved == UNRESOLVED, "item->offsetResolved == (unsigned)-1");
            // The decoded text starts where the coded text ends: 6 coded characters in the array
            // give an offset of 6.
            c->offsetResolved = c->text.Count();
            CtlTextAppend(&c->text, d.text);
            c->measured = false;
            Reevaluate(*l);
            Redraw(*l);
            return;
        }
    }
}

void OnLanguage(List* l) {
    for (Row* row : l->rows) {
        for (Cell* c : row->cells) {
            if (!HasText(*c))
                continue;
            // Cuts the decoded text off and leaves the coded part. A cell that is still waiting
            // has only coded text, so nothing needs cutting.
            if (Resolved(*c))
                c->text.Truncate(c->offsetResolved);
            c->offsetResolved = UNRESOLVED;
            c->measured = false;
        }
    }
    // Requests go out once every cell is back to its coded text.
    for (Row* row : l->rows) {
        for (Cell* c : row->cells) {
            if (HasText(*c))
                RequestDecode(l, c);
        }
    }
}

// ---- Layout, content and hit tests ----

void Layout(List* l, Coord2f size) {
    const CtlListMetrics m = Metrics(*l);
    bool forgot = false;
    if (size.x != l->size.x || size.y != l->size.y) {
        ForgetAll(l);
        forgot = true;
    }
    l->size = size;
    const float columns = float(l->widths.Count());
    // Worked out afresh from the client size each time, so the bar's width is not subtracted
    // twice.
    l->dims = Coord2f{size.x - (m.leftBorder + m.rightBorder + m.columnSpacing * columns),
                      size.y - (m.topBorder + m.bottomBorder)};
    ComputePageRows(l);
    const uint32_t bar = ScrollBar(*l);
    const bool show = bar && (Styled(*l, CTL_LIST_STYLE_ALWAYS_SCROLL) || CtlScrollCanScroll(bar));
    if (bar)
        FrameShow(bar, show);
    if (show) {
        // The bar's own width plus a gap of a quarter of the text height: a bar 16 wide with text
        // 12 high takes 19.
        l->scrollWidth = FrameMeasure(bar, size).x + FrameGetTextHeight(l->frameId) / 4;
        if (l->scrollWidth != 0) {
            l->dims.x -= l->scrollWidth;
            ForgetAll(l);
            forgot = true;
            ComputePageRows(l);
        }
    } else {
        l->scrollWidth = 0;
    }
    // The page may hold more rows than before, so the top row is clamped; this also refreshes the
    // bar's position.
    ScrollTo(l, l->topRow);
    if (forgot)
        Redraw(*l);
}

void BuildContent(List* l, const FrameUpdateContentParams& p) {
    const CtlListMetrics m = Metrics(*l);
    // A build before the first layout, or at a size the layout has not seen, lays out first.
    if (std::fabs(p.size.y - l->dims.y - m.bottomBorder - m.topBorder) >= 0.001f ||
        p.size.x != l->size.x)
        Layout(l, p.size);
    const uint32_t header = HeaderRows(*l);
    const int32_t first = FirstShown(*l);
    l->visibleRows = 0;
    l->headerShown = false;
    float running = 0;
    if (header && Rows(*l)) {
        const float h = RowHeight(l, 0, m);
        // A header that does not fit is left out and not counted, and the data rows then start
        // without a gap before them.
        if (h <= l->dims.y + SHOW_SLACK) {
            running = h;
            l->visibleRows = 1;
            l->headerShown = true;
        }
    }
    // Stays below first when no data row fits, so the placing loop further down does nothing.
    int32_t last = first - 1;
    for (int32_t r = first; r < Rows(*l); ++r) {
        const float h = RowHeight(l, r, m) + (r == first && !l->visibleRows ? 0 : m.rowSpacing);
        if (running + h > l->dims.y + SHOW_SLACK)
            break;
        running += h;
        ++l->visibleRows;
        last = r;
    }
    // The drawn array can hold rows that have scrolled out of view, so the models of the last
    // build are released through it and not through the rows about to be shown.
    for (Cell* c : l->drawn)
        ReleaseModels(c);
    l->drawn.Clear();
    const bool bottom = Styled(*l, CTL_LIST_STYLE_ORIGIN_BOTTOM);
    const float x0 =
        m.leftBorder + (Styled(*l, CTL_LIST_STYLE_SCROLL_ON_LEFT) ? l->scrollWidth : 0);
    float offset = 0;
    bool any = false;
    Rect2f band{0, 0, 0, 0};
    bool haveBand = false;
    // Places one row and moves the offset on. With a height of 100, no borders, rows of 10 and a
    // spacing of 2, top-origin rows start at y 90 and 78, and bottom-origin rows at 0 and 12.
    const auto place = [&](int32_t r) {
        if (any)
            offset += m.rowSpacing;
        any = true;
        Row* row = l->rows[unsigned(r)];
        const float hgt = row->cells.Count() ? row->cells[0]->size.y : 0;
        const float y =
            bottom ? offset + m.bottomBorder : l->dims.y - offset - hgt + m.bottomBorder;
        float x = x0;
        for (unsigned i = 0; i < row->cells.Count(); ++i) {
            Cell* c = row->cells[i];
            // The snapped position is stored because HitTest and the notifications calculate with
            // it later.
            c->pos = FrameSnapPoint(Coord2f{x, y});
            ReleaseModels(c);
            DrawCell(l, r, i, hgt);
            l->drawn.Add(c);
            for (FrameModel* model : c->models)
                FrameRendererGet().modelSetWorldTranslation(model, Coord3f{c->pos.x, c->pos.y, 0});
            x += ColumnWidth(*l, i) + m.columnSpacing;
        }
        // The selection band runs over the full column area and is built after the rows, once its
        // position is known.
        if (r == l->selection && row->cells.Count()) {
            const Coord2f pos = row->cells[0]->pos;
            band = Rect2f{pos.x, pos.y, pos.x + l->dims.x, pos.y + hgt};
            haveBand = true;
        }
        offset += hgt;
    };
    if (l->headerShown)
        place(0);
    for (int32_t r = first; r <= last; ++r)
        place(r);
    if (haveBand)
        FrameBuildElement(l->frameId, 1, 1, band, BAND_LAYER, nullptr);
}

CtlListCellRef HitTest(List* l, float x, float y) {
    // There has been no build since the last scroll or removal, so the stored positions cannot be
    // trusted.
    if (!l->visibleRows)
        return CtlListCellRef{-1, -1};
    // The visible range must lie within the rows; otherwise the chain of frame codes up to the
    // root is logged and the check fails.
    if (l->topRow + int32_t(l->visibleRows) > Rows(*l)) {
        char path[256];
        int used = 0;
        // An entry takes at most 12 characters, a comma and an 11-character integer. Stopping at
        // 244 leaves at least 13 bytes, enough for one more entry and its terminator.
        for (uint32_t f = l->frameId; f && used < int(sizeof path) - 12; f = FrameGetParent(f))
            used +=
                std::snprintf(path + used, sizeof path - size_t(used), ",%d", int(FrameGetCode(f)));
        LogMsg(LOG_ERROR, "Field out of bounds %s", path);
        ErrAssertFail("Field out of bounds", __FILE__, __LINE__);
    }
    // The bounds are half open, so a point on a shared edge belongs to one cell. The height tested
    // is rowStep, which counts the gap between rows as part of a row, while the gap between
    // columns hits nothing.
    const auto test = [&](int32_t r) -> CtlListCellRef {
        const Row* row = l->rows[unsigned(r)];
        for (unsigned i = 0; i < row->cells.Count(); ++i) {
            const Cell* c = row->cells[i];
            if (x >= c->pos.x && x < c->pos.x + ColumnWidth(*l, i) && y >= c->pos.y &&
                y < c->pos.y + c->rowStep)
                return CtlListCellRef{r, int32_t(i)};
        }
        return CtlListCellRef{-1, -1};
    };
    uint32_t dataShown = l->visibleRows;
    if (l->headerShown && Rows(*l)) {
        const CtlListCellRef hit = test(0);
        if (hit.row >= 0)
            return hit;
        // visibleRows includes the header, so one is taken off before the data rows are counted.
        --dataShown;
    }
    const int32_t first = FirstShown(*l);
    for (int32_t r = first; r < first + int32_t(dataShown) && r < Rows(*l); ++r) {
        const CtlListCellRef hit = test(r);
        if (hit.row >= 0)
            return hit;
    }
    return CtlListCellRef{-1, -1};
}

// Notifications carry points in the parent's coordinates, whereas input messages and cell
// positions use the list's own.
Coord2f ToParent(const List& l, float x, float y) {
    return FrameConvertPoint(l.frameId, Coord2f{x, y}, FrameGetParent(l.frameId));
}

// A row of -1 stands for the selection; with nothing selected no notification goes out.
void RaiseActivate(List* l, uint32_t notifyId, const CtlListActivate& a) {
    const int32_t row = a.row == -1 ? l->selection : a.row;
    if (!IsItem(*l, row))
        return;
    const Coord2f p = ToParent(*l, a.x, a.y);
    CtlListActivate out{row, a.unused, p.x, p.y};
    FrameNotifyParent(l->frameId, notifyId, &out, nullptr);
}

// Besides the point in the parent's space, the parent gets the cell's value and the point relative
// to the cell's origin.
void RaiseHot(List* l, uint32_t notifyId, CtlListCellRef ref, float x, float y) {
    if (!IsItem(*l, ref.row) || ref.column < 0)
        return;
    const Cell* c = CellAt(*l, ref.row, uint32_t(ref.column));
    const Coord2f p = ToParent(*l, x, y);
    CtlListNotifyHot h{ref.row, ref.column, c->value, p.x, p.y, x - c->pos.x, y - c->pos.y};
    FrameNotifyParent(l->frameId, notifyId, &h, nullptr);
}

void SetHot(List* l, CtlListCellRef ref, float x, float y) {
    if (ref.row == l->hot.row && ref.column == l->hot.column)
        return;
    const CtlListCellRef old = l->hot;
    // The new cell is stored before anyone is told, so a call that comes back during the leave
    // notification already sees it. Leave always goes out before enter.
    l->hot = ref;
    if (old.row >= 0)
        RaiseHot(l, CTL_LIST_NOTIFY_HOT_LEAVE, old, x, y);
    if (ref.row >= 0 && FrameIsValid(l->frameId))
        RaiseHot(l, CTL_LIST_NOTIFY_HOT_ENTER, ref, x, y);
}

void MouseDown(List* l, const FrameMsgMouse& m) {
    const CtlListCellRef hit = HitTest(l, m.x, m.y);
    if (hit.row < 0)
        return;
    const Cell* c = CellAt(*l, hit.row, uint32_t(hit.column));
    // Tests the cell that was hit, while Select goes by the first cell of the row. Neither
    // selection nor press follows for a disabled cell.
    if (c->state & CTL_LIST_STATE_DISABLED)
        return;
    // The id is copied because the selection notification can destroy the list, and the check
    // after it must not read l in that case.
    const uint32_t frameId = l->frameId;
    Select(l, hit.row, true);
    if (!FrameIsValid(frameId) || !IsItem(*l, hit.row))
        return;
    const Coord2f p = ToParent(*l, m.x, m.y);
    if (m.button == FRAME_MOUSE_BUTTON_LEFT && (m.doubleClick & 1)) {
        CtlListNotifyClick d{hit.row, hit.column, p.x, p.y};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_DOUBLE_CLICK, &d, nullptr);
    } else if (m.buttonState == FRAME_MOUSE_LEFT) {
        // The cell is fetched again, since the parent may have replaced rows while it handled the
        // selection.
        c = CellAt(*l, hit.row, uint32_t(hit.column));
        CtlListNotifyPress press{
            hit.row,   hit.column,     c->value,       p.x,
            p.y,       m.x - c->pos.x, m.y - c->pos.y, ColumnWidth(*l, uint32_t(hit.column)),
            c->size.y, m.buttonState,  m.modifiers};
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_PRESS, &press, nullptr);
    }
}

// The notification goes out even when the point hits no cell, with row -1. The value comes from
// the row's first cell, but relX and relY refer to the cell under the point.
void Drag(List* l, uint32_t notifyId, const FrameMsgDrag& d, void* param) {
    CtlListNotifyDrag out{};
    out.row = -1;
    const Coord2f p = ToParent(*l, d.x, d.y);
    out.x = p.x;
    out.y = p.y;
    out.dragParam = param;
    const CtlListCellRef hit = HitTest(l, d.x, d.y);
    if (hit.row >= 0) {
        const Cell* c0 = CellAt(*l, hit.row, 0);
        const Cell* c = CellAt(*l, hit.row, uint32_t(hit.column));
        out.row = hit.row;
        out.value = c0->value;
        out.relX = d.x - c->pos.x;
        out.relY = d.y - c->pos.y;
    }
    FrameNotifyParent(l->frameId, notifyId, &out, nullptr);
}

// Moves to the nearest enabled row in the direction of the key. With no selection, down starts at
// the first row and up at the last. If no such row exists the row stays the same, yet Select still
// notifies the parent.
void Key(List* l, uint32_t key) {
    int32_t row = l->selection;
    if (key == KEY_DOWN || key == KEY_RIGHT) {
        for (int32_t r = l->selection < 0 ? 0 : l->selection + 1; r < Rows(*l); ++r) {
            if (!RowDisabled(*l, r)) {
                row = r;
                break;
            }
        }
    } else if (key == KEY_UP || key == KEY_LEFT) {
        for (int32_t r = l->selection < 0 ? Rows(*l) - 1 : l->selection - 1; r >= 0; --r) {
            if (!RowDisabled(*l, r)) {
                row = r;
                break;
            }
        }
    }
    Select(l, row, true);
}

// The sign by which the bar and the wheel move topRow; it flips when the list grows from the
// bottom.
int32_t Direction(const List& l) {
    return Styled(l, CTL_LIST_STYLE_ORIGIN_BOTTOM) ? -1 : 1;
}

void OnBarNotify(List* l, const FrameNotify& n) {
    const int64_t d = Direction(*l);
    const int64_t top = l->topRow;
    switch (n.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_INC:
        ScrollTo(l, top + d);
        break;
    case CTL_SCROLL_NOTIFY_LINE_DEC:
        ScrollTo(l, top - d);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_INC:
        ScrollTo(l, top + d * (int64_t(l->visibleRows) - 1));
        break;
    case CTL_SCROLL_NOTIFY_PAGE_DEC:
        ScrollTo(l, top - d * (int64_t(l->visibleRows) + 1));
        break;
    case CTL_SCROLL_NOTIFY_POSITION: {
        // A bottom-origin list counts the position from the other end: 10 rows with 4 visible and
        // a position of 6 give the top row 0.
        const int64_t p = int32_t(reinterpret_cast<intptr_t>(n.param1));
        ScrollTo(l, Styled(*l, CTL_LIST_STYLE_ORIGIN_BOTTOM)
                        ? int64_t(Rows(*l)) - l->visibleRows - p
                        : p);
        break;
    }
    default:
        break;
    }
}

// Answers for the size on offer and not the current one, so it measures each cell directly and
// leaves the cached sizes alone. Rows are added until the next would exceed the height: with 50 on
// offer, rows of 10 and a spacing of 2 stop at 46 plus the borders.
void Measure(List* l, FrameMsgMeasure* msg) {
    const CtlListMetrics m = Metrics(*l);
    const unsigned columns = l->widths.Count();
    const float spacing = m.columnSpacing * float(columns ? columns - 1 : 0);
    const float availW = msg->w - (m.leftBorder + m.rightBorder) - spacing;
    const float availH = msg->h - (m.topBorder + m.bottomBorder);
    const int32_t noSpacing = FirstShown(*l);
    Coord2f out{0, 0};
    for (int32_t r = 0; r < Rows(*l); ++r) {
        Row* row = l->rows[unsigned(r)];
        float w = 0, h = 0;
        for (unsigned i = 0; i < row->cells.Count(); ++i) {
            const Coord2f s = MeasureCell(l, r, i, Coord2f{l->widths[i] * availW, availH});
            w += s.x;
            h = MathMax(h, s.y);
        }
        if (r != noSpacing)
            h += m.rowSpacing;
        if (out.y + h > availH + PAGE_SLACK)
            break;
        out.y += h;
        out.x = MathMax(out.x, w);
    }
    out.x += spacing + m.leftBorder + m.rightBorder;
    out.y += m.topBorder + m.bottomBorder;
    *msg->result = out;
}

// Stores the new List in the frame's parameter before any other call, so that messages sent while
// the frame is being set up can find it.
void Create(const FrameMsgHdr* hdr, void* p1) {
    ASSERTMSG(!*hdr->param, "!obj");
    auto* l = new (MemAlloc(sizeof(List), MEM_FLAG_ZERO, MEM_HERE)) List{};
    l->frameId = hdr->frameId;
    l->ownerDraw = (hdr->styles & CTL_LIST_STYLE_OWNER_DRAW) != 0;
    *hdr->param = reinterpret_cast<uintptr_t>(l);
    FrameSetMouseFlags(l->frameId, 0x24, 0);
    FrameRegisterMsg(l->frameId, FRAME_MSG_LANGUAGE);
    FrameCreate(l->frameId, 0, CTL_LIST_CODE_SCROLL, CtlScrollProc, nullptr, nullptr);
    FrameAddAnchor(l->frameId, CTL_LIST_CODE_SCROLL,
                   (hdr->styles & CTL_LIST_STYLE_SCROLL_ON_LEFT) ? 0x900 : 0xA00, 0xFFFFFFFFu);
    const auto* create = static_cast<const CtlListCreate*>(*static_cast<void* const*>(p1));
    if (create) {
        ASSERTMSG(create->columns, "create->columns");
        ASSERTMSG(!l->widths.Count(), "!m_widths.Count()");
        // Widths are fractions of the whole, and the last column takes what is left: 0.25 and 0.5
        // for three columns give the third 0.25. The creator therefore supplies one width fewer
        // than there are columns; without a creation record there is one full-width column.
        float remaining = 1;
        for (uint32_t i = 0; i + 1 < create->columns; ++i) {
            const float w = create->widths[i];
            ASSERTMSG(w > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
            ASSERTMSG(w <= remaining, "colWidth <= remainingWidth");
            l->widths.Add(w);
            remaining -= w;
        }
        l->widths.Add(remaining);
    } else {
        l->widths.Add(1.0f);
    }
    if (hdr->styles & CTL_LIST_STYLE_HEADER) {
        ASSERTMSG(!(hdr->styles & CTL_LIST_STYLE_ORIGIN_BOTTOM), "!CTL_LIST_STYLE_ORIGIN_BOTTOM");
        ASSERTMSG(create && create->headerItems, "create->headerItems");
        // Works on a copy, because the loop and InsertRow both write into the records. The header
        // is forced to index 0 and marked disabled, which is what keeps clicks, keys and the
        // search after a removal from selecting it.
        CArray<CtlListItem> items(8);
        items.Assign(create->headerItems, l->widths.Count());
        for (CtlListItem& item : items) {
            item.fieldMask |= CtlListItem::FIELD_INDEX;
            item.index = 0;
            if (item.fieldMask & CtlListItem::FIELD_STATE) {
                item.state |= CTL_LIST_STATE_DISABLED;
            } else {
                item.fieldMask |= CtlListItem::FIELD_STATE;
                item.state = CTL_LIST_STATE_DISABLED;
            }
        }
        InsertRow(l, items.Ptr());
    }
    ComputePageRows(l);
}

// FreeRow leaves the rows array alone, so the array can be walked safely here and is emptied
// afterwards.
void Destroy(List* l) {
    for (Row* row : l->rows)
        FreeRow(l, row);
    l->rows.Clear();
    HandleCloseSafe(l->imageList);
    l->~List();
    MemFree(l);
}

int Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    // The base class query and creation come first because no List exists yet at that point.
    case FRAME_MSG_GET_BASE_CLASS:
        static_cast<FrameBaseQuery*>(p1)->baseProc = CtlDefProc;
        return FrameCallBaseProc(hdr, p1, p2);
    case FRAME_MSG_CREATE:
        Create(hdr, p1);
        return 0;
    default:
        break;
    }
    // Without a List, as before creation or after destruction, messages go straight to the base
    // procedure. Further down, cases that break also reach the base, and those that return end the
    // message here.
    auto* l = CtlInstance<List>(hdr);
    if (!l)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED: {
        // The scroll bar was made during creation, so the class named by the metrics can be added
        // to it now.
        const CtlListMetrics m = Metrics(*l);
        if (m.scrollClass && ScrollBar(*l))
            FrameAddClass(ScrollBar(*l), m.scrollClass, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        Destroy(l);
        *hdr->param = 0;
        return 0;
    case FRAME_MSG_TEXT_DECODED:
        OnDecoded(l, *static_cast<const FrameMsgTextDecoded*>(p1));
        break;
    case FRAME_MSG_LANGUAGE:
        OnLanguage(l);
        break;
    case FRAME_MSG_RECT_CHANGED:
        Layout(l, static_cast<const FrameMsgRectChanged*>(p1)->clientSize);
        break;
    case FRAME_MSG_MEASURE:
        Measure(l, static_cast<FrameMsgMeasure*>(p1));
        FrameCallBaseProc(hdr, p1, p2);
        return 1;
    case FRAME_MSG_UPDATE_CONTENT:
        BuildContent(l, *static_cast<const FrameUpdateContentParams*>(p1));
        break;
    // Every cached size depends on the text style, so all rows are measured again and both the
    // size and the layout are renewed.
    case FRAME_MSG_TEXT_STYLE:
        ForgetAll(l);
        FrameInvalidateLayout(l->frameId);
        Redraw(*l);
        FrameUpdateSize(l->frameId);
        break;
    case FRAME_MSG_KEY_DOWN: {
        // Saved first because a notification raised by the key can free l. If the frame is gone,
        // the message must not go on to the base procedure.
        const uint32_t frameId = l->frameId;
        Key(l, static_cast<const FrameMsgKey*>(p1)->key);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const uint32_t frameId = l->frameId;
        MouseDown(l, *static_cast<const FrameMsgMouse*>(p1));
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        // A release acts on the selected row and not on the row under the pointer. It goes through
        // the list's own message, so a click and a request from outside take the same path.
        if (l->selection >= 0 &&
            (m.button == FRAME_MOUSE_BUTTON_LEFT || m.button == FRAME_MOUSE_BUTTON_RIGHT)) {
            CtlListActivate a{l->selection, 0, m.x, m.y};
            FrameSendMsg(l->frameId,
                         m.button == FRAME_MOUSE_BUTTON_LEFT ? CTL_LIST_MSG_ACTIVATE
                                                             : CTL_LIST_MSG_CONTEXT,
                         &a, nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto& m = *static_cast<const FrameMsgMouse*>(p1);
        // Hot tracking stops while a button is held, so a drag raises no enter or leave
        // notifications.
        if (!(m.buttonState & (FRAME_MOUSE_LEFT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT)))
            SetHot(l, HitTest(l, m.x, m.y), m.x, m.y);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
        // A null parameter clears the hot cell; its leave notification is raised with the point 0,
        // 0.
        if (!p1)
            SetHot(l, CtlListCellRef{-1, -1}, 0, 0);
        break;
    case FRAME_MSG_MOUSE_WHEEL: {
        // The wheel amount arrives in the button field. Only its sign is used, so each message
        // scrolls by one row.
        const int32_t wheel = int32_t(static_cast<const FrameMsgMouse*>(p1)->button);
        const int64_t d = Direction(*l);
        ScrollTo(l, wheel < 1 ? l->topRow + d : l->topRow - d);
        break;
    }
    case FRAME_MSG_DRAG_FINISH:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_OVER: {
        const uint32_t id = hdr->msgId == FRAME_MSG_DRAG_FINISH ? CTL_LIST_NOTIFY_DRAG_36
                            : hdr->msgId == FRAME_MSG_DRAG_MOVE ? CTL_LIST_NOTIFY_DRAG_37
                            : hdr->msgId == FRAME_MSG_DROP      ? CTL_LIST_NOTIFY_DRAG_38
                                                                : CTL_LIST_NOTIFY_DRAG_40;
        Drag(l, id, *static_cast<const FrameMsgDrag*>(p1), p1);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& n = *static_cast<const FrameNotify*>(p1);
        // Both the child code and the frame id must match, so notifications from other children do
        // not scroll the list.
        if (n.code == CTL_LIST_CODE_SCROLL && n.frameId == ScrollBar(*l))
            OnBarNotify(l, n);
        break;
    }
    case CTL_LIST_MSG_INSERT_ROW:
        InsertRow(l, static_cast<CtlListItem*>(p1));
        return 1;
    case CTL_LIST_MSG_CLEAR:
        ClearRows(l);
        return 1;
    case CTL_LIST_MSG_REMOVE_ROW:
        RemoveRow(l, int32_t(reinterpret_cast<intptr_t>(p1)));
        return 1;
    case CTL_LIST_MSG_INVALIDATE:
        Invalidate(l, *static_cast<const CtlListCellRef*>(p1));
        return 1;
    case CTL_LIST_MSG_FIND_ROW:
        FindRow(*l, static_cast<CtlListItem*>(p1));
        return 1;
    case CTL_LIST_MSG_HIT_TEST: {
        auto& h = *static_cast<CtlListHitTest*>(p1);
        const CtlListCellRef hit = HitTest(l, h.x, h.y);
        if (h.outRow)
            *h.outRow = hit.row;
        if (h.outColumn)
            *h.outColumn = hit.column;
        return 1;
    }
    case CTL_LIST_MSG_GET_ITEM:
        GetItem(*l, static_cast<CtlListItem*>(p1));
        return 1;
    case CTL_LIST_MSG_GET_ROW_COUNT:
        ASSERTMSG(p1, "count");
        *static_cast<uint32_t*>(p1) = uint32_t(Rows(*l));
        return 1;
    case CTL_LIST_MSG_GET_TOP_ROW:
        ASSERTMSG(p1, "topRow");
        *static_cast<int32_t*>(p1) = l->topRow;
        return 1;
    case CTL_LIST_MSG_GET_SELECTION:
        ASSERTMSG(p1, "selection");
        *static_cast<int32_t*>(p1) = l->selection;
        return 1;
    case CTL_LIST_MSG_ACTIVATE:
    case CTL_LIST_MSG_CONTEXT:
        RaiseActivate(l,
                      hdr->msgId == CTL_LIST_MSG_ACTIVATE ? CTL_LIST_NOTIFY_ACTIVATE
                                                          : CTL_LIST_NOTIFY_CONTEXT,
                      *static_cast<const CtlListActivate*>(p1));
        return 1;
    case CTL_LIST_MSG_MOVE_ROW:
        MoveRow(l, *static_cast<const CtlListMoveRow*>(p1));
        return 1;
    case CTL_LIST_MSG_SET_IMAGE_LIST:
        HandleCloseSafe(l->imageList);
        // The list holds its own duplicate of the handle and closes it in Destroy, so the caller
        // keeps ownership of the handle it passed. Null removes the images.
        l->imageList = p1 ? HandleDuplicate(static_cast<HANDLE>(p1)) : nullptr;
        Redraw(*l);
        return 1;
    case CTL_LIST_MSG_SET_ITEM:
        SetItem(l, *static_cast<const CtlListItem*>(p1));
        return 1;
    case CTL_LIST_MSG_SCROLL_TO_ROW: {
        const int32_t row = int32_t(reinterpret_cast<intptr_t>(p1));
        ASSERTMSG(row >= 0 && row < Rows(*l), "index < m_rowArray.Count()");
        ScrollTo(l, row);
        return 1;
    }
    case CTL_LIST_MSG_ADD_SCROLL_CLASS: {
        const uint32_t bar = ScrollBar(*l);
        ASSERTMSG(bar, "scroll");
        FrameAddClass(bar, reinterpret_cast<FrameProc>(p1), 0);
        return 1;
    }
    case CTL_LIST_MSG_SET_SELECTION:
        // A selection set by message does not notify the parent, unlike one made with the mouse or
        // the keyboard.
        Select(l, int32_t(reinterpret_cast<intptr_t>(p1)), false);
        return 1;
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
        // The default answer to the draw messages that DrawCell sends for cells without a style of
        // their own; all three states are drawn alike here.
        CtlListDrawTextDefault(l->frameId, *static_cast<const FrameMsgText*>(p1));
        return 1;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

} // namespace ctllist
} // namespace

int CtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return ctllist::Proc(hdr, p1, p2);
}

// The message carries the text flags in word1 and the cell's model array in data. Models added to
// that array are released together with the cell's other models.
void CtlListDrawTextDefault(uint32_t frameId, const FrameMsgText& t) {
    FrameSetLayerText(frameId, t.text, t.rect, t.word1, static_cast<CArray<FrameModel*>*>(t.data),
                      FRAME_TEXT_LAYER);
}
