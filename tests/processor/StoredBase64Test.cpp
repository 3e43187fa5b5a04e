// The check in front of the framework's base64 decoder: what the framework's encoder writes
// passes with its byte count, anything that would make the decoder allocate more than the text
// holds, or skip characters, is refused.

#include "processor/StoredBase64.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace vesk::testing
{
namespace
{

constexpr size_t limit = 1024;

std::optional<size_t> check(const std::string& text)
{
    return state::frameworkBase64Size(text.data(), text.size(), limit);
}

TEST(StoredBase64, WhatTheFrameworkWritesPassesWithItsCount)
{
    for (const size_t bytes : { size_t { 1 }, size_t { 2 }, size_t { 3 }, size_t { 97 }, limit })
    {
        juce::MemoryBlock block(bytes);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<char>(i * 37 + 11);
        const std::string text = block.toBase64Encoding().toStdString();
        EXPECT_EQ(check(text), bytes) << text;
        // As an LV2 host hands it back: with the terminator counted in the size.
        EXPECT_EQ(state::frameworkBase64Size(text.c_str(), text.size() + 1, limit), bytes);
    }
}

TEST(StoredBase64, RefusesCountsAndCharactersTheDecoderWouldMisread)
{
    const std::pair<const char*, std::string> cases[] = {
        { "negative count", "-1.A" },
        { "count with a sign", "+2.AAB" },
        { "count beyond the limit", "1025." + std::string(1367, 'A') },
        { "huge count", "2147483647.AAAA" },
        { "count with more digits than any state", "0000000000001.AB" },
        { "zero count", "0." },
        { "no dot", "AAAA" },
        { "no count", ".AAAA" },
        { "space before the count", " 2.AAB" },
        { "fewer characters than the count needs", "3.AAA" },
        { "more characters than the count needs", "1.AAA" },
        { "a character outside the alphabet", "2.A=A" },
        { "a terminator inside the characters", std::string("2.A\0A", 5) },
        { "empty", "" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(check(c.second).has_value()) << c.first;
    EXPECT_FALSE(state::frameworkBase64Size(nullptr, 4, limit).has_value());
}

} // namespace
} // namespace vesk::testing
