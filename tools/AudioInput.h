#pragma once
// Reading a tool's audio input whole, or failing with what is wrong with the file. A damaged
// file must not turn into a render: a decoder that meets the end of a cut file early, or a
// reader that fills what is missing with silence, would give an output that looks fine.

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace vesk::tools
{

struct AudioInput
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

/** Reads a mono or stereo WAV, AIFF or FLAC file. Throws a Failure naming `role` ("input",
    "key"), the path and the fault when the file is missing, a directory, unreadable, in another
    format, cut short (the header states more data than the file holds, or the decoder ends
    before the frames the header counts), damaged or without audio. Memory grows with the audio
    actually decoded and is reserved by the file's real size, never by a length a header states. */
AudioInput readAudioInput(const std::string& path, const char* role);

} // namespace vesk::tools
