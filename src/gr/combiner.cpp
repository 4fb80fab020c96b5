// The combiner: a model's world slots turned into one matrix per transform group. A small
// program, compiled when the geometry changes, averages the slots of multi-slot groups; it runs
// lazily before anything reads the combined matrices or the bounds.
#include "gr/model.h"

#include "gr/dynset.h"
#include "gr/geoset.h"
#include "gr/xform.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"

#include <atomic>
#include <cmath>

namespace {

// Ends a section of the combine program and marks a world slot without a matrix yet, so no real
// index may have this value.
constexpr uint32_t END = 0xFFFFFFFF;
constexpr uint32_t MAX_GROUP_TRANSFORMS = 4;
constexpr float ONE_THIRD = 0.3333333432674408f;
constexpr unsigned BAD_TRANSFORMS_LOGGED = 8;

std::atomic<unsigned> s_badTransforms{0};

// Each group's slots, read from its geometry once per compile. Geometry from files may carry
// a transform count outside 1 to 4 or slots past its world-slot count; such a group is logged
// and kept inside the limits rather than trusted.
struct GroupSlots {
    uint32_t count;
    uint32_t slot[MAX_GROUP_TRANSFORMS];
};

// Reused by every compile: ReadGroups fills groups and IGrModelCombinerCompile reads them, so two
// compiles must not run at the same time.
struct Scratch {
    CArray<uint32_t> key{64};
    CArray<GroupSlots> groups{64};
};
Scratch& S() {
    static Scratch s_scratch;
    return s_scratch;
}

void GeometryGroups(const Submodel& s, uint32_t* groupCount, const CArray<uint32_t>** counts,
                    const CArray<uint32_t>** slots, uint32_t* transformCount) {
    if (s.geoset) {
        *groupCount = IGrGeosetGetGroupCount(s.geoset);
        IGrGeosetGetGroupTransforms(s.geoset, counts, slots);
        *transformCount = IGrGeosetGetTransformCount(s.geoset);
    } else {
        *groupCount = s.dynamic->m_groupCount;
        s.dynamic->IGrDynamicGetGroupTransforms(counts, slots);
        *transformCount = s.dynamic->m_transformCount;
    }
}

// Fills the group table and the group ranges; returns the world-slot count.
uint32_t ReadGroups(CIGrModel* model) {
    const unsigned n = model->m_submodel.Count();
    CArray<GroupSlots>& groups = S().groups;
    groups.Clear();
    // Holds running totals with one extra entry, so submodel i owns the groups from entry i up to
    // entry i + 1. Submodels of 2 and 3 groups give 0, 2, 5.
    model->m_groupRange.SetCount(n + 1);
    model->m_groupRange[0] = 0;
    uint32_t worldSlots = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t groupCount, transformCount;
        const CArray<uint32_t>*counts, *slots;
        GeometryGroups(model->m_submodel[i], &groupCount, &counts, &slots, &transformCount);
        if (transformCount > worldSlots)
            worldSlots = transformCount;
        unsigned next = 0;
        for (uint32_t g = 0; g < groupCount; ++g) {
            GroupSlots& group = *groups.New();
            // A missing count reads as 0 and becomes 1 below, and a missing slot reads as slot 0,
            // so each group ends up with something to combine.
            uint32_t c = g < counts->Count() ? (*counts)[g] : 0;
            if (c == 0 || c > MAX_GROUP_TRANSFORMS) {
                LogMsg(LOG_ERROR, "GrCombiner: group %u of submodel %u has %u transforms", g, i, c);
                c = c ? MAX_GROUP_TRANSFORMS : 1;
            }
            group.count = c;
            for (uint32_t k = 0; k < c; ++k) {
                uint32_t w = next + k < slots->Count() ? (*slots)[next + k] : 0;
                // The one slot whose count does not fit in 32 bits.
                if (w == END) {
                    LogMsg(LOG_ERROR, "GrCombiner: group %u of submodel %u uses world slot %u", g,
                           i, w);
                    w = 0;
                }
                group.slot[k] = w;
                if (w + 1 > worldSlots)
                    worldSlots = w + 1;
            }
            // Step by the count in the geometry, not the limited one, or the following groups
            // would read the wrong slots: a group of 6 uses 4 and skips 6.
            next += g < counts->Count() ? (*counts)[g] : 0;
        }
        model->m_groupRange[i + 1] = model->m_groupRange[i] + groupCount;
    }
    return worldSlots;
}

// A record is a destination index followed by its source indices. One source is a plain copy; more
// are averaged with equal weights.
void RunRecord(CIGrModel* model, const uint32_t* record, uint32_t sources) {
    GrMatrix* m = model->m_combinedTransform.Ptr();
    GrMatrix result = m[record[1]];
    if (sources > 1) {
        const float scale = sources == 4 ? 0.25f : sources == 3 ? ONE_THIRD : 0.5f;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = m[record[1]].m[r][c];
                for (uint32_t k = 2; k <= sources; ++k)
                    sum += m[record[k]].m[r][c];
                result.m[r][c] = sum * scale;
            }
        // The average may hold whatever any source holds, so the flags are merged; otherwise the
        // bounds update could take a rotated matrix for a pure move.
        for (uint32_t k = 2; k <= sources; ++k)
            result.flags |= m[record[k]].flags;
    }
    // Written last because the destination may also be a source. That source matrix is then gone
    // and must be stored again before the next run.
    m[record[0]] = result;
}

void ReportProgram(CIGrModel* model, unsigned position) {
    const CArray<uint32_t>& program = model->m_combineInstructions;
    const unsigned count = program.Count();
    LogMsg(LOG_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x",
           position, count, model->m_debugId);
    char line[160];
    unsigned used = 0;
    const unsigned first = count < 8 ? 0 : position;
    const unsigned last = count < 8 ? count : (position + 8 < count ? position + 8 : count);
    const char* lead = count < 8 ? "GrCombiner: All instructions: " : "GrCombiner: Instructions: ";
    used = unsigned(snprintf(line, sizeof line, "%s", lead));
    // Each word prints as 9 characters and needs one more for the terminator, hence the 10.
    for (unsigned i = first; i < last && used + 10 < sizeof line; ++i)
        used += unsigned(snprintf(line + used, sizeof line - used, "%08x ", program[i]));
    LogMsg(LOG_ERROR, "%s", line);
}

// Runs the program; false when a record was invalid (the program is then rebuilt).
bool RunProgram(CIGrModel* model) {
    const CArray<uint32_t>& program = model->m_combineInstructions;
    const unsigned count = program.Count();
    const unsigned matrices = model->m_combinedTransform.Count();
    unsigned pos = 0;
    // Sections run from four sources down to one, the order in which the compile wrote them. The
    // record length follows from the section, so it is not stored.
    for (uint32_t sources = MAX_GROUP_TRANSFORMS; sources >= 1; --sources) {
        for (;;) {
            if (pos >= count) {
                ReportProgram(model, pos < count ? pos : (count ? count - 1 : 0));
                return false;
            }
            if (program[pos] == END) {
                ++pos;
                break;
            }
            // The whole record must lie inside the program and name existing matrices before its
            // result is written. END fails the index test, so a record cut short by it is caught
            // too.
            bool valid = pos + sources + 1 <= count;
            for (uint32_t k = 0; valid && k <= sources; ++k)
                valid = program[pos + k] < matrices;
            if (!valid) {
                ReportProgram(model, pos);
                return false;
            }
            RunRecord(model, program.Ptr() + pos, sources);
            pos += sources + 1;
        }
    }
    return true;
}

bool MovesOnly(const GrMatrix& m) {
    return !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE));
}

bool IsBad(const GrMatrix& m, float s[3]) {
    bool bad = false;
    for (int r = 0; r < 3; ++r) {
        // Squared length of the row; squaring overflows to infinity once an entry passes about
        // 1.8e19, so huge finite values are caught as well.
        s[r] = std::fabs(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        if (std::isinf(s[r]) || std::fabs(m.m[r][3]) >= 1000000.0f)
            bad = true;
    }
    return bad;
}

} // namespace

// Gives each world slot a place in m_combinedTransform, writes the program that fills the group
// matrices from those places, and sets up the bounds. Group matrices come first, extra slot
// storage after them. The matrices are zeroed, so world transforms must be set again after a
// compile.
void IGrModelCombinerCompile(CIGrModel* model) {
    const uint32_t worldSlots = ReadGroups(model);
    const CArray<GroupSlots>& groups = S().groups;
    const uint32_t range = model->m_groupRange[model->m_submodel.Count()];
    ASSERTMSG(range, "combinedTransformRange");

    CArray<uint32_t>& key = S().key;
    key.SetCount(worldSlots);
    CArray<uint32_t>& toCombined = model->m_worldToCombined;
    toCombined.SetCount(worldSlots);
    for (uint32_t w = 0; w < worldSlots; ++w)
        key[w] = toCombined[w] = END;
    // A world slot goes to a group with the fewest transforms, among those the highest slot.
    uint32_t totalTransforms = 0;
    for (uint32_t s = 0; s < range; ++s) {
        const GroupSlots& group = groups[s];
        totalTransforms += group.count;
        for (uint32_t k = 0; k < group.count; ++k) {
            const uint32_t w = group.slot[k];
            // The program runs large groups first and equal ones in ascending order, so the group
            // chosen here is the last to read the slot. It can therefore overwrite the slot's
            // matrix with its own result. Group 5 with two slots gives 0x1FFFFFB, group 3 with one
            // slot 0xFFFFFD, and the smaller key wins.
            const uint32_t slotKey = group.count * 0x1000000u - s;
            if (slotKey < key[w]) {
                key[w] = slotKey;
                toCombined[w] = s;
            }
        }
    }
    uint32_t extra = range, direct = 0;
    for (uint32_t w = worldSlots; w-- > 0;) {
        // Only a single-slot group gives a key this low: the slot's matrix is that group's matrix
        // and needs no record. This holds while there are fewer than 0x1000000 groups.
        if (key[w] <= 0x1000000u) {
            ++direct;
            continue;
        }
        // Slots that chose the same group cannot share its entry: the lowest keeps it and the
        // others move to extra entries past the groups. Unused slots get one too, so storing to
        // them has a target.
        bool own = toCombined[w] != END;
        for (uint32_t v = 0; own && v < w; ++v)
            own = toCombined[v] != toCombined[w];
        if (!own)
            toCombined[w] = extra++;
    }
    model->m_combinedTransform.SetCount(extra);
    MemZero(model->m_combinedTransform.Ptr(), size_t(extra) * sizeof(GrMatrix));
    ASSERTMSG(range >= direct, "combinedTransformRange >= directPlacements");
    ASSERTMSG(totalTransforms >= range, "totalTransformCount >= combinedTransformRange");

    // Each group takes one word plus its slots, a direct one saves both its words, and four END
    // words close the sections. One group averaging two slots takes 1 + 2 - 0 + 4 = 7.
    const uint32_t instructionCount = range + totalTransforms - 2 * direct + 4;
    CArray<uint32_t>& program = model->m_combineInstructions;
    program.SetCount(instructionCount);
    uint32_t instruction = 0;
    for (uint32_t c = MAX_GROUP_TRANSFORMS; c >= 1; --c) {
        for (uint32_t s = 0; s < range; ++s) {
            const GroupSlots& group = groups[s];
            if (group.count != c)
                continue;
            // The matrix is stored straight into this group's entry; another single-slot group
            // using the same slot still needs a copy.
            if (c == 1 && toCombined[group.slot[0]] == s)
                continue;
            ASSERTMSG(instruction + c + 1 < instructionCount, "instruction == instructionCount");
            program[instruction++] = s;
            for (uint32_t k = 0; k < c; ++k)
                program[instruction++] = toCombined[group.slot[k]];
        }
        program[instruction++] = END;
    }
    ASSERTMSG(instruction == instructionCount, "instruction == instructionCount");

    model->m_combinedBound.SetCount(range);
    model->m_combinedTransformedBound.SetCount(range);
    MemZero(model->m_combinedBound.Ptr(), size_t(range) * sizeof(GrBound));
    MemZero(model->m_combinedTransformedBound.Ptr(), size_t(range) * sizeof(GrSphere));
    model->m_dynasetToBound.Clear();
    for (unsigned i = 0; i < model->m_submodel.Count(); ++i) {
        const Submodel& s = model->m_submodel[i];
        const uint32_t first = model->m_groupRange[i];
        const uint32_t count = model->m_groupRange[i + 1] - first;
        // A submodel without groups may start past the last entry, so its first index must not be
        // used.
        if (!count)
            continue;
        if (s.geoset) {
            IGrGeosetGetGroupBounds(s.geoset, &model->m_combinedBound[first]);
            const GrBound& b = model->m_combinedBound[first];
            model->m_combinedTransformedBound[first] =
                GrSphere{b.m_center.x, b.m_center.y, b.m_center.z, b.m_sphereRadius};
        } else {
            for (uint32_t g = 0; g < count; ++g)
                model->m_combinedBound[first + g] = s.dynamic->m_bound;
            // Dynamic geometry can change its bound later, so it is listed here for
            // IGrModelCombinerUpdate to copy the bound afresh.
            model->m_dynasetToBound.Add(GrDynasetBound{s.dynamic, first, count});
        }
    }
    model->m_combinedDirty = 1;
}

// Runs the program if the matrices are dirty, then rebuilds the group spheres and submodel bounds.
// Clean matrices still need this while there is dynamic geometry.
void IGrModelCombinerUpdate(CIGrModel* model) {
    ASSERTMSG(model->m_combinedDirty || model->m_dynasetToBound.Count(),
              "m_combinedDirty || m_dynasetToBound.Count()");
    if (model->m_combinedDirty) {
        model->m_combinedDirty = 0;
        if (!RunProgram(model)) {
            // The compile zeroes the matrices and sets the dirty flag again, so this returns with
            // the bounds not updated and the next call runs the new program.
            IGrModelCombinerCompile(model);
            return;
        }
    }
    for (const GrDynasetBound& d : model->m_dynasetToBound)
        for (uint32_t g = 0; g < d.boundCount; ++g)
            model->m_combinedBound[d.boundIndex + g] = d.dynamic->m_bound;
    const unsigned range = model->m_combinedTransformedBound.Count();
    ASSERTMSG(range, "m_combinedTransformedBound.Count()");
    ASSERTMSG(range == model->m_combinedBound.Count(),
              "m_combinedTransformedBound.Count() == m_combinedBound.Count()");
    for (unsigned j = range; j-- > 0;) {
        const GrBound& b = model->m_combinedBound[j];
        const GrMatrix& m = model->m_combinedTransform[j];
        GrSphere sphere;
        float radius = b.m_sphereRadius;
        if (MovesOnly(m)) {
            sphere.x = b.m_center.x + m.m[0][3];
            sphere.y = b.m_center.y + m.m[1][3];
            sphere.z = b.m_center.z + m.m[2][3];
        } else {
            Coord3f centre;
            m.TransformPoint(&centre, b.m_center);
            sphere.x = centre.x;
            sphere.y = centre.y;
            sphere.z = centre.z;
            // The largest scale keeps the sphere around the geometry when the axes are scaled
            // unequally.
            radius *= m.GetMaxScale();
        }
        sphere.r = radius;
        model->m_combinedTransformedBound[j] = sphere;
    }
    for (unsigned i = 0; i < model->m_submodel.Count(); ++i) {
        Submodel& s = model->m_submodel[i];
        const uint32_t first = model->m_groupRange[i];
        const uint32_t count = model->m_groupRange[i + 1] - first;
        if (!count)
            continue;
        const GrMatrix& m = model->m_combinedTransform[first];
        // A single moved group keeps its full bound with a shifted centre; otherwise the bound is
        // rebuilt from spheres alone.
        if (count == 1 && MovesOnly(m)) {
            s.bound = model->m_combinedBound[first];
            s.bound.m_center.x += m.m[0][3];
            s.bound.m_center.y += m.m[1][3];
            s.bound.m_center.z += m.m[2][3];
        } else {
            GrBoundFromSpheres(&s.bound, count, &model->m_combinedTransformedBound[first]);
        }
    }
}

namespace {

// A matrix that would wreck the bounds or the skinning stands in as the identity; the first
// few are logged.
void StoreWorld(CIGrModel* model, uint32_t slot, const GrMatrix& source) {
    GrMatrix m = source;
    ASSERTMSG(!(m.flags & GR_MATRIX_SHEAR), "!(m.flags & GR_MATRIX_SHEAR)");
    float s[3];
    if (IsBad(m, s)) {
        // The count rises for each bad matrix of any model, and messages stop after the first 8
        // until IGrModelResetBadTransformCount.
        if (s_badTransforms.fetch_add(1) < BAD_TRANSFORMS_LOGGED) {
            LogMsg(LOG_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", int(slot),
                   model->m_debugId, double(s[0]), double(s[1]), double(s[2]));
            for (int r = 0; r < 3; ++r)
                LogMsg(LOG_ERROR, "(%f, %f, %f, %f)", double(m.m[r][0]), double(m.m[r][1]),
                       double(m.m[r][2]), double(m.m[r][3]));
        }
        m.SetIdentity();
        m.flags = 0;
    }
    // Goes through the slot map, so a compile must have run first. For a direct slot this already
    // is the group's final matrix.
    model->m_combinedTransform[model->m_worldToCombined[slot]] = m;
}

} // namespace

void GrModelSetWorldTransform(HGrModel handle, uint32_t slot) {
    CIGrModel* model = IGrModelFromHandle(handle);
    ASSERTMSG(slot < model->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    if (slot >= model->m_worldToCombined.Count())
        return;
    StoreWorld(model, slot, *GrTransformGetMatrix(GR_TRANSFORM_WORLD));
    model->m_combinedDirty = 1;
}

void GrModelSetWorldTransforms(HGrModel handle, uint32_t count, const GrMatrix* matrices) {
    CIGrModel* model = IGrModelFromHandle(handle);
    ASSERTMSG(count <= model->m_worldToCombined.Count(), "count <= m_worldToCombined.Count()");
    // Extra matrices are ignored; with fewer than the slot count, the remaining slots keep what
    // they hold.
    if (count > model->m_worldToCombined.Count())
        count = model->m_worldToCombined.Count();
    for (uint32_t slot = 0; slot < count; ++slot)
        StoreWorld(model, slot, matrices[slot]);
    if (count)
        model->m_combinedDirty = 1;
}

void IGrModelResetCombinedTransform(CIGrModel* model, uint32_t slot) {
    ASSERTMSG(slot < model->m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    if (slot >= model->m_worldToCombined.Count())
        return;
    GrMatrix& m = model->m_combinedTransform[model->m_worldToCombined[slot]];
    m.SetIdentity();
    m.flags = 0;
    model->m_combinedDirty = 1;
}

void GrModelLoadCombinedTransform(HGrModel handle, uint32_t slot) {
    CIGrModel* model = IGrModelFromHandle(handle);
    GrTransformLoad(GR_TRANSFORM_WORLD, *IGrModelGetCombinedForSlot(model, slot));
}

// Allows the next 8 bad matrices to be logged again.
void IGrModelResetBadTransformCount() {
    s_badTransforms.store(0);
}
