// The services the compass's flag parts (the flag buttons and the canvas with its flags, pings
// and drawings) call. The defaults reach the character, party and mission services, the agent
// views (positions and the placed flags' ghosts in the world), the clock and the frame system.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "map/mappoint.h"

#include <cstdint>

// Only tests install their own. The default, `s_default` in `compassint.cpp`, calls the real
// services.
struct CompassIntProcs {
    uint32_t (*clockMs)();
    // Maps and parties: whether flags may be given at all.
    bool (*inOutpost)();
    bool (*partyHasHelpers)(); // party state bit 7 and the own party has heroes or henchmen
    bool (*partyStateBit7)();
    // The active heroes, 0-based; false past the end.
    uint32_t (*heroCount)();
    bool (*hero)(uint32_t index, uint32_t* agent, AgentPoint* flag);
    const char16_t* (*agentName)(uint32_t agent); // coded, or null
    AgentPoint (*partyFlagPoint)();               // (+inf, +inf) when none stands
    // Commands to the server; a point of (+inf, +inf, 0) removes the flag.
    void (*sendHeroFlag)(uint32_t agent, const AgentPoint& point);
    void (*sendPartyFlag)(const AgentPoint& point);
    void (*sendDrawing)(uint32_t id, uint32_t count, const int32_t* xs, const int32_t* ys);
    // Agent views: a valid view's position.
    bool (*agentPosition)(uint32_t agent, Coord2f* out);
    // The ground point under a screen point, false without a hit.
    bool (*groundUnderScreen)(Coord2f screen, AgentPoint* out);
    // A flag's ghost in the world.
    void (*flagGhostShow)(uint32_t flag, const AgentPoint& point);
    void (*flagGhostRemove)(uint32_t flag);
    void (*playSound)(uint32_t file);
    bool (*frameVisible)(uint32_t frameId);
    void (*invalidate)(uint32_t frameId);
};
void CompassIntSetProcs(const CompassIntProcs* procs); // null puts the defaults back
const CompassIntProcs& CompassInt();

// One part object per compass frame, made on first use and gone with the frame.
template <class T> class CCompassPerFrame {
  public:
    T* Of(uint32_t frameId, bool create) {
        for (const Entry& e : m_entries)
            if (e.frameId == frameId)
                return e.part;
        if (!create)
            return nullptr;
        T* part = new T(frameId);
        m_entries.Add(Entry{frameId, part});
        return part;
    }
    T* First() const { return m_entries.Count() ? m_entries[0].part : nullptr; }
    void Release(uint32_t frameId) {
        for (unsigned i = 0; i < m_entries.Count(); ++i) {
            if (m_entries[i].frameId == frameId) {
                delete m_entries[i].part;
                m_entries.RemoveAt(i);
                return;
            }
        }
    }
    template <class F> void ForEach(F f) const {
        for (const Entry& e : m_entries)
            f(e.part);
    }

  private:
    struct Entry {
        uint32_t frameId;
        T* part;
    };
    CArray<Entry> m_entries{4};
};

// The compass's flag parts as its parts record reaches them.
struct CompassView;
uint32_t CompassButtonAt(Coord2f point, bool* clearAll, bool* unavailable);
bool CompassPartyFlagPlaced();
void CompassRemoveFlags(uint32_t flag); // COMPASS_FLAG_NONE: every placed flag
void CompassPlaceFlagAtScreen(uint32_t flag, Coord2f screen);
void CompassPlaceFlagAtPoint(uint32_t flag, Coord2f world);
// Flags, pings and drawings; `rebuilding` while the compass rebuilds its content.
void CompassFlagsUpdate(uint32_t frameId, const CompassView& view, bool rebuilding = false);
void CompassButtonsUpdate(uint32_t frameId, const CompassView& view); // flag buttons
// The flag buttons, then the lines, pings and flags, on the content layers being rebuilt.
void CompassFlagsDraw(uint32_t frameId);
void CompassFlagsPen(uint32_t frameId, uint32_t event, Coord2f point);
void CompassFlagsNotify(uint32_t frameId, uint32_t msg, const void* payload);
void CompassFlagsRelease(uint32_t frameId);
