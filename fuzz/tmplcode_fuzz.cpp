// Template codes: hostile text read as a code of either kind, as the chat, the template
// windows and the template files hand codes over. Whatever decodes must encode to a code that
// decodes to the same data.
#include "base/rtl/array.h"
#include "base/util/bitstream.h"
#include "game/account/accttemplate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <class T, class FromCode, class ToCode>
void TmplFuzzRoundTrip(const char16_t* code, FromCode fromCode, ToCode toCode) {
    T data;
    uint32_t error = 0;
    if (!fromCode(code, &data, &error))
        return;
    CArray<char16_t> again;
    toCode(data, &again);
    T read;
    if (!fromCode(again.Ptr(), &read, &error) || std::memcmp(&read, &data, sizeof(T)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As the bytes of a template file.
    CArray<uint8_t> bytes;
    AcctTemplateCodeToBitsN(&bytes, reinterpret_cast<const char*>(data), uint32_t(size));
    CBitReader reader;
    reader.SetSource(bytes);
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    AcctTemplateReadAny(&reader, &skill, &equip);

    // As wide text, two bytes a character.
    std::vector<char16_t> text(size / 2 + 1, 0);
    std::memcpy(text.data(), data, size / 2 * 2);
    TmplFuzzRoundTrip<AccountTemplateDataSkill>(text.data(), AcctTemplateSkillFromCode,
                                                AcctTemplateSkillToCode);
    TmplFuzzRoundTrip<AccountTemplateDataEquip>(text.data(), AcctTemplateEquipFromCode,
                                                AcctTemplateEquipToCode);
    return 0;
}
