#include "ui/account/acteditlists.h"

#include "base/rtl/bytes.h"

#include <cstddef>

namespace {
namespace acteditlists {

// The one is widened before the shift so that bits above 31 can be reached. n has to stay below
// 64; in the constexpr tables a larger one fails to compile.
constexpr uint64_t Bit(uint32_t n) {
    return uint64_t(1) << n;
}

// Fills text slots that never reach a list: the owned text of rows without an owned test, and both
// texts of the restricted row, which List skips.
constexpr uint32_t NO_TEXT = 100298;
constexpr uint32_t TEXT_TRIAL_ONLY = 125;
constexpr uint32_t TEXT_NOTHING_MINOR = 124;
// A row whose access-A mask is exactly this bit stands for the restricted account: not listed.
constexpr uint64_t ACCESS_RESTRICTED = Bit(62);

// A row applies when each of its masks is either 0 or shares at least one bit with the account.
// ownedTest plays no part in that; it only chooses between the two texts of a row that applies.
struct Feature {
    uint32_t territories; // 0: every territory
    uint32_t kinds;       // 0: every account kind
    uint64_t accessA, accessB, ownedTest;
    uint32_t chapter;
    uint32_t text, ownedText;
};

// The first three chapters are matched in access A, the fourth in access B.
constexpr Feature MAJOR[] = {
    {0, 0, Bit(0), 0, 0, 1, 91, NO_TEXT},
    {0, 0, Bit(1), 0, 0, 2, 92, NO_TEXT},
    {0, 0, Bit(2), 0, 0, 3, 51763, NO_TEXT},
    {0, 0, 0, Bit(17), 0, 4, 57877, NO_TEXT},
    {0, 0, ACCESS_RESTRICTED, 0, 0, 0, NO_TEXT, NO_TEXT},
};

constexpr Feature Minor(uint32_t bit, uint32_t text, uint32_t territories = 0) {
    return Feature{territories, 0, 0, Bit(bit), 0, 0, text, NO_TEXT};
}
// The four territory masks don't overlap: 0x2 is territory 1, 0x10 is 4, 0x68 is 3, 5 and 6, and
// 0x5 is 0 and 2. Bits 7 to 13 therefore give one line each at most. Where a bit is repeated
// without a territory, as 16 is, it gives a line for every such row.
constexpr Feature MINOR[] = {
    Minor(6, 112), Minor(0, 119), Minor(1, 114), Minor(2, 96), Minor(3, 94), Minor(4, 97),
    Minor(5, 98),
    // Regional extras, the same bits with each region's own texts.
    Minor(7, 118, 0x2), Minor(8, 117, 0x2), Minor(9, 93, 0x2), Minor(10, 95, 0x2),
    Minor(11, 113, 0x2), Minor(12, 116, 0x2), Minor(13, 99, 0x2),
    Minor(7, 8812, 0x10), Minor(8, 9607, 0x10), Minor(9, 9526, 0x10), Minor(10, 9014, 0x10),
    Minor(11, 8445, 0x10), Minor(12, 8866, 0x10), Minor(13, 9371, 0x10),
    Minor(7, 8813, 0x68), Minor(8, 9608, 0x68), Minor(9, 8446, 0x68), Minor(10, 9015, 0x68),
    Minor(11, 8867, 0x68), Minor(12, 9372, 0x68), Minor(13, 9527, 0x68),
    Minor(7, 31829, 0x5), Minor(8, 31830, 0x5), Minor(9, 31831, 0x5), Minor(10, 31832, 0x5),
    Minor(11, 31833, 0x5), Minor(12, 31834, 0x5), Minor(13, 31835, 0x5),
    Minor(21, 21704), Minor(21, 21802), Minor(26, 28151), Minor(25, 33272), Minor(14, 51666),
    Minor(24, 54106), Minor(16, 71965), Minor(16, 71966), Minor(16, 71967), Minor(33, 72576),
};
// Pins the row count, so a row lost or added in an edit stops the build until the number is
// changed too.
static_assert(sizeof(MINOR) / sizeof(MINOR[0]) == 45);

// Both bits are looked up in access B. For the first trial, bit 28 alone shows 43667, bits 28 and
// 60 show 43668, and bit 60 alone shows nothing, because the row doesn't apply.
constexpr Feature Trial(uint32_t bit, uint32_t ownedBit, uint32_t chapter, uint32_t text,
                        uint32_t ownedText) {
    return Feature{0, 0, 0, Bit(bit), Bit(ownedBit), chapter, text, ownedText};
}
constexpr Feature TRIALS[] = {
    Trial(28, 60, 1, 43667, 43668), Trial(27, 59, 1, 110, 111),
    Trial(31, 63, 1, 81097, 81098), Trial(23, 58, 2, 43667, 43668),
    Trial(30, 62, 1, 81097, 81098), Trial(22, 57, 3, 43667, 43668),
    Trial(29, 61, 1, 81097, 81098), Trial(34, 56, 4, 79469, 79470),
    Trial(35, 36, 0, 82400, 82401), Trial(37, 38, 0, 82402, 82403),
};

// Account values with a line: ids first..last take texts text.. in order.
struct ValueRange {
    // Both ends are included. In the range 3 to 5 with text 40826, id 4 takes text 40827.
    uint16_t first, last;
    uint32_t text;
    bool counted;
};
// Ids in the gaps, such as 35, 36 and 133, are never asked for, so a value held there adds no
// line.
constexpr ValueRange VALUES[] = {
    {1, 1, 121, true},       {2, 2, 122, true},       {3, 5, 40826, false},
    {6, 6, 40830, false},    {7, 7, 40829, false},    {8, 8, 40831, false},
    {9, 15, 44147, false},   {16, 16, 50974, false},  {17, 18, 54243, false},
    {19, 19, 57315, false},  {20, 20, 59045, false},  {21, 21, 61656, false},
    {22, 22, 61658, false},  {23, 23, 61657, false},  {24, 24, 70137, false},
    {25, 25, 68154, false},  {26, 26, 72193, false},  {27, 27, 78164, false},
    {28, 28, 78154, false},  {29, 29, 78156, false},  {30, 30, 78158, false},
    {31, 31, 78160, false},  {32, 32, 78162, false},  {33, 33, 78166, false},
    {34, 34, 78227, false},  {37, 41, 81923, false},  {87, 87, 83468, false},
    {88, 88, 78164, false},  {89, 92, 87525, true},   {93, 93, 87529, false},
    {94, 94, 87725, false},  {95, 95, 87958, false},  {98, 99, 89046, false},
    {101, 101, 89048, false}, {102, 104, 90036, false}, {105, 110, 92306, false},
    {111, 117, 93073, false}, {118, 118, 93712, true}, {119, 119, 94073, true},
    {120, 120, 94074, false}, {121, 123, 96313, false}, {124, 126, 97699, false},
    {127, 128, 97764, false}, {129, 132, 97853, false}, {134, 134, 100281, true},
};

// The width test has to come before each shift, since shifting a 32-bit value by 32 or more is
// undefined.
bool Applies(const Feature& row, const ActEditAccount& a) {
    // A territory or kind past the masks' width has no bit and matches only rows for all.
    const uint32_t territoryBit = a.homeTerritory < 32 ? 1u << a.homeTerritory : 0;
    const uint32_t kindBit = a.kind < 32 ? 1u << a.kind : 0;
    return (!row.territories || (row.territories & territoryBit)) &&
           (!row.kinds || (row.kinds & kindBit)) && (!row.accessA || (row.accessA & a.accessA)) &&
           (!row.accessB || (row.accessB & a.accessB));
}

// An ownedTest of 0 is false for every account, which keeps major and minor rows on their plain
// text.
bool Owned(const Feature& row, const ActEditAccount& a) {
    return (row.ownedTest & a.accessB) != 0;
}

ActEditLine Line(uint32_t text, uint32_t chapter) {
    return ActEditLine{text, chapter, false, 0, 0};
}

// Lists the applying rows; the chapters of rows shown with their plain text go to
// plainChapters.
template <size_t N>
void List(const Feature (&rows)[N], const ActEditAccount& a, std::vector<ActEditLine>* out,
          std::vector<uint32_t>* plainChapters) {
    for (const Feature& row : rows) {
        // The mask is compared as a whole, so a row that merely included bit 62 among others would
        // still be listed.
        if (row.accessA == ACCESS_RESTRICTED || !Applies(row, a))
            continue;
        const bool owned = Owned(row, a);
        out->push_back(Line(owned ? row.ownedText : row.text, row.chapter));
        if (!owned && plainChapters)
            plainChapters->push_back(row.chapter);
    }
}

} // namespace acteditlists
} // namespace

// Styles outrank the account kind, and content outranks reset: with 0x6000 the panel opens on the
// content page.
uint32_t ActEditInitialState(uint32_t styles, uint32_t accountKind) {
    if (styles & ACT_EDIT_STYLE_CONTENT)
        return ACT_EDIT_STATE_CONTENT;
    if (styles & ACT_EDIT_STYLE_RESET)
        return ACT_EDIT_STATE_RESET;
    switch (accountKind) {
    case 4:
    case 13:
        return ACT_EDIT_STATE_COIN_B;
    case 8:
        return ACT_EDIT_STATE_PLAY;
    case 9:
        return ACT_EDIT_STATE_COIN_A;
    case 10:
    case 12:
        return ACT_EDIT_STATE_CONTENT_BILLED;
    default:
        return ACT_EDIT_STATE_DEFAULT;
    }
}

uint32_t ActEditOverviewNext(uint32_t button, uint32_t state) {
    // The web pages of the password and address buttons by overview; other states take the
    // standard account's pages.
    struct Pages {
        uint32_t state, password, address;
    };
    constexpr Pages PAGES[] = {
        {ACT_EDIT_STATE_CONTENT_BILLED, 4, 4},
        {ACT_EDIT_STATE_COIN_A, 7, 7},
        {ACT_EDIT_STATE_COIN_B, 6, 6},
        {ACT_EDIT_STATE_COIN_C, 9, 8},
        {ACT_EDIT_STATE_PLAY, ACT_EDIT_NO_STATE, 10},
    };
    // Starts from the standard pages and lets a matching row replace them. ACT_EDIT_STATE_COIN_C
    // with the address button gives 8; ACT_EDIT_STATE_DEFAULT has no row and gives 2.
    Pages pages{state, 3, 2};
    for (const Pages& row : PAGES)
        if (row.state == state)
            pages = row;
    switch (button) {
    case ACT_EDIT_BTN_ACCOUNT_NAME:
        return state == ACT_EDIT_STATE_DEFAULT_NAME ? 5 : 11;
    case ACT_EDIT_BTN_PASSWORD:
        return pages.password;
    case ACT_EDIT_BTN_ADDRESS:
        return pages.address;
    default:
        return ACT_EDIT_NO_STATE;
    }
}

ActEditLists ActEditBuildLists(const ActEditAccount& account, uint32_t restrictionText) {
    using namespace acteditlists;
    ActEditLists lists;
    List(MAJOR, account, &lists.major, nullptr);
    List(MINOR, account, &lists.minor, nullptr);
    // Only its emptiness is used: it tells whether some trial was listed with its plain text, that
    // is, not yet owned.
    std::vector<uint32_t> trialChapters;
    List(TRIALS, account, &lists.minor, &trialChapters);
    if (account.value) {
        for (const ValueRange& range : VALUES) {
            // The 32-bit counter can pass any 16-bit last id, so the loop ends even for a range up
            // to 65535.
            for (uint32_t id = range.first; id <= range.last; ++id) {
                const uint16_t value = account.value(uint16_t(id));
                if (!value)
                    continue;
                // Texts run parallel to ids: in the range 89 to 92, id 90 takes 87525 + 1 = 87526.
                const uint32_t text = range.text + (id - range.first);
                if (range.counted)
                    lists.minor.push_back(
                        ActEditLine{ACT_EDIT_TEXT_COUNTED, ACT_EDIT_NO_CHAPTER, true, value, text});
                else
                    lists.minor.push_back(Line(text, ACT_EDIT_NO_CHAPTER));
            }
        }
    }
    // An account that owns no chapter but has one on trial is told so in the major list.
    if (lists.major.empty() && !trialChapters.empty())
        lists.major.push_back(Line(TEXT_TRIAL_ONLY, ACT_EDIT_NO_CHAPTER));
    // Runs after the trial line, which keeps this one away. With the restricted bit set and no
    // other line, the major list is returned empty.
    if (lists.major.empty() && !(account.accessA & ACCESS_RESTRICTED))
        lists.major.push_back(Line(restrictionText, ACT_EDIT_NO_CHAPTER));
    // Unlike the major list, the minor list always has at least one line.
    if (lists.minor.empty())
        lists.minor.push_back(Line(TEXT_NOTHING_MINOR, ACT_EDIT_NO_CHAPTER));
    return lists;
}

bool ActEditReadResetResult(const void* data, uint32_t bytes, ActEditResetResult* out) {
    using namespace acteditlists;
    *out = ActEditResetResult{};
    if (!data || bytes < sizeof(uint32_t))
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    out->error = ByteLoadLe32(p);
    // The check above keeps the subtraction from wrapping. The division drops an odd last byte: 10
    // bytes hold three characters, 5 bytes hold none.
    const uint32_t held = (bytes - uint32_t(sizeof(uint32_t))) / 2;
    // At most 63 characters are copied, so the last element keeps the zero it was cleared to and
    // ends the string even if the data has no terminator.
    const uint32_t chars = held < ACT_EDIT_ADDRESS_CHARS - 1 ? held : ACT_EDIT_ADDRESS_CHARS - 1;
    for (uint32_t i = 0; i < chars; ++i) {
        const char16_t ch = char16_t(ByteLoadLe16(p + sizeof(uint32_t) + 2 * i));
        if (!ch)
            break;
        out->address[i] = ch;
    }
    return true;
}
