// The mission map window's viewport: where the map is centred, how far it is zoomed and how
// pointer positions become map and game points. The floating window zooms with the game
// screen's shared zoom; the world map's inset always shows the current map at zoom 1.
#pragma once

#include "base/rtl/math.h"
#include "spatial/spring.h"
#include "ui/game/map/gmmapviewchunks.h"

#include <cstddef>
#include <cstdint>

constexpr float GM_MAP_GAME_UNITS = 96.0f; // game units per map unit
constexpr float GM_MAP_ZOOM_MIN = 1.0f, GM_MAP_ZOOM_MAX = 3.5f;
constexpr float GM_MAP_WHEEL_ZOOM = 0.0041666668f; // per wheel unit: a notch of 120 is 0.5

class CGmMapViewport {
  public:
    // home: where the current map lies (map units); bounds: where the centre may go.
    CGmMapViewport(const Rect2u& home, const Rect2u& bounds);
    virtual ~CGmMapViewport() = default;

    virtual void AdjustView(Coord2f* size, Coord2f* centre) const;
    virtual float GetZoom() const = 0;
    virtual bool IsDialog() const = 0;
    virtual void SetCenter(const Coord2f& point, bool snap) = 0;

    void SetFrameSize(const Coord2f& size) { m_frame = size; }
    Coord2f FrameSize() const { return m_frame; }
    // Pointer positions run -1..1 across the frame.
    Coord2f PointerToMap(const Coord2f& pointer) const;
    // mapRect: the current map's rectangle in game units.
    Coord2f MapToGame(const Coord2f& map, const Rect2f& mapRect) const;
    void Update(float seconds) { m_spring.Update(seconds); }
    Coord2f Centre() const { return {m_spring.value[0], m_spring.value[1]}; }
    Coord2f Target() const { return {m_spring.target[0], m_spring.target[1]}; }
    const Rect2u& Home() const { return m_home; }
    const Rect2u& Bounds() const { return m_bounds; }

  protected:
    Coord2f Clamp(const Coord2f& point) const;
    void Aim(const Coord2f& point, bool snap);

    Rect2u m_home, m_bounds;
    Coord2f m_frame = {0, 0};
    SpringDamper2 m_spring;
};

// The floating window: zoom is the shared zoom the caller keeps.
class CGmMapViewportDialog : public CGmMapViewport {
  public:
    CGmMapViewportDialog(const Rect2u& home, const Rect2u& bounds, float* zoom)
        : CGmMapViewport(home, bounds), m_zoom(zoom) {}
    float GetZoom() const override { return *m_zoom; }
    bool IsDialog() const override { return true; }
    void SetCenter(const Coord2f& point, bool snap) override { Aim(point, snap); }
    // Clamped to 1 .. 3.5; the centre is clamped again for the new zoom.
    void SetZoom(float zoom);
    void Wheel(int32_t delta) { SetZoom(GetZoom() + float(delta) * GM_MAP_WHEEL_ZOOM); }

  private:
    float* m_zoom;
};

// The world map's inset: the current map at zoom 1, kept over the on-screen part of the frame.
class CGmMapViewportInset : public CGmMapViewport {
  public:
    CGmMapViewportInset(const Rect2u& home, const Rect2u& bounds) : CGmMapViewport(home, bounds) {}
    float GetZoom() const override { return 1.0f; }
    bool IsDialog() const override { return false; }
    void SetCenter(const Coord2f& point, bool snap) override;
    void SetScreenRect(const Rect2f& rect) { m_screen = rect; }
    void AdjustView(Coord2f* size, Coord2f* centre) const override;

  private:
    Rect2f m_screen = {0, 0, 0, 0};
};

// Whether the block of 32 x 32 map units holding the point is explored. A grid of no width
// counts everything as explored; a point outside the grid or beyond its words does not.
bool GmMapIsBlockExplored(const GmMapExploredGrid& grid, const Coord2f& mapPoint);

struct FrameMsgHdr;

// Frame style of the world map's inset: the current map at zoom 1 with a callout.
constexpr uint32_t GM_MAP_WINDOW_STYLE_INSET = 0x1000;
// p1: 2 floats, the callout's anchor in the parent's coordinates.
constexpr uint32_t GM_MAP_WINDOW_MSG_ANCHOR = 70;

// What a new window shows, decided once from the mission of the moment.
struct GmMapWindowSetup {
    Rect2u home, bounds; // map units
    uint32_t world;
    bool inset;    // the world map's inset
    bool local;    // the map's own picture in place of the world map
    bool observer; // observing a match: every agent is drawn and markers travel
    bool flags;    // the party's and heroes' flags are drawn
};
GmMapWindowSetup GmMapWindowPlan(uint32_t styles);

// The mission map window: the floating "MapWindow" and the world map's inset.
int MapWindow(const FrameMsgHdr* hdr, void* param1, void* param2);

// The map's own picture is cut into tiles of 256 x 256 pixels, each a DXT1 texture of its own.
constexpr uint32_t GM_MAP_PICTURE_TILE = 256;
constexpr uint32_t GM_MAP_PICTURE_TILE_BYTES = GM_MAP_PICTURE_TILE * GM_MAP_PICTURE_TILE / 2;
// Columns and rows of tiles for a picture; 0 x 0 for an empty or absurd one.
Coord2u GmMapPictureTiles(const Coord2u& dims);
// Copies tile (col, row) of a DXT1 picture (rows of 8-byte blocks, dims in pixels) into out,
// zero-filling what lies past the picture. False, with out untouched, when the blocks do not
// cover the picture or the tile lies outside it.
bool GmMapCutPictureTile(const uint8_t* blocks, size_t bytes, const Coord2u& dims, uint32_t col,
                         uint32_t row, uint8_t out[GM_MAP_PICTURE_TILE_BYTES]);
