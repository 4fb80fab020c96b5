// Writes precompiled shader data ("DX9S" chunks) and the shader records inside them, with
// self-relative offsets, for the back end's shader tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dx9s {

using Bytes = std::vector<uint8_t>;

// Builds a chunk in one growing byte buffer: headers go down with zeros for their offsets and
// sizes, which are patched once the data they describe has a position. Dx9s walks a Data
// description and appends stages, shader records and techniques with their passes through one
// Blob; RecordBytes gives a single record by itself. An offset counts from its own field, not from
// the chunk's start, so PutRecord yields the same bytes at any position divisible by four.
class Blob {
  public:
    size_t Pos() const { return m_b.size(); }
    size_t U32(uint32_t v) {
        const size_t at = m_b.size();
        for (int i = 0; i < 4; i++)
            m_b.push_back(uint8_t(v >> (8 * i)));
        return at;
    }
    size_t U16(uint16_t v) {
        const size_t at = m_b.size();
        m_b.push_back(uint8_t(v));
        m_b.push_back(uint8_t(v >> 8));
        return at;
    }
    // The padding counts from the blob's start and keeps the words that follow aligned: "high"
    // takes 5 bytes with its terminator and fills 8.
    void Str(const std::string& s) {
        m_b.insert(m_b.end(), s.begin(), s.end());
        m_b.push_back(0);
        Align();
    }
    void Align() {
        while (m_b.size() % 4)
            m_b.push_back(0);
    }
    // Overwrites four bytes that must already be there; the buffer doesn't grow, so the field has
    // to be reserved with U32 first.
    void Set(size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            m_b[at + i] = uint8_t(v >> (8 * i));
    }
    // Points the offset field at `field` to `target`.
    void Link(size_t field, size_t target) { Set(field, uint32_t(int32_t(target - field))); }
    Bytes& Data() { return m_b; }

  private:
    Bytes m_b;
};

struct Record {
    std::vector<uint32_t> tokens;
    std::vector<std::pair<uint32_t, std::string>> constants; // register word, name
};

// Appends a shader record; answers its first byte's position.
inline size_t PutRecord(Blob* b, const Record& r) {
    const size_t start = b->Pos();
    b->U32(0);
    const size_t size = b->U32(0);
    b->U32(uint32_t(r.tokens.size()));
    const size_t tokens = b->U32(0);
    b->U32(uint32_t(r.constants.size()));
    const size_t regs = b->U32(0);
    const size_t names = b->U32(0);
    b->Link(tokens, b->Pos());
    for (uint32_t t : r.tokens)
        b->U32(t);
    b->Link(regs, b->Pos());
    for (const auto& c : r.constants)
        b->U32(c.first);
    b->Link(names, b->Pos());
    // All the name offsets are laid down before the first string, since names differ in length and
    // the offsets must form one unbroken array.
    std::vector<size_t> nameFields;
    for (size_t i = 0; i < r.constants.size(); i++)
        nameFields.push_back(b->U32(0));
    for (size_t i = 0; i < r.constants.size(); i++) {
        b->Link(nameFields[i], b->Pos());
        b->Str(r.constants[i].second);
    }
    // The first two words are left out of the size. SAMPLE_PS with the one name grModelColor gives
    // 28 header bytes, 8 of tokens, 4 for the register, 4 for the name offset and 16 of padded
    // text, 60 in all, so 52 is stored.
    b->Set(size, uint32_t(b->Pos() - start - 8));
    return start;
}

inline Bytes RecordBytes(const Record& r) {
    Blob b;
    PutRecord(&b, r);
    return b.Data();
}

struct Stage {
    uint32_t value;
    std::vector<uint32_t> samplers; // mask, then one value per set bit
};

struct Pass {
    std::vector<uint32_t> renderStates = {0, 0}; // two masks, then values
    std::vector<uint32_t> stages;
    uint32_t pixelShader = 0;
    uint32_t vertexShader = 0xFFFFFFFFu;
    std::vector<uint32_t> texGen;
    std::vector<uint32_t> slots;
    uint32_t lightFlags = 0;
    uint32_t passFlags = 0;
};

struct Technique {
    std::string name;
    uint16_t psVersion = 0x0101;
    uint16_t vsVersion = 0x0101;
    std::vector<Pass> passes;
};

struct Data {
    std::vector<Stage> stages;
    std::vector<Record> shaders;
    std::vector<Technique> techniques;
};

inline Bytes Dx9s(const Data& d) {
    Blob b;
    b.U32(0x53395844); // "DX9S"
    const size_t size = b.U32(0);
    b.U32(uint32_t(d.stages.size()));
    const size_t stageTable = b.U32(0);
    b.U32(uint32_t(d.shaders.size()));
    const size_t shaderTable = b.U32(0);
    b.U32(uint32_t(d.techniques.size()));
    const size_t techTable = b.U32(0);

    // Reserves `count` zero words at the current end and answers their positions. Each entry is
    // linked later, just before its item is appended, and counts from the entry itself, not from
    // the table's start.
    auto table = [&b](size_t field, size_t count) {
        b.Link(field, b.Pos());
        std::vector<size_t> entries;
        for (size_t i = 0; i < count; i++)
            entries.push_back(b.U32(0));
        return entries;
    };
    // Takes the current end as the target, so it must run when the array is next in line. An empty
    // list still gets an offset, to whatever follows.
    auto words = [&b](size_t field, const std::vector<uint32_t>& w) {
        b.Link(field, b.Pos());
        for (uint32_t v : w)
            b.U32(v);
    };

    std::vector<size_t> stages = table(stageTable, d.stages.size());
    for (size_t i = 0; i < d.stages.size(); i++) {
        b.Link(stages[i], b.Pos());
        b.U32(d.stages[i].value);
        b.U32(uint32_t(d.stages[i].samplers.size()));
        // The argument appends the offset field before the body of `words` reads the position, so
        // the samplers follow directly and the offset is 4.
        words(b.U32(0), d.stages[i].samplers);
    }
    std::vector<size_t> shaders = table(shaderTable, d.shaders.size());
    for (size_t i = 0; i < d.shaders.size(); i++) {
        b.Link(shaders[i], b.Pos());
        PutRecord(&b, d.shaders[i]);
    }
    std::vector<size_t> techs = table(techTable, d.techniques.size());
    for (size_t i = 0; i < d.techniques.size(); i++) {
        const Technique& t = d.techniques[i];
        b.Link(techs[i], b.Pos());
        b.U32(0x48434554); // "TECH"
        b.U32(0);
        const size_t name = b.U32(0);
        b.U32(0);
        b.U32(uint32_t(t.passes.size()));
        const size_t passTable = b.U32(0);
        b.U16(t.psVersion);
        b.U16(t.vsVersion);
        b.Link(name, b.Pos());
        b.Str(t.name);
        std::vector<size_t> passes = table(passTable, t.passes.size());
        for (size_t p = 0; p < t.passes.size(); p++) {
            const Pass& pass = t.passes[p];
            b.Link(passes[p], b.Pos());
            b.U32(0x53534150); // "PASS"
            b.U32(0);
            // The count takes in the two masks: Sample's three words are written as 3.
            b.U32(uint32_t(pass.renderStates.size()));
            const size_t rs = b.U32(0);
            b.U32(uint32_t(pass.stages.size()));
            const size_t st = b.U32(0);
            b.U32(pass.pixelShader);
            b.U32(pass.vertexShader);
            b.U32(uint32_t(pass.texGen.size()));
            const size_t tg = b.U32(0);
            // The slots get an offset but no count, unlike the three arrays before them.
            const size_t sl = b.U32(0);
            b.U32(pass.lightFlags);
            b.U32(pass.passFlags);
            // The arrays start behind all 13 header words (52 bytes); the render state offset sits
            // at byte 12 of the pass, so it holds 40.
            words(rs, pass.renderStates);
            words(st, pass.stages);
            words(tg, pass.texGen);
            words(sl, pass.slots);
        }
    }
    b.Set(size, uint32_t(b.Pos() - 8));
    return b.Data();
}

// Shader 0 a pixel shader, shader 1 a vertex shader; three techniques of one pass each.
// A vs_1_1 program that the checking device accepts (position in, position out), and a ps_1_1
// one that does nothing.
inline const std::vector<uint32_t> SAMPLE_VS = {0xFFFE0101, 31,         0x80000000, 0x900F0000,
                                                1,          0xC00F0000, 0x90E40000, 0x0000FFFF};
inline const std::vector<uint32_t> SAMPLE_PS = {0xFFFF0101, 0x0000FFFF};

inline Data Sample(const std::vector<uint32_t>& vs, const std::vector<uint32_t>& ps) {
    Data d;
    d.stages = {{0x11, {0x2, 3}}, {0x22, {0x40, 1}}};
    d.shaders = {{ps, {{0x10000, "grModelColor"}}}, {vs, {{0x40000, "grWorldViewProj"}}}};
    Pass pass;
    pass.renderStates = {1u << 27, 0, 1};
    pass.stages = {0, 1};
    pass.texGen = {0x100, 0x38};
    pass.slots = {0x101, 5};
    pass.lightFlags = 1;
    pass.passFlags = 0x100 | 0x2;
    d.techniques = {{"high", 0x0101, 0x0101, {pass}},
                    {"medium", 0x0101, 0x0101, {pass}},
                    {"low", 0x0101, 0x0101, {pass}}};
    // Each technique holds its own copy of `pass`, so this changes "low" alone; the index 1 relies
    // on the vertex shader being second in d.shaders.
    d.techniques[2].passes[0].vertexShader = 1;
    return d;
}

} // namespace dx9s
