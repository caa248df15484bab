#pragma once

#include <string>
#include <vector>

namespace SampleLibrary
{
/** Layout of a PCM WAV file: the loader reads mono and stereo, 16 and 24 bits,
    at any rate, so the library uses every combination somewhere. */
struct WavFormat
{
    int channels = 1;
    int sampleRate = 44100;
    int bitsPerSample = 16;
};

/** Writes audio (one vector per channel, all of one length, values within
    -1..1) as an integer PCM WAV file. Samples are rounded, never dithered, so
    the same audio always gives the same bytes. Returns false when the file
    cannot be written. */
bool writeWav (const std::string& path, const std::vector<std::vector<float>>& audio, const WavFormat& format);
} // namespace SampleLibrary
