// Exact values on the face: the typed-entry field, the per-control menu, the keys, and the words
// the face shows for changes it would not otherwise show. Driven through the panel's mouse
// handlers and the field's own keys; the host's view comes from the processor's listener.

#include "editor/EditorTestSupport.h"
#include "face/FaceStyle.h"
#include "face/MainFace.h"
#include "params/ParameterIds.h"
#include "support/MessagePump.h"

#include <optional>

namespace vesk
{
namespace
{
namespace id = params::id;
using testing::EditorFixture;
using Event = testing::HostView::Event;
using Kind = PanelTargetKind;

class ValueEntryTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        open();
        host.clear();
    }

    ValueEntry& entry() { return editor->valueEntry; }

    juce::Point<float> centreOf(const layout::Rect& r) { return mouse().at(r.centreX(), r.centreY()); }

    /** Types a text into the open field and presses a key there, as the user does. */
    void type(const juce::String& text, int key = juce::KeyPress::returnKey)
    {
        entry().field().setText(text, true);
        entry().field().keyPressed(juce::KeyPress(key));
        EXPECT_TRUE(test::deliverPostedMessages(2000)); // the field answers its keys by a posted message
    }

    /** The pointer over a layout point, as the framework tells the panel and its listeners. */
    void hover(float x, float y)
    {
        auto m = mouse();
        const auto e = m.event(m.at(x, y), {});
        editor->panel.mouseMove(e);
        editor->keys.mouseMove(e);
    }

    bool press(int key, juce::ModifierKeys mods = {}) { return editor->keyPressed(juce::KeyPress(key, mods, 0)); }

    /** One complete gesture on the parameter and nothing else reached the host. */
    void expectOneGesture(const char* parameterId)
    {
        const int index = indexOf(parameterId);
        EXPECT_EQ(host.count(Event::begin, index), 1) << parameterId;
        EXPECT_EQ(host.count(Event::end, index), 1) << parameterId;
        EXPECT_EQ(host.count(Event::value, index), 1) << parameterId;
        EXPECT_EQ(host.events.size(), 3u) << parameterId;
    }
};

// Each case opens the field where the user would, types, presses Enter or Escape.
TEST_F(ValueEntryTest, TypedValuesSetTheParameterInOneGestureClampedOrNotAtAll)
{
    struct Case
    {
        const char* id;
        PanelTarget target; // what is clicked: a value text, or a field knob opened from its menu
        const char* text;
        std::optional<float> expected; // real units; empty: the text does not read
        float tolerance;
    };
    const PanelTarget threshold { Kind::valueText, layout::slot::threshold };
    const PanelTarget ratio { Kind::valueText, layout::slot::ratio };
    const PanelTarget ratioDisplay { Kind::knob, layout::slot::ratio };
    const PanelTarget attack { Kind::valueText, layout::slot::attack };
    const PanelTarget release { Kind::valueText, layout::slot::release };
    const PanelTarget hold { Kind::knob, layout::slot::hold };
    const PanelTarget depth { Kind::knob, layout::slot::duckDepth };
    const Case cases[] {
        { id::threshold, threshold, "-20", -20.0f, 1e-4f },
        { id::threshold, threshold, " -24.5 dB ", -24.5f, 1e-4f },
        { id::threshold, threshold, "-500", -60.0f, 1e-4f },
        { id::threshold, threshold, "12", 0.0f, 1e-4f },
        { id::threshold, threshold, "minus 20", std::nullopt, 0.0f },
        { id::threshold, threshold, "-20 ms", std::nullopt, 0.0f },
        { id::ratio, ratio, "3:1", 3.0f, 0.006f },
        { id::ratio, ratioDisplay, "6", 6.0f, 0.006f },
        { id::ratio, ratio, "250:1", 100.0f, 1e-4f },
        { id::ratio, ratio, "3 dB", std::nullopt, 0.0f },
        { id::attack, attack, "250 us", 0.25f, 0.002f },
        { id::attack, attack, "30", 30.0f, 0.05f },
        { id::attack, attack, "2 s", 250.0f, 1e-3f },
        { id::attack, attack, "fast", std::nullopt, 0.0f },
        { id::release, release, "1.2 s", 1200.0f, 2.0f },
        { id::hold, hold, "120 ms", 120.0f, 0.06f },
        { id::hold, hold, "35", 35.0f, 0.06f },
        { id::hold, hold, "800", 500.0f, 1e-3f },
        { id::hold, hold, "120 Hz", std::nullopt, 0.0f },
        { id::duckDepth, depth, "40%", 40.0f, 1e-4f },
        { id::duckDepth, depth, "-5", 0.0f, 1e-4f },
        { id::duckDepth, depth, "half", std::nullopt, 0.0f },
    };
    editor->panel.showSetup = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " '" + c.text + "'");
        parameter(c.id).setValueNotifyingHost(parameter(c.id).getDefaultValue());
        const float before = get(c.id);
        host.clear();

        if (c.target.kind == Kind::valueText)
            mouse().click(centreOf(valueTextArea(c.target.index)));
        else
            entry().open(c.target);
        ASSERT_TRUE(entry().isOpen());
        EXPECT_EQ(entry().slot(), c.target.index);
        // The current text, all of it selected, so typing replaces it.
        const auto* p = editor->knobParams[(size_t) c.target.index];
        EXPECT_EQ(entry().field().getText(), p->getText(p->getValue(), 0));
        EXPECT_EQ(entry().field().getHighlightedRegion().getLength(), entry().field().getTotalNumChars());

        type(c.text);
        if (c.expected)
        {
            EXPECT_FALSE(entry().isOpen());
            EXPECT_NEAR(get(c.id), *c.expected, c.tolerance);
            expectOneGesture(c.id);
            // Shown as stored: the readout is the parameter's text for the clamped value.
            if (c.target.index != layout::slot::attack && c.target.index != layout::slot::release)
            {
                EXPECT_EQ(editor->panel.knobs[(size_t) c.target.index].readout, p->getText(p->getValue(), 0));
            }
            continue;
        }
        // Unreadable: nothing changes, the field stays open and marked until corrected or cancelled.
        EXPECT_TRUE(entry().isOpen());
        EXPECT_TRUE(entry().showsWarning());
        EXPECT_FLOAT_EQ(get(c.id), before);
        EXPECT_TRUE(host.events.empty());
        entry().field().setText(p->getText(p->getValue(), 0), true);
        EXPECT_TRUE(test::deliverPostedMessages(2000));
        EXPECT_FALSE(entry().showsWarning());
        type("1", juce::KeyPress::escapeKey);
        EXPECT_FALSE(entry().isOpen());
        EXPECT_FLOAT_EQ(get(c.id), before);
        EXPECT_TRUE(host.events.empty());
    }
}

TEST_F(ValueEntryTest, EscapeAndAClickElsewhereCancel)
{
    mouse().click(centreOf(valueTextArea(layout::slot::makeup)));
    ASSERT_TRUE(entry().isOpen());
    entry().field().setText("+6", true);
    EXPECT_TRUE(press(juce::KeyPress::escapeKey)); // reaching the editor closes the field too
    EXPECT_FALSE(entry().isOpen());

    mouse().click(centreOf(valueTextArea(layout::slot::mix)));
    ASSERT_TRUE(entry().isOpen());
    entry().field().setText("20", true);
    entry().field().focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE(test::deliverPostedMessages(2000));
    EXPECT_FALSE(entry().isOpen());
    EXPECT_TRUE(host.events.empty());
    EXPECT_FLOAT_EQ(get(id::makeup), 0.0f);
    EXPECT_FLOAT_EQ(get(id::mix), 100.0f);
}

TEST_F(ValueEntryTest, AFieldKnobOpensAfterASingleClickButADoubleClickOnlyResets)
{
    editor->panel.showSetup = true;
    set(id::range, 12.0f);
    const auto range = centreOf(layout::setupKnob(2));
    host.clear();
    mouse().click(range);
    EXPECT_FALSE(entry().isOpen()); // it waits to see whether a second click follows
    EXPECT_TRUE(test::pumpMessagesUntil(2000, [&] { return entry().isOpen(); }));
    EXPECT_EQ(entry().slot(), layout::slot::range);
    entry().cancel();

    mouse().doubleClick(range);
    EXPECT_FLOAT_EQ(get(id::range), 60.0f);
    test::pumpMessagesUntil(juce::MouseEvent::getDoubleClickTimeout() + 100.0, [] { return false; });
    EXPECT_FALSE(entry().isOpen());

    // A round knob clicked without a drag opens nothing: it is not a text.
    mouse().click(mouse().at(656.0f, 184.0f));
    test::pumpMessagesUntil(juce::MouseEvent::getDoubleClickTimeout() + 100.0, [] { return false; });
    EXPECT_FALSE(entry().isOpen());
}

TEST_F(ValueEntryTest, TheFieldSitsOnItsValueInTheValuesTypeAtEverySize)
{
    for (const int width : { 804, 1072, 2144 })
    {
        editor->setSize(width, testing::panelHeight(width, false));
        const float s = (float) width / 1072.0f;
        const PanelTarget threshold { Kind::valueText, layout::slot::threshold };
        entry().open(threshold);
        const auto area = ValueEntry::fieldArea(threshold);
        const auto bounds = entry().field().getBounds().toFloat();
        EXPECT_NEAR(bounds.getX(), (area.x + layout::originX) * s, 1.0f) << width;
        EXPECT_NEAR(bounds.getY(), (area.y + layout::originY) * s, 1.0f) << width;
        EXPECT_NEAR(bounds.getWidth(), area.w * s, 2.0f) << width;
        EXPECT_NEAR(entry().field().getFont().getHeight(), face::fontHeight::thresholdValue * s, 0.01f) << width;
        // The value text it covers lies inside it.
        const auto text = valueTextArea(layout::slot::threshold);
        EXPECT_GE(text.x, area.x);
        EXPECT_LE(text.right(), area.right() + 2.0f);
        // A resize while it is open takes it along.
        editor->setSize(1072, 272);
        EXPECT_NEAR(entry().field().getX(), (area.x + layout::originX), 1.0f);
        entry().cancel();
    }
}

// A host context as a VST3 host gives one: a menu of its own items for a parameter.
struct HostMenus : juce::AudioProcessorEditorHostContext
{
    struct Menu : juce::HostProvidedContextMenu
    {
        const HostMenus& owner;
        explicit Menu(const HostMenus& o) : owner(o) {}
        juce::PopupMenu getEquivalentPopupMenu() const override
        {
            juce::PopupMenu menu;
            menu.addItem("Show Automation", [hostMenus = &owner] { ++hostMenus->chosen; }); // outlives this menu
            return menu;
        }
        void showNativeMenu(juce::Point<int>) const override {}
    };
    mutable int chosen = 0;
    mutable const juce::AudioProcessorParameter* asked = nullptr;
    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter(const juce::AudioProcessorParameter* p) const override
    {
        asked = p;
        return std::make_unique<Menu>(*this);
    }
};

std::vector<juce::PopupMenu::Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.push_back(it.getItem());
    return items;
}

void choose(const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto& item : itemsOf(menu))
        if (item.text == text && item.action)
            return item.action();
    ADD_FAILURE() << "no item " << text;
}

TEST_F(ValueEntryTest, TheMenuOffersEntryResetAndTheHostsItems)
{
    HostMenus hostMenus;
    editor->setHostContext(&hostMenus);
    auto& menu = editor->parameterMenu;
    const auto enter = juce::String::fromUTF8("Enter value\xe2\x80\xa6");

    const PanelTarget thresholdKnob { Kind::knob, layout::slot::threshold };
    const auto items = itemsOf(menu.build(thresholdKnob));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, enter);
    EXPECT_EQ(items[1].text, "Reset to default");
    EXPECT_TRUE(items[2].isSeparator);
    EXPECT_EQ(items[3].text, "Show Automation");
    EXPECT_EQ(hostMenus.asked, &parameter(id::threshold));
    choose(menu.build(thresholdKnob), "Show Automation");
    EXPECT_EQ(hostMenus.chosen, 1);

    // Reset: one gesture to the default; "Enter value…" opens the field on the knob's value.
    set(id::threshold, -31.0f);
    host.clear();
    choose(menu.build(thresholdKnob), "Reset to default");
    EXPECT_FLOAT_EQ(get(id::threshold), -18.0f);
    expectOneGesture(id::threshold);
    choose(menu.build(thresholdKnob), enter);
    EXPECT_TRUE(editor->valueEntry.isOpen());
    EXPECT_EQ(editor->valueEntry.slot(), layout::slot::threshold);
    editor->valueEntry.cancel();

    // Switches: reset and the host's items, no typed value.
    set(id::bypass, 1.0f);
    host.clear();
    const PanelTarget bypass { Kind::bypass, -1 };
    EXPECT_EQ(itemsOf(menu.build(bypass)).front().text, "Reset to default");
    choose(menu.build(bypass), "Reset to default");
    EXPECT_FLOAT_EQ(get(id::bypass), 0.0f);
    expectOneGesture(id::bypass);
    // The knee's value, which the switch does not show, shows in the readout strip when reset.
    set(id::knee, 3.0f);
    const PanelTarget kneeSwitch { Kind::setupSwitchHalf, 3 };
    EXPECT_EQ(menu.parameterFor(kneeSwitch), &parameter(id::knee));
    choose(menu.build(kneeSwitch), "Reset to default");
    EXPECT_FLOAT_EQ(get(id::knee), 6.0f);
    EXPECT_TRUE(editor->panel.notice.showing());
    EXPECT_EQ(editor->panel.notice.caption + " " + editor->panel.notice.value, "KNEE 6.0 dB");
    EXPECT_EQ(menu.parameterFor({ Kind::duckRateSegment, 0 }), &parameter(id::duck));
    EXPECT_EQ(menu.parameterFor({ Kind::duckRateSegment, 2 }), &parameter(id::duckRate));

    // The mode strip and the ratio presets keep their own right button; other controls have no parameter.
    for (const auto kind : { Kind::modeName, Kind::modePrevious, Kind::modeNext, Kind::ratioPreset, Kind::setup, Kind::chip,
                             Kind::sidechainButton, Kind::drawerTab, Kind::none })
        EXPECT_EQ(menu.build({ kind, 0 }).getNumItems(), 0) << (int) kind;
    editor->setHostContext(nullptr);
}

TEST_F(ValueEntryTest, ARightClickOpensTheMenuInsteadOfAGestureExceptOnTheModeName)
{
    // Without a screen the menu is not drawn (the window test opens a real one); what it was for is kept.
    auto& menu = editor->parameterMenu;
    auto m = mouse();
    m.click(m.at(390.0f, 144.0f), {}, true);
    EXPECT_TRUE(host.events.empty()); // no knob gesture
    EXPECT_EQ(editor->panel.press.kind, Kind::none);
    EXPECT_EQ(menu.lastShown, (PanelTarget { Kind::knob, layout::slot::threshold }));

    m.click(m.at(940.0f, 250.0f), {}, true); // bypass: a menu, no toggle
    EXPECT_FLOAT_EQ(get(id::bypass), 0.0f);
    EXPECT_EQ(menu.lastShown, (PanelTarget { Kind::bypass, -1 }));

    set(id::mode, 2.0f);
    menu.lastShown = {};
    m.click(m.at(390.0f, 49.0f), {}, true);
    EXPECT_FLOAT_EQ(get(id::mode), 1.0f);
    EXPECT_EQ(menu.lastShown, PanelTarget {});
}

TEST_F(ValueEntryTest, KeysStepTheControlUnderThePointerByWheelNotches)
{
    const float notch = 0.15f * 50.0f / 256.0f; // the wheel step of one notch, normalised
    struct Case
    {
        int key;
        bool shift;
        float move;
    };
    const Case cases[] { { juce::KeyPress::upKey, false, notch },
                         { juce::KeyPress::downKey, false, -notch },
                         { juce::KeyPress::upKey, true, 0.2f * notch },
                         { juce::KeyPress::pageUpKey, false, 10.0f * notch },
                         { juce::KeyPress::pageDownKey, true, -2.0f * notch } };
    hover(390.0f, 144.0f);
    for (const auto& c : cases)
    {
        set(id::threshold, -30.0f);
        host.clear();
        const float before = normalised(id::threshold);
        EXPECT_TRUE(press(c.key, c.shift ? juce::ModifierKeys::shiftModifier : 0));
        EXPECT_NEAR(normalised(id::threshold) - before, c.move, 1.0f / 600.0f) << c.key;
        expectOneGesture(id::threshold);
    }

    // Over a value text the key steps that value; over nothing, and any other key, go to the host.
    hover(valueTextArea(layout::slot::mix).centreX(), valueTextArea(layout::slot::mix).centreY());
    set(id::mix, 50.0f);
    EXPECT_TRUE(press(juce::KeyPress::downKey));
    EXPECT_NEAR(get(id::mix), 50.0f - 100.0f * notch, 0.06f);
    host.clear();
    EXPECT_FALSE(press('a'));
    EXPECT_FALSE(press(juce::KeyPress::spaceKey));
    hover(650.0f, 250.0f);
    EXPECT_FALSE(press(juce::KeyPress::upKey));
    EXPECT_TRUE(host.events.empty());
}

// Changes the face would not show get shown.
TEST_F(ValueEntryTest, AStoredReleaseUnderAutoReleaseShowsInTheReadoutStrip)
{
    set(id::mode, 1.0f);
    set(id::autoRelease, 1.0f);
    set(id::release, 120.0f);
    ASSERT_EQ(editor->panel.knobs[layout::slot::release].readout, "AUTO");
    auto m = mouse();
    const auto knob = m.at(754.0f, 184.0f);
    m.down(knob);
    for (int i = 1; i <= 10; ++i)
        m.drag(knob + juce::Point<float>(0.0f, -3.0f * (float) i));
    m.up(knob + juce::Point<float>(0.0f, -30.0f));
    EXPECT_GT(get(id::release), 120.0f);
    const auto& notice = editor->panel.notice;
    ASSERT_TRUE(notice.showing());
    EXPECT_EQ(notice.caption, "RELEASE");
    EXPECT_EQ(notice.value, parameter(id::release).getCurrentValueAsText() + juce::String::fromUTF8(" \xc2\xb7 AUTO"));
    EXPECT_EQ(editor->panel.knobs[layout::slot::release].readout, "AUTO");

    // The wheel too; it goes after its hold, and outside BUS nothing is hidden to show.
    for (int i = 0; i < ReadoutNotice::holdTicks; ++i)
        editor->panel.timerCallback();
    EXPECT_FALSE(notice.showing());
    m.wheel(knob, 0.2f, false);
    EXPECT_TRUE(notice.showing());
    editor->panel.notice.clear();
    set(id::mode, 2.0f);
    m.wheel(knob, 0.2f, false);
    EXPECT_FALSE(notice.showing());
}

TEST_F(ValueEntryTest, TheGreyedDetectorSwitchSaysWhyAndChangesNothing)
{
    editor->panel.showSetup = true;
    set(id::mode, 2.0f); // FET
    host.clear();
    auto m = mouse();
    for (const float x : { 520.0f, 560.0f })
    {
        editor->panel.notice.clear();
        m.click(m.at(x, 115.0f));
        EXPECT_TRUE(host.events.empty());
        EXPECT_FALSE(editor->panel.rmsDetect);
        ASSERT_TRUE(editor->panel.notice.showing());
        EXPECT_EQ(editor->panel.notice.caption + " " + editor->panel.notice.value, "RMS DETECTION: CLEAN ONLY");
    }
}

TEST_F(ValueEntryTest, WithAConnectedKeyTheMakeupLampShowsTheStoredAutoMakeupDimmed)
{
    editor->sidechainConnected = true;
    set(id::extKey, 1.0f);
    auto lampRed = [&](bool autoMakeup, bool keyConnected) {
        set(id::autoMakeup, autoMakeup ? 1.0f : 0.0f);
        editor->panel.setExtKey(true, keyConnected);
        editor->panel.extKeyAnim = 1.0f;
        juce::Image image(juce::Image::ARGB, 1072, 272, true);
        juce::Graphics g(image);
        face::paintPanel(g, editor->panel);
        const auto c = image.getPixelAt(juce::roundToInt(852.0f + layout::originX), juce::roundToInt(250.0f + layout::originY));
        return (int) c.getRed() + (int) c.getGreen() + (int) c.getBlue();
    };
    const int unlit = lampRed(false, true);
    const int dimmed = lampRed(true, true);
    const int lit = lampRed(true, false);
    EXPECT_GT(dimmed, unlit + 60) << unlit << " " << dimmed << " " << lit;
    EXPECT_LT(dimmed, lit - 120) << unlit << " " << dimmed << " " << lit;
}

} // namespace
} // namespace vesk
