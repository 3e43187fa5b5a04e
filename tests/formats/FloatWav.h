/*
 * Writes interleaved samples behind a fixed 44-byte header, and reads them back by walking the
 * RIFF chunks of a file loaded whole into memory. The put and get helpers copy integers in the
 * machine's own byte order, so both directions rely on a little-endian host. The reader takes the
 * layout from the "fmt " chunk and returns at the first "data" chunk that follows a usable one.
 */
#pragma once
// 32-bit float WAV files, enough to hand signals to the renderer and read its output back
// without the framework (the format tests load the plug-in's own copy of it and nothing else).

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vesk::test
{

/** Non-interleaved audio: channels[c][i]. */
struct FloatAudio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    // Taken from the first channel alone; writeFloatWav indexes every channel up to it, so none
    // may be shorter.
    size_t length() const { return channels.empty() ? 0 : channels[0].size(); }
};

namespace wav_detail
{
inline void put32(std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
inline void put16(std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); }
inline uint32_t get32(const char* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint16_t get16(const char* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
constexpr uint16_t formatFloat = 3;
constexpr uint16_t formatExtensible = 0xFFFE;
} // namespace wav_detail

inline bool writeFloatWav(const std::string& path, const FloatAudio& audio)
{
    using namespace wav_detail;
    const auto numChannels = static_cast<uint16_t>(audio.channels.size());
    const auto frames = static_cast<uint32_t>(audio.length());
    const uint32_t dataBytes = frames * numChannels * 4u;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // Counts everything after the first 8 bytes: 100 stereo frames give 800 data bytes, so 836
    // here and 844 in the file.
    put32(out, 4 + 8 + 16 + 8 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, formatFloat);
    put16(out, numChannels);
    put32(out, static_cast<uint32_t>(audio.sampleRate));
    put32(out, static_cast<uint32_t>(audio.sampleRate) * numChannels * 4u);
    put16(out, static_cast<uint16_t>(numChannels * 4));
    put16(out, 32);
    out.write("data", 4);
    put32(out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& channel : audio.channels)
            out.write(reinterpret_cast<const char*>(&channel[i]), 4);
    // An open or write error stays set on the stream, so one test here serves for the calls above.
    return static_cast<bool>(out);
}

/** Reads a 32-bit float WAV (plain or extensible format tag); empty audio on anything else. */
inline FloatAudio readFloatWav(const std::string& path)
{
    using namespace wav_detail;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FloatAudio audio;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return audio;
    uint16_t numChannels = 0;
    bool isFloat32 = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const char* chunk = bytes.data() + at;
        const uint32_t size = get32(chunk + 4);
        // A chunk claiming more bytes than remain ends the walk, which gives empty audio.
        if (at + 8 + size > bytes.size())
            break;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
        {
            uint16_t tag = get16(chunk + 8);
            numChannels = get16(chunk + 10);
            audio.sampleRate = get32(chunk + 12);
            if (tag == formatExtensible && size >= 40)
                tag = get16(chunk + 8 + 24); // first two bytes of the sub-format GUID
            isFloat32 = tag == formatFloat && get16(chunk + 22) == 32;
        }
        else if (std::memcmp(chunk, "data", 4) == 0 && isFloat32 && numChannels > 0)
        {
            // Division drops a partial last frame: 20 bytes of stereo make 2 frames, leaving 4
            // bytes unread.
            const size_t frames = size / (4u * numChannels);
            audio.channels.assign(numChannels, std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < numChannels; ++c)
                    std::memcpy(&audio.channels[c][i], chunk + 8 + (i * numChannels + c) * 4, 4);
            return audio;
        }
        // Chunks start on even offsets, so a 5-byte body advances 14 bytes, padding included.
        at += 8 + size + (size & 1u);
    }
    // Not `audio`, whose sampleRate a "fmt " chunk may already have set.
    return {};
}

} // namespace vesk::test
