/*
 * Supplies the picture and the tooltip of the item type buttons and hands both, through
 * s_itemType, to the shared VnImageButtonProc. The tooltip asks s_typeName for up to two name ids
 * and wraps each in a part text. s_typeName is shared by the whole file, so a replacement stays
 * until VnUnlockItemTypeInstall is called again.
 */
#include "qv/ui/game/vendor/vnunlockitem.h"

#include "base/rtl/log.h"
#include "engine/text/coded.h"
#include "qv/ui/game/gmapi.h"
#include "qv/ui/game/vendor/vnprofessionbutton.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
namespace vnunlockitem {

constexpr uint32_t TEXT_PART = 54505, TEXT_PARTS = 54506, TEXT_NO_NAME = 100298;
constexpr uint32_t NAME_FLAGS_FIRST = 0x10000, NAME_FLAGS_SECOND = 0x100000;
constexpr uint32_t IMAGE_OTHER = 24;

uint32_t (*s_typeName)(uint32_t, uint32_t) = GmItemTypeGetTextId;

std::u16string Part(uint32_t nameId) {
    const std::u16string name = TextEncodeId(nameId);
    return TextEncode(TEXT_PART, TEXT_PARAM_CODED1, name.c_str(), 0);
}

uint32_t Index(uint32_t itemType) {
    return VnUnlockItemTypeImageIndex(itemType);
}
std::u16string Tip(uint32_t itemType) {
    return VnUnlockItemTypeTip(itemType);
}
const VnImageButtonKind s_itemType = {
    152635, 24, 152641, 152636, VN_UNLOCK_ITEM_TYPE_NONE, Index, Tip,
};

} // namespace vnunlockitem
} // namespace

uint32_t VnUnlockItemTypeImageIndex(uint32_t itemType) {
    struct Row {
        uint32_t type, index;
    };
    // Searched by type and not by position, as the rows follow the image index: type 15 sits
    // fourth and gives 6.
    static constexpr Row s_rows[] = {
        {0, 0},   {27, 2},  {2, 4},   {15, 6},  {5, 8},   {26, 10},
        {32, 12}, {35, 14}, {36, 16}, {40, 18}, {12, 20}, {22, 22},
    };
    for (const Row& r : s_rows)
        if (r.type == itemType)
            return r.index;
    return vnunlockitem::IMAGE_OTHER;
}

std::u16string VnUnlockItemTypeTip(uint32_t itemType) {
    using namespace vnunlockitem;
    std::vector<uint32_t> names;
    // Types 40 and 12 have fixed name ids and never ask s_typeName. VN_UNLOCK_ITEM_TYPE_NONE (46)
    // fails the range test below and ends with an empty tip.
    if (itemType == 40) {
        names = {39906};
    } else if (itemType == 12) {
        names = {39659, 39661};
    } else if (itemType < VN_UNLOCK_ITEM_TYPES) {
        // The two flags can give two names for one type; TEXT_NO_NAME is dropped below, so zero,
        // one or two remain.
        uint32_t first = s_typeName(itemType, NAME_FLAGS_FIRST);
        uint32_t second = s_typeName(itemType, NAME_FLAGS_SECOND);
        // Type 0 shows its two names in the opposite order.
        if (itemType == 0)
            std::swap(first, second);
        for (uint32_t id : {first, second})
            if (id != TEXT_NO_NAME)
                names.push_back(id);
    }
    if (names.empty())
        return {};
    if (names.size() == 1)
        return Part(names[0]);
    const std::u16string a = Part(names[0]), b = Part(names[1]);
    return TextEncode(TEXT_PARTS, TEXT_PARAM_CODED1, a.c_str(), TEXT_PARAM_CODED1 + 1, b.c_str(), 0);
}

void VnUnlockItemTypeInstall(uint32_t (*typeName)(uint32_t itemType, uint32_t nameFlags)) {
    vnunlockitem::s_typeName = typeName ? typeName : GmItemTypeGetTextId;
}

int VnUnlockItemTypeButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return VnImageButtonProc(vnunlockitem::s_itemType, hdr, p1, p2);
}
