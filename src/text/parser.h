// Walks over coded strings for decoding: collecting the ids a decode must request,
// finding an id's key, and substituting a string's template text with its parameters put into
// the placeholders. TextResolveParams turns reference parameters into nested strings.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "text/coded.h"

// Stands in the substituted text for a template character below STRING_CHAR_FIRST.
constexpr char16_t TEXT_TEMPLATE_BAD_CHAR = 0x1A;

// Each walk returns false, after one log line, when the coded string breaks the grammar; what it
// wrote or collected by then is to be discarded.

// Appends the ids of every ready id item (one whose nested sequences hold literal items only),
// each after the ids found inside its own parameters.
bool TextParserCollectIds(const char16_t* data, const char16_t* term, CArray<uint32_t>* ids);
// Sets *key to the key of the last id item with this id (0 when that item carries none); leaves
// it unchanged when no item has the id.
bool TextParserFindKey(const char16_t* data, const char16_t* term, uint32_t id, uint64_t* key);
// Writes the coded string with every ready item of this id replaced by a literal item holding
// the template filled with its parameters, and appends the ids that became ready.
bool TextParserSubstitute(const char16_t* data, const char16_t* term, uint32_t id,
                          const char16_t* text, CArray<char16_t>* dest, CArray<uint32_t>* ids);

// Gives the resolver each parameter of a kind in [firstKind, lastKind] and writes its result as
// a nested coded string (a null result as an empty literal). An invalid input or result gives
// the coded string of id 0. The result lives in a scratch buffer.
using TextResolveProc = const char16_t* (*)(uint32_t value);
const char16_t* TextResolveParams(const char16_t* coded, uint32_t firstKind, uint32_t lastKind,
                                  TextResolveProc resolver);
