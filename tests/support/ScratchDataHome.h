#pragma once
// A scratch folder that holds the user's data folder (XDG_DATA_HOME, where the user presets
// live) for one test.

#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

namespace vesk::testing
{

/** A fresh temporary folder whose "data" child is XDG_DATA_HOME while alive; removed then with
    everything in it, folders a test made read-only too. */
class ScratchDataHome
{
public:
    explicit ScratchDataHome(const char* prefix)
        : folder(juce::File::createTempFile(prefix)),
          created(folder.createDirectory().wasOk()),
          dataHome("XDG_DATA_HOME", folder.getChildFile("data").getFullPathName().toRawUTF8())
    {
    }
    ~ScratchDataHome()
    {
        for (const auto& inside : folder.findChildFiles(juce::File::findDirectories, true))
            inside.setReadOnly(false);
        folder.setReadOnly(false);
        folder.deleteRecursively();
    }

    const juce::File folder;
    const bool created; // whether the folder could be made

private:
    ScopedEnvironment dataHome;
};

} // namespace vesk::testing
