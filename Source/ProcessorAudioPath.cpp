// The per-block audio path of VelmorAudioProcessor: control stage, texture stage
// and wet chain, dry path, mix and output stage. Audio thread only: nothing here
// allocates, locks or waits.

#include "PluginProcessor.h"

#include "CarrierTable.h"
#include "ParameterLayout.h"
#include "dsp/FiniteCheck.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

namespace
{
constexpr int bypassRingSize = 16;
constexpr int maxBypassLatency = bypassRingSize - 1;
// Switches arrive as raw floats and count as on above this midpoint.
constexpr float switchThreshold = 0.5f;

// The texture amount is half the square of the percentage: 50 % gives 0.5 * 0.25 = 0.125 and 100 %
// gives 0.5.
constexpr float textureAmountScale = 0.5f;
constexpr float percent = 100.0f;
// Release is normalised as (ms - 10) / 29990, so 10 ms maps to 0 and 30000 ms to 1.
// renderStaticCarrier undoes this with the matching constants in seconds, so the two pairs have to
// change together.
constexpr float releaseMinMs = 10.0f;
constexpr float releaseSpanMs = 29990.0f;

// Compared with the squared amount, not the percentage: 0.5 * (p / 100)^2 falls below 0.001 at
// about 4.5 % texture.
constexpr float minTextureAmount = 0.001f;
constexpr float gainDeadZoneDb = 0.1f;
constexpr float pitchDeadZone = 0.01f;
constexpr float tiltDeadZone = 0.01f;
constexpr float mixDeadZone = 0.001f;
constexpr float fadeMixDeadZone = 0.001f;

constexpr float carrierAmount = 0.5f;

// Static mode: the gate opens in 5 ms while the host plays and input is present,
// and closes with the Release time.
constexpr float staticAttackSeconds = 0.005f;
constexpr float staticGateThreshold = 0.001f;
// Below this the envelope is halved on every sample until it passes staticZeroEnvelope, which
// takes about 14 samples from here. The first attack step from zero has to land above this value
// or the gate could not open: at a core rate of 96 kHz it is about 1 / 480 = 0.0021.
constexpr float staticSilentEnvelope = 0.0001f;
constexpr float staticZeroEnvelope = 1e-8f;
constexpr float staticCarrierScale = 0.25f;
constexpr float releaseMinSeconds = 0.01f;
constexpr float releaseSpanSeconds = 29.99f;

constexpr float highPassMinHz = 25.0f;
constexpr float lowPassMaxHz = 19000.0f;
constexpr float eqQ = 0.7f;
// Shared index by index by the adjustable tuning EQ and the fixed EQ, so moving a frequency here
// moves it in both.
constexpr float eqFrequencies[] { 200.0f, 1000.0f, 5000.0f };
constexpr float fixedEqGainsDb[] { -11.4f, -7.6f, 2.0f };

constexpr float wetMixLevel = 0.56234133f; // -5 dB

// Soft clip: unit slope at the -3 dBFS knee, approaching -1.2 dBFS without reaching it.
constexpr float softClipKnee = 0.70794576f;
// The knee plus this range is 0.87096, the -1.2 dBFS ceiling. The drive is the reciprocal of the
// range, which makes the slope at the knee exactly that of the straight part; changing one without
// the other puts a corner in the curve.
constexpr float softClipRange = 0.16301781f;
constexpr float softClipDrive = 6.1342993f;

constexpr double secondsPerMinute = 60.0;
constexpr float tempoResolution = 10.0f; // requests carry the tempo rounded to 0.1 BPM
// Far smaller than the 0.1 BPM step of the rounded tempo, so a real step is noticed while float
// rounding is not.
constexpr float tempoChangeTolerance = 0.001f;

float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }

// A channel the block does not have reads as 0, so a mono block can be metered as left and right
// without a check by the caller.
float peakOf (const juce::AudioBuffer<float>& block, int channel) noexcept
{
    return channel < block.getNumChannels() ? block.getMagnitude (channel, 0, block.getNumSamples()) : 0.0f;
}

float softClip (float x) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= softClipKnee)
        return x;
    const float y = softClipKnee + softClipRange * std::tanh (softClipDrive * (magnitude - softClipKnee));
    return x > 0.0f ? y : -y;
}

void scrubNonFinite (juce::AudioBuffer<float>& block) noexcept
{
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        for (int i = 0; i < block.getNumSamples(); ++i)
            samples[i] = FiniteCheck::isFinite (samples[i]) ? samples[i] : 0.0f;
    }
}
} // namespace

// Keeps the larger value for each meter, so a host block run as several slices reports the peak
// over the whole block.
void VelmorAudioProcessor::BlockPeaks::merge (const BlockPeaks& other) noexcept
{
    inputLeft = std::max (inputLeft, other.inputLeft);
    inputRight = std::max (inputRight, other.inputRight);
    outputLeft = std::max (outputLeft, other.outputLeft);
    outputRight = std::max (outputRight, other.outputRight);
}

// Needs hostSampleRate to be set already, because the fixed EQ coefficients are computed here and
// nowhere else in the audio path. runWetChain uses those sections on every slice without checking
// them.
void VelmorAudioProcessor::resetWetChain()
{
    std::fill (std::begin (tiltShelf), std::end (tiltShelf), 0.0f);
    for (auto& state : tiltLowPass)
        std::fill (std::begin (state), std::end (state), 0.0f);
    for (auto& state : dcBlocker)
        std::fill (std::begin (state), std::end (state), 0.0f);
    for (auto& state : carrierLowPass)
        std::fill (std::begin (state), std::end (state), 0.0f);

    // Assigning an empty section drops cachedInput along with the coefficients and state. The
    // caches are keyed by cutoff or gain alone, so coefficients computed for another sample rate
    // would otherwise be reused after a rate change.
    carrierHighPass = {};
    for (auto& section : tuningEq)
        section = {};

    const auto fs = (float) hostSampleRate;
    for (int i = 0; i < numTuningEqSections; ++i)
        fixedEq[(size_t) i] = { WetChain::computePeakingCoefficients (eqFrequencies[i], eqQ, fixedEqGainsDb[i], fs), {} };
}

void VelmorAudioProcessor::recoverWetChainFromNonFinite (int numSamples)
{
    // The state of every stage after the pitch shifter feeds the limiter, so its
    // envelopes tell whether a NaN or an infinity passed any of them in the
    // block; while the shifter runs, the stages before it are checked at its
    // input instead (applyPitchShift).
    if (wetLimiter.holdsOnlyFinite())
        return;

    std::fill (std::begin (compressorEnvelope), std::end (compressorEnvelope), 0.0f);
    resetWetChain();
    wetLimiter.reset();
    for (int channel = 0; channel < wetBuffer.getNumChannels(); ++channel)
        wetBuffer.clear (channel, 0, numSamples);
}

// Cleans up the host buffer, reads the transport once, then runs the block through processSlice in
// pieces and publishes the merged peaks.
void VelmorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter and envelope tails run into denormal numbers, which are slow on many CPUs;
    // they are flushed to zero for the length of this call.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();

    // Outputs without a matching input may hold leftover data from the host. They are cleared
    // before the check below, so they are silent even when the processor is not prepared.
    for (int channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Until then the input passes through as it is and the meters keep their last values.
    if (! prepared)
        return;

    scrubNonFinite (buffer);

    // Mono in, stereo out: the input is copied to the right channel so that the stages below see
    // two equal channels instead of one silent one. It follows the scrub, so the copy is finite as
    // well.
    if (numInputs == 1 && numOutputs >= 2 && buffer.getNumChannels() >= 2 && numSamples > 0
        && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    const auto transport = readTransport();

    // A host block longer than what prepareToPlay sized the oversampler, pitch
    // scratch and block buffers for runs as consecutive slices that fit.
    BlockPeaks peaks;
    // The loop body runs once even for an empty block, so parameters and worker requests are still
    // handled then. sliceLimit has to be positive, or start would never advance.
    int start = 0;
    do
    {
        // With a limit of 512, a block of 1200 samples runs as 512, 512 and 176.
        const int length = std::min (sliceLimit, numSamples - start);
        // Refers to the host's own samples, so processing a slice writes straight into the host
        // buffer.
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        auto sliceTransport = transport;
        // Moves the musical position on to the start of this slice. At 48 kHz and 120 BPM, a slice
        // starting at sample 512 lies 512 / 48000 * 120 / 60 = 0.0213 quarter notes after the
        // block's start. Without it every slice would claim the position of the first.
        if (transport.ppqValid && transport.bpm > 0.0f)
            sliceTransport.ppq += (double) start / hostSampleRate * (double) transport.bpm / secondsPerMinute;

        peaks.merge (processSlice (slice, sliceTransport));
        start += length;
    } while (start < numSamples);

    // Relaxed order is enough: each peak is a value of its own and no other data is published
    // through it.
    inputPeakLeft.store (peaks.inputLeft, std::memory_order_relaxed);
    inputPeakRight.store (peaks.inputRight, std::memory_order_relaxed);
    outputPeakLeft.store (peaks.outputLeft, std::memory_order_relaxed);
    outputPeakRight.store (peaks.outputRight, std::memory_order_relaxed);
}

// A host may supply no play head, no position, or a position without tempo or beat. Whatever is
// absent keeps the defaults of Transport, and ppqValid tells a real position of 0 from a missing
// one.
VelmorAudioProcessor::Transport VelmorAudioProcessor::readTransport()
{
    Transport transport;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            transport.playing = position->getIsPlaying();
            if (const auto bpm = position->getBpm())
                transport.bpm = (float) *bpm;
            if (const auto ppq = position->getPpqPosition())
            {
                transport.ppq = *ppq;
                transport.ppqValid = true;
            }
        }
    }
    return transport;
}

VelmorAudioProcessor::BlockPeaks VelmorAudioProcessor::processSlice (juce::AudioBuffer<float>& block,
                                                                     const Transport& transport)
{
    const int n = block.getNumSamples();

    const float textureParameter = rawValue (RawParameter::texture);
    const bool staticMode = rawValue (RawParameter::staticMode) > switchThreshold;
    const bool bypass = rawValue (RawParameter::bypass) > switchThreshold;
    const bool wetOnly = rawValue (RawParameter::wetOnly) > switchThreshold;
    const bool freeze = rawValue (RawParameter::freeze) > switchThreshold;
    const int carrier = (int) rawValue (RawParameter::carrierType);
    const int bandChoice = juce::jlimit (0, (int) std::size (bandCountChoices) - 1,
                                         (int) rawValue (RawParameter::devBandCount));
    const int bandCount = bandCountChoices[bandChoice];

    core.analysisQ = rawValue (RawParameter::devAnalysisQ);
    core.synthesisQ = rawValue (RawParameter::devSynthesisQ);
    core.carrierSaturation = rawValue (RawParameter::devCarrierSat);

    core.hostBpm = transport.bpm;
    core.hostPpqPosition = transport.ppq;
    core.hostPpqValid = transport.ppqValid;
    core.hostIsPlaying = transport.playing;

    postWorkerRequests (carrier, transport.bpm);

    if (bypass)
        return processBypass (block);

    // The bypass ring always holds the latest input, so switching bypass on
    // plays on from exactly where the output was, delayed by the latency.
    writeBypassRing (block);

    const std::array<float, numSmoothers> targets {
        textureAmountScale * juce::square (textureParameter / percent),
        rawValue (RawParameter::width) / percent,
        rawValue (RawParameter::brightness) / percent,
        (rawValue (RawParameter::release) - releaseMinMs) / releaseSpanMs,
        rawValue (RawParameter::pitch),
        rawValue (RawParameter::inputGain),
        rawValue (RawParameter::outputGain),
        rawValue (RawParameter::devGain),
        rawValue (RawParameter::devLow),
        rawValue (RawParameter::devMid),
        rawValue (RawParameter::devHigh),
        rawValue (RawParameter::devCarrierHP),
        rawValue (RawParameter::devCarrierLP),
        rawValue (RawParameter::devCarrierMix) / percent,
        rawValue (RawParameter::devCompThresh),
        rawValue (RawParameter::devCompRatio),
        rawValue (RawParameter::devCompAttack),
        rawValue (RawParameter::devCompRelease),
        rawValue (RawParameter::devOutputTrim),
        rawValue (RawParameter::devDryDuck),
    };
    for (size_t i = 0; i < targets.size(); ++i)
    {
        parameterSmoothers[i].setTargetValue (targets[i]);
        parameterSmoothers[i].skip (n);
    }

    const float tilt = Velmor::takesBrightnessItself (carrier) ? 0.0f : (smoothed (smoothedBrightness) - 0.5f) * 2.0f;

    BlockPeaks peaks;
    if (smoothed (smoothedTexture) < minTextureAmount)
    {
        peaks.inputLeft = peakOf (block, 0);
        peaks.inputRight = peakOf (block, 1);
        // The dry signal keeps the reported latency here too, so that crossing
        // into the shortcut does not shift the sound.
        runDryDelay (block, (float) getLatencySamples(), ! wetOnly);
        if (wetOnly)
            block.clear();
        else
        {
            peaks.outputLeft = peakOf (block, 0);
            peaks.outputRight = peakOf (block, 1);
        }
        return peaks;
    }

    if (const float inputGainDb = smoothed (smoothedInputGain); std::abs (inputGainDb) > gainDeadZoneDb)
        block.applyGain (dbToGain (inputGainDb));
    peaks.inputLeft = peakOf (block, 0);
    peaks.inputRight = peakOf (block, 1);

    // Carrier change: the new carrier's range and a pitch reset go to the message
    // thread, and a 100 ms crossfade runs from the carrier heard before.
    int fadeSource = currentCarrier;
    float fadeWeight = 0.0f;
    if (currentCarrier < 0)
    {
        currentCarrier = carrier;
        fadeSource = carrier;
    }
    else if (carrier != selectedCarrier)
    {
        // Posted once per change of the selection: the old carrier stays current
        // until the fade ends, and re-posting on every block of the fade would keep
        // resetting a pitch the user sets meanwhile.
        if (const auto range = Velmor::defaultRangeOf (carrier))
        {
            pendingRangeLow.store (range->low, std::memory_order_relaxed);
            pendingRangeHigh.store (range->high, std::memory_order_relaxed);
        }
        pendingPitchReset.store (true, std::memory_order_relaxed);
        carrierChangePosted.store (true, std::memory_order_release);
    }
    selectedCarrier = carrier;

    if (carrier != currentCarrier && carrierFade >= 1.0f)
    {
        fadeSource = currentCarrier;
        carrierFade = 0.0f;
    }
    if (carrierFade < 1.0f)
    {
        fadeSource = currentCarrier;
        fadeWeight = 1.0f - carrierFade;
        carrierFade += (float) n * carrierFadeStep;
        if (carrierFade >= 1.0f)
        {
            carrierFade = 1.0f;
            currentCarrier = carrier;
        }
    }
    else
    {
        currentCarrier = carrier;
    }

    runTextureStage (block, carrier, fadeSource, fadeWeight, bandCount, staticMode, freeze, transport.playing);
    runWetChain (n, tilt);
    recoverWetChainFromNonFinite (n);

    auto output = mixAndOutput (block, carrier, wetOnly, textureParameter / percent);
    output.inputLeft = peaks.inputLeft;
    output.inputRight = peaks.inputRight;
    return output;
}

// Keeps the render worker informed of the wanted sample and tempo. A request goes out only when
// something has changed, since this runs on every slice.
void VelmorAudioProcessor::postWorkerRequests (int carrier, float bpm)
{
    // Before anything reads a player this block.
    core.attachLoadedSamples();

    const int slot = Velmor::sampleSlotOf (carrier);
    // The slot is remembered even when it is negative, meaning a carrier without a sample, so
    // returning to a sample carrier later posts a new request.
    if (slot != lastPreloadSlot)
    {
        lastPreloadSlot = slot;
        if (slot >= 0)
        {
            renderWorker.preloadSlotRequest.store (slot, std::memory_order_relaxed);
            // The slot is stored first and the count raised with release order, so a reader that
            // acquires the new count also sees the slot that belongs to it.
            renderWorker.preloadRequestCount.fetch_add (1, std::memory_order_release);
            renderWorker.notify();
        }
    }

    // A slot has a tempo once its player holds a sample with a tempo tag and some
    // audio; until the sample is loaded no loop is asked for.
    const auto* source = slot >= 0 ? core.samplePlayers[(size_t) slot][0].source : nullptr;
    // Checked again on each slice, so the render request follows as soon as the sample has turned
    // up in the player.
    const bool slotHasTempo = source != nullptr && source->bpm > 0.0f && source->getLength() > 0;
    // 120.04 BPM becomes 120.0 and 120.06 becomes 120.1, so small tempo jitter does not set off a
    // new render each time. A missing or zero tempo stays 0, which rules out a loop.
    const float bpmRounded = bpm > 0.0f ? std::round (tempoResolution * bpm) / tempoResolution : 0.0f;
    const int renderSlot = slotHasTempo && bpmRounded > 0.0f ? slot : -1;

    // A change to -1 is posted as well, which tells the worker that no loop is wanted any more.
    if (renderSlot != lastRenderSlot || std::abs (bpmRounded - lastRenderBpm) > tempoChangeTolerance)
    {
        lastRenderSlot = renderSlot;
        lastRenderBpm = bpmRounded;
        renderWorker.renderSlotRequest.store (renderSlot, std::memory_order_relaxed);
        renderWorker.renderBpmRequest.store (bpmRounded, std::memory_order_relaxed);
        // Same order as for the preload: slot and tempo first, then the count with release.
        renderWorker.renderRequestCount.fetch_add (1, std::memory_order_release);
        renderWorker.notify();
    }
}

// The dry delay has to take in the block before the ring below overwrites it with delayed samples.
VelmorAudioProcessor::BlockPeaks VelmorAudioProcessor::processBypass (juce::AudioBuffer<float>& block)
{
    // The dry delay keeps hearing the input, so that leaving bypass plays no stale audio.
    runDryDelay (block, (float) getLatencySamples(), false);

    // Bypass keeps the reported latency, so a host's delay compensation stays aligned.
    const int latency = (int) oversampler.getLatencyInSamples();
    // Zero latency needs no delay. It also could not use this loop: the read would hit the slot
    // about to be overwritten, which holds a sample 16 steps old.
    if (latency >= 1 && latency <= maxBypassLatency)
    {
        for (int channel = 0; channel < std::min (block.getNumChannels(), 2); ++channel)
        {
            auto* samples = block.getWritePointer (channel);
            auto* ring = bypassRing[channel];
            int& write = bypassRingWrite[channel];
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // Read before write, with the ring size added to keep the index from going
                // negative. For a latency of 5 and a write position of 2 it reads slot (2 - 5 +
                // 16) % 16 = 13.
                const float delayed = ring[(write - latency + bypassRingSize) % bypassRingSize];
                ring[write] = samples[i];
                write = (write + 1) % bypassRingSize;
                samples[i] = delayed;
            }
        }
    }

    BlockPeaks peaks;
    // Nothing changes the level here, so one measurement serves the input and output meters.
    peaks.inputLeft = peaks.outputLeft = peakOf (block, 0);
    peaks.inputRight = peaks.outputRight = peakOf (block, 1);
    return peaks;
}

// Called before the input gain is applied, so the ring holds the same untouched input that
// processBypass writes to it.
void VelmorAudioProcessor::writeBypassRing (const juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < std::min (block.getNumChannels(), 2); ++channel)
    {
        const auto* samples = block.getReadPointer (channel);
        auto* ring = bypassRing[channel];
        int& write = bypassRingWrite[channel];
        // Only the last ring's worth of a block survives in the ring.
        const int n = block.getNumSamples();
        // For 100 samples, 84 are skipped and the last 16 written. The write position is moved on
        // by the skipped count too, so it ends where writing all 100 would have left it.
        const int skipped = std::max (0, n - bypassRingSize);
        write = (write + skipped) % bypassRingSize;
        for (int i = skipped; i < n; ++i)
        {
            ring[write] = samples[i];
            write = (write + 1) % bypassRingSize;
        }
    }
}

// The delay is in samples and moves towards its target through dryDelaySmoother. With replace
// false the block keeps its samples and only the delay line is fed, so its history stays
// continuous while the dry path is not heard.
void VelmorAudioProcessor::runDryDelay (juce::AudioBuffer<float>& block, float targetDelay, bool replace)
{
    const int channels = std::min (block.getNumChannels(), WetChain::maxChannels);
    dryDelaySmoother.setTargetValue (targetDelay);
    dryDelay.process (block.getArrayOfWritePointers(), channels, block.getNumSamples(), dryDelaySmoother, replace);
}

void VelmorAudioProcessor::runTextureStage (juce::AudioBuffer<float>& block, int carrier, int fadeSource,
                                            float fadeWeight, int bandCount, bool staticMode, bool freeze,
                                            bool hostPlaying)
{
    const int n = block.getNumSamples();
    const int channels = std::min (block.getNumChannels(), WetChain::maxChannels);

    const int m = std::min (2 * n, maxCoreBlock);
    const int coreChannels = channels;

    halfBandOversampler.upsample (block.getArrayOfReadPointers(), oversampledInput.getArrayOfWritePointers(), channels, n);
    for (int channel = 0; channel < oversampledWet.getNumChannels(); ++channel)
        oversampledWet.clear (channel, 0, m);

    // The second carrier is the one faded from, or, with a carrier mix and no
    // fade running, the next carrier of the table.
    int secondCarrier = fadeSource;
    float secondWeight = fadeWeight;
    if (const float share = smoothed (smoothedCarrierMix); share > mixDeadZone && fadeWeight < fadeMixDeadZone)
    {
        secondCarrier = (carrier + 1) % Velmor::numCarriers;
        secondWeight = share;
    }

    if (staticMode)
    {
        renderStaticCarrier (m, carrier, secondCarrier, secondWeight, hostPlaying);
    }
    else
    {
        const float brightness = juce::jlimit (0.0f, 1.0f, smoothed (smoothedBrightness));
        applyGeneratorBrightness (carrier, brightness);

        const juce::AudioBuffer<float> coreInput (oversampledInput.getArrayOfWritePointers(), coreChannels, m);
        juce::AudioBuffer<float> coreOutput (oversampledWet.getArrayOfWritePointers(), coreChannels, m);
        TextureCore::BlockSettings settings;
        settings.texture = smoothed (smoothedTexture);
        settings.releaseNorm = smoothed (smoothedRelease);
        settings.amount = carrierAmount;
        settings.carrier = carrier;
        settings.secondCarrier = secondCarrier;
        settings.crossfade = secondWeight;
        settings.attackMs = rawValue (RawParameter::attack);
        settings.bandCount = bandCount;
        settings.rangeLow = rawValue (RawParameter::rangeLow);
        settings.rangeHigh = rawValue (RawParameter::rangeHigh);
        settings.freeze = freeze;
        core.process (coreInput, coreOutput, settings);
    }

    // A NaN or an infinity stops here, with the state that held it, instead of
    // latching every stage after it. The upsampler may be where it came from.
    juce::AudioBuffer<float> coreWet (oversampledWet.getArrayOfWritePointers(), coreChannels, m);
    if (core.recoverFromNonFinite (coreWet, m))
        halfBandOversampler.reset();

    halfBandOversampler.downsample (oversampledWet.getArrayOfReadPointers(), wetBuffer.getArrayOfWritePointers(),
                                    channels, n);
    for (int channel = channels; channel < wetBuffer.getNumChannels(); ++channel)
        wetBuffer.clear (channel, 0, n);
}

void VelmorAudioProcessor::renderStaticCarrier (int numCoreSamples, int carrier, int secondCarrier,
                                                float secondWeight, bool hostPlaying)
{
    // The carrier itself, gated by the presence of input while the host plays,
    // in place of the band vocoder. Tempo-synced loops are not played here.
    core.dropAdoptedLoop();

    // Turns the normalised release back into seconds: 0 gives 10 ms and 1 gives 30 s.
    const float releaseSeconds = smoothed (smoothedRelease) * releaseSpanSeconds + releaseMinSeconds;
    const auto coreRate = (float) core.sampleRate;
    const float release = std::exp (-1.0f / (releaseSeconds * coreRate));
    // One-pole coefficient for the time constant. 5 ms at a core rate of 96 kHz is 480 samples, so
    // attack is about 0.9979 and the envelope covers 63 % of the way in that time.
    const float attack = std::exp (-1.0f / (coreRate * staticAttackSeconds));
    const float texture = smoothed (smoothedTexture);
    const float level = Velmor::synthesisLevelOf (carrier);
    const int channels = std::min ({ oversampledWet.getNumChannels(), oversampledInput.getNumChannels(),
                                     TextureCore::numChannels });

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto ch = (size_t) channel;
        const auto* input = oversampledInput.getReadPointer (channel);
        auto* wet = oversampledWet.getWritePointer (channel);
        // Judged by the peak of the whole slice, -60 dBFS or more, so the gate target is constant
        // within a slice and only the envelope moves.
        const bool inputPresent = oversampledInput.getMagnitude (channel, 0, numCoreSamples) > staticGateThreshold;
        const float gate = hostPlaying && inputPresent ? 1.0f : 0.0f;
        auto& envelope = core.staticGateEnvelope[ch];
        auto& levelSmoother = core.levelSmoothers[ch];

        for (int i = 0; i < numCoreSamples; ++i)
        {
            // Attack applies while the envelope is below the target, release otherwise. At the
            // target the release formula leaves it where it is.
            envelope = gate > envelope ? attack * envelope + (1.0f - attack) * gate
                                       : release * envelope + (1.0f - release) * gate;

            // Nearly closed: the tail decays to zero fast and no carrier is drawn.
            if (envelope < staticSilentEnvelope)
            {
                envelope *= 0.5f;
                if (envelope < staticZeroEnvelope)
                    envelope = 0.0f;
                wet[i] = 0.0f;
                continue;
            }

            const float x = input[i];
            float s = 0.0f;
            // Near either end of the fade only the carrier that is heard is drawn, so the other
            // generator neither costs time nor advances.
            if (secondWeight < fadeMixDeadZone)
                s = core.nextCarrierSample (channel, carrier, carrierAmount, x);
            else if (secondWeight > 1.0f - fadeMixDeadZone)
                s = core.nextCarrierSample (channel, secondCarrier, carrierAmount, x);
            else
            {
                const float first = core.nextCarrierSample (channel, carrier, carrierAmount, x);
                // Going back to the carrier being faded from: drawn once, not at twice its speed.
                const float second = secondCarrier == carrier ? first
                                                              : core.nextCarrierSample (channel, secondCarrier, carrierAmount, x);
                // A linear crossfade whose weights add up to 1: at 0.3 the result is 0.3 of the
                // second carrier and 0.7 of the first.
                s = secondWeight * second + (1.0f - secondWeight) * first;
            }

            // The target is set once per change and per channel, so the level glides to that of
            // the new carrier. A closed gate skips this, so the change is picked up when the
            // channel sounds again.
            if (carrier != core.lastCarrier[ch])
            {
                levelSmoother.setTargetValue (level);
                core.lastCarrier[ch] = carrier;
            }

            wet[i] = texture * s * staticCarrierScale * envelope * levelSmoother.getNextValue();
        }
    }
}

void VelmorAudioProcessor::applyGeneratorBrightness (int carrier, float brightness)
{
    for (int channel = 0; channel < TextureCore::numChannels; ++channel)
    {
        const auto ch = (size_t) channel;
        switch (carrier)
        {
            case Velmor::BuiltInCarrier::geiger:
                core.geiger[ch].brightness = brightness;
                core.geiger[ch].setBrightness();
                break;
            case Velmor::BuiltInCarrier::velvet: core.velvet[ch].setDensity (brightness); break;
            case Velmor::BuiltInCarrier::crush: core.crush[ch].setAmount (brightness); break;
            case Velmor::BuiltInCarrier::resonant:
                core.resonant[ch].brightness = brightness;
                core.resonant[ch].setBrightness();
                break;
            case Velmor::BuiltInCarrier::sizzle: core.sizzle[ch].setBrightness (brightness); break;
            default: break;
        }
    }
}

// Processes wetBuffer in place at the host rate. The order of the stages is part of the sound, and
// each optional stage is left out when its setting is neutral.
void VelmorAudioProcessor::runWetChain (int numSamples, float tilt)
{
    const WetChain::Block wet { wetBuffer.getArrayOfWritePointers(), std::min (wetBuffer.getNumChannels(), WetChain::maxChannels),
                                numSamples };
    const auto fs = (float) hostSampleRate;

    // The filters between the saturation and the compressor run as few passes
    // over the block as the pitch shifter, which needs the whole block, allows.
    WetChain::Cascade cascade;
    const auto add = [&cascade, &wet] (const WetChain::Stage& stage) noexcept
    {
        // A full cascade is run before the next stage is added, so the stages act in the order
        // they were added, however many passes that takes.
        if (cascade.full())
            cascade.run (wet);
        cascade.add (stage);
    };

    WetChain::saturationCurve (wet);
    add (WetChain::saturationScaleStage());

    if (const float cutoff = smoothed (smoothedHighPass); cutoff > highPassMinHz)
    {
        // Coefficients are computed again only when the cutoff moves. The exact comparison is
        // meant: a settled smoother repeats the same value, and any other value needs new
        // coefficients.
        if (cutoff != carrierHighPass.cachedInput)
        {
            carrierHighPass.coefficients = WetChain::computeHighPassCoefficients (cutoff, fs);
            carrierHighPass.cachedInput = cutoff;
        }
        add (WetChain::biquadStage (carrierHighPass.coefficients, carrierHighPass.state));
    }

    if (const float cutoff = smoothed (smoothedLowPass); cutoff < lowPassMaxHz)
        add (WetChain::biquadStage (WetChain::computeLowPassCoefficients (cutoff, fs), carrierLowPass));

    if (std::abs (smoothed (smoothedPitch)) > pitchDeadZone)
    {
        // The stages collected so far have not touched the samples yet; they have to be applied
        // before the shifter reads the block.
        cascade.run (wet);
        applyPitchShift (wet);
    }

    // The shelf serves both directions, while a negative tilt adds a low-pass on top. A tilt of
    // -0.4 gets the shelf at -0.4 and the low-pass at 0.4; a tilt of 0.4 gets the shelf alone.
    if (std::abs (tilt) > tiltDeadZone)
        add (WetChain::tiltShelfStage (tilt, fs, tiltShelf));
    if (-tilt > tiltDeadZone)
        add (WetChain::darkeningLowPassStage (-tilt, fs, tiltLowPass));

    add (WetChain::dcBlockerStage (dcBlocker));

    // In the order of eqFrequencies: 200 Hz, 1 kHz and 5 kHz.
    const float tuningGains[] { smoothed (smoothedLowEq), smoothed (smoothedMidEq), smoothed (smoothedHighEq) };
    for (int i = 0; i < numTuningEqSections; ++i)
    {
        auto& section = tuningEq[(size_t) i];
        const float gainDb = tuningGains[i];
        if (std::abs (gainDb) <= gainDeadZoneDb)
            continue;
        if (gainDb != section.cachedInput)
        {
            section.coefficients = WetChain::computePeakingCoefficients (eqFrequencies[i], eqQ, gainDb, fs);
            section.cachedInput = gainDb;
        }
        add (WetChain::biquadStage (section.coefficients, section.state));
    }

    if (const float wetGainDb = smoothed (smoothedWetGain); std::abs (wetGainDb) > gainDeadZoneDb)
        add (WetChain::gainStage (dbToGain (wetGainDb)));

    for (auto& section : fixedEq)
        add (WetChain::biquadStage (section.coefficients, section.state));
    // Applies whatever is still queued, as the compressor, width and limiter have to work on the
    // finished filter output.
    cascade.run (wet);

    const WetChain::CompressorSettings compressor { smoothed (smoothedCompThreshold), smoothed (smoothedCompRatio),
                                                    smoothed (smoothedCompAttack), smoothed (smoothedCompRelease) };
    const bool compressorActive = WetChain::compressorIsActive (compressor);
    const float width = smoothed (smoothedWidth);

    // Compressor, width and limiter each wait on their own envelopes from sample
    // to sample; in one pass those waits overlap.
    if (wet.numChannels == 2 && limiterChannels == 2 && wetLimiter.runsInOnePass())
    {
        WetChain::CompressorAndWidth beforeLimiter (compressor, compressorActive, fs, compressorEnvelope, width);
        wetLimiter.processStereoAfter (wet.channels[0], wet.channels[1], numSamples,
                                       [&beforeLimiter] (WetChain::SampleLanes x) noexcept { return beforeLimiter.process (x); });
        beforeLimiter.save();
        return;
    }

    if (compressorActive)
        WetChain::applyCompressor (compressor, fs, compressorEnvelope, wet);

    WetChain::applyWidth (width, wet);

    juce::dsp::AudioBlock<float> wetBlock (wet.channels, (size_t) std::min (wet.numChannels, limiterChannels),
                                           (size_t) numSamples);
    wetLimiter.process (juce::dsp::ProcessContextReplacing<float> (wetBlock));
}

void VelmorAudioProcessor::applyPitchShift (const WetChain::Block& wet)
{
    // Within the dead zone the shifter is not called at all and keeps its state.
    const float semitones = smoothed (smoothedPitch);
    if (std::abs (semitones) <= pitchDeadZone)
        return;

    if (semitones != lastSemitones)
    {
        lastSemitones = semitones;
        pitchShifter.setSemitones (semitones);
    }

    // The limiter never sees what reaches the shifter, whose output is made
    // finite: a NaN or an infinity held by a stage before it is caught here, or
    // those stages would feed the shifter nothing but it until the next prepare.
    const int n = wet.numSamples;
    bool finite = true;
    for (int channel = 0; channel < wet.numChannels; ++channel)
        finite = finite && FiniteCheck::allFinite (wet.channels[channel], n);
    if (! finite)
    {
        for (int channel = 0; channel < wet.numChannels; ++channel)
            std::fill (wet.channels[channel], wet.channels[channel] + n, 0.0f);
        resetStagesBeforePitchShift();
    }

    if (pitchShifterReady && n > 0 && n <= pitchScratch.getNumSamples() && wet.numChannels >= 2)
    {
        pitchShifter.shiftBlock (wet.channels, n, pitchScratch.getArrayOfWritePointers(), n);
        // Copied back with anything not finite made zero, in one pass.
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* shifted = pitchScratch.getReadPointer (channel);
            auto* samples = wet.channels[channel];
            for (int i = 0; i < n; ++i)
                samples[i] = FiniteCheck::isFinite (shifted[i]) ? shifted[i] : 0.0f;
        }
    }
}

void VelmorAudioProcessor::resetStagesBeforePitchShift() noexcept
{
    // The saturation before them holds no state.
    for (auto& state : carrierHighPass.state)
        std::fill (std::begin (state), std::end (state), 0.0f);
    for (auto& state : carrierLowPass)
        std::fill (std::begin (state), std::end (state), 0.0f);
}

VelmorAudioProcessor::BlockPeaks VelmorAudioProcessor::mixAndOutput (juce::AudioBuffer<float>& block, int carrier,
                                                                     bool wetOnly, float textureFraction)
{
    const int n = block.getNumSamples();
    const int channels = std::min (block.getNumChannels(), WetChain::maxChannels);

    const float duck = juce::jlimit (0.0f, 1.0f, smoothed (smoothedDryDuck) / percent);
    const float dryGain = wetOnly ? 0.0f : std::max (0.0f, 1.0f - duck * textureFraction);
    const float carrierWetGain = Velmor::wetGainOf (carrier);

    // The dry path waits for the oversampler, as the wet path does, and for the
    // pitch shifter while it runs, gliding over 20 ms when that changes.
    const float pitchDelay = std::abs (smoothed (smoothedPitch)) > pitchDeadZone ? (float) pitchLatency : 0.0f;
    runDryDelay (block, (float) getLatencySamples() + pitchDelay, true);

    for (int channel = 0; channel < channels; ++channel)
    {
        auto* out = block.getWritePointer (channel);
        const auto* wet = wetBuffer.getReadPointer (channel);
        for (int i = 0; i < n; ++i)
            out[i] = wetOnly ? wetMixLevel * wet[i] : carrierWetGain * (wetMixLevel * wet[i]) + dryGain * out[i];
    }

    if (const float trimDb = smoothed (smoothedOutputTrim); std::abs (trimDb) > gainDeadZoneDb)
        block.applyGain (dbToGain (trimDb));
    if (const float gainDb = smoothed (smoothedOutputGain); std::abs (gainDb) > gainDeadZoneDb)
        block.applyGain (dbToGain (gainDb));

    juce::dsp::AudioBlock<float> outputBlock (block.getArrayOfWritePointers(),
                                              (size_t) std::min (block.getNumChannels(), limiterChannels), (size_t) n);
    outputLimiter.process (juce::dsp::ProcessContextReplacing<float> (outputBlock));
    // Its envelopes would hold a NaN for good, and its clip would turn it into a
    // constant at the limit: the block is dropped and the limiter starts afresh.
    if (! outputLimiter.holdsOnlyFinite())
    {
        outputLimiter.reset();
        block.clear();
    }

    // The soft clip, the scrub of anything not finite and the meters' peaks in one
    // pass. Four samples at or below the knee are finite and pass unchanged; only
    // a group with one above it (or not finite) takes the per-sample path.
    using Four = float __attribute__ ((vector_size (16)));
    using FourMasks = int __attribute__ ((vector_size (16)));
    float peaksOfChannels[2] {};
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getWritePointer (channel);
        Four peaks4 {};
        float peak = 0.0f;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Four x;
            std::memcpy (&x, samples + i, sizeof x);
            const Four magnitude = (Four) ((FourMasks) x & 0x7fffffff);
            const FourMasks within = magnitude <= softClipKnee;
            if ((within[0] & within[1] & within[2] & within[3]) != 0)
            {
                peaks4 = (Four) _mm_max_ps ((__m128) peaks4, (__m128) magnitude);
                continue;
            }
            for (int k = i; k < i + 4; ++k)
            {
                const float clipped = softClip (samples[k]);
                const float kept = FiniteCheck::isFinite (clipped) ? clipped : 0.0f;
                samples[k] = kept;
                peak = std::max (peak, std::abs (kept));
            }
        }
        for (; i < n; ++i)
        {
            const float clipped = softClip (samples[i]);
            const float kept = FiniteCheck::isFinite (clipped) ? clipped : 0.0f;
            samples[i] = kept;
            peak = std::max (peak, std::abs (kept));
        }
        peak = std::max ({ peak, peaks4[0], peaks4[1], peaks4[2], peaks4[3] });
        if (channel < 2)
            peaksOfChannels[channel] = peak;
    }

    BlockPeaks peaks;
    peaks.outputLeft = peaksOfChannels[0];
    peaks.outputRight = peaksOfChannels[1];
    return peaks;
}
