// Chat log line markup: a hostile decoded chat line (as a peer's words arrive after decoding)
// through the paragraph and template-link passes of every comm type.
#include "base/rtl/array.h"
#include "fuzz_input.h"
#include "ui/game/chat/gmchatlogmarkup.h"

#include <cstddef>
#include <cstdint>

namespace {

uint32_t CodeType(const char16_t* code) {
    return code[0] % 3; // skills, equipment and no template
}
// Censors '#' and "uo" (a word that reaches into the markup), suppresses a text with '~'.
void Filter(char16_t* text) {
    for (char16_t* c = text; *c; ++c)
        if (*c == u'#' || (c[0] == u'u' && c[1] == u'o'))
            *c = u'-';
        else if (*c == u'~')
            text[0] = 0; // suppressed
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const uint32_t commType = in.U8() % 16;
    const uint32_t color = in.U32();
    const std::u16string text = in.RestText();
    const GmChatLogMarkupProcs procs = {
        .templateCodeType = CodeType,
        .filterText = Filter,
    };
    const char16_t* const disclaimers[GM_CHAT_LOG_TEMPLATE_TYPES] = {u"S", nullptr};
    CArray<char16_t> out(128);
    GmChatLogLinks links;
    GmChatLogMarkLine(text.c_str(), commType, color, disclaimers, procs, &out, &links);
    CArray<char16_t> part(64);
    for (const GmChatLogLink& link : links.links) {
        links.CopyCode(link, &part);
        links.CopyName(link, &part);
    }
    return 0;
}
