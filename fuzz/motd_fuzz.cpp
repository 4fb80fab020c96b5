// Flag lists of the message-of-the-day file and the moments the panel is asked about: any text,
// any territory, language and time.
#include "fuzz_input.h"
#include "ui/account/actmotd.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvfuzz::Input in(data, size);
    const int32_t territory = int32_t(in.U32());
    const uint32_t language = in.U32();
    const int64_t now = int64_t(uint64_t(in.U32()) | uint64_t(in.U32()) << 32);
    const std::u16string text = in.RestText();
    const uint32_t mask = ActMotdMask(territory, language);
    uint32_t flags = 0;
    char16_t bad[ACT_MOTD_TOKEN_CHARS];
    if (ActMotdParseFlags(text.c_str(), &flags, bad, ACT_MOTD_TOKEN_CHARS))
        ActMotdAccepts(flags, flags, mask);
    // Moments within a few thousand years of 1970.
    ActMotdTexts texts[ACT_MOTD_DATED];
    if (ActMotdDated(now % (int64_t(100000) * 365 * 86400), texts, ACT_MOTD_DATED) >
        ACT_MOTD_DATED)
        abort();
    ActMotdTexts t;
    ActMotdRotationA(language, &t);
    ActMotdRotationB(language, &t);
    return 0;
}
