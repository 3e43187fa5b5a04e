// vesk-demo-signal: writes a short drum-and-bass test loop (kick, snare, hats, a bass note) as a
// 32-bit float stereo WAV, so the renderer has programme-like material to work on without any
// outside audio file.
//
//   vesk-demo-signal OUTPUT [seconds] [sample-rate]

#include "framework/FrameworkLog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double tempoBpm = 120.0;

/** One-pole low-pass, used to shape the noise of snare and hats. */
struct OnePole
{
    double state = 0.0;
    double coefficient = 0.0;
    void setCutoff(double hz, double rate) { coefficient = 1.0 - std::exp(-2.0 * pi * hz / rate); }
    double process(double x) { return state += (x - state) * coefficient; }
};

void render(juce::AudioBuffer<float>& out, double rate)
{
    const int length = out.getNumSamples();
    const double beat = 60.0 / tempoBpm;
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    OnePole snareTone, hatLow, bassFilter;
    snareTone.setCutoff(3500.0, rate);
    hatLow.setCutoff(6000.0, rate);
    bassFilter.setCutoff(400.0, rate);
    double kickPhase = 0.0, bassPhase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double beatPos = t / beat;
        const double inBeat = (beatPos - std::floor(beatPos)) * beat;        // seconds since the beat
        const int beatIndex = static_cast<int>(std::floor(beatPos));
        const double eighth = beat * 0.5;
        const double inEighth = std::fmod(t, eighth);

        // Kick on every beat: a pitch sweep 150 -> 45 Hz with a fast decay.
        const double kickHz = 45.0 + 105.0 * std::exp(-inBeat * 30.0);
        kickPhase += 2.0 * pi * kickHz / rate;
        const double kick = std::sin(kickPhase) * std::exp(-inBeat * 7.0) * 0.9;

        // Snare on beats 2 and 4: filtered noise and a 190 Hz body.
        double snare = 0.0;
        const double n = noise(random);
        const double shaped = snareTone.process(n);
        if (beatIndex % 2 == 1)
            snare = (shaped * 1.6 + 0.4 * std::sin(2.0 * pi * 190.0 * inBeat)) * std::exp(-inBeat * 18.0) * 0.55;

        // Closed hats on every eighth: noise minus its low part.
        const double hat = (n - hatLow.process(n)) * std::exp(-inEighth * 60.0) * 0.18;

        // Bass: a low A held per bar, a soft saw through a low-pass.
        const double bar = beatPos / 4.0;
        const double inBar = (bar - std::floor(bar)) * 4.0 * beat;
        bassPhase += 55.0 / rate;
        const double saw = 2.0 * (bassPhase - std::floor(bassPhase)) - 1.0;
        const double bassEnvelope = std::min(1.0, inBar * 40.0) * std::exp(-inBar * 0.8);
        const double bass = bassFilter.process(saw) * bassEnvelope * 0.5;

        const double left = kick + snare * 0.9 + hat * 1.1 + bass;
        const double right = kick + snare * 1.0 + hat * 0.8 + bass;
        out.setSample(0, i, static_cast<float>(left * 0.5));
        out.setSample(1, i, static_cast<float>(right * 0.5));
    }
}
} // namespace

int main(int argc, char** argv)
{
    vesk::installFrameworkLog();
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vesk-demo-signal OUTPUT [seconds] [sample-rate]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 8.0;
    const double rate = argc > 3 ? std::atof(argv[3]) : 48000.0;
    if (! (seconds > 0.0 && seconds <= 600.0) || ! (rate >= 8000.0 && rate <= 384000.0))
    {
        std::fprintf(stderr, "vesk-demo-signal: seconds must be 0..600 and the rate 8000..384000\n");
        return 2;
    }

    juce::AudioBuffer<float> audio(2, static_cast<int>(seconds * rate));
    render(audio, rate);

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr && stream->openedOk())
        writer.reset(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf(stderr, "vesk-demo-signal: cannot write %s\n", argv[1]);
        return 1;
    }
    stream.release();
    const bool ok = writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    writer.reset();
    return ok ? 0 : 1;
}
