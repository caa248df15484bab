/*
 * Builds a complete PCM WAV file in memory and writes it to disk in one go. The header fields are
 * derived from the format and the length of the first channel, then samples are interleaved frame
 * by frame as little-endian integers. Channels must therefore be at least as long as the first.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace SampleLibrary
{
namespace
{
void putLittleEndian (std::vector<unsigned char>& bytes, uint32_t value, int count)
{
    // Lowest byte first: 0x1234 with a count of 2 becomes 34 12.
    for (int i = 0; i < count; ++i)
        bytes.push_back ((unsigned char) ((value >> (8 * i)) & 0xffu));
}

void putTag (std::vector<unsigned char>& bytes, const char* tag)
{
    bytes.insert (bytes.end(), tag, tag + 4);
}

int32_t quantise (float value, int bitsPerSample)
{
    // For 16 bits this is 32767, so -1 and 1 map to -32767 and 32767. Clamping first keeps louder
    // input from wrapping round.
    const auto fullScale = (double) ((int64_t { 1 } << (bitsPerSample - 1)) - 1);
    const auto scaled = std::lround (std::clamp ((double) value, -1.0, 1.0) * fullScale);
    return (int32_t) scaled;
}
} // namespace

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& audio, const WavFormat& format)
{
    constexpr uint32_t pcmFormatTag = 1;
    constexpr uint32_t fmtChunkSize = 16;

    if (audio.empty() || (int) audio.size() != format.channels)
        return false;

    const auto frames = audio.front().size();
    const auto bytesPerSample = (uint32_t) format.bitsPerSample / 8;
    const auto blockAlign = bytesPerSample * (uint32_t) format.channels;
    const auto dataSize = (uint32_t) frames * blockAlign;
    // RIFF chunks occupy an even number of bytes; an odd data chunk gets one pad byte.
    const auto padding = dataSize & 1u;

    std::vector<unsigned char> bytes;
    bytes.reserve (44 + dataSize + padding);
    putTag (bytes, "RIFF");
    // The size excludes the 8 bytes of the tag and this field: 44 - 8 = 36 header bytes, plus data
    // and padding.
    putLittleEndian (bytes, 36 + dataSize + padding, 4);
    putTag (bytes, "WAVE");
    putTag (bytes, "fmt ");
    putLittleEndian (bytes, fmtChunkSize, 4);
    putLittleEndian (bytes, pcmFormatTag, 2);
    putLittleEndian (bytes, (uint32_t) format.channels, 2);
    putLittleEndian (bytes, (uint32_t) format.sampleRate, 4);
    putLittleEndian (bytes, (uint32_t) format.sampleRate * blockAlign, 4);
    putLittleEndian (bytes, blockAlign, 2);
    putLittleEndian (bytes, (uint32_t) format.bitsPerSample, 2);
    putTag (bytes, "data");
    // Unlike the RIFF size above, this one leaves out the pad byte.
    putLittleEndian (bytes, dataSize, 4);

    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : audio)
            putLittleEndian (bytes, (uint32_t) quantise (channel[i], format.bitsPerSample), (int) bytesPerSample);

    if (padding != 0)
        bytes.push_back (0);

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    return (bool) file;
}
} // namespace SampleLibrary
