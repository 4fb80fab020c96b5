// Writes model effects files field by field, independently of the model code: sections are
// appended in order and every relative offset is patched to point at its target.
#pragma once

#include "tests/model/mdl_writer.h"

#include <string>
#include <vector>

namespace mdltest {

// Turns an EffectsFile description into one byte image. EffectsWriter::Write puts down a 76-byte
// head of counts and offsets, then appends each section at the buffer's end and patches the offset
// that leads to it. Lists of variable-length items get a table of zeros first, so that the items
// can follow at any length. Offsets count from the field that holds them, and the helpers work
// with buffer positions, which stay good while the buffer grows.
struct EffectLayer {
    uint32_t op, kind, index, flags;
    int32_t coord;
};
struct Effect {
    uint32_t flags;
    std::vector<EffectLayer> layers;
};
struct EffectParam {
    uint32_t name, kind, value;
};
struct EffectEntry {
    std::u16string file;                                 // empty: no entry
    std::vector<std::pair<uint32_t, uint32_t>> textures; // kind, index
    std::vector<EffectParam> params;
};
// Write stores the lists in the order given, without sorting or checking them. Only keys, columns,
// textures and colors have a count in the head, so the lengths of effects and rows have to agree
// with keys.
struct EffectsFile {
    std::vector<uint32_t> keys;
    std::vector<Effect> effects;                // one per key
    std::vector<std::u16string> columns;        // sorted without case
    std::vector<std::vector<EffectEntry>> rows; // one per key, one entry per column
    std::vector<std::u16string> textures;
    std::vector<uint32_t> colors;
    std::vector<std::string> constNames;
    std::vector<float> constValues; // four per value
};

class EffectsWriter {
  public:
    Buf Write(const EffectsFile& f) {
        m_out = Buf();
        m_out.U32(0x54454D48).U32(1).U32(0).U32(0).Zero(60);
        m_out.Set32(16, uint32_t(f.keys.size()));
        m_out.Set32(32, uint32_t(f.columns.size()));
        m_out.Set32(52, uint32_t(f.textures.size()));
        m_out.Set32(60, uint32_t(f.colors.size()));
        // Words appends first and answers its start, then Point fills the field: the keys begin at
        // 76, so the word at 20 holds 56.
        Point(20, Words(f.keys));
        // Effects: the offset table, then each effect's head and arrays.
        const size_t effTable = Table(28, f.effects.size());
        for (size_t k = 0; k < f.effects.size(); ++k) {
            const Effect& e = f.effects[k];
            const size_t head = m_out.size();
            Point(effTable + 4 * k, head);
            m_out.U32(e.flags).U32(uint32_t(e.layers.size())).Zero(20);
            // The layers become five parallel arrays, one per member. The effect's head has 28
            // bytes, with the array offsets from byte 8 on; for two layers the first offset is 20
            // and the second 24.
            std::vector<uint32_t> cols[5];
            for (const EffectLayer& l : e.layers) {
                cols[0].push_back(l.op);
                cols[1].push_back(l.kind);
                cols[2].push_back(l.index);
                cols[3].push_back(l.flags);
                cols[4].push_back(uint32_t(l.coord));
            }
            for (int c = 0; c < 5; ++c)
                Point(head + 8 + 4 * c, Words(cols[c]));
        }
        const size_t colTable = Table(36, f.columns.size());
        for (size_t j = 0; j < f.columns.size(); ++j)
            Point(colTable + 4 * j, WStr(f.columns[j]));
        const size_t rowTable = Table(40, f.rows.size());
        for (size_t k = 0; k < f.rows.size(); ++k) {
            const size_t row = m_out.size();
            Point(rowTable + 4 * k, row);
            // The row's 32-byte entries are reserved together, so entry j stays at row + 32 * j
            // whatever its strings and lists add behind the row.
            m_out.Zero(32 * f.rows[k].size());
            for (size_t j = 0; j < f.rows[k].size(); ++j) {
                const EffectEntry& en = f.rows[k][j];
                const size_t at = row + 32 * j;
                // An empty name still gets an offset, to a lone 16-bit zero, and the entry keeps
                // its 32 bytes.
                Point(at, WStr(en.file));
                m_out.Set32(at + 4, uint32_t(en.textures.size()));
                std::vector<uint32_t> kinds, idx, names, pk, pv;
                for (auto& t : en.textures) {
                    kinds.push_back(t.first);
                    idx.push_back(t.second);
                }
                for (auto& p : en.params) {
                    names.push_back(p.name);
                    pk.push_back(p.kind);
                    pv.push_back(p.value);
                }
                Point(at + 8, Words(kinds));
                Point(at + 12, Words(idx));
                m_out.Set32(at + 16, uint32_t(en.params.size()));
                Point(at + 20, Words(names));
                Point(at + 24, Words(pk));
                Point(at + 28, Words(pv));
            }
        }
        const size_t nameTable = Table(48, f.constNames.size());
        for (size_t i = 0; i < f.constNames.size(); ++i) {
            Point(nameTable + 4 * i, m_out.size());
            m_out.Str(f.constNames[i].c_str());
        }
        const size_t texTable = Table(56, f.textures.size());
        for (size_t i = 0; i < f.textures.size(); ++i)
            Point(texTable + 4 * i, WStr(f.textures[i]));
        Point(64, Words(f.colors));
        // The number of values is written nowhere; the head holds just their start.
        Point(72, m_out.size());
        for (float v : f.constValues)
            m_out.F32(v);
        // One less than the full size, so it has to wait until everything is appended.
        m_out.Set32(8, uint32_t(m_out.size() - 1));
        return m_out;
    }

  private:
    void Point(size_t field, size_t target) {
        m_out.Set32(field, uint32_t(int32_t(target) - int32_t(field)));
    }
    size_t Words(const std::vector<uint32_t>& words) {
        const size_t at = m_out.size();
        for (uint32_t w : words)
            m_out.U32(w);
        return at;
    }
    // No padding follows, so the next section may start at a position not divisible by four.
    size_t WStr(const std::u16string& s) {
        const size_t at = m_out.size();
        m_out.WStr(s.c_str());
        return at;
    }
    // A table of n offsets, pointed at from the head field.
    size_t Table(size_t field, size_t n) {
        const size_t at = m_out.size();
        Point(field, at);
        m_out.Zero(4 * n);
        return at;
    }

    Buf m_out;
};

} // namespace mdltest
