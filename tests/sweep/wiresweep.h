// Values rather than bytes: builds the wire form of a received message from its definition with
// one field at a time set to an extreme of its kind (zero, one, the field's maximum, the top
// bits, all ones, NaN, infinities, -0, denormals, empty, full and over-long texts, counts at and
// past their declared sizes) and every other field at a plain value. Shared by the sweep test
// and its fuzz target; knows nothing of the services.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/msg/msgdef.h"

namespace wiresweep {

using Bytes = std::vector<uint8_t>;

// One field a sweep can target: the definition's field word at `cmd` and, for vectors, the
// value inside it.
struct Target {
    uint32_t cmd;
    uint32_t part;
};

// The fields of a definition in order, each vector value its own target.
inline std::vector<Target> Targets(const uint32_t* cmds, uint32_t count) {
    std::vector<Target> out;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t kind = MSG_FIELD_TYPE_GET(cmds[i]);
        const uint32_t parts =
            kind == MSG_FIELD_VECTOR2 || kind == MSG_FIELD_VECTOR3 ? kind : 1;
        for (uint32_t p = 0; p < parts; ++p)
            out.push_back({i, p});
    }
    return out;
}

// A 32-bit value's extremes, as integers and as floats.
inline const std::vector<uint32_t>& WordValues() {
    static const std::vector<uint32_t> values = {
        0,          1,          2,          0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
        0x10000000, 0xF0000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FC00000, 0xFFC00000, 0x7F800001,
        0x7F800000, 0xFF800000, 0x00000001, 0x007FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x3F800000,
        0xBF800000, 0x7149F2CA, // 1e30
    };
    return values;
}

// An n-byte integer's extremes (the decoder masks to the width).
inline std::vector<uint32_t> IntValues(uint32_t bytes) {
    const uint32_t all = bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    const uint32_t top = 1u << (8 * bytes - 1);
    std::vector<uint32_t> out = {0, 1, 2, top - 1, top, all - 1, all};
    if (bytes >= 2)
        out.insert(out.end(), {0xFF, 0x100});
    if (bytes >= 3)
        out.insert(out.end(), {0xFFFF, 0x10000});
    if (bytes >= 4)
        out.insert(out.end(), {0x10000000, 0xF0000000, 0x30000001, 0x7FC00000});
    return out;
}

// How many values the sweep gives one target.
inline uint32_t ValueCount(const uint32_t* cmds, const Target& t) {
    const uint32_t cmd = cmds[t.cmd];
    switch (MSG_FIELD_TYPE_GET(cmd)) {
    case MSG_FIELD_WORD:
    case MSG_FIELD_VECTOR1:
    case MSG_FIELD_VECTOR2:
    case MSG_FIELD_VECTOR3:
        return uint32_t(WordValues().size());
    case MSG_FIELD_INTEGER:
    case MSG_FIELD_INTEGER2:
        return uint32_t(IntValues(MSG_FIELD_COUNT_GET(cmd)).size());
    case MSG_FIELD_BLOB:
    case MSG_FIELD_BLOB2:
        return 4; // zeros, all ones, top bits, counting
    case MSG_FIELD_VAR_COUNT:
        return 5; // 0, 1, full, one past, the largest count the wire carries
    case MSG_FIELD_VAR_DATA:
    case MSG_FIELD_VAR_DATA2:
        return 2; // full of zeros, full of ones
    case MSG_FIELD_STRING:
        return 8;
    case MSG_FIELD_STRUCT:
        return 6; // 0, 1, 2, full, one past, 255
    }
    return 0;
}

class Builder {
  public:
    // `target` null builds the plain message.
    Builder(const uint32_t* cmds, uint32_t count, const Target* target, uint32_t value)
        : m_cmds(cmds), m_count(count), m_target(target), m_value(value) {}

    Bytes Build() {
        m_out.clear();
        Le(m_cmds[0], 2);
        Fields(1, 1);
        return m_out;
    }

  private:
    bool Hit(uint32_t i, uint32_t part = 0) const {
        return m_target && m_target->cmd == i && m_target->part == part;
    }
    void Le(uint32_t v, uint32_t bytes) {
        for (uint32_t b = 0; b < bytes; ++b)
            m_out.push_back(uint8_t(v >> (8 * b)));
    }
    void Units(uint32_t chars, uint16_t unit) {
        Le(chars, 2);
        for (uint32_t c = 0; c < chars; ++c)
            Le(unit, 2);
    }
    // Writes the fields from `first` to the end, `items` times (a group repeats its fields).
    void Fields(uint32_t first, uint32_t items) {
        for (uint32_t item = 0; item < items; ++item)
            for (uint32_t i = first; i < m_count; ++i)
                if (Field(i))
                    return; // a group took the rest of the definition
    }
    // True when the field was a group, which writes every field after it.
    bool Field(uint32_t i) {
        const uint32_t cmd = m_cmds[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(cmd);
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_WORD:
        case MSG_FIELD_VECTOR1:
        case MSG_FIELD_VECTOR2:
        case MSG_FIELD_VECTOR3: {
            const uint32_t kind = MSG_FIELD_TYPE_GET(cmd);
            const uint32_t parts = kind == MSG_FIELD_WORD ? 1 : kind;
            for (uint32_t p = 0; p < parts; ++p)
                Le(Hit(i, p) ? WordValues()[m_value] : 0, 4);
            return false;
        }
        case MSG_FIELD_INTEGER:
        case MSG_FIELD_INTEGER2:
            Le(Hit(i) ? IntValues(n)[m_value] : 1, n);
            return false;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB2:
            for (uint32_t b = 0; b < n; ++b) {
                const uint8_t values[] = {0, 0xFF, 0x80, uint8_t(b)};
                m_out.push_back(Hit(i) ? values[m_value] : 0);
            }
            return false;
        case MSG_FIELD_VAR_COUNT: {
            const uint32_t counts[] = {0, 1, n, n + 1, 0xFFFF};
            m_pending = Hit(i) ? counts[m_value] : Hit(i + 1) ? n : (n ? 1 : 0);
            Le(m_pending, 2);
            // Past the declared size the decoder refuses the message at the count.
            if (m_pending > n)
                m_pending = 0;
            m_pendingShift = MSG_FIELD_INDEX_GET(cmd);
            return false;
        }
        case MSG_FIELD_VAR_DATA:
        case MSG_FIELD_VAR_DATA2: {
            const uint32_t bytes = m_pending << m_pendingShift;
            const uint8_t fill = Hit(i) ? (m_value ? 0xFF : 0) : 0x41;
            m_out.insert(m_out.end(), bytes, fill);
            m_pending = 0;
            return false;
        }
        case MSG_FIELD_STRING: {
            if (!Hit(i)) {
                Units(1, 'A');
                return false;
            }
            const uint32_t full = n ? n - 1 : 0;
            switch (m_value) {
            case 0: Units(0, 0); break;
            case 1: Units(1, 'A'); break;
            case 2: Units(full, 'A'); break;
            case 3: Units(full, 0xFFFF); break;
            case 4: Units(full, 0xD800); break; // a lone surrogate throughout
            case 5: // a terminator inside the text
                if (full >= 3) {
                    Le(3, 2);
                    Le('A', 2);
                    Le(0, 2);
                    Le('B', 2);
                } else {
                    Units(full, 0);
                }
                break;
            case 6: Units(n, 'A'); break; // over long: refused by the decoder
            default: Units(0xFFFF, 'A'); break;
            }
            return false;
        }
        case MSG_FIELD_STRUCT: {
            const uint32_t counts[] = {0, 1, 2, n, n + 1, 255};
            const uint32_t items = Hit(i) ? counts[m_value] : 1;
            m_out.push_back(uint8_t(items));
            Fields(i + 1, items > 255 ? 255 : items);
            return true;
        }
        }
        return false;
    }

    const uint32_t* m_cmds;
    uint32_t m_count;
    const Target* m_target;
    uint32_t m_value;
    uint32_t m_pending = 0, m_pendingShift = 0;
    Bytes m_out;
};

// The plain message of a definition.
inline Bytes Plain(const uint32_t* cmds, uint32_t count) {
    return Builder(cmds, count, nullptr, 0).Build();
}
// The message with one target at one of its values.
inline Bytes Extreme(const uint32_t* cmds, uint32_t count, const Target& t, uint32_t value) {
    return Builder(cmds, count, &t, value).Build();
}

} // namespace wiresweep
