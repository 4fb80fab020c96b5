// The compass's canvas: what players put on the map. The flags that command heroes and
// henchmen, the short-lived pings, and the lines players draw, which are sent to the server in
// small batches, replayed from other players' batches and drawn as fading ribbons along a
// Catmull-Rom curve through their knots. The path line handed to the compass is drawn the same
// way.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame_seams.h"
#include "map/mappoint.h"
#include "ui/game/map/compass/compass.h"

#include <cstdint>

struct UiMsgCharCompassDrawing;

enum : uint32_t {
    COMPASS_PINGS_MAX = 8,
    COMPASS_PING_POINT = 0,
    COMPASS_PING_AGENT = 1,
    COMPASS_RED = 0xFFFF0000,
    COMPASS_LINE_COLOUR = 0xFFFFFFFF,
    COMPASS_PATH_COLOUR = 0xFFFFFF20,
    COMPASS_SENDER_LOCAL = 0,
    COMPASS_SENDER_PATH = 0xFFFFFFFF, // also the path line's id
    COMPASS_DRAWING_KNOTS_MAX = 16,   // knots in one batch on the wire
    COMPASS_KNOT_MS = 25,             // one knot per this many ms, also the replay pace
    COMPASS_SEND_MS = 250,
    COMPASS_FLAG_SOUND = 50466,
    COMPASS_PING_SOUND = 63533,
};
constexpr float COMPASS_GRID = 96.0f; // world units per grid step of a knot
constexpr float COMPASS_PING_SECONDS = 3.0f;
constexpr float COMPASS_KNOT_SECONDS = 5.0f;
constexpr float COMPASS_MARK_RADIUS = 0.375f; // pings and lines stay inside this circle
constexpr float COMPASS_LINE_HALF_WIDTH = 1.92f;

struct CompassPing {
    float age;
    uint32_t agent; // followed by an agent ping; 0 for a point ping
    uint32_t colour;
    float x, y; // world
    uint32_t kind;
    // Set by the last update: the wave's colour, texture scale and shift, and the mark's
    // position in the frame and colour.
    uint32_t waveColour;
    float waveScale;
    Coord2f waveShift;
    Coord2f mark;
    uint32_t markColour;
    FrameModel* markModel; // owned; null when the renderer made none
    FrameModel* waveModel;
};

struct CompassFlagSlot {
    bool shown;
    uint32_t image; // in the compass's flag image list
    float x, y;     // world
    Coord2f pos;    // in the frame, from the last update
    float scale;
    FrameModel* icon; // owned; null when the renderer made none
};

struct CompassKnot {
    uint32_t showTime; // clock ms at which a replayed knot appears; 0 for local and path knots
    float age;         // seconds
    float x, y;        // world
};

struct CompassDrawing {
    uint32_t sender; // COMPASS_SENDER_LOCAL, COMPASS_SENDER_PATH or the sending player
    uint32_t id;
    uint32_t colour;
    CArray<CompassKnot> knots{16};
};

// A drawing batch as the character service posts it {sender, drawing id, knot count, knots as
// int32 x, y pairs}: false when the count or a knot cannot be right.
struct CompassDrawingMsg {
    uint32_t sender;
    uint32_t id;
    uint32_t count;
    int32_t x[COMPASS_DRAWING_KNOTS_MAX];
    int32_t y[COMPASS_DRAWING_KNOTS_MAX];
};
bool CompassDrawingDecode(const UiMsgCharCompassDrawing* drawing, CompassDrawingMsg* out);
// A ping {packed grid point, colour}: the world point and the colour.
bool CompassPingDecode(const uintptr_t* words, Coord2f* world, uint32_t* colour);
// A world coordinate to the grid of the wire, kept inside its signed 16 bits.
int32_t CompassGridOf(float world);
// The flag image list's picture for a flag (heroes 4 to 7 share hero 1's).
uint32_t CompassFlagImage(uint32_t flag, bool onMarker);
// Whether a flag stands on the map (0 the party flag, 1..7 heroes).
bool CompassFlagPlaced(uint32_t flag);
// Sends the command that puts the flag at the point (COMPASS_FLAG_NONE sends nothing).
void CompassSendFlag(uint32_t flag, const AgentPoint& point);

class CCompassCanvas {
  public:
    explicit CCompassCanvas(uint32_t frameId);
    ~CCompassCanvas();
    CCompassCanvas(const CCompassCanvas&) = delete;
    CCompassCanvas& operator=(const CCompassCanvas&) = delete;

    bool HitTest(Coord2f point) const;
    // A hero's flag (hero agent) or the party flag (0) moved or went away.
    void ShowFlag(uint32_t heroAgent, const AgentPoint& point, bool onMarker);
    void AddPing(Coord2f world, uint32_t colour);
    void AddAgentPing(uint32_t agent);
    // The player's pen, in frame points.
    void BeginDrawing(Coord2f point);
    void ContinueDrawing(Coord2f point);
    void EndDrawing(Coord2f point);
    void ReceiveDrawing(const CompassDrawingMsg& msg);
    void SetPath(uint32_t count, const Coord2f* points);
    // Once per frame: pings, flags, then the lines and the batch to send.
    // While the compass rebuilds its content the models it draws next are the current ones:
    // a ping that goes then asks for no rebuild.
    void Update(const CompassView& view, bool rebuilding = false);
    // The lines, the pings and the flag icons on the frame's content layers.
    void Draw(uint32_t frameId);

    const CArray<CompassPing>& Pings() const { return m_pings; }
    const CompassFlagSlot& Flag(uint32_t flag) const { return m_flags[flag]; }
    const CompassDrawing* Find(uint32_t sender, uint32_t id) const;
    unsigned DrawingCount() const { return m_drawings.Count(); }
    unsigned WaitingKnots() const { return m_sendBuffer.Count(); }
    // The line geometry of the last update, relative to the disc rectangle's lower-left corner.
    const CArray<FrameDynasetVertex>& Vertices() const { return m_vertices; }
    const CArray<uint16_t>& Indices() const { return m_indices; }

  private:
    struct GridKnot {
        int32_t x, y;
    };
    CompassDrawing* Add(uint32_t sender, uint32_t id, uint32_t colour);
    void Free(unsigned index);
    unsigned IndexOf(uint32_t sender, uint32_t id) const;
    void Queue(float x, float y);
    void Flush();
    void UpdatePings(float dt, bool rebuilding);
    void UpdateFlags();
    void UpdateLines(uint32_t now, float dt);
    void BuildGeometry();
    void Invalidate();
    void ClosePing(CompassPing* ping);
    void CloseFlag(CompassFlagSlot* slot);
    void MakePingModels(CompassPing* ping);
    FrameModel* MakeIcon(uint32_t image);

    uint32_t m_frameId;
    CompassView m_view{};
    CompassFlagSlot m_flags[COMPASS_FLAG_NONE]{};
    CArray<CompassPing> m_pings{COMPASS_PINGS_MAX};
    CArray<CompassDrawing*> m_drawings{8};
    CArray<uint32_t> m_freeIds{8}; // front first
    uint32_t m_nextId = 8;
    uint32_t m_currentId = 0;
    bool m_drawing = false;
    uint32_t m_lastKnotTime = 0;
    uint32_t m_lastUpdate = 0; // 0 = no update yet
    CArray<GridKnot> m_sendBuffer{32};
    uint32_t m_sendCountdown = COMPASS_SEND_MS;
    CArray<Coord2f> m_points{32};
    CArray<float> m_intensities{64};
    CArray<uint32_t> m_lineColours{64};
    CArray<uint32_t> m_knotCounts{64};
    CArray<FrameDynasetVertex> m_vertices{256};
    CArray<uint16_t> m_indices{256};
    // Every line in one dynamic model, refilled by each update; placed once the first view
    // gives the disc rectangle.
    FrameModel* m_lineModel = nullptr;
    bool m_placed = false;
    HANDLE m_flagImages = nullptr;
};

// The canvas of a compass frame (made on first use, gone with the frame).
CCompassCanvas* CompassCanvasOf(uint32_t frameId, bool create);
void CompassCanvasRelease(uint32_t frameId);
// What the compass hands its canvas.
void CompassCanvasUpdate(uint32_t frameId, const CompassView& view, bool rebuilding = false);
void CompassCanvasDraw(uint32_t frameId);
// onMarker tells whether a flag's world point lies on a map marker (null: never).
// The payload is the message's record as its poster defines it.
void CompassCanvasNotify(uint32_t frameId, uint32_t msg, const void* payload,
                         bool (*onMarker)(Coord2f world));
void CompassCanvasSetPath(uint32_t count, const Coord2f* points); // every canvas
