#pragma once
// The editor's single child: the face's whole model (values shown, drawer, meters, key history,
// interaction state), its geometry in layout units and the mapping to pixels, the hit test, mouse
// handling and the time-driven meter and history updates. Parameters are reached only through the
// callbacks the editor installs; the editor pushes parameter changes in through the setters.
// All fields are public: the face's paint functions read them directly. The hit test, chips and
// status line live in PanelHitTest.cpp, the mouse handling in PanelInteraction.cpp.

#include "editor/FaceNotices.h"
#include "editor/PanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>

namespace vesk
{

/** What a point can lie on. */
enum class PanelTargetKind : int32_t
{
    none,
    knob,            // index: knob slot
    ratioPreset,     // index: preset 0..5
    releaseAuto,
    makeupAuto,
    bypass,
    modePrevious,
    modeNext,
    modeName,
    setup,
    setupSwitchHalf, // index: switch * 2 + half
    chip,            // index: chip target 0..2
    sidechainButton,
    drawerTab,       // index: page
    statusLink,
    extKeyHalf,      // index: 0 internal, 1 external
    duckRateSegment, // index: 0 off, 1..4 rate 0..3
    duckShapeButton, // index: shape 0..4
    duckGraph,
    valueText,       // index: knob slot; the value text beside a caption (typed entry)
    lockedSwitch,    // index: setup switch a mode does not offer (the detector outside CLEAN)
    title,           // the title, which opens the plug-in menu
    stereoHalf,      // index: 0 L/R, 1 M/S
    monitorSegment,  // index: 0 normal, 1 key, 2 delta
};

/** What lies under a point: a kind and, for the kinds that have one, its detail. */
struct PanelTarget
{
    PanelTargetKind kind = PanelTargetKind::none;
    int32_t index = -1;

    constexpr bool is(PanelTargetKind k, int32_t i) const noexcept { return kind == k && index == i; }
    constexpr bool operator==(const PanelTarget& o) const noexcept { return is(o.kind, o.index); }
    constexpr bool operator!=(const PanelTarget& o) const noexcept { return ! (*this == o); }
};

/** One knob slot as shown: normalised value and the readout text from the parameter. */
struct KnobState
{
    float value = 0.0f;
    juce::String readout;
};

/** One level meter's ballistic state, dB. */
struct MeterState
{
    float level = -100.0f;
    float peak = -100.0f;
    int32_t peakTicks = 0;
};

/** One lit chip of the display. Texts are fixed literals, so the list never allocates. */
struct PanelChip
{
    const char* text = "";
    int32_t target = 0;      // 0 setup row, 1 drawer page 0, 2 drawer page 1
    bool warning = false;
    layout::Rect rect;
    float cursor = 0.0f;     // the layout cursor this chip was placed at
};

struct PanelChipList
{
    std::array<PanelChip, layout::maxChips> chips {};
    int32_t count = 0;

    const PanelChip* begin() const noexcept { return chips.data(); }
    const PanelChip* end() const noexcept { return chips.data() + count; }
};

/** The drawer's status line; `link` is its hit rectangle, valid only when `hasLink`. */
struct DrawerStatus
{
    juce::String text;
    bool warning = false;
    bool hasLink = false;
    layout::Rect link;
};

/** What the face shows beside its title: the live A/B slot while the other slot holds a
    different setting or B is live, and a loaded preset's name while its setting is unchanged. */
struct TitleMarks
{
    bool showSlots = false;
    bool slotB = false;
    juce::String presetName;

    bool operator==(const TitleMarks& o) const noexcept
    {
        return showSlots == o.showSlots && slotB == o.slotB && presetName == o.presetName;
    }
    bool operator!=(const TitleMarks& o) const noexcept { return ! (*this == o); }
};

/** A repaint the panel asked for: the whole panel, or one layout rectangle and its pixels. */
struct RepaintRequest
{
    bool wholePanel = false;
    layout::Rect area;
    juce::Rectangle<int> pixels;
};

class CompPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int32_t knobCount = layout::slot::count;
    static constexpr int32_t meterCount = 4;        // input L, input R, output L, output R
    static constexpr int32_t historySize = 800;
    static constexpr int timerHz = 30;

    // Ballistics and refresh (per panel timer tick where it says ticks).
    static constexpr float meterFallDbPerSecond = 42.0f;
    static constexpr float grReleaseFactor = 0.65f;      // per 1/30 s
    static constexpr float grDisplayFactor = 0.55f;      // per 1/30 s
    static constexpr float grPeakFallDbPerSecond = 2.4f;
    static constexpr float heldLevelSeconds = 1.0f;
    static constexpr float meterRepaintThresholdDb = 0.002f;
    static constexpr int32_t peakHoldTicks = 45;
    static constexpr float historyPointsPerSecond = 800.0f * 0.125f;
    static constexpr int32_t readoutHoldTicksMax = ReadoutNotice::holdTicks;
    static constexpr float extKeyAnimStep = 0.10416667f;
    static constexpr int32_t resizeSettleTicksMax = 5;
    static constexpr float silenceDb = -100.0f;

    // Interaction.
    static constexpr int dragThresholdPx = 2;
    static constexpr float thresholdKnobTravelPx = 190.0f;
    static constexpr float knobTravelPx = 150.0f;
    static constexpr float fineFactor = 0.2f;
    static constexpr float wheelStepPerDelta = 0.15f;
    static constexpr float wheelStepMin = 0.006f;
    static constexpr float smoothWheelModeThreshold = 0.1f;
    static constexpr uint32_t notchedWheelIntervalMs = 140;

    CompPanel();
    ~CompPanel() override;

    // ---------------------------------------------------------------------------------------------
    // 1. Callbacks, installed by the editor; an empty one is skipped.
    std::function<void(int)> onGestureStart;
    std::function<void(int)> onGestureEnd;
    std::function<void(int)> onKnobReset;
    std::function<void(int, float)> onKnobChange;
    std::function<void(float)> onRatioPreset;
    std::function<void(bool)> onKneeSwitch;
    std::function<void(bool)> onAutoMakeupSwitch;
    std::function<void(bool)> onRmsSwitch;
    std::function<void(bool)> onActiveSwitch;
    std::function<void(bool)> onAutoReleaseSwitch;
    std::function<void(bool)> onExtKeySwitch;
    std::function<void(int)> onModeStep;
    std::function<void(bool)> onOversamplingSwitch;
    std::function<void(bool)> onDuckSwitch;
    std::function<void(int)> onDuckRate;
    std::function<void(int)> onDuckShape;
    std::function<void(bool, int)> onDrawerChange;
    std::function<void(bool)> onStereoSwitch;   // true: M/S
    std::function<void(int)> onMonitor;         // 0 normal, 1 key, 2 delta

    // 2. Knob slots (normalised value, readout text).
    std::array<KnobState, knobCount> knobs;

    // 3.
    float ratioValue = 4.0f;

    // 4. Flags.
    bool kneeOn = true;
    bool autoMakeup = false;
    bool rmsDetect = false;
    bool active = true;             // the inverse of "bypass"
    bool autoRelease = false;
    bool extKey = false;
    bool sidechainConnected = false;
    bool rmsAvailable = true;       // only in mode CLEAN
    bool oversamplingOn = true;
    bool showSetup = false;         // the display shows the setup row
    bool midSide = false;           // stereo mode M/S
    int32_t monitorMode = 0;        // 0 normal, 1 key, 2 delta

    // 5.
    int32_t modeIndex = 1;
    int32_t lastTouchedKnob = -1;
    juce::String modeName { "BUS" };

    // 6. Meters, dB.
    std::array<MeterState, meterCount> meters {};
    float grFast = 0.0f;
    float grPeak = 0.0f;
    float grSlow = 0.0f;
    float inputHeldDb = -100.0f;
    float outputHeldDb = -100.0f;
    float inputHeldTime = 0.0f;
    float outputHeldTime = 0.0f;

    // 7. Drawer.
    bool drawerOpen = false;
    bool duckOn = false;
    bool duckSynced = false;
    int32_t drawerPage = 0;         // 0 sidechain page, 1 duck page
    int32_t duckRate = 1;           // 0..3
    int32_t duckShape = 0;          // 0..4
    float duckPhase = 0.0f;         // 0..1

    // 8. Key-level history: oldest point at keyHistoryWrite, newest just before it.
    std::array<float, historySize> keyHistory;
    int32_t keyHistoryWrite = 0;
    double keyHistoryStep = 0.0;
    float keyPendingMax = -100.0f;
    float keyHeldDb = -100.0f;
    float curveThreshold = -18.0f;
    float keyHeldTime = 0.0f;
    bool graphDirty = false;
    bool readoutDirty = false;
    int32_t dirtyTicks = 0;
    float extKeyAnim = 0.0f;

    // 9. Interaction.
    PanelTarget press;              // what the button went down on, until it comes up
    PanelTarget hover;              // a duck shape button or the duck graph, else none
    float dragValue = 0.0f;
    float dragValue2 = 0.0f;
    float dragLastOffset = 0.0f;
    float wheelAccum = 0.0f;
    float dragLastX = 0.0f;
    float dragLastY = 0.0f;
    int32_t readoutHoldTicks = 45;
    bool dragging = false;
    int32_t resizeSettleTicks = 0;
    uint32_t lastWheelTime = 0;     // milliseconds

    // 10. The static face, drawn once per size (empty until the first paint).
    juce::Image backgroundCache;

    // Beyond the 17 callbacks: typed entry and the per-control menu. onValueText hears of a click
    // on a value: a value text (dragField false) or a knob drawn as a text field released without
    // a drag (dragField true); clicks is the event's click count. onContextMenu is asked first on
    // a popup-menu press; when it opens a menu the press goes no further.
    std::function<void(int slot, bool dragField, int clicks)> onValueText;
    std::function<bool(PanelTarget, juce::Point<float>)> onContextMenu;
    // A word in the display's readout strip (both views) for a change the face would not show.
    ReadoutNotice notice;

    // Beyond the model: the marks beside the title, and the title's press opening the plug-in menu.
    TitleMarks titleMarks;
    std::function<void()> onTitleMenu;

    // Beyond the model: told about every repaint the panel asks for (tests observe regions with it).
    std::function<void(const RepaintRequest&)> onRepaintRequest;

    // ---------------------------------------------------------------------------------------------
    // Setters used by the editor.
    void setKnob(int slot, float value, const juce::String& text);
    void setRatioAndKnee(float ratio, float kneeDb);
    void setMode(int index, const juce::String& name, bool rmsIsAvailable);
    void setAutoMakeup(bool on);
    void setAutoRelease(bool on);
    void setActive(bool isActive);
    void setRmsDetect(bool on);
    void setOversampling(bool on);
    void setExtKey(bool isOn, bool connected);
    void setDuck(bool on, int rate, int shape);
    /** Stereo mode and monitor (0 normal, 1 key, 2 delta; others read as normal). */
    void setStereo(bool isMidSide, int monitor);
    /** Repaints the marks' area when they change. */
    void setTitleMarks(const TitleMarks& marks);
    /** Page clamped to 0..1; clears the background cache when the drawer opens or closes. No callback. */
    void setDrawerState(bool open, int page);

    // Time-driven updates, dB and seconds.
    void updateMeters(float inputLeft, float inputRight, float outputLeft, float outputRight,
                      float gainReduction, float seconds) noexcept;
    void setDuckPhase(float phase, bool synced) noexcept;
    void pushKeyLevel(float levelDb, float seconds) noexcept;
    void setCurveThreshold(float thresholdDb) noexcept;
    /** The panel's 30 Hz timer: resize settle, ext-key animation, dirty flush, peak holds, readout hold. */
    void timerCallback() override;
    /** Settles the drawer marks a paint already covered. clipScaled is the painted pixel clip
        divided by the scale (the scaled drawing's units, before the layout translation). */
    void consumeDirtyRegions(juce::Rectangle<float> clipScaled);

    // Geometry.
    float scale() const noexcept;
    /** Component pixels to layout units. */
    juce::Point<float> toLayout(juce::Point<float> pixel) const noexcept;
    /** Repaints the pixels covered by a layout rectangle, grown by 2 pixels. */
    void repaintLayoutRect(const layout::Rect& r);
    /** The pixel rectangle repaintLayoutRect(r) covers at the current width. */
    juce::Rectangle<int> layoutRectToPixels(const layout::Rect& r) const noexcept;
    /** Repaints the whole panel. */
    void repaintAll();
    using juce::Component::hitTest;
    /** What lies under a layout point. */
    PanelTarget hitTest(juce::Point<float> layoutPoint) const;
    PanelChipList buildChips() const;
    DrawerStatus drawerStatus() const;

    // Interaction.
    /** Whether the button is down on the knob showing slot. */
    bool knobPressed(int slot) const noexcept { return press.is(PanelTargetKind::knob, slot); }
    void setKnobValue(int slot, float value);
    /** One wheel step of a knob for a wheel movement of `wheelDelta` (its sign the direction),
        fine with Shift, as one gesture. */
    void nudgeKnob(int slot, float wheelDelta, bool fine);
    void setDrawer(bool open, int page);
    void setHover(PanelTarget target);
    /** The duck's fall as a fraction of its cycle, as the face draws it: what the handle drag measures against. */
    float duckAttackFraction() const noexcept;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    /** A press released over what it went down on (neither a knob, the duck graph nor a ratio preset). */
    void click(PanelTarget target, const juce::MouseEvent& e);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CompPanel)
};

} // namespace vesk
