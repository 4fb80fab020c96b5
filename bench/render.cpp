// Render submission: 5,000 submodels per frame culled, sorted into their groups and written as
// draw batches, handed to a checking driver layer that walks every record. The peer is a plain
// loop over flat records doing the same sorting and record writing into the same layer.
#include "gr/render.h"
#include "bench/bench_ratio.h"
#include "gr/devframe.h"
#include "gr/geoset.h"
#include "gr/material.h"
#include "gr/model.h"
#include "gr/texop.h"
#include "gr/vertex.h"
#include "gr/xform.h"

#include <array>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr unsigned MODELS = 50;
constexpr unsigned SUBMODELS = 100; // per model: 5,000 in all
constexpr unsigned MATERIALS = 8;
constexpr unsigned POSITIONS = 20;

// The checking layer: walks each batch item by item and checks sizes and types.
uint64_t s_draws = 0;
// When set, each draw is recorded with the program and material in force, for comparing the
// two sides' output once.
std::vector<std::array<uint32_t, 6>>* s_capture = nullptr;
// Tracks the last program and material set while walking, so that a captured draw carries the
// state in force. Both start unset in each call: a draw ahead of the first set record is captured
// with ~0.
uint32_t CheckingEntry(uint32_t, uint32_t bytes, void* records) {
    uint32_t program = ~0u, material = ~0u;
    const auto* p = static_cast<const uint8_t*>(records);
    for (uint32_t at = 0; at + sizeof(DdiCmdHead) <= bytes;) {
        const auto* head = reinterpret_cast<const DdiCmdHead*>(p + at);
        // A size below the head's would stall the walk (zero would repeat the same record
        // forever), and comparing with bytes - at instead of adding to at avoids wrapping around.
        if (head->bytes < sizeof(DdiCmdHead) || head->bytes > bytes - at)
            return DDI_ERR_UNKNOWN_COMMAND;
        if (head->type == DDI_CMD_DRAW_BATCH) {
            const auto* batch = reinterpret_cast<const DdiCmdDrawBatch*>(head);
            if (batch->batchBytes > bytes - at)
                return DDI_ERR_UNKNOWN_COMMAND;
            // The batch's head.bytes covers its own header; batchBytes covers the header and the
            // items behind it. Items are therefore stepped from sizeof *batch, relative to the
            // batch's start, and the outer walk jumps by batchBytes.
            for (uint32_t item = sizeof *batch; item < batch->batchBytes;) {
                const auto* h = reinterpret_cast<const DdiCmdHead*>(p + at + item);
                if (h->type == DDI_CMD_DRAW_GEOSET || h->type == DDI_CMD_DRAW_DYNAMIC) {
                    ++s_draws;
                    if (s_capture && h->type == DDI_CMD_DRAW_GEOSET) {
                        const auto* d = reinterpret_cast<const DdiCmdDraw*>(h);
                        // Flags, colour, sequence and the material's depth are left out, so
                        // comparing the two sides covers draw order, state and geometry but not
                        // those.
                        s_capture->push_back({program, material, d->modelId, d->submodel,
                                              d->geometryId, d->frustumId});
                    }
                } else if (h->type == DDI_CMD_SET_PROGRAM) {
                    program = reinterpret_cast<const DdiCmdSetProgram*>(h)->programId;
                } else if (h->type == DDI_CMD_SET_MATERIAL) {
                    material = reinterpret_cast<const DdiCmdSetMaterial*>(h)->materialId;
                } else {
                    return DDI_ERR_UNKNOWN_COMMAND;
                }
                item += h->bytes;
            }
            at += batch->batchBytes;
        } else {
            at += head->bytes;
        }
    }
    return DDI_OK;
}

class BenchTexture : public CIGrIdObject {
  public:
    BenchTexture() : CIGrIdObject(DDI_ID_TEXTURE) {}
};

// Owns what a frame needs, the same for both benchmarks. The checker is installed before the
// device is created and cleared after the device is closed, so the device has it as its driver
// entry for its whole life.
struct Scene {
    HGrDevice device = nullptr;
    std::vector<HANDLE> textures, materials, geosets;
    std::vector<HGrModel> models;

    Scene() {
        GrRegister();
        GrDdiSetEntry(GR_INTERFACE_D3D9, CheckingEntry);
        device = GrDeviceCreate(GR_INTERFACE_D3D9, 0, nullptr);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 1000, 1,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, 0}, Coord3f{1, 0, 0}, Coord3f{0, 0, 1});
        for (unsigned m = 0; m < MATERIALS; ++m) {
            textures.push_back(
                HandleCreate(new BenchTexture, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr));
            // Opaque state-sorted, opaque depth-sorted and translucent back-to-front groups.
            const bool translucent = m % 3 == 2;
            const uint32_t op = translucent ? GR_TEXOP_ADD : GR_TEXOP_LOAD;
            // Remainders 0, 1 and 2 give sort groups 2, 12 and 4: of the eight materials, 0, 3 and
            // 6 go to group 2, then 1, 4 and 7 to group 12, and 2 and 5 to group 4.
            const uint32_t sort = translucent ? 4 : (m % 3 == 0 ? 2 : 12);
            materials.push_back(
                GrMaterialCreate(1, &textures.back(), &op, nullptr, nullptr, nullptr, 0, sort));
        }
        for (unsigned g = 0; g < POSITIONS; ++g) {
            // The camera sits at the origin looking down +x, so these triangles stand 20 to 780
            // units ahead and within 3 units of the axis sideways. Keep them in view: the peer
            // takes every submodel without culling, and the two sides' draws match only if the
            // renderer culls none.
            const float x = 20.0f + 40.0f * float(g), y = float(g % 5) - 2;
            const float v[9] = {x, y + 1, -1, x, y - 1, -1, x, y, 1};
            const uint16_t i[3] = {0, 1, 2};
            geosets.push_back(GrGeosetCreate(3, GR_FVF_POSITION, v, 3, i, 0));
        }
        for (unsigned m = 0; m < MODELS; ++m) {
            std::vector<HANDLE> geo(SUBMODELS);
            std::vector<HGrMaterial> mat(SUBMODELS);
            for (unsigned s = 0; s < SUBMODELS; ++s) {
                // Neighbouring submodels get different geosets and materials, so the items arrive
                // unsorted: model 1, submodel 3 takes geoset 4 and material (7 + 3) % 8 = 2, a
                // translucent one.
                geo[s] = geosets[(m + s) % POSITIONS];
                mat[s] = materials[(m * 7 + s) % MATERIALS];
            }
            HGrModel model = GrModelCreate(SUBMODELS, geo.data(), mat.data(), nullptr, nullptr);
            GrModelSetTransformRef(model);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{float(m % 10), 0, 0});
            GrModelSetWorldTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD);
            models.push_back(model);
        }
    }
    ~Scene() {
        // Users are closed before what they use: models, then the geosets and materials they were
        // made from, then the textures behind the materials.
        for (HANDLE h : models)
            HandleClose(h);
        for (HANDLE h : geosets)
            HandleClose(h);
        for (HANDLE h : materials)
            HandleClose(h);
        for (HANDLE h : textures)
            HandleClose(h);
        HandleClose(device);
        GrDdiSetEntry(GR_INTERFACE_D3D9, nullptr);
    }
};

void BM_Submit5000_Ours(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        GrDeviceRenderModels(scene.device, MODELS, scene.models.data(), 0);
        GrDeviceFlush(scene.device);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MODELS * SUBMODELS);
}

// The peer: the same draw items as flat records, sorted by the same rules and written as the
// same batches into one byte buffer handed to the same layer.
struct Item {
    uint32_t group, program, material, frustum, model, index, geoset, flags, color;
    float depth;
};

void BM_Submit5000_PlainLoop(benchmark::State& state) {
    Scene scene;
    // Take the items as the renderer sees them once, with their depths, and its draws.
    std::vector<std::array<uint32_t, 6>> ours, plain;
    s_capture = &ours;
    GrDeviceRenderModels(scene.device, MODELS, scene.models.data(), 0);
    GrDeviceFlush(scene.device);
    s_capture = nullptr;
    bool compared = false;
    std::vector<Item> items;
    for (HGrModel h : scene.models)
        for (const Submodel& s : IGrModelFromHandle(h)->m_submodel)
            items.push_back({s.sortOrder, s.programId, s.materialId, s.frustumId, s.modelId,
                             s.index, s.geosetId, s.materialFlags, s.color, s.depth});
    std::vector<Item> groups[GR_SORTS];
    // Not reset between iterations: the items stay the same, so taking the minimum again gives the
    // same values.
    std::vector<float> materialDepth, programDepth;
    std::vector<uint8_t> queue;
    for (auto _ : state) {
        for (auto& g : groups)
            g.clear();
        for (const Item& it : items) {
            groups[it.group].push_back(it);
            // The tables are indexed by id and grow on demand: id 5 on an empty table makes six
            // slots, filled with 1e30 so that the first real depth wins the minimum.
            if (it.material >= materialDepth.size())
                materialDepth.resize(it.material + 1, 1e30f);
            if (it.program >= programDepth.size())
                programDepth.resize(it.program + 1, 1e30f);
            materialDepth[it.material] = std::min(materialDepth[it.material], it.depth);
            programDepth[it.program] = std::min(programDepth[it.program], it.depth);
        }
        auto state3 = [](const Item& a, const Item& b) {
            if (a.program != b.program)
                return a.program < b.program;
            if (a.material != b.material)
                return a.material < b.material;
            return a.frustum < b.frustum;
        };
        // Starts at 1, as the write loop below does: items in group 0 would be collected but
        // neither sorted nor drawn.
        for (uint32_t g = 1; g < GR_SORTS; ++g) {
            const uint32_t rule = GrSortGetRule(g);
            if (rule == GR_SORT_RULE_STATE) {
                std::sort(groups[g].begin(), groups[g].end(), state3);
            } else if (rule == GR_SORT_RULE_BACK_TO_FRONT) {
                // Blending depends on order, so depth comes first here even though it can cost
                // more state changes; state breaks ties.
                std::sort(groups[g].begin(), groups[g].end(), [&](const Item& a, const Item& b) {
                    return a.depth != b.depth ? a.depth > b.depth : state3(a, b);
                });
            } else {
                std::sort(groups[g].begin(), groups[g].end(), [&](const Item& a, const Item& b) {
                    // Near surfaces first, but with programs and materials kept together: a
                    // program whose nearest item is at 20 goes wholly before one whose nearest is
                    // at 60, even if it also has items at 700. The id test after the depth keeps
                    // two programs of equal nearest depth from interleaving.
                    if (programDepth[a.program] != programDepth[b.program])
                        return programDepth[a.program] < programDepth[b.program];
                    if (a.program != b.program)
                        return a.program < b.program;
                    if (materialDepth[a.material] != materialDepth[b.material])
                        return materialDepth[a.material] < materialDepth[b.material];
                    return state3(a, b);
                });
            }
        }
        queue.clear();
        auto put = [&queue](const void* record, size_t bytes) {
            const auto* p = static_cast<const uint8_t*>(record);
            queue.insert(queue.end(), p, p + bytes);
        };
        // Holds the batch's place with a size of zero, patched once the items are written. The
        // literal 16 in the heads has to equal the size of the struct that put copies, because the
        // walker steps by the head's value.
        const DdiCmdDrawBatch head = {{16, DDI_CMD_DRAW_BATCH}, 0, 0};
        put(&head, sizeof head);
        // ~0 stands for no id yet, so the first item writes both set records. No item is written
        // for group 0, so the first one also opens sequence 1.
        uint32_t program = ~0u, material = ~0u, group = 0, sequence = 0;
        for (uint32_t g = 1; g < GR_SORTS; ++g)
            for (const Item& it : groups[g]) {
                if (it.program != program) {
                    program = it.program;
                    const DdiCmdSetProgram cmd = {{16, DDI_CMD_SET_PROGRAM}, it.program, 0};
                    put(&cmd, sizeof cmd);
                }
                if (it.material != material) {
                    material = it.material;
                    const DdiCmdSetMaterial cmd = {
                        {16, DDI_CMD_SET_MATERIAL}, it.material, materialDepth[it.material]};
                    put(&cmd, sizeof cmd);
                }
                // A group shares one sequence number unless it is drawn back to front, where every
                // draw takes its own: three items in group 2, two in group 4 and five in group 12
                // get 1, then 2 and 3, then 4.
                if (g != group || GrSortGetRule(g) == GR_SORT_RULE_BACK_TO_FRONT)
                    ++sequence;
                group = g;
                const DdiCmdDraw draw = {{uint32_t(sizeof(DdiCmdDraw)), DDI_CMD_DRAW_GEOSET},
                                         it.model,
                                         it.index,
                                         it.geoset,
                                         it.frustum,
                                         it.flags,
                                         it.color,
                                         sequence,
                                         0,
                                         nullptr,
                                         0};
                put(&draw, sizeof draw);
            }
        const uint32_t total = uint32_t(queue.size());
        std::memcpy(queue.data() + offsetof(DdiCmdDrawBatch, batchBytes), &total, sizeof total);
        if (!compared)
            s_capture = &plain;
        CheckingEntry(1, total, queue.data());
        s_capture = nullptr;
        if (!compared) {
            compared = true;
            // The order of the draws counts too, and an empty capture fails, since two empty lists
            // would compare equal.
            if (plain != ours || ours.empty()) {
                state.SkipWithError("the plain loop drew differently from the renderer");
                break;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MODELS * SUBMODELS);
}

} // namespace

BENCHMARK(BM_Submit5000_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Submit5000_PlainLoop)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    // Looked up after the runs, from the results the reporter kept; if the command line filters
    // out one of the two, there is no ratio to print.
    if (auto ratio = reporter.Find("BM_Submit5000_Ours", "BM_Submit5000_PlainLoop"))
        benchratio::Report("BM_Submit5000_Ours", "BM_Submit5000_PlainLoop", *ratio);
    benchmark::Shutdown();
    return 0;
}
