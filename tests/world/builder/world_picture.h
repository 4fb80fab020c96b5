// Generated pictures: a small RGBA canvas with fills, gradients, frames and deterministic noise,
// written as 32-bit TGA files (which the client's texture reader takes), power-of-two sized.
#pragma once

#include <cstdint>
#include <vector>

namespace world {

struct Rgba {
    uint8_t r, g, b, a = 255;
};

class Canvas {
  public:
    Canvas(uint32_t width, uint32_t height, Rgba fill = {0, 0, 0, 255});
    uint32_t Width() const { return m_w; }
    uint32_t Height() const { return m_h; }
    void Set(uint32_t x, uint32_t y, Rgba c);
    Rgba Get(uint32_t x, uint32_t y) const;
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba c);
    // Top colour to bottom colour.
    void Gradient(Rgba top, Rgba bottom);
    // A frame `thickness` pixels wide along the edges.
    void Frame(uint32_t thickness, Rgba c);
    // Adds +-amplitude of seeded noise to every colour channel.
    void Noise(uint32_t seed, int amplitude);
    // A filled circle.
    void Disc(float cx, float cy, float radius, Rgba c);
    // A rough 5x7 block lettering of capital letters, digits and blanks, scale pixels a dot.
    void Letters(uint32_t x, uint32_t y, const char* text, uint32_t scale, Rgba c);
    std::vector<uint8_t> Tga() const;

  private:
    uint32_t m_w, m_h;
    std::vector<Rgba> m_px;
};

} // namespace world
