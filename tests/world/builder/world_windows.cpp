// The files the game's windows ask for by number that no other part of the world makes: the
// pointer pictures, the windows' sounds (item gestures, creation pages, merchants, trade, guild),
// the pictures of character creation's cards and the compass's and maps' marks. Cursors are
// 32 x 32 pictures with an arrow; sounds are short tones; card pictures are framed panels with
// the card's word; marks are white or coloured shapes on a clear ground.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_picture.h"

#include <string>

namespace world {

namespace {

struct CursorDef {
    uint32_t id;
    Rgba tint;
    const char* what;
};
constexpr CursorDef CURSORS[] = {
    {8957, {235, 235, 235, 255}, "cursor: arrow, refused drop"},
    {9075, {120, 220, 120, 255}, "cursor: accepted drop"},
    {36880, {120, 180, 240, 255}, "cursor: travel"},
    {52793, {235, 235, 235, 255}, "cursor: world map overview"},
    {52795, {235, 235, 235, 255}, "cursor: world map detail"},
    {89820, {230, 90, 80, 255}, "cursor: refused"},
    {89821, {230, 200, 90, 255}, "cursor: drag, salvage"},
    {122693, {200, 160, 80, 255}, "cursor: salvage"},
    {134682, {235, 235, 235, 255}, "cursor: text"},
    {134684, {240, 210, 150, 255}, "cursor: pointing hand"},
    {134688, {235, 235, 235, 255}, "cursor: size left-right"},
    {134690, {235, 235, 235, 255}, "cursor: size up-down"},
    {134692, {235, 235, 235, 255}, "cursor: size diagonal"},
    {134694, {235, 235, 235, 255}, "cursor: size other diagonal"},
};

struct SoundDef {
    uint32_t first, last; // a range of files that sound alike
    uint32_t line;        // the tone's spectral line
    const char* what;
};
// 151854 to 151856, between the item sounds, are the bag's pictures.
constexpr SoundDef SOUNDS[] = {
    {91632, 91632, 22, "sound: dye mixed"},
    {122702, 122702, 30, "sound: quest marker"},
    {134892, 134892, 18, "sound: guild membership"},
    {134907, 134907, 8, "sound: trade cancelled"},
    {134909, 134909, 26, "sound: trade done"},
    {144759, 144762, 24, "sound: merchant"},
    {151840, 151853, 12, "sound: item gesture"},
    {151857, 151858, 14, "sound: item picked up"},
    {175328, 175334, 36, "sound: creation page"},
};

struct CardDef {
    uint32_t id;
    uint32_t width, height;
    const char* letters;
    const char* what;
};
// Play-style, campaign, advertisement, profession and sex cards, and the body page's marker,
// edge and track. Each card names what it chooses; the world's professions are 1 and 2.
constexpr CardDef CARDS[] = {
    {164471, 128, 256, "ROLEPLAY", "card: role-playing character"},
    {164473, 128, 256, "PVP", "card: player-versus-player character"},
    {164429, 128, 256, "I", "card: first campaign"},
    {164431, 128, 256, "II", "card: second campaign"},
    {205456, 128, 256, "III", "card: third campaign"},
    {164433, 256, 128, "AD", "card: second campaign advertisement"},
    {205458, 256, 128, "AD", "card: first campaign advertisement"},
    {205460, 256, 128, "AD", "card: third campaign advertisement"},
    {164441, 128, 256, "P7", "card: profession 7"},
    {164443, 128, 256, "P6", "card: profession 6"},
    {164445, 128, 256, "P5", "card: profession 5"},
    {164447, 128, 256, "P3", "card: profession 3"},
    {164449, 128, 256, "P4", "card: profession 4"},
    {164451, 128, 256, "LOREKEEPER", "card: profession 2, the Lorekeeper"},
    {164453, 128, 256, "P8", "card: profession 8"},
    {164455, 128, 256, "VANGUARD", "card: profession 1, the Vanguard"},
    {205462, 128, 256, "P10", "card: profession 10"},
    {205464, 128, 256, "P9", "card: profession 9"},
    {164465, 128, 256, "F", "card: second sex background"},
    {164467, 128, 256, "M", "card: first sex background"},
    {164461, 64, 64, "", "creation: body scale edge"},
    {164463, 32, 32, "", "creation: body scale marker"},
    {164459, 512, 64, "", "creation: body scale track"},
    {85012, 64, 64, "", "skill capture effect"},
};

constexpr Rgba CLEAR = {0, 0, 0, 0};

// A filled triangle, corners in pixels.
void Triangle(Canvas* c, float ax, float ay, float bx, float by, float cx, float cy, Rgba colour) {
    const auto side = [](float x0, float y0, float x1, float y1, float x, float y) {
        return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0);
    };
    for (uint32_t y = 0; y < c->Height(); ++y)
        for (uint32_t x = 0; x < c->Width(); ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float d0 = side(ax, ay, bx, by, px, py), d1 = side(bx, by, cx, cy, px, py),
                        d2 = side(cx, cy, ax, ay, px, py);
            if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0))
                c->Set(x, y, colour);
        }
}

// A ring about (cx, cy) between two radii on a clear ground.
void Ring(Canvas* c, float cx, float cy, float inner, float outer, Rgba colour) {
    Canvas ring(c->Width(), c->Height(), CLEAR);
    ring.Disc(cx, cy, outer, colour);
    ring.Disc(cx, cy, inner, CLEAR);
    for (uint32_t y = 0; y < c->Height(); ++y)
        for (uint32_t x = 0; x < c->Width(); ++x)
            if (ring.Get(x, y).a)
                c->Set(x, y, ring.Get(x, y));
}

// The compass rose's three layers (the disc's minimap shows through the middle: the disc's
// radius is 0.40625 of the side), the marks of characters, targets, the player and the active
// quest on the compass and the maps, and the pings' marks.
struct MarkDef {
    uint32_t id;
    const char* what;
    Bytes (*make)();
};

Bytes RoseRim() {
    Canvas c(128, 128, CLEAR);
    Ring(&c, 64, 64, 52, 61, {176, 146, 84, 255});
    Ring(&c, 64, 64, 59, 61, {96, 76, 40, 255});
    Triangle(&c, 64, 3, 60, 12, 68, 12, {96, 76, 40, 255});
    return c.Tga();
}

Bytes RoseNeedle() {
    // Turns with the camera: the north mark on the rim.
    Canvas c(128, 128, CLEAR);
    Triangle(&c, 64, 2, 57, 14, 71, 14, {220, 60, 50, 255});
    return c.Tga();
}

Bytes RoseShade() {
    // Doubled modulation: mid grey leaves the layers under it as they are.
    return Canvas(128, 128, {128, 128, 128, 128}).Tga();
}

Bytes Dots() {
    // Left half a dot, right half a ring (the upper rows only).
    Canvas c(64, 64, CLEAR);
    c.Disc(16, 16, 11, {255, 255, 255, 255});
    Ring(&c, 48, 16, 7, 12, {255, 255, 255, 255});
    return c.Tga();
}

Bytes TargetCircle() {
    Canvas c(64, 64, CLEAR);
    Ring(&c, 16, 16, 12, 15, {255, 255, 255, 255});
    Ring(&c, 48, 16, 12, 15, {255, 255, 255, 255});
    return c.Tga();
}

Bytes PlayerArrow() {
    Canvas c(32, 32, CLEAR);
    Triangle(&c, 16, 1, 4, 30, 28, 30, {250, 230, 120, 255});
    Triangle(&c, 16, 20, 4, 31, 28, 31, CLEAR);
    return c.Tga();
}

Bytes QuestMarker() {
    // Left half the marker that spins on the disc, right half the arrow on the rim.
    Canvas c(64, 32, CLEAR);
    Triangle(&c, 16, 2, 4, 16, 28, 16, {250, 200, 60, 255});
    Triangle(&c, 16, 30, 4, 16, 28, 16, {250, 200, 60, 255});
    Triangle(&c, 62, 16, 36, 4, 36, 28, {250, 200, 60, 255});
    return c.Tga();
}

Bytes PingMark() {
    Canvas c(32, 32, CLEAR);
    c.Disc(16, 16, 10, {255, 255, 255, 255});
    return c.Tga();
}

Bytes PingWave() {
    Canvas c(64, 64, CLEAR);
    Ring(&c, 32, 32, 26, 31, {255, 255, 255, 255});
    return c.Tga();
}

constexpr MarkDef MARKS[] = {
    {143016, "compass: rose rim", RoseRim},
    {143015, "compass: rose north mark", RoseNeedle},
    {143017, "compass: rose shade", RoseShade},
    {50465, "compass and maps: character dots", Dots},
    {50466, "compass and maps: target circle", TargetCircle},
    {23867, "compass and maps: player arrow", PlayerArrow},
    {111829, "compass and maps: quest marker", QuestMarker},
    {50468, "compass: ping mark", PingMark},
    {49225, "compass: ping wave", PingWave},
};

Bytes Cursor(Rgba tint) {
    Canvas c(32, 32, {0, 0, 0, 0});
    // An arrow from the top left corner: a dark outline around the tinted body.
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x <= y / 2 + 1 && x < 12; ++x)
            c.Set(x, y, (x == 0 || x == y / 2 + 1 || y == 19) ? Rgba{20, 20, 20, 255} : tint);
    return c.Tga();
}

Bytes Card(const CardDef& d) {
    Canvas c(d.width, d.height);
    c.Gradient({60, 54, 80, 255}, {24, 20, 34, 255});
    c.Noise(d.id, 3);
    c.Frame(d.width >= 128 ? 4 : 2, {200, 168, 96, 255});
    if (*d.letters) {
        const uint32_t scale = d.width / 64;
        const uint32_t width = uint32_t(std::string(d.letters).size()) * 6 * scale;
        c.Letters(d.width / 2 - width / 2, d.height / 3, d.letters, scale, {240, 225, 190, 255});
    }
    return c.Tga();
}

} // namespace

const std::vector<WindowFile>& WindowFiles() {
    static const std::vector<WindowFile> s_files = [] {
        std::vector<WindowFile> files;
        for (const CursorDef& d : CURSORS)
            files.push_back({d.id, "cursor", d.what});
        for (const SoundDef& d : SOUNDS)
            for (uint32_t id = d.first; id <= d.last; ++id)
                files.push_back({id, "sound", d.what});
        for (const CardDef& d : CARDS)
            files.push_back({d.id, "picture", d.what});
        for (const MarkDef& d : MARKS)
            files.push_back({d.id, "picture", d.what});
        return files;
    }();
    return s_files;
}

void BuildWindowFiles(World* w) {
    // Some windows share a number with art made elsewhere: that file serves them all.
    const auto put = [w](uint32_t id, const char* kind, const char* what, const Bytes& data) {
        if (!w->Find(id))
            w->Put(id, kind, what, data);
    };
    for (const CursorDef& d : CURSORS)
        put(d.id, "picture", d.what, Cursor(d.tint));
    for (const SoundDef& d : SOUNDS)
        for (uint32_t id = d.first; id <= d.last; ++id)
            put(id, "sound", d.what, Tune({d.line + (id - d.first) % 4, 0}, 2, 200));
    for (const CardDef& d : CARDS)
        put(d.id, "picture", d.what, Card(d));
    for (const MarkDef& d : MARKS)
        put(d.id, "picture", d.what, d.make());
}

} // namespace world
