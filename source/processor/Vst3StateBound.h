#pragma once
// The framework's VST3 wrapper appends a private trailer to the plug-in's state, ending in the
// identifier "JUCEPrivateData" with the trailer's size before it. Reading a stream that ends in
// the identifier, it subtracts that stored size from the stream's without a check, so a damaged
// or hostile stream hands the plug-in a size far beyond the bytes that exist. The identifier
// itself is real: the wrapper found it at the end of the stream. So the first place the
// identifier appears lies within the stream, and the plug-in's own bytes end before it.
// Framework-free.

#include <cstddef>

namespace vesk::state
{

/** The bytes of a state handed on by the framework's VST3 wrapper that certainly exist: the
    stated size, cut before the first appearance of the wrapper's trailer identifier, and at most
    `limit`. Reads each byte at most once, in order, and none after the identifier's last byte,
    so it never reads past a stream that ends in the identifier. */
size_t boundedVst3StateSize(const void* data, size_t statedSize, size_t limit) noexcept;

} // namespace vesk::state
