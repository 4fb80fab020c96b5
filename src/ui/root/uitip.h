// The game's tool tips, both drawn on the tip panel: a fixed tip showing one coded text, and a
// live tip whose text comes from a content object that the window asking for the tip supplies
// and that names the UI messages after which the text is read again.
#pragma once

#include "event/frame/frame.h"

#include <cstdint>

template <class T> class CArray;

// The content of a live tip. The tip owns it and deletes it when the tip frame goes.
class UiTipSource {
  public:
    UiTipSource() = default;
    UiTipSource(const UiTipSource&) = delete;
    UiTipSource& operator=(const UiTipSource&) = delete;
    virtual ~UiTipSource() = default;

    // The tip's current coded text; read at once, so it only has to live until the call returns.
    virtual const char16_t* GetText() = 0;
    // Whether a message reaching the tip frame should refresh the text.
    virtual bool IsRefreshMsg(const FrameMsgHdr* hdr, void* param1, void* param2) = 0;
    // Appends the ids of the UI messages the tip frame must register for.
    virtual void GetRefreshMsgs(CArray<uint32_t>* out) = 0;
};

// The create parameter of a live tip. A window's own record starts with this one; the factory
// is called with the record as the tip received it and returns a new content object.
struct UiTipSourceParam {
    UiTipSource* (*factory)(const UiTipSourceParam* param);
};

// Frame styles of both tips: the widest the text may run (else 400).
enum : uint32_t {
    UI_TIP_STYLE_NARROW = 0x1000, // 200
    UI_TIP_STYLE_WIDE = 0x2000,   // 600
};

// The fixed tip; its create parameter is the coded text.
int UiTipTextProc(const FrameMsgHdr* hdr, void* param1, void* param2);
// The live tip; its create parameter is a UiTipSourceParam (or a record starting with one).
int UiTipSourceProc(const FrameMsgHdr* hdr, void* param1, void* param2);
