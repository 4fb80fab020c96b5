// Art for the windows a session opens: every picture a window asks for by file id, drawn by code
// (gradients, frames, block letters), and the skill and item icons.
#include "tests/world/builder/world_build.h"
#include "tests/world/builder/world_content.h"
#include "tests/world/builder/world_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace world {

namespace {

enum ArtStyle {
    ART_PANEL,    // a dark framed panel
    ART_PAGE,     // a panel whose top edge lies under a row of tabs
    ART_BUTTON,   // a bevelled button face
    ART_BACK_TAB, // a darker face: a tab whose page is not shown, a pushed button
    ART_DISABLED, // a grey face: a button that cannot be used
    ART_FRAME,    // a bright outline with a clear middle
    ART_BANNER,   // a wide title strip
    ART_BAR,      // a bar's cap and body
    ART_ICON,     // a square icon with a letter
    ART_SCREEN,   // a large screen background
    ART_GLOW,     // a soft round spot
    ART_DOUBLED,  // laid over an icon by doubled modulation: mid grey leaves it as it is
};

struct ArtDef {
    uint32_t id;
    uint32_t width, height;
    ArtStyle style;
    const char* what;
};

// The pictures the windows name by number.
constexpr ArtDef UI_ART[] = {
    {106033, 256, 128, ART_PANEL, "rating art"},
    {106034, 512, 256, ART_BANNER, "log-in logo, Chinese"},
    {106035, 512, 128, ART_BANNER, "log-in logo"},
    {106036, 128, 128, ART_FRAME, "rating reasons border"},
    {122679, 64, 64, ART_FRAME, "highlight frame"},
    {122681, 64, 64, ART_FRAME, "selection frame"},
    {122683, 64, 64, ART_FRAME, "selected and highlighted frame"},
    {134720, 128, 128, ART_PAGE, "page under its tabs"},
    {134722, 128, 128, ART_BACK_TAB, "tab of a page behind"},
    // The buttons' faces, a grid of thirds: framed (plain, default, pushed, disabled) and flat.
    {134702, 32, 32, ART_BUTTON, "button face, default button"},
    {134703, 32, 32, ART_DISABLED, "button face, disabled"},
    {134704, 32, 32, ART_BACK_TAB, "button face, pushed"},
    {134705, 32, 32, ART_BUTTON, "button face"},
    {134707, 32, 32, ART_DISABLED, "flat button face, disabled"},
    {134708, 32, 32, ART_BACK_TAB, "flat button face, pushed"},
    {134709, 32, 32, ART_BUTTON, "flat button face"},
    {195338, 32, 32, ART_BACK_TAB, "button face, default button pushed"},
    // Scroll bars: the arrows (four images), the track, the thumb; vertical and horizontal.
    {134723, 64, 16, ART_BUTTON, "scroll bar arrows"},
    {134724, 64, 16, ART_BUTTON, "scroll bar arrows, horizontal"},
    {134725, 16, 16, ART_BACK_TAB, "scroll bar track"},
    {134726, 16, 16, ART_BACK_TAB, "scroll bar track, horizontal"},
    {134727, 16, 16, ART_BUTTON, "scroll bar thumb"},
    {134728, 16, 16, ART_BUTTON, "scroll bar thumb, horizontal"},
    {143762, 128, 64, ART_BUTTON, "window buttons"},
    {143774, 256, 256, ART_DOUBLED, "skill use-pending animation"},
    {143776, 64, 64, ART_DOUBLED, "skill ready glow"},
    {144753, 64, 64, ART_DOUBLED, "skill hover highlight"},
    {144535, 128, 64, ART_ICON, "dialog icons"},
    {151338, 64, 32, ART_BUTTON, "toggle button"},
    {164426, 512, 64, ART_BANNER, "title banner"},
    {164437, 256, 256, ART_PANEL, "panel background"},
    {192402, 16, 16, ART_GLOW, "marker and bullet"},
    {205455, 256, 128, ART_BAR, "loading bar"},
};

// The bars' pictures (health, energy, experience, casting, counters): strips that show the filled
// state left of one column and the empty state right of another, frames laid as a 3 x 3 grid over
// a bar, and the rate arrows. Sizes are those the bars cut them at.
enum BarArtKind {
    BAR_STRIP,  // filled side in the colour, a dark empty side
    BAR_LOCKED, // clear filled side, a dull empty side: the part of a bar beyond its reduced cap
    BAR_FRAME,  // an outline in the colour with a clear middle
    BAR_ARROWS, // a falling (image 0) and a rising (image 1) arrow, 10 x 16 each
};

struct BarArtDef {
    uint32_t id;
    uint32_t width, height;
    BarArtKind kind;
    Rgba colour;
    uint32_t edgeStart, edgeEnd; // strips: the filled side ends at edgeStart, the empty begins at
                                 // edgeEnd
    const char* what;
};

constexpr Rgba FRAME_DARK = {28, 24, 20, 255};

constexpr BarArtDef BAR_ART[] = {
    // The action bar's four skins (256 x 16, filled to column 180, empty from 186), its frame and
    // its two highlights.
    {205419, 256, 16, BAR_STRIP, {200, 170, 60, 255}, 180, 186, "action bar: skin 0"},
    {205420, 256, 16, BAR_STRIP, {90, 150, 220, 255}, 180, 186, "action bar: skin 1"},
    {205421, 256, 16, BAR_STRIP, {200, 80, 60, 255}, 180, 186, "action bar: skin 2"},
    {205422, 256, 16, BAR_STRIP, {110, 190, 90, 255}, 180, 186, "action bar: skin 3"},
    {205423, 32, 32, BAR_FRAME, {255, 255, 255, 200}, 0, 0, "action bar: highlight 0"},
    {205424, 32, 32, BAR_FRAME, FRAME_DARK, 0, 0, "action bar: frame"},
    {205425, 32, 32, BAR_FRAME, {240, 200, 90, 230}, 0, 0, "action bar: highlight 1"},
    // The stat bar's fills (16 x 16, filled to column 5, empty from 4): health by its states,
    // energy, the inactive and unknown bars, the team art the bar tints per team colour, and the
    // part beyond a reduced maximum.
    {205426, 16, 16, BAR_STRIP, {120, 170, 50, 255}, 5, 4, "stat bar: health, skin 0"},
    {205427, 16, 16, BAR_STRIP, {160, 80, 170, 255}, 5, 4, "stat bar: health, skin 1"},
    {205428, 16, 16, BAR_STRIP, {110, 110, 110, 255}, 5, 4, "stat bar: inactive"},
    {205429, 16, 16, BAR_STRIP, {50, 100, 215, 255}, 5, 4, "stat bar: energy"},
    {205430, 16, 16, BAR_STRIP, {220, 140, 40, 255}, 5, 4, "stat bar: skin 4"},
    {205431, 16, 16, BAR_STRIP, {200, 40, 35, 255}, 5, 4, "stat bar: health"},
    {205432, 16, 16, BAR_STRIP, {215, 200, 60, 255}, 5, 4, "stat bar: skin 6"},
    {205433, 16, 16, BAR_LOCKED, {70, 60, 60, 235}, 5, 4, "stat bar: beyond the reduced maximum"},
    {205434, 16, 16, BAR_STRIP, {220, 110, 160, 255}, 5, 4, "stat bar: health, skin 7"},
    {205435, 16, 16, BAR_STRIP, {200, 200, 200, 255}, 5, 4, "stat bar: team art"},
    {205436, 16, 16, BAR_STRIP, {90, 90, 100, 255}, 5, 4, "stat bar: unknown agent"},
    // Its frames (plain 16 x 16, wide 32 x 32) and its hover, target and both highlights.
    {205437, 32, 32, BAR_FRAME, FRAME_DARK, 0, 0, "stat bar: wide frame"},
    {205438, 16, 16, BAR_FRAME, FRAME_DARK, 0, 0, "stat bar: frame"},
    {205439, 16, 16, BAR_FRAME, {255, 255, 255, 200}, 0, 0, "stat bar: hover"},
    {205440, 16, 16, BAR_FRAME, {240, 200, 90, 230}, 0, 0, "stat bar: target"},
    {205441, 16, 16, BAR_FRAME, {255, 235, 150, 255}, 0, 0, "stat bar: target and hover"},
    // The fill bar's tinted base and untinted marker (filled to column 6, empty from 5), border.
    {198581, 16, 16, BAR_STRIP, {235, 235, 235, 255}, 6, 5, "fill bar: base"},
    {198582, 16, 16, BAR_STRIP, {255, 255, 255, 60}, 6, 5, "fill bar: marker"},
    {198583, 16, 16, BAR_FRAME, {235, 235, 235, 255}, 0, 0, "fill bar: border"},
    {31522, 32, 16, BAR_ARROWS, {240, 240, 240, 255}, 0, 0, "bars: rate arrows"},
};

uint8_t Scaled(uint8_t v, float f) {
    return uint8_t(std::fmin(255.0f, float(v) * f));
}

Canvas DrawBar(const BarArtDef& d) {
    Canvas c(d.width, d.height, {0, 0, 0, 0});
    const uint32_t w = d.width, h = d.height;
    switch (d.kind) {
    case BAR_STRIP:
    case BAR_LOCKED:
        for (uint32_t y = 0; y < h; ++y) {
            // Lighter at the top, darker at the foot: a bar reads as rounded.
            const float shade = 1.25f - 0.5f * float(y) / float(h - 1);
            const Rgba filled = d.kind == BAR_STRIP
                                    ? Rgba{Scaled(d.colour.r, shade), Scaled(d.colour.g, shade),
                                           Scaled(d.colour.b, shade), d.colour.a}
                                    : Rgba{0, 0, 0, 0};
            const Rgba empty = d.kind == BAR_STRIP ? Rgba{16, 16, 20, 170} : d.colour;
            for (uint32_t x = 0; x < w; ++x)
                c.Set(x, y,
                      x < d.edgeStart  ? filled
                      : x >= d.edgeEnd ? empty
                                       : Rgba{250, 240, 200, 255}); // the moving edge
        }
        break;
    case BAR_FRAME:
        c.Frame(std::max(2u, w / 8), d.colour);
        break;
    case BAR_ARROWS:
        // Chevrons: image 0 points left (falling), image 1 right (rising).
        for (uint32_t y = 3; y < 13; ++y) {
            const uint32_t reach = y < 8 ? y - 3 : 12 - y; // 0..4..0
            for (uint32_t t = 0; t < 2; ++t) {
                c.Set(2 + (4 - reach) + t, y, d.colour);
                c.Set(13 + reach + t, y, d.colour);
            }
        }
        break;
    }
    return c;
}

// Character select's backgrounds behind a character's card, by the region of its map.
constexpr uint32_t REGION_BACKGROUNDS[] = {
    164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414, 164416, 164418, 164420,
    164422, 256670, 256672, 256674, 256676, 256678, 283980, 283982, 283984, 283986, 293931,
};

struct NamedArt {
    uint32_t id;
    const char* name;
};

// Every other picture a window names, with the name it gives it.
constexpr NamedArt NAMED_ART[] = {
#include "tests/world/builder/ui_art.inc"
};

ArtStyle StyleOf(const char* name) {
    const std::string n = name;
    const auto has = [&n](const char* word) { return n.find(word) != std::string::npos; };
    if (has("icon"))
        return ART_ICON;
    if (has("thumb") || has("check") || has("close") || has("expand") || has("glyph") ||
        has("btn") || has("tab"))
        return ART_BUTTON;
    if (has("track") || has("bar") || has("strip") || has("banner") || has("title") ||
        has("separator"))
        return ART_BANNER;
    if (has("marker") || has("bullet") || has("rings") || has("badge"))
        return ART_GLOW;
    return ART_PANEL;
}

Rgba Gold() {
    return {200, 168, 96, 255};
}

Canvas Draw(const ArtDef& a, uint32_t seed) {
    Canvas c(a.width, a.height);
    switch (a.style) {
    case ART_PANEL:
        c.Gradient({40, 44, 60, 235}, {18, 20, 30, 235});
        c.Noise(seed, 3);
        c.Frame(2, Gold());
        break;
    case ART_PAGE:
        // The page control lays its pages two pixels up under the tabs (a grid corner of a
        // third of this picture is a third of 32 pixels: four rows here make one there). Those
        // rows stay clear, so that the tabs' texts keep their tails and the border runs along
        // the tabs' feet.
        c.Gradient({40, 44, 60, 235}, {18, 20, 30, 235});
        c.Noise(seed, 3);
        c.Frame(2, Gold());
        c.Fill(0, 0, a.width, 8, {0, 0, 0, 0});
        c.Fill(0, 8, a.width, 10, Gold());
        break;
    case ART_BUTTON:
        c.Gradient({120, 96, 60, 255}, {70, 52, 30, 255});
        c.Frame(1, {230, 200, 140, 255});
        break;
    case ART_BACK_TAB:
        c.Gradient({64, 52, 36, 255}, {36, 28, 18, 255});
        c.Frame(1, {150, 130, 90, 255});
        break;
    case ART_DISABLED:
        c.Gradient({84, 84, 84, 255}, {52, 52, 52, 255});
        c.Frame(1, {130, 130, 130, 255});
        break;
    case ART_FRAME:
        c = Canvas(a.width, a.height, {0, 0, 0, 0});
        c.Frame(3, a.id == 122679 ? Rgba{255, 255, 255, 160} : Gold());
        break;
    case ART_BANNER:
        c.Gradient({90, 60, 30, 240}, {40, 24, 12, 240});
        c.Fill(0, a.height - 3, a.width, a.height, Gold());
        break;
    case ART_BAR:
        c = Canvas(a.width, a.height, {0, 0, 0, 0});
        c.Fill(0, a.height / 2, a.width, a.height / 2 + 24, {60, 120, 200, 255});
        c.Fill(0, a.height / 2 + 24, a.width, a.height / 2 + 28, Gold());
        break;
    case ART_ICON:
        c.Gradient({70, 90, 130, 255}, {30, 40, 70, 255});
        c.Frame(2, Gold());
        break;
    case ART_SCREEN:
        c.Gradient({24, 30, 54, 255}, {70, 60, 48, 255});
        c.Noise(seed, 4);
        break;
    case ART_GLOW:
        c = Canvas(a.width, a.height, {0, 0, 0, 0});
        c.Disc(float(a.width) / 2, float(a.height) / 2, float(a.width) / 2 - 1, Gold());
        break;
    case ART_DOUBLED:
        // Twice the picture times what lies under it: 128 keeps the icon, the brighter rim
        // lights its edge.
        c = Canvas(a.width, a.height, {128, 128, 128, 255});
        for (uint32_t y = 0; y < a.height; y += 64)
            for (uint32_t x = 0; x < a.width; x += 64) {
                c.Fill(x, y, x + 64, y + 3, {192, 184, 150, 255});
                c.Fill(x, y + 61, x + 64, y + 64, {192, 184, 150, 255});
                c.Fill(x, y, x + 3, y + 64, {192, 184, 150, 255});
                c.Fill(x + 61, y, x + 64, y + 64, {192, 184, 150, 255});
            }
        break;
    }
    return c;
}

// A 64 x 64 icon: a coloured field, a frame and the name's first letters.
Bytes Icon(const char* name, Rgba field, uint32_t seed) {
    Canvas c(64, 64);
    c.Gradient(field, {uint8_t(field.r / 3), uint8_t(field.g / 3), uint8_t(field.b / 3), 255});
    c.Noise(seed, 6);
    c.Frame(2, Gold());
    char letters[3] = {0, 0, 0};
    for (uint32_t i = 0, n = 0; name[i] && n < 2; ++i)
        if ((i == 0 || name[i - 1] == ' ') && name[i] >= 'A' && name[i] <= 'Z')
            letters[n++] = name[i];
    c.Letters(64 / 2 - (std::strlen(letters) * 18) / 2 + 2, 18, letters, 3, {250, 240, 220, 255});
    return c.Tga();
}

} // namespace

void BuildArt(World* w) {
    for (const ArtDef& a : UI_ART)
        w->Put(a.id, "picture", a.what, Draw(a, a.id).Tga());
    for (const uint32_t id : REGION_BACKGROUNDS)
        w->Put(id, "picture", "character select: a region's background",
               Draw({id, 256, 256, ART_SCREEN, ""}, id).Tga());
    for (const BarArtDef& d : BAR_ART)
        w->Put(d.id, "picture", d.what, DrawBar(d).Tga());
    for (const NamedArt& n : NAMED_ART) {
        if (w->Find(n.id))
            continue; // drawn above with its own look
        const ArtDef a{n.id, 128, 128, StyleOf(n.name), n.name};
        w->Put(a.id, "picture", std::string("window art: ") + n.name, Draw(a, a.id).Tga());
    }
    for (const SkillDef& s : SKILLS_DEF) {
        const Rgba field =
            s.profession == PROFESSION_VANGUARD ? Rgba{170, 70, 50, 255} : Rgba{70, 90, 190, 255};
        w->Put(FILE_ICON_FIRST + s.id, "picture", std::string("skill icon: ") + s.name,
               Icon(s.name, field, s.id));
    }
    for (const ItemDef& i : ITEMS)
        w->Put(FILE_ICON_FIRST + 0x100 + i.index, "picture", std::string("item icon: ") + i.name,
               Icon(i.name, {120, 110, 80, 255}, 100 + i.index));
}

} // namespace world
