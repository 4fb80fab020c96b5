// Particle simulation: a cloud's step over 10,000 particles against a plain structure-of-arrays
// loop doing the same arithmetic (ageing, drag and acceleration, the bounding box).
#include "gr/cloud.h"
#include "bench/bench_ratio.h"
#include "gr/cloud_local.h"

#include "base/rtl/crtrand.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Steps the same 10,000 particles through GrCloudUpdate and through a plain loop over separate
// float arrays. Particles makes the common starting state, and ToSoa splits it up for the loop.
// Before the cloud is timed, SameSteps moves both sides ten steps and compares positions, so the
// cloud's timed steps continue from the tenth while the plain loop's start from the first. main
// passes the two benchmark names on for the ratio.
constexpr unsigned PARTICLES = 10000;
constexpr float STEP = 1.0f / 60;

// A draw of 0 gives lo and one of 32767 gives hi.
float Rand(float lo, float hi) {
    return lo + (hi - lo) * float(CrtRand()) / 32767.0f;
}

// The same particles for both: positions in a box, velocities up, a lifetime longer than any run.
std::vector<IGrParticle> Particles() {
    // Seeding on each call is what makes repeated calls return identical particles. Values in
    // braces are evaluated left to right, so the draws always land in x, y, z order.
    CrtSrand(7);
    std::vector<IGrParticle> out(PARTICLES);
    for (IGrParticle& p : out) {
        p.position = {Rand(-10, 10), Rand(-10, 10), Rand(0, 5)};
        p.velocity = {Rand(-1, 1), Rand(-1, 1), Rand(2, 4)};
        p.acceleration = {0, 0, -9.8f};
        p.invMass = 1;
        p.age = 0;
        p.lifetime = 1e9f;
        p.rotation = 0;
    }
    return out;
}

// Index i is the same particle in all the arrays, so they must keep equal lengths.
struct Soa {
    std::vector<float> px, py, pz, vx, vy, vz, ax, ay, az, age, life;
};

Soa ToSoa(const std::vector<IGrParticle>& start) {
    Soa s;
    for (const IGrParticle& p : start) {
        s.px.push_back(p.position.x), s.py.push_back(p.position.y), s.pz.push_back(p.position.z);
        s.vx.push_back(p.velocity.x), s.vy.push_back(p.velocity.y), s.vz.push_back(p.velocity.z);
        s.ax.push_back(p.acceleration.x), s.ay.push_back(p.acceleration.y);
        s.az.push_back(p.acceleration.z);
        s.age.push_back(p.age), s.life.push_back(p.lifetime);
    }
    return s;
}

void SoaStep(Soa& s, float box[6]) {
    // The same 0.5 is handed to GrCloudCreate below; with different values SameSteps would see the
    // positions drift apart.
    const float drag = 0.5f, t = STEP;
    constexpr float INF = std::numeric_limits<float>::infinity();
    // The box is minimum x, y, z and then maximum x, y, z. It starts inside out, so the first
    // particle sets both ends.
    box[0] = box[1] = box[2] = INF;
    box[3] = box[4] = box[5] = -INF;
    size_t n = s.px.size();
    for (size_t i = n; i-- > 0;) {
        s.age[i] += t;
        if (s.age[i] > s.life[i]) {
            --n; // not reached: the lifetimes outlast the run
            continue;
        }
        // The change in velocity is worked out first, and the position then moves by the old
        // velocity plus half of it. With vz 3 and az -9.8, dvz is (-9.8 - 1.5) / 60 = -0.188, and
        // pz rises by (3 - 0.094) / 60 = 0.048. The velocity must be updated after the position,
        // which needs the old one.
        const float dvx = t * (s.ax[i] - drag * s.vx[i]);
        const float dvy = t * (s.ay[i] - drag * s.vy[i]);
        const float dvz = t * (s.az[i] - drag * s.vz[i]);
        s.px[i] += t * (s.vx[i] + dvx / 2);
        s.py[i] += t * (s.vy[i] + dvy / 2);
        s.pz[i] += t * (s.vz[i] + dvz / 2);
        s.vx[i] += dvx, s.vy[i] += dvy, s.vz[i] += dvz;
        box[0] = s.px[i] < box[0] ? s.px[i] : box[0];
        box[1] = s.py[i] < box[1] ? s.py[i] : box[1];
        box[2] = s.pz[i] < box[2] ? s.pz[i] : box[2];
        box[3] = s.px[i] > box[3] ? s.px[i] : box[3];
        box[4] = s.py[i] > box[4] ? s.py[i] : box[4];
        box[5] = s.pz[i] > box[5] ? s.pz[i] : box[5];
    }
}

// Ten steps of the cloud against ten of the plain loop from the same particles, once before
// timing: the same arithmetic must give the same positions.
bool SameSteps(benchmark::State& state, HGrCloud handle, const CIGrCloud* cloud) {
    Soa s = ToSoa(Particles());
    float box[6];
    for (int k = 0; k < 10; ++k) {
        GrCloudUpdate(handle, STEP, nullptr, 0, nullptr);
        SoaStep(s, box);
    }
    // A differing count ends the comparison before the loop indexes the cloud's array.
    bool same = cloud->m_particleArray.Count() == PARTICLES;
    for (unsigned i = 0; same && i < PARTICLES; ++i) {
        const Coord3f& p = cloud->m_particleArray[i].position;
        // Compares by index, so the cloud has to keep its particles in order. The tolerance lets
        // rounding differ, and a NaN fails it.
        same = std::fabs(p.x - s.px[i]) <= 1e-4f && std::fabs(p.y - s.py[i]) <= 1e-4f &&
               std::fabs(p.z - s.pz[i]) <= 1e-4f;
    }
    if (!same)
        state.SkipWithError("the cloud and the plain loop moved the particles differently");
    return same;
}

void BM_CloudStep_Ours(benchmark::State& state) {
    HGrCloud handle = GrCloudCreate(0, 1, Coord3f{0, 0, 0}, Coord3f{0, 0, -9.8f}, 0.5f,
                                    GrRange{1e9f, 1e9f}, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    CIGrCloud* cloud = IGrCloudFromHandle(handle);
    const std::vector<IGrParticle> start = Particles();
    // Puts the particles straight into the cloud's array, so it holds the very set the plain loop
    // starts from.
    cloud->m_particleArray.AddArray(start.data(), PARTICLES);
    if (!SameSteps(state, handle, cloud)) {
        HandleClose(handle);
        return;
    }
    for (auto _ : state) {
        GrCloudUpdate(handle, STEP, nullptr, 0, nullptr);
        // Together with ClobberMemory this makes the compiler treat the particles as read after
        // each step, so no step's writes can be dropped.
        benchmark::DoNotOptimize(cloud->m_particleArray.Ptr());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PARTICLES);
    HandleClose(handle);
}

void BM_CloudStep_Soa(benchmark::State& state) {
    Soa s = ToSoa(Particles());
    float box[6];
    for (auto _ : state) {
        SoaStep(s, box);
        // Nothing else reads the box; without this the compiler could leave out the minimum and
        // maximum work.
        benchmark::DoNotOptimize(box);
        benchmark::DoNotOptimize(s.px.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * PARTICLES);
}

BENCHMARK(BM_CloudStep_Ours);
BENCHMARK(BM_CloudStep_Soa);

} // namespace

int main(int argc, char** argv) {
    // The first name is the side whose time is divided by the second's, and both must equal the
    // registered function names.
    const char* const pairs[][2] = {{"BM_CloudStep_Ours", "BM_CloudStep_Soa"}};
    return benchratio::RunAndPrintRatios(argc, argv, pairs, 1);
}
