#pragma once

#include "ComplexFloat.h"
#include "OverlapAddStft.h"

#include <cstddef>
#include <limits>
#include <random>
#include <vector>

/** Two-channel spectral pitch shifter: transposes by up to +-12 semitones
    without changing duration.

    A phase vocoder on an overlap-add STFT: every interval (about 3 ms) the
    newest block of input (about 12 ms) is analysed, its spectral peaks are moved
    to their transposed positions with the bins around them keeping their shape,
    phases are predicted from neighbouring bins, and the result is overlap-added
    into the output. The output is the input delayed by exactly one block
    (getLatencySamples()), which the owner makes up on its dry path.

    After 2 x block input samples of silent blocks (energy below 1e-15) the
    shifter passes its input straight through, undelayed, until sound returns.

    Threading: prepare allocates and must not run while shiftBlock does.
    setSemitones and shiftBlock allocate nothing, take no lock and make no
    system call; they belong to the audio thread. */
class PitchShifter
{
public:
    static constexpr int channels = 2;

    /** What the owner sizes on its side after prepare. */
    struct PreparedLayout
    {
        int latencySamples; // delay of the shifted output, for the dry path
        int scratchSamples; // output buffer length per channel: max(1, host block size)
    };

    PitchShifter();
    ~PitchShifter();

    PitchShifter (const PitchShifter&) = delete;
    PitchShifter& operator= (const PitchShifter&) = delete;

    /** Sizes everything for `sampleRate`, runs a short noise warm-up so the
        first real block meets settled tables and caches, then resets to a clean
        start (output fades in from silence). Transposition becomes 0. */
    PreparedLayout prepare (double sampleRate, int hostBlockSize);

    /** Transposition in semitones (a non-finite value counts as 0); takes effect
        at the next interval. */
    void setSemitones (float semitones) noexcept;

    /** Consumes inputCount samples of each of the two input channels and
        produces outputCount samples of each output channel (the processor
        passes equal counts). Inputs and outputs must be separate buffers. */
    void shiftBlock (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }
    int getBlockLength() const noexcept { return (int) stft.getWindowLength(); }
    int getInterval() const noexcept { return (int) stft.getInterval(); }
    int getFftSize() const noexcept { return (int) stft.getFftSize(); }
    int getBinCount() const noexcept { return binCount; }

private:
    struct BinState
    {
        ComplexFloat input;    // spectrum of the current frame
        ComplexFloat previous; // spectrum one interval before the current frame
        ComplexFloat output;   // output spectrum, kept between frames
        float energy = 0.0f;   // |input|^2
    };

    struct SpectralPeak
    {
        float inputBin;
        float outputBin;
        float energy; // of the whole run: the louder of two peaks that would land out of order stays
    };

    struct BinMapEntry
    {
        float inputBin = 0.0f; // fractional input position read by this output bin
        float amplitude = 1.0f;
    };

    // What the upper neighbours' terms read, kept for when the same channel
    // reads the same position again as a lower neighbour later in the frame.
    struct NeighbourRead
    {
        ComplexFloat near, wrap;
        int nearChannel = -1, wrapChannel = -1;
    };

    struct MappedBin
    {
        float energy = 0.0f; // survives to the next frame as the old mapped energy
        ComplexFloat value;
    };

    // Block processing.
    void feedInput (int upTo, const float* const* inputs, int& fed) noexcept;
    void beginInterval (int t, int inputCount, int outputCount, const float* const* inputs, int& fed) noexcept;
    void runScheduledStep (std::size_t step) noexcept;
    void takeBypass (const float* const* inputs, int inputCount, float* const* outputs, int outputCount) noexcept;
    void clearInterval() noexcept;
    void clearBinStates() noexcept;

    // Spectral work of one frame, cut into spectrumStepCount numbered steps.
    void spectrumStep (std::size_t step) noexcept;
    void advancePhases (int channel) noexcept;
    void smoothEnergy (int pass) noexcept;
    void findPeaks() noexcept;
    void buildBinMap() noexcept;
    void identityStep() noexcept;
    void mapChannel (int channel) noexcept;
    void predictSlice (int slice) noexcept;
    float expectedAdvance (float position) const noexcept;
    float measuredPeakPosition (float centre) const noexcept;
    ComplexFloat sampleBin (int channel, int bin, float fraction) const noexcept;
    ComplexFloat sampleBinAt (int channel, float position) const noexcept;
    float drawUniform() noexcept;

    BinState& state (int channel, int bin) noexcept { return binStates[(std::size_t) (channel * binCount + bin)]; }
    MappedBin& mapped (int channel, int bin) noexcept { return mappedBins[(std::size_t) (channel * binCount + bin)]; }

    static constexpr std::size_t intervalResetValue = std::numeric_limits<std::size_t>::max();

    std::size_t intervalPosition = intervalResetValue;
    std::size_t stepsScheduled = 0, stepsDone = 0;
    bool newFrame = false, reanalyse = false, mapActive = false;
    float timeFactor = 0.0f;
    std::size_t silentSamples = 0;
    bool active = true;
    float transposeFactor = 1.0f;
    OverlapAddStft stft;
    int channelCount = channels;
    int binCount = 0;
    int lastInputIndex = -1;
    std::vector<BinState> binStates;
    std::vector<SpectralPeak> peaks;
    std::vector<float> energySum, smoothedEnergy;
    std::vector<BinMapEntry> binMap;
    std::vector<MappedBin> mappedBins;
    std::vector<NeighbourRead> neighbourReads;
    std::vector<ComplexFloat> mapRotation; // expected advance at each bin's read position, shared by the channels
    std::mt19937 random;
    std::size_t spectrumStepCount = 0;
    float smoothingState = 0.0f;

    int latencySamples = 0;
    int phaseWrapBins = 1; // bins over which the expected phase advance grows by about one turn
    ComplexFloat phaseAdvanceStart { 1.0f, 0.0f }; // expected rotation of bin 0 over one interval
    ComplexFloat phaseAdvanceStep { 1.0f, 0.0f };  // extra rotation per bin
    std::vector<ComplexFloat> binAdvance;          // start rotated on by the step once per bin, made in prepare
    float phaseAdvancePerBin = 0.0f;               // 2 pi interval / N
};
