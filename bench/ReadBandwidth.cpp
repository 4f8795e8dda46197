// Read bandwidth of one core, with the widest vectors the processor has: the floor under a
// kernel that streams its data once. The bytes the room convolver reads per 512 samples in
// its steady state and during a roominess ramp, and those the live renderer's sum of
// products reads per block at orders 3 and 5 (so the time per iteration is that floor
// itself), and a buffer far beyond any cache.
//   build/bench/auralith_bench --benchmark_filter=ReadBandwidth

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/ReadBandwidth.cpp"
#include "BenchShare.h"

#include <hwy/aligned_allocator.h>
#include <hwy/foreach_target.h> // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ReadBandwidth
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

float SumAll (const float* data, std::size_t n)
{
    const hn::ScalableTag<float> d;
    const std::size_t lanes = hn::Lanes (d);
    auto a = hn::Zero (d), b = hn::Zero (d), c = hn::Zero (d), e = hn::Zero (d);
    for (std::size_t i = 0; i + 4 * lanes <= n; i += 4 * lanes)
    {
        a = hn::Add (a, hn::Load (d, data + i));
        b = hn::Add (b, hn::Load (d, data + i + lanes));
        c = hn::Add (c, hn::Load (d, data + i + 2 * lanes));
        e = hn::Add (e, hn::Load (d, data + i + 3 * lanes));
    }
    return hn::GetLane (hn::SumOfLanes (d, hn::Add (hn::Add (a, b), hn::Add (c, e))));
}
} // namespace HWY_NAMESPACE
} // namespace ReadBandwidth
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
long roomConvolverStreamedBytes();
long roomRampStreamedBytes();
long liveSoundFieldBytes (int order);

namespace ReadBandwidth
{
HWY_EXPORT (SumAll);

namespace
{
void BM_ReadBandwidth (benchmark::State& state)
{
    const auto floats = (std::size_t) state.range (0) / sizeof (float) / 64 * 64;
    auto data = hwy::AllocateAligned<float> (floats);
    for (std::size_t i = 0; i < floats; ++i)
        data[i] = (float) (i % 7);
    for (auto _ : state)
        benchmark::DoNotOptimize (HWY_DYNAMIC_DISPATCH (SumAll) (data.get(), floats));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) (floats * sizeof (float)));
}
BENCHMARK (BM_ReadBandwidth)
    ->Name ("ReadBandwidth")
    ->ArgName ("bytes")
    ->Arg (roomConvolverStreamedBytes())
    ->Arg (roomRampStreamedBytes())
    ->Arg (liveSoundFieldBytes (3))
    ->Arg (liveSoundFieldBytes (5))
    ->Arg (256L << 20)
    ->Unit (benchmark::kMicrosecond);
} // namespace
} // namespace ReadBandwidth
#endif
