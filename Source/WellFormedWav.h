#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Velmor
{
/** A WAV file as JUCE's WAV parser should see it: a header of its own making
    (RF64, whose 64-bit sizes hold any data chunk) with the file's format chunk,
    followed by the file's sample data, and nothing else.

    JUCE 7.0.5's parser loops for ever, or for hours, on some chunk layouts a
    damaged file has (a list chunk cut off by the end of the file or missing its
    pad byte, sub-chunk lengths that wrap, 64-bit sizes that overflow), and its
    metadata readers can build millions of entries from one chunk. No metadata
    is used here, so the parser is shown none.

    The file's chunks are walked from the start, each one whole inside the file
    or the walk ends there; the first format and data chunks count. A data chunk
    cut short by the end of the file keeps the bytes present. Null when the
    file is no RIFF or RF64 WAVE, has no whole format chunk of at least 16 bytes
    before its chunk list ends, or its format is neither PCM nor IEEE float
    (plain or extensible). A file without a data chunk has no sample data. */
std::unique_ptr<juce::InputStream> wellFormedWavStream (std::unique_ptr<juce::InputStream> file);
} // namespace Velmor
