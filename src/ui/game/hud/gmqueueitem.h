// What the game screen's queued notices (hints, notify texts, unlock blurbs) share: each waits
// hidden in its frame queue until its text is decoded and the queue lets it show, shows for its
// time, fades out and tells the queue it is done.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

struct GmQueueItem {
    float seconds = 0;     // display time; 0 until the text is decoded
    bool activated = false; // the queue let the item show before its text was decoded
    bool shown = false;
};

// How one kind of item is timed and shown.
struct GmQueueItemClass {
    uint32_t textCode;      // the child whose decoded text gives the display time
    uint32_t decodedNotify; // its notification when decoded
    bool markup;            // a markup text (else a plain text control)
    float minSeconds;
    uint32_t timer; // the item's display timer
    void (*show)(uint32_t frameId, void* item);
};
// The messages every queued item handles alike: the queue's, the text's decoding and the
// display timer. True when the message was the queue's and is answered.
bool GmQueueItemDispatch(const FrameMsgHdr* hdr, void* param1, void* param2, GmQueueItem* queue,
                         void* item, const GmQueueItemClass& itemClass);

// The item's display time is known: true when it may show now (the queue made it the active
// item, now or before).
bool GmQueueItemReady(uint32_t frameId, GmQueueItem* item, float seconds);
// The queue's messages: true when the message was the queue's. *show is set when the item is
// to show now; a hide request hides it at once.
bool GmQueueItemQueueMsg(const FrameMsgHdr* hdr, void* param2, GmQueueItem* item, bool* show);
// The item's time is over: it fades out over a second and leaves the queue.
void GmQueueItemFadeOut(uint32_t frameId, uint32_t timer);
// An item that can never show stays out of its queue.
void GmQueueItemStayOut(uint32_t frameId);
