#include "processor/VeskProcessor.h"

#include "editor/VeskEditor.h"
#include "engine/DspMath.h"
#include "framework/FrameworkLog.h"
#include "params/Parameters.h"
#include "processor/Programs.h"
#include "processor/StatePersistence.h"
#include "processor/Vst3StateBound.h"

#include <algorithm>

namespace vesk
{

namespace
{
// The framework's log is taken over as the module (or the standalone application) loads: the
// format wrappers assert before any processor exists, and a host's console is no place for it.
const bool frameworkLogInstalled = (installFrameworkLog(), true);

const juce::String pluginName { "Vesk Compressor" };
const juce::String loadPresetStep { "Load preset " };

constexpr int maxKeyChannels = 2;

// Tail: the release stage decays over a few release times; the slower characters (and the
// programme-dependent release) need many more.
constexpr double tailReleaseMultiple = 5.0;
constexpr double slowTailReleaseMultiple = 40.0;
constexpr double tailBaseSeconds = 1.0;
constexpr double maxTailSeconds = 30.0;

bool isOn(const std::atomic<float>* value) noexcept
{
    return value->load() > 0.5f;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

juce::AudioProcessor::BusesProperties VeskProcessor::defaultBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), true);
}

VeskProcessor::VeskProcessor()
    : juce::AudioProcessor(defaultBuses()),
      valueTreeState(*this, nullptr, "STATE", params::createLayout()),
      undoHistory(*this, slots, [this] { updateLatency(true); }),
      parameterPointers(valueTreeState),
      programSettings(programs::makeSettings(*this))
{
    slots.setOther(captureSetting(*this)); // B starts as A
    bypassParameter = valueTreeState.getParameter(params::id::bypass);
    publishedOversamplingFactor.exchange(oversamplingFactorFor(parameterPointers.oversampling->load()));
    const float lookaheadMs = parameterPointers.lookahead->load();
    lookaheadDebounce.pendingMs = lookaheadMs;
    lookaheadDebounce.stableTicks = LookaheadDebounce::settledTicks;
    publishedLookaheadMs.exchange(lookaheadMs);
    // The latency of the starting settings is reported now, while nothing listens, so the timer
    // has only changes to report. Under Linux the plug-in's own message thread runs the timer
    // while the host sets the new instance up on its thread; a first report from the timer
    // there raced that setup.
    setLatencySamples(latencySamplesFor(publishedOversamplingFactor.load(), lookaheadMs, currentSampleRate.load()));
    startTimerHz(timerHz);
}

VeskProcessor::~VeskProcessor()
{
    stopTimer();
}

const juce::String VeskProcessor::getName() const
{
    return pluginName;
}

bool VeskProcessor::sidechainBusEnabled() const noexcept
{
    if (getBusCount(true) < 2)
        return false;
    const auto* bus = getBus(true, 1);
    return bus != nullptr && bus->isEnabled();
}

void VeskProcessor::prepareToPlay(double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    currentSampleRate.exchange(sampleRate);
    const int32_t factor = oversamplingFactorFor(parameterPointers.oversampling->load());
    const float lookaheadMs = parameterPointers.lookahead->load();
    publishedOversamplingFactor.exchange(factor);
    publishedLookaheadMs.exchange(lookaheadMs);

    auto settings = parameterPointers.makeEngineSettings(factor, lookaheadMs);
    if (! sidechainBusEnabled())
        settings.externalKey = false;

    engine.setSettings(settings);
    engine.historyRing = &editorFeed.historyRing;
    engine.prepare(sampleRate);
    setLatencySamples(engine.latencySamples());
}

void VeskProcessor::releaseResources()
{
}

void VeskProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    auto mainBuffer = getBusBuffer(buffer, false, 0);
    const int numMain = std::min(getChannelCountOfBus(true, 0), mainBuffer.getNumChannels());
    for (int channel = std::max(numMain, 0); channel < mainBuffer.getNumChannels(); ++channel)
        mainBuffer.clear(channel, 0, numSamples);

    const float* keyChannels[maxKeyChannels] = {};
    int numKey = 0;
    if (sidechainBusEnabled())
    {
        const auto keyBuffer = getBusBuffer(buffer, true, 1);
        numKey = std::min(keyBuffer.getNumChannels(), maxKeyChannels);
        for (int channel = 0; channel < numKey; ++channel)
            keyChannels[channel] = keyBuffer.getReadPointer(channel);
    }
    editorFeed.sidechainConnected.store(numKey > 0 ? 1 : 0, std::memory_order_relaxed);

    auto settings = parameterPointers.makeEngineSettings(publishedOversamplingFactor.load(),
                                                          publishedLookaheadMs.load());
    settings.externalKey = settings.externalKey && numKey > 0;
    engine.setSettings(settings);

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            TransportSnapshot& snapshot = engine.transport;
            snapshot.isPlaying = position->getIsPlaying() ? 1 : 0;
            const auto ppq = position->getPpqPosition();
            snapshot.hasPpqPosition = ppq.hasValue() ? 1 : 0;
            snapshot.ppqPosition = ppq.orFallback(0.0);
            const auto barStart = position->getPpqPositionOfLastBarStart();
            snapshot.hasBarStart = barStart.hasValue() ? 1 : 0;
            snapshot.barStartPpq = barStart.orFallback(0.0);
            snapshot.bpm = position->getBpm().orFallback(0.0);
            snapshot.quarterNotesPerBar = 0.0;
            if (const auto signature = position->getTimeSignature())
                if (signature->numerator > 0 && signature->denominator > 0)
                    snapshot.quarterNotesPerBar = signature->numerator * 4.0 / signature->denominator;
            snapshot.valid = 1;
        }
    }

    const auto meters = engine.processBlock(mainBuffer.getArrayOfWritePointers(), numMain, numSamples,
                                            numKey > 0 ? keyChannels : nullptr, numKey);
    editorFeed.fold(meters);
}

double VeskProcessor::getTailLengthSeconds() const
{
    const Mode mode = modeFromIndex(dsp::roundIndex(parameterPointers.mode->load()));
    const bool slowRelease = isOn(parameterPointers.autoRelease) || mode == Mode::opto || mode == Mode::variMu;
    const double multiple = slowRelease ? slowTailReleaseMultiple : tailReleaseMultiple;
    const double seconds = multiple * parameterPointers.release->load() * 0.001 + tailBaseSeconds;
    return dsp::clamp(seconds, tailBaseSeconds, maxTailSeconds);
}

bool VeskProcessor::acceptsMidi() const
{
    return false;
}

bool VeskProcessor::producesMidi() const
{
    return false;
}

void VeskProcessor::reset()
{
    engine.reset();
}

juce::AudioProcessorParameter* VeskProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* VeskProcessor::createEditor()
{
    return new VeskEditor(*this);
}

bool VeskProcessor::hasEditor() const
{
    return true;
}

int VeskProcessor::getNumPrograms()
{
    return programs::count();
}

int VeskProcessor::getCurrentProgram()
{
    return currentProgram.load();
}

void VeskProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= programs::count())
        return;
    currentProgram.exchange(index);
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        pendingProgram.exchange(-1);
        loadProgram(index);
        return;
    }
    if (wrapperType == wrapperType_VST3)
    {
        // The wrapper changes programs from the audio thread; posting a message from there may
        // lock or allocate, so the message thread's timer picks the program up at its next tick.
        pendingProgram.exchange(index);
        return;
    }
    restoreProgram(index);
}

const juce::String VeskProcessor::getProgramName(int index)
{
    return programs::name(index);
}

void VeskProcessor::changeProgramName(int, const juce::String&)
{
}

void VeskProcessor::loadPendingProgram()
{
    const int index = pendingProgram.exchange(-1);
    if (index >= 0)
        loadProgram(index);
}

void VeskProcessor::loadProgram(int index)
{
    loadSetting(programs::name(index), programSettings[static_cast<size_t>(index)]);
    updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void VeskProcessor::restoreProgram(int index)
{
    applySetting(*this, programSettings[static_cast<size_t>(index)], false);
    undoHistory.noteRestore();
    if (wrapperType == wrapperType_LV2)
        announceLoadedValues();
    publishLoadedLatency();
}

presets::PresetList VeskProcessor::listUserPresets() const
{
    return presets::listUserPresets(presets::userPresetFolder());
}

presets::Outcome VeskProcessor::saveUserPreset(const juce::String& name)
{
    return presets::writePreset(presets::userPresetFolder(), name, state::presetText(*this, captureSetting(*this)));
}

presets::Outcome VeskProcessor::loadUserPreset(const juce::File& file)
{
    Setting setting;
    auto outcome = presets::readPreset(*this, file, setting);
    if (! outcome.done)
        return outcome;
    loadSetting(outcome.name, setting);
    return outcome;
}

void VeskProcessor::loadSetting(const juce::String& name, const Setting& setting)
{
    auto target = undoHistory.snapshot();
    target.live = setting;
    undoHistory.perform(loadPresetStep + name, target);
    presetMark.set(name, *this);
}

void VeskProcessor::switchToSlot(Slot slot)
{
    const auto now = undoHistory.snapshot();
    if (slot == now.activeSlot)
        return;
    undoHistory.perform(juce::String("Switch to ") + slotName(slot), { slot, now.other, now.live });
}

void VeskProcessor::copySlot(Slot from)
{
    auto target = undoHistory.snapshot();
    if (from == target.activeSlot)
        target.other = target.live;
    else
        target.live = target.other;
    undoHistory.perform(juce::String("Copy ") + slotName(from) + " to " + slotName(otherSlot(from)), target);
}

void VeskProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    state::save(valueTreeState, editorFeed, slots, destData);
}

void VeskProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    loadState(data, sizeInBytes);
}

bool VeskProcessor::loadState(const void* data, int sizeInBytes)
{
    if (data != nullptr && sizeInBytes > 0 && wrapperType == wrapperType_VST3)
        sizeInBytes = static_cast<int>(state::boundedVst3StateSize(data, static_cast<size_t>(sizeInBytes), state::maxWrappedStateBytes));
    if (! state::load(*this, valueTreeState, editorFeed, slots, data, sizeInBytes))
        return false;
    // A restored state is a new starting point: no program of it, nothing to undo into it, and
    // a program chosen before it arrived must not land on it.
    pendingProgram.exchange(-1);
    currentProgram.exchange(0);
    undoHistory.noteRestore();
    if (wrapperType == wrapperType_LV2)
        announceLoadedValues();
    publishLoadedLatency();
    return true;
}

void VeskProcessor::publishLoadedLatency()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateLatency(true);
        return;
    }
    // Hosts load states from threads of their own (a VST3 host's UI thread is not this copy of
    // the framework's message thread). The loaded factor, lookahead and latency are published
    // here at once, so the first block after the load runs with them; the debounce, which
    // belongs to the message thread, is reset at its next tick.
    const int32_t factor = oversamplingFactorFor(parameterPointers.oversampling->load());
    const float lookaheadMs = parameterPointers.lookahead->load();
    publishedOversamplingFactor.exchange(factor);
    publishedLookaheadMs.exchange(lookaheadMs);
    forceLatencyUpdate.exchange(true);
    const int32_t latency = latencySamplesFor(factor, lookaheadMs, currentSampleRate.load());
    if (latency != getLatencySamples())
        setLatencySamples(latency);
}

void VeskProcessor::announceLoadedValues()
{
    // The LV2 wrapper writes a parameter to the notify port (where a host's controls and
    // automation lanes read it) only when the parameter notifies, and a load notifies only the
    // values it moved: one landing on the values the instance already held would leave the
    // host's controls where they were. So each value is notified again as it stands (setting a
    // value to its own normalised form keeps it) - no gesture: a load is not an edit.
    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost(parameter->getValue());
}

bool VeskProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    if (! isMonoOrStereo(output))
        return false;
    if (layouts.getMainInputChannelSet() != output)
        return false;
    if (layouts.inputBuses.size() >= 2)
    {
        const auto& sidechain = layouts.inputBuses.getReference(1);
        if (! sidechain.isDisabled() && ! isMonoOrStereo(sidechain))
            return false;
    }
    return true;
}

void VeskProcessor::updateLatency(bool force)
{
    const int32_t factor = oversamplingFactorFor(parameterPointers.oversampling->load());
    const float lookaheadMs = lookaheadDebounce.update(parameterPointers.lookahead->load(),
                                                       publishedLookaheadMs.load(), force);
    const int32_t latency = latencySamplesFor(factor, lookaheadMs, currentSampleRate.load());
    if (latency != getLatencySamples())
        setLatencySamples(latency);
    publishedOversamplingFactor.exchange(factor);
    publishedLookaheadMs.exchange(lookaheadMs);
}

void VeskProcessor::timerCallback()
{
    loadPendingProgram();
    updateLatency(forceLatencyUpdate.exchange(false));
}

} // namespace vesk

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vesk::VeskProcessor();
}
