/*
 * Keeps a table of text styles indexed by style number and a list of text decodes still under way,
 * both in s_text. FrameTextDecode records a request and hands its serial to the decoder;
 * DecodeDone finds the request by that serial and sends the text to the frame. Withdrawing a
 * request cancels it at the decoder and drops the record, which happens when a newer one replaces
 * it or its frame is torn down. FrameTextInstall hooks the teardown and the style height into the
 * frame seams.
 */
#include "event/frame/frametext.h"

#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameapi.h"
#include "event/frame/framefont.h"

namespace {

// Serves both as the filler for skipped table entries and as the answer while the table is empty.
constexpr FrameTextStyle DEFAULT_STYLE = {0, 0, 0xFFFFFFFFu, nullptr};

struct DecodeRequest {
    uint32_t frameId;
    uint32_t value;
    uint32_t serial; // tells a request from a later one of the same frame and value
};

struct TextState {
    CArray<FrameTextStyle> styles{16};
    CArray<DecodeRequest> requests{16};
    uint32_t nextSerial = 1;
};
TextState s_text;

// A partly transparent colour counts too: 0x01000000 passes, 0x00FFFFFF does not.
bool Opaque(uint32_t color) {
    return (color >> 24) != 0;
}

int FindRequest(uint32_t frameId, uint32_t value) {
    for (unsigned i = 0; i < s_text.requests.Count(); ++i) {
        if (s_text.requests[i].frameId == frameId && s_text.requests[i].value == value)
            return int(i);
    }
    return -1;
}

int FindSerial(uint32_t serial) {
    for (unsigned i = 0; i < s_text.requests.Count(); ++i) {
        if (s_text.requests[i].serial == serial)
            return int(i);
    }
    return -1;
}

// An unknown serial belongs to a withdrawn request and is ignored. The request is copied and
// removed before the send, so a handler that starts another decode finds the list already up to
// date.
void DecodeDone(uintptr_t param, const char16_t* text) {
    const int index = FindSerial(uint32_t(param));
    if (index < 0)
        return;
    const DecodeRequest request = s_text.requests[unsigned(index)];
    s_text.requests.RemoveAt(unsigned(index));
    if (Frame* frame = FrameFromIdOrNull(request.frameId)) {
        FrameMsgTextDecoded msg{request.value, text ? text : u""};
        IFrameSend(frame, FRAME_MSG_TEXT_DECODED, &msg, nullptr);
    }
}

void Withdraw(unsigned index) {
    FrameFontTextGet().textCancelDecodes(DecodeDone, s_text.requests[index].serial);
    s_text.requests.RemoveAt(index);
}

} // namespace

void FrameTextStyleDefine(uint32_t style, uint32_t fontIndex, uint32_t fontFlags, uint32_t color,
                          const char16_t* tag) {
    ASSERTMSG(Opaque(color), "color.a != 0");
    ASSERTMSG(style < 0x10000, "style");
    // Defining style 2 in an empty table also creates 0 and 1 as white fillers. The reference
    // below is taken after this, since growing may move the entries.
    while (s_text.styles.Count() <= style)
        s_text.styles.Add(DEFAULT_STYLE);
    FrameTextStyle& record = s_text.styles[style];
    MemFree(const_cast<char16_t*>(record.tag));
    char16_t* copy = nullptr;
    if (tag) {
        const unsigned chars = StrLen(tag) + 1;
        copy = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
        StrCopy(copy, tag, chars);
    }
    record = FrameTextStyle{fontIndex, fontFlags, color, copy};
}

int FrameTextStyleFindByTag(const char16_t* textMlFontTag) {
    ASSERTMSG(textMlFontTag, "textMlFontTag");
    for (unsigned i = 0; i < s_text.styles.Count(); ++i) {
        const char16_t* tag = s_text.styles[i].tag;
        if (tag && !StrCmpI(tag, textMlFontTag))
            return int(i);
    }
    return -1;
}

// A number past the end takes the last style: 9 in a table of three gives entry 2. The reference
// points into the table, so don't hold it across a define or a clear.
const FrameTextStyle& IFrameTextGetStyle(uint32_t style) {
    if (!s_text.styles.Count())
        return DEFAULT_STYLE;
    unsigned index = style < s_text.styles.Count() ? style : s_text.styles.Count() - 1;
    while (index > 0 && !Opaque(s_text.styles[index].color))
        --index;
    ASSERTMSG(Opaque(s_text.styles[index].color), "s_styleData[style].color.a != 0");
    return s_text.styles[index];
}

float IFrameTextStyleHeight(uint32_t style) {
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    float height = 0;
    IFrameGetFont(IFrameTextGetStyle(style).fontIndex, nullptr, &height, nullptr);
    return height;
}

void IFrameTextStylesClear() {
    // The table holds plain pointers, so the tags are freed before the entries go.
    for (FrameTextStyle& style : s_text.styles)
        MemFree(const_cast<char16_t*>(style.tag));
    s_text.styles.Reallocate(0, 0);
}

void FrameTextDecode(uint32_t frameId, const char16_t* codedString, uint32_t value) {
    FrameValidate(frameId);
    ASSERTMSG(codedString, "string");
    // A newer request replaces an older one, whose text never arrives.
    if (const int old = FindRequest(frameId, value); old >= 0)
        Withdraw(unsigned(old));
    const uint32_t serial = s_text.nextSerial++;
    // Recorded before the decoder is called, so a callback made at once still finds it.
    s_text.requests.Add(DecodeRequest{frameId, value, serial});
    FrameFontTextGet().textDecode(codedString, DecodeDone, serial);
}

void IFrameTextCancelFrame(Frame* frame) {
    const uint32_t id = frame->msg.m_id;
    // Runs backwards because Withdraw removes the entry at i.
    for (unsigned i = s_text.requests.Count(); i-- > 0;) {
        if (s_text.requests[i].frameId == id)
            Withdraw(i);
    }
}

unsigned IFrameTextPendingDecodes() {
    return s_text.requests.Count();
}

void FrameTextInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.parts[FRAME_PART_TEXT].teardown = IFrameTextCancelFrame;
    seams.textStyleHeight = IFrameTextStyleHeight;
}
