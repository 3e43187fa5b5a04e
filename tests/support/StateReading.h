#pragma once
// Stored states for the state tests: raw XML text in the binary wrapping, and the framework's
// own reading of a state, as states were read before the strict reader, for comparing the two.
// The framework's reading only for bytes the strict reader accepted (or known to be benign):
// the framework's XML reader reads past the end of some damaged texts.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <string>

namespace vesk::testing
{

/** XML text exactly as given (repeated attributes, malformed bytes, NULs) in the framework's
    binary wrapping: magic, text length, text, a zero byte. */
inline juce::MemoryBlock wrapXmlText(const std::string& text)
{
    juce::MemoryBlock block;
    const uint32_t head[2] = { juce::ByteOrder::swapIfBigEndian(0x21324356u),
                               juce::ByteOrder::swapIfBigEndian(static_cast<uint32_t>(text.size())) };
    block.append(head, sizeof(head));
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

/** The value tree of the framework's reading of wrapped XML; invalid when it reads none. */
inline juce::ValueTree frameworkReading(const void* data, int sizeInBytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree {};
}

/** Whether two property values are equal and of one type. Memory blocks are compared here:
    the framework's comparison hands an empty block's null data to memcmp. */
inline bool sameValue(const juce::var& a, const juce::var& b)
{
    const auto* blockA = a.getBinaryData();
    const auto* blockB = b.getBinaryData();
    if (blockA == nullptr || blockB == nullptr)
        return a.equalsWithSameType(b);
    return blockA->getSize() == blockB->getSize()
           && (blockA->getSize() == 0 || std::memcmp(blockA->getData(), blockB->getData(), blockA->getSize()) == 0);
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
            if (! other.hasProperty(name) || ! sameValue(self[name], other[name]))
                return false;
        }
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameReading(a.getChild(i), b.getChild(i)))
            return false;
    return true;
}

} // namespace vesk::testing
