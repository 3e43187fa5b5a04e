// The plug-in menu as the editor builds it and acts on it: its items (names, ids, ticks, enabled
// state) against the processor's presets, A/B pair and undo history; what each item does as the
// host sees it, one gesture per parameter changed; preset files saved, loaded and refused; the
// undo keys; the marks beside the title.

#include "editor/EditorTestSupport.h"
#include "editor/PluginMenu.h"
#include "engine/ExchangeRecords.h"
#include "params/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"
#include "processor/Programs.h"
#include "support/ParameterValues.h"
#include "support/ScratchDataHome.h"

#include <functional>
#include <set>

namespace vesk
{
namespace
{
namespace id = params::id;
using Event = testing::HostView::Event;
using Id = PluginMenu::ItemId;

const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

struct Item
{
    juce::String text;
    int id;
    bool enabled;
    bool ticked;
    bool subMenu;

    bool operator==(const Item& o) const
    {
        return text == o.text && id == o.id && enabled == o.enabled && ticked == o.ticked && subMenu == o.subMenu;
    }
};

std::ostream& operator<<(std::ostream& out, const Item& item)
{
    return out << "'" << item.text << "' id " << item.id << (item.enabled ? " enabled" : " disabled")
               << (item.ticked ? " ticked" : "") << (item.subMenu ? " sub-menu" : "");
}

/** The items of one level of a menu, separators left out. */
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            items.push_back({ item.text, item.itemID, item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return items;
}

const juce::PopupMenu& subMenu(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu != nullptr)
            return *it.getItem().subMenu;
    ADD_FAILURE() << "no sub-menu " << text;
    static const juce::PopupMenu none;
    return none;
}

const Item* find(const std::vector<Item>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

class Menu : public testing::EditorFixture
{
protected:
    void SetUp() override
    {
        home = std::make_unique<testing::ScratchDataHome>("vesk-menu");
        ASSERT_TRUE(home->created);
        scratch = home->folder;
        EditorFixture::SetUp();
        open();
        host.clear();
    }
    void TearDown() override
    {
        EditorFixture::TearDown();
        home.reset();
    }

    PluginMenu& menu() { return editor->pluginMenu; }
    juce::File folder() const { return presets::userPresetFolder(); }

    std::vector<float> liveValues() const { return testing::parameterValues(*processor); }

    /** A knob gesture as the panel makes one: the threshold knob dragged up. */
    void dragThreshold(float upPixels)
    {
        auto m = mouse();
        const auto centre = m.at(390.0f, 144.0f);
        m.down(centre);
        m.drag(centre + juce::Point<float>(0.0f, -upPixels));
        m.up(centre + juce::Point<float>(0.0f, -upPixels));
    }

    /** Every parameter that moved since `before` had one gesture, its values inside it; none other did. */
    void expectOneGesturePerChange(const std::vector<float>& before, const char* what)
    {
        const auto after = liveValues();
        for (int i = 0; i < (int) after.size(); ++i)
        {
            const bool moved = after[(size_t) i] != before[(size_t) i];
            EXPECT_EQ(host.count(Event::begin, i), moved ? 1 : 0) << what << ", parameter " << i;
            EXPECT_EQ(host.count(Event::end, i), moved ? 1 : 0) << what << ", parameter " << i;
            if (! moved)
            {
                EXPECT_EQ(host.count(Event::value, i), 0) << what << ", parameter " << i;
                continue;
            }
            bool open = false;
            for (const auto& e : host.events)
            {
                if (e.index != i)
                    continue;
                if (e.kind == Event::begin)
                    open = true;
                else if (e.kind == Event::end)
                    open = false;
                else
                    EXPECT_TRUE(open) << what << ": a value of parameter " << i << " outside its gesture";
            }
        }
    }

    std::unique_ptr<testing::ScratchDataHome> home;
    juce::File scratch; // home's folder
};

TEST_F(Menu, ItemsOfAFreshInstance)
{
    const auto menu = this->menu().build();
    const std::vector<Item> expected {
        { "Factory presets", 0, true, false, true },
        { "No user presets yet", Id::userPresetsUnreadable, false, false, false },
        { "Save preset" + ellipsis, Id::savePreset, true, false, false },
        { "Load preset" + ellipsis, Id::loadPreset, true, false, false },
        { "A", Id::slotA, true, true, false },
        { "B", Id::slotB, true, false, false },
        { "Copy A to B", Id::copyAToB, true, false, false },
        { "Copy B to A", Id::copyBToA, true, false, false },
        { "Undo", Id::undo, false, false, false },
        { "Redo", Id::redo, false, false, false },
    };
    EXPECT_EQ(itemsOf(menu), expected);

    // "Default" first, then one sub-menu per character holding that character's presets: every
    // factory program exactly once, by its own name and id.
    const auto& factory = subMenu(menu, "Factory presets");
    const auto factoryItems = itemsOf(factory);
    ASSERT_EQ(factoryItems.size(), 1u + (size_t) numModes);
    EXPECT_EQ(factoryItems[0], (Item { "Default", Id::firstProgram, true, false, false }));
    std::set<int> programsSeen;
    for (int mode = 0; mode < numModes; ++mode)
    {
        const auto character = params::modeName(mode);
        EXPECT_EQ(factoryItems[(size_t) mode + 1], (Item { character, 0, true, false, true }));
        for (const auto& item : itemsOf(subMenu(factory, character)))
        {
            const int program = item.id - Id::firstProgram;
            ASSERT_GE(program, 1) << item;
            ASSERT_LT(program, programs::count()) << item;
            EXPECT_EQ(item.text, programs::name(program));
            EXPECT_EQ(juce::String(params::factoryPresets[(size_t) program - 1].texts[0]), character) << item;
            EXPECT_TRUE(item.enabled && ! item.ticked) << item;
            EXPECT_TRUE(programsSeen.insert(program).second) << item;
        }
    }
    EXPECT_EQ(programsSeen.size(), params::numFactoryPresets);
}

TEST_F(Menu, TicksAndStepNamesFollowTheProcessor)
{
    dragThreshold(40.0f);
    auto items = itemsOf(menu().build());
    EXPECT_EQ(*find(items, "Undo Threshold"), (Item { "Undo Threshold", Id::undo, true, false, false }));
    EXPECT_EQ(*find(items, "Redo"), (Item { "Redo", Id::redo, false, false, false }));

    menu().perform(Id::undo);
    items = itemsOf(menu().build());
    EXPECT_FALSE(find(items, "Undo")->enabled);
    EXPECT_TRUE(find(items, "Redo Threshold")->enabled);

    // A factory preset: ticked with its character and the factory sub-menu.
    const int smash = programs::find("Parallel Smash");
    menu().perform(Id::firstProgram + smash);
    auto menu = this->menu().build();
    items = itemsOf(menu);
    EXPECT_TRUE(find(items, "Factory presets")->ticked);
    EXPECT_TRUE(find(items, "Undo Load preset Parallel Smash")->enabled);
    EXPECT_FALSE(find(items, "Redo Threshold") != nullptr) << "a new step drops what could be redone";
    const auto& factory = subMenu(menu, "Factory presets");
    for (const auto& item : itemsOf(factory))
        EXPECT_EQ(item.ticked, item.text == "FET") << item;
    for (const auto& item : itemsOf(subMenu(factory, "FET")))
        EXPECT_EQ(item.ticked, item.text == "Parallel Smash") << item;

    // B live: B ticked, and the preset no longer live, so no preset is.
    this->menu().perform(Id::slotB);
    items = itemsOf(this->menu().build());
    EXPECT_FALSE(find(items, "A")->ticked);
    EXPECT_TRUE(find(items, "B")->ticked);
    EXPECT_FALSE(find(items, "Factory presets")->ticked);
    EXPECT_TRUE(find(items, "Undo Switch to B") != nullptr);
}

TEST_F(Menu, ItemsActThroughTheHostWithOneGesturePerParameterChanged)
{
    struct Step
    {
        const char* name;
        int item;
        Slot active;
        float threshold, mode; // live, real units
        const char* undoName;
    };
    constexpr float bus = 1.0f, fet = 2.0f, defaultThreshold = -18.0f, smashThreshold = -30.0f;
    const int smash = Id::firstProgram + programs::find("Parallel Smash");
    const Step steps[] {
        { "the preset", smash, Slot::a, smashThreshold, fet, "Load preset Parallel Smash" },
        { "B live", Id::slotB, Slot::b, defaultThreshold, bus, "Switch to B" },
        { "B copied to A, B live: nothing live moves", Id::copyBToA, Slot::b, defaultThreshold, bus, "Copy B to A" },
        { "A live, now equal to B", Id::slotA, Slot::a, defaultThreshold, bus, "Switch to A" },
        { "undo the switch", Id::undo, Slot::b, defaultThreshold, bus, "Copy B to A" },
        { "undo the copy", Id::undo, Slot::b, defaultThreshold, bus, "Switch to B" },
        { "undo the first switch", Id::undo, Slot::a, smashThreshold, fet, "Load preset Parallel Smash" },
        { "redo it", Id::redo, Slot::b, defaultThreshold, bus, "Switch to B" },
        { "A again: the preset, as the copy was undone", Id::slotA, Slot::a, smashThreshold, fet, "Switch to A" },
    };
    for (const auto& step : steps)
    {
        const auto before = liveValues();
        host.clear();
        menu().perform(step.item);
        expectOneGesturePerChange(before, step.name);
        EXPECT_EQ(processor->getActiveSlot(), step.active) << step.name;
        EXPECT_FLOAT_EQ(get(id::threshold), step.threshold) << step.name;
        EXPECT_FLOAT_EQ(get(id::mode), step.mode) << step.name;
        EXPECT_EQ(processor->undoHistory.undoName(), step.undoName) << step.name;
        // The panel follows through the attachments.
        EXPECT_EQ(editor->panel.modeIndex, (int) step.mode) << step.name;
    }
}

TEST_F(Menu, PresetFilesAreSavedLoadedAndRefusedByName)
{
    set(id::threshold, -27.0f);
    EXPECT_EQ(menu().saveAs("  My Glue "), "");
    const auto saved = folder().getChildFile("My Glue.vesk-preset");
    EXPECT_TRUE(saved.existsAsFile());
    EXPECT_TRUE(menu().notice.isVisible());
    EXPECT_EQ(menu().notice.caption, "PRESET SAVED");
    EXPECT_FALSE(menu().notice.warning);
    EXPECT_EQ(editor->panel.titleMarks.presetName, "My Glue");

    // The same through the menu's prompt: the name typed, Enter.
    menu().perform(Id::savePreset);
    ASSERT_TRUE(menu().notice.asking());
    menu().notice.field->setText("Via Prompt");
    menu().notice.commitField();
    EXPECT_FALSE(menu().notice.asking());
    EXPECT_EQ(menu().notice.caption, "PRESET SAVED");
    const auto typed = folder().getChildFile("Via Prompt.vesk-preset");
    EXPECT_TRUE(typed.existsAsFile());
    typed.deleteFile();

    // Names that are no plain file name are refused, not bent into one: nothing is written.
    for (const auto& bad : { juce::String(), juce::String("   "), juce::String("../Escape"), juce::String("a/b"),
                             juce::String("back\\slash"), juce::String(".hidden"), juce::String("tab\tname"),
                             juce::String("colon:name"), juce::String("what?"), juce::String::repeatedString("x", 201) })
    {
        EXPECT_TRUE(PluginMenu::nameProblem(bad).isNotEmpty()) << bad;
        EXPECT_TRUE(menu().saveAs(bad).isNotEmpty()) << bad;
    }
    for (const auto& good : { juce::String("Drum Bus 2"), juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f" "e (loud)"),
                              juce::String::repeatedString("x", 200) })
        EXPECT_EQ(PluginMenu::nameProblem(good), "") << good;
    EXPECT_EQ(scratch.findChildFiles(juce::File::findFiles, true).size(), 1);

    // The saved preset through the menu's own item, as one step with a gesture per parameter.
    ASSERT_TRUE(folder().getChildFile("Broken.vesk-preset").replaceWithText("<STATE stateVersion=\"3\"><PARAM id="));
    set(id::threshold, -40.0f);
    set(id::mode, 3.0f);
    auto menu = this->menu().build();
    const auto users = itemsOf(subMenu(menu, "User presets"));
    const std::vector<Item> expectedUsers { { "Broken", Id::firstUserPreset, true, false, false },
                                            { "My Glue", Id::firstUserPreset + 1, true, false, false } };
    EXPECT_EQ(users, expectedUsers);
    auto before = liveValues();
    host.clear();
    this->menu().perform(Id::firstUserPreset + 1);
    expectOneGesturePerChange(before, "My Glue");
    EXPECT_FLOAT_EQ(get(id::threshold), -27.0f);
    EXPECT_FLOAT_EQ(get(id::mode), 1.0f);
    EXPECT_EQ(processor->undoHistory.undoName(), "Load preset My Glue");
    EXPECT_FALSE(this->menu().notice.isVisible());

    // A damaged file: its message on the face, nothing else.
    menu = this->menu().build();
    before = liveValues();
    host.clear();
    this->menu().perform(Id::firstUserPreset);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(liveValues(), before);
    EXPECT_EQ(processor->undoHistory.undoName(), "Load preset My Glue");
    const auto& notice = this->menu().notice;
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.warning);
    EXPECT_EQ(notice.caption, "CANNOT LOAD PRESET");
    EXPECT_TRUE(notice.text.contains("Broken")) << notice.text;
    // It stays until clicked or Escape; Escape goes on to the host when there is no notice.
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(notice.isVisible());
    EXPECT_FALSE(editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(Menu, AFolderThatCannotBeUsedIsSaidSo)
{
    // The preset folder's place taken by a file: it can be neither listed nor written.
    ASSERT_TRUE(folder().getParentDirectory().createDirectory());
    ASSERT_TRUE(folder().replaceWithText("not a folder"));
    const auto items = itemsOf(menu().build());
    const auto* unreadable = find(items, "User presets cannot be read" + ellipsis);
    ASSERT_NE(unreadable, nullptr);
    EXPECT_TRUE(unreadable->enabled);
    menu().perform(Id::userPresetsUnreadable);
    EXPECT_TRUE(menu().notice.warning);
    EXPECT_TRUE(menu().notice.text.contains(folder().getFullPathName())) << menu().notice.text;

    // Saving: the prompt stays open with the reason under the field; Escape closes it.
    menu().perform(Id::savePreset);
    auto& notice = menu().notice;
    ASSERT_TRUE(notice.asking());
    notice.field->setText("Keep Me");
    notice.commitField();
    EXPECT_TRUE(notice.asking());
    EXPECT_TRUE(notice.warning);
    EXPECT_TRUE(notice.text.startsWith("Cannot save preset")) << notice.text;
    ASSERT_TRUE(notice.field->onEscapeKey != nullptr);
    notice.field->onEscapeKey();
    EXPECT_FALSE(notice.isVisible());
    EXPECT_TRUE(folder().existsAsFile());
}

TEST_F(Menu, EveryPanelGestureIsOneUndoStep)
{
    struct GestureCase
    {
        const char* step;
        std::function<void(testing::PanelMouse&)> gesture;
    };
    const GestureCase cases[] {
        { "Threshold", [&](auto&) { dragThreshold(60.0f); } },
        // The double click's two presses move nothing; the reset is the step.
        { "Threshold", [&](auto& m) { m.doubleClick(m.at(390.0f, 144.0f)); } },
        { "Attack", [](auto& m) { m.wheel(m.at(656.0f, 184.0f), 0.5f, false); } },
        { "Bypass", [](auto& m) { m.click(m.at(940.0f, 250.0f)); } },
        { "Mode", [](auto& m) { m.click(m.at(460.0f, 49.0f)); } },
        { "Ratio", [](auto& m) { m.click(m.at(504.0f + 16.8f * 3.0f, 184.0f)); } },
        { "Duck Depth & Duck Length",
          [&](auto& m) {
              editor->panel.setDrawerState(true, 1);
              const auto start = m.at(600.0f, 360.0f);
              m.down(start);
              // Right lengthens the duck, up makes it shallower (it starts at full depth).
              m.drag(start + juce::Point<float>(40.0f, -30.0f));
              m.up(start + juce::Point<float>(40.0f, -30.0f));
          } },
    };
    set(id::threshold, -40.0f);
    for (const auto& c : cases)
    {
        const auto before = liveValues();
        auto m = mouse();
        c.gesture(m);
        ASSERT_NE(liveValues(), before) << c.step;
        EXPECT_EQ(processor->undoHistory.undoName(), c.step);
        // One undo takes the whole gesture back.
        ASSERT_TRUE(editor->keyPressed(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 'z')));
        EXPECT_EQ(liveValues(), before) << c.step;
        ASSERT_TRUE(processor->undoHistory.redo());
    }
}

TEST_F(Menu, UndoKeysWhileTheEditorHasTheFocusAndOtherKeysGoOn)
{
    EXPECT_TRUE(editor->getWantsKeyboardFocus());
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    set(id::threshold, -60.0f);
    dragThreshold(95.0f); // to the middle of the range
    const float dragged = get(id::threshold);
    ASSERT_GT(dragged, -60.0f);

    struct KeyCase
    {
        juce::KeyPress key;
        bool taken;
        float threshold;
    };
    const KeyCase cases[] {
        { juce::KeyPress('z', ctrl, 'z'), true, -60.0f },
        { juce::KeyPress('Z', juce::ModifierKeys(ctrl | shift), 'Z'), true, dragged },
        { juce::KeyPress('z', ctrl, 'z'), true, -60.0f },
        { juce::KeyPress('y', ctrl, 'y'), true, dragged },
        { juce::KeyPress('z', {}, 'z'), false, dragged },
        { juce::KeyPress('a', ctrl, 'a'), false, dragged },
        { juce::KeyPress('z', juce::ModifierKeys(ctrl | alt), 'z'), false, dragged },
        { juce::KeyPress('y', juce::ModifierKeys(ctrl | shift), 'Y'), false, dragged },
        { juce::KeyPress(juce::KeyPress::spaceKey), false, dragged },
    };
    for (const auto& c : cases)
    {
        host.clear();
        EXPECT_EQ(editor->keyPressed(c.key), c.taken) << c.key.getTextDescription();
        EXPECT_FLOAT_EQ(get(id::threshold), c.threshold) << c.key.getTextDescription();
        const int threshold = indexOf(id::threshold);
        const bool moved = c.taken;
        EXPECT_EQ(host.count(Event::begin, threshold), moved ? 1 : 0) << c.key.getTextDescription();
        EXPECT_EQ(host.count(Event::end, threshold), moved ? 1 : 0) << c.key.getTextDescription();
    }

    // Not while a knob is held: the drag's step began before what would be undone.
    auto m = mouse();
    m.down(m.at(390.0f, 144.0f));
    EXPECT_TRUE(editor->keyPressed(juce::KeyPress('z', ctrl, 'z')));
    EXPECT_FLOAT_EQ(get(id::threshold), dragged);
    m.up(m.at(390.0f, 144.0f));
}

TEST_F(Menu, TitleOpensTheMenuAndItsMarksFollowSlotsAndPreset)
{
    int opened = 0;
    editor->panel.onTitleMenu = [&] { ++opened; };
    auto m = mouse();
    m.click(m.at(530.0f, 250.0f));
    m.click(m.at(660.0f, 250.0f));
    m.click(m.at(720.0f, 250.0f)); // beside it, nothing
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(host.events.size(), 0u);

    const auto marks = [&] {
        editor->timerCallback();
        return editor->panel.titleMarks;
    };
    EXPECT_EQ(marks(), TitleMarks {}) << "a fresh instance shows none";
    dragThreshold(30.0f);
    EXPECT_EQ(marks(), (TitleMarks { true, false, {} })) << "A differs from B";
    menu().perform(Id::slotB);
    EXPECT_EQ(marks(), (TitleMarks { true, true, {} }));
    menu().perform(Id::firstProgram + programs::find("Master Glue"));
    EXPECT_EQ(marks(), (TitleMarks { true, true, "Master Glue" }));

    // The first change forgets the name, even when it is taken back.
    const float threshold = get(id::threshold);
    set(id::threshold, threshold - 6.0f);
    EXPECT_EQ(marks().presetName, "");
    set(id::threshold, threshold);
    EXPECT_EQ(marks().presetName, "");

    // Both slots equal with A live: the mark goes.
    menu().perform(Id::copyBToA);
    menu().perform(Id::slotA);
    EXPECT_EQ(marks(), TitleMarks {});
}

// The marks come from one reading of the parameters per tick: the slots' mark and the preset's
// name both follow the reading given, never a second look at the parameters.
TEST_F(Menu, TheMarksFollowOneReadingOfTheParameters)
{
    menu().perform(Id::firstProgram + programs::find("Master Glue"));
    menu().perform(Id::copyAToB);
    const Setting loaded = captureSetting(*processor);
    menu().refreshMarks(loaded);
    EXPECT_EQ(editor->panel.titleMarks, (TitleMarks { false, false, "Master Glue" }));

    // A reading that differs from the parameters as they stand: the marks follow the reading.
    Setting changed = loaded;
    changed.values[0] = loaded.values[0] < 0.5f ? 1.0f : 0.0f;
    menu().refreshMarks(changed);
    EXPECT_EQ(editor->panel.titleMarks, (TitleMarks { true, false, {} }));
    EXPECT_EQ(captureSetting(*processor).values, loaded.values) << "the marks changed no parameter";
}

} // namespace
} // namespace vesk
