#pragma once

#include "BandPassBank.h"
#include "BiquadCoefficients.h"
#include "BuiltInGenerators.h"
#include "CarrierTable.h"
#include "EnvelopeFollower.h"
#include "RenderSlot.h"
#include "SamplePlayer.h"
#include "SampleSource.h"
#include "engines/EngineTable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The signal core: a band vocoder running at twice the host rate on the
    upsampled block. It splits the input into up to 16 bands, follows each band's
    level, and imposes those levels on a carrier (a built-in generator, a sound
    engine or a sample) passed through a matching bank of band-pass filters.

    Threads:
    - prepare and reset run on the host's prepare/release thread, never while the
      audio thread runs. prepare does all allocation and runs only while the
      render worker is stopped; reset touches audio-thread state alone, so the
      worker may keep running through it.
    - process, nextCarrierSample, the generator setters and the host and tuning
      fields belong to the audio thread, which never allocates, locks or waits.
    - coreLock, samplesFolder and sampleSlots are shared with the render worker;
      sampleRate is read by the worker and written only by prepare while the
      worker is stopped. Loaded samples and rendered loops reach the audio thread
      through release/acquire atomics (publishedSources, latestRender and the
      publish and acknowledge counts), never through a lock.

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
    /** Audio thread, after every block of process or of static mode: when the
        first numSamples of output hold a NaN or an infinity, silences them and
        clears what reset() clears (the followers, the second synthesis filters,
        the output shelf, the static gate, the vinyl, radio, pink and Geiger
        generators and any adopted loop) and also the analysis and first
        synthesis filters, the carrier envelope and the band weights. The other
        generators, the engines and the sample players keep their state. Returns
        whether it had to. */
    bool recoverFromNonFinite (juce::AudioBuffer<float>& output, int numSamples) noexcept;

    /** What one block of process makes. */
    struct BlockSettings
    {
        float texture = 0.0f;     // wet level
        float releaseNorm = 0.0f; // the envelopes' release, 0..1 over 10 ms .. 30 s
        float amount = 0.0f;      // reaches the engines and the output shelf
        int carrier = 0;
        int secondCarrier = 0;
        float crossfade = 0.0f;   // the weight of secondCarrier against carrier
        float attackMs = 2.0f;    // the envelopes' attack
        int bandCount = maxBands;
        float rangeLow = 50.0f;   // Hz
        float rangeHigh = 18000.0f;
        bool freeze = false;
    };

    /** Vocodes one upsampled block: input's band levels shape the carrier, and
        the wet result (scaled by texture) goes to output, channel by channel.
        A crossfade below 0.001 sounds only carrier, above 0.999 only
        secondCarrier. Out-of-range band counts and ranges are clamped. A
        carrier that is both carrier and secondCarrier is drawn once per sample. */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                  const BlockSettings& settings);

    /** Re-lays the first count bands of all three filter banks when the band
        count, range or either resonance factor changed since the last layout;
        the re-laid bands start from silence. */
    void updateBandLayout (int count);

    /** Sets the 6 kHz output high shelf to 9 x amount dB; recomputed only when
        amount changed. */
    void setOutputShelf (float amount);

    /** One carrier sample of one channel: from the carrier's engine (given
        amount and this channel's input sample), the adopted tempo-synced loop,
        its sample or its built-in generator. Only the source asked advances. A
        carrier index outside the table yields silence. */
    float nextCarrierSample (int channel, int carrier, float amount, float input);
    /** The carrier's engine (nullptr for a built-in or sample carrier), its amount brought up to date. */
    fennick::Candidate* engineWithAmount (int channel, int carrier, float amount);
    /** count samples of one carrier, as count calls of nextCarrierSample give them. */
    void nextCarrierSamples (int channel, int carrier, float amount, const float* input, float* output, int count);

    //==============================================================================
    // Sample carriers and tempo-synced loops.

    /** Render worker only: loads the slot's file from samplesFolder unless the
        slot is already filled, then publishes it for the audio thread. A missing
        or unreadable file leaves the slot empty, to be tried again next time. */
    void ensureSampleLoaded (int slot);
    /** Render worker only: the slot's loaded sample, kept alive while held. */
    std::shared_ptr<const Velmor::SampleSource> loadedSample (int slot);

    /** Audio thread, once per block before any carrier sample: attaches every
        newly published sample to its slot's two players. */
    void attachLoadedSamples() noexcept;
    /** Audio thread, once per block: hands the host tempo to every player and,
        while the host plays, snaps tempo-tagged players to its beat position. */
    void lockSamplePlayers() noexcept;
    /** Audio thread, once per block: plays the latest published loop for the
        carrier while it matches the carrier's slot and the host tempo, keeps it
        on the host's beat, and acknowledges the publication it has looked at. */
    void adoptRenderedLoop (int carrier) noexcept;
    /** Audio thread: stops playing any adopted loop; its players sound again. */
    void dropAdoptedLoop() noexcept;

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
    /** Loaded samples by slot; filled once by the worker under coreLock and kept
        for the core's lifetime, which keeps publishedSources valid. */
    std::array<std::shared_ptr<const Velmor::SampleSource>, Velmor::numSampleSlots> sampleSlots;
    /** The same samples for the audio thread: stored with release order once built. */
    std::array<std::atomic<const Velmor::SampleSource*>, Velmor::numSampleSlots> publishedSources {};
    /** Per slot, one player per channel; audio thread only (prepare sets their rate). */
    std::array<PerChannel<SamplePlayer>, Velmor::numSampleSlots> samplePlayers;

    // Tempo-synced loops: set by prepareToPlay once the core is prepared.
    bool tempoSyncEnabled = false;

    /** The two loops the worker alternates between. It writes one only while
        renderAckCount equals renderPublishCount: the audio thread then holds
        the one latestRender names, or none. */
    std::array<RenderSlot, 2> renderSlots;
    /** Worker only: bit 0 picks the slot the next loop is written into. */
    int renderPublishIndex = 0;
    std::atomic<RenderSlot*> latestRender { nullptr };
    /** Incremented by the worker after every store to latestRender. */
    std::atomic<std::uint32_t> renderPublishCount { 0 };
    /** The publish count the audio thread took into account in its last adoption step. */
    std::atomic<std::uint32_t> renderAckCount { 0 };

    // Audio thread: the loop being played instead of its slot's players.
    RenderSlot* adoptedRender = nullptr;
    int adoptedRenderSlot = -1;
    bool renderLoopActive = false;
    /** Equal-power fade from the players into a newly adopted loop; 1 = loop only. */
    float renderFade = 1.0f;
    float renderFadeStep = 0.0f;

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
    /** count samples of nextBuiltInSample. */
    void nextBuiltInSamples (int channel, int carrier, float* output, int count) noexcept;
    /** The sample branch of nextCarrierSample: the adopted loop (through its
        fade) when it belongs to the slot, else the slot's player. */
    float nextSampleCarrierSample (int channel, int slot) noexcept;
    /** Gives the players the core rate and clears the loop hand-over. */
    void prepareSampleCarriers();

    JUCE_DECLARE_NON_COPYABLE (TextureCore)
};
