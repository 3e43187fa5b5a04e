// The standalone application: what the framework's default one does (the settings file in
// ~/.config, the framework's plug-in window, the plug-in state saved on every way out), with the
// settings file checked before the framework reads it (SettingsCheck.h): a refused file is moved
// aside, kept for a look, and the application starts with defaults. X events are never left
// waiting (QueuedXEvents.h). The framework's own application is left out by
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP; its entry point creates this one through the
// juce_CreateApplication that START_JUCE_APPLICATION defines.

#include "standalone/QueuedXEvents.h"
#include "standalone/SettingsCheck.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

namespace vesk::standalone
{

namespace
{

// How long to wait for open dialogs to close before asking again to quit.
constexpr int modalRetryMilliseconds = 100;

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // Where the framework's application kept them, so settings carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
        settingsFile = options.getDefaultFile();
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8(JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Before getUserSettings, which reads the file.
        juce::PropertySet* settings = admitSettingsFile() ? properties.getUserSettings() : nullptr;

#ifdef JucePlugin_PreferredChannelConfigurations
        juce::StandalonePluginHolder::PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfigurations(channels, juce::numElementsInArray(channels));
#else
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> channelConfigurations;
#endif
        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false, juce::String(), nullptr, channelConfigurations);
        window->setVisible(true);
        wakeup = std::make_unique<QueuedXEventWakeup>(*window);
    }

    void shutdown() override
    {
        wakeup = nullptr;
        window = nullptr; // saves the window's place into the settings
        properties.saveIfNeeded();
    }

    /** The quit request of the session, SIGTERM and Ctrl+C (QuitSignals.cpp). */
    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(modalRetryMilliseconds, [] {
                if (auto* application = juce::JUCEApplicationBase::getInstance())
                    application->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** Whether the framework may read the settings file: yes when it passes the check or was
        moved aside; no when a refused file could not be moved, and then the application runs
        without settings and saves none. */
    bool admitSettingsFile()
    {
        const auto fault = settingsFileFault(settingsFile);
        if (! fault)
            return true;
        const auto path = settingsFile.getFullPathName();
        if (const auto aside = moveAside(settingsFile))
        {
            std::fprintf(stderr, "%s: refused the settings file \"%s\": %s. Moved it to \"%s\"; starting with default settings.\n",
                         JucePlugin_Name, path.toRawUTF8(), fault->c_str(), aside->getFullPathName().toRawUTF8());
            return true;
        }
        std::fprintf(stderr, "%s: refused the settings file \"%s\": %s. It could not be moved aside; starting with default settings, and saving none.\n",
                     JucePlugin_Name, path.toRawUTF8(), fault->c_str());
        return false;
    }

    juce::ApplicationProperties properties;
    juce::File settingsFile;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<QueuedXEventWakeup> wakeup; // so that a close request is never left waiting
};

} // namespace

} // namespace vesk::standalone

START_JUCE_APPLICATION(vesk::standalone::StandaloneApp)
