// A model layer for the sight build in tests and benchmarks: model files named (without case)
// in a table, each a list of convex solids, and placement rows with the model's x along
// forward, z along up and y completing a right-handed frame.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "tests/map/sight_writer.h"

#include <map>
#include <string>
#include <vector>

namespace maptest {

struct SightFakeModels {
    std::map<std::u16string, std::vector<SightSolidW>> files; // lower-case names
    std::map<std::u16string, int> opened;                     // opens per lower-case name
    bool badCounts = false;                                   // report one plane too many per solid
};

inline SightFakeModels& SightFakes() {
    static SightFakeModels s_models;
    return s_models;
}

inline std::u16string SightFakeLower(const char16_t* s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

inline uintptr_t SightFakeOpen(const char16_t* name) {
    const std::u16string key = SightFakeLower(name);
    ++SightFakes().opened[key];
    const auto it = SightFakes().files.find(key);
    return it == SightFakes().files.end() ? 0 : uintptr_t(&it->second);
}

inline bool SightFakePlanes(uintptr_t file, CArray<uint32_t>* flags, CArray<uint32_t>* counts,
                            CArray<float>* planes) {
    for (const SightSolidW& s : *reinterpret_cast<const std::vector<SightSolidW>*>(file)) {
        flags->Add(s.flags);
        counts->Add(uint32_t(s.planes.size()) + (SightFakes().badCounts ? 1 : 0));
        for (const auto& p : s.planes)
            planes->AddArray(p.data(), 4);
    }
    return true;
}

inline void SightFakeClose(uintptr_t) {}

inline bool SightFakeOrientation(const Coord3f& p, const Coord3f& f, const Coord3f& u, float s,
                                 float rows[3][4]) {
    const Coord3f y = {u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
    const Coord3f cols[3] = {f, y, u};
    const float t[3] = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rows[r][c] = (r == 0 ? cols[c].x : r == 1 ? cols[c].y : cols[c].z) * s;
        rows[r][3] = t[r];
    }
    return true;
}

} // namespace maptest
