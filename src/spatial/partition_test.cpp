/*
 * Checks the partition with a small owner type that embeds the record. The fixture builds a 5 x 5
 * grid of 192-unit cells and publishes it in a global pointer, through which each owner removes
 * itself when it dies. Tests insert rects and read the tags back from the owner's list, from the
 * cells or from a stamped gathering, and a long random run compares these with plain rect
 * arithmetic. The remaining tests cover the static re-basing of tile rects and the assertions on
 * wrong use.
 */
#include "spatial/partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// Null outside the fixture's tests, so an owner that dies elsewhere touches no partition.
CPartition* s_livePartition = nullptr;

// An owner leaves the partition when it dies, as real owners must: otherwise the partition's
// destruction would reset the record of an owner that is already gone.
struct Thing {
    Thing() = default;
    // Tags store the owner's address, so a copy would carry a record that no tag refers to.
    Thing(const Thing&) = delete;
    Thing& operator=(const Thing&) = delete;
    ~Thing() {
        // The destructor body runs before rec is destroyed, so Remove still finds the tag list
        // whole.
        if (s_livePartition)
            s_livePartition->Remove(this);
    }
    int id = 0;
    IPartition::Owner rec;
};

class PartitionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes before any insert, because the partition finds an owner's record by adding this
        // offset to its address.
        part.SetOwnerOffset(LINK_OFFSET(Thing, rec));
        part.Create({0, 0, 1000, 1000}, 2);
        s_livePartition = &part;
    }
    // Runs after the test body's own owners are gone and before the fixture destroys the
    // partition, so the pointer never outlives it.
    void TearDown() override { s_livePartition = nullptr; }

    // The cells each owner's tags name, in tag order.
    static std::vector<std::pair<int, int>> TagCells(Thing* t) {
        std::vector<std::pair<int, int>> out;
        for (IPartition::Tag* tag = t->rec.tags.Head(); tag; tag = t->rec.tags.Next(tag))
            out.push_back({tag->column, tag->row});
        return out;
    }

    // Does what the partition's users do: query, take a new stamp, then accept an owner only at
    // its first tag. An owner covering four queried cells is met four times but inserted once.
    std::set<Thing*> Gather(const Rect2u& q) {
        part.Query(q);
        ++part.m_queryStamp;
        std::set<Thing*> found;
        for (IPartition::Cell* cell : part.Results()) {
            for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
                Thing* t = static_cast<Thing*>(tag->owner);
                // A reset record holds 0xFFFFFFFF, which the counter does not reach here, so an
                // owner inserted since the last gathering counts as not yet seen.
                if (t->rec.stamp != part.m_queryStamp) {
                    t->rec.stamp = part.m_queryStamp;
                    EXPECT_TRUE(found.insert(t).second);
                }
            }
        }
        return found;
    }

    CPartition part;
};

} // namespace

TEST_F(PartitionTest, CreateSizesCellsFromChunkTiles) {
    EXPECT_EQ(part.CellSize(), 192.0f);
    EXPECT_EQ(part.Dims().x, 5u);
    EXPECT_EQ(part.Dims().y, 5u);
    // Row 0 is at the top edge.
    const Rect2f& r = part.CellAt(1, 0)->rect;
    EXPECT_EQ(r.x0, 192.0f);
    EXPECT_EQ(r.x1, 384.0f);
    EXPECT_EQ(r.y1, 1000.0f);
    EXPECT_EQ(r.y0, 808.0f);

    Rect2u c;
    // 200 / 192 = 1.04 rounds down to 1 and 500 / 192 = 2.6 rounds up to 3. The rows come from the
    // distances 50 and 100 below the top, giving 0 and 1.
    part.WorldToCellRect(&c, {200, 900, 500, 950});
    EXPECT_EQ(c.x0, 1u);
    EXPECT_EQ(c.y0, 0u);
    EXPECT_EQ(c.x1, 3u);
    EXPECT_EQ(c.y1, 1u);
    part.WorldToCellRect(&c, {-50, -50, -10, -10});
    // The OR is 0 only if all four values are.
    EXPECT_EQ(c.x0 | c.y0 | c.x1 | c.y1, 0u);
}

TEST_F(PartitionTest, QueryOutsideWorldFindsNothingEvenAfterAHit) {
    Thing a;
    // Covers the single cell (0, 4): the rect lies 880 to 900 units below the top, between 4.58
    // and 4.69 cells.
    part.InsertRect(&a, {10, 100, 20, 120});
    Rect2u q;
    part.WorldToCellRect(&q, {0, 0, 1000, 1000});
    part.Query(q);
    EXPECT_EQ(part.Results().Count(), 1u);
    part.WorldToCellRect(&q, {2000, 2000, 3000, 3000});
    // The cell found by the query before must not remain in the results.
    part.Query(q);
    EXPECT_EQ(part.Results().Count(), 0u);
    // Passed as cells directly, so Query itself has to clamp it: 7 is already past the 5 columns
    // and rows.
    part.Query({7, 7, 300, 300});
    EXPECT_EQ(part.Results().Count(), 0u);
}

TEST_F(PartitionTest, SameRectKeepsTagsAndOneCellMoveKeepsSharedTags) {
    Thing a;
    part.InsertRect(&a, {10, 620, 380, 800}); // cells (0, 1) and (1, 1)
    const auto first = TagCells(&a);
    // Tags are linked row by row from the left, so the tail is the tag of cell (1, 1), the one
    // both positions share.
    IPartition::Tag* shared = a.rec.tags.Tail();
    part.InsertRect(&a, {10, 620, 380, 800});
    EXPECT_EQ(TagCells(&a), first);
    EXPECT_EQ(a.rec.tags.Tail(), shared);

    // One cell to the right: the tags of the shared column stay the same records.
    part.InsertRect(&a, {200, 620, 570, 800});
    // 200 / 192 rounds down to 1 and 570 / 192 = 2.97 rounds up to 3, so the owner now covers
    // columns 1 and 2.
    EXPECT_EQ(a.rec.rect[0], 1);
    EXPECT_EQ(a.rec.rect[2], 3);
    bool kept = false;
    for (IPartition::Tag* t = a.rec.tags.Head(); t; t = a.rec.tags.Next(t))
        kept |= t == shared;
    EXPECT_TRUE(kept);
    // The column left behind has lost its tag.
    EXPECT_EQ(part.CellAt(0, 1)->tags.Head(), nullptr);
    EXPECT_NE(part.CellAt(2, 1)->tags.Head(), nullptr);
}

TEST_F(PartitionTest, GrowingOverOldRectReRegistersWhole) {
    Thing a, b;
    part.InsertRect(&a, {200, 600, 300, 700});
    part.InsertRect(&b, {200, 600, 300, 700});
    IPartition::Cell* cell = part.CellAt(1, 2);
    // Tags join a cell at the tail, so the first owner inserted is at the head.
    ASSERT_EQ(cell->tags.Head()->owner, &a);
    // The new rect contains the old one, so all tags of a are made again and it drops behind b in
    // the shared cell. It covers columns 0 to 2 and rows 0 to 3, which makes the 12 tags expected
    // below.
    part.InsertRect(&a, {10, 400, 500, 900});
    EXPECT_EQ(cell->tags.Head()->owner, &b);
    EXPECT_EQ(cell->tags.Tail()->owner, &a);
    EXPECT_EQ(TagCells(&a).size(), 12u);
}

TEST_F(PartitionTest, EmptyCircleAtCornerRemovesOwner) {
    Thing a;
    part.InsertCircle(&a, {300, 300}, 50);
    EXPECT_FALSE(TagCells(&a).empty());
    // The point where four cells meet. A zero radius has no area, so the owner is taken out
    // instead of being put in one of them.
    part.InsertCircle(&a, {192, 808}, 0);
    EXPECT_TRUE(TagCells(&a).empty());
    EXPECT_EQ(a.rec.rect[2], 0);
    EXPECT_EQ(a.rec.stamp, 0xFFFFFFFFu);
    EXPECT_EQ(a.rec.user, 0xFFFFFFFFu);
}

TEST_F(PartitionTest, RectPastLastWholeCellStaysInsideTheCells) {
    // 1000 is 5.2 cells: the strip past the fifth cell has no cell to hold an owner.
    Thing a, b;
    // The column exists, as 950 / 192 = 4.95, but the rows begin at 980 / 192 = 5.1, below the
    // last row 4.
    part.InsertRect(&a, {950, 10, 1000, 20});
    EXPECT_TRUE(TagCells(&a).empty());
    // Clipping to the world and then to the grid leaves one cell in the top right corner.
    part.InsertRect(&b, {900, 900, 2000, 2000});
    EXPECT_EQ(TagCells(&b), (std::vector<std::pair<int, int>>{{4, 0}}));
}

TEST_F(PartitionTest, DestroyResetsEveryOwnerAndKeepsCells) {
    Thing a, b;
    part.InsertRect(&a, {0, 0, 500, 500});
    part.InsertRect(&b, {600, 600, 700, 700});
    part.Destroy();
    EXPECT_TRUE(TagCells(&a).empty());
    EXPECT_TRUE(TagCells(&b).empty());
    EXPECT_EQ(a.rec.rect[2], 0);
    // The grid outlives Destroy, so the owner can be inserted again without another Create.
    EXPECT_EQ(part.Dims().x, 5u);
    part.InsertRect(&a, {0, 0, 500, 500});
    EXPECT_FALSE(TagCells(&a).empty());
}

// Every move, random or partial, must leave each owner registered in exactly the cells of its
// rect, and a gathering must find exactly the owners whose cells meet the query.
TEST_F(PartitionTest, MovesAndQueriesMatchBruteForce) {
    part.Create({-3000, -2000, 3000, 4000}, 4); // 384-unit cells, 16 x 16 (15.6 rounded)
    std::mt19937 rng(127);
    // Positions run past the world on every side, so some rects are clipped and some miss it.
    std::uniform_real_distribution<float> pos(-3500, 4500), size(0, 1500);
    // Built at full size, because a Thing can be neither copied nor moved into place.
    std::vector<Thing> things(60);
    for (unsigned i = 0; i < things.size(); ++i)
        things[i].id = int(i);
    auto randRect = [&] {
        float x = pos(rng), y = pos(rng);
        return Rect2f{x, y, x + size(rng), y + size(rng)};
    };
    for (int step = 0; step < 3000; ++step) {
        Thing& t = things[rng() % things.size()];
        const unsigned op = rng() % 10;
        // One step in ten removes, four move or resize, and five insert an unrelated rect.
        if (op == 0) {
            part.Remove(&t);
        } else if (op < 5) {
            // Small moves and resizes exercise the partial update.
            const Rect2f old = {part.CellAt(0, 0)->rect.x0 + 384.0f * t.rec.rect[0],
                                part.World().y1 - 384.0f * t.rec.rect[3],
                                part.CellAt(0, 0)->rect.x0 + 384.0f * t.rec.rect[2],
                                part.World().y1 - 384.0f * t.rec.rect[1]};
            // Each edge moves on its own. The extra 400 favours growth, yet the edges can still
            // cross and give an empty rect, which removes the owner. An owner without cells starts
            // from a point at the top left corner of the grid.
            std::uniform_real_distribution<float> d(-800, 800);
            part.InsertRect(&t, {old.x0 + d(rng), old.y0 + d(rng), old.x1 + d(rng) + 400,
                                 old.y1 + d(rng) + 400});
        } else {
            part.InsertRect(&t, randRect());
        }

        std::set<std::pair<int, int>> want;
        // The record's rect is the reference here: the ends are exclusive, so a reset record
        // expects no tags.
        for (unsigned y = t.rec.rect[1]; y < t.rec.rect[3]; ++y)
            for (unsigned x = t.rec.rect[0]; x < t.rec.rect[2]; ++x)
                want.insert({int(x), int(y)});
        const auto got = TagCells(&t);
        ASSERT_TRUE((std::set<std::pair<int, int>>(got.begin(), got.end()) == want)) << step;
        // The sets above would hide two tags for the same cell; the count shows them.
        ASSERT_EQ(got.size(), want.size()) << step;

        Rect2u q;
        part.WorldToCellRect(&q, randRect());
        std::set<Thing*> expect;
        for (Thing& o : things) {
            const Rect2u r = {o.rec.rect[0], o.rec.rect[1], o.rec.rect[2], o.rec.rect[3]};
            Rect2u qc, both;
            // WorldToCellRect can return cells past the grid's edge, so the expected result is
            // clamped as Query does it.
            MathRectIntersect(&qc, q, {0, 0, part.Dims().x, part.Dims().y});
            MathRectIntersect(&both, qc, r);
            if (!MathRectIsEmpty(both))
                expect.insert(&o);
        }
        // The query has its own random rect, so it also tests owners left alone in this step.
        ASSERT_EQ(Gather(q), expect) << step;
    }
    for (Thing& t : things)
        part.Remove(&t);
}

TEST(PartitionPointToCellTest, RebasesAroundOrigin) {
    // The expected far corner is the near one plus the input's size: in the first case 40 - 37 =
    // 3, so 213 + 3 = 216.
    struct Case {
        Rect2u in;
        Coord2i origin;
        unsigned level;
        Rect2u out;
    } cases[] = {
        // Level 0: 16 tiles a window unit; x: (37 >> 4) - 1 + 12 = 13 -> 13 * 16 + 5.
        {{37, 20, 40, 30}, {1, 0}, 0, {213, 212, 216, 222}},
        // Level 4: no sub-cell bits.
        {{3, 4, 5, 9}, {2, 10}, 4, {13, 6, 15, 11}},
        // Far to the left of the origin: clamped to 0, the far corner moves with it.
        {{0, 0, 2, 3}, {20, 0}, 2, {0, 48, 2, 51}},
    };
    for (const Case& c : cases) {
        Rect2u out;
        CPartition::PointToCell(c.in, c.origin, c.level, &out);
        EXPECT_EQ(out.x0, c.out.x0);
        EXPECT_EQ(out.y0, c.out.y0);
        EXPECT_EQ(out.x1, c.out.x1);
        EXPECT_EQ(out.y1, c.out.y1);
    }
}

TEST(PartitionDeathTest, UncreatedPartitionAsserts) {
    CPartition part;
    Thing a;
    part.SetOwnerOffset(LINK_OFFSET(Thing, rec));
    // Each death statement runs in a child process, so this process carries on with its partition
    // still not created. The text is matched against the assertion's output.
    EXPECT_DEATH(part.InsertRect(&a, {0, 0, 1, 1}), "m_created");
    EXPECT_DEATH(part.Query({0, 0, 1, 1}), "m_created");
    EXPECT_DEATH(part.Create({0, 0, 100, 100}, 3), "MathIsPow2");
}
