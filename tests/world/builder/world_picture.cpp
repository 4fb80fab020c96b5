/*
 * Paints pictures in memory and turns them into TGA bytes. Shapes and letters reach the pixels
 * through Fill or Set, so clipping to the canvas happens there, while the noise pass walks the
 * pixel array directly. Each call overwrites or shifts what earlier calls left, so call order
 * decides the picture: noise added before lettering leaves the letters flat. Tga reads the
 * finished pixels and changes nothing.
 */
#include "tests/world/builder/world_picture.h"

#include <algorithm>
#include <cmath>

namespace world {

namespace {

// Takes an int so that a sum outside the byte range is held at its end instead of wrapping: 250 +
// 10 gives 255, not 4.
uint8_t Clamp(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// Needs num <= den and den above 0, since the subtraction is unsigned. The division rounds down: 0
// to 255 at 1 of 3 gives 85.
uint8_t Mix(uint8_t a, uint8_t b, uint32_t num, uint32_t den) {
    return uint8_t((a * (den - num) + b * num) / den);
}

// 5 x 7 dots a glyph, one row a byte (bit 4 is the left column).
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph GLYPHS[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
};

} // namespace

Canvas::Canvas(uint32_t width, uint32_t height, Rgba fill)
    : m_w(width), m_h(height), m_px(size_t(width) * height, fill) {}

// Points off the canvas are dropped, and colours replace the old pixel, alpha included, without
// blending.
void Canvas::Set(uint32_t x, uint32_t y, Rgba c) {
    if (x < m_w && y < m_h)
        m_px[size_t(y) * m_w + x] = c;
}

Rgba Canvas::Get(uint32_t x, uint32_t y) const {
    return x < m_w && y < m_h ? m_px[size_t(y) * m_w + x] : Rgba{0, 0, 0, 0};
}

// The right and bottom edges are exclusive, so x0 = 2, x1 = 5 paints columns 2 to 4; an empty or
// reversed range paints nothing.
void Canvas::Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c) {
    for (uint32_t y = y0; y < std::min(y1, m_h); ++y)
        for (uint32_t x = x0; x < std::min(x1, m_w); ++x)
            Set(x, y, c);
}

void Canvas::Gradient(Rgba top, Rgba bottom) {
    for (uint32_t y = 0; y < m_h; ++y) {
        // Dividing by the last row's index makes that row exactly the bottom colour; a single-row
        // canvas takes the top colour and avoids dividing by zero.
        const uint32_t den = m_h > 1 ? m_h - 1 : 1;
        const Rgba c = {Mix(top.r, bottom.r, y, den), Mix(top.g, bottom.g, y, den),
                        Mix(top.b, bottom.b, y, den), Mix(top.a, bottom.a, y, den)};
        Fill(0, y, m_w, y + 1, c);
    }
}

void Canvas::Frame(uint32_t t, Rgba c) {
    Fill(0, 0, m_w, t, c);
    // A frame thicker than the canvas starts at 0 instead of wrapping below it, and so covers
    // everything.
    Fill(0, m_h > t ? m_h - t : 0, m_w, m_h, c);
    Fill(0, 0, t, m_h, c);
    Fill(m_w > t ? m_w - t : 0, 0, m_w, m_h, c);
}

void Canvas::Noise(uint32_t seed, int amplitude) {
    uint32_t x = seed * 2654435761u + 1;
    for (Rgba& p : m_px) {
        x = x * 214013 + 2531011;
        // The generator's higher bits are used because its low bits repeat quickly. Amplitude 8
        // gives remainders 0 to 16, hence shifts of -8 to 8.
        const int d = int((x >> 16) & 0x7FFF) % (2 * amplitude + 1) - amplitude;
        // One shift serves all three colours, so brightness varies; alpha stays.
        p = {Clamp(p.r + d), Clamp(p.g + d), Clamp(p.b + d), p.a};
    }
}

void Canvas::Disc(float cx, float cy, float radius, Rgba c) {
    for (uint32_t y = 0; y < m_h; ++y)
        for (uint32_t x = 0; x < m_w; ++x) {
            // Distances run from pixel centres: radius 1 around (2, 2) paints the four pixels
            // touching that point.
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            if (dx * dx + dy * dy <= radius * radius)
                Set(x, y, c);
        }
}

void Canvas::Letters(uint32_t x, uint32_t y, const char* text, uint32_t scale, Rgba c) {
    for (const char* p = text; *p; ++p, x += 6 * scale) {
        const Glyph* g = nullptr;
        for (const Glyph& candidate : GLYPHS)
            if (candidate.c == *p)
                g = &candidate;
        // A blank or other character without a glyph still advances the pen by six dots, five for
        // the glyph width and one for the gap.
        if (!g)
            continue;
        for (uint32_t row = 0; row < 7; ++row)
            for (uint32_t col = 0; col < 5; ++col)
                if (g->rows[row] >> (4 - col) & 1)
                    Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                         y + (row + 1) * scale, c);
    }
}

std::vector<uint8_t> Canvas::Tga() const {
    std::vector<uint8_t> out(18, 0);
    out[2] = 2; // true colour
    // Sizes are stored low byte first in 16 bits, so each side must stay below 65536; a width of
    // 256 becomes 0, 1.
    out[12] = uint8_t(m_w), out[13] = uint8_t(m_w >> 8);
    out[14] = uint8_t(m_h), out[15] = uint8_t(m_h >> 8);
    out[16] = 32;
    out[17] = 0x28; // eight alpha bits, first row at the top
    out.reserve(out.size() + m_px.size() * 4);
    for (const Rgba& p : m_px) {
        // TGA stores true-colour pixels as blue, green, red, alpha.
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(p.a);
    }
    return out;
}

} // namespace world
