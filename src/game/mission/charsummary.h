// The character summary: a short binary record (appearance and up to five equipment
// composites) the login server keeps with each character for the character screens. Records of
// versions 3 to 5 are upgraded to version 6, which converts to and from 28 words.
#pragma once

#include <cstdint>

template <class T> class CArray;

constexpr uint32_t CHAR_SUMMARY_VERSION = 6;
constexpr uint32_t CHAR_SUMMARY_OLDEST = 3;
constexpr uint32_t CHAR_SUMMARY_WORDS = 28;
constexpr uint32_t CHAR_SUMMARY_MAX_ENTRIES = 5;
constexpr uint32_t CHAR_SUMMARY_HEADER_BYTES = 37;
constexpr uint32_t CHAR_SUMMARY_ENTRY_BYTES = 5;

// w0..w5 appearance values, w6 the entry count, w7..w11 composite ids, w12..w16 their
// colours, w17..w21 their values, w22..w27 further appearance values. Words of absent
// entries are 0.
struct CharSummaryFields {
    uint32_t w[CHAR_SUMMARY_WORDS];
};

// 1 and the words of a record of version 3 to 6; 0 (logged) for anything else, with fields
// possibly holding the fixed words already. *upgraded is 1 for a record of version 3.
uint32_t CharSummaryDecode(uint32_t bytes, const uint8_t* data, CharSummaryFields* fields,
                           uint32_t* upgraded);
// Appends a version 6 record.
void CharSummaryEncode(const CharSummaryFields& fields, CArray<uint8_t>* out);

// The upgrade steps, each from its version to the next; `user` points to the upgraded flag
// (a uint32_t) that the version 3 step sets. False for a record the step cannot read.
bool CharSummaryUpgrade3(unsigned size, const uint8_t* data, void* user, CArray<uint8_t>* out);
bool CharSummaryUpgrade4(unsigned size, const uint8_t* data, void* user, CArray<uint8_t>* out);
bool CharSummaryUpgrade5(unsigned size, const uint8_t* data, void* user, CArray<uint8_t>* out);
