#pragma once
// The plug-in's editor window. It draws nothing itself: its one child, the panel, fills it. The
// editor binds the 24 parameters to the panel in both directions, sizes the window for the drawer
// state, and paces the display by the screen's vertical blank (30 Hz timer as the fallback),
// pulling meters and key history from the processor's feed. Message thread only.

#include "editor/CompPanel.h"
#include "editor/EditorKeys.h"
#include "editor/ParameterMenu.h"
#include "editor/ValueEntry.h"
#include "editor/MenuLook.h"
#include "editor/PluginMenu.h"
#include "engine/ExchangeRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>

namespace vesk
{

class VeskProcessor;

class VeskEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    static constexpr int32_t knobCount = CompPanel::knobCount;
    static constexpr int timerHz = 30;
    static constexpr double designWidth = layout::designWidth;
    static constexpr double faceHeight = layout::faceHeight;
    static constexpr double drawerHeight = layout::drawerHeight;
    static constexpr int minWidth = 804;
    static constexpr int maxWidth = 2144;
    static constexpr double minFrameSeconds = 0.0145;   // at most one tick per vertical blank this close
    static constexpr double vblankTimeoutMs = 100.0;    // the timer ticks once vertical blanks stop this long
    static constexpr double maxTickSeconds = 0.1;
    static constexpr float idleAfterSeconds = 0.17f;
    static constexpr float slowTickRunSeconds = 0.025f; // a tick this long runs the slow work at once
    static constexpr double historyStepSeconds = 0.01;
    static constexpr uint32_t historyBacklogPoints = 25;
    static constexpr int32_t starvedStepsBeforeSilence = 15;
    static constexpr int32_t drawerFitCheckTicks = 30;
    static constexpr double drawerFitSlack = 45.0;      // layout units of the drawer a host may cut off
    static constexpr float kneeOnThresholdDb = 0.05f;

    /** Parameter ids of the 16 knob slots, in slot order. */
    static const std::array<const char*, knobCount> knobIds;

    explicit VeskEditor(VeskProcessor& owner);
    ~VeskEditor() override;

    void resized() override;
    /** Undo and redo; Up, Down, Page Up, Page Down and Escape; the others go on to the host. */
    bool keyPressed(const juce::KeyPress& key) override;
    /** 30 Hz: fallback tick, sidechain and drawer polling, drawer-fit check. */
    void timerCallback() override;
    /** A vertical blank at time t (seconds). */
    void vblankCallback(double timestampSeconds);
    /** One display update covering `seconds` of display time. */
    void tick(float seconds);
    void updateSize();
    void refreshKnob(int slot);
    void refreshCurveThreshold();
    /** The mode as an index 0..4 (anything else is 0). */
    int currentMode() const;

    // Members in declaration order: destruction runs backwards, so the vertical-blank source goes
    // first, then the attachments (no parameter callback reaches a dead panel), then the panel.
    VeskProcessor& processor;
    MenuLook menuLook;   // for the editor's popup menus and text field; outlives both
    CompPanel panel;
    PluginMenu pluginMenu { processor, *this, panel, menuLook }; // the title's menu; goes before the panel
    std::array<juce::RangedAudioParameter*, knobCount> knobParams {};
    std::array<std::unique_ptr<juce::ParameterAttachment>, knobCount> knobAttachments;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    std::unique_ptr<juce::ParameterAttachment> autoMakeupAttachment;
    std::unique_ptr<juce::ParameterAttachment> autoReleaseAttachment;
    std::unique_ptr<juce::ParameterAttachment> rmsAttachment;
    std::unique_ptr<juce::ParameterAttachment> extKeyAttachment;
    std::unique_ptr<juce::ParameterAttachment> oversamplingAttachment;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    std::unique_ptr<juce::ParameterAttachment> duckAttachment;
    std::unique_ptr<juce::ParameterAttachment> duckRateAttachment;
    std::unique_ptr<juce::ParameterAttachment> duckShapeAttachment;
    std::unique_ptr<juce::ParameterAttachment> stereoAttachment;
    std::unique_ptr<juce::ParameterAttachment> monitorAttachment;
    bool extKeyOn = false;
    bool midSide = false;
    int32_t monitor = 0;
    bool sidechainConnected = false;
    bool autoReleaseOn = false;
    bool duckOn = false;
    int32_t duckRate = 1;
    int32_t duckShape = 0;
    float lastKneeDb = 6.0f;
    BlockMeters feedSnapshot;
    int32_t lastBlockCounter = 0;
    float idleSeconds = 0.0f;
    double lastVBlankTime = 0.0;
    double lastServicedVBlankTime = 0.0;
    double lastVBlankWallMs = 0.0;
    double lastTickWallMs = 0.0;
    bool vblankFast = false;
    float pendingSeconds = 0.0f;
    double historyStepFraction = 0.0;
    int32_t starvedSteps = 0;
    int32_t slowTickSkips = 0;
    int32_t drawerFitTicks = 0;
    // Typed values, the per-control menu and the keys; they hook themselves into the panel.
    ValueEntry valueEntry { *this };
    ParameterMenu parameterMenu { *this, valueEntry };
    EditorKeys keys { *this, valueEntry };
    juce::VBlankAttachment vblank;

private:
    juce::RangedAudioParameter& parameter(const char* id) const;
    float value(const char* id) const;
    std::unique_ptr<juce::ParameterAttachment> attach(const char* id, std::function<void(float)> onChange);
    /** Binds every parameter to the panel; sendInitialUpdates() then shows their values. */
    void attachParameters();
    void sendInitialUpdates();
    /** The processor's latest readings into feedSnapshot (the idle readings when none are new). */
    void takeFeed();
    /** Key-level history points from the processor's ring, paced to the display time gathered. */
    void pullHistory();
    void onKnobParameter(int slot);
    void updateDuck();
    void installPanelCallbacks();
    /** A complete host gesture setting a parameter to a real-unit value. */
    static void setComplete(juce::ParameterAttachment* attachment, float value);
    void pushHistoryPoint(float levelDb);
    /** dt in seconds since the last tick, from the high-resolution millisecond clock. */
    float secondsSinceLastTick(double nowMs) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VeskEditor)
};

} // namespace vesk
