// Models made of boxes: meshes of textured boxes bound to bones, and whole model files (full
// form: geometry, skeleton with animated bones and sequences, texture names) written with the
// model fixture writers. Up is -z; a model faces +y.
#pragma once

#include "tests/model/combine_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace world {

struct World;

struct Mesh {
    std::vector<mdltest::CVertex> vertices;
    std::vector<uint16_t> indices;
    // A box centred on (cx, cy, cz) with half sizes hx, hy, hz, its vertices in group `group`.
    void Box(float cx, float cy, float cz, float hx, float hy, float hz, uint32_t group);
    // A flat disc facing up, centred on (cx, cy, cz), made of `sides` triangles. Its texture
    // runs from the centre (the picture's left) to the rim (its right) along the picture's
    // middle row, so that the disc looks the same from every side.
    void Disc(float cx, float cy, float cz, float radius, uint32_t sides, uint32_t group);
    // Every vertex moved `s` times as far from the origin (the figure's soles).
    void Scale(float s);
};

// The world's people (the player figures, the merchant, the monsters and what they hold) are
// drawn in units of which a figure is 161 tall, and built at this scale of them: a figure then
// stands 70 tall, the height the character screens' cameras frame and the model code takes a
// figure without bounds to be.
constexpr float PEOPLE_DRAWN_HEIGHT = 161.0f;
constexpr float PEOPLE_HEIGHT = 70.0f;
constexpr float PEOPLE_SCALE = PEOPLE_HEIGHT / PEOPLE_DRAWN_HEIGHT;

// A rotation key about the z axis (radians) or the x axis.
struct SpinKey {
    uint32_t time; // milliseconds (written as the model's ticks)
    float angle;
};

struct BoneDef {
    uint32_t parent;            // 1-based, 0 for a root
    float px, py, pz;           // pivot
    std::vector<SpinKey> swing; // rotation keys about the x axis (empty: still)
};

// The id under which a model holds a sequence name's variant for a stance letter: the agent
// views look sequences up by these, never by the bare name.
constexpr uint32_t SequenceVariant(uint32_t name, char letter) {
    const uint32_t digit = uint32_t(letter - 'a') - (letter >= 'k') - (letter >= 'v') -
                           4 * (letter == 'v') - (letter >= 'z') - (letter == 'z');
    return name * 23u + digit - 0x20000000u;
}

struct SequenceDef {
    uint32_t id;
    uint32_t start, end; // milliseconds (written as the model's ticks)
    bool loop;
};

// A point an item is linked at: its key, its place relative to its bone's pivot, its bone.
struct ActionPointDef {
    uint32_t key;
    float x, y, z;
    uint32_t bone; // 0-based
};

struct ModelDef {
    Mesh mesh;
    uint32_t groups = 1; // groups 0..groups-1, group g bound to bone g
    std::vector<BoneDef> bones{BoneDef{0, 0, 0, 0, {}}};
    std::vector<SequenceDef> sequences{{0, 0, 1000, true}};
    uint32_t texture = 0; // archive file id of the one texture
    bool composited = false;
};

// The model's mesh and bone pivots at `s` times their size.
void ScaleModel(ModelDef* def, float s);

// The full model container (stream 2 of a model file).
std::vector<uint8_t> ModelFile(const ModelDef& def);
// A composite part: geometry only, grouped onto the skeleton's bones, drawn with the composite's
// blit texture `blit` where the model has one, else with its own texture.
std::vector<uint8_t> PartFile(const Mesh& mesh, uint32_t groups, uint32_t texture, uint8_t blit);
// A composite skeleton: bones and sequences, and the figure's height (soles to top) when not 0,
// which the windows that show a whole figure fit to their frame, and the points items link at.
std::vector<uint8_t> SkeletonFile(const std::vector<BoneDef>& bones,
                                  const std::vector<SequenceDef>& sequences, float height = 0,
                                  const std::vector<ActionPointDef>& points = {});
// A model's collision stream (stream 11): its class words and nothing to collide with. The
// client reads it for every prop a map places and every model it lays on the ground; without
// it the client makes it by expanding stream 0 as the compact form, and since stream 0 here
// holds the full form, that expansion overwrites the full form (stream 2) with an empty model,
// which draws as a white placeholder.
std::vector<uint8_t> CollisionFile();
// A model file: the full form as stream 0 and 2 (BuildWorld adds the collision stream).
void PutModel(World* w, uint32_t id, const std::string& what, const ModelDef& def);
// The archive path of a file id, as model data names files.
std::u16string FileIdPath(uint32_t fileId);

} // namespace world
