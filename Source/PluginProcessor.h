#pragma once

#include "TextureCore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

/** The plug-in's processor: one per plug-in instance, in both the VST3 module
    and the standalone program. Stereo out, mono or stereo in; accepts MIDI but
    no MIDI message changes the sound.

    Threads: constructed, destroyed and asked for editors on the message thread;
    processBlock on the audio thread, which never allocates, locks or waits;
    its own render worker thread for the sample carriers. */
class VelmorAudioProcessor : public juce::AudioProcessor,
                             public juce::AsyncUpdater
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
    void handleAsyncUpdate() override;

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

    static constexpr int numSmoothers = 20;
    static constexpr int pitchSmoother = 4;

    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    std::atomic<float> inputPeakLeft { 0.0f }, inputPeakRight { 0.0f };

    TextureCore core;

    std::atomic<float> pendingRangeLow { -1.0f }, pendingRangeHigh { -1.0f };
    std::atomic<bool> pendingPitchReset { false };

    RenderWorker renderWorker;

    int lastRenderSlot = -2;
    float lastRenderBpm = 0.0f;
    int lastPreloadSlot = -2;

    std::array<juce::SmoothedValue<float>, numSmoothers> parameterSmoothers;

    std::array<std::atomic<float>*, numRawParameters> rawParameterValues {};

    float bypassRing[2][16] {};
    int bypassRingWrite[2] {};

    float compressorEnvelope[2] {};

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> dryDelay { maxDryDelay };
    juce::SmoothedValue<float> dryDelaySmoother;

    double hostSampleRate = 44100.0;
    bool prepared = false;

    juce::dsp::Limiter<float> outputLimiter;
    juce::dsp::Limiter<float> wetLimiter;

    juce::dsp::Oversampling<float> oversampler { 2, 1,
                                                 juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                 true, false };

    juce::AudioBuffer<float> dryBuffer, wetBuffer;
    juce::AudioBuffer<float> oversampledInput, oversampledWet;

    int currentCarrier = -1;
    float carrierFade = 1.0f;
    float carrierFadeStep = 0.0f;

private:
    static constexpr int maxDryDelay = 8192;
    static constexpr int workerStopTimeoutMs = 8000;

    float rawValue (RawParameter which) const noexcept
    {
        return rawParameterValues[(size_t) which]->load (std::memory_order_relaxed);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmorAudioProcessor)
};
