// Unicode text in and out of the clipboard. The window layer serves the system's clipboard
// through a seam; until it installs one, a clipboard inside this process stands in.
#pragma once

template <class T> class CArray;

// Copies the clipboard's text, at most maxChars - 1 characters, into the empty array and
// terminates it; returns the array's text, empty when the clipboard holds no text.
const char16_t* ClipboardGetText(unsigned maxChars, CArray<char16_t>* text);
// Replaces the clipboard's contents with the text; nothing happens when that fails.
void ClipboardSetText(const char16_t* text);

// The window layer's clipboard. Get appends the whole clipboard text (no terminator) to an
// empty array and returns false when there is none or it cannot be read; set returns false
// when the clipboard cannot be written. Both run on the interactive thread. Installing null
// restores the in-process clipboard, the working default while no display serves one.
// Installed by `os/winsys.cpp`; tests install their own. The default, `s_localClipboard` in
// `clipboard.cpp`, calls the real services.
struct ClipboardProcs {
    bool (*get)(CArray<char16_t>* text);
    bool (*set)(const char16_t* text);
};
void ClipboardInstall(const ClipboardProcs* procs);
