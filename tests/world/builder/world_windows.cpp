// The files the game's windows ask for by number that no other part of the world makes: the
// pointer pictures, the windows' sounds (item gestures, creation pages, merchants, trade, guild)
// and the pictures of character creation's cards. Cursors are 32 x 32 pictures with an arrow;
// sounds are short tones; card pictures are framed panels with the card's word.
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
// Play-style, campaign, advertisement, profession and sex cards, and the body page's marker and
// edge. Each card names what it chooses; the world's professions are 1 and 2.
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
    {85012, 64, 64, "", "skill capture effect"},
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
}

} // namespace world
