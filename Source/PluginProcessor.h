#pragma once

#include "TextureCore.h"
#include "WetChain.h"
#include "dsp/DryDelayLine.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/TwoStageLimiter.h"
#include "pitch/PitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

/** The plug-in's processor: one per plug-in instance, in both the VST3 module
    and the standalone program. Stereo out, mono or stereo in; accepts MIDI but
    no MIDI message changes the sound.

    Threads: constructed, destroyed and asked for editors on the message thread;
    processBlock on the audio thread, which never allocates, locks or waits;
    its own render worker thread for the sample carriers. */
class VelmorAudioProcessor : public juce::AudioProcessor,
                             private juce::Timer
{
public:
    VelmorAudioProcessor();
    ~VelmorAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    /** Ondrel's own "bypass", so that a host's bypass button is the one that keeps
        the reported latency, and hosts show a single Bypass. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    /** How often the message thread looks for a posted carrier change. */
    static constexpr int carrierChangePollMs = 25;

    /** Largest block, per channel, that the preallocated buffers hold at the host rate. */
    static constexpr int maxHostBlock = 131072;
    static constexpr int maxCoreBlock = 2 * maxHostBlock;

    /** The thread that loads sample files and renders tempo-synced loops away
        from the audio thread. The audio thread posts a request by storing its
        values, incrementing the request's counter with release order and calling
        notify(); the worker reads a counter with acquire order before its values. */
    class RenderWorker : public juce::Thread
    {
    public:
        explicit RenderWorker (TextureCore& coreToServe);
        void run() override;

        TextureCore* core;
        std::atomic<int> renderSlotRequest { -1 };
        std::atomic<float> renderBpmRequest { 0.0f };
        std::atomic<int> renderRequestCount { 0 };
        std::atomic<int> preloadSlotRequest { -1 };
        std::atomic<int> preloadRequestCount { 0 };
    };

    /** The parameters processBlock reads, in the order their value pointers are cached. */
    enum class RawParameter
    {
        texture, width, brightness, release, attack, carrierType, staticMode, bypass, wetOnly,
        freeze, pitch, inputGain, outputGain, devGain, devLow, devMid, devHigh, devCarrierHP,
        devCarrierLP, devCarrierMix, devAnalysisQ, devSynthesisQ, devCarrierSat, devCompThresh,
        devCompRatio, devCompAttack, devCompRelease, devOutputTrim, devDryDuck, devBandCount,
        rangeLow, rangeHigh,
        count
    };
    static constexpr int numRawParameters = (int) RawParameter::count;
    static const std::array<const char*, numRawParameters> rawParameterIds;

    /** The smoothed quantities of processBlock, in the order of parameterSmoothers. */
    enum Smoothed
    {
        smoothedTexture, smoothedWidth, smoothedBrightness, smoothedRelease, smoothedPitch,
        smoothedInputGain, smoothedOutputGain, smoothedWetGain, smoothedLowEq, smoothedMidEq,
        smoothedHighEq, smoothedHighPass, smoothedLowPass, smoothedCarrierMix, smoothedCompThreshold,
        smoothedCompRatio, smoothedCompAttack, smoothedCompRelease, smoothedOutputTrim, smoothedDryDuck,
        numSmoothed
    };
    static constexpr int numSmoothers = numSmoothed;
    static constexpr int pitchSmoother = smoothedPitch;
    static constexpr int numTuningEqSections = 3;

    juce::AudioProcessorValueTreeState parameters;
    /** Held while the state is copied for saving or replaced by loading, and by
        the editor while it reads or writes "uiScale" in the tree, so a saved
        copy never sees the tree half-changed. Never taken on the audio thread. */
    juce::CriticalSection stateLock;

    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    std::atomic<float> inputPeakLeft { 0.0f }, inputPeakRight { 0.0f };

    TextureCore core;

    /** A carrier change as posted by the audio thread: the values are stored
        first, then the flag with release order, and the message thread's timer
        takes them after the flag. A -1 range means none pending. Posting is
        plain stores: JUCE's message queue locks, writes to a socket and may
        allocate, so the audio thread never posts to it. */
    std::atomic<float> pendingRangeLow { -1.0f }, pendingRangeHigh { -1.0f };
    std::atomic<bool> pendingPitchReset { false };
    std::atomic<bool> carrierChangePosted { false };

    RenderWorker renderWorker;

    int lastRenderSlot = -2;
    float lastRenderBpm = 0.0f;
    int lastPreloadSlot = -2;

    std::array<juce::SmoothedValue<float>, numSmoothers> parameterSmoothers;

    // Wet-chain state; each stage that is switched off keeps its state until it runs again.
    float tiltShelf[WetChain::maxChannels] {};
    float tiltLowPass[WetChain::maxChannels][2] {};
    float dcBlocker[WetChain::maxChannels][2] {};
    WetChain::CachedBiquad carrierHighPass;
    WetChain::BiquadState carrierLowPass {};
    std::array<WetChain::CachedBiquad, numTuningEqSections> tuningEq;
    std::array<WetChain::FixedBiquad, numTuningEqSections> fixedEq;

    std::array<std::atomic<float>*, numRawParameters> rawParameterValues {};
    /** Each raw parameter's default, which stands in for a value that is not finite. */
    std::array<float, numRawParameters> rawParameterDefaults {};

    float bypassRing[2][16] {};
    int bypassRingWrite[2] {};

    float compressorEnvelope[2] {};

    // The pitch shift of the wet signal; its latency delays the dry path while it runs.
    PitchShifter pitchShifter;
    juce::AudioBuffer<float> pitchScratch;
    int pitchLatency = 0;
    float lastSemitones = 0.0f;
    bool pitchShifterReady = false;

    DryDelayLine dryDelay { maxDryDelay };
    juce::SmoothedValue<float> dryDelaySmoother;

    double hostSampleRate = 44100.0;
    bool prepared = false;

    TwoStageLimiter outputLimiter;
    TwoStageLimiter wetLimiter;

    /** The 2x resampling around the texture core; JUCE's oversampler, which it
        reproduces, is kept for the latency its design reports. */
    HalfBandOversampler halfBandOversampler;
    juce::dsp::Oversampling<float> oversampler { 2, 1,
                                                 juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                 true, false };

    juce::AudioBuffer<float> dryBuffer, wetBuffer;
    juce::AudioBuffer<float> oversampledInput, oversampledWet;

    int currentCarrier = -1;
    float carrierFade = 1.0f;
    float carrierFadeStep = 0.0f;

    /** Longest slice processBlock hands through the audio path: what prepareToPlay
        sized the oversampler, the pitch scratch and the limiters for, and never more
        than the block buffers hold. */
    int sliceLimit = 1;
    /** Channels the limiters were prepared for. */
    int limiterChannels = 2;
    /** The carrier the last block asked for; a change of it posts the carrier's range. */
    int selectedCarrier = -1;

private:
    /** Peaks of one block for the four meters, merged over the slices of a long block. */
    struct BlockPeaks
    {
        float inputLeft = 0.0f, inputRight = 0.0f, outputLeft = 0.0f, outputRight = 0.0f;
        void merge (const BlockPeaks& other) noexcept;
    };

    /** Host transport as read once per host block. */
    struct Transport
    {
        float bpm = 0.0f;
        double ppq = 0.0;
        bool ppqValid = false;
        bool playing = false;
    };

    /** Everything of one block after the first clean-up, on a slice that fits
        the prepared block size and the block buffers. */
    BlockPeaks processSlice (juce::AudioBuffer<float>& block, const Transport& transport);
    Transport readTransport();
    void postWorkerRequests (int carrier, float bpm);
    BlockPeaks processBypass (juce::AudioBuffer<float>& block);
    /** Stores the block's input in the bypass ring without changing the block. */
    void writeBypassRing (const juce::AudioBuffer<float>& block);
    /** Runs the block through the dry delay, gliding toward targetDelay samples;
        without replace the delay only takes in the block. */
    void runDryDelay (juce::AudioBuffer<float>& block, float targetDelay, bool replace);
    /** Upsamples the block, lets the core (or static mode) make the wet signal
        and downsamples it into wetBuffer; the block itself is left as it was. */
    void runTextureStage (juce::AudioBuffer<float>& block, int carrier, int fadeSource, float fadeWeight,
                          int bandCount, bool staticMode, bool freeze, bool hostPlaying);
    /** Static mode's gated carrier into oversampledWet, in place of the band vocoder. */
    void renderStaticCarrier (int numCoreSamples, int carrier, int secondCarrier, float secondWeight, bool hostPlaying);
    void applyGeneratorBrightness (int carrier, float brightness);
    void runWetChain (int numSamples, float tilt);
    void applyPitchShift (const WetChain::Block& wet);
    /** Clears the wet stages before the pitch shifter, after their output was not finite. */
    void resetStagesBeforePitchShift() noexcept;
    /** Delays and mixes the dry signal with the wet, then trims, limits, clips and scrubs. */
    BlockPeaks mixAndOutput (juce::AudioBuffer<float>& block, int carrier, bool wetOnly, float textureFraction);
    void resetWetChain();
    /** Clears the wet chain's state and the block when a NaN or an infinity passed it. */
    void recoverWetChainFromNonFinite (int numSamples);

    /** Message thread, every carrierChangePollMs: sets "rangeLow", "rangeHigh"
        and "pitch" to what the last carrier change posted, telling the host.
        Posts that arrive between two ticks coalesce, so the last carrier's
        range wins; with nothing posted nothing is set. */
    void timerCallback() override;

    float smoothed (Smoothed which) const noexcept { return parameterSmoothers[(size_t) which].getCurrentValue(); }

    static constexpr int maxDryDelay = 8192;
    static constexpr int workerStopTimeoutMs = 8000;

    /** A host may automate NaN or infinity into a parameter; the chain only ever
        sees a finite value, so one bad value cannot poison its filters for good. */
    float rawValue (RawParameter which) const noexcept
    {
        const float value = rawParameterValues[(size_t) which]->load (std::memory_order_relaxed);
        return std::isfinite (value) ? value : rawParameterDefaults[(size_t) which];
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessor)
};
