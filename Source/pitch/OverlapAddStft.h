#pragma once

#include "ComplexFloat.h"
#include "HalfBinRealFft.h"

#include <cstddef>
#include <vector>

/** Short-time Fourier transform engine with overlap-add resynthesis.

    Keeps a ring of recent input per channel, cuts a Kaiser-windowed frame out
    of it into a half-bin spectrum, and in the other direction adds windowed
    inverse frames into an output ring. A shared ring accumulates the window
    products each output sample received, so every sample is divided by its
    exact weight. The owner decides when to analyse and synthesise: frames are
    meant to be spaced by the interval given to setWindow.

    setSizes, setWindow and resetOutput allocate or build tables; everything
    else allocates nothing. */
class OverlapAddStft
{
public:
    OverlapAddStft();

    /** Sizes every buffer: windowLength W <= fftSize N, rings of W + interval + 1
        input samples and W output samples per channel. */
    void setSizes (std::size_t analysisChannels, std::size_t synthesisChannels,
                   std::size_t windowLength, std::size_t interval, std::size_t fftSize);

    /** Builds both windows (equal Kaiser windows normalised so the squares that
        overlap at any output position sum to 1) and their peaks. */
    void setWindow (std::size_t interval);

    /** Empties input, output and spectra, then pre-fills the window sums with
        gain times their steady-state value, so output fades in when gain < 1. */
    void resetOutput (float gain);

    /** Analyses the frame of `channel` that ends `offset` samples before the
        input write position into that channel's spectrum. */
    void analyzeStep (std::size_t channel, std::size_t offset) noexcept;
    /** Adds the channel's spectrum, back in time and windowed, into its output
        ring at the output position. Channel 0 also adds the window weights. */
    void synthesizeStep (std::size_t channel) noexcept;

    /** Writes `count` samples (at most ringLength) to the channel's input ring
        at the write position, without moving it; non-finite samples are stored as 0. */
    void writeInput (std::size_t channel, const float* samples, std::size_t count) noexcept;
    /** Moves the input write position on by `count` samples. */
    void advanceInput (std::size_t count) noexcept;

    /** The pending output sample of `channel`, divided by its weight. */
    float readOutput (std::size_t channel) const noexcept
    {
        return outputRing[channel * windowLength + outputPosition] / windowSumRing[outputPosition];
    }
    /** Releases `count` (<= W) output samples: their slots become empty. */
    void advanceOutput (std::size_t count) noexcept;

    ComplexFloat* getSpectrum (std::size_t channel) noexcept { return spectra.data() + channel * bins; }

    std::size_t getWindowLength() const noexcept { return windowLength; }
    std::size_t getInterval() const noexcept { return interval; }
    std::size_t getFftSize() const noexcept { return fftSize; }
    std::size_t getBins() const noexcept { return bins; }
    std::size_t getAnalysisPeak() const noexcept { return analysisPeak; }
    std::size_t getSynthesisPeak() const noexcept { return synthesisPeak; }
    std::size_t getOutputPosition() const noexcept { return outputPosition; }
    float getWindowSum (std::size_t slot) const noexcept { return windowSumRing[slot]; }
    /** Width of the windows' main lobe (null to null) in spectrum bins. */
    float getMainLobeWidth() const noexcept { return mainLobeWidth; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }

private:
    void accumulateWindowSum() noexcept;

    HalfBinRealFft transform;
    std::size_t inputPosition = 0;
    std::vector<float> inputRing;
    std::size_t outputPosition = 0;
    std::vector<float> outputRing;
    std::vector<float> windowSumRing;
    std::size_t analysisChannels = 0;
    std::size_t synthesisChannels = 0;
    std::size_t ringLength = 0;
    std::size_t windowLength = 0;
    std::size_t fftSize = 0;
    std::size_t bins = 0;
    std::size_t interval = 0;
    std::vector<float> analysisWindow, synthesisWindow;
    std::size_t analysisPeak = 0, synthesisPeak = 0;
    float mainLobeWidth = 0.0f;
    std::vector<ComplexFloat> spectra;
    std::vector<float> frame;
};
