// The processor in-process: bus layouts, latency reporting and its debounce (checked against
// the delay measured in the output), tail length, the editor feed, sidechain keying rules and
// the transport hand-over.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"
#include "processor/LatencyUpdate.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <random>
#include <thread>

namespace vesk::testing
{
namespace
{

namespace id = params::id;
using Set = juce::AudioChannelSet;

// ---------------------------------------------------------------------------------------------
// Layouts

struct LayoutCase
{
    const char* name;
    Set input, output, sidechain;
    bool accepted;
};

TEST(ProcessorLayout, AcceptsEqualMonoOrStereoMainsAndAnOptionalMonoOrStereoKey)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    const LayoutCase cases[] = {
        { "mono, no key", Set::mono(), Set::mono(), Set::disabled(), true },
        { "mono, mono key", Set::mono(), Set::mono(), Set::mono(), true },
        { "mono, stereo key", Set::mono(), Set::mono(), Set::stereo(), true },
        { "stereo, no key", Set::stereo(), Set::stereo(), Set::disabled(), true },
        { "stereo, mono key", Set::stereo(), Set::stereo(), Set::mono(), true },
        { "stereo, stereo key", Set::stereo(), Set::stereo(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), Set::disabled(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), Set::disabled(), false },
        { "no input, stereo out", Set::disabled(), Set::stereo(), Set::disabled(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), Set::disabled(), false },
        { "3-channel key", Set::stereo(), Set::stereo(), Set::createLCR(), false },
        { "quad key", Set::stereo(), Set::stereo(), Set::quadraphonic(), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(processor.checkBusesLayoutSupported(makeLayout(c.input, c.sidechain, c.output)), c.accepted) << c.name;
    }

    // Without a second input bus in the layout only the main rule applies.
    juce::AudioProcessor::BusesLayout mainsOnly;
    mainsOnly.inputBuses.add(Set::stereo());
    mainsOnly.outputBuses.add(Set::stereo());
    EXPECT_TRUE(processor.isBusesLayoutSupported(mainsOnly));
}

TEST(ProcessorLayout, DeclaresInputOutputAndAnEnabledStereoSidechain)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    for (auto* bus : { processor.getBus(true, 0), processor.getBus(true, 1), processor.getBus(false, 0) })
    {
        EXPECT_TRUE(bus->isEnabled()) << bus->getName();
        EXPECT_EQ(bus->getCurrentLayout(), Set::stereo()) << bus->getName();
    }
}

// ---------------------------------------------------------------------------------------------
// Latency

/** lowBandNoise (support/TestSignals.h) from a seed. */
std::vector<float> lowBandNoise(double sampleRate, int numSamples, unsigned seed)
{
    std::mt19937 random(seed);
    return testing::lowBandNoise(static_cast<size_t>(numSamples), sampleRate, random);
}

using testing::measureDelay;

/** A transparent setting: no reduction (ratio 1), no colour, so the output is the delayed input. */
void makeTransparent(VeskProcessor& processor, float mode)
{
    setParameter(processor, id::mode, mode);
    setParameter(processor, id::ratio, 1.0f);
    setParameter(processor, id::threshold, 0.0f);
    setParameter(processor, id::colour, 0.0f);
}

class ProcessorLatency : public ProcessorFixture
{
protected:
    /** Delay of a mono transparent run measured in the output. */
    double measuredDelay(double sampleRate)
    {
        const int numSamples = static_cast<int>(sampleRate * 0.4);
        const auto input = lowBandNoise(sampleRate, numSamples, 7);
        const auto output = run({ input }, {}, 512);
        // Search around the report: a delay outside this range shows up as an edge lag.
        const int reported = processor->getLatencySamples();
        return measureDelay(input, output[0], std::max(0, reported - 16), reported + 16,
                            static_cast<size_t>(sampleRate * 0.1));
    }
};

// The oversampler's delay is not an integer; the report rounds it, so the measured delay lies
// within half a sample of the report, plus the estimate's own error (a few hundredths here).
constexpr double delayTolerance = 0.6;

TEST_F(ProcessorLatency, ReportAfterPrepareMatchesTheDelayInTheOutput)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const float qualities[] = { 0.0f, 1.0f, 2.0f };
    const float lookaheads[] = { 0.0f, 5.0f };
    const float modes[] = { 0.0f, 1.0f };
    for (double rate : rates)
        for (float quality : qualities)
            for (float lookahead : lookaheads)
                for (float mode : modes)
                {
                    processor = std::make_unique<VeskProcessor>();
                    makeTransparent(*processor, mode);
                    setParameter(*processor, id::oversampling, quality);
                    setParameter(*processor, id::lookahead, lookahead);
                    prepare(makeLayout(Set::mono(), Set::disabled()), rate, 512);

                    const int factor = quality < 0.5f ? 1 : (quality < 1.5f ? 2 : 4);
                    const int reported = processor->getLatencySamples();
                    const auto where = ::testing::Message() << rate << " Hz, quality " << quality << ", lookahead "
                                                            << lookahead << " ms, mode " << mode;
                    EXPECT_EQ(processor->getPublishedOversamplingFactor(), factor) << where;
                    EXPECT_EQ(reported, latencySamplesFor(factor, lookahead, rate)) << where;
                    if (factor == 1)
                    {
                        EXPECT_EQ(reported, std::lround(lookahead * 0.001 * rate)) << where;
                    }
                    EXPECT_NEAR(measuredDelay(rate), reported, delayTolerance) << where;
                }
}

TEST_F(ProcessorLatency, LookaheadReachesHostAndEngineOnlyAfterTheControlRests)
{
    const double rate = 48000.0;
    makeTransparent(*processor, 1.0f);
    prepare(makeLayout(Set::mono(), Set::disabled()), rate, 512);
    const int before = processor->getLatencySamples();
    const int lookaheadSamples = 240; // 5 ms at 48 kHz

    // Six ticks (300 ms) with the control at rest after the tick that saw it move.
    setParameter(*processor, id::lookahead, 5.0f);
    for (int tick = 1; tick <= 6; ++tick)
    {
        processor->updateLatency(false);
        EXPECT_EQ(processor->getLatencySamples(), before) << "tick " << tick;
        EXPECT_EQ(processor->getPublishedLookaheadMs(), 0.0f) << "tick " << tick;
    }
    EXPECT_NEAR(measuredDelay(rate), before, delayTolerance) << "the engine must still run without lookahead";

    processor->updateLatency(false);
    EXPECT_EQ(processor->getLatencySamples(), before + lookaheadSamples);
    EXPECT_EQ(processor->getPublishedLookaheadMs(), 5.0f);
    EXPECT_NEAR(measuredDelay(rate), before + lookaheadSamples, delayTolerance);

    // A control that keeps moving never settles: nothing changes however long it moves.
    for (int tick = 1; tick <= 20; ++tick)
    {
        setParameter(*processor, id::lookahead, 5.0f + 0.1f * static_cast<float>(tick));
        processor->updateLatency(false);
        EXPECT_EQ(processor->getLatencySamples(), before + lookaheadSamples) << "moving, tick " << tick;
    }
    for (int tick = 0; tick <= 6; ++tick)
        processor->updateLatency(false);
    EXPECT_EQ(processor->getLatencySamples(), before + 336); // 7.0 ms
}

TEST_F(ProcessorLatency, QualityChangeIsPublishedOnTheNextTick)
{
    prepare(makeLayout(Set::stereo(), Set::disabled()), 48000.0, 256);
    const int highQuality = processor->getLatencySamples();
    ASSERT_GT(highQuality, 0);

    setParameter(*processor, id::oversampling, 0.0f);
    processor->updateLatency(false);
    EXPECT_EQ(processor->getLatencySamples(), 0);
    EXPECT_EQ(processor->getPublishedOversamplingFactor(), 1);

    setParameter(*processor, id::oversampling, 2.0f);
    processor->updateLatency(false);
    EXPECT_EQ(processor->getPublishedOversamplingFactor(), 4);
    EXPECT_GT(processor->getLatencySamples(), highQuality);
    EXPECT_EQ(processor->getLatencySamples(), latencySamplesFor(4, 0.0f, 48000.0));
}

TEST_F(ProcessorLatency, AStateLoadedOffTheMessageThreadReachesTheNextBlock)
{
    // Hosts load states from threads of their own; the lookahead stored in the state must be
    // the engine's and the host's from the first block after the load, not six ticks later.
    const double rate = 48000.0;
    makeTransparent(*processor, 1.0f);
    prepare(makeLayout(Set::mono(), Set::disabled()), rate, 512);
    const int before = processor->getLatencySamples();
    const int lookaheadSamples = 960; // 20 ms at 48 kHz

    VeskProcessor source;
    makeTransparent(source, 1.0f);
    setParameter(source, id::lookahead, 20.0f);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    bool loaded = false;
    std::thread host([&] { loaded = processor->loadState(state.getData(), static_cast<int>(state.getSize())); });
    host.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(processor->getPublishedLookaheadMs(), 20.0f);
    EXPECT_EQ(processor->getLatencySamples(), before + lookaheadSamples);
    EXPECT_NEAR(measuredDelay(rate), before + lookaheadSamples, delayTolerance);

    // The timer's ticks after the load keep it: the load is not a control still moving.
    for (int tick = 0; tick < 8; ++tick)
        processor->updateLatency(false);
    EXPECT_EQ(processor->getPublishedLookaheadMs(), 20.0f);
    EXPECT_EQ(processor->getLatencySamples(), before + lookaheadSamples);
}

/** Counts the latency changes a host is told about. */
struct LatencyReports : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++count;
    }
};

TEST_F(ProcessorLatency, ANewInstanceReportsItsLatencyBeforeTheTimerRuns)
{
    // The starting settings' latency is there from construction; the timer's ticks, which a
    // Linux host's setup can overlap, report nothing until a setting changes.
    EXPECT_EQ(processor->getLatencySamples(), latencySamplesFor(processor->getPublishedOversamplingFactor(),
                                                                processor->getPublishedLookaheadMs(), 44100.0));
    EXPECT_GT(processor->getLatencySamples(), 0);
    LatencyReports reports;
    processor->addListener(&reports);
    for (int tick = 0; tick < 10; ++tick)
        processor->updateLatency(false);
    EXPECT_EQ(reports.count, 0);

    setParameter(*processor, id::oversampling, 0.0f);
    processor->updateLatency(false);
    EXPECT_EQ(reports.count, 1);
    EXPECT_EQ(processor->getLatencySamples(), 0);
    processor->removeListener(&reports);
}

TEST_F(ProcessorLatency, PrepareIgnoresTheDebounce)
{
    // prepareToPlay publishes whatever the controls say, even a lookahead that just moved.
    setParameter(*processor, id::lookahead, 10.0f);
    processor->updateLatency(false);
    prepare(makeLayout(Set::stereo(), Set::disabled()), 44100.0, 256);
    EXPECT_EQ(processor->getPublishedLookaheadMs(), 10.0f);
    EXPECT_EQ(processor->getLatencySamples(), latencySamplesFor(2, 10.0f, 44100.0));
}

// ---------------------------------------------------------------------------------------------
// Tail

struct TailCase
{
    float mode, releaseMs;
    bool autoRelease;
    double seconds;
};

TEST(ProcessorTail, FollowsReleaseAndCharacter)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const TailCase cases[] = {
        { 1.0f, 120.0f, false, 1.6 },      // defaults: BUS, 5 x 120 ms + 1 s
        { 0.0f, 5.0f, false, 1.025 },      // CLEAN at the shortest release
        { 2.0f, 400.0f, false, 3.0 },      // FET
        { 3.0f, 120.0f, false, 5.8 },      // OPTO: 40 x
        { 4.0f, 500.0f, false, 21.0 },     // VARI-MU: 40 x
        { 0.0f, 200.0f, true, 9.0 },       // auto release: 40 x
        { 1.0f, 2500.0f, true, 30.0 },     // limited to 30 s
        { 7.0f, 120.0f, false, 1.6 },      // a reserved mode counts as neither OPTO nor VARI-MU
    };
    for (const auto& c : cases)
    {
        VeskProcessor processor;
        setParameter(processor, id::mode, c.mode);
        setParameter(processor, id::release, c.releaseMs);
        setParameter(processor, id::autoRelease, c.autoRelease ? 1.0f : 0.0f);
        // The release value passes the parameter's float mapping, so it is exact to about 1e-7.
        EXPECT_NEAR(processor.getTailLengthSeconds(), c.seconds, 1e-4)
            << "mode " << c.mode << ", release " << c.releaseMs << ", auto " << c.autoRelease;
    }
}

// ---------------------------------------------------------------------------------------------
// Editor feed

class ProcessorFeed : public ProcessorFixture
{
};

TEST_F(ProcessorFeed, HoldsTheLargestPeakUntilTakenAndCountsBlocks)
{
    prepare(makeLayout(Set::mono(), Set::disabled()), 48000.0, 64);
    auto& feed = processor->editorFeed;
    const auto constant = [](float value) { return std::vector<float>(64, value); };

    run({ constant(0.5f) }, {}, 64);
    run({ constant(0.1f) }, {}, 64);
    // Two blocks without a take keep the louder one; a mono block fills both sides.
    const double loud = 20.0 * std::log10(0.5);
    EXPECT_NEAR(feed.inputPeakDb.load(), loud, 1e-4);
    EXPECT_NEAR(feed.inputLeftDb.load(), loud, 1e-4);
    EXPECT_NEAR(feed.inputRightDb.load(), loud, 1e-4);
    EXPECT_EQ(feed.blockCounter.load(), 2);

    EXPECT_NEAR(EditorFeed::take(feed.inputPeakDb, EditorFeed::idleLevelDb), loud, 1e-4);
    EXPECT_EQ(feed.inputPeakDb.load(), EditorFeed::idleLevelDb);

    run({ constant(0.1f) }, {}, 64);
    EXPECT_NEAR(feed.inputPeakDb.load(), -20.0, 1e-4);
    EXPECT_NEAR(feed.inputLeftDb.load(), loud, 1e-4) << "an untaken field keeps its maximum";
    EXPECT_EQ(feed.blockCounter.load(), 3);
}

TEST(EditorFeedFold, RaisesLevelsAndCopiesDuckFields)
{
    EditorFeed feed;
    BlockMeters first;
    first.inputPeakDb = -12.0f;
    first.gainReductionDb = 6.0f;
    first.keyPeakDb = -3.0f;
    first.duckPhase = 0.25f;
    first.duckSynced = 1;
    first.duckActive = 1;
    feed.fold(first);

    BlockMeters second;
    second.inputPeakDb = -20.0f;
    second.gainReductionDb = 2.0f;
    second.outputRightDb = -8.0f;
    second.duckPhase = 0.5f;
    feed.fold(second);

    EXPECT_EQ(feed.inputPeakDb.load(), -12.0f);
    EXPECT_EQ(feed.gainReductionDb.load(), 6.0f);
    EXPECT_EQ(feed.keyPeakDb.load(), -3.0f);
    EXPECT_EQ(feed.outputRightDb.load(), -8.0f);
    EXPECT_EQ(feed.outputLeftDb.load(), EditorFeed::idleLevelDb);
    EXPECT_EQ(feed.duckPhase.load(), 0.5f) << "duck fields are copied, not folded";
    EXPECT_EQ(feed.duckSynced.load(), 0);
    EXPECT_EQ(feed.duckActive.load(), 0);
    EXPECT_EQ(feed.blockCounter.load(), 2);

    EXPECT_EQ(EditorFeed::take(feed.gainReductionDb, EditorFeed::idleGainReductionDb), 6.0f);
    EXPECT_EQ(feed.gainReductionDb.load(), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Sidechain

class ProcessorSidechain : public ProcessorFixture
{
protected:
    std::vector<float> runLoudSine(const Set& sidechain, bool externalKey, const std::vector<float>& key)
    {
        processor = std::make_unique<VeskProcessor>();
        setParameter(*processor, id::mode, 0.0f);
        setParameter(*processor, id::knee, 0.0f);
        setParameter(*processor, id::autoMakeup, 1.0f);
        setParameter(*processor, id::extKey, externalKey ? 1.0f : 0.0f);
        prepare(makeLayout(Set::stereo(), sidechain), 48000.0, 480);
        const auto input = sine(0.5, 1000.0, 48000.0, 24000);
        return run({ input, input }, { key }, 480)[0];
    }
};

TEST_F(ProcessorSidechain, WithoutKeyChannelsExternalKeyingFallsBackToTheMainInput)
{
    // Auto makeup depends on whether external keying is in force, so the two runs are equal
    // only if the processor cleared the switch for lack of key channels.
    const auto internal = runLoudSine(Set::disabled(), false, {});
    const auto external = runLoudSine(Set::disabled(), true, {});
    EXPECT_EQ(processor->editorFeed.sidechainConnected.load(), 0);
    ASSERT_EQ(internal.size(), external.size());
    EXPECT_TRUE(std::equal(internal.begin(), internal.end(), external.begin()));
    // And the run compressed as keyed from itself: CLEAN, knee 0, -18 dB at 4:1 turns the
    // -6.02 dB peak into 8.99 dB of reduction, and auto makeup adds back half the 13.5 dB the
    // curve takes at 0 dBFS.
    const double inputRmsDb = 20.0 * std::log10(0.5 / std::sqrt(2.0));
    const double reductionDb = (20.0 * std::log10(0.5) + 18.0) * 0.75;
    EXPECT_NEAR(rmsDb(internal, 12000, 24000), inputRmsDb - reductionDb + 0.5 * 13.5, 0.05);
}

TEST_F(ProcessorSidechain, AConnectedKeyDrivesTheDetector)
{
    const std::vector<float> silentKey(24000, 0.0f);
    const auto keyed = runLoudSine(Set::mono(), true, silentKey);
    EXPECT_EQ(processor->editorFeed.sidechainConnected.load(), 1);
    // Keyed from silence: no reduction and no auto makeup (external keying disables it).
    EXPECT_NEAR(rmsDb(keyed, 12000, 24000), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 0.05);
    EXPECT_LT(processor->editorFeed.keyPeakDb.load(), -99.0f);
}

// ---------------------------------------------------------------------------------------------
// Transport

struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

class ProcessorTransport : public ProcessorFixture
{
};

TEST_F(ProcessorTransport, DuckFollowsAPlayingHostPosition)
{
    FakePlayHead playHead;
    processor->setPlayHead(&playHead);
    setParameter(*processor, id::duck, 1.0f);
    prepare(makeLayout(Set::stereo(), Set::disabled()), 48000.0, 256);
    const std::vector<float> silence(256, 0.0f);

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(120.0);
    info.setPpqPosition(8.25);
    info.setPpqPositionOfLastBarStart(8.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature { 6, 8 });
    playHead.position = info;
    run({ silence, silence }, {}, 256);
    EXPECT_EQ(processor->editorFeed.duckSynced.load(), 1);

    // A play head without a position: the engine gets no fresh snapshot and runs free.
    playHead.position = {};
    run({ silence, silence }, {}, 256);
    EXPECT_EQ(processor->editorFeed.duckSynced.load(), 0);

    info.setIsPlaying(false);
    playHead.position = info;
    run({ silence, silence }, {}, 256);
    EXPECT_EQ(processor->editorFeed.duckSynced.load(), 0) << "a stopped transport does not sync";

    processor->setPlayHead(nullptr);
}

} // namespace
} // namespace vesk::testing
