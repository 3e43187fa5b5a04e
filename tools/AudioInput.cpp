#include "AudioInput.h"

#include "CommandLine.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk::tools
{

namespace
{
constexpr sf_count_t readChunkFrames = 1 << 16;
constexpr int maxChannels = 2;
constexpr int64_t maxFrames = std::numeric_limits<int>::max(); // the audio buffers count in int
constexpr size_t chunkHeaderBytes = 8;                         // four-letter id, 32-bit length
constexpr size_t containerHeaderBytes = 12;                    // "RIFF", length, "WAVE"
constexpr uint64_t rf64SizeInDs64 = 0xFFFFFFFF;                // RF64: the real length is in ds64

/** A file descriptor closed on every way out. */
class Descriptor
{
public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int fd;
};

struct SoundFileCloser
{
    void operator()(SNDFILE* sound) const { sf_close(sound); }
};

std::string errorText(int error)
{
    std::string text = std::strerror(error);
    if (! text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

/** How a RIFF (WAV) or IFF (AIFF) file lays out its chunks. */
struct ChunkLayout
{
    bool bigEndian = false;
    bool rf64 = false;
    const char* dataId = "data";
};

std::optional<ChunkLayout> chunkLayoutOf(const unsigned char* head)
{
    const auto is = [head](const char* four, size_t at) { return std::memcmp(head + at, four, 4) == 0; };
    if (is("RIFF", 0) && is("WAVE", 8))
        return ChunkLayout { false, false, "data" };
    if (is("RIFX", 0) && is("WAVE", 8))
        return ChunkLayout { true, false, "data" };
    if ((is("RF64", 0) || is("BW64", 0)) && is("WAVE", 8))
        return ChunkLayout { false, true, "data" };
    if (is("FORM", 0) && (is("AIFF", 8) || is("AIFC", 8)))
        return ChunkLayout { true, false, "SSND" };
    return std::nullopt;
}

uint64_t readUnsigned(const unsigned char* bytes, size_t count, bool bigEndian)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint64_t>(bytes[bigEndian ? i : count - 1 - i]) << (8 * (count - 1 - i));
    return value;
}

/** A chunk id as text for a message, whatever bytes a damaged file holds there. */
std::string printableId(const unsigned char* id)
{
    std::string text(reinterpret_cast<const char*>(id), 4);
    for (char& c : text)
        if (! std::isprint(static_cast<unsigned char>(c)))
            c = '?';
    return text;
}

/** WAV and AIFF files state every chunk's length, the audio data's included, and the decoders
    take a file cut inside its data for a shorter one: they stop quietly at its end. Walking the
    chunks up to the data against the real size tells the two apart. Returns what is missing,
    or nothing when every chunk up to the data is whole or the file is neither WAV nor AIFF (the
    FLAC decoder is checked by the frames it finds). */
std::optional<std::string> findCutChunk(int fd, uint64_t fileSize)
{
    unsigned char head[containerHeaderBytes] = {};
    const ssize_t headBytes = ::pread(fd, head, sizeof head, 0);
    if (headBytes < static_cast<ssize_t>(sizeof head))
    {
        // Too short for a header: only worth a word of its own when it starts like one.
        const bool startsLikeOne = headBytes >= 4 && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "FORM", 4) == 0);
        if (startsLikeOne)
            return "it ends inside its header, after " + std::to_string(headBytes) + " bytes";
        return std::nullopt;
    }
    const auto layout = chunkLayoutOf(head);
    if (! layout)
        return std::nullopt;

    std::optional<uint64_t> ds64DataBytes;
    for (uint64_t position = containerHeaderBytes;;)
    {
        unsigned char chunk[chunkHeaderBytes];
        if (fileSize < position + chunkHeaderBytes
            || ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(position)) != static_cast<ssize_t>(sizeof chunk))
            return "it ends before its '" + std::string(layout->dataId) + "' chunk, after " + std::to_string(fileSize) + " bytes";
        const std::string id = printableId(chunk);
        const uint64_t start = position + chunkHeaderBytes;
        uint64_t bytes = readUnsigned(chunk + 4, 4, layout->bigEndian);
        if (layout->rf64 && id == "ds64")
        {
            unsigned char sizes[16]; // RIFF length, then data length, both 64-bit
            if (bytes >= sizeof sizes && ::pread(fd, sizes, sizeof sizes, static_cast<off_t>(start)) == static_cast<ssize_t>(sizeof sizes))
                ds64DataBytes = readUnsigned(sizes + 8, 8, false);
        }
        if (id == layout->dataId && layout->rf64 && bytes == rf64SizeInDs64 && ds64DataBytes)
            bytes = *ds64DataBytes;
        const uint64_t held = fileSize - start;
        if (bytes > held)
            return "its '" + id + "' chunk states " + std::to_string(bytes) + " bytes, the file holds " + std::to_string(held);
        if (id == layout->dataId)
            return std::nullopt;
        position = start + bytes + (bytes & 1); // chunks start on even offsets
    }
}

bool isReadFormat(int format)
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
            return true;
        default:
            return false;
    }
}
} // namespace

AudioInput readAudioInput(const std::string& path, const char* role)
{
    const std::string file = std::string(role) + " file";
    const auto fail = [&](const std::string& fault, const std::string& detail = {}) {
        return Failure { file + " " + fault + ": " + path + (detail.empty() ? "" : ": " + detail) };
    };

    // Non-blocking, so that a FIFO given by mistake is refused below instead of waiting for a writer.
    const Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (descriptor.fd < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw fail("not found");
        throw fail("cannot be read (" + errorText(error) + ")");
    }
    struct stat status {};
    if (::fstat(descriptor.fd, &status) != 0)
        throw fail("cannot be read (" + errorText(errno) + ")");
    if (S_ISDIR(status.st_mode))
        throw Failure { std::string(role) + " is a directory, not an audio file: " + path };
    if (! S_ISREG(status.st_mode))
        throw fail("is not a regular file");
    const auto fileSize = static_cast<uint64_t>(status.st_size);

    if (const auto cut = findCutChunk(descriptor.fd, fileSize))
        throw fail("is truncated", *cut);

    SF_INFO info {};
    const std::unique_ptr<SNDFILE, SoundFileCloser> sound(sf_open_fd(descriptor.fd, SFM_READ, &info, SF_FALSE));
    if (sound == nullptr)
        throw fail("cannot be read as WAV, AIFF or FLAC", sf_strerror(nullptr));
    if (! isReadFormat(info.format))
        throw fail("is not WAV, AIFF or FLAC");
    if (info.channels < 1 || info.channels > maxChannels)
        throw fail("must be mono or stereo");
    // A FLAC stream may leave its length out (written by an encoder that could not seek back to
    // its header); the decoder's end is then the only end there is.
    const bool lengthKnown = info.frames != SF_COUNT_MAX;
    if (lengthKnown && info.frames > maxFrames)
        throw fail("is too long");
    if (info.frames <= 0)
        throw fail("has no audio data");

    // The header's count reserves no more than the file could hold at a byte a frame; a
    // compressed file that decodes to more grows the buffer as its audio arrives.
    const int channels = info.channels;
    int capacity = static_cast<int>(std::min<uint64_t>({ static_cast<uint64_t>(info.frames), fileSize, maxFrames }));
    AudioInput input;
    input.sampleRate = static_cast<double>(info.samplerate);
    input.buffer.setSize(channels, capacity);
    std::vector<float> interleaved(static_cast<size_t>(readChunkFrames) * static_cast<size_t>(channels));
    int64_t framesRead = 0;
    for (sf_count_t got; (got = sf_readf_float(sound.get(), interleaved.data(), readChunkFrames)) > 0; framesRead += got)
    {
        if (framesRead + got > maxFrames)
            throw fail("is too long");
        if (framesRead + got > capacity)
        {
            capacity = static_cast<int>(std::min<int64_t>(maxFrames, std::max<int64_t>(framesRead + got, 2 * static_cast<int64_t>(capacity))));
            input.buffer.setSize(channels, capacity, true, false, true);
        }
        for (int c = 0; c < channels; ++c)
        {
            float* destination = input.buffer.getWritePointer(c, static_cast<int>(framesRead));
            for (sf_count_t i = 0; i < got; ++i)
                destination[i] = interleaved[static_cast<size_t>(i * channels + c)];
        }
    }

    const int error = sf_error(sound.get());
    if (lengthKnown && framesRead < info.frames)
        throw fail("is truncated", "its header counts " + std::to_string(info.frames) + " frames, the decoder found "
                                       + std::to_string(framesRead) + (error != 0 ? std::string(" (") + sf_strerror(sound.get()) + ")" : ""));
    if (error != 0)
        throw fail("is damaged", sf_strerror(sound.get()));
    if (framesRead == 0)
        throw fail("has no audio data");
    input.buffer.setSize(channels, static_cast<int>(framesRead), true, false, true);
    return input;
}

} // namespace vesk::tools
