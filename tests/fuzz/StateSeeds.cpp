// Writes the seed corpus of the state fuzz target into the folder given on the command line:
// states saved by a real processor at its defaults and at a few fixed random settings, each
// also rewritten as a version 1, version 2, unversioned and oddly versioned state, with missing
// and unknown parameter entries, plus a few byte strings that are not states at all.

#include "fuzz/FuzzSupport.h"

#include "processor/StatePersistence.h"

#include <iostream>
#include <random>

namespace
{

using namespace vesk;

int written = 0;

void writeSeed(const juce::File& folder, const void* data, size_t size)
{
    const auto file = folder.getChildFile(juce::String::formatted("seed_%03d", written++));
    if (! file.replaceWithData(data, size))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        std::exit(1);
    }
}

void writeState(const juce::File& folder, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    writeSeed(folder, block.getData(), block.getSize());
}

/** The saved state as XML, and the same state as each older or odd format version. */
void writeVersions(const juce::File& folder, VeskProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    if (xml == nullptr)
    {
        std::cerr << "the processor saved a state it cannot read\n";
        std::exit(1);
    }
    writeState(folder, *xml);
    for (const char* version : { "1", "2", "", "x", "99" })
    {
        juce::XmlElement copy(*xml);
        if (*version == 0)
            copy.removeAttribute(state::stateVersionId.toString());
        else
            copy.setAttribute(state::stateVersionId.toString(), juce::String(version));
        writeState(folder, copy);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " <seed folder>\n";
        return 2;
    }
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    VeskProcessor processor;
    writeVersions(folder, processor);

    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int setting = 0; setting < 4; ++setting)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(unit(random));
        processor.editorFeed.drawerOpen.exchange(static_cast<uint8_t>(setting & 1));
        processor.editorFeed.drawerPage.exchange((setting >> 1) & 1);
        writeVersions(folder, processor);
    }

    // Entries missing, unknown and repeated.
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    {
        juce::XmlElement copy(*xml);
        copy.removeChildElement(copy.getChildByAttribute("id", params::id::hold), true);
        copy.createNewChildElement("PARAM")->setAttribute("id", "nosuchparameter");
        writeState(folder, copy);
    }
    {
        juce::XmlElement copy(*xml);
        copy.setAttribute(state::stateVersionId.toString(), 1);
        copy.removeChildElement(copy.getChildByAttribute("id", params::id::colour), true);
        copy.addChildElement(new juce::XmlElement(*copy.getChildByAttribute("id", params::id::mode)));
        writeState(folder, copy);
    }
    writeState(folder, juce::XmlElement("STATE"));
    writeState(folder, juce::XmlElement("OTHER"));

    const char junk[] = "not a state";
    writeSeed(folder, junk, sizeof(junk) - 1);
    uint8_t header[fuzz::wrapperHeaderBytes + 1] = {};
    writeSeed(folder, header, fuzz::wrapText("", 0, header, sizeof(header)));

    std::cout << "wrote " << written << " seed states into " << folder.getFullPathName() << "\n";
    return 0;
}
