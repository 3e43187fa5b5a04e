/*
 * Builds the popup menu shown at the title, carries out the chosen item on the processor and keeps
 * the title's marks in step with the result. A choice travels as an item id: build() adds an index
 * to a base id, the menu hands the id back asynchronously, and perform() subtracts the base again.
 * User presets are looked up in the list stored by the latest build(), so that list must not
 * change before the choice arrives. The name prompt and the messages share one notice placed over
 * the display. Undo and redo can also come from the keyboard.
 */
#include "editor/PluginMenu.h"

#include "editor/CompPanel.h"
#include "engine/ExchangeRecords.h"
#include "face/FaceStyle.h"
#include "params/FactoryPresets.h"
#include "params/ParameterTexts.h"
#include "processor/Programs.h"
#include "processor/VeskProcessor.h"

#include <string_view>

namespace vesk
{
namespace
{
const juce::String ellipsis = juce::String::fromUTF8(face::ellipsisUtf8);
// Characters a name may not hold on any system the preset files travel to.
const juce::String forbiddenNameCharacters = "/\\:*?\"<>|";

// The menu opens inside the editor, which is short when the drawer is closed: rows get lower
// (down to a limit) before the menu would break into columns. The framework keeps a menu this
// far inside its parent, and halves the row height for a separator.
constexpr int fullRowHeight = 18;
constexpr int lowestRowHeight = 12;
constexpr int parentMargin = 32;

// The iterator does not enter sub-menus, so each counts as one row. The menu from build() has ten
// items and two separators, 11 rows: a parent 200 pixels high gives (200 - 32) / 11 = 15, one of
// 230 or more gives the full 18, and one below 164 stays at 12.
int rowHeightToFit(const juce::PopupMenu& menu, int parentHeight)
{
    float rows = 0.0f;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        rows += it.getItem().isSeparator ? 0.5f : 1.0f;
    // An empty menu would otherwise divide by zero.
    if (rows <= 0.0f)
        return fullRowHeight;
    return juce::jlimit(lowestRowHeight, fullRowHeight, (int) ((float) (parentHeight - parentMargin) / rows));
}

// Shift has to match exactly, so that command+shift+Z is not also taken for command+Z. The key
// code is lowered first because it may arrive as a capital letter.
bool isShortcut(const juce::KeyPress& key, juce::juce_wchar letter, bool shift)
{
    const auto mods = key.getModifiers();
    return juce::CharacterFunctions::toLowerCase((juce::juce_wchar) key.getKeyCode()) == letter && mods.isCommandDown()
           && mods.isShiftDown() == shift && ! mods.isAltDown();
}

// programCharacter() reads column 0 as the mode; a reordered parameter list stops the build here
// instead of sorting presets under wrong characters.
static_assert(std::string_view(params::hostOrder[0]) == params::id::mode, "a factory preset's first text is its mode");

/** The factory program's character, from its mode column. */
juce::String programCharacter(int program)
{
    // Program 0 is the default and has no row in the table, so program 1 reads row 0. Passing 0
    // would index out of range.
    return juce::String(params::factoryPresets[(size_t) (program - 1)].texts[0]);
}
} // namespace

PluginMenu::PluginMenu(VeskProcessor& owner, juce::AudioProcessorEditor& editorIn, CompPanel& panelIn, juce::LookAndFeel& lookIn)
    : notice(lookIn), processor(owner), editor(editorIn), panel(panelIn), look(lookIn)
{
    // Added hidden; it becomes visible only when there is something to tell or ask.
    editor.addChildComponent(notice);
}

PluginMenu::~PluginMenu()
{
    editor.removeChildComponent(&notice);
}

// Not const: it refills the list that perform() uses to turn a user preset's id back into a file.
juce::PopupMenu PluginMenu::build()
{
    const auto loaded = processor.presetMark.current(processor, captureSetting(processor));
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);

    // The sub-menus too: a sub-menu without a look of its own takes the host's.
    juce::PopupMenu factory;
    factory.setLookAndFeel(&look);
    const auto defaultName = programs::name(0);
    factory.addItem(ItemId::firstProgram, defaultName, true, loaded == defaultName);
    factory.addSeparator();
    // The tick is carried up to each enclosing sub-menu, so the way to the loaded preset shows
    // without opening them all.
    bool factoryTicked = loaded == defaultName;
    for (int mode = 0; mode < numModes; ++mode)
    {
        const auto character = params::modeName(mode);
        juce::PopupMenu presets;
        presets.setLookAndFeel(&look);
        bool ticked = false;
        for (int program = 1; program < programs::count(); ++program)
        {
            // Presets are grouped by comparing the mode text, so one whose text equals no mode
            // name would be listed in no sub-menu.
            if (programCharacter(program) != character)
                continue;
            const bool isLoaded = programs::name(program) == loaded;
            ticked = ticked || isLoaded;
            presets.addItem(ItemId::firstProgram + program, programs::name(program), true, isLoaded);
        }
        factory.addSubMenu(character, presets, presets.getNumItems() > 0, nullptr, ticked);
        factoryTicked = factoryTicked || ticked;
    }
    menu.addSubMenu("Factory presets", factory, true, nullptr, factoryTicked);

    listed = processor.listUserPresets();
    // The cut keeps the ids within the range set aside for user presets.
    if (listed.presets.size() > (size_t) ItemId::maxUserPresets)
        listed.presets.resize((size_t) ItemId::maxUserPresets);
    // With no presets, a message and an existing folder mean that reading failed, and the item can
    // be clicked to show why. Otherwise the row is only a disabled hint.
    if (! listed.presets.empty())
    {
        juce::PopupMenu user;
        user.setLookAndFeel(&look);
        bool ticked = false;
        for (size_t i = 0; i < listed.presets.size(); ++i)
        {
            const bool isLoaded = listed.presets[i].name == loaded;
            ticked = ticked || isLoaded;
            user.addItem(ItemId::firstUserPreset + (int) i, listed.presets[i].name, true, isLoaded);
        }
        menu.addSubMenu("User presets", user, true, nullptr, ticked);
    }
    else if (listed.message.isNotEmpty() && presets::userPresetFolder().exists())
        menu.addItem(ItemId::userPresetsUnreadable, "User presets cannot be read" + ellipsis, true);
    else
        menu.addItem(ItemId::userPresetsUnreadable, "No user presets yet", false);

    menu.addItem(ItemId::savePreset, "Save preset" + ellipsis);
    menu.addItem(ItemId::loadPreset, "Load preset" + ellipsis);
    menu.addSeparator();

    const bool onB = processor.getActiveSlot() == Slot::b;
    menu.addItem(ItemId::slotA, "A", true, ! onB);
    menu.addItem(ItemId::slotB, "B", true, onB);
    menu.addItem(ItemId::copyAToB, "Copy A to B");
    menu.addItem(ItemId::copyBToA, "Copy B to A");
    menu.addSeparator();

    auto& history = processor.undoHistory;
    const bool canUndo = history.canUndo();
    const bool canRedo = history.canRedo();
    menu.addItem(ItemId::undo, canUndo ? "Undo " + history.undoName() : juce::String("Undo"), canUndo);
    menu.addItem(ItemId::redo, canRedo ? "Redo " + history.redoName() : juce::String("Redo"), canRedo);
    return menu;
}

void PluginMenu::show()
{
    const auto title = panel.layoutRectToPixels(layout::titleHit);
    // The choice arrives after show() has returned, when the editor may already be closed. The
    // guard watches the editor, so this object has to live as long as the editor does.
    juce::Component::SafePointer<juce::Component> alive(&editor);
    auto menu = build();
    menu.showMenuAsync(juce::PopupMenu::Options()
                              .withParentComponent(&editor)
                              .withStandardItemHeight(rowHeightToFit(menu, editor.getHeight()))
                              .withTargetComponent(&panel)
                              .withTargetScreenArea(panel.localAreaToGlobal(title))
                              .withPreferredPopupDirection(juce::PopupMenu::Options::PopupDirection::upwards),
                          [this, alive](int itemId) {
                              if (alive != nullptr)
                                  perform(itemId);
                          });
}

// A menu closed without a choice reports 0, which JUCE reserves, so no branch takes it and only
// the marks are refreshed.
void PluginMenu::perform(int itemId)
{
    using Id = ItemId;
    if (itemId >= Id::firstProgram && itemId < Id::firstProgram + programs::count())
        processor.setCurrentProgram(itemId - Id::firstProgram);
    else if (itemId >= Id::firstUserPreset && itemId < Id::firstUserPreset + (int) listed.presets.size())
        loadFile(listed.presets[(size_t) (itemId - Id::firstUserPreset)].file);
    else if (itemId == Id::userPresetsUnreadable)
        notice.showMessage("USER PRESETS", listed.message, true);
    else if (itemId == Id::savePreset)
        notice.askName("SAVE PRESET", [this](const juce::String& name) { return saveAs(name); });
    else if (itemId == Id::loadPreset)
    {
        // Held in a member because the chooser must outlive this call for its callback to run.
        chooser = std::make_unique<juce::FileChooser>("Load preset", presets::userPresetFolder(),
                                                      juce::String("*") + presets::fileExtension);
        juce::Component::SafePointer<juce::Component> alive(&editor);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [this, alive](const juce::FileChooser& chosen) {
                                 // A cancelled chooser returns an empty file, which is not a load
                                 // failure and shows no message.
                                 if (alive != nullptr && chosen.getResult() != juce::File())
                                     loadFile(chosen.getResult());
                             });
    }
    else if (itemId == Id::slotA || itemId == Id::slotB)
        processor.switchToSlot(itemId == Id::slotA ? Slot::a : Slot::b);
    else if (itemId == Id::copyAToB || itemId == Id::copyBToA)
        processor.copySlot(itemId == Id::copyAToB ? Slot::a : Slot::b);
    else if (itemId == Id::undo || itemId == Id::redo)
        undoOrRedo(itemId == Id::redo);
    // Saving and the file chooser finish later and refresh the marks again themselves.
    refreshMarks();
}

// Returns false for keys it does not use, so they can travel on. A shortcut counts as used even
// when a drag keeps it from acting, and Escape only while the notice is showing.
bool PluginMenu::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && notice.isVisible())
        notice.dismiss();
    else if (isShortcut(key, 'z', false))
        undoOrRedo(false);
    else if (isShortcut(key, 'z', true) || isShortcut(key, 'y', false))
        undoOrRedo(true);
    else
        return false;
    return true;
}

void PluginMenu::undoOrRedo(bool redo)
{
    // Not in the middle of a drag: the step being made there began before what would be undone.
    if (panel.press.kind != PanelTargetKind::none)
        return;
    if (redo)
        processor.undoHistory.redo();
    else
        processor.undoHistory.undo();
    refreshMarks();
}

// Success also clears a notice left over from an earlier failure.
void PluginMenu::loadFile(const juce::File& file)
{
    const auto outcome = processor.loadUserPreset(file);
    if (outcome.done)
        notice.dismiss();
    else
        notice.showMessage("CANNOT LOAD PRESET", outcome.message, true);
    refreshMarks();
}

// Returns an empty string for a usable name, otherwise the sentence to show.
juce::String PluginMenu::nameProblem(const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return "A preset needs a name";
    // The limit counts UTF-8 bytes, not characters: an "é" can take two of them.
    if (trimmed.getNumBytesAsUTF8() > (size_t) presets::maxNameBytes)
        return "A preset name holds at most " + juce::String(presets::maxNameBytes) + " bytes";
    // A name that safeFileName() would alter is refused rather than saved under a different one.
    if (trimmed.containsAnyOf(forbiddenNameCharacters) || presets::safeFileName(trimmed) != trimmed)
        return "A preset name cannot start with a dot or hold control characters or any of " + forbiddenNameCharacters;
    return {};
}

// Serves as the name prompt's callback: an empty return means the preset was saved, any other text
// is the reason it was not.
juce::String PluginMenu::saveAs(const juce::String& name)
{
    if (const auto problem = nameProblem(name); problem.isNotEmpty())
        return problem;
    const auto outcome = processor.saveUserPreset(name.trim());
    if (! outcome.done)
        return outcome.message;
    // The mark takes the name reported by the save, and is set before refreshMarks(), which reads
    // it for the title.
    processor.presetMark.set(outcome.name, processor);
    notice.showMessage("PRESET SAVED", outcome.message, false);
    refreshMarks();
    return {};
}

void PluginMenu::refreshMarks()
{
    refreshMarks(captureSetting(processor));
}

// For callers that already hold the live setting, which saves capturing it twice.
void PluginMenu::refreshMarks(const Setting& live)
{
    TitleMarks marks;
    marks.slotB = processor.getActiveSlot() == Slot::b;
    // The A/B mark stays hidden only while A is active and both slots hold the same setting; on B
    // it shows even if they match.
    marks.showSlots = marks.slotB || ! sameSetting(processor, live, processor.slots.otherSetting());
    marks.presetName = processor.presetMark.current(processor, live);
    panel.setTitleMarks(marks);
}

// Has to run again whenever the panel's size changes, since both the area and the scale are taken
// from it at this moment.
void PluginMenu::layout()
{
    notice.place(panel.layoutRectToPixels(layout::displayArea).reduced(layout::repaintMarginPx), panel.scale());
}

} // namespace vesk
