#include "standalone/SettingsCheck.h"

#include "processor/StatePersistence.h"
#include "processor/StateReader.h"
#include "processor/StoredBase64.h"
#include "processor/VeskProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>

namespace vesk::standalone
{

namespace
{

// The names the framework's PropertiesFile writes and reads; its key names are case-sensitive.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
constexpr const char* stateKey = "filterState";

constexpr size_t decimalDigits(size_t n) noexcept
{
    size_t digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

/** Longest attribute value: the longest filterState, its byte count, the '.', the characters. */
constexpr size_t maxStoredStateCharacters =
    decimalDigits(state::maxWrappedStateBytes) + 1 + state::frameworkBase64Characters(state::maxWrappedStateBytes);
/** Most elements: the root, a handful of values, the audio setup with an entry per MIDI input. */
constexpr int maxSettingsElements = 4096;
/** Names tried for a refused file before giving up. */
constexpr int maxRefusedFiles = 1000;

state::XmlBounds settingsBounds()
{
    state::XmlBounds bounds;
    bounds.textBytes = maxSettingsFileBytes;
    bounds.elements = maxSettingsElements;
    bounds.attributeBytes = maxStoredStateCharacters;
    return bounds;
}

const std::string* findAttribute(const state::StoredElement& element, const char* name)
{
    for (const auto& attribute : element.attributes)
        if (attribute.name == name)
            return &attribute.value;
    return nullptr;
}

/** Why a filterState's value is no state the plug-in can load and save again, or nothing. */
std::optional<std::string> storedStateFault(const state::StoredElement& value)
{
    // A VALUE with an element inside hands the framework's decoder that element's text.
    const auto* text = findAttribute(value, valueAttribute);
    if (! value.children.empty() || text == nullptr
        || ! state::frameworkBase64Size(text->data(), text->size(), state::maxWrappedStateBytes))
        return "its filterState is not a block of at most " + std::to_string(state::maxWrappedStateBytes)
               + " bytes in the framework's base64 form";

    // Safe now: the count is within the bound and matches the characters that follow it.
    juce::MemoryBlock block;
    block.fromBase64Encoding(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));

    // The processor's own check, missing entries and the other slot added to what it saves: a
    // state it would refuse starts the application with defaults, and the file would then be
    // saved over on quit. Refused here instead, its bytes are kept aside.
    const VeskProcessor processor;
    switch (state::read(processor, block.getData(), static_cast<int>(block.getSize())).refusal)
    {
        case state::Refusal::none: break;
        case state::Refusal::notAState: return "its filterState is not a state of this plug-in";
        case state::Refusal::wouldNotReadBack: return "its filterState, saved again, would be a state the state reader refuses";
        default: return "its filterState is not a state the state reader accepts";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> settingsFault(const char* bytes, size_t size)
{
    // The framework tries its binary forms first; their magic numbers start with 'P' or 'C', and
    // an accepted text starts with white space or '<', so it is always read as XML.
    state::StoredElement root;
    if (! state::readStoredXml(bytes, size, settingsBounds(), root))
        return "it is not XML of the form the application writes, or exceeds the bounds of a settings file";
    if (root.tag != fileTag)
        return std::string("its root element is not ") + fileTag;

    for (const auto& value : root.children)
    {
        if (value.tag != valueTag)
            continue; // the framework reads only VALUE elements
        const auto* name = findAttribute(value, nameAttribute);
        if (name != nullptr && *name == stateKey)
            if (auto fault = storedStateFault(value))
                return fault;
        // The framework's XML reader reads a value that looks like XML (the audio setup on
        // start, every value when it saves).
        const auto* text = findAttribute(value, valueAttribute);
        state::StoredElement inner;
        if (text != nullptr && juce::String::fromUTF8(text->data(), static_cast<int>(text->size())).trimStart().startsWithChar('<')
            && ! state::readStoredXml(text->data(), text->size(), settingsBounds(), inner))
            return "the value of its " + (name != nullptr ? *name : std::string("unnamed entry"))
                   + " is XML of a form the application does not write";
    }
    return std::nullopt;
}

std::optional<std::string> settingsFileFault(const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt; // the first start (a folder in its place the framework cannot read either)
    juce::FileInputStream in(file);
    if (! in.openedOk())
        return "it cannot be opened";
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock(bytes, static_cast<ssize_t>(maxSettingsFileBytes + 1));
    if (bytes.getSize() > maxSettingsFileBytes)
        return "it holds more than " + std::to_string(maxSettingsFileBytes) + " bytes";
    return settingsFault(static_cast<const char*>(bytes.getData()), bytes.getSize());
}

std::optional<juce::File> moveAside(const juce::File& file)
{
    const auto from = file.getFullPathName();
    for (int n = 0; n < maxRefusedFiles; ++n)
    {
        const juce::File target { from + ".refused" + (n == 0 ? juce::String() : "." + juce::String(n)) };
        const auto* to = target.getFullPathName().toRawUTF8();
        if (renameat2(AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return std::nullopt;
        // A file system without the no-replacing rename (NFS): look first.
        if (target.exists())
            continue;
        return std::rename(from.toRawUTF8(), to) == 0 ? std::optional<juce::File>(target) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace vesk::standalone
