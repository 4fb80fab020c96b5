#include "tests/world/builder/world_model.h"

#include "model/mdlanim.h"
#include "model/mdlfile.h"
#include "tests/world/builder/world_build.h"

#include <algorithm>
#include <cmath>

namespace world {

using mdltest::Buf;

namespace {

constexpr uint32_t SKELETON_SIGNATURE = 0x51;

constexpr uint32_t VISIBILITY_SIGNATURE = 0x52;

// The world's definitions give times in milliseconds; a model file holds them in its own ticks.
constexpr uint32_t Ticks(uint32_t milliseconds) {
    return milliseconds * uint32_t(MODEL_TICKS_PER_SECOND / 1000);
}

// A stage's stored texture flags: its texture times the lit vertex colour (stored 0x2 and 0x8),
// so that the model shows its picture, shaded. The writers' default, the texture plus the
// constant colour, adds a white model colour and draws every model plain white.
constexpr uint16_t STAGE_TEXTURE_LIT = 0x2 | 0x8;

// One group per bone the mesh uses, numbered in bone order; a part names no bone it does not
// use (a composite gives matrices only to the bones its parts use).
mdltest::CPart Part(const Mesh& mesh, uint32_t groups) {
    mdltest::CPart p;
    mdltest::CGeoset g;
    g.vertices = mesh.vertices;
    g.level0 = mesh.indices;
    std::vector<int32_t> groupOf(groups, -1);
    for (const mdltest::CVertex& v : mesh.vertices)
        if (v.group < groups)
            groupOf[v.group] = 0;
    for (uint32_t bone = 0; bone < groups; ++bone)
        if (groupOf[bone] == 0) {
            groupOf[bone] = int32_t(g.groups.size());
            g.groups.push_back({bone});
        }
    for (mdltest::CVertex& v : g.vertices)
        v.group = v.group < groups && groupOf[v.group] >= 0 ? uint32_t(groupOf[v.group]) : 0;
    p.geosets = {g};
    p.materials[0].stages[0].texFlags = STAGE_TEXTURE_LIT;
    return p;
}

// Bound records {entry, radius, top, bottom}; a skeleton without them is taken for 72 units tall.
// Entry 0 is the whole figure, which the windows that show one fit to their frame; entries 1
// and 2 (the height the camera and the name tags follow) keep that default, with which the
// sessions' reference pictures of the world were taken.
constexpr uint32_t SKELETON_BOUNDS = 3;
constexpr float DEFAULT_HEIGHT = 72.0f;

Buf Skeleton(const std::vector<BoneDef>& bones, const std::vector<SequenceDef>& sequences,
             bool composited, float height = 0, const std::vector<ActionPointDef>& points = {}) {
    Buf s = mdltest::SkeletonHeader(uint32_t(bones.size()), uint32_t(sequences.size()));
    s.Set32(52, uint32_t(points.size()));
    if (composited)
        s.Set32(8, 0x1);
    s.Set32(12, SKELETON_SIGNATURE);
    s.Set32(16, VISIBILITY_SIGNATURE);
    if (height > 0) {
        s.Set32(20, SKELETON_BOUNDS);
        for (uint32_t entry = 0; entry < SKELETON_BOUNDS; ++entry) {
            const float h = entry == 0 ? height : DEFAULT_HEIGHT;
            s.U32(entry).F32(h / 2).F32(h).F32(0);
        }
    }
    // On visibility track 0: shown whatever the figure wears.
    for (const ActionPointDef& a : points)
        s.U32(a.key).F32(a.x).F32(a.y).F32(a.z).U32(a.bone).U32(0);
    for (const BoneDef& b : bones)
        s.F32(b.px).F32(b.py).F32(b.pz).U32(b.parent);
    for (const BoneDef& b : bones) {
        std::vector<mdltest::Key4> rot;
        for (const SpinKey& k : b.swing)
            rot.push_back({Ticks(k.time), std::sin(k.angle / 2), 0, 0, std::cos(k.angle / 2)});
        s.Add(mdltest::BoneTracks({}, rot, {}));
    }
    // Readers search the records by id: they lie sorted, in their given order within an id.
    std::vector<SequenceDef> sorted = sequences;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SequenceDef& a, const SequenceDef& b) { return a.id < b.id; });
    for (const SequenceDef& q : sorted)
        s.Add(mdltest::SequenceRecord(0, q.id, Ticks(q.start), Ticks(q.end), 0, 0, q.loop ? 0 : 1));
    return s;
}

} // namespace

void Mesh::Box(float cx, float cy, float cz, float hx, float hy, float hz, uint32_t group) {
    // Six faces, each four vertices with its own normal and the whole texture.
    const float centre[3] = {cx, cy, cz}, half[3] = {hx, hy, hz};
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
            const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
            const uint16_t first = uint16_t(vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                const float a = corner & 1 ? 1.0f : -1.0f, b = corner & 2 ? 1.0f : -1.0f;
                float p[3], n[3] = {0, 0, 0};
                p[axis] = centre[axis] + sign * half[axis];
                p[ua] = centre[ua] + a * half[ua];
                p[va] = centre[va] + b * half[va];
                n[axis] = sign;
                mdltest::CVertex vert{p[0], p[1], p[2],        group,      n[0],
                                      n[1], n[2], (a + 1) / 2, (b + 1) / 2};
                vertices.push_back(vert);
            }
            // Both windings, so the box shows from outside whatever the cull order.
            for (uint16_t i : {0, 1, 3, 0, 3, 2, 0, 3, 1, 0, 2, 3})
                indices.push_back(uint16_t(first + i));
        }
}

void Mesh::Disc(float cx, float cy, float cz, float radius, uint32_t sides, uint32_t group) {
    constexpr float PI = 3.14159265f;
    // Inside the picture's left border at the centre, its right border at the rim.
    const uint16_t centre = uint16_t(vertices.size());
    vertices.push_back({cx, cy, cz, group, 0, 0, -1, 0.04f, 0.5f});
    for (uint32_t i = 0; i < sides; ++i) {
        const float a = 2 * PI * float(i) / float(sides);
        vertices.push_back(
            {cx + radius * std::sin(a), cy + radius * std::cos(a), cz, group, 0, 0, -1, 1.0f, 0.5f});
    }
    for (uint32_t i = 0; i < sides; ++i) {
        const uint16_t a = uint16_t(centre + 1 + i), b = uint16_t(centre + 1 + (i + 1) % sides);
        // Both windings, as a box has.
        for (uint16_t v : {centre, a, b, centre, b, a})
            indices.push_back(v);
    }
}

void Mesh::Scale(float s) {
    for (mdltest::CVertex& v : vertices) {
        v.x *= s;
        v.y *= s;
        v.z *= s;
    }
}

void ScaleModel(ModelDef* def, float s) {
    def->mesh.Scale(s);
    for (BoneDef& b : def->bones) {
        b.px *= s;
        b.py *= s;
        b.pz *= s;
    }
}

std::u16string FileIdPath(uint32_t fileId) {
    return {char16_t((fileId - 1) % 65280 + 256), char16_t((fileId - 1) / 65280 + 256)};
}

std::vector<uint8_t> ModelFile(const ModelDef& def) {
    std::vector<std::pair<uint32_t, Buf>> chunks = {
        {MODEL_CHUNK_GEOMETRY, mdltest::CombinePartChunk(Part(def.mesh, def.groups))},
        {MODEL_CHUNK_SKELETON, Skeleton(def.bones, def.sequences, def.composited)}};
    if (def.texture)
        chunks.push_back({MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({FileIdPath(def.texture)})});
    return mdltest::Container(2, chunks).b;
}

std::vector<uint8_t> CollisionFile() {
    // Version 1, geometry and skeleton class flags 0: what the client's expansion writes for a
    // model without collision data.
    return mdltest::Container(2, {{MODEL_CHUNK_CLASS, Buf().U32(1).U32(0).U32(0)}}).b;
}

void PutModel(World* w, uint32_t id, const std::string& what, const ModelDef& def) {
    const std::vector<uint8_t> file = ModelFile(def);
    w->Put(id, "model", what, file);
    w->PutStream(id, MODEL_STREAM_FULL, file);
}

std::vector<uint8_t> PartFile(const Mesh& mesh, uint32_t groups, uint32_t texture, uint8_t blit) {
    mdltest::CPart part = Part(mesh, groups);
    // The file's blit word names slot n as n + 1: 0 is a stage without a blit texture.
    part.materials[0].stages[0].blit = uint8_t(blit + 1);
    std::vector<std::pair<uint32_t, Buf>> chunks = {
        {MODEL_CHUNK_GEOMETRY, mdltest::CombinePartChunk(part)}};
    if (texture)
        chunks.push_back({MODEL_CHUNK_TEXTURE_NAMES, mdltest::NameList({FileIdPath(texture)})});
    return mdltest::Container(2, chunks).b;
}

std::vector<uint8_t> SkeletonFile(const std::vector<BoneDef>& bones,
                                  const std::vector<SequenceDef>& sequences, float height,
                                  const std::vector<ActionPointDef>& points) {
    return mdltest::Container(
               2, {{MODEL_CHUNK_SKELETON, Skeleton(bones, sequences, true, height, points)}})
        .b;
}

} // namespace world
