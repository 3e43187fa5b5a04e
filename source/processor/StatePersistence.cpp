#include "processor/StatePersistence.h"

#include "params/ParameterIds.h"
#include "params/ParameterTexts.h"

#include <algorithm>
#include <cstdint>
#include <memory>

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

/** Whether the text is well-formed UTF-8 up to its end or a zero byte. The framework's XML
    reader trusts the encoding: a lead byte without its continuation bytes makes it step over
    the terminating zero and read past the end of the text. */
bool isWellFormedUtf8(const uint8_t* text, size_t length) noexcept
{
    size_t i = 0;
    while (i < length && text[i] != 0)
    {
        const uint8_t lead = text[i];
        size_t continuation = 0;
        if (lead >= 0x80)
        {
            if ((lead & 0xe0) == 0xc0)
                continuation = 1;
            else if ((lead & 0xf0) == 0xe0)
                continuation = 2;
            else if ((lead & 0xf8) == 0xf0)
                continuation = 3;
            else
                return false; // a stray continuation byte, or a lead byte no encoder writes
        }
        if (length - i - 1 < continuation)
            return false;
        for (size_t k = 1; k <= continuation; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
        i += continuation + 1;
    }
    return true;
}

/** Whether the framework's XML reader can take the text safely. It recurses once per nesting
    level, so the elements the text opens are bounded (every '<' followed by a character that
    can start a name counts, wherever it stands, so no nesting is missed). And it loops forever
    on a processing instruction followed by text inside an element, so "<?" may only open the
    text (the XML declaration). */
bool fitsTheXmlReader(const uint8_t* text, size_t length) noexcept
{
    size_t start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    int opened = 0;
    for (size_t i = 0; i + 1 < length && text[i] != 0; ++i)
    {
        if (text[i] != '<')
            continue;
        const uint8_t next = text[i + 1];
        if (next == '?' && i != start)
            return false;
        const bool nameStart = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || next == '_' || next == ':'
                               || next >= 0x80;
        if (nameStart && ++opened > maxStoredElements)
            return false;
    }
    return true;
}

/** The XML inside the framework's binary wrapping (magic, text length, text), or null when the
    bytes are not a wrapping, the text is not well-formed UTF-8, does not fit the XML reader or
    does not parse. */
std::unique_ptr<juce::XmlElement> readWrappedXml(const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (sizeInBytes <= headerBytes)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The stated length is read as the framework reads it; it is trusted only up to the data's end.
    const auto statedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (statedLength > 0)
    {
        const auto textLength = static_cast<size_t>(std::min(statedLength, sizeInBytes - headerBytes));
        if (! isWellFormedUtf8(bytes + headerBytes, textLength) || ! fitsTheXmlReader(bytes + headerBytes, textLength))
            return nullptr;
    }
    return juce::AudioProcessor::getXmlFromBinary(data, sizeInBytes);
}

/** Keeps only the first of repeated attributes of an element. The value tree built from the
    XML keeps repeats and reads the first, while the XML written from it keeps the last: a
    repeat would otherwise take the place of the saved drawer values or of a parameter. */
void dropRepeatedAttributes(juce::XmlElement& element)
{
    juce::StringArray names;
    juce::StringArray values;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains(element.getAttributeName(i)))
            continue;
        names.add(element.getAttributeName(i));
        values.add(element.getAttributeValue(i));
    }
    if (names.size() == element.getNumAttributes())
        return;
    element.removeAllAttributes();
    for (int i = 0; i < names.size(); ++i)
        element.setAttribute(names[i], values[i]);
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

    const auto xml = readWrappedXml(data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName(stateTag.toString()))
        return false;
    // The root and the parameter entries are what the load reads and the next save writes.
    dropRepeatedAttributes(*xml);
    for (auto* child : xml->getChildIterator())
        dropRepeatedAttributes(*child);

    auto tree = juce::ValueTree::fromXml(*xml);
    if (! tree.isValid())
        return false;
    normaliseStoredNumbers(tree);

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
