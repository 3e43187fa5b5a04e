#pragma once
// The framework's own base64 form of a memory block, as its settings file and the LV2 state
// property store the plug-in state, written out here so the format tests can make and read such
// strings without linking the framework.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace vesk::testing
{

inline constexpr const char* frameworkBase64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

/** `bytes` as the framework writes a memory block: the count, a '.', then six bits per
    character, taken from the lowest bit of the first byte on. */
inline std::string frameworkBase64(const std::string& bytes)
{
    std::string text = std::to_string(bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t first = 0; first < bits; first += 6)
    {
        unsigned value = 0;
        for (size_t bit = first; bit < std::min(first + 6, bits); ++bit)
            value |= ((static_cast<unsigned char>(bytes[bit / 8]) >> (bit % 8)) & 1u) << (bit - first);
        text += frameworkBase64Alphabet[value];
    }
    return text;
}

/** The bytes of a string the framework wrote; nothing for a string not of that form. */
inline std::optional<std::string> fromFrameworkBase64(const std::string& text)
{
    const auto dot = text.find('.');
    if (dot == 0 || dot == std::string::npos || text.find_first_not_of("0123456789") != dot)
        return std::nullopt;
    std::string bytes(std::stoul(text.substr(0, dot)), '\0');
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* found = std::strchr(frameworkBase64Alphabet, text[i]);
        if (found == nullptr || text[i] == '\0')
            return std::nullopt;
        const auto value = static_cast<unsigned>(found - frameworkBase64Alphabet);
        for (unsigned b = 0; b < 6; ++b, ++bit)
            if (bit < bytes.size() * 8 && ((value >> b) & 1u) != 0)
                bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

} // namespace vesk::testing
