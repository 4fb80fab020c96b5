// What the input-method manager back end and the text-services back end share.
#pragma once

#include "os/ime/osime.h"

#include <cstdint>

// Block builders; every block is a MemAlloc block that the record's consumer frees.
void* ImeMakeCompositionBlock(const ImeCompositionHead& head, const ImeRun* runs,
                              const char16_t* text, uint32_t textUnits);
// A zero-filled candidate block whose head is given; strings are added with ImeAddCandidate.
void* ImeNewCandidateBlock(const ImeCandidateHead& head);
// Copies a candidate up to its first unit at or below 0x20, at most 255 units; false when the
// block is full.
bool ImeAddCandidate(void* block, const char16_t* text, uint32_t maxUnits);
void* ImeMakeReadingBlock(uint32_t layout, const char16_t* text, uint32_t count,
                          int32_t errorIndex);
// Posts an application message with a block into the input queue.
void ImePostApp(uintptr_t window, uint32_t message, void* data);
// Posts a ready record (application message 0x8004).
void ImePostRecord(uintptr_t window, const OsInputRecord& record);

// Text services (ctf.cpp).
int CtfStart();
void CtfStop();
void CtfCreateStore(uintptr_t window);
void CtfFocusEnabled();
void CtfFocusDisabled();
int CtfPeekMessage(OsWinMsg* msg);
int CtfGetMessage(OsWinMsg* msg, int* swallow);
void CtfSetText(const char16_t* text, uint32_t count);
void CtfSetSelection(uint32_t caret, uint32_t start, uint32_t end);
void CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void CtfAbortCandidates();
void CtfSelectCandidate(uint32_t index);
void CtfTerminateComposition();
void CtfSetUiLess(int value);
void CtfResetForTest();

// Shared with ctf.cpp.
const ImeWindowProcs& ImeWindow();
uintptr_t ImeBoundWindow();
