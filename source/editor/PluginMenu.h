#pragma once
// The plug-in menu the title opens: the factory presets by character, the user presets, saving
// and loading preset files, the A/B pair, undo and redo; the keys for undo and redo; and the
// marks beside the title that follow all of it. build() makes the menu as it would be shown and
// perform() does what one of its items does, so a test reaches both without a window. Menus
// open inside the editor (a child window of it), shown asynchronously. Message thread only.

#include "editor/MenuNotice.h"
#include "processor/PresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vesk
{

class CompPanel;
class VeskProcessor;

class PluginMenu
{
public:
    /** Result ids of the menu's items. */
    struct ItemId
    {
        static constexpr int firstProgram = 1;         // + program index ("Default" is 0)
        static constexpr int firstUserPreset = 101;    // + index in the list build() read
        static constexpr int maxUserPresets = 800;
        static constexpr int userPresetsUnreadable = 1001;
        static constexpr int savePreset = 1002;
        static constexpr int loadPreset = 1003;
        static constexpr int slotA = 1004;
        static constexpr int slotB = 1005;
        static constexpr int copyAToB = 1006;
        static constexpr int copyBToA = 1007;
        static constexpr int undo = 1008;
        static constexpr int redo = 1009;
    };

    PluginMenu(VeskProcessor& processor, juce::AudioProcessorEditor& editor, CompPanel& panel, juce::LookAndFeel& look);
    ~PluginMenu();

    /** The menu as it stands now; reads the user preset folder afresh. */
    juce::PopupMenu build();
    /** Opens build()'s menu inside the editor at the title; the chosen item goes to perform(). */
    void show();
    /** Does what the item `itemId` of the last build() does; 0 (nothing chosen) does nothing. */
    void perform(int itemId);

    /** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, Escape closes the notice; any other key is
        not taken (false). */
    bool keyPressed(const juce::KeyPress& key);

    /** Loads a preset file as the menu's items do: a refused file shows why and changes nothing. */
    void loadFile(const juce::File& file);
    /** Saves the live setting as the user preset `name`; a name that is no plain file name, or a
        failed write, is refused: the answer says why (empty when saved). */
    juce::String saveAs(const juce::String& name);

    /** The title's marks from the processor: the live slot, the loaded preset's name. The
        parameters are read once (captureSetting) for all of them, since it runs every tick. */
    void refreshMarks();
    /** The same from `live`, a reading of the parameters already taken. */
    void refreshMarks(const Setting& live);
    /** Keeps the notice over the display after the editor's size changed. */
    void layout();

    /** Why `name` cannot be a preset's file name; empty when it can. */
    static juce::String nameProblem(const juce::String& name);

    MenuNotice notice;

private:
    void undoOrRedo(bool redo);

    VeskProcessor& processor;
    juce::AudioProcessorEditor& editor;
    CompPanel& panel;
    juce::LookAndFeel& look;
    presets::PresetList listed; // what the last build() showed, for its result ids
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE(PluginMenu)
};

} // namespace vesk
