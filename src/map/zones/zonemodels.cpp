// Zone models and ground cover: what the zones know of each placed model file (radius, top
// height, fade distance, fade exemption, read once from its collision data), and the ground
// cover of level 0: one cluster per 4 x 4 block of cells, faded by distance and swayed by the
// wind, whose models the drawing makes over one atlas of all ground-cover textures.
#include "base/rtl/bytes.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "map/zones/zones.h"
#include "map/zones/zones_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---- The default services: nothing is made, each family logs once ----

void ZmdWarnModels() {
    // Both default services share this flag, so whichever is called first writes the single line
    // and the other stays quiet, even after other services were installed and removed again.
    static bool s_warned;
    if (!s_warned) {
        s_warned = true;
        LogMissingService("Zones: no model services installed");
    }
}

const ZonesModelServices ZMD_NULL_MODELS = {
    .readCollision =
        [](const char16_t*, uint32_t*, CArray<uint8_t>*) {
            ZmdWarnModels();
            // False sends ZonesModelRecord on with the record's default values.
            return false;
        },
    .pointLit =
        [](uintptr_t, float, float) {
            ZmdWarnModels();
            return false;
        },
};

// The table in use. ZonesSetModelServices fills its empty members from the defaults, so calls
// through it need no null check.
ZonesModelServices s_zmdModels = ZMD_NULL_MODELS;

template <typename T> void ZmdFill(T* field, T fallback) {
    if (!*field)
        *field = fallback;
}

// Lowers only A to Z; other letters keep their case, so names that differ in the case of an
// accented letter count as different models.
std::u16string ZmdLower(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

// A value from a model file: one that is not finite counts as 0.
float ZmdSane(float v) {
    // Without this a NaN would pass through both std::max and std::clamp into the fade distance.
    return std::isfinite(v) ? v : 0.0f;
}

// The ladder of texture classes: class c is 8 x 2^ceil(c/2) wide and 8 x 2^floor(c/2) high.
uint32_t ZmdClassWidth(uint32_t c) {
    return 8u << ((c + 1) / 2);
}
uint32_t ZmdClassHeight(uint32_t c) {
    return 8u << (c / 2);
}

// A node of the atlas tree, a rectangle of its class's size. Child links are indices into the node
// vector, -1 for none; key stays -1 in inner nodes and in leaves that got no texture.
struct ZmdNode {
    uint32_t cls;
    int32_t child[2];
    int32_t key; // leaves: the texture index
};

// Walks down from node n, whose corner is (x, y). An even class is square and splits into an upper
// and a lower half, an odd one is twice as wide as high and splits side by side: 16 x 16 gives two
// 16 x 8, each of which gives two 8 x 8.
void ZmdPlace(const std::vector<ZmdNode>& nodes, int32_t n, uint32_t x, uint32_t y,
              uint32_t (*positions)[2]) {
    const ZmdNode& node = nodes[size_t(n)];
    if (node.key >= 0) {
        positions[node.key][0] = x;
        positions[node.key][1] = y;
        return;
    }
    if (node.child[0] >= 0)
        ZmdPlace(nodes, node.child[0], x, y, positions);
    if (node.child[1] >= 0) {
        if (node.cls % 2 == 0)
            ZmdPlace(nodes, node.child[1], x, y + ZmdClassHeight(node.cls) / 2, positions);
        else
            ZmdPlace(nodes, node.child[1], x + ZmdClassWidth(node.cls) / 2, y, positions);
    }
}

// Rounds down to a multiple of 32, below zero too: 60 gives 32, -1 gives -32, -32 stays.
int64_t ZmdFloor32(int64_t v) {
    return v >= 0 ? v & ~int64_t(31) : -((-v + 31) & ~int64_t(31));
}

} // namespace

const ZonesModelServices* ZonesModels() {
    return &s_zmdModels;
}

void ZonesSetModelServices(const ZonesModelServices* services) {
    // The table is copied, so the caller's need not outlive the call; null brings the defaults
    // back.
    s_zmdModels = services ? *services : ZMD_NULL_MODELS;
    const ZonesModelServices& d = ZMD_NULL_MODELS;
    ZonesModelServices& s = s_zmdModels;
    ZmdFill(&s.readCollision, d.readCollision);
    ZmdFill(&s.pointLit, d.pointLit);
}

// Records are cached under the lowered name and held by unique_ptr, so a returned pointer stays
// valid while the list grows. A failed read is cached as well, with default values, and the file
// is not asked for again.
const ZoneModelRecord* ZonesModelRecord(MapZones* z, const std::u16string& fileName) {
    const std::u16string key = ZmdLower(fileName);
    if (auto it = z->modelByName.find(key); it != z->modelByName.end())
        return z->modelRecords[it->second].get();
    auto rec = std::make_unique<ZoneModelRecord>();
    rec->name = fileName;
    uint32_t typeWord = 0;
    CArray<uint8_t> records;
    if (s_zmdModels.readCollision(fileName.c_str(), &typeWord, &records)) {
        // Records are 16 bytes each; a shorter rest at the end is ignored.
        for (uint32_t at = 0; at + 16 <= records.Count(); at += 16) {
            const uint8_t* r = records.Ptr() + at;
            const uint32_t kind = ByteLoadLe32(r);
            const float a = ZmdSane(ByteLoadLeF32(r + 4)), b = ZmdSane(ByteLoadLeF32(r + 8));
            if (kind == 0) {
                // Only the first nonzero height of kind 0 sets the top, while the last such record
                // sets the fade. With a = 100 and b = 1000 the fade is 1000 x 5.2083335 /
                // 0.767327, about 6788.
                if (rec->top == 0)
                    rec->top = b;
                const float fade = std::max(b, 2 * a) * 5.2083335f / 0.767327f;
                rec->fadeDistance = std::clamp(fade, 3000.0f, 16000.0f);
            } else if (kind == 1) {
                // Kind 1 overrides a top taken from kind 0; a later kind 0 replaces it only if it
                // is 0.
                rec->radius = a;
                rec->top = b;
            }
        }
        rec->fadeExempt = (typeWord >> 6) & 1;
    }
    // The size before the push is the index the new record gets, so the name must be entered
    // first.
    z->modelByName.emplace(key, uint32_t(z->modelRecords.size()));
    z->modelRecords.push_back(std::move(rec));
    return z->modelRecords.back().get();
}

const ZoneCover* ZonesFindCover(const MapZones* z, const std::u16string& fileName) {
    const std::u16string key = ZmdLower(fileName);
    for (const ZoneCover& c : z->cover)
        if (ZmdLower(c.name) == key)
            return &c;
    return nullptr;
}

bool ZonesPackAtlas(uint32_t count, const uint32_t (*sizes)[2], uint32_t (*positions)[2],
                    uint32_t atlas[2]) {
    constexpr uint32_t CLASSES = 17;
    uint32_t nodesOf[CLASSES] = {};
    std::vector<uint32_t> keys(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w = sizes[i][0], h = sizes[i][1];
        // Sizes out of range, higher than wide or more than twice as wide as high get the smallest
        // place.
        if (w < 8 || w > 512 || h < 8 || h > 512 || w < h || w > 2 * h)
            w = h = 8;
        // The area picks the class: 64 x 64 = 2^12 gives class 6.
        const uint32_t cls = MathHighBitPos(w * h) - 6;
        keys[i] = cls << 16 | i;
        ++nodesOf[cls];
        positions[i][0] = positions[i][1] = 0;
    }
    // Two nodes of one class fill one of the next, rounded up. Four 32 x 16 textures (class 3)
    // need two nodes of class 4 and one of class 5, so the atlas becomes 64 x 32.
    for (uint32_t c = 1; c < CLASSES; ++c)
        nodesOf[c] += (nodesOf[c - 1] + 1) / 2;
    if (nodesOf[CLASSES - 1] >= 2) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        atlas[0] = atlas[1] = 2048;
        return false;
    }
    // Shrinks the root while a single node of the class below holds everything. With no textures
    // the counts are 0, not 1, and the atlas stays 2048 x 2048.
    uint32_t root = CLASSES - 1;
    while (root > 0 && nodesOf[root - 1] == 1)
        --root;
    atlas[0] = ZmdClassWidth(root);
    atlas[1] = ZmdClassHeight(root);
    if (!count)
        return true;
    // Largest class first, and within a class the higher index first.
    std::sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a > b; });
    // The tree, level by level from the root: each node takes the next two nodes of the class
    // below as its children while any remain; a node left without children takes the next key.
    std::vector<ZmdNode> nodes;
    nodes.push_back(ZmdNode{root, {-1, -1}, -1});
    std::vector<int32_t> level{0};
    size_t nextKey = 0;
    for (uint32_t c = root + 1; c-- > 0;) {
        std::vector<int32_t> below;
        if (c > 0)
            for (uint32_t i = 0; i < nodesOf[c - 1]; ++i) {
                below.push_back(int32_t(nodes.size()));
                nodes.push_back(ZmdNode{c - 1, {-1, -1}, -1});
            }
        size_t used = 0;
        for (int32_t n : level) {
            if (used < below.size()) {
                nodes[size_t(n)].child[0] = below[used++];
                if (used < below.size())
                    nodes[size_t(n)].child[1] = below[used++];
            } else if (nextKey < keys.size()) {
                // Parents come first in each level, so the childless nodes of a class number
                // exactly its textures, and the sorted keys meet nodes of their own size.
                nodes[size_t(n)].key = int32_t(keys[nextKey++] & 0xFFFF);
            }
        }
        level = std::move(below);
    }
    ZmdPlace(nodes, 0, 0, 0, positions);
    return true;
}

// Fills two parallel lists, each cover once, from the level-0 layers of referenced definitions.
// The pointers lead into z->cover and hold only while that list is unchanged.
void ZonesCoverInUse(const MapZones* z, std::vector<const ZoneCover*>* covers,
                     std::vector<std::u16string>* names) {
    covers->clear();
    names->clear();
    for (const auto& def : z->defs) {
        if (!def || !def->refCount)
            continue;
        for (const ZoneLayer& layer : def->layers) {
            if (layer.level != 0)
                continue;
            for (uint32_t i = 0; i < layer.modelCount; ++i) {
                const std::u16string& name = layer.models[i].name;
                const ZoneCover* cover = ZonesFindCover(z, name);
                if (!cover || std::find(covers->begin(), covers->end(), cover) != covers->end())
                    continue;
                covers->push_back(cover);
                names->push_back(name);
            }
        }
    }
}

uint32_t ZonesCoverWidth(uint32_t sizeCode) {
    return ZmdClassWidth(sizeCode);
}
uint32_t ZonesCoverHeight(uint32_t sizeCode) {
    return ZmdClassHeight(sizeCode);
}

void ZonesReleaseCluster(ZoneCluster* c) {
    *c = ZoneCluster{};
}

void ZonesBuildCluster(MapZones* z, uint32_t index, int32_t bx, int32_t by, uintptr_t) {
    ZoneMap& m = z->map;
    // Leaves before the reset, so the slot keeps its old cluster.
    if (index >= m.clusters.size() || z->collector)
        return;
    ZoneCluster& c = m.clusters[index];
    ZonesReleaseCluster(&c);
    float sumZ = 0;
    uint32_t props = 0;
    for (int32_t y = by; y < by + 4; ++y)
        for (int32_t x = bx; x < bx + 4; ++x) {
            ZoneProp* first;
            uint32_t mask;
            const uint32_t k = ZonesReadCell(z, 0, x, y, &first, &mask);
            for (uint32_t i = 0; i < k; ++i) {
                ++props;
                sumZ += first[i].position.z;
            }
        }
    // A block without props leaves its slot reset, and the mean below never divides by 0.
    if (!props)
        return;
    const ZoneLevel& lv = m.levels[0];
    c.centre[0] = float(bx) * 96.0f + 192.0f;
    c.centre[1] = float(by) * 96.0f + 192.0f;
    c.meanZ = sumZ / float(props);
    // Light chunks are 32 cells wide, counted from the left bound and down from the top one. With
    // bounds of +-64, block (-4, -4) gives 32 and 64: chunk (1, 2), offset (3072, 3072), the
    // negated lower corner of that chunk.
    const int64_t chunkX = ZmdFloor32(int64_t(bx) - lv.bounds[0]);
    const int64_t chunkY = ZmdFloor32(int64_t(lv.bounds[3]) - by - 4);
    c.lightOffset[0] = -96.0f * float(lv.bounds[0] + chunkX);
    c.lightOffset[1] = -96.0f * float(lv.bounds[3] - chunkY - 32);
    c.block[0] = bx;
    c.block[1] = by;
    c.lightChunk[0] = int32_t(chunkX / 32);
    c.lightChunk[1] = int32_t(chunkY / 32);
    // A new stamp per build, never 0.
    if (++m.clusterBuilds == 0)
        ++m.clusterBuilds;
    c.stamp = m.clusterBuilds;
    c.alpha = 255;
}

void ZonesClusterFade(const MapZones* z, ZoneCluster* c) {
    const ZoneMap& m = z->map;
    // With detail 1, R is 23 x 96 = 2208 and the fade starts at 1440; at 1824 half is left, alpha
    // 128.
    const float R = float(ZoneHalfSize(0, m.detail) - 1) * 96.0f;
    const float dx = c->centre[0] - m.camera.x, dy = c->centre[1] - m.camera.y;
    const float d2 = dx * dx + dy * dy;
    float o = 1.0f;
    // Written as a negation so that a NaN distance also ends up invisible.
    if (!(d2 <= R * R)) {
        o = 0.0f;
    } else if (d2 > (R - 768.0f) * (R - 768.0f)) {
        const float d = MathSqrt(d2);
        o = std::max(1.0f - (d - (R - 768.0f)) / 768.0f, 0.0f);
    }
    c->alpha = uint8_t(std::lround(std::min(o, 1.0f) * 255.0f));
}

void ZonesAdvanceWind(MapZones* z, float seconds, float windStrength) {
    ZoneMap& m = z->map;
    const float next = std::fmod(m.windPhase + seconds * windStrength, 6.2831855f);
    // A phase that is not finite would spoil every later sum, so the old one is kept.
    if (std::isfinite(next))
        m.windPhase = next;
}
