// The character message layer's record reader and its second handler table.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/rtl/log.h"
#include "map/mappoint.h"
#include "net/msg/msgdef.h"

// Floats that stand for a place, a facing or a price: one of no number is dropped with its
// message (logged) instead of reaching a view or a window.
inline bool CharMsgFinite(uint32_t id, std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) {
            LogMsg(LOG_ERROR, "Character message %#x with a value of no number, dropped",
                   unsigned(id));
            return false;
        }
    return true;
}

// A place that may be "none" (+infinity) but is never no number nor -infinity: such a point
// is dropped with its message (logged) before it is stored or shown.
inline bool CharMsgPlace(uint32_t id, const AgentPoint& p) {
    for (float v : {p.x, p.y})
        if (!std::isfinite(v) && v != INFINITY) {
            LogMsg(LOG_ERROR, "Character message %#x with a point of no place, dropped",
                   unsigned(id));
            return false;
        }
    return true;
}

// Walks a decoded record field by field.
class CharMsgRec {
  public:
    explicit CharMsgRec(const void* record) : m_p(static_cast<const uint8_t*>(record)) {
        m_id = U32();
    }
    uint32_t Id() const { return m_id; }
    uint32_t U32() {
        uint32_t v;
        memcpy(&v, m_p, sizeof(v));
        m_p += sizeof(v);
        return v;
    }
    float F32() {
        float v;
        memcpy(&v, m_p, sizeof(v));
        m_p += sizeof(v);
        return v;
    }
    // vec2 point and a plane field.
    AgentPoint Point() {
        AgentPoint p;
        p.x = F32();
        p.y = F32();
        p.plane = U32();
        p.extra = 0;
        return p;
    }
    // A string slot of n characters; false (and logged) when it holds no terminator.
    bool Str(uint32_t n, const char16_t** out) {
        const char16_t* text = reinterpret_cast<const char16_t*>(m_p);
        m_p += n * sizeof(char16_t);
        for (uint32_t i = 0; i < n; ++i) {
            if (!text[i]) {
                *out = text;
                return true;
            }
        }
        m_bad = true;
        return false;
    }
    // A list of at most n 32-bit elements; the count is never trusted beyond n.
    const uint32_t* List32(uint32_t n, uint32_t* count) {
        *count = U32();
        if (*count > n) {
            m_bad = true;
            *count = 0;
        }
        const uint32_t* data = reinterpret_cast<const uint32_t*>(m_p);
        m_p += n * sizeof(uint32_t);
        return data;
    }
    const uint8_t* List8(uint32_t n, uint32_t* count) {
        *count = U32();
        if (*count > n) {
            m_bad = true;
            *count = 0;
        }
        const uint8_t* data = m_p;
        m_p += n;
        return data;
    }
    // True when a field broke its declared limit; the handler then drops the message.
    bool Bad() const {
        if (m_bad)
            LogMsg(LOG_ERROR, "Character message %#x: malformed field, dropped", unsigned(m_id));
        return m_bad;
    }

  private:
    const uint8_t* m_p;
    uint32_t m_id = 0;
    bool m_bad = false;
};

struct CharMsgHandler {
    uint32_t id;
    MsgDispatchProc proc;
};

// The handlers of the notice messages (titles, texts, challenges, map, statistics, observer).
const CharMsgHandler* CharMsgNoteHandlers(uint32_t* count);
