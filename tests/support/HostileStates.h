#pragma once
// Stored states from outside that once harmed or misled the plug-in, as bytes, for every door a
// state comes in by (the processor's own entry, a VST3 host's stream, an LV2 host's stored
// string, the standalone's settings file). Each is either refused, changing nothing, or accepted
// and then saved again within the reader's limits and reloaded to the same values.
// Framework-free, so the format tests that never link the plug-in can use it.

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing
{

/** The framework's binary wrapping of XML text: magic, a stated text length, the text, a zero
    byte. The stated length is the text's unless given. */
inline std::string wrapStateText(const std::string& text, int64_t statedLength = -1)
{
    const auto stated = static_cast<uint32_t>(statedLength < 0 ? static_cast<int64_t>(text.size()) : statedLength);
    std::string bytes;
    for (const uint32_t word : { 0x21324356u, stated })
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>((word >> shift) & 0xffu);
    bytes += text;
    bytes += '\0';
    return bytes;
}

/** A state that sets one parameter, the root carrying `rootExtra` (attributes) and the entry
    for `id` the stored value text `value`. */
inline std::string stateWithValue(const char* id, const std::string& value, const std::string& rootExtra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE stateVersion=\"3\" drawerOpen=\"1\" drawerPage=\"1\""
           + rootExtra + "><PARAM id=\"" + id + "\" value=\"" + value + "\"/></STATE>";
}

struct HostileState
{
    const char* name;
    std::string bytes;
    bool accepted;              // refused states change nothing
    const char* id = nullptr;   // accepted: the parameter to read back
    double expectedValue = 0.0; // ... and the value it must hold, after the load and after a reload
    const char* fault = nullptr; // refused: what a door that explains its refusal names
};

/** The table. Accepted rows set `id` to a value that differs from its default. */
inline std::vector<HostileState> hostileStates()
{
    const std::string tabs(1100, '\t');      // 1100 bytes read, 4400 written back as "&#9;"
    const std::string quotes(800, '"');      // 800 bytes read in single quotes, 4800 written back
    // 1002 elements read, within the reader's 1024; a save adds the 27 missing entries and the
    // other slot's 28 with its SLOT, 1058 in all.
    std::string notes;
    for (int i = 0; i < 1000; ++i)
        notes += "<NOTE/>";
    return {
        { "binary attribute with a negative count",
          wrapStateText(stateWithValue("threshold", "-30", " base64:x=\"-1.A\"")), false, nullptr, 0.0, "binary" },
        { "binary attribute with a count of 2 GB",
          wrapStateText(stateWithValue("threshold", "-30", " base64:x=\"2000000000.A\"")), false, nullptr, 0.0, "binary" },
        { "binary attribute that decodes",
          wrapStateText(stateWithValue("threshold", "-30", " base64:x=\"1.AB\"")), false, nullptr, 0.0, "binary" },
        { "stated text length negative", wrapStateText(stateWithValue("threshold", "-30"), 0xffffffffLL), false, nullptr, 0.0,
          "states no text" },
        { "stated text length beyond the bytes",
          wrapStateText(stateWithValue("threshold", "-30"), 0x7fffffffLL), true, "threshold", -30.0 },
        { "stated text length ending inside the root element",
          wrapStateText(stateWithValue("threshold", "-30"), 60), false, nullptr, 0.0, "not XML" },
        { "a value that grows fourfold on save",
          wrapStateText(stateWithValue("threshold", "-30", " note=\"" + tabs + "\"")), false, nullptr, 0.0, "read back" },
        { "quotes that grow sixfold on save",
          wrapStateText(stateWithValue("threshold", "-30", " note='" + quotes + "'")), false, nullptr, 0.0, "read back" },
        { "elements that leave no room for the entries a save adds",
          wrapStateText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE stateVersion=\"5\"><PARAM id=\"threshold\" value=\"-30\"/>"
                        + notes + "</STATE>"),
          false, nullptr, 0.0, "read back" },
        { "another root element", wrapStateText("<OTHER stateVersion=\"5\"><PARAM id=\"threshold\" value=\"-30\"/></OTHER>"),
          false, nullptr, 0.0, "not a state of this plug-in" },
        { "an infinite value", wrapStateText(stateWithValue("threshold", "inf")), true, "threshold", 0.0 },
        { "a negative infinite value", wrapStateText(stateWithValue("threshold", "-inf")), true, "threshold", -60.0 },
        { "a value far below the range", wrapStateText(stateWithValue("threshold", "-1e39")), true, "threshold", -60.0 },
        { "a value above the range", wrapStateText(stateWithValue("mix", "250")), true, "mix", 100.0 },
        { "not a number", wrapStateText(stateWithValue("release", "nan")), true, "release", 5.0 },
    };
}

} // namespace vesk::testing
