/*
 * Joins the panel to the processor's parameters and to its live feed. Parameter changes arrive
 * through attachments that update the panel, and panel callbacks write the parameters through the
 * same attachments. Meters, duck phase and history come from the feed in tick(), which the
 * screen's frame callbacks run, with the timer stepping in when those stop. The constructor relies
 * on its order: parameters are attached before the initial updates are sent, and the panel's
 * drawer state is in place before the size is worked out from it.
 */
#include "editor/VeskEditor.h"

#include "engine/Curves.h"
#include "engine/DspMath.h"
#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"
#include "processor/VeskProcessor.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
namespace
{
namespace id = params::id;

/** The attack time the mode's detector really uses, ms: FET and OPTO bend the control. */
double effectiveAttackMs(Mode mode, double attackMs)
{
    // Each curve meets the control at one point, 0.02 ms for FET and 10 ms for OPTO. A control at
    // 0.64 ms gives 0.16 ms in FET (32 to the power 0.6 is 8); one at 40 ms gives 20 ms in OPTO.
    if (mode == Mode::fet)
        return 0.02 * std::pow(attackMs / 0.02, 0.6);
    if (mode == Mode::opto)
        return 10.0 * std::sqrt(attackMs / 10.0);
    return attackMs;
}

} // namespace

// The position in this array is the slot number: it picks the parameter and the attachment, so the
// order must match layout::slot.
const std::array<const char*, VeskEditor::knobCount> VeskEditor::knobIds {
    id::threshold, id::ratio, id::attack, id::release, id::knee, id::makeup, id::mix,
    id::schpf, id::colour, id::lookahead, id::hold, id::range, id::duckDepth, id::duckLength, id::link, id::sclpf
};

VeskEditor::VeskEditor(VeskProcessor& owner)
    : juce::AudioProcessorEditor(owner), processor(owner)
{
    addAndMakeVisible(panel);
    attachParameters();
    installPanelCallbacks();
    // Clicks on the panel give the editor the keyboard focus (the panel wants none itself).
    setWantsKeyboardFocus(true);

    auto& feed = processor.editorFeed;
    // Read before the initial updates, because the ext key callback hands this flag to the panel
    // along with its own.
    sidechainConnected = feed.sidechainConnected.load(std::memory_order_relaxed) != 0;
    sendInitialUpdates();
    // updateSize() takes the drawer's state from the panel, so this has to come before it.
    panel.setDrawerState(feed.drawerOpen.load() != 0, (int) feed.drawerPage.load());
    pluginMenu.refreshMarks();

    setResizable(true, true);
    updateSize();

    // Points produced while no editor was open are stale.
    feed.historyRing.readIndex.store(feed.historyRing.writeIndex.load(std::memory_order_acquire),
                                     std::memory_order_release);

    startTimerHz(timerHz);

#if JUCE_MAJOR_VERSION >= 8
    vblank = juce::VBlankAttachment(this, [this](double timestampSeconds) { vblankCallback(timestampSeconds); });
#else
    // 7.x delivers no frame time: the high-resolution clock at the callback stands in for it.
    vblank = juce::VBlankAttachment(this, [this] { vblankCallback(juce::Time::getMillisecondCounterHiRes() * 0.001); });
#endif
}

// Only connects the callbacks; the panel gets its first values from sendInitialUpdates(). The
// callbacks receive real values, not 0 to 1, so switches are split at 0.5 and choices are rounded
// to an index.
void VeskEditor::attachParameters()
{
    for (int slot = 0; slot < knobCount; ++slot)
    {
        knobParams[(size_t) slot] = &parameter(knobIds[(size_t) slot]);
        knobAttachments[(size_t) slot] = attach(knobIds[(size_t) slot], [this, slot](float) { onKnobParameter(slot); });
    }

    modeAttachment = attach(id::mode, [this](float v) {
        const int m = modeIndex(modeFromIndex(dsp::roundIndex(v)));
        panel.setMode(m, params::modeName(m), m == modeIndex(Mode::clean));
        // The attack time shown, the AUTO text and the curve's threshold depend on the mode, so
        // they are worked out again although their own parameters did not move.
        refreshKnob(layout::slot::attack);
        refreshKnob(layout::slot::release);
        refreshCurveThreshold();
    });
    autoMakeupAttachment = attach(id::autoMakeup, [this](float v) { panel.setAutoMakeup(v > 0.5f); });
    autoReleaseAttachment = attach(id::autoRelease, [this](float v) {
        autoReleaseOn = v > 0.5f;
        panel.setAutoRelease(autoReleaseOn);
        refreshKnob(layout::slot::release);
    });
    rmsAttachment = attach(id::rms, [this](float v) { panel.setRmsDetect(v > 0.5f); });
    bypassAttachment = attach(id::bypass, [this](float v) { panel.setActive(v < 0.5f); });
    extKeyAttachment = attach(id::extKey, [this](float v) {
        extKeyOn = v > 0.5f;
        panel.setExtKey(extKeyOn, sidechainConnected);
    });
    oversamplingAttachment = attach(id::oversampling, [this](float v) { panel.setOversampling(dsp::roundIndex(v) > 0); });
    duckAttachment = attach(id::duck, [this](float v) {
        duckOn = v > 0.5f;
        updateDuck();
    });
    duckRateAttachment = attach(id::duckRate, [this](float v) {
        duckRate = dsp::roundIndex(v);
        updateDuck();
    });
    duckShapeAttachment = attach(id::duckShape, [this](float v) {
        duckShape = dsp::roundIndex(v);
        updateDuck();
    });
    stereoAttachment = attach(id::stereo, [this](float v) {
        midSide = dsp::roundIndex(v) == 1;
        panel.setStereo(midSide, monitor);
    });
    monitorAttachment = attach(id::monitor, [this](float v) {
        monitor = dsp::roundIndex(v);
        panel.setStereo(midSide, monitor);
    });
}

void VeskEditor::sendInitialUpdates()
{
    modeAttachment->sendInitialUpdate();
    for (auto& attachment : knobAttachments)
        attachment->sendInitialUpdate();
    autoMakeupAttachment->sendInitialUpdate();
    autoReleaseAttachment->sendInitialUpdate();
    extKeyAttachment->sendInitialUpdate();
    oversamplingAttachment->sendInitialUpdate();
    bypassAttachment->sendInitialUpdate();
    duckAttachment->sendInitialUpdate();
    duckRateAttachment->sendInitialUpdate();
    duckShapeAttachment->sendInitialUpdate();
    stereoAttachment->sendInitialUpdate();
    monitorAttachment->sendInitialUpdate();
    panel.setRmsDetect(value(id::rms) > 0.5f);
}

VeskEditor::~VeskEditor()
{
    // Frame callbacks stop before anything they use goes; the rest follows declaration order.
    vblank = juce::VBlankAttachment();
    stopTimer();
}

juce::RangedAudioParameter& VeskEditor::parameter(const char* parameterId) const
{
    auto* p = processor.valueTreeState.getParameter(parameterId);
    jassert(p != nullptr);
    return *p;
}

float VeskEditor::value(const char* parameterId) const
{
    // From the parameter itself: inside a change callback the tree's raw value may not have
    // caught up yet.
    const auto& p = parameter(parameterId);
    return p.convertFrom0to1(p.getValue());
}

std::unique_ptr<juce::ParameterAttachment> VeskEditor::attach(const char* parameterId,
                                                              std::function<void(float)> onChange)
{
    return std::make_unique<juce::ParameterAttachment>(parameter(parameterId), std::move(onChange), nullptr);
}

void VeskEditor::onKnobParameter(int slot)
{
    refreshKnob(slot);
    if (slot == layout::slot::threshold || slot == layout::slot::ratio || slot == layout::slot::knee)
    {
        panel.setRatioAndKnee(value(id::ratio), value(id::knee));
        refreshCurveThreshold();
    }
}

void VeskEditor::updateDuck()
{
    // Stray values are handled differently: a rate goes to the nearest valid index, so 7 becomes
    // 3, while a shape outside 0 to 4 falls back to 0.
    const int rate = juce::jlimit(0, 3, (int) duckRate);
    const int shape = duckShape >= 0 && duckShape <= 4 ? (int) duckShape : 0;
    panel.setDuck(duckOn, rate, shape);
}

void VeskEditor::setComplete(juce::ParameterAttachment* attachment, float realValue)
{
    if (attachment != nullptr)
        attachment->setValueAsCompleteGesture(realValue);
}

void VeskEditor::installPanelCallbacks()
{
    // A drag is one host gesture made of a start, changes and an end, so onKnobChange relies on
    // onGestureStart having come first; a reset and the switches are complete gestures by
    // themselves.
    panel.onGestureStart = [this](int slot) { knobAttachments[(size_t) slot]->beginGesture(); };
    panel.onGestureEnd = [this](int slot) { knobAttachments[(size_t) slot]->endGesture(); };
    panel.onKnobReset = [this](int slot) {
        auto* p = knobParams[(size_t) slot];
        knobAttachments[(size_t) slot]->setValueAsCompleteGesture(p->convertFrom0to1(p->getDefaultValue()));
        notices::storedValueChanged(*this, slot);
    };
    panel.onKnobChange = [this](int slot, float normalised) {
        knobAttachments[(size_t) slot]->setValueAsPartOfGesture(knobParams[(size_t) slot]->convertFrom0to1(normalised));
        notices::storedValueChanged(*this, slot);
    };
    panel.onRatioPreset = [this](float ratio) { setComplete(knobAttachments[layout::slot::ratio].get(), ratio); };
    // Switching on returns to the last knee refreshKnob() kept in lastKneeDb rather than to a
    // fixed width.
    panel.onKneeSwitch = [this](bool on) { setComplete(knobAttachments[layout::slot::knee].get(), on ? lastKneeDb : 0.0f); };
    panel.onAutoMakeupSwitch = [this](bool on) { setComplete(autoMakeupAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onRmsSwitch = [this](bool on) { setComplete(rmsAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onActiveSwitch = [this](bool isActive) { setComplete(bypassAttachment.get(), isActive ? 0.0f : 1.0f); };
    panel.onAutoReleaseSwitch = [this](bool on) { setComplete(autoReleaseAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onExtKeySwitch = [this](bool on) { setComplete(extKeyAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onModeStep = [this](int delta) {
        // Adding numModes before the remainder lets a step back from mode 0 wrap to numModes - 1
        // instead of going negative; this holds for steps down to -numModes.
        setComplete(modeAttachment.get(), (float) ((currentMode() + delta + numModes) % numModes));
    };
    panel.onOversamplingSwitch = [this](bool on) { setComplete(oversamplingAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onDuckSwitch = [this](bool on) { setComplete(duckAttachment.get(), on ? 1.0f : 0.0f); };
    panel.onDuckRate = [this](int index) { setComplete(duckRateAttachment.get(), (float) index); };
    panel.onDuckShape = [this](int index) { setComplete(duckShapeAttachment.get(), (float) index); };
    panel.onStereoSwitch = [this](bool isMidSide) { setComplete(stereoAttachment.get(), isMidSide ? 1.0f : 0.0f); };
    panel.onMonitor = [this](int index) { setComplete(monitorAttachment.get(), (float) index); };
    panel.onDrawerChange = [this](bool open, int page) {
        // The drawer's state is kept in the processor's feed, where a later editor's constructor
        // picks it up. updateSize() goes by panel.drawerOpen, not by `open`, so the panel must
        // have switched before it calls this.
        processor.editorFeed.drawerOpen.exchange(open ? 1 : 0);
        processor.editorFeed.drawerPage.exchange(page);
        updateSize();
    };
    panel.onTitleMenu = [this] { pluginMenu.show(); };
}

int VeskEditor::currentMode() const
{
    return modeIndex(modeFromIndex(dsp::roundIndex(value(id::mode))));
}

void VeskEditor::refreshKnob(int slot)
{
    auto* p = knobParams[(size_t) slot];
    const float normalised = p->getValue();
    juce::String text = p->getText(normalised, 0);

    if (slot == layout::slot::attack)
    {
        text = params::formatMilliseconds(effectiveAttackMs(modeFromIndex(currentMode()), (double) p->convertFrom0to1(normalised)));
    }
    else if (slot == layout::slot::release)
    {
        if (modeFromIndex(currentMode()) == Mode::bus && autoReleaseOn)
            text = "AUTO";
    }
    else if (slot == layout::slot::knee)
    {
        const float kneeDb = p->convertFrom0to1(normalised);
        // A knee at or under the limit is not remembered, so the knee switch keeps a width above
        // it to return to.
        if (kneeDb > kneeOnThresholdDb)
            lastKneeDb = kneeDb;
    }
    panel.setKnob(slot, normalised, text);
}

void VeskEditor::refreshCurveThreshold()
{
    const auto curve = effectiveCurve(modeFromIndex(currentMode()), (double) value(id::threshold), (double) value(id::ratio),
                                      (double) value(id::knee));
    panel.setCurveThreshold((float) curve.thresholdDb);
}

void VeskEditor::updateSize()
{
    // The width stays and the height follows: with the drawer open it is width * (faceHeight +
    // drawerHeight) / designWidth, so at half the design width opening the drawer adds half of
    // drawerHeight.
    const double aspect = designWidth / (faceHeight + (panel.drawerOpen ? drawerHeight : 0.0));
    const int width = getWidth() < 1 ? (int) designWidth : getWidth();
    const int oldHeight = getHeight();

    if (auto* bounds = getConstrainer())
    {
        bounds->setFixedAspectRatio(aspect);
        bounds->setSizeLimits(minWidth, juce::roundToInt(minWidth / aspect), maxWidth,
                                   juce::roundToInt(maxWidth / aspect));
    }
    setSize(width, juce::roundToInt(width / aspect));

    // A changed height with the drawer open starts the countdown after which timerCallback()
    // checks whether the host really gave the room; with the drawer closed, a running check is
    // dropped.
    if (getHeight() != oldHeight)
        drawerFitTicks = panel.drawerOpen ? drawerFitCheckTicks : 0;
}

void VeskEditor::resized()
{
    panel.setBounds(getLocalBounds());
    pluginMenu.layout();
}

bool VeskEditor::keyPressed(const juce::KeyPress& key)
{
    return pluginMenu.keyPressed(key) || keys.keyPressed(key);
}

float VeskEditor::secondsSinceLastTick(double nowMs) const
{
    // The clamp keeps a long stall from being played back as one huge step, and a clock difference
    // below zero counts as 0.
    return (float) juce::jlimit(0.0, maxTickSeconds, (nowMs - lastTickWallMs) * 0.001);
}

void VeskEditor::vblankCallback(double t)
{
    // Judged between neighbouring callbacks, served or not, so it describes the screen and not the
    // ticks. At 0.6 of minFrameSeconds per frame the screen is fast: the first frame after a
    // served one is skipped, and the second, at 1.2, runs.
    vblankFast = (t - lastVBlankTime) < minFrameSeconds;
    lastVBlankTime = t;
    const double now = juce::Time::getMillisecondCounterHiRes();
    lastVBlankWallMs = now;
    if (t - lastServicedVBlankTime < minFrameSeconds)
        return;
    lastServicedVBlankTime = t;
    tick(secondsSinceLastTick(now));
    lastTickWallMs = now;
}

void VeskEditor::pushHistoryPoint(float levelDb)
{
    panel.pushKeyLevel(levelDb, (float) historyStepSeconds);
}

// Kept inline: the tick runs every frame.
inline void VeskEditor::takeFeed()
{
    auto& feed = processor.editorFeed;
    feedSnapshot.inputPeakDb = EditorFeed::take(feed.inputPeakDb, EditorFeed::idleLevelDb);
    feedSnapshot.outputPeakDb = EditorFeed::take(feed.outputPeakDb, EditorFeed::idleLevelDb);
    feedSnapshot.gainReductionDb = EditorFeed::take(feed.gainReductionDb, EditorFeed::idleGainReductionDb);
    feedSnapshot.inputLeftDb = EditorFeed::take(feed.inputLeftDb, EditorFeed::idleLevelDb);
    feedSnapshot.outputLeftDb = EditorFeed::take(feed.outputLeftDb, EditorFeed::idleLevelDb);
    feedSnapshot.inputRightDb = EditorFeed::take(feed.inputRightDb, EditorFeed::idleLevelDb);
    feedSnapshot.outputRightDb = EditorFeed::take(feed.outputRightDb, EditorFeed::idleLevelDb);
    feedSnapshot.keyPeakDb = EditorFeed::take(feed.keyPeakDb, EditorFeed::idleLevelDb);
    feedSnapshot.duckPhase = feed.duckPhase.load(std::memory_order_relaxed);
    feedSnapshot.duckSynced = feed.duckSynced.load(std::memory_order_relaxed);
    feedSnapshot.duckActive = feed.duckActive.load(std::memory_order_relaxed);
}

inline void VeskEditor::pullHistory()
{
    auto& ring = processor.editorFeed.historyRing;
    float point = 0.0f;
    while (ring.size() > historyBacklogPoints && ring.pop(point))
        pushHistoryPoint(point);

    // Elapsed time is turned into whole history steps and the rest is carried over: 2.5 steps
    // pending plus 0.75 left from before make 3.25, so three steps run and 0.25 stays.
    double steps = (double) pendingSeconds / historyStepSeconds + historyStepFraction;
    while (steps >= 1.0)
    {
        if (ring.pop(point))
        {
            starvedSteps = 0;
            pushHistoryPoint(point);
        }
        else
        {
            // A short gap pushes nothing and so waits for late points; once more than
            // starvedStepsBeforeSilence steps in a row have come up empty, idle points are pushed
            // instead.
            ++starvedSteps;
            if (starvedSteps > starvedStepsBeforeSilence)
                pushHistoryPoint(EditorFeed::idleLevelDb);
        }
        steps -= 1.0;
    }
    historyStepFraction = steps;
    pendingSeconds = 0.0f;
}

void VeskEditor::tick(float seconds)
{
    auto& feed = processor.editorFeed;

    const int32_t counter = feed.blockCounter.load(std::memory_order_relaxed);
    bool idle = false;
    const bool newBlocks = counter != lastBlockCounter;
    if (newBlocks)
    {
        idleSeconds = 0.0f;
    }
    else
    {
        idleSeconds += seconds;
        idle = idleSeconds > idleAfterSeconds;
    }
    lastBlockCounter = counter;

    // Between blocks the last snapshot stays in use; only new blocks, or a pause longer than
    // idleAfterSeconds, renew it.
    if (newBlocks || idle)
        takeFeed();

    panel.updateMeters(feedSnapshot.inputLeftDb, feedSnapshot.inputRightDb, feedSnapshot.outputLeftDb,
                       feedSnapshot.outputRightDb, feedSnapshot.gainReductionDb, seconds);

    // Added before the early return below, so the time of a skipped tick is still there when
    // pullHistory() next runs.
    pendingSeconds += seconds;

    // A slow screen runs the duck and history work every second tick only.
    if (! vblankFast)
    {
        // The first slow tick counts 1 and returns; the second counts 2, runs and resets to 0. A
        // tick of slowTickRunSeconds or more runs at once. Ticks from the timer come through here
        // too, as timerCallback() clears vblankFast.
        ++slowTickSkips;
        if (slowTickSkips < 2 && seconds < slowTickRunSeconds)
            return;
        slowTickSkips = 0;
    }

    panel.setDuckPhase(feedSnapshot.duckPhase, feedSnapshot.duckSynced != 0 && ! idle);
    pullHistory();
}

void VeskEditor::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // No frame callback for longer than vblankTimeoutMs means the screen no longer drives the
    // editor, so the timer runs the tick. Both paths share lastTickWallMs, so no stretch of time
    // is counted twice.
    if (now - lastVBlankWallMs > vblankTimeoutMs)
    {
        vblankFast = false;
        tick(secondsSinceLastTick(now));
        lastTickWallMs = now;
    }

    pluginMenu.refreshMarks();

    auto& feed = processor.editorFeed;
    const bool connected = feed.sidechainConnected.load(std::memory_order_relaxed) != 0;
    if (connected != sidechainConnected)
    {
        sidechainConnected = connected;
        panel.setExtKey(extKeyOn, sidechainConnected);
    }

    const bool open = feed.drawerOpen.load() != 0;
    const int page = (int) feed.drawerPage.load();
    // A drawer change made in the panel is already in the feed and matches here; on a difference
    // the feed wins and the panel follows it.
    if (open != panel.drawerOpen || page != panel.drawerPage)
    {
        panel.setDrawerState(open, page);
        updateSize();
    }

    if (drawerFitTicks > 0)
    {
        --drawerFitTicks;
        if (drawerFitTicks == 0 && panel.drawerOpen)
        {
            int visibleHeight = getHeight();
            if (auto* parent = getParentComponent())
                visibleHeight = std::min(visibleHeight, getLocalArea(parent, parent->getLocalBounds()).getHeight());
            // The height the open drawer needs at the current width, less a slack: at 1.5 times
            // the design width that is 1.5 * (faceHeight + drawerHeight - drawerFitSlack).
            const double needed = getWidth() / designWidth * (faceHeight + drawerHeight - drawerFitSlack);
            if (needed > (double) visibleHeight)
            {
                // The host did not make room for the drawer: close it again and remember that.
                feed.drawerOpen.exchange(0);
                panel.setDrawerState(false, panel.drawerPage);
                updateSize();
            }
        }
    }
}

} // namespace vesk
