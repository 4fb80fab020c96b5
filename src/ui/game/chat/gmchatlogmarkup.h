// The markup a chat log line adds to its decoded text: paragraphs of comm type 11 become quoted
// runs, and bracketed skill or equipment template codes ("[name;code]") become anchors
// that open the template. Everything after the line's first "<quote>" is what a player typed:
// it is only ever copied and measured here, never trusted for a length or an index.
#pragma once

#include "base/rtl/array.h"

#include <cstdint>

constexpr uint32_t GM_CHAT_LOG_TEMPLATE_TYPES = 2; // 0 skills, 1 equipment
constexpr uint32_t GM_CHAT_LOG_FIRST_TEMPLATE_LINK = 2;
// Link 1 is the speaker's name.
constexpr uint32_t GM_CHAT_LOG_NAME_LINK = 1;

// A template link of a line; its texts lie in the line's text pool.
struct GmChatLogLink {
    uint32_t linkId;
    uint32_t templateType;
    uint32_t codeStart, codeChars;
    uint32_t nameStart, nameChars;
};

struct GmChatLogLinks {
    CArray<GmChatLogLink> links{8};
    CArray<char16_t> pool{128};
    void Clear() {
        links.Clear();
        pool.Clear();
    }
    const GmChatLogLink* Find(uint32_t linkId) const;
    // The link's code or name as a terminated text in out.
    void CopyCode(const GmChatLogLink& link, CArray<char16_t>* out) const;
    void CopyName(const GmChatLogLink& link, CArray<char16_t>* out) const;
};

// What the link pass asks of the services around it.
struct GmChatLogMarkupProcs {
    // The template type of a code; GM_CHAT_LOG_TEMPLATE_TYPES or above for no template.
    uint32_t (*templateCodeType)(const char16_t* code);
    // Censors or suppresses (empties) a terminated text in place.
    void (*filterText)(char16_t* text);
};

// Comm type 11: the part after the first "<quote>" is cut at every "<p>"; each piece
// before a mark becomes "<quote=N>piece", the rest "<quote>rest". out is terminated.
void GmChatLogMarkParagraphs(const char16_t* text, CArray<char16_t>* out);

// Template links after the first "<quote>"; link ids start at GM_CHAT_LOG_FIRST_TEMPLATE_LINK.
// disclaimers[type] is the decoded disclaimer text of a template type (null or empty shows none).
// The whole result is censored, but the markup the passes wrote is kept as it was. out is
// terminated; links receives the links found.
void GmChatLogMarkTemplateLinks(const char16_t* text, uint32_t channelColor,
                                const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
                                const GmChatLogMarkupProcs& procs, CArray<char16_t>* out,
                                GmChatLogLinks* links);

// Both passes as a line of the comm type takes them: paragraphs only for comm type 11, links
// for every comm type but 3 and 12.
void GmChatLogMarkLine(const char16_t* text, uint32_t commType, uint32_t channelColor,
                       const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES],
                       const GmChatLogMarkupProcs& procs, CArray<char16_t>* out,
                       GmChatLogLinks* links);
