#pragma once
// The seed corpus of the state fuzz target: states saved by a real processor at its defaults
// and at a few fixed random settings, each also rewritten as a version 1, version 2,
// unversioned and oddly versioned state, with missing and unknown parameter entries, plus a
// few byte strings that are not states at all. Also read by the state tests, which demand that
// every seed loads as it always did.

#include "fuzz/FuzzSupport.h"

#include "processor/StatePersistence.h"

#include <random>
#include <stdexcept>
#include <vector>

namespace vesk::fuzz
{

namespace seeds
{

inline void addState(std::vector<juce::MemoryBlock>& out, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    out.push_back(std::move(block));
}

/** The saved state as XML (the processor's own writing, which the framework reads safely). */
inline std::unique_ptr<juce::XmlElement> savedXml(VeskProcessor& processor)
{
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    if (xml == nullptr)
        throw std::runtime_error("the processor saved a state it cannot read");
    return xml;
}

/** The saved state, and the same state as each older or odd format version. */
inline void addVersions(std::vector<juce::MemoryBlock>& out, VeskProcessor& processor)
{
    const auto xml = savedXml(processor);
    addState(out, *xml);
    for (const char* version : { "1", "2", "3", "", "x", "99" })
    {
        juce::XmlElement copy(*xml);
        if (*version == 0)
            copy.removeAttribute(state::stateVersionId.toString());
        else
            copy.setAttribute(state::stateVersionId.toString(), juce::String(version));
        addState(out, copy);
    }
}

} // namespace seeds

/** The seed states, made with `processor` (whose parameters and drawer values it changes). */
inline std::vector<juce::MemoryBlock> makeStateSeeds(VeskProcessor& processor)
{
    std::vector<juce::MemoryBlock> out;
    seeds::addVersions(out, processor);

    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int setting = 0; setting < 4; ++setting)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(unit(random));
        processor.editorFeed.drawerOpen.exchange(static_cast<uint8_t>(setting & 1));
        processor.editorFeed.drawerPage.exchange((setting >> 1) & 1);
        // B: A with one value changed, live in every other setting.
        processor.copySlot(processor.getActiveSlot());
        processor.switchToSlot(otherSlot(processor.getActiveSlot()));
        processor.getParameters()[setting]->setValueNotifyingHost(unit(random));
        seeds::addVersions(out, processor);
    }

    // Entries missing, unknown and repeated.
    const auto xml = seeds::savedXml(processor);
    {
        juce::XmlElement copy(*xml);
        copy.removeChildElement(copy.getChildByAttribute("id", params::id::hold), true);
        copy.createNewChildElement("PARAM")->setAttribute("id", "nosuchparameter");
        seeds::addState(out, copy);
    }
    {
        juce::XmlElement copy(*xml);
        copy.setAttribute(state::stateVersionId.toString(), 1);
        copy.removeChildElement(copy.getChildByAttribute("id", params::id::colour), true);
        copy.addChildElement(new juce::XmlElement(*copy.getChildByAttribute("id", params::id::mode)));
        seeds::addState(out, copy);
    }
    seeds::addState(out, juce::XmlElement("STATE"));
    seeds::addState(out, juce::XmlElement("OTHER"));

    const char junk[] = "not a state";
    out.emplace_back(junk, sizeof(junk) - 1);
    uint8_t header[wrapperHeaderBytes + 1] = {};
    out.emplace_back(header, wrapText("", 0, header, sizeof(header)));
    return out;
}

} // namespace vesk::fuzz
