#include "processor/StatePersistence.h"

#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"
#include "processor/StateReader.h"

namespace vesk::state
{

namespace
{

const juce::Identifier stateTag { "STATE" };

// Stored values whose meaning changed between format versions restart from the neutral 0
// (CLEAN, Performance, no colour, duck off) rather than being misread.
constexpr int firstVersionWithCurrentModes = 2;
constexpr int lastVersionWithOldDuck = 2;

/** The direct child whose "id" is `parameterId`, or an invalid tree. */
juce::ValueTree findParameterChild(const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.getProperty(idAttribute).toString() == parameterId)
            return child;
    return {};
}

/** Sets a parameter's stored value to 0, creating its "PARAM" child when the tree lacks one.
    Every child with the id is set: the parameter tree applies the last of repeated entries, so
    zeroing only the first would let a repeated entry undo the migration. */
void zeroStoredValue(juce::ValueTree& tree, const char* parameterId)
{
    bool found = false;
    for (auto child : tree)
    {
        if (child.getProperty(idAttribute).toString() == parameterId)
        {
            child.setProperty(valueAttribute, 0, nullptr);
            found = true;
        }
    }
    if (found)
        return;
    juce::ValueTree child(paramTag);
    child.setProperty(idAttribute, juce::String(parameterId), nullptr);
    child.setProperty(valueAttribute, 0, nullptr);
    tree.appendChild(child, nullptr);
}

/** Replaces the numbers the load reads (the root's version and drawer values, each entry's
    value) by the values they read as, read with the parameter texts' own number readers. The
    framework's readers overflow on long digit strings (undefined behaviour), and a stored "nan"
    would otherwise reach the parameter unlimited. Texts that hold no number read as 0, as the
    framework reads them. */
void normaliseStoredNumbers(juce::ValueTree& tree)
{
    for (const auto* id : { &stateVersionId, &drawerOpenId, &drawerPageId })
        if (tree.hasProperty(*id))
            tree.setProperty(*id, params::parseLeadingInteger(tree.getProperty(*id).toString()), nullptr);
    for (auto child : tree)
        if (child.hasProperty(valueAttribute))
            child.setProperty(valueAttribute,
                              static_cast<double>(params::parsePlainNumber(child.getProperty(valueAttribute).toString())), nullptr);
}

/** Each entry of a parameter holds the value the parameter will hold: limited to its range and
    on its grid. The parameter limits what it is given anyway, but the tree keeps the stored text
    when the parameter's value does not move, and the next save would write it back unlimited. */
void limitStoredValues(juce::AudioProcessor& processor, juce::ValueTree& tree)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        for (auto child : tree)
            if (child.getProperty(idAttribute).toString() == ranged->paramID && child.hasProperty(valueAttribute))
            {
                const auto stored = static_cast<float>(static_cast<double>(child.getProperty(valueAttribute)));
                child.setProperty(valueAttribute, static_cast<double>(ranged->convertFrom0to1(ranged->convertTo0to1(stored))), nullptr);
            }
    }
}

/** Whether what a save would write after this tree is loaded reads back: the reader's bounds
    hold for the saved text, which can be longer than the text read (the writer spells a tab or a
    quote as a reference, and adds the entries of parameters the tree lacks). A state that could
    be loaded but not reopened after the next save would lose the settings a session later. */
bool savedFormReadsBack(juce::AudioProcessor& processor, const juce::ValueTree& tree, int drawerOpen, int drawerPage)
{
    auto saved = tree.createCopy();
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (! findParameterChild(saved, ranged->paramID).isValid())
            {
                juce::ValueTree child(paramTag);
                child.setProperty(idAttribute, ranged->paramID, nullptr);
                child.setProperty(valueAttribute, static_cast<double>(ranged->convertFrom0to1(ranged->getDefaultValue())), nullptr);
                saved.appendChild(child, nullptr);
            }
    saved.setProperty(stateVersionId, currentVersion, nullptr);
    saved.setProperty(drawerOpenId, drawerOpen, nullptr);
    saved.setProperty(drawerPageId, drawerPage, nullptr);

    juce::MemoryBlock block;
    if (! writeState(saved, block))
        return false;
    return readWrappedState(block.getData(), static_cast<int>(block.getSize())).isValid();
}

} // namespace

bool writeState(const juce::ValueTree& tree, juce::MemoryBlock& destination)
{
    auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    juce::AudioProcessor::copyXmlToBinary(*xml, destination);
    return true;
}

void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, juce::MemoryBlock& destination)
{
    auto tree = parameters.copyState();
    tree.setProperty(stateVersionId, currentVersion, nullptr);
    tree.setProperty(drawerOpenId, feed.drawerOpen.load() != 0 ? 1 : 0, nullptr);
    tree.setProperty(drawerPageId, static_cast<int>(feed.drawerPage.load()), nullptr);

    writeState(tree, destination);
}

void migrate(juce::ValueTree& tree)
{
    // A property that is not a number reads as 0 and is migrated like version 1.
    const int version = static_cast<int>(tree.getProperty(stateVersionId, 1));

    if (version < firstVersionWithCurrentModes)
    {
        zeroStoredValue(tree, params::id::mode);
        zeroStoredValue(tree, params::id::oversampling);
        zeroStoredValue(tree, params::id::colour);
        zeroStoredValue(tree, params::id::duck);
    }
    else if (version == lastVersionWithOldDuck)
    {
        zeroStoredValue(tree, params::id::duck);
    }
}

bool load(juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, EditorFeed& feed,
          const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    // The bytes are read by the strict reader only: they come from outside (projects, presets,
    // pastes), and the framework's XML reader has read past the end of damaged texts.
    auto tree = readWrappedState(data, sizeInBytes);
    if (! tree.isValid() || ! tree.hasType(stateTag))
        return false;
    normaliseStoredNumbers(tree);

    migrate(tree);
    limitStoredValues(processor, tree);

    const int drawerOpen = static_cast<int>(tree.getProperty(drawerOpenId, 0)) != 0 ? 1 : 0;
    const int drawerPage = juce::jlimit(0, 1, static_cast<int>(tree.getProperty(drawerPageId, 0)));
    if (! savedFormReadsBack(processor, tree, drawerOpen, drawerPage))
        return false;

    // replaceState leaves a parameter the tree does not mention at its current value; a
    // recalled state must not inherit values from whatever was loaded before.
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        if (! findParameterChild(tree, ranged->paramID).isValid())
            ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }

    parameters.replaceState(tree);

    feed.drawerOpen.exchange(static_cast<uint8_t>(drawerOpen));
    feed.drawerPage.exchange(drawerPage);
    return true;
}

} // namespace vesk::state
