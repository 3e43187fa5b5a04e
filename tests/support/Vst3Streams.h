#pragma once
// Component streams as a VST3 host hands them to IComponent::setState: the plug-in's state, then
// the private trailer the framework's VST3 wrapper appends on save (int64 0, the uint64 size of
// its private data, "JUCEPrivateData"). On load the wrapper subtracts the stored size from the
// stream's without a check and hands the plug-in (int) (stream - size - 31) bytes, so the rows
// with a hostile size field reach the plug-in with sizes far beyond the bytes that exist.
// Framework-free: the host tests and the VST3 fuzz target's seeds share it.

#include "support/HostileStates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing
{

inline constexpr const char* vst3TrailerIdentifier = "JUCEPrivateData";
/** int64 0, uint64 size, the identifier (15 bytes). */
inline constexpr uint64_t vst3TrailerBytes = 8 + 8 + 15;

inline std::string littleEndian64(uint64_t value)
{
    std::string bytes;
    for (int shift = 0; shift < 64; shift += 8)
        bytes += static_cast<char>((value >> shift) & 0xffu);
    return bytes;
}

/** The trailer as the wrapper writes it for a plug-in with a bypass parameter of its own (no
    private data), or with another size field. */
inline std::string vst3Trailer(uint64_t privateDataSize = 0)
{
    return littleEndian64(0) + littleEndian64(privateDataSize) + vst3TrailerIdentifier;
}

/** The size field that makes the wrapper hand on `handed` bytes of a stream of `streamBytes`
    ending in a trailer. */
constexpr uint64_t vst3SizeFieldHanding(uint64_t streamBytes, uint64_t handed)
{
    return streamBytes - vst3TrailerBytes - handed;
}

// About 1.9e9: with a stream of a few hundred bytes, (int) keeps it positive.
inline constexpr uint64_t vst3HostileHandedBytes = 0x72000000;
// A size field without a zero byte, for a stream that has none, and whose bytes are whole UTF-8
// (spaces around U+008E), so that they do not spoil the text read before the identifier. With a
// stream of a few hundred bytes the wrapper hands on about 1.9e9 bytes.
inline constexpr uint64_t vst3ZeroFreeSizeField = 0x202020208ec22020ull;

/** The hostile stored states, each followed by the wrapper's trailer, and streams whose trailer
    is hostile itself. Read as hostileStates(): refused streams change nothing, accepted ones set
    `id` to `expectedValue`, and so does their save after a reload. */
inline std::vector<HostileState> hostileVst3Streams()
{
    std::vector<HostileState> rows;
    for (auto row : hostileStates())
    {
        row.bytes += vst3Trailer();
        rows.push_back(row);
    }

    const std::string state = wrapStateText(stateWithValue("threshold", "-30"));
    const auto stream = [](const std::string& bytes, uint64_t sizeField) { return bytes + vst3Trailer(sizeField); };
    const auto withTrailer = [&](uint64_t handed) {
        return stream(state, vst3SizeFieldHanding(state.size() + vst3TrailerBytes, handed));
    };
    // No zero byte anywhere: a stated text length beyond the bytes, no terminator, no int64 0
    // (which the wrapper never reads). Handed 1.9 GB, a reader that trusts the size reads on
    // past the stream's end.
    std::string zeroFree = wrapStateText(stateWithValue("threshold", "-30"), 0x7fffffffLL);
    zeroFree.pop_back();
    zeroFree += littleEndian64(vst3ZeroFreeSizeField) + vst3TrailerIdentifier;

    rows.push_back({ "trailer size field all ones (hands on one byte of the trailer)", stream(state, ~0ull), true, "threshold", -30.0 });
    rows.push_back({ "trailer size field handing on 1.9 GB", withTrailer(vst3HostileHandedBytes), true, "threshold", -30.0 });
    rows.push_back({ "zero-free stream whose trailer hands on 1.9 GB", zeroFree, true, "threshold", -30.0 });
    rows.push_back({ "trailer size field one byte beyond the stream", stream(state, state.size() + vst3TrailerBytes + 1), false });
    rows.push_back({ "only a trailer", vst3Trailer(), false });
    rows.push_back({ "only a trailer, handing on 1.9 GB", vst3Trailer(vst3SizeFieldHanding(vst3TrailerBytes, vst3HostileHandedBytes)), false });
    return rows;
}

} // namespace vesk::testing
