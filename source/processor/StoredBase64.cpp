/*
 * Checks the text in one forward pass without decoding it: the leading digits give the byte count,
 * the count fixes how many characters must follow the '.', and each of those is looked up in the
 * alphabet.
 */
#include "processor/StoredBase64.h"

#include <cstring>

namespace vesk::state
{

namespace
{
constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
// More digits than any count a state may hold; keeps the sum below from overflowing.
constexpr size_t maxCountDigits = 12;

bool inAlphabet(char c) noexcept
{
    // strchr also finds the string's terminator, so a zero byte has to be excluded first.
    return c != '\0' && std::strchr(alphabet, c) != nullptr;
}
} // namespace

std::optional<size_t> frameworkBase64Size(const char* text, size_t length, size_t maxBytes) noexcept
{
    if (text == nullptr)
        return std::nullopt;
    if (const auto* terminator = static_cast<const char*>(std::memchr(text, 0, length)))
        length = static_cast<size_t>(terminator - text);

    size_t position = 0;
    size_t count = 0;
    while (position < length && text[position] >= '0' && text[position] <= '9')
    {
        if (position == maxCountDigits)
            return std::nullopt;
        count = count * 10 + static_cast<size_t>(text[position] - '0');
        ++position;
    }
    if (position == 0 || position == length || text[position] != '.' || count == 0 || count > maxBytes)
        return std::nullopt;
    ++position;
    // A count of 4 needs (32 + 5) / 6 = 6 characters; the '.' found above keeps position within
    // length, so the subtraction cannot wrap.
    if (length - position != frameworkBase64Characters(count))
        return std::nullopt;
    for (; position < length; ++position)
        if (! inAlphabet(text[position]))
            return std::nullopt;
    return count;
}

} // namespace vesk::state
