#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

namespace Velmor
{
/** One decoded sample file. Built completely on the render worker and never
    written again once published, so the audio thread may read it without a lock.
    Both buffers always hold the same number of samples (possibly none). */
struct SampleSource
{
    /** Two decorrelated channels of equal energy: what the sample players read. */
    juce::AudioBuffer<float> stereo;
    /** The plain mono mix: what the loop renderer reads. */
    juce::AudioBuffer<float> mono;
    /** The file's own rate. */
    double sampleRate = 44100.0;
    /** Tempo from the file name; 0 when the name carries none. */
    float bpm = 0.0f;

    int getLength() const noexcept { return mono.getNumSamples(); }
};

/** Longest stretch of audio a file may decode to, in seconds at its own rate
    (the rate counted at most at maxDecodeRate). Longer files are refused: a damaged
    header could otherwise ask for gigabytes. */
constexpr double maxDecodeSeconds = 600.0;
constexpr double maxDecodeRate = 192000.0;
/** Largest sample magnitude a source holds: 60 dB above full scale. A float
    file's larger (or non-finite) values are damage, and bounding them keeps
    every later mix, square and energy sum far inside float range. */
constexpr float maxSampleMagnitude = 1000.0f;
/** Most memory one source may take, while it is made as afterwards: its mono
    and stereo buffers, three floats a frame (the decoder reads straight into
    them, and the mono buffer is the mid the pair is made from). A longer file
    is refused from its header, before it is decoded. */
constexpr juce::int64 maxSourceBytes = (juce::int64) 256 << 20;
constexpr juce::int64 sourceBytesPerFrame = 3 * (juce::int64) sizeof (float);
/** Files with more channels are refused; only the first two are ever used. */
constexpr int maxDecodeChannels = 256;

/** The tempo tag of a file name: the run of digits that ends at most six
    characters before the first "bpm" (any case), such as "Loop (120 BPM).wav" or
    "Loop 95bpm.wav". 0 when there is no such tag. */
float tempoFromFileName (const juce::String& fileName);

/** Decodes a WAV file into a new source carrying the given tempo. Empty when
    the path is not a regular file, is not a PCM or float WAV file (whatever its
    name, no other format is decoded), or it is too long, too large or has too
    many channels. A file whose header claims more audio than the file holds,
    or whose chunks are cut off, loads the audio it holds. Every sample of the
    source is finite and within maxSampleMagnitude. */
std::shared_ptr<SampleSource> loadSampleSource (const juce::File& file, float bpm);

/** Turns the first two channels into a decorrelated pair, each with the energy
    of their mono mix. Does nothing to buffers of fewer than two channels or
    eight samples, or for a rate of 0 or less. */
void makePseudoStereo (juce::AudioBuffer<float>& buffer, double sampleRate);

/** Scales the buffer down so that its peak does not exceed target (target > 0). */
void limitPeak (juce::AudioBuffer<float>& buffer, float target);
} // namespace Velmor
