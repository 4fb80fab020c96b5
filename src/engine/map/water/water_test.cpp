/*
 * Checks how the chunk's version, quality byte and name count shape the water object, then how two
 * level updates change altitude, visibility and stored colour.
 */
#include "engine/map/water/water.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a dependency list: each name ends in a zero, and one more zero closes the list.
std::u16string Names(int count) {
    std::u16string list;
    for (int i = 0; i < count; ++i) {
        list += u"noise" + std::u16string(1, char16_t(u'A' + i));
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

} // namespace

TEST(WaterTest, ChunkAndLevel) {
    const std::u16string names = Names(32);
    // Four bytes of version 1, then quality 7, which is stored as 1.
    const uint8_t quality[] = {1, 0, 0, 0, 7};
    MapWater* w = WaterCreateFromChunk(5, quality, names.c_str());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->reflectQuality, 1u);
    // The last letter is 'A' + 31 = 96, the backquote.
    EXPECT_EQ(w->noiseNames[31], u"noise`");
    WaterDestroy(w);
    // Version 2 is not read, so the quality stays 0.
    const uint8_t other[] = {2, 0, 0, 0, 7};
    w = WaterCreateFromChunk(5, other, names.c_str());
    EXPECT_EQ(w->reflectQuality, 0u);
    WaterDestroy(w);
    w = WaterCreateFromChunk(0, nullptr, names.c_str());
    EXPECT_EQ(w->reflectQuality, 1u);
    WaterDestroy(w);
    // The 32 noise names are required.
    EXPECT_FALSE(WaterCreateFromChunk(5, quality, Names(31).c_str()));
    EXPECT_FALSE(WaterCreateFromChunk(5, quality, Names(33).c_str()));

    // Without a wave the altitude is the negated height; the alphas decide visibility.
    w = WaterCreateDefault();
    WaterParams p{120, 33941, {0, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f}, 1, 0, 0x00112233, 0x00445566};
    WaterUpdateLevel(w, 0.5f, p);
    EXPECT_EQ(WaterGetAltitude(w), -120.0f);
    EXPECT_EQ(w->visible, 0u);
    EXPECT_EQ(w->storedColor, 0x01112233u);
    // An amplitude of 10 allows a swing of at most 2 * 1.5 * 10 = 30.
    p.values[0] = 10;
    // The second colour's alpha alone is enough to make the water visible.
    p.colorB = 0xFF000000;
    WaterUpdateLevel(w, 0.25f, p);
    EXPECT_NE(WaterGetAltitude(w), -120.0f);
    EXPECT_LE(std::fabs(WaterGetAltitude(w) + 120.0f), 30.0f);
    EXPECT_EQ(w->visible, 1u);
    WaterDestroy(w);
}
