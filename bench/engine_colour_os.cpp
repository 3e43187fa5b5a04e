// Cost per base sample of the colour saturator, the oversampler round trip and the whole wet
// path (SignalPath::processChannel) at each factor, one channel.

#include "engine/ColourSaturator.h"
#include "engine/Oversampler.h"
#include "engine/SignalPath.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// Every benchmark here runs 256-sample blocks of noise, taken in turn from a 4096-sample buffer,
// through one channel. The saturator and the oversampler are timed alone, then the wet path as a
// whole, with the same drive and bias as the saturator run. The processing objects are built
// before the timed loop and kept across blocks, so they run on as in a continuous stream. Samples
// are counted at the base rate whatever the factor, so the per-sample times of 1x, 2x and 4x
// compare directly.
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int signalLength = 4096;  // a multiple of blockSize

/** Items per second plus "per_sample": seconds per sample, shown with an SI prefix (n = ns). */
void reportPerSample(benchmark::State& state)
{
    const auto samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // The rate flag divides the samples by the CPU time and the invert flag turns that over: 1000
    // blocks in 1 ms are 256000 samples, shown as about 3.9 ns.
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<double> noise(unsigned seed)
{
    // A fixed seed gives the same samples on each run, so timings differ by the code and the
    // machine and not by the input.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-0.7, 0.7);
    std::vector<double> x(signalLength);
    for (auto& v : x)
        v = uniform(random);
    return x;
}

// FET at full colour and 10 dB of reduction, with its 4 dB emphasis: the costliest shaper.
const vesk::ColourTargets fetColour = vesk::colourTargets(vesk::Mode::fet, 1.0, 10.0, 1.0);

void Saturator(benchmark::State& state)
{
    vesk::ColourChannel channel;
    channel.prepare(rate);
    channel.setEmphasis(4.0);
    const std::vector<double> x = noise(1);
    int start = 0;
    for (auto _ : state)
    {
        // atanh once per base sample, as the engine does.
        for (int i = 0; i < blockSize; ++i)
        {
            const double ab = vesk::colourAtanhBias(fetColour.drive, fetColour.bias);
            benchmark::DoNotOptimize(vesk::saturate(channel, x[start + i], fetColour.drive, fetColour.bias, ab));
        }
        // The sixteenth block takes start to 4096, which wraps to 0. The bound holds because
        // signalLength is a multiple of blockSize; otherwise x[start + i] could run past the end.
        start = (start + blockSize) % signalLength;
    }
    reportPerSample(state);
}

// Expects a factor of 2 or 4: anything but 2 takes the two-stage route below. Nothing is done to
// the subsamples between going up and coming down, so the time is that of the resampling alone.
void runOversampler(benchmark::State& state, int factor)
{
    vesk::Oversampler os;
    os.prepare(rate);
    os.setFactor(factor);
    const std::vector<double> x = noise(2);
    int start = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const vesk::SubSamples u = vesk::upsample(os.stage1, x[start + i]);
            double y;
            if (factor == 2)
            {
                y = vesk::downsample(os.stage1, u.first, u.second);
            }
            else
            {
                // At 4x the second stage splits each of the first stage's two subsamples again,
                // making four. They come down in the reverse nesting, the second stage's pairs
                // first and then v0 with v1, and each stage receives its values in time order.
                const vesk::SubSamples a = vesk::upsample(os.stage2, u.first);
                const vesk::SubSamples b = vesk::upsample(os.stage2, u.second);
                const double v0 = vesk::downsample(os.stage2, a.first, a.second);
                const double v1 = vesk::downsample(os.stage2, b.first, b.second);
                y = vesk::downsample(os.stage1, v0, v1);
            }
            benchmark::DoNotOptimize(y);
        }
        start = (start + blockSize) % signalLength;
    }
    reportPerSample(state);
}

// The factor is bound in small wrappers because the registered function receives just the state;
// the wrapper's name becomes the name in the report.
void OversamplerRoundTrip2x(benchmark::State& state) { runOversampler(state, 2); }
void OversamplerRoundTrip4x(benchmark::State& state) { runOversampler(state, 4); }

void runSignalPath(benchmark::State& state, int factor)
{
    vesk::SignalPath path;
    // Two channels because reconfigure is handed the array, although the loop runs channel 0
    // alone.
    vesk::ColourChannel colour[2];
    path.prepare(rate);
    for (auto& c : colour)
        c.setEmphasis(4.0);
    vesk::WetParams wet;
    wet.drive = fetColour.drive;
    wet.bias = fetColour.bias;
    // Worked out once, since drive and bias stay fixed for the run; the saturator benchmark pays
    // for this call on every sample instead. It must follow the two assignments it reads.
    wet.atanhBias = vesk::colourAtanhBias(wet.drive, wet.bias);
    wet.makeupGain = 1.5;
    wet.mixAmount = 0.8;
    // The blend comes out of the reconfiguration, so this has to follow prepare and come before
    // the first sample.
    wet.osPathBlend = path.reconfigure(factor, 0, colour, true);
    const std::vector<double> x = noise(3);
    int start = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            path.currentGain = 0.3162;  // 10 dB of reduction
            const double gI = path.alignGain();
            // The delayed sample from lookahead is what gets processed. One gI serves both this
            // call and advance, which closes the sample, so a second channel would have to be
            // processed before advance.
            benchmark::DoNotOptimize(path.processChannel(0, path.lookahead(0, x[start + i]), gI, wet, colour[0]));
            path.advance(gI);
        }
        start = (start + blockSize) % signalLength;
    }
    reportPerSample(state);
}

void SignalPathColour1x(benchmark::State& state) { runSignalPath(state, 1); }
void SignalPathColour2x(benchmark::State& state) { runSignalPath(state, 2); }
void SignalPathColour4x(benchmark::State& state) { runSignalPath(state, 4); }
} // namespace

// Registered outside the unnamed namespace, which works because its names are visible throughout
// the same source file.
BENCHMARK(Saturator);
BENCHMARK(OversamplerRoundTrip2x);
BENCHMARK(OversamplerRoundTrip4x);
BENCHMARK(SignalPathColour1x);
BENCHMARK(SignalPathColour2x);
BENCHMARK(SignalPathColour4x);
