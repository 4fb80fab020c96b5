// Skill descriptions and type texts from hostile skill records: any type, flags, numbers,
// levels and text ids must give a complete coded string, never a crash or an overrun.
#include "base/rtl/prop.h"
#include "text/coded.h"
#include "fuzz_input.h"
#include "fuzz_text.h"
#include "const/const.h"
#include "ui/game/skills/gmskill.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_ready = [] {
        TextRegister();
        return true;
    }();
    (void)s_ready;
    const qvfuzz::TextRun run;
    qvfuzz::Input in(data, size);
    const uint32_t lowLevel = in.U8();
    const uint32_t highLevel = in.U8();
    const uint32_t switches = in.U8();
    const uint32_t nameId = in.U32();
    uint32_t timeBits = in.U32();
    float time;
    memcpy(&time, &timeBits, sizeof(time));
    ConstSkillData skill = {};
    size_t got = 0;
    const uint8_t* bytes = in.Take(sizeof(skill), &got);
    memcpy(&skill, bytes, got);
    const uint32_t type = GmSkillTypeTextIdFor(skill, switches & 1, switches & 2, switches & 4);
    const char16_t* text =
        GmSkillDescriptionFor(skill, lowLevel, highLevel, switches & 8, type, nameId);
    if (!TextValidateCoded(text))
        abort();
    if (!TextValidateCoded(GmSkillFormatQuarters(time)))
        abort();
    return 0;
}
