/*
 * Checks the image stacks built for map locations in two ways. A table of hand-picked facts is
 * compared token by token, bottom image first, while a broad sweep over worlds, kinds, records,
 * flags and modes asks only that each token passes GmMapLocationTokenValid. Both start from the
 * Facts defaults, override single fields and go through Build. The facts are filled in by hand, so
 * GmMapLocationGather takes no part.
 */
#include "ui/game/map/gmmapctllocationtag.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {
namespace gmmapctllocationtagtest {

using Tokens = std::vector<GmMapImageToken>;

// The junk token put in first must vanish: if the builder only appended, {9, 9, 9, 9} would head
// each result, and both the table and the sweep would fail, as type 9 does not exist.
Tokens Build(const GmMapLocationFacts& f) {
    CArray<GmMapImageToken> out{16};
    out.Add(GmMapImageToken{9, 9, 9, 9}); // emptied first
    GmMapLocationBuildTokens(f, &out);
    return Tokens(out.begin(), out.end());
}

// Fields not set here stay zero or false, so a plain call means the detail state without hover,
// flags or location bit. Faction 4 gives an unheld place on world 2: the free frontier case
// expects the base image alone, while the same facts with faction 1 gain two more tokens.
GmMapLocationFacts Facts(uint32_t world, uint32_t kind, uint32_t records = 0, bool party = false) {
    GmMapLocationFacts f{};
    f.mission = 100;
    f.world = world;
    f.kind = kind;
    f.records = records;
    f.party = party;
    f.faction = 4;
    return f;
}

} // namespace gmmapctllocationtagtest
} // namespace

// Has to stay outside the unnamed namespace: GoogleTest finds it by argument-dependent lookup,
// which searches the global namespace where GmMapImageToken is declared.
void PrintTo(const GmMapImageToken& t, std::ostream* os) {
    *os << "{" << t.imageTokenType << ", " << t.imageListIndex << ", " << t.imageIndex << ", "
        << t.pulse << "}";
}

using namespace gmmapctllocationtagtest;

TEST(GmMapLocationTag, TokensFollowTheCharactersRecords) {
    struct Case {
        const char* name;
        GmMapLocationFacts facts;
        Tokens want;
    };
    GmMapLocationFacts hover = Facts(0, 1);
    hover.hover = true;
    GmMapLocationFacts overview = Facts(0, 1);
    overview.state = 1;
    // The dot's image within its list depends on the mission: 23 expects image 13, and 12 below
    // expects image 2.
    overview.mission = 23;
    GmMapLocationFacts pendingDot = Facts(0, 5);
    pendingDot.state = 1;
    pendingDot.mission = 12;
    GmMapLocationFacts known = Facts(0, 5);
    known.flags = 0x10000;
    known.state = 1;
    GmMapLocationFacts held = Facts(2, 10);
    held.faction = 1;
    GmMapLocationFacts successor = Facts(0, 5);
    successor.flags = 0x8000000;
    successor.mission = 383;
    GmMapLocationFacts successorDot = successor;
    successorDot.state = 1;
    GmMapLocationFacts port = Facts(0, 17, 2, true);
    port.flags = 0x8000000;
    port.mission = 757;
    GmMapLocationFacts outpost = Facts(0, 2, 0, true);
    outpost.locationBit = true;
    const Case cases[] = {
        {"no record yet", Facts(0, 5), {{3, 7, 0, 0}, {3, 8, 0, 1}}},
        {"recorded in the first set", Facts(0, 5, 2), {{3, 9, 0, 0}, {3, 7, 0, 0}}},
        {"both sets", Facts(0, 5, 3), {{3, 10, 0, 0}, {3, 9, 0, 0}, {3, 7, 0, 0}}},
        {"party mode, none", Facts(0, 5, 0, true), {{3, 50, 0, 0}, {3, 51, 0, 1}}},
        {"party mode, both", Facts(0, 5, 3, true), {{3, 53, 0, 0}, {3, 52, 0, 0}, {3, 55, 0, 0}}},
        {"hover", hover, {{3, 11, 1, 0}}},
        {"overview dot", overview, {{3, 1, 13, 0}}},
        {"overview dot, pending", pendingDot, {{3, 1, 2, 0}, {3, 2, 2, 1}}},
        {"always known", known, {{3, 4, 0, 0}}},
        {"frontier, held", held, {{3, 22, 0, 0}, {0, 58, 0, 0}, {1, 58, 0, 0}}},
        {"frontier, free", Facts(2, 10), {{3, 22, 0, 0}}},
        {"frontier mission", Facts(2, 6, 1), {{3, 16, 0, 0}, {3, 18, 0, 0}}},
        {"successor", successor, {{3, 25, 0, 0}, {3, 26, 0, 0}}},
        {"successor dot", successorDot, {{3, 27, 0, 0}, {3, 28, 0, 0}}},
        {"successor port", port, {{3, 45, 0, 0}}},
        {"outpost without party mode", Facts(0, 2), {}},
        {"outpost visited", outpost, {{3, 49, 0, 0}}},
        {"world 4, three records", Facts(4, 5, 3), {{3, 30, 0, 0}, {3, 31, 0, 0}, {3, 32, 0, 0},
                                                  {3, 33, 0, 0}}},
        {"world 5, party, none", Facts(5, 5, 0, true), {{3, 51, 0, 1}, {3, 50, 0, 0}}},
        {"world 5 arena", Facts(5, 18), {{2, 0, 0, 0}}},
        {"world 4 arena", Facts(4, 18), {{3, 48, 0, 0}}},
        {"unknown world", Facts(7, 5), {{2, 0, 0, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Build(c.facts), c.want) << c.name;
}

TEST(GmMapLocationTag, EveryTokenNamesAnImageOfItsList) {
    // Every combination the builders can meet gives tokens that the image lists can draw.
    for (uint32_t world = 0; world < 10; ++world)
        for (uint32_t kind = 0; kind < 21; ++kind)
            for (uint32_t records = 0; records < 4; ++records)
                for (uint32_t bits = 0; bits < 32; ++bits) {
                    // The five bits cover party mode, state, hover and the two flags. Bit 1 also
                    // switches the faction, so state 1 goes with faction 0 and state 0 with
                    // faction 4.
                    GmMapLocationFacts f = Facts(world, kind, records, bits & 1);
                    f.state = (bits >> 1) & 1;
                    f.hover = (bits >> 2) & 1;
                    f.flags = (bits & 8 ? 0x10000u : 0) | (bits & 16 ? 0x8000000u : 0);
                    f.faction = bits & 2 ? 0 : 4;
                    // The comma expression sets the mission before Build reads the facts.
                    for (uint32_t mission : {23u, 374u, 756u})
                        for (const GmMapImageToken& t : (f.mission = mission, Build(f)))
                            EXPECT_TRUE(GmMapLocationTokenValid(t))
                                << world << " " << kind << " " << records << " " << bits << " "
                                << testing::PrintToString(t);
                }
    // List 58 is one past the last image list, although faction tokens do carry 58 there, as the
    // held frontier case shows.
    EXPECT_FALSE(GmMapLocationTokenValid({3, 58, 0, 0}));
    EXPECT_FALSE(GmMapLocationTokenValid({3, 8, 1, 0})); // a single image
    EXPECT_FALSE(GmMapLocationTokenValid({1, 58, 2, 0}));
    EXPECT_FALSE(GmMapLocationTokenValid({4, 0, 0, 0}));
    EXPECT_EQ(GmMapLocationListImages(1), 16u);
    EXPECT_EQ(GmMapLocationSizeClassGet(GmMapLocationListGet(49).sizeClass).imageW, 256u);
}
