/*
 * Shared helpers for the options pages, plus the deferred relayout of their base class. The
 * control helpers accept a frame id of 0 and then do nothing or return a neutral result, so pages
 * can pass on a child lookup without checking it. Layout calls go through the page's own layout
 * object, which Relayout empties and builds again before the frame is measured anew.
 */
#include "ui/dialog/dlgoptutil.h"

#include "controls/ctlbutton.h"
#include "controls/ctldropdown.h"
#include "controls/ctlslider.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "text/coded.h"

#include <algorithm>

uint32_t DlgOptLabel(uint32_t parent, uint32_t code, uint32_t text, const char16_t* name,
                     bool header) {
    const uint32_t label =
        FrameCreate(parent, 0, code, CtlTextProc, const_cast<char16_t*>(TextEncodeId(text)), name);
    if (label && header)
        FrameSetTextStyle(label, DLG_OPT_TEXT_STYLE_HEADER);
    return label;
}

void DlgOptSetChecked(uint32_t button, bool checked) {
    // The new state travels in the first parameter itself, not behind a pointer; the query below
    // instead has its answer written through the second.
    if (button)
        FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED,
                     reinterpret_cast<void*>(uintptr_t(checked ? 1 : 0)), nullptr);
}

bool DlgOptIsChecked(uint32_t button) {
    // Starts at 0 so that a missing button reads as not ticked.
    uint32_t checked = 0;
    if (button)
        FrameSendMsg(button, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    return checked != 0;
}

void DlgOptSliderInit(uint32_t slider, int32_t min, int32_t max, int32_t value) {
    if (!slider)
        return;
    CtlSliderSetRange(slider, min, max);
    // std::clamp needs min to be no greater than max. With a range of 0 to 4, a stored 99 becomes
    // 4.
    CtlSliderSetValue(slider, std::clamp(value, min, max));
}

bool DlgOptSelectIndex(uint32_t list, uint32_t index) {
    // The index is unsigned, so a stored -1 arrives as a huge number and is refused too.
    if (!list || index >= CtlDropListGetCount(list))
        return false;
    CtlDropListSetSelection(list, int32_t(index));
    return true;
}

bool DlgOptSelectData(uint32_t list, uint32_t data) {
    if (!list)
        return false;
    const uint32_t count = CtlDropListGetCount(list);
    // With duplicate data the first matching item wins.
    for (uint32_t i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, int32_t(i)) == data) {
            CtlDropListSetSelection(list, int32_t(i));
            return true;
        }
    return false;
}

uint32_t DlgOptSelectedData(uint32_t list, uint32_t fallback) {
    const int32_t index = list ? CtlDropListGetSelection(list) : -1;
    return index < 0 ? fallback : CtlDropListGetItemData(list, index);
}

float DlgOptMeasureWidth(uint32_t parent, uint32_t code) {
    const uint32_t frame = FrameGetChild(parent, code);
    return frame ? FrameMeasure(frame, Coord2f{0, 0}).x : 0.0f;
}

float DlgOptMeasureHeight(uint32_t frame, float width) {
    return frame ? FrameMeasure(frame, Coord2f{width, 0}).y : 0.0f;
}

void DlgOptPlaceFromTop(uint32_t frame, float parentHeight, float x, float top, float w, float h) {
    // A frame 30 high placed 20 below the top of a 300 high parent gets y = 300 - 20 - 30 = 250,
    // its lower edge.
    if (frame)
        FrameSetRect(frame, Coord2f{x, parentHeight - top - h},
                     Coord2f{std::max(w, 0.0f), std::max(h, 0.0f)});
}

void DlgOptFixWidth(Ui::CLayout::SizeNode* node, float width) {
    if (!node)
        return;
    const float dims[2] = {width, 0};
    node->SetDims(dims, Ui::CLayout::DIMS_FIXED);
}

void DlgOptArrange(Ui::CLayout& layout, const FrameMsgRectChanged& msg) {
    Rect2f rect{0, 0, msg.clientSize.x, msg.clientSize.y};
    layout.Arrange(&rect);
}

void DlgOptMeasure(Ui::CLayout& layout, const FrameMsgMeasure& msg) {
    const Coord2f size = layout.Measure(Coord2f{msg.w, msg.h});
    // When both sizes are 0 the result measured by the lower classes stands; one nonzero size is
    // enough to replace it.
    if (size.x != 0 || size.y != 0)
        *msg.result = size;
}

uint32_t DlgOptTopFrame(uint32_t frame) {
    while (const uint32_t parent = FrameGetParent(frame))
        frame = parent;
    return frame;
}

void CDlgOptPage::QueueRelayout() {
    // OnTimer clears this flag only after Relayout returns, so size changes reported during the
    // rebuild do not start another timer.
    if (m_relayoutPending)
        return;
    m_relayoutPending = true;
    FrameSetTimer(FrameId(), 0, 0.0f);
}

void CDlgOptPage::Relayout() {
    // BuildLayout must start from an empty layout, as it does when the page is created.
    m_layout.Clear();
    BuildLayout(&m_layout);
    FrameInvalidateLayout(FrameId());
    FrameUpdateSize(FrameId());
}
