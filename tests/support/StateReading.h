#pragma once
// The framework's own reading of a stored state, as states were read before the strict reader,
// for comparing the two. Only for bytes the strict reader accepted (or that are known to be
// benign): the framework's XML reader reads past the end of some damaged texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::testing
{

/** The value tree of the framework's reading of wrapped XML; invalid when it reads none. */
inline juce::ValueTree frameworkReading(const void* data, int sizeInBytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree {};
}

/** Whether two trees read the same: same types, the same property names with equal values
    (of repeated names the first, as the tree reads them), the same children in order. */
inline bool sameReading(const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumChildren() != b.getNumChildren())
        return false;
    for (const auto* pair : { &a, &b })
    {
        const auto& self = *pair;
        const auto& other = pair == &a ? b : a;
        for (int i = 0; i < self.getNumProperties(); ++i)
        {
            const auto name = self.getPropertyName(i);
            if (! other.hasProperty(name) || ! self[name].equalsWithSameType(other[name]))
                return false;
        }
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameReading(a.getChild(i), b.getChild(i)))
            return false;
    return true;
}

} // namespace vesk::testing
