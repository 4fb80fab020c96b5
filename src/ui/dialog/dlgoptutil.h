// Small pieces the options pages share: labels, switches, sliders and drop lists set from
// stored values (which are never trusted to fit the control), and the layout passes.
#pragma once

#include "controls/ctllayout.h"
#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"

#include <cstdint>

// A child reports that its size changed.
constexpr uint32_t DLG_OPT_NOTIFY_SIZE = 4;
constexpr uint32_t DLG_OPT_TEXT_STYLE_HEADER = 8;

struct DlgOptPlace {
    enum : uint32_t { LEFT = 0, CENTRE = 1, RIGHT = 2, FILL = 3 };
    enum : uint32_t { TOP = 0, BOTTOM = 2 };
};

// A text control with a text id; a header gets the header style.
uint32_t DlgOptLabel(uint32_t parent, uint32_t code, uint32_t text, const char16_t* name,
                     bool header);
void DlgOptSetChecked(uint32_t button, bool checked);
bool DlgOptIsChecked(uint32_t button);
// The range, then the value pulled into it (the slider refuses values outside its range).
void DlgOptSliderInit(uint32_t slider, int32_t min, int32_t max, int32_t value);
// Selects the item when the list has it; false (and no change) otherwise.
bool DlgOptSelectIndex(uint32_t list, uint32_t index);
bool DlgOptSelectData(uint32_t list, uint32_t data);
// The selected item's data, or the fallback without a selection.
uint32_t DlgOptSelectedData(uint32_t list, uint32_t fallback);

float DlgOptMeasureWidth(uint32_t parent, uint32_t code);
// The frame's height at the width; 0 for no frame.
float DlgOptMeasureHeight(uint32_t frame, float width);
// Places a frame by its top edge measured down from the top of a parent this high (the frame
// system's y grows upward); negative sizes become 0.
void DlgOptPlaceFromTop(uint32_t frame, float parentHeight, float x, float top, float w, float h);
void DlgOptFixWidth(Ui::CLayout::SizeNode* node, float width);
void DlgOptArrange(Ui::CLayout& layout, const FrameMsgRectChanged& msg);
// The layout's size, unless it is empty.
void DlgOptMeasure(Ui::CLayout& layout, const FrameMsgMeasure& msg);
// The topmost frame above this one.
uint32_t DlgOptTopFrame(uint32_t frame);

// What the pages share: controls made, then the layout; a deferred relayout when a child's
// size changes or the language does; arranging and measuring through the layout. A page's
// procedure is DlgOptPageProc<T>, in front of its own messages.
class CDlgOptPage : public CUiCtl {
  public:
    void OnCreate(void* const* record) final {
        m_layout.SetFrame(FrameId());
        OnPageCreate(record);
        Build();
        BuildLayout(&m_layout);
    }
    void OnNotify(const FrameNotify* notify) final {
        if (notify)
            OnChildNotify(*notify);
    }
    void OnLayout(const FrameMsgRectChanged* msg) final {
        OnRectChanged();
        DlgOptArrange(m_layout, *msg);
    }
    void OnTimer(const FrameMsgTimer*) final {
        Relayout();
        m_relayoutPending = false;
    }
    void OnLanguage(const FrameMsgLanguage*) final { OnLanguageChanged(); }
    // After the lower classes have measured.
    void OnMeasured(const FrameMsgMeasure* msg) { DlgOptMeasure(m_layout, *msg); }

  protected:
    ~CDlgOptPage() = default;
    // record[0] is the create parameter; runs before the controls are made.
    virtual void OnPageCreate(void* const* /*record*/) {}
    virtual void Build() = 0;
    virtual void BuildLayout(Ui::CLayout* layout) = 0;
    virtual void OnChildNotify(const FrameNotify& notify) = 0;
    // Before the layout is arranged in a new rect.
    virtual void OnRectChanged() {}
    virtual void OnLanguageChanged() { Relayout(); }

    uint32_t Child(uint32_t code) const { return FrameGetChild(FrameId(), code); }
    // Once per burst of size changes: the timer fires after this pass.
    void QueueRelayout();
    void Relayout();

  private:
    Ui::CLayout m_layout;
    bool m_relayoutPending = false;
};

// The procedure of a page: the layout measures after the lower classes.
template <class T> int DlgOptPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    static_assert(std::is_base_of_v<CDlgOptPage, T>, "an options page");
    if (hdr->msgId == FRAME_MSG_MEASURE)
        return UiCtlMeasureAfterBase<T>(hdr, p1, p2);
    return UiCtlProc<T>(hdr, p1, p2);
}
