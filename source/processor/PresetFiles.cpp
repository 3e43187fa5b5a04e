/*
 * Finds, lists, writes and reads preset files, and reports each write or read as an Outcome whose
 * message can be shown to the user. A name passes through safeFileName before it becomes a path,
 * and the name shown later is taken back from the file name. Writing goes to a hidden file that is
 * then moved onto the target, which is why listing skips names with a leading dot. Reading checks
 * kind and size before loading the bytes, then leaves the content to the state's own readers.
 */
#include "processor/PresetFiles.h"

#include "processor/StatePersistence.h"

#include <algorithm>
#include <cstdlib>

namespace vesk::presets
{

namespace
{
// One path level per entry, outermost first; userPresetFolderFor appends them in this order.
const char* const folderPath[] = { "Pelorin", "Vesk Compressor", "Presets" };
constexpr const char* defaultDataHome = ".local/share";

// Covers the code points below the space, and DEL together with the block up to U+009F.
bool isControlCharacter(juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

juce::String quotedName(const juce::String& name)
{
    return "\"" + name + "\"";
}

Outcome failure(const juce::String& message, const juce::File& file = {}, const juce::String& name = {})
{
    return { false, message, file, name };
}
} // namespace

juce::File userPresetFolderFor(const juce::String& xdgDataHome, const juce::File& home)
{
    // Absolute in the XDG sense: from the root. (The framework would take "~/x" too.)
    auto folder = xdgDataHome.startsWithChar('/') ? juce::File(xdgDataHome) : home.getChildFile(defaultDataHome);
    for (const char* name : folderPath)
        folder = folder.getChildFile(name);
    return folder;
}

juce::File userPresetFolder()
{
    // getenv gives null when the variable is unset; that becomes an empty string, which has no
    // leading '/' and so selects the home folder.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return userPresetFolderFor(xdg != nullptr ? juce::String::fromUTF8(xdg) : juce::String(),
                               juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

juce::String safeFileName(const juce::String& name)
{
    juce::String safe;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Separators are replaced before the dots are stripped, so "../a" turns into "..-a" and
        // ends as "-a".
        const auto c = *p;
        if (c == '/' || c == '\\')
            safe << '-';
        else if (! isControlCharacter(c))
            safe << juce::String::charToString(c);
    }
    safe = safe.trim();
    // Trims after each dot, since removing one may uncover white space and then another dot: ".
    // .x" becomes ".x", then "x".
    while (safe.startsWithChar('.'))
        safe = safe.substring(1).trimStart();
    // The limit counts bytes but whole characters are dropped, so no UTF-8 sequence is cut: 101
    // two-byte letters are 202 bytes and lose one letter.
    while (safe.getNumBytesAsUTF8() > static_cast<size_t>(maxNameBytes))
        safe = safe.dropLastCharacters(1);
    // Shortening can leave a space at the end again.
    return safe.trimEnd();
}

juce::String presetName(const juce::File& file)
{
    // Only the part from the last dot goes, so "a.b.vesk-preset" is named "a.b".
    return file.getFileNameWithoutExtension();
}

PresetList listUserPresets(const juce::File& folder)
{
    PresetList list;
    if (! folder.exists())
    {
        list.message = "No user presets yet: " + folder.getFullPathName() + " does not exist (saving a preset creates it)";
        return list;
    }
    if (! folder.isDirectory() || ! folder.hasReadAccess())
    {
        list.message = "Cannot list user presets: " + folder.getFullPathName() + " is not a folder that can be read";
        return list;
    }
    // The temporary files of writePreset end in the same extension and match the pattern; the
    // leading dot keeps them out.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + fileExtension))
        if (! file.getFileName().startsWithChar('.'))
            list.presets.push_back({ presetName(file), file });
    // Natural order puts "Bass 2" before "Bass 10".
    std::sort(list.presets.begin(), list.presets.end(),
              [](const UserPreset& a, const UserPreset& b) { return a.name.compareNatural(b.name) < 0; });
    return list;
}

Outcome writePreset(const juce::File& folder, const juce::String& name, const juce::String& text)
{
    const auto safe = safeFileName(name);
    if (safe.isEmpty())
        return failure("Cannot save a preset named " + quotedName(name) + ": a preset needs a name with letters a file name can hold");
    if (folder.existsAsFile() || ! folder.createDirectory())
        return failure("Cannot save preset " + quotedName(safe) + ": the folder " + folder.getFullPathName()
                           + " cannot be created (a file is in the way, or the place is read-only)",
                       {}, safe);

    const auto target = folder.getChildFile(safe + fileExtension);
    if (target.isDirectory())
        return failure("Cannot save preset " + quotedName(safe) + ": " + target.getFullPathName() + " is a folder", target, safe);
    // In the target's own folder, so the move is a rename within one file system. The name must be
    // unused because FileOutputStream appends to an existing file.
    const auto partial = folder.getNonexistentChildFile("." + safe + ".partial", fileExtension, false);
    bool written = false;
    {
        // The inner block closes the stream before the file is moved or deleted.
        juce::FileOutputStream out(partial);
        if (out.openedOk() && out.writeText(text, false, false, nullptr))
        {
            // Buffered bytes may reach the disk only here, so a full disk can show up in the
            // status after the flush and not before.
            out.flush();
            written = out.getStatus().wasOk();
        }
    }
    // A failed write skips the move, so a preset already stored under this name stays as it was.
    written = written && partial.moveFileTo(target);
    if (! written)
    {
        partial.deleteFile();
        return failure("Cannot save preset " + quotedName(safe) + ": " + folder.getFullPathName()
                           + " cannot be written (read-only or full)",
                       target, safe);
    }
    return { true, "Saved preset " + quotedName(safe) + " to " + target.getFullPathName(), target, safe };
}

Outcome readPreset(const juce::AudioProcessor& processor, const juce::File& file, Setting& setting)
{
    const auto name = presetName(file);
    const auto refuse = [&](const juce::String& why) {
        return failure("Cannot load preset " + quotedName(name) + " (" + file.getFullPathName() + "): " + why, file, name);
    };
    if (file.isDirectory())
        return refuse("it is a folder");
    if (! file.existsAsFile())
        return refuse("there is no such file");
    // Checked before reading: a file larger than any state is not read into memory at all.
    if (file.getSize() > static_cast<juce::int64>(state::maxWrappedStateBytes))
        return refuse("it holds " + juce::String(file.getSize()) + " bytes, more than any preset");
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData(bytes))
        return refuse("it cannot be read");

    const auto* data = static_cast<const char*>(bytes.getData());
    // The first bytes decide the reader: the framework's binary wrapping or plain XML text.
    const auto stored = state::startsWrapped(data, bytes.getSize()) ? state::read(processor, data, static_cast<int>(bytes.getSize()))
                                : state::readText(processor, data, bytes.getSize());
    if (! stored.accepted())
        return refuse(state::describe(stored.refusal));
    // Assigned only after the last refusal; an earlier assignment would change the caller's
    // setting on failure.
    setting = stored.live;
    return { true, "Loaded preset " + quotedName(name), file, name };
}

} // namespace vesk::presets
