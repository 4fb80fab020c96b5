// Model parse throughput against memcpy of the same bytes, and the per-frame animation of 1,000
// models of 50 bones (sequence advance and pose evaluation) against a plain loop that copies
// the same number of 3 x 4 matrices. The counter "ratio" is ours over the peer's.
#include "gr/xform.h"
#include "model/mdlanim.h"
#include "model/mdlfile.h"
#include "model/mdlpose.h"
#include "tests/model/mdl_writer.h"

#include "bench/bench_ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mdltest;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A skeleton of n bones in one chain of depth 8 branches, each with 10 keys on every track.
Buf BigSkeleton(uint32_t n) {
    Buf s = SkeletonHeader(n, 1);
    // The last field is 8 for each eighth bone except bone 0, and 0 for the others: with 50 bones,
    // that is bones 8, 16, 24, 32, 40 and 48.
    for (uint32_t i = 0; i < n; ++i)
        s.F32(float(i)).F32(1).F32(0).U32(i % 8 == 0 && i ? 8 : 0);
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<Key3> pos, scale;
        std::vector<Key4> rot;
        for (uint32_t k = 0; k < 10; ++k) {
            // Adding the bone index shifts each bone's curve, so neighbouring bones don't hold
            // equal keys.
            const float a = 0.1f * float(k + i);
            pos.push_back({k * 10000, std::sin(a), std::cos(a), 0});
            // A quaternion takes half the angle; the sine and cosine of the same half angle keep
            // it at unit length.
            rot.push_back({k * 10000, 0, std::sin(a / 2), 0, std::cos(a / 2)});
            scale.push_back({k * 10000, 1, 1, 1 + 0.01f * float(k)});
        }
        s.Add(BoneTracks(pos, rot, scale));
    }
    // The range ends on the last key's time, 9 * 10000.
    s.Add(SequenceRecord(0, 1, 0, 90000));
    return s;
}

void BM_SkeletonParse(benchmark::State& state) {
    const Buf chunk = BigSkeleton(200);
    std::vector<uint8_t> copy(chunk.size());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Declared inside the timed span, so constructing it counts, but it is destroyed at the
        // end of the pass, after both spans are closed.
        MdlSkeletonFile file;
        benchmark::DoNotOptimize(MdlParseSkeleton(chunk.data(), uint32_t(chunk.size()), &file));
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as read, so the memcpy can't be removed as a dead store.
        benchmark::ClobberMemory();
        peer += Seconds(start);
    }
    const double mb = double(chunk.size()) * double(state.iterations()) / 1e6;
    state.counters["ours_MB_per_s"] = ours > 0 ? mb / ours : 0;
    state.counters["memcpy_MB_per_s"] = peer > 0 ? mb / peer : 0;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("parse vs memcpy");
}

void BM_AnimateModels(benchmark::State& state) {
    const unsigned models = unsigned(state.range(0));
    const Buf chunk = BigSkeleton(50);
    ModelSkeleton skel(u"bench.mdl");
    skel.m_chunk.AddArray(chunk.data(), uint32_t(chunk.size()));
    // A nonzero result means failure here, while ModelRigBuild below signals it with false.
    if (MdlParseSkeleton(skel.m_chunk.Ptr(), skel.m_chunk.Count(), &skel.m_file)) {
        state.SkipWithError("fixture does not parse");
        return;
    }
    ModelSequence seq = {1, 0, 0, 90000, 1.0f, 0, 0, nullptr};
    ModelRig rig;
    if (!ModelRigBuild(&skel, &rig)) {
        state.SkipWithError("fixture has no rig");
        return;
    }
    // Sized once and not resized afterwards, because each ModelAnim keeps a pointer into flags.
    std::vector<uint32_t> flags(models);
    std::vector<ModelAnim> anims(models);
    for (unsigned i = 0; i < models; ++i) {
        anims[i].modelFlags = &flags[i];
        // Start times are spread 37 apart so the models sit at different points of the sequence;
        // model 999 starts at 36963, and the remainder would first wrap at model 2433.
        anims[i].primary = {0, int32_t(i * 37 % 90000), &seq};
    }
    ModelPose pose;
    std::vector<GrMatrix> source(50), dest(50);
    for (GrMatrix& m : source)
        m.SetIdentity();
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < models; ++i) {
            // Must come before the input is filled: it advances the model's sequences, whose times
            // are read below along with the returned w. The anims are not reset, so each iteration
            // goes on from where the last one stopped.
            const float w = ModelAdvanceSequences(&anims[i], 1666, nullptr);
            ModelPoseInput in;
            in.own = in.primary = in.blend = &rig;
            in.primaryTime = anims[i].primary.time;
            in.blendTime = anims[i].blend.time;
            in.w = w;
            ModelEvaluatePose(in, &pose);
            benchmark::DoNotOptimize(pose.worldSlots.Ptr());
        }
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < models; ++i) {
            std::memcpy(dest.data(), source.data(), sizeof(GrMatrix) * 50);
            benchmark::DoNotOptimize(dest.data());
            benchmark::ClobberMemory();
        }
        peer += Seconds(start);
    }
    // One iteration is one frame of all the models: 0.5 s over 250 iterations gives 2 ms.
    state.counters["ours_ms_per_frame"] = ours * 1e3 / double(state.iterations());
    state.counters["copy_ms_per_frame"] = peer * 1e3 / double(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.SetLabel("advance + pose of 50 bones (target under 2 ms a frame for 1000)");
}

} // namespace

BENCHMARK(BM_SkeletonParse);
// The argument reaches the benchmark as state.range(0), the number of models.
BENCHMARK(BM_AnimateModels)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchratio::RunAndReportCounterRatios(argc, argv, "memcpy, matrix copies (same run)");
}
