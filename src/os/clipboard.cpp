/*
 * Reads and writes clipboard text through a replaceable pair of functions, which starts out as a
 * mutex-guarded buffer in this process. A read lets the current provider append to the caller's
 * empty array, then cuts and terminates the text here, so a provider need not know the limit. A
 * write goes straight to the provider and its result is dropped.
 */
#include "os/clipboard.h"

#include <mutex>

#include "base/rtl/array.h"
#include "base/rtl/err.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"

namespace {

struct ClipboardState {
    std::mutex lock;
    CArray<char16_t> text{128}; // the in-process clipboard, no terminator
    bool hasText = false;
};
ClipboardState s_clipboard;

bool LocalGet(CArray<char16_t>* text) {
    std::lock_guard<std::mutex> guard(s_clipboard.lock);
    if (!s_clipboard.hasText)
        return false;
    text->AddArray(s_clipboard.text.Ptr(), s_clipboard.text.Count());
    return true;
}

bool LocalSet(const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_clipboard.lock);
    s_clipboard.text.Assign(text, StrLen(text));
    s_clipboard.hasText = true;
    return true;
}

constexpr ClipboardProcs s_localClipboard = {
    .get = LocalGet,
    .set = LocalSet,
};
constinit CUpcall<ClipboardProcs> s_clipboardProcs(&s_localClipboard);

} // namespace

const char16_t* ClipboardGetText(unsigned maxChars, CArray<char16_t>* text) {
    ASSERTMSG(maxChars, "maxChars");
    ASSERTMSG(text, "text");
    ASSERTMSG(!text->Count(), "!text->Count()");
    if (!s_clipboardProcs.Get().get(text))
        text->Clear();
    // The text ends at its first 0, as the system's clipboard text does.
    unsigned count = 0;
    // One place of maxChars is kept for the terminator: 4 allows 3 characters and 1 allows none. A
    // maxChars of 0 would wrap to the largest unsigned value here, which the assertion above rules
    // out.
    while (count < text->Count() && count < maxChars - 1 && (*text)[count])
        ++count;
    text->Truncate(count);
    text->Add(0);
    return text->Ptr();
}

void ClipboardSetText(const char16_t* text) {
    ASSERTMSG(text, "text");
    s_clipboardProcs.Get().set(text);
}

void ClipboardInstall(const ClipboardProcs* procs) {
    s_clipboardProcs.Install(procs);
}
