// Decoding: turns a coded string into the finished text of the current language. The strings
// it needs may have to be loaded first, so the text arrives through a callback, before
// TextDecode returns when everything is cached, else from a later TextUpdate.
#pragma once

#include <cstdint>

// The text is 0-terminated, holds no control character but the line feed, and is valid only
// during the call.
using TextResultFunc = void (*)(uintptr_t param, const char16_t* text);

// coded must be a valid coded string (check foreign ones with TextValidateCoded).
void TextDecode(const char16_t* coded, TextResultFunc resultFunc, uintptr_t param);
// Cancels every active decode with exactly this pair; their callbacks are not called.
void TextDecodeCancel(TextResultFunc resultFunc, uintptr_t param);

void TextSetLanguage(uint32_t language);
uint32_t TextGetLanguage();
void TextSetGender(uint32_t option);

// Tests: decodes in progress on this thread.
uint32_t TextDecodeActiveCount();
