/*
 * Checks how tile textures are loaded, expanded and refused, with the image library and the tile
 * files replaced by fakes in memory. A terrain test puts file bytes into the store and sets the
 * tile names; the loader then fetches them through the store's Read and the fake's Decode, and the
 * test looks at the resulting tiles, attributes, log lines and call counts. Test blocks carry
 * their own level and position, so a copied block shows where it came from. The fakes install
 * themselves when constructed and must outlive the loads that use them. The last two tests call
 * TrnTileMakeLow and TrnTileAverage directly, without a terrain.
 */
#include "base/rtl/bytes.h"
#include "map/map_test_util.h"
#include "map/terrain/trn_local.h"
#include "tests/map/tile_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using maptest::Block;
using rifftest::Bytes;

// Reads the writer's raw forms only (HTTX records with flags 0, DXT3 DDS); "mip levels" are
// taken nearest-first from level 0, so every block of every level says where it came from; the
// blend records what it was asked to draw and draws nothing.
struct TileFakeImages {
    struct Blend {
        Coord2u destPos;
        Rect2u rect;
        bool fromTurned; // the source is not the untouched 64 x 64 level
    };
    // The service table holds plain function pointers without a context argument, so BlendProc
    // reaches the live object through this pointer, and one object can be installed at a time.
    static TileFakeImages*& Current() {
        static TileFakeImages* s_current;
        return s_current;
    }
    std::vector<Blend> blends;
    // Set by a test to the 64 x 64 level of its high image; while it is null, fromTurned stays
    // false.
    const uint8_t* plainSource = nullptr;
    TerrainImageServices services{
        .decode = Decode,
        .encode = Encode,
        .generateMips = Mips,
        .blend = BlendProc,
    };

    TileFakeImages() {
        Current() = this;
        TerrainSetImageServices(&services);
    }
    ~TileFakeImages() {
        TerrainSetImageServices(nullptr);
        Current() = nullptr;
    }
    static uint32_t LevelBytes(uint32_t side, uint32_t l) {
        const uint32_t n = maptest::LevelBlocks(side, l);
        return n * n * 16;
    }
    // Accepts a DDS with its 128-byte header or an HTTX with a 12-byte one, and refuses a file
    // shorter than its levels need. For an expanded tile the loader passes just the bytes before
    // the container, so the record loop ends with the image.
    static bool Decode(uint32_t bytes, const void* data, uint32_t* format, Coord2u* dims,
                       uint32_t* levels, CArray<uint8_t>* bits) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bits->Clear();
        if (bytes >= 128 && !std::memcmp(p, "DDS ", 4)) {
            const uint32_t side = ByteLoadLe32(p + 16);
            *levels = ByteLoadLe32(p + 28);
            uint32_t total = 0;
            for (uint32_t l = 0; l < *levels; ++l)
                total += LevelBytes(side, l);
            if (bytes < 128 + total)
                return false;
            bits->Assign(p + 128, total);
            *dims = {side, side};
        } else if (bytes >= 12 && !std::memcmp(p, "HTTX", 4)) {
            const uint32_t side = ByteLoadLe16(p + 8);
            uint32_t at = 12;
            *levels = 0;
            // Levels are counted until the bytes run out or the side shifts to 0, so a side of 256
            // gives at most nine.
            while (at + 8 <= bytes && (side >> *levels)) {
                const uint32_t n = LevelBytes(side, *levels) / 16;
                // A record's size word includes its own 8-byte head, 8 + 65536 = 65544 for level 0
                // of a 256 tile; any other value fails the whole file.
                if (ByteLoadLe32(p + at) != 8 + 16 * n || at + 8 + 16 * n > bytes)
                    return false;
                const uint8_t* r = p + at + 8;
                uint8_t* out = bits->Extend(16 * n);
                for (uint32_t b = 0; b < n; ++b) {
                    // A record keeps its n blocks in three planes: all alpha (8n bytes), then all
                    // colour pairs (4n), then all indices (4n). They are woven back into 16-byte
                    // blocks; with n = 4096 the colours begin at 32768 and the indices at 49152.
                    std::memcpy(out + 16 * b, r + 8 * b, 8);
                    std::memcpy(out + 16 * b + 8, r + 8 * n + 4 * b, 4);
                    std::memcpy(out + 16 * b + 12, r + 12 * n + 4 * b, 4);
                }
                at += 8 + 16 * n;
                ++*levels;
            }
            *dims = {side, side};
        } else {
            return false;
        }
        *format = TRN_FORMAT_DXT3;
        return *levels > 0;
    }
    static maptest::BlockFn Blocks(uint32_t side, const uint8_t* bits) {
        // The returned function keeps the pointer and copies no blocks up front, so bits must stay
        // valid for as long as it is called.
        return [side, bits](uint32_t l, uint32_t x, uint32_t y) {
            uint32_t at = 0;
            for (uint32_t k = 0; k < l; ++k)
                at += LevelBytes(side, k);
            Block b;
            std::memcpy(b.data(), bits + at + 16 * (y * maptest::LevelBlocks(side, l) + x), 16);
            return b;
        };
    }
    static bool Encode(const char16_t* ext, uint32_t, Coord2u dims, uint32_t levels,
                       const uint8_t* bits, CArray<uint8_t>* out) {
        const Bytes b = ext[0] == u'd' ? maptest::DdsDxt3(dims.x, levels, Blocks(dims.x, bits))
                                       : maptest::PlainHttx(dims.x, levels, Blocks(dims.x, bits));
        out->AddArray(b.data(), uint32_t(b.size()));
        return true;
    }
    static bool Mips(uint32_t, Coord2u dims, uint32_t levels, uint8_t* bits) {
        uint32_t at = LevelBytes(dims.x, 0);
        for (uint32_t l = 1; l < levels; ++l) {
            const uint32_t n = maptest::LevelBlocks(dims.x, l),
                           n0 = maptest::LevelBlocks(dims.x, 0);
            // Block (x, y) of level l is a copy of level-0 block (x << l, y << l): (1, 2) of level
            // 3 comes from (8, 16). Level 0 itself is left as given.
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                    std::memcpy(bits + at + 16 * (y * n + x),
                                bits + 16 * ((y << l) * n0 + (x << l)), 16);
            at += LevelBytes(dims.x, l);
        }
        return true;
    }
    static bool BlendProc(uint32_t, Coord2u, uint8_t*, Coord2u destPos, Coord2u,
                          const uint8_t* source, Rect2u rect, uint32_t) {
        TileFakeImages* f = Current();
        // TrnTileMakeLow blends from copies, so the source is told apart by its first block and
        // not by its address. Turning moves block (7, 7) of the first quadrant there, which
        // differs from the untouched (0, 0).
        f->blends.push_back(
            {destPos, rect, f->plainSource && std::memcmp(source, f->plainSource, 16) != 0});
        return true;
    }
};

// Tile files by name in memory; `keep` false makes writes vanish.
struct TileMemoryStore {
    static TileMemoryStore*& Current() {
        static TileMemoryStore* s_current;
        return s_current;
    }
    std::map<std::u16string, Bytes> files;
    bool keep = true;
    int reads = 0, writes = 0;
    TerrainTileFiles procs{
        .read = Read,
        .write = Write,
    };
    TileMemoryStore() {
        Current() = this;
        TerrainSetTileFiles(&procs);
    }
    ~TileMemoryStore() {
        // Null puts the archive reader back, so no later load reaches into a dead store.
        TerrainSetTileFiles(nullptr);
        Current() = nullptr;
    }
    static bool Read(const char16_t* name, CArray<uint8_t>* data) {
        TileMemoryStore* m = Current();
        ++m->reads;
        auto it = m->files.find(name);
        if (it == m->files.end())
            return false;
        data->Assign(it->second.data(), uint32_t(it->second.size()));
        return true;
    }
    // Success is reported even when nothing is kept, so the loader can notice the loss only by
    // reading the file again.
    static bool Write(const char16_t* name, const uint8_t* data, uint32_t bytes) {
        TileMemoryStore* m = Current();
        ++m->writes;
        if (m->keep)
            m->files[name] = Bytes(data, data + bytes);
        return true;
    }
};

// A block that names its place: level, x and y in the colour words, a marker in the alpha.
Block TileNamed(uint32_t l, uint32_t x, uint32_t y) {
    Block b{};
    // The bytes run 0F, 1F up to 7F and all differ, so a turned block can't pass for the original.
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(0x10 * i + 0x0F);
    b[8] = uint8_t(l), b[9] = 0x40;
    b[10] = uint8_t(x), b[11] = uint8_t(y);
    for (int i = 12; i < 16; ++i)
        b[i] = uint8_t(0x1B * (i - 11));
    return b;
}

Block TileLowBlock(uint32_t l, uint32_t x, uint32_t y) {
    Block b = TileNamed(l, x, y);
    b[9] = 0x80;
    return b;
}

Block TileAt(const TrnImage& image, uint32_t level, uint32_t offsetBlocks) {
    Block b;
    std::memcpy(b.data(), image.bits.Ptr() + TrnImageLevelOffset(image, level) + 16 * offsetBlocks,
                16);
    return b;
}

class TerrainTileTest : public ::testing::Test {
  protected:
    void SetUp() override { t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0); }
    // Runs after the test body, when its local fakes are already gone, and destroys whichever
    // terrain t holds then; a test that recreates the terrain must store it back in t.
    void TearDown() override { TerrainDestroy(t); }
    void Set(std::vector<const char16_t*> names) {
        TerrainSetTileTextures(t, uint32_t(names.size()), names.data());
    }
    std::vector<uint16_t> Attributes() {
        uint32_t n = 0;
        const uint16_t* a = TerrainGetTileAttributes(t, &n);
        return std::vector<uint16_t>(a, a + n);
    }
    const TrnTile& Tile(uint32_t i) { return *t->runtime->tex.tiles[i]; }
    MapTerrain* t = nullptr;
};

TEST_F(TerrainTileTest, ExpandedFileGivesItsImagesWithoutBeingWritten) {
    TileFakeImages images;
    TileMemoryStore store;
    store.files[u"grass"] = maptest::ExpandedTile(maptest::PlainHttx(256, 9, TileNamed),
                                                  maptest::DdsDxt3(128, 4, TileLowBlock), 0x1234);
    maptest::LogCapture log;
    Set({u"grass", u"GRASS", u"grass"});
    EXPECT_EQ(Attributes(), (std::vector<uint16_t>{0x1234, 0x1234, 0x1234}));
    EXPECT_EQ(&Tile(0), &Tile(1)); // one entry for names equal without case
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.reads, 1);
    EXPECT_TRUE(log.Lines().empty());
    // Block (5, 3) of level 0 and (1, 2) of level 3, as the file holds them.
    EXPECT_EQ(TileAt(Tile(0).high, 0, 3 * 64 + 5), TileNamed(0, 5, 3));
    EXPECT_EQ(TileAt(Tile(0).high, 3, 2 * 8 + 1), TileNamed(3, 1, 2));
    // The loader copies the low image as the file stores it, here in plain rows of 128 / 4 = 32
    // blocks; the patch order comes from TrnTileMakeLow.
    EXPECT_EQ(TileAt(Tile(0).low, 0, 7 * 32 + 30), TileLowBlock(0, 30, 7));
    EXPECT_EQ(TileAt(Tile(0).low, 3, 0), TileLowBlock(3, 0, 0));

    // A second terrain reads the same file again, still without writing it.
    TerrainDestroy(t);
    t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0);
    Set({u"grass"});
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(Attributes(), std::vector<uint16_t>{0x1234});
}

TEST_F(TerrainTileTest, PlainFileIsExpandedOnceInPlace) {
    TileFakeImages images;
    TileMemoryStore store;
    store.files[u"rock"] = maptest::PlainHttx(256, 1, TileNamed);
    maptest::LogCapture log;
    Set({u"rock"});
    EXPECT_EQ(store.writes, 1);
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Bloating terrain texture: 'rock'");
    // The rewritten file: the image of 9 levels, the container, the trailer ending "XTTH".
    const Bytes& file = store.files[u"rock"];
    // The expected levels follow the fake's mips, each block naming the level-0 block it was taken
    // from.
    const Bytes image = maptest::PlainHttx(
        256, 9, [](uint32_t l, uint32_t x, uint32_t y) { return TileNamed(0, x << l, y << l); });
    ASSERT_GT(file.size(), image.size() + 12);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin()));
    // The trailer's first word is the container's offset, which equals the size of the image in
    // front of it.
    EXPECT_EQ(ByteLoadLe32(&file[file.size() - 12]), image.size());
    EXPECT_EQ(std::string(file.end() - 4, file.end()), "XTTH");
    // Patch 12 is quadrant Q0 of the 64 x 64 level (level 2: level-0 block (4x, 4y)).
    for (uint32_t y : {0u, 7u})
        for (uint32_t x : {0u, 6u})
            EXPECT_EQ(TileAt(Tile(0).low, 0, 12 * 64 + 8 * y + x), TileNamed(0, 4 * x, 4 * y));

    store.reads = store.writes = 0;
    TerrainDestroy(t);
    t = TerrainCreate(TerrainRect{0, -3072, 3072, 0}, 0);
    Set({u"rock"});
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.reads, 1);
}

TEST_F(TerrainTileTest, StoreThatKeepsNothingIsRefusedAfterOneExpansion) {
    TileFakeImages images;
    TileMemoryStore store;
    store.keep = false;
    store.files[u"mud"] = maptest::PlainHttx(256, 1, TileNamed);
    maptest::LogCapture log;
    Set({u"mud"});
    EXPECT_EQ(store.writes, 1);
    // The first read gives the plain file; the second follows the write and finds it still plain,
    // which ends the attempt.
    EXPECT_EQ(store.reads, 2);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{
                  u"Bloating terrain texture: 'mud'",
                  u"Terrain texture 'mud' failed to load.Solid texture substituted."}));
    EXPECT_EQ(Attributes(), std::vector<uint16_t>{0xFFFF});
    // Opaque white: alpha 15, colours 0xFFFF and 0, indices 0.
    const Block white = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    EXPECT_EQ(TileAt(Tile(0).high, 0, 0), white);
    EXPECT_EQ(TileAt(Tile(0).low, 3, 15), white);
}

TEST_F(TerrainTileTest, DamagedExpandedFilesAreRefusedWithoutRewriting) {
    TileFakeImages images;
    TileMemoryStore store;
    const Bytes image = maptest::PlainHttx(256, 9, TileNamed);
    const Bytes good = maptest::ExpandedTile(image, maptest::DdsDxt3(128, 4, TileLowBlock), 0x1234);
    // Replaces the first trailer word, the container offset, low byte first; the rest of the file
    // stays well formed.
    auto withOffset = [&](uint32_t offset) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[b.size() - 12 + i] = uint8_t(offset >> (8 * i));
        return b;
    };
    // Each file has the trailer tag, so it is refused as damaged and not expanded as plain.
    // Offsets of 0 or at or beyond the trailer fail the range check, 100 points at no type 7
    // container, and the images fail on the side of 128, the 4 low levels or the 9 high levels.
    const struct {
        const char16_t* name;
        Bytes file;
    } cases[] = {
        {u"offset 0", withOffset(0)},
        {u"offset at the trailer", withOffset(uint32_t(good.size() - 12))},
        {u"offset past the file", withOffset(0xFFFFFFF0u)},
        {u"offset inside the image", withOffset(100)},
        {u"low image of 64",
         maptest::ExpandedTile(image, maptest::DdsDxt3(64, 4, TileLowBlock), 1)},
        {u"low image of 3 levels",
         maptest::ExpandedTile(image, maptest::DdsDxt3(128, 3, TileLowBlock), 1)},
        {u"image of 8 levels", maptest::ExpandedTile(maptest::PlainHttx(256, 8, TileNamed),
                                                     maptest::DdsDxt3(128, 4, TileLowBlock), 1)},
    };
    std::vector<const char16_t*> names;
    for (const auto& c : cases) {
        store.files[c.name] = c.file;
        names.push_back(c.name);
    }
    // An average colour chunk of 3 bytes.
    Bytes odd = image;
    // Built by hand for the length of chunk 2 alone: the loader wants exactly 2 bytes there, and
    // the low image in chunk 1 is a valid one.
    const Bytes container = rifftest::Image(7, {{1,
                                                 [] {
                                                     const Bytes d =
                                                         maptest::DdsDxt3(128, 4, TileLowBlock);
                                                     return std::string(d.begin(), d.end());
                                                 }()},
                                                {2, std::string("abc")}});
    odd.insert(odd.end(), container.begin(), container.end());
    rifftest::PutU32(&odd, uint32_t(image.size()));
    rifftest::PutU32(&odd, 0);
    maptest::PutBytes(&odd, "XTTH", 4);
    store.files[u"average of 3 bytes"] = odd;
    names.push_back(u"average of 3 bytes");

    maptest::LogCapture log;
    Set(names);
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(Attributes(), std::vector<uint16_t>(names.size(), 0xFFFF));
    const std::vector<std::u16string> lines = log.Lines();
    // One line per name: a file taken for plain would add a "Bloating" line of its own.
    ASSERT_EQ(lines.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(lines[i], u"Terrain texture '" + std::u16string(names[i]) +
                                u"' failed to load.Solid texture substituted.");
}

TEST_F(TerrainTileTest, WithoutImageLibraryEveryTileIsSolidAndTheLackLoggedOnce) {
    // No TileFakeImages here, so decoding fails: for "a" during its expansion, before any write,
    // and for "b" while its container is parsed. "missing" already fails at the read.
    TileMemoryStore store;
    store.files[u"a"] = maptest::PlainHttx(256, 1, TileNamed);
    store.files[u"b"] = maptest::ExpandedTile(maptest::PlainHttx(256, 9, TileNamed),
                                              maptest::DdsDxt3(128, 4, TileLowBlock), 0x1234);
    maptest::LogCapture log;
    Set({u"a", u"b", u"missing"});
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(Attributes(), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0xFFFF}));
    size_t failed = 0, lack = 0;
    for (const std::u16string& line : log.Lines()) {
        failed += line.find(u"failed to load.Solid texture substituted.") != std::u16string::npos;
        lack += line ==
                u"missing service: Terrain: no image library installed, tile textures are not read";
    }
    EXPECT_EQ(failed, 3u);
    EXPECT_LE(lack, 1u); // once per process: an earlier test may have used it up
}

TEST_F(TerrainTileTest, OrdinaryPathsAreNeverOpened) {
    // With an image library and a well-formed file, only the name can be the cause: the default
    // reader opens nothing but archive references, and no memory store replaces it here.
    TileFakeImages images;
    const std::string path = ::testing::TempDir() + "qv_tile_test.httx";
    const Bytes file = maptest::ExpandedTile(maptest::PlainHttx(256, 9, TileNamed),
                                             maptest::DdsDxt3(128, 4, TileLowBlock), 0x1234);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const std::u16string name(path.begin(), path.end());
    Set({name.c_str()});
    EXPECT_EQ(Attributes(), std::vector<uint16_t>{0xFFFF});
    std::remove(path.c_str());
}

TEST(TrnTileTest, LowImagePatchesFollowTheTable) {
    TileFakeImages images;
    TrnImage high;
    TrnImageCreate(&high, TRN_FORMAT_DXT3, 256, 9);
    for (uint32_t l = 0; l < 9; ++l) {
        const uint32_t n = maptest::LevelBlocks(256, l);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x)
                std::memcpy(high.bits.Ptr() + TrnImageLevelOffset(high, l) + 16 * (y * n + x),
                            TileNamed(l, x, y).data(), 16);
    }
    images.plainSource = high.bits.Ptr() + TrnImageLevelOffset(high, 2);
    TrnImage low;
    ASSERT_TRUE(TrnTileMakeLow(high, &low));
    ASSERT_EQ(low.side, 128u);
    ASSERT_EQ(low.levels, 4u);
    // The plain quadrants: patches 12, 2, 5, 8 are Q0..Q3 of level 2 on every level (blocks of a
    // patch row by row after those of the patches before it).
    const uint32_t plainPatch[4] = {12, 2, 5, 8};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t l = 0; l < 4; ++l) {
            // A patch is q x q blocks at level l, from 8 down to 1. Patch 5 at level 1 starts at
            // block 5 * 16 = 80 and holds Q2, whose blocks begin at (0, 4) of high level 3.
            const uint32_t q = 8 >> l;
            for (uint32_t y = 0; y < q; ++y)
                for (uint32_t x = 0; x < q; ++x)
                    EXPECT_EQ(TileAt(low, l, plainPatch[k] * q * q + y * q + x),
                              TileNamed(2 + l, (k & 1) * q + x, (k >> 1) * q + y))
                        << "Q" << k << " level " << l;
        }
    // Patch 3 is R0: block (x, y) is block (7 - x, 7 - y) of Q0 turned by 180 degrees, its
    // alpha values and colour indices in reverse order.
    const Block source = TileNamed(2, 7 - 2, 7 - 5);
    Block turned = source;
    for (int i = 0; i < 8; ++i) // nibbles 0F 1F .. 7F reversed: F7 F6 .. F0 read backwards
        turned[i] = uint8_t(((source[7 - i] & 0x0F) << 4) | (source[7 - i] >> 4));
    uint32_t indices = ByteLoadLe32(&source[12]), reversed = 0;
    // Each texel has 2 bits, and texel i trades places with texel 15 - i.
    for (int i = 0; i < 16; ++i)
        reversed |= ((indices >> (2 * i)) & 3) << (2 * (15 - i));
    ByteStoreLe32(&turned[12], reversed);
    EXPECT_EQ(TileAt(low, 0, 3 * 64 + 5 * 8 + 2), turned);
    // The overlays, drawn over their patches after every base is in place.
    struct Want {
        uint32_t patch, quadrant;
        bool turned;
    };
    // In patch order, as TrnTileMakeLow makes its overlay pass from 0 to 15. Patch 13 has the one
    // overlay cut from the turned copy: its table entry 7 is 4 + 3, quadrant 3 turned.
    const Want wants[] = {{0, 0, false},  {6, 1, false}, {7, 1, false},  {9, 3, false},
                          {11, 3, false}, {13, 3, true}, {14, 1, false}, {15, 2, false}};
    ASSERT_EQ(images.blends.size(), std::size(wants));
    for (size_t i = 0; i < std::size(wants); ++i) {
        const TileFakeImages::Blend& b = images.blends[i];
        const Want& w = wants[i];
        // Patches are 32 texels wide, four to a row, so patch 6 lands at (64, 32).
        EXPECT_EQ(b.destPos.x, w.patch % 4 * 32) << i;
        EXPECT_EQ(b.destPos.y, w.patch / 4 * 32) << i;
        EXPECT_EQ(b.rect.x0, (w.quadrant & 1) * 32) << i;
        EXPECT_EQ(b.rect.y0, (w.quadrant >> 1) * 32) << i;
        EXPECT_EQ(b.rect.x1 - b.rect.x0, 32u) << i;
        EXPECT_EQ(b.fromTurned, w.turned) << i;
    }
}

TEST(TrnTileTest, AverageColourIsTexelZeroOfTheLastLevel) {
    // Indices 0 and 1 must give their colour word back unchanged after the widening to 8 bits: red
    // 31 becomes 255, and (255 - 7 + 4) / 8 = 31.
    const struct {
        uint16_t c0, c1;
        uint8_t index;
        uint16_t want;
    } cases[] = {
        {0xF800, 0x001F, 0, 0xF800},
        {0xF800, 0x001F, 1, 0x001F},
        // (2 x 255 + 0 + 1) / 3 = 170 red -> 21; (0 + 255 + 1) / 3 = 85 blue -> 10.
        {0xF800, 0x001F, 2, 0xA80A},
        // Green 63 -> 255 and 0: (255 + 0 + 1) / 3 = 85 -> (85 - 1 + 2) / 4 = 21.
        {0x07E0, 0x0000, 3, 21 << 5},
    };
    for (const auto& c : cases) {
        TrnImage high;
        TrnImageCreate(&high, TRN_FORMAT_DXT3, 256, 9);
        // Level 8 of a 256 image is one texel, held in a single block, of which TrnTileAverage
        // reads bytes 8 to 12.
        uint8_t* last = high.bits.Ptr() + TrnImageLevelOffset(high, 8);
        last[8] = uint8_t(c.c0), last[9] = uint8_t(c.c0 >> 8);
        last[10] = uint8_t(c.c1), last[11] = uint8_t(c.c1 >> 8);
        // Texels 1 to 3 get index 3, so a read of the wrong texel would show in the cases with
        // index 0 to 2.
        last[12] = uint8_t(c.index | 0xFC); // texel 0 only
        EXPECT_EQ(TrnTileAverage(high), c.want) << c.index;
    }
}

} // namespace
