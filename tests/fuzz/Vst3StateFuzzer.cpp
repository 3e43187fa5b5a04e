// libFuzzer target: component streams handed to a sanitized build of the VST3 module through
// the framework's wrapper, IComponent::setState, as a host restoring a project hands them.
//
// Each input is loaded over the module's own default stream, component first and controller
// after, in a sized memory stream (Vst3Module.h). Whatever it holds, every parameter the
// controller reports stays finite and within 0..1, and what the component then saves loads
// back to the same values (for a refused input, that is the state it left in place).
//
// The custom mutator keeps inputs in the wrapper's shape: the plug-in's state, mutated inside
// its binary wrapping as the state target does, then the wrapper's trailer, whose size field it
// sets to values the wrapper's unchecked subtraction turns into sizes beyond the stream.

#include "fuzz/FuzzBasics.h"
#include "fuzz/Vst3Module.h"
#include "support/Vst3Streams.h"

#include <cmath>
#include <random>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace
{

using namespace vesk;
using fuzz::check;
using testing::vst3TrailerBytes;

struct Harness
{
    fuzz::HostApplication host;
    fuzz::Vst3Module module { VESK_FUZZ_VST3_MODULE };
    fuzz::Vst3Plugin plugin { module, host };
    std::string defaultStream = plugin.getState();
};

Harness* harness = nullptr;

void checkValues(const std::vector<double>& values, const char* when)
{
    check(! values.empty(), std::string(when) + ": no parameters");
    for (size_t i = 0; i < values.size(); ++i)
        check(std::isfinite(values[i]) && values[i] >= 0.0 && values[i] <= 1.0,
              std::string(when) + ": parameter " + std::to_string(i) + " at " + std::to_string(values[i]));
}

/** A stream as the plug-in's bytes and, when it ends in the identifier, the wrapper's trailer. */
struct StreamParts
{
    std::string state;
    bool trailer = false;
    std::string zero;       // the int64 the wrapper writes as 0 and never reads
    uint64_t sizeField = 0; // the one it does read
};

uint64_t readLittleEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

StreamParts split(const uint8_t* data, size_t size)
{
    StreamParts parts;
    const size_t identifierBytes = std::strlen(testing::vst3TrailerIdentifier);
    parts.trailer = size >= vst3TrailerBytes
                    && std::memcmp(data + size - identifierBytes, testing::vst3TrailerIdentifier, identifierBytes) == 0;
    const size_t stateBytes = parts.trailer ? size - vst3TrailerBytes : size;
    parts.state.assign(reinterpret_cast<const char*>(data), stateBytes);
    if (parts.trailer)
    {
        parts.zero.assign(reinterpret_cast<const char*>(data) + stateBytes, 8);
        parts.sizeField = readLittleEndian64(data + stateBytes + 8);
    }
    return parts;
}

std::string join(const StreamParts& parts)
{
    if (! parts.trailer)
        return parts.state;
    return parts.state + parts.zero + testing::littleEndian64(parts.sizeField) + testing::vst3TrailerIdentifier;
}

/** A size field the wrapper turns into something other than the plug-in's own bytes. */
uint64_t hostileSizeField(const StreamParts& parts, std::minstd_rand& random)
{
    const uint64_t streamBytes = parts.state.size() + vst3TrailerBytes;
    const uint64_t stateBytes = parts.state.size();
    switch (random() % 7)
    {
        case 0: return ~0ull;
        case 1: return testing::vst3SizeFieldHanding(streamBytes, testing::vst3HostileHandedBytes);
        case 2: return testing::vst3ZeroFreeSizeField;
        case 3: return streamBytes + random() % 4;
        case 4: return testing::vst3SizeFieldHanding(streamBytes, stateBytes + 1 + random() % 64); // into the trailer and beyond
        case 5: return testing::vst3SizeFieldHanding(streamBytes, stateBytes - std::min<uint64_t>(stateBytes, random() % 64)); // cut short
        default: return (static_cast<uint64_t>(random()) << 32) ^ random();
    }
}

/** Mutates the XML text inside the state's binary wrapping, or the state's bytes as they are. */
void mutateState(std::string& state, size_t room)
{
    std::string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(state.data());
    const bool wrapped = room > fuzz::wrapperHeaderBytes + 1 && fuzz::unwrapText(bytes, state.size(), text);
    std::string& target = wrapped ? text : state;
    const size_t targetRoom = wrapped ? room - fuzz::wrapperHeaderBytes - 1 : room;
    const size_t length = std::min(target.size(), targetRoom);
    target.resize(std::max(targetRoom, target.size()));
    target.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(&target[0]), length, targetRoom));
    if (! wrapped)
        return;
    state.assign(room, '\0');
    state.resize(fuzz::wrapText(text.data(), text.size(), reinterpret_cast<uint8_t*>(&state[0]), room));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& plugin = harness->plugin;
    plugin.setState(harness->defaultStream);
    plugin.setState(std::string(reinterpret_cast<const char*>(data), size));
    const auto loaded = plugin.values();
    checkValues(loaded, "after the load");

    plugin.setState(plugin.getState());
    const auto reloaded = plugin.values();
    for (size_t i = 0; i < loaded.size(); ++i)
        check(reloaded[i] == loaded[i], "save and reload moved parameter " + std::to_string(i) + " from "
                                            + std::to_string(loaded[i]) + " to " + std::to_string(reloaded[i]));
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    // One mutation in eight goes to the raw bytes, trailer and all.
    if (random() % 8 == 0 || maxSize <= vst3TrailerBytes)
        return LLVMFuzzerMutate(data, size, maxSize);

    auto parts = split(data, size);
    switch (random() % 8)
    {
        case 0:
            parts.sizeField = hostileSizeField(parts, random);
            if (! parts.trailer)
                parts.zero.assign(8, '\0');
            parts.trailer = true;
            break;
        case 1:
            if (parts.trailer)
                parts.trailer = false;
            else
                parts = { parts.state, true, std::string(8, '\0'), 0 };
            break;
        case 2:
            if (parts.trailer) // no zero byte before the size field
                parts.zero = testing::littleEndian64(testing::vst3ZeroFreeSizeField);
            break;
        default:
            mutateState(parts.state, maxSize - (parts.trailer ? vst3TrailerBytes : 0));
            break;
    }
    const auto stream = join(parts);
    if (stream.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, stream.data(), stream.size());
    return stream.size();
}
