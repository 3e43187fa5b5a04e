#pragma once
// A memory stream as most VST3 hosts hand a state to IComponent::setState: sized (it answers
// ISizeableStream), so the framework's wrapper copies exactly the stream's bytes into a block of
// that size, with nothing after them. (The framework's own hosting passes a stream without a
// size, which the wrapper reads into a growing buffer that it ends with a zero byte.) Only the
// SDK's interface headers.

#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vesk::testing
{

namespace sdk = Steinberg;

inline bool sameIid(const sdk::TUID a, const sdk::TUID b)
{
    return std::memcmp(a, b, sizeof(sdk::TUID)) == 0;
}

class SizedStream final : public sdk::IBStream, public sdk::ISizeableStream
{
public:
    SizedStream() = default;
    explicit SizedStream(std::string content) : bytes(std::move(content)) {}

    const std::string& content() const { return bytes; }

    sdk::tresult PLUGIN_API queryInterface(const sdk::TUID iid, void** object) override
    {
        *object = nullptr;
        if (sameIid(iid, sdk::FUnknown_iid) || sameIid(iid, sdk::IBStream_iid))
            *object = static_cast<sdk::IBStream*>(this);
        else if (sameIid(iid, sdk::ISizeableStream_iid))
            *object = static_cast<sdk::ISizeableStream*>(this);
        return *object != nullptr ? sdk::kResultOk : sdk::kNoInterface;
    }
    // Host objects outlive every reference the module takes to them.
    sdk::uint32 PLUGIN_API addRef() override { return 1; }
    sdk::uint32 PLUGIN_API release() override { return 1; }

    sdk::tresult PLUGIN_API read(void* buffer, sdk::int32 numBytes, sdk::int32* numBytesRead) override
    {
        const size_t count = numBytes > 0 ? std::min(static_cast<size_t>(numBytes), bytes.size() - position) : 0;
        std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<sdk::int32>(count);
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API write(void* buffer, sdk::int32 numBytes, sdk::int32* numBytesWritten) override
    {
        const size_t count = numBytes > 0 ? static_cast<size_t>(numBytes) : 0;
        if (position + count > bytes.size())
            bytes.resize(position + count);
        std::memcpy(&bytes[position], buffer, count);
        position += count;
        if (numBytesWritten != nullptr)
            *numBytesWritten = static_cast<sdk::int32>(count);
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API seek(sdk::int64 offset, sdk::int32 mode, sdk::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<sdk::int64>(position) : static_cast<sdk::int64>(bytes.size());
        if (base + offset < 0 || base + offset > static_cast<sdk::int64>(bytes.size()))
            return sdk::kInvalidArgument;
        position = static_cast<size_t>(base + offset);
        if (result != nullptr)
            *result = static_cast<sdk::int64>(position);
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API tell(sdk::int64* result) override
    {
        if (result != nullptr)
            *result = static_cast<sdk::int64>(position);
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API getStreamSize(sdk::int64& size) override
    {
        size = static_cast<sdk::int64>(bytes.size());
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API setStreamSize(sdk::int64 size) override
    {
        if (size < 0)
            return sdk::kInvalidArgument;
        bytes.resize(static_cast<size_t>(size));
        position = std::min(position, bytes.size());
        return sdk::kResultOk;
    }

private:
    std::string bytes;
    size_t position = 0;
};

} // namespace vesk::testing
