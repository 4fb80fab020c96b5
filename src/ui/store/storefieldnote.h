// The field note: a requirement marker that the store's account forms put beside their input
// fields, one per rule the input must meet: a status icon and the rule's one-line text.
#pragma once

#include "base/rtl/handle.h"
#include "event/frame/frame.h"

#include <cstdint>

// Create parameter: the text id of the rule. Message 70 {missing}: p1 not 0 shows the rule as
// not met, 0 as met.
int StoreFieldNoteProc(const FrameMsgHdr* hdr, void* param1, void* param2);

enum : uint32_t {
    STORE_NOTE_CHILD_ICON = 0,
    STORE_NOTE_CHILD_TEXT = 1,
    STORE_NOTE_MSG_SET = 70,
    STORE_NOTE_IMAGE_MET = 1,
    STORE_NOTE_IMAGE_MISSING = 3,
};

// The icons all field notes share; null while no field note class is in use or the art
// could not be read.
HANDLE StoreFieldNoteImages();
