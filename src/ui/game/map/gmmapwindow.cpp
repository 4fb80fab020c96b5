/*
 * Holds the map's centre on a spring and converts pointer positions to map points and map points
 * to game points. Both viewports set their centre through Aim, which clamps it for the present
 * frame size and zoom, so a change of either calls for aiming again. The free functions look up
 * explored blocks and cut block-compressed pictures into fixed-size tiles.
 */
#include "ui/game/map/gmmapwindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gmmapwindow {

// The test on visible also keeps std::clamp's lower limit below its upper one. With bounds 0 to
// 1000 and 200 visible, v stays within 100 to 900; with 400 visible in bounds 0 to 300, the
// middle, 150, is returned.
float ClampAxis(float v, uint32_t b0, uint32_t b1, float visible) {
    const float lo = float(b0), hi = float(b1);
    if (visible < hi - lo)
        return std::clamp(v, lo + visible / 2, hi - visible / 2);
    return (lo + hi) / 2;
}

} // namespace gmmapwindow

CGmMapViewport::CGmMapViewport(const Rect2u& home, const Rect2u& bounds)
    : m_home(home), m_bounds(bounds) {
    m_spring.smoothTime = 1.0f;
    const Coord2f c = {(float(home.x0) + float(home.x1)) / 2, (float(home.y0) + float(home.y1)) / 2};
    m_spring.value[0] = m_spring.target[0] = c.x;
    m_spring.value[1] = m_spring.target[1] = c.y;
}

void CGmMapViewport::AdjustView(Coord2f*, Coord2f*) const {}

Coord2f CGmMapViewport::Clamp(const Coord2f& p) const {
    const float zoom = GetZoom();
    return {gmmapwindow::ClampAxis(p.x, m_bounds.x0, m_bounds.x1, m_frame.x / zoom),
            gmmapwindow::ClampAxis(p.y, m_bounds.y0, m_bounds.y1, m_frame.y / zoom)};
}

void CGmMapViewport::Aim(const Coord2f& point, bool snap) {
    const Coord2f c = Clamp(point);
    m_spring.target[0] = c.x;
    m_spring.target[1] = c.y;
    if (snap) {
        m_spring.value[0] = c.x;
        m_spring.value[1] = c.y;
    }
}

Coord2f CGmMapViewport::PointerToMap(const Coord2f& p) const {
    const float zoom = GetZoom();
    const Coord2f c = Centre();
    return {c.x + p.x * (m_frame.x / zoom) / 2, c.y - p.y * (m_frame.y / zoom) / 2};
}

Coord2f CGmMapViewport::MapToGame(const Coord2f& map, const Rect2f& mapRect) const {
    return {(map.x - float(m_home.x0)) * GM_MAP_GAME_UNITS + mapRect.x0,
            mapRect.y1 - (map.y - float(m_home.y0)) * GM_MAP_GAME_UNITS};
}

void CGmMapViewportDialog::SetZoom(float zoom) {
    *m_zoom = std::clamp(zoom, GM_MAP_ZOOM_MIN, GM_MAP_ZOOM_MAX);
    // The zoom must be stored first, because Clamp reads it back through GetZoom. Snapping to the
    // target ends a glide still under way.
    Aim(Target(), true);
}

void CGmMapViewportInset::SetCenter(const Coord2f&, bool) {
    Aim({(float(m_home.x0) + float(m_home.x1)) / 2, (float(m_home.y0) + float(m_home.y1)) / 2},
        true);
}

void CGmMapViewportInset::AdjustView(Coord2f* size, Coord2f* centre) const {
    const Coord2f old = *size;
    const Coord2f now = {m_screen.x1 - m_screen.x0, m_screen.y1 - m_screen.y0};
    // Together with the halving below, a frame cut at its low edge shifts the centre by plus half
    // the lost width, and one cut only at the high edge by minus half. The y steps mirror this
    // with opposite signs.
    if (m_screen.x0 < 1)
        centre->x += old.x - now.x;
    if (m_screen.y0 < 1)
        centre->y -= old.y - now.y;
    if (now.x < old.x)
        centre->x += (now.x - old.x) * 0.5f;
    if (now.y < old.y)
        centre->y += (old.y - now.y) * 0.5f;
    *size = now;
}

bool GmMapIsBlockExplored(const GmMapExploredGrid& grid, const Coord2f& p) {
    if (!grid.dims.x)
        return true;
    const double bx = std::floor(double(p.x) / GM_MAP_CELL_UNITS);
    const double by = std::floor(double(p.y) / GM_MAP_CELL_UNITS);
    // The negated test also rejects NaN, which fails every comparison, before the casts to integer
    // below.
    if (!(bx >= 0 && by >= 0 && bx < grid.dims.x && by < grid.dims.y) || !grid.bits)
        return false;
    // With 40 blocks per row, block (2, 1) is bit 42: word 1, bit 10.
    const uint64_t bit = uint64_t(bx) + uint64_t(by) * grid.dims.x;
    return bit / 32 < grid.words && (grid.bits[bit / 32] >> (bit % 32) & 1);
}

Coord2u GmMapPictureTiles(const Coord2u& dims) {
    // A picture wider than this many tiles is not a map picture.
    constexpr uint32_t MAX_TILES = 256;
    const uint32_t cols = (dims.x + GM_MAP_PICTURE_TILE - 1) / GM_MAP_PICTURE_TILE;
    const uint32_t rows = (dims.y + GM_MAP_PICTURE_TILE - 1) / GM_MAP_PICTURE_TILE;
    // The sums above wrap for sizes near the 32-bit limit, but those sizes are refused here before
    // the counts are used.
    if (!dims.x || !dims.y || dims.x > MAX_TILES * GM_MAP_PICTURE_TILE ||
        dims.y > MAX_TILES * GM_MAP_PICTURE_TILE)
        return {0, 0};
    return {cols, rows};
}

bool GmMapCutPictureTile(const uint8_t* blocks, size_t bytes, const Coord2u& dims, uint32_t col,
                         uint32_t row, uint8_t out[GM_MAP_PICTURE_TILE_BYTES]) {
    constexpr uint32_t BLOCK_BYTES = 8, TILE_BLOCKS = GM_MAP_PICTURE_TILE / 4;
    const Coord2u tiles = GmMapPictureTiles(dims);
    if (!blocks || col >= tiles.x || row >= tiles.y)
        return false;
    const uint64_t wide = (uint64_t(dims.x) + 3) / 4, high = (uint64_t(dims.y) + 3) / 4;
    if (wide * high * BLOCK_BYTES > bytes)
        return false;
    const uint64_t first = uint64_t(col) * TILE_BLOCKS;
    // A picture 300 pixels wide has 75 blocks per row, so tile column 1 starts at block 64 and
    // copies 11 blocks; the memset leaves the other 53 zero.
    const uint64_t count = std::min<uint64_t>(TILE_BLOCKS, wide - first);
    for (uint32_t r = 0; r < TILE_BLOCKS; ++r) {
        uint8_t* dst = out + size_t(r) * TILE_BLOCKS * BLOCK_BYTES;
        std::memset(dst, 0, TILE_BLOCKS * BLOCK_BYTES);
        const uint64_t src = uint64_t(row) * TILE_BLOCKS + r;
        if (src < high)
            std::memcpy(dst, blocks + (src * wide + first) * BLOCK_BYTES, size_t(count) * BLOCK_BYTES);
    }
    return true;
}
