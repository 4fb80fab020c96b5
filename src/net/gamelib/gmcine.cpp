/*
 * Holds one array of field triples for each distinct statement layout and maps statement numbers
 * to these arrays. The map is written as a short list of pairs and spread at compile time into a
 * table indexed by statement number, so a lookup is one array access. Numbers without a pair stay
 * null. The arrays carry no length: whoever walks one has to stop at the end triple.
 */
#include "net/gamelib/gmcine.h"

#include <array>

#include "base/rtl/err.h"

namespace {

// Closes each array below. Without it a reader would run past the array, as nothing else marks its
// length. Its kind 5 lies outside the value kinds 0 to 4.
constexpr CineStatementField END = {CINE_FIELD_END, CINE_FIELD_END, 5};

// The fields most statements start with.
// clang-format off
#define CINE_PREFIX {0, 0, 0}, {CINE_FIELD_OPTIONAL, CINE_FIELD_OPTIONAL, 0}, {1, 1, 0}, {2, 2, 2}
// clang-format on

constexpr CineStatementField DEF_1[] = {CINE_PREFIX, {3, 16, 2}, END};
// Written without the prefix: it has neither the optional field nor positions 1 and 2, so position
// 3 is at index 1 here, not at index 4.
constexpr CineStatementField DEF_8[] = {{0, 0, 0},  {3, 19, 0}, {4, 20, 2},
                                        {5, 21, 2}, {6, 22, 2}, END};
constexpr CineStatementField DEF_9[] = {{0, 0, 0}, {3, 19, 0}, {4, 20, 2}, {5, 21, 2}, END};
// Statements 10, 11.
constexpr CineStatementField DEF_10[] = {CINE_PREFIX, {3, 16, 1}, END};
constexpr CineStatementField DEF_12[] = {CINE_PREFIX, {3, 16, 1}, {4, 17, 0}, END};
constexpr CineStatementField DEF_13[] = {CINE_PREFIX, {3, 16, 0}, {4, 17, 0}, {5, 18, 1}, END};
// Statements 14, 16, 18.
constexpr CineStatementField DEF_14[] = {CINE_PREFIX, {3, 16, 4}, {4, 17, 0}, END};
// Statements 15, 19.
constexpr CineStatementField DEF_15[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 4}, {5, 18, 0}, END};
// Holds the same triples as DEF_15 but in an array of its own, so statements 15 and 17 yield
// different pointers. Equal layouts do not imply equal pointers.
constexpr CineStatementField DEF_17[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 4}, {5, 18, 0}, END};
constexpr CineStatementField DEF_20[] = {CINE_PREFIX, {3, 16, 1}, {4, 17, 1}, {5, 18, 1}, END};
constexpr CineStatementField DEF_21[] = {CINE_PREFIX, {3, 16, 0}, {4, 17, 2}, END};
constexpr CineStatementField DEF_22[] = {CINE_PREFIX, {3, 16, 0}, {4, 17, 0}, {5, 18, 2}, END};
constexpr CineStatementField DEF_23[] = {CINE_PREFIX, {3, 7, 1},  {4, 8, 1},
                                         {5, 9, 0},   {6, 10, 0}, END};
constexpr CineStatementField DEF_24[] = {CINE_PREFIX, {3, 10, 0}, END};
constexpr CineStatementField DEF_25[] = {CINE_PREFIX, {3, 11, 0}, {4, 12, 0}, END};
constexpr CineStatementField DEF_26[] = {CINE_PREFIX, {3, 12, 0}, END};
constexpr CineStatementField DEF_27[] = {CINE_PREFIX, {3, 16, 2}, END};
constexpr CineStatementField DEF_28[] = {CINE_PREFIX, END};
// Statements 29, 30.
constexpr CineStatementField DEF_29[] = {CINE_PREFIX, {3, 14, 0}, {4, 13, 0}, END};
constexpr CineStatementField DEF_31[] = {CINE_PREFIX, {3, 14, 0}, {4, 13, 0}, {5, 15, 0}, END};
constexpr CineStatementField DEF_32[] = {CINE_PREFIX, {3, 13, 0}, END};
constexpr CineStatementField DEF_33[] = {CINE_PREFIX, {3, 14, 0}, END};
constexpr CineStatementField DEF_34[] = {CINE_PREFIX, {3, 16, 3}, {4, 17, 0}, END};
constexpr CineStatementField DEF_37[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 0}, {5, 18, 1}, END};
constexpr CineStatementField DEF_40[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 3}, END};
constexpr CineStatementField DEF_41[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 3}, {5, 18, 3}, END};
constexpr CineStatementField DEF_44[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 0}, END};
// Statements 50, 51, 55, 56, 58.
constexpr CineStatementField DEF_50[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 2}, END};
// Statements 52, 53.
constexpr CineStatementField DEF_52[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 2}, {5, 18, 2}, END};
constexpr CineStatementField DEF_54[] = {CINE_PREFIX, {3, 16, 2}, END};
constexpr CineStatementField DEF_57[] = {CINE_PREFIX, {3, 16, 2}, {4, 17, 2}, {5, 18, 0}, END};
constexpr CineStatementField DEF_76[] = {CINE_PREFIX, {3, 16, 3}, {4, 17, 3}, {5, 18, 1}, END};
// Statements 82, 85.
constexpr CineStatementField DEF_82[] = {CINE_PREFIX, {3, 16, 1}, END};
constexpr CineStatementField DEF_83[] = {CINE_PREFIX, {3, 16, 0}, END};
constexpr CineStatementField DEF_84[] = {CINE_PREFIX, {3, 16, 0}, {4, 17, 0}, END};
constexpr CineStatementField DEF_86[] = {CINE_PREFIX, {3, 16, 0}, {4, 17, 0}, {5, 18, 0}, END};
constexpr CineStatementField DEF_89[] = {CINE_PREFIX, {3, 16, 0}, END};
constexpr CineStatementField DEF_90[] = {CINE_PREFIX, {3, 16, 0}, END};

// Pairs a statement number with its layout; several numbers may name the same array.
struct StatementEntry {
    uint32_t statement;
    const CineStatementField* def;
};

// The order of the pairs does not matter, but each number should appear once: with a duplicate,
// the later pair would silently replace the earlier one.
constexpr StatementEntry ENTRIES[] = {
    {1, DEF_1},   {8, DEF_8},   {9, DEF_9},   {10, DEF_10}, {11, DEF_10}, {12, DEF_12},
    {13, DEF_13}, {14, DEF_14}, {15, DEF_15}, {16, DEF_14}, {17, DEF_17}, {18, DEF_14},
    {19, DEF_15}, {20, DEF_20}, {21, DEF_21}, {22, DEF_22}, {23, DEF_23}, {24, DEF_24},
    {25, DEF_25}, {26, DEF_26}, {27, DEF_27}, {28, DEF_28}, {29, DEF_29}, {30, DEF_29},
    {31, DEF_31}, {32, DEF_32}, {33, DEF_33}, {34, DEF_34}, {37, DEF_37}, {40, DEF_40},
    {41, DEF_41}, {44, DEF_44}, {50, DEF_50}, {51, DEF_50}, {52, DEF_52}, {53, DEF_52},
    {54, DEF_54}, {55, DEF_50}, {56, DEF_50}, {57, DEF_57}, {58, DEF_50}, {76, DEF_76},
    {82, DEF_82}, {83, DEF_83}, {84, DEF_84}, {85, DEF_82}, {86, DEF_86}, {89, DEF_89},
    {90, DEF_90},
};

#undef CINE_PREFIX

// The empty braces set every slot to null before the pairs are filled in, which is what marks a
// statement as undefined.
constexpr std::array<const CineStatementField*, CINE_STATEMENTS> BuildTable() {
    std::array<const CineStatementField*, CINE_STATEMENTS> table{};
    for (const StatementEntry& e : ENTRIES)
        table[e.statement] = e.def;
    return table;
}

// Evaluated by the compiler, so the table is ready before any code runs. A pair with a number of
// 95 or more would index outside the array and fail to compile.
constexpr std::array<const CineStatementField*, CINE_STATEMENTS> STATEMENTS = BuildTable();

} // namespace

const CineStatementField* GmCineStatementGet(uint32_t statement) {
    // Only the range is asserted. A number inside it may still have no definition: 2 gives null,
    // 95 stops here.
    ASSERTMSG(statement < CINE_STATEMENTS, "statement < CINE_STATEMENTS");
    return STATEMENTS[statement];
}
