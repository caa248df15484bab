#pragma once

#include "BandPassBank.h"
#include "BiquadCoefficients.h"
#include "BuiltInGenerators.h"
#include "CarrierTable.h"
#include "EnvelopeFollower.h"
#include "engines/EngineTable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/** The signal core: a band vocoder running at twice the host rate on the
    upsampled block. It splits the input into up to 16 bands, follows each band's
    level, and imposes those levels on a carrier (a built-in generator, a sound
    engine or a sample) passed through a matching bank of band-pass filters.

    Threads:
    - prepare and reset run on the host's prepare/release thread, never while the
      audio thread or the render worker uses the core. prepare does all allocation.
    - process, nextCarrierSample, the generator setters and the host and tuning
      fields belong to the audio thread, which never allocates, locks or waits.
    - coreLock and samplesFolder are shared with the render worker; sampleRate is
      read by the worker and written only by prepare while the worker is stopped.

    Members are public: the processor drives the generators' setters and static
    mode reads the level smoothers and gate envelopes directly. */
class TextureCore
{
public:
    static constexpr int numChannels = 2;
    static constexpr int maxBands = 16;

    template <typename T>
    using PerChannel = std::array<T, numChannels>;
    template <typename T>
    using PerBand = std::array<std::array<T, maxBands>, numChannels>;

    TextureCore();
    ~TextureCore();

    /** Lays out the bands, seeds the noise, computes every rate-dependent
        coefficient and rebuilds and prepares the engines for the core rate. */
    void prepare (double coreSampleRate);
    /** Clears the running state; keeps coefficients, seeds, engines and settings. */
    void reset();

    /** Vocodes one upsampled block: input's band levels shape the carrier, and
        the wet result (scaled by texture) goes to output, channel by channel.
        crossfade is the weight of secondCarrier against carrier; below 0.001 only
        carrier sounds, above 0.999 only secondCarrier. amount reaches the engines
        and the output shelf. Out-of-range band counts and ranges are clamped.
        A carrier that is both carrier and secondCarrier is drawn once per sample. */
    void process (const juce::AudioBuffer<float>& input,
                  juce::AudioBuffer<float>& output,
                  float texture,
                  float releaseNorm,
                  float amount,
                  int carrier,
                  int secondCarrier,
                  float crossfade,
                  float attackMs,
                  int requestedBandCount,
                  float requestedRangeLow,
                  float requestedRangeHigh,
                  bool freeze);

    /** Re-lays the first count bands of all three filter banks when the band
        count, range or either resonance factor changed since the last layout;
        the re-laid bands start from silence. */
    void updateBandLayout (int count);

    /** Sets the 6 kHz output high shelf to 9 x amount dB; recomputed only when
        amount changed. */
    void setOutputShelf (float amount);

    /** One carrier sample of one channel: from the carrier's engine (given
        amount and this channel's input sample), its sample or its built-in
        generator. Only the source asked advances. A carrier index outside the
        table yields silence. */
    float nextCarrierSample (int channel, int carrier, float amount, float input);

    // Band layout: requested this block and last applied to the filters.
    int bandCount = maxBands;
    int appliedBandCount = maxBands;
    float rangeLowHz = 50.0f;
    float rangeHighHz = 18000.0f;
    float appliedRangeLowHz = 50.0f;
    float appliedRangeHighHz = 18000.0f;
    std::array<float, maxBands> defaultBandFrequency {};
    std::array<float, maxBands> defaultBandResonance {};

    /** Per channel, the band-pass filters that split the input. */
    PerChannel<BandPassBank> analysisFilters;
    /** Per channel, the band-pass filters the (first) carrier passes through. */
    PerChannel<BandPassBank> synthesisFiltersA;
    /** Second synthesis bank, used only while two carriers are mixed. */
    PerChannel<BandPassBank> synthesisFiltersB;
    PerBand<EnvelopeFollower> followers;

    // Built-in generators (setters are called by the processor with brightness).
    PerChannel<VinylGenerator> vinyl;
    PerChannel<RadioGenerator> radio;
    PerChannel<VoiceGenerator> voice;
    PerChannel<PinkGenerator> pink;
    PerChannel<GeigerGenerator> geiger;
    PerChannel<SizzleGenerator> sizzle;

    /** One engine per channel for each engine carrier; empty for other carriers.
        Only prepare changes it. */
    PerChannel<fennick::EngineTable> engineTable;
    /** Amount last handed to each engine; -1 after prepare, so the first sample
        of every engine applies the caller's amount. */
    PerChannel<std::array<float, Velmor::numCarriers>> lastEngineAmount {};

    PerChannel<VelvetGenerator> velvet;
    PerChannel<ResonantGenerator> resonant;
    PerChannel<CrushGenerator> crush;

    // Sample carriers: the render worker loads files from samplesFolder under coreLock.
    juce::CriticalSection coreLock;
    juce::File samplesFolder;

    // Tempo-synced loops: set by prepareToPlay once the core is prepared.
    bool tempoSyncEnabled = false;

    BiquadCoefficients outputShelf;
    /** Per channel x1, x2, y1, y2 of the output shelf. */
    PerChannel<std::array<float, 4>> outputShelfState {};
    float lastShelfAmount = -1.0f;
    float lastAttackMs = -1.0f;
    float lastReleaseMs = -1.0f;

    /** Carrier level per channel, ramped over 100 ms; static mode applies it,
        process keeps it advancing. */
    PerChannel<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>> levelSmoothers;
    PerChannel<int> lastCarrier { -1, -1 };
    PerChannel<float> staticGateEnvelope {};

    /** Per channel: the noise shared by the generators without a source of their own. */
    PerChannel<juce::Random> generatorRandom;
    /** Noise added to a sample carrier per band; both channels hold equal seeds. */
    PerBand<juce::Random> bandNoiseRandom;
    PerChannel<float> carrierEnvelope {};
    float carrierEnvelopeCoef = 0.0f;

    double sampleRate = 44100.0;

    // Written by processBlock once per block.
    float hostBpm = 0.0f;
    double hostPpqPosition = 0.0;
    bool hostPpqValid = false;
    bool hostIsPlaying = false;
    float analysisQ = 1.0f;
    float synthesisQ = 0.7f;
    float carrierSaturation = 1.5f;

    float appliedAnalysisQ = 1.0f;
    float appliedSynthesisQ = 0.7f;
    /** Per channel, smoothed sum of the band weights. */
    PerChannel<float> weightSum {};
    float weightSumCoef = 0.0f;

private:
    float nextBuiltInSample (int channel, int carrier) noexcept;

    JUCE_DECLARE_NON_COPYABLE (TextureCore)
};
