#pragma once
// The framework writes a memory block as text in a base64 form of its own: the byte count in
// decimal, a '.', then six bits per character from its alphabet. Its decoder trusts the count
// (a "-1." allocates the whole address space) and skips characters it does not know, so a stored
// text from outside (an LV2 host's saved state, the standalone's settings file) is checked here
// before the framework decodes it. Framework-free.

#include <cstddef>
#include <optional>

namespace vesk::state
{

/** Characters the framework's encoder writes for `bytes` bytes. */
constexpr size_t frameworkBase64Characters(size_t bytes) noexcept
{
    return (bytes * 8 + 5) / 6;
}

/** The byte count a stored text decodes to, when it is exactly what the framework's encoder
    writes: a count of decimal digits only, between 1 and `maxBytes`, a '.', then exactly as many
    characters of the alphabet as that count needs, then the end. The text is `length` bytes or
    ends earlier at a zero byte, as the framework reads it. Anything else gives no value. */
std::optional<size_t> frameworkBase64Size(const char* text, size_t length, size_t maxBytes) noexcept;

} // namespace vesk::state
