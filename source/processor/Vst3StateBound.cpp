#include "processor/Vst3StateBound.h"

#include <algorithm>
#include <cstring>

namespace vesk::state
{

namespace
{
constexpr const char* trailerIdentifier = "JUCEPrivateData";
} // namespace

size_t boundedVst3StateSize(const void* data, size_t statedSize, size_t limit) noexcept
{
    if (data == nullptr)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t identifierLength = std::strlen(trailerIdentifier);
    const size_t end = std::min(statedSize, limit);
    // The identifier's first letter appears in it only once, so a mismatch restarts the match at
    // the current byte without looking back.
    size_t matched = 0;
    for (size_t i = 0; i < end; ++i)
    {
        const auto c = static_cast<char>(bytes[i]);
        if (c == trailerIdentifier[matched])
        {
            if (++matched == identifierLength)
                return i + 1 - identifierLength;
        }
        else
        {
            matched = c == trailerIdentifier[0] ? 1 : 0;
        }
    }
    return end;
}

} // namespace vesk::state
