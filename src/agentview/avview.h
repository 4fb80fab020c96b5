// The base of every agent view: the agent's place, facing and ground contact as they follow the
// agent layer, the model and its placement, opacity by distance from the camera, the flags that
// drive name plates and selection marks, the pick volume, the selection ring and the floating
// notices the windows receive about the agent. The view manager owns every view.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"
#include "model/mdlmodel.h"
#include "spatial/partition.h"

#include <cstdint>

using HANDLE = struct HandleRec*;

namespace IAgentView {

class CTrigger;

// View type codes; other modules compare against them.
enum : uint32_t {
    AV_VIEW_TYPE_CHAR = 219,
    AV_VIEW_TYPE_GADGET = 512,
    AV_VIEW_TYPE_ITEM = 1024,
};

// m_viewFlags. 0x8000 and above belong to the derived classes.
enum : uint32_t {
    AV_VIEW_GROUND_FAILED = 0x1,
    AV_VIEW_PREPARED = 0x2,
    AV_VIEW_KEEP_OPACITY = 0x4,
    AV_VIEW_CURSOR_NEAR = 0x8,
    AV_VIEW_HOVERED = 0x10,
    AV_VIEW_NEAR = 0x20,
    AV_VIEW_ALIGN_GROUND = 0x40,
    AV_VIEW_SELECTED = 0x80,
    AV_VIEW_AUTO_TARGET = 0x100,
    AV_VIEW_SUSPENDED = 0x200,
    AV_VIEW_HIGHLIGHT_A = 0x400,
    AV_VIEW_NOT_NEAR_NAME = 0x800,
    AV_VIEW_HIGHLIGHT_B = 0x1000,
    AV_VIEW_TURN_UP = 0x2000,
    AV_VIEW_TURN_DOWN = 0x4000,
};

// UI notices about an agent.
enum : uint32_t {
    UI_MSG_AGENT_FLOAT_TEXT = 0x1000000d,
    UI_MSG_AGENT_FLOAT_ICON = 0x1000000f,
    UI_MSG_AGENT_FLOAT_MODEL = 0x10000011,
    UI_MSG_AGENT_FLAG_SET = 0x10000019,
    UI_MSG_AGENT_NAMEPLATE_GONE = 0x1000001a,
    UI_MSG_AGENT_FLAG_CLEARED = 0x1000001b,
};

constexpr float AV_VIEW_NEAR_DIST_SQ = 1500.0f * 1500.0f;
constexpr float AV_VIEW_FADE_START = 4750.0f;
constexpr float AV_VIEW_FADE_END = 5000.0f;

struct NameStyle {
    uint32_t colour;  // 0xAARRGGBB
    uint32_t artKind; // 0 dashed ring, 1 double ring, 2 single ring
};

// Word 0 is the name (a text pointer; 0: no plate), 1 a show override, 2 and 3 two colours
// (3 while the plate shows only because the agent is near), 4 an extra value.
struct PlateInfo {
    uintptr_t words[5];
};

// How the name plate shows for a flags word.
struct PlateVisibility {
    bool shown;
    bool nearName; // shown only because the agent is near and highlighted
};
PlateVisibility AvViewPlateVisibility(uint32_t flags);

// One frame of turning from `facing` toward `target` (radians): the new facing and the
// direction of the turn (+1, -1, or 0 when it snapped to the target).
float AvViewTurnStep(float facing, float target, float dt, int* sense);
// The opacity for a distance from the camera with a limit.
uint8_t AvViewOpacityAt(float distance, uint8_t limit);

class CAgentView {
  public:
    CAgentView(uint32_t agent, uint32_t type);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // The nine operations, in this order.
    virtual uint32_t GetNameStyle(bool selected, NameStyle* out);
    virtual void GetPlateInfo(PlateInfo* plate, PlateInfo* extra);
    virtual ~CAgentView();
    virtual void Update(float dt);
    virtual void ProcessQueues();
    // `distance`: the limit on entry, the hit distance on a hit.
    virtual bool IntersectRay(const Coord3f& origin, const Coord3f& direction, float* distance);
    // Appends this frame's model handles to `models`; true when it appended any.
    virtual bool Animate(bool cull, float dt, CArray<HANDLE>* models) = 0;
    // The memory the view's animation reads (see ModelGetHotRanges).
    virtual unsigned HotRanges(ModelHotRange* out, unsigned capacity) const;
    virtual bool MatchFlags(uint32_t query, float* weight);
    virtual void OnAgentEvent(CTrigger* trigger);

    void SetFlag(uint32_t mask, bool on);
    void RepostPlate(uint32_t oldFlags, uint32_t newFlags, bool force);
    bool IsPlateShown() const { return AvViewPlateVisibility(m_viewFlags).shown; }
    void SetModel(HANDLE model);
    void DropModel();
    void SetScale(float scale, bool applyToModel);
    void SetOpacityLimit(uint8_t limit) { m_opacityLimit = limit; }
    void SetKeepOpacity(bool on);
    void SetAlignToGround(bool on);
    void UpdateOpacity();
    void SetHovered(bool on);
    void SetSelected(bool on);
    void SetAutoTarget(bool on) { SetFlag(AV_VIEW_AUTO_TARGET, on); }
    void CreateSelectionArt(bool selected);
    void GetActionPoint(uint32_t kind, Coord3f* out) const;
    const Coord3f& GetVelocity();
    float QueryGround(const AgentPoint& point, Coord3f* normal);
    bool IsNearRay(const Coord3f& origin, const Coord3f& direction, float maximum,
                   float spread) const;
    bool IntersectModelRay(HANDLE model, const Coord3f& origin, const Coord3f& direction,
                           float* distance) const;

    void PostFloatText(uint32_t kind, const char16_t* text, uint32_t colour, uint32_t size,
                       uint32_t extra);
    void PostFloatIcon(uint32_t value, uint32_t source, uint32_t flag);
    void PostSkillIcon(uint32_t skill, uint32_t value, uint32_t source, uint32_t extra);
    void PostFloatModel(const char16_t* text, uint32_t colour, uint32_t size, uint32_t kind);

    uint32_t AgentId() const { return m_agentId; }
    uint32_t Type() const { return m_type; }
    uint32_t Flags() const { return m_viewFlags; }
    float PickRadius() const { return m_bounds[1][0]; }
    float Height() const { return m_bounds[1][1]; }
    AgentPoint Point() const { return {m_position.x, m_position.y, m_plane, 0}; }
    HANDLE Model() const { return m_model; }
    bool InRange(uint32_t stamp) const {
        return uint32_t(m_rangeStamp[0]) == stamp || uint32_t(m_rangeStamp[1]) == stamp;
    }

    CListCore m_followList;
    uint32_t m_reserved = 0;
    int32_t m_rangeStamp[2] = {-1, -1};
    CLink m_updateLink;
    CLink m_selectLink;
    uint32_t m_agentId;
    float m_groundZ = 0;
    float m_bounds[3][2] = {};
    float m_facing = 0;
    float m_direction[2] = {1, 0};
    uint32_t m_viewFlags = 0;
    uint32_t m_plane = 0;
    HANDLE m_model = nullptr;
    Coord3f m_groundNormal = {0, 0, -1};
    uint8_t m_opacity = 255;
    uint8_t m_opacityLimit = 255;
    struct {
        float x, y;
        uint32_t plane;
        uint32_t extra;
    } m_groundCache;
    Coord3f m_position = {0, 0, 0};
    uint16_t m_drawCount = 0;
    uint16_t m_drawFirst = 0;
    // Where the model's animation read last frame: prefetched while the view before this one
    // animates.
    static constexpr unsigned HOT_RANGES = 14;
    ModelHotRange m_hot[HOT_RANGES] = {};
    uint32_t m_hotCount = 0;
    float m_scale = 1.0f;
    HANDLE m_selectionArt = nullptr;
    uint32_t m_type;
    Coord3f m_velocity = {0, 0, 0};
    Coord3f m_forward = {1, 0, 0};
    Coord3f m_up = {0, 0, -1};
    // The manager's spatial index entry: the partition's owner record comes first.
    struct PartitionEntry {
        IPartition::Owner owner;
        CAgentView* view;
    } m_partitionEntry;

  private:
    bool Turn(float dt);
    void ComputeBasis(const Coord3f& normal);
    void PlaceModel();
    void PostPlate(uint32_t msg, uint32_t flags, const PlateInfo& plate, const PlateInfo& extra);
    bool MayPostNotice() const;
};

} // namespace IAgentView
