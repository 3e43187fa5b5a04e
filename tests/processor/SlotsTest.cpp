// A/B: two complete settings, the live one and the other. Switching and copying, both saved
// with the state and restored with it, an older state without B, a version 4 state in a build
// without slots, and a switch heard as the same parameter changes made by a host.

#include "ProcessorTestSupport.h"

#include "params/ParameterIds.h"
#include "processor/StateReader.h"
#include "support/StateReading.h"

#include <functional>
#include <string>

namespace vesk::testing
{
namespace
{

namespace id = params::id;

/** Threshold and mode, live and in the other slot: enough to tell settings apart. */
struct Probe
{
    Slot active;
    float liveThreshold, liveMode, otherThreshold, otherMode;
};

Probe probe(VeskProcessor& processor)
{
    const auto other = processor.slots.otherSetting();
    const auto real = [&](const char* parameterId, float normalised) {
        return processor.valueTreeState.getParameter(parameterId)->convertFrom0to1(normalised);
    };
    const auto index = [](const char* parameterId) {
        for (size_t i = 0; i < params::numParameters; ++i)
            if (std::string(params::hostOrder[i]) == parameterId)
                return i;
        return params::numParameters;
    };
    return { processor.getActiveSlot(), parameterValue(processor, id::threshold), parameterValue(processor, id::mode),
             real(id::threshold, other.values[index(id::threshold)]), real(id::mode, other.values[index(id::mode)]) };
}

/** Saves the state and loads it into a fresh processor, which replaces the old one. */
void reopen(std::unique_ptr<VeskProcessor>& processor)
{
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    processor = std::make_unique<VeskProcessor>();
    ASSERT_TRUE(processor->loadState(saved.getData(), static_cast<int>(saved.getSize())));
}

void loadText(VeskProcessor& processor, const std::string& text)
{
    const auto block = wrapXmlText(text);
    ASSERT_TRUE(processor.loadState(block.getData(), static_cast<int>(block.getSize()))) << text;
}

const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

struct SlotCase
{
    const char* name;
    std::function<void(std::unique_ptr<VeskProcessor>&)> actions;
    Probe expected;
};

TEST(Slots, SwitchCopySaveAndRestore)
{
    juce::ScopedJuceInitialiser_GUI framework;
    constexpr float bus = 1.0f, fet = 2.0f, opto = 3.0f, defaultThreshold = -18.0f;
    const SlotCase cases[] = {
        { "a fresh instance: B is A", [](auto&) {}, { Slot::a, defaultThreshold, bus, defaultThreshold, bus } },
        { "A edited, then B live",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->switchToSlot(Slot::b);
          },
          { Slot::b, defaultThreshold, bus, -30.0f, bus } },
        { "each slot keeps its own",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->switchToSlot(Slot::b);
              setParameter(*p, id::mode, fet);
              p->switchToSlot(Slot::a);
          },
          { Slot::a, -30.0f, bus, defaultThreshold, fet } },
        { "switching to the live slot changes nothing",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->switchToSlot(Slot::a);
          },
          { Slot::a, -30.0f, bus, defaultThreshold, bus } },
        { "copy A to B with A live",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->copySlot(Slot::a);
          },
          { Slot::a, -30.0f, bus, -30.0f, bus } },
        { "copy A to B with B live",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->switchToSlot(Slot::b);
              setParameter(*p, id::mode, opto);
              p->copySlot(Slot::a);
          },
          { Slot::b, -30.0f, bus, -30.0f, bus } },
        { "copy B to A with B live",
          [](auto& p) {
              p->switchToSlot(Slot::b);
              setParameter(*p, id::mode, opto);
              p->copySlot(Slot::b);
          },
          { Slot::b, defaultThreshold, opto, defaultThreshold, opto } },
        { "saved and restored with B live",
          [](auto& p) {
              setParameter(*p, id::threshold, -30.0f);
              p->switchToSlot(Slot::b);
              setParameter(*p, id::mode, fet);
              reopen(p);
          },
          { Slot::b, defaultThreshold, fet, -30.0f, bus } },
        { "saved and restored with A live",
          [](auto& p) {
              p->switchToSlot(Slot::b);
              setParameter(*p, id::mode, fet);
              p->switchToSlot(Slot::a);
              setParameter(*p, id::threshold, -24.0f);
              reopen(p);
          },
          { Slot::a, -24.0f, bus, defaultThreshold, fet } },
        { "a version 3 state loads into A, B equal to A",
          [](auto& p) {
              p->switchToSlot(Slot::b);
              loadText(*p, head + "<STATE stateVersion=\"3\"><PARAM id=\"threshold\" value=\"-33\"/><PARAM id=\"mode\" value=\"3\"/></STATE>");
          },
          { Slot::a, -33.0f, opto, -33.0f, opto } },
        { "a version 4 state without its SLOT: B is A",
          [](auto& p) {
              loadText(*p, head + "<STATE stateVersion=\"4\" activeSlot=\"1\"><PARAM id=\"threshold\" value=\"-33\"/></STATE>");
          },
          { Slot::b, -33.0f, bus, -33.0f, bus } },
        { "a SLOT lacking entries: those at their defaults",
          [](auto& p) {
              loadText(*p, head + "<STATE stateVersion=\"4\"><PARAM id=\"threshold\" value=\"-33\"/><PARAM id=\"mode\" value=\"3\"/>"
                                  "<SLOT><PARAM id=\"threshold\" value=\"-12\"/></SLOT></STATE>");
          },
          { Slot::a, -33.0f, opto, -12.0f, bus } },
        // Found by fuzzing the state: a child with an id is a parameter's entry whatever its
        // tag, as the parameter tree has always read it, so an older state's migration reaches it.
        { "a SLOT with an id in an older state is an entry, migrated",
          [](auto& p) { loadText(*p, head + "<STATE><SLOT id=\"mode\" value=\"3\"/></STATE>"); },
          { Slot::a, defaultThreshold, 0.0f, defaultThreshold, 0.0f } },
        { "the slot is the SLOT without an id",
          [](auto& p) {
              loadText(*p, head + "<STATE stateVersion=\"4\"><SLOT id=\"threshold\" value=\"-33\"/>"
                                  "<SLOT><PARAM id=\"mode\" value=\"2\"/></SLOT></STATE>");
          },
          { Slot::a, -33.0f, bus, defaultThreshold, fet } },
        { "a stored slot value beyond the range is held at its end",
          [](auto& p) {
              loadText(*p, head + "<STATE stateVersion=\"4\"><SLOT><PARAM id=\"threshold\" value=\"-500\"/>"
                                  "<PARAM id=\"mode\" value=\"nan\"/></SLOT></STATE>");
          },
          { Slot::a, defaultThreshold, bus, -60.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = std::make_unique<VeskProcessor>();
        c.actions(processor);
        const auto got = probe(*processor);
        EXPECT_EQ(got.active, c.expected.active);
        EXPECT_FLOAT_EQ(got.liveThreshold, c.expected.liveThreshold);
        EXPECT_FLOAT_EQ(got.liveMode, c.expected.liveMode);
        EXPECT_FLOAT_EQ(got.otherThreshold, c.expected.otherThreshold);
        EXPECT_FLOAT_EQ(got.otherMode, c.expected.otherMode);
    }
}

// A build without slots read a state's root entries and replaced its parameter tree with the
// whole tree, carrying unknown children along unread: from a version 4 state it gets the live
// slot, whichever that is.
TEST(Slots, ABuildWithoutSlotsLoadsTheLiveSlotOfAVersionFourState)
{
    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor saver;
    setParameter(saver, id::threshold, -30.0f);
    saver.switchToSlot(Slot::b);
    setParameter(saver, id::threshold, -10.0f);
    juce::MemoryBlock saved;
    saver.getStateInformation(saved);

    VeskProcessor older;
    older.valueTreeState.replaceState(state::readWrappedState(saved.getData(), static_cast<int>(saved.getSize())));
    EXPECT_FLOAT_EQ(parameterValue(older, id::threshold), -10.0f);
}

// A switch moves the parameters that differ, each inside a gesture, and the engine glides into
// the new values as into any host change: the output is the same, bit for bit, as that of a
// processor whose host set those parameters at the same block.
TEST(Slots, ASwitchSoundsAsTheSameParameterChangesMadeByAHost)
{
    juce::ScopedJuceInitialiser_GUI framework;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    VeskProcessor switched, hosted;
    for (auto* processor : { &switched, &hosted })
    {
        setParameter(*processor, id::threshold, -40.0f);
        setParameter(*processor, id::ratio, 8.0f);
        processor->setBusesLayout(makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()));
        processor->prepareToPlay(sampleRate, blockSize);
    }
    // B: A with threshold 0 dB and makeup +6 dB; A live again.
    switched.copySlot(Slot::a);
    switched.switchToSlot(Slot::b);
    setParameter(switched, id::threshold, 0.0f);
    setParameter(switched, id::makeup, 6.0f);
    switched.switchToSlot(Slot::a);

    juce::AudioBuffer<float> a(2, blockSize), b(2, blockSize);
    juce::MidiBuffer midi;
    const auto tone = sine(0.5, 440.0, sampleRate, 40 * blockSize);
    struct HostView : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
    } view;
    for (int block = 0; block < 40; ++block)
    {
        if (block == 10)
        {
            switched.addListener(&view);
            switched.switchToSlot(Slot::b);
            switched.removeListener(&view);
            setParameter(hosted, id::threshold, 0.0f);
            setParameter(hosted, id::makeup, 6.0f);
        }
        for (auto* buffer : { &a, &b })
            for (int c = 0; c < 2; ++c)
                buffer->copyFrom(c, 0, tone.data() + block * blockSize, blockSize);
        switched.processBlock(a, midi);
        hosted.processBlock(b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << "block " << block << ", channel " << c << ", sample " << i;
    }
    EXPECT_EQ(view.begins, 2) << "threshold and makeup";
    EXPECT_EQ(view.ends, 2);
    EXPECT_FLOAT_EQ(parameterValue(switched, id::makeup), 6.0f);
}

} // namespace
} // namespace vesk::testing
