// The two maps, in the stored form the file server ships (the client expands each once, building
// its path maps from terrain, collision and props and its sight data from the props): rolling
// terrain with three tile textures, props (trees, rocks, the portal arch), a walled outpost with
// a pond, and the start points the path build floods from, and the default environment: its
// water shows in the outpost's pond and is clear in the explorable area.
// Also each map's tiles, compass picture and the props' models. The explorable area's own files
// are left out of the client's archive.
#include "tests/map/env_writer.h"
#include "tests/map/map_writer.h"
#include "tests/map/path_writer.h"
#include "tests/map/props_writer.h"
#include "tests/map/terrain_writer.h"
#include "tests/map/tile_writer.h"
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"
#include "tests/world/builder/world_model.h"
#include "tests/world/builder/world_picture.h"

#include <cmath>

namespace world {

namespace {

using maptest::Tag;

constexpr uint32_t STAGE_STORED = 1;
constexpr uint32_t TERRAIN_CHUNKS = 2; // a side
constexpr uint32_t MAP_FLAGS = 0x02000000;
constexpr uint32_t FILE_TREE_TEXTURE = WORLD_FILE_BASE + 0x2800;
constexpr uint32_t FILE_ROCK_TEXTURE = WORLD_FILE_BASE + 0x2801;
constexpr uint32_t FILE_PORTAL_TEXTURE = WORLD_FILE_BASE + 0x2802;
// How far behind the explorable area's spawn no prop stands (the camera's room).
constexpr float CLEAR_BEHIND_SPAWN = 600.0f;

std::string Names(const std::vector<uint32_t>& ids) {
    std::vector<std::u16string> names;
    for (uint32_t id : ids)
        names.push_back(FileIdPath(id));
    return maptest::Deps(names);
}

struct PropPlace {
    uint16_t model; // index into the props' name list
    float x, y;
    uint8_t turn;
};

struct MapSpec {
    uint32_t fileId;
    uint32_t mission;
    const char* name;
    uint32_t identity[4];
    uint32_t tiles[3];
    std::vector<PropPlace> props;
    std::vector<std::vector<maptest::CollisionVertex>> walls;
    std::vector<std::pair<float, float>> starts;
    int (*height)(uint32_t chunk, uint32_t block);
    // What the path data built from the above checksums to (CRC-32 of its path maps exclusive-ored
    // with that of its obstacle grid): with another value the client warns that its path data is
    // out of step with the server's. WorldMapTest names the new value when the map changes.
    uint32_t pathChecksum;
    // The Environment chunk and the names it refers to.
    std::string environment;
    std::vector<uint32_t> environmentNames;
};

// The outpost's ground is flat but for its pond: two height blocks (4 x 4 samples of 96 units
// each) south of the road from the spawn to the portal, x 2688 to 3360 and y 2688 to 2400 at
// the bottom, that sink below the water. Chunks count row by row from the map's top edge, blocks
// likewise within a chunk; heights grow downwards.
constexpr uint32_t BLOCKS_A_ROW = 8;
constexpr int POND_DEPTH = 120;
// The water's level: under the ground everywhere but in the pond, with room for its wave.
constexpr float OUTPOST_WATER_HEIGHT = -30.0f;

int OutpostHeight(uint32_t chunk, uint32_t block) {
    const uint32_t bx = block % BLOCKS_A_ROW, by = block / BLOCKS_A_ROW;
    const bool pond = by == 1 && ((chunk == 2 && bx == BLOCKS_A_ROW - 1) || (chunk == 3 && bx == 0));
    return pond ? POND_DEPTH : 0;
}
// Gentle steps across the blocks of each chunk.
int FieldHeight(uint32_t chunk, uint32_t block) {
    return int((chunk * 5 + (block % 8) + (block / 8)) % 4);
}

std::vector<maptest::CollisionVertex> Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

std::string Props(const std::vector<PropPlace>& places) {
    maptest::StripPropsW s;
    for (const PropPlace& p : places) {
        maptest::StripPropW prop;
        prop.name = p.model;
        prop.x = p.x;
        prop.y = p.y;
        prop.angles[2] = p.turn;
        prop.footprint = {{20, 20}, {-20, 20}, {-20, -20}, {20, -20}};
        s.props.push_back(prop);
    }
    return s.Str();
}

// The default environment (the writer's first entries) without its water: a map without an
// Environment chunk has water at the ground's level, which the default water draws over the
// ground. The water line stays where it was, so a character still stands in (clear) water.
std::string ClearWaterEnvironment() {
    maptest::EChunkOptions o;
    o.base = {0, 0, 0, 0, 0, 0, 0, 0};
    o.waterColorA = 0x0080B0D0;
    o.waterColorB = 0x00808080;
    return maptest::EnvChunk(o);
}

// The default environment with the water under the outpost's ground, so that it shows in the
// pond alone, drawn with its pattern (the chunk's first name). Colour B's alpha is how much of
// the pond's bed shows through the pattern.
std::string PondEnvironment() {
    maptest::EChunkOptions o;
    o.base = {0, 0, 0, 0, 0, 0, 0, 0};
    o.waterHeight = OUTPOST_WATER_HEIGHT;
    o.waterColorA = 0xC080B0D0;
    o.waterColorB = 0x40808080;
    o.waterPattern = 0;
    return maptest::EnvChunk(o);
}

// The pond's water: deep blue with a lighter ripple.
Bytes WaterPattern() {
    Canvas c(64, 64, {30, 70, 150, 255});
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if ((x + 2 * y) % 16 < 2)
                c.Set(x, y, {70, 120, 190, 255});
    c.Noise(41, 10);
    return c.Tga();
}

Bytes StoredMap(const MapSpec& m) {
    std::vector<rifftest::Chunk> chunks = {
        {Tag(0, 0, STAGE_STORED), maptest::Header()},
        {Tag(12, 0, STAGE_STORED), maptest::Params(0, 0, MAP_SIZE, MAP_SIZE, MAP_FLAGS, m.identity)},
        // Shadow records that decode (to no shadow): the world's ground is lit without faults.
        {Tag(2, 0, STAGE_STORED),
         maptest::StrippedTerrain(TERRAIN_CHUNKS, TERRAIN_CHUNKS, 127, m.height, true, 2, true)},
        {Tag(2, 1, STAGE_STORED), Names({m.tiles[0], m.tiles[1], m.tiles[2]})},
        {Tag(4, 0, STAGE_STORED), Props(m.props)},
        {Tag(4, 1, STAGE_STORED), Names({FILE_PROP_TREE, FILE_PROP_ROCK, FILE_PROP_PORTAL})},
        {Tag(9, 0, STAGE_STORED), m.environment},
        {Tag(14, 0, STAGE_STORED), maptest::Collision(m.walls)},
        {Tag(8, 0, STAGE_STORED), maptest::StrippedPath(m.starts, m.pathChecksum)}};
    if (!m.environmentNames.empty())
        chunks.push_back({Tag(9, 1, STAGE_STORED), Names(m.environmentNames)});
    return rifftest::Image(3, chunks);
}

// A 256 x 256 tile of one colour with a darker diagonal pattern, coded as the client codes it:
// the client expands a tile by decoding and coding it again, and says so when the result does
// not begin with what it was sent.
Bytes Tile(uint16_t colour, uint16_t stripe) {
    return maptest::CodedHttx(256, 1, [colour, stripe](uint32_t, uint32_t x, uint32_t y) {
        return maptest::SolidBlock((x + y) % 8 == 0 ? stripe : colour);
    });
}

// A map's own picture, which the compass's minimap shows: one pixel per 96 game units, the
// map's top row first.
Bytes Compass(Rgba ground, uint32_t seed, bool walls) {
    constexpr uint32_t PIXELS = uint32_t(MAP_SIZE / 96);
    static_assert(PIXELS * 96 == MAP_SIZE && PIXELS % 4 == 0, "whole blocks of whole texels");
    Canvas c(PIXELS, PIXELS, ground);
    c.Noise(seed, 8);
    if (walls) {
        c.Frame(3, {110, 100, 90, 255});
        c.Fill(28, 36, 36, 40, {40, 80, 160, 255}); // the pond's bed
    }
    c.Disc(float(PIXELS) * PORTAL_X / MAP_SIZE, float(PIXELS) * (MAP_SIZE - PORTAL_Y) / MAP_SIZE, 2,
           {90, 140, 255, 255});
    return c.Tga();
}

void BuildProps(World* w) {
    Canvas bark(64, 64, {60, 110, 50, 255});
    bark.Noise(21, 20);
    w->Put(FILE_TREE_TEXTURE, "picture", "tree texture", bark.Tga());
    Canvas rock(64, 64, {120, 118, 112, 255});
    rock.Noise(22, 16);
    w->Put(FILE_ROCK_TEXTURE, "picture", "rock texture", rock.Tga());
    Canvas arch(64, 64, {80, 120, 230, 255});
    arch.Frame(6, {200, 168, 96, 255});
    w->Put(FILE_PORTAL_TEXTURE, "picture", "portal texture", arch.Tga());

    ModelDef tree;
    tree.texture = FILE_TREE_TEXTURE;
    tree.mesh.Box(0, 0, -60, 10, 10, 60, 0);   // trunk
    tree.mesh.Box(0, 0, -170, 60, 60, 55, 0);  // crown
    PutModel(w, FILE_PROP_TREE, "prop: tree", tree);
    ModelDef rockModel;
    rockModel.texture = FILE_ROCK_TEXTURE;
    rockModel.mesh.Box(0, 0, -25, 45, 35, 25, 0);
    PutModel(w, FILE_PROP_ROCK, "prop: rock", rockModel);
    ModelDef portal;
    portal.texture = FILE_PORTAL_TEXTURE;
    portal.mesh.Box(-150, 0, -150, 20, 20, 150, 0);
    portal.mesh.Box(150, 0, -150, 20, 20, 150, 0);
    portal.mesh.Box(0, 0, -310, 170, 20, 15, 0);
    PutModel(w, FILE_PROP_PORTAL, "prop: portal arch", portal);
}

} // namespace

void BuildMaps(World* w) {
    BuildProps(w);
    constexpr uint32_t OUTPOST_TILES[3] = {FILE_TILE_PATH, FILE_TILE_GRASS, FILE_TILE_ROCK};
    constexpr uint32_t FIELD_TILES[3] = {FILE_TILE_GRASS + 0x100, FILE_TILE_ROCK + 0x100,
                                         FILE_TILE_PATH + 0x100};
    // The outpost's tiles are in the client's archive; the explorable area's own tiles only
    // come from the file server.
    w->Put(FILE_TILE_GRASS, "tile", "outpost tile: grass", Tile(0x3DE7, 0x2CA5));
    w->Put(FILE_TILE_ROCK, "tile", "outpost tile: rock", Tile(0x8410, 0x6B4D));
    w->Put(FILE_TILE_PATH, "tile", "outpost tile: path", Tile(0xA4EC, 0x8389));
    w->Put(FIELD_TILES[0], "tile", "explorable tile: meadow", Tile(0x4E27, 0x3CA4), false);
    w->Put(FIELD_TILES[1], "tile", "explorable tile: stone", Tile(0x7BCF, 0x5ACB), false);
    w->Put(FIELD_TILES[2], "tile", "explorable tile: earth", Tile(0x9362, 0x7220), false);

    const float mid = MAP_SIZE / 2;
    MapSpec outpost{FILE_MAP_OUTPOST,
                    MISSION_OUTPOST,
                    "outpost",
                    {0x51560101, 1, 0, 0},
                    {OUTPOST_TILES[0], OUTPOST_TILES[1], OUTPOST_TILES[2]},
                    {{0, 1500, 2300, 0},
                     {0, 1500, 3800, 40},
                     {1, 2200, 2500, 80},
                     {1, 3600, 3900, 120},
                     {2, PORTAL_X, PORTAL_Y, 64}},
                    // The outpost's wall, with a gap on its east side where the portal stands.
                    {Box(1200, 2200, 4400, 2260), Box(1200, 3880, 4400, 3940),
                     Box(1200, 2200, 1260, 3940)},
                    {{OUTPOST_SPAWN.x, OUTPOST_SPAWN.y}, {PORTAL_X - 300, PORTAL_Y}},
                    OutpostHeight,
                    0xCC6C6C6E,
                    PondEnvironment(),
                    {FILE_WATER_PATTERN}};
    MapSpec field{FILE_MAP_EXPLORABLE,
                  MISSION_EXPLORABLE,
                  "explorable area",
                  {0x51560102, 2, 0, 0},
                  {FIELD_TILES[0], FIELD_TILES[1], FIELD_TILES[2]},
                  {},
                  {Box(2800, 1800, 3000, 2000)},
                  {{EXPLORABLE_SPAWN.x, EXPLORABLE_SPAWN.y}, {mid, mid + 800}},
                  FieldHeight,
                  0xA056EC72,
                  ClearWaterEnvironment(),
                  {}};
    w->Put(FILE_WATER_PATTERN, "picture", "water pattern", WaterPattern());
    for (uint32_t i = 0; i < 14; ++i) { // a loose ring of trees and rocks
        const float x = mid + 2200 * std::cos(float(i) * 0.45f);
        const float y = mid + 2200 * std::sin(float(i) * 0.45f);
        // None just behind the spawn: the camera stands there, and from inside a crown the
        // player sees only its leaves.
        if (std::hypot(x - EXPLORABLE_SPAWN.x, y - EXPLORABLE_SPAWN.y) < CLEAR_BEHIND_SPAWN)
            continue;
        field.props.push_back({uint16_t(i % 3 == 2 ? 1 : 0), x, y, uint8_t(i * 17)});
    }

    w->Put(outpost.fileId, "map", "map: Quillstone Outpost (stored form)", StoredMap(outpost));
    w->Put(field.fileId, "map", "map: Amberfield Reach (stored form)", StoredMap(field), false);
    w->Put(FILE_COMPASS_OUTPOST, "picture", "compass picture: outpost",
           Compass({96, 120, 70, 255}, 31, true));
    w->Put(FILE_COMPASS_EXPLORABLE, "picture", "compass picture: explorable area",
           Compass({110, 140, 60, 255}, 32, false), false);
    w->manifest.Obj("explorable_files",
                    Json::Array()
                        .Add(std::to_string(FILE_MAP_EXPLORABLE))
                        .Add(std::to_string(FIELD_TILES[0]))
                        .Add(std::to_string(FIELD_TILES[1]))
                        .Add(std::to_string(FIELD_TILES[2]))
                        .Add(std::to_string(FILE_COMPASS_EXPLORABLE)));
}

} // namespace world
