// The backdrop of the compass: a 128 x 128 texel DXT1 ring buffer of the ground around the
// compass centre (one texel per 96 game units) shown on the disc and turned with the compass,
// filled from the mission's own minimap image, the world map's 512 x 512 chunks or a fill
// pattern; only the strips that come into view are refilled. The rose is drawn over it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "ui/game/map/compass/compass.h"
#include "ui/game/map/compass/compassgr.h"

#include <cstdint>

struct FrameModel;

constexpr uint32_t COMPASS_RING_TEXELS = 128;
constexpr uint32_t COMPASS_RING_BYTES = COMPASS_RING_TEXELS * COMPASS_RING_TEXELS / 2; // DXT1
constexpr uint32_t COMPASS_CHUNK_TEXELS = 512;
constexpr uint32_t COMPASS_FILL_ART = 9153;

// Default loaders of CompassMapProcs: an archive image as DXT1 blocks (converted, with a log
// line, when stored otherwise), and a material over a DXT1 texture of the ring.
bool CompassLoadDxt1(uint32_t fileId, CArray<uint8_t>* blocks, Coord2u* dims);
HANDLE CompassRingMaterial(const uint8_t* bits, Coord2u dims);

// A texel rectangle {x0, y0, x1, y1}, x1 and y1 excluded; may lie partly off the map.
struct CompassTexels {
    int32_t x0, y0, x1, y1;
};

class CCompassMap {
  public:
    explicit CCompassMap(const Rect2f& rect);
    ~CCompassMap();
    CCompassMap(const CCompassMap&) = delete;
    CCompassMap& operator=(const CCompassMap&) = delete;

    void SetRect(const Rect2f& rect);
    void Update(const CompassView& view);
    void Draw(uint32_t frameId);

    // The 32-texel-aligned window that a centre needs.
    static CompassTexels NeededWindow(Coord2f centre, const Rect2f& mapRect);
    const CompassTexels& Window() const { return m_window; }
    uint32_t Updates() const { return m_updates; }
    // The ring's block at texel (tx, ty) of the map.
    const uint8_t* RingBlock(int32_t tx, int32_t ty) const;
    const float* TexXform() const { return m_texXform.m; }

  private:
    struct Chunk {
        int32_t x = -1, y = -1;
        CArray<uint8_t> bits{4096};
        bool loaded = false;
        uint32_t stamp = 0;
    };
    void FirstUpdate();
    void Fill(const CompassTexels& r);
    void FillBlock(int32_t tx, int32_t ty, const uint8_t* block);
    const uint8_t* FillPattern(int32_t tx, int32_t ty) const;
    const uint8_t* ImageBlock(int32_t tx, int32_t ty);
    const uint8_t* WorldBlock(int32_t tx, int32_t ty);
    Chunk* ChunkAt(int32_t cx, int32_t cy);
    void MakeTexture();

    Rect2f m_rect;
    CArray<uint8_t> m_ring{4096};
    Chunk m_chunks[4];
    Coord2u m_imageDims{512, 512};
    Rect2f m_mapRect{0, 0, 0, 0};
    int32_t m_mapW = 0, m_mapH = 0;
    CompassTexels m_window{0, 0, 0, 0};
    uint32_t m_updates = 0;
    uint32_t m_world = 0;
    uint32_t m_imageFile = 0; // the mission's own minimap image; 0 = none
    int m_image = 0;          // 0 not tried, 1 loaded (chunk slot 0), -1 unavailable
    Rect2u m_missionRect{0, 0, 0, 0};
    CArray<uint8_t> m_fill{64};
    Coord2u m_fillDims{4, 4};
    bool m_started = false;
    FrameModel* m_disc = nullptr;
    CompassXform m_texXform;
    bool m_placed = false; // the disc's world matrix is that of m_placedRect
    Rect2f m_placedRect{0, 0, 0, 0};
};

// The compass rose: three texture layers, the middle one turned with the compass.
class CCompassModel {
  public:
    explicit CCompassModel(const Rect2f& rect);
    ~CCompassModel();
    CCompassModel(const CCompassModel&) = delete;
    CCompassModel& operator=(const CCompassModel&) = delete;

    void SetRect(const Rect2f& rect);
    void Update(Coord2f rotation);
    void Draw(uint32_t frameId);
    const float* TurnXform() const { return m_turn.m; }

  private:
    Rect2f m_rect;
    FrameModel* m_model = nullptr;
    CompassXform m_turn;
    bool m_placed = false; // the model's world matrix is that of m_rect
};
