// Speech balloons: what an agent says, in a balloon over its head whose tail points at the
// speaker; shown for a time that grows with the text's length (or a given time), then faded out.
// The texts come from the server and other players: every step bounds itself by the text.
#pragma once

#include "base/rtl/math.h"
#include "event/frame/frame.h"
#include "event/frame/frame_seams.h"

#include <cstdint>

template <class T> class CArray;

enum : uint32_t {
    AT_BALLOON_MSG_FILTER = 0x1000013D, // p1 = UiMsgChatFilterChanged* (ui/dialog/dlgoptgeneral.h)
    AT_BALLOON_TIMER = 0,
    AT_BALLOON_VERTICES = 24,
    AT_BALLOON_INDICES = 90,
};

// A balloon is made from a GmViewMonologue: {agent, coded text, milliseconds (0: by the
// length), shorten flag}.
int AtBalloonProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// ---- Pure steps; the texts are arrays ending in their 0 ----

// "[name;data]" shows as "[name]"; stops at the first bracket that is not such a section.
void AtBalloonStripSections(CArray<char16_t>* text);
// Drops every "<p>"; stops at the first '<' that does not start one.
void AtBalloonStripParagraphs(CArray<char16_t>* text);
// Over 31 characters: the first 28 and "...".
void AtBalloonShorten(CArray<char16_t>* text);
// The three steps and the chat filter at the level, in their order.
void AtBalloonProcessText(CArray<char16_t>* text, uint32_t filterLevel, bool shorten);
// The tail's distance from the balloon's left edge for the speaker's x relative to that edge.
float AtBalloonTailOffset(float speakerX, float textWidth, float balloonWidth);
// The balloon's 6 x 4 vertex grid over rect with the tail at the offset, and its triangles.
void AtBalloonGrid(const Rect2f& rect, float tailOffset, FrameModelVertex* vertices,
                   uint16_t* indices);

void AtBalloonInit();
void AtBalloonShutdown();
