/*
 * Compares the item type table with a textual copy of its 46 rows and checks both lookups, the
 * whole row and the equipment slot alone. The types that hold only default values are then checked
 * against the named constants, and the last test covers numbers beyond the table, where the row is
 * null but the slot lookup still answers.
 */
#include "net/gamelib/gmitem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

namespace {

// type | equip slot | name text id | first flags | second flags
const char* const ROWS[] = {
    "0 | 2 | 37284 | 0x2 | 0x0",          "1 | 0 | 100298 | 0x0 | 0x400",
    "2 | 0 | 37285 | 0x2000000 | 0x1E9",  "3 | 9 | 100298 | 0x0 | 0x0",
    "4 | 5 | 37287 | 0x2 | 0x182",        "5 | 0 | 37288 | 0x2200000 | 0x1E9",
    "6 | 0 | 100298 | 0x800 | 0x400",     "7 | 2 | 37289 | 0x2 | 0x182",
    "8 | 9 | 37290 | 0x1000000 | 0x0",    "9 | 9 | 37291 | 0x1080000 | 0x0",
    "10 | 9 | 37292 | 0x1080000 | 0x0",   "11 | 9 | 37293 | 0x80000 | 0x0",
    "12 | 1 | 37294 | 0x0 | 0x351",       "13 | 6 | 37295 | 0x2 | 0x182",
    "14 | 9 | 100298 | 0x0 | 0x0",        "15 | 0 | 37297 | 0x2200000 | 0x1E9",
    "16 | 4 | 37308 | 0x2 | 0x182",       "17 | 9 | 37309 | 0x0 | 0x0",
    "18 | 9 | 37310 | 0x1080000 | 0x0",   "19 | 3 | 37311 | 0x2 | 0x182",
    "20 | 9 | 37312 | 0x80000 | 0x0",     "21 | 9 | 37313 | 0x0 | 0x0",
    "22 | 0 | 37314 | 0x2000000 | 0x365", "23 | 9 | 100298 | 0x0 | 0x0",
    "24 | 1 | 37316 | 0x0 | 0x351",       "25 | 2 | 100298 | 0x0 | 0x400",
    "26 | 0 | 37317 | 0x2200000 | 0x1E5", "27 | 0 | 37318 | 0x2000000 | 0x1E9",
    "28 | 0 | 37319 | 0x0 | 0x400",       "29 | 9 | 37320 | 0x1000000 | 0x0",
    "30 | 9 | 37322 | 0x80000 | 0x0",     "31 | 9 | 37379 | 0x1080000 | 0x0",
    "32 | 0 | 37380 | 0x2200000 | 0x1E9", "33 | 9 | 100298 | 0x1000000 | 0x0",
    "34 | 9 | 37381 | 0x1000000 | 0x0",   "35 | 0 | 37382 | 0x2200000 | 0x1E9",
    "36 | 0 | 37383 | 0x2000000 | 0x1E9", "37 | 9 | 37395 | 0x0 | 0x400",
    "38 | 9 | 37384 | 0x0 | 0x400",       "39 | 9 | 37403 | 0x0 | 0x400",
    "40 | 9 | 37397 | 0x0 | 0x400",       "41 | 9 | 56061 | 0x0 | 0x400",
    "42 | 0 | 57908 | 0x0 | 0x400",       "43 | 9 | 69414 | 0x1000000 | 0x0",
    "44 | 7 | 89031 | 0x2 | 0x2",         "45 | 8 | 89032 | 0x2 | 0x2",
};

TEST(GmItemTest, ItemTypes) {
    // The rows are numbered 0 to 45 without gaps, so with this count the loop reaches every type
    // in the table.
    ASSERT_EQ(std::size(ROWS), GM_ITEM_TYPES);
    for (const char* row : ROWS) {
        unsigned type, slot, name, flags, flags2;
        // The %x conversion accepts the leading 0x of the flag columns. Five conversions must
        // succeed, or the variables would be compared without having been set.
        ASSERT_EQ(sscanf(row, "%u | %u | %u | %x | %x", &type, &slot, &name, &flags, &flags2), 5)
            << row;
        const GmItemType* t = GmItemTypeGet(type);
        // Leaves the test on null, since the row is read right after.
        ASSERT_NE(t, nullptr) << row;
        EXPECT_EQ(t->equipSlot, slot) << row;
        EXPECT_EQ(t->nameTextId, name) << row;
        EXPECT_EQ(t->flags, flags) << row;
        EXPECT_EQ(t->flags2, flags2) << row;
        // The slot lookup is a separate function, so it is checked against the same column as the
        // row's own slot.
        EXPECT_EQ(GmItemTypeGetEquipSlot(type), slot) << row;
    }
    // Types without values of their own keep the defaults.
    for (uint32_t type : {3u, 14u, 23u}) {
        // These three hold defaults throughout. Types 1, 6, 25 and 33 also use the default name,
        // but each has a slot or flag of its own.
        const GmItemType* t = GmItemTypeGet(type);
        EXPECT_EQ(t->equipSlot, GM_ITEM_EQUIP_NONE);
        EXPECT_EQ(t->nameTextId, GM_ITEM_NAME_DEFAULT);
        // The combined value is zero only if both flag words are zero.
        EXPECT_EQ(t->flags | t->flags2, 0u);
    }
}

TEST(GmItemTest, TypesBeyondTheTableAreNotEquipped) {
    // 46 is the first number outside the table; the largest 32-bit value is also what -1 becomes
    // when converted.
    for (uint32_t type : {46u, 47u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(GmItemTypeGet(type), nullptr) << type;
        EXPECT_EQ(GmItemTypeGetEquipSlot(type), GM_ITEM_EQUIP_NONE) << type;
    }
}

} // namespace
