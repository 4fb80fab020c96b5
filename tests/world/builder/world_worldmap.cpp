// The world map's pictures: parchment tiles with the outpost and the fields drawn where the
// missions' world-map rectangles place them, detail chunks of the land, the satellite view and
// the outpost's location tag.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"
#include "tests/world/builder/world_picture.h"

namespace world {

namespace {

constexpr uint32_t TILE_PIXELS = 128;
constexpr float UNITS_PER_TILE = 512.0f;
// Where the missions stand on the world map (their records' game and outpost areas).
constexpr uint32_t FIELDS[4] = {200, 200, 500, 420};
constexpr uint32_t OUTPOST[4] = {200, 200, 400, 400};

// The part of a world-map rectangle that falls into tile (column, row), in that tile's pixels.
void FillArea(Canvas* c, uint32_t column, uint32_t row, const uint32_t area[4], Rgba colour) {
    const float scale = TILE_PIXELS / UNITS_PER_TILE;
    const float x0 = column * UNITS_PER_TILE, y0 = row * UNITS_PER_TILE;
    const float left = (float(area[0]) - x0) * scale, top = (float(area[1]) - y0) * scale;
    const float right = (float(area[2]) - x0) * scale, bottom = (float(area[3]) - y0) * scale;
    auto clamp = [](float v) { return uint32_t(v < 0 ? 0 : v > TILE_PIXELS ? TILE_PIXELS : v); };
    if (clamp(right) > clamp(left) && clamp(bottom) > clamp(top))
        c->Fill(clamp(left), clamp(top), clamp(right), clamp(bottom), colour);
}

Canvas Parchment(uint32_t column, uint32_t row) {
    Canvas c(TILE_PIXELS, TILE_PIXELS, {222, 204, 160, 255});
    c.Noise(0x9A7C + column * 7 + row, 10);
    FillArea(&c, column, row, FIELDS, {150, 170, 90, 255});
    FillArea(&c, column, row, OUTPOST, {140, 120, 100, 255});
    return c;
}

// The location tags' pictures of an outpost's map type: two 64 x 64 images side by side, as
// it stands and under the pointer. A walled keep with a gate on a clear ground; the tag's
// anchor (30, 40) lies in its gate.
constexpr uint32_t FILE_OUTPOST_TAG = 175147;
constexpr uint32_t TAG_IMAGE = 64;

Canvas OutpostTag() {
    Canvas c(2 * TAG_IMAGE, TAG_IMAGE, {0, 0, 0, 0});
    const Rgba outline = {52, 40, 28, 255}, gate = {70, 50, 30, 255};
    const Rgba stone[2] = {{176, 160, 128, 255}, {232, 212, 150, 255}};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t x = i * TAG_IMAGE;
        c.Fill(x + 13, 18, x + 47, 50, outline); // the wall
        c.Fill(x + 15, 20, x + 45, 48, stone[i]);
        for (uint32_t m = 0; m < 3; ++m) { // its battlements
            c.Fill(x + 13 + m * 13, 11, x + 21 + m * 13, 19, outline);
            c.Fill(x + 15 + m * 13, 13, x + 19 + m * 13, 19, stone[i]);
        }
        c.Fill(x + 24, 32, x + 36, 48, gate);
    }
    return c;
}

Canvas Chunk(uint32_t column, uint32_t row) {
    Canvas c(TILE_PIXELS, TILE_PIXELS, {96, 128, 64, 255});
    c.Noise(0xC4C + column * 3 + row, 16);
    FillArea(&c, column, row, FIELDS, {120, 150, 70, 255});
    FillArea(&c, column, row, OUTPOST, {128, 116, 100, 255});
    return c;
}

} // namespace

void BuildWorldMap(World* w) {
    for (uint32_t row = 0; row < WORLDMAP_CHUNKS; ++row) {
        for (uint32_t column = 0; column < WORLDMAP_CHUNKS; ++column) {
            const uint32_t i = row * WORLDMAP_CHUNKS + column;
            w->Put(FILE_WORLDMAP_PARCHMENT_FIRST + i, "picture", "world map: parchment tile",
                   Parchment(column, row).Tga());
            w->Put(FILE_WORLDMAP_CHUNK_FIRST + i, "picture", "world map: detail chunk",
                   Chunk(column, row).Tga());
        }
    }
    w->Put(FILE_OUTPOST_TAG, "picture", "world map: an outpost's location tag", OutpostTag().Tga());
    // The satellite picture is as many texels across as the chunks' units over 8.
    Canvas satellite(TILE_PIXELS, TILE_PIXELS, {80, 110, 60, 255});
    satellite.Noise(0x5A7E, 12);
    w->Put(FILE_WORLDMAP_SATELLITE, "picture", "world map: satellite view", satellite.Tga());
}

} // namespace world
