// The two small controls the vendor pages are built from: the vendor item entry (one item as
// icon and name, in its detail form with a scrolling description), from which each page derives
// its own entry, and the quantity editor (an edit box with up/down arrows that keeps a value
// between a step and a maximum, in multiples of the step).
#pragma once

#include "event/frame/frame.h"
#include "ui/controls/uictlinstance.h"

#include <cstdint>

// Entry styles.
enum : uint32_t {
    VN_ITEM_STYLE_DETAIL = 0x1000, // name in text style 7, a description, no highlight or tooltip
    VN_ITEM_STYLE_OWN_LAYOUT = 0x2000,
};
enum : uint32_t {
    VN_ITEM_CHILD_IMAGE = 0,
    VN_ITEM_CHILD_SELECTION = 1,
    VN_ITEM_CHILD_DESC = 2,
    VN_ITEM_CHILD_NAME = 3,
};
enum : uint32_t {
    VN_ITEM_MSG_UNSELECTED = 70,
    VN_ITEM_MSG_SELECTED = 71,
    VN_ITEM_MSG_FORGET = 72,
    VN_ITEM_MSG_GET_ITEM_INFO = 73, // p2: uint32_t* out
    VN_ITEM_MSG_GET_ITEM_ID = 74,   // p2: uint32_t* out
    VN_ITEM_MSG_SET_ITEM = 75,      // p1: points to a record whose first word is the item id
    VN_ITEM_MSG_SET_QUANTITY = 76,  // p1: the quantity the name shows, 0 for none
};
enum : uint32_t {
    VN_ITEM_NOTIFY_CLICK = 7,
    VN_ITEM_NOTIFY_DOUBLE_CLICK = 8,
};
constexpr uint32_t VN_ITEM_NAME_FLAGS = 0x4D;
constexpr uint32_t VN_ITEM_NAME_FLAGS_QUANTITY = 0x4F;

// The base entry. A page's entry derives from it, overrides the virtual operations and uses
// VnItemProcOf<its class> as its procedure (after handling its own messages).
class CVnItem : public CUiCtl {
  public:
    virtual ~CVnItem() = default;
    // Adjusts the name flags; the base leaves them.
    virtual uint32_t GetShowFlags(uint32_t flags) { return flags; }
    // newItem: a new item was set, else an update.
    virtual void Refresh(bool newItem);
    virtual void SetTooltip();

    void SetItem(uint32_t itemId);
    void RefreshImage();
    uint32_t ItemId() const { return m_itemId; }
    uint32_t DisplayQuantity() const { return m_displayQuantity; }
    bool IsDetail() const;

    void OnCreate(void* const* record) override;
    void OnMouseDown(const FrameMsgMouse* m) override;
    void OnMoved(const FrameMsgMoved* m) override;
    // The entry's own messages; true when handled.
    bool OnItemMsg(const FrameMsgHdr* hdr, void* p1, void* p2);

  protected:
    uint32_t m_itemId = 0;
    uint32_t m_displayQuantity = 0;
};

template <class T> int VnItemProcOf(const FrameMsgHdr* hdr, void* p1, void* p2) {
    static_assert(std::is_base_of_v<CVnItem, T>, "a vendor item entry");
    if (hdr->msgId != FRAME_MSG_CREATE && hdr->param && *hdr->param &&
        static_cast<CVnItem*>(CUiCtl::GetInstance(hdr))->OnItemMsg(hdr, p1, p2))
        return 0;
    return UiCtlProc<T>(hdr, p1, p2);
}
int VnItemProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The image style of an item: 66 for an item with flag 4 that is equipped or marked, else 2.
uint32_t VnItemImageStyle(uint32_t itemId);

// Quantity editor.
struct VnQuantityCreate {
    uint32_t step;
    uint32_t maximum;
    uint32_t value;
};
enum : uint32_t {
    VN_QUANTITY_CHILD_EDIT = 0,
    VN_QUANTITY_CHILD_SPINNER = 1,
    VN_QUANTITY_CHILD_LABEL = 2,
};
enum : uint32_t {
    VN_QUANTITY_MSG_GET_VALUE = 70,   // p2: uint32_t* out
    VN_QUANTITY_MSG_SET_STEP = 71,    // p1: the step
    VN_QUANTITY_MSG_SET_MAXIMUM = 72, // p1: the maximum; the value is clamped
    VN_QUANTITY_MSG_SET_VALUE = 73,   // p1: the value, clamped
};
// To the parent when the user changed the value (typing or arrows); p1 = the new value.
constexpr uint32_t VN_QUANTITY_NOTIFY_VALUE = 6;
// The spinner's notifications.
enum : uint32_t {
    VN_QUANTITY_SPIN_DOWN = 6,
    VN_QUANTITY_SPIN_UP = 7,
};
constexpr uint32_t VN_QUANTITY_MAX_CHARS = 10;

// A proposed value kept within the editor's rules: above the maximum gives the maximum, below
// the step the step, else it is rounded down to a multiple of the step; the maximum wins over
// the step. A step of 0 counts as 1.
uint32_t VnQuantityClamp(uint32_t step, uint32_t maximum, uint32_t value);
// The proposals of the arrows before clamping.
uint32_t VnQuantityStepDown(uint32_t step, uint32_t value);
uint32_t VnQuantityStepUp(uint32_t step, uint32_t maximum, uint32_t value);

int VnQuantityProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// Wrappers: each sends one message and returns its answer.
int CtlSendMsg72NoData(uint32_t frameId);
int CtlSendMsg72(uint32_t frameId, uint32_t value);
int CtlSendMsg73(uint32_t frameId, uint32_t value);
int CtlSendMsg76(uint32_t frameId, void* data);
int VnItemGetItemInfo(uint32_t frameId, uint32_t* out);
uint32_t VnItemGetItemId(uint32_t frameId);
uint32_t VnQuantityGetValue(uint32_t frameId);

// Whether the item's mark byte is set: the item belongs to an equip set (the same mark the bag
// panes show); false for an unknown item.
bool VnItemIsMarked(uint32_t itemId);

// What the entry and the editor ask the game; the defaults are the real services.
// Only tests install their own. The default, `s_vnDefaults` in `vnitem.cpp`, calls the real
// services.
struct VnItemProcs {
    bool (*ItemTestFlag4)(uint32_t itemId);
    uint32_t (*ItemGetEquipSlot)(uint32_t itemId);
    bool (*ItemGetMark)(uint32_t itemId);
    bool (*GetTooltipTextSimple)(uint32_t itemId, uint32_t flags, uint32_t quantity,
                                 const char16_t** name, const char16_t** description);
    // The up/down arrows' class (the game's spin control); a null one leaves them out.
    FrameProc spinProc;
};
// Null puts the defaults back.
void VnItemSetProcs(const VnItemProcs* procs);
