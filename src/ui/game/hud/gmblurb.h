// The heads-up display's blurb box: the short list of headings and bulleted lines that the
// character service keeps, shown in the display's frame queue for a while and then faded out.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

enum : uint32_t { GM_BLURB_CHILD_LIST = 0 };
enum : uint32_t { GM_BLURB_LINE_CHILD_TEXT = 0, GM_BLURB_LINE_CHILD_BULLET = 1 };
enum : uint32_t { GM_BLURB_LINE_MSG_SHOW_BULLET = 70 }; // p1: bool
// An entry's flags.
enum : uint32_t { GM_BLURB_HEADING = 0x1, GM_BLURB_NEW_LIST = 0x2 };
enum : uint32_t { GM_BLURB_TIMER_SHOWN = 0, GM_BLURB_TIMER_FADED = 1 };

// Only tests install their own. The default, `s_blurbDefaults` in `gmblurb.cpp`, calls the real
// services.
struct GmBlurbProcs {
    // The stored entries in order; false past the last.
    bool (*Enum)(uint32_t* index, const char16_t** text, uint32_t* flags);
    void (*PlaySound)();
};
void GmBlurbInstall(const GmBlurbProcs* procs); // null restores the defaults

int GmBlurbProc(const FrameMsgHdr* hdr, void* param1, void* param2);
int GmBlurbLineProc(const FrameMsgHdr* hdr, void* param1, void* param2);
