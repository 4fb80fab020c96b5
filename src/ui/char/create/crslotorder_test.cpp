/*
 * Checks the splice with a table of small orders and with one order that outgrows the room.
 */
#include "ui/char/create/crslotorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crslotorder_test {

TEST(CrSlotOrder, NewCardGoesWhereItsNameSorts) {
    const std::vector<std::u16string> names = {u"Alda", u"Bren", u"Corin"};
    struct Case {
        const char16_t* name;
        uint32_t slot;
        std::string old;
        std::string expect;
    };
    const Case cases[] = {
        {u"Aaron", 4, "\x01\x02\x03", "\x05\x01\x02\x03"},
        {u"Bela", 4, "\x01\x02\x03", "\x01\x05\x02\x03"},
        {u"Zed", 4, "\x01\x02\x03", "\x01\x02\x03\x05"}, // sorting last appends
        {u"Bren", 0, "\x01\x02\x03", "\x01\x02\x01\x03"}, // equal name goes after
        // Bytes past the listed characters are dropped.
        {u"Zed", 4, "\x01\x02\x03\x09\x09", "\x01\x02\x03\x05"},
        // A short old order is never read past its end.
        {u"Bela", 4, "\x01", "\x01\x05"},
        {u"Aaron", 4, "", "\x05"},
        {nullptr, 1, "\x01\x02\x03", "\x02\x01\x02\x03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrSlotOrderInsert(c.old, names, c.name, c.slot), c.expect) << c.expect.size();
    // With no names, head and end are both 0, so the result is just the new byte, 2 + 1.
    EXPECT_EQ(CrSlotOrderInsert("", {}, u"Solo", 2), "\x03");
}

TEST(CrSlotOrder, ResultFitsTheStoredRoom) {
    const std::vector<std::u16string> names(400, u"Same");
    const std::string old(300, '\x01');
    // Zed sorts after all 400 names, but there are 300 old bytes, so byte 8 lands at index 300 and
    // the cut to 255 removes it.
    const std::string order = CrSlotOrderInsert(old, names, u"Zed", 7);
    EXPECT_EQ(order.size(), CR_SLOT_ORDER_CHARS - 1);
    // An old byte is last, since the new one was cut off.
    EXPECT_EQ(order.back(), '\x01');
}

} // namespace crslotorder_test
