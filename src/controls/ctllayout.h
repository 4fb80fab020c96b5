// A window's child frames described as a tree of rows, columns, frame items and spaces, then
// measured for the window's desired size and arranged inside its rect with the frame system's
// margin placement.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"

#include <cstdint>

namespace Ui {

class CLayout {
  public:
    enum : uint32_t {
        CODE_COLUMN = 0,
        CODE_FRAME = 1,
        CODE_SPACE = 2,
        CODE_ROW = 3,
    };
    enum : uint32_t {
        DIMS_MAXIMUM = 0,
        DIMS_MINIMUM = 1,
        DIMS_FIXED = 2,
    };
    enum : uint32_t {
        FLAG_BOTTOM = 0x01,
        FLAG_CENTER = 0x02,
        FLAG_LEFT = 0x04,
        FLAG_RIGHT = 0x08,
        FLAG_TOP = 0x10,
        FLAG_FILL_H = 0x20,
        FLAG_FILL_V = 0x40,
        FLAG_CONSUME_H = 0x80,
        FLAG_CONSUME_V = 0x100,
        HORIZONTAL_MASK = 0x2E,
        VERTICAL_MASK = 0x53,
    };

    class SizeNode {
      public:
        virtual ~SizeNode() = default;
        // Type DIMS_MAXIMUM makes zero components unbounded.
        virtual void SetDims(const float dims[2], uint32_t dimsType);
        virtual void SetMargins(const float margins[4]);
        // Keeps the item's room while its frame is hidden.
        virtual void SetKeepHidden(bool keep);

        uint32_t code = 0;  // item: the child code
        float size = 0;     // space: its length along the group's axis
        Coord2f dims{0, 0}; // +infinity until set
        uint8_t dimsFlags = 0;
        float margins[4] = {0, 0, 0, 0}; // left, bottom, right, top
        uint32_t m_marginFlags = 0;
        uint32_t m_nodeType = 0;
    };

    CLayout();
    virtual ~CLayout();
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    virtual uint32_t FilterSpaceFlags(uint32_t flags) const;

    void SetFrame(uint32_t frameId) { m_frameId = frameId; }
    uint32_t GetFrame() const { return m_frameId; }
    void Clear();
    // Places: horizontal 0 left, 1 centre, 2 right, 3 fill; vertical 0 top, 1 centre,
    // 2 bottom, 3 fill.
    SizeNode* BeginColumn(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* BeginRow(uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* AddFrame(uint32_t childCode, uint32_t hPlace, uint32_t vPlace, bool consume);
    SizeNode* AddSpace(float size, uint32_t hPlace, uint32_t vPlace);
    void End();

    Coord2f Measure(Coord2f availDims);
    // Places the children inside rect and leaves in it the room that is left.
    void Arrange(Rect2f* rect);

    static uint32_t CalcMarginFlags(uint32_t hPlace, uint32_t vPlace, bool consume);

  private:
    SizeNode* NewNode(uint32_t type, uint32_t flags);
    bool IsVisible(const SizeNode& node) const;
    Coord2f MeasureNode(unsigned* index, Coord2f avail, uint32_t axis);
    void ArrangeNode(unsigned* index, Rect2f* margins, uint32_t axis);
    void CheckWalkEnd(unsigned index);

    uint32_t m_frameId = 0;
    CArray<SizeNode*> m_nodes{64};
};

} // namespace Ui
