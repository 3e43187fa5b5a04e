#pragma once
// Pieces of the fuzz targets that need no framework: the failure report that turns a broken
// invariant into a libFuzzer crash, and the framework's binary wrapping of a state's XML text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vesk::fuzz
{

/** The magic number that opens the framework's binary XML wrapping (little endian). */
constexpr uint32_t xmlMagic = 0x21324356;
constexpr size_t wrapperHeaderBytes = 8; // magic, then the text length

/** Reports a broken invariant and aborts, which libFuzzer records as a crash with its input. */
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const std::string& what)
{
    if (! condition)
        fail(what);
}

inline uint32_t readLittleEndian(const uint8_t* bytes) noexcept
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
           | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline void writeLittleEndian(uint8_t* bytes, uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xff);
}

/** The XML text inside a wrapper (the length field is trusted only up to the data's end), or
    false when the bytes do not start with the wrapping's magic number. */
inline bool unwrapText(const uint8_t* data, size_t size, std::string& text)
{
    if (size < wrapperHeaderBytes || readLittleEndian(data) != xmlMagic)
        return false;
    const size_t stated = readLittleEndian(data + 4);
    const size_t available = size - wrapperHeaderBytes;
    text.assign(reinterpret_cast<const char*>(data + wrapperHeaderBytes), std::min(stated, available));
    const auto end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return true;
}

/** Wraps XML text the way the framework's copyXmlToBinary does: magic, length, text, a zero
    byte. Writes at most `capacity` bytes (text cut to fit) and returns the size written. */
inline size_t wrapText(const char* text, size_t length, uint8_t* out, size_t capacity)
{
    if (capacity < wrapperHeaderBytes + 1)
        return 0;
    length = std::min(length, capacity - wrapperHeaderBytes - 1);
    writeLittleEndian(out, xmlMagic);
    writeLittleEndian(out + 4, static_cast<uint32_t>(length));
    std::memmove(out + wrapperHeaderBytes, text, length);
    out[wrapperHeaderBytes + length] = 0;
    return wrapperHeaderBytes + length + 1;
}

} // namespace vesk::fuzz
