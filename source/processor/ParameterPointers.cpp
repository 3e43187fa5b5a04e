/*
 * Binds one pointer per parameter and turns the values behind them into the engine's settings
 * record. A set built from a state points at the state's own atomics; a default-built set, or an
 * id the state does not know, points at shared defaults instead, so makeEngineSettings
 * dereferences without null checks. The ids are looked up once, at construction, and each later
 * conversion only loads atomics and converts: percentages to fractions, switches to booleans,
 * steps to rounded indices. The pointers own nothing, so the state must outlive a set bound to it.
 */
#include "processor/ParameterPointers.h"

#include "engine/DspMath.h"
#include "params/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk
{

namespace
{
// Scales the parameters held in percent to the fractions the engine record takes: 25 becomes 0.25.
constexpr float percentToFraction = 0.01f;

/** Parameter defaults, referred to by pointers that have no live value behind them. Nothing
    writes them; they are atomics only so every pointer has the same type. */
struct DefaultValues
{
    // Each default is in the parameter's own unit, because makeEngineSettings converts it exactly
    // as it converts a live value. A mix default given as a fraction would be scaled down a second
    // time.
    std::atomic<float> mode { params::defaultValue::mode };
    std::atomic<float> threshold { params::defaultValue::threshold };
    std::atomic<float> ratio { params::defaultValue::ratio };
    std::atomic<float> attack { params::defaultValue::attack };
    std::atomic<float> release { params::defaultValue::release };
    std::atomic<float> knee { params::defaultValue::knee };
    std::atomic<float> makeup { params::defaultValue::makeup };
    std::atomic<float> mix { params::defaultValue::mix };
    std::atomic<float> colour { params::defaultValue::colour };
    std::atomic<float> schpf { params::defaultValue::schpf };
    std::atomic<float> lookahead { params::defaultValue::lookahead };
    std::atomic<float> hold { params::defaultValue::hold };
    std::atomic<float> range { params::defaultValue::range };
    // The switches share one default, which isOn turns into a boolean like a live switch value.
    std::atomic<float> autoMakeup { params::defaultValue::switchOff };
    std::atomic<float> autoRelease { params::defaultValue::switchOff };
    std::atomic<float> rms { params::defaultValue::switchOff };
    std::atomic<float> extKey { params::defaultValue::switchOff };
    std::atomic<float> oversampling { params::defaultValue::oversampling };
    std::atomic<float> bypass { params::defaultValue::switchOff };
    std::atomic<float> duck { params::defaultValue::switchOff };
    std::atomic<float> duckRate { params::defaultValue::duckRate };
    std::atomic<float> duckDepth { params::defaultValue::duckDepth };
    std::atomic<float> duckLength { params::defaultValue::duckLength };
    std::atomic<float> duckShape { params::defaultValue::duckShape };
    std::atomic<float> link { params::defaultValue::link };
    std::atomic<float> stereo { params::defaultValue::stereo };
    std::atomic<float> monitor { params::defaultValue::monitor };
    std::atomic<float> sclpf { params::defaultValue::sclpf };
};

// Static storage, so the address of a default stays valid however long a set of pointers lives.
// All sets share this one object: a store through a fallback pointer would change the default for
// every other set that refers to it.
DefaultValues defaultValues;

// Switch values travel as floats. The cut lies midway between 0 and 1, so a value slightly off
// either end still reads as meant; exactly 0.5 is off.
bool isOn (float value) noexcept
{
    return value > 0.5f;
}

// Looks the parameter up by its id, for which getRawParameterValue gives null when the state has
// no such parameter. A debug build stops at the assertion; a release build carries on with the
// default, so the pointer handed back is not null in either case.
std::atomic<float>* liveOrDefault (juce::AudioProcessorValueTreeState& state, const char* identifier,
                                   std::atomic<float>& fallback) noexcept
{
    auto* live = state.getRawParameterValue (identifier);
    jassert (live != nullptr); // the state was not built from params::createLayout
    return live != nullptr ? live : &fallback;
}
} // namespace

// Takes addresses only and reads no value. A new parameter needs an entry here as well as in the
// other constructor, or its pointer is left uninitialised and makeEngineSettings would load
// through it.
ParameterPointers::ParameterPointers() noexcept
    : mode (&defaultValues.mode), threshold (&defaultValues.threshold), ratio (&defaultValues.ratio),
      attack (&defaultValues.attack), release (&defaultValues.release), knee (&defaultValues.knee),
      makeup (&defaultValues.makeup), mix (&defaultValues.mix), colour (&defaultValues.colour),
      schpf (&defaultValues.schpf), lookahead (&defaultValues.lookahead), hold (&defaultValues.hold),
      range (&defaultValues.range), autoMakeup (&defaultValues.autoMakeup),
      autoRelease (&defaultValues.autoRelease), rms (&defaultValues.rms), extKey (&defaultValues.extKey),
      oversampling (&defaultValues.oversampling), bypass (&defaultValues.bypass), duck (&defaultValues.duck),
      duckRate (&defaultValues.duckRate), duckDepth (&defaultValues.duckDepth),
      duckLength (&defaultValues.duckLength), duckShape (&defaultValues.duckShape), link (&defaultValues.link),
      stereo (&defaultValues.stereo), monitor (&defaultValues.monitor), sclpf (&defaultValues.sclpf)
{
}

// Each line must name the same parameter three times: member, id and default. The pointers all
// have one type, so the compiler does not notice a mixed-up pair. The string lookups happen here
// so that the conversion, which runs per block, does none.
ParameterPointers::ParameterPointers (juce::AudioProcessorValueTreeState& state) noexcept
    : mode (liveOrDefault (state, params::id::mode, defaultValues.mode)),
      threshold (liveOrDefault (state, params::id::threshold, defaultValues.threshold)),
      ratio (liveOrDefault (state, params::id::ratio, defaultValues.ratio)),
      attack (liveOrDefault (state, params::id::attack, defaultValues.attack)),
      release (liveOrDefault (state, params::id::release, defaultValues.release)),
      knee (liveOrDefault (state, params::id::knee, defaultValues.knee)),
      makeup (liveOrDefault (state, params::id::makeup, defaultValues.makeup)),
      mix (liveOrDefault (state, params::id::mix, defaultValues.mix)),
      colour (liveOrDefault (state, params::id::colour, defaultValues.colour)),
      schpf (liveOrDefault (state, params::id::schpf, defaultValues.schpf)),
      lookahead (liveOrDefault (state, params::id::lookahead, defaultValues.lookahead)),
      hold (liveOrDefault (state, params::id::hold, defaultValues.hold)),
      range (liveOrDefault (state, params::id::range, defaultValues.range)),
      autoMakeup (liveOrDefault (state, params::id::autoMakeup, defaultValues.autoMakeup)),
      autoRelease (liveOrDefault (state, params::id::autoRelease, defaultValues.autoRelease)),
      rms (liveOrDefault (state, params::id::rms, defaultValues.rms)),
      extKey (liveOrDefault (state, params::id::extKey, defaultValues.extKey)),
      oversampling (liveOrDefault (state, params::id::oversampling, defaultValues.oversampling)),
      bypass (liveOrDefault (state, params::id::bypass, defaultValues.bypass)),
      duck (liveOrDefault (state, params::id::duck, defaultValues.duck)),
      duckRate (liveOrDefault (state, params::id::duckRate, defaultValues.duckRate)),
      duckDepth (liveOrDefault (state, params::id::duckDepth, defaultValues.duckDepth)),
      duckLength (liveOrDefault (state, params::id::duckLength, defaultValues.duckLength)),
      duckShape (liveOrDefault (state, params::id::duckShape, defaultValues.duckShape)),
      link (liveOrDefault (state, params::id::link, defaultValues.link)),
      stereo (liveOrDefault (state, params::id::stereo, defaultValues.stereo)),
      monitor (liveOrDefault (state, params::id::monitor, defaultValues.monitor)),
      sclpf (liveOrDefault (state, params::id::sclpf, defaultValues.sclpf))
{
}

// Each load stands alone, so a parameter that moves during the call may show its new value beside
// older values of others; the next call picks up the rest. Relaxed order is enough because no
// other data is published through these atomics.
EngineSettings ParameterPointers::makeEngineSettings (int32_t oversamplingFactor, float lookaheadMs) const noexcept
{
    EngineSettings s;

    // The stored float is rounded to an index, then passed through the mode type and back to an
    // index. The other step values below are rounded only.
    s.mode = modeIndex (modeFromIndex (dsp::roundIndex (mode->load (std::memory_order_relaxed))));
    s.thresholdDb = threshold->load (std::memory_order_relaxed);
    s.ratio = ratio->load (std::memory_order_relaxed);
    s.kneeDb = knee->load (std::memory_order_relaxed);
    s.attackMs = attack->load (std::memory_order_relaxed);
    s.releaseMs = release->load (std::memory_order_relaxed);
    s.makeupDb = makeup->load (std::memory_order_relaxed);
    // The record holds mix as a fraction while the parameter holds percent: 50 is stored as 0.5.
    // Colour, duck depth, duck length and stereo link are scaled the same way; a missed factor
    // would make the setting a hundred times too large.
    s.mix = mix->load (std::memory_order_relaxed) * percentToFraction;
    s.colour = colour->load (std::memory_order_relaxed) * percentToFraction;
    s.sidechainHpfHz = schpf->load (std::memory_order_relaxed);
    // Comes from the argument, not from the lookahead pointer. Reading the control here would hand
    // the engine a lookahead that differs from the published one while the control is still
    // moving.
    s.lookaheadMs = lookaheadMs;
    s.holdMs = hold->load (std::memory_order_relaxed);
    s.rangeDb = range->load (std::memory_order_relaxed);
    // Also the published copy: a factor, not the value behind the oversampling pointer, which this
    // conversion does not read.
    s.oversamplingFactor = oversamplingFactor;
    s.rmsDetector = isOn (rms->load (std::memory_order_relaxed));
    s.autoRelease = isOn (autoRelease->load (std::memory_order_relaxed));
    s.autoMakeup = isOn (autoMakeup->load (std::memory_order_relaxed));
    s.externalKey = isOn (extKey->load (std::memory_order_relaxed));
    s.bypass = isOn (bypass->load (std::memory_order_relaxed));
    s.duck = isOn (duck->load (std::memory_order_relaxed));
    // Steps are stored as floats too, so they are rounded instead of truncated: 2.9999 must give
    // step 3, not 2.
    s.duckRate = dsp::roundIndex (duckRate->load (std::memory_order_relaxed));
    s.duckDepth = duckDepth->load (std::memory_order_relaxed) * percentToFraction;
    s.duckLength = duckLength->load (std::memory_order_relaxed) * percentToFraction;
    s.duckShape = dsp::roundIndex (duckShape->load (std::memory_order_relaxed));
    s.stereoLink = link->load (std::memory_order_relaxed) * percentToFraction;
    s.stereoMode = dsp::roundIndex (stereo->load (std::memory_order_relaxed));
    s.monitor = dsp::roundIndex (monitor->load (std::memory_order_relaxed));
    s.sidechainLpfHz = sclpf->load (std::memory_order_relaxed);

    return s;
}

} // namespace vesk
