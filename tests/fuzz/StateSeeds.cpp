// Writes the seed corpus of the state fuzz target (StateSeeds.h) into the folder given on the
// command line.

#include "fuzz/StateSeeds.h"

#include <iostream>

// Resolves the folder, builds the seeds with a live processor and writes one file per seed,
// stopping at the first failed write with earlier files left in place.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    // An absolute argument is taken as it is; a relative one starts from the working directory.
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Declared before the processor so that it is destroyed after it.
    juce::ScopedJuceInitialiser_GUI framework;
    vesk::VeskProcessor processor;
    const auto seeds = vesk::fuzz::makeStateSeeds(processor);
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        // Five sets of seven versions plus six extras give seed_000 to seed_040.
        const auto file = folder.getChildFile(juce::String::formatted("seed_%03d", static_cast<int>(i)));
        if (! file.replaceWithData(seeds[i].getData(), seeds[i].getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    std::cout << "wrote " << seeds.size() << " seed states into " << folder.getFullPathName() << "\n";
    return 0;
}
