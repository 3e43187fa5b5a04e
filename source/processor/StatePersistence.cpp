#include "processor/StatePersistence.h"

#include "params/ParameterIds.h"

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

/** Sets a parameter's stored value to 0, creating its "PARAM" child when the tree lacks one. */
void zeroStoredValue(juce::ValueTree& tree, const char* parameterId)
{
    auto child = findParameterChild(tree, parameterId);
    if (! child.isValid())
    {
        child = juce::ValueTree(paramTag);
        child.setProperty(idAttribute, juce::String(parameterId), nullptr);
        tree.appendChild(child, nullptr);
    }
    child.setProperty(valueAttribute, 0, nullptr);
}

} // namespace

void save(juce::AudioProcessorValueTreeState& parameters, const EditorFeed& feed, juce::MemoryBlock& destination)
{
    auto tree = parameters.copyState();
    tree.setProperty(stateVersionId, currentVersion, nullptr);
    tree.setProperty(drawerOpenId, feed.drawerOpen.load() != 0 ? 1 : 0, nullptr);
    tree.setProperty(drawerPageId, static_cast<int>(feed.drawerPage.load()), nullptr);

    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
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

    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName(stateTag.toString()))
        return false;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return false;

    migrate(tree);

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

    feed.drawerOpen.exchange(static_cast<int>(tree.getProperty(drawerOpenId, 0)) != 0 ? 1 : 0);
    feed.drawerPage.exchange(juce::jlimit(0, 1, static_cast<int>(tree.getProperty(drawerPageId, 0))));
    return true;
}

} // namespace vesk::state
